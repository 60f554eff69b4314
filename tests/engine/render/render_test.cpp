/*
 * Draws into off-screen targets and reads single pixels back to check filled and sliced images,
 * clipping, text, PNG files, textured quads and the window. The image tests build a mesh from a
 * sprite or a plain colour, hand it to the target, and compare chosen pixels with a small
 * tolerance. Targets are cleared to black before drawing, so a black pixel stands for a place
 * nothing has covered. The target's y goes up while texture and window rows go down, so a row has
 * to be flipped to find its place in the target.
 */
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include <SDL.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "engine/render/image_mesh.h"
#include "engine/render/render_target.h"
#include "engine/render/text_layout.h"
#include "engine/render/texture.h"
#include "engine/render/window.h"
#include "tests/common/temp_dir.h"

namespace {

using engine::Color;
using engine::ImageMeshSettings;
using engine::ImageType;
using engine::Mesh2D;
using engine::Rect;
using engine::RenderTarget;

// The tolerance is about five steps of an 8-bit channel (0.02 * 255 = 5.1), enough to absorb
// rounding: 0.5 comes back as 127/255 or 128/255. Colours meant to be told apart in these tests
// must differ by more than this in at least one channel.
bool Near(Color a, Color b) {
    return std::abs(a.r - b.r) < 0.02f && std::abs(a.g - b.g) < 0.02f &&
           std::abs(a.b - b.b) < 0.02f && std::abs(a.a - b.a) < 0.02f;
}

// Returns a result with a message instead of a bool, so a failed check names the pixel and the
// colour found there.
testing::AssertionResult PixelIs(const RenderTarget& target, int x, int y, Color expected) {
    Color c = target.ReadPixel(x, y);
    if (Near(c, expected))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << c.r << ", "
                                       << c.g << ", " << c.b << ", " << c.a << ")";
}

// A null sprite gives a mesh drawn without a texture, in the plain colour. The mesh is new on each
// call, so nothing from an earlier image is drawn again.
void Draw(RenderTarget& target, const engine::Sprite* sprite, Rect rect, Color color,
          const ImageMeshSettings& settings) {
    Mesh2D mesh;
    engine::BuildImageMesh(sprite, rect, color, settings, mesh);
    target.DrawTriangles(sprite ? sprite->texture.get() : nullptr, mesh.vertices, mesh.indices);
}

const Color kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1}, kBlack = Color::Black();

TEST(Render, FilledImagesCoverTheirFilledPart) {
    RenderTarget target(200, 100);
    target.Clear(kBlack);
    ImageMeshSettings horizontal{.type = ImageType::Filled,
                                 .fillMethod = engine::FillMethod::Horizontal,
                                 .fillAmount = 0.5f};
    Draw(target, nullptr, {0, 0, 100, 100}, kRed, horizontal);
    // Half of a rectangle 100 wide is filled from its left edge to x = 50; the two samples lie in
    // the middle of the filled and the empty half.
    EXPECT_TRUE(PixelIs(target, 25, 50, kRed));
    EXPECT_TRUE(PixelIs(target, 75, 50, kBlack));

    // A quarter of a radial fill from the top, clockwise: the upper-right quadrant.
    ImageMeshSettings radial{.type = ImageType::Filled,
                             .fillMethod = engine::FillMethod::Radial360,
                             .fillOrigin = 2,
                             .fillAmount = 0.25f};
    Draw(target, nullptr, {100, 0, 100, 100}, kGreen, radial);
    // The rectangle runs from x = 100 to 200, so its centre is (150, 50), and the four samples are
    // the middles of its quadrants. With y going up, (175, 75) is the upper right one.
    EXPECT_TRUE(PixelIs(target, 175, 75, kGreen));
    EXPECT_TRUE(PixelIs(target, 125, 75, kBlack));
    EXPECT_TRUE(PixelIs(target, 175, 25, kBlack));
    EXPECT_TRUE(PixelIs(target, 125, 25, kBlack));
}

