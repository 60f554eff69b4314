/*
 * Reads a store scenario from JSON and checks it strictly. The Read functions go down from the
 * file to its products and their purchase outcomes, each passing on the path of the value it
 * reads, and throw BadValue at the first fault. ParseStoreScenario catches that exception and
 * returns it as a failed status, and LoadStoreScenario adds the file's name, so callers get a
 * complete scenario or one message that tells where the fault is.
 */
#include "sdk/store/store_scenario.h"

#include <cmath>
#include <initializer_list>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/files/file_util.h"
#include "engine/json_fields.h"

namespace sdk {

namespace {

using Json = nlohmann::json;

// A fault in the file: `where` is the path to the value ("products[1].price").
struct BadValue : std::runtime_error {
    // With an empty path the message stands alone; Take relies on this, as its errors already name
    // the field.
    BadValue(const std::string& where, const std::string& what)
        : std::runtime_error(where.empty() ? what : where + " " + what) {}
};

// Builds the path shown in a fault: "products[1]" and "price" give "products[1].price", while a
// key at the top level stands by itself.
std::string Member(const std::string& where, std::string_view key) {
    return where.empty() ? std::string(key) : fmt::format("{}.{}", where, key);
}

// Refuses a key outside the list, so a misspelled optional key is reported and does not silently
// leave the default in place. It also establishes that the value is an object, so the Read
// functions call it before they look up members.
void OnlyKeys(const Json& object, const std::string& where,
              std::initializer_list<std::string_view> keys) {
    if (!object.is_object()) {
        throw BadValue(where.empty() ? "the file" : where, "must be an object");
    }
    for (const auto& [key, value] : object.items()) {
        bool known = false;
        for (std::string_view allowed : keys) {
            known = known || key == allowed;
        }
        if (!known) {
            throw BadValue(Member(where, key), "is not a key of the scenario format");
        }
    }
}

// The pointer goes into the object and lasts as long as that does.
const Json* Find(const Json& object, std::string_view key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A field read by JsonFields (which names the field and both kinds), or a BadValue.
template <typename T>
T Take(engine::Result<T> read) {
    if (!read) {
        throw BadValue({}, read.error());
    }
    return *std::move(read);
}

engine::JsonFields Fields(const Json& object, const std::string& where) {
    return engine::JsonFields(object, {}, where);
}

// Without a fallback the key is required.
std::string String(const Json& object, const std::string& where, std::string_view key,
                   std::optional<std::string> fallback = std::nullopt) {
    return Take(fallback ? Fields(object, where).String(key, *fallback)
                         : Fields(object, where).String(key));
}

// A missing key counts as 0 seconds.
double Seconds(const Json& object, const std::string& where, std::string_view key) {
    double seconds = Take(Fields(object, where).Number(key, 0));
    if (seconds < 0) {
        throw BadValue(Member(where, key), "must be a number of seconds, 0 or more");
    }
    return seconds;
}

Price ReadPrice(const Json& value, const std::string& where) {
    constexpr double kMaxUnits = 1e12;
    // The kind is tested first because get<double>() on a value that is no number throws the JSON
    // library's own exception, which ParseStoreScenario does not catch. The upper bound keeps the
    // result in range: 1e12 units are 1e18 micros, and an int64_t holds about 9.2e18.
    if (!value.is_number() || value.get<double>() < 0 || value.get<double>() > kMaxUnits) {
        throw BadValue(where, "must be a number from 0 to 1e12");
    }
    const double micros = value.get<double>() * 1e6;
    // The product may miss a whole number slightly through binary rounding, so a thousandth of a
    // micro is allowed. 4.99 gives 4990000 and passes; 4.9900005 gives 4990000.5, half a micro
    // off, and is refused.
    if (std::fabs(micros - std::round(micros)) > 1e-3) {
        throw BadValue(where, "has more than six decimal places");
    }
    return Price{static_cast<int64_t>(std::llround(micros))};
}

// Checks the form only: "usd" and "US" are refused, but three capitals that name no currency pass.
std::string Currency(const Json& object, const std::string& where) {
    std::string code = String(object, where, "currency");
    bool letters = code.size() == 3;
    for (char c : code) {
        letters = letters && c >= 'A' && c <= 'Z';
    }
    if (!letters) {
        throw BadValue(Member(where, "currency"), "must be an ISO 4217 code: three capitals");
    }
    return code;
}

// An outcome is either a bare word, such as "declined", or an object with that word under "result"
// and optional details. For a bare word `result` points at the value itself and the details keep
// their defaults; after that both forms share the same checks.
PurchaseOutcome ReadOutcome(const Json& value, const std::string& where) {
    PurchaseOutcome outcome;
    const Json* result = &value;
    if (value.is_object()) {
        OnlyKeys(value, where, {"result", "code", "message", "receipt", "seconds"});
        result = Find(value, "result");
        if (result == nullptr) {
            throw BadValue(Member(where, "result"), "is missing");
        }
        outcome.errorCode = Take(Fields(value, where).Integer("code", 0));
        outcome.message = String(value, where, "message", "");
        std::string receipt = String(value, where, "receipt", "google-play");
        if (receipt != "google-play" && receipt != "bare") {
            throw BadValue(Member(where, "receipt"), "must be \"google-play\" or \"bare\"");
        }
        outcome.bareReceipt = receipt == "bare";
        outcome.seconds = Seconds(value, where, "seconds");
    }
    const std::string resultWhere = value.is_object() ? Member(where, "result") : where;
    // A value that is neither a string nor an object, such as a number or a list, is also caught
    // here.
    if (!result->is_string()) {
        throw BadValue(resultWhere, "must be a string");
    }
    const std::string name = result->get<std::string>();
    // "deliver" leaves `failure` unset, which is how a delivery is told from a failure; other
    // words must be the name of a purchase failure.
    if (name != "deliver") {
        outcome.failure = ParsePurchaseFailure(name);
        if (!outcome.failure) {
            throw BadValue(resultWhere, fmt::format("'{}' is not \"deliver\", \"cancelled\", "
                                                    "\"declined\", \"duplicate\" or "
                                                    "\"unavailable\"",
                                                    name));
        }
    } else if (!outcome.message.empty() || outcome.errorCode != 0) {
        throw BadValue(where, "delivers, so it takes no code or message");
    }
    // Only "bare" is refused here; a failure that spells out "google-play" looks the same as one
    // that leaves the key out.
    if (outcome.failure && outcome.bareReceipt) {
        throw BadValue(where, "fails, so it has no receipt");
    }
    return outcome;
}

// The id, currency, priceString and price are required even of a product marked as not available.
ScenarioProduct ReadProduct(const Json& value, const std::string& where) {
    OnlyKeys(value, where,
             {"id", "available", "title", "description", "currency", "priceString", "price",
              "purchases"});
    ScenarioProduct product;
    product.storeId = String(value, where, "id");
    if (product.storeId.empty()) {
        throw BadValue(Member(where, "id"), "must not be empty");
    }
    product.available = Take(Fields(value, where).Boolean("available", true));
    product.title = String(value, where, "title", "");
    product.description = String(value, where, "description", "");
    product.currencyCode = Currency(value, where);
    product.priceString = String(value, where, "priceString");
    const Json* price = Find(value, "price");
    if (price == nullptr) {
        throw BadValue(Member(where, "price"), "is missing");
    }
    product.price = ReadPrice(*price, Member(where, "price"));
    if (const Json* purchases = Find(value, "purchases")) {
        // An empty list is refused, and a product without the key gets one default outcome below,
        // so each product read here has at least one outcome.
        if (!purchases->is_array() || purchases->empty()) {
            throw BadValue(Member(where, "purchases"), "must be a list of one outcome or more");
        }
        for (size_t i = 0; i < purchases->size(); ++i) {
            product.purchases.push_back(
                ReadOutcome((*purchases)[i], fmt::format("{}.purchases[{}]", where, i)));
        }
    } else {
        product.purchases.push_back(PurchaseOutcome{});
    }
    return product;
}

// Names must match exactly, including case.
AppStore ReadAppStore(const std::string& name) {
    static constexpr std::pair<std::string_view, AppStore> kStores[] = {
        {"google-play", AppStore::GooglePlay},
        {"samsung-apps", AppStore::SamsungApps},
        {"cloudmoolah", AppStore::CloudMoolah},
        {"xiaomi-mi-pay", AppStore::XiaomiMiPay},
    };
    for (const auto& [storeName, store] : kStores) {
        if (name == storeName) {
            return store;
        }
    }
    throw BadValue("appStore", fmt::format("'{}' is not \"google-play\", \"samsung-apps\", "
                                           "\"cloudmoolah\" or \"xiaomi-mi-pay\"",
                                           name));
}

StoreScenario ReadScenario(const Json& json) {
    OnlyKeys(json, "", {"appStore", "initialize", "initializeSeconds", "packageName", "products"});
    StoreScenario scenario;
    scenario.appStore = ReadAppStore(String(json, "", "appStore", "google-play"));
    std::string initialize = String(json, "", "initialize", "ready");
    // "ready" leaves initFailure unset; another word must name an initialization failure.
    if (initialize != "ready") {
        scenario.initFailure = ParseInitFailure(initialize);
        if (!scenario.initFailure) {
            throw BadValue("initialize", fmt::format("'{}' is not \"ready\", "
                                                     "\"purchasing-unavailable\", "
                                                     "\"no-products-available\" or "
                                                     "\"app-not-known\"",
                                                     initialize));
        }
    }
    scenario.initSeconds = Seconds(json, "", "initializeSeconds");
    scenario.packageName = String(json, "", "packageName", "");
    // Without the key the scenario simply has no products.
    if (const Json* products = Find(json, "products")) {
        if (!products->is_array()) {
            throw BadValue("products", "must be a list");
        }
        for (size_t i = 0; i < products->size(); ++i) {
            ScenarioProduct product = ReadProduct((*products)[i], fmt::format("products[{}]", i));
            // Looked up before the product is added, so it is compared with the earlier ones and
            // not with itself. The fault names the later of the two entries. This keeps store ids
            // unique, so StoreScenario::Find has one possible answer.
            if (scenario.Find(product.storeId) != nullptr) {
                throw BadValue(fmt::format("products[{}].id", i),
                               fmt::format("'{}' is listed twice", product.storeId));
            }
            scenario.products.push_back(std::move(product));
        }
    }
    return scenario;
}

} // namespace

// The pointer goes into `products`; adding to that list may invalidate it.
const ScenarioProduct* StoreScenario::Find(std::string_view storeId) const {
    for (const ScenarioProduct& product : products) {
        if (product.storeId == storeId) {
            return &product;
        }
    }
    return nullptr;
}

engine::Result<StoreScenario> ParseStoreScenario(std::string_view json) {
    const engine::Result<Json> parsed = engine::JsonFields::ParseObject(json, {});
    if (!parsed) {
        return parsed.status();
    }
    try {
        return ReadScenario(*parsed);
    } catch (const BadValue& bad) {
        return engine::Status::Failure(bad.what());
    }
}

engine::Result<StoreScenario> LoadStoreScenario(const std::string& path) {
    engine::Result<std::string> text = engine::ReadFileText(path);
    if (!text) {
        // A read error is passed on as it is; only faults in the content get the prefix with the
        // path below. That prefix also adds the closing period, which is why the BadValue texts
        // have none.
        return text.status();
    }
    engine::Result<StoreScenario> scenario = ParseStoreScenario(*text);
    if (!scenario) {
        return engine::Status::Failure(
            fmt::format("Failed to read the store scenario '{}': {}.", path, scenario.error()));
    }
    return scenario;
}

} // namespace sdk
