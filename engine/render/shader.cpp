/*
 * Flattens a material and a renderer's overrides into the Shading record for one draw.
 * ResolveShading fetches each property through Lookup, which asks the block first and the material
 * second; where neither holds a value of the wanted type, the record keeps its default. The blend
 * mode comes from the material's shader name alone, so a block cannot change it.
 */
#include "engine/render/shader.h"

#include <algorithm>

#include "engine/assets/asset_types.h"
#include "engine/render/material_property_block.h"

namespace engine {

BlendMode BlendModeOf(std::string_view shaderName) {
    // Tested first, so a name holding both "Additive" and "Opaque" adds.
    if (shaderName.find("Additive") != std::string_view::npos) {
        return BlendMode::Additive;
    }
    if (shaderName.find("Opaque") != std::string_view::npos ||
        shaderName.starts_with("Unlit/Color") || shaderName.starts_with("Unlit/Texture")) {
        return BlendMode::Opaque;
    }
    return BlendMode::Alpha;
}

namespace {

// The block's value when it has one of that kind, else the material's.
template <typename T>
const T* Lookup(const Material* material, const MaterialPropertyBlock* block,
                const std::string& name) {
    if (block != nullptr) {
        if (const T* value = block->Find<T>(name)) {
            return value;
        }
    }
    if (material != nullptr) {
        auto it = material->properties().find(name);
        if (it != material->properties().end()) {
            // Null when the material holds the name with another type, so a mismatch reads as
            // absent.
            return std::get_if<T>(&it->second);
        }
    }
    return nullptr;
}

} // namespace

Shading ResolveShading(const Material* material, const MaterialPropertyBlock* block,
                       const Texture* texture) {
    Shading shading;
    if (material != nullptr) {
        shading.blend = BlendModeOf(material->shader());
    }
    if (const glm::vec4* color = Lookup<glm::vec4>(material, block, "_Color")) {
        shading.color = *color;
    }
    if (const glm::vec4* black = Lookup<glm::vec4>(material, block, "_Black")) {
        shading.black = glm::vec3(*black);
    }
    if (const float* gray = Lookup<float>(material, block, "_GrayPhase")) {
        shading.gray = std::clamp(*gray, 0.0f, 1.0f);
    }
    const float* useClip = Lookup<float>(material, block, "_UseClipRect");
    const glm::vec4* clip = Lookup<glm::vec4>(material, block, "_ClipRect");
    // A flag without a rectangle, or a rectangle without the flag, leaves clipRect empty.
    if (useClip != nullptr && *useClip >= 0.5f && clip != nullptr) {
        shading.clipRect = *clip;
    }
    if (const glm::vec4* area = Lookup<glm::vec4>(material, block, "_Area")) {
        shading.area = *area;
    }
    shading.texture = texture;
    if (shading.texture == nullptr) {
        // A block's "_MainTex" that refers to no asset still hides the material's, and texture
        // stays null. Shading holds a plain pointer, which keeps no texture alive.
        if (const Ref<Texture2D>* main = Lookup<Ref<Texture2D>>(material, block, "_MainTex")) {
            if (const Texture2D* asset = main->Get()) {
                shading.texture = asset->texture().get();
            }
        }
    }
    return shading;
}

} // namespace engine
