-- vantrok-host: --services push_focus_test.json --fixed-dt 0.02 --pause-at 0.5+1 --pause-at 2+0.5
-- Push messages and focus notices under --run-lua: FireBaseController registers on the messaging
-- thread, subscribes to its topic with every token and keeps the newest token in the setting
-- "firebase_token"; the host goes to the background twice, and only the return after
-- setInited(true) calls "net.NetWork".focusNotify.

local t = require "lib.testing"
-- The tokens come on the messaging thread, which a loaded machine may keep waiting for many
-- frames: those waits have a wide bound.

PlayerPrefs.DeleteKey("firebase_token")
local notices = 0
package.loaded["net.NetWork"] = {
    focusNotify = function(...)
        t.equal(select("#", ...), 0, "focusNotify takes no arguments")
        notices = notices + 1
    end,
}

GameObject.New("FireBaseController"):AddComponent("FireBaseController")
GameObject.New("Focus"):AddComponent("ApplicationFocusNotify")
-- A second controller does nothing.
GameObject.New("FireBaseController"):AddComponent("FireBaseController")

coroutine.start(function()
    t.waitFor(function() return PlayerPrefs.GetString("firebase_token") == "first-token" end, 500,
              "the registration token stored")
    t.equal(#t.matching("push", '"call":"CheckAndFixDependenciesAsync"'), 1, "one check")
    t.equal(Cstolua.Tools.getFCMId(), "", "scripts read the token from the setting")

    -- The first stay in the background comes before the scripts are ready.
    t.waitFor(function() return Time.unscaledTime > 0.6 end, 60, "the first return")
    t.equal(notices, 0, "not ready: no notice")
    Cstolua.ApplicationFocusNotify.setInited(true)

    t.waitFor(function() return PlayerPrefs.GetString("firebase_token") == "second-token" end, 500,
              "the refreshed token stored")
    t.waitFor(function() return Time.unscaledTime > 2.1 end, 60, "the second return")
    t.equal(notices, 1, "one notice for the one return after setInited(true)")

    t.equal(#t.matching("push", '"call":"Subscribe","args":{"topic":"Tarnwicket",' ..
                        '"thread":"messaging"}'), 3,
            "subscribed on the messaging thread at start and again with each token")
    t.equal(#t.matching("push", '"callback":"MessageReceived"', '"title":"Festival"',
                        '"data":{"day":"1","event":"festival"}'), 1, "the message arrived")
end)
