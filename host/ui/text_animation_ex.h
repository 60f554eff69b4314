#pragma once
// TextAnimationEx: plays a text's animation from scripts. InitComponent finds the Text and the
// TextAnimation on its object; StarAnim sets the text, stores the end callback, gives the first
// sequence of the first slot the duration asked for, then stops what plays and plays slot 0.
// OnAnimPlayEnd calls the stored callback; a scene file's end listener of the animation can name
// it, as scripts can call it.

#include <string>

#include "engine/core/component.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text_animation.h"
#include "script/lua_ref.h"

namespace host {

class TextAnimationEx : public engine::Behaviour {
    VANTROK_OBJECT(TextAnimationEx, engine::Behaviour)
    TextAnimationEx() = default;

    void InitComponent();
    // Throws script::ScriptError, changing nothing, without a Text and an animation whose first
    // slot has a sequence (InitComponent not called, or nothing to play).
    void StarAnim(const std::string& content, float time, script::LuaFunction playEnd);
    void StopAnim();
    void PlayAnim();
    void OnAnimPlayEnd();

    engine::Text* text() const { return m_text.Get(); }
    engine::TextAnimation* animation() const { return m_animation.Get(); }

private:
    engine::TextAnimation& Animation(const char* operation) const;

    engine::Ref<engine::Text> m_text;
    engine::Ref<engine::TextAnimation> m_animation;
    script::LuaFunction m_playEndCall;
};

} // namespace host
