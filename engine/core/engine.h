#pragma once
// The engine context: the clock, the scenes, the behaviours' hook lists, the routines, the
// settings and the application facts of one running game. One engine is current at a time; the
// static facades (Time, Application, Screen, PlayerPrefs, GameObject::Find) read it.
//
// One frame, in this order:
//   1. clock     advance time by the frame's step
//   2. Input     the web client's transfers, then systems of that phase (input sources)
//   3. fixed     Start for new behaviours, then FixedUpdate and the systems of the Fixed phase,
//                for each 0.02 s of accrued time
//   4. update    Start for new behaviours, then Update
//   5. routines  scene loads advance, then routines due after the update resume
//   6. late      LateUpdate
//   7. Tween     systems of that phase
//   8. Draw      systems of that phase
//   9. end       EndOfFrame routines
//  10. destroy   deferred destruction, then PostFrame systems
// Within a step, behaviours run in the order they were enabled.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/player_prefs.h"
#include "engine/core/routine.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"

namespace engine {

class Behaviour;
class Object;
class WebClient;

enum class FramePhase { Input, Fixed, Tween, Draw, PostFrame };

struct EngineDef {
    ApplicationInfo app;
    // 0: each frame takes the wall clock's time. Otherwise every frame is exactly this long.
    double fixedFrameTime = 0;
    // Where settings live; empty keeps them in memory only.
    std::string settingsFile;
    // Certificate authorities trusted by web requests besides the system's (--ca-file).
    std::string caFile;
    // A web transfer slower than this on average over downloadFloorSeconds fails as timed out
    // (--download-floor); 0 seconds for no floor.
    long downloadFloorBytesPerSecond = 1024;
    double downloadFloorSeconds = 30;
};

// A stay in the background during a run: from `at` seconds of unscaled time after the run began,
// for `duration` seconds of real time, in which no frame runs.
struct BackgroundSpan {
    double at = 0;
    double duration = 0;
};

struct RunLimits {
    int64_t frames = -1; // stop after this many frames; -1 for no limit
    double seconds = -1; // stop once this much unscaled time has passed; -1 for no limit
    // Sleep so frames follow the wall clock at the target frame rate. Unpaced runs go as fast
    // as they can.
    bool paced = true;
    std::function<bool()> until; // stop once this returns true, checked after each frame
    // In the order of their times; each one is taken once its time has come.
    std::vector<BackgroundSpan> backgrounds;
};

enum class RunResult { FrameLimit, TimeLimit, Until, Quit };

class Engine {
public:
    explicit Engine(EngineDef def = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine made last and still alive; nullptr when none.
    static Engine* Current();

    // One frame with the clock's step (the fixed frame time, or the wall time since the last).
    void Step();
    // One frame of exactly `seconds`.
    void Step(double seconds);
    RunResult Run(const RunLimits& limits);
    void RequestQuit() { m_quitRequested = true; }
    bool QuitRequested() const { return m_quitRequested; }
    // Sends OnApplicationQuit to every live behaviour, once.
    void NotifyQuit();
    void NotifyPause(bool paused);
    void NotifyFocus(bool focused);
    // The application's focus and pause state; each notice goes out when the state changes.
    void SetFocused(bool focused);
    void SetPaused(bool paused);
    bool IsFocused() const { return m_focused; }
    bool IsPaused() const { return m_paused; }
    // The application leaves the foreground as a phone's does: OnApplicationFocus(false), then
    // OnApplicationPause(true); and comes back: OnApplicationPause(false), then
    // OnApplicationFocus(true).
    void EnterBackground() {
        SetFocused(false);
        SetPaused(true);
    }
    void EnterForeground() {
        SetPaused(false);
        SetFocused(true);
    }
    // A stay in the background without frames: `seconds` of wall time, or with a fixed frame
    // time, of the real-time clock alone. Game time does not move meanwhile.
    void StayInBackground(double seconds);

    void SetFixedFrameTime(double seconds) { m_fixedFrameTime = seconds; }
    double FixedFrameTime() const { return m_fixedFrameTime; }

    Clock& clock() { return m_clock; }
    const Clock& clock() const { return m_clock; }
    SceneSystem& Scenes() { return *m_scenes; }
    RoutineScheduler& Routines() { return m_routines; }
    SettingsStore& Settings() { return m_settings; }
    ApplicationInfo& App() { return m_app; }
    int& TargetFrameRate() { return m_targetFrameRate; }
    int& SleepTimeoutSetting() { return m_sleepTimeout; }
    std::vector<std::string>& OpenedURLs() { return m_openedUrls; }
    // The engine's web client, advanced at the start of every frame.
    WebClient& Web() { return *m_web; }

    using SystemId = uint64_t;
    // Runs `tick` once per frame at `phase`, in the order added.
    SystemId AddSystem(FramePhase phase, std::function<void()> tick);
    void RemoveSystem(SystemId id);

    // Deferred destruction: at the end of this frame, or once `delay` seconds of scaled time
    // have passed.
    void DestroyDeferred(Object* object, float delay);
    // Immediate destruction for any object; works without an engine too.
    static void DestroyNow(Object* object);

    // Hook bookkeeping for behaviours.
    void OnBehaviourLive(Behaviour* behaviour);
    void OnBehaviourDead(Behaviour* behaviour);

private:
    enum HookList { kFixed, kUpdate, kLate, kHookLists };

    void RunStarts();
    void RunHookList(HookList list, void (Behaviour::*hook)());
    void Compact(HookList list);
    void RunSystems(FramePhase phase);
    void RunDeferredDestroys(bool all);
    void AddToHookLists(Behaviour* behaviour);

    Engine* m_previous = nullptr;
    ApplicationInfo m_app;
    Clock m_clock;
    double m_fixedFrameTime = 0;
    double m_fixedAccumulator = 0;
    int64_t m_lastWallNanos = 0;
    int64_t m_startWallNanos = 0;
    int m_targetFrameRate = 60;
    int m_sleepTimeout = SleepTimeout::SystemSetting;
    bool m_quitRequested = false;
    bool m_quitNotified = false;
    bool m_focused = true;
    bool m_paused = false;
    double m_backgroundSeconds = 0; // real time spent in the background under a fixed frame time
    SettingsStore m_settings;
    std::vector<std::string> m_openedUrls;

    std::vector<Behaviour*> m_hookLists[kHookLists];
    bool m_hookListDirty[kHookLists] = {};
    std::vector<Ref<Behaviour>> m_pendingStarts;

    struct System {
        SystemId id;
        FramePhase phase;
        std::function<void()> tick;
    };
    std::vector<System> m_systems;
    SystemId m_nextSystemId = 1;

    struct PendingDestroy {
        ObjectHandle object;
        double at;
    };
    std::vector<PendingDestroy> m_pendingDestroys;

    RoutineScheduler m_routines;
    std::unique_ptr<WebClient> m_web;
    std::unique_ptr<SceneSystem> m_scenes;
};

} // namespace engine
