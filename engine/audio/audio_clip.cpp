/*
 * Builds audio clips from the bytes of sound files. Input with a WAV header is decoded once
 * through SDL to learn its rate, channels and frame count; the decoded samples are then freed and
 * the clip keeps the original file bytes. Other input is stored with those three numbers at 0.
 */
#include "engine/audio/audio_clip.h"

#include <SDL.h>

#include "engine/assets/asset_types.h"

namespace engine {

VANTROK_REGISTER_TYPE(AudioClip) {}

AudioClip::AudioClip(std::vector<uint8_t> bytes, int frequency, int channels, int samples)
    : m_bytes(std::move(bytes)), m_frequency(frequency), m_channels(channels), m_samples(samples) {}

namespace {
// The size test comes first so that the iterators up to offset 12 stay in range; bytes 4 to 7 are
// not compared.
bool LooksLikeWav(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 12 && std::equal(bytes.begin(), bytes.begin() + 4, "RIFF") &&
           std::equal(bytes.begin() + 8, bytes.begin() + 12, "WAVE");
}
} // namespace

Result<std::unique_ptr<AudioClip>> AudioClip::Decode(std::vector<uint8_t> bytes, std::string name) {
    int frequency = 0, channels = 0, samples = 0;
    if (LooksLikeWav(bytes)) {
        SDL_AudioSpec format;
        Uint8* buffer = nullptr;
        Uint32 length = 0;
        // SDL reads directly from this memory, so bytes may move into the clip only after loading
        // has ended.
        SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
        if (source == nullptr || SDL_LoadWAV_RW(source, 1, &format, &buffer, &length) == nullptr) {
            return Status::Failure(std::string("not a WAV file SDL reads: ") + SDL_GetError());
        }
        // 16-bit stereo takes 2 * 2 = 4 bytes a frame, so 176400 decoded bytes are 44100 frames,
        // one second at 44100 Hz.
        const int frameBytes = int(SDL_AUDIO_BITSIZE(format.format) / 8) * format.channels;
        frequency = format.freq;
        channels = format.channels;
        samples = frameBytes > 0 ? int(length / Uint32(frameBytes)) : 0;
        SDL_FreeWAV(buffer);
    }
    auto clip = std::make_unique<AudioClip>(std::move(bytes), frequency, channels, samples);
    clip->SetName(std::move(name));
    return clip;
}

void AudioClip::OnDestroyRequested() {
    FreeAssetThroughOwner(this);
}

} // namespace engine
