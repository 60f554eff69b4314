#include "sdk/store/purchase_ledger.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/files/file_util.h"

namespace sdk {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kFormatVersion = 1;

Json ToJson(const PurchaseRecord& record) {
    return Json{{"orderId", record.orderId},
                {"purchaseToken", record.purchaseToken},
                {"productId", record.storeId},
                {"developerPayload", record.developerPayload},
                {"purchaseTime", record.purchaseTime},
                {"receipt", record.receipt},
                {"state", record.confirmed ? "confirmed" : "pending"}};
}

bool FromJson(const Json& json, PurchaseRecord* record) {
    if (!json.is_object()) {
        return false;
    }
    auto text = [&](const char* key, std::string* out) {
        auto found = json.find(key);
        if (found == json.end() || !found->is_string()) {
            return false;
        }
        *out = found->get<std::string>();
        return true;
    };
    std::string state;
    auto time = json.find("purchaseTime");
    if (!text("orderId", &record->orderId) || !text("purchaseToken", &record->purchaseToken) ||
        !text("productId", &record->storeId) ||
        !text("developerPayload", &record->developerPayload) ||
        !text("receipt", &record->receipt) || !text("state", &state) || time == json.end() ||
        !time->is_number_integer() || record->orderId.empty()) {
        return false;
    }
    record->purchaseTime = time->get<int64_t>();
    if (state != "pending" && state != "confirmed") {
        return false;
    }
    record->confirmed = state == "confirmed";
    return true;
}

} // namespace

engine::Status PurchaseLedger::Load() {
    m_records.clear();
    if (!engine::PathExists(m_path)) {
        return engine::Status::Success();
    }
    std::string error;
    std::optional<std::string> text = engine::ReadFileText(m_path, &error);
    if (!text) {
        return engine::Status::Failure(error);
    }
    auto fail = [&](std::string_view why) {
        return engine::Status::Failure(
            fmt::format("Failed to read the store's purchases '{}': {}.", m_path, why));
    };
    const Json json = Json::parse(*text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return fail("it is not a JSON object");
    }
    auto version = json.find("version");
    if (version == json.end() || *version != kFormatVersion) {
        return fail(fmt::format("it is not of format version {}", kFormatVersion));
    }
    auto purchases = json.find("purchases");
    if (purchases == json.end() || !purchases->is_array()) {
        return fail("it has no list \"purchases\"");
    }
    std::vector<PurchaseRecord> records;
    for (size_t i = 0; i < purchases->size(); ++i) {
        PurchaseRecord record;
        if (!FromJson((*purchases)[i], &record)) {
            return fail(fmt::format("purchases[{}] is not a purchase", i));
        }
        records.push_back(std::move(record));
    }
    m_records = std::move(records);
    return engine::Status::Success();
}

const PurchaseRecord* PurchaseLedger::PendingOf(std::string_view storeId) const {
    for (const PurchaseRecord& record : m_records) {
        if (!record.confirmed && record.storeId == storeId) {
            return &record;
        }
    }
    return nullptr;
}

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
