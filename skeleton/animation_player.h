#pragma once
// Plays animations on a pose by tracks. Each track has a current entry and a queue behind it;
// tracks apply in index order, so a higher track overrides what lower tracks set for the same
// properties. Setting an animation replaces the track's entry and mixes from it over the data's
// mix duration for that pair; adding one queues it.
//
// Queueing: an entry added behind another starts when that one's track time reaches its
// duration (one pass of a looping animation) plus the delay given; a negative delay starts it
// that much earlier, mixing over the end, but never before the previous entry starts. An entry
// added to an empty track waits `delay` seconds (when positive) and starts without a mix.
//
// Events and completions are collected during Update and handed to the subscribers after every
// track has moved: each event key fires once each time the animation's time passes it, however
// long the frame (so a frame that jumps over several keys fires each of them once, in time
// order); a looping animation completes at the end of every loop, one that does not loop once at
// its end. Keys at time 0 fire when the animation starts. A mixing-out entry fires nothing.
//
// Entries stay valid until the next Update after they were replaced, cleared or finished
// mixing out; subscribers are called outside the entry bookkeeping, so they may set and add
// animations. Entries and event records come from pools: in steady state Update and Apply
// allocate nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_pose.h"

namespace skeleton {

class AnimationPlayer;

// One animation playing, or queued, on a track.
class TrackPlay {
public:
    int trackIndex() const { return m_track; }
    const Animation& animation() const { return *m_animation; }
    bool loop = false;
    // Multiplies the player's time scale for this entry.
    float timeScale = 1;
    // Seconds it has played since it started.
    float trackTime() const { return m_trackTime; }
    // The time within the animation: track time wrapped to one loop, or held at the end.
    float animationTime() const;
    float duration() const { return m_animation->duration; }
    // Seconds left before it starts: for an entry on an empty track, counted down by Update; for
    // a queued entry, the previous entry's track time at which it starts.
    float delay() const { return m_delay; }
    float mixDuration() const { return m_mixDuration; }
    float mixTime() const { return m_mixTime; }
    bool started() const { return m_started; }
    const TrackPlay* next() const { return m_next; }
    const TrackPlay* mixingFrom() const { return m_mixingFrom; }

private:
    friend class AnimationPlayer;
    int m_track = 0;
    const Animation* m_animation = nullptr;
    float m_trackTime = 0;
    float m_delay = 0;
    float m_mixDuration = 0;
    float m_mixTime = 0;
    bool m_started = false;
    bool m_completed = false;
    bool m_fresh = true; // its keys at 0 have not fired yet
    TrackPlay* m_next = nullptr;
    TrackPlay* m_mixingFrom = nullptr;
};

// A fired event: its key's payloads (the declared values where the key gives none) and time.
struct FiredEvent {
    const EventData* data = nullptr;
    const EventKey* key = nullptr;
    const std::string& name() const { return data->name; }
    int intValue() const { return key->intValue; }
    float floatValue() const { return key->floatValue; }
    const std::string& stringValue() const { return key->stringValue; }
    float time() const { return key->time; }
};

class AnimationPlayer {
public:
    using EventHandler = std::function<void(const TrackPlay&, const FiredEvent&)>;
    using CompleteHandler = std::function<void(const TrackPlay&)>;
    using SubscriptionId = uint32_t;

    explicit AnimationPlayer(const SkeletonData& data);
    ~AnimationPlayer();
    AnimationPlayer(const AnimationPlayer&) = delete;
    AnimationPlayer& operator=(const AnimationPlayer&) = delete;

    const SkeletonData& data() const { return *m_data; }
    // Multiplies every entry's time.
    float timeScale = 1;

    // Plays the animation on the track now, replacing its entry and queue. Throws
    // std::invalid_argument when the data has no animation of that name.
    TrackPlay& SetAnimation(int track, std::string_view animation, bool loop);
    TrackPlay& SetAnimation(int track, const Animation& animation, bool loop);
    // Queues the animation on the track (see the header comment for when it starts).
    TrackPlay& AddAnimation(int track, std::string_view animation, bool loop, float delay);
    TrackPlay& AddAnimation(int track, const Animation& animation, bool loop, float delay);
    void ClearTrack(int track);
    void ClearTracks();
    // The track's current entry; null for an empty or unknown track.
    TrackPlay* Current(int track) const;
    int trackCount() const { return int(m_tracks.size()); }

    // Moves every track by seconds (times the time scales) and fires what that passes.
    void Update(float seconds);
    // Sets the pose to the setup pose, then applies every track in index order (world
    // transforms are left to the caller).
    void Apply(SkeletonPose& pose) const;

    // Subscribers live until unsubscribed (or the player goes); ids are never 0.
    SubscriptionId SubscribeEvents(EventHandler handler);
    SubscriptionId SubscribeCompletions(CompleteHandler handler);
    void Unsubscribe(SubscriptionId id);
    size_t subscriberCount() const;

private:
    struct Notice {
        TrackPlay* entry;
        const EventKey* key; // null: a completion
    };
    struct Subscriber {
        SubscriptionId id;
        EventHandler onEvent;
        CompleteHandler onComplete;
        bool removed = false; // erased once no dispatch runs
    };

    const Animation& Find(std::string_view name) const;
    TrackPlay* NewEntry(int track, const Animation& animation, bool loop);
    void Dispose(TrackPlay* entry); // with the entries it mixes from and its queue
    TrackPlay*& Slot(int track);
    void Advance(TrackPlay& entry, float from, float to);
    static float From(TrackPlay& entry);
    void ApplyEntry(const TrackPlay& entry, SkeletonPose& pose, float alpha) const;
    void ApplyMixed(const TrackPlay& entry, SkeletonPose& pose) const;
    void Dispatch();

    const SkeletonData* m_data;
    std::vector<TrackPlay*> m_tracks;
    std::vector<std::unique_ptr<TrackPlay>> m_entries; // every entry made, for ownership
    std::vector<TrackPlay*> m_free;
    std::vector<TrackPlay*> m_disposed; // free again at the next Update
    std::vector<Notice> m_notices;
    std::vector<Notice> m_dispatching;
    // Boxed, so that a subscriber called stays where it is while others subscribe.
    std::vector<std::unique_ptr<Subscriber>> m_subscribers;
    SubscriptionId m_nextId = 1;
    bool m_inUpdate = false;
};

// Poses `pose` by `animation` at `time` seconds (wrapped when looping), blending each property
// `alpha` of the way from its current value to the animation's.
void ApplyAnimation(const Animation& animation, SkeletonPose& pose, float time, bool loop,
                    float alpha);

} // namespace skeleton
