-- The level table, a TextAsset in the "config" bundle.

local Levels = {}

-- Rows of {"id": n, "name": "...", "goal": n} in the shipped order.
function Levels.parse(text)
    local rows = {}
    for id, name, goal in text:gmatch('"id":%s*(%d+),%s*"name":%s*"([^"]*)",%s*"goal":%s*(%d+)') do
        rows[#rows + 1] = {id = tonumber(id), name = name, goal = tonumber(goal)}
    end
    return rows
end

function Levels.load()
    local asset = LuaHelper.GetResManager():LoadPrefabSync("config", "levels")
    if asset == nil then
        Util.LogError("demo: the config bundle has no level table")
        return {}
    end
    local rows = Levels.parse(asset.text)
    Util.Log("demo: " .. #rows .. " levels")
    return rows
end

return Levels
