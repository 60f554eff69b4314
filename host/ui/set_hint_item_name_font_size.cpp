/*
 * Caches the rectangle and text in Awake and rechecks the width in each Update, so a resize shows
 * by the next frame.
 */
#include "host/ui/set_hint_item_name_font_size.h"

#include "engine/core/game_object.h"

namespace host {

VANTROK_REGISTER_TYPE(SetHintItemNameFontSize) {}

void SetHintItemNameFontSize::Awake() {
    m_rect = engine::Ref<engine::RectTransform>(engine::Cast<engine::RectTransform>(transform()));
    m_text = engine::Ref<engine::Text>(gameObject()->GetComponent<engine::Text>());
}

void SetHintItemNameFontSize::Update() {
    engine::RectTransform* rect = m_rect.Get();
    engine::Text* text = m_text.Get();
    if (rect == nullptr || text == nullptr) {
        return;
    }
    // The comparison is strict: a width of exactly 580 gets size 25.
    text->fontSize = rect->sizeDelta().x > kWideAbove ? kWideSize : kNarrowSize;
}

} // namespace host
