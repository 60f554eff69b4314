#pragma once
// IAPController: the host's listener on the purchasing layer (sdk/store/purchasing.h). It
// declares the game's products, turns each of the store's four notifications into a purchase
// result for the purchase flow (iap_manager.h) and hands the product catalogue to the script
// module "iap.IAPManager". It grants nothing: every delivered purchase stays pending at the store
// until the scripts, after the game server's check, have it confirmed.
//
// Purchase result (IAPResultDelegate): a delivered purchase gives (true, product id, the store's
// transaction id, standard Base64 of the purchase token); a failed one (false, product id, "",
// ""), whatever the reason.
//
// The layer here offers the Google Play store with its transaction history extension only: the
// other stores' extensions (Apple's deferred purchases, Xiaomi's receipts and errors, Samsung
// Apps, CloudMoolah, Microsoft) and their configuration steps are absent, so their steps are
// skipped; their keys stay settings (IAPStoreSettings).
//
// Main thread only. The statics are one per process; scripts reach them through iap_manager.h.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/scripthost/lua_manager.h"
#include "sdk/store/purchasing.h"

namespace host {

// The other stores' keys, settings of a build for those stores (CMake VANTROK_CLOUDMOOLAH_APP_KEY,
// VANTROK_CLOUDMOOLAH_HASH_KEY, VANTROK_TIZEN_GROUP_ID); a Google Play build never reads them.
struct IAPStoreSettings {
    static const std::string cloudMoolahAppKey;  // 32 hexadecimal digits
    static const std::string cloudMoolahHashKey; // two characters
    static const std::string tizenGroupId;       // 12 decimal digits
};

class IAPController final : public sdk::StoreListener,
                            public std::enable_shared_from_this<IAPController> {
public:
    // result: at least one declared product is available to purchase.
    using IAPInitDelegate = std::function<void(bool result)>;
    using IAPResultDelegate = std::function<void(
        bool result, const std::string& id, const std::string& orderid, const std::string& data)>;

    // Called once the store has initialized; null until init.
    static inline IAPInitDelegate IAPInitCallBack;
    // Called for every delivered and failed purchase; set by init, replaced at each buy.
    static inline IAPResultDelegate IAPResultCallBack;
    // Set once the store has initialized; null: purchasing is not available.
    static inline std::shared_ptr<sdk::StoreController> m_Controller;
    // The product of the most recently delivered purchase.
    static inline std::optional<sdk::Product> m_currentProcessProduct;
    // Ids of the products delivered in this process whose purchase is not confirmed yet (a
    // consumable has at most one open purchase): what a confirmation may close.
    static inline std::set<std::string> m_unconfirmedProducts;

    // The product identifiers to declare, in order.
    std::vector<std::string> allProductsKey;

    // Splits at every ","; empty pieces are kept here and left undeclared by init.
    void SetAllProduct(const std::string& allProducts);
    // Stores both callbacks, declares the products and starts the store's initialization. The
    // controller must be held by a std::shared_ptr.
    void init(IAPInitDelegate initcb, IAPResultDelegate cb);

    // The product catalogue string: "id-currency-price string-price," for every available
    // product, in the list's order; logs each entry without its comma when `log`.
    static std::string ProductCatalogue(const std::vector<sdk::Product>& products, bool log);
    // Back to the statics of a fresh process.
    static void ResetStatics();

    void StoreReady(std::shared_ptr<sdk::StoreController> controller,
                    const sdk::StoreExtensions& extensions) override;
    void StoreFailed(sdk::InitFailure reason) override;
    sdk::DeliveryAnswer PurchaseDelivered(const sdk::Product& product) override;
    void PurchaseFailed(const sdk::Product& product, sdk::PurchaseFailure reason) override;

private:
    std::shared_ptr<sdk::TransactionHistory> m_TransactionHistoryExtensions;
    bool m_IsGooglePlayStoreSelected = false;
    bool m_IsSamsungAppsStoreSelected = false;
    bool m_IsCloudMoolahStoreSelected = false;
    bool m_IsXiaomiMiPayStoreSelected = false;
};

// "True" or "False", as the purchase logs write a flag.
const char* BoolText(bool value);

// The named manager "LuaManager" while its state is open; null otherwise.
LuaManager* FindLuaManager();
// The function of the script module "iap.IAPManager"; throws std::runtime_error when the module
// is not a table or lacks it.
script::LuaFunction IapModuleFunction(LuaManager& lua, const char* function);

// Calls the function of the script module "iap.IAPManager" when "LuaManager" exists (and does
// nothing otherwise). A module without that function is an error, thrown; so are script errors.
template <class... A>
void CallIapModule(const char* function, const A&... args) {
    LuaManager* lua = FindLuaManager();
    if (lua == nullptr) {
        return;
    }
    IapModuleFunction(*lua, function).Call(args...);
}

} // namespace host
