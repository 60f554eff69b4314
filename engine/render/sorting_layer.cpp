/*
 * Keeps one process-wide list of layers in which the index is the place in the order and the id is
 * a separate number that stays with the layer. Add appends to the list, and the lookups scan it
 * from the front.
 */
#include "engine/render/sorting_layer.h"

#include <algorithm>

namespace engine {

namespace {
std::vector<SortingLayer::Layer>& Layers() {
    static std::vector<SortingLayer::Layer> layers{{0, "Default"}};
    return layers;
}
} // namespace

int SortingLayer::Add(std::string_view name) {
    auto& layers = Layers();
    for (const Layer& l : layers)
        if (l.name == name)
            return l.id;
    // One above the highest id in use; with "Default" alone, the first added layer gets 1.
    int id = 0;
    for (const Layer& l : layers)
        id = std::max(id, l.id);
    layers.push_back({id + 1, std::string(name)});
    return id + 1;
}

int SortingLayer::NameToID(std::string_view name) {
    for (const Layer& l : Layers())
        if (l.name == name)
            return l.id;
    return 0;
}

std::string SortingLayer::IDToName(int id) {
    for (const Layer& l : Layers())
        if (l.id == id)
            return l.name;
    return {};
}

int SortingLayer::GetLayerValueFromID(int id) {
    const auto& layers = Layers();
    for (size_t i = 0; i < layers.size(); ++i)
        if (layers[i].id == id)
            return int(i);
    return 0;
}

bool SortingLayer::IsValid(int id) {
    const auto& layers = Layers();
    return std::any_of(layers.begin(), layers.end(), [&](const Layer& l) { return l.id == id; });
}

std::vector<SortingLayer::Layer> SortingLayer::layers() {
    return Layers();
}

void SortingLayer::Reset() {
    // Ids are handed out from 1 again, so an id stored before may then name another layer.
    Layers() = {{0, "Default"}};
}

} // namespace engine
