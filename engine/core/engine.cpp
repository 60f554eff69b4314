/*
 * Runs one game frame by frame: time moves on, then behaviours' hooks, systems, routines and
 * destruction follow in a fixed order. Run repeats Step until a limit, a quit request or the
 * caller's condition ends it. GameObject reports behaviours that go live or dead. A new one waits
 * in m_pendingStarts for its Start and then joins the per-hook lists that RunHookList walks. Hooks
 * may destroy, disable or add things at any moment, so the lists are left with holes during a pass
 * and closed up later, and queued objects are held by handle or Ref.
 */
#include "engine/core/engine.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/web/web_request.h"

namespace engine {
namespace {

// The engine that Current returns. Each engine remembers the one before it in m_previous, so
// engines nest and have to end in reverse order of creation.
Engine* g_current = nullptr;

// The steady clock does not jump when the system time is set. Its origin is arbitrary, so a
// reading means something only as a difference from another.
int64_t WallNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Gathers the enabled, active behaviours of the loaded scenes first and calls visit afterwards, so
// a notice that destroys or moves objects cannot upset the walk over the tree. One that throws is
// logged and the rest still get theirs.
template <typename Visit>
void VisitBehaviours(SceneSystem& scenes, Visit&& visit) {
    std::vector<Ref<Behaviour>> behaviours;
    // A lambda cannot name itself, so it is handed in as self to recurse. Parents are collected
    // before their children.
    auto collect = [&](GameObject& object, auto&& self) -> void {
        for (const auto& component : object.components()) {
            if (auto* behaviour = Cast<Behaviour>(component.get());
                behaviour != nullptr && behaviour->IsActiveAndEnabled()) {
                behaviours.emplace_back(behaviour);
            }
        }
        for (const auto& child : object.children()) {
            self(*child, self);
        }
    };
    for (Scene* scene : scenes.LoadedScenes()) {
        for (GameObject* root : scene->GetRootGameObjects()) {
            collect(*root, collect);
        }
    }
    for (const Ref<Behaviour>& behaviour : behaviours) {
        // An earlier notice may have disabled or deactivated it.
        if (Behaviour* live = behaviour.Get(); live != nullptr && live->IsActiveAndEnabled()) {
            try {
                visit(*live);
            } catch (const std::exception& error) {
                Log::Error("{} failed on '{}': {}", live->GetType().name,
                           live->gameObject()->Path(), error.what());
            }
        }
    }
}

} // namespace

Engine::Engine(EngineDef def)
    : m_app(std::move(def.app)), m_fixedFrameTime(def.fixedFrameTime),
      m_settings(std::move(def.settingsFile)) {
    m_previous = g_current;
    g_current = this;
    // Both marks start equal, so the first wall-clock step covers the time since construction.
    m_startWallNanos = WallNanos();
    m_lastWallNanos = m_startWallNanos;
    m_web = std::make_unique<WebClient>(
        WebClientSettings{.caFile = def.caFile,
                          .floorBytesPerSecond = def.downloadFloorBytesPerSecond,
                          .floorSeconds = def.downloadFloorSeconds});
    m_scenes = std::make_unique<SceneSystem>();
}

Engine::~Engine() {
    // Scenes go first so that hooks still see this engine as current.
    m_scenes.reset();
    // The web client outlives the scenes, so hooks that run while they are torn down can still
    // reach Web().
    m_web.reset();
    g_current = m_previous;
}

Engine* Engine::Current() {
    return g_current;
}

// Picks the frame's length: the fixed frame time when it is above zero, otherwise the wall time
// since the last step. 16,000,000 ns becomes 0.016 s.
void Engine::Step() {
    if (m_fixedFrameTime > 0) {
        Step(m_fixedFrameTime);
        return;
    }
    int64_t now = WallNanos();
    double seconds = static_cast<double>(now - m_lastWallNanos) * 1e-9;
    Step(seconds);
}

// Makes this engine the current one for the length of the frame and puts the former one back at
// the end, so several engines can be stepped in turn.
void Engine::Step(double seconds) {
    Engine* previous = g_current;
    g_current = this;

    // 1. clock
    int64_t now = WallNanos();
    // Taken even when the caller chose the length, so a later wall-clock step does not count this
    // time again.
    m_lastWallNanos = now;
    m_clock.frameCount += 1;
    m_clock.unscaledDeltaTime = seconds;
    // At a time scale of 0.5, a step of 0.02 s moves time by 0.01 and unscaledTime by 0.02.
    m_clock.deltaTime = seconds * m_clock.timeScale;
    m_clock.unscaledTime += seconds;
    m_clock.time += m_clock.deltaTime;
    m_clock.realtimeSinceStartup = m_fixedFrameTime > 0
                                       ? m_clock.unscaledTime + m_backgroundSeconds
                                       : static_cast<double>(now - m_startWallNanos) * 1e-9;

    // 2. input, and web transfers, so that routines see requests that finished
    m_web->Poll();
    RunSystems(FramePhase::Input);

    // 3. fixed steps: as many as the accrued scaled time holds, capped after a stall
    m_fixedAccumulator += std::min(m_clock.deltaTime, m_clock.maximumDeltaTime);
    // The loop below overwrites deltaTime, so the frame's own value is kept for Update and later
    // phases.
    double frameDelta = m_clock.deltaTime;
    // With steps of 0.02, a frame of 0.05 runs two and carries 0.01 over to the next. The small
    // tolerance keeps rounding from delaying a step that is due. fixedDeltaTime has to be above
    // zero for the loop to end.
    while (m_fixedAccumulator + 1e-9 >= m_clock.fixedDeltaTime) {
        m_fixedAccumulator -= m_clock.fixedDeltaTime;
        m_clock.fixedTime += m_clock.fixedDeltaTime;
        m_clock.inFixedStep = true;
        m_clock.deltaTime = m_clock.fixedDeltaTime;
        // Repeated in each step, so a behaviour enabled by an earlier step gets its Start before
        // its first FixedUpdate.
        RunStarts();
        RunHookList(kFixed, &Behaviour::FixedUpdate);
        RunSystems(FramePhase::Fixed);
        m_clock.inFixedStep = false;
    }
    m_clock.deltaTime = frameDelta;

    // 4. update
    RunStarts();
    // The starts just above also cover frames without a fixed step, and behaviours that went live
    // during the last one.
    RunHookList(kUpdate, &Behaviour::Update);

    // 5. routines
    m_scenes->Advance();
    m_routines.ResumeFrameWaits(m_clock.frameCount, m_clock.time, m_clock.realtimeSinceStartup);

    // 6. late update
    RunHookList(kLate, &Behaviour::LateUpdate);

    // 7, 8. tweens and drawing
    RunSystems(FramePhase::Tween);
    RunSystems(FramePhase::Draw);

    // 9. end of frame
    m_routines.ResumeEndOfFrame(m_clock.frameCount);

    // 10. destruction
    RunDeferredDestroys(false);
    RunSystems(FramePhase::PostFrame);
    // Lists whose pass did not run this frame (no fixed step at a time scale of 0) still drop
    // their holes, so enabling and disabling while paused does not grow them.
    for (int list = 0; list < kHookLists; ++list) {
        Compact(static_cast<HookList>(list));
    }

    g_current = previous;
}

// Steps until something ends the run. Background stays and the quit request are looked at before
// the limits, so a quit wins over a limit reached in the same frame, and a limit of 0 frames
// returns without stepping.
RunResult Engine::Run(const RunLimits& limits) {
    int64_t frames = 0;
    double startTime = m_clock.unscaledTime;
    size_t nextBackground = 0;
    while (true) {
        // Only the next span is examined, which is why they must be in time order. Two with the
        // same time are taken back to back. Unscaled time stands still meanwhile, so a stay does
        // not use up limits.seconds.
        while (nextBackground < limits.backgrounds.size() &&
               m_clock.unscaledTime - startTime + 1e-9 >= limits.backgrounds[nextBackground].at) {
            EnterBackground();
            StayInBackground(limits.backgrounds[nextBackground].duration);
            EnterForeground();
            ++nextBackground;
        }
        if (m_quitRequested) {
            NotifyQuit();
            return RunResult::Quit;
        }
        if (limits.frames >= 0 && frames >= limits.frames) {
            return RunResult::FrameLimit;
        }
        // Ten frames of 0.1 s add up to 0.9999999999999999, so without the tolerance a limit of 1
        // s would take an eleventh frame.
        if (limits.seconds >= 0 && m_clock.unscaledTime - startTime + 1e-9 >= limits.seconds) {
            return RunResult::TimeLimit;
        }
        int64_t frameStart = WallNanos();
        Step();
        ++frames;
        // Tested before the pacing sleep, so the run ends without waiting out the last frame.
        if (limits.until && limits.until()) {
            return RunResult::Until;
        }
        if (limits.paced) {
            // A rate of 30 gives a budget of 33,333,333 ns; after 10,000,000 ns of work the thread
            // sleeps for the other 23,333,333. A rate of zero or below counts as 60. A frame over
            // budget is not made up for by the following ones.
            int rate = m_targetFrameRate > 0 ? m_targetFrameRate : 60;
            int64_t budget = 1'000'000'000LL / rate;
            int64_t spent = WallNanos() - frameStart;
            if (spent < budget) {
                std::this_thread::sleep_for(std::chrono::nanoseconds(budget - spent));
            }
        }
    }
}

// The flag is set before the visit, so a hook that calls this again does not start a second round.
void Engine::NotifyQuit() {
    if (m_quitNotified) {
        return;
    }
    m_quitNotified = true;
    VisitBehaviours(*m_scenes, [](Behaviour& behaviour) { behaviour.OnApplicationQuit(); });
}

// Sends the notice whatever the stored state is; SetPaused is the way to send it on a change only.
void Engine::NotifyPause(bool paused) {
    VisitBehaviours(*m_scenes,
                    [paused](Behaviour& behaviour) { behaviour.OnApplicationPause(paused); });
}

void Engine::NotifyFocus(bool focused) {
    VisitBehaviours(*m_scenes,
                    [focused](Behaviour& behaviour) { behaviour.OnApplicationFocus(focused); });
}

// The new state is stored before the notice, so hooks already read it from IsFocused, and setting
// it again from a hook does nothing.
void Engine::SetFocused(bool focused) {
    if (m_focused != focused) {
        m_focused = focused;
        NotifyFocus(focused);
    }
}

void Engine::SetPaused(bool paused) {
    if (m_paused != paused) {
        m_paused = paused;
        NotifyPause(paused);
    }
}

// Negative times count as zero. With a fixed frame time nothing sleeps: a stay of 5 s adds 5 to
// m_backgroundSeconds, which the next Step includes in realtimeSinceStartup.
void Engine::StayInBackground(double seconds) {
    seconds = std::max(seconds, 0.0);
    if (m_fixedFrameTime > 0) {
        m_backgroundSeconds += seconds;
        return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // The next frame's step starts here, as a phone's first frame back does not make up for the
    // time away.
    m_lastWallNanos = WallNanos();
}

// Systems are kept in the order added. One added by a running tick for the same phase still gets
// its turn in that pass, as it lands at the end of the list.
Engine::SystemId Engine::AddSystem(FramePhase phase, std::function<void()> tick) {
    SystemId id = m_nextSystemId++;
    m_systems.push_back({id, phase, std::move(tick)});
    return id;
}

// Empties the tick and leaves the entry in place, so the indexes of a running pass stay right. An
// unknown id changes nothing.
void Engine::RemoveSystem(SystemId id) {
    for (System& system : m_systems) {
        if (system.id == id) {
            system.tick = nullptr; // removed after the phase, so a system may remove itself
        }
    }
}

void Engine::RunSystems(FramePhase phase) {
    for (size_t i = 0; i < m_systems.size(); ++i) {
        if (m_systems[i].phase == phase && m_systems[i].tick) {
            // The copy also keeps the callable alive if the tick removes its own system.
            auto tick = m_systems[i].tick; // the list may grow while it runs
            tick();
        }
    }
    std::erase_if(m_systems, [](const System& system) { return !system.tick; });
}

// Stores a handle, so an object that is gone by then is simply passed over. A delay of zero or
// less is due at the end of this frame even at a time scale of 0, where longer delays stand still.
void Engine::DestroyDeferred(Object* object, float delay) {
    m_pendingDestroys.push_back({object->Handle(), m_clock.time + std::max(0.0f, delay)});
}

void Engine::DestroyNow(Object* object) {
    object->OnDestroyRequested();
}

void Engine::RunDeferredDestroys(bool all) {
    // Destruction hooks may destroy more; those due now go in this frame too.
    for (size_t i = 0; i < m_pendingDestroys.size(); ++i) {
        // Copied, because a destruction hook may queue more and move the vector's storage.
        PendingDestroy pending = m_pendingDestroys[i];
        if (!all && pending.at > m_clock.time + 1e-9) {
            continue;
        }
        // An empty handle marks the entry as handled; the erase after the loop drops those and
        // keeps the ones not yet due.
        m_pendingDestroys[i].object = {};
        if (Object* object = ResolveObject(pending.object)) {
            DestroyNow(object);
        }
    }
    std::erase_if(m_pendingDestroys,
                  [](const PendingDestroy& pending) { return pending.object.IsNull(); });
}

// Called once OnEnable has run. A behaviour that already had its Start rejoins the hook lists at
// once. Another is queued, and m_pendingStart keeps it from being queued twice when it is switched
// off and on before its Start.
void Engine::OnBehaviourLive(Behaviour* behaviour) {
    if (behaviour->m_started) {
        AddToHookLists(behaviour);
    } else if (!behaviour->m_pendingStart) {
        behaviour->m_pendingStart = true;
        m_pendingStarts.emplace_back(behaviour);
    }
}

// Leaves holes where the behaviour stood, since a pass may be walking the list and other
// behaviours' stored positions must hold. A queued Start is left alone: RunStarts skips a
// behaviour that is not live.
void Engine::OnBehaviourDead(Behaviour* behaviour) {
    for (int list = 0; list < kHookLists; ++list) {
        int32_t& index = behaviour->m_listIndex[list];
        if (index >= 0) {
            m_hookLists[list][index] = nullptr;
            m_hookListDirty[list] = true;
            index = -1;
        }
    }
}

void Engine::AddToHookLists(Behaviour* behaviour) {
    uint32_t hooks = behaviour->GetType().hooks;
    // In the order of the HookList values, which index this table.
    constexpr uint32_t kBits[kHookLists] = {kHookFixedUpdate, kHookUpdate, kHookLateUpdate};
    for (int list = 0; list < kHookLists; ++list) {
        if ((hooks & kBits[list]) != 0 && behaviour->m_listIndex[list] < 0) {
            behaviour->m_listIndex[list] = static_cast<int32_t>(m_hookLists[list].size());
            m_hookLists[list].push_back(behaviour);
        }
    }
}

void Engine::RunStarts() {
    if (m_pendingStarts.empty()) {
        return;
    }
    // Behaviours enabled by a Start wait for the next pass.
    std::vector<Ref<Behaviour>> starting = std::move(m_pendingStarts);
    // A moved-from vector has no guaranteed content, so it is cleared before Start hooks can queue
    // more.
    m_pendingStarts.clear();
    for (const Ref<Behaviour>& ref : starting) {
        Behaviour* behaviour = ref.Get();
        if (behaviour == nullptr) {
            continue;
        }
        // Reset before the checks, so a behaviour that was disabled while waiting can be queued
        // again when it is next enabled.
        behaviour->m_pendingStart = false;
        if (!behaviour->m_live || behaviour->m_started) {
            continue;
        }
        // Set before the call, so a Start that throws is not repeated.
        behaviour->m_started = true;
        try {
            behaviour->Start();
        } catch (const std::exception& error) {
            if (ref.Get() != nullptr) {
                Log::Error("{}.Start failed on '{}': {}", behaviour->GetType().name,
                           behaviour->gameObject()->Path(), error.what());
            } else {
                Log::Error("A behaviour's Start failed: {}", error.what());
            }
        }
        // Start may have destroyed or disabled the behaviour, or already put it in the lists by a
        // disable and enable; AddToHookLists skips lists that hold it.
        if (ref.Get() != nullptr && behaviour->m_live) {
            AddToHookLists(behaviour);
        }
    }
}

// Goes by index, since a hook may add behaviours and move the list's storage. One disabled earlier
// in the pass has left a null slot and is not called.
void Engine::RunHookList(HookList list, void (Behaviour::*hook)()) {
    std::vector<Behaviour*>& behaviours = m_hookLists[list];
    // Behaviours that join during the pass start with the next one.
    size_t count = behaviours.size();
    for (size_t i = 0; i < count; ++i) {
        Behaviour* behaviour = behaviours[i];
        if (behaviour == nullptr) {
            continue;
        }
        try {
            (behaviour->*hook)();
        } catch (const std::exception& error) {
            // A hook that destroyed its own object and then threw has left its slot empty.
            if (behaviours[i] == behaviour) {
                Log::Error("{} failed in a frame hook on '{}': {}", behaviour->GetType().name,
                           behaviour->gameObject()->Path(), error.what());
            } else {
                Log::Error("A behaviour failed in a frame hook: {}", error.what());
            }
        }
    }
    Compact(list);
}

// Closes the holes without changing the order: a list of first, hole, third becomes first, third,
// and the third's stored position goes from 2 to 1. It must not run during a pass over the same
// list.
void Engine::Compact(HookList list) {
    if (!m_hookListDirty[list]) {
        return;
    }
    m_hookListDirty[list] = false;
    std::vector<Behaviour*>& behaviours = m_hookLists[list];
    size_t kept = 0;
    for (Behaviour* behaviour : behaviours) {
        if (behaviour != nullptr) {
            behaviour->m_listIndex[list] = static_cast<int32_t>(kept);
            behaviours[kept++] = behaviour;
        }
    }
    behaviours.resize(kept);
}

} // namespace engine
