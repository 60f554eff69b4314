#pragma once
// The named manager "SoundManager". Scripts play background music and effects by name; this
// machine has no audio device, so every play is recorded (the last kMaxRecorded calls) and
// scripts and tests can read what would have sounded.

#include <string>
#include <vector>

#include "host/core/base.h"

namespace host {

class SoundManager : public Manager {
    VANTROK_OBJECT(SoundManager, Manager)
    static constexpr size_t kMaxRecorded = 256;

    float musicVolume = 1.0f;
    float soundVolume = 1.0f;
    bool mute = false;

    // Replaces the background music; the same name while it plays changes nothing.
    void PlayBacksound(const std::string& name, bool canLoop = true);
    void StopBacksound();
    // An effect, once. Nothing is recorded while muted.
    void PlaySound(const std::string& name);

    const std::string& CurrentBacksound() const { return m_backsound; }
    bool BacksoundLoops() const { return m_loop; }
    // "music:<name>", "music-stop", "sound:<name>", oldest first.
    const std::vector<std::string>& Played() const { return m_played; }

private:
    void Record(std::string entry);

    std::string m_backsound;
    bool m_loop = false;
    std::vector<std::string> m_played;
};

} // namespace host
