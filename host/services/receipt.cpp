/*
 * Gets the purchase data out of a receipt whose JSON objects are nested as text inside one
 * another. UnwrapReceipt runs the three parsers in turn, feeding a string field of one result to
 * the next, and the first failure ends the chain. The parsers share ReadLayer, giving it a list of
 * keys and a matching list of pointers into their own struct.
 */
#include "host/services/receipt.h"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/json_fields.h"

namespace host {

namespace {

using Json = nlohmann::json;

// The fields of one layer, read into `out` in the order of `keys`. A field that is missing or
// null reads as empty, a number as its text.
template <size_t N>
engine::Status ReadLayer(std::string_view text, std::string_view layer,
                         const std::array<std::string_view, N>& keys,
                         const std::array<std::string*, N>& out) {
    const engine::Result<Json> parsed = engine::JsonFields::ParseObject(text, {});
    if (!parsed) {
        return engine::Status::Failure(fmt::format("{} is not a JSON object", layer));
    }
    const Json& json = *parsed;
    // A failure partway leaves the earlier fields written; the parsers then return the status and
    // drop the struct. A purchaseState of 0 becomes "0", while true, an array or an object fails.
    for (size_t i = 0; i < N; ++i) {
        Json::const_iterator found = json.find(keys[i]);
        if (found == json.end() || found->is_null()) {
            out[i]->clear();
        } else if (found->is_string()) {
            *out[i] = found->get<std::string>();
        } else if (found->is_number()) {
            *out[i] = found->dump();
        } else {
            return engine::Status::Failure(
                fmt::format("{} field \"{}\" is not text", layer, keys[i]));
        }
    }
    return engine::Status::Success();
}

} // namespace

engine::Result<Receipt> ParseReceipt(std::string_view text) {
    Receipt r;
    // The count is spelled out because N cannot be deduced from braced lists.
    if (auto read = ReadLayer<3>(text, "the receipt", {"Store", "TransactionID", "Payload"},
                                 {&r.Store, &r.TransactionID, &r.Payload});
        !read) {
        return read;
    }
    return r;
}

engine::Result<PayloadAndroid> ParsePayloadAndroid(std::string_view text) {
    PayloadAndroid p;
    if (auto read = ReadLayer<2>(text, "the receipt's Payload", {"json", "signature"},
                                 {&p.json, &p.signature});
        !read) {
        return read;
    }
    return p;
}

engine::Result<PayloadJson> ParsePayloadJson(std::string_view text) {
    PayloadJson p;
    // Keys and targets pair up by position alone. All targets are strings, so a swapped pair would
    // compile and fill the wrong fields.
    if (auto read = ReadLayer<7>(text, "the Payload's json",
                                 {"orderId", "packageName", "productId", "purchaseTime",
                                  "purchaseState", "developerPayload", "purchaseToken"},
                                 {&p.orderId, &p.packageName, &p.productId, &p.purchaseTime,
                                  &p.purchaseState, &p.developerPayload, &p.purchaseToken});
        !read) {
        return read;
    }
    return p;
}

engine::Result<PayloadJson> UnwrapReceipt(std::string_view receipt) {
    engine::Result<Receipt> outer = ParseReceipt(receipt);
    if (!outer) {
        return outer.status();
    }
    // A receipt without a Payload fails here, not in ParseReceipt: the missing field reads as
    // empty text, which is not a JSON object.
    engine::Result<PayloadAndroid> payload = ParsePayloadAndroid(outer->Payload);
    if (!payload) {
        return payload.status();
    }
    engine::Result<PayloadJson> purchase = ParsePayloadJson(payload->json);
    // Only this function insists on a token; ParsePayloadJson accepts an empty one. A failed parse
    // skips the check and is returned below with its own status.
    if (purchase && purchase->purchaseToken.empty()) {
        return engine::Status::Failure("the Payload's json has no purchaseToken");
    }
    return purchase;
}

} // namespace host
