/*
 * Starts coroutines on a component and steps the engine by whole frames to see in which frame they
 * go on. The routines write a frame number or a log line through pointers into the test's locals,
 * which the test reads once the frames have run. The first stretch of a routine runs inside
 * StartCoroutine, in frame 0 for a new engine; after a wait it goes on inside Frames. A routine
 * can also end early, with its owner or by StopCoroutine.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "tests/common/engine_fixture.h"

namespace vantrok::test {
namespace {

using engine::GameObject;
using engine::Routine;

class Host : public engine::Behaviour {
    VANTROK_OBJECT(Host, engine::Behaviour)
};
VANTROK_REGISTER_TYPE(Host) {}

Host* MakeHost() {
    return GameObject::Create("Host")->AddComponent<Host>();
}

Routine WaitSeconds(double seconds, bool realtime, int64_t* resumedAt) {
    if (realtime) {
        co_await engine::WaitRealSeconds{seconds};
    } else {
        co_await engine::WaitGameSeconds{seconds};
    }
    *resumedAt = engine::Time::frameCount();
}

TEST(Routines, TimedWaitsResumeOnTheExactFrame) {
    struct Case {
        double timeScale;
        bool realtime;
        // -1 means never resumed, the value resumedAt starts with.
        int64_t frame;
    };
    // 0.1 s frames: one second is frame 10; at half speed game time needs 20, real time still 10.
    // A negative scale stops game time; a scale that is not finite is refused and the clock keeps
    // its scale of 1.
    for (Case c :
         {Case{1.0, false, 10}, Case{0.5, false, 20}, Case{0.5, true, 10}, Case{2.0, false, 5},
          Case{-1.0, false, -1}, Case{INFINITY, false, 10}, Case{NAN, false, 10}}) {
        SteppedEngine fixture(0.1);
        engine::Time::SetTimeScale(c.timeScale);
        int64_t resumedAt = -1;
        MakeHost()->StartCoroutine(WaitSeconds(1.0, c.realtime, &resumedAt));
        // Ten frames more than the slowest case needs, so a wait that should never end has time to
        // show itself.
        fixture.Frames(30);
        EXPECT_EQ(resumedAt, c.frame) << c.timeScale << " realtime " << c.realtime;
    }
}

Routine Phases(std::vector<std::string>* log) {
    log->push_back("started " + std::to_string(engine::Time::frameCount()));
    co_await engine::NextFrame{};
    log->push_back("next " + std::to_string(engine::Time::frameCount()));
    co_await engine::EndOfFrame{};
    log->push_back("end " + std::to_string(engine::Time::frameCount()));
    co_await engine::EndOfFrame{};
    log->push_back("end " + std::to_string(engine::Time::frameCount()));
}

TEST(Routines, FrameWaitsFollowTheFrameOrder) {
    SteppedEngine fixture;
    std::vector<std::string> log;
    MakeHost()->StartCoroutine(Phases(&log));
    EXPECT_EQ(log, (std::vector<std::string>{"started 0"}));
    fixture.Frames(3);
    // The first EndOfFrame is awaited in frame 1 before that frame ends, so it resumes in the same
    // frame; the second is awaited at the end of frame 1 and has to wait for frame 2.
    EXPECT_EQ(log, (std::vector<std::string>{"started 0", "next 1", "end 1", "end 2"}));
}

Routine Child(std::vector<std::string>* log) {
    log->push_back("child");
    co_await engine::NextFrame{};
    // Thrown after a wait, so it has to travel from a resumed child to the co_await in Parent.
    throw std::runtime_error("child broke");
}

Routine Parent(std::vector<std::string>* log, std::shared_ptr<engine::DoneOperation> operation) {
    co_await operation;
    log->push_back("operation " + std::to_string(engine::Time::frameCount()));
    try {
        co_await Child(log);
    } catch (const std::exception& error) {
        log->push_back(std::string("caught ") + error.what());
    }
}

TEST(Routines, OperationsAndChildRoutinesResumeTheirParent) {
    SteppedEngine fixture;
    std::vector<std::string> log;
    auto operation = std::make_shared<engine::DoneOperation>();
    MakeHost()->StartCoroutine(Parent(&log, operation));
    fixture.Frames(2);
    EXPECT_TRUE(log.empty());
    operation->MarkDone();
    fixture.Frames(3);
    // Two frames pass with the operation open, so its completion is noticed in frame 3. The child
    // starts there and throws one frame later, and the parent's catch lets the routine end
    // normally.
    EXPECT_EQ(log, (std::vector<std::string>{"operation 3", "child", "caught child broke"}));
    EXPECT_EQ(fixture.engine.Routines().Count(), 0u);
}

struct Guard {
    bool* destroyed;
    // Runs when the coroutine is destroyed, which is how the test sees that an endless routine was
    // really torn down.
    ~Guard() { *destroyed = true; }
};

Routine Forever(bool* destroyed, int* ticks) {
    Guard guard{destroyed};
    while (true) {
        ++*ticks;
        co_await engine::NextFrame{};
    }
}

TEST(Routines, EndWithTheirOwnerAndWithStop) {
    SteppedEngine fixture;
    bool destroyed = false;
    int ticks = 0;
    Host* host = MakeHost();
    host->StartCoroutine(Forever(&destroyed, &ticks));
    fixture.Frames(3);
    // One tick inside StartCoroutine and one for each of the three frames.
    EXPECT_EQ(ticks, 4);
    engine::Object::Destroy(host->gameObject());
    fixture.Frames(1);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(fixture.engine.Routines().Count(), 0u);

    bool stopped = false;
    int otherTicks = 0;
    Host* other = MakeHost();
    engine::RoutineId id = other->StartCoroutine(Forever(&stopped, &otherTicks));
    fixture.Frames(1);
    other->StopCoroutine(id);
    // Checked before another frame runs: StopCoroutine destroys the routine at once.
    EXPECT_TRUE(stopped);
    fixture.Frames(2);
    EXPECT_EQ(otherTicks, 2);
}

Routine Waiter(engine::RoutineId other, int64_t* at) {
    co_await engine::WaitForRoutine{other};
    *at = engine::Time::frameCount();
}

TEST(Routines, AwaitingAStartedRoutine) {
    SteppedEngine fixture(0.1);
    Host* host = MakeHost();
    int64_t timed = -1;
    int64_t waited = -1;
    engine::RoutineId id = host->StartCoroutine(WaitSeconds(0.5, false, &timed));
    host->StartCoroutine(Waiter(id, &waited));
    fixture.Frames(8);
    EXPECT_EQ(timed, 5);
    EXPECT_EQ(waited, 5); // the same pass, since it was started after the routine it awaits
}

} // namespace
} // namespace vantrok::test
