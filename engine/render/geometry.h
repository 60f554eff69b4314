#pragma once
// Plain value types shared by drawing, layout and input: rectangles and colours.
// Screen and canvas coordinates are pixels with the origin at the lower-left corner, y up.

#include <algorithm>
#include <cstdint>

#include <glm/vec2.hpp>

namespace engine {

struct Rect {
    float x = 0;     // left edge
    float y = 0;     // bottom edge
    float width = 0; // may be negative when a layout is over-constrained
    float height = 0;

    static Rect MinMax(float xMin, float yMin, float xMax, float yMax) {
        return {xMin, yMin, xMax - xMin, yMax - yMin};
    }
    float xMin() const { return std::min(x, x + width); }
    float xMax() const { return std::max(x, x + width); }
    float yMin() const { return std::min(y, y + height); }
    float yMax() const { return std::max(y, y + height); }
    glm::vec2 min() const { return {x, y}; }
    glm::vec2 max() const { return {x + width, y + height}; }
    glm::vec2 size() const { return {width, height}; }
    glm::vec2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    // Edges inclusive, so that a point on the border of two touching rectangles hits both.
    bool Contains(glm::vec2 p) const {
        return p.x >= xMin() && p.x <= xMax() && p.y >= yMin() && p.y <= yMax();
    }
    bool IsEmpty() const { return xMax() <= xMin() || yMax() <= yMin(); }
    // The common area; an empty rectangle when they do not overlap.
    Rect Intersect(const Rect& o) const {
        float x0 = std::max(xMin(), o.xMin()), y0 = std::max(yMin(), o.yMin());
        float x1 = std::min(xMax(), o.xMax()), y1 = std::min(yMax(), o.yMax());
        if (x1 < x0 || y1 < y0)
            return {x0, y0, 0, 0};
        return MinMax(x0, y0, x1, y1);
    }
    bool operator==(const Rect&) const = default;
};

// Linear colour components from 0 to 1.
struct Color {
    float r = 1, g = 1, b = 1, a = 1;

    static constexpr Color White() { return {1, 1, 1, 1}; }
    static constexpr Color Black() { return {0, 0, 0, 1}; }
    static constexpr Color Clear() { return {0, 0, 0, 0}; }
    Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
    Color WithAlpha(float alpha) const { return {r, g, b, alpha}; }
    // 0xRRGGBBAA.
    static constexpr Color FromRgba(uint32_t rgba) {
        return {float((rgba >> 24) & 0xff) / 255.0f, float((rgba >> 16) & 0xff) / 255.0f,
                float((rgba >> 8) & 0xff) / 255.0f, float(rgba & 0xff) / 255.0f};
    }
    bool operator==(const Color&) const = default;
};

} // namespace engine
