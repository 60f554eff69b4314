/*
 * Plays an app store inside the engine, answering a listener's connection and purchases from a
 * scenario and keeping what was bought in a ledger. Connect and StartPurchase answer nothing at
 * once: they queue events with a due time, and Pump, which the engine runs in its input phase,
 * hands the due ones to Initialize and Purchase. Purchases are refused until an initialization has
 * loaded the ledger. A successful one is recorded, then delivered, and stays pending until the
 * listener answers Complete or calls Confirm through its controller; a later initialization
 * delivers pending ones again if their product is declared.
 */
#include "sdk/store/local_store.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/files/file_util.h"
#include "engine/files/hash.h"
#include "engine/log.h"

namespace sdk {

namespace {

using engine::Log;
using Json = nlohmann::ordered_json;

// Weak, so the global does not keep the store alive: Current gives null once the last owner lets
// go, and a later Install takes its place.
std::weak_ptr<LocalStore> g_current;

int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string Digits(std::mt19937_64& random, int count) {
    std::string digits;
    for (int i = 0; i < count; ++i) {
        digits += static_cast<char>('0' + random() % 10);
    }
    return digits;
}

// Plain ASCII, as the store's tokens are.
std::string Token(std::mt19937_64& random) {
    static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string token;
    for (int i = 0; i < 24; ++i) {
        token += kLetters[random() % kLetters.size()];
    }
    token += '.';
    for (int i = 0; i < 96; ++i) {
        token += kAlphabet[random() % kAlphabet.size()];
    }
    return token;
}

// Runs one listener notification; what it throws is the listener's fault and leaves the store as
// it was.
template <class F>
void Notify(std::string_view what, F&& call) {
    try {
        call();
    } catch (const std::exception& error) {
        Log::Error("The store's listener failed on {}: {}", what, error.what());
    }
}

} // namespace

// Keeps its own copy of the products, so pointers from Find stay valid as long as the controller
// lives, even after another Connect rebuilds the store's list. The store is held weakly: calls
// made after it is gone do nothing, and a listener that keeps the controller does not keep the
// store.
class LocalStore::Controller final : public StoreController {
public:
    Controller(std::weak_ptr<LocalStore> store, std::vector<Product> products)
        : m_store(std::move(store)), m_products(std::move(products)) {}

