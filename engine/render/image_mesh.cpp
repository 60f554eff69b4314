/*
 * Turns a sprite, a rectangle and fill settings into triangles appended to a Mesh2D.
 * BuildImageMesh picks a builder by image type; the builders get texture coordinates from UvOf and
 * emit quads through AddQuad, or a triangle fan for radial fills. Sliced and tiled images that
 * cannot be cut up fall back to one simple quad. Nothing here clears the mesh, so several images
 * can share one, and new indices are counted from the vertices already present.
 */
#include "engine/render/image_mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <glm/glm.hpp>

namespace engine {

namespace {

struct SpriteUv {
    glm::vec2 outerMin{0, 0}, outerMax{1, 1}; // the sprite's part of the texture
    glm::vec2 innerMin{0, 0}, innerMax{1, 1}; // inside the borders
};

// Divides pixel positions by the texture size; the border's x, y, z and w are its left, bottom,
// right and top. In a texture 64 wide, a sprite at x 16, 32 wide, with side borders of 8 has outer
// u from 0.25 to 0.75 and inner u from 0.375 to 0.625. Without a sprite or texture the full 0 to 1
// range is kept.
SpriteUv UvOf(const Sprite* sprite) {
    SpriteUv uv;
    if (!sprite || !sprite->texture)
        return uv;
    glm::vec2 texSize(float(sprite->texture->Width()), float(sprite->texture->Height()));
    glm::vec2 min(sprite->rect.x, sprite->rect.y);
    glm::vec2 max = min + sprite->Size();
    uv.outerMin = min / texSize;
    uv.outerMax = max / texSize;
    uv.innerMin = (min + glm::vec2(sprite->border.x, sprite->border.y)) / texSize;
    uv.innerMax = (max - glm::vec2(sprite->border.z, sprite->border.w)) / texSize;
    return uv;
}

glm::vec2 Lerp(glm::vec2 a, glm::vec2 b, glm::vec2 t) {
    return a + (b - a) * t;
}

void BuildSimple(const Sprite* sprite, Rect rect, Color color, const ImageMeshSettings& s,
                 Mesh2D& mesh) {
    SpriteUv uv = UvOf(sprite);
    // Shrinks the side that is too long and centres the result: a square sprite in a 200 by 100
    // rectangle has aspects 1 and 2, so the width becomes 100 and x moves right by 50.
    if (s.preserveAspect && sprite && sprite->rect.width > 0 && sprite->rect.height > 0) {
        float spriteAspect = sprite->rect.width / sprite->rect.height;
        float rectAspect = rect.width / rect.height;
        if (rectAspect > spriteAspect) {
            float w = rect.height * spriteAspect;
            rect = {rect.x + (rect.width - w) * 0.5f, rect.y, w, rect.height};
        } else {
            float h = rect.width / spriteAspect;
            rect = {rect.x, rect.y + (rect.height - h) * 0.5f, rect.width, h};
        }
    }
    mesh.AddQuad(rect.min(), rect.max(), uv.outerMin, uv.outerMax, color);
}

// Four x and four y lines cut the rectangle into nine cells: corners keep the border size, edges
// stretch along one axis and the centre along both. The lines run from xMin to xMax, so a negative
// size is normalised here, while BuildSimple mirrors it.
void BuildSliced(const Sprite* sprite, const Rect& rect, Color color, const ImageMeshSettings& s,
                 Mesh2D& mesh) {
    if (!sprite || !sprite->HasBorder()) {
        BuildSimple(sprite, rect, color, s, mesh);
        return;
    }
    SpriteUv uv = UvOf(sprite);
    // Converts border pixels to layout units: a 10 pixel border at scale 2 is 5 units wide. The
    // lower limit avoids dividing by zero.
    glm::vec4 b = sprite->border / std::max(s.borderScale, 1e-6f);
    // Borders that do not fit shrink together, keeping their proportion.
    float w = std::abs(rect.width), h = std::abs(rect.height);
    // Borders of 30 and 30 in a width of 40 give k = 2/3 and become 20 and 20. Without this the
    // inner lines would cross.
    if (b.x + b.z > w && b.x + b.z > 0) {
        float k = w / (b.x + b.z);
        b.x *= k;
        b.z *= k;
    }
    if (b.y + b.w > h && b.y + b.w > 0) {
        float k = h / (b.y + b.w);
        b.y *= k;
        b.w *= k;
    }
    const float xs[4] = {rect.xMin(), rect.xMin() + b.x, rect.xMax() - b.z, rect.xMax()};
    const float ys[4] = {rect.yMin(), rect.yMin() + b.y, rect.yMax() - b.w, rect.yMax()};
    const float us[4] = {uv.outerMin.x, uv.innerMin.x, uv.innerMax.x, uv.outerMax.x};
    const float vs[4] = {uv.outerMin.y, uv.innerMin.y, uv.innerMax.y, uv.outerMax.y};
    for (int iy = 0; iy < 3; ++iy) {
        for (int ix = 0; ix < 3; ++ix) {
            if (ix == 1 && iy == 1 && !s.fillCenter)
                continue;
            // Cells without area are dropped, such as the column of a side that has no border.
            if (xs[ix + 1] <= xs[ix] || ys[iy + 1] <= ys[iy])
                continue;
            mesh.AddQuad({xs[ix], ys[iy]}, {xs[ix + 1], ys[iy + 1]}, {us[ix], vs[iy]},
                         {us[ix + 1], vs[iy + 1]}, color);
        }
    }
}

void BuildTiled(const Sprite* sprite, const Rect& rect, Color color, const ImageMeshSettings& s,
                Mesh2D& mesh) {
    if (!sprite || sprite->rect.width <= 0 || sprite->rect.height <= 0) {
        BuildSimple(sprite, rect, color, s, mesh);
        return;
    }
    SpriteUv uv = UvOf(sprite);
    glm::vec2 tile = sprite->Size() / std::max(s.borderScale, 1e-6f);
    // Keep the vertex count bounded for tiny tiles on huge rectangles.
    constexpr int kMaxTiles = 4096;
    glm::vec2 count = glm::ceil(glm::vec2(std::abs(rect.width), std::abs(rect.height)) / tile);
    // Must come before the loops, which have no limit of their own. A grid of 100 by 41 tiles is
    // 4100, over the limit, and becomes a single stretched quad.
    if (count.x * count.y > kMaxTiles) {
        BuildSimple(sprite, rect, color, s, mesh);
        return;
    }
    for (float y = rect.yMin(); y < rect.yMax(); y += tile.y) {
        for (float x = rect.xMin(); x < rect.xMax(); x += tile.x) {
            glm::vec2 max(std::min(x + tile.x, rect.xMax()), std::min(y + tile.y, rect.yMax()));
            // Tiles start at the lower-left corner and the last ones are cropped, not squeezed:
            // with tiles 32 wide in a width of 100 the fourth column is 4 wide, so part.x is 0.125
            // and it shows the sprite's first eighth.
            glm::vec2 part = (max - glm::vec2(x, y)) / tile;
            mesh.AddQuad({x, y}, max, uv.outerMin, Lerp(uv.outerMin, uv.outerMax, part), color);
        }
    }
}

// The point where a ray from c at angle a leaves the unit square.
glm::vec2 ExitPoint(glm::vec2 c, float a) {
    glm::vec2 d(std::cos(a), std::sin(a));
    float t = std::numeric_limits<float>::max();
    // Directions nearly parallel to an axis are ignored for that axis. At 90 degrees the float
    // cosine is about -4e-8, not 0; from a centre at x = 0 that would give t = 0 and collapse the
    // rim point onto the centre.
    if (d.x > 1e-7f)
        t = std::min(t, (1 - c.x) / d.x);
    if (d.x < -1e-7f)
        t = std::min(t, -c.x / d.x);
    if (d.y > 1e-7f)
        t = std::min(t, (1 - c.y) / d.y);
    if (d.y < -1e-7f)
        t = std::min(t, -c.y / d.y);
    return glm::clamp(c + d * t, glm::vec2(0), glm::vec2(1));
}

// Works in a unit square that is stretched to the rectangle at the end, so 45 degrees from the
// middle points at a corner whatever the rectangle's shape. Angles are counter-clockwise from +x,
// and the angle list holds offsets from start along the fill direction. Radial360 from the top,
// clockwise, with amount 0.25 starts at 90 degrees; the top-right corner lies at offset 45, so the
// offsets 0, 45 and 90 give two triangles.
void BuildRadial(const Sprite* sprite, const Rect& rect, Color color, const ImageMeshSettings& s,
                 Mesh2D& mesh) {
    constexpr float kDeg = std::numbers::pi_v<float> / 180.0f;
    const int origin = std::clamp(s.fillOrigin, 0, 3);
    glm::vec2 center;
    float start = 0, sweep = 0;
    switch (s.fillMethod) {
    case FillMethod::Radial90: {
        static constexpr glm::vec2 kCenters[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        static constexpr float kClockwiseStart[4] = {90, 0, -90, 180};
        center = kCenters[origin];
        // The counter-clockwise start is the other end of the same wedge: for origin 0 the fill
        // runs from 90 down to 0, or from 0 up to 90.
        start = s.fillClockwise ? kClockwiseStart[origin] : kClockwiseStart[origin] - 90;
        sweep = 90;
        break;
    }
    case FillMethod::Radial180: {
        static constexpr glm::vec2 kCenters[4] = {{0.5f, 0}, {0, 0.5f}, {0.5f, 1}, {1, 0.5f}};
        static constexpr float kClockwiseStart[4] = {180, 90, 0, -90};
        center = kCenters[origin];
        start = s.fillClockwise ? kClockwiseStart[origin] : kClockwiseStart[origin] + 180;
        sweep = 180;
        break;
    }
    default: {
        static constexpr float kStart[4] = {-90, 180, 90, 0};
        center = {0.5f, 0.5f};
        start = kStart[origin];
        sweep = 360;
        break;
    }
    }
    const float amount = std::clamp(s.fillAmount, 0.0f, 1.0f);
    const float total = sweep * amount * kDeg;
    const float sign = s.fillClockwise ? -1.0f : 1.0f;
    start *= kDeg;
    if (total <= 0)
        return;
    // The fan's rim: its two ends and every square corner in between, so that each rim segment
    // runs along one edge and the fan covers exactly the filled part.
    std::vector<float> angles{0.0f, total};
    static constexpr glm::vec2 kCorners[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (glm::vec2 corner : kCorners) {
        glm::vec2 d = corner - center;
        // The centre of a Radial90 fill is itself a corner and has no direction from the centre.
        if (glm::dot(d, d) < 1e-8f)
            continue;
        float phi = (std::atan2(d.y, d.x) - start) * sign;
        phi = std::fmod(phi, 2 * std::numbers::pi_v<float>);
        if (phi < 0)
            phi += 2 * std::numbers::pi_v<float>;
        // The margin keeps a corner that coincides with either end of the fan from adding a sliver
        // triangle.
        if (phi > 1e-5f && phi < total - 1e-5f)
            angles.push_back(phi);
    }
    std::sort(angles.begin(), angles.end());
    SpriteUv uv = UvOf(sprite);
    auto vertex = [&](glm::vec2 n) {
        Vertex2D v;
        v.position = {rect.x + n.x * rect.width, rect.y + n.y * rect.height};
        v.color = color;
        v.uv = Lerp(uv.outerMin, uv.outerMax, n);
        mesh.vertices.push_back(v);
        return int(mesh.vertices.size()) - 1;
    };
    int c = vertex(center);
    int prev = vertex(ExitPoint(center, start + sign * angles[0]));
    for (size_t i = 1; i < angles.size(); ++i) {
        int next = vertex(ExitPoint(center, start + sign * angles[i]));
        mesh.indices.insert(mesh.indices.end(), {c, prev, next});
        prev = next;
    }
}

void BuildFilled(const Sprite* sprite, const Rect& rect, Color color, const ImageMeshSettings& s,
                 Mesh2D& mesh) {
    const float amount = std::clamp(s.fillAmount, 0.0f, 1.0f);
    if (amount <= 0)
        return;
    if (s.fillMethod != FillMethod::Horizontal && s.fillMethod != FillMethod::Vertical) {
        BuildRadial(sprite, rect, color, s, mesh);
        return;
    }
    SpriteUv uv = UvOf(sprite);
    glm::vec2 n0(0, 0), n1(1, 1); // the filled part, in rect-relative units
    const int axis = s.fillMethod == FillMethod::Horizontal ? 0 : 1;
    // Both the position and the texture range are cut, so the sprite is uncovered rather than
    // squeezed: origin 1 with amount 0.25 keeps the part from 0.75 to 1.
    if (s.fillOrigin == 1)
        n0[axis] = 1 - amount;
    else
        n1[axis] = amount;
    glm::vec2 min(rect.x, rect.y), size(rect.width, rect.height);
    mesh.AddQuad(min + size * n0, min + size * n1, Lerp(uv.outerMin, uv.outerMax, n0),
                 Lerp(uv.outerMin, uv.outerMax, n1), color);
}

} // namespace

// The two triangles share the diagonal from min to max and run clockwise, with y up, when max
// exceeds min on both axes.
void Mesh2D::AddQuad(glm::vec2 min, glm::vec2 max, glm::vec2 uvMin, glm::vec2 uvMax, Color color) {
    const int base = int(vertices.size());
    vertices.push_back({{min.x, min.y}, color, {uvMin.x, uvMin.y}});
    vertices.push_back({{min.x, max.y}, color, {uvMin.x, uvMax.y}});
    vertices.push_back({{max.x, max.y}, color, {uvMax.x, uvMax.y}});
    vertices.push_back({{max.x, min.y}, color, {uvMax.x, uvMin.y}});
    indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

// The preserveAspect setting is applied only by BuildSimple, so sliced and tiled images follow it
// only when they fall back to that.
void BuildImageMesh(const Sprite* sprite, const Rect& rect, Color color,
                    const ImageMeshSettings& settings, Mesh2D& mesh) {
    switch (settings.type) {
    case ImageType::Simple:
        BuildSimple(sprite, rect, color, settings, mesh);
        break;
    case ImageType::Sliced:
        BuildSliced(sprite, rect, color, settings, mesh);
        break;
    case ImageType::Tiled:
        BuildTiled(sprite, rect, color, settings, mesh);
        break;
    case ImageType::Filled:
        BuildFilled(sprite, rect, color, settings, mesh);
        break;
    }
}

} // namespace engine
