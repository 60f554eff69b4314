/*
 * Translates between layer names, layer numbers and bit masks through one process-wide table
 * indexed by layer number. Names set at run time show up in every later lookup.
 */
#include "engine/core/layers.h"

#include <array>

namespace engine {
namespace {

constexpr int kFirstUserLayer = 8;

// Filled on first use, so callers need no setup step. Slots 3, 6 and 7 stay unnamed, since
// SetLayerName refuses numbers below 8.
std::array<std::string, ObjectLayers::kLayerCount>& Names() {
    static std::array<std::string, ObjectLayers::kLayerCount> names = [] {
        std::array<std::string, ObjectLayers::kLayerCount> builtIn;
        builtIn[0] = "Default";
        builtIn[1] = "TransparentFX";
        builtIn[2] = "Ignore Raycast";
        builtIn[4] = "Water";
        builtIn[5] = "UI";
        return builtIn;
    }();
    return names;
}

} // namespace

// Unnamed slots are skipped, so an empty name gives -1. If two layers share a name, the lower
// number wins.
int ObjectLayers::NameToLayer(std::string_view name) {
    const auto& names = Names();
    for (int layer = 0; layer < kLayerCount; ++layer) {
        if (!names[layer].empty() && names[layer] == name) {
            return layer;
        }
    }
    return -1;
}

std::string ObjectLayers::LayerToName(int layer) {
    return layer >= 0 && layer < kLayerCount ? Names()[layer] : std::string();
}

bool ObjectLayers::SetLayerName(int layer, std::string name) {
    if (layer < kFirstUserLayer || layer >= kLayerCount) {
        return false;
    }
    Names()[layer] = std::move(name);
    return true;
}

// Unknown names add no bit. "Default" and "UI" give 1 | 32 = 33.
int ObjectLayers::GetMask(std::initializer_list<std::string_view> names) {
    int mask = 0;
    for (std::string_view name : names) {
        if (int layer = NameToLayer(name); layer >= 0) {
            mask |= 1 << layer;
        }
    }
    return mask;
}

} // namespace engine
