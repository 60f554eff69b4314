#pragma once
// The system's text clipboard. With a window open it is the desktop's (SDL's); headless, a
// buffer of this process stands in, so copy and paste still meet. Main thread only.

#include <string>
#include <string_view>

namespace engine {

class Clipboard {
public:
    static std::string Text();
    static void SetText(std::string_view text);
};

} // namespace engine
