// Store purchases end to end inside one process: a real script module "iap.IAPManager" in the
// script runtime, Cstolua.IAPManager called from Lua, the local store answering on the engine's
// frames and keeping its ledger in a temporary persistent directory. Every log line the flow
// writes is checked as written.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/files/hash.h"
#include "engine/log.h"
#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/scripthost/lua_manager.h"
#include "host/services/iap_manager.h"
#include "host/start_up_command.h"
#include "sdk/store/local_store.h"
#include "tests/common/temp_dir.h"

namespace {

using host::IAPController;
using host::IAPManager;
using Lines = std::vector<std::string>;
using vantrok::test::TempDir;

// What the local store sells and how it answers each buy, in the order the catalogue must keep. A
// product without "purchases" is delivered with a receipt that the flow can read. "available":
// false keeps a product out of the catalogue but still known to the store, so a buy of it starts
// and then fails.
constexpr const char* kScenario = R"({
  "products": [
    {"id": "com.quorvane.gem250", "currency": "USD", "priceString": "$4.99", "price": 4.99},
    {"id": "com.quorvane.gem500", "currency": "EUR", "priceString": "9,99 €", "price": 9.99},
    {"id": "com.quorvane.withdrawn", "available": false, "currency": "USD", "priceString": "$1",
     "price": 1},
    {"id": "com.quorvane.slow", "currency": "USD", "priceString": "$2", "price": 2,
     "purchases": [{"result": "deliver", "seconds": 0.5}]},
    {"id": "com.quorvane.bare", "currency": "USD", "priceString": "$1", "price": 1,
     "purchases": [{"result": "deliver", "receipt": "bare"}]},
    {"id": "com.quorvane.cancelled", "currency": "USD", "priceString": "$1", "price": 1,
     "purchases": ["cancelled"]},
    {"id": "com.quorvane.declined", "currency": "USD", "priceString": "$1", "price": 1,
     "purchases": [{"result": "declined", "code": 6, "message": "The card was declined."}]},
    {"id": "com.quorvane.duplicate", "currency": "USD", "priceString": "$1", "price": 1,
     "purchases": [{"result": "duplicate", "code": 7}]}
  ]
})";

// The ids as init takes them, joined by commas. Their number shows up in the expected line
// "Initializing purchasing with 8 products.", so adding one here changes the log of several tests.
constexpr const char* kAllProducts =
    "com.quorvane.gem250,com.quorvane.gem500,com.quorvane.withdrawn,com.quorvane.slow,"
    "com.quorvane.bare,com.quorvane.cancelled,com.quorvane.declined,com.quorvane.duplicate";
// One id-currency-priceString-price entry for each available product, each followed by a comma,
// the last one too. The withdrawn product is absent, which leaves seven entries for eight ids. A
// price string may hold a comma itself, as in "9,99 €".
constexpr const char* kCatalogue = "com.quorvane.gem250-USD-$4.99-4.99,"
                                   "com.quorvane.gem500-EUR-9,99 €-9.99,"
                                   "com.quorvane.slow-USD-$2-2,com.quorvane.bare-USD-$1-1,"
                                   "com.quorvane.cancelled-USD-$1-1,"
                                   "com.quorvane.declined-USD-$1-1,"
                                   "com.quorvane.duplicate-USD-$1-1,";

// The scripts' module: records every call as one "|"-joined line in the global `calls`.
constexpr const char* kModule = R"(
    calls = {}
    local function record(...)
        local parts = {}
        for i = 1, select("#", ...) do parts[i] = tostring(select(i, ...)) end
        calls[#calls + 1] = table.concat(parts, "|")
    end
    package.loaded["iap.IAPManager"] = {
        setProductsInfo = function(info) record("setProductsInfo", info) end,
        setProcessingProduct = function(id, orderid, data)
            record("setProcessingProduct", id, orderid, data)
        end,
        serverCheck = function(result, id, orderid, data)
            record("serverCheck", result, id, orderid, data)
        end,
    }
)";

