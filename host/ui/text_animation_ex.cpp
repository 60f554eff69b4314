/*
 * Lets scripts start, stop and replay a text animation and hear when it ends. InitComponent has to
 * run first, because the playback methods work on the two references it caches. StarAnim prepares
 * the components and the callback, then restarts through StopAnim and PlayAnim.
 */
#include "host/ui/text_animation_ex.h"

#include <utility>

#include <fmt/format.h>

#include "engine/core/game_object.h"
#include "engine/ui/selectable.h"
#include "script/lua_api.h"

namespace host {

// Registered by this exact name, which is how a scene file's listener refers to the method.
VANTROK_REGISTER_TYPE(TextAnimationEx) {
    engine::RegisterUiMethod(type.Info(), "OnAnimPlayEnd", [](engine::Object& target) {
        static_cast<TextAnimationEx&>(target).OnAnimPlayEnd();
    });
}

void TextAnimationEx::InitComponent() {
    m_text = engine::Ref<engine::Text>(gameObject()->GetComponent<engine::Text>());
    m_animation =
        engine::Ref<engine::TextAnimation>(gameObject()->GetComponent<engine::TextAnimation>());
}

// StarAnim, StopAnim and PlayAnim all fetch the component here; `operation` is the verb put into
// the error text.
engine::TextAnimation& TextAnimationEx::Animation(const char* operation) const {
    engine::TextAnimation* animation = m_animation.Get();
    if (animation == nullptr) {
        throw script::ScriptError(
            fmt::format("Failed to {} the text animation on '{}': InitComponent found no "
                        "TextAnimation.",
                        operation, gameObject()->GetName()));
    }
    return *animation;
}

void TextAnimationEx::StarAnim(const std::string& content, float time,
                               script::LuaFunction playEnd) {
    engine::TextAnimation& animation = Animation("start");
    engine::Text* text = m_text.Get();
    if (text == nullptr) {
        throw script::ScriptError(
            fmt::format("Failed to start the text animation on '{}': InitComponent found no Text.",
                        gameObject()->GetName()));
    }
    // The last check before the first write, so a throw leaves the old text, duration and callback
    // in place.
    if (animation.animations.empty() || animation.animations.front().sequences.empty()) {
        throw script::ScriptError(fmt::format(
            "Failed to start the text animation on '{}': its first slot has no sequence.",
            gameObject()->GetName()));
    }
    text->text = content;
    m_playEndCall = std::move(playEnd);
    // Written into the component itself, so a later PlayAnim on its own still uses this duration.
    animation.animations.front().sequences.front().duration = time;
    StopAnim();
    PlayAnim();
}

void TextAnimationEx::StopAnim() {
    Animation("stop").StopAll(true);
}

void TextAnimationEx::PlayAnim() {
    Animation("play").Play(0);
}

void TextAnimationEx::OnAnimPlayEnd() {
    // A copy: the callback may start the next animation and store another.
    script::LuaFunction call = m_playEndCall;
    call.Call();
}

} // namespace host
