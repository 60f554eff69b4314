-- vantrok-host: --fixed-dt 0.02 --seconds 30
-- The demo's gem store against its check of purchases: the catalogue's prices, and offline (no
-- game server) the stand-in that grants each order once and only with a purchase token; with a
-- game server named, a check waits for the connection and for the server's answer.

local t = require "lib.testing"
local frames = require "frames"
local GemStore = require "game.store.GemStore"
local NetWork = require "net.NetWork"
local ServerCheck = require "game.store.ServerCheck"

GemStore.onCatalogue("com.quorvane.gem250-USD-$4.99-4.99,com.quorvane.gem500-EUR-8,99 €-8.99,")

frames.writeServerFile(nil)
local answers = {}
local function check(order, token)
    ServerCheck.check("com.quorvane.gem250", order, token, function(grant)
        answers[#answers + 1] = order .. "=" .. tostring(grant)
    end)
end

coroutine.start(function()
    check("GPA.1", "token")
    check("GPA.1", "token")
    check("GPA.2", "")
    t.waitFor(function() return #answers == 3 end, 200, "the stand-in's answers")
    table.sort(answers)
    t.equal(table.concat(answers, " "), "GPA.1=false GPA.1=true GPA.2=false",
            "granted once, never without a token")

    -- A game server named but not reachable: the check waits; the server's answer (as it
    -- arrives once connected) grants it, and an answer for an unknown order is ignored.
    frames.writeServerFile("127.0.0.1:1")
    answers = {}
    check("GPA.3", "token")
    coroutine.wait(0.5)
    t.equal(#answers, 0, "nothing granted before the server answers")
    NetWork.dispatch(0, frames.event(NetWork.ids.OrderCheck,
                                     {{"string", "GPA.9"}, {"byte", 1}, {"int", 250}}))
    NetWork.dispatch(0, frames.event(NetWork.ids.OrderCheck,
                                     {{"string", "GPA.3"}, {"byte", 1}, {"int", 250}}))
    t.equal(table.concat(answers, " "), "GPA.3=true", "the server's answer for its order only")
    frames.writeServerFile(nil)
end)
