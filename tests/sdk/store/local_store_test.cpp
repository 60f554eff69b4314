// The local store through the purchasing layer, as a device's store behaves where the host
// depends on it: initialization, product metadata, the scenario's outcomes, receipts, and the
// ledger that keeps unconfirmed purchases across runs.

#include <functional>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/files/file_util.h"
#include "engine/log.h"
#include "sdk/store/local_store.h"
#include "tests/common/temp_dir.h"

namespace {

using vantrok::test::TempDir;

// Every notification, in order, as one line each.
class Recorder : public sdk::StoreListener {
public:
    // Keeps the controller and the history for the test to use. Until this has run both are null,
    // so a test has to connect and step a frame before it buys. Connecting again replaces both and
    // adds another "ready".
    void StoreReady(std::shared_ptr<sdk::StoreController> store,
                    const sdk::StoreExtensions& extensions) override {
        controller = std::move(store);
        history = extensions.transactionHistory;
        events.push_back("ready");
    }
    void StoreFailed(sdk::InitFailure reason) override {
        events.push_back("init failed " + std::string(sdk::ToString(reason)));
    }
    // Notes the event and a copy of the product before calling the hook, so a delivery is on
    // record even when the hook throws. In that case no answer is returned at all.
    sdk::DeliveryAnswer PurchaseDelivered(const sdk::Product& product) override {
        events.push_back("delivered " + product.id);
        delivered.push_back(product);
        // Calling an empty std::function would throw, and most tests set no hook.
        if (onDelivered) {
            onDelivered(product);
        }
        return answer;
    }
    void PurchaseFailed(const sdk::Product& product, sdk::PurchaseFailure reason) override {
        events.push_back("failed " + product.id + " " + std::string(sdk::ToString(reason)));
    }

    std::vector<std::string> events;
    std::vector<sdk::Product> delivered;
    // Stays null if initialization fails, which the failure test checks.
    std::shared_ptr<sdk::StoreController> controller;
    std::shared_ptr<sdk::TransactionHistory> history;
    // With Pending, a purchase stays open in the ledger until Confirm is called. A test that wants
    // it closed on delivery sets Complete.
    sdk::DeliveryAnswer answer = sdk::DeliveryAnswer::Pending;
    std::function<void(const sdk::Product&)> onDelivered;
};

// Each product serves one behaviour: gem250 names no outcomes and takes the default, gem500 runs
// through three in turn, withdrawn is listed but not for sale, bare has a receipt of another form,
// and slow answers after a second.
constexpr const char* kScenario = R"({
  "packageName": "com.quorvane.test",
  "products": [
    {"id": "gem250", "title": "250 Gems", "description": "A pouch", "currency": "USD",
     "priceString": "$4.99", "price": 4.99},
    {"id": "gem500", "currency": "EUR", "priceString": "9,99 €", "price": 9.99,
     "purchases": ["cancelled", {"result": "declined", "code": 6, "message": "Card declined"},
                   "deliver"]},
    {"id": "withdrawn", "available": false, "currency": "USD", "priceString": "$1", "price": 1},
    {"id": "bare", "currency": "USD", "priceString": "$1", "price": 1,
     "purchases": [{"result": "deliver", "receipt": "bare"}]},
    {"id": "slow", "currency": "USD", "priceString": "$2", "price": 2,
     "purchases": [{"result": "deliver", "seconds": 1}]}
  ]
})";

// A failed parse is recorded without ending the test, as the fatal gtest assertions can't be used
// in a function that returns a value. The caller then gets an empty scenario.
sdk::StoreScenario Scenario(const char* text = kScenario) {
    auto scenario = sdk::ParseStoreScenario(text);
    EXPECT_TRUE(scenario) << scenario.error();
    return scenario.value_or(sdk::StoreScenario{});
}

