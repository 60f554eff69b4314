-- Store purchases as the game's scripts make them, against the local store of
-- store_test.store.json (vantrok-host --store; each run starts with no purchases).

local function check(condition, message)
    if not condition then
        error(message, 2)
    end
end

-- Waits frames until condition() holds; a bounded wait.
local function waitFor(condition, what)
    for _ = 1, 300 do
        if condition() then
            return
        end
        coroutine.step(1)
    end
    error("no " .. what .. " after 300 frames", 2)
end

local alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
local function fromBase64(text)
    local bits = text:gsub("=", ""):gsub(".", function(c)
        local value = alphabet:find(c, 1, true) - 1
        local out = ""
        for i = 5, 0, -1 do
            out = out .. (math.floor(value / 2 ^ i) % 2)
        end
        return out
    end)
    return (bits:gsub("%d%d%d?%d?%d?%d?%d?%d?", function(byte)
        if #byte ~= 8 then
            return ""
        end
        return string.char(tonumber(byte, 2))
    end))
end

-- The module the host calls by name: the game's own would send each purchase to its server.
local products, checks, processing = nil, {}, {}
package.loaded["iap.IAPManager"] = {
    setProductsInfo = function(info) products = info end,
    setProcessingProduct = function(id, orderid, data)
        processing[#processing + 1] = {id = id, orderid = orderid, data = data}
    end,
    serverCheck = function(result, id, orderid, data)
        checks[#checks + 1] = {result = result, id = id, orderid = orderid, data = data}
    end,
}

local IAP = Cstolua.IAPManager
check(not IAP.isIapEnable(), "no store before init")
check(not pcall(IAP.buyItem, "com.quorvane.gem250", "", ""), "buyItem before init is an error")

coroutine.start(function()
    IAP.init("com.quorvane.gem250,com.quorvane.gem500,com.quorvane.chest")
    waitFor(function() return products ~= nil end, "catalogue")
    check(IAP.isIapEnable(), "store ready")
    check(products == "com.quorvane.gem250-USD-$4.99-4.99,com.quorvane.gem500-EUR-9,99 €-9.99,",
          "catalogue: " .. products)
    check(#processing == 0, "nothing left over from an earlier run")

    -- Bought, checked by the "server", confirmed.
    IAP.buyItem("com.quorvane.gem250", "player 7", "ignored")
    IAP.buyItem("com.quorvane.gem500", "", "") -- busy: ignored
    waitFor(function() return #checks == 1 end, "server check")
    local bought = checks[1]
    check(bought.result == true and bought.id == "com.quorvane.gem250", "checked product")
    check(bought.orderid:match("^GPA%.%d%d%d%d%-%d%d%d%d%-%d%d%d%d%-%d%d%d%d%d$"),
          "order id: " .. bought.orderid)
    local token = fromBase64(bought.data)
    check(#token > 20 and token:match("^[%w%.%-_]+$"), "the data is Base64 of the token: " .. token)
    IAP.confirmBuyProduct(bought.id)

    -- Cancelled: the scripts hear nothing, and the next buy is accepted.
    IAP.buyItem("com.quorvane.gem500", "", "")
    coroutine.step(5)
    check(#checks == 1, "no check for a cancelled purchase")
    IAP.buyItem("com.quorvane.gem500", "", "")
    waitFor(function() return #checks == 2 end, "second check")
    check(checks[2].id == "com.quorvane.gem500" and checks[2].orderid ~= bought.orderid,
          "a fresh order")
    IAP.confirmBuyProduct(nil)

    -- Not sold: fails, and the busy flag is free again.
    IAP.buyItem("com.quorvane.chest", "", "")
    coroutine.step(5)
    IAP.buyItem("com.quorvane.gem250", "", "")
    waitFor(function() return #checks == 3 end, "third check")
    IAP.confirmBuyProduct("com.quorvane.gem250")
end)
