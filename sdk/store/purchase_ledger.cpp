/*
 * Turns purchase records into a versioned JSON file and back. Add and Confirm take the same path:
 * copy the records, change the copy, hand it to Save, and swap it in when Save succeeds, so a
 * failed write leaves memory as it was. Load goes the other way through FromJson and takes over
 * the records once the whole file has been read. It has to run before the first Add or Confirm,
 * because Save rewrites the file from memory and would drop purchases not yet read.
 */
#include "sdk/store/purchase_ledger.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/files/file_util.h"
#include "engine/json_fields.h"

namespace sdk {

namespace {

using Json = nlohmann::ordered_json;

// Save writes this number and Load refuses a file with a different one.
constexpr int kFormatVersion = 1;

// The store id goes under the key "productId" and the confirmed flag becomes the word in "state";
// FromJson has to stay in step with both. The ordered JSON type keeps the keys in the order given
// here.
Json ToJson(const PurchaseRecord& record) {
    return Json{{"orderId", record.orderId},
                {"purchaseToken", record.purchaseToken},
                {"productId", record.storeId},
                {"developerPayload", record.developerPayload},
                {"purchaseTime", record.purchaseTime},
                {"receipt", record.receipt},
                {"state", record.confirmed ? "confirmed" : "pending"}};
}

engine::Result<PurchaseRecord> FromJson(const engine::JsonFields& fields) {
    PurchaseRecord record;
    std::string state;
    // Each key is paired with the place its text goes, so one loop reads all six; the first that
    // fails ends the read with its own error.
    for (auto [key, out] :
         {std::pair{"orderId", &record.orderId}, std::pair{"purchaseToken", &record.purchaseToken},
          std::pair{"productId", &record.storeId},
          std::pair{"developerPayload", &record.developerPayload},
          std::pair{"receipt", &record.receipt}, std::pair{"state", &state}}) {
        engine::Result<std::string> text = fields.String(key);
        if (!text) {
            return text.status();
        }
        *out = *std::move(text);
    }
    engine::Result<int64_t> time = fields.Integer("purchaseTime");
    if (!time) {
        return time.status();
    }
    record.purchaseTime = *time;
    if (record.orderId.empty()) {
        return fields.Fault("orderId", "is empty");
    }
    // Another word is refused, since guessing a state could deliver a closed purchase again or
    // drop an open one.
    if (state != "pending" && state != "confirmed") {
        return fields.Fault("state", "is '" + state + "', expected 'pending' or 'confirmed'");
    }
    record.confirmed = state == "confirmed";
    return record;
}

} // namespace

engine::Status PurchaseLedger::Load() {
    // Cleared first, so that a failure below leaves an empty ledger and not the records of an
    // earlier load.
    m_records.clear();
    if (!engine::PathExists(m_path)) {
        return engine::Status::Success();
    }
    engine::Result<std::string> text = engine::ReadFileText(m_path);
    if (!text) {
        return text.status();
    }
    auto fail = [&](std::string_view why) {
        return engine::Status::Failure(
            fmt::format("Failed to read the store's purchases '{}': {}.", m_path, why));
    };
    const engine::Result<nlohmann::json> json = engine::JsonFields::ParseObject(*text, {});
    if (!json) {
        return fail(json.error());
    }
    const engine::JsonFields fields(*json);
    engine::Result<int64_t> version = fields.Integer("version");
    if (!version) {
        return fail(version.error());
    }
    if (*version != kFormatVersion) {
        return fail(fmt::format("it is not of format version {}", kFormatVersion));
    }
    // A file without the list is refused, not taken for a ledger with no purchases.
    if (!fields.Has("purchases")) {
        return fail("it has no list \"purchases\"");
    }
    engine::Result<std::vector<engine::JsonFields>> purchases = fields.Objects("purchases");
    if (!purchases) {
        return fail(purchases.error());
    }
    // Gathered aside: one bad entry fails the whole load, and the entries before it are not kept.
    std::vector<PurchaseRecord> records;
    for (const engine::JsonFields& item : *purchases) {
        engine::Result<PurchaseRecord> record = FromJson(item);
        if (!record) {
            return fail(record.error());
        }
        records.push_back(*std::move(record));
    }
    m_records = std::move(records);
    return engine::Status::Success();
}

// The first match is the oldest, as records are appended. The pointer goes into m_records, so a
// Load or a successful Add or Confirm invalidates it.
const PurchaseRecord* PurchaseLedger::PendingOf(std::string_view storeId) const {
    for (const PurchaseRecord& record : m_records) {
        if (!record.confirmed && record.storeId == storeId) {
            return &record;
        }
    }
    return nullptr;
}

// Confirmed purchases count too, so an order id stays taken after its purchase is closed.
bool PurchaseLedger::HasOrder(std::string_view orderId) const {
    for (const PurchaseRecord& record : m_records) {
        if (record.orderId == orderId) {
            return true;
        }
    }
    return false;
}

engine::Status PurchaseLedger::Add(PurchaseRecord record) {
    std::vector<PurchaseRecord> next = m_records;
    // Set whatever the caller passed: a new purchase enters the ledger open.
    record.confirmed = false;
    next.push_back(std::move(record));
    if (engine::Status status = Save(next); !status) {
        return status;
    }
    m_records = std::move(next);
    return engine::Status::Success();
}

engine::Status PurchaseLedger::Confirm(std::string_view orderId) {
    std::vector<PurchaseRecord> next = m_records;
    bool found = false;
    for (PurchaseRecord& record : next) {
        if (record.orderId == orderId && !record.confirmed) {
            record.confirmed = true;
            found = true;
        }
    }
    // An unknown order and one already confirmed both end here, with the file untouched.
    if (!found) {
        return engine::Status::Failure(
            fmt::format("Failed to confirm order '{}': it has no pending purchase.", orderId));
    }
    if (engine::Status status = Save(next); !status) {
        return status;
    }
    m_records = std::move(next);
    return engine::Status::Success();
}

engine::Status PurchaseLedger::Save(const std::vector<PurchaseRecord>& records) const {
    if (engine::Status status = engine::CreateDirectories(engine::ParentPath(m_path)); !status) {
        return status;
    }
    Json purchases = Json::array();
    for (const PurchaseRecord& record : records) {
        purchases.push_back(ToJson(record));
    }
    const Json json{{"version", kFormatVersion}, {"purchases", std::move(purchases)}};
    return engine::WriteFileAtomic(m_path, json.dump(2) + "\n", engine::Durability::Durable);
}

} // namespace sdk