// One run of the game: an engine, the store over a persistent directory, a connected listener.
struct GameRun {
    // Two runs given the same dataDir stand for two launches on one device, since what the first
    // wrote there is what the second finds. The store is installed on the engine member, so the
    // engine must be declared before it.
    explicit GameRun(const std::string& dataDir, sdk::StoreScenario scenario = Scenario())
        : engine(Def()), store(sdk::LocalStore::Install(
                             engine, {.scenario = std::move(scenario), .dataDir = dataDir})),
          listener(std::make_shared<Recorder>()) {}
    static engine::EngineDef Def() {
        engine::EngineDef def;
        // Four frames make a second. Tests that count frames against the scenario's seconds depend
        // on this value.
        def.fixedFrameTime = 0.25;
        return def;
    }
    // The default list names the scenario's five products and one more, "unknown", that the
    // scenario lacks.
    void Connect(std::vector<std::string> ids = {"gem250", "gem500", "withdrawn", "bare", "slow",
                                                 "unknown"}) {
        sdk::StoreConfiguration configuration(sdk::PurchasingModule::Standard());
        for (const std::string& id : ids) {
            configuration.Declare({.id = id, .type = sdk::ProductType::Consumable});
        }
        // The listener is the same on each call, so events from a second Connect follow those
        // already recorded.
        sdk::PurchasingLayer::Connect(listener, configuration);
    }
    void Frames(int count = 1) {
        for (int i = 0; i < count; ++i) {
            engine.Step();
        }
    }
    // Needs a controller, so Connect and a frame must come first. The assertion for an undeclared
    // id leaves only this helper, and the calling test carries on.
    void Buy(const std::string& id, const std::string& payload = "") {
        const sdk::Product* product = listener->controller->Find(id);
        ASSERT_NE(product, nullptr) << id;
        listener->controller->StartPurchase(*product, payload);
    }
    // The id must be one declared in the latest Connect, because the result of Find is
    // dereferenced directly.
    void Confirm(const std::string& id) {
        listener->controller->Confirm(*listener->controller->Find(id));
    }
    // Loads a separate ledger from the file, so tests see what has been written to disk and not
    // what the running store holds in memory.
    sdk::PurchaseLedger Ledger() const {
        sdk::PurchaseLedger ledger(store->LedgerPath());
        EXPECT_TRUE(ledger.Load()) << store->LedgerPath();
        return ledger;
    }

    engine::Engine engine;
    std::shared_ptr<sdk::LocalStore> store;
    std::shared_ptr<Recorder> listener;
};

using Events = std::vector<std::string>;

