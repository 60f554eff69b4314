/*
 * Turns the animations set and queued on tracks into poses and events. Update moves the track
 * entries by the scaled frame time, hands over to queued entries whose start it reaches, moves the
 * fades on and collects notices, which Dispatch then gives to the subscribers. Apply writes the
 * tracks to a pose and changes nothing in the player. An entry goes from NewEntry to a track,
 * through Dispose to m_disposed, and back to m_free when the next Update begins, so a replaced
 * entry can still be read after the call that replaced it.
 */
#include "skeleton/animation_player.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace skeleton {

namespace {

// A frame whose time passes more loops than this fires the events of the first ones only.
constexpr int kMaxLoopsPerFrame = 64;

// Brings an angle into -180 up to, but not including, 180, so that a difference of rotations
// becomes the short way round. fmod keeps the sign of its input, hence the extra turn for
// negatives: 350 gives 530, 170, then -10, and -190 gives -10, 350, then 170.
float WrapDegrees(float degrees) {
    degrees = std::fmod(degrees + 180.0f, 360.0f);
    return (degrees < 0 ? degrees + 360.0f : degrees) - 180.0f;
}

// The values of the timeline at time (held at the first and last keys), eased by the key's curve.
void Sample(const Timeline& timeline, float time, float* out) {
    const int stride = timeline.stride;
    const int key = timeline.KeyAt(time);
    const int last = int(timeline.times.size()) - 1;
    // KeyAt gives -1 before the first key, which the clamp turns into key 0; from the last key on
    // there is no next key to blend towards.
    if (key < 0 || key >= last) {
        const float* values = timeline.values.data() + stride * std::max(0, std::min(key, last));
        std::copy(values, values + stride, out);
        return;
    }
    const float t0 = timeline.times[size_t(key)], t1 = timeline.times[size_t(key) + 1];
    // Between keys at 1 and 3 seconds with the values 10 and 20, a linear curve at 1.5 gives f =
    // 0.25 and so 12.5.
    const float f = t1 > t0 ? timeline.curves[size_t(key)].Ease((time - t0) / (t1 - t0)) : 1.0f;
    const float* a = timeline.values.data() + stride * key;
    const float* b = a + stride;
    for (int i = 0; i < stride; ++i) {
        out[i] = a[i] + (b[i] - a[i]) * f;
    }
}

} // namespace

float TrackPlay::animationTime() const {
    const float duration = m_animation->duration;
    if (duration <= 0) {
        return 0;
    }
    if (loop) {
        // At exactly its duration a looping entry is back at 0, while one that does not loop stays
        // at its end.
        return std::fmod(m_trackTime, duration);
    }
    return std::min(m_trackTime, duration);
}

