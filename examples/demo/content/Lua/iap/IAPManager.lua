-- The module the host calls by name for store purchases ("iap.IAPManager"): the catalogue once
-- the store is ready, and every paid purchase, which goes to the game server's check.

local GemStore = require "game.store.GemStore"

local IAPManager = {}

-- catalogue: "id-currency-price text-price," for every product the store sells.
function IAPManager.setProductsInfo(catalogue)
    GemStore.onCatalogue(catalogue)
end

-- A purchase paid in an earlier run and never confirmed: checked like a new one.
function IAPManager.setProcessingProduct(id, orderid, data)
    GemStore.onPaid(id, orderid, data)
end

function IAPManager.serverCheck(result, id, orderid, data)
    GemStore.onPaid(id, orderid, data)
end

return IAPManager