// Tests override single fields with designated initializers, which must follow the order of
// declaration: .scenario comes before .platform.
struct GameOptions {
    std::string scenario = kScenario;
    // When false, Game::store stays null, and Pending, which asks the store for its ledger path,
    // must not be called.
    bool installStore = true;
    engine::PlatformProfile platform = engine::PlatformProfile::Android;
    std::string module = kModule;
};

// One run of the game: the managers of start-up (no launch), the store over `dataDir`, the
// scripts' module, and a fresh purchase flow.
class Game {
public:
    // The order matters: the scene supplies the GameManager object before start-up runs, start-up
    // creates the Lua manager that is fetched next, and the scripts' module goes in last, once the
    // runtime is there to run it.
    Game(const std::string& dataDir, GameOptions options = {}) : engine(Def(options.platform)) {
        engine.Scenes().RegisterBuiltIn("main", [](auto& roots) {
            roots.push_back(engine::GameObject::CreateDetached("GameManager"));
            return engine::Status::Success();
        });
        EXPECT_TRUE(engine.Scenes().LoadScene("main"));
        // The flag is static, so it is switched off just for this start-up and then set back to
        // true for whatever starts up later in the same process.
        host::StartUpCommand::createGameManager = false;
        host::StartUpApplication();
        host::StartUpCommand::createGameManager = true;
        lua = host::AppFacade::Instance().GetManager<host::LuaManager>(host::ManagerName::Lua);
        if (options.installStore) {
            // A scenario that does not parse fails the test with the parser's message. The store
            // then gets an empty scenario, so the failed result is never dereferenced and the
            // constructor can finish.
            auto scenario = sdk::ParseStoreScenario(options.scenario);
            EXPECT_TRUE(scenario) << scenario.error();
            store = sdk::LocalStore::Install(
                engine,
                {.scenario = scenario ? *scenario : sdk::StoreScenario{}, .dataDir = dataDir});
        }
        // The purchase flow lives in statics that outlast a Game. Without this reset a second Game
        // in the same process would begin with the state of the one before.
        IAPManager::Reset();
        Lua(options.module);
    }
    // The body runs before the members are destroyed, so the flow and the facade are torn down
    // while the engine, the store and the log sink still exist. `lua` comes from the facade and is
    // not to be used after the release.
    ~Game() {
        IAPManager::Reset();
        host::AppFacade::Release();
    }

