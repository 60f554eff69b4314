#pragma once
// Which asset kind a content file is, by its name: shared by the packer (which writes the kind
// into the bundle index) and the built-in resources folder (which reads loose files).

#include <string>
#include <string_view>

namespace engine {

struct AssetKindRule {
    std::string_view suffix; // lower case, matched case-insensitively
    std::string_view kind;
    bool json; // a JSON document that may name other assets ({"asset": ...})
};

inline constexpr AssetKindRule kAssetKindRules[] = {
    {".prefab.json", "GameObject", true},
    {".mat.json", "Material", true},
    {".sprite.json", "Sprite", true},
    {".mesh.json", "Mesh", true},
    {".controller.json", "AnimatorController", true},
    {".asset.json", "DataAsset", true}, // engine/assets/data_asset.h
    // Read by the skeleton runtime, which registers its decoder (engine/assets/asset_decoders.h).
    {".skeleton.json", "SkeletonData", true},
    {".png", "Texture2D", false},
    {".ttf", "Font", false},
    {".otf", "Font", false},
    {".wav", "AudioClip", false},
    {".ogg", "AudioClip", false},
    {".mp3", "AudioClip", false},
};
inline constexpr std::string_view kTextAssetKind = "TextAsset";

// The rule for a file name, or nullptr for a "TextAsset" (any other file).
const AssetKindRule* AssetKindOf(std::string_view fileName);
// The file name without its kind suffix ("Hero.prefab.json" -> "Hero", "us.txt" -> "us",
// "LICENSE" -> "LICENSE"): the asset's name in a bundle and in the resources folder.
std::string AssetNameOf(std::string_view fileName);

} // namespace engine
