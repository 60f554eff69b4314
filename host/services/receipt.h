#pragma once
// The three JSON layers of a Google Play receipt, as the purchasing layer hands it over:
//
//   Receipt          {"Store", "TransactionID", "Payload"}      Payload: layer 2 as JSON text
//   PayloadAndroid   {"json", "signature"}                      json: layer 3 as JSON text
//   PayloadJson      {"orderId", "packageName", "productId", "purchaseTime", "purchaseState",
//                     "developerPayload", "purchaseToken"}      Google Play's purchase data
//
// Keys are case-sensitive; every field is text (a number in the JSON is read as its text, a
// missing key or null as empty). Only the purchase token is used; the signature is never checked.

#include <optional>
#include <string>
#include <string_view>

#include "engine/status.h"

namespace host {

struct Receipt {
    std::string Store;
    std::string TransactionID;
    std::string Payload;

    Receipt() = default;
    Receipt(std::string store, std::string transactionID, std::string payload)
        : Store(std::move(store)), TransactionID(std::move(transactionID)),
          Payload(std::move(payload)) {}
};

struct PayloadAndroid {
    std::string json;
    std::string signature;

    PayloadAndroid() = default;
    PayloadAndroid(std::string json_, std::string signature_)
        : json(std::move(json_)), signature(std::move(signature_)) {}
};

struct PayloadJson {
    std::string orderId;
    std::string packageName;
    std::string productId;
    std::string purchaseTime;
    std::string purchaseState;
    std::string developerPayload;
    std::string purchaseToken;

    PayloadJson() = default;
    PayloadJson(std::string orderId_, std::string packageName_, std::string productId_,
                std::string purchaseTime_, std::string purchaseState_,
                std::string developerPayload_, std::string purchaseToken_)
        : orderId(std::move(orderId_)), packageName(std::move(packageName_)),
          productId(std::move(productId_)), purchaseTime(std::move(purchaseTime_)),
          purchaseState(std::move(purchaseState_)), developerPayload(std::move(developerPayload_)),
          purchaseToken(std::move(purchaseToken_)) {}
};

// One layer from its JSON text; fails when the text is not a JSON object or a field is neither
// text nor a number.
engine::Result<Receipt> ParseReceipt(std::string_view text);
engine::Result<PayloadAndroid> ParsePayloadAndroid(std::string_view text);
engine::Result<PayloadJson> ParsePayloadJson(std::string_view text);

// All three layers of a receipt down to the Google Play purchase data; fails when a layer is
// missing or its purchase token is empty.
engine::Result<PayloadJson> UnwrapReceipt(std::string_view receipt);

} // namespace host
