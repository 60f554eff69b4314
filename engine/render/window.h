#pragma once
// A desktop window that shows a RenderTarget. Opening fails (null) when no display is reachable,
// and the caller falls back to headless drawing.

#include <memory>
#include <string>

#include "engine/status.h"

struct SDL_Window;

namespace engine {

class RenderTarget;

class Window {
public:
    static Result<std::unique_ptr<Window>> Open(const std::string& title, int width, int height);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Copies the picture into the window.
    void Present(const RenderTarget& target);
    int Width() const;
    int Height() const;
    uint32_t Id() const;

private:
    explicit Window(SDL_Window* window) : m_window(window) {}
    SDL_Window* m_window;
};

} // namespace engine
