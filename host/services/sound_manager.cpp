/*
 * Keeps the name and loop flag of the current background music and turns play and stop requests
 * into text entries in a bounded list. Muting suppresses play entries, while a stop is still
 * recorded.
 */
#include "host/services/sound_manager.h"

#include "host/core/manager_name.h"

namespace host {

VANTROK_REGISTER_TYPE(SoundManager) {
    type.Field("musicVolume", &SoundManager::musicVolume)
        .Field("soundVolume", &SoundManager::soundVolume)
        .Field("mute", &SoundManager::mute);
}

void SoundManager::PlayBacksound(const std::string& name, bool canLoop) {
    if (name == m_backsound) {
        return;
    }
    // The name and loop flag change even while muted; just the entry is skipped.
    m_backsound = name;
    m_loop = canLoop;
    if (!mute) {
        Record("music:" + name);
    }
}

void SoundManager::StopBacksound() {
    if (m_backsound.empty()) {
        return;
    }
    m_backsound.clear();
    Record("music-stop");
}

void SoundManager::PlaySound(const std::string& name) {
    if (!mute) {
        Record("sound:" + name);
    }
}

void SoundManager::Record(std::string entry) {
    // A full list drops its oldest entry first, so it stays within 256.
    if (m_played.size() == kMaxRecorded) {
        m_played.erase(m_played.begin());
    }
    m_played.push_back(std::move(entry));
}

// Base's accessor lives beside the manager it returns.
SoundManager* Base::SoundManager() {
    return Cached(m_SoundMgr, ManagerName::Sound);
}

} // namespace host
