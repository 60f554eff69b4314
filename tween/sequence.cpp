/*
 * Places tweens and callbacks on one timeline and plays the whole as a single tween. The building
 * methods keep m_items sorted by start and m_duration at the timeline's end, and refuse work once
 * playing has begun. GotoFull splits a move into passes of the loop; within a pass Play moves the
 * children and fires the callbacks it crosses, while Jump repositions the children silently.
 * m_local records where the contents stand, which can differ from m_position because of easing,
 * yoyo passes and a postponed rewind. Callbacks may kill the sequence, so the playing code stops
 * as soon as that shows.
 */
#include "tween/sequence.h"

#include <algorithm>
#include <cmath>

#include "engine/log.h"
#include "tween/tween_manager.h"

namespace tween {

namespace {

// Passes of a looping sequence played with their callbacks in one update; beyond, the contents
// jump (a short looping sequence after a long stall).
constexpr int kMaxPasses = 256;

} // namespace

Sequence::Sequence(TweenManager& manager) : Tween(manager) {
    m_run.isSequence = true;
}

// ----- building -----------------------------------------------------------------------------

bool Sequence::CanAdd(const char* what) {
    // Adding to a killed sequence is ignored without a log entry, unlike the refusals below.
    if (m_run.killed) {
        return false;
    }
    if (m_run.initialized || m_run.started || m_run.delayComplete || m_elapsedDelay > 0) {
        engine::Log::Error("Failed to add {} to {}: the sequence has started playing.", what,
                           Describe());
        return false;
    }
    // The parent stored this sequence's length when it was placed, so growing it now would leave
    // that length out of date.
    if (m_parent != nullptr) {
        engine::Log::Error("Failed to add {} to {}: the sequence is inside another sequence.", what,
                           Describe());
        return false;
    }
    return true;
}

bool Sequence::CanNest(Tween* tween) {
    if (!CanAdd("a tween")) {
        return false;
    }
    const char* reason = nullptr;
    // The null test has to come first, as the later branches read the tween.
    if (tween == nullptr || tween->m_run.killed) {
        reason = "it is not alive";
    } else if (tween == this) {
        reason = "a sequence cannot hold itself";
    } else if (tween->m_parent != nullptr) {
        reason = "it is inside a sequence already";
    } else if (tween->m_run.initialized || tween->m_run.started || tween->m_elapsedDelay > 0) {
        reason = "it has started playing";
    }
    if (reason != nullptr) {
        engine::Log::Error("Failed to add a tween to {}: {}.", Describe(), reason);
        return false;
    }
    return true;
}

// Expects a tween that passed CanNest. From here on the child is moved by this sequence's Play and
// Jump.
void Sequence::PlaceTween(double at, Tween* tween) {
    m_manager->Unlist(tween);
    tween->m_parent = this;
    tween->m_run.playing = true;
    tween->m_run.playPending = false;
    // Its delay becomes its place on the timeline.
    tween->m_run.delayComplete = true;
    // An endless child would have no finite length to place. This and the speed setting must be
    // changed before TotalDuration is read below.
    if (tween->m_loops < 0) {
        engine::Log::Warning("{} loops for ever; inside a sequence it plays once.",
                             tween->Describe());
        tween->m_loops = 1;
    }
    if (tween->m_speedBased) {
        engine::Log::Warning("{} is speed-based; inside a sequence its duration is in seconds.",
                             tween->Describe());
        tween->m_speedBased = false;
    }
    Item item;
    // The delay goes into the start and not into the length: placed at 2 with a delay of 0.5 and a
    // total duration of 2, the item covers 2.5 to 4.5.
    item.start = at + tween->m_delay;
    item.length = tween->TotalDuration();
    item.tween = tween;
    // Inserting after equal starts keeps items with the same start in the order they were added,
    // which is also the order they play in.
    auto after =
        std::upper_bound(m_items.begin(), m_items.end(), item.start,
                         [](double start, const Item& other) { return start < other.start; });
    m_items.insert(after, std::move(item));
    // An inserted tween may end before the present end, so the duration only ever grows here.
    m_duration = std::max(m_duration, at + tween->m_delay + tween->TotalDuration());
}

void Sequence::PlaceCallback(double at, Callback callback) {
    Item item;
    item.start = at;
    item.callback = std::move(callback);
    auto after =
        std::upper_bound(m_items.begin(), m_items.end(), at,
                         [](double start, const Item& other) { return start < other.start; });
    m_items.insert(after, std::move(item));
    // A callback placed past the end extends the sequence; otherwise playing would never reach it.
    m_duration = std::max(m_duration, at);
}

// Moving every item by the same amount keeps the list sorted. m_lastPlacement moves too, so a
// later Join still lines up with the tween it refers to.
void Sequence::Shift(double seconds) {
    for (Item& item : m_items) {
        item.start += seconds;
    }
    m_duration += seconds;
    m_lastPlacement += seconds;
}

Sequence& Sequence::Append(Tween* tween) {
    if (CanNest(tween)) {
        // Must be noted before PlaceTween extends m_duration. After appending A of 1 second and B
        // of 2 seconds it is 1, so a joined tween starts together with B.
        m_lastPlacement = m_duration;
        PlaceTween(m_duration, tween);
    }
    return *this;
}

Sequence& Sequence::Join(Tween* tween) {
    if (CanNest(tween)) {
        PlaceTween(m_lastPlacement, tween);
    }
    return *this;
}

Sequence& Sequence::Insert(float atPosition, Tween* tween) {
    if (CanNest(tween)) {
        PlaceTween(std::max(0.0f, atPosition), tween);
    }
    return *this;
}

Sequence& Sequence::Prepend(Tween* tween) {
    if (CanNest(tween)) {
        // Counts an endless tween as one pass, as PlaceTween will make it. Room is made before the
        // tween is placed, so that it is not shifted along with the others.
        double loops = tween->m_loops < 0 ? 1 : tween->m_loops;
        Shift(tween->m_delay + tween->m_duration * loops);
        PlaceTween(0, tween);
    }
    return *this;
}

Sequence& Sequence::AppendCallback(Callback callback) {
    if (CanAdd("a callback")) {
        // Leaves m_lastPlacement alone, so a Join after the callback still goes with the last
        // appended tween.
        PlaceCallback(m_duration, std::move(callback));
    }
    return *this;
}

Sequence& Sequence::InsertCallback(float atPosition, Callback callback) {
    if (CanAdd("a callback")) {
        PlaceCallback(std::max(0.0f, atPosition), std::move(callback));
    }
    return *this;
}

Sequence& Sequence::PrependCallback(Callback callback) {
    if (CanAdd("a callback")) {
        PlaceCallback(0, std::move(callback));
    }
    return *this;
}

Sequence& Sequence::AppendInterval(float seconds) {
    if (CanAdd("an interval")) {
        // A gap needs no item: the next append simply starts at the later end.
        m_duration += std::max(0.0f, seconds);
    }
    return *this;
}

Sequence& Sequence::PrependInterval(float seconds) {
    if (CanAdd("an interval")) {
        Shift(std::max(0.0f, seconds));
    }
    return *this;
}

// ----- playing ------------------------------------------------------------------------------

double Sequence::Local(int loop, double position) const {
    if (m_duration <= 0) {
        return 0;
    }
    double t = position / m_duration;
    if (m_traits.loopType == LoopType::Yoyo && (loop & 1) != 0) {
        t = 1 - t;
    }
    return Evaluate(CurrentEase(), t) * m_duration;
}

// Moves the contents from m_local to the given place within one pass, in start order going forward
// and in reverse going back. False means that the caller must stop at once, without touching the
// sequence's state further.
bool Sequence::Play(double to, Mode mode, bool internalCallbacks) {
    double from = m_local;
    bool fire = internalCallbacks && mode != Mode::Silent;
    Mode inner = fire ? mode : Mode::Silent;
    if (to >= from) {
        // A forward move leaves out its own starting point, so a callback at 0 would be missed.
        // This flag includes it, for one move only.
        bool inclusive = m_inclusiveStart;
        m_inclusiveStart = false;
        for (size_t i = 0; i < m_items.size(); ++i) {
            Item& item = m_items[i];
            if (item.start > to) {
                break; // the rest lie later
            }
            if (item.tween == nullptr) {
                // Covers the range after from up to and including to. A callback at 2 thus fires
                // once when playing goes from 1 to 2 and then to 3.
                bool crossed = item.start > from || (inclusive && item.start == from);
                if (fire && crossed && !FireSlot(item.callback, "A sequence callback")) {
                    return false;
                }
                continue;
            }
            Tween* child = item.tween;
            double at = std::clamp(to - item.start, 0.0, item.length);
            // A child that has not been initialized is visited even when it is already at the
            // right place, as this visit is what starts it.
            if (child->m_run.initialized && child->Full() == at) {
                continue;
            }
            child->GotoFull(at, inner, internalCallbacks);
            if (m_run.killed) {
                return false;
            }
        }
    } else {
        // Undoing later items first lets the earliest tween write last when several change the
        // same value.
        for (size_t i = m_items.size(); i-- > 0;) {
            Item& item = m_items[i];
            if (item.tween == nullptr) {
                // The mirror of the forward range: moving from 3 to 2 fires a callback at 2, and
                // moving on from 2 does not fire it again.
                bool crossed = item.start >= to && item.start < from;
                if (fire && crossed && !FireSlot(item.callback, "A sequence callback")) {
                    return false;
                }
                continue;
            }
            Tween* child = item.tween;
            if (!child->m_run.initialized) {
                continue; // never reached
            }
            double at = std::clamp(to - item.start, 0.0, item.length);
            if (child->Full() == at) {
                continue;
            }
            child->GotoFull(at, inner, internalCallbacks);
            if (m_run.killed) {
                return false;
            }
        }
    }
    m_local = to;
    return !m_run.killed;
}

// Skips callbacks and children that were never reached, so a jump neither starts a tween nor
// reports anything. The order follows the direction, as in Play.
void Sequence::Jump(double to) {
    bool back = to < m_local;
    for (size_t n = 0; n < m_items.size(); ++n) {
        Item& item = m_items[back ? m_items.size() - 1 - n : n];
        if (item.tween == nullptr || !item.tween->m_run.initialized) {
            continue;
        }
        double at = std::clamp(to - item.start, 0.0, item.length);
        if (item.tween->Full() != at) {
            item.tween->GotoFull(at, Mode::Silent, false);
            if (m_run.killed) {
                return;
            }
        }
    }
    m_local = to;
}

void Sequence::GotoFull(double to, Mode mode, bool internalCallbacks) {
    if (!EnsureInitialized()) {
        return;
    }
    // Only a nested sequence reports its start here. The flag is set before the callback runs, so
    // it cannot fire twice.
    if (!m_run.started && m_parent != nullptr) {
        m_run.started = true;
        if (mode != Mode::Silent && !Fire(&Callbacks::onStart, "OnStart")) {
            return;
        }
    }
    to = std::clamp(to, 0.0, TotalDuration());
    // Taken before anything changes, because AfterMove needs the old place beside the new one.
    Place from{m_completedLoops, m_position, m_traits.complete};
    bool forward = to >= Full();
    Tween::Place place = Locate(to);
    bool fire = mode != Mode::Silent;
    bool restarts = m_traits.loopType != LoopType::Yoyo;
    if (forward) {
        // The last move stopped exactly at the end of a pass and left the end values showing. Now
        // that time really goes on, the contents return to the start.
        if (m_rewindPending && to > Full()) {
            m_rewindPending = false;
            Jump(0);
            if (m_run.killed) {
                return;
            }
            m_inclusiveStart = true;
        }
        int loop = from.complete ? m_loops : from.loops;
        int finished = place.complete ? m_loops : place.loops;
        // After a long stall only the last finished pass is played, from its own beginning. For a
        // yoyo that beginning may be either end of the timeline, hence Local.
        if (finished - loop > kMaxPasses) {
            loop = finished - 1; // jump over the passes a stall skipped
            Jump(restarts ? 0 : Local(loop, 0));
        }
        // Plays each finished pass to its end. With duration 2 and restarting loops, a move from 1
        // to 5 finishes passes 0 and 1 here and leaves position 1 of pass 2 to the code after the
        // loop.
        while (loop < finished) {
            if (!Play(Local(loop, m_duration), mode, internalCallbacks)) {
                return;
            }
            ++loop;
            // Updated before OnStepComplete, so the callback sees the pass already counted.
            m_completedLoops = loop;
            m_position = 0;
            if (fire && !Fire(&Callbacks::onStepComplete, "OnStepComplete")) {
                return;
            }
            bool another = m_loops < 0 || loop < m_loops;
            // Landing exactly on a boundary keeps the end of the pass visible instead of showing
            // the next start at once; the rewind waits for the next forward move.
            if (another && restarts && loop == finished && place.position <= 0) {
                m_rewindPending = true;
            } else if (another && restarts) {
                Jump(0);
                if (m_run.killed) {
                    return;
                }
                // Lets callbacks at 0 fire again in the new pass.
                m_inclusiveStart = true;
            }
        }
        bool holdsEnd = m_rewindPending;
        // Nothing is left to play when the loop above ended the last pass, and playing to position
        // 0 during a held end would pull the contents back too early.
        if (!place.complete && !holdsEnd &&
            !Play(Local(place.loops, place.position), mode, internalCallbacks)) {
            return;
        }
    } else {
        int loop = from.complete ? m_loops - 1 : from.loops;
        if (m_rewindPending) {
            // The contents stand at the end of the pass before.
            m_rewindPending = false;
            // The counter already names the next pass, so stepping back has to begin one pass
            // earlier.
            loop = std::max(0, loop - 1);
        }
        if (loop - place.loops > kMaxPasses) {
            loop = place.loops + 1;
        }
        while (loop > place.loops) {
            if (!Play(Local(loop, 0), mode, internalCallbacks)) {
                return;
            }
            --loop;
            m_completedLoops = loop;
            // The start of one pass is the end of the pass before it.
            m_position = m_duration;
            if (fire && !Fire(&Callbacks::onStepComplete, "OnStepComplete")) {
                return;
            }
            // A restarting loop has to go from 0 to the end of the timeline to enter the previous
            // pass. A yoyo is there already, as its neighbouring passes meet at the same place.
            if (restarts) {
                Jump(m_duration);
                if (m_run.killed) {
                    return;
                }
            }
        }
        if (!Play(Local(place.loops, place.position), mode, internalCallbacks)) {
            return;
        }
    }
    // The final place is stored before AfterMove, so code called from there finds the sequence
    // where it was sent.
    m_completedLoops = place.loops;
    m_position = place.position;
    m_traits.complete = place.complete;
    if (fire) {
        AfterMove(from, place, forward, mode);
    }
}

// ----- lifetime -----------------------------------------------------------------------------

void Sequence::KillContents() {
    for (Item& item : m_items) {
        if (item.tween != nullptr) {
            item.tween->KillNow();
        }
    }
}

// Frees what the callbacks hold but keeps the items, as DiscardContents still needs their tweens.
void Sequence::ReleaseContents() {
    for (Item& item : m_items) {
        item.callback = nullptr;
        if (item.tween != nullptr) {
            item.tween->ReleaseCallbacks();
        }
    }
}

void Sequence::DiscardContents(TweenManager& manager) {
    // The list is taken out first and each parent link is cut before the tween is handed over, so
    // nothing called by Discard finds the sequence still holding it.
    std::vector<Item> items = std::move(m_items);
    m_items.clear();
    for (Item& item : items) {
        if (item.tween != nullptr) {
            item.tween->m_parent = nullptr;
            manager.Discard(item.tween);
        }
    }
}

void Sequence::ResetValues() {
    // Only drops the pointers; giving the tweens back is the work of DiscardContents.
    m_items.clear();
    m_rewindPending = false;
    m_lastPlacement = 0;
    m_local = 0;
    // A reused sequence then fires callbacks at 0 on its first forward move.
    m_inclusiveStart = true;
}

// A sequence has no getter or setter of its own; its children write the values.
void Sequence::ReleaseAccessors() {}

} // namespace tween
