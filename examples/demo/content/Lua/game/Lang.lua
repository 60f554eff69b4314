-- The game's texts: the language table "lang_us" of the "config" bundle, which every content
-- version may change, over the package's built-in dictionary "config/us". The global lang(key)
-- is what ResLibrary calls to translate a label when its template is instantiated.

local Lang = {}

local texts = nil

-- Rows of "key|text#", as in the built-in dictionary; a later row wins.
function Lang.parse(raw, into)
    into = into or {}
    for key, text in raw:gmatch("([^|#\r\n]+)|([^#]*)#") do
        into[key] = text
    end
    return into
end

function Lang.load()
    texts = {}
    local builtIn = Resources.Load("config/us")
    if builtIn ~= nil then
        Lang.parse(builtIn.text, texts)
    end
    local asset = LuaHelper.GetResManager():LoadPrefabSync("config", "lang_us")
    if asset ~= nil then
        Lang.parse(asset.text, texts)
    else
        Util.LogWarning("demo: the config bundle has no language table")
    end
    return texts
end

-- Tests give the table directly.
function Lang.use(table)
    texts = table
end

-- The text of key; the key itself when no table has it, so that a missing text shows.
function Lang.get(key)
    if texts == nil then
        Lang.load()
    end
    local text = texts[key]
    if text == nil then
        Util.LogWarning("demo: no text for '" .. key .. "'")
        return key
    end
    return text
end

function lang(key)
    return Lang.get(key)
end

return Lang
