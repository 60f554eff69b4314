#pragma once
// Meshes for the image types: simple (optionally keeping the sprite's aspect), sliced (nine
// parts, borders unscaled), tiled and filled (horizontal, vertical and the three radial kinds).
// Positions come out in the image's local rectangle space; the caller transforms them.

#include <vector>

#include "engine/render/render_target.h"
#include "engine/render/texture.h"

namespace engine {

enum class ImageType { Simple, Sliced, Tiled, Filled };
enum class FillMethod { Horizontal, Vertical, Radial90, Radial180, Radial360 };

// Fill origins per method: Horizontal 0 left, 1 right; Vertical 0 bottom, 1 top;
// Radial90 0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right;
// Radial180 and Radial360 0 bottom, 1 left, 2 top, 3 right.
struct ImageMeshSettings {
    ImageType type = ImageType::Simple;
    FillMethod fillMethod = FillMethod::Radial360;
    int fillOrigin = 0;
    float fillAmount = 1;
    bool fillClockwise = true;
    bool fillCenter = true;
    bool preserveAspect = false;
    // Sprite pixels per layout unit: a canvas's reference pixels per unit over the sprite's.
    float borderScale = 1;
};

struct Mesh2D {
    std::vector<Vertex2D> vertices;
    std::vector<int> indices;

    void AddQuad(glm::vec2 min, glm::vec2 max, glm::vec2 uvMin, glm::vec2 uvMax, Color color);
    void Clear() {
        vertices.clear();
        indices.clear();
    }
};

// Appends the image's triangles to mesh. A null sprite draws the plain colour over the rect.
void BuildImageMesh(const Sprite* sprite, const Rect& rect, Color color,
                    const ImageMeshSettings& settings, Mesh2D& mesh);

} // namespace engine