TEST(StoreScenario, ReadsDefaultsAndRejectsWhatIsNotAScenario) {
    // An empty object is a valid scenario: Google Play, no initialization failure and nothing for
    // sale.
    sdk::StoreScenario empty = Scenario("{}");
    EXPECT_EQ(empty.appStore, sdk::AppStore::GooglePlay);
    EXPECT_FALSE(empty.initFailure);
    EXPECT_TRUE(empty.products.empty());
    sdk::StoreScenario full = Scenario();
    ASSERT_EQ(full.products.size(), 5u);
    // Prices are held in millionths of the currency unit, so 4.99 becomes 4,990,000.
    EXPECT_EQ(full.products[0].price.micros, 4'990'000);
    ASSERT_EQ(full.products[0].purchases.size(), 1u); // deliver, when the file names none
    EXPECT_FALSE(full.products[0].purchases[0].failure);
    EXPECT_EQ(full.products[1].purchases[1].errorCode, 6);
    EXPECT_EQ(
        Scenario(R"({"initialize": "app-not-known", "appStore": "xiaomi-mi-pay"})").initFailure,
        sdk::InitFailure::AppNotKnown);

    struct Case {
        const char* text;
        const char* error;
    };
    // Each error is a fragment to be found in the message. The price 0.0000001 is a tenth of the
    // smallest unit and is refused rather than rounded to zero.
    const Case cases[] = {
        {"[", "not valid JSON (parse error at line 1, column 2"},
        {"[]", "it is an array, expected an object"},
        {R"({"product": []})", "product is not a key"},
        {R"({"initialize": "later"})", "initialize 'later' is not"},
        {R"({"appStore": "steam"})", "appStore 'steam' is not"},
        {R"({"products": [{"currency": "USD", "priceString": "$1", "price": 1}]})",
         "field 'products[0].id' is missing, expected a string"},
        {R"({"products": [{"id": "a", "currency": "usd", "priceString": "$1", "price": 1}]})",
         "products[0].currency must be an ISO 4217 code"},
        {R"({"products": [{"id": "a", "currency": "USD", "priceString": "$1", "price": -1}]})",
         "products[0].price must be a number"},
        {R"({"products": [{"id": "a", "currency": "USD", "priceString": "$1", "price": 0.0000001}]})",
         "products[0].price has more than six decimal places"},
        {R"({"products": [{"id": "a", "currency": "USD", "priceString": "$1", "price": 1,
                           "purchases": ["refund"]}]})",
         "products[0].purchases[0] 'refund' is not"},
        {R"({"products": [{"id": "a", "currency": "USD", "priceString": "$1", "price": 1,
                           "purchases": [{"result": "cancelled", "receipt": "bare"}]}]})",
         "products[0].purchases[0] fails, so it has no receipt"},
        {R"({"products": [{"id": "a", "currency": "USD", "priceString": "$1", "price": 1,
                           "purchases": []}]})",
         "products[0].purchases must be a list of one outcome or more"},
        {R"({"products": [{"id": "a", "currency": "USD", "priceString": "$1", "price": 1},
                          {"id": "a", "currency": "USD", "priceString": "$1", "price": 1}]})",
         "products[1].id 'a' is listed twice"},
    };
    for (const Case& c : cases) {
        auto scenario = sdk::ParseStoreScenario(c.text);
        EXPECT_FALSE(scenario) << c.text;
        EXPECT_NE(scenario.error().find(c.error), std::string::npos) << scenario.error();
    }

    TempDir dir;
    // The JSON itself is sound but x is not a scenario key, so this covers the path that Load adds
    // to a parse error.
    auto bad = sdk::LoadStoreScenario(dir.Write("bad.json", "{\"x\": 1}"));
    EXPECT_FALSE(bad);
    EXPECT_NE(bad.error().find("Failed to read the store scenario '"), std::string::npos)
        << bad.error();
    auto missing = sdk::LoadStoreScenario(dir / "missing.json");
    EXPECT_FALSE(missing);
    EXPECT_NE(missing.error().find("missing.json"), std::string::npos) << missing.error();
}

