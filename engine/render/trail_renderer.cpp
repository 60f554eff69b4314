/*
 * Records where an object has been and turns that history into a ribbon of triangles facing the
 * camera. LateUpdate first drops expired points from m_points and then appends the current
 * position, which keeps the list ordered by time. bounds and CollectBatches only read that list,
 * and both add the object's live position so that the ribbon reaches the object between recorded
 * points.
 */
#include "engine/render/trail_renderer.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/render/camera.h"

namespace engine {

VANTROK_REGISTER_TYPE(TrailRenderer) {
    type.Field("time", &TrailRenderer::time)
        .Field("startWidth", &TrailRenderer::startWidth)
        .Field("endWidth", &TrailRenderer::endWidth)
        .Field("startColor", &TrailRenderer::startColor, FieldKind::Color)
        .Field("endColor", &TrailRenderer::endColor, FieldKind::Color)
        .Field("minVertexDistance", &TrailRenderer::minVertexDistance)
        .Field("emitting", &TrailRenderer::emitting)
        .Field("autodestruct", &TrailRenderer::autodestruct);
}

void TrailRenderer::Clear() {
    m_points.clear();
}

glm::vec3 TrailRenderer::GetPosition(int index) const {
    return index >= 0 && index < positionCount() ? m_points[size_t(index)].position : glm::vec3(0);
}

void TrailRenderer::OnEnable() {
    Renderer::OnEnable();
    m_points.clear();
    // Without this reset, a trail enabled again with emitting off would have an empty list and a
    // set flag, and autodestruct would destroy the object on the next update.
    m_hadPoints = false;
}

void TrailRenderer::LateUpdate() {
    const double now = Time::time();
    std::erase_if(m_points, [&](const Point& p) { return now - p.time >= double(time); });
    const glm::vec3 position = transform()->position();
    if (emitting && (m_points.empty() ||
                     glm::distance(m_points.back().position, position) >= minVertexDistance)) {
        m_points.push_back({position, now});
        m_hadPoints = true;
    }
    // While emitting is on, an emptied list has just received a new point above, so this can only
    // fire once emitting is off.
    if (autodestruct && m_hadPoints && m_points.empty()) {
        Object::Destroy(gameObject());
    }
}

Bounds TrailRenderer::bounds() const {
    if (m_points.empty()) {
        return Renderer::bounds();
    }
    glm::vec3 lo = transform()->position(), hi = lo;
    for (const Point& p : m_points) {
        lo = glm::min(lo, p.position);
        hi = glm::max(hi, p.position);
    }
    // The strip's sideways direction depends on the camera, so half the wider end pads the box on
    // each axis.
    const glm::vec3 half(std::max(startWidth, endWidth) * 0.5f);
    return Bounds::MinMax(lo - half, hi + half);
}

void TrailRenderer::CollectBatches(const Camera& camera, std::vector<RenderBatch>& out) const {
    // Newest first: the head at the object, then the recorded points back in time.
    struct Node {
        glm::vec3 position;
        double age;
    };
    const double now = Time::time();
    std::vector<Node> nodes;
    const glm::vec3 head = transform()->position();
    // A head on top of the newest point would leave the first node without a direction and pinch
    // the strip to zero width there.
    if (m_points.empty() || m_points.back().position != head) {
        nodes.push_back({head, 0});
    }
    for (auto it = m_points.rbegin(); it != m_points.rend(); ++it) {
        nodes.push_back({it->position, now - it->time});
    }
    if (nodes.size() < 2 || time <= 0) {
        return;
    }
    const glm::vec3 forward = camera.transform()->rotation() * glm::vec3(0, 0, 1);
    RenderBatch batch;
    batch.material = sharedMaterial();
    for (size_t i = 0; i < nodes.size(); ++i) {
        const glm::vec3 ahead = nodes[i > 0 ? i - 1 : i].position;
        const glm::vec3 behind = nodes[i + 1 < nodes.size() ? i + 1 : i].position;
        glm::vec3 side = glm::cross(ahead - behind, forward);
        const float length = glm::length(side);
        // The cross product is zero when the path runs along the view direction or the neighbours
        // coincide; both vertices then fall on the point instead of dividing by zero.
        side = length > 0 ? side / length : glm::vec3(0);
        // An age of 2.5 with a time of 5 gives k = 0.5, so widths 1 and 0 blend to 0.5.
        const float k = float(std::clamp(nodes[i].age / double(time), 0.0, 1.0));
        const float width = glm::mix(startWidth, endWidth, k);
        const glm::vec4 color = glm::mix(startColor, endColor, k);
        const float v = float(i) / float(nodes.size() - 1);
        batch.vertices.push_back({nodes[i].position + side * width * 0.5f, {v, 1}, color});
        batch.vertices.push_back({nodes[i].position - side * width * 0.5f, {v, 0}, color});
        if (i > 0) {
            // Each node owns two vertices. For i = 1, b is 2 and the triangles are 0, 1, 3 and 0,
            // 3, 2.
            const int b = int(i) * 2;
            for (int k2 : {b - 2, b - 1, b + 1, b - 2, b + 1, b}) {
                batch.indices.push_back(k2);
            }
        }
    }
    out.push_back(std::move(batch));
}

} // namespace engine
