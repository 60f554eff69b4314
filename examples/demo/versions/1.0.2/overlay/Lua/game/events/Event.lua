-- The Harvest Festival: a timed event panel opened from the main panel.

local Ui = require "game.Ui"

local Event = {}

local festival = {name = "Harvest Festival", days = 7, reward = 3}

function Event.open(parent)
    if Event.panel ~= nil then
        return
    end
    local resources = LuaHelper.GetResManager()
    resources:LoadPrefab("prefabs/events", {"EventPanel"}, function(template)
        local panel = Ui.instantiate(template, parent)
        Ui.setText(panel, "Offer", string.format("%s: %d days left, %d gems a day", festival.name,
                                                festival.days, festival.reward))
        Ui.onClick(panel, "Close", function()
            Object.Destroy(panel)
            Event.panel = nil
            resources:UnloadAssetBundle("prefabs/events", true)
        end)
        Event.panel = panel
        Util.Log("demo: event open")
    end)
end

return Event
