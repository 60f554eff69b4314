#pragma once
// The world's part of a camera's picture. Every enabled renderer on an active object whose layer
// is in the camera's culling mask hands over its batches (renderer.h); each batch is cut at the
// camera's near and far planes, projected (perspective or orthographic, as Camera maps points)
// and rasterized (rasterizer.h) with its material's shading and the renderer's overrides.
//
// Order, back to front (there is no depth buffer: what is drawn later covers what is drawn
// earlier): the queues up to 2500 before the rest, then sorting layer (its place in the layer
// order), sorting order, render queue, distance from the camera (farther first: the view depth
// for orthographic cameras, the distance to the camera's position for perspective ones) and the
// order the renderers were enabled in. A mesh's own triangles draw in their order. Camera
// canvases sort among the batches of their camera with the same key (queue 3000, the canvas's
// layer and order and its distance), which is how effects draw above or below a UI panel.

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/core/handle.h"
#include "engine/render/renderer.h"

namespace engine {

class Camera;
class RenderTarget;

struct DrawKey {
    int band = 1; // 0: render queues up to 2500, 1: the others
    int sortingLayer = 0;
    int sortingOrder = 0;
    int renderQueue = Material::kDefaultRenderQueue;
    float distance = 0;
    int64_t sequence = 0;
};
// True when a draws before b (b covers a).
bool DrawsBefore(const DrawKey& a, const DrawKey& b);
// The distance the order uses for a point seen by camera.
float SortingDistance(const Camera& camera, const glm::vec3& world);

struct WorldDrawItem {
    DrawKey key;
    RenderBatch batch;
    Ref<Renderer> renderer;
};

// The batches camera sees, unsorted, keys filled.
std::vector<WorldDrawItem> CollectWorld(const Camera& camera);
// Draws one batch as camera sees it, with the renderer's overrides (block may be null).
void DrawWorldBatch(RenderTarget& target, const Camera& camera, const RenderBatch& batch,
                    const MaterialPropertyBlock* block);

} // namespace engine
