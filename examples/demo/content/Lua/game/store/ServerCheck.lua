-- Stands in for the game server's check of a purchase. The real server asks the store whether
-- the purchase token is genuine and grants each order once, whatever the client says; this one
-- answers a moment later, as a round trip would, and remembers the orders of this run only.

local ServerCheck = {}

local granted = {}

-- Calls answer(grant): grant is true when the order is new and has a token, false when it is
-- to be closed without granting anything (already granted, or no token).
function ServerCheck.check(id, orderid, data, answer)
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

return ServerCheck
