/*
 * Encodes a small image to PNG and back, expecting identical pixels, and checks that bytes which
 * are no image are refused with an error text.
 */
#include <gtest/gtest.h>

#include "engine/assets/image_data.h"

namespace {

TEST(ImageData, PngRoundTripKeepsPixelsAndRowOrder) {
    engine::ImageData image;
    image.width = 3;
    image.height = 2;
    // Four bytes a pixel, 3 x 2 pixels, 24 bytes. The rows differ, so a vertical flip would show,
    // and the last pixel keeps its colour under alpha 0.
    image.rgba = {255, 0,  0,  255, 0,  255, 0,  255, 0,  0,   255, 255,
                  10,  20, 30, 40,  50, 60,  70, 80,  90, 100, 110, 0};
    std::string error;
    auto png = engine::EncodePng(image, &error);
    ASSERT_TRUE(png) << error;
    ASSERT_GT(png->size(), 8u);
    EXPECT_EQ(std::string(png->begin(), png->begin() + 4), "\x89PNG");
    auto decoded = engine::DecodeImage(*png, &error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(decoded->width, 3);
    EXPECT_EQ(decoded->height, 2);
    EXPECT_EQ(decoded->rgba, image.rgba);
}

TEST(ImageData, GarbageDoesNotDecode) {
    std::string error;
    // Nothing at all, a PNG signature cut short, and a run of bytes without one.
    for (const std::vector<uint8_t>& bytes :
         {std::vector<uint8_t>{}, std::vector<uint8_t>{0x89, 'P', 'N', 'G', 1, 2},
          std::vector<uint8_t>(100, 7)}) {
        EXPECT_FALSE(engine::DecodeImage(bytes, &error));
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
