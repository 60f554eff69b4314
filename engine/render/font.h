#pragma once
// Fonts by name, opened through SDL_ttf and kept open for the process. A name is a font file
// (absolute, or found in a search folder with ".ttf" or ".otf" added), else the default font:
// DejaVu Sans from Debian's fonts-dejavu-core, with its bold and oblique faces for the styles.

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

    static constexpr const char* kDefaultFolder = "/usr/share/fonts/truetype/dejavu/";

private:
    FontLibrary();
    ~FontLibrary();
    mutable std::mutex m_mutex;
    std::vector<std::string> m_searchPaths;
    std::map<std::tuple<std::string, int, int>, TTF_Font*> m_open;
    std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>, std::less<>> m_data;
};

} // namespace engine
