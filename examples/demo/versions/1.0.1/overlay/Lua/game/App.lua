-- The demo game: the main panel with its shop.

local Chat = require "game.chat.Chat"
local Levels = require "game.Levels"
local MainPanel = require "game.MainPanel"
local Shop = require "game.shop.Shop"
local Ui = require "game.Ui"

local App = {}

function App.start()
    Util.Log("demo: starting on content " .. Ui.contentVersion())
    MainPanel.open(Levels.load(), function(panel)
        Chat.open(panel, "Ada")
        Ui.onClick(panel, "ShopButton", function()
            Shop.open(panel)
        end)
    end)
end

return App
