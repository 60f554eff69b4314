#pragma once
// A tween: a timed change of one value (a tweener, tweeners.h) or a timeline of tweens and
// callbacks (a sequence, sequence.h). Tweens belong to their TweenManager (tween_manager.h),
// which creates, advances, finds and discards them; callers hold a raw pointer only for the
// moment, and a TweenRef across frames.
//
// Timeline of one tween: an optional delay (once, before the first loop), then `loops` loops of
// `Duration(false)` seconds each (-1: for ever). The full position runs from 0 to
// Duration(true); playing backwards runs it back towards 0. Loop types: Restart starts each loop
// from the start value, Yoyo plays every second loop backwards, Incremental starts each loop
// where the previous one ended.
//
// Callbacks fire in this order within one update: OnStart (once, after the delay), OnPlay, then
// the value is applied, OnUpdate, OnStepComplete for each loop end crossed, OnComplete, OnKill.
// A callback may kill its own tween, any other, or every tween; the tween object stays valid
// until the manager discards it after its update.
//
// Safe mode: a tween whose guarded object (the target of an object tween) has been destroyed
// stops at once, and a getter, setter or callback that throws is logged and does not reach the
// caller of the update. A throwing getter or setter kills its tween; a throwing callback only
// logs.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/core/handle.h"
#include "tween/ease.h"
#include "tween/function.h"
#include "tween/tween_id.h"

namespace tween {

// Frame times add up in doubles while durations arrive as floats: positions this close to a
// boundary count as on it, so that ten frames of 0.1 s end a 1 s tween on the tenth.
inline double TimeEpsilon(double seconds) {
    return 1e-6 + (seconds < 0 ? -seconds : seconds) * 2.5e-7;
}

enum class LoopType : uint8_t { Restart = 0, Yoyo = 1, Incremental = 2 };
// Normal and Late advance in the frame's tween phase, Late after every Normal one; Fixed
// advances in each physics step.
enum class UpdateType : int32_t { Normal = 0, Late = 1, Fixed = 2 };
enum class RotateMode : int32_t { Fast = 0, FastBeyond360 = 1, WorldAxisAdd = 2, LocalAxisAdd = 3 };
// Bit values; a mask of allowed axes (None: every axis).
enum class AxisConstraint : int32_t { None = 0, X = 2, Y = 4, Z = 8, W = 16 };
enum class ScrambleMode : int32_t {
    None = 0,
    All = 1,
    Uppercase = 2,
    Lowercase = 3,
    Numerals = 4,
    Custom = 5,
};
enum class PathType : int32_t { Linear = 0, CatmullRom = 1 };
enum class PathMode : int32_t { Ignore = 0, Full3D = 1, TopDown2D = 2, Sidescroller2D = 3 };

using Callback = Function<void()>;
using WaypointCallback = Function<void(int)>;
template <class T>
using Getter = Function<T()>;
template <class T>
using Setter = Function<void(const T&)>;

// A value of any kind a tween animates, for ChangeEndValue. Colours travel as glm::vec4.
using AnyValue = std::variant<float, glm::vec2, glm::vec3, glm::vec4, glm::quat, std::string>;
// "number", "Vector2", ... for messages.
const char* KindName(const AnyValue& value);

class Sequence;
class Tween;
class TweenManager;

// A weak reference to a tween: Get() is nullptr once the tween is killed (and so after it is
// discarded or recycled). Main thread only.
class TweenRef {
public:
    TweenRef() = default;
    TweenRef(const Tween* tween);
    Tween* Get() const;
    bool IsNull() const { return m_index == 0; }
    explicit operator bool() const { return Get() != nullptr; }
    bool operator==(const TweenRef&) const = default;

private:
    uint32_t m_index = 0;
    uint32_t m_generation = 0;
};

// Cache-line aligned: a running tween's advance reads its first line and the second, where its
// kind keeps its own hot data.
class alignas(64) Tween {
public:
    Tween(const Tween&) = delete;
    Tween& operator=(const Tween&) = delete;
    virtual ~Tween();

