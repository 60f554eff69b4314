#pragma once
// The 32 object layers: numbers with names. The first few are the engine's own; a game names the
// others (the UI layer is 5, as scenes and scripts expect).

#include <string>
#include <string_view>

namespace engine {

class ObjectLayers {
public:
    static constexpr int kLayerCount = 32;
    // -1 when no layer has that name.
    static int NameToLayer(std::string_view name);
    // "" for an unnamed or out-of-range layer.
    static std::string LayerToName(int layer);
    // Names a free layer (8 to 31); the engine's own names stay.
    static bool SetLayerName(int layer, std::string name);
    static int GetMask(std::initializer_list<std::string_view> names);
};

} // namespace engine
