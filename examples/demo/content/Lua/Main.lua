-- The host runs this file once the content is current, calls Main(), and then runs "init".
-- Main sets up what the host calls back by name before any game module exists.

Network = require "net.NetWork"
local Services = require "game.Services"
-- The global lang(key), which styled labels call to get their text.
require "game.Lang"
local Ui = require "game.Ui"

function Main()
    Util.Log("demo: Main (package " .. tostring(AppConst.version) .. ")")
    -- What the game reports on every start; the outside services' event logs show what would
    -- have been sent.
    Services.start(AppConst.version)
    -- The network module is loaded: from now on a return to the foreground calls focusNotify.
    Cstolua.ApplicationFocusNotify.setInited(true)
    -- The first template comes straight from Main: a banner shown while init builds the screen.
    LuaHelper.GetResManager():LoadPrefab("prefabs/ui", {"Label"}, function(template)
        local banner = Ui.instantiate(template, GameObject.Find("GameRoot"))
        banner.name = "Banner"
        banner.transform.localPosition = Vector3.New(0, 260, 0)
        Ui.setText(banner, "", "Welcome to the Quorvane demo")
        Util.Log("demo: Main shows the banner")
    end)
end
