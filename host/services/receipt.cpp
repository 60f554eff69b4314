#include "host/services/receipt.h"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace host {

namespace {

using Json = nlohmann::json;

// The fields of one layer, read into `out` in the order of `keys`.
template <size_t N>
bool ReadLayer(std::string_view text, std::string_view layer,
               const std::array<std::string_view, N>& keys, const std::array<std::string*, N>& out,
               std::string* error) {
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        if (error != nullptr) {
            *error = fmt::format("{} is not a JSON object", layer);
        }
        return false;
    }
    for (size_t i = 0; i < N; ++i) {
        Json::const_iterator found = json.find(keys[i]);
        if (found == json.end() || found->is_null()) {
            out[i]->clear();
        } else if (found->is_string()) {
            *out[i] = found->get<std::string>();
        } else if (found->is_number()) {
            *out[i] = found->dump();
        } else {
            if (error != nullptr) {
                *error = fmt::format("{} field \"{}\" is not text", layer, keys[i]);
            }
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<Receipt> ParseReceipt(std::string_view text, std::string* error) {
    Receipt r;
    if (!ReadLayer<3>(text, "the receipt", {"Store", "TransactionID", "Payload"},
                      {&r.Store, &r.TransactionID, &r.Payload}, error)) {
        return std::nullopt;
    }
    return r;
}

std::optional<PayloadAndroid> ParsePayloadAndroid(std::string_view text, std::string* error) {
    PayloadAndroid p;
    if (!ReadLayer<2>(text, "the receipt's Payload", {"json", "signature"}, {&p.json, &p.signature},
                      error)) {
        return std::nullopt;
    }
    return p;
}

std::optional<PayloadJson> ParsePayloadJson(std::string_view text, std::string* error) {
    PayloadJson p;
    if (!ReadLayer<7>(text, "the Payload's json",
                      {"orderId", "packageName", "productId", "purchaseTime", "purchaseState",
                       "developerPayload", "purchaseToken"},
                      {&p.orderId, &p.packageName, &p.productId, &p.purchaseTime, &p.purchaseState,
                       &p.developerPayload, &p.purchaseToken},
                      error)) {
        return std::nullopt;
    }
    return p;
}

std::optional<PayloadJson> UnwrapReceipt(std::string_view receipt, std::string* error) {
    std::optional<Receipt> outer = ParseReceipt(receipt, error);
    if (!outer) {
        return std::nullopt;
    }
    std::optional<PayloadAndroid> payload = ParsePayloadAndroid(outer->Payload, error);
    if (!payload) {
        return std::nullopt;
    }
    std::optional<PayloadJson> purchase = ParsePayloadJson(payload->json, error);
    if (purchase && purchase->purchaseToken.empty()) {
        if (error != nullptr) {
            *error = "the Payload's json has no purchaseToken";
        }
        return std::nullopt;
    }
    return purchase;
}

} // namespace host