    // ----- settings (each returns the tween) -----
    Tween& SetId(TweenId id);
    // The object Kill and Complete find the tween by. Object tweens also guard it: once it is
    // destroyed the tween stops.
    Tween& SetTarget(engine::ObjectHandle target, bool guard = false);
    Tween& SetEase(Ease ease);
    Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
    Tween& SetDelay(float seconds);
    Tween& SetAutoKill(bool autoKill = true);
    Tween& SetRecyclable(bool recyclable = true);
    // The end value is an offset from the start value (read when the tween starts).
    Tween& SetRelative(bool relative = true);
    // The duration is read as units per second (read when the tween starts).
    Tween& SetSpeedBased(bool speedBased = true);
    Tween& SetUpdate(UpdateType type, bool independentUpdate = false);
    Tween& SetTimeScale(float scale);
    Tween& OnStart(Callback callback);
    Tween& OnPlay(Callback callback);
    Tween& OnPause(Callback callback);
    Tween& OnRewind(Callback callback);
    Tween& OnUpdate(Callback callback);
    Tween& OnStepComplete(Callback callback);
    Tween& OnComplete(Callback callback);
    Tween& OnKill(Callback callback);
    Tween& OnWaypointChange(WaypointCallback callback);
    // Copies other's settings: id, time scale, direction, update type and independence, the
    // callbacks except OnPause, recyclable, speed-based, auto-kill, loops and loop type, delay,
    // relative and ease. Not the target.
    Tween& SetAs(const Tween& other);

    // ----- controls (nothing on a killed tween, nor on one inside a sequence) -----
    // To the end; OnComplete fires. withCallbacks: the callbacks inside a sequence fire too.
    // Nothing for infinite loops.
    void Complete(bool withCallbacks = false);
    void Flip();
    // To `seconds` of the full timeline (delay skipped); plays on or pauses.
    void Goto(float seconds, bool andPlay = false);
    // complete: brought to its end first (OnComplete), then killed (OnKill).
    void Kill(bool complete = false);
    void Pause();
    void Play();
    void PlayBackwards();
    void PlayForward();
    void Restart(bool includeDelay = true);
    void Rewind(bool includeDelay = true);
    // Plays back to the start from where the tween stands, elapsed loops folded away (except
    // for Incremental loops), so the value moves on without a jump.
    void SmoothRewind();
    void TogglePause();
    // Reads the start values now instead of at the first update.
    void ForceInit();
    // Path tweens: to the time the path reaches the waypoint (0 is the start point).
    virtual void GotoWaypoint(int waypointIndex, bool andPlay = false);
    // Single-value tweens: a new end value of the tween's kind (and a duration when above 0);
    // rewinds without pausing. snapStartValue reads the start value again. False, with a
    // logged line, when the kind differs or the tween cannot change its end.
    virtual bool ChangeEndValue(const AnyValue& value, float newDuration = -1,
                                bool snapStartValue = false);
    // Single-value tweens: runs from the end value (an offset from the current value when
    // relative) back to the current value, which is applied at once. Nothing on others.
    virtual void From(bool isRelative = false);

    // ----- queries -----
    bool IsActive() const { return !m_run.killed; }
    bool IsBackwards() const { return m_run.backwards; }
    bool IsComplete() const { return m_traits.complete; }
    bool IsInitialized() const { return m_run.initialized; }
    bool IsPlaying() const { return m_run.playing; }
    bool IsSequence() const { return m_run.isSequence; }
    bool IsNested() const { return m_parent != nullptr; }
    int CompletedLoops() const { return m_completedLoops; }
    int Loops() const { return m_loops; }
    float Delay() const { return m_delay; }
    LoopType GetLoopType() const { return m_traits.loopType; }
    Ease GetEase() const { return static_cast<Ease>(m_traits.ease); }
    UpdateType GetUpdateType() const { return m_updateType; }
    bool IsIndependentUpdate() const { return m_traits.independentUpdate; }
    bool IsRelative() const { return m_relative; }
    bool IsSpeedBased() const { return m_speedBased; }
    bool IsRecyclable() const { return m_recyclable; }
    bool AutoKill() const { return m_autoKill; }
    float TimeScale() const { return m_timeScale; }
    // Seconds; includeLoops with infinite loops gives infinity.
    float Duration(bool includeLoops = true) const;
    float Elapsed(bool includeLoops = true) const;
    float ElapsedPercentage(bool includeLoops = true) const;
    // 0 to 1 within the current loop, delay excluded; 1 to 0 on the backward passes of Yoyo.
    float ElapsedDirectionalPercentage() const;
    // Elapsed time within the whole timeline, loops included.
    float FullPosition() const { return static_cast<float>(Full()); }
    const TweenId& Id() const;
    engine::ObjectHandle Target() const { return m_target; }
    TweenManager& Manager() const { return *m_manager; }
    TweenRef Ref() const { return TweenRef(this); }
    Sequence* AsSequence();
    // Alive while the tween is: for holders (script values) that must see it die.
    std::weak_ptr<void> LifeToken();

protected:
    enum class Mode : uint8_t {
        Update, // a frame's advance: every callback
        Goto,   // a control's jump: every callback
        Silent, // values only (a sequence rewinding what it holds)
    };

