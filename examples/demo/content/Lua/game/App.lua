-- The demo game: the main panel and a tip under it.

local Chat = require "game.chat.Chat"
local Levels = require "game.Levels"
local MainPanel = require "game.MainPanel"
local Tips = require "game.tips.Tips"
local Ui = require "game.Ui"

local App = {}

function App.start()
    Util.Log("demo: starting on content " .. Ui.contentVersion())
    MainPanel.open(Levels.load(), function(panel)
        Chat.open(panel, "Ada")
        Tips.show(panel, "Tap a level to play.")
    end)
end

return App
