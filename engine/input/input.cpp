/*
 * Turns the queued raw events into one settled state per frame. BeginFrame drops the touches that
 * ended in the frame before, resets the per-frame marks and then runs the queue through Apply.
 * When Apply returns false, that pointer or button has already shown a change this frame, and the
 * event goes back to the queue for the next one. Deltas, the Moved phase and the mouse button
 * edges are worked out only afterwards, from what the events left behind.
 */
#include "engine/input/input.h"

#include <algorithm>
#include <set>
#include <utility>

#include <glm/geometric.hpp>

namespace engine {

namespace {
constexpr int64_t kMousePointer = -1;

bool IsOver(TouchPhase phase) {
    return phase == TouchPhase::Ended || phase == TouchPhase::Canceled;
}
} // namespace

std::vector<Touch> Input::Touches() const {
    std::vector<Touch> touches;
    touches.reserve(m_touches.size());
    for (const Active& a : m_touches)
        touches.push_back(a.touch);
    return touches;
}

void Input::CancelAll() {
    m_cancelAll = true;
}

// Takes the lowest id not in use: with 0 and 2 taken, a new finger gets 1. A touch that ended this
// frame still holds its id, since it stays in m_touches until the next BeginFrame.
int Input::FreeFingerId() const {
    for (int id = 0;; ++id) {
        bool used = std::any_of(m_touches.begin(), m_touches.end(),
                                [&](const Active& a) { return a.touch.fingerId == id; });
        if (!used)
            return id;
    }
}

bool Input::Apply(const PointerEvent& e) {
    if (e.kind == PointerEvent::Kind::Scroll) {
        m_scrollDelta += e.scroll;
        return true;
    }
    // Button 0 takes the touch path while simulation is on; the other buttons, or button 0 with
    // simulation off, only set m_rawMouse.
    const bool fingerLike = !e.mouse || (e.button == 0 && m_simulateTouches);
    if (e.mouse) {
        m_mousePresent = true;
        m_mousePosition = e.position;
        if (!fingerLike) {
            if (e.kind == PointerEvent::Kind::Move || !Valid(e.button))
                return true;
            // One change per button and frame: a click pressed and released between two frames
            // gives its down edge now and its up edge in the next frame.
            if (m_rawMouseChanged[e.button])
                return false;
            m_rawMouse[e.button] = e.kind == PointerEvent::Kind::Down;
            m_rawMouseChanged[e.button] = true;
            return true;
        }
    }
    const int64_t pointer = e.mouse ? kMousePointer : e.pointerId;
    auto found = std::find_if(m_touches.begin(), m_touches.end(), [&](const Active& a) {
        return a.mouse == e.mouse && a.pointerId == pointer;
    });
    auto ignored = std::find(m_ignored.begin(), m_ignored.end(), pointer);
    switch (e.kind) {
    case PointerEvent::Kind::Down: {
        if (found != m_touches.end()) {
            if (IsOver(found->touch.phase))
                return false; // lifted this frame: the new press starts next frame
            // A second Down of a pointer that is already held only moves it; it starts no new
            // touch.
            found->touch.position = e.position;
            return true;
        }
        if (ignored != m_ignored.end())
            return true;
        // Touches in their last frame don't count, so with multi-touch off a new finger is
        // accepted in the same frame the previous one lifts.
        bool anyActive = std::any_of(m_touches.begin(), m_touches.end(),
                                     [](const Active& a) { return !IsOver(a.touch.phase); });
        if (!m_multiTouch && anyActive) {
            m_ignored.push_back(pointer);
            return true;
        }
        Active a;
        a.touch.fingerId = FreeFingerId();
        a.touch.position = e.position;
        a.touch.phase = TouchPhase::Began;
        // The gap runs from the last lift to this press. A first tap lifted at 2.0 s and a press
        // at 2.3 s within 40 pixels give tapCount 2; a canceled touch leaves the last tap as it
        // was.
        bool repeat = m_time - m_lastTapTime <= kMultiTapSeconds &&
                      glm::distance(m_lastTapPosition, e.position) <= kMultiTapPixels;
        a.touch.tapCount = repeat ? m_lastTapCount + 1 : 1;
        a.mouse = e.mouse;
        a.pointerId = pointer;
        a.changed = true;
        a.previous = e.position;
        m_touches.push_back(a);
        return true;
    }
    case PointerEvent::Kind::Move:
        if (found != m_touches.end() && !IsOver(found->touch.phase))
            found->touch.position = e.position;
        return true;
    case PointerEvent::Kind::Up:
    case PointerEvent::Kind::Cancel:
        // The lift of an ignored finger only takes it off the list, so its next press can count
        // again.
        if (ignored != m_ignored.end()) {
            m_ignored.erase(ignored);
            return true;
        }
        if (found == m_touches.end() || IsOver(found->touch.phase))
            return true;
        if (found->changed)
            return false; // went down this frame: it shows Began first
        found->touch.position = e.position;
        found->touch.phase =
            e.kind == PointerEvent::Kind::Up ? TouchPhase::Ended : TouchPhase::Canceled;
        found->changed = true;
        if (e.kind == PointerEvent::Kind::Up) {
            m_lastTapTime = m_time;
            m_lastTapPosition = e.position;
            m_lastTapCount = found->touch.tapCount;
        }
        return true;
    case PointerEvent::Kind::Scroll:
        break;
    }
    return true;
}

void Input::BeginFrame(float deltaTime) {
    m_time += deltaTime;
    std::erase_if(m_touches, [](const Active& a) { return IsOver(a.touch.phase); });
    for (Active& a : m_touches) {
        a.previous = a.touch.position;
        a.touch.phase = TouchPhase::Stationary;
        a.touch.deltaPosition = {0, 0};
        a.touch.deltaTime = deltaTime;
        a.changed = false;
    }
    std::fill(std::begin(m_rawMouseChanged), std::end(m_rawMouseChanged), false);
    m_scrollDelta = {0, 0};

    // Queued events are dropped, not postponed. The touches stay for this frame as Canceled, and
    // clearing m_rawMouse lets the edge loop below report an up for buttons that were held.
    if (m_cancelAll) {
        m_cancelAll = false;
        m_queue.clear();
        m_ignored.clear();
        for (Active& a : m_touches)
            a.touch.phase = TouchPhase::Canceled;
        std::fill(std::begin(m_rawMouse), std::end(m_rawMouse), false);
    } else {
        // Events of a pointer that has changed state this frame wait, in order, for the next.
        std::deque<PointerEvent> waiting;
        // Once one event of a pointer waits, its later ones must wait too, or they would overtake
        // it. Down, Up, Down within one frame thus shows Began, Ended and Began in three
        // successive frames.
        std::set<std::pair<bool, int64_t>> blocked;
        while (!m_queue.empty()) {
            PointerEvent e = m_queue.front();
            m_queue.pop_front();
            // Mouse events are told apart by button, so a waiting left button doesn't hold up the
            // right one.
            auto key = std::make_pair(e.mouse, e.mouse ? int64_t(e.button) : e.pointerId);
            if (blocked.contains(key) || !Apply(e)) {
                blocked.insert(key);
                waiting.push_back(e);
            }
        }
        m_queue = std::move(waiting);
    }

    // A touch that began this frame has its down position as previous, so it can have a delta and
    // still keep the phase Began.
    for (Active& a : m_touches) {
        a.touch.deltaPosition = a.touch.position - a.previous;
        if (a.touch.phase == TouchPhase::Stationary && a.touch.position != a.previous)
            a.touch.phase = TouchPhase::Moved;
    }

    bool anyTouch = std::any_of(m_touches.begin(), m_touches.end(),
                                [](const Active& a) { return !IsOver(a.touch.phase); });
    // An ended touch no longer holds button 0, so the up edge falls in the frame that shows Ended.
    // While another finger is still down the button stays held and gives no edge.
    for (int b = 0; b < kMouseButtons; ++b) {
        bool held = m_rawMouse[b] || (b == 0 && anyTouch);
        m_mouseDown[b] = held && !m_mouseHeld[b];
        m_mouseUp[b] = !held && m_mouseHeld[b];
        m_mouseHeld[b] = held;
    }
    if (!m_touches.empty())
        m_mousePosition = m_touches.front().touch.position;
}

} // namespace engine
