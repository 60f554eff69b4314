/*
 * Turns the bytes of a mesh, animator controller or audio clip file into an object of the matching
 * type, handed back as a plain Object. The kind string picks the decoder, and a decoder's failure
 * status reaches the caller.
 */
#include "engine/assets/render_assets.h"

#include <fmt/format.h>

#include "engine/animation/animator_controller.h"
#include "engine/audio/audio_clip.h"
#include "engine/render/mesh.h"

namespace engine {

// Has to list the same kinds as the branches of DecodeRenderAsset; the match is case-sensitive.
bool IsRenderAssetKind(std::string_view kind) {
    return kind == "Mesh" || kind == "AnimatorController" || kind == "AudioClip";
}

namespace {
template <typename T>
Result<std::unique_ptr<Object>> AsObject(Result<std::unique_ptr<T>> decoded) {
    if (!decoded) {
        return decoded.status();
    }
    return std::unique_ptr<Object>(*std::move(decoded));
}
} // namespace

Result<std::unique_ptr<Object>> DecodeRenderAsset(std::string_view kind, std::string name,
                                                  std::vector<uint8_t> bytes) {
    // A view into bytes, not a copy, so it must not be read once the audio branch has moved bytes
    // away.
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (kind == "Mesh") {
        return AsObject(Mesh::FromJson(text, std::move(name)));
    }
    if (kind == "AnimatorController") {
        return AsObject(AnimatorController::FromJson(text, std::move(name)));
    }
    if (kind == "AudioClip") {
        return AsObject(AudioClip::Decode(std::move(bytes), std::move(name)));
    }
    return Status::Failure(fmt::format("'{}' is not a kind of render asset", kind));
}

} // namespace engine
