#pragma once
// SetHintItemNameFontSize: every frame, the text on its object takes font size 20 while its
// rectangle is wider than 580, else 25.

#include "engine/core/component.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace host {

class SetHintItemNameFontSize : public engine::Behaviour {
    VANTROK_OBJECT(SetHintItemNameFontSize, engine::Behaviour)
    SetHintItemNameFontSize() = default;

    static constexpr float kWideAbove = 580;
    static constexpr int kWideSize = 20;
    static constexpr int kNarrowSize = 25;

    void Awake() override;
    void Update() override;

private:
    engine::Ref<engine::RectTransform> m_rect;
    engine::Ref<engine::Text> m_text;
};

} // namespace host