    explicit Tween(TweenManager& manager);

    // The start values are read here; false when they cannot be (the tween is killed).
    virtual bool Startup() { return true; }
    // Applies the value at t (0..1 within the loop, mirrored on Yoyo's backward passes) of
    // loop `loopIndex`; may throw (the tween is then killed and the error logged).
    virtual void Apply(int loopIndex, double t) = 0;
    // The change's size per second of duration, for speed-based tweens; 0 when none.
    virtual double SpeedDistance() const { return 0; }
    // Back to a fresh state for recycling: values, getters and setters dropped.
    virtual void ResetValues() {}
    // Drops getters and setters, which may hold script functions.
    virtual void ReleaseAccessors() {}
    // Seconds from the loop's start at which the value is at t, for GotoWaypoint and the like.
    double Duration0() const { return m_duration; }
    void SetDuration(double seconds) { m_duration = seconds < 0 ? 0 : seconds; }
    bool EnsureInitialized();
    bool GuardAlive() const {
        return m_guard.IsNull() || engine::ResolveObject(m_guard) != nullptr;
    }
    // What a frame's advance checks: a guard that is also the target is in the manager's target
    // index, which hears of the object's end (GuardWatch::Lost) from the engine; only a guard
    // left behind by a later SetTarget of another object is resolved on every advance.
    enum class GuardWatch : uint8_t { Held, Lost, Unwatched };
    bool GuardHolds() const {
        return m_traits.guardWatch == GuardWatch::Held ||
               (m_traits.guardWatch == GuardWatch::Unwatched && GuardAlive());
    }
    // Safe mode: the guarded object is gone; the outermost tween holding this one stops.
    void LoseGuard();
    // Logs the failure and kills the outermost tween holding this one.
    void Fail(const char* what);
    // OnUpdate, under the manager's busy guard.
    void FireUpdate();
    // Fires a callback under the manager's busy guard; false when the tween died meanwhile.
    bool FireWaypoint(int index);
    std::string Describe() const;

    // A frame's advance within the current loop of a running tween (the common case): false
    // when the move reaches a boundary or needs more, for AdvanceAcross. Kinds override it with
    // StepWithinLoop(*this, dt), which calls their Apply directly.
    virtual bool AdvanceWithinLoop(double dt) { return StepWithinLoop(*this, dt); }
    template <class Self>
    bool StepWithinLoop(Self& self, double dt);
    // Kinds with a plain step (kHasPlainStep) try StepPlain(dt) first on each tween of a run: the
    // commonest case, with the general step's checks folded into a few; false, with nothing
    // changed, hands the tween to the general step.
    static constexpr bool kHasPlainStep = false;
    bool StepPlain(double) { return false; }
    template <class Self>
    size_t AdvanceRunOf(std::vector<Tween*>& tweens, size_t first, size_t end, double dt,
                        double unscaledDt);

    // Moves to a full position (clamped to the timeline) and applies the value.
    virtual void GotoFull(double to, Mode mode, bool internalCallbacks);
    // The loop and position within it for a full position.
    struct Place {
        int loops = 0;
        double position = 0;
        bool complete = false;
    };
    Place Locate(double full) const;
    double Full() const;
    double TotalDuration() const;
    // What a tween does after moving: OnUpdate, step and completion callbacks, rewind at 0.
    void AfterMove(const Place& from, const Place& to, bool forward, Mode mode);
    void ApplyPlace(const Place& place);

    // The callbacks, the id and the life token, made on the first one set (most tweens have
    // none), so that a tween's hot lines stay few; kept for reuse.
    struct Callbacks {
        Callback onStart, onPlay, onPause, onRewind, onUpdate, onStepComplete, onComplete, onKill;
        WaypointCallback onWaypointChange;
        TweenId id;
        std::shared_ptr<char> lifeToken;
    };
    Callbacks& CallbackSlots();
    bool Fire(Callback Callbacks::*which, const char* name);
    // Calls the callback in `slot` moved out of it, so that the call may replace or release it.
    bool FireSlot(Callback& slot, const char* name);

