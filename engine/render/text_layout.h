#pragma once
// Text layout: rich-text spans broken into lines that fit a rectangle, aligned, with line
// spacing, overflow modes and best fit; and the drawing of a laid-out text. Positions are in the
// text rectangle's own space: origin at its lower-left corner, y up.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "engine/render/font.h"
#include "engine/render/geometry.h"

namespace engine {

class RenderTarget;
class Texture;

enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight,
};
enum class HorizontalWrapMode { Wrap, Overflow };
enum class VerticalWrapMode { Truncate, Overflow };

struct TextSettings {
    std::string font; // a font name; empty for the default font
    int fontSize = 14;
    FontStyle fontStyle = FontStyle::Normal;
    TextAnchor alignment = TextAnchor::UpperLeft;
    float lineSpacing = 1;
    bool richText = true;
    // Best fit: the largest size from min to max at which the whole text fits the rectangle.
    bool resizeTextForBestFit = false;
    int resizeTextMinSize = 10;
    int resizeTextMaxSize = 40;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    bool operator==(const TextSettings&) const = default;
};

// A run of one style on one line.
struct TextRun {
    std::string text;
    TTF_Font* font = nullptr;
    std::optional<Color> color; // nullopt: the text's colour
    glm::vec2 position;         // top-left corner
    glm::vec2 size;
};

struct TextLayout {
    std::vector<TextRun> runs;
    int fontSize = 0;       // the size used: the settings' size, or the best fit
    int lineCount = 0;      // lines shown
    glm::vec2 preferred{0}; // width of the widest line and height of all lines
    bool fits = true;       // every line is shown and none is wider than the rectangle
};

TextLayout LayoutText(std::string_view text, const TextSettings& settings, glm::vec2 rectSize);

// Draws laid-out texts. Keeps each run's rendered pixels while it is drawn every frame.
class TextRenderer {
public:
    TextRenderer();
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // localToScreen maps the text rectangle's space (see above) to screen pixels. Runs take
    // their rich-text colour unless solid (effects draw the whole text in one colour); alpha
    // multiplies every colour. offset moves the text within its space (shadows, outlines).
    void Draw(RenderTarget& target, const TextLayout& layout, const glm::mat4& localToScreen,
              Color color, float alpha = 1, bool solid = false, glm::vec2 offset = {0, 0});
    // Drops the runs that were not drawn since the last call.
    void EndFrame();
    // Pixels of the rendered runs kept for the next frames.
    size_t CachedPixelCount() const;

private:
    struct Entry {
        std::shared_ptr<Texture> texture;
        bool used = true;
    };
    std::map<std::pair<TTF_Font*, std::string>, Entry> m_cache;
};

} // namespace engine
