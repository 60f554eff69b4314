#pragma once
// The SDL window as an input source: mouse buttons, motion and wheel, touch fingers, and the
// window's quit and focus events.

#include <optional>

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

private:
    bool m_quit = false;
};

} // namespace engine
