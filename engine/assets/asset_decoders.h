#pragma once
// Assets from their kind and bytes, as bundles and the built-in resources folder hold them
// (docs/formats.md): templates (scene-file trees), textures, sprites, materials, bundle
// manifests, fonts, and text for anything else.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"

namespace engine {

class Object;
struct TypeInfo;

// Resolves {"asset": name} inside an asset being decoded; fails rather than giving null.
using AssetResolver = std::function<Result<Object*>(std::string_view name, const TypeInfo* wanted)>;

// A decoder for a kind that a library above the engine defines (the skeleton runtime's
// "SkeletonData"). `resolve` is empty when the caller only checks the bytes (the packer): the
// decoder then checks the references' form and resolves none.
using ExtraAssetDecoder = std::function<Result<std::unique_ptr<Object>>(
    const std::string& name, const std::vector<uint8_t>& bytes, const AssetResolver& resolve)>;
// Registers (or replaces) the decoder of a kind; main thread, at start-up.
void RegisterAssetDecoder(std::string kind, ExtraAssetDecoder decoder);
// The registered decoder of a kind; null when none is.
const ExtraAssetDecoder* FindAssetDecoder(std::string_view kind);

// One asset of the given kind named `name`; `where` names its source in messages.
Result<std::unique_ptr<Object>> DecodeAsset(std::string_view kind, const std::string& name,
                                            std::vector<uint8_t> bytes, const std::string& where,
                                            const AssetResolver& resolve);

} // namespace engine
