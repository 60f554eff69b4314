// vantrok-host selling through --store: a purchase left unconfirmed in one run comes back in the
// next, and the host killed with SIGKILL anywhere in its buys and confirmations never loses a
// purchase, records none twice and delivers none after its confirmation.

#include <chrono>
#include <csignal>
#include <map>
#include <set>
#include <thread>

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sys/wait.h>

#include "engine/files/file_util.h"
#include "tests/common/process.h"
#include "tests/common/temp_dir.h"

extern char** environ;

namespace vantrok::test {
namespace {

constexpr const char* kScenario = R"({
  "products": [
    {"id": "com.quorvane.gem1", "currency": "USD", "priceString": "$0.99", "price": 0.99},
    {"id": "com.quorvane.gem2", "currency": "USD", "priceString": "$1.99", "price": 1.99},
    {"id": "com.quorvane.gem3", "currency": "USD", "priceString": "$2.99", "price": 2.99}
  ]
})";

// The scripts' side shared by every run: the module the host calls, and a bounded wait.
constexpr const char* kPrelude = R"(
local state = {pending = nil, processing = nil, checks = 0}
package.loaded["iap.IAPManager"] = {
    setProductsInfo = function() state.ready = true end,
    setProcessingProduct = function(id, orderid)
        state.processing = orderid
        state.pending = id
    end,
    serverCheck = function(result, id, orderid)
        state.checks = state.checks + 1
        state.pending = id
    end,
}
local function waitFor(condition, what)
    for _ = 1, 600 do
        if condition() then return end
        coroutine.step(1)
    end
    error("no " .. what .. " after 600 frames")
end
local IAP = Cstolua.IAPManager
local function start()
    IAP.init("com.quorvane.gem1,com.quorvane.gem2,com.quorvane.gem3")
    waitFor(function() return state.ready end, "catalogue")
end
)";

// Runs of the host on one persistent directory.
class HostRuns {
public:
    HostRuns() { m_dir.Write("store.json", kScenario); }

    std::vector<std::string> Args(const std::string& body, int run) {
        const std::string script = m_dir.Write(fmt::format("run{}.lua", run), kPrelude + body);
        return {BuiltProgram("app/vantrok-host"),
                "--run-lua",
                script,
                "--headless",
                "--store",
                m_dir / "store.json",
                "--persistent",
                m_dir / "persistent",
                "--log-file",
                LogPath(run)};
    }
    std::string LogPath(int run) const { return m_dir / fmt::format("run{}.log", run); }
    std::string Log(int run) const { return engine::ReadFileText(LogPath(run)).value_or(""); }
    // The order ids the run's log shows delivered to the scripts.
    std::vector<std::string> Delivered(int run) const {
        std::vector<std::string> orders;
        const std::string log = Log(run);
        const std::string marker = "info\torderid = ";
        for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
            size_t start = at + marker.size();
            orders.push_back(log.substr(start, log.find('\n', start) - start));
        }
        return orders;
    }
    // Order id -> confirmed, from the store's ledger; fails the test when it is not whole.
    std::map<std::string, bool> Ledger() const {
        std::map<std::string, bool> orders;
        auto text = engine::ReadFileText(m_dir / "persistent/store/purchases.json");
        if (!text) {
            return orders;
        }
        const auto json = nlohmann::json::parse(*text, nullptr, false);
        EXPECT_FALSE(json.is_discarded()) << *text;
        if (json.is_discarded()) {
            return orders;
        }
        for (const auto& record : json.at("purchases")) {
            const std::string order = record.at("orderId");
            EXPECT_FALSE(orders.contains(order)) << "recorded twice: " << order;
            orders[order] = record.at("state") == "confirmed";
        }
        return orders;
    }

private:
    TempDir m_dir{"store-host"};
};

TEST(StoreHost, APurchaseLeftUnconfirmedComesBackInTheNextRunAndBlocksBuysUntilConfirmed) {
    HostRuns host;
    ProcessResult first = RunProcess(host.Args(R"(
coroutine.start(function()
    start()
    IAP.buyItem("com.quorvane.gem1", "left", "")
    waitFor(function() return state.pending ~= nil end, "server check")
end)
)",
                                               1));
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::vector<std::string> left = host.Delivered(1);
    ASSERT_EQ(left.size(), 1u) << host.Log(1);
    EXPECT_NE(host.Log(1).find("info\tsend result to server!\n"), std::string::npos);

    ProcessResult second = RunProcess(host.Args(fmt::format(R"(
coroutine.start(function()
    start()
    assert(state.processing == "{}", "delivered again: " .. tostring(state.processing))
    IAP.buyItem("com.quorvane.gem2", "", "")
    coroutine.step(5)
    assert(state.checks == 0, "no buy while it waits for confirmation")
    IAP.confirmBuyProduct(nil)
    IAP.buyItem("com.quorvane.gem2", "", "")
    waitFor(function() return state.checks == 1 end, "server check")
    IAP.confirmBuyProduct("com.quorvane.gem2")
end)
)",
                                                            left[0]),
                                                2));
    ASSERT_EQ(second.exitCode, 0) << second.err << host.Log(2);
    const std::string log = host.Log(2);
    for (const char* line :
         {"info\tpay result = True\n", "info\tset Processing Product!\n", "info\tis purchasing!!\n",
          "info\tconfirmBuyProduct : com.quorvane.gem1\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    }
    std::map<std::string, bool> ledger = host.Ledger();
    ASSERT_EQ(ledger.size(), 2u);
    for (const auto& [order, confirmed] : ledger) {
        EXPECT_TRUE(confirmed) << order;
    }

    ProcessResult third = RunProcess(host.Args(R"(
coroutine.start(function()
    start()
    coroutine.step(3)
    assert(state.processing == nil, "a confirmed purchase came back")
end)
)",
                                               3));
    ASSERT_EQ(third.exitCode, 0) << third.err;
    EXPECT_TRUE(host.Delivered(3).empty());
}