    static engine::EngineDef Def(engine::PlatformProfile platform) {
        engine::EngineDef def;
        // Each Step counts as 0.1 s, whatever the real time. A purchase with "seconds": 0.5
        // therefore needs about five frames, and the tests give it six.
        def.fixedFrameTime = 0.1;
        def.app.platform = platform;
        return def;
    }
    // A script error leaves here as script::LuaException and fails the calling test, unless the
    // call goes through ErrorOf.
    std::vector<script::LuaValue> Lua(const std::string& code) {
        return lua->Runtime().State().DoString(code, "=test.lua");
    }
    // The message of the script error the code raises; empty when it raises none.
    std::string ErrorOf(const std::string& code) {
        try {
            Lua(code);
        } catch (const script::LuaException& error) {
            return error.Message();
        }
        return "";
    }
    // The store answers on frames, so the outcome of an init or a started buy can be seen only
    // after at least one of these.
    void Frames(int count = 1) {
        for (int i = 0; i < count; ++i) {
            engine.Step();
        }
    }
    // The module's calls since the last time they were taken.
    Lines TakeCalls() {
        // The global is replaced by a new table in the same chunk that reads the old one, so each
        // call is handed out once. The newline is the separator here, so a recorded argument must
        // not contain one.
        auto result = Lua("local c = calls calls = {} return table.concat(c, '\\n')");
        std::string text = result.at(0).AsString();
        Lines lines;
        // For "a\nb", of size 3, the first pass takes "a" and sets start to 2. The second finds no
        // newline, takes "b" and sets start to 4, which ends the loop. An empty text gives no
        // lines instead of one empty line, so tests can check that nothing was called.
        for (size_t start = 0; !text.empty() && start <= text.size();) {
            size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end == std::string::npos ? text.size() + 1 : end + 1;
        }
        return lines;
    }
    // The log's lines since the last time they were taken.
    Lines TakeLog() {
        // The sink keeps all its lines and m_taken counts those already handed out. This works as
        // long as nothing clears the sink during the run.
        Lines all = log->Lines();
        Lines fresh(all.begin() + static_cast<std::ptrdiff_t>(m_taken), all.end());
        m_taken = all.size();
        return fresh;
    }
    // Searches the whole log, including lines already taken, and returns the level of the first
    // match. A missing line is recorded as a failure first, so the Info returned afterwards cannot
    // make the test pass.
    engine::LogLevel LevelOf(const std::string& text) const {
        for (const auto& entry : log->Entries()) {
            if (entry.text == text) {
                return entry.level;
            }
        }
        ADD_FAILURE() << "not logged: " << text;
        return engine::LogLevel::Info;
    }
    // The ids are pasted into a single-quoted Lua string, so they must not contain a quote or a
    // backslash. The call only starts the initialization; the store's answer needs a frame.
    void Init(const std::string& products = kAllProducts) {
        Lua(fmt::format("Cstolua.IAPManager.init('{}')", products));
    }
    // Initialized, with the logs and calls of the initialization taken.
    void Ready(const std::string& products = kAllProducts) {
        Init(products);
        Frames();
        TakeLog();
        TakeCalls();
    }
    // The third argument is a fixed marker. It would turn up in the compared lines if the flow
    // used it, since those expect the order id of the ledger's record.
    void Buy(const std::string& id, const std::string& payload = "payload") {
        Lua(fmt::format("Cstolua.IAPManager.buyItem('{}', '{}', 'order-ignored')", id, payload));
    }
    void Confirm(const std::string& id) {
        Lua(fmt::format("Cstolua.IAPManager.confirmBuyProduct('{}')", id));
    }
    bool Busy() const { return IAPManager::pm->HasPurchase; }
    // Reads the ledger from disk again on each call, so the tests see what was really saved. The
    // result is null when the product has no pending purchase. Otherwise it points into `ledger`,
    // which the next call replaces, so copy what is needed beyond that.
    const sdk::PurchaseRecord* Pending(const std::string& id) {
        ledger = sdk::PurchaseLedger(store->LedgerPath());
        EXPECT_TRUE(ledger.Load());
        return ledger.PendingOf(id);
    }
    // The log lines and the script call of a delivered purchase, from the ledger's record.
    static Lines Delivered(const sdk::PurchaseRecord& record, const std::string& resultLine) {
        // resultLine is the one line that differs between the two ways a purchase arrives: "result
        // = True" for one bought in this run, "pay result = True" for one handed back at
        // initialization.
        return {"Purchase OK: " + record.storeId,
                "Receipt: " + record.receipt,
                "payloadJson.purchaseToken = " + record.purchaseToken,
                resultLine,
                "id = " + record.storeId,
                "orderid = " + record.orderId,
                "data = " + engine::Base64Encode(record.purchaseToken)};
    }
    // The same form as the module's record function writes: Lua's tostring gives "true" in lower
    // case, while the log lines say "True".
    static std::string Check(const sdk::PurchaseRecord& record) {
        return fmt::format("serverCheck|true|{}|{}|{}", record.storeId, record.orderId,
                           engine::Base64Encode(record.purchaseToken));
    }

    // The sink and its scope are declared before the engine, so they are in place when the engine
    // is constructed and are destroyed only after it. Moving them below would lose lines.
    std::shared_ptr<engine::MemoryLogSink> log = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scopedLog{log};
    engine::Engine engine;
    host::LuaManager* lua = nullptr;
    std::shared_ptr<sdk::LocalStore> store;
    // Holds what the last Pending call loaded. Tests that look at Records() call Pending first, or
    // they would see an older state.
    sdk::PurchaseLedger ledger{""};

private:
    size_t m_taken = 0;
};

