/*
 * Records the hooks of behaviours in a log and compares it with the expected order while objects
 * are activated, disabled and destroyed. Behaviours write to the log, a stepped engine moves time
 * by known amounts, and most tests clear the log after setup so that only the hooks under test
 * remain. The later tests leave frames aside and check how handles and destruction notices behave
 * once an object is gone.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/instantiate.h"
#include "engine/log.h"
#include "tests/common/engine_fixture.h"

namespace vantrok::test {
namespace {

using engine::GameObject;
using engine::Object;
using engine::Ref;

// The label and log are set after AddComponent returns. On an active object Awake and OnEnable
// have already run by then; on an inactive one they are still to come and will carry the label.
// The object owns the recorder, so the returned pointer is good only while the component lives.
Recorder* AddRecorder(GameObject& object, HookLog& log, std::string label) {
    auto* recorder = object.AddComponent<Recorder>();
    recorder->label = std::move(label);
    recorder->log = &log;
    return recorder;
}

TEST(Lifecycle, HooksRunInTheDocumentedOrder) {
    // Declared before the fixture so that it is destroyed after it; behaviours may still log their
    // end while the engine shuts down.
    HookLog log;
    SteppedEngine fixture(0.02);
    GameObject* object = GameObject::Create("A");
    AddRecorder(*object, log, "a");
    // Awake and OnEnable ran inside AddComponent, before any label was set.
    log.clear();
    fixture.Frames(1);
    EXPECT_EQ(log, (HookLog{"a.Start", "a.FixedUpdate", "a.Update", "a.LateUpdate"}));
    log.clear();
    object->SetActive(false);
    // The disabled object adds nothing in this frame. Switching it off and on logs at once, and
    // Start does not run a second time.
    fixture.Frames(1);
    object->SetActive(true);
    Object::Destroy(object);
    EXPECT_EQ(log, (HookLog{"a.OnDisable", "a.OnEnable"}));
    log.clear();
    // Destroy only marked the object, so it gets one more full frame before OnDisable and
    // OnDestroy run at its end.
    fixture.Frames(1);
    EXPECT_EQ(log,
              (HookLog{"a.FixedUpdate", "a.Update", "a.LateUpdate", "a.OnDisable", "a.OnDestroy"}));
}

TEST(Lifecycle, SystemsRunAtTheirPlaceInTheFrame) {
    HookLog log;
    SteppedEngine fixture(0.04);
    AddRecorder(*GameObject::Create("A"), log, "a");
    fixture.Frames(1);
    using engine::FramePhase;
    const std::pair<FramePhase, const char*> phases[] = {{FramePhase::PostFrame, "post"},
                                                         {FramePhase::Draw, "draw"},
                                                         {FramePhase::Tween, "tween"},
                                                         {FramePhase::Fixed, "fixed"},
                                                         {FramePhase::Input, "input"}};
    // The systems are added in the reverse of the order they run in, so the phase must decide
    // their place and not the order of adding.
    for (const auto& [phase, name] : phases) {
        fixture.engine.AddSystem(phase, [&log, label = name] { log.push_back(label); });
    }
    log.clear();
    // A frame of 0.04 s holds two fixed steps of 0.02 s, and the Fixed system runs after the
    // behaviours in each of them, not once per frame.
    fixture.engine.Step(); // two physics steps
    EXPECT_EQ(log, (HookLog{"input", "a.FixedUpdate", "fixed", "a.FixedUpdate", "fixed", "a.Update",
                            "a.LateUpdate", "tween", "draw", "post"}));
}

TEST(Lifecycle, AwakeWaitsForAnInactiveObjectToBeActivated) {
    HookLog log;
    SteppedEngine fixture;
    auto detached = GameObject::CreateDetached("T");
    detached->SetActive(false);
    AddRecorder(*detached, log, "t");
    GameObject* copy = engine::Instantiate(*detached);
    ASSERT_NE(copy, nullptr);
    auto* recorder = copy->GetComponent<Recorder>();
    // The copy brought the label "t" with it, as the expected log shows, and is pointed at the log
    // here, before activation sets off its first hooks.
    recorder->log = &log;
    fixture.Frames(2);
    EXPECT_TRUE(log.empty());
    copy->SetActive(true);
    fixture.Frames(1);
    EXPECT_EQ(log, (HookLog{"t.Awake", "t.OnEnable", "t.Start", "t.FixedUpdate", "t.FixedUpdate",
                            "t.FixedUpdate", "t.FixedUpdate", "t.FixedUpdate", "t.Update",
                            "t.LateUpdate"}));
}

TEST(Lifecycle, DisablingALaterBehaviourMidFrameSkipsItsUpdate) {
    HookLog log;
    SteppedEngine fixture;
    GameObject* object = GameObject::Create("A");
    Recorder* first = AddRecorder(*object, log, "1");
    Recorder* second = AddRecorder(*object, log, "2");
    fixture.Frames(1);
    // The second behaviour's OnDisable runs inside the first one's Update, and it then misses both
    // Update and LateUpdate of the same frame.
    first->onUpdate = [second](Recorder&) { second->SetEnabled(false); };
    log.clear();
    fixture.engine.Step(0.001); // no fixed step
    EXPECT_EQ(log, (HookLog{"1.Update", "2.OnDisable", "1.LateUpdate"}));
}

TEST(Lifecycle, DestroyInsideOwnUpdateWaitsForTheEndOfTheFrame) {
    HookLog log;
    SteppedEngine fixture;
    GameObject* object = GameObject::Create("A");
    GameObject* child = GameObject::Create("Child");
    child->SetParent(object);
    Recorder* recorder = AddRecorder(*object, log, "a");
    AddRecorder(*child, log, "c");
    fixture.Frames(1);
    // A Ref does not keep its target alive. These are taken while the objects exist and must turn
    // false after the frame, for the child and the component as well as for the destroyed object.
    Ref<GameObject> objectRef(object);
    Ref<Recorder> recorderRef(recorder);
    Ref<GameObject> childRef(child);
    recorder->onUpdate = [](Recorder& self) { Object::Destroy(self.gameObject()); };
    log.clear();
    fixture.engine.Step(0.001);
    // The child still updates after its parent asked to be destroyed. At the end of the frame the
    // whole tree is disabled first and only then destroyed, parent before child in both rounds.
    EXPECT_EQ(log, (HookLog{"a.Update", "c.Update", "a.LateUpdate", "c.LateUpdate", "a.OnDisable",
                            "c.OnDisable", "a.OnDestroy", "c.OnDestroy"}));
    EXPECT_FALSE(objectRef);
    EXPECT_FALSE(recorderRef);
    EXPECT_FALSE(childRef);
    EXPECT_TRUE(objectRef == nullptr);
}

TEST(Lifecycle, FixedStepsFollowAccruedTime) {
    HookLog log;
    SteppedEngine fixture;
    AddRecorder(*GameObject::Create("A"), log, "a");
    // The cases share one engine and their order matters, since unused time carries over. The last
    // starts with 0.005 left, reaches 0.025 and runs one step.
    struct Case {
        double frame;
        int steps;
    };
    // 0.05 runs two steps and keeps 0.01; 0.03 then makes 0.04, two more; 0.005 none.
    for (Case c : {Case{0.05, 2}, Case{0.03, 2}, Case{0.005, 0}, Case{0.02, 1}}) {
        log.clear();
        fixture.engine.Step(c.frame);
        EXPECT_EQ(std::count(log.begin(), log.end(), "a.FixedUpdate"), c.steps) << c.frame;
    }
}

TEST(Lifecycle, ComponentDestroyRunsItsHooksAndLeavesTheObject) {
    HookLog log;
    SteppedEngine fixture;
    GameObject* object = GameObject::Create("A");
    Recorder* recorder = AddRecorder(*object, log, "a");
    Ref<Recorder> ref(recorder);
    log.clear();
    // No frame is needed here: both hooks have run by the time the call returns.
    Object::DestroyImmediate(recorder);
    EXPECT_EQ(log, (HookLog{"a.OnDisable", "a.OnDestroy"}));
    EXPECT_FALSE(ref);
    EXPECT_EQ(object->GetComponent<Recorder>(), nullptr);
    // The Transform cannot go on its own.
    auto logs = std::make_shared<engine::MemoryLogSink>();
    // Collects log messages from here to the end of the test, so the refusal can be checked by its
    // text.
    engine::ScopedLogSink scope(logs);
    Object::DestroyImmediate(object->transform());
    EXPECT_NE(object->transform(), nullptr);
    EXPECT_TRUE(
        logs->Contains("Failed to destroy the Transform of 'A': destroy the GameObject instead."));
}

TEST(Lifecycle, HandlesNeverNameANewerObjectInTheSameSlot) {
    Ref<Object> stale;
    {
        auto first = GameObject::CreateDetached("first");
        stale = Ref<Object>(first.get());
    }
    // The first object is already gone, so its slot is free for this one. The old handle must
    // neither resolve to the new object nor equal its handle.
    auto second = GameObject::CreateDetached("second");
    EXPECT_FALSE(stale);
    EXPECT_NE(Ref<Object>(second.get()).Handle(), stale.Handle());
    EXPECT_NE(second->GetInstanceID(), 0);
}

// Hooks have no context of their own: each writes what it heard here.
std::vector<std::pair<int, engine::ObjectHandle>> g_gone;
void FirstGoneHook(const Object*, engine::ObjectHandle handle) {
    g_gone.emplace_back(1, handle);
}
void SecondGoneHook(const Object*, engine::ObjectHandle handle) {
    g_gone.emplace_back(2, handle);
}

TEST(Lifecycle, EveryGoneHookHearsOfEachDestroyedObjectOnceAfterItsHandleStoppedResolving) {
    engine::AddObjectGoneHook(&FirstGoneHook);
    engine::AddObjectGoneHook(&SecondGoneHook);
    engine::AddObjectGoneHook(&FirstGoneHook); // already listening: still once
    auto object = GameObject::CreateDetached("Gone");
    // Handles are copied beforehand, because the object cannot be asked for them after the reset.
    engine::ObjectHandle handle = object->Handle();
    engine::ObjectHandle transform = object->transform()->Handle();
    g_gone.clear();
    object.reset();
    auto heard = [](int hook, engine::ObjectHandle h) {
        // Counts one hook and handle pair at a time, since a single reset reports the GameObject
        // and its Transform separately.
        return std::count(g_gone.begin(), g_gone.end(), std::make_pair(hook, h));
    };
    for (int hook : {1, 2}) {
        EXPECT_EQ(heard(hook, handle), 1) << "hook " << hook;
        EXPECT_EQ(heard(hook, transform), 1) << "hook " << hook << ", the transform";
    }
    EXPECT_EQ(engine::ResolveObject(handle), nullptr);
    engine::RemoveObjectGoneHook(&FirstGoneHook);
    g_gone.clear();
    GameObject::CreateDetached("Also gone").reset();
    EXPECT_FALSE(g_gone.empty());
    EXPECT_TRUE(std::all_of(g_gone.begin(), g_gone.end(), [](auto& e) { return e.first == 2; }));
    // Hooks stay registered across tests, so both must be removed or later tests would go on
    // filling the global list.
    engine::RemoveObjectGoneHook(&SecondGoneHook);
    g_gone.clear();
    GameObject::CreateDetached("Unheard").reset();
    EXPECT_TRUE(g_gone.empty());
}

} // namespace
} // namespace vantrok::test
