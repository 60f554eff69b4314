/*
 * Fills triangles straight into the 32-bit pixels of a target's surface, blending each covered
 * pixel with what is already there. RasterizeTriangles settles the drawable area once, then checks
 * each triangle's indices and positions, divides its attributes by depth and cuts it if it reaches
 * far outside the target. RasterTriangle tests pixel centres with integer edge functions, recovers
 * the attributes, samples the texture through Texels, applies the shading and writes the pixel.
 * Positions have y up while surface rows run from the top, so y is flipped where a row is
 * addressed. Nothing is kept between calls.
 */
#include "engine/render/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <SDL.h>
#include <glm/glm.hpp>

#include "engine/render/render_target.h"
#include "engine/render/texture.h"

namespace engine {

namespace {

// A borrowed view of a texture's surface, valid only while that surface lives. Null pixels mean no
// texture, and RasterTriangle then uses white instead of sampling.
struct Texels {
    const uint8_t* pixels = nullptr;
    int pitch = 0, width = 0, height = 0;

    // ARGB8888 in memory order b, g, r, a on little-endian machines; read through the word.
    glm::vec4 At(int x, int y) const {
        // Sample asks for neighbours past the border; clamping repeats the edge texel and keeps
        // the read inside the surface.
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        uint32_t p = *reinterpret_cast<const uint32_t*>(pixels + y * pitch + x * 4);
        return glm::vec4(float((p >> 16) & 0xff), float((p >> 8) & 0xff), float(p & 0xff),
                         float(p >> 24)) *
               (1.0f / 255.0f);
    }
    // uv with v up; rows are stored from the top.
    glm::vec4 Sample(glm::vec2 uv) const {
        // Texel centres lie at half positions, hence the 0.5: with width 4, u = 0.5 gives fx =
        // 1.5, an even mix of texels 1 and 2.
        const float fx = uv.x * float(width) - 0.5f, fy = (1.0f - uv.y) * float(height) - 0.5f;
        // Floor, not a cast: at u = 0, fx is -0.5 and must give texel -1 with weight 0.5, where a
        // cast would give texel 0 with a negative weight.
        const float x0 = std::floor(fx), y0 = std::floor(fy);
        const float tx = fx - x0, ty = fy - y0;
        const int ix = int(x0), iy = int(y0);
        const glm::vec4 top = glm::mix(At(ix, iy), At(ix + 1, iy), tx);
        const glm::vec4 bottom = glm::mix(At(ix, iy + 1), At(ix + 1, iy + 1), tx);
        return glm::mix(top, bottom, ty);
    }
};

// The rectangle holds its minimum in x, y and its maximum in z, w, limits included; an absent one
// accepts every point.
inline bool Inside(const std::optional<glm::vec4>& rect, glm::vec2 p) {
    return !rect || (p.x >= rect->x && p.x <= rect->z && p.y >= rect->y && p.y <= rect->w);
}

inline uint8_t ToByte(float v) {
    return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

} // namespace

namespace {

// Sub-pixel precision of the edge tests: positions in 1/256 pixel, edge values exact in 64 bits,
// so a shared edge gives both triangles the same values and each pixel goes to exactly one.
constexpr float kSubPixel = 256;
// Triangles are cut to a band this far around the target first, which keeps the fixed-point
// values small (a perspective triangle near the camera can reach far beyond the screen).
constexpr float kGuardBand = 2048;

struct Fixed {
    int64_t x, y;
};

// Rounds to the nearest sub-pixel: 10.5 becomes 2688, which is also the centre of pixel 10 (10 *
// 256 + 128).
inline Fixed ToFixed(glm::vec2 p) {
    return {int64_t(std::llround(p.x * kSubPixel)), int64_t(std::llround(p.y * kSubPixel))};
}

// Signed doubled area of (a, b, p) in sub-pixels: positive when p is left of a -> b (y up).
inline int64_t EdgeFixed(Fixed a, Fixed b, Fixed p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// For a counter-clockwise triangle (y up): left edges go down, top edges go left.
inline bool TopLeftFixed(Fixed from, Fixed to) {
    // Decides who owns a pixel centre lying exactly on an edge. Two triangles sharing an edge walk
    // it in opposite directions, so the test holds for just one of them.
    const int64_t dx = to.x - from.x, dy = to.y - from.y;
    return dy < 0 || (dy == 0 && dx < 0);
}

// A vertex as the cut sees it: the attributes divided by depth are linear on the screen.
struct ScreenVertex {
    glm::vec2 position;
    float invDepth;
    glm::vec2 uv, world; // divided by depth
    glm::vec4 color;     // divided by depth
};

// The division by depth must come before any cut or interpolation, since only the divided values
// may be mixed linearly on the screen. RasterTriangle multiplies the depth back in.
ScreenVertex ToScreen(const RasterVertex& v) {
    return {v.position, v.invDepth, v.uv * v.invDepth, v.world * v.invDepth, v.color * v.invDepth};
}

ScreenVertex Lerp(const ScreenVertex& a, const ScreenVertex& b, float t) {
    return {glm::mix(a.position, b.position, t), a.invDepth + (b.invDepth - a.invDepth) * t,
            glm::mix(a.uv, b.uv, t), glm::mix(a.world, b.world, t), glm::mix(a.color, b.color, t)};
}

// Pitch is in bytes. The bounds are in y-up pixels, and height is the full surface height, needed
// for the row flip even when the bounds are clipped.
struct Target {
    uint8_t* pixels;
    int pitch, height;
    int x0, y0, x1, y1; // drawable pixels, [x0, x1) x [y0, y1)
};

void RasterTriangle(const Target& target, const Shading& shading, const Texels& texels,
                    const ScreenVertex* a, const ScreenVertex* b, const ScreenVertex* c) {
    constexpr glm::vec3 kLuma(0.299f, 0.587f, 0.114f);
    Fixed p0 = ToFixed(a->position), p1 = ToFixed(b->position), p2 = ToFixed(c->position);
    int64_t area = EdgeFixed(p0, p1, p2);
    // A triangle without area covers no pixel and would divide by zero below.
    if (area == 0) {
        return;
    }
    // Either winding is drawn: swapping two corners makes the triangle counter-clockwise, as the
    // sign tests and TopLeftFixed need. Vertices and fixed positions must be swapped together.
    if (area < 0) {
        std::swap(b, c);
        std::swap(p1, p2);
        area = -area;
    }
    const int64_t minX = std::min({p0.x, p1.x, p2.x}), maxX = std::max({p0.x, p1.x, p2.x});
    const int64_t minY = std::min({p0.y, p1.y, p2.y}), maxY = std::max({p0.y, p1.y, p2.y});
    const int sub = int(kSubPixel);
    // Integer division rounds towards zero, so -300 / 256 gives -1 although the pixel is -2. The
    // extra pixel on each side covers this, and the edge tests reject what is too much.
    const int x0 = std::max(target.x0, int(minX / sub) - 1),
              x1 = std::min(target.x1 - 1, int(maxX / sub) + 1);
    const int y0 = std::max(target.y0, int(minY / sub) - 1),
              y1 = std::min(target.y1 - 1, int(maxY / sub) + 1);
    if (x0 > x1 || y0 > y1) {
        return;
    }
    const bool tl0 = TopLeftFixed(p1, p2), tl1 = TopLeftFixed(p2, p0), tl2 = TopLeftFixed(p0, p1);
    const ScreenVertex* v[3] = {a, b, c};
    const double inverseArea = 1.0 / double(area);
    for (int y = y0; y <= y1; ++y) {
        uint8_t* row = target.pixels + (target.height - 1 - y) * target.pitch;
        for (int x = x0; x <= x1; ++x) {
            const Fixed p{int64_t(x) * sub + sub / 2, int64_t(y) * sub + sub / 2};
            const int64_t w0 = EdgeFixed(p1, p2, p), w1 = EdgeFixed(p2, p0, p),
                          w2 = EdgeFixed(p0, p1, p);
            if (w0 < 0 || w1 < 0 || w2 < 0 || (w0 == 0 && !tl0) || (w1 == 0 && !tl1) ||
                (w2 == 0 && !tl2)) {
                continue;
            }
            // Each weight is the sub-triangle opposite a corner over the whole area, so the three
            // add up to 1.
            const float l0 = float(double(w0) * inverseArea), l1 = float(double(w1) * inverseArea),
                        l2 = float(double(w2) * inverseArea);
            // Halfway between inverse depths 1 and 0.5 the mean is 0.75; with u = 0 and 1 the
            // divided u is 0.25, so the true u is 0.25 / 0.75 = 1/3, nearer the close corner.
            const float depth =
                1.0f / (l0 * v[0]->invDepth + l1 * v[1]->invDepth + l2 * v[2]->invDepth);
            const glm::vec2 at = (l0 * v[0]->world + l1 * v[1]->world + l2 * v[2]->world) * depth;
            if (!Inside(shading.clipRect, at) || !Inside(shading.area, at)) {
                continue;
            }
            const glm::vec4 vc = (l0 * v[0]->color + l1 * v[1]->color + l2 * v[2]->color) * depth;
            glm::vec4 tex(1);
            if (texels.pixels != nullptr) {
                tex = texels.Sample((l0 * v[0]->uv + l1 * v[1]->uv + l2 * v[2]->uv) * depth);
            }
            // The texel fades between the dark tint and the full tint: a texel of 0.25 with white
            // tints and black = 0.2 gives 0.25 + 0.75 * 0.2 = 0.4.
            glm::vec3 rgb = glm::vec3(tex) * glm::vec3(shading.color) * glm::vec3(vc) +
                            (glm::vec3(1) - glm::vec3(tex)) * shading.black;
            const float alpha = std::clamp(tex.a * shading.color.a * vc.a, 0.0f, 1.0f);
            // Grey is applied after the tints and before blending, so the background keeps its
            // colour.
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
                // Opaque ignores the computed alpha and leaves the pixel fully covered.
                mixed = rgb;
                outAlpha = 1;
                break;
            case BlendMode::Additive:
                // The sum may pass 1 and is clamped by ToByte; the target's own alpha is kept.
                mixed = glm::vec3(dst) + rgb * alpha;
                outAlpha = dst.a;
                break;
            case BlendMode::Alpha:
            default:
                mixed = rgb * alpha + glm::vec3(dst) * (1 - alpha);
                // Coverage builds up: 0.5 over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
                outAlpha = alpha + dst.a * (1 - alpha);
                break;
            }
            out = (uint32_t(ToByte(outAlpha)) << 24) | (uint32_t(ToByte(mixed.r)) << 16) |
                  (uint32_t(ToByte(mixed.g)) << 8) | uint32_t(ToByte(mixed.b));
        }
    }
}

} // namespace

void RasterizeTriangles(RenderTarget& target, const Shading& shading,
                        std::span<const RasterVertex> vertices, std::span<const int> indices) {
    if (vertices.empty() || indices.size() < 3) {
        return;
    }
    // SDL may still hold queued drawing; it has to reach the surface before these pixels are read
    // and written, or it would land on top of them later.
    target.Flush();
    SDL_Surface* surface = target.Surface();
    const int width = surface->w, height = surface->h;
    // The drawable pixels: the target, within its clip (pixel centres inside are drawn).
    Target out{static_cast<uint8_t*>(surface->pixels), surface->pitch, height, 0, 0, width, height};
    if (const std::optional<Rect>& clip = target.clip()) {
        // Rounding picks pixels by their centres: a left limit of 10.4 starts at pixel 10 (centre
        // 10.5), one of 10.6 at pixel 11.
        out.x0 = std::max(out.x0, int(std::lround(clip->xMin())));
        out.x1 = std::min(out.x1, int(std::lround(clip->xMax())));
        out.y0 = std::max(out.y0, int(std::lround(clip->yMin())));
        out.y1 = std::min(out.y1, int(std::lround(clip->yMax())));
    }
    if (out.x0 >= out.x1 || out.y0 >= out.y1) {
        return;
    }
    Texels texels;
    if (shading.texture != nullptr && shading.texture->Surface() != nullptr) {
        SDL_Surface* t = shading.texture->Surface();
        texels = {static_cast<const uint8_t*>(t->pixels), t->pitch, t->w, t->h};
    }
    const float lo = -kGuardBand, hiX = float(width) + kGuardBand, hiY = float(height) + kGuardBand;
    auto inBand = [&](const glm::vec2& p) {
        return p.x >= lo && p.x <= hiX && p.y >= lo && p.y <= hiY;
    };
    std::vector<ScreenVertex> polygon;
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        const int ia = indices[i], ib = indices[i + 1], ic = indices[i + 2];
        if (ia < 0 || ib < 0 || ic < 0 || size_t(std::max({ia, ib, ic})) >= vertices.size()) {
            continue;
        }
        const RasterVertex& a = vertices[size_t(ia)];
        const RasterVertex& b = vertices[size_t(ib)];
        const RasterVertex& c = vertices[size_t(ic)];
        // One NaN or infinity makes the whole sum non-finite, so one test covers all six
        // coordinates before they are turned into integers.
        if (!std::isfinite(a.position.x + a.position.y + b.position.x + b.position.y +
                           c.position.x + c.position.y)) {
            continue;
        }
        polygon = {ToScreen(a), ToScreen(b), ToScreen(c)};
        if (!inBand(a.position) || !inBand(b.position) || !inBand(c.position)) {
            // One side of the band at a time: keep = signed distance inside (>= 0 is kept).
            auto cut = [&polygon](auto keep) {
                // Walks the corners in order and keeps the result convex and in the same winding.
                // If all corners are outside, the polygon becomes empty and the later cuts and the
                // fan do nothing.
                std::vector<ScreenVertex> kept;
                for (size_t k = 0; k < polygon.size(); ++k) {
                    const ScreenVertex& p = polygon[k];
                    const ScreenVertex& q = polygon[(k + 1) % polygon.size()];
                    const float dp = keep(p.position), dq = keep(q.position);
                    if (dp >= 0) {
                        kept.push_back(p);
                    }
                    // The signs differ here, so the divisor is not zero: distances 30 and -10 put
                    // the new corner at t = 0.75.
                    if ((dp >= 0) != (dq >= 0)) {
                        kept.push_back(Lerp(p, q, dp / (dp - dq)));
                    }
                }
                polygon = std::move(kept);
            };
            cut([lo](glm::vec2 p) { return p.x - lo; });
            cut([hiX](glm::vec2 p) { return hiX - p.x; });
            cut([lo](glm::vec2 p) { return p.y - lo; });
            cut([hiY](glm::vec2 p) { return hiY - p.y; });
        }
        // A triangle cut by four sides has up to seven corners; the fan from corner 0 turns n
        // corners into n - 2 triangles.
        for (size_t k = 1; k + 1 < polygon.size(); ++k) {
            RasterTriangle(out, shading, texels, &polygon[0], &polygon[k], &polygon[k + 1]);
        }
    }
}

} // namespace engine
