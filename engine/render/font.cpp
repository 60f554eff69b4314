/*
 * Measures UTF-8 text and opens SDL_ttf fonts, keeping one open font per combination of path, size
 * and synthesised style. A request is first resolved to a file path, or to a "data:" key for bytes
 * held in memory, and is then looked up among the open fonts before SDL_ttf is asked to load it.
 * One mutex guards the search paths, the in-memory bytes and the open fonts; resolving and opening
 * lock it one after the other, not nested, because it is not recursive. The library closes the
 * fonts it hands out, so callers must not.
 */
#include "engine/render/font.h"

#include <algorithm>
#include <filesystem>

#include <SDL_ttf.h>

#include "engine/log.h"

namespace engine {

namespace {
const char* const kDefaultFaces[4] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf",
                                      "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf"};

// The error_code overload makes a path that cannot be examined count as no file instead of
// throwing.
bool IsFile(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}
} // namespace

size_t Utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if ((lead >> 5) == 0x6)
        return 2;
    if ((lead >> 4) == 0xe)
        return 3;
    if ((lead >> 3) == 0x1e)
        return 4;
    return 1;
}

// Strips each byte's marker bits and joins the rest, six bits per continuation byte: E4 B8 AD
// gives 0x4000 | 0xE00 | 0x2D = 0x4E2D. The caller must pass an n that stays inside text, since
// string_view indexing does no bounds check.
char32_t DecodeUtf8At(std::string_view text, size_t i, size_t n) {
    auto byte = [&](size_t k) { return char32_t(uint8_t(text[i + k])); };
    switch (n) {
    case 1:
        return byte(0) < 0x80 ? byte(0) : 0xFFFD;
    case 2:
        return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
        return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
        return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
               (byte(3) & 0x3F);
    }
}

float SumOfAdvances(TTF_Font* font, std::string_view text, TTF_Font* fallback) {
    float total = 0;
    for (size_t i = 0; i < text.size();) {
        // A sequence cut off by the end of the text is shortened to the bytes left, so decoding
        // does not read past the end.
        size_t n = std::min(Utf8SequenceLength(uint8_t(text[i])), text.size() - i);
        char32_t c = DecodeUtf8At(text, i, n);
        i += n;
        TTF_Font* face = font;
        if (!TTF_GlyphIsProvided32(font, c)) {
            face = fallback != nullptr && TTF_GlyphIsProvided32(fallback, c) ? fallback : nullptr;
        }
        int minX = 0, maxX = 0, minY = 0, maxY = 0, advance = 0;
        if (face != nullptr &&
            TTF_GlyphMetrics32(face, c, &minX, &maxX, &minY, &maxY, &advance) == 0)
            total += float(advance);
    }
    return total;
}

FontLibrary& FontLibrary::Instance() {
    static FontLibrary library;
    return library;
}

FontLibrary::FontLibrary() {
    if (!TTF_WasInit())
        TTF_Init();
}

FontLibrary::~FontLibrary() {
    // Fonts opened from memory still read the bytes in m_data, which outlive this body because
    // members are destroyed after it. Fonts have to be closed before TTF_Quit.
    for (auto& [key, font] : m_open)
        TTF_CloseFont(font);
    TTF_Quit();
}

void FontLibrary::AddSearchPath(std::string folder) {
    std::lock_guard lock(m_mutex);
    m_searchPaths.push_back(std::move(folder));
}

bool FontLibrary::AddFontData(std::string name, std::vector<uint8_t> bytes) {
    std::lock_guard lock(m_mutex);
    const std::string key = "data:" + name;
    for (const auto& [open, font] : m_open)
        if (std::get<0>(open) == key)
            return false;
    m_data[name] = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    return true;
}

// Tries the in-memory bytes, an absolute path, the search folders and then the default faces. A
// named font is a single face, so a style other than Normal is left to synthesise; the default
// font has a real face per style and needs synthesis only when that file is missing.
std::pair<std::string, bool> FontLibrary::Resolve(std::string_view name, FontStyle style) const {
    std::lock_guard lock(m_mutex);
    if (m_data.find(name) != m_data.end())
        return {"data:" + std::string(name), style != FontStyle::Normal};
    if (!name.empty()) {
        std::filesystem::path direct(name);
        if (direct.is_absolute() && IsFile(direct))
            return {direct.string(), style != FontStyle::Normal};
        for (const std::string& folder : m_searchPaths) {
            for (const char* ext : {"", ".ttf", ".otf"}) {
                // Appending an absolute name replaces the folder, so such a name is tried as it
                // stands with each extension.
                std::filesystem::path p = std::filesystem::path(folder) / (std::string(name) + ext);
                if (IsFile(p))
                    return {p.string(), style != FontStyle::Normal};
            }
        }
    }
    std::filesystem::path face = std::filesystem::path(kDefaultFolder) / kDefaultFaces[int(style)];
    if (IsFile(face))
        return {face.string(), false};
    // Returned without checking that the file exists; if it does not, the failure appears when
    // Open tries it.
    return {(std::filesystem::path(kDefaultFolder) / kDefaultFaces[0]).string(),
            style != FontStyle::Normal};
}

TTF_Font* FontLibrary::Get(std::string_view name, int pixelSize, FontStyle style) {
    auto [path, synthesise] = Resolve(name, style);
    return Open(path, pixelSize, style, synthesise);
}

TTF_Font* FontLibrary::GetFallback(int pixelSize, FontStyle style) {
    // Checked once per process, so a fallback font installed later is noticed only after a
    // restart.
    static const bool installed = IsFile(kFallbackFile);
    if (!installed)
        return nullptr;
    return Open(kFallbackFile, pixelSize, style, style != FontStyle::Normal);
}

TTF_Font* FontLibrary::Open(const std::string& path, int pixelSize, FontStyle style,
                            bool synthesise) {
    pixelSize = std::clamp(pixelSize, 1, 500);
    std::lock_guard lock(m_mutex);
    // The style is part of the key only when synthesised, because it is then set on the TTF_Font
    // itself and plain and bold uses of one file need separate objects. A real bold face uses 0,
    // as its path already differs.
    auto key = std::make_tuple(path, pixelSize, synthesise ? int(style) : 0);
    if (auto it = m_open.find(key); it != m_open.end())
        return it->second;
    TTF_Font* font = nullptr;
    if (path.rfind("data:", 0) == 0) {
        auto data = m_data.find(std::string_view(path).substr(5));
        if (data != m_data.end())
            font = TTF_OpenFontRW(
                SDL_RWFromConstMem(data->second->data(), int(data->second->size())), 1, pixelSize);
    } else {
        font = TTF_OpenFont(path.c_str(), pixelSize);
    }
    // Failures are not remembered, so the next request for the same font tries again and logs
    // again.
    if (!font) {
        Log::Error("Failed to open font '{}': {}", path, TTF_GetError());
        return nullptr;
    }
    if (synthesise) {
        int flags = 0;
        if (style == FontStyle::Bold || style == FontStyle::BoldAndItalic)
            flags |= TTF_STYLE_BOLD;
        if (style == FontStyle::Italic || style == FontStyle::BoldAndItalic)
            flags |= TTF_STYLE_ITALIC;
        TTF_SetFontStyle(font, flags);
    }
    m_open.emplace(key, font);
    return font;
}

} // namespace engine
