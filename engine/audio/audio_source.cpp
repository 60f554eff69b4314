/*
 * Keeps the playing state of one main clip and a list of one-shots without producing sound. The
 * calls only set flags and the position; Update moves time forward and ends what has run out. One
 * pause flag freezes the main clip and the one-shots together.
 */
#include "engine/audio/audio_source.h"

#include <algorithm>

#include "engine/core/time.h"

namespace engine {

VANTROK_REGISTER_TYPE(AudioSource) {
    type.Field("clip", &AudioSource::clip)
        .Field("volume", &AudioSource::volume)
        .Field("pitch", &AudioSource::pitch)
        .Field("loop", &AudioSource::loop)
        .Field("mute", &AudioSource::mute)
        .Field("playOnAwake", &AudioSource::playOnAwake);
}

// A stopped source keeps m_time, so a position set by SetTime before Play is honoured. One-shots
// already running go on.
void AudioSource::Play() {
    if (m_playing) {
        m_time = 0; // playing or paused: from the start again
    }
    m_playing = clip.Get() != nullptr;
    m_paused = false;
}

void AudioSource::Stop() {
    m_playing = false;
    m_paused = false;
    m_time = 0;
    m_oneShots.clear();
}

void AudioSource::Pause() {
    // Pausing a silent source leaves the flag false, so one-shots added afterwards are not held
    // back.
    m_paused = m_playing || !m_oneShots.empty();
}

void AudioSource::UnPause() {
    m_paused = false;
}

void AudioSource::PlayOneShot(AudioClip* oneShot, float) {
    if (oneShot != nullptr) {
        m_oneShots.push_back({oneShot, oneShot->length()});
    }
}

bool AudioSource::isPlaying() const {
    return !m_paused && (m_playing || !m_oneShots.empty());
}

void AudioSource::SetTime(float seconds) {
    const AudioClip* current = clip.Get();
    const float length = current != nullptr ? current->length() : 0;
    // With a 10 second clip, 12 becomes 10 and -1 becomes 0. When the length is unknown only the
    // lower bound applies.
    m_time = std::max(0.0f, length > 0 ? std::min(seconds, length) : seconds);
}

void AudioSource::OnEnable() {
    if (playOnAwake) {
        Play();
    }
}

void AudioSource::OnDisable() {
    Stop();
}

void AudioSource::Update() {
    if (m_paused) {
        return;
    }
    // A negative pitch counts as 0: the position stands still instead of running backwards.
    const double step = Time::unscaledDeltaTime() * double(std::max(pitch, 0.0f));
    // One-shots advance before the m_playing test because they also run while the main clip is
    // stopped.
    for (OneShot& shot : m_oneShots) {
        shot.left -= step;
    }
    // A one-shot of unknown length is heard for one frame.
    std::erase_if(m_oneShots, [](const OneShot& shot) { return !shot.clip || shot.left <= 0; });
    const AudioClip* current = clip.Get();
    if (!m_playing) {
        return;
    }
    if (current == nullptr) {
        m_playing = false;
        m_time = 0;
        return;
    }
    m_time += step;
    const double length = current->length();
    if (length > 0 && m_time >= length) {
        if (loop) {
            // Keeps the overshoot so that looping does not drift: at length 2, a position of 2.5
            // becomes 0.5, and 5 becomes 1 even though two ends were passed.
            m_time = std::fmod(m_time, length);
        } else {
            m_playing = false;
            m_time = 0;
        }
    }
}

} // namespace engine
