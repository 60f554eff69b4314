-- The demo game: the main panel and this season's event.

local Event = require "game.events.Event"
local Chat = require "game.chat.Chat"
local Levels = require "game.Levels"
local MainPanel = require "game.MainPanel"
local Ui = require "game.Ui"

local App = {}

function App.start()
    Util.Log("demo: starting on content " .. Ui.contentVersion())
    MainPanel.open(Levels.load(), function(panel)
        Chat.open(panel, "Ada")
        Ui.onClick(panel, "EventButton", function()
            Event.open(panel)
        end)
    end)
end

return App
