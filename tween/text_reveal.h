#pragma once
// Text revealed character by character: the first n characters of the end text, followed by the
// start text's characters after the n-th (or, with a scramble mode, random characters up to the
// end text's length). Characters are UTF-8 code points. With rich text, markup tags (<b>,
// </color>, <size=40>, ...) are never cut and never counted: a tag shows whole together with the
// characters before it, so the revealed part keeps its styles and closes them.

#include <string>
#include <string_view>
#include <vector>

#include "tween/random.h"
#include "tween/tween.h"

namespace tween {

struct TextOptions {
    bool richText = true;
    ScrambleMode scramble = ScrambleMode::None;
    std::string scrambleChars; // for Custom
};

// The characters a scramble mode draws from (UTF-8 code points); empty for None.
std::vector<std::string> ScrambleCharacters(ScrambleMode mode, std::string_view custom);

class TextReveal {
public:
    void Prepare(std::string_view start, std::string_view end, const TextOptions& options);
    // The text at a fraction (0..1) of the reveal; random characters come from `random`.
    std::string At(double fraction, Random& random) const;
    // Visible characters of the end text.
    size_t EndLength() const { return m_endVisible; }

private:
    struct Piece {
        size_t offset;
        size_t size;
        bool tag;
    };
    static std::vector<Piece> Split(std::string_view text, bool richText);

    std::string m_start;
    std::string m_end;
    std::vector<Piece> m_startPieces;
    std::vector<Piece> m_endPieces;
    size_t m_endVisible = 0;
    std::vector<std::string> m_scramble;
};

} // namespace tween
