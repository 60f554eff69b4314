/*
 * Decodes skeleton files into SkeletonDataAsset objects. The decoder, registered by a static
 * initializer, parses the text, resolves the atlas image the data names and wraps both in an
 * asset; a failure in either step is returned in place of the asset.
 */
#include "skeleton/skeleton_asset.h"

#include <string_view>

#include "engine/assets/asset_decoders.h"
#include "engine/core/registry.h"
#include "skeleton/skeleton_rig.h"

namespace skeleton {

VANTROK_REGISTER_TYPE_NAMED(SkeletonDataAsset, "SkeletonData") {}

SkeletonDataAsset::SkeletonDataAsset(std::shared_ptr<const SkeletonData> data,
                                     engine::Texture2D* atlas)
    : m_data(std::move(data)), m_atlas(atlas) {}

namespace {

void RegisterDecoder() {
    engine::RegisterAssetDecoder(
        "SkeletonData",
        [](const std::string& name, const std::vector<uint8_t>& bytes,
           const engine::AssetResolver& resolve) -> engine::Result<std::unique_ptr<engine::Object>> {
            std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            auto data = SkeletonData::FromJson(text, name);
            if (!data) {
                return data.status();
            }
            engine::Texture2D* atlas = nullptr;
            // Without a resolver, or when the data names no texture, the asset still loads, with a
            // null atlas.
            if (resolve && !(*data)->atlas.texture.empty()) {
                auto texture = resolve((*data)->atlas.texture, &engine::Texture2D::StaticType());
                if (!texture) {
                    return engine::Status::Failure("atlas texture: " + texture.error());
                }
                atlas = engine::Cast<engine::Texture2D>(*texture);
            }
            return std::unique_ptr<engine::Object>(std::make_unique<SkeletonDataAsset>(
                std::shared_ptr<const SkeletonData>(*std::move(data)), atlas));
        });
}

// Programs that link the whole library (the packer) have the decoder without calling anything.
const bool kDecoderRegistered = (RegisterDecoder(), true);

} // namespace

// Calling this gives the linker a reason to keep this object file, and with it the static
// registration, when the library is linked as an archive.
void SkeletonDataAsset::Register() {
    (void)kDecoderRegistered;
    (void)SkeletonDataAsset::StaticType();
    (void)SkeletonRig::StaticType();
    (void)SkeletonRigGraphic::StaticType();
}

} // namespace skeleton
