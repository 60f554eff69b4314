-- The gem store: the main panel's gem button buys gems through the platform's store. A paid
-- purchase is granted only once the server has checked it, and then confirmed, which closes it
-- at the store; one the game stopped before confirming comes back at the next start.

local ServerCheck = require "game.store.ServerCheck"
local Services = require "game.Services"
local Ui = require "game.Ui"

local GemStore = {}

local kOffer = "com.quorvane.gem250"
local kGems = {["com.quorvane.gem250"] = 250, ["com.quorvane.gem500"] = 500}

local started = false
local prices = {} -- product id -> localized price text, from the catalogue
local amounts = {} -- product id -> {price, currency}, for the purchase events
local button = nil
local onGems = nil

local function showOffer()
    if button ~= nil then
        local price = prices[kOffer]
        Ui.setText(button, "Text", "+" .. kGems[kOffer] .. (price and ("  " .. price) or ""))
    end
end

-- Starts purchasing once per run and wires the panel's gem button; grant(gems) adds to the wallet.
function GemStore.attach(panel, grant)
    button = Ui.find(panel, "GemButton")
    onGems = grant
    showOffer()
    Ui.onClick(panel, "GemButton", GemStore.buy)
    if not started then
        started = true
        local ids = {}
        for id in pairs(kGems) do
            ids[#ids + 1] = id
        end
        table.sort(ids)
        Cstolua.IAPManager.init(table.concat(ids, ","))
    end
end

function GemStore.onCatalogue(catalogue)
    for entry in catalogue:gmatch("([^,]+),") do
        local id, currency, text, price = entry:match("^([^-]+)-(%u%u%u)-(.+)-([%d.]+)$")
        if id ~= nil then
            prices[id] = text
            amounts[id] = {tonumber(price), currency}
            Util.Log("demo: the store sells " .. id .. " for " .. text .. " (" .. currency .. ")")
        end
    end
    showOffer()
end

function GemStore.buy()
    if not Cstolua.IAPManager.isIapEnable() then
        Util.LogWarning("demo: the store is not ready")
        return
    end
    Util.Log("demo: buying " .. kOffer)
    Cstolua.IAPManager.buyItem(kOffer, "demo player", "")
end

function GemStore.onPaid(id, orderid, data)
    ServerCheck.check(id, orderid, data, function(grant)
        if grant then
            local amount = amounts[id] or {}
            Services.purchased(id, kGems[id] or 0, amount[1], amount[2])
            if onGems ~= nil then
                onGems(kGems[id] or 0)
            end
        end
        Cstolua.IAPManager.confirmBuyProduct(id)
    end)
end

return GemStore