TEST(Render, SlicedImagesKeepTheirBorders) {
    // 4 x 4: a one-pixel blue frame around green.
    std::vector<uint32_t> pixels(16, 0x0000ffff);
    // Rows and columns 1 and 2 are the inner 2 x 2 texels. Pixels are packed as 0xRRGGBBAA, so
    // this value is opaque green.
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 3; ++x)
            pixels[y * 4 + x] = 0x00ff00ff;
    auto sprite =
        engine::Sprite::FromTexture(engine::Texture::FromPixels(4, 4, pixels.data()), {1, 1, 1, 1});
    RenderTarget target(100, 60);
    target.Clear(kBlack);
    ImageMeshSettings sliced{.type = ImageType::Sliced, .borderScale = 0.1f}; // 10 px borders
    Draw(target, sprite.get(), {0, 0, 100, 60}, Color::White(), sliced);
    EXPECT_TRUE(PixelIs(target, 5, 5, kBlue));
    EXPECT_TRUE(PixelIs(target, 50, 55, kBlue));
    EXPECT_TRUE(PixelIs(target, 50, 30, kGreen));
    // This sample tells slicing from plain stretching: four texels stretched over 100 pixels would
    // make the blue left column 25 wide, and x = 15 would still be blue.
    EXPECT_TRUE(PixelIs(target, 15, 15, kGreen));
}

TEST(Render, ClipLimitsDrawingAndTextStaysInItsRectangle) {
    RenderTarget target(200, 100);
    target.Clear(kBlack);
    // The clip is x, y, width and height, so it lets through x from 50 to 150 of a quad that
    // covers the whole target. It stays set until it is replaced, so it must be lifted before the
    // text is drawn below.
    target.SetClip(Rect{50, 0, 100, 100});
    Draw(target, nullptr, {0, 0, 200, 100}, kBlue, {});
    target.SetClip(std::nullopt);
    EXPECT_TRUE(PixelIs(target, 100, 50, kBlue));
    EXPECT_TRUE(PixelIs(target, 25, 50, kBlack));
    EXPECT_TRUE(PixelIs(target, 175, 50, kBlack));

    // White text in the rectangle (10, 10) - (110, 50): lit pixels inside, none outside.
    target.Clear(kBlack);
    const Rect textRect{10, 10, 100, 40};
    engine::TextSettings settings;
    settings.fontSize = 24;
    auto layout = engine::LayoutText("Hello", settings, textRect.size());
    engine::TextRenderer text;
    // The layout knows only the size of the rectangle, and its positions are relative to the
    // rectangle's corner; the translation puts it in place on the target.
    text.Draw(target, layout, glm::translate(glm::mat4(1), glm::vec3(textRect.x, textRect.y, 0)),
              Color::White());
    int inside = 0, outside = 0;
    for (int y = 0; y < target.Height(); ++y) {
        for (int x = 0; x < target.Width(); ++x) {
            bool lit = target.ReadPixel(x, y).r > 0.5f;
            // Pixels are tested by their centres, so one on the edge of the rectangle belongs
            // clearly to one side.
            bool in = textRect.Contains({x + 0.5f, y + 0.5f});
            if (lit)
                ++(in ? inside : outside);
        }
    }
    // Without this check an empty picture would pass, since it has no lit pixels outside either.
    EXPECT_GT(inside, 50);
    EXPECT_EQ(outside, 0);
}

// A line far wider than the target, with overflow allowed: what is drawn is what can be seen,
// and the rendered pixels kept are bounded by the target, not by the text.
TEST(Render, AVeryLongLineRendersOnlyWhatCanBeSeen) {
    std::string line;
    for (int i = 0; i < 20000; ++i)
        line += "wide ";
    engine::TextSettings settings;
    settings.fontSize = 20;
    // Without overflow the text would wrap at 200 pixels and there would be no long line to test.
    settings.horizontalOverflow = engine::HorizontalWrapMode::Overflow;
    auto layout = engine::LayoutText(line, settings, {200, 40});
    ASSERT_FALSE(layout.runs.empty());
    for (float shift : {0.0f, -400000.0f}) { // the start of the line, then its middle
        SCOPED_TRACE(shift);
        RenderTarget target(200, 40);
        target.Clear(kBlack);
        // A new renderer for each shift, so that the cached pixels counted below come from this
        // one draw.
        engine::TextRenderer text;
        text.Draw(target, layout, glm::translate(glm::mat4(1), glm::vec3(shift, 0, 0)),
                  Color::White());
        int lit = 0;
        for (int y = 0; y < target.Height(); ++y)
            for (int x = 0; x < target.Width(); ++x)
                lit += target.ReadPixel(x, y).r > 0.5f;
        EXPECT_GT(lit, 200);
        // The bound is 64,000 pixels, eight times the target. The line has 100,000 characters, so
        // even at one pixel of width each and 20 rows it would take two million if it were
        // rendered whole.
        EXPECT_LT(text.CachedPixelCount(), size_t(200 * 40 * 8));
    }
}

