#pragma once
// Lights: a colour and an intensity that scripts and tweens set. Materials are unlit on this
// machine, so lights change nothing that is drawn.

#include <vector>

#include <glm/vec4.hpp>

#include "engine/core/component.h"

namespace engine {

enum class LightType { Spot = 0, Directional = 1, Point = 2 };

class Light : public Behaviour {
    VANTROK_OBJECT(Light, Behaviour)
    Light() = default;

    LightType type = LightType::Directional;
    glm::vec4 color{1, 1, 1, 1};
    float intensity = 1;
    float range = 10;
    float spotAngle = 30; // degrees

    // Enabled lights on active objects, in the order they were enabled.
    static std::vector<Light*> ActiveLights();

    void OnEnable() override;
    void OnDisable() override;
};

} // namespace engine
