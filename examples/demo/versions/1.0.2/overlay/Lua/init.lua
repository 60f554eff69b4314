-- Run by the host as loadfile("init")() right after Main(): starts the game.

local App = require "game.App"

Util.Log("demo: init on package " .. tostring(AppConst.version))
App.start()
