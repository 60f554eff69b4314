// Sound for scripts: clips and sources. Nothing is heard; the playing state is exact.

#include <optional>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "script/bindings/engine_bindings.h"

namespace script {

void BindEngineAudio(Bindings& b) {
    using namespace engine;
    // A clip is described to scripts by getters alone, so none of these values can be assigned.
    b.Class<AudioClip>("AudioClip")
        .Base<Object>()
        .Property("length", &AudioClip::length)
        .Property("frequency", &AudioClip::frequency)
        .Property("channels", &AudioClip::channels)
        .Property("samples", &AudioClip::samples);
    // The fields are bound directly to the members, so writing one runs no engine code. The time
    // property is different: assigning it calls SetTime, which lets the source react to the new
    // position.
    b.Class<AudioSource>("AudioSource")
        .Base<Behaviour>()
        .Field("clip", &AudioSource::clip)
        .Field("volume", &AudioSource::volume)
        .Field("pitch", &AudioSource::pitch)
        .Field("loop", &AudioSource::loop)
        .Field("mute", &AudioSource::mute)
        .Field("playOnAwake", &AudioSource::playOnAwake)
        .Property("isPlaying", &AudioSource::isPlaying)
        .Property("time", &AudioSource::time, [](AudioSource& s, float t) { s.SetTime(t); })
        .Method("Play", &AudioSource::Play)
        .Method("Stop", &AudioSource::Stop)
        .Method("Pause", &AudioSource::Pause)
        .Method("UnPause", &AudioSource::UnPause)
        .Method("PlayOneShot",
                [](AudioSource& s, AudioClip* clip, std::optional<float> scale) {
                    // Without a scale the clip plays at 1.0, so PlayOneShot(clip) and
                    // PlayOneShot(clip, 1) make the same call.
                    s.PlayOneShot(clip, scale.value_or(1.0f));
                },
                {"clip", "volumeScale"});
}

} // namespace script