Lines Concat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each case gets its own directory and Game, so no ledger or static state carries over. The
// catalogue is sent to the scripts exactly once, even when it is empty.
TEST(PurchaseFlow, TheCatalogueListsTheAvailableProductsInTheirOrder) {
    struct Case {
        std::string products;
        Lines log;
        std::string catalogue;
    };
    // A trailing comma counts as one more, empty, identifier: "com.quorvane.gem500," has two
    // parts, so the warning says 1 of 2 and one product is declared. Warnings about empty
    // identifiers come before the other lines.
    const Case cases[] = {
        {kAllProducts,
         {"needExternalLogin = False", "Initializing purchasing with 8 products.",
          "Available items:", "com.quorvane.gem250-USD-$4.99-4.99",
          "com.quorvane.gem500-EUR-9,99 €-9.99", "com.quorvane.slow-USD-$2-2",
          "com.quorvane.bare-USD-$1-1", "com.quorvane.cancelled-USD-$1-1",
          "com.quorvane.declined-USD-$1-1", "com.quorvane.duplicate-USD-$1-1",
          "init result = True"},
         kCatalogue},
        // Declared all the same; the store just does not offer them.
        {"com.quorvane.withdrawn,com.quorvane.unknown",
         {"needExternalLogin = False", "Initializing purchasing with 2 products.",
          "Available items:", "init result = False"},
         ""},
        {"",
         {"1 of the 1 product identifiers are empty and not declared.", "needExternalLogin = False",
          "Initializing purchasing with 0 products.", "Available items:", "init result = False"},
         ""},
        {"com.quorvane.gem500,",
         {"1 of the 2 product identifiers are empty and not declared.", "needExternalLogin = False",
          "Initializing purchasing with 1 products.",
          "Available items:", "com.quorvane.gem500-EUR-9,99 €-9.99", "init result = True"},
         "com.quorvane.gem500-EUR-9,99 €-9.99,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.products);
        TempDir dir;
        Game game(dir.Path());
        EXPECT_FALSE(game.Lua("return Cstolua.IAPManager.isIapEnable()")[0].AsBoolean());
        game.Init(c.products);
        game.Frames();
        EXPECT_EQ(game.TakeLog(), c.log);
        EXPECT_EQ(game.TakeCalls(), Lines{"setProductsInfo|" + c.catalogue});
        // The two flags differ: isIapEnable turns true as soon as the store has answered with
        // success, while IsInitPayment also needs at least one product in the catalogue.
        EXPECT_TRUE(game.Lua("return Cstolua.IAPManager.isIapEnable()")[0].AsBoolean());
        EXPECT_EQ(IAPManager::pm->IsInitPayment, !c.catalogue.empty());
        if (c.products.empty()) {
            EXPECT_EQ(game.LevelOf("1 of the 1 product identifiers are empty and not declared."),
                      engine::LogLevel::Warning);
        }
    }
}

TEST(PurchaseFlow, ADeliveredPurchaseIsCheckedByTheScriptsAndThenConfirmed) {
    TempDir dir;
    Game game(dir.Path());
    game.Ready();
    game.Buy("com.quorvane.gem250", "player 7");
    EXPECT_TRUE(game.Busy());
    // Starting a buy writes nothing when it is accepted. The delivery lines come with the next
    // frame.
    EXPECT_TRUE(game.TakeLog().empty());
    game.Frames();
    const sdk::PurchaseRecord* record = game.Pending("com.quorvane.gem250");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->developerPayload, "player 7"); // the order id argument has no effect
    EXPECT_EQ(game.TakeLog(),
              Concat(Game::Delivered(*record, "result = True"), {"send result to server!"}));
    EXPECT_EQ(game.TakeCalls(), Lines{Game::Check(*record)});
    EXPECT_FALSE(game.Busy()); // a new buy is accepted before the confirmation
    // Copied, because the next Pending call reloads the ledger that `record` points into.
    const std::string firstOrder = record->orderId;

    game.Confirm("com.quorvane.gem250");
    EXPECT_EQ(game.TakeLog(), Lines{"confirmBuyProduct : com.quorvane.gem250"});
    EXPECT_EQ(game.Pending("com.quorvane.gem250"), nullptr);
    // Confirming keeps the record and marks it, so the product has no pending purchase although
    // the ledger still holds one entry.
    ASSERT_EQ(game.ledger.Records().size(), 1u);
    EXPECT_TRUE(game.ledger.Records()[0].confirmed);

    // Sold again once confirmed; nil confirms the most recently delivered product.
    game.Buy("com.quorvane.gem250");
    game.Frames();
    record = game.Pending("com.quorvane.gem250");
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->orderId, firstOrder);
    EXPECT_EQ(game.TakeCalls(), Lines{Game::Check(*record)});
    // Drops the lines of the second delivery, so that the next check sees the confirmation alone.
    game.TakeLog();
    game.Lua("Cstolua.IAPManager.confirmBuyProduct(nil)");
    EXPECT_EQ(game.TakeLog(), Lines{"confirmBuyProduct : com.quorvane.gem250"});
    EXPECT_EQ(game.Pending("com.quorvane.gem250"), nullptr);
}

