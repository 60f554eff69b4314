-- vantrok-host: --services facebook_test.json --fixed-dt 0.02
-- Cstolua.FBController against the Facebook stand-in: every call initializes on demand and logs
-- an activation; calls made while the client initializes all wait and run in order; logins
-- hand the user id to the script, and failed, cancelled or user-less logins call nothing.

local t = require "lib.testing"
local FB = Cstolua.FBController

local ids = {}
local function remember(id)
    ids[#ids + 1] = id
end

FB.logAppEvent("tutorial_done", 1.5)
FB.LogPurchase(4.99, "USD", "com.quorvane.gems_100")
FB.login(remember)

coroutine.start(function()
    coroutine.step()
    t.equal(t.join(t.names("facebook")), "call:Init", "one initialization, nothing done yet")

    t.waitFor(function() return #ids == 1 end, 20, "the first login")
    t.equal(ids[1], "4242", "the user id of the login")
    t.equal(t.join(t.names("facebook")),
            "call:Init callback:InitComplete call:ActivateApp call:LogAppEvent " ..
            "call:ActivateApp call:LogPurchase call:ActivateApp call:LogInWithReadPermissions " ..
            "callback:LoginResult",
            "the waiting actions in the order asked, each after its activation")
    t.equal(#t.matching("facebook", '"logEvent":"tutorial_done","valueToSum":1.5,"parameters":{}'),
            1, "the app event with its value to sum and no parameters")
    t.equal(#t.matching("facebook", '"logPurchase":4.99,"currency":"USD",' ..
                        '"parameters":{"product":"com.quorvane.gems_100"}}'),
            1, "the purchase with exactly one parameter")
    t.equal(#t.matching("facebook", '"permissions":["public_profile","email"]'), 1,
            "read permissions in order")

    -- Once initialized, a call activates and acts at once.
    FB.logAppEvent("level_up", 3)
    local names = t.names("facebook")
    t.equal(names[#names - 1] .. " " .. names[#names], "call:ActivateApp call:LogAppEvent",
            "activation, then the event")

    -- Cancelled, refused and user-less logins never call back; an empty result gives "".
    for _ = 1, 3 do
        FB.login(remember)
        coroutine.step(3)
    end
    t.equal(#ids, 1, "no callback for a cancelled, refused or user-less login")
    FB.login(remember)
    t.waitFor(function() return #ids == 2 end, 10, "the login with an empty result")
    t.equal(ids[2], "", "an empty result has the empty id")

    -- A login without a function is no error.
    FB.login()
    coroutine.step(3)
    local ok = pcall(FB.logAppEvent, "no value")
    t.check(not ok, "logAppEvent needs its value")
end)