    const std::vector<Product>& Products() const override { return m_products; }
    const Product* Find(std::string_view id) const override {
        auto found = std::find_if(m_products.begin(), m_products.end(),
                                  [&](const Product& product) { return product.id == id; });
        return found == m_products.end() ? nullptr : &*found;
    }
    void StartPurchase(const Product& product, const std::string& developerPayload) override {
        if (auto store = m_store.lock()) {
            store->StartPurchase(product, developerPayload);
        }
    }
    void Confirm(const Product& product) override {
        if (auto store = m_store.lock()) {
            store->Confirm(product);
        }
    }

private:
    std::weak_ptr<LocalStore> m_store;
    std::vector<Product> m_products;
};

// One instance serves the store's whole life and is shared with the listener. Only Fail writes to
// it, so it still shows the last failure after a later purchase succeeds.
class LocalStore::History final : public TransactionHistory {
public:
    int64_t LastStoreErrorCode() const override { return m_code; }
    std::optional<FailureDescription> LastFailureDescription() const override {
        return m_description;
    }
    void Set(int64_t code, std::optional<FailureDescription> description) {
        m_code = code;
        m_description = std::move(description);
    }

private:
    int64_t m_code = 0;
    std::optional<FailureDescription> m_description;
};

std::shared_ptr<LocalStore> LocalStore::Install(engine::Engine& engine,
                                                LocalStoreSettings settings) {
    auto store = std::make_shared<LocalStore>(engine, std::move(settings));
    // Registered here and not in the constructor because the callback needs a weak pointer, which
    // can be had only once the shared one exists. A strong capture would let the engine keep the
    // store alive, and the destructor, which removes the system, would not run.
    std::weak_ptr<LocalStore> weak = store;
    store->m_pump = engine.AddSystem(engine::FramePhase::Input, [weak] {
        if (auto self = weak.lock()) {
            self->Pump();
        }
    });
    g_current = store;
    return store;
}

std::shared_ptr<LocalStore> LocalStore::Current() {
    return g_current.lock();
}

LocalStore::LocalStore(engine::Engine& engine, LocalStoreSettings settings)
    : m_engine(engine), m_settings(std::move(settings)),
      m_ledger(engine::JoinPath(m_settings.dataDir, kLedgerFile)),
      m_history(std::make_shared<History>()), m_random(std::random_device{}()) {
    // The scenario's package name wins over the one in the settings, which wins over the app's
    // identifier. NewPurchase writes the result into the purchase data.
    if (m_settings.packageName.empty()) {
        m_settings.packageName = engine.App().identifier;
    }
    if (!m_settings.scenario.packageName.empty()) {
        m_settings.packageName = m_settings.scenario.packageName;
    }
}

LocalStore::~LocalStore() {
    if (m_pump != 0) {
        m_engine.RemoveSystem(m_pump);
    }
}

std::string LocalStore::LedgerPath() const {
    return m_ledger.Path();
}

double LocalStore::Now() const {
    return m_engine.clock().unscaledTime;
}

void LocalStore::Connect(std::shared_ptr<StoreListener> listener,
                         const StoreConfiguration& configuration) {
    // The number lets an initialization that is waiting or under way notice that a newer
    // connection has replaced it.
    ++m_session;
    m_listener = std::move(listener);
    m_products.clear();
    for (const DeclaredProduct& declared : configuration.Products()) {
        Product product;
        product.id = declared.id;
        product.storeId = declared.storeId.empty() ? declared.id : declared.storeId;
        product.type = declared.type;
        const ScenarioProduct* sold = m_settings.scenario.Find(product.storeId);
        if (sold != nullptr && sold->available) {
            product.available = true;
            product.title = sold->title;
            product.description = sold->description;
            product.currencyCode = sold->currencyCode;
            product.priceString = sold->priceString;
            product.price = sold->price;
        }
        m_products.push_back(std::move(product));
    }
    // Just the initialization is replaced; purchases already queued stay and are answered to the
    // new listener.
    std::erase_if(m_events,
                  [](const Event& event) { return event.kind == Event::Kind::Initialize; });
    Event event;
    event.kind = Event::Kind::Initialize;
    event.due = Now() + m_settings.scenario.initSeconds;
    event.session = m_session;
    m_events.push_back(std::move(event));
}

void LocalStore::StartPurchase(const Product& product, const std::string& developerPayload) {
    Event event;
    event.kind = Event::Kind::Purchase;
    event.session = m_session;
    event.product = product;
    event.developerPayload = developerPayload;
    if (const ScenarioProduct* sold = m_settings.scenario.Find(product.storeId)) {
        auto counter = std::find_if(m_started.begin(), m_started.end(), [&](const auto& entry) {
            return entry.first == product.storeId;
        });
        if (counter == m_started.end()) {
            counter = m_started.insert(m_started.end(), {product.storeId, 0});
        }
        // The outcome is fixed when the purchase starts: with two outcomes, the first three
        // requests get entries 0, 1 and 1. A request that is refused later still uses up its turn.
        // The list must not be empty, or size() - 1 would wrap around.
        event.outcome = sold->purchases[std::min(counter->second, sold->purchases.size() - 1)];
        ++counter->second;
    }
    event.due = Now() + event.outcome.seconds;
    m_events.push_back(std::move(event));
}

void LocalStore::Confirm(const Product& product) {
    if (!m_ledgerLoaded) {
        return;
    }
    // Goes by store id, not by order. Nothing pending is no error, so a second confirmation has no
    // effect.
    const PurchaseRecord* pending = m_ledger.PendingOf(product.storeId);
    if (pending == nullptr) {
        return;
    }
    if (engine::Status status = m_ledger.Confirm(std::string(pending->orderId)); !status) {
        Log::Error(status.error());
    }
}

void LocalStore::Pump() {
    if (m_events.empty()) {
        return;
    }
    // What the listener starts while these run waits for a later frame.
    const double now = Now();
    std::vector<Event> due;
    std::vector<Event> later;
    for (Event& event : m_events) {
        (event.due <= now ? due : later).push_back(std::move(event));
    }
    // Put back before any event runs, so that callbacks can add to m_events without disturbing the
    // loop. Due events run in the order they were queued, not by time: if one due at 5 was queued
    // before one due at 4, a frame at 6 runs the one due at 5 first.
    m_events = std::move(later);
    for (const Event& event : due) {
        if (event.kind == Event::Kind::Initialize) {
            // Connect clears queued initializations, but not one already moved to due. A callback
            // earlier in this loop may have connected again, and this check drops the outdated
            // one.
            if (event.session == m_session) {
                Initialize(event);
            }
        } else {
            Purchase(event);
        }
    }
}

void LocalStore::Initialize(const Event& event) {
    // The copy keeps the listener alive through the callbacks, even if one of them connects
    // another.
    const std::shared_ptr<StoreListener> listener = m_listener;
    if (listener == nullptr) {
        return;
    }
    if (m_settings.scenario.initFailure) {
        Notify("initialization failed",
               [&] { listener->StoreFailed(*m_settings.scenario.initFailure); });
        return;
    }
    // Reset before loading, so that a failed load after an earlier success makes Purchase and
    // Confirm turn requests away.
    m_ledgerLoaded = false;
    if (engine::Status status = m_ledger.Load(); !status) {
        // A ledger that cannot be read is left as it is: purchases in it are not to be lost.
        Log::Error(status.error());
        Notify("initialization failed",
               [&] { listener->StoreFailed(InitFailure::PurchasingUnavailable); });
        return;
    }
    m_ledgerLoaded = true;
    auto controller = std::make_shared<Controller>(weak_from_this(), m_products);
    StoreExtensions extensions{.transactionHistory = m_history};
    Notify("initialized", [&] { listener->StoreReady(controller, extensions); });

    // Unconfirmed purchases come again, as a device's store hands them over at every start.
    const std::vector<PurchaseRecord> records = m_ledger.Records();
    for (const PurchaseRecord& record : records) {
        if (m_session != event.session) {
            return; // the listener connected again; the new initialization delivers them
        }
        const PurchaseRecord* pending = m_ledger.PendingOf(record.storeId);
        const Product* product = Declared(record.storeId);
        // Looked up anew for each record, as an earlier callback may have confirmed it. A purchase
        // whose product is not declared is passed over and stays in the ledger.
        if (pending != nullptr && pending->orderId == record.orderId && product != nullptr) {
            Deliver(listener, *product, record);
        }
    }
}

void LocalStore::Purchase(const Event& event) {
    const std::shared_ptr<StoreListener> listener = m_listener;
    if (listener == nullptr) {
        return;
    }
    const Product& product = event.product;
    if (!m_ledgerLoaded) {
        Fail(listener, product, PurchaseFailure::Unavailable, 0, "The store is not initialized.");
        return;
    }
    if (!product.available) {
        Fail(listener, product, PurchaseFailure::Unavailable, 0,
             fmt::format("The store does not sell '{}'.", product.storeId));
        return;
    }
    // Checked when the purchase is due, not when it starts: of two started together for one
    // product, the second fails as a duplicate if the first is still pending, but gets past this
    // check if the first was confirmed.
    if (m_ledger.PendingOf(product.storeId) != nullptr) {
        Fail(listener, product, PurchaseFailure::Duplicate, 0,
             fmt::format("'{}' has a purchase that is not confirmed yet.", product.storeId));
        return;
    }
    if (event.outcome.failure) {
        Fail(listener, product, *event.outcome.failure, event.outcome.errorCode,
             event.outcome.message);
        return;
    }
    PurchaseRecord record = NewPurchase(product, event.developerPayload, event.outcome.bareReceipt);
    // Recorded before delivery, so a purchase the listener sees is already in the ledger; if
    // recording fails, the listener gets a failure instead.
    if (engine::Status status = m_ledger.Add(record); !status) {
        Log::Error(status.error());
        Fail(listener, product, PurchaseFailure::Unavailable, 0,
             "The store could not record the purchase.");
        return;
    }
    Deliver(listener, product, record);
}

void LocalStore::Fail(const std::shared_ptr<StoreListener>& listener, const Product& product,
                      PurchaseFailure reason, int64_t code, std::string message) {
    std::optional<FailureDescription> description;
    if (!message.empty()) {
        description = FailureDescription{product.id, reason, std::move(message)};
    }
    // Set before the callback so that the listener can read the details from inside
    // PurchaseFailed. An empty message clears the description of an earlier failure.
    m_history->Set(code, std::move(description));
    Notify("a failed purchase", [&] { listener->PurchaseFailed(product, reason); });
}

// Takes the product by value: it is filled in here, and Initialize passes an entry of m_products,
// which a Connect from inside the callback would destroy.
void LocalStore::Deliver(const std::shared_ptr<StoreListener>& listener, Product product,
                         const PurchaseRecord& record) {
    product.transactionId = record.orderId;
    product.receipt = record.receipt;
    const std::string orderId = record.orderId;
    // Stays Pending if the listener throws, so the purchase is not confirmed and can be delivered
    // again.
    DeliveryAnswer answer = DeliveryAnswer::Pending;
    Notify("a delivered purchase", [&] { answer = listener->PurchaseDelivered(product); });
    if (answer == DeliveryAnswer::Complete) {
        const PurchaseRecord* pending = m_ledger.PendingOf(product.storeId);
        // The listener may have confirmed the order itself during the callback; then there is
        // nothing left to do.
        if (pending != nullptr && pending->orderId == orderId) {
            if (engine::Status status = m_ledger.Confirm(orderId); !status) {
                Log::Error(status.error());
            }
        }
    }
}

PurchaseRecord LocalStore::NewPurchase(const Product& product, const std::string& developerPayload,
                                       bool bareReceipt) {
    PurchaseRecord record;
    // Draws again until the ledger has no such order, since Initialize and Deliver tell purchases
    // apart by order id.
    do {
        record.orderId = fmt::format("GPA.{}-{}-{}-{}", Digits(m_random, 4), Digits(m_random, 4),
                                     Digits(m_random, 4), Digits(m_random, 5));
    } while (m_ledger.HasOrder(record.orderId));
    record.purchaseToken = Token(m_random);
    record.storeId = product.storeId;
    record.developerPayload = developerPayload;
    record.purchaseTime = NowMillis();
    if (bareReceipt) {
        record.receipt = Json{{"Store", "Simulated"},
                              {"TransactionID", record.orderId},
                              {"Payload", record.purchaseToken}}
                             .dump();
        return record;
    }
    // Serialized once, because the digest covers exactly these bytes and the same string goes into
    // the payload. The JSON is nested as text: a reader parses the receipt, then its Payload, then
    // the json string inside.
    const std::string purchaseData = Json{
        {"orderId", record.orderId},
        {"packageName", m_settings.packageName},
        {"productId", record.storeId},
        {"purchaseTime", record.purchaseTime},
        {"purchaseState", 0},
        {"developerPayload", developerPayload},
        {"purchaseToken",
         record.purchaseToken}}.dump();
    // Read and never checked by the host; a digest stands in for the store's signature.
    const std::string signature = engine::Base64Encode(engine::Sha1(
        std::span(reinterpret_cast<const uint8_t*>(purchaseData.data()), purchaseData.size())));
    const std::string payload = Json{{"json", purchaseData}, {"signature", signature}}.dump();
    record.receipt =
        Json{{"Store", "GooglePlay"}, {"TransactionID", record.orderId}, {"Payload", payload}}
            .dump();
    return record;
}

// Searches the products of the latest Connect by store id, where the controller's Find goes by id.
// The pointer is valid until the next Connect clears the list.
const Product* LocalStore::Declared(std::string_view storeId) const {
    auto found = std::find_if(m_products.begin(), m_products.end(),
                              [&](const Product& product) { return product.storeId == storeId; });
    return found == m_products.end() ? nullptr : &*found;
}

} // namespace sdk
