#pragma once
// The in-app purchasing layer as the host sees it: a module and a configuration that declare the
// products, a listener that receives the store's four notifications, the store controller that
// starts and confirms purchases, and the store's extensions. A device build puts the platform's
// billing behind this interface; on this machine LocalStore (local_store.h) answers it.
//
// Every notification arrives on the main thread, from the frame loop, never from inside a call
// the host makes (the one exception: Connect without any store reports the failure at once).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sdk {

enum class ProductType { Consumable, NonConsumable, Subscription };

// The app store a build sells through; the module reports the one of this build.
enum class AppStore { GooglePlay, SamsungApps, CloudMoolah, XiaomiMiPay };

// A price as the store reports it: millionths of the currency unit, so that it is exact.
struct Price {
    int64_t micros = 0;
    // Decimal text with "." and no trailing zeros of the fraction ("4.99", "5", "0.5"), the
    // same whatever the locale.
    std::string ToString() const;
};

// A product as the store knows it. transactionId and receipt are set on the copy handed to
// StoreListener::PurchaseDelivered and on no other.
struct Product {
    std::string id;      // as declared
    std::string storeId; // the store-specific identifier
    ProductType type = ProductType::Consumable;
    // False when the store does not sell it (unknown to the store, or withdrawn); its metadata
    // is then empty.
    bool available = false;
    std::string title;
    std::string description;
    std::string currencyCode; // ISO 4217, "USD"
    std::string priceString;  // localized, "$4.99"
    Price price;
    std::string transactionId;
    std::string receipt;
};

enum class InitFailure { PurchasingUnavailable, NoProductsAvailable, AppNotKnown };
enum class PurchaseFailure { Cancelled, Declined, Duplicate, Unavailable };

// The names the scenario file uses and the logs show: "purchasing-unavailable", "cancelled", ...
std::string_view ToString(InitFailure reason);
std::string_view ToString(PurchaseFailure reason);
std::optional<InitFailure> ParseInitFailure(std::string_view name);
std::optional<PurchaseFailure> ParsePurchaseFailure(std::string_view name);

// How the simulated store of the standard module presents purchases, where no real store exists.
enum class SimulatedStoreUi { None, StandardUser, DeveloperUser };

// The standard purchasing module: the build's app store and its simulated store's settings.
class PurchasingModule {
public:
    static std::shared_ptr<PurchasingModule> Standard();

    SimulatedStoreUi simulatedStoreUi = SimulatedStoreUi::None;
    // The installed store's, Google Play when there is none.
    AppStore appStore() const;
};

struct DeclaredProduct {
    std::string id;
    ProductType type = ProductType::Consumable;
    std::string storeId; // empty: the same as id
};

// What the host declares before initializing: the module and its products, in order.
class StoreConfiguration {
public:
    explicit StoreConfiguration(std::shared_ptr<PurchasingModule> module);
    // A second declaration of an id replaces the first in place.
    void Declare(DeclaredProduct product);
    const std::vector<DeclaredProduct>& Products() const { return m_products; }
    const PurchasingModule& Module() const { return *m_module; }

private:
    std::shared_ptr<PurchasingModule> m_module;
    std::vector<DeclaredProduct> m_products;
};

// Why the latest purchase failed.
struct FailureDescription {
    std::string productId;
    PurchaseFailure reason = PurchaseFailure::Cancelled;
    std::string message;
};

// The transaction history extension: what the store said about the latest failed purchase.
class TransactionHistory {
public:
    virtual ~TransactionHistory() = default;
    // The store's own code for the latest failure; 0 before any.
    virtual int64_t LastStoreErrorCode() const = 0;
    // nullopt when the store gave no description.
    virtual std::optional<FailureDescription> LastFailureDescription() const = 0;
};

// The store's extensions; the ones a store lacks are null.
struct StoreExtensions {
    std::shared_ptr<TransactionHistory> transactionHistory;
};

// Starts and confirms purchases. Valid for as long as the host holds it; a controller of an
// earlier initialization still reaches the store.
class StoreController {
public:
    virtual ~StoreController() = default;
    // Every declared product, in declaration order, available or not.
    virtual const std::vector<Product>& Products() const = 0;
    // By declared id; nullptr when none was declared.
    virtual const Product* Find(std::string_view id) const = 0;
    // Starts a purchase; the result comes as PurchaseDelivered or PurchaseFailed on a later frame.
    virtual void StartPurchase(const Product& product, const std::string& developerPayload) = 0;
    // Closes the product's pending purchase at the store: it is never delivered again. Does
    // nothing when the product has none.
    virtual void Confirm(const Product& product) = 0;
};

enum class DeliveryAnswer {
    Complete, // the store closes the purchase at once
    Pending,  // it stays open until Confirm; delivered again at every
              // initialization until then
};

class StoreListener {
public:
    virtual ~StoreListener() = default;
    virtual void StoreReady(std::shared_ptr<StoreController> controller,
                            const StoreExtensions& extensions) = 0;
    virtual void StoreFailed(InitFailure reason) = 0;
    // A purchase has been paid for. An exception thrown here counts as Pending.
    virtual DeliveryAnswer PurchaseDelivered(const Product& product) = 0;
    virtual void PurchaseFailed(const Product& product, PurchaseFailure reason) = 0;
};

// The layer's entry.
class PurchasingLayer {
public:
    // Connects the listener to the installed store (replacing an earlier listener); the store
    // reports StoreReady or StoreFailed on a later frame. Without an installed store
    // the listener hears StoreFailed(PurchasingUnavailable) before this returns.
    static void Connect(std::shared_ptr<StoreListener> listener,
                        const StoreConfiguration& configuration);
};

} // namespace sdk