TEST(Render, ScreenshotRoundTripsThroughPng) {
    vantrok::test::TempDir dir;
    RenderTarget target(64, 32);
    target.Clear(kBlack);
    Draw(target, nullptr, {0, 0, 32, 32}, kRed, {});
    // Half-transparent blue over black is stored as the blended colour, which is why the check
    // below expects an opaque (0, 0, 0.5).
    Draw(target, nullptr, {32, 16, 32, 16}, Color{0, 0, 1, 0.5f}, {});
    const std::string path = dir / "shot.png";
    ASSERT_TRUE(target.SavePng(path).ok());
    auto loaded = engine::Texture::Load(path).value();
    EXPECT_EQ(loaded->Width(), 64);
    EXPECT_EQ(loaded->Height(), 32);
    // The loaded picture is drawn on a second target and read there. Blue in the upper right with
    // black below it also proves the row order: a picture saved or loaded upside down would swap
    // the two.
    RenderTarget check(64, 32);
    check.Clear(kBlack);
    check.DrawQuad(loaded.get(), {0, 0, 64, 32}, Color::White());
    EXPECT_TRUE(PixelIs(check, 10, 10, kRed));
    EXPECT_TRUE(PixelIs(check, 48, 24, Color{0, 0, 0.5f, 1}));
    EXPECT_TRUE(PixelIs(check, 48, 8, kBlack));

    // The folders do not exist; saving reports an error and does not create them.
    auto failed = target.SavePng(dir / "missing/folder/shot.png");
    EXPECT_FALSE(failed.ok());
}

TEST(Render, UprightTexturedQuadsCopyTexelForTexel) {
    // Every row and column its own colour: a shift by one texel anywhere shows.
    const int w = 6, h = 9;
    std::vector<uint32_t> pixels(w * h);
    // Red grows by 20 a row and green by 30 a column. One step of 20/255 is about 0.078, well
    // above the tolerance of Near, so a neighbouring texel cannot pass for the right one.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[y * w + x] = uint32_t(20 * y + 10) << 24 | uint32_t(30 * x + 5) << 16 | 0xff;
    auto texture = engine::Texture::FromPixels(w, h, pixels.data());
    RenderTarget target(20, 20);
    target.Clear(kBlack);
    target.DrawQuad(texture.get(), {3, 5, float(w), float(h)}, Color::White());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Texture rows go down from the top; the target's y goes up.
            Color expected = Color::FromRgba(pixels[y * w + x]);
            // Texture row 0 lands at y = 5 + 9 - 1 - 0 = 13 and row 8 at y = 5, the bottom edge of
            // the quad.
            EXPECT_TRUE(PixelIs(target, 3 + x, 5 + h - 1 - y, expected)) << x << ", " << y;
        }
    }
}

TEST(Render, LargeTexturedQuadsDrawWhole) {
    // Big enough to overflow the software rasterizer's texture stepping if drawn in one piece.
    const int w = 1100, h = 1300;
    std::vector<uint32_t> pixels(size_t(w) * h, 0xff0000ff);
    for (int x = 0; x < w; ++x)
        pixels[x] = 0x0000ffff; // the top row blue
    auto texture = engine::Texture::FromPixels(w, h, pixels.data());
    RenderTarget target(w, h);
    target.Clear(kBlack);
    target.DrawQuad(texture.get(), {0, 0, float(w), float(h)}, Color::White());
    EXPECT_TRUE(PixelIs(target, 0, 0, kRed));
    EXPECT_TRUE(PixelIs(target, w - 1, 1, kRed));
    EXPECT_TRUE(PixelIs(target, w / 2, h / 2, kRed));
    // Row h - 1 of the target shows the first texture row. The check at h - 2 needs red again, so
    // the blue line must be exactly one pixel high, with no shift or stretch.
    EXPECT_TRUE(PixelIs(target, w - 1, h - 1, kBlue));
    EXPECT_TRUE(PixelIs(target, 0, h - 2, kRed));
}

