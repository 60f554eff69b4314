/*
 * Goes through SDL's clipboard once its video subsystem is initialized, and through one string of
 * this process otherwise.
 */
#include "engine/input/clipboard.h"

#include <SDL.h>

namespace engine {
namespace {

std::string& LocalBuffer() {
    static std::string buffer;
    return buffer;
}

bool DesktopClipboard() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

} // namespace

std::string Clipboard::Text() {
    if (!DesktopClipboard()) {
        return LocalBuffer();
    }
    // SDL returns a buffer the caller must free, so its text is copied out before SDL_free.
    char* text = SDL_GetClipboardText();
    std::string copy = text != nullptr ? text : "";
    SDL_free(text);
    return copy;
}

void Clipboard::SetText(std::string_view text) {
    if (!DesktopClipboard()) {
        LocalBuffer() = text;
        return;
    }
    SDL_SetClipboardText(std::string(text).c_str());
}

} // namespace engine
