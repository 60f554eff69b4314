-- The first screen: title, wallet (with the gem store's button), the level list and the content
-- version.

local GemStore = require "game.store.GemStore"
local Ui = require "game.Ui"

local MainPanel = {}

local wallet = {coins = 120, gems = 5}

local function fill(panel, rowTemplate, levels)
    Ui.setText(panel, "Title", "Quorvane Demo")
    Ui.setText(panel, "Coins/Label", tostring(wallet.coins))
    Ui.setText(panel, "Gems/Label", tostring(wallet.gems))
    Ui.setText(panel, "Version", "Content " .. Ui.contentVersion())
    local list = Ui.find(panel, "Levels")
    for i, level in ipairs(levels) do
        local row = Ui.instantiate(rowTemplate, list)
        row.name = "Level" .. level.id
        row.transform.localPosition = Vector3.New(0, 90 - (i - 1) * 40, 0)
        Ui.setText(row, "", string.format("%d. %s - goal %d", level.id, level.name, level.goal))
    end
end

-- Loads the panel's templates from "prefabs/ui" (its textures come along as dependencies),
-- builds the panel under GameRoot and calls onOpened(panel).
function MainPanel.open(levels, onOpened)
    local resources = LuaHelper.GetResManager()
    local rowTemplate
    resources:LoadPrefab("prefabs/ui", {"Label"}, function(template)
        rowTemplate = template
    end)
    -- Served after the request above, by the same queue.
    resources:LoadPrefab("prefabs/ui", {"MainPanel"}, function(template)
        local panel = Ui.instantiate(template, GameObject.Find("GameRoot"))
        fill(panel, rowTemplate, levels)
        GemStore.attach(panel, function(gems)
            wallet.gems = wallet.gems + gems
            Ui.setText(panel, "Gems/Label", tostring(wallet.gems))
        end)
        Util.Log("demo: main panel open with " .. #levels .. " levels")
        MainPanel.panel = panel
        if onOpened ~= nil then
            onOpened(panel)
        end
    end)
end

return MainPanel