// Rotated textured quads of any size, most of them far beyond the target: what covers the
// target is drawn, and the rasterizer never sees a triangle too big for its texture stepping.
TEST(Render, RotatedTexturedQuadsOfAnySizeDraw) {
    // With four equal texels any sampling gives red, so the test depends only on which pixels are
    // covered.
    uint32_t pixels[4] = {0xff0000ff, 0xff0000ff, 0xff0000ff, 0xff0000ff};
    auto texture = engine::Texture::FromPixels(2, 2, pixels);
    for (float size : {300.0f, 1500.0f, 6000.0f, 1e5f, 1e7f, 1e9f}) {
        SCOPED_TRACE(size);
        RenderTarget target(200, 200);
        target.Clear(kBlack);
        Mesh2D mesh;
        const float angle = 0.5f;
        const glm::vec2 center(100, 100);
        // Turns a corner of the unit square by the angle and scales it by half the size, so the
        // quad stays centred on the target at each size.
        auto corner = [&](float x, float y) {
            glm::vec2 p(x * std::cos(angle) - y * std::sin(angle),
                        x * std::sin(angle) + y * std::cos(angle));
            return center + p * (size / 2);
        };
        const glm::vec2 uv[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        const glm::vec2 at[4] = {corner(-1, -1), corner(-1, 1), corner(1, 1), corner(1, -1)};
        for (int i = 0; i < 4; ++i) {
            mesh.vertices.push_back({at[i], Color::White(), uv[i]});
        }
        mesh.indices = {0, 1, 2, 2, 3, 0};
        target.DrawTriangles(texture.get(), mesh.vertices, mesh.indices);
        EXPECT_TRUE(PixelIs(target, 100, 100, kRed));
        // Above 400 the quad reaches at least 200 pixels from its centre in any direction. The
        // sampled corners are about 139 away (98 * 1.414), so they are covered whatever the angle.
        if (size > 400) {
            EXPECT_TRUE(PixelIs(target, 2, 2, kRed));
            EXPECT_TRUE(PixelIs(target, 197, 197, kRed));
        }
    }
}

// A script's fill amount of 0/0 reaches the mesh as NaN; those triangles are left out (SDL
// read outside the texture for them) and the rest of the mesh still draws.
TEST(Render, NonFiniteVerticesAreLeftOut) {
    uint32_t pixels[4] = {0xff0000ff, 0xff0000ff, 0xff0000ff, 0xff0000ff};
    auto texture = engine::Texture::FromPixels(2, 2, pixels);
    auto sprite = engine::Sprite::FromTexture(texture);
    RenderTarget target(100, 100);
    target.Clear(kBlack);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (auto method : {engine::FillMethod::Horizontal, engine::FillMethod::Vertical,
                        engine::FillMethod::Radial90, engine::FillMethod::Radial360}) {
        ImageMeshSettings filled{
            .type = ImageType::Filled, .fillMethod = method, .fillAmount = nan};
        Mesh2D mesh;
        engine::BuildImageMesh(sprite.get(), {0, 0, 100, 100}, kGreen, filled, mesh);
        // The sound quad goes into the same mesh as the NaN fill, so the bad triangles have to be
        // dropped one by one: rejecting the whole mesh would lose this quad too.
        mesh.AddQuad({0, 0}, {20, 100}, {0, 0}, {0.7f, 1}, Color::White()); // not a plain copy
        target.DrawTriangles(texture.get(), mesh.vertices, mesh.indices);
    }
    EXPECT_TRUE(PixelIs(target, 10, 50, kRed));
    EXPECT_TRUE(PixelIs(target, 60, 50, kBlack));
}

TEST(Render, WindowShowsThePicture) {
    // SDL's off-screen video driver: a real window without a display.
    SDL_setenv("SDL_VIDEODRIVER", "offscreen", 1);
    auto opened = engine::Window::Open("test", 40, 30);
    SDL_setenv("SDL_VIDEODRIVER", "", 1);
    ASSERT_TRUE(opened) << opened.error();
    // Moves the window out of the result, which must hold a value by now; the assertion above sees
    // to that.
    std::unique_ptr<engine::Window> window = *std::move(opened);
    RenderTarget target(40, 30);
    target.Clear(kBlack);
    Draw(target, nullptr, {0, 15, 40, 15}, kGreen, {}); // the upper half
    window->Present(target);
    // The surface belongs to the window, so it is not freed here.
    SDL_Surface* shown = SDL_GetWindowSurface(SDL_GetWindowFromID(window->Id()));
    ASSERT_TRUE(shown);
    // Rows are reached through pitch, in bytes, since a row may be longer than its pixels. The
    // value is read as four bytes a pixel, and SDL_GetRGB decodes it by the surface's own format,
    // so the order of the channels does not matter.
    auto at = [&](int x, int row) {
        uint32_t p = 0;
        SDL_LockSurface(shown);
        std::memcpy(&p, static_cast<uint8_t*>(shown->pixels) + row * shown->pitch + x * 4, 4);
        SDL_UnlockSurface(shown);
        uint8_t r, g, b;
        SDL_GetRGB(p, shown->format, &r, &g, &b);
        return std::array<int, 3>{r, g, b};
    };
    // Window row 5 is y = 30 - 1 - 5 = 24 in the target, inside the green part from 15 to 30; row
    // 25 is y = 4, below it.
    EXPECT_EQ(at(20, 5), (std::array<int, 3>{0, 255, 0})); // top row of the window
    EXPECT_EQ(at(20, 25), (std::array<int, 3>{0, 0, 0}));
}

} // namespace