    // The first cache line (with the vtable pointer): what the update loop and a frame's advance
    // read.
    double m_duration = 0;
    double m_position = 0; // within the current loop
    engine::ObjectHandle m_guard;
    std::unique_ptr<Callbacks> m_callbacks;
    int m_completedLoops = 0;
    float m_timeScale = 1;
    // The settings a frame's advance asks about (and two states beside them), in one word that a
    // plain step (AdvanceRunOf) compares at once.
    struct Traits {
        uint8_t ease = static_cast<uint8_t>(Ease::OutQuad);
        LoopType loopType = LoopType::Restart;
        bool independentUpdate = false;
        bool snapping = false; // kinds that snap: every component rounded on each update
        GuardWatch guardWatch = GuardWatch::Held;
        uint8_t poolKind = 0; // the concrete kind, as the manager numbers them
        bool complete = false;
        bool silent = false; // applying without callbacks
        constexpr uint64_t Word() const { return std::bit_cast<uint64_t>(*this); }
    };
    static_assert(sizeof(Traits) == sizeof(uint64_t));
    // A plain step's traits: a Restart loop on the scaled clock, unsnapped, the guard watched by
    // the target index, of the run's kind (whatever the ease).
    static constexpr uint64_t kPlainTraitsMask = [] {
        std::array<uint8_t, sizeof(Traits)> bytes{};
        for (size_t at : {offsetof(Traits, loopType), offsetof(Traits, independentUpdate),
                          offsetof(Traits, snapping), offsetof(Traits, guardWatch),
                          offsetof(Traits, poolKind)}) {
            bytes[at] = 0xff;
        }
        return std::bit_cast<uint64_t>(bytes);
    }();
    static constexpr uint64_t PlainTraits(uint8_t kind) {
        Traits plain;
        plain.poolKind = kind;
        return plain.Word() & kPlainTraitsMask;
    }
    Traits m_traits;
    // The states a frame's advance asks about, in one word that it compares at once.
    struct RunFlags {
        bool killed = false;
        bool playing = true;
        bool backwards = false;
        bool delayComplete = false;
        bool initialized = false;
        bool started = false;
        bool playPending = true;
        bool isSequence = false;
        constexpr uint64_t Word() const { return std::bit_cast<uint64_t>(*this); }
    };
    static_assert(sizeof(RunFlags) == sizeof(uint64_t));
    // Begun, forwards and not a sequence (whatever killed and playing say): a move within the
    // loop needs nothing but the step.
    static constexpr RunFlags kSteady{.killed = false,
                                      .playing = false,
                                      .backwards = false,
                                      .delayComplete = true,
                                      .initialized = true,
                                      .started = true,
                                      .playPending = false,
                                      .isSequence = false};
    static constexpr RunFlags kSteadyMask{.killed = false,
                                          .playing = false,
                                          .backwards = true,
                                          .delayComplete = true,
                                          .initialized = true,
                                          .started = true,
                                          .playPending = true,
                                          .isSequence = true};
    // Steady as above, and playing and alive: what a kind's plain step (AdvanceRunOf) asks.
    static constexpr RunFlags kPlain{.killed = false,
                                     .playing = true,
                                     .backwards = false,
                                     .delayComplete = true,
                                     .initialized = true,
                                     .started = true,
                                     .playPending = false,
                                     .isSequence = false};
    static constexpr RunFlags kPlainMask{.killed = true,
                                         .playing = true,
                                         .backwards = true,
                                         .delayComplete = true,
                                         .initialized = true,
                                         .started = true,
                                         .playPending = true,
                                         .isSequence = true};
    RunFlags m_run;
    // The second line: room for what a kind's advance reads besides the first line (its setter
    // and values), so that a running tween's advance reads two adjacent lines. A kind that uses
    // it builds its data there (KindHot) and destroys it in its destructor.
    static constexpr size_t kKindHotSize = 64;
    alignas(64) unsigned char m_kindHot[kKindHotSize];
    template <class Hot>
    Hot& KindHot() {
        static_assert(sizeof(Hot) <= kKindHotSize && alignof(Hot) <= 64);
        return *std::launder(reinterpret_cast<Hot*>(m_kindHot));
    }
    template <class Hot>
    const Hot& KindHot() const {
        return *std::launder(reinterpret_cast<const Hot*>(m_kindHot));
    }
    // Read less often.
    int m_loops = 1;
    TweenManager* m_manager;
    Sequence* m_parent = nullptr;
    double m_elapsedDelay = 0;
    float m_delay = 0;
    UpdateType m_updateType = UpdateType::Normal;
    bool m_autoKill = true;
    bool m_recyclable = false;
    bool m_relative = false;
    bool m_speedBased = false;
    bool m_from = false;
    engine::ObjectHandle m_target;

