#pragma once
// Shaders on this machine: a material's shader name picks how its pixels blend, and every shader
// honours the same properties (a property the material and the renderer's overrides lack has no
// effect):
//
//   "_Color"        main colour, multiplied with the texture and the vertex colours
//   "_MainTex"      main texture (a sprite's texture stands in for it)
//   "_Black"        dark tint: rgb += (1 - texture rgb) * _Black.rgb (tinted skeletons)
//   "_GrayPhase"    0 to 1: how far the colour goes to its grey (luma) value
//   "_ClipRect"     (x0, y0, x1, y1) in world space; with "_UseClipRect" = 1, nothing is drawn
//                   whose world position lies outside (UI masks clip effects with it)
//   "_Area"         (x0, y0, x1, y1) in world space: nothing is drawn outside (effect clipping)
//
// Blending by name: a name holding "Additive" adds (src * alpha), one holding "Opaque" or
// starting with "Unlit/Color" or "Unlit/Texture" replaces the pixel, anything else blends by
// alpha. Materials are unlit; lights change nothing.

#include <optional>
#include <string_view>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace engine {

class Material;
class MaterialPropertyBlock;
class Texture;

enum class BlendMode { Alpha, Additive, Opaque };

BlendMode BlendModeOf(std::string_view shaderName);

// What a draw of one material (with a renderer's overrides) does to each pixel.
struct Shading {
    const Texture* texture = nullptr;
    glm::vec4 color{1};
    glm::vec3 black{0};
    float gray = 0;
    std::optional<glm::vec4> clipRect;
    std::optional<glm::vec4> area;
    BlendMode blend = BlendMode::Alpha;
};

// The shading of material (null: plain white, alpha-blended) under block (may be null); texture,
// when set, replaces the main texture.
Shading ResolveShading(const Material* material, const MaterialPropertyBlock* block,
                       const Texture* texture);

} // namespace engine
