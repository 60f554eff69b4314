#pragma once
// Line splitting for the plain-text formats the host and the tools share (the version manifest,
// the update manifest).

#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The text's lines, split at "\n" alone: a "\r" stays part of its line, a trailing "\n" gives a
// last empty line, and the empty text is one empty line.
std::vector<std::string> SplitLines(std::string_view text);

} // namespace engine
