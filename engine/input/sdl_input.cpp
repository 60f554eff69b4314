/*
 * Empties SDL's event queue and hands each event on. Mouse, wheel and finger events pass through
 * Translate, which converts them to the game's coordinates and button numbers or gives nullopt for
 * those it leaves out, and then into Input's queue. Window events become focus and pause notices
 * in m_notices, and a quit request sets m_quit, which Poll reports by returning false.
 */
#include "engine/input/sdl_input.h"

#include <SDL.h>
#include <glm/common.hpp>

namespace engine {

namespace {
// Mouse coordinates count pixel rows from the top; the game's y goes up from the bottom.
glm::vec2 FromWindow(float x, float y, glm::vec2 windowSize, glm::vec2 screenSize) {
    // The half puts the point at the pixel's centre. With an 800x600 window on a 1600x1200 screen
    // the scale is 2, and the top left pixel 0,0 becomes 1,1199. The lower bound of 1 prevents a
    // division by zero for a window without size.
    glm::vec2 scale = screenSize / glm::max(windowSize, glm::vec2(1));
    return {(x + 0.5f) * scale.x, screenSize.y - (y + 0.5f) * scale.y};
}

// SDL numbers the middle button before the right one, so the numbers can't just be shifted. Other
// buttons give -1, and Translate drops them.
int ButtonIndex(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    default:
        return -1;
    }
}
} // namespace

std::optional<PointerEvent> SdlInputSource::Translate(const SDL_Event& event, glm::vec2 windowSize,
                                                      glm::vec2 screenSize) {
    PointerEvent e;
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // SDL also reports touches as mouse clicks; the finger events carry them already.
        if (event.button.which == SDL_TOUCH_MOUSEID)
            return std::nullopt;
        int button = ButtonIndex(event.button.button);
        if (button < 0)
            return std::nullopt;
        e.kind =
            event.type == SDL_MOUSEBUTTONDOWN ? PointerEvent::Kind::Down : PointerEvent::Kind::Up;
        e.mouse = true;
        e.button = button;
        e.position =
            FromWindow(float(event.button.x), float(event.button.y), windowSize, screenSize);
        return e;
    }
    case SDL_MOUSEMOTION:
        if (event.motion.which == SDL_TOUCH_MOUSEID)
            return std::nullopt;
        // The button stays at its default 0, so while simulation is on Input applies the motion to
        // the touch that the left button drives.
        e.kind = PointerEvent::Kind::Move;
        e.mouse = true;
        e.position =
            FromWindow(float(event.motion.x), float(event.motion.y), windowSize, screenSize);
        return e;
    case SDL_MOUSEWHEEL: {
        // SDL marks a reversed wheel direction as flipped; changing the sign back gives the same
        // meaning of up on every system.
        float sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        e.kind = PointerEvent::Kind::Scroll;
        e.mouse = true;
        e.scroll = {sign * event.wheel.preciseX, sign * event.wheel.preciseY};
        return e;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
        e.kind = event.type == SDL_FINGERDOWN ? PointerEvent::Kind::Down
                 : event.type == SDL_FINGERUP ? PointerEvent::Kind::Up
                                              : PointerEvent::Kind::Move;
        // The ids go through unchanged. They can't mix with the mouse, as Input also compares the
        // mouse flag.
        e.pointerId = int64_t(event.tfinger.fingerId);
        // Finger positions are fractions of the window, from the top.
        e.position = {event.tfinger.x * screenSize.x, (1.0f - event.tfinger.y) * screenSize.y};
        return e;
    default:
        return std::nullopt;
    }
}

bool SdlInputSource::Poll(Input& input, glm::vec2 windowSize, glm::vec2 screenSize) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) {
            m_quit = true;
            // The loop goes on after a quit, so the events behind it are still handled in this
            // call.
            continue;
        }
        if (event.type == SDL_WINDOWEVENT) {
            switch (event.window.event) {
            case SDL_WINDOWEVENT_FOCUS_LOST:
                // The release may never arrive once another window has the focus, which would
                // leave a finger or button held. The cancel takes effect in the next BeginFrame
                // and also drops pointer events pushed before then.
                input.CancelAll();
                m_notices.push_back({Notice::Kind::Focus, false});
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                m_notices.push_back({Notice::Kind::Focus, true});
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
                // Remembered so that each pause is ended once: Restored and Shown can both follow,
                // and the first of them clears the flag.
                m_minimized = true;
                m_notices.push_back({Notice::Kind::Pause, true});
                break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_SHOWN:
                // Restored also follows a maximized window's return to its size.
                if (m_minimized) {
                    m_minimized = false;
                    m_notices.push_back({Notice::Kind::Pause, false});
                }
                break;
            default:
                break;
            }
            continue;
        }
        if (auto e = Translate(event, windowSize, screenSize))
            input.Push(*e);
    }
    return !m_quit;
}

} // namespace engine