// Buys and confirms one purchase after another, a frame apart; a purchase left by an earlier
// run is confirmed first.
std::string Shopper(int purchases) {
    return fmt::format(R"(
coroutine.start(function()
    start()
    local ids = {{"com.quorvane.gem1", "com.quorvane.gem2", "com.quorvane.gem3"}}
    for i = 1, {} do
        if state.pending == nil then
            IAP.buyItem(ids[i % 3 + 1], "buy " .. i, "")
            waitFor(function() return state.pending ~= nil end, "server check")
        end
        coroutine.step(1)
        IAP.confirmBuyProduct(state.pending)
        state.pending = nil
        coroutine.step(1)
    end
end)
)",
                       purchases);
}

// Where a run is killed: right after the log shows `marker` for the `occurrence`-th time, and
// `delayMs` later.
struct KillPoint {
    const char* marker;
    int occurrence;
    int delayMs;
};

size_t Count(const std::string& text, std::string_view needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

// Starts the host and kills it with SIGKILL at the point; true when it was still running then.
bool RunAndKill(const std::vector<std::string>& args, const std::string& log, KillPoint point) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    if (spawned != 0) {
        return false;
    }
    // The log is written line by line as it happens; poll it, bounded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    bool exited = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        if (Count(engine::ReadFileText(log).value_or(""), point.marker) >=
            static_cast<size_t>(point.occurrence)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (exited) {
        return false;
    }
    if (point.delayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(point.delayMs));
    }
    ::kill(pid, SIGKILL);
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return WIFSIGNALED(status);
}

TEST(StoreHost, KilledAnywhereInBuysAndConfirmationsNoPurchaseIsLostOrComesBackConfirmed) {
    constexpr int kPurchases = 6;
    // Right after the store recorded a purchase, after the scripts had it checked, while the
    // confirmation is written, and a little later each time.
    std::vector<KillPoint> points;
    for (const char* marker :
         {"\tPurchase OK: ", "\tsend result to server!", "\tconfirmBuyProduct : "}) {
        for (int occurrence : {1, 3}) {
            for (int delayMs : {0, 3}) {
                points.push_back({marker, occurrence, delayMs});
            }
        }
    }
    points.push_back({"\tneedExternalLogin = ", 1, 0}); // during the store's initialization
    HostRuns host;
    std::set<std::string> confirmed; // in the ledger when the run started
    std::set<std::string> recorded;
    int killedRuns = 0;
    int run = 0;
    auto check = [&] {
        const std::map<std::string, bool> ledger = host.Ledger();
        for (const std::string& order : host.Delivered(run)) {
            EXPECT_TRUE(ledger.contains(order)) << "delivered, then lost: " << order;
            EXPECT_FALSE(confirmed.contains(order))
                << "delivered after its confirmation: " << order;
        }
        for (const std::string& order : recorded) {
            EXPECT_TRUE(ledger.contains(order)) << "lost: " << order;
        }
        for (const std::string& order : confirmed) {
            EXPECT_TRUE(ledger.at(order)) << "unconfirmed again: " << order;
        }
        for (const auto& [order, isConfirmed] : ledger) {
            recorded.insert(order);
            if (isConfirmed) {
                confirmed.insert(order);
            }
        }
    };
    int leftPending = 0;
    for (const KillPoint& point : points) {
        ++run;
        SCOPED_TRACE(fmt::format("run {} killed at '{}' #{} +{} ms", run, point.marker + 1,
                                 point.occurrence, point.delayMs));
        killedRuns += RunAndKill(host.Args(Shopper(kPurchases), run), host.LogPath(run), point);
        check();
        leftPending += confirmed.size() < recorded.size() ? 1 : 0;
    }
    ++run;
    ProcessResult finish = RunProcess(host.Args(Shopper(kPurchases), run));
    ASSERT_EQ(finish.exitCode, 0) << finish.err << host.Log(run);
    check();
    // The last run confirmed whatever the kills left pending, then bought its own.
    EXPECT_EQ(confirmed, recorded);
    EXPECT_GE(recorded.size(), static_cast<size_t>(kPurchases));
    EXPECT_EQ(killedRuns, static_cast<int>(points.size()));
    // A purchase recorded and not yet confirmed when the kill came: the next start delivers it.
    EXPECT_GE(leftPending, 4);
}

} // namespace
} // namespace vantrok::test
