#pragma once
// The owner of every tween: creates them (or takes them from its pools), advances them per update
// type, finds them by target and by id without scanning the others, and discards them after they
// are killed. Default() is the one the engine's frame runs (tween_root.h); tests and tools may
// make their own and call Update themselves.
//
// Memory: a running tween allocates nothing per frame. Killed tweens leave the update lists at
// the end of the next update; recyclable ones then go back to a pool of their kind, with every
// callback, getter and setter dropped, and come out again for the next tween of that kind.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/handle.h"
#include "tween/flat_index.h"
#include "tween/random.h"
#include "tween/tween.h"

namespace tween {

class AlphaTween;
class BlendTween;
class JumpTween;
class PathTween;
class PointsTween;
class RotationTween;
class TextTween;
template <class T>
class ValueTween;
struct PathOptions;
struct ShakeOptions;
struct TextOptions;

// What a new tween starts with.
struct TweenDefaults {
    Ease ease = Ease::OutQuad;
    bool autoKill = true;
    bool recyclable = false;
    UpdateType updateType = UpdateType::Normal;
    bool independentUpdate = false;
    LoopType loopType = LoopType::Restart;
};

class TweenManager {
public:
    // The manager the engine's frame advances; it makes its root object (tween_root.h) in the
    // current engine the first time it creates a tween there.
    static TweenManager& Default();

    TweenManager();
    ~TweenManager();
    TweenManager(const TweenManager&) = delete;
    TweenManager& operator=(const TweenManager&) = delete;

    TweenDefaults defaults;
    // Multiplies every tween's time.
    float timeScale = 1;

    // ----- creation: every new tween plays from the next update of its type -----
    // A value from the getter's current one to `end` over `duration` seconds.
    ValueTween<float>* To(Getter<float> getter, Setter<float> setter, float end, float duration);
    ValueTween<glm::vec2>* To(Getter<glm::vec2> getter, Setter<glm::vec2> setter, glm::vec2 end,
                              float duration);
    ValueTween<glm::vec3>* To(Getter<glm::vec3> getter, Setter<glm::vec3> setter, glm::vec3 end,
                              float duration);
    ValueTween<glm::vec4>* To(Getter<glm::vec4> getter, Setter<glm::vec4> setter, glm::vec4 end,
                              float duration);
    // A rotation to Euler angles (degrees) in the given mode.
    RotationTween* Rotate(Getter<glm::quat> getter, Setter<glm::quat> setter, glm::vec3 endEuler,
                          float duration, RotateMode mode = RotateMode::Fast);
    // A rotation to the quaternion that `endAt` gives for the start rotation, read at start.
    RotationTween* RotateTo(Getter<glm::quat> getter, Setter<glm::quat> setter,
                            Function<glm::quat(const glm::quat&)> endAt, float duration);
    // The alpha of a colour; the other channels stay as the getter gives them.
    AlphaTween* ToAlpha(Getter<glm::vec4> getter, Setter<glm::vec4> setter, float end,
                        float duration);
    // Text revealed from the current text to `end` (text_reveal.h).
    TextTween* Text(Getter<std::string> getter, Setter<std::string> setter, std::string end,
                    float duration, const TextOptions& options);
    // Oscillates from the start value towards start + direction and back, `vibrato` times a
    // second; elasticity (0..1) is how far it swings past the start.
    PointsTween* Punch(Getter<glm::vec3> getter, Setter<glm::vec3> setter, glm::vec3 direction,
                       float duration, int vibrato = 10, float elasticity = 1);
    PointsTween* Shake(Getter<glm::vec3> getter, Setter<glm::vec3> setter, float duration,
                       const ShakeOptions& options);
    // Through the points in order, segment i taking durations[i] seconds; nullptr (logged) when
    // the counts differ or there is no point.
    PointsTween* ToArray(Getter<glm::vec3> getter, Setter<glm::vec3> setter,
                         std::vector<glm::vec3> points, std::vector<float> durations);
    // Along the path from the current value through the waypoints (path.h); nullptr (logged)
    // without a waypoint.
    PathTween* Path(Getter<glm::vec3> getter, Setter<glm::vec3> setter,
                    std::vector<glm::vec3> waypoints, float duration, const PathOptions& options);
    // To `end` in `jumps` hops of height `power` on the y axis; nullptr (logged) for fewer than
    // one hop.
    JumpTween* Jump(Getter<glm::vec3> getter, Setter<glm::vec3> setter, glm::vec3 end, float power,
                    int jumps, float duration);
    // Adds `by` over the duration through the getter and setter, so that several blendable
    // tweens on one value add up.
    BlendTween* BlendBy(Getter<glm::vec4> getter, Setter<glm::vec4> setter, glm::vec4 by,
                        float duration);
    BlendTween* BlendBy(Getter<glm::vec3> getter, Setter<glm::vec3> setter, glm::vec3 by,
                        float duration);
    // Turns by Euler angles; localAxes composes the turn after the current rotation.
    BlendTween* BlendRotateBy(Getter<glm::quat> getter, Setter<glm::quat> setter, glm::vec3 byEuler,
                              float duration, bool localAxes);
    Sequence* NewSequence();

