// Animation for scripts: animators with their controllers and state information, and the text
// animation component. The end event of a text animation reaches scripts through a small handle
// that names the component weakly, as a button's click does.

#include <memory>
#include <optional>

#include "engine/animation/animator.h"
#include "engine/ui/text_animation.h"
#include "script/bindings/engine_bindings.h"
#include "script/lua_api.h"

namespace script {
namespace {

using namespace engine;

// `textAnimation.onAnimationEnd` for scripts.
struct TextAnimationEndEvent {
    // Ref::Get gives null once the component is destroyed, so a script may keep this handle longer
    // than the component lives.
    Ref<TextAnimation> animation;

    // Every listener method below goes through here, so using a stale handle raises a script error
    // instead of dereferencing null.
    TextAnimation& Target() const {
        TextAnimation* alive = animation.Get();
        if (alive == nullptr) {
            throw ScriptError("Failed to use 'TextAnimation.onAnimationEnd': the TextAnimation "
                              "object has been destroyed.");
        }
        return *alive;
    }
};

// Identifies a Lua function by its address, so that a listener added through one LuaFunction can
// be removed through another that refers to the same function. The key is only compared and never
// dereferenced.
const void* KeyOf(const LuaFunction& function) {
    lua_State* L = function.State();
    // A LuaFunction without a state has nothing to push, so its key is null.
    if (L == nullptr) {
        return nullptr;
    }
    // The function has to be on the stack for lua_topointer to see it; the pop afterwards leaves
    // the stack as it was found.
    function.Push(L);
    const void* key = lua_topointer(L, -1);
    lua_pop(L, 1);
    return key;
}

// Checks both indices and returns a reference into the component's own vectors, so
// GetSequenceDuration and SetSequenceDuration work on the live sequence. Don't keep the reference
// across SetAnimation, which can resize or replace what it points into.
TextSequence& SequenceOf(TextAnimation& animation, int slot, int sequence) {
    // Slots count from zero: with 2 animations, slots 0 and 1 pass, while 2 or -1 throws. This
    // check must come before the slot is indexed below.
    if (slot < 0 || slot >= int(animation.animations.size())) {
        throw ScriptError("Failed to reach text animation slot " + std::to_string(slot) +
                          ": there are " + std::to_string(animation.animations.size()) + ".");
    }
    auto& sequences = animation.animations[size_t(slot)].sequences;
    if (sequence < 0 || sequence >= int(sequences.size())) {
        throw ScriptError("Failed to reach sequence " + std::to_string(sequence) + " of slot " +
                          std::to_string(slot) + ": it has " + std::to_string(sequences.size()) +
                          ".");
    }
    return sequences[size_t(sequence)];
}

} // namespace

void BindEngineAnimation(Bindings& b) {
    b.Enum<AnimatorUpdateMode>("AnimatorUpdateMode",
                               {{"Normal", AnimatorUpdateMode::Normal},
                                {"AnimatePhysics", AnimatorUpdateMode::AnimatePhysics},
                                {"UnscaledTime", AnimatorUpdateMode::UnscaledTime}});
    // The size is cast to int so that scripts get an ordinary integer.
    b.Class<AnimatorController>("AnimatorController")
        .Base<Object>()
        .Property("layerCount", [](AnimatorController& c) { return int(c.layers.size()); });
    // Fields are read-only because scripts hold a copy made by GetCurrentStateInfo; writing to it
    // would not reach the animator.
    b.Class<AnimatorStateInfo>("AnimatorStateInfo")
        .ReadOnlyField("name", &AnimatorStateInfo::name)
        .ReadOnlyField("normalizedTime", &AnimatorStateInfo::normalizedTime)
        .ReadOnlyField("length", &AnimatorStateInfo::length)
        .ReadOnlyField("speed", &AnimatorStateInfo::speed)
        .ReadOnlyField("loop", &AnimatorStateInfo::loop)
        .Method("IsName",
                [](AnimatorStateInfo& info, std::string name) { return info.IsName(name); },
                {"name"});
    b.Class<Animator>("Animator")
        .Base<Behaviour>()
        .Field("controller", &Animator::controller)
        .Field("speed", &Animator::speed)
        .Field("updateMode", &Animator::updateMode)
        .Property("layerCount", &Animator::layerCount)
        .Property("isInPlayback", &Animator::isInPlayback)
        .Method("Play",
                [](Animator& a, std::string state, std::optional<int> layer,
                   std::optional<float> normalizedTime) {
                    // Play("Run") passes layer -1 and time 0, while Play("Run", 1, 0.5) passes
                    // both values through. The default layer differs from the one in
                    // SetNormalizedTime, which is 0.
                    a.Play(state, layer.value_or(-1), normalizedTime.value_or(0.0f));
                },
                {"state", "layer", "normalizedTime"})
        .Method("SetNormalizedTime",
                [](Animator& a, float normalizedTime, std::optional<int> layer) {
                    a.SetNormalizedTime(normalizedTime, layer.value_or(0));
                },
                {"normalizedTime", "layer"})
        .Method("GetCurrentStateInfo",
                [](Animator& a, int layer) {
                    // Copies the state into a new shared object, so a script that keeps it sees
                    // the values from the moment of the call. It has to call again to follow the
                    // animator.
                    return std::make_shared<AnimatorStateInfo>(a.GetCurrentStateInfo(layer));
                },
                {"layer"})
        .Method("HasState",
                [](Animator& a, int layer, std::string state) { return a.HasState(layer, state); },
                {"layer", "state"})
        .Method("SetFloat", [](Animator& a, std::string name, float v) { a.SetFloat(name, v); },
                {"name", "value"})
        .Method("GetFloat", [](Animator& a, std::string name) { return a.GetFloat(name); },
                {"name"})
        .Method("SetInteger", [](Animator& a, std::string name, int v) { a.SetInteger(name, v); },
                {"name", "value"})
        .Method("GetInteger", [](Animator& a, std::string name) { return a.GetInteger(name); },
                {"name"})
        .Method("SetBool", [](Animator& a, std::string name, bool v) { a.SetBool(name, v); },
                {"name", "value"})
        .Method("GetBool", [](Animator& a, std::string name) { return a.GetBool(name); }, {"name"})
        .Method("SetTrigger", [](Animator& a, std::string name) { a.SetTrigger(name); }, {"name"})
        .Method("ResetTrigger", [](Animator& a, std::string name) { a.ResetTrigger(name); },
                {"name"})
        .Method("StartPlayback", &Animator::StartPlayback)
        .Method("StopPlayback", &Animator::StopPlayback)
        .Method("Step", &Animator::Step, {"deltaTime"})
        .Method("Rebind", &Animator::Rebind);

    b.Class<TextAnimationEndEvent>("TextAnimationEndEvent")
        .Method("AddListener",
                [](TextAnimationEndEvent& event, LuaFunction function) {
                    // The key is taken before the move below, because a moved-from function may no
                    // longer refer to anything. Keep this as a separate statement.
                    const void* key = KeyOf(function);
                    // The closure owns the LuaFunction, which keeps it available for as long as
                    // the listener is stored. The key is stored beside it because RemoveListener
                    // cannot compare closures.
                    event.Target().onAnimationEnd.AddListener(
                        [function = std::move(function)] { function.Call(); }, key);
                },
                {"listener"})
        .Method("RemoveListener",
                [](TextAnimationEndEvent& event, LuaFunction function) {
                    // Matches by the address from KeyOf, so the script must pass the same function
                    // value it added. A new closure with the same body generally has another
                    // address and removes nothing.
                    event.Target().onAnimationEnd.RemoveListenerByKey(KeyOf(function));
                },
                {"listener"})
        .Method("RemoveAllListeners", [](TextAnimationEndEvent& event) {
            event.Target().onAnimationEnd.RemoveAllListeners();
        });
    b.Class<TextAnimation>("TextAnimation")
        .Base<Behaviour>()
        .Property("animationCount", [](TextAnimation& t) { return int(t.animations.size()); })
        .Property("isPlaying", &TextAnimation::isPlaying)
        .Property("playingIndex", &TextAnimation::playingIndex)
        .Property("time", &TextAnimation::time)
        .Property("onAnimationEnd",
                  [](TextAnimation& t) {
                      // Each read of the property builds a new handle, but all handles for one
                      // component lead to the same onAnimationEnd, so a listener added through one
                      // can be removed through another.
                      return std::make_shared<TextAnimationEndEvent>(
                          TextAnimationEndEvent{Ref<TextAnimation>(&t)});
                  })
        .Method("Play", [](TextAnimation& t, int index) { return t.Play(index); }, {"index"})
        .Method(
            "StopAll",
            [](TextAnimation& t, std::optional<bool> reset) { t.StopAll(reset.value_or(true)); },
            {"reset"})
        .Method("GetAnimation",
                [](TextAnimation& t, int slot) {
                    // Reading is strict about the upper bound, unlike SetAnimation, which grows
                    // the list: with 3 slots, reading slot 3 throws and setting it adds a fourth.
                    if (slot < 0 || slot >= int(t.animations.size())) {
                        throw ScriptError("Failed to read text animation slot " +
                                          std::to_string(slot) + ": there are " +
                                          std::to_string(t.animations.size()) + ".");
                    }
                    // Scripts receive the slot as text made by FormatSlot, not as a live object,
                    // so editing the result changes nothing until it is handed to SetAnimation.
                    return TextAnimation::FormatSlot(t.animations[size_t(slot)]);
                },
                {"slot"})
        .Method("SetAnimation",
                [](TextAnimation& t, int slot, std::string text) {
                    // Only negative slots are refused here, since a slot past the end is created
                    // below.
                    if (slot < 0) {
                        throw ScriptError("Failed to set text animation slot " +
                                          std::to_string(slot) + ": no such slot.");
                    }
                    // Parsing goes into a local first, so text that ParseSlot rejects leaves the
                    // component's slots untouched and the list at its old size.
                    TextAnimationSlot parsed;
                    try {
                        parsed = TextAnimation::ParseSlot(text);
                    } catch (const std::invalid_argument& e) {
                        // Turns the parser's std::invalid_argument into a ScriptError that keeps
                        // its message. Other exception types pass through unchanged.
                        throw ScriptError(std::string("Failed to set a text animation: ") +
                                          e.what() + ".");
                    }
                    // Setting slot 4 when there are 2 resizes the list to 5, leaving slots 2 and 3
                    // default-constructed. Existing slots keep their contents.
                    if (slot >= int(t.animations.size())) {
                        t.animations.resize(size_t(slot) + 1);
                    }
                    t.animations[size_t(slot)] = std::move(parsed);
                },
                {"slot", "sequences"})
        .Method("GetSequenceDuration",
                [](TextAnimation& t, int slot, int sequence) {
                    return SequenceOf(t, slot, sequence).duration;
                },
                {"slot", "sequence"})
        .Method("SetSequenceDuration",
                [](TextAnimation& t, int slot, int sequence, float duration) {
                    // Writes through the reference from SequenceOf, so the duration changes in
                    // place. The value is stored as given, with no range check.
                    SequenceOf(t, slot, sequence).duration = duration;
                },
                {"slot", "sequence", "duration"});
}

} // namespace script
