-- The demo's texts and styles as its templates use them: every language key a template of any
-- version names has a text in that version's language table, every style it names is in the
-- style library, content 1.0.2 retitles the game, and lang() shows a missing key as itself.

local t = require "lib.testing"
local Lang = require "game.Lang"

local function read(path)
    local file = assert(io.open(path, "r"), path)
    local text = file:read("*a")
    file:close()
    return text
end

-- The table parses as the built-in dictionary does; a later row wins.
local parsed = Lang.parse("a|One#\nb|Two words, one line#\r\na|Uno#\nc|#")
t.equal(parsed.a, "Uno", "a later row wins")
t.equal(parsed.b, "Two words, one line", "a text with blanks and a comma")
t.equal(parsed.c, "", "an empty text")

-- Each version's folder (a later one lays its overlay over the one before) and its table.
local content = "../content/"
local versions = {
    {name = "1.0.0", dirs = {content}},
    {name = "1.0.1", dirs = {"../versions/1.0.1/overlay/", content}},
    {name = "1.0.2", dirs = {"../versions/1.0.2/overlay/", "../versions/1.0.1/overlay/", content}},
}
local function find(dirs, path)
    for _, dir in ipairs(dirs) do
        local file = io.open(dir .. path, "r")
        if file ~= nil then
            file:close()
            return dir .. path
        end
    end
    return nil
end

local library = read(content .. "Resources/ResLibSettings.asset.json")
local styles = {}
for name in library:gmatch('"name":%s*"([^"]+)"') do
    styles[name] = true
end
for _, style in ipairs({"Title", "TitleFestive", "Button", "ButtonOff", "Hint", "Main", "Small"}) do
    t.check(styles[style], "the library has the style " .. style)
end

local templates = {
    "prefabs/ui/MainPanel.prefab.json", "prefabs/world/CityButton.prefab.json",
    "prefabs/chat/ChatStrip.prefab.json", "prefabs/heroes/HeroesButton.prefab.json",
    "prefabs/heroes/HeroesScreen.prefab.json", "prefabs/tutorial/Guide.prefab.json",
}
local tables = {}
for _, version in ipairs(versions) do
    local texts = Lang.parse(read(find(version.dirs, "Bundles/config/lang_us.txt")))
    tables[version.name] = texts
    local keys = 0
    for _, template in ipairs(templates) do
        local json = read(find(version.dirs, "Bundles/" .. template))
        for key in json:gmatch('"languageKey":%s*"([^"]+)"') do
            keys = keys + 1
            t.check(texts[key] ~= nil, version.name .. ": no text for " .. key .. " of " .. template)
        end
        for field in json:gmatch('"fontStyle":%s*"([^"]+)"') do
            t.check(styles[field], version.name .. ": no font style " .. field .. " for " .. template)
        end
        for field in json:gmatch('"buttonStyle":%s*"([^"]+)"') do
            t.check(styles[field], version.name .. ": no button style " .. field .. " for " .. template)
        end
    end
    t.check(keys >= 10, version.name .. ": the templates' labels are translated")
end
t.equal(tables["1.0.0"].demo_title, "Quorvane Demo", "the shipped title")
t.check(tables["1.0.2"].demo_title ~= tables["1.0.0"].demo_title, "1.0.2 retitles the game")
t.check(tables["1.0.2"].demo_festival ~= nil, "and names its festival")

-- lang() as the labels call it.
Lang.use({demo_back = "Back"})
t.equal(lang("demo_back"), "Back", "a known key")
t.equal(lang("demo_nowhere"), "demo_nowhere", "a missing key shows as itself")
