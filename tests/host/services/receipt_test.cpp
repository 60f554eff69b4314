// The receipt's three layers down to the purchase token, and the product catalogue string.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/services/iap_controller.h"
#include "host/services/receipt.h"

namespace {

using Json = nlohmann::json;

// Builds a receipt from the inside out. Each layer is dumped to text before it goes into the next,
// so a reader has to parse three times to reach the purchase. The json and signature keys are set
// after payloadExtra is copied, so they win over the same keys in it.
std::string Receipt(const Json& purchase, const Json& payloadExtra = Json::object()) {
    Json payload = payloadExtra;
    payload["json"] = purchase.dump();
    payload["signature"] = "c2lnbmVk";
    return Json{{"Store", "GooglePlay"}, {"TransactionID", "GPA.1"}, {"Payload", payload.dump()}}
        .dump();
}

TEST(Receipt, UnwrapsTheThreeLayersToThePurchaseData) {
    // The time and the state are JSON numbers here, while the record holds text, so this purchase
    // also covers the conversion. 1700000000123 does not fit in 32 bits, and a narrow integer on
    // the way would change its digits.
    const Json purchase = {{"orderId", "GPA.1234-5678-9012-34567"},
                           {"packageName", "com.quorvane.demo"},
                           {"productId", "com.quorvane.gem250"},
                           {"purchaseTime", 1700000000123},
                           {"purchaseState", 0},
                           {"developerPayload", "player 7"},
                           {"purchaseToken", "abc.DEF-123_x"}};
    auto data = host::UnwrapReceipt(Receipt(purchase));
    ASSERT_TRUE(data) << data.error();
    EXPECT_EQ(data->orderId, "GPA.1234-5678-9012-34567");
    EXPECT_EQ(data->packageName, "com.quorvane.demo");
    EXPECT_EQ(data->productId, "com.quorvane.gem250");
    EXPECT_EQ(data->purchaseTime, "1700000000123"); // numbers read as their text
    EXPECT_EQ(data->purchaseState, "0");
    EXPECT_EQ(data->developerPayload, "player 7");
    EXPECT_EQ(data->purchaseToken, "abc.DEF-123_x");

    // Keys are case-sensitive; missing ones and null read as empty.
    auto partial = host::ParsePayloadJson(R"({"OrderId": "x", "purchaseToken": null})");
    // Parsing the inner layer alone succeeds with an empty token. The demand for a token is made
    // by UnwrapReceipt, as the next test shows.
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->orderId, "");
    EXPECT_EQ(partial->purchaseToken, "");

    // The same receipt opened one layer at a time: layer1->Payload is still JSON text and goes
    // unchanged into the next parser.
    auto layer1 = host::ParseReceipt(Receipt(purchase));
    ASSERT_TRUE(layer1);
    EXPECT_EQ(layer1->Store, "GooglePlay");
    EXPECT_EQ(layer1->TransactionID, "GPA.1");
    auto layer2 = host::ParsePayloadAndroid(layer1->Payload);
    ASSERT_TRUE(layer2);
    EXPECT_EQ(layer2->signature, "c2lnbmVk");
}

TEST(Receipt, ALayerThatIsMissingFailsWithItsName) {
    const Json token = {{"purchaseToken", "t"}};
    struct Case {
        std::string receipt;
        const char* error;
    };
    // The cases run from the outer layer inwards. The "Simulated" receipt fails for its Payload,
    // which is plain text, and not for its store name. A Payload that is an object instead of text
    // gets an error of its own. For the token, missing and empty give the same error, while a
    // value of the wrong type is named as such.
    const Case cases[] = {
        {"", "the receipt is not a JSON object"},
        {"[1]", "the receipt is not a JSON object"},
        {R"({"Store": "Simulated", "TransactionID": "1", "Payload": "token"})",
         "the receipt's Payload is not a JSON object"},
        {R"({"Store": "GooglePlay", "Payload": {"json": "{}"}})",
         "the receipt field \"Payload\" is not text"},
        {Json{{"Payload", Json{{"json", "{"}}.dump()}}.dump(),
         "the Payload's json is not a JSON object"},
        {Receipt({{"orderId", "1"}}), "the Payload's json has no purchaseToken"},
        {Receipt({{"purchaseToken", ""}}), "the Payload's json has no purchaseToken"},
        {Receipt({{"purchaseToken", Json::array()}}),
         "the Payload's json field \"purchaseToken\" is not text"},
    };
    for (const Case& c : cases) {
        auto data = host::UnwrapReceipt(c.receipt);
        EXPECT_FALSE(data) << c.receipt;
        EXPECT_EQ(data.error(), c.error) << c.receipt;
    }
    // A purchase with nothing but a token passes, so the other purchase fields are optional.
    EXPECT_TRUE(host::UnwrapReceipt(Receipt(token)));
}

TEST(Receipt, RecordsStartEmptyOrTakeEveryFieldInOrder) {
    host::PayloadJson empty;
    EXPECT_TRUE(empty.orderId.empty() && empty.purchaseToken.empty());
    host::PayloadJson full("o", "p", "i", "t", "s", "d", "k");
    // Seven different letters joined in field order: two constructor arguments stored in each
    // other's field would change the string "opitsdk".
    EXPECT_EQ(full.orderId + full.packageName + full.productId + full.purchaseTime +
                  full.purchaseState + full.developerPayload + full.purchaseToken,
              "opitsdk");
    host::Receipt receipt("GooglePlay", "GPA.1", "{}");
    EXPECT_EQ(receipt.Payload, "{}");
    host::PayloadAndroid android("{}", "sig");
    EXPECT_EQ(android.signature, "sig");
}

TEST(ProductCatalogue, JoinsTheAvailableProductsEachFollowedByAComma) {
    auto product = [](std::string id, bool available, std::string currency, std::string text,
                      int64_t micros) {
        sdk::Product p;
        p.id = std::move(id);
        p.available = available;
        p.currencyCode = std::move(currency);
        p.priceString = std::move(text);
        p.price.micros = micros;
        return p;
    };
    EXPECT_EQ(host::IAPController::ProductCatalogue({}, false), "");
    // Each entry is id, currency, price text and amount joined by dashes. The amount is the micros
    // divided by a million, so 4'990'000 gives 4.99.
    EXPECT_EQ(host::IAPController::ProductCatalogue(
                  {product("com.quorvane.gem250", true, "USD", "$4.99", 4'990'000)}, false),
              "com.quorvane.gem250-USD-$4.99-4.99,");
    // Product b is not available and leaves no empty entry behind. Amounts carry no trailing
    // zeros: 500'000'000 gives 500 and 1'500'000 gives 1.5. The price text goes in as it is, its
    // own comma included.
    EXPECT_EQ(host::IAPController::ProductCatalogue(
                  {product("a", true, "JPY", "¥500", 500'000'000), product("b", false, "", "", 0),
                   product("c", true, "EUR", "1,50 €", 1'500'000)},
                  false),
              "a-JPY-¥500-500,c-EUR-1,50 €-1.5,");
}

} // namespace
