// What the store controller does with each delivered purchase: unwrap a 1 KB three-layer Google
// Play receipt down to its purchase token and take the token's Base64, against one JSON parse of
// the same bytes. The two run interleaved at random, repetition by repetition, so that both see
// the same state of the machine. Goal: ratio <= 4 (three nested documents, the outer ones full
// of escapes, for the price of one).

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/interleaved.h"
#include "engine/files/hash.h"
#include "host/services/receipt.h"

namespace {

constexpr size_t kReceiptBytes = 1024;

// A receipt as the store writes it, padded through the developer payload to 1 KB.
std::string MakeReceipt() {
    using Json = nlohmann::ordered_json;
    const std::string token = "kdbhcmeplnhdjmofaofngkpi.qN7t5pH0hUm1vQ4eY3rZk8sWcXb2LdTgxT"
                              "6fJa9RyEi-KoP7uV_nMwBqC5xSlDh0GtI4Fz3YeAj8Hr1UbNcKm";
    std::string receipt;
    for (size_t padding = 0; receipt.size() < kReceiptBytes; ++padding) {
        const std::string purchase = Json{
            {"orderId", "GPA.3385-4762-1190-58321"},
            {"packageName", "com.quorvane.demo"},
            {"productId", "com.quorvane.gem250"},
            {"purchaseTime", 1700000000123},
            {"purchaseState", 0},
            {"developerPayload", std::string(padding, 'p')},
            {"purchaseToken", token}}.dump();
        const std::string payload =
            Json{{"json", purchase}, {"signature", "c2lnbmF0dXJlIG9mIHRoZSBwdXJjaGFzZSBkYXRh"}}
                .dump();
        receipt = Json{
            {"Store", "GooglePlay"},
            {"TransactionID", "GPA.3385-4762-1190-58321"},
            {"Payload",
             payload}}.dump();
    }
    return receipt;
}

const std::string& Receipt() {
    static const std::string receipt = MakeReceipt();
    return receipt;
}

void BM_UnwrapAndBase64(benchmark::State& state) {
    const std::string& receipt = Receipt();
    for (auto _ : state) {
        engine::Result<host::PayloadJson> purchase = host::UnwrapReceipt(receipt);
        if (!purchase) {
            state.SkipWithError("the receipt did not unwrap");
            break;
        }
        std::string data = engine::Base64Encode(purchase->purchaseToken);
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * receipt.size()));
}

void BM_OneJsonParse(benchmark::State& state) {
    const std::string& receipt = Receipt();
    for (auto _ : state) {
        nlohmann::json json = nlohmann::json::parse(receipt);
        benchmark::DoNotOptimize(json);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * receipt.size()));
}

constexpr int kRepetitions = 12;

} // namespace

BENCHMARK(BM_UnwrapAndBase64)->Repetitions(kRepetitions)->ReportAggregatesOnly(false);
BENCHMARK(BM_OneJsonParse)->Repetitions(kRepetitions)->ReportAggregatesOnly(false);

int main(int argc, char** argv) {
    vantrok::bench::InitializeInterleaved(argc, argv);
    vantrok::bench::RepetitionTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double subject = reporter.Median("BM_UnwrapAndBase64");
    const double baseline = reporter.Median("BM_OneJsonParse");
    if (baseline > 0) {
        fmt::print("store receipt of {} bytes: unwrap of three layers and Base64 of the token "
                   "{:.0f} ns, one JSON parse {:.0f} ns: ratio {:.2f} (goal <= 4.00)\n",
                   Receipt().size(), subject, baseline, subject / baseline);
    }
    benchmark::Shutdown();
    return 0;
}
