#pragma once
// Decoded images: PNG (and the other formats SDL2_image reads) to tightly packed RGBA8 rows, top
// row first.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine {

struct ImageData {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // width * height * 4 bytes
};

// nullopt with the decoder's reason in *error.
std::optional<ImageData> DecodeImage(std::span<const uint8_t> bytes, std::string* error);
// PNG bytes of an image; for tests and tools (screenshots).
std::optional<std::vector<uint8_t>> EncodePng(const ImageData& image, std::string* error);

} // namespace engine
