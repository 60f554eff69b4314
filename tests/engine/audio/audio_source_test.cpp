// Audio clips from WAV bytes and the playing state of audio sources on the stepped clock.

#include <cstring>

#include <gtest/gtest.h>

#include "engine/audio/audio_source.h"
#include "engine/core/time.h"
#include "tests/common/engine_fixture.h"

namespace vantrok::test {
namespace {

using engine::AudioClip;
using engine::AudioSource;

// A 16-bit mono PCM WAV file of `frames` silent frames at `rate` frames a second.
std::vector<uint8_t> Wav(int rate, int frames) {
    std::vector<uint8_t> out;
    auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&out](uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto tag = [&out](const char* t) { out.insert(out.end(), t, t + 4); };
    const uint32_t data = uint32_t(frames) * 2;
    tag("RIFF");
    // The RIFF size leaves out its own tag and size field, so it is the 44 header bytes less 8,
    // plus the samples: 8036 for 4000 frames.
    u32(36 + data);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(uint32_t(rate));
    // Bytes per second: one channel of 16 bits makes 2 bytes a frame, the same figure that follows
    // as the block size.
    u32(uint32_t(rate) * 2);
    u16(2);
    u16(16);
    tag("data");
    u32(data);
    // Signed 16-bit silence is zero, so growing the vector with zeros writes the samples.
    out.resize(out.size() + data, 0);
    return out;
}

TEST(AudioClip, WavFilesGiveTheirLengthOtherFormatsKeepTheirBytes) {
    auto clip = AudioClip::Decode(Wav(8000, 4000), "beep");
    ASSERT_TRUE(clip) << clip.error();
    EXPECT_FLOAT_EQ((*clip)->length(), 0.5f);
    EXPECT_EQ((*clip)->frequency(), 8000);
    EXPECT_EQ((*clip)->channels(), 1);
    EXPECT_EQ((*clip)->samples(), 4000);

    // Bytes that do not start as a WAV file are accepted undecoded; a length of 0 then means
    // unknown, not empty.
    auto ogg = AudioClip::Decode({'O', 'g', 'g', 'S', 0, 2}, "music");
    ASSERT_TRUE(ogg);
    EXPECT_EQ((*ogg)->length(), 0);
    EXPECT_EQ((*ogg)->bytes().size(), 6u);

    std::vector<uint8_t> broken = Wav(8000, 10);
    // Twenty bytes keep the RIFF and WAVE tags but end just before the format fields. The data is
    // still taken for a WAV file, so it must be refused and not kept as an unknown format.
    broken.resize(20);
    auto refused = AudioClip::Decode(broken, "broken");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("not a WAV file SDL reads"), std::string::npos)
        << refused.error();
}

TEST(AudioSource, PlayingFollowsTheUnscaledClockAndTheClipsLength) {
    SteppedEngine fixture(0.1);
    std::unique_ptr<AudioClip> clip = *AudioClip::Decode(Wav(8000, 2800), "beep"); // 0.35 s
    std::unique_ptr<AudioClip> music = *AudioClip::Decode({'O', 'g', 'g', 'S'}, "music");
    auto* source = engine::GameObject::Create("Speaker")->AddComponent<AudioSource>();
    EXPECT_FALSE(source->isPlaying()) << "no clip, nothing to play on enable";
    source->clip = clip.get();
    source->Play();
    EXPECT_TRUE(source->isPlaying());
    engine::Time::SetTimeScale(0); // sound keeps time while the game is paused
    // Three frames of 0.1 s reach 0.3 s of the 0.35 s clip; the fourth passes its end, which stops
    // the source and puts its time back to 0.
    fixture.Frames(3);
    EXPECT_NEAR(source->time(), 0.3f, 1e-5);
    EXPECT_TRUE(source->isPlaying());
    fixture.Frames(1);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(source->time(), 0);
    engine::Time::SetTimeScale(1);

    source->loop = true;
    source->pitch = 2;
    source->Play();
    fixture.Frames(2);
    EXPECT_TRUE(source->isPlaying());
    EXPECT_NEAR(source->time(), 0.05f, 1e-5) << "0.4 s of clip at pitch 2 wraps past 0.35";

    // Pausing keeps the position while frames go by, and UnPause carries on without another Play.
    source->Pause();
    fixture.Frames(2);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_NEAR(source->time(), 0.05f, 1e-5);
    source->UnPause();
    EXPECT_TRUE(source->isPlaying());
    source->Stop();
    EXPECT_FALSE(source->isPlaying());

    // A one-shot counts while it lasts; a clip of unknown length plays until stopped.
    source->pitch = 1;
    // The source still has loop set from above, yet the one-shot ends after its 0.35 s, within
    // four frames: looping applies to the source's own clip.
    source->PlayOneShot(clip.get());
    EXPECT_TRUE(source->isPlaying());
    fixture.Frames(4);
    EXPECT_FALSE(source->isPlaying());
    source->loop = false;
    source->clip = music.get();
    source->Play();
    // Five seconds pass without an end, so the length of 0 must not be compared with the play
    // position.
    fixture.Frames(50);
    EXPECT_TRUE(source->isPlaying());
    source->gameObject()->SetActive(false);
    EXPECT_FALSE(source->isPlaying()) << "disabling stops";
}

} // namespace
} // namespace vantrok::test