    Ease CurrentEase() const { return static_cast<Ease>(m_traits.ease); }

private:
    friend class Sequence;
    friend class TweenManager;
    friend class TweenRef;

    // A frame's advance by `dt` seconds of the tween's clock (its time scale applied): the
    // common case inline, a move within the current loop of a running tween; the rest apart.
    void Advance(double dt) {
        if (!AdvanceWithinLoop(dt)) {
            AdvanceAcross(dt);
        }
    }
    void AdvanceAcross(double dt);
    // Advances the live tweens of `tweens` from `first` (this one) on, up to `end`, while they
    // are of this one's kind; returns the index of the first one it left. One virtual call for a
    // run of one kind; kinds override it with AdvanceRunOf, which steps each of them inline.
    virtual size_t AdvanceRun(std::vector<Tween*>& tweens, size_t first, size_t end, double dt,
                              double unscaledDt);
    // Delay, start values, OnStart and OnPlay; false when the tween does not move this update.
    bool BeginPlay(double& dt);
    void AttachSlot();
    void KillNow();
    void ReleaseCallbacks();
    void ResetForReuse();

    // Bookkeeping of the manager.
    uint32_t m_slot = 0;
    int32_t m_listIndex = -1;
    Tween* m_targetPrev = nullptr;
    Tween* m_targetNext = nullptr;
    Tween* m_idPrev = nullptr;
    Tween* m_idNext = nullptr;
    uint64_t m_idHash = 0;
};

template <class Self>
bool Tween::StepWithinLoop(Self& self, double dt) {
    if ((m_run.Word() & kSteadyMask.Word()) != kSteady.Word()) {
        return false;
    }
    double next = m_position + dt;
    if (!(next + TimeEpsilon(m_completedLoops * m_duration + next) < m_duration)) {
        return false;
    }
    m_position = next;
    if (!GuardHolds()) {
        LoseGuard();
        return true;
    }
    double t = next / m_duration;
    if (m_traits.loopType == LoopType::Yoyo && (m_completedLoops & 1) != 0) {
        t = 1 - t;
    }
    try {
        // A kind that steps itself calls its own Apply: no second virtual call.
        if constexpr (std::is_same_v<Self, Tween>) {
            self.Apply(m_completedLoops, t);
        } else {
            self.Self::Apply(m_completedLoops, t);
        }
    } catch (const std::exception& error) {
        Fail(error.what());
        return true;
    }
    if (m_callbacks != nullptr) {
        FireUpdate();
    }
    return true;
}

namespace detail {
// Starts fetching the first two lines (what an advance reads) of the tween a few places ahead.
inline void PrefetchAhead(const std::vector<Tween*>& tweens, size_t i, size_t end) {
#if defined(__GNUC__)
    constexpr size_t kAhead = 16;
    if (i + kAhead < end) {
        if (const Tween* ahead = tweens[i + kAhead]) {
            const char* bytes = reinterpret_cast<const char*>(ahead);
            __builtin_prefetch(bytes);
            __builtin_prefetch(bytes + 64);
        }
    }
#else
    (void)tweens;
    (void)i;
    (void)end;
#endif
}
} // namespace detail

template <class Self>
size_t Tween::AdvanceRunOf(std::vector<Tween*>& tweens, size_t first, size_t end, double dt,
                           double unscaledDt) {
    const uint8_t kind = m_traits.poolKind;
    const uint64_t plainTraits = PlainTraits(kind);
    size_t i = first;
    // Indexed anew each time: a callback may add tweens (the vector grows) or kill some.
    for (; i < end; ++i) {
        detail::PrefetchAhead(tweens, i, end);
        Tween* tween = tweens[i];
        if (tween == nullptr) {
            continue;
        }
        if constexpr (Self::kHasPlainStep) {
            if ((tween->m_traits.Word() & kPlainTraitsMask) == plainTraits &&
                static_cast<Self&>(*tween).StepPlain(dt)) {
                continue;
            }
        }
        if (!tween->m_run.playing || tween->m_run.killed) {
            continue;
        }
        if (tween->m_traits.poolKind != kind) {
            break;
        }
        double step = (tween->m_traits.independentUpdate ? unscaledDt : dt) * tween->m_timeScale;
        if (!tween->StepWithinLoop(static_cast<Self&>(*tween), step)) {
            tween->AdvanceAcross(step);
        }
    }
    return i;
}

} // namespace tween