void ApplyAnimation(const Animation& animation, SkeletonPose& pose, float time, bool loop,
                    float alpha) {
    if (loop && animation.duration > 0) {
        time = std::fmod(time, animation.duration);
    }
    const SkeletonData& data = pose.data();
    std::vector<Bone>& bones = pose.bones();
    std::vector<Slot>& slots = pose.slots();
    float v[4];
    for (const Timeline& timeline : animation.timelines) {
        switch (timeline.kind) {
        case TimelineKind::Rotate: {
            Sample(timeline, time, v);
            Bone& bone = bones[size_t(timeline.target)];
            // Keys are offsets from the setup rotation. A partial blend turns the short way: from
            // 170 towards -170 the difference of -340 wraps to 20, so alpha 0.5 gives 180.
            const float target = data.bones[size_t(timeline.target)].rotation + v[0];
            bone.rotation = alpha >= 1.0f
                                ? target
                                : bone.rotation + WrapDegrees(target - bone.rotation) * alpha;
            break;
        }
        case TimelineKind::Translate:
        case TimelineKind::Scale:
        case TimelineKind::Shear: {
            Sample(timeline, time, v);
            Bone& bone = bones[size_t(timeline.target)];
            const BoneData& setup = data.bones[size_t(timeline.target)];
            // Translate and shear keys are added to the setup values, scale keys multiply them: a
            // setup scale of 2 and a key of 1.5 aim at 3. The pointers pick the pair of bone
            // fields that the shared blend at the end writes.
            float* x = &bone.x;
            float* y = &bone.y;
            float tx = setup.x + v[0], ty = setup.y + v[1];
            if (timeline.kind == TimelineKind::Scale) {
                x = &bone.scaleX;
                y = &bone.scaleY;
                tx = setup.scaleX * v[0];
                ty = setup.scaleY * v[1];
            } else if (timeline.kind == TimelineKind::Shear) {
                x = &bone.shearX;
                y = &bone.shearY;
                tx = setup.shearX + v[0];
                ty = setup.shearY + v[1];
            }
            *x += (tx - *x) * alpha;
            *y += (ty - *y) * alpha;
            break;
        }
        case TimelineKind::Color: {
            Sample(timeline, time, v);
            glm::vec4& color = slots[size_t(timeline.target)].color;
            color += (glm::vec4(v[0], v[1], v[2], v[3]) - color) * alpha;
            break;
        }
        case TimelineKind::Attachment: {
            // An attachment cannot be blended, so the key's is set whatever alpha is. Before the
            // first key the pose keeps what it has.
            const int key = timeline.KeyAt(time);
            if (key >= 0) {
                pose.SetAttachment(timeline.target, timeline.attachments[size_t(key)]);
            }
            break;
        }
        case TimelineKind::DrawOrder: {
            const int key = timeline.KeyAt(time);
            if (key >= 0) {
                // Switched at once, whatever alpha is. The copy does not check lengths, so the
                // pose's draw order must hold at least as many slots as the key's order, which the
                // reader fills up to every slot of the data.
                const std::vector<int>& order = timeline.orders[size_t(key)];
                std::copy(order.begin(), order.end(), pose.drawOrder().begin());
            }
            break;
        }
        }
    }
}

// Keeps a pointer to the data, which must outlive the player. Both buffers get room because
// Dispatch swaps them.
AnimationPlayer::AnimationPlayer(const SkeletonData& data) : m_data(&data) {
    m_notices.reserve(16);
    m_dispatching.reserve(16);
}

AnimationPlayer::~AnimationPlayer() = default;

const Animation& AnimationPlayer::Find(std::string_view name) const {
    const Animation* animation = m_data->FindAnimation(name);
    if (!animation) {
        throw std::invalid_argument("Animation not found: '" + std::string(name) +
                                    "' is not in skeleton '" + m_data->name + "'.");
    }
    return *animation;
}

// A reused entry is reset in full, or the m_fresh and m_completed of its last use would hold back
// its keys at 0 and its completion.
TrackPlay* AnimationPlayer::NewEntry(int track, const Animation& animation, bool loop) {
    TrackPlay* entry;
    if (!m_free.empty()) {
        entry = m_free.back();
        m_free.pop_back();
        *entry = TrackPlay();
    } else {
        m_entries.push_back(std::make_unique<TrackPlay>());
        entry = m_entries.back().get();
    }
    entry->m_track = track;
    entry->m_animation = &animation;
    entry->loop = loop;
    return entry;
}

// Takes null too. Recursion follows the chain being mixed from, the loop follows the queue, and
// both links are cut on the way. The caller must replace its own pointer to the entry.
void AnimationPlayer::Dispose(TrackPlay* entry) {
    while (entry) {
        if (entry->m_mixingFrom) {
            Dispose(entry->m_mixingFrom);
            entry->m_mixingFrom = nullptr;
        }
        TrackPlay* next = entry->m_next;
        entry->m_next = nullptr;
        m_disposed.push_back(entry);
        entry = next;
    }
}

