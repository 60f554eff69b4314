#include "engine/render/window.h"

#include <SDL.h>
#include <fmt/format.h>

#include "engine/render/render_target.h"

namespace engine {

Result<std::unique_ptr<Window>> Window::Open(const std::string& title, int width, int height) {
    // The picture is drawn in software; copying it into a plain framebuffer needs no GPU
    // context, which keeps windowed runs working on machines without one.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return Status::Failure(fmt::format("Failed to open a window: {}", SDL_GetError()));
    }
    SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED,
                                          SDL_WINDOWPOS_UNDEFINED, width, height, SDL_WINDOW_SHOWN);
    if (!window) {
        Status failed = Status::Failure(fmt::format("Failed to open a window: {}", SDL_GetError()));
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return failed;
    }
    return std::unique_ptr<Window>(new Window(window));
}

Window::~Window() {
    SDL_DestroyWindow(m_window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // With nothing else of SDL in use, shut it down whole: that also closes its D-Bus session.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
        SDL_Quit();
}

int Window::Width() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    return w;
}

int Window::Height() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    return h;
}

uint32_t Window::Id() const {
    return SDL_GetWindowID(m_window);
}

void Window::Present(const RenderTarget& target) {
    SDL_Surface* screen = SDL_GetWindowSurface(m_window);
    if (!screen)
        return;
    SDL_Surface* picture = target.Surface();
    SDL_SetSurfaceBlendMode(picture, SDL_BLENDMODE_NONE);
    if (picture->w == screen->w && picture->h == screen->h)
        SDL_BlitSurface(picture, nullptr, screen, nullptr);
    else
        SDL_BlitScaled(picture, nullptr, screen, nullptr);
    SDL_UpdateWindowSurface(m_window);
}

} // namespace engine