    // ----- finding -----
    // Kills the live tweens (not those inside sequences) whose target or id matches; with
    // complete each is first brought to its end. Returns how many were killed.
    int KillTarget(engine::ObjectHandle target, bool complete = false);
    int KillId(const TweenId& id, bool complete = false);
    // Target or id: the tweens with either, each once.
    int KillTargetOrId(engine::ObjectHandle target, const TweenId& id, bool complete = false);
    int KillAll(bool complete = false);
    // Sends the live tweens on the target to their end; returns how many.
    int CompleteTarget(engine::ObjectHandle target, bool withCallbacks = false);
    int CompleteId(const TweenId& id, bool withCallbacks = false);
    // Live tweens outside sequences, and those of them that play.
    int ActiveCount() const;
    int PlayingCount() const;

    // ----- the frame -----
    // Advances every tween of the type by dt seconds (unscaledDt for independent ones), then
    // discards the killed ones.
    void Update(UpdateType type, double dt, double unscaledDt);
    // Randomness of shakes and text scrambles.
    void SetRandomSeed(uint64_t seed) { m_random.Seed(seed); }
    Random& RandomSource() { return m_random; }

    // Tweens created so far and those taken from a pool instead, for tests and benchmarks.
    uint64_t CreatedCount() const { return m_created; }
    uint64_t ReusedCount() const { return m_reused; }

private:
    friend class Sequence;
    friend class Tween;

    template <class T>
    T* Make();
    void Adopt(Tween* tween);
    void Unlist(Tween* tween);
    void Relist(Tween* tween, UpdateType type);
    void LinkTarget(Tween* tween);
    void UnlinkTarget(Tween* tween);
    void LinkId(Tween* tween);
    void UnlinkId(Tween* tween);
    void Killed(Tween* tween);
    void Discard(Tween* tween);
    void CompactLists();
    template <class Visit>
    int ForMatches(engine::ObjectHandle target, const TweenId* id, Visit&& visit);
    void EnsureRoot();
    // The engine's word that an object is gone: its guarded tweens of every manager stop at
    // their next advance, which then needs no look-up of the object.
    static void ObjectGone(const engine::Object* object, engine::ObjectHandle handle);
    static std::vector<TweenManager*>& Managers();

    struct List {
        std::vector<Tween*> tweens;
        bool dirty = false;
    };
    std::array<List, 3> m_lists;
    // Discarded recyclable tweens, one pool per kind.
    std::vector<std::unique_ptr<std::vector<Tween*>>> m_pools;
    // The storage of one kind's tweens: chunks of many, so that tweens made one after another lie
    // one after another and an update's walk through them reads memory in order; the storage of
    // a discarded tween is used by the next one of its kind. Kept until the manager goes.
    struct Arena {
        std::vector<void*> chunks;
        std::vector<void*> free;
        size_t size = 0; // of one tween
        size_t usedInLast = 0;
    };
    static constexpr size_t kKindCount = 12;
    static constexpr size_t kChunkTweens = 64;
    std::array<Arena, kKindCount> m_arenas;
    void* Allocate(uint8_t kind, size_t size);
    void Release(Tween* tween);
    FlatIndex m_byTarget;
    FlatIndex m_byId;
    int m_busy = 0; // updates and callbacks running
    Random m_random;
    uint64_t m_created = 0;
    uint64_t m_reused = 0;
    bool m_isDefault = false;
    engine::ObjectHandle m_root;
};

} // namespace tween