// Makes the slots up to the index when they are missing, so the reference returned is good only
// until the next growth.
TrackPlay*& AnimationPlayer::Slot(int track) {
    if (track < 0) {
        throw std::invalid_argument("A track index is 0 or more, not " + std::to_string(track) +
                                    ".");
    }
    if (size_t(track) >= m_tracks.size()) {
        m_tracks.resize(size_t(track) + 1, nullptr);
    }
    return m_tracks[size_t(track)];
}

TrackPlay& AnimationPlayer::SetAnimation(int track, std::string_view animation, bool loop) {
    return SetAnimation(track, Find(animation), loop);
}

TrackPlay& AnimationPlayer::SetAnimation(int track, const Animation& animation, bool loop) {
    TrackPlay*& slot = Slot(track);
    TrackPlay* entry = NewEntry(track, animation, loop);
    if (TrackPlay* current = slot) {
        Dispose(current->m_next);
        current->m_next = nullptr;
        if (!current->m_started) {
            // Never shown: the new entry takes over what it was mixing from.
            entry->m_mixingFrom = current->m_mixingFrom;
            entry->m_mixDuration = current->m_mixDuration;
            entry->m_mixTime = current->m_mixTime;
            current->m_mixingFrom = nullptr;
            Dispose(current);
        } else {
            // The duration belongs to the ordered pair; with 0 there is no fade and the old entry
            // goes at once. A current entry that was itself mixing keeps its source, so
            // interrupted mixes form a chain.
            entry->m_mixDuration = m_data->MixDuration(&current->animation(), &animation);
            if (entry->m_mixDuration > 0) {
                entry->m_mixingFrom = current;
            } else {
                Dispose(current);
            }
        }
    }
    entry->m_started = true;
    slot = entry;
    return *entry;
}

TrackPlay& AnimationPlayer::AddAnimation(int track, std::string_view animation, bool loop,
                                         float delay) {
    return AddAnimation(track, Find(animation), loop, delay);
}

TrackPlay& AnimationPlayer::AddAnimation(int track, const Animation& animation, bool loop,
                                         float delay) {
    TrackPlay*& slot = Slot(track);
    TrackPlay* entry = NewEntry(track, animation, loop);
    if (!slot) {
        // On an empty track the delay is a countdown; without one the entry counts as started, and
        // Apply shows it before any Update.
        entry->m_delay = std::max(0.0f, delay);
        entry->m_started = entry->m_delay <= 0;
        slot = entry;
        return *entry;
    }
    TrackPlay* last = slot;
    while (last->m_next) {
        last = last->m_next;
    }
    // Counted in the track time of the entry before it: behind one of 2 seconds, a delay of -0.5
    // starts this one at 1.5.
    entry->m_delay = std::max(0.0f, last->duration() + delay);
    last->m_next = entry;
    return *entry;
}

void AnimationPlayer::ClearTrack(int track) {
    if (track >= 0 && size_t(track) < m_tracks.size()) {
        Dispose(m_tracks[size_t(track)]);
        m_tracks[size_t(track)] = nullptr;
    }
}

void AnimationPlayer::ClearTracks() {
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        ClearTrack(int(i));
    }
}

TrackPlay* AnimationPlayer::Current(int track) const {
    return track >= 0 && size_t(track) < m_tracks.size() ? m_tracks[size_t(track)] : nullptr;
}

