-- Run by the host as loadfile("init")() right after Main(): starts the game.

local App = require "game.App"

App.start()
