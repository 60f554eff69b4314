#include "engine/core/layers.h"

#include <array>

namespace engine {
namespace {

constexpr int kFirstUserLayer = 8;

std::array<std::string, LayerMask::kLayerCount>& Names() {
    static std::array<std::string, LayerMask::kLayerCount> names = [] {
        std::array<std::string, LayerMask::kLayerCount> builtIn;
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

int LayerMask::NameToLayer(std::string_view name) {
    const auto& names = Names();
    for (int layer = 0; layer < kLayerCount; ++layer) {
        if (!names[layer].empty() && names[layer] == name) {
            return layer;
        }
    }
    return -1;
}

std::string LayerMask::LayerToName(int layer) {
    return layer >= 0 && layer < kLayerCount ? Names()[layer] : std::string();
}

bool LayerMask::SetLayerName(int layer, std::string name) {
    if (layer < kFirstUserLayer || layer >= kLayerCount) {
        return false;
    }
    Names()[layer] = std::move(name);
    return true;
}

int LayerMask::GetMask(std::initializer_list<std::string_view> names) {
    int mask = 0;
    for (std::string_view name : names) {
        if (int layer = NameToLayer(name); layer >= 0) {
            mask |= 1 << layer;
        }
    }
    return mask;
}

} // namespace engine
