#pragma once
// The local store's record of every purchase it has delivered, kept in one JSON file in the
// persistent data directory (format in docs/formats.md, "Store purchases"). Every change is
// written durably through a temporary file renamed into place before the call returns, and the
// in-memory state changes only once the file holds it: a kill at any moment leaves the file as
// it was before or after the change, so a purchase is never lost, never recorded twice, and a
// confirmation, once written, is never undone. Confirmed purchases stay in the file as the
// store's order history.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"

namespace sdk {

struct PurchaseRecord {
    std::string orderId;
    std::string purchaseToken;
    std::string storeId; // the product's store-specific identifier
    std::string developerPayload;
    int64_t purchaseTime = 0; // milliseconds since 1970-01-01 UTC
    std::string receipt;      // as delivered, so that a redelivery hands over the same one
    bool confirmed = false;
};

class PurchaseLedger {
public:
    explicit PurchaseLedger(std::string path) : m_path(std::move(path)) {}

    // Reads the file; a missing file is an empty ledger. A file that is not a ledger fails and
    // leaves the ledger empty.
    engine::Status Load();
    const std::string& Path() const { return m_path; }
    // In the order they were made.
    const std::vector<PurchaseRecord>& Records() const { return m_records; }
    // The unconfirmed purchase of that product; nullptr when there is none.
    const PurchaseRecord* PendingOf(std::string_view storeId) const;
    bool HasOrder(std::string_view orderId) const;

    // Appends an unconfirmed purchase (its orderId new to the ledger) and writes the file.
    engine::Status Add(PurchaseRecord record);
    // Marks the unconfirmed purchase with that order id confirmed and writes the file.
    engine::Status Confirm(std::string_view orderId);

private:
    engine::Status Save(const std::vector<PurchaseRecord>& records) const;

    std::string m_path;
    std::vector<PurchaseRecord> m_records;
};

} // namespace sdk
