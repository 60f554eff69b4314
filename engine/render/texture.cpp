/*
 * Wraps SDL surfaces as textures that share one pixel format, ARGB8888. Load, FromPixels and
 * FromSurface each obtain a surface in that format, stop if there is none, and hand it to the
 * private constructor. The Texture then owns the surface until its destructor frees it, and Width
 * and Height rely on it not being null.
 */
#include "engine/render/texture.h"

#include <atomic>

#include <SDL.h>
#include <SDL_image.h>
#include <fmt/format.h>

namespace engine {

namespace {
// Atomic, so textures created on different threads still get different ids.
std::atomic<uint64_t> g_nextTextureId{1};

// Takes over the surface: it comes back as it is, or is freed and replaced by a converted copy.
// After a failed conversion the result is null and the original is gone, so callers must keep just
// the result.
SDL_Surface* ToRgba(SDL_Surface* surface) {
    if (surface->format->format == SDL_PIXELFORMAT_ARGB8888)
        return surface;
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(surface);
    return converted;
}
} // namespace

Texture::Texture(SDL_Surface* surface, std::string name)
    : m_surface(surface), m_id(g_nextTextureId++), m_name(std::move(name)) {}

Texture::~Texture() {
    SDL_FreeSurface(m_surface);
}

int Texture::Width() const {
    return m_surface->w;
}
int Texture::Height() const {
    return m_surface->h;
}

Result<std::shared_ptr<Texture>> Texture::Load(const std::string& path) {
    SDL_Surface* surface = IMG_Load(path.c_str());
    if (!surface) {
        return Status::Failure(
            fmt::format("Failed to load texture '{}': {}", path, IMG_GetError()));
    }
    surface = ToRgba(surface);
    if (!surface) {
        return Status::Failure(
            fmt::format("Failed to load texture '{}': {}", path, SDL_GetError()));
    }
    return std::shared_ptr<Texture>(new Texture(surface, path));
}

std::shared_ptr<Texture> Texture::FromPixels(int width, int height, const uint32_t* rgba) {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface)
        return nullptr;
    SDL_LockSurface(surface);
    for (int y = 0; y < height; ++y) {
        // pitch counts bytes and may exceed width * 4, so rows are found through it and not by
        // pixel count.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                                y * surface->pitch);
        for (int x = 0; x < width; ++x) {
            uint32_t p = rgba[y * width + x];
            // 0x11223344 becomes 0x44112233.
            row[x] = (p >> 8) | (p << 24); // RRGGBBAA to AARRGGBB
        }
    }
    SDL_UnlockSurface(surface);
    return std::shared_ptr<Texture>(new Texture(surface, {}));
}

std::shared_ptr<Texture> Texture::FromSurface(SDL_Surface* surface, std::string name) {
    if (!surface)
        return nullptr;
    surface = ToRgba(surface);
    if (!surface)
        return nullptr;
    return std::shared_ptr<Texture>(new Texture(surface, std::move(name)));
}

std::shared_ptr<Sprite> Sprite::FromTexture(std::shared_ptr<Texture> texture, glm::vec4 border) {
    auto sprite = std::make_shared<Sprite>();
    sprite->rect = {0, 0, float(texture->Width()), float(texture->Height())};
    sprite->border = border;
    sprite->name = texture->Name();
    // Moved last, because the lines above still read the texture, which must not be null.
    sprite->texture = std::move(texture);
    return sprite;
}

} // namespace engine
