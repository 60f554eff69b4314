/*
 * Turns prices and failure reasons into text, keeps the list of declared products, and passes a
 * connection on to the installed store. The module and the layer's entry look the store up at each
 * call instead of holding it, so a store must be installed before Connect if it is to answer.
 */
#include "sdk/store/purchasing.h"

#include <algorithm>

#include "sdk/store/local_store.h"

namespace sdk {

namespace {

// Each table serves both ToString and the matching Parse function, so a name written by one is
// read back by the other. A reason left out of its table prints as "unknown", which does not
// parse.
constexpr std::pair<InitFailure, std::string_view> kInitFailures[] = {
    {InitFailure::PurchasingUnavailable, "purchasing-unavailable"},
    {InitFailure::NoProductsAvailable, "no-products-available"},
    {InitFailure::AppNotKnown, "app-not-known"},
};

constexpr std::pair<PurchaseFailure, std::string_view> kPurchaseFailures[] = {
    {PurchaseFailure::Cancelled, "cancelled"},
    {PurchaseFailure::Declined, "declined"},
    {PurchaseFailure::Duplicate, "duplicate"},
    {PurchaseFailure::Unavailable, "unavailable"},
};

template <class E, size_t N>
std::string_view NameOf(const std::pair<E, std::string_view> (&names)[N], E value) {
    for (const auto& [entry, name] : names) {
        if (entry == value) {
            return name;
        }
    }
    return "unknown";
}

template <class E, size_t N>
std::optional<E> ValueOf(const std::pair<E, std::string_view> (&names)[N], std::string_view name) {
    for (const auto& [entry, entryName] : names) {
        if (entryName == name) {
            return entry;
        }
    }
    return std::nullopt;
}

} // namespace

std::string Price::ToString() const {
    constexpr int64_t kUnit = 1'000'000;
    std::string text = std::to_string(micros / kUnit);
    int64_t fraction = micros % kUnit;
    if (fraction != 0) {
        // Adding the unit puts a 1 in front that keeps the fraction's leading zeros, and substr(1)
        // drops it again. For 4050000 micros the fraction 50000 becomes "1050000", then "050000",
        // then "05", giving "4.05". The fraction is not 0 here, so a digit other than '0' is
        // always found.
        std::string digits = std::to_string(kUnit + fraction).substr(1);
        digits.erase(digits.find_last_not_of('0') + 1);
        text += "." + digits;
    }
    return text;
}

std::string_view ToString(InitFailure reason) {
    return NameOf(kInitFailures, reason);
}

std::string_view ToString(PurchaseFailure reason) {
    return NameOf(kPurchaseFailures, reason);
}

std::optional<InitFailure> ParseInitFailure(std::string_view name) {
    return ValueOf(kInitFailures, name);
}

std::optional<PurchaseFailure> ParsePurchaseFailure(std::string_view name) {
    return ValueOf(kPurchaseFailures, name);
}

std::shared_ptr<PurchasingModule> PurchasingModule::Standard() {
    return std::make_shared<PurchasingModule>();
}

AppStore PurchasingModule::appStore() const {
    auto store = LocalStore::Current();
    return store ? store->Scenario().appStore : AppStore::GooglePlay;
}

StoreConfiguration::StoreConfiguration(std::shared_ptr<PurchasingModule> module)
    : m_module(std::move(module)) {}

void StoreConfiguration::Declare(DeclaredProduct product) {
    // Products are matched by declared id, not by store id. Replacing in place keeps the position
    // of the first declaration.
    auto same = std::find_if(m_products.begin(), m_products.end(),
                             [&](const DeclaredProduct& other) { return other.id == product.id; });
    if (same != m_products.end()) {
        *same = std::move(product);
    } else {
        m_products.push_back(std::move(product));
    }
}

void PurchasingLayer::Connect(std::shared_ptr<StoreListener> listener,
                              const StoreConfiguration& configuration) {
    if (auto store = LocalStore::Current()) {
        store->Connect(std::move(listener), configuration);
    } else {
        // The listener is called directly, before Connect returns, so it must not be null and must
        // be ready for the call.
        listener->StoreFailed(InitFailure::PurchasingUnavailable);
    }
}

} // namespace sdk
