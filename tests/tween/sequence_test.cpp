/*
 * Builds sequences from short linear tweens, plays them by hand in frames of 0.1 s and checks the
 * values reached and the order of what fired. The tweens write floats through captured references
 * and log their start and completion in the same list as the noted callbacks, so one comparison
 * covers tweens, intervals and callbacks together. Nothing moves until Frames steps the manager,
 * except where a test completes or kills a sequence directly. A sequence has to be filled before
 * its first update, since it refuses additions once it has started.
 */
#include <gtest/gtest.h>

#include "tests/tween/tween_fixture.h"

namespace vantrok::test {
namespace {

using tween::Ease;
using tween::LoopType;
using tween::Sequence;
using tween::Tween;

// The tweens keep references to a, b and c, and the callbacks keep this, so the struct must stay
// where it is for as long as the manager can run them.
struct SequenceTest : TweenTest {
    // A linear tween of its own value, labelled in the events when it starts and completes.
    Tween* Step(float& target, float end, float duration, const std::string& label) {
        Tween* tween = manager.To([&target] { return target; },
                                  [&target](const float& v) { target = v; }, end, duration);
        tween->SetEase(Ease::Linear)
            .OnStart([this, label] { events.push_back(label + ".start"); })
            .OnComplete([this, label] { events.push_back(label + ".complete"); });
        return tween;
    }
    tween::Callback Note(const std::string& label) {
        return [this, label] { events.push_back(label); };
    }
    float a = 0;
    float b = 0;
    float c = 0;
};

TEST(Sequence, JoinedTweensRunTogetherThenTheIntervalThenTheCallbackOnce) {
    SequenceTest t;
    Sequence* s = t.manager.NewSequence();
    s->Append(t.Step(t.a, 1, 1, "a"))
        .Join(t.Step(t.b, 1, 0.6f, "b"))
        .AppendInterval(0.5f)
        .AppendCallback(t.Note("f"));
    EXPECT_FLOAT_EQ(s->Duration(false), 1.5f) << "the longer of a and b, then half a second";
    t.Frames(1);
    EXPECT_NEAR(t.a, 0.1, 1e-5);
    EXPECT_NEAR(t.b, 0.1 / 0.6, 1e-5) << "b plays beside a";
    // Fourteen frames make 1.4 s: b ended at 0.6 s and a at 1 s, while the callback at 1.5 s is
    // still one frame away.
    t.Frames(13);
    EXPECT_EQ(t.events, (Events{"a.start", "b.start", "b.complete", "a.complete"}));
    t.Frames(1);
    EXPECT_EQ(t.events.back(), "f") << "1.5 s in";
    t.Frames(5);
    EXPECT_EQ(t.CountOf("f"), 1u);
}

TEST(Sequence, PrependPutsATweenFirstAndLengthensTheSequence) {
    SequenceTest t;
    Sequence* s = t.manager.NewSequence();
    s->Append(t.Step(t.a, 1, 2, "a"));
    s->Prepend(t.Step(t.b, 1, 1, "b"));
    EXPECT_FLOAT_EQ(s->Duration(false), 3);
    t.Frames(5);
    EXPECT_NEAR(t.b, 0.5, 1e-5);
    EXPECT_EQ(t.a, 0) << "the appended tween waits for the prepended one";
    EXPECT_EQ(t.events, (Events{"b.start"}));
    // Thirty frames are the whole 3 s: b from 0 to 1 s, then a from 1 to 3 s.
    t.Frames(25);
    EXPECT_EQ(t.a, 1);
    EXPECT_EQ(t.events, (Events{"b.start", "b.complete", "a.start", "a.complete"}));
}

TEST(Sequence, InsertIntervalsAndCallbacksAtTheirTimes) {
    SequenceTest t;
    Sequence* s = t.manager.NewSequence();
    // Insert takes a time on the sequence's own timeline, so a runs from 0.5 to 1 s and sets the
    // length. AppendCallback comes last in the chain because it uses the end as it stands at that
    // moment.
    s->PrependInterval(0.2f)
        .Insert(0.5f, t.Step(t.a, 1, 0.5f, "a"))
        .InsertCallback(0.3f, t.Note("at 0.3"))
        .PrependCallback(t.Note("at 0"))
        .AppendCallback(t.Note("at end"));
    EXPECT_FLOAT_EQ(s->Duration(false), 1.0f);
    t.Frames(1);
    EXPECT_EQ(t.events, (Events{"at 0"})) << "a callback at 0 fires on the first update";
    // Four frames reach 0.4 s, past the callback at 0.3 s but short of the tween at 0.5 s.
    // Callbacks fire by their time, not by the order in which they were added.
    t.Frames(3);
    EXPECT_EQ(t.events, (Events{"at 0", "at 0.3"}));
    t.Frames(6);
    EXPECT_EQ(t.events, (Events{"at 0", "at 0.3", "a.start", "a.complete", "at end"}));
}

TEST(Sequence, AChildsDelayShiftsItsPlace) {
    SequenceTest t;
    Sequence* s = t.manager.NewSequence();
    s->Append(&t.Step(t.a, 1, 1, "a")->SetDelay(0.5f));
    EXPECT_FLOAT_EQ(s->Duration(false), 1.5f);
    t.Frames(5);
    EXPECT_EQ(t.a, 0);
    // At 1 s the tween has used 1 - 0.5 = 0.5 s of its own second.
    t.Frames(5);
    EXPECT_NEAR(t.a, 0.5, 1e-5);
}

TEST(Sequence, RefusesAdditionsOnceItPlaysAndTweensThatStarted) {
    SequenceTest t;
    // One frame in the manager is enough to make this tween count as started, and the sequence
    // then turns it away.
    Tween* started = t.Step(t.c, 1, 1, "c");
    t.Frames(1);
    Sequence* s = t.manager.NewSequence();
    s->SetId("intro");
    s->Append(started);
    EXPECT_EQ(s->ItemCount(), 0u);
    EXPECT_TRUE(t.log->Contains(
        "Failed to add a tween to the sequence with id \"intro\": it has started playing."));
    s->Append(t.Step(t.a, 1, 1, "a"));
    // This frame starts the sequence. The three additions after it leave the item count at 1 and
    // the duration at 1 s, but the chain still returns the sequence.
    t.Frames(1);
    s->Append(t.Step(t.b, 1, 1, "b")).AppendCallback(t.Note("late")).AppendInterval(1);
    EXPECT_EQ(s->ItemCount(), 1u);
    EXPECT_FLOAT_EQ(s->Duration(false), 1);
    EXPECT_TRUE(t.log->Contains(
        "Failed to add a tween to the sequence with id \"intro\": the sequence has started "
        "playing."));
    EXPECT_TRUE(t.log->Contains("Failed to add a callback to the sequence with id \"intro\": the "
                                "sequence has started playing."));
}

TEST(Sequence, ATweenInsideASequenceIgnoresItsOwnControls) {
    SequenceTest t;
    Tween* child = t.Step(t.a, 1, 1, "a");
    Sequence* s = t.manager.NewSequence();
    s->Append(child);
    // On a tween played by the manager these calls would stop it, end it, jump to 1 or add loops.
    // Here the sequence alone drives the child, so three frames still bring it to 0.3.
    child->Pause();
    child->Kill();
    child->Complete();
    child->SetLoops(5);
    EXPECT_TRUE(child->IsActive());
    EXPECT_EQ(child->Loops(), 1);
    t.Frames(3);
    EXPECT_NEAR(t.a, 0.3, 1e-5);
    EXPECT_EQ(t.manager.ActiveCount(), 1) << "only the sequence is played by the manager";
}

TEST(Sequence, KillingOrCompletingItReachesWhatItHolds) {
    {
        SequenceTest t;
        Tween* child = t.Step(t.a, 1, 1, "a");
        child->OnKill(t.Note("a.kill"));
        Sequence* s = t.manager.NewSequence();
        s->Append(child).OnKill(t.Note("s.kill"));
        tween::TweenRef childRef = child->Ref();
        t.Frames(2);
        s->Kill();
        EXPECT_FALSE(childRef);
        // What the sequence holds is killed before the sequence reports its own end, and no
        // completion is logged because Kill was not asked to complete.
        EXPECT_EQ(t.events, (Events{"a.start", "a.kill", "s.kill"}));
    }
    for (bool withCallbacks : {false, true}) {
        SequenceTest t;
        Sequence* s = t.manager.NewSequence();
        s->Append(t.Step(t.a, 1, 1, "a")).AppendCallback(t.Note("inner"));
        s->Append(t.Step(t.b, 2, 1, "b")).OnComplete(t.Note("s.complete"));
        // No frame has run, so this single call crosses the whole timeline. The values land on
        // their ends either way; the flag decides whether the inner callbacks fire, while the
        // sequence's own completion fires in both cases.
        s->Complete(withCallbacks);
        EXPECT_EQ(t.a, 1);
        EXPECT_EQ(t.b, 2);
        Events expected = withCallbacks ? Events{"a.start", "a.complete", "inner",
                                                 "b.start", "b.complete", "s.complete"}
                                        : Events{"s.complete"};
        EXPECT_EQ(t.events, expected) << withCallbacks;
    }
}

TEST(Sequence, LoopsRestartAndYoyoTheTimeline) {
    {
        SequenceTest t;
        Sequence* s = t.manager.NewSequence();
        s->Append(t.Step(t.a, 1, 0.5f, "a")).Append(t.Step(t.b, 1, 0.5f, "b"));
        s->InsertCallback(0, t.Note("begin")).SetLoops(2, LoopType::Restart);
        s->OnStepComplete(t.Note("pass"));
        t.Frames(10);
        EXPECT_EQ(t.a, 1);
        EXPECT_EQ(t.b, 1) << "the end of the first pass shows";
        // 1.2 s in is 0.2 s into the second pass, so a stands at 0.2 / 0.5 = 0.4.
        t.Frames(2);
        EXPECT_NEAR(t.a, 0.4, 1e-5) << "the second pass starts over";
        EXPECT_EQ(t.b, 0) << "rewound silently";
        t.Frames(8);
        EXPECT_EQ(t.CountOf("begin"), 2u);
        EXPECT_EQ(t.CountOf("pass"), 2u);
        EXPECT_EQ(t.CountOf("a.complete"), 2u);
    }
    {
        SequenceTest t;
        Sequence* s = t.manager.NewSequence();
        s->Append(t.Step(t.a, 1, 0.5f, "a")).AppendCallback(t.Note("middle"));
        s->Append(t.Step(t.b, 1, 0.5f, "b")).SetLoops(2, LoopType::Yoyo);
        // 1.3 s in, the second pass has gone back 0.3 s from the end, to 0.7 s on the timeline.
        // There b is 0.2 / 0.5 = 0.4 of the way and a has not been reached yet.
        t.Frames(13);
        EXPECT_EQ(t.a, 1);
        EXPECT_NEAR(t.b, 0.4, 1e-5) << "the second pass plays backwards";
        t.Frames(7);
        EXPECT_EQ(t.a, 0);
        EXPECT_EQ(t.b, 0);
        EXPECT_EQ(t.CountOf("middle"), 2u) << "crossed both ways";
    }
}

TEST(Sequence, ItsEaseMapsItsTimeline) {
    SequenceTest t;
    Sequence* s = t.manager.NewSequence();
    EXPECT_EQ(s->GetEase(), Ease::Linear) << "a sequence keeps the times it was built with";
    // InQuad turns half the time into 0.5 * 0.5 = 0.25, so the sequence shows its timeline at 0.25
    // s and the linear tween in it stands at 0.25.
    s->Append(t.Step(t.a, 1, 1, "a")).SetEase(Ease::InQuad);
    t.Frames(5);
    EXPECT_NEAR(t.a, 0.25, 1e-5);
}

TEST(Sequence, NestedSequencesPlayAsOneTimeline) {
    SequenceTest t;
    Sequence* inner = t.manager.NewSequence();
    inner->Append(t.Step(t.a, 1, 0.5f, "a")).AppendCallback(t.Note("inner"));
    Sequence* outer = t.manager.NewSequence();
    // The inner sequence takes up 0.5 s like any other item. Its callback sits at its end, 1 s in,
    // and must fire before c starts at that same time.
    outer->Append(t.Step(t.b, 1, 0.5f, "b")).Append(inner).Append(t.Step(t.c, 1, 0.5f, "c"));
    EXPECT_FLOAT_EQ(outer->Duration(false), 1.5f);
    t.Frames(15);
    EXPECT_EQ(t.events, (Events{"b.start", "b.complete", "a.start", "a.complete", "inner",
                                "c.start", "c.complete"}));
    EXPECT_EQ(t.c, 1);
}

TEST(Sequence, PlayingBackwardsRewindsInReverseOrder) {
    SequenceTest t;
    // Both tweens write this one float, so the order of rewinding shows in the result. The second
    // started from 1 and the first from 0; rewinding the first one first would leave 1.
    float shared = 0;
    Sequence* s = t.manager.NewSequence();
    s->Append(t.Step(shared, 1, 0.5f, "first")).Append(t.Step(shared, 2, 0.5f, "second"));
    // Otherwise the sequence would be killed on completing and could not be played backwards.
    s->SetAutoKill(false);
    t.Frames(10);
    EXPECT_EQ(shared, 2);
    s->PlayBackwards();
    t.Frames(10);
    EXPECT_EQ(shared, 0) << "the first tween's start value wins at the start";
}

} // namespace
} // namespace vantrok::test
