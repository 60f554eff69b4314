/*
 * Connects the purchasing layer to the purchase callbacks and the script module. SetAllProduct
 * fills the product list, which init reads once, so it has to come first; init then keeps the
 * callbacks and connects this object as the store's listener. StoreReady publishes the controller
 * and the catalogue, while StoreFailed only logs. PurchaseDelivered and PurchaseFailed report
 * through IAPResultCallBack, and a delivery is answered Pending on every path, with the ids open
 * to confirmation gathered in m_unconfirmedProducts.
 */
#include "host/services/iap_controller.h"

#include <stdexcept>

#include <fmt/format.h>

#include "engine/files/hash.h"
#include "engine/log.h"
#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/core/paths.h"
#include "host/services/receipt.h"

#ifndef VANTROK_CLOUDMOOLAH_APP_KEY
// Applies only when the build defines no value of its own, as do the two defaults below.
#define VANTROK_CLOUDMOOLAH_APP_KEY "d2a2087ed789dc3a6755b2f040328412"
#endif
#ifndef VANTROK_CLOUDMOOLAH_HASH_KEY
#define VANTROK_CLOUDMOOLAH_HASH_KEY "qv"
#endif
#ifndef VANTROK_TIZEN_GROUP_ID
#define VANTROK_TIZEN_GROUP_ID "100000085616"
#endif

namespace host {

namespace {

using engine::Log;

constexpr const char* kScriptModule = "iap.IAPManager";

} // namespace

// These strings are built during dynamic initialization, so a static initializer in another source
// file cannot count on them being filled.
const std::string IAPStoreSettings::cloudMoolahAppKey = VANTROK_CLOUDMOOLAH_APP_KEY;
const std::string IAPStoreSettings::cloudMoolahHashKey = VANTROK_CLOUDMOOLAH_HASH_KEY;
const std::string IAPStoreSettings::tizenGroupId = VANTROK_TIZEN_GROUP_ID;

const char* BoolText(bool value) {
    return value ? "True" : "False";
}

// A manager that exists but is not open counts as absent, so callers need only one null test.
LuaManager* FindLuaManager() {
    auto* lua = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua);
    return lua != nullptr && lua->IsOpen() ? lua : nullptr;
}

script::LuaFunction IapModuleFunction(LuaManager& lua, const char* function) {
    // Lua's require hands back the loaded module on later calls, so asking for it each time does
    // not run the module again.
    auto results = lua.CallFunction("require", std::string(kScriptModule));
    // The empty test has to come first, as results[0] is read right after it.
    if (results.empty() || results[0].GetKind() != script::LuaValue::Kind::Table) {
        throw std::runtime_error(
            fmt::format("the script module '{}' is not a table", kScriptModule));
    }
    script::LuaFunction found = results[0].AsTable().GetFunction(function);
    if (!found.IsValid()) {
        throw std::runtime_error(
            fmt::format("the script module '{}' has no function '{}'", kScriptModule, function));
    }
    return found;
}

