-- vantrok-host: --fixed-dt 0.02 --seconds 10
-- What the demo tells the outside services, read back from their event logs: the start, a
-- milestone sent once however often it is reached, and a purchase's revenue and leaderboard.

local t = require "lib.testing"
local Services = require "game.Services"

coroutine.start(function()
    Services.start("1.0.2")
    t.equal(#t.matching("attribution", '"eventName":"demo_start"', '"package":"1.0.2"'), 1,
            "the start reaches attribution with the package version")
    t.waitFor(function()
        return #t.matching("facebook", '"call":"LogAppEvent"', '"logEvent":"demo_start"') == 1
    end, 50, "the start reaching Facebook once its client is up")
    t.waitFor(function()
        return #t.matching("playgames", '"callback":"AuthenticateResult"') == 1
    end, 50, "the Play Games sign-in")

    for _ = 1, 3 do
        Services.milestone("city")
    end
    Services.milestone("inventory")
    t.equal(#t.matching("attribution", '"eventName":"demo_city"'), 1, "a milestone goes once")
    t.equal(#t.matching("attribution", '"eventName":"demo_inventory"'), 1, "each milestone")
    t.equal(#t.matching("playgames", '"call":"IncrementAchievement"', '"steps":1'), 2,
            "signed in, each milestone counts one achievement step")
    t.equal(#t.matching("playgames", '"achievement_town_visitor"'), 1, "the town's, once")

    Services.purchased("com.quorvane.gem500", 500, 8.99, "EUR")
    Services.purchased("com.quorvane.gem250", 250, nil, nil) -- no catalogue price known
    t.equal(#t.matching("attribution", '"eventName":"af_purchase"', '"af_revenue":"8.99"',
                        '"af_currency":"EUR"', '"af_content_id":"com.quorvane.gem500"'), 1,
            "the revenue reaches attribution")
    t.waitFor(function()
        return #t.matching("facebook", '"call":"LogPurchase"') == 1
    end, 50, "Facebook hearing the priced purchase")
    coroutine.wait(0.2)
    t.equal(#t.matching("facebook", '"call":"LogPurchase"'), 1, "and only that one")
    t.equal(#t.matching("playgames", '"call":"ReportScore"', '"score":750'), 1,
            "the leaderboard gets the gems bought this run")
end)
