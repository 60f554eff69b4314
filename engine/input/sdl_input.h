#pragma once
// The SDL window as an input source: mouse buttons, motion and wheel, touch fingers, and the
// window's quit, focus and minimize events. Focus and minimize become application notices
// that the UI hands to the engine: a window that loses focus loses the application's focus, a
// minimized one pauses it until it is restored.

#include <optional>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/input/input.h"

union SDL_Event;

namespace engine {

class SdlInputSource {
public:
    // Drains SDL's event queue into input. windowSize is the window's size in SDL's mouse
    // coordinates, screenSize that of the drawn picture. False once the user asked to quit.
    bool Poll(Input& input, glm::vec2 windowSize, glm::vec2 screenSize);

    // One SDL event as a pointer event (nullopt for the events that are not pointer input).
    static std::optional<PointerEvent> Translate(const SDL_Event& event, glm::vec2 windowSize,
                                                 glm::vec2 screenSize);

    bool QuitRequested() const { return m_quit; }

    struct Notice {
        enum class Kind { Focus, Pause };
        Kind kind;
        bool value; // focused, or paused
    };
    // The notices of the events polled since the last call, in their order.
    std::vector<Notice> TakeNotices() { return std::exchange(m_notices, {}); }

private:
    bool m_quit = false;
    bool m_minimized = false;
    std::vector<Notice> m_notices;
};

} // namespace engine