TEST(PurchaseFlow, FailedPurchasesClearTheBusyFlagAndTellTheScriptsNothing) {
    struct Case {
        const char* product;
        Lines log;
    };
    // The description line appears only when the store gives a message, and the error code is 0
    // when the scenario names none. The withdrawn product gets as far as the store and fails there
    // as "unavailable", unlike an id the store does not list at all.
    const Case cases[] = {
        {"com.quorvane.cancelled",
         {"Purchase failed: com.quorvane.cancelled", "cancelled", "result = False",
          "Store specific error code: 0"}},
        {"com.quorvane.declined",
         {"Purchase failed: com.quorvane.declined", "declined", "result = False",
          "Store specific error code: 6",
          "Purchase failure description message: The card was declined."}},
        {"com.quorvane.duplicate",
         {"Purchase failed: com.quorvane.duplicate", "duplicate", "result = False",
          "Store specific error code: 7"}},
        {"com.quorvane.withdrawn",
         {"Purchase failed: com.quorvane.withdrawn", "unavailable", "result = False",
          "Store specific error code: 0",
          "Purchase failure description message: The store does not sell "
          "'com.quorvane.withdrawn'."}},
    };
    TempDir dir;
    Game game(dir.Path());
    game.Ready();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        game.Buy(c.product);
        // What the buy result callback receives.
        Lines results;
        // The delegate is static and is wrapped after Buy and before the frame that answers. The
        // wrapper passes the call on, so the flow runs as usual. It refers to locals of this pass
        // and must not be called once the pass is over.
        IAPController::IAPResultDelegate buyResult = IAPController::IAPResultCallBack;
        IAPController::IAPResultCallBack = [&](bool result, const std::string& id,
                                               const std::string& orderid,
                                               const std::string& data) {
            results.push_back(fmt::format("{}|{}|{}|{}", result, id, orderid, data));
            buyResult(result, id, orderid, data);
        };
        game.Frames();
        // A failure carries the product id but neither an order id nor data, hence
        // "false|com.quorvane.cancelled||".
        EXPECT_EQ(results, Lines{fmt::format("false|{}||", c.product)});
        EXPECT_EQ(game.TakeLog(), c.log);
        EXPECT_TRUE(game.TakeCalls().empty());
        EXPECT_FALSE(game.Busy());
    }
}

// The refused buy must not reach the store: after the slow purchase is delivered, the ledger holds
// that one record and the scripts have been asked to check just that one.
TEST(PurchaseFlow, ASecondBuyWhileOneIsUnderWayIsIgnored) {
    TempDir dir;
    Game game(dir.Path());
    game.Ready();
    game.Buy("com.quorvane.slow");
    game.Buy("com.quorvane.gem250");
    EXPECT_EQ(game.TakeLog(), Lines{"is purchasing!!"});
    // Six frames make 0.6 s, enough to pass the 0.5 s the slow purchase takes.
    game.Frames(6);
    const sdk::PurchaseRecord* record = game.Pending("com.quorvane.slow");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(game.ledger.Records().size(), 1u);
    EXPECT_EQ(game.TakeCalls(), Lines{Game::Check(*record)});
}