// Collects the event keys and completions that the entry's track time passes from `from` (not
// included; below 0 for the start, so keys at 0 fire) to `to`.
void AnimationPlayer::Advance(TrackPlay& entry, float from, float to) {
    const Animation& animation = *entry.m_animation;
    const float duration = animation.duration;
    const std::vector<EventKey>& keys = animation.events;
    // Takes keys after lo up to and including hi, so two frames that meet at a key's time fire it
    // once. The early stop needs the keys sorted by time.
    auto collect = [&](float lo, float hi) {
        for (const EventKey& key : keys) {
            if (key.time > hi) {
                break;
            }
            if (key.time > lo) {
                m_notices.push_back({&entry, &key});
            }
        }
    };
    // A duration of 0 comes here even when looping, since the code below divides by it.
    // m_completed lets the completion through once, though later frames still find the time past
    // the end.
    if (!entry.loop || duration <= 0) {
        if (from < duration) {
            collect(from, std::min(to, duration));
        }
        if (!entry.m_completed && to >= duration) {
            entry.m_completed = true;
            m_notices.push_back({&entry, nullptr});
        }
        return;
    }
    // With a duration of 2, going from 3.5 to 6.2 starts at base 2: keys after 1.5 fire and the
    // loop completes, base 4 gives a whole loop and a second completion, and base 6 fires the keys
    // up to 0.2.
    float base = std::floor(std::max(from, 0.0f) / duration) * duration;
    float lo = from - base;
    for (int loop = 0; loop < kMaxLoopsPerFrame; ++loop) {
        const float hi = to - base;
        // Landing exactly on the end already completes the loop and fires the next one's keys at
        // 0; the following frame starts with lo = 0, which leaves them out.
        const bool wraps = hi >= duration;
        collect(lo, wraps ? duration : hi);
        if (!wraps) {
            return;
        }
        m_notices.push_back({&entry, nullptr});
        base += duration;
        lo = -1.0f; // the next loop starts, its keys at 0 included
    }
}

float AnimationPlayer::From(TrackPlay& entry) {
    // An entry's first advance starts below 0, so that its keys at 0 fire.
    if (entry.m_fresh) {
        entry.m_fresh = false;
        return -1.0f;
    }
    return entry.m_trackTime;
}

void AnimationPlayer::Update(float seconds) {
    if (m_inUpdate) {
        return; // a subscriber updating the player it is called from
    }
    m_inUpdate = true;
    // Disposed entries become reusable only here. Handing them out sooner would overwrite entries
    // that callers or notices still refer to.
    m_free.insert(m_free.end(), m_disposed.begin(), m_disposed.end());
    m_disposed.clear();
    for (TrackPlay*& slot : m_tracks) {
        TrackPlay* entry = slot;
        if (!entry) {
            continue;
        }
        float delta = seconds * timeScale * entry->timeScale;
        if (!entry->m_started) {
            entry->m_delay -= delta;
            if (entry->m_delay > 0) {
                continue;
            }
            // The rest of the step is play time: a delay of 0.1 and a step of 0.25 start the entry
            // 0.15 in.
            delta = -entry->m_delay;
            entry->m_delay = 0;
            entry->m_started = true;
        }
        // The queue moves on as many entries as this frame's time reaches.
        float to = entry->m_trackTime + delta;
        float before = entry->m_trackTime;
        for (int guard = 0; entry->m_next && guard < kMaxLoopsPerFrame; ++guard) {
            TrackPlay* next = entry->m_next;
            if (to < next->m_delay) {
                break;
            }
            // With to at 2.3 and a start at 2, the old entry fires its keys up to 2 and the new
            // one gets 0.3.
            const float overshoot = to - next->m_delay;
            Advance(*entry, From(*entry), next->m_delay);
            entry->m_trackTime = next->m_delay;
            entry->m_next = nullptr;
            next->m_mixDuration = m_data->MixDuration(&entry->animation(), &next->animation());
            next->m_started = true;
            next->m_delay = 0;
            if (next->m_mixDuration > 0) {
                next->m_mixingFrom = entry;
            } else {
                Dispose(entry);
            }
            slot = next;
            entry = next;
            to = overshoot;
            before = 0;
        }
        Advance(*entry, From(*entry), to);
        entry->m_trackTime = to;
        const float advanced = to - before;
        if (TrackPlay* mixing = entry->m_mixingFrom) {
            entry->m_mixTime += advanced;
            // The whole chain keeps moving while it fades, by the current entry's time and without
            // events. Only the current entry's mix time grows, so an interrupted mix further down
            // keeps the share it had reached.
            for (TrackPlay* out = mixing; out; out = out->m_mixingFrom) {
                out->m_trackTime += advanced;
            }
            if (entry->m_mixTime >= entry->m_mixDuration) {
                Dispose(mixing);
                entry->m_mixingFrom = nullptr;
            }
        }
    }
    // Runs after the loop over m_tracks, because a handler may set an animation on a new track and
    // so move that vector, and with m_inUpdate still set, which turns a nested Update away.
    Dispatch();
    m_inUpdate = false;
}

