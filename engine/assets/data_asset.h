#pragma once
// Data assets: a JSON document {"type": "<name>", ...} ("<name>.asset.json") that carries one
// object of a type the engine does not know. The layer that owns the type registers its decoder
// under the type's name; bundles and the resources folder then load the document as that object.
// References to other assets inside it are {"asset": name}, as in templates.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/assets/asset_decoders.h"
#include "engine/core/object.h"
#include "engine/status.h"

namespace engine {

inline constexpr std::string_view kDataAssetKind = "DataAsset";

// The base of every data asset type, so that loads by type find them under their kind.
class DataAsset : public Object {
    VANTROK_OBJECT(DataAsset, Object)
    DataAsset() = default;
};

// Whether an entry of the kind's type may be an object of the wanted type: its own type or a
// base of it (a data asset of a registered type). The loaded object still has to be checked.
bool KindMayHold(const TypeInfo* kindType, const TypeInfo& wanted);

// Makes the object from the whole document's text.
using DataAssetDecoder =
    std::function<Result<std::unique_ptr<Object>>(std::string_view json, const AssetResolver&)>;

// Registers (or replaces) the decoder of a type name. Main thread, before loading.
void RegisterDataAssetType(std::string typeName, DataAssetDecoder decoder);

// The document's "type": fails unless it is a JSON object with a string "type".
Result<std::string> DataAssetTypeOf(std::string_view json);

// Decodes with the registered decoder of the document's type.
Result<std::unique_ptr<Object>> DecodeDataAsset(std::string_view json,
                                                const AssetResolver& resolve);

} // namespace engine