// Three runs share one directory, and the ledger there is all that links them. The inner scopes
// end each Game before the next one starts, as the facade and the flow are shared by the whole
// process.
TEST(PurchaseFlow, APurchaseLeftUnconfirmedComesBackInTheNextRunAndBlocksNewBuys) {
    TempDir dir;
    sdk::PurchaseRecord left;
    {
        Game first(dir.Path());
        first.Ready();
        first.Buy("com.quorvane.gem250");
        first.Frames();
        ASSERT_EQ(first.TakeCalls().size(), 1u); // checked, never confirmed
        // A copy, since the ledger that holds the record goes away with `first`.
        left = *first.Pending("com.quorvane.gem250");
    }
    {
        Game second(dir.Path());
        second.Init();
        second.Frames();
        Lines log = second.TakeLog();
        // Guards the iterator arithmetic below. The last eight lines are the seven of Delivered
        // and the closing "set Processing Product!"; the initialization's own lines come before
        // them.
        ASSERT_GE(log.size(), 12u);
        EXPECT_EQ(Lines(log.end() - 8, log.end()),
                  Concat(Game::Delivered(left, "pay result = True"), {"set Processing Product!"}));
        EXPECT_EQ(second.TakeCalls(),
                  (Lines{std::string("setProductsInfo|") + kCatalogue,
                         fmt::format("setProcessingProduct|{}|{}|{}", left.storeId, left.orderId,
                                     engine::Base64Encode(left.purchaseToken))}));
        // A purchase handed back at initialization keeps the flow busy until it is confirmed,
        // whereas one bought in this run clears the flag on delivery.
        EXPECT_TRUE(second.Busy());
        second.Buy("com.quorvane.gem500");
        second.Frames();
        EXPECT_EQ(second.TakeLog(), Lines{"is purchasing!!"});

        // With nil the purchase from the earlier run counts as the latest delivered one, so
        // confirming it frees the flow for a new buy.
        second.Lua("Cstolua.IAPManager.confirmBuyProduct(nil)");
        EXPECT_EQ(second.TakeLog(), Lines{"confirmBuyProduct : com.quorvane.gem250"});
        EXPECT_FALSE(second.Busy());
        second.Buy("com.quorvane.gem500");
        second.Frames();
        const sdk::PurchaseRecord* bought = second.Pending("com.quorvane.gem500");
        ASSERT_NE(bought, nullptr);
        EXPECT_EQ(second.TakeCalls(), Lines{Game::Check(*bought)});
        // Leaves nothing pending in the directory, so the third run gets only the catalogue and is
        // not busy.
        second.Confirm("com.quorvane.gem500");
    }
    Game third(dir.Path());
    third.Init();
    third.Frames();
    EXPECT_EQ(third.TakeCalls(), Lines{std::string("setProductsInfo|") + kCatalogue});
    EXPECT_FALSE(third.Busy());
}

// Two purchases can be pending at once because delivery already clears the busy flag. Confirming
// the earlier one by id must leave the later one pending.
TEST(PurchaseFlow, ConfirmingByIdClosesThatPurchaseEvenWhenAnotherCameLater) {
    TempDir dir;
    Game game(dir.Path());
    game.Ready();
    game.Buy("com.quorvane.gem250");
    game.Frames();
    game.Buy("com.quorvane.gem500");
    game.Frames();
    EXPECT_EQ(game.TakeCalls().size(), 2u);
    game.Confirm("com.quorvane.gem250");
    EXPECT_EQ(game.Pending("com.quorvane.gem250"), nullptr);
    EXPECT_NE(game.Pending("com.quorvane.gem500"), nullptr);
    EXPECT_FALSE(game.Busy());
}

