#pragma once
// Skeleton data as an engine asset (kind "SkeletonData", files "<name>.skeleton.json"): the
// checked data and the atlas image it names. Register() adds the decoder to the engine's asset
// decoders and the runtime's types to the type registry; the host calls it at start-up.

#include <memory>

#include "engine/assets/asset_types.h"
#include "engine/core/object.h"
#include "skeleton/skeleton_data.h"

namespace skeleton {

class SkeletonDataAsset final : public engine::Object {
    VANTROK_OBJECT(SkeletonDataAsset, engine::Object)
    SkeletonDataAsset() = default;
    SkeletonDataAsset(std::shared_ptr<const SkeletonData> data, engine::Texture2D* atlas);

    // Null for an empty asset.
    const std::shared_ptr<const SkeletonData>& data() const { return m_data; }
    // The atlas image; null when it is gone or the data names none.
    engine::Texture2D* atlasTexture() const { return m_atlas.Get(); }

    static void Register();

private:
    std::shared_ptr<const SkeletonData> m_data;
    engine::Ref<engine::Texture2D> m_atlas;
};

} // namespace skeleton
