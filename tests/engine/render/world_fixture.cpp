/*
 * Compares drawn pixels with expected ones for the rendering tests, either one colour at a time or
 * a whole frame against a stored PNG. An environment variable turns the frame comparison into a
 * way of writing that PNG. Results come back as googletest assertions, so a failure carries its
 * own explanation.
 */
#include "tests/engine/render/world_fixture.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <SDL.h>
#include <SDL_image.h>

namespace vantrok::test {

// The margin applies to each channel by itself, alpha included, and a difference equal to it still
// passes.
bool Near(engine::Color a, engine::Color b, float within) {
    return std::abs(a.r - b.r) <= within && std::abs(a.g - b.g) <= within &&
           std::abs(a.b - b.b) <= within && std::abs(a.a - b.a) <= within;
}

testing::AssertionResult MatchesReference(const engine::RenderTarget& target,
                                          const std::string& name, int tolerance,
                                          double maxFraction) {
    const std::string path =
        std::string(VANTROK_SOURCE_DIR) + "/tests/engine/render/reference/" + name + ".png";
    const char* update = std::getenv("VANTROK_UPDATE_REFERENCES");
    if (update != nullptr && std::string(update) == "1") {
        // The folder is created first, and the result is a failure even when saving works, so a
        // run that rewrites references cannot pass.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        if (engine::Status saved = target.SavePng(path); !saved)
            return testing::AssertionFailure() << saved.error();
        return testing::AssertionFailure() << "wrote " << path << "; look at it, then run again";
    }
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (loaded == nullptr)
        return testing::AssertionFailure()
               << "no reference image " << path
               << " (VANTROK_UPDATE_REFERENCES=1 writes it): " << IMG_GetError();
    // Converting to one known 32-bit format lets the loop read a pixel as a single word, whatever
    // the PNG held.
    SDL_Surface* reference = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (reference->w != target.Width() || reference->h != target.Height()) {
        // The message reads the surface's size, so it is built before the surface is freed.
        auto failure = testing::AssertionFailure()
                       << name << " is " << reference->w << " x " << reference->h << ", the frame "
                       << target.Width() << " x " << target.Height();
        SDL_FreeSurface(reference);
        return failure;
    }
    int different = 0, worst = 0;
    for (int row = 0; row < reference->h; ++row) {
        // The pitch is in bytes and can exceed 4 * w, so rows are stepped as bytes before the
        // cast.
        const auto* line = static_cast<const uint8_t*>(reference->pixels) + row * reference->pitch;
        for (int x = 0; x < reference->w; ++x) {
            const uint32_t p = reinterpret_cast<const uint32_t*>(line)[x];
            const engine::Color want{float((p >> 16) & 0xff) / 255.0f,
                                     float((p >> 8) & 0xff) / 255.0f, float(p & 0xff) / 255.0f,
                                     float(p >> 24) / 255.0f};
            // Image rows start at the top and ReadPixel counts from the bottom: in a frame 96
            // high, row 0 is y = 95.
            const engine::Color got = target.ReadPixel(x, reference->h - 1 - row);
            // The worst channel decides, on a scale of 255: a difference of 0.02 gives 5.
            const int delta = int(
                std::lround(255 * std::max({std::abs(want.r - got.r), std::abs(want.g - got.g),
                                            std::abs(want.b - got.b), std::abs(want.a - got.a)})));
            worst = std::max(worst, delta);
            different += delta > tolerance;
        }
    }
    const int pixels = reference->w * reference->h;
    SDL_FreeSurface(reference);
    // With a maxFraction of 0.01, a frame of 96 x 96 may have 92 differing pixels; 93 fail.
    if (double(different) > maxFraction * pixels)
        return testing::AssertionFailure()
               << name << ": " << different << " of " << pixels << " pixels differ by more than "
               << tolerance << " (worst " << worst << ")";
    return testing::AssertionSuccess();
}

} // namespace vantrok::test
