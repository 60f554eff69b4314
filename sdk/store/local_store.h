#pragma once
// The store on this machine, behind the purchasing layer of purchasing.h. It sells what its
// scenario lists and answers each purchase as the scenario says, on the engine's frames, as a
// device's store answers after its own dialog:
//
//   Connect          initialization is answered initializeSeconds later: the scenario's failure,
//                    or ready with every declared product (available when the scenario lists it
//                    as available), then every unconfirmed purchase of a declared product is
//                    delivered again, oldest first
//   StartPurchase    answered the outcome's seconds later; a product that is not available fails
//                    "unavailable", one with an unconfirmed purchase fails "duplicate" (a
//                    consumable is sold again only once it is confirmed)
//   delivered        a fresh order id and purchase token, and a receipt in the three Google Play
//                    layers (orderId, packageName, productId, purchaseTime, purchaseState,
//                    developerPayload, purchaseToken), recorded in the ledger before the listener
//                    hears of it; answered Complete it is confirmed at once
//   Confirm          written to the ledger before it returns; never delivered again
//
// The ledger (purchase_ledger.h) lives at "store/purchases.json" in the persistent data directory.
// One store is installed per process at a time; it must not outlive its engine.

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "sdk/store/purchase_ledger.h"
#include "sdk/store/purchasing.h"
#include "sdk/store/store_scenario.h"

namespace sdk {

struct LocalStoreSettings {
    StoreScenario scenario;
    // The persistent data directory.
    std::string dataDir;
    // The receipts' package name when the scenario names none; empty: the engine's application
    // identifier.
    std::string packageName;
};

class LocalStore : public std::enable_shared_from_this<LocalStore> {
public:
    static constexpr const char* kLedgerFile = "store/purchases.json";

    // Builds the store and makes it the process's, replacing an earlier one; it answers from the
    // engine's Input phase. Uninstalled when the last holder lets it go.
    static std::shared_ptr<LocalStore> Install(engine::Engine& engine, LocalStoreSettings settings);
    // The installed store; null when there is none.
    static std::shared_ptr<LocalStore> Current();

    LocalStore(engine::Engine& engine, LocalStoreSettings settings);
    ~LocalStore();
    LocalStore(const LocalStore&) = delete;
    LocalStore& operator=(const LocalStore&) = delete;

    const StoreScenario& Scenario() const { return m_settings.scenario; }
    std::string LedgerPath() const;

    // The purchasing layer's side, through PurchasingLayer and the store controller.
    void Connect(std::shared_ptr<StoreListener> listener, const StoreConfiguration& configuration);
    void StartPurchase(const Product& product, const std::string& developerPayload);
    void Confirm(const Product& product);

private:
    class Controller;
    class History;
    struct Event {
        enum class Kind { Initialize, Purchase };
        Kind kind = Kind::Initialize;
        double due = 0; // unscaled seconds
        uint64_t session = 0;
        Product product;
        std::string developerPayload;
        PurchaseOutcome outcome;
    };

    double Now() const;
    void Pump();
    void Initialize(const Event& event);
    void Purchase(const Event& event);
    void Fail(const std::shared_ptr<StoreListener>& listener, const Product& product,
              PurchaseFailure reason, int64_t code, std::string message);
    void Deliver(const std::shared_ptr<StoreListener>& listener, Product product,
                 const PurchaseRecord& record);
    PurchaseRecord NewPurchase(const Product& product, const std::string& developerPayload,
                               bool bareReceipt);
    // The product as the current session declared it; nullptr when it did not.
    const Product* Declared(std::string_view storeId) const;

    engine::Engine& m_engine;
    LocalStoreSettings m_settings;
    engine::Engine::SystemId m_pump = 0;
    PurchaseLedger m_ledger;
    std::shared_ptr<History> m_history;
    std::mt19937_64 m_random;

    // False until an initialization has read the ledger, and after one that could not.
    bool m_ledgerLoaded = false;
    // The latest Connect: its listener and its products.
    uint64_t m_session = 0;
    std::shared_ptr<StoreListener> m_listener;
    std::vector<Product> m_products;
    // How many purchases of each store id this run has started, for the scenario's outcomes.
    std::vector<std::pair<std::string, size_t>> m_started;
    std::vector<Event> m_events;
};

} // namespace sdk
