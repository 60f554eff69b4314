/*
 * Plays slots of timed effects on a text: letters appearing, fading and scaling. Slots are written
 * as short strings, which ParseSlot reads and FormatSlot writes back. Play remembers the original
 * alpha and scale and shows the first values; Update then advances the time, and Apply works out
 * the whole look from that time and the remembered values. A slot that runs out keeps its end look
 * and invokes onAnimationEnd, while disabling the component brings the original look back.
 */
#include "engine/ui/text_animation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/log.h"
#include "engine/ui/graphic.h"

namespace engine {

VANTROK_REGISTER_TYPE(TextAnimation) {
    auto& info = type.Info();
    FieldInfo animations;
    animations.name = "animations";
    animations.kind = FieldKind::StringList;
    animations.get = [](const Object& o) -> FieldValue {
        std::vector<std::string> texts;
        for (const TextAnimationSlot& slot : static_cast<const TextAnimation&>(o).animations)
            texts.push_back(TextAnimation::FormatSlot(slot));
        return texts;
    };
    animations.set = [](Object& o, const FieldValue& v) {
        // Parsed into a new list first: a malformed string throws out of ParseSlot and leaves the
        // old animations in place.
        std::vector<TextAnimationSlot> slots;
        for (const std::string& text : std::get<std::vector<std::string>>(v))
            slots.push_back(TextAnimation::ParseSlot(text));
        static_cast<TextAnimation&>(o).animations = std::move(slots);
    };
    info.fields.push_back(std::move(animations));
    FieldInfo targets;
    targets.name = "onAnimationEndTargets";
    targets.kind = FieldKind::ObjectList;
    targets.refType = &Object::StaticType();
    targets.get = [](const Object& o) -> FieldValue {
        std::vector<ObjectHandle> handles;
        for (const auto& t : static_cast<const TextAnimation&>(o).onAnimationEnd.persistent.targets)
            handles.push_back(t.Handle());
        return handles;
    };
    targets.set = [](Object& o, const FieldValue& v) {
        auto& list = static_cast<TextAnimation&>(o).onAnimationEnd.persistent.targets;
        list.clear();
        for (ObjectHandle h : std::get<std::vector<ObjectHandle>>(v))
            list.push_back(Ref<Object>::FromHandle(h));
    };
    info.fields.push_back(std::move(targets));
    FieldInfo methods;
    methods.name = "onAnimationEndMethods";
    methods.kind = FieldKind::StringList;
    methods.get = [](const Object& o) -> FieldValue {
        return static_cast<const TextAnimation&>(o).onAnimationEnd.persistent.methods;
    };
    methods.set = [](Object& o, const FieldValue& v) {
        static_cast<TextAnimation&>(o).onAnimationEnd.persistent.methods =
            std::get<std::vector<std::string>>(v);
    };
    info.fields.push_back(std::move(methods));
}

float TextAnimationSlot::Length() const {
    // Negative delays and durations count as zero, as they do in Apply. Two sequences of 0.5 s,
    // the second delayed by 0.2 s, last 1.2 s.
    float total = 0;
    for (const TextSequence& s : sequences)
        total += std::max(s.delay, 0.0f) + std::max(s.duration, 0.0f);
    return total;
}

namespace {

// Components take their name from their object in messages.
std::string NameOf(const Component& component) {
    return component.gameObject() != nullptr ? component.gameObject()->GetName()
                                             : component.GetName();
}

// ParseSlot goes from word to effect, FormatSlot the other way. FormatSlot relies on finding a
// match, so a new effect needs a row here besides its case in Apply.
constexpr std::pair<std::string_view, TextEffect> kEffects[] = {
    {"typewriter", TextEffect::Typewriter},
    {"fade", TextEffect::Fade},
    {"scale", TextEffect::Scale},
};

// The views point into text, which must outlive them. The cast to unsigned char is needed because
// isspace is undefined for negative values other than EOF.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i > start)
            words.push_back(text.substr(start, i - start));
    }
    return words;
}

float ParseNumber(std::string_view word, std::string_view sequence) {
    float value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be used up, so "1s" fails. "inf" and "nan" do parse, hence the test for
    // a finite value.
    if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(value))
        throw std::invalid_argument(
            fmt::format("sequence '{}': '{}' is not a number", sequence, word));
    return value;
}

} // namespace

TextAnimationSlot TextAnimation::ParseSlot(std::string_view text) {
    TextAnimationSlot slot;
    size_t start = 0;
    // A start past text.size() ends the loop after the last part. Empty parts are passed over, so
    // "fade 1;" gives one sequence and an empty text gives none.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        std::string_view part = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
        std::vector<std::string_view> words = Words(part);
        if (words.empty())
            continue;
        TextSequence sequence;
        auto effect = std::find_if(std::begin(kEffects), std::end(kEffects),
                                   [&](const auto& e) { return e.first == words[0]; });
        if (effect == std::end(kEffects))
            throw std::invalid_argument(fmt::format(
                "sequence '{}': '{}' is no effect (typewriter, fade, scale)", part, words[0]));
        sequence.effect = effect->second;
        if (words.size() < 2)
            throw std::invalid_argument(fmt::format("sequence '{}' has no duration", part));
        sequence.duration = ParseNumber(words[1], part);
        if (sequence.duration < 0)
            throw std::invalid_argument(fmt::format("sequence '{}': negative duration", part));
        // The rest comes in pairs of word and number, in any order; a repeated word overwrites the
        // earlier value.
        for (size_t i = 2; i < words.size(); i += 2) {
            if (i + 1 >= words.size())
                throw std::invalid_argument(
                    fmt::format("sequence '{}': '{}' has no value", part, words[i]));
            float value = ParseNumber(words[i + 1], part);
            if (words[i] == "delay")
                sequence.delay = value;
            else if (words[i] == "from")
                sequence.from = value;
            else if (words[i] == "to")
                sequence.to = value;
            else
                throw std::invalid_argument(
                    fmt::format("sequence '{}': '{}' is not delay, from or to", part, words[i]));
        }
        slot.sequences.push_back(sequence);
    }
    return slot;
}

