#pragma once
// Text animations: effects that play on the Text of the same object, in slots chosen by index.
// A slot is a list of sequences that play one after another on scaled time: a typewriter reveals
// the characters from first to last, a fade moves the text's alpha and a scale its object's
// local scale, each from `from` to `to` over `duration` seconds after `delay`. When the last
// sequence of a slot ends, onAnimationEnd fires (scene-file listeners first, as buttons do); a
// stop does not fire it.
//
// In scene files a slot is one string of sequences separated by ";", each an effect name and its
// duration followed by optional "delay", "from" and "to" values (docs/formats.md):
//   "typewriter 1.5; fade 0.4 from 1 to 0 delay 0.2"

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/ui/event_handlers.h"
#include "engine/ui/selectable.h"

namespace engine {

class Text;

enum class TextEffect { Typewriter = 0, Fade = 1, Scale = 2 };

struct TextSequence {
    TextEffect effect = TextEffect::Typewriter;
    float duration = 1;
    float delay = 0;
    float from = 0;
    float to = 1;
    bool operator==(const TextSequence&) const = default;
};

struct TextAnimationSlot {
    std::vector<TextSequence> sequences;
    float Length() const;
    bool operator==(const TextAnimationSlot&) const = default;
};

class TextAnimation : public Behaviour {
    VANTROK_OBJECT(TextAnimation, Behaviour)
    TextAnimation() = default;

    std::vector<TextAnimationSlot> animations;

    // The end of a slot's last sequence.
    class AnimationEndEvent : public CallbackList<> {
    public:
        PersistentCalls persistent;
        void Invoke() const {
            const PersistentCalls calls = persistent;
            const CallbackList<> code = *this;
            calls.Invoke();
            code.Invoke();
        }
    };
    AnimationEndEvent onAnimationEnd;

    // Plays slot `index` from its start (stopping what plays); false, with a warning, for a slot
    // that does not exist.
    bool Play(int index);
    // Stops what plays; with reset the text looks as it did before any animation (every
    // character shown, its alpha and scale as they were), else it keeps its current look.
    void StopAll(bool reset);
    bool isPlaying() const { return m_playing >= 0; }
    // The slot playing, -1 when none.
    int playingIndex() const { return m_playing; }
    // Seconds into the playing slot.
    float time() const { return float(m_time); }

    // The scene-file form of a slot (above); std::invalid_argument naming the fault otherwise.
    static TextAnimationSlot ParseSlot(std::string_view text);
    static std::string FormatSlot(const TextAnimationSlot& slot);

    void Update() override;
    void OnDisable() override;

private:
    Text* TargetText() const;
    void Apply(double time);
    void Remember();
    void Restore();

    int m_playing = -1;
    double m_time = 0;
    bool m_remembered = false;
    float m_alpha = 1;
    glm::vec3 m_scale{1};
};

} // namespace engine
