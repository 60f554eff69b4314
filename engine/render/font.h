#pragma once
// Fonts by name, opened through SDL_ttf and kept open for the process. A name is a font file
// (absolute, or found in a search folder with ".ttf" or ".otf" added), else the default font:
// DejaVu Sans from Debian's fonts-dejavu-core, with its bold and oblique faces for the styles.
// Characters a font lacks (Chinese, say: the host's own dialogs are Chinese) are drawn with the
// fallback font, WenQuanYi Micro Hei from fonts-wqy-microhei, when it is there.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

typedef struct _TTF_Font TTF_Font;

namespace engine {

enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };

// Bytes of the UTF-8 sequence that starts with lead (1 for a stray continuation byte).
size_t Utf8SequenceLength(unsigned char lead);
// The code point of the n-byte character at text[i] (a malformed one reads as U+FFFD).
char32_t DecodeUtf8At(std::string_view text, size_t i, size_t n);

// The sum of the horizontal advances, in pixels, of every character of the UTF-8 text in font.
// A character the font lacks advances as the fallback font draws it (when given and it has the
// character), else by nothing.
float SumOfAdvances(TTF_Font* font, std::string_view text, TTF_Font* fallback = nullptr);

class FontLibrary {
public:
    static FontLibrary& Instance();

    // Folders searched for named fonts, in the order added (a package's fonts folder, say).
    void AddSearchPath(std::string folder);
    // A font file's bytes under a name (a font asset from a bundle); found before any folder.
    // Replacing the bytes of a name in use is refused, since open fonts read from them.
    bool AddFontData(std::string name, std::vector<uint8_t> bytes);
    // The file a name resolves to, and whether the style still has to be synthesised.
    std::pair<std::string, bool> Resolve(std::string_view name, FontStyle style) const;
    // Null only when not even the default font can be opened.
    TTF_Font* Get(std::string_view name, int pixelSize, FontStyle style);
    // The fallback font at that size and style; null when it is not installed.
    TTF_Font* GetFallback(int pixelSize, FontStyle style);

    static constexpr const char* kDefaultFolder = "/usr/share/fonts/truetype/dejavu/";
    static constexpr const char* kFallbackFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

private:
    FontLibrary();
    TTF_Font* Open(const std::string& path, int pixelSize, FontStyle style, bool synthesise);
    ~FontLibrary();
    mutable std::mutex m_mutex;
    std::vector<std::string> m_searchPaths;
    std::map<std::tuple<std::string, int, int>, TTF_Font*> m_open;
    std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>, std::less<>> m_data;
};

} // namespace engine