TEST(PurchaseFlow, EachInitializationFailureIsLoggedAndPurchasingStaysNotReady) {
    struct Case {
        const char* initialize; // nullptr: no store at all
        std::string line;
        engine::LogLevel level;
    };
    const Case cases[] = {
        {"purchasing-unavailable", "Billing disabled!", engine::LogLevel::Info},
        {"no-products-available", "No products available for purchase!", engine::LogLevel::Info},
        {"app-not-known", "Is your App correctly uploaded on the relevant publisher console?",
         engine::LogLevel::Warning},
        {nullptr, "Billing disabled!", engine::LogLevel::Info},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TempDir dir;
        GameOptions options;
        options.installStore = c.initialize != nullptr;
        if (c.initialize) {
            // The doubled braces are fmt's escape for single ones, so the result is, for example,
            // {"initialize": "app-not-known"}.
            options.scenario = fmt::format(R"({{"initialize": "{}"}})", c.initialize);
        }
        Game game(dir.Path(), options);
        game.Init();
        game.Frames();
        EXPECT_EQ(game.TakeLog(),
                  (Lines{"needExternalLogin = False", "Initializing purchasing with 8 products.",
                         "Billing failed to initialize!", c.line}));
        EXPECT_EQ(game.LevelOf(c.line), c.level);
        EXPECT_FALSE(game.Lua("return Cstolua.IAPManager.isIapEnable()")[0].AsBoolean());
        game.Buy("com.quorvane.gem250");
        game.Lua("Cstolua.IAPManager.confirmBuyProduct(nil)");
        game.Frames();
        // After a failed initialization, buying and confirming each log one line and do nothing
        // more. They raise a script error only when init was never called.
        EXPECT_EQ(game.TakeLog(), (Lines{"IAP not ready!", "IAP not ready!"}));
        EXPECT_TRUE(game.TakeCalls().empty());
        EXPECT_FALSE(game.Busy());
    }
}

// A delivered purchase whose receipt cannot be read is neither passed to the scripts nor
// confirmed. It stays in the ledger, and the next run meets it again with the same failure.
TEST(PurchaseFlow, AReceiptWithoutTheThreeLayersFailsAndStaysPendingAtTheStore) {
    TempDir dir;
    std::string bareReceipt;
    {
        Game game(dir.Path());
        game.Ready();
        game.Buy("com.quorvane.bare");
        game.Frames();
        const sdk::PurchaseRecord* record = game.Pending("com.quorvane.bare");
        ASSERT_NE(record, nullptr);
        bareReceipt = record->receipt;
        const std::string error = "Failed to read the receipt of 'com.quorvane.bare': the "
                                  "receipt's Payload is not a JSON object; the purchase stays "
                                  "pending.";
        EXPECT_EQ(game.TakeLog(), (Lines{"Purchase OK: com.quorvane.bare",
                                         "Receipt: " + bareReceipt, error, "result = False"}));
        EXPECT_EQ(game.LevelOf(error), engine::LogLevel::Error);
        EXPECT_TRUE(game.TakeCalls().empty());
        EXPECT_FALSE(game.Busy());
        // Not confirmable: it was never granted.
        game.Confirm("com.quorvane.bare");
        EXPECT_NE(game.Pending("com.quorvane.bare"), nullptr);
    }
    Game next(dir.Path());
    next.Init();
    next.Frames();
    Lines log = next.TakeLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back(), "pay result = False");
    EXPECT_EQ(next.TakeCalls(), Lines{std::string("setProductsInfo|") + kCatalogue});
    // A purchase handed back with an unreadable receipt does not block new buys, unlike one that
    // could be read.
    EXPECT_FALSE(next.Busy());
}

