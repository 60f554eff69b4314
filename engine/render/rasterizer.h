#pragma once
// The world's triangles into a RenderTarget's pixels: a scanline rasterizer beside SDL's, for
// what SDL's renderer cannot do in software: texture coordinates that follow perspective, and
// per-pixel shading (shader.h: tints, grey, the dark tint, world-space clip rectangles, additive
// blending). Pixel centres inside a triangle are drawn (a shared edge belongs to one of its two
// triangles, so a quad is never blended twice along its diagonal); the target's clip rectangle
// holds as for SDL's drawing. Textures are sampled bilinearly, clamped at their edges.

#include <span>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/render/shader.h"

namespace engine {

class RenderTarget;

struct RasterVertex {
    glm::vec2 position{0}; // screen pixels, y up
    // 1 / view depth under perspective (attributes are interpolated divided by it), 1 otherwise.
    float invDepth = 1;
    glm::vec2 uv{0};
    glm::vec4 color{1};
    glm::vec2 world{0}; // world x and y, for the clip rectangles
};

// Three indices a triangle; indices outside vertices are skipped.
void RasterizeTriangles(RenderTarget& target, const Shading& shading,
                        std::span<const RasterVertex> vertices, std::span<const int> indices);

} // namespace engine
