/*
 * Steps single tweens through a manager by hand and checks their values, callbacks, lifetimes and
 * errors. A tween reads its start through its getter when it is first set up, normally on the
 * first update, and from then on writes through its setter; Record puts its callbacks into one
 * list so that their order can be compared. A completed tween is killed unless auto-kill is off,
 * so tests that look at one afterwards turn that off or hold a TweenRef, which turns false when
 * the tween dies. The later tests turn to the manager: reuse, update order, lookup by target or
 * id, update types and clocks.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "tests/tween/tween_fixture.h"
#include "tween/shortcuts.h"

namespace vantrok::test {
namespace {

using tween::Ease;
using tween::LoopType;
using tween::Tween;

TEST(Tween, ReachesItsEndOnTheFrameItsDurationEndsAndIsKilled) {
    TweenTest t;
    // SetEase gives back a reference to the base type, while the pointer is what the test keeps;
    // hence the address.
    Tween* tween = &t.Float(10, 1)->SetEase(Ease::Linear);
    t.Record(*tween, "a");
    tween::TweenRef ref = tween->Ref();
    t.Frames(3);
    EXPECT_NEAR(t.value, 3, 1e-5);
    t.Frames(6);
    EXPECT_NEAR(t.value, 9, 1e-5);
    EXPECT_TRUE(ref) << "ten frames of 0.1 s add up to a little under 1 s";
    // Adding 0.1 ten times in doubles gives 0.9999999999999999. An exact comparison with 1 would
    // keep the tween alive for an eleventh frame, so the tenth has to count as the end.
    t.Frames(1);
    EXPECT_EQ(t.value, 10) << "the end value exactly";
    EXPECT_FALSE(ref) << "auto-killed";
    EXPECT_EQ(t.events, (Events{"a.start", "a.play", "a.step", "a.complete", "a.kill"}));
}

TEST(Tween, DefaultsToOutQuadAndPlaysByItself) {
    TweenTest t;
    tween::ValueTween<float>* tween = t.Float(10, 1);
    EXPECT_EQ(tween->GetEase(), Ease::OutQuad);
    EXPECT_TRUE(tween->IsPlaying());
    EXPECT_FALSE(tween->IsInitialized()) << "the start value waits for the first update";
    t.Frames(5);
    // OutQuad at half the time is 1 - 0.5 * 0.5 = 0.75, and 0.75 * 10 = 7.5.
    EXPECT_NEAR(t.value, 7.5, 1e-5);
}

TEST(Tween, LoopTypesAcrossFrames) {
    struct Case {
        LoopType type;
        std::vector<float> values; // after each of 12 frames of 0.25 s
    };
    const std::vector<Case> cases = {
        // Exactly at a loop's end the loop shows its end; the next starts from there.
        {LoopType::Restart, {0.25, 0.5, 0.75, 1, 0.25, 0.5, 0.75, 1, 0.25, 0.5, 0.75, 1}},
        {LoopType::Yoyo, {0.25, 0.5, 0.75, 1, 0.75, 0.5, 0.25, 0, 0.25, 0.5, 0.75, 1}},
        {LoopType::Incremental, {0.25, 0.5, 0.75, 1, 1.25, 1.5, 1.75, 2, 2.25, 2.5, 2.75, 3}},
    };
    for (const Case& c : cases) {
        TweenTest t;
        Tween& tween = t.Float(1, 1)->SetEase(Ease::Linear).SetLoops(3, c.type);
        t.Record(tween, "t");
        for (size_t frame = 0; frame < c.values.size(); ++frame) {
            // 0.25 has an exact binary form, so every fourth frame lands precisely on the end of a
            // loop, with no remainder to hide which side of it is shown.
            t.Frames(1, 0.25);
            EXPECT_NEAR(t.value, c.values[frame], 1e-5)
                << "loop type " << static_cast<int>(c.type) << ", frame " << frame + 1;
        }
        // Three loops give three steps; the last one comes with the completion and is not replaced
        // by it.
        EXPECT_EQ(t.CountOf("t.step"), 3u);
        EXPECT_EQ(t.CountOf("t.complete"), 1u);
    }
}

TEST(Tween, DelayRunsOnceBeforeTheFirstLoopAndCarriesItsRemainder) {
    TweenTest t;
    Tween& tween = t.Float(1, 1)->SetEase(Ease::Linear).SetDelay(0.25f).SetLoops(2);
    tween::TweenRef ref = tween.Ref();
    t.Record(tween, "t");
    // 0.2 s is still inside the delay, so the value is untouched and even the start callback has
    // to wait.
    t.Frames(2);
    EXPECT_EQ(t.value, 0);
    EXPECT_TRUE(t.events.empty());
    t.Frames(1);
    EXPECT_NEAR(t.value, 0.05, 1e-6) << "0.3 s minus the 0.25 s delay";
    EXPECT_EQ(t.events, (Events{"t.start", "t.play"}));
    // Twelve frames are 1.2 s, and less the delay 0.95 s of the first loop.
    t.Frames(9);
    EXPECT_NEAR(t.value, 0.95, 1e-5);
    // 1.3 - 0.25 = 1.05 s, which is 0.05 s into the second loop. A repeated delay would hold the
    // tween back here.
    t.Frames(1);
    EXPECT_NEAR(t.value, 0.05, 1e-5) << "the second loop has no delay";
    // 2.3 - 0.25 = 2.05 s, just past both loops, so the tween has completed once and is gone.
    t.Frames(10);
    EXPECT_EQ(t.CountOf("t.complete"), 1u);
    EXPECT_FALSE(ref);
}

TEST(Tween, YoyoStepCallbackFiresAtTheEndOfEveryPassBothWays) {
    TweenTest t;
    tween::ValueTween<float>* created = t.Float(1, 0.5f);
    std::vector<float> valuesAtSteps;
    Tween& chained =
        created->SetEase(Ease::OutQuad).SetLoops(-1, LoopType::Yoyo).OnStepComplete([&] {
            valuesAtSteps.push_back(t.value);
        });
    EXPECT_EQ(&chained, created) << "every setting returns the same tween";
    // 2 s hold four passes of 0.5 s. The callback reads the value itself, so the end of a pass
    // must be written before the callback fires.
    t.Frames(20);
    EXPECT_EQ(valuesAtSteps, (std::vector<float>{1, 0, 1, 0}));
    EXPECT_TRUE(chained.IsActive()) << "infinite loops never complete";
    EXPECT_TRUE(std::isinf(chained.Duration(true)));
}

TEST(Tween, KillCompletesFirstWhenAsked) {
    struct Case {
        bool complete;
        Events events;
        float value;
    };
    // Completing crosses the end of the last loop: its step callback fires too.
    for (const Case& c :
         {Case{true, {"t.step", "t.complete", "t.kill"}, 10}, Case{false, {"t.kill"}, 3}}) {
        TweenTest t;
        Tween& tween = t.Float(10, 1)->SetEase(Ease::Linear);
        t.Frames(3);
        // Recording begins after three frames, so the start and play callbacks have already passed
        // and are not in the expected lists.
        t.Record(tween, "t");
        tween.Kill(c.complete);
        EXPECT_EQ(t.events, c.events) << c.complete;
        EXPECT_NEAR(t.value, c.value, 1e-5);
        // A killed tween can still be asked whether it is active, and it answers no.
        EXPECT_FALSE(tween.IsActive());
        t.Frames(3);
        EXPECT_NEAR(t.value, c.value, 1e-5) << "a killed tween moves nothing";
    }
}

TEST(Tween, SetAsCopiesSettingsAndCallbacksButNotTheTarget) {
    TweenTest t;
    // No object is made for these handles. They serve as values to find tweens by.
    const engine::ObjectHandle first{11, 1};
    const engine::ObjectHandle second{12, 1};
    float other = 0;
    int completions = 0;
    int pauses = 0;
    Tween& a = t.Float(1, 1)
                   ->SetEase(Ease::Linear)
                   .SetLoops(2, LoopType::Yoyo)
                   .SetDelay(0.5f)
                   .SetId("wave")
                   .SetTarget(first)
                   .OnComplete([&] { ++completions; })
                   .OnPause([&] { ++pauses; });
    Tween& b = t.manager.To([&] { return other; }, [&](const float& v) { other = v; }, 1, 1)
                   ->SetTarget(second);
    // The copy takes a's ease, loops, delay, id and completion callback. Getter, setter and target
    // stay b's own, so b goes on moving other.
    b.SetAs(a);
    EXPECT_EQ(b.GetEase(), Ease::Linear);
    EXPECT_EQ(b.Loops(), 2);
    EXPECT_EQ(b.GetLoopType(), LoopType::Yoyo);
    EXPECT_EQ(b.Delay(), 0.5f);
    EXPECT_EQ(b.Id(), tween::TweenId("wave"));
    EXPECT_EQ(b.Target(), second);
    b.Pause();
    EXPECT_EQ(pauses, 0) << "the pause callback is not copied";
    b.Play();
    // A count of 1 means that only a was found. It dies without completing, so the completion
    // counted below can only come from b.
    EXPECT_EQ(t.manager.KillTarget(first), 1);
    EXPECT_TRUE(b.IsActive()) << "the first tween's target does not reach the second";
    // b needs 0.5 s of delay and two loops of 1 s, which is exactly 25 frames.
    t.Frames(25);
    EXPECT_EQ(completions, 1) << "the second completes with the copied callback";
    EXPECT_NEAR(other, 0, 1e-5) << "two yoyo loops end at the start";
}

TEST(Tween, ControlsAndTheirCallbacks) {
    TweenTest t;
    // Auto-kill is off so that this one tween can be completed, rewound and restarted in turn.
    Tween& tween = t.Float(10, 1)->SetEase(Ease::Linear).SetAutoKill(false);
    t.Record(tween, "t");
    t.Frames(2);
    tween.Pause();
    t.Frames(2);
    EXPECT_NEAR(t.value, 2, 1e-5) << "paused";
    // Resuming fires the play callback again, but not the start callback, which belongs to the
    // first run.
    tween.Play();
    EXPECT_EQ(t.events, (Events{"t.start", "t.play", "t.pause", "t.play"}));
    t.events.clear();

    tween.Goto(0.5f);
    EXPECT_NEAR(t.value, 5, 1e-5);
    EXPECT_FALSE(tween.IsPlaying()) << "Goto without andPlay pauses";
    tween.Goto(0.7f, true);
    EXPECT_TRUE(tween.IsPlaying());
    // Turns round at 0.7 s: two frames back give 0.5 s, and the six after them would pass the
    // start, so the tween stops at 0 and reports one rewind.
    tween.Flip();
    t.Frames(2);
    EXPECT_NEAR(t.value, 5, 1e-5) << "flipped: backwards";
    EXPECT_TRUE(tween.IsBackwards());
    t.Frames(6);
    EXPECT_EQ(t.value, 0);
    EXPECT_FALSE(tween.IsPlaying()) << "backwards to the start stops";
    EXPECT_EQ(t.CountOf("t.rewind"), 1u);

    // The tween still runs backwards after the flip, so it is turned forward before it is
    // completed.
    tween.PlayForward();
    tween.Complete();
    EXPECT_EQ(t.value, 10);
    EXPECT_EQ(t.CountOf("t.complete"), 1u);
    EXPECT_TRUE(tween.IsActive()) << "auto-kill off";
    // An explicit Rewind counts as a rewind just as playing back to the start did, which makes
    // two.
    tween.Rewind();
    EXPECT_EQ(t.value, 0);
    EXPECT_EQ(t.CountOf("t.rewind"), 2u);
    EXPECT_FALSE(tween.IsPlaying());
    tween.Restart();
    t.Frames(1);
    EXPECT_NEAR(t.value, 1, 1e-5);
    tween.TogglePause();
    EXPECT_FALSE(tween.IsPlaying());
    tween.TogglePause();
    EXPECT_TRUE(tween.IsPlaying());
}

TEST(Tween, RestartIncludesTheDelayOnlyWhenAsked) {
    for (bool includeDelay : {true, false}) {
        TweenTest t;
        Tween& tween = t.Float(10, 1)->SetEase(Ease::Linear).SetDelay(0.5f);
        // One second covers the 0.5 s of delay and half of the tween, so there is progress for the
        // restart to throw away.
        t.Frames(10);
        tween.Restart(includeDelay);
        EXPECT_EQ(tween.Delay(), 0.5f) << "the delay value stays";
        // With the delay, 0.3 s is still inside its 0.5 s and the value stays 0. Without it, the
        // tween is 0.3 of the way to 10.
        t.Frames(3);
        EXPECT_NEAR(t.value, includeDelay ? 0 : 3, 1e-5) << includeDelay;
    }
}

TEST(Tween, SmoothRewindPlaysBackWithoutAJump) {
    TweenTest t;
    Tween& tween = t.Float(1, 1)->SetEase(Ease::Linear).SetLoops(4, LoopType::Yoyo);
    t.Frames(13); // loop 1 (backwards), 0.3 s in: value 0.7
    ASSERT_NEAR(t.value, 0.7, 1e-5);
    // The finished loop is dropped and the shown value 0.7 is taken as 0.7 s into the first loop.
    // One frame then gives 0.6 and the start is seven frames away. Playing back all 1.3 s would
    // first climb to 1 again.
    tween.SmoothRewind();
    EXPECT_EQ(tween.CompletedLoops(), 0);
    t.Frames(1);
    EXPECT_NEAR(t.value, 0.6, 1e-5);
    t.Frames(10);
    EXPECT_EQ(t.value, 0);
    EXPECT_FALSE(tween.IsPlaying());
}

TEST(Tween, Queries) {
    TweenTest t;
    Tween& tween = t.Float(1, 2)
                       ->SetEase(Ease::Linear)
                       .SetLoops(3, LoopType::Yoyo)
                       .SetDelay(1)
                       .SetAutoKill(false);
    EXPECT_FALSE(tween.IsInitialized());
    // Does at once the set-up that otherwise waits for the first update.
    tween.ForceInit();
    EXPECT_TRUE(tween.IsInitialized());
    EXPECT_EQ(tween.Duration(false), 2);
    // Three loops of 2 s; the delay is not part of the duration.
    EXPECT_EQ(tween.Duration(true), 6);
    EXPECT_EQ(tween.Loops(), 3);
    EXPECT_EQ(tween.Delay(), 1);
    t.Frames(10, 0.35); // 1 s of delay, then 2.5 s: loop 1 at 0.5 s
    EXPECT_EQ(tween.CompletedLoops(), 1);
    EXPECT_NEAR(tween.FullPosition(), 2.5, 1e-5);
    EXPECT_NEAR(tween.Elapsed(true), 2.5, 1e-5);
    EXPECT_NEAR(tween.Elapsed(false), 0.5, 1e-5);
    // 0.5 of 2 s is 0.25 of the current loop. That loop is a yoyo's way back, so the directional
    // figure counts down from 1: 1 - 0.25 = 0.75.
    EXPECT_NEAR(tween.ElapsedPercentage(true), 2.5 / 6, 1e-5);
    EXPECT_NEAR(tween.ElapsedPercentage(false), 0.25, 1e-5);
    EXPECT_NEAR(tween.ElapsedDirectionalPercentage(), 0.75, 1e-5) << "a backward pass";
    EXPECT_TRUE(tween.IsPlaying());
    EXPECT_FALSE(tween.IsComplete());
    EXPECT_FALSE(tween.IsBackwards()) << "Yoyo's passes are not playing backwards";
    // Twenty frames of 0.35 s are 7 s: the 1 s delay and the full 6 s of loops. Auto-kill is off,
    // so the finished tween can still be asked.
    t.Frames(10, 0.35);
    EXPECT_TRUE(tween.IsComplete());
    EXPECT_FALSE(tween.IsPlaying());
    EXPECT_EQ(tween.ElapsedPercentage(true), 1);
    EXPECT_EQ(tween.ElapsedDirectionalPercentage(), 1) << "the third pass runs forward";
}

TEST(Tween, RelativeFromSpeedBasedAndSnapping) {
    {
        TweenTest t;
        // Set before the first update, as that is when a tween reads its start; the relative end
        // is then 5 + 3.
        t.value = 5;
        t.Float(3, 1)->SetRelative();
        t.Frames(10);
        EXPECT_EQ(t.value, 8) << "relative end";
    }
    {
        TweenTest t;
        t.value = 5;
        // From swaps the two ends: 10 becomes the start and the current 5 the end, so half the
        // time gives 7.5.
        t.Float(10, 1)->SetEase(Ease::Linear).From();
        EXPECT_EQ(t.value, 10) << "From applies the from value at once";
        t.Frames(5);
        EXPECT_NEAR(t.value, 7.5, 1e-5);
        t.Frames(5);
        EXPECT_EQ(t.value, 5);
    }
    {
        TweenTest t;
        t.value = 5;
        t.Float(2, 1)->From(true);
        EXPECT_EQ(t.value, 7) << "relative From: an offset from the current value";
    }
    {
        TweenTest t;
        // The argument 10 is taken as a speed. The way from the origin to (3, 4, 0) is 5 long, so
        // the tween lasts 5 / 10 = 0.5 s. It is checked after a frame, once the start has been
        // read.
        Tween& tween = t.Vector({3, 4, 0}, 10)->SetSpeedBased().SetEase(Ease::Linear);
        tween::TweenRef ref = tween.Ref();
        t.Frames(1);
        EXPECT_FLOAT_EQ(tween.Duration(false), 0.5f) << "5 units at 10 units a second";
        // With the frame above this makes five, the whole 0.5 s.
        t.Frames(4);
        EXPECT_EQ(t.vector, glm::vec3(3, 4, 0));
        EXPECT_FALSE(ref);
    }
    {
        TweenTest t;
        t.Float(10, 1)->SetSnapping().SetEase(Ease::Linear);
        // 0.14 s gives 1.4, which snaps to 1. The next frame reaches 2.5, where a half goes up and
        // not to the even 2.
        t.Frames(1, 0.14);
        EXPECT_EQ(t.value, 1);
        t.Frames(1, 0.11);
        EXPECT_EQ(t.value, 3) << "2.5 rounds to 3";
    }
}

TEST(Tween, ChangeEndValueRewindsWithoutPausingAndRefusesOtherKinds) {
    TweenTest t;
    Tween& tween = t.Float(10, 1)->SetEase(Ease::Linear);
    t.Frames(5);
    // The tween goes back to its start with the new end and duration and plays on, so one frame
    // gives 0.1 / 2 * 20 = 1.
    EXPECT_TRUE(tween.ChangeEndValue(20.0f, 2));
    EXPECT_TRUE(tween.IsPlaying());
    EXPECT_EQ(tween.Duration(false), 2);
    t.Frames(1);
    EXPECT_NEAR(t.value, 1, 1e-5) << "from the old start to the new end";
    // A negative duration keeps the 2 s already set, and the flag makes the current value 1 the
    // new start. After 1 s that is 1 + 14 / 2 = 8.
    EXPECT_TRUE(tween.ChangeEndValue(15.0f, -1, true));
    t.Frames(10);
    EXPECT_NEAR(t.value, 8, 1e-5) << "snapped start 1, halfway to 15";

    tween.SetId("fader");
    // A number tween cannot take a vector. The call reports false, logs one line and leaves the
    // tween running, so the next frame adds 14 * 0.05 = 0.7.
    EXPECT_FALSE(tween.ChangeEndValue(glm::vec3(1, 2, 3)));
    EXPECT_TRUE(t.log->Contains("Failed to change the end value of the tween with id \"fader\": "
                                "it animates a number, not a Vector3."));
    t.Frames(1);
    EXPECT_NEAR(t.value, 8.7, 1e-5) << "unchanged";
}

TEST(Tween, RecyclingReusesTheObjectAndDropsItsOldCallbacks) {
    TweenTest t;
    // A default for tweens made from here on, so it has to be set before the first one is created.
    t.manager.defaults.recyclable = true;
    int firstCompletions = 0;
    Tween* first = &t.Float(1, 0.1f)->OnComplete([&] { ++firstCompletions; });
    tween::TweenRef firstRef = first->Ref();
    t.Frames(1);
    EXPECT_EQ(firstCompletions, 1);
    EXPECT_FALSE(firstRef);

    int secondCompletions = 0;
    // Takes the object the first tween has just left. Its settings must be as good as new: no
    // start value yet, the default ease and none of the old callbacks.
    Tween* second = t.Float(2, 0.1f);
    EXPECT_EQ(second, first) << "the same object, from the pool";
    EXPECT_EQ(t.manager.ReusedCount(), 1u);
    // The old reference leads to the very object that second now uses. It has to tell the two
    // lives apart, or its holder would control somebody else's tween.
    EXPECT_FALSE(firstRef) << "an old reference does not reach the new tween";
    EXPECT_TRUE(second->Ref());
    EXPECT_FALSE(second->IsInitialized());
    EXPECT_EQ(second->GetEase(), Ease::OutQuad);
    second->OnKill([&] { ++secondCompletions; });
    t.Frames(1);
    EXPECT_EQ(firstCompletions, 1) << "the old completion callback went with the old tween";
    EXPECT_EQ(secondCompletions, 1);
    EXPECT_EQ(t.value, 2);
}

// Most running tweens take a short way through a frame (and straight to the transform when
// their setter is a transform's own); a tween on the unscaled clock, given the same time,
// takes the general way. Both must land on the same values, bit for bit, every frame.
TEST(Tween, TheShortStepLandsWhereTheGeneralStepDoes) {
    // One set of settings, given to the tweens of both transforms so that only the way through the
    // frame differs.
    struct Case {
        const char* name;
        Ease ease;
        int loops;
        LoopType loopType;
        float timeScale;
        float delay;
    };
    const std::vector<Case> cases = {
        {"out quad", Ease::OutQuad, 1, LoopType::Restart, 1, 0},
        {"linear, delayed", Ease::Linear, 1, LoopType::Restart, 1, 0.15f},
        {"in out sine, restarts", Ease::InOutSine, 3, LoopType::Restart, 1, 0},
        {"out back, yoyo", Ease::OutBack, 4, LoopType::Yoyo, 1, 0},
        {"in quad, incremental", Ease::InQuad, 3, LoopType::Incremental, 1, 0},
        {"out bounce, time scaled", Ease::OutBounce, 2, LoopType::Restart, 1.7f, 0},
        {"out elastic, paused time", Ease::OutElastic, 1, LoopType::Restart, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TweenTest t;
        auto shortWay = engine::GameObject::CreateDetached("Short");
        auto generalWay = engine::GameObject::CreateDetached("General");
        engine::Transform* a = shortWay->transform();
        engine::Transform* b = generalWay->transform();
        // Starts that differ per axis, so that a mix-up between components would show.
        a->SetLocalScale({1, 2, 3});
        b->SetLocalScale({1, 2, 3});
        // The last setting puts a tween on the unscaled clock. Frames passes the same time for
        // both clocks, so this changes the way taken but not the time received.
        auto setUp = [&](Tween& tween, bool general) {
            tween.SetEase(c.ease)
                .SetLoops(c.loops, c.loopType)
                .SetTimeScale(c.timeScale)
                .SetDelay(c.delay)
                .SetUpdate(tween::UpdateType::Normal, general);
        };
        using tween::shortcuts::Space;
        const glm::vec3 to{3, -2, 7};
        setUp(*tween::shortcuts::Move(t.manager, *a, to, 0.5f, false, Space::Local), false);
        setUp(*tween::shortcuts::Scale(t.manager, *a, glm::vec3(2, 0.5f, 4), 0.5f), false);
        setUp(*tween::shortcuts::Rotate(t.manager, *a, {0, 90, 30}, 0.5f, tween::RotateMode::Fast,
                                        Space::Local),
              false);
        // The same movement as the shortcut on a, written with plain functions that the tween has
        // to call.
        setUp(*t.manager.To([b] { return b->localPosition(); },
                            [b](const glm::vec3& v) { b->SetLocalPosition(v); }, to, 0.5f),
              true);
        setUp(*t.manager.To([b] { return b->localScale(); },
                            [b](const glm::vec3& v) { b->SetLocalScale(v); }, glm::vec3(2, 0.5f, 4),
                            0.5f),
              true);
        setUp(*t.manager.Rotate([b] { return b->localRotation(); },
                                [b](const glm::quat& q) { b->SetLocalRotation(q); }, {0, 90, 30},
                                0.5f, tween::RotateMode::Fast),
              true);
        // 40 frames of 0.07 s are 2.8 s, more than the longest case with its four loops of 0.5 s.
        // As 0.07 does not divide 0.5, loops end in the middle of a frame and the carried
        // remainder is compared too.
        for (int frame = 1; frame <= 40; ++frame) {
            t.Frames(1, 0.07);
            // These assertions stop at the first frame that differs, since later frames would only
            // repeat the failure.
            ASSERT_EQ(a->localPosition(), b->localPosition()) << "frame " << frame;
            ASSERT_EQ(a->localScale(), b->localScale()) << "frame " << frame;
            ASSERT_EQ(a->localRotation(), b->localRotation()) << "frame " << frame;
        }
        // At a time scale of 0 the tweens never advance and so never end; for them only the
        // agreement above counts.
        if (c.timeScale != 0) {
            EXPECT_EQ(t.manager.ActiveCount(), 0) << "all of them ended";
        }
    }
}

TEST(Tween, AnUpdateAdvancesEachLiveTweenOnceInOrderAcrossKinds) {
    TweenTest t;
    // Kinds in runs and alone: each update's order is the order the tweens were made in.
    std::vector<std::string> order;
    // Raw pointers are enough here: the tweens last 1 s and the test runs four frames, so a tween
    // ends early only where a callback kills it.
    std::vector<Tween*> made;
    std::vector<float> floats(8);
    std::vector<glm::vec3> vectors(8);
    glm::vec4 colour{1};
    auto note = [&](Tween* tween, std::string label) {
        // The label is copied into the callback, as the parameter is gone by the time the callback
        // runs.
        tween->OnUpdate([&order, label] { order.push_back(label); });
        made.push_back(tween);
    };
    for (const char* kind : {"v", "v", "f", "v", "a", "a", "v", "f", "f"}) {
        // The index is also the position in the expected order. There are nine tweens and eight
        // slots, so the last one wraps: f8 uses float 0, which is free because tween 0 moves a
        // vector.
        size_t i = made.size();
        std::string label = kind + std::to_string(i);
        if (kind[0] == 'v') {
            note(t.manager.To([&vectors, i] { return vectors[i % 8]; },
                              [&vectors, i](const glm::vec3& v) { vectors[i % 8] = v; },
                              glm::vec3(1), 1),
                 label);
        } else if (kind[0] == 'f') {
            note(t.manager.To([&floats, i] { return floats[i % 8]; },
                              [&floats, i](const float& v) { floats[i % 8] = v; }, 1, 1),
                 label);
        } else {
            note(t.manager.ToAlpha([&colour] { return colour; },
                                   [&colour](const glm::vec4& c) { colour = c; }, 0, 1),
                 label);
        }
    }
    t.Frames(2);
    const std::vector<std::string> once = {"v0", "v1", "f2", "v3", "a4", "a5", "v6", "f7", "f8"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(order, twice);

    // A callback that kills the next one of its run, pauses one in another run and makes new
    // tweens (the list grows under the update): the new ones wait for the next update.
    order.clear();
    // Setting a callback replaces the one from note, so this one logs v0 itself.
    made[0]->OnUpdate([&] {
        order.push_back("v0");
        made[1]->Kill();
        made[7]->Pause();
        for (int k = 0; k < 40; ++k) {
            t.Vector({2, 2, 2}, 1)->OnUpdate([&order] { order.push_back("new"); });
        }
    });
    t.Frames(1);
    // Without v1, killed before its turn, and f7, paused before its turn. The tweens between and
    // after them still run once each, in order.
    EXPECT_EQ(order, (std::vector<std::string>{"v0", "f2", "v3", "a4", "a5", "v6", "f8"}));
    order.clear();
    // Removes the callback so that nothing more is killed, paused or made. v0 still runs but logs
    // nothing, which leaves six of the nine: v0 is silent, v1 dead and f7 paused.
    made[0]->OnUpdate(nullptr);
    t.Frames(1);
    EXPECT_EQ(std::count(order.begin(), order.end(), "new"), 40);
    EXPECT_EQ(order.size(), 40u + 6u);
}

TEST(Tween, CallbacksMayKillTheirOwnTweenOrEveryTween) {
    TweenTest t;
    float other = 0;
    Tween& self = t.Float(10, 1)->SetEase(Ease::Linear);
    tween::TweenRef selfRef = self.Ref();
    self.OnUpdate([&] {
        // The values go 1, 2, 3, so the third frame is the first past 2.5 and the tween stops at
        // 3.
        if (t.value > 2.5f) {
            self.Kill();
        }
    });
    // Made to run three loops, but the step callback at the end of the first kills every tween,
    // itself included, so other stays at 10.
    t.manager.To([&] { return other; }, [&](const float& v) { other = v; }, 10, 1)
        ->SetEase(Ease::Linear)
        .OnStepComplete([&] { t.manager.KillAll(); })
        .SetLoops(3);
    Tween& late = t.Vector({1, 1, 1}, 1)->OnKill([&] {
        // Killing from a kill callback, and making a tween while every tween dies.
        t.manager.KillAll();
        // Made while KillAll is still at work, this tween must not be swept away with the others.
        // It starts in the tenth frame at the earliest and lasts 1 s, so it is still running at
        // the end.
        t.Float(100, 1);
    });
    tween::TweenRef lateRef = late.Ref();
    t.Frames(3);
    EXPECT_FALSE(selfRef) << "its update callback killed it";
    EXPECT_NEAR(t.value, 3, 1e-5);
    t.Frames(10);
    EXPECT_FALSE(lateRef);
    EXPECT_EQ(other, 10);
    EXPECT_EQ(t.manager.ActiveCount(), 1) << "the tween made by the kill callback";
}

TEST(Tween, AThrowingGetterEndsOnlyItsOwnTweenWithOneLoggedError) {
    TweenTest t;
    // The getter is first called when the start value is read, so the failure comes in the first
    // update and not when the tween is made.
    t.manager
        .To([]() -> glm::vec3 { throw std::runtime_error("the getter returned a string"); },
            [](const glm::vec3&) {}, glm::vec3(1), 1)
        ->SetId("shaker");
    Tween& healthy = *t.Float(1, 1);
    t.Frames(5);
    // Five frames but one line: the tween is killed at the first failure and never calls its
    // getter again. Its neighbour plays on.
    EXPECT_EQ(t.log->Count("Failed to update the tween with id \"shaker\": the getter returned "
                           "a string. It was killed."),
              1u);
    EXPECT_EQ(t.log->Lines().size(), 1u);
    EXPECT_TRUE(healthy.IsActive());
    EXPECT_EQ(t.manager.ActiveCount(), 1);
}

TEST(Tween, AThrowingCallbackIsLoggedAndTheTweenRunsOn) {
    TweenTest t;
    Tween& tween = t.Float(1, 1)->SetEase(Ease::Linear);
    tween.OnUpdate([] { throw std::runtime_error("boom"); });
    t.Frames(2);
    // A throwing callback does not end the tween as a throwing getter does. It is called again in
    // the next frame, so two frames log two lines while the value goes on to 0.2.
    EXPECT_EQ(t.log->Count("OnUpdate of a tween without an id failed: boom"), 2u);
    EXPECT_NEAR(t.value, 0.2, 1e-5);
}

TEST(Tween, FoundByTargetAndByIdComparedByValue) {
    TweenTest t;
    const engine::ObjectHandle target{21, 3};
    int completions = 0;
    t.Float(1, 1)->SetTarget(target).OnComplete([&] { ++completions; });
    t.Float(1, 1)->SetTarget(target);
    t.Float(1, 1)->SetId("intro");
    t.Float(1, 1)->SetId(3);
    // Here the handle is the id and not the target, so a search by target passes this tween over.
    t.Float(1, 1)->SetId(tween::TweenId::Object(target));

    EXPECT_EQ(t.manager.KillId("outro"), 0);
    EXPECT_EQ(t.manager.KillId(std::string("intro")), 1);
    EXPECT_EQ(t.manager.KillId(3.0), 1) << "the integer 3 and the number 3.0 are one id";
    // Two tweens have this target and only the first of them has a completion callback, so two are
    // completed and one is counted.
    EXPECT_EQ(t.manager.CompleteTarget(target), 2);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(t.manager.ActiveCount(), 1) << "completed ones are auto-killed";
    // Matches by either key. The tween that is left has no target and is found by its id.
    EXPECT_EQ(t.manager.KillTargetOrId(target, tween::TweenId::Object(target)), 1);
    EXPECT_EQ(t.manager.ActiveCount(), 0);
}

TEST(Tween, KillByTargetWithCompleteFiresCompletionFirst) {
    TweenTest t;
    const engine::ObjectHandle target{30, 1};
    Tween& tween = t.Float(5, 1)->SetTarget(target);
    t.Record(tween, "t");
    // No frame has run yet. Completing has to start the tween first, so the start callback
    // appears, but it never plays and there is no play callback.
    EXPECT_EQ(t.manager.KillTarget(target, true), 1);
    EXPECT_EQ(t.events, (Events{"t.start", "t.step", "t.complete", "t.kill"}));
    EXPECT_EQ(t.value, 5);
}

TEST(Tween, UpdateTypesAndClocks) {
    TweenTest t;
    float fixed = 0;
    float unscaled = 0;
    float late = 0;
    t.manager.To([&] { return fixed; }, [&](const float& v) { fixed = v; }, 1, 1)
        ->SetEase(Ease::Linear)
        .SetUpdate(tween::UpdateType::Fixed);
    t.manager.To([&] { return unscaled; }, [&](const float& v) { unscaled = v; }, 1, 1)
        ->SetEase(Ease::Linear)
        .SetUpdate(tween::UpdateType::Normal, true);
    t.manager.To([&] { return late; }, [&](const float& v) { late = v; }, 1, 1)
        ->SetEase(Ease::Linear)
        .SetUpdate(tween::UpdateType::Late)
        .SetTimeScale(2);
    // The first time is scaled and the second unscaled. Only the normal tween answers this update,
    // and being on the unscaled clock it takes 0.2.
    t.manager.Update(tween::UpdateType::Normal, 0.1, 0.2);
    EXPECT_EQ(fixed, 0) << "fixed tweens wait for a physics step";
    EXPECT_NEAR(unscaled, 0.2, 1e-6) << "independent of the time scale";
    EXPECT_EQ(late, 0);
    // The scaled 0.1 s times the tween's own factor of 2.
    t.manager.Update(tween::UpdateType::Late, 0.1, 0.2);
    EXPECT_NEAR(late, 0.2, 1e-6) << "its own time scale of 2";
    t.manager.Update(tween::UpdateType::Fixed, 0.02, 0.02);
    EXPECT_NEAR(fixed, 0.02, 1e-6);
    // The manager's factor halves what its tweens receive: 0.02 from before plus 0.02 * 0.5 gives
    // 0.03.
    t.manager.timeScale = 0.5f;
    t.manager.Update(tween::UpdateType::Fixed, 0.02, 0.02);
    EXPECT_NEAR(fixed, 0.03, 1e-6) << "the manager's scale";
}

TEST(Tween, ReferencesAndLifeTokensDieWithTheTween) {
    TweenTest t;
    Tween& tween = *t.Float(1, 1);
    tween::TweenRef ref = tween.Ref();
    // Held weakly, the token does not keep anything alive; it expires with the tween, so other
    // code can check it before acting for that tween.
    std::weak_ptr<void> token = tween.LifeToken();
    EXPECT_EQ(ref.Get(), &tween);
    EXPECT_FALSE(token.expired());
    tween.Kill();
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_TRUE(token.expired());
    // Asking a dead tween for its token gives an expired one and not a new token that would seem
    // alive.
    EXPECT_TRUE(tween.LifeToken().expired());
}

} // namespace
} // namespace vantrok::test
