-- The shop: one offer, opened from the main panel and closed by its button.

local Ui = require "game.Ui"

local Shop = {}

local offer = {coins = 500, price = "0.99"}

function Shop.open(parent)
    if Shop.panel ~= nil then
        return
    end
    local resources = LuaHelper.GetResManager()
    resources:LoadPrefab("prefabs/shop", {"ShopPanel"}, function(template)
        local panel = Ui.instantiate(template, parent)
        Ui.setText(panel, "Offer", string.format("%d coins for %s", offer.coins, offer.price))
        Ui.onClick(panel, "Close", function()
            Object.Destroy(panel)
            Shop.panel = nil
            resources:UnloadAssetBundle("prefabs/shop", true)
        end)
        Shop.panel = panel
        Util.Log("demo: shop open")
    end)
end

return Shop
