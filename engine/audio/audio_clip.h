#pragma once
// Sound assets. Nothing is heard on this machine: a clip keeps its bytes and what playing it
// takes (its length), so that audio sources keep an exact playing state. WAV files are read for
// their length; other formats (OGG, MP3) keep their bytes with an unknown length of 0.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/status.h"

namespace engine {

class AudioClip final : public Object {
    VANTROK_OBJECT(AudioClip, Object)
    AudioClip() = default;
    AudioClip(std::vector<uint8_t> bytes, int frequency, int channels, int samples);

    // The clip in bytes of a sound file; a WAV that SDL cannot read fails, other formats are
    // kept as they are.
    static Result<std::unique_ptr<AudioClip>> Decode(std::vector<uint8_t> bytes, std::string name);

    // Seconds; 0 when unknown.
    float length() const { return m_frequency > 0 ? float(m_samples) / float(m_frequency) : 0; }
    int frequency() const { return m_frequency; }
    int channels() const { return m_channels; }
    // Sample frames.
    int samples() const { return m_samples; }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

protected:
    void OnDestroyRequested() override;

private:
    std::vector<uint8_t> m_bytes;
    int m_frequency = 0;
    int m_channels = 0;
    int m_samples = 0;
};

} // namespace engine