void AnimationPlayer::Dispatch() {
    if (m_notices.empty()) {
        return;
    }
    // Subscribers may set animations, which collects nothing until the next Update, subscribe
    // (heard from the next notice on) and unsubscribe (heard no more, erased after this).
    m_dispatching.swap(m_notices);
    for (const Notice& notice : m_dispatching) {
        // Goes by index, as a handler that subscribes can make the vector reallocate.
        for (size_t i = 0; i < m_subscribers.size(); ++i) {
            Subscriber& s = *m_subscribers[i];
            if (s.removed) {
                continue;
            }
            if (notice.key && s.onEvent) {
                s.onEvent(*notice.entry,
                          FiredEvent{&m_data->events[size_t(notice.key->event)], notice.key});
            } else if (!notice.key && s.onComplete) {
                s.onComplete(*notice.entry);
            }
        }
    }
    m_dispatching.clear();
    std::erase_if(m_subscribers, [](const auto& s) { return s->removed; });
}

void AnimationPlayer::ApplyEntry(const TrackPlay& entry, SkeletonPose& pose, float alpha) const {
    // The time is already wrapped or held, so loop is false: wrapping here would send an entry
    // held at its end back to 0.
    ApplyAnimation(*entry.m_animation, pose, entry.animationTime(), false, alpha);
}

// Works up from the oldest source, which is applied in full, and lays each later entry over it by
// its share: 0.1 seconds into a mix of 0.4 gives alpha 0.25.
void AnimationPlayer::ApplyMixed(const TrackPlay& entry, SkeletonPose& pose) const {
    if (entry.m_mixingFrom) {
        ApplyMixed(*entry.m_mixingFrom, pose);
        const float alpha =
            entry.m_mixDuration > 0 ? std::min(1.0f, entry.m_mixTime / entry.m_mixDuration) : 1.0f;
        ApplyEntry(entry, pose, alpha);
        return;
    }
    ApplyEntry(entry, pose, 1.0f);
}

void AnimationPlayer::Apply(SkeletonPose& pose) const {
    // Blends start from the pose's current values, so without this reset they would build on the
    // last frame's result.
    pose.SetToSetupPose();
    for (const TrackPlay* entry : m_tracks) {
        if (entry && entry->m_started) {
            ApplyMixed(*entry, pose);
        }
    }
}

AnimationPlayer::SubscriptionId AnimationPlayer::SubscribeEvents(EventHandler handler) {
    m_subscribers.push_back(
        std::make_unique<Subscriber>(Subscriber{m_nextId, std::move(handler), {}}));
    return m_nextId++;
}

AnimationPlayer::SubscriptionId AnimationPlayer::SubscribeCompletions(CompleteHandler handler) {
    m_subscribers.push_back(
        std::make_unique<Subscriber>(Subscriber{m_nextId, {}, std::move(handler)}));
    return m_nextId++;
}

// An unknown id changes nothing. While notices are handed out the subscriber is only marked, since
// erasing it could destroy the handler that is running.
void AnimationPlayer::Unsubscribe(SubscriptionId id) {
    for (auto& s : m_subscribers) {
        if (s->id == id) {
            s->removed = true;
        }
    }
    if (m_dispatching.empty()) {
        std::erase_if(m_subscribers, [](const auto& s) { return s->removed; });
    }
}

size_t AnimationPlayer::subscriberCount() const {
    return size_t(std::count_if(m_subscribers.begin(), m_subscribers.end(),
                                [](const auto& s) { return !s->removed; }));
}

} // namespace skeleton
