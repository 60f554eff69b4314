#pragma once
// Sorting of effects and meshes placed among the UI, set once when the component starts.
//
// UIEffectSort: every renderer below its object (particle systems and meshes alike) takes
// sortingLayerId and sortingOrder; with inheritParent the layer is the nearest canvas's above it
// and the order counts from that canvas's order, so the effect draws sortingOrder steps above the
// panel it sits on, wherever that panel's canvas sorts. Without a canvas above, the order counts
// from 0 and sortingLayerId stays.
//
// MeshRendererSort: the mesh renderer on its own object takes sortingLayerId and sortingOrder.

#include "engine/core/component.h"
#include "engine/render/renderer.h"

namespace host {

class UIEffectSort : public engine::Behaviour {
    VANTROK_OBJECT(UIEffectSort, engine::Behaviour)
    UIEffectSort() = default;

    bool inheritParent = true;
    int sortingLayerId = 0;
    int sortingOrder = 0;

    void SetSorts();
    void Start() override { SetSorts(); }
};

class MeshRendererSort : public engine::Behaviour {
    VANTROK_OBJECT(MeshRendererSort, engine::Behaviour)
    MeshRendererSort() = default;

    engine::Ref<engine::MeshRenderer> render;
    int sortingLayerId = 0;
    int sortingOrder = 0;

    void mergeSet();
    void Start() override { mergeSet(); }
};

} // namespace host
