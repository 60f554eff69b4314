-- The demo game: the main panel and a tip under it.

local Levels = require "game.Levels"
local MainPanel = require "game.MainPanel"
local Tips = require "game.tips.Tips"
local Ui = require "game.Ui"

local App = {}

function App.start()
    Util.Log("demo: starting on content " .. Ui.contentVersion())
    MainPanel.open(Levels.load(), function(panel)
        Tips.show(panel, "Tap a level to play.")
    end)
end

return App
