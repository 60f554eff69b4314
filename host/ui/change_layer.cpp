/*
 * Moves an object and its whole subtree to a layer given by name, resolving the name once before
 * the recursive walk.
 */
#include "host/ui/change_layer.h"

#include "engine/core/game_object.h"
#include "engine/core/layers.h"

namespace host {

namespace {

void SetLayerBelow(engine::GameObject& object, int layer) {
    object.SetLayer(layer);
    for (const auto& child : object.children()) {
        SetLayerBelow(*child, layer);
    }
}

} // namespace

void ChangeLayer::change(engine::Transform* trans, std::string_view targetLayer) {
    int layer = engine::ObjectLayers::NameToLayer(targetLayer);
    // An unknown name gives a negative layer; the objects then keep their layers.
    if (trans == nullptr || layer < 0) {
        return;
    }
    SetLayerBelow(*trans->gameObject(), layer);
}

} // namespace host
