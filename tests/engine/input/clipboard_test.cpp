// The text clipboard without a window.

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/input/clipboard.h"

namespace {

TEST(Clipboard, WithoutAWindowTheClipboardIsTheProcesssOwn) {
    ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    engine::Clipboard::SetText("邀请码 A1B2");
    EXPECT_EQ(engine::Clipboard::Text(), "邀请码 A1B2");
}

} // namespace
