// Tracks against hand-worked timings: events, completions, queueing, mixing and subscribers.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "skeleton/animation_player.h"
#include "tests/skeleton/skeleton_fixture.h"

namespace skeleton {
namespace {

// Records what the player hands its subscribers, as one line each.
struct Recorder {
    // Both subscriptions capture `this`, so a Recorder has to stay where it was built: a copy
    // would leave the player writing to the original. The test declares it after the player and
    // runs no update once it is gone.
    std::vector<std::string> lines;
    explicit Recorder(AnimationPlayer& player) {
        player.SubscribeEvents([this](const TrackPlay& entry, const FiredEvent& event) {
            lines.push_back(event.name() + "@" + Fmt(event.time()) + " " +
                            std::to_string(event.intValue()) + " " + Fmt(event.floatValue()) + " " +
                            event.stringValue() + " (" + entry.animation().name + ")");
        });
        player.SubscribeCompletions([this](const TrackPlay& entry) {
            lines.push_back("complete " + entry.animation().name + " " + Fmt(entry.trackTime()));
        });
    }
    // %g keeps six significant digits and drops trailing zeros, so 0.1f prints as "0.1" and a
    // summed track time as "1.15", which lets the expected lines be plain text.
    static std::string Fmt(float value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", double(value));
        return text;
    }
    // Hands over the lines and leaves the list empty, so each expectation sees just what fired
    // since the previous Take.
    std::vector<std::string> Take() { return std::exchange(lines, {}); }
};

using Lines = std::vector<std::string>;

TEST(AnimationPlayer, EventsFireOnceEachWhenAFrameJumpsOverSeveralKeys) {
    auto data = test::LoadArmRig();
    AnimationPlayer player(*data);
    Recorder recorder(player);
    player.SetAnimation(0, "walk", true);
    // One frame passes all four keys of "walk", at 0, 0.1, 0.2 and 0.3. They must come in time
    // order, with the key at 0 included although playback starts on it.
    player.Update(0.35f);
    EXPECT_EQ(recorder.Take(), (Lines{"hit@0 0 2  (walk)", "step@0.1 7 0.5 left (walk)",
                                      "step@0.2 8 0.5 right (walk)", "hit@0.3 0 0  (walk)"}));
    player.Update(0.5f); // 0.85: no key in between
    EXPECT_EQ(recorder.Take(), Lines{});
    // A frame of no length must not fire anything a second time.
    player.Update(0.0f);
    EXPECT_EQ(recorder.Take(), Lines{});
    // Across the loop's end: the completion, then the next loop's keys up to 1.15.
    player.Update(0.3f);
    // 0.35 + 0.5 + 0.3 = 1.15. The completion reports the entry's running time, not wrapped to the
    // loop, while events report their key's time within the loop. The key at 0.2 would come at
    // 1.15 + 0.05, so it stays silent.
    EXPECT_EQ(recorder.Take(),
              (Lines{"complete walk 1.15", "hit@0 0 2  (walk)", "step@0.1 7 0.5 left (walk)"}));
}

TEST(AnimationPlayer, LoopingAnimationCompletesEveryLoop) {
    auto data = test::LoadArmRig();
    struct Case {
        bool loop;
        std::vector<float> frames;
        int completions;
    };
    // One long frame of 2.5 s has to report both loop ends it passes, and a frame that lands
    // exactly on an end counts it at once rather than in the next frame. Without looping, the end
    // is reported once, however long the entry stays on the track afterwards.
    const Case cases[] = {
        {true, std::vector<float>(10, 0.4f), 4}, // at 1.2, 2.0, 3.2 and 4.0 seconds
        {true, {2.5f}, 2},
        {true, {1.0f, 1.0f}, 2},
        {false, std::vector<float>(10, 0.4f), 1},
        {false, {0.99f}, 0},
    };
    for (const Case& c : cases) {
        AnimationPlayer player(*data);
        int completions = 0;
        player.SubscribeCompletions([&](const TrackPlay&) { ++completions; });
        player.SetAnimation(0, "left", c.loop);
        for (float frame : c.frames) {
            player.Update(frame);
        }
        EXPECT_EQ(completions, c.completions) << c.loop << " " << c.frames.size();
    }
}

TEST(AnimationPlayer, QueuedAnimationStartsWhenTheRuleSays) {
    auto data = test::LoadArmRig();
    struct Case {
        const char* name;
        float delay;
        float startsAt; // the first entry's track time at which the second begins
    };
    // Behind a one-second animation: its end plus the delay, never before it starts.
    const Case cases[] = {
        {"after the end", 0.0f, 1.0f},
        {"half a second later", 0.5f, 1.5f},
        {"a quarter before the end", -0.25f, 0.75f},
        {"no earlier than the start", -3.0f, 0.0f},
    };
    for (const Case& c : cases) {
        AnimationPlayer player(*data);
        player.SetAnimation(0, "walk", true);
        const TrackPlay& queued = player.AddAnimation(0, "grab", false, c.delay);
        // The requested delay counts from the end of the entry ahead, but the stored one is that
        // entry's track time: 1 - 0.25 = 0.75, and 1 - 3 is raised to 0.
        EXPECT_FLOAT_EQ(queued.delay(), c.startsAt) << c.name;
        // Stops 0.05 s short to show that the first entry still plays. The entry starting at 0 has
        // no such moment.
        if (c.startsAt > 0.05f) {
            player.Update(c.startsAt - 0.05f);
            EXPECT_EQ(&player.Current(0)->animation(), data->FindAnimation("walk")) << c.name;
        }
        // The frame overshoots the start, and the excess must carry into the new entry. For a
        // start at 0.75 the player goes from 0.70 to 0.80, so "grab" is already at 0.05.
        player.Update(0.1f);
        ASSERT_EQ(&player.Current(0)->animation(), data->FindAnimation("grab")) << c.name;
        EXPECT_NEAR(player.Current(0)->trackTime(), c.startsAt > 0.05f ? 0.05f : 0.1f - c.startsAt,
                    1e-5)
            << c.name;
    }
    // Entries queue behind each other; an empty track waits out a positive delay.
    AnimationPlayer player(*data);
    // With nothing ahead of it the entry becomes current at once, but it does not start until 0.3
    // s have gone by. At 0.2 s it still waits; at 0.4 s it has played for 0.1 s.
    player.AddAnimation(1, "left", false, 0.3f);
    player.AddAnimation(1, "right", false, 0);
    player.Update(0.2f);
    EXPECT_FALSE(player.Current(1)->started());
    player.Update(0.2f);
    EXPECT_TRUE(player.Current(1)->started());
    EXPECT_NEAR(player.Current(1)->trackTime(), 0.1f, 1e-5);
    // "left" goes from 0.1 to 1.1, past its end at 1, so "right" takes over with the remaining
    // 0.1.
    player.Update(1.0f);
    EXPECT_EQ(player.Current(1)->animation().name, "right");
    EXPECT_NEAR(player.Current(1)->trackTime(), 0.1f, 1e-5);
    // Setting replaces the queue.
    player.AddAnimation(1, "walk", true, 0);
    player.SetAnimation(1, "grab", false);
    EXPECT_EQ(player.Current(1)->next(), nullptr);
    // An unknown name throws from both calls instead of leaving the track silently unchanged.
    EXPECT_THROW(player.SetAnimation(0, "fly", true), std::invalid_argument);
    EXPECT_THROW(player.AddAnimation(0, "fly", true, 0), std::invalid_argument);
}

TEST(AnimationPlayer, MixesBetweenTwoAnimations) {
    auto data = test::LoadArmRig();
    AnimationPlayer player(*data);
    SkeletonPose pose(*data);
    player.SetAnimation(0, "left", true);
    player.Update(0.1f);
    player.Apply(pose);
    EXPECT_NEAR(pose.bones()[0].rotation, 0, 1e-4);
    player.SetAnimation(0, "right", true); // 0.4 s from left to right
    struct Step {
        float seconds;
        float rotation;
    };
    // "left" holds the root at 0 degrees and "right" at 90, so the angle shows the mix directly:
    // after 0.1 of 0.4 s it is 90 / 4 = 22.5. The extra step at the end checks that the angle
    // stays at 90 once the mix is over.
    const Step steps[] = {{0.0f, 0.0f},  {0.1f, 22.5f}, {0.1f, 45.0f},
                          {0.1f, 67.5f}, {0.1f, 90.0f}, {0.1f, 90.0f}};
    for (const Step& step : steps) {
        player.Update(step.seconds);
        player.Apply(pose);
        EXPECT_NEAR(pose.bones()[0].rotation, step.rotation, 1e-3);
    }
    // A finished mix lets go of the entry it came from.
    EXPECT_EQ(player.Current(0)->mixingFrom(), nullptr);
    // No mix for the pair the other way: straight to the pose.
    player.SetAnimation(0, "left", true);
    EXPECT_EQ(player.Current(0)->mixingFrom(), nullptr);
    player.Update(0.01f);
    player.Apply(pose);
    EXPECT_NEAR(pose.bones()[0].rotation, 0, 1e-4);
    // A higher track overrides what it keys; time scales multiply.
    player.SetAnimation(1, "raise", false);
    player.timeScale = 2;
    // The player's 2 times the entry's 0.5 gives normal speed on track 0, so 0.2 s on top of the
    // earlier 0.01 makes 0.21.
    player.Current(0)->timeScale = 0.5f;
    player.Update(0.2f);
    player.Apply(pose);
    EXPECT_NEAR(pose.bones()[0].rotation, 90, 1e-4);
    EXPECT_NEAR(player.Current(0)->trackTime(), 0.21f, 1e-5);
    // With "raise" gone, the 0 degrees keyed by "left" on track 0 show again at the next Apply,
    // without an Update in between.
    player.ClearTrack(1);
    player.Apply(pose);
    EXPECT_NEAR(pose.bones()[0].rotation, 0, 1e-4);
}

TEST(AnimationPlayer, SubscribersMaySetAnimationsAndUnsubscribe) {
    auto data = test::LoadArmRig();
    AnimationPlayer player(*data);
    std::vector<std::string> seen;
    AnimationPlayer::SubscriptionId events = 0;
    // The lambda reads its own id through the reference, which is safe to do because no event can
    // fire before the assignment: nothing is playing yet.
    events = player.SubscribeEvents([&](const TrackPlay& entry, const FiredEvent& event) {
        seen.push_back(event.name());
        if (event.name() == "step") {
            player.Unsubscribe(events); // the rest of this frame's events still reach the others
            player.SetAnimation(0, "left", false);
            EXPECT_EQ(entry.animation().name, "walk"); // the entry outlives its replacement
        }
    });
    int completions = 0;
    const auto completionId =
        player.SubscribeCompletions([&](const TrackPlay&) { ++completions; });
    EXPECT_EQ(player.subscriberCount(), 2u);
    player.SetAnimation(0, "walk", true);
    player.Update(0.35f);
    // The frame also passes "step" at 0.2 and "hit" at 0.3, but this subscriber left during the
    // "step" at 0.1 and must not see them.
    EXPECT_EQ(seen, (std::vector<std::string>{"hit", "step"}));
    EXPECT_EQ(player.subscriberCount(), 1u);
    EXPECT_EQ(player.Current(0)->animation().name, "left");
    player.Update(1.0f);
    // The one completion is that of "left" reaching its end. "walk" was replaced before its own
    // end and adds none.
    EXPECT_EQ(completions, 1);
    player.Unsubscribe(completionId);
    EXPECT_EQ(player.subscriberCount(), 0u);
}

} // namespace
} // namespace skeleton
