-- The game server's check of a purchase: the server asks the store whether the purchase token is
-- genuine and grants each order once, whatever the client says. With a game server the check
-- goes to it, and a purchase waits (unconfirmed, so it comes back at the next start) until the
-- server answers; without one the demo stands in for it, answering a moment later and
-- remembering the orders of this run only.

local NetWork = require "net.NetWork"

local ServerCheck = {}

local granted = {} -- the stand-in's orders
local answers = {} -- order id -> answer(grant), waiting for the server

NetWork.on(NetWork.ids.OrderCheck, function(buffer)
    local orderid = buffer:ReadString()
    local grant = buffer:ReadByte() == 1
    local gems = buffer:ReadInt()
    local answer = answers[orderid]
    answers[orderid] = nil
    if answer == nil then
        Util.LogWarning("demo: the server answered an order nobody asked about: " .. orderid)
        return
    end
    if grant then
        Util.Log("demo: the server grants " .. gems .. " gems for order " .. orderid)
    else
        Util.LogWarning("demo: the server grants nothing for order " .. orderid)
    end
    answer(grant)
end)

local function standIn(id, orderid, data, answer)
    coroutine.start(function()
        coroutine.wait(0.3)
        local grant = data ~= "" and not granted[orderid]
        if grant then
            granted[orderid] = true
            Util.Log("demo: the server grants " .. id .. " of order " .. orderid)
        else
            Util.LogWarning("demo: the server grants nothing for order " .. orderid)
        end
        answer(grant)
    end)
end

-- Calls answer(grant): grant is true when the order is new and has a token, false when it is
-- to be closed without granting anything (already granted, or no token).
function ServerCheck.check(id, orderid, data, answer)
    if NetWork.serverAddress() == nil then
        standIn(id, orderid, data, answer)
        return
    end
    answers[orderid] = answer
    NetWork.whenConnected(function()
        NetWork.send(NetWork.ids.OrderCheck, function(b)
            b:WriteString(orderid)
            b:WriteString(id)
            b:WriteString(data)
        end)
    end)
end

return ServerCheck
