#pragma once
// Textures (pixels kept in an SDL surface, loaded from PNG files) and sprites (a part of a
// texture with the borders used by sliced drawing).

#include <cstdint>
#include <memory>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/render/geometry.h"
#include "engine/status.h"

struct SDL_Surface;

namespace engine {

class Texture : public std::enable_shared_from_this<Texture> {
public:
    // Reads a PNG (or any format SDL_image knows). Null with *error set when it cannot.
    static Result<std::shared_ptr<Texture>> Load(const std::string& path);
    // A texture of width x height pixels, each 0xRRGGBBAA; used for built-in and test images.
    static std::shared_ptr<Texture> FromPixels(int width, int height, const uint32_t* rgba);
    // Takes ownership of the surface.
    static std::shared_ptr<Texture> FromSurface(SDL_Surface* surface, std::string name = {});

    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    int Width() const;
    int Height() const;
    SDL_Surface* Surface() const { return m_surface; }
    // Unique for the process, so drawing back ends can cache their copies.
    uint64_t Id() const { return m_id; }
    const std::string& Name() const { return m_name; }

private:
    Texture(SDL_Surface* surface, std::string name);
    SDL_Surface* m_surface;
    uint64_t m_id;
    std::string m_name;
};

// A rectangle of a texture. rect is in texture pixels with the origin at the texture's lower-left
// corner; border (left, bottom, right, top) in pixels marks the parts that sliced drawing keeps
// unscaled.
struct Sprite {
    std::shared_ptr<Texture> texture;
    Rect rect;
    glm::vec4 border{0, 0, 0, 0};
    float pixelsPerUnit = 100;
    // The point the sprite is placed by, as a fraction of rect (0.5, 0.5: the centre).
    glm::vec2 pivot{0.5f, 0.5f};
    std::string name;

    // The whole texture as one sprite.
    static std::shared_ptr<Sprite> FromTexture(std::shared_ptr<Texture> texture,
                                               glm::vec4 border = {0, 0, 0, 0});
    glm::vec2 Size() const { return {rect.width, rect.height}; }
    bool HasBorder() const { return border.x > 0 || border.y > 0 || border.z > 0 || border.w > 0; }
};

} // namespace engine