TEST(PurchaseFlow, MisusesAreLoggedOrRefusedAndChangeNothing) {
    TempDir dir;
    Game game(dir.Path());
    // Before the first init: script errors.
    for (const char* call : {"Cstolua.IAPManager.buyItem('com.quorvane.gem250', '', '')",
                             "Cstolua.IAPManager.confirmBuyProduct(nil)"}) {
        EXPECT_NE(game.ErrorOf(call).find("purchasing is not initialized (call init first)"),
                  std::string::npos)
            << call;
    }
    // Right after init the store has not answered yet.
    game.Init();
    game.TakeLog();
    game.Buy("com.quorvane.gem250");
    EXPECT_EQ(game.TakeLog(), Lines{"IAP not ready!"});
    game.Frames();
    game.TakeLog();
    game.TakeCalls();

    // A product the store does not list: the buy fails at once and clears the busy flag.
    game.Buy("com.quorvane.nope");
    // No frame has passed since the buy: an id missing from the store's list is refused inside the
    // call itself.
    EXPECT_EQ(game.TakeLog(),
              (Lines{"Failed to buy 'com.quorvane.nope': the store lists no such product.",
                     "result = False"}));
    EXPECT_FALSE(game.Busy());

    // Nothing delivered yet: nothing to confirm, and a buy under way stays under way.
    game.Buy("com.quorvane.slow");
    game.Lua("Cstolua.IAPManager.confirmBuyProduct(nil)");
    EXPECT_EQ(game.TakeLog(), Lines{"Nothing to confirm: no purchase has been delivered."});
    EXPECT_EQ(game.LevelOf("Nothing to confirm: no purchase has been delivered."),
              engine::LogLevel::Warning);
    EXPECT_TRUE(game.Busy());
    game.Frames(6);
    ASSERT_EQ(game.TakeCalls().size(), 1u);
    game.Confirm("com.quorvane.slow");
    game.TakeLog();

    // Confirmed already, or never bought, or unknown to the store.
    for (const char* id : {"com.quorvane.slow", "com.quorvane.gem250", "com.quorvane.nope"}) {
        // In the first pass the confirmed id is the one just bought, but that purchase is not
        // delivered yet, so there is still nothing pending to confirm.
        game.Buy("com.quorvane.slow"); // busy again, so that a refusal shows
        game.Confirm(id);
        EXPECT_EQ(
            game.TakeLog(),
            (Lines{fmt::format("confirmBuyProduct : {}", id),
                   fmt::format("Nothing to confirm for '{}': it has no pending purchase.", id)}));
        EXPECT_TRUE(game.Busy());
        game.Frames(6);
        game.Confirm("com.quorvane.slow");
        game.TakeLog();
        game.TakeCalls();
    }
    EXPECT_EQ(game.Pending("com.quorvane.slow"), nullptr);
    // One slow purchase before the loop and one in each of its three passes make four. The refused
    // buys and confirmations add no record.
    EXPECT_EQ(game.ledger.Records().size(), 4u);
}

TEST(PurchaseFlow, AXiaomiBuildOnAndroidStartsNoInitialization) {
    const std::string scenario = R"({"appStore": "xiaomi-mi-pay", "products": [
        {"id": "com.quorvane.gem250", "currency": "USD", "priceString": "$4.99", "price": 4.99}]})";
    TempDir dir;
    {
        Game game(dir.Path(), {.scenario = scenario});
        game.Init("com.quorvane.gem250");
        // More frames than an ordinary initialization needs, to show that no answer comes later
        // either.
        game.Frames(3);
        EXPECT_EQ(game.TakeLog(), Lines{"needExternalLogin = True"});
        EXPECT_FALSE(game.Lua("return Cstolua.IAPManager.isIapEnable()")[0].AsBoolean());
    }
    // Off Android no store flag is set.
    Game desktop(dir.Path(), {.scenario = scenario, .platform = engine::PlatformProfile::Linux});
    desktop.Init("com.quorvane.gem250");
    desktop.Frames();
    EXPECT_EQ(desktop.TakeLog()[0], "needExternalLogin = False");
    EXPECT_TRUE(desktop.Lua("return Cstolua.IAPManager.isIapEnable()")[0].AsBoolean());
}

// The script error is caught where the store notifies its listener and is logged there, so the
// frame goes on and the initialization still counts as successful.
TEST(PurchaseFlow, AModuleWithoutSetProductsInfoIsAnErrorInsideTheNotification) {
    TempDir dir;
    Game game(dir.Path(), {.module = "package.loaded['iap.IAPManager'] = {} calls = {}"});
    game.Init();
    game.Frames();
    EXPECT_TRUE(game.log->Contains("The store's listener failed on initialized: the script "
                                   "module 'iap.IAPManager' has no function 'setProductsInfo'"));
    EXPECT_TRUE(game.Lua("return Cstolua.IAPManager.isIapEnable()")[0].AsBoolean());
    EXPECT_TRUE(IAPManager::pm->IsInitPayment);
}

} // namespace
