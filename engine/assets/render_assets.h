#pragma once
// Decoding of the assets that rendering, animation and sound define (meshes, animator
// controllers, audio clips): shared by the asset decoders and the packer, which checks them
// before it packs them.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"

namespace engine {

class Object;

// True for the kinds DecodeRenderAsset reads.
bool IsRenderAssetKind(std::string_view kind);
// The asset of that kind from its file's bytes, named `name`.
Result<std::unique_ptr<Object>> DecodeRenderAsset(std::string_view kind, std::string name,
                                                  std::vector<uint8_t> bytes);

} // namespace engine