void IAPController::SetAllProduct(const std::string& allProducts) {
    allProductsKey.clear();
    size_t start = 0;
    while (true) {
        size_t comma = allProducts.find(',', start);
        // On the last piece comma is npos, and substr cuts the oversized length to what is left.
        // With "a,,b" the pieces are "a", "" and "b"; an empty input gives one empty piece.
        allProductsKey.push_back(allProducts.substr(start, comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
}

void IAPController::init(IAPInitDelegate initcb, IAPResultDelegate cb) {
    // Both callbacks are in place before Connect, so a notification from the store finds them set.
    IAPInitCallBack = std::move(initcb);
    IAPResultCallBack = std::move(cb);

    auto module = sdk::PurchasingModule::Standard();
    module->simulatedStoreUi = sdk::SimulatedStoreUi::StandardUser;
    sdk::StoreConfiguration builder(module);
    // Microsoft's mock billing, CloudMoolah's keys and test mode and Xiaomi's receipt fetching
    // would be set here: this layer has none of those stores.
    size_t empty = 0;
    for (const std::string& id : allProductsKey) {
        if (id.empty()) {
            ++empty; // a store takes no product without an identifier
            continue;
        }
        // The same identifier serves as the game's id and the store's id, and every product is a
        // consumable.
        builder.Declare({.id = id, .type = sdk::ProductType::Consumable, .storeId = id});
    }
    if (empty > 0) {
        Log::Warning("{} of the {} product identifiers are empty and not declared.", empty,
                     allProductsKey.size());
    }
    // Samsung Apps' test mode and Tizen's group id: absent as well.

    const bool android = ApplicationPaths().platform == Platform::Android;
    const sdk::AppStore store = module->appStore();
    // At most one of these four flags is true, and off Android all are false whatever store the
    // module reports.
    m_IsGooglePlayStoreSelected = android && store == sdk::AppStore::GooglePlay;
    m_IsSamsungAppsStoreSelected = android && store == sdk::AppStore::SamsungApps;
    m_IsCloudMoolahStoreSelected = android && store == sdk::AppStore::CloudMoolah;
    m_IsXiaomiMiPayStoreSelected = android && store == sdk::AppStore::XiaomiMiPay;
    Log::Info("needExternalLogin = {}", BoolText(m_IsXiaomiMiPayStoreSelected));
    if (m_IsXiaomiMiPayStoreSelected) {
        return; // Xiaomi Mi Pay starts only after the player's external login
    }
    Log::Info("Initializing purchasing with {} products.", builder.Products().size());
    // shared_from_this throws std::bad_weak_ptr when no std::shared_ptr holds this controller.
    sdk::PurchasingLayer::Connect(shared_from_this(), builder);
}

std::string IAPController::ProductCatalogue(const std::vector<sdk::Product>& products, bool log) {
    std::string catalogue;
    for (const sdk::Product& product : products) {
        if (!product.available) {
            continue;
        }
        // A product "gem1" in USD with price string "$0.99" and a price written as 0.99 adds
        // "gem1-USD-$0.99-0.99,". Each entry keeps its comma, the last one too, and an empty
        // result means that no product is available.
        std::string entry = fmt::format("{}-{}-{}-{}", product.id, product.currencyCode,
                                        product.priceString, product.price.ToString());
        if (log) {
            Log::Info(entry);
        }
        catalogue += entry;
        catalogue += ',';
    }
    return catalogue;
}

// Clears only what is shared by the process; a controller's own product list, store flags and
// history extension stay as they are.
void IAPController::ResetStatics() {
    IAPInitCallBack = nullptr;
    IAPResultCallBack = nullptr;
    m_Controller.reset();
    m_currentProcessProduct.reset();
    m_unconfirmedProducts.clear();
}

void IAPController::StoreReady(std::shared_ptr<sdk::StoreController> controller,
                               const sdk::StoreExtensions& extensions) {
    // Set before any callback runs, so code called from the init callback already finds purchasing
    // available.
    m_Controller = std::move(controller);
    m_TransactionHistoryExtensions = extensions.transactionHistory;
    // Apple's deferred-purchase listener would be registered here; this layer has no Apple
    // extension (and on Android it is never called).

    Log::Info("Available items:");
    const std::string catalogue = ProductCatalogue(m_Controller->Products(), true);
    // Without an init callback the catalogue is logged but not handed to the scripts either.
    if (!IAPInitCallBack) {
        return;
    }
    // A copy: the callback may replace the static.
    IAPInitDelegate initCallback = IAPInitCallBack;
    // The callback hears first whether anything can be bought, then the scripts get the catalogue,
    // even an empty one.
    initCallback(!catalogue.empty());
    CallIapModule("setProductsInfo", catalogue);
}

// Neither callback is called here, so a false given to the init callback means a store that is
// ready with nothing available, not a failed initialization.
void IAPController::StoreFailed(sdk::InitFailure reason) {
    Log::Info("Billing failed to initialize!");
    switch (reason) {
    case sdk::InitFailure::PurchasingUnavailable:
        Log::Info("Billing disabled!");
        break;
    case sdk::InitFailure::NoProductsAvailable:
        Log::Info("No products available for purchase!");
        break;
    case sdk::InitFailure::AppNotKnown:
        Log::Warning("Is your App correctly uploaded on the relevant publisher console?");
        break;
    }
}

sdk::DeliveryAnswer IAPController::PurchaseDelivered(const sdk::Product& product) {
    Log::Info("Purchase OK: {}", product.id);
    Log::Info("Receipt: {}", product.receipt);
    // Kept before the receipt is read, so it names the latest delivery even when that receipt
    // turns out unreadable.
    m_currentProcessProduct = product;
    if (!IAPResultCallBack) {
        // Nobody can be told yet, but the id is recorded so that a later confirmation may close
        // the purchase. The set holds an id once, however often the store delivers it.
        m_unconfirmedProducts.insert(product.id);
        return sdk::DeliveryAnswer::Pending;
    }
    // A copy, because the callback may start another buy, which replaces the static while this
    // function is still running.
    IAPResultDelegate resultCallback = IAPResultCallBack;
    engine::Result<PayloadJson> purchase = UnwrapReceipt(product.receipt);
    if (!purchase) {
        // Not granted and not confirmable from here: the store delivers it again at the next
        // initialization.
        Log::Error("Failed to read the receipt of '{}': {}; the purchase stays pending.",
                   product.id, purchase.error());
        resultCallback(false, product.id, "", "");
        return sdk::DeliveryAnswer::Pending;
    }
    // Before the scripts hear of it: they may confirm at once.
    m_unconfirmedProducts.insert(product.id);
    Log::Info("payloadJson.purchaseToken = {}", purchase->purchaseToken);
    // Only the token is encoded, the order id goes as it is; a token "abc" would arrive as "YWJj".
    resultCallback(true, product.id, product.transactionId,
                   engine::Base64Encode(purchase->purchaseToken));
    // Xiaomi Mi Pay's receipt details would be logged here: this layer has no Xiaomi store.
    return sdk::DeliveryAnswer::Pending;
}

// Reports the failure first and logs the store's details after it. m_unconfirmedProducts is left
// alone, so an earlier delivery of the same product can still be confirmed.
void IAPController::PurchaseFailed(const sdk::Product& product, sdk::PurchaseFailure reason) {
    Log::Info("Purchase failed: {}", product.id);
    Log::Info(sdk::ToString(reason));
    if (IAPResultCallBack) {
        IAPResultDelegate resultCallback = IAPResultCallBack;
        resultCallback(false, product.id, "", "");
    }
    // Null until StoreReady has stored it, and also when the store offers no such extension; the
    // details are then skipped.
    if (m_TransactionHistoryExtensions) {
        Log::Info("Store specific error code: {}",
                  m_TransactionHistoryExtensions->LastStoreErrorCode());
        if (auto description = m_TransactionHistoryExtensions->LastFailureDescription()) {
            Log::Info("Purchase failure description message: {}", description->message);
        }
    }
}

} // namespace host
