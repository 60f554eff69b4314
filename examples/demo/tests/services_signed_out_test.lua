-- vantrok-host: --fixed-dt 0.02 --seconds 10 --services services_signed_out_test.services.json
-- A player whom Play Games does not sign in: the game goes on, attribution still hears the
-- milestones and purchases, and nothing more is asked of Play Games.

local t = require "lib.testing"
local Services = require "game.Services"

coroutine.start(function()
    Services.start("1.0.2")
    t.waitFor(function()
        return #t.matching("playgames", '"callback":"AuthenticateResult"') == 1
    end, 50, "the refused sign-in")
    Services.milestone("city")
    Services.purchased("com.quorvane.gem250", 250, 4.99, "USD")
    t.equal(#t.matching("attribution", '"eventName":"demo_city"'), 1, "the milestone is sent")
    t.equal(#t.matching("attribution", '"af_revenue":"4.99"'), 1, "and the purchase")
    t.equal(t.join(t.names("playgames")),
            "call:SetDebugLogEnabled call:InitializeInstance call:Activate call:Authenticate "
                .. "callback:AuthenticateResult", "no achievement or score without a player")
end)
