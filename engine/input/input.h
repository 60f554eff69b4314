#pragma once
// Touch and mouse state, as the game reads it each frame. Sources (the SDL window, scripted
// input) push raw pointer events at any time during a frame; BeginFrame, at the start of the
// next frame, turns them into touches with phases and mouse button edges.
//
// Rules that keep the game's view of a press whole:
// - A finger that goes down shows Began for one frame, even when it was lifted within the same
//   frame; its lift is held back to the next frame. Likewise a lift shows Ended (or Canceled)
//   for exactly one frame.
// - The left mouse button acts as a finger (simulateTouchesWithMouse, on by default, since the
//   game is written for touch screens); the first finger drives mouse button 0 and the mouse
//   position, as touches do on a phone.
// - With multi-touch off, only the first finger down is seen until it lifts.
// Positions are screen pixels, origin at the lower-left corner, y up.

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include <glm/vec2.hpp>

namespace engine {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    glm::vec2 position{0, 0};
    glm::vec2 deltaPosition{0, 0}; // since the previous frame
    float deltaTime = 0;           // seconds since the previous frame
    int tapCount = 1;
    TouchPhase phase = TouchPhase::Began;
};

// One raw event of a source. pointerId tells fingers of one source apart; sources keep their ids
// apart (the SDL source uses the SDL finger ids, scripted input ids from 1'000'000).
struct PointerEvent {
    enum class Kind { Down, Move, Up, Cancel, Scroll };
    Kind kind = Kind::Move;
    int64_t pointerId = 0;
    glm::vec2 position{0, 0};
    bool mouse = false; // a mouse button (button 0 left, 1 right, 2 middle) rather than a finger
    int button = 0;
    glm::vec2 scroll{0, 0}; // Scroll: wheel steps, y up
};

class Input {
public:
    void Push(const PointerEvent& event) { m_queue.push_back(event); }
    // Turns the events pushed since the last call into this frame's state.
    void BeginFrame(float deltaTime);

    int TouchCount() const { return int(m_touches.size()); }
    // The touches in the order their fingers went down. Index must be below TouchCount().
    const Touch& GetTouch(int index) const { return m_touches.at(size_t(index)).touch; }
    std::vector<Touch> Touches() const;

    bool GetMouseButton(int button) const { return Valid(button) && m_mouseHeld[button]; }
    bool GetMouseButtonDown(int button) const { return Valid(button) && m_mouseDown[button]; }
    bool GetMouseButtonUp(int button) const { return Valid(button) && m_mouseUp[button]; }
    glm::vec2 MousePosition() const { return m_mousePosition; }
    glm::vec2 MouseScrollDelta() const { return m_scrollDelta; }
    // A real mouse has sent events (touches alone move the mouse position but hover nothing).
    bool MousePresent() const { return m_mousePresent; }

    bool MultiTouchEnabled() const { return m_multiTouch; }
    void SetMultiTouchEnabled(bool enabled) { m_multiTouch = enabled; }
    bool SimulateTouchesWithMouse() const { return m_simulateTouches; }
    void SetSimulateTouchesWithMouse(bool enabled) { m_simulateTouches = enabled; }

    // Lifts every finger and button at the next frame (the window lost focus, say).
    void CancelAll();

    static constexpr int kMouseButtons = 3;
    static constexpr float kMultiTapSeconds = 0.5f;
    static constexpr float kMultiTapPixels = 40;

private:
    static bool Valid(int button) { return button >= 0 && button < kMouseButtons; }
    struct Active {
        Touch touch;
        bool mouse;
        int64_t pointerId;
        bool changed; // began or ended this frame: later events wait for the next frame
        glm::vec2 previous;
    };
    int FreeFingerId() const;
    bool Apply(const PointerEvent& e);

    std::deque<PointerEvent> m_queue;
    std::vector<Active> m_touches;
    std::vector<int64_t> m_ignored; // fingers that went down while multi-touch was off
    bool m_rawMouse[kMouseButtons] = {};
    bool m_rawMouseChanged[kMouseButtons] = {};
    bool m_mouseHeld[kMouseButtons] = {};
    bool m_mouseDown[kMouseButtons] = {};
    bool m_mouseUp[kMouseButtons] = {};
    glm::vec2 m_mousePosition{0, 0};
    glm::vec2 m_scrollDelta{0, 0};
    bool m_multiTouch = true;
    bool m_simulateTouches = true;
    bool m_cancelAll = false;
    bool m_mousePresent = false;
    float m_time = 0;
    float m_lastTapTime = -1000;
    glm::vec2 m_lastTapPosition{0, 0};
    int m_lastTapCount = 0;
};

} // namespace engine
