#include "engine/render/rasterizer.h"

#include <algorithm>
#include <cmath>

#include <SDL.h>
#include <glm/glm.hpp>

#include "engine/render/render_target.h"
#include "engine/render/texture.h"

namespace engine {

namespace {

// Signed doubled area of (a, b, p): positive when p is left of a -> b (y up).
inline float Edge(glm::vec2 a, glm::vec2 b, glm::vec2 p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// For a counter-clockwise triangle (y up): left edges go down, top edges go left.
inline bool TopLeft(glm::vec2 from, glm::vec2 to) {
    const float dx = to.x - from.x, dy = to.y - from.y;
    return dy < 0 || (dy == 0 && dx < 0);
}

struct Texels {
    const uint8_t* pixels = nullptr;
    int pitch = 0, width = 0, height = 0;

    // ARGB8888 in memory order b, g, r, a on little-endian machines; read through the word.
    glm::vec4 At(int x, int y) const {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        uint32_t p = *reinterpret_cast<const uint32_t*>(pixels + y * pitch + x * 4);
        return glm::vec4(float((p >> 16) & 0xff), float((p >> 8) & 0xff), float(p & 0xff),
                         float(p >> 24)) *
               (1.0f / 255.0f);
    }
    // uv with v up; rows are stored from the top.
    glm::vec4 Sample(glm::vec2 uv) const {
        const float fx = uv.x * float(width) - 0.5f, fy = (1.0f - uv.y) * float(height) - 0.5f;
        const float x0 = std::floor(fx), y0 = std::floor(fy);
        const float tx = fx - x0, ty = fy - y0;
        const int ix = int(x0), iy = int(y0);
        const glm::vec4 top = glm::mix(At(ix, iy), At(ix + 1, iy), tx);
        const glm::vec4 bottom = glm::mix(At(ix, iy + 1), At(ix + 1, iy + 1), tx);
        return glm::mix(top, bottom, ty);
    }
};

inline bool Inside(const std::optional<glm::vec4>& rect, glm::vec2 p) {
    return !rect || (p.x >= rect->x && p.x <= rect->z && p.y >= rect->y && p.y <= rect->w);
}

inline uint8_t ToByte(float v) {
    return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

} // namespace

void RasterizeTriangles(RenderTarget& target, const Shading& shading,
                        std::span<const RasterVertex> vertices, std::span<const int> indices) {
    if (vertices.empty() || indices.size() < 3) {
        return;
    }
    target.Flush();
    SDL_Surface* surface = target.Surface();
    const int width = surface->w, height = surface->h;
    // The drawable pixels: the target, within its clip (pixel centres inside are drawn).
    int clipX0 = 0, clipY0 = 0, clipX1 = width, clipY1 = height;
    if (const std::optional<Rect>& clip = target.clip()) {
        clipX0 = std::max(clipX0, int(std::lround(clip->xMin())));
        clipX1 = std::min(clipX1, int(std::lround(clip->xMax())));
        clipY0 = std::max(clipY0, int(std::lround(clip->yMin())));
        clipY1 = std::min(clipY1, int(std::lround(clip->yMax())));
    }
    if (clipX0 >= clipX1 || clipY0 >= clipY1) {
        return;
    }
    Texels texels;
    if (shading.texture != nullptr && shading.texture->Surface() != nullptr) {
        SDL_Surface* t = shading.texture->Surface();
        texels = {static_cast<const uint8_t*>(t->pixels), t->pitch, t->w, t->h};
    }
    auto* pixels = static_cast<uint8_t*>(surface->pixels);
    const int pitch = surface->pitch;
    constexpr glm::vec3 kLuma(0.299f, 0.587f, 0.114f);

    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        const int ia = indices[i], ib = indices[i + 1], ic = indices[i + 2];
        if (ia < 0 || ib < 0 || ic < 0 || size_t(std::max({ia, ib, ic})) >= vertices.size()) {
            continue;
        }
        const RasterVertex* v[3] = {&vertices[size_t(ia)], &vertices[size_t(ib)],
                                    &vertices[size_t(ic)]};
        float area = Edge(v[0]->position, v[1]->position, v[2]->position);
        if (!std::isfinite(area) || std::abs(area) < 1e-12f) {
            continue;
        }
        if (area < 0) {
            std::swap(v[1], v[2]);
            area = -area;
        }
        const glm::vec2 p0 = v[0]->position, p1 = v[1]->position, p2 = v[2]->position;
        const float minX = std::min({p0.x, p1.x, p2.x}), maxX = std::max({p0.x, p1.x, p2.x});
        const float minY = std::min({p0.y, p1.y, p2.y}), maxY = std::max({p0.y, p1.y, p2.y});
        const int x0 = std::max(clipX0, int(std::floor(minX))),
                  x1 = std::min(clipX1 - 1, int(std::ceil(maxX)));
        const int y0 = std::max(clipY0, int(std::floor(minY))),
                  y1 = std::min(clipY1 - 1, int(std::ceil(maxY)));
        if (x0 > x1 || y0 > y1) {
            continue;
        }
        const bool tl0 = TopLeft(p1, p2), tl1 = TopLeft(p2, p0), tl2 = TopLeft(p0, p1);
        // Attributes divided by depth, interpolated linearly on the screen.
        const float iw[3] = {v[0]->invDepth, v[1]->invDepth, v[2]->invDepth};
        glm::vec2 uv[3], world[3];
        glm::vec4 color[3];
        for (int k = 0; k < 3; ++k) {
            uv[k] = v[k]->uv * iw[k];
            world[k] = v[k]->world * iw[k];
            color[k] = v[k]->color * iw[k];
        }
        const float inverseArea = 1.0f / area;
        for (int y = y0; y <= y1; ++y) {
            uint8_t* row = pixels + (height - 1 - y) * pitch;
            const float py = float(y) + 0.5f;
            for (int x = x0; x <= x1; ++x) {
                const glm::vec2 p(float(x) + 0.5f, py);
                const float w0 = Edge(p1, p2, p), w1 = Edge(p2, p0, p), w2 = Edge(p0, p1, p);
                if (w0 < 0 || w1 < 0 || w2 < 0 || (w0 == 0 && !tl0) || (w1 == 0 && !tl1) ||
                    (w2 == 0 && !tl2)) {
                    continue;
                }
                const float l0 = w0 * inverseArea, l1 = w1 * inverseArea, l2 = w2 * inverseArea;
                const float depth = 1.0f / (l0 * iw[0] + l1 * iw[1] + l2 * iw[2]);
                const glm::vec2 at = (l0 * world[0] + l1 * world[1] + l2 * world[2]) * depth;
                if (!Inside(shading.clipRect, at) || !Inside(shading.area, at)) {
                    continue;
                }
                const glm::vec4 vc = (l0 * color[0] + l1 * color[1] + l2 * color[2]) * depth;
                glm::vec4 tex(1);
                if (texels.pixels != nullptr) {
                    tex = texels.Sample((l0 * uv[0] + l1 * uv[1] + l2 * uv[2]) * depth);
                }
                glm::vec3 rgb = glm::vec3(tex) * glm::vec3(shading.color) * glm::vec3(vc) +
                                (glm::vec3(1) - glm::vec3(tex)) * shading.black;
                const float alpha = std::clamp(tex.a * shading.color.a * vc.a, 0.0f, 1.0f);
                if (shading.gray > 0) {
                    rgb = glm::mix(rgb, glm::vec3(glm::dot(rgb, kLuma)), shading.gray);
                }
                uint32_t& out = *reinterpret_cast<uint32_t*>(row + x * 4);
                const glm::vec4 dst = glm::vec4(float((out >> 16) & 0xff), float((out >> 8) & 0xff),
                                                float(out & 0xff), float(out >> 24)) *
                                      (1.0f / 255.0f);
                glm::vec3 mixed;
                float outAlpha;
                switch (shading.blend) {
                case BlendMode::Opaque:
                    mixed = rgb;
                    outAlpha = 1;
                    break;
                case BlendMode::Additive:
                    mixed = glm::vec3(dst) + rgb * alpha;
                    outAlpha = dst.a;
                    break;
                case BlendMode::Alpha:
                default:
                    mixed = rgb * alpha + glm::vec3(dst) * (1 - alpha);
                    outAlpha = alpha + dst.a * (1 - alpha);
                    break;
                }
                out = (uint32_t(ToByte(outAlpha)) << 24) | (uint32_t(ToByte(mixed.r)) << 16) |
                      (uint32_t(ToByte(mixed.g)) << 8) | uint32_t(ToByte(mixed.b));
            }
        }
    }
}

} // namespace engine
