/*
 * Converts between encoded images and ImageData by way of SDL surfaces. DecodeImage loads a format
 * SDL_image recognizes, converts it to RGBA and copies it row by row; EncodePng wraps the pixels
 * in a surface and collects the PNG through a write callback. Failures of both return nullopt and
 * fill error if one was given.
 */
#include "engine/assets/image_data.h"

#include <cstring>
#include <memory>

#include <SDL.h>
#include <SDL_image.h>

namespace engine {

namespace {

struct SurfaceFree {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceFree>;

// SDL_GetError holds the latest SDL failure, so call this directly after the failed call, before
// another one replaces the text.
template <typename T>
std::optional<T> Fail(std::string* error, const char* what) {
    if (error) {
        *error = std::string(what) + ": " + SDL_GetError();
    }
    return std::nullopt;
}

} // namespace

std::optional<ImageData> DecodeImage(std::span<const uint8_t> bytes, std::string* error) {
    if (bytes.empty()) {
        if (error) {
            *error = "no image data";
        }
        return std::nullopt;
    }
    SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!source) {
        return Fail<ImageData>(error, "cannot read image");
    }
    SurfacePtr decoded(IMG_Load_RW(source, /*freesrc=*/1));
    if (!decoded) {
        return Fail<ImageData>(error, "cannot decode image");
    }
    SurfacePtr rgba(SDL_ConvertSurfaceFormat(decoded.get(), SDL_PIXELFORMAT_RGBA32, 0));
    if (!rgba) {
        return Fail<ImageData>(error, "cannot convert image");
    }
    ImageData image;
    image.width = rgba->w;
    image.height = rgba->h;
    const size_t row = static_cast<size_t>(rgba->w) * 4;
    image.rgba.resize(row * static_cast<size_t>(rgba->h));
    SDL_LockSurface(rgba.get());
    // Surface rows are pitch bytes apart, which may be more than the pixels take, so rows are
    // copied one at a time: at width 3, row is 12 and y = 2 goes to byte 24.
    for (int y = 0; y < rgba->h; ++y) {
        std::memcpy(image.rgba.data() + row * static_cast<size_t>(y),
                    static_cast<const uint8_t*>(rgba->pixels) +
                        static_cast<size_t>(rgba->pitch) * static_cast<size_t>(y),
                    row);
    }
    SDL_UnlockSurface(rgba.get());
    return image;
}

std::optional<std::vector<uint8_t>> EncodePng(const ImageData& image, std::string* error) {
    // The surface below reads the vector by width and height alone, so a shorter vector would be
    // read past its end.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
        if (error) {
            *error = "image size does not match its pixels";
        }
        return std::nullopt;
    }
    // Wraps the pixels without a copy. The const_cast holds because saving only reads them, and
    // freeing the surface leaves them alone.
    SurfacePtr surface(SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(image.rgba.data()),
                                                          image.width, image.height, 32,
                                                          image.width * 4, SDL_PIXELFORMAT_RGBA32));
    if (!surface) {
        return Fail<std::vector<uint8_t>>(error, "cannot wrap image");
    }
    // SDL grows a memory stream only through its own buffer, so write to a dynamic one.
    std::vector<uint8_t> out;
    SDL_RWops* sink = SDL_AllocRW();
    if (!sink) {
        return Fail<std::vector<uint8_t>>(error, "cannot encode image");
    }
    sink->hidden.unknown.data1 = &out;
    sink->size = [](SDL_RWops*) -> Sint64 { return -1; };
    // The sink is append-only: a seek moves nothing and reports the current size, so it suits only
    // output written front to back.
    sink->seek = [](SDL_RWops* rw, Sint64, int) -> Sint64 {
        return static_cast<Sint64>(
            static_cast<std::vector<uint8_t>*>(rw->hidden.unknown.data1)->size());
    };
    sink->read = [](SDL_RWops*, void*, size_t, size_t) -> size_t { return 0; };
    sink->write = [](SDL_RWops* rw, const void* data, size_t size, size_t count) -> size_t {
        auto* buffer = static_cast<std::vector<uint8_t>*>(rw->hidden.unknown.data1);
        const auto* bytes = static_cast<const uint8_t*>(data);
        buffer->insert(buffer->end(), bytes, bytes + size * count);
        return count;
    };
    // Runs through freedst below and frees the SDL_RWops from SDL_AllocRW; out belongs to this
    // function and stays.
    sink->close = [](SDL_RWops* rw) -> int {
        SDL_FreeRW(rw);
        return 0;
    };
    if (IMG_SavePNG_RW(surface.get(), sink, /*freedst=*/1) != 0) {
        return Fail<std::vector<uint8_t>>(error, "cannot encode image");
    }
    return out;
}

} // namespace engine
