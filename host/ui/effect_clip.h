#pragma once
// UI.EffectClip: keeps the particle effects and meshes below its object inside a rectangle of
// the UI. When it starts it collects the materials of those renderers (this renderer's own
// instances: particle systems' first, then mesh renderers') and sets on each the vector property
// "_Area" = (x - w/2, y - h/2, x + w/2, y + h/2) in world units: (x, y) the clip rectangle's
// world position, w and h its size scaled by the x scale of the scene's "Canvas". Shaders that
// read "_Area" hide what lies outside. The area is set once; it does not follow later moves.

#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/assets/asset_types.h"
#include "engine/core/component.h"
#include "engine/core/transform.h"
#include "engine/ui/rect_transform.h"

namespace host {

class EffectClip : public engine::Behaviour {
    VANTROK_OBJECT(EffectClip, engine::Behaviour)
    EffectClip() = default;

    static constexpr const char* kAreaProperty = "_Area";

    engine::Ref<engine::RectTransform> m_rectTrans;
    std::vector<engine::Ref<engine::Material>> m_materialList;
    engine::Ref<engine::Transform> m_canvas;
    float m_halfWidth = 0;
    float m_halfHeight = 0;
    float m_canvasScale = 1;

    // The area around a position, with the half sizes computed at the start.
    glm::vec4 CalculateArea(const glm::vec3& position) const;

    void Start() override;
};

} // namespace host
