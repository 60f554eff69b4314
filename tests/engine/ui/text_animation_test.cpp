// The text animation component: its scene-file form, what each effect does to the Text over
// time, the end event, stopping, and a typewriter's partial text on the screen.

#include <gtest/gtest.h>

#include "engine/log.h"
#include "engine/ui/text_animation.h"
#include "tests/engine/ui/ui_fixture.h"

namespace vantrok::test {
namespace {

using engine::TextAnimation;
using engine::TextEffect;

TEST(TextAnimation, SlotsReadAndWriteInTheirSceneFileForm) {
    const auto slot =
        TextAnimation::ParseSlot(" typewriter 1.5 ;fade 0.4 delay 0.2 from 1 to 0;; ");
    // Empty parts between semicolons are skipped, so the trailing ones add no sequence.
    ASSERT_EQ(slot.sequences.size(), 2u);
    // The fields are effect, duration, delay, from and to; what the text leaves out becomes delay
    // 0, from 0, to 1.
    EXPECT_EQ(slot.sequences[0], (engine::TextSequence{TextEffect::Typewriter, 1.5f, 0, 0, 1}));
    EXPECT_EQ(slot.sequences[1], (engine::TextSequence{TextEffect::Fade, 0.4f, 0.2f, 1, 0}));
    // Delays count towards the length: 1.5 + 0.2 + 0.4.
    EXPECT_FLOAT_EQ(slot.Length(), 2.1f);
    EXPECT_EQ(TextAnimation::FormatSlot(slot), "typewriter 1.5; fade 0.4 delay 0.2 from 1 to 0");
    EXPECT_EQ(TextAnimation::ParseSlot(TextAnimation::FormatSlot(slot)), slot);
    EXPECT_TRUE(TextAnimation::ParseSlot("").sequences.empty());
    // In turn: a negative duration, a missing number, a word for a number, an unknown effect, and
    // a number too large to represent.
    for (const char* bad : {"fade -1", "fade 1 to", "fade x", "grow 1", "fade 1 delay 1e999"}) {
        EXPECT_THROW(TextAnimation::ParseSlot(bad), std::invalid_argument) << bad;
    }
}

// A ten-letter label with two animation slots. The listener captures this, so a Caption must stay
// where it was built.
struct Caption : UiFixture {
    Caption() {
        canvas = Canvas("Canvas");
        label = At(canvas, "Label", {20, 100, 360, 100});
        text = label->AddComponent<engine::Text>();
        text->text = "ABCDEFGHIJ";
        text->fontSize = 40;
        text->color = {1, 1, 1, 0.8f};
        animation = label->AddComponent<TextAnimation>();
        animation->animations = {TextAnimation::ParseSlot("typewriter 1"),
                                 TextAnimation::ParseSlot("fade 0.5; scale 0.5 from 2 to 1")};
        animation->onAnimationEnd.AddListener([this] { ++ends; });
    }
    // Lit pixels of the label's rectangle.
    int Lit() {
        // Draws without stepping the engine, so counting pixels does not advance the animation.
        ui.DrawFrame();
        int lit = 0;
        for (int y = 100; y < 200; ++y)
            for (int x = 20; x < 380; ++x)
                lit += ui.target().ReadPixel(x, y).r > 0.3f;
        return lit;
    }
    engine::GameObject* canvas;
    engine::GameObject* label;
    engine::Text* text;
    TextAnimation* animation;
    int ends = 0;
};

TEST(TextAnimation, ATypewriterRevealsTheTextAndTheEndFiresOnce) {
    Caption f;
    const int whole = f.Lit();
    ASSERT_GT(whole, 100);
    ASSERT_TRUE(f.animation->Play(0));
    EXPECT_EQ(f.text->visibleCharacters, 0);
    EXPECT_EQ(f.Lit(), 0);
    f.Frames(3); // 0.3 s of 1 s: three characters of ten
    EXPECT_EQ(f.text->visibleCharacters, 3);
    const int part = f.Lit();
    EXPECT_GT(part, 0);
    EXPECT_LT(part, whole / 2);
    f.Frames(7);
    // -1 means no limit: the whole text shows again.
    EXPECT_EQ(f.text->visibleCharacters, -1);
    EXPECT_FALSE(f.animation->isPlaying());
    EXPECT_EQ(f.ends, 1);
    f.Frames(5);
    EXPECT_EQ(f.ends, 1);
    EXPECT_EQ(f.Lit(), whole);
}

TEST(TextAnimation, SequencesFollowEachOtherAndStopRestoresTheText) {
    Caption f;
    ASSERT_TRUE(f.animation->Play(1));
    EXPECT_FLOAT_EQ(f.text->color.a, 0) << "a fade starts from nothing";
    f.Frames(2);
    // After 0.2 s of 0.5 s the fade is at 0.4, multiplied by the text's own alpha of 0.8 rather
    // than replacing it.
    EXPECT_NEAR(f.text->color.a, 0.8f * 0.4f, 1e-5);
    EXPECT_EQ(f.label->transform()->localScale(), glm::vec3(1)) << "the scale has not begun";
    f.Frames(4);
    EXPECT_NEAR(f.text->color.a, 0.8f, 1e-5);
    // At 0.6 s the fade is over and the scale is 0.1 s into its 0.5 s: 2 - 0.2 = 1.8.
    EXPECT_NEAR(f.label->transform()->localScale().x, 1.8f, 1e-5);

    f.animation->StopAll(true);
    EXPECT_FALSE(f.animation->isPlaying());
    EXPECT_NEAR(f.text->color.a, 0.8f, 1e-5);
    EXPECT_EQ(f.label->transform()->localScale(), glm::vec3(1));
    EXPECT_EQ(f.ends, 0) << "a stop is no end";

    // Without reset the text keeps the look it had.
    f.animation->Play(0);
    f.Frames(4);
    f.animation->StopAll(false);
    // Four frames of 0.1 s reveal four of the ten letters, and the frames after the stop leave
    // them so.
    EXPECT_EQ(f.text->visibleCharacters, 4);
    f.Frames(3);
    EXPECT_EQ(f.text->visibleCharacters, 4);

    auto sink = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped(sink);
    // Slots count from 0, so 2 is one past the last; Play returns false and logs the object's
    // name.
    EXPECT_FALSE(f.animation->Play(2));
    EXPECT_TRUE(sink->Contains("Failed to play text animation 2 on 'Label': it has 2."))
        << testing::PrintToString(sink->Lines());
}

} // namespace
} // namespace vantrok::test
