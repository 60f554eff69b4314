/*
 * Gives renderers a sorting layer and order so that effects and meshes draw at a chosen depth
 * among the UI. Both components go through Sort, one for a whole subtree and one for a single mesh
 * renderer.
 */
#include "host/ui/effect_sorting.h"

#include "engine/core/game_object.h"
#include "engine/render/sorting_layer.h"
#include "engine/ui/canvas.h"

namespace host {

namespace {

void Sort(engine::Renderer& renderer, int layerId, int order) {
    renderer.sortingLayerID = layerId;
    renderer.SetSortingLayerName(engine::SortingLayer::IDToName(layerId));
    renderer.sortingOrder = order;
}

} // namespace

VANTROK_REGISTER_TYPE(UIEffectSort) {
    type.Field("inheritParent", &UIEffectSort::inheritParent)
        .Field("sortingLayerId", &UIEffectSort::sortingLayerId)
        .Field("sortingOrder", &UIEffectSort::sortingOrder);
}

VANTROK_REGISTER_TYPE(MeshRendererSort) {
    type.Field("render", &MeshRendererSort::render)
        .Field("sortingLayerId", &MeshRendererSort::sortingLayerId)
        .Field("sortingOrder", &MeshRendererSort::sortingOrder);
}

void UIEffectSort::SetSorts() {
    // The canvas's order goes into a local and not into sortingOrder, so calling SetSorts again
    // does not add it twice: canvas order 10 and sortingOrder 2 give 12 each time.
    int base = 0;
    if (inheritParent) {
        if (auto* canvas = gameObject()->GetComponentInParent<engine::Canvas>()) {
            sortingLayerId = canvas->sortingLayerID;
            base = canvas->sortingOrder;
        }
    }
    for (auto* renderer : gameObject()->GetComponentsInChildren<engine::Renderer>()) {
        Sort(*renderer, sortingLayerId, sortingOrder + base);
    }
}

void MeshRendererSort::mergeSet() {
    // Replaces whatever render held before; without a mesh renderer nothing is sorted.
    render = engine::Ref<engine::MeshRenderer>(gameObject()->GetComponent<engine::MeshRenderer>());
    if (engine::MeshRenderer* renderer = render.Get()) {
        Sort(*renderer, sortingLayerId, sortingOrder);
    }
}

} // namespace host
