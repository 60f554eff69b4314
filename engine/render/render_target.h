#pragma once
// The drawing back end: an off-screen RGBA surface drawn by SDL's software renderer. Headless runs
// draw into it and nothing else; windowed runs draw the same and then present it in the window,
// so both paths share every line of drawing code and a screenshot is always the surface.
//
// Coordinates are screen pixels, origin at the lower-left corner, y up.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include <glm/vec2.hpp>

#include "engine/render/geometry.h"
#include "engine/render/texture.h"
#include "engine/status.h"

struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;

namespace engine {

struct Vertex2D {
    glm::vec2 position; // screen pixels, y up
    Color color;
    glm::vec2 uv; // 0 to 1, v up
};

class RenderTarget {
public:
    RenderTarget(int width, int height);
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    int Width() const;
    int Height() const;
    // Drops the picture; the next frame draws at the new size.
    void Resize(int width, int height);

    void Clear(Color color);
    // Limits all drawing to the rectangle; nullopt draws everywhere.
    void SetClip(const std::optional<Rect>& clip);
    const std::optional<Rect>& clip() const { return m_clip; }
    // Finishes what SDL's renderer has queued, so that the surface's pixels can be read or drawn
    // directly (the world's rasterizer does).
    void Flush();
    // Triangles (three indices each) blended over the picture; texture may be null.
    void DrawTriangles(const Texture* texture, std::span<const Vertex2D> vertices,
                       std::span<const int> indices);
    // An axis-aligned quad; uv is the part of the texture to show.
    void DrawQuad(const Texture* texture, const Rect& dst, Color color,
                  const Rect& uv = {0, 0, 1, 1});

    // The colour at a pixel of the last drawn picture (y up).
    Color ReadPixel(int x, int y) const;
    // Writes the picture as a PNG, through a temporary file renamed into place.
    Status SavePng(const std::string& path) const;
    SDL_Surface* Surface() const { return m_surface; }
    // SDL copies of textures kept for drawing.
    size_t CachedTextureCount() const { return m_textures.size(); }

private:
    SDL_Texture* TextureFor(const Texture& texture);
    bool CopyQuads(const Texture& texture, SDL_Texture* sdlTexture,
                   std::span<const Vertex2D> vertices, std::span<const int> indices);
    void DropTextures();

    // Garbage collection: copies of textures whose owner is gone or that the last frame did not
    // draw.
    size_t DropUnusedTextures();

    struct CachedTexture {
        std::weak_ptr<const Texture> owner;
        SDL_Texture* texture;
        int64_t frame; // the last frame that drew it
    };
    int64_t m_frame = 0;
    uint64_t m_collector = 0;
    SDL_Surface* m_surface = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    std::optional<Rect> m_clip;
    std::unordered_map<uint64_t, CachedTexture> m_textures;
};

} // namespace engine
