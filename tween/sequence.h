#pragma once
// A sequence: a timeline of tweens, callbacks and empty intervals, played as one tween (with its
// own delay, loops, ease and callbacks). A tween placed into a sequence is played by it from then
// on: its own controls no longer act on it, its delay shifts its place on the timeline, its
// infinite loops become one, and its update type, time scale and speed-based flag are ignored.
// A sequence is built before it first plays: additions to a sequence that has started, and
// tweens that have started or sit in another sequence, are refused with a logged line.
//
// The timeline plays forward item by item in order of start time, backward in the reverse
// order; a tween is first touched (its start value read) when the timeline reaches it. A
// callback fires when the timeline crosses its time in either direction, and at time 0 when a
// forward pass begins there. Restart loops rewind the contents silently between passes; Yoyo
// plays every second pass backwards; Incremental loops play as Restart ones. The sequence's ease
// maps its own time onto the timeline (Linear by default).

#include <vector>

#include "tween/tween.h"

namespace tween {

class Sequence final : public Tween {
public:
    // Each returns the sequence; a refused addition changes nothing.
    Sequence& Append(Tween* tween);
    // At the start time of the item appended or joined last.
    Sequence& Join(Tween* tween);
    Sequence& Insert(float atPosition, Tween* tween);
    // At the start, everything else moving later by the tween's length.
    Sequence& Prepend(Tween* tween);
    Sequence& AppendCallback(Callback callback);
    Sequence& InsertCallback(float atPosition, Callback callback);
    Sequence& PrependCallback(Callback callback);
    Sequence& AppendInterval(float seconds);
    Sequence& PrependInterval(float seconds);

    size_t ItemCount() const { return m_items.size(); }

private:
    friend class Tween;
    friend class TweenManager;

    struct Item {
        double start = 0; // on the timeline
        double length = 0;
        Tween* tween = nullptr;
        Callback callback;
    };

    explicit Sequence(TweenManager& manager);
    bool CanAdd(const char* what);
    bool CanNest(Tween* tween);
    void PlaceTween(double at, Tween* tween);
    void PlaceCallback(double at, Callback callback);
    void Shift(double seconds);
    void Apply(int, double) override {}
    void ResetValues() override;
    void ReleaseAccessors() override;
    void GotoFull(double to, Mode mode, bool internalCallbacks) override;

    // The timeline's time for a position within pass `loop`.
    double Local(int loop, double position) const;
    // Moves the contents from the current timeline time to `to`; false when the sequence died.
    bool Play(double to, Mode mode, bool internalCallbacks);
    // Puts the contents at `to` without callbacks (between Restart loops, on Rewind).
    void Jump(double to);
    void RewindContents();
    void KillContents();
    void DiscardContents(TweenManager& manager);
    void ReleaseContents();

    std::vector<Item> m_items; // by start time, stable
    double m_lastPlacement = 0;
    double m_local = 0;           // where the contents stand
    bool m_inclusiveStart = true; // a forward pass begins at time 0: callbacks there fire
    // A Restart pass ended exactly where the update did: the contents show its end until the
    // next pass moves on from its start.
    bool m_rewindPending = false;
};

} // namespace tween
