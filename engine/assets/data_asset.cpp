/*
 * Picks the decoder for a JSON data asset by the type name written in the document. Decoders live
 * in one map for the whole process, filled by RegisterDataAssetType; DecodeDataAsset reads the
 * type, looks it up and passes the full text on. The map has no lock, so registration must not
 * overlap with decoding.
 */
#include "engine/assets/data_asset.h"

#include <map>

#include <nlohmann/json.hpp>

namespace engine {

VANTROK_REGISTER_TYPE(DataAsset) {}

// Both directions count: a DataAsset kind may hold a wanted subclass, and it also satisfies a
// wanted Object.
bool KindMayHold(const TypeInfo* kindType, const TypeInfo& wanted) {
    return kindType != nullptr && (kindType->IsA(wanted) || wanted.IsA(*kindType));
}

namespace {

std::map<std::string, DataAssetDecoder, std::less<>>& Decoders() {
    static std::map<std::string, DataAssetDecoder, std::less<>> decoders;
    return decoders;
}

} // namespace

void RegisterDataAssetType(std::string typeName, DataAssetDecoder decoder) {
    Decoders()[std::move(typeName)] = std::move(decoder);
}

Result<std::string> DataAssetTypeOf(std::string_view json) {
    // The last argument turns exceptions off, so bad JSON comes back as a discarded value.
    nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        return Status::Failure("a data asset is a JSON object");
    }
    auto type = doc.find("type");
    if (type == doc.end() || !type->is_string()) {
        return Status::Failure("a data asset names its type in a string field 'type'");
    }
    return type->get<std::string>();
}

Result<std::unique_ptr<Object>> DecodeDataAsset(std::string_view json,
                                                const AssetResolver& resolve) {
    Result<std::string> type = DataAssetTypeOf(json);
    if (!type) {
        return type.status();
    }
    auto it = Decoders().find(*type);
    if (it == Decoders().end()) {
        return Status::Failure("no data asset type '" + *type + "'");
    }
    return it->second(json, resolve);
}

} // namespace engine
