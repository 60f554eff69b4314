#pragma once
// Assets from their kind and bytes, as bundles and the built-in resources folder hold them
// (docs/formats.md): templates (scene-file trees), textures, sprites, materials, bundle
// manifests, fonts, and text for anything else.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Object;
struct TypeInfo;

// Resolves {"asset": name} inside an asset being decoded; nullptr with the reason in *error.
using AssetResolver =
    std::function<Object*(std::string_view name, const TypeInfo* wanted, std::string* error)>;

// One asset of the given kind named `name`; `where` names its source in messages. nullptr with
// the reason in *error.
std::unique_ptr<Object> DecodeAsset(std::string_view kind, const std::string& name,
                                    std::vector<uint8_t> bytes, const std::string& where,
                                    const AssetResolver& resolve, std::string* error);

} // namespace engine