TEST(StorePrice, HasOneDecimalFormWhateverTheLocale) {
    // Millionths are written with a point and without trailing zeros: 500,000 gives 0.5 and
    // 5,000,000 gives a plain 5. The last digit of 1,000,001 must survive as the sixth decimal.
    const std::pair<int64_t, const char*> cases[] = {
        {4'990'000, "4.99"},     {5'000'000, "5"},
        {500'000, "0.5"},        {0, "0"},
        {1'000'001, "1.000001"}, {123'450'000'000, "123450"},
    };
    for (const auto& [micros, text] : cases) {
        EXPECT_EQ(sdk::Price{micros}.ToString(), text);
    }
}

TEST(LocalStore, InitializesOnALaterFrameWithEveryDeclaredProduct) {
    TempDir dir;
    GameRun run(dir.Path());
    run.Connect();
    EXPECT_TRUE(run.listener->events.empty()); // never from inside the call
    run.Frames();
    ASSERT_EQ(run.listener->events, Events{"ready"});
    const auto& products = run.listener->controller->Products();
    // All six declared ids are present, in the order of declaration, so the indices below follow
    // the default list of Connect.
    ASSERT_EQ(products.size(), 6u);
    EXPECT_EQ(products[0].id, "gem250");
    EXPECT_EQ(products[0].storeId, "gem250");
    EXPECT_TRUE(products[0].available);
    EXPECT_EQ(products[0].title, "250 Gems");
    EXPECT_EQ(products[0].currencyCode, "USD");
    EXPECT_EQ(products[0].priceString, "$4.99");
    EXPECT_EQ(products[1].priceString, "9,99 €");
    // Withdrawn and unknown products are declared all the same, unavailable and without metadata.
    for (size_t i : {2u, 5u}) {
        EXPECT_FALSE(products[i].available) << products[i].id;
        EXPECT_TRUE(products[i].currencyCode.empty());
    }
    EXPECT_EQ(run.listener->controller->Find("nothing"), nullptr);
    EXPECT_EQ(run.listener->history->LastStoreErrorCode(), 0);
}

TEST(LocalStore, InitializationFailsForEachReasonOfTheScenario) {
    for (const char* reason :
         {"purchasing-unavailable", "no-products-available", "app-not-known"}) {
        // A new directory for each reason keeps the runs from sharing a ledger.
        TempDir dir;
        // The reason is both the scenario's value and the text ToString gives back, so one string
        // serves as input and expectation. The doubled braces are how fmt writes a literal brace.
        GameRun run(
            dir.Path(),
            Scenario(fmt::format(R"({{"initialize": "{}", "initializeSeconds": 0.5}})", reason)
                         .c_str()));
        run.Connect();
        run.Frames(); // 0.25 s of the 0.5
        EXPECT_TRUE(run.listener->events.empty());
        run.Frames();
        EXPECT_EQ(run.listener->events, Events{std::string("init failed ") + reason});
        // StoreReady was not called, so no controller has been handed over.
        EXPECT_EQ(run.listener->controller, nullptr);
    }
    // Without any store the layer fails at once.
    auto alone = std::make_shared<Recorder>();
    sdk::PurchasingLayer::Connect(alone,
                                  sdk::StoreConfiguration(sdk::PurchasingModule::Standard()));
    // No engine is stepped here, so the failure has to arrive inside Connect itself. The runs
    // above ended with their loop bodies, and their stores with them.
    EXPECT_EQ(alone->events, Events{"init failed purchasing-unavailable"});
}

TEST(LocalStore, AnswersEachPurchaseAsTheScenarioSays) {
    TempDir dir;
    GameRun run(dir.Path());
    run.Connect();
    run.Frames();
    // gem500: cancelled, declined, then delivered for every later purchase.
    run.Buy("gem500");
    run.Frames();
    // Cancelling leaves neither an error code nor a description, unlike the declined purchase that
    // follows.
    EXPECT_EQ(run.listener->history->LastStoreErrorCode(), 0);
    EXPECT_FALSE(run.listener->history->LastFailureDescription());
    run.Buy("gem500");
    run.Frames();
    EXPECT_EQ(run.listener->history->LastStoreErrorCode(), 6);
    ASSERT_TRUE(run.listener->history->LastFailureDescription());
    EXPECT_EQ(run.listener->history->LastFailureDescription()->message, "Card declined");
    run.Buy("gem500");
    run.Frames();
    // Without this the next purchase would fail as a duplicate, because a consumable can't be
    // bought again while one is unconfirmed.
    run.Confirm("gem500");
    // The fourth purchase is past the end of the three outcomes, so the last one, deliver, is used
    // again.
    run.Buy("gem500");
    // Both products were declared, so Find returns them and the purchase starts. The store then
    // refuses it as unavailable.
    run.Buy("withdrawn");
    run.Buy("unknown");
    run.Frames();
    EXPECT_EQ(
        run.listener->events,
        (Events{"ready", "failed gem500 cancelled", "failed gem500 declined", "delivered gem500",
                "delivered gem500", "failed withdrawn unavailable", "failed unknown unavailable"}));
    ASSERT_TRUE(run.listener->history->LastFailureDescription());
    // The history describes the latest failure, so the text names unknown and not withdrawn.
    EXPECT_EQ(run.listener->history->LastFailureDescription()->message,
              "The store does not sell 'unknown'.");

    // An answer after its seconds.
    run.listener->events.clear();
    run.Buy("slow");
    // Three frames come to 0.75 s, short of the second that slow takes. The fourth completes it.
    run.Frames(3);
    EXPECT_TRUE(run.listener->events.empty());
    run.Frames();
    EXPECT_EQ(run.listener->events, Events{"delivered slow"});
}

// The receipt is JSON within JSON within JSON: the outer object holds Payload as a string, that
// string holds json and signature, and json is again a string with the order's data. Each layer
// therefore has to be parsed separately.
TEST(LocalStore, DeliversAThreeLayerReceiptWithAFreshOrderAndToken) {
    TempDir dir;
    GameRun run(dir.Path());
    run.Connect();
    run.Frames();
    std::set<std::string> orders;
    std::set<std::string> tokens;
    for (int i = 0; i < 3; ++i) {
        run.Buy("gem250", "payload " + std::to_string(i));
        run.Frames();
        ASSERT_EQ(run.listener->delivered.size(), static_cast<size_t>(i + 1));
        // The reference points into the recorder's vector, so it must not be kept beyond the next
        // delivery, which may move the elements.
        const sdk::Product& product = run.listener->delivered.back();
        const auto receipt = nlohmann::json::parse(product.receipt);
        EXPECT_EQ(receipt.at("Store"), "GooglePlay");
        EXPECT_EQ(receipt.at("TransactionID"), product.transactionId);
        const auto payload = nlohmann::json::parse(receipt.at("Payload").get<std::string>());
        EXPECT_FALSE(payload.at("signature").get<std::string>().empty());
        const auto data = nlohmann::json::parse(payload.at("json").get<std::string>());
        EXPECT_EQ(data.at("orderId"), product.transactionId);
        EXPECT_EQ(data.at("packageName"), "com.quorvane.test");
        EXPECT_EQ(data.at("productId"), "gem250");
        EXPECT_TRUE(data.at("purchaseTime").is_number_integer());
        EXPECT_EQ(data.at("purchaseState"), 0);
        EXPECT_EQ(data.at("developerPayload"), "payload " + std::to_string(i));
        const std::string token = data.at("purchaseToken");
        // The token may hold only printable ASCII without spaces, codes 33 to 126.
        for (char c : token) {
            EXPECT_TRUE(c > ' ' && c < 127) << token;
        }
        // Has to come before Confirm, as the purchase is pending only until then.
        EXPECT_EQ(run.Ledger().PendingOf("gem250")->purchaseToken, token);
        orders.insert(product.transactionId);
        tokens.insert(token);
        // Clears the way for the next round, which buys the same consumable.
        run.Confirm("gem250");
    }
    // The sets drop repeats, so three entries mean that no order or token was reused.
    EXPECT_EQ(orders.size(), 3u);
    EXPECT_EQ(tokens.size(), 3u);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for the prefix.
    EXPECT_NE(orders.begin()->rfind("GPA.", 0), std::string::npos);

    run.Buy("bare");
    run.Frames();
    const auto bare = nlohmann::json::parse(run.listener->delivered.back().receipt);
    // With exceptions turned off, text that isn't JSON gives a discarded value, and that is not an
    // object either. The check thus accepts any payload except the usual object.
    EXPECT_FALSE(
        nlohmann::json::parse(bare.at("Payload").get<std::string>(), nullptr, false).is_object());
}

TEST(LocalStore, KeepsUnconfirmedPurchasesAcrossRunsUntilConfirmed) {
    TempDir dir;
    std::string order;
    {
        GameRun first(dir.Path());
        first.Connect();
        first.Frames();
        // The payload "first" is looked up in the ledger two runs later.
        first.Buy("gem250", "first");
        first.Frames();
        ASSERT_EQ(first.listener->delivered.size(), 1u);
        order = first.listener->delivered[0].transactionId;
        // A consumable is sold again only once its purchase is confirmed.
        first.Buy("gem250");
        first.Frames();
        EXPECT_EQ(first.listener->events.back(), "failed gem250 duplicate");
    }
    std::string receipt;
    {
        // The same directory again, but a new engine, store and listener, as after a restart.
        GameRun second(dir.Path());
        second.Connect();
        second.Frames();
        // Nothing was bought in this run: the delivery comes from the ledger, after "ready".
        ASSERT_EQ(second.listener->events, (Events{"ready", "delivered gem250"}));
        EXPECT_EQ(second.listener->delivered[0].transactionId, order);
        receipt = second.listener->delivered[0].receipt;
        // Not declared in this run: kept, not delivered.
        second.listener->events.clear();
        // Connects the same store anew with a shorter list that leaves out the pending product.
        second.Connect({"gem500"});
        second.Frames();
        EXPECT_EQ(second.listener->events, Events{"ready"});
        second.Connect();
        second.Frames();
        // The events were not cleared after the short connection, hence two "ready" entries.
        EXPECT_EQ(second.listener->events, (Events{"ready", "ready", "delivered gem250"}));
        // The receipt is stored or rebuilt without change, so each delivery of one purchase
        // carries the same text.
        EXPECT_EQ(second.listener->delivered.back().receipt, receipt);
        second.Confirm("gem250");
        // Confirming again, or what has nothing pending, changes nothing.
        second.Confirm("gem250");
        second.Confirm("gem500");
    }
    GameRun third(dir.Path());
    third.Connect();
    third.Frames();
    EXPECT_EQ(third.listener->events, Events{"ready"});
    sdk::PurchaseLedger ledger = third.Ledger();
    // One record only: the refused duplicate left none, and confirming marks the record instead of
    // removing it.
    ASSERT_EQ(ledger.Records().size(), 1u);
    EXPECT_TRUE(ledger.Records()[0].confirmed);
    EXPECT_EQ(ledger.Records()[0].developerPayload, "first");
}

TEST(LocalStore, ACompleteAnswerOrAFailingListenerDecidesWhatStaysPending) {
    TempDir dir;
    GameRun run(dir.Path());
    run.Connect();
    run.Frames();
    // The answer alone closes the purchase, so Confirm is not called before the ledger is checked.
    run.listener->answer = sdk::DeliveryAnswer::Complete;
    run.Buy("gem250");
    run.Frames();
    EXPECT_EQ(run.Ledger().PendingOf("gem250"), nullptr);
    // The order remains known to the ledger although nothing is pending any more.
    EXPECT_TRUE(run.Ledger().HasOrder(run.listener->delivered.back().transactionId));

    // What the listener throws is logged; the purchase stays pending.
    auto sink = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped(sink);
    // The answer is still Complete, but the exception leaves PurchaseDelivered before it is
    // returned, so the store never receives it.
    run.listener->onDelivered = [](const sdk::Product&) { throw std::runtime_error("boom"); };
    // Three purchases are needed to reach a delivery: the first is cancelled and the second
    // declined.
    run.Buy("gem500");
    run.Buy("gem500");
    run.Buy("gem500");
    run.Frames();
    EXPECT_TRUE(sink->Contains("The store's listener failed on a delivered purchase: boom"));
    EXPECT_NE(run.Ledger().PendingOf("gem500"), nullptr);
}

TEST(LocalStore, LeavesALedgerItCannotReadAsItIs) {
    TempDir dir;
    // Valid JSON without the list of purchases, so the file opens but can't be used as a ledger.
    const std::string ledger = dir.Write(sdk::LocalStore::kLedgerFile, "{\"version\": 1}");
    auto sink = std::make_shared<engine::MemoryLogSink>();
    // The sink is in place before the store is installed, so the message is caught whether it is
    // logged then or on connecting.
    engine::ScopedLogSink scoped(sink);
    GameRun run(dir.Path());
    run.Connect();
    run.Frames();
    EXPECT_EQ(run.listener->events, Events{"init failed purchasing-unavailable"});
    EXPECT_TRUE(sink->ContainsSubstring("it has no list \"purchases\""));
    // The text must be the same as before, so that a ledger the store can't read is not
    // overwritten with an empty one.
    EXPECT_EQ(engine::ReadFileText(ledger).value(), "{\"version\": 1}");
}

} // namespace
