/*
 * Keeps a process-wide list of lights that OnEnable appends to and OnDisable removes from, and
 * copies it out as plain pointers for ActiveLights.
 */
#include "engine/render/light.h"

#include <algorithm>

namespace engine {

VANTROK_REGISTER_TYPE(Light) {
    type.Field("type", &Light::type)
        .Field("color", &Light::color, FieldKind::Color)
        .Field("intensity", &Light::intensity)
        .Field("range", &Light::range)
        .Field("spotAngle", &Light::spotAngle);
}

namespace {
std::vector<Ref<Light>>& Enabled() {
    static std::vector<Ref<Light>> lights;
    return lights;
}
} // namespace

std::vector<Light*> Light::ActiveLights() {
    std::vector<Light*> out;
    for (const Ref<Light>& light : Enabled()) {
        if (light) {
            out.push_back(light.Get());
        }
    }
    return out;
}

void Light::OnEnable() {
    Enabled().push_back(this);
}

void Light::OnDisable() {
    // Also sweeps out references that have become null, which ActiveLights merely skips.
    std::erase_if(Enabled(), [this](const Ref<Light>& l) { return !l || l.Get() == this; });
}

} // namespace engine
