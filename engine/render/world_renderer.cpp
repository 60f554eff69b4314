/*
 * Turns the active renderers into keyed draw items and draws one batch at a time into a render
 * target. CollectWorld filters renderers by layer, asks each for its batches and fills a DrawKey
 * per batch; it leaves the sorting to the caller, with DrawsBefore as the order. DrawWorldBatch
 * then moves each triangle into camera space, clips it in depth, projects what is left and passes
 * the whole batch to the rasterizer in one call.
 */
#include "engine/render/world_renderer.h"

#include <cmath>

#include "engine/core/game_object.h"
#include "engine/render/camera.h"
#include "engine/render/rasterizer.h"
#include "engine/render/render_target.h"
#include "engine/render/sorting_layer.h"

namespace engine {

// Compares field by field, and a later field counts only when the earlier ones tie. The sequence
// is unique within one CollectWorld call, so two of its items never tie completely.
bool DrawsBefore(const DrawKey& a, const DrawKey& b) {
    if (a.band != b.band)
        return a.band < b.band;
    if (a.sortingLayer != b.sortingLayer)
        return a.sortingLayer < b.sortingLayer;
    if (a.sortingOrder != b.sortingOrder)
        return a.sortingOrder < b.sortingOrder;
    if (a.renderQueue != b.renderQueue)
        return a.renderQueue < b.renderQueue;
    if (a.distance != b.distance)
        return a.distance > b.distance;
    return a.sequence < b.sequence;
}

float SortingDistance(const Camera& camera, const glm::vec3& world) {
    const Transform* t = camera.transform();
    // Inverse rotation brings the offset into camera space, where z is the depth along the view.
    // Points on a plane parallel to the screen therefore share one distance, and a point behind
    // the camera gets a negative one.
    if (camera.orthographic)
        return (glm::inverse(t->rotation()) * (world - t->position())).z;
    return glm::distance(world, t->position());
}

std::vector<WorldDrawItem> CollectWorld(const Camera& camera) {
    std::vector<WorldDrawItem> items;
    int64_t sequence = 0;
    std::vector<RenderBatch> batches;
    for (Renderer* renderer : Renderer::ActiveRenderers()) {
        const int layer = renderer->gameObject()->layer();
        // Layer 3 tests bit 8 of the mask; the shift needs a layer from 0 to 31.
        if ((camera.cullingMask & (1 << layer)) == 0)
            continue;
        batches.clear();
        renderer->CollectBatches(camera, batches);
        if (batches.empty())
            continue;
        // Measured once per renderer, so its batches share one distance and, where their queues
        // match too, keep the order it handed them over in, through the sequence.
        const float distance = SortingDistance(camera, renderer->bounds().center);
        for (RenderBatch& batch : batches) {
            WorldDrawItem item;
            const int queue =
                batch.material ? batch.material->renderQueue() : Material::kDefaultRenderQueue;
            // Queue 2500 still gives band 0 and 2501 gives band 1. The band is compared before the
            // sorting layer, so no layer or order lifts a batch over one from the other band.
            item.key = {queue <= 2500 ? 0 : 1,
                        SortingLayer::GetLayerValueFromID(renderer->sortingLayerID),
                        renderer->sortingOrder,
                        queue,
                        distance,
                        sequence++};
            item.batch = std::move(batch);
            item.renderer = renderer;
            items.push_back(std::move(item));
        }
    }
    return items;
}

namespace {

struct ViewVertex {
    glm::vec3 view; // camera space: x right, y up, z forward
    glm::vec2 uv;
    glm::vec4 color;
    glm::vec2 world;
};

ViewVertex Lerp(const ViewVertex& a, const ViewVertex& b, float t) {
    return {glm::mix(a.view, b.view, t), glm::mix(a.uv, b.uv, t), glm::mix(a.color, b.color, t),
            glm::mix(a.world, b.world, t)};
}

// The part of polygon with z between near and far.
void ClipDepth(std::vector<ViewVertex>& polygon, float near, float far) {
    // Walks the polygon's edges, with keep giving a signed distance to the plane that is zero or
    // more inside. Corners inside are copied, and each edge that crosses the plane adds its
    // crossing point, so the corners stay in order.
    auto clip = [&polygon](auto keep) {
        std::vector<ViewVertex> kept;
        for (size_t i = 0; i < polygon.size(); ++i) {
            const ViewVertex& p = polygon[i];
            const ViewVertex& q = polygon[(i + 1) % polygon.size()];
            const float dp = keep(p), dq = keep(q);
            if (dp >= 0)
                kept.push_back(p);
            // With near = 1, an edge from z 0.5 to z 2 has dp = -0.5 and dq = 1, so t is 1/3 and
            // the new corner lies at z = 1. The signs differ here, so the divisor is not zero.
            if ((dp >= 0) != (dq >= 0))
                kept.push_back(Lerp(p, q, dp / (dp - dq)));
        }
        polygon = std::move(kept);
    };
    clip([near](const ViewVertex& v) { return v.view.z - near; });
    clip([far](const ViewVertex& v) { return far - v.view.z; });
}

} // namespace

void DrawWorldBatch(RenderTarget& target, const Camera& camera, const RenderBatch& batch,
                    const MaterialPropertyBlock* block) {
    const Shading shading = ResolveShading(batch.material, block, batch.texture);
    const Transform* t = camera.transform();
    const glm::quat toView = glm::inverse(t->rotation());
    const glm::vec3 origin = t->position();
    const float width = float(target.Width()), height = float(target.Height());
    const float aspect = width / height;
    const float tanHalf = std::tan(glm::radians(camera.fieldOfView) * 0.5f);
    const float orthoHeight = 2 * camera.orthographicSize;

    auto project = [&](const ViewVertex& v) {
        RasterVertex r;
        if (camera.orthographic) {
            r.position = {(v.view.x / (orthoHeight * aspect) + 0.5f) * width,
                          (v.view.y / orthoHeight + 0.5f) * height};
            r.invDepth = 1;
        } else {
            // The height of the view at this depth. With a field of view of 90 degrees and z = 5
            // it is 10, so y = 0 lands at half the target's height and y = 5 at its full height.
            const float h = 2 * v.view.z * tanHalf;
            r.position = {(v.view.x / (h * aspect) + 0.5f) * width, (v.view.y / h + 0.5f) * height};
            r.invDepth = 1 / v.view.z;
        }
        r.uv = v.uv;
        r.color = v.color;
        r.world = v.world;
        return r;
    };

    std::vector<RasterVertex> vertices;
    std::vector<int> indices;
    std::vector<ViewVertex> polygon;
    // Clipping against a near plane above zero keeps z positive, which the perspective divisions
    // by z in project rely on.
    const float near =
        camera.orthographic ? camera.nearClipPlane : std::max(camera.nearClipPlane, 1e-4f);
    for (size_t i = 0; i + 2 < batch.indices.size(); i += 3) {
        polygon.clear();
        bool valid = true;
        for (size_t k = 0; k < 3; ++k) {
            const int index = batch.indices[i + k];
            // A bad index drops only its own triangle. One or two indices left over at the end are
            // ignored by the loop condition.
            if (index < 0 || size_t(index) >= batch.vertices.size()) {
                valid = false;
                break;
            }
            const WorldVertex& w = batch.vertices[size_t(index)];
            polygon.push_back(
                {toView * (w.position - origin), w.uv, w.color, glm::vec2(w.position)});
        }
        if (!valid)
            continue;
        ClipDepth(polygon, near, camera.farClipPlane);
        // A triangle wholly outside the depth range ends up with no corners; one cut by both
        // planes can grow to five.
        if (polygon.size() < 3)
            continue;
        const int base = int(vertices.size());
        for (const ViewVertex& v : polygon)
            vertices.push_back(project(v));
        // The triangle's winding is kept: a fan from its first corner.
        for (size_t k = 1; k + 1 < polygon.size(); ++k) {
            // Four corners give the triangles 0, 1, 2 and 0, 2, 3, each shifted by base.
            indices.push_back(base);
            indices.push_back(base + int(k));
            indices.push_back(base + int(k) + 1);
        }
    }
    RasterizeTriangles(target, shading, vertices, indices);
}

} // namespace engine