std::string TextAnimation::FormatSlot(const TextAnimationSlot& slot) {
    std::string text;
    for (const TextSequence& s : slot.sequences) {
        if (!text.empty())
            text += "; ";
        auto effect = std::find_if(std::begin(kEffects), std::end(kEffects),
                                   [&](const auto& e) { return e.second == s.effect; });
        // Floats print in the shortest form that reads back to the same value. A 0.5 s fade from 0
        // to 1 after 0.2 s becomes "fade 0.5 delay 0.2".
        text += fmt::format("{} {}", effect->first, s.duration);
        if (s.delay != 0)
            text += fmt::format(" delay {}", s.delay);
        if (s.from != 0 || s.to != 1)
            text += fmt::format(" from {} to {}", s.from, s.to);
    }
    return text;
}

Text* TextAnimation::TargetText() const {
    return gameObject() != nullptr ? GetComponent<Text>() : nullptr;
}

// Does nothing while a look is already held, so that values written by an animation are not taken
// for the original.
void TextAnimation::Remember() {
    if (m_remembered)
        return;
    if (Text* text = TargetText())
        m_alpha = text->color.a;
    m_scale = transform()->localScale();
    m_remembered = true;
}

void TextAnimation::Restore() {
    if (!m_remembered)
        return;
    if (Text* text = TargetText()) {
        // Back to the whole text; unlike alpha and scale, an earlier character limit is not
        // remembered.
        text->visibleCharacters = -1;
        text->color.a = m_alpha;
    }
    transform()->SetLocalScale(m_scale);
    m_remembered = false;
}

bool TextAnimation::Play(int index) {
    if (index < 0 || index >= int(animations.size())) {
        Log::Warning("Failed to play text animation {} on '{}': it has {}.", index, NameOf(*this),
                     animations.size());
        return false;
    }
    // Must come before Remember: restarting a fade that stands at 0.3 would otherwise take 0.3 for
    // the original alpha.
    Restore();
    Remember();
    m_playing = index;
    m_time = 0;
    // Shows the starting values now instead of leaving the finished text visible until the next
    // Update.
    Apply(0);
    return true;
}

// Without reset the present look stays, and the next Play takes it as the original.
void TextAnimation::StopAll(bool reset) {
    m_playing = -1;
    m_time = 0;
    if (reset)
        Restore();
    else
        m_remembered = false;
}

// Needs a valid m_playing, which Play and Update check beforehand.
void TextAnimation::Apply(double time) {
    const TextAnimationSlot& slot = animations[size_t(m_playing)];
    Text* text = TargetText();
    double start = 0;
    // Sequences that have begun apply in order; a later one of the same effect wins.
    for (const TextSequence& s : slot.sequences) {
        // start becomes the moment this sequence begins, counted from the start of the slot. Until
        // then it changes nothing, so the look stays as it is during a delay.
        start += std::max(s.delay, 0.0f);
        if (time < start)
            break;
        // A sequence without duration jumps to its end value. Going from 2 to 1 over 0.5 s, 0.25 s
        // in, k is 0.5 and the value 1.5.
        const double k = s.duration > 0 ? std::clamp((time - start) / s.duration, 0.0, 1.0) : 1.0;
        const float value = s.from + (s.to - s.from) * float(k);
        switch (s.effect) {
        case TextEffect::Typewriter:
            if (text != nullptr) {
                size_t characters = 0;
                // Counts UTF-8 characters by skipping continuation bytes: "héllo" is 6 bytes but 5
                // characters, of which a value of 0.5 shows 2.
                for (size_t i = 0; i < text->text.size(); ++i)
                    characters += (uint8_t(text->text[i]) & 0xC0) != 0x80;
                text->visibleCharacters =
                    value >= 1 ? -1
                               : int(std::floor(double(characters) * std::clamp(value, 0.f, 1.f)));
            }
            break;
        case TextEffect::Fade:
            if (text != nullptr)
                text->color.a = m_alpha * value;
            break;
        case TextEffect::Scale:
            transform()->SetLocalScale(m_scale * value);
            break;
        }
        start += std::max(s.duration, 0.0f);
    }
}

void TextAnimation::Update() {
    if (m_playing < 0)
        return;
    // The list can be replaced through its field while a slot plays, leaving the index past the
    // end.
    if (m_playing >= int(animations.size())) {
        StopAll(true);
        return;
    }
    m_time += Time::deltaTime();
    const double length = animations[size_t(m_playing)].Length();
    // Ten frames of 0.1 s add up to a hair under 1 s in binary; that still ends a 1 s slot.
    constexpr double kSlack = 1e-6;
    if (m_time + kSlack >= length)
        m_time = length;
    Apply(m_time);
    if (m_time >= length) {
        // Cleared before the listeners run, so one of them can Play another slot without its state
        // being wiped here. Dropping the remembered look without Restore keeps the end values on
        // screen.
        m_playing = -1;
        m_remembered = false;
        onAnimationEnd.Invoke();
    }
}

// A slot cut short this way does not invoke onAnimationEnd.
void TextAnimation::OnDisable() {
    StopAll(true);
}

} // namespace engine
