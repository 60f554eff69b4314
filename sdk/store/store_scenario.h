#pragma once
// What the local store sells and how it answers: read from the scenario file given to
// vantrok-host with --store (format in docs/formats.md, "Store scenario").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"
#include "sdk/store/purchasing.h"

namespace sdk {

// What one purchase does.
struct PurchaseOutcome {
    // nullopt: the purchase is delivered.
    std::optional<PurchaseFailure> failure;
    // The store-specific error code and failure description the failure leaves in the
    // transaction history; an empty message leaves no description.
    int64_t errorCode = 0;
    std::string message;
    // A delivered purchase whose receipt lacks the Google Play layers, as a simulated or another
    // store's receipt would.
    bool bareReceipt = false;
    // Seconds of unscaled time from the start of the purchase to its answer; 0 is the next frame.
    double seconds = 0;
};

struct ScenarioProduct {
    std::string storeId;
    bool available = true;
    std::string title;
    std::string description;
    std::string currencyCode;
    std::string priceString;
    Price price;
    // The outcomes of the product's purchases in one run, in order; the last repeats. Never empty.
    std::vector<PurchaseOutcome> purchases;
};

struct StoreScenario {
    AppStore appStore = AppStore::GooglePlay;
    // nullopt: initialization succeeds.
    std::optional<InitFailure> initFailure;
    double initSeconds = 0;
    // The receipts' package name; empty: the application's identifier.
    std::string packageName;
    std::vector<ScenarioProduct> products;

    const ScenarioProduct* Find(std::string_view storeId) const;
};

// Fails with a one-line reason when the text is not a valid scenario.
engine::Result<StoreScenario> ParseStoreScenario(std::string_view json);
engine::Result<StoreScenario> LoadStoreScenario(const std::string& path);

} // namespace sdk
