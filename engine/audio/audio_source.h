#pragma once
// Audio sources: a clip, a volume and a playing state that follows the engine clock. The playing
// position advances by the frame's unscaled time times pitch (sound does not slow down with the
// time scale); a clip that is not looping stops at its end, one of unknown length plays until it
// is stopped. One-shot sounds play beside the clip and count towards isPlaying.

#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/core/component.h"

namespace engine {

class AudioSource : public Behaviour {
    VANTROK_OBJECT(AudioSource, Behaviour)
    AudioSource() = default;

    Ref<AudioClip> clip;
    float volume = 1; // 0 to 1
    float pitch = 1;
    bool loop = false;
    bool mute = false;
    bool playOnAwake = true;

    // From the start (or, when stopped, from where SetTime put it); nothing without a clip.
    void Play();
    // Back to the start.
    void Stop();
    void Pause();
    void UnPause();
    // Plays clip once beside the main clip, at volume times volumeScale.
    void PlayOneShot(AudioClip* oneShot, float volumeScale = 1);

    bool isPlaying() const;
    bool isPaused() const { return m_paused; }
    // Seconds into the clip.
    float time() const { return float(m_time); }
    void SetTime(float seconds);

    // Plays when enabled with playOnAwake; stops when disabled.
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    struct OneShot {
        Ref<AudioClip> clip;
        double left; // seconds
    };
    bool m_playing = false;
    bool m_paused = false;
    double m_time = 0;
    std::vector<OneShot> m_oneShots;
};

} // namespace engine
