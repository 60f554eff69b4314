#pragma once
// Trails: the path an object took over the last `time` seconds, drawn as a strip that faces the
// camera, from startWidth and startColor at the object to endWidth and endColor at the oldest
// point. A point is added in the after-frame update when the object has moved minVertexDistance
// since the last one (the head follows the object every frame); points older than `time`
// seconds of scaled time go.

#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/render/renderer.h"

namespace engine {

class TrailRenderer : public Renderer {
    VANTROK_OBJECT(TrailRenderer, Renderer)
    TrailRenderer() = default;

    float time = 5;
    float startWidth = 1;
    float endWidth = 0;
    glm::vec4 startColor{1, 1, 1, 1};
    glm::vec4 endColor{1, 1, 1, 0};
    float minVertexDistance = 0.1f;
    bool emitting = true;
    // Destroys the object once the trail has no points left after having had some.
    bool autodestruct = false;

    // Forgets every point.
    void Clear();
    int positionCount() const { return int(m_points.size()); }
    glm::vec3 GetPosition(int index) const;

    void OnEnable() override;
    void LateUpdate() override;

    Bounds bounds() const override;
    void CollectBatches(const Camera& camera, std::vector<RenderBatch>& out) const override;

private:
    struct Point {
        glm::vec3 position;
        double time;
    };
    std::vector<Point> m_points; // oldest first
    bool m_hadPoints = false;
};

} // namespace engine
