/*
 * Clips effects to a UI rectangle by handing its world bounds to the materials of the renderers
 * below the object. Start does the whole job in one pass: it gathers the materials, works out the
 * half sizes, then writes the same area to each.
 */
#include "host/ui/effect_clip.h"

#include "engine/core/game_object.h"
#include "engine/render/particle_system.h"
#include "engine/render/renderer.h"

namespace host {

VANTROK_REGISTER_TYPE_NAMED(EffectClip, "UI.EffectClip") {
    type.Field("m_rectTrans", &EffectClip::m_rectTrans);
}

glm::vec4 EffectClip::CalculateArea(const glm::vec3& position) const {
    return {position.x - m_halfWidth, position.y - m_halfHeight, position.x + m_halfWidth,
            position.y + m_halfHeight};
}

void EffectClip::Start() {
    engine::GameObject* canvas = engine::GameObject::Find("Canvas");
    m_canvas = engine::Ref<engine::Transform>(canvas != nullptr ? canvas->transform() : nullptr);

    m_materialList.clear();
    auto collect = [this](engine::Renderer* renderer) {
        if (renderer == nullptr) {
            return;
        }
        for (engine::Material* material : renderer->materials()) {
            if (material != nullptr) {
                m_materialList.emplace_back(material);
            }
        }
    };
    for (auto* particles : gameObject()->GetComponentsInChildren<engine::ParticleSystem>()) {
        collect(particles->gameObject()->GetComponent<engine::ParticleSystemRenderer>());
    }
    for (auto* mesh : gameObject()->GetComponentsInChildren<engine::MeshRenderer>()) {
        collect(mesh);
    }

    engine::RectTransform* rect = m_rectTrans.Get();
    // Without a rectangle there are no bounds to write, so the materials keep the area they had.
    if (rect == nullptr) {
        return;
    }
    // The canvas's x scale turns the rectangle's size into world units: at scale 0.01 a size of
    // 400 by 200 gives half sizes 2 and 1, and a position of (1, 1) the area (-1, 0, 3, 2).
    m_canvasScale = canvas != nullptr ? canvas->transform()->localScale().x : 1.0f;
    m_halfWidth = m_canvasScale * (rect->sizeDelta().x * 0.5f);
    m_halfHeight = m_canvasScale * (rect->sizeDelta().y * 0.5f);
    glm::vec4 area = CalculateArea(rect->position());
    for (const auto& material : m_materialList) {
        if (engine::Material* alive = material.Get()) {
            alive->SetVector(kAreaProperty, area);
        }
    }
}

} // namespace host
