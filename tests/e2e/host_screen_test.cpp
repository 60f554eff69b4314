/*
 * Has the host draw a few frames at a fixed time step, loads the screenshot it saves and checks
 * the colours of chosen pixels. The built-in scene goes through the same check twice, once
 * headless and once in a window on a virtual X display, so both ways of drawing have to give the
 * same kind of picture. A third run draws a world made by a Lua script. Screenshots are first
 * drawn into a render target of their own size, from which the pixels are read.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "engine/render/render_target.h"
#include "engine/render/texture.h"
#include "tests/common/process.h"
#include "tests/common/temp_dir.h"

namespace vantrok::test {
namespace {

// The built-in scene's screenshot: its dark blue background, and the white title in the middle.
void ExpectBootCanvas(const std::string& png) {
    auto shot = engine::Texture::Load(png).value();
    // The pixel positions below hold only for a 1080 x 1920 picture, so another size ends the
    // check here.
    ASSERT_EQ(shot->Width(), 1080);
    ASSERT_EQ(shot->Height(), 1920);
    engine::RenderTarget picture(1080, 1920);
    picture.DrawQuad(shot.get(), {0, 0, 1080, 1920}, engine::Color::White());
    // A point near the corner, away from the title, shows the background alone; the tolerance of
    // 0.02 is about 5 steps of an 8-bit channel.
    engine::Color corner = picture.ReadPixel(20, 20);
    EXPECT_NEAR(corner.r, 0.11f, 0.02f);
    EXPECT_NEAR(corner.b, 0.25f, 0.02f);
    // The box is 480 x 120 pixels around the middle of the screen at (540, 960). Red tells the
    // white title from the background, whose red is about 0.11, and 500 lit pixels are under 1 %
    // of the 57600.
    int lit = 0;
    for (int y = 900; y < 1020; ++y)
        for (int x = 300; x < 780; ++x)
            lit += picture.ReadPixel(x, y).r > 0.9f;
    EXPECT_GT(lit, 500);
}

// Both built-in scene tests take their arguments from here, so their runs differ only in the
// --headless option and the display.
std::vector<std::string> HostArgs(const TempDir& dir, bool headless) {
    std::vector<std::string> args{BuiltProgram("app/vantrok-host"),
                                  "--fixed-dt",
                                  "0.1",
                                  "--frames",
                                  "3",
                                  "--persistent",
                                  dir / "p",
                                  "--cache",
                                  dir / "c",
                                  "--screenshot",
                                  dir / "shot.png"};
    if (headless)
        args.push_back("--headless");
    return args;
}

TEST(HostScreen, HeadlessScreenshotShowsTheCanvas) {
    TempDir dir;
    ProcessResult run = RunProcess(HostArgs(dir, true));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ExpectBootCanvas(dir / "shot.png");
}

TEST(HostScreen, WindowUnderXvfbDrawsTheCanvas) {
    if (!std::filesystem::exists("/usr/bin/xvfb-run"))
        GTEST_SKIP() << "xvfb-run is not installed";
    TempDir dir;
    // The -a option lets xvfb-run pick a free display number. The env command sets the leak
    // sanitizer's suppressions for the host, which follows as its argument.
    std::vector<std::string> args{"/usr/bin/xvfb-run", "-a", "/usr/bin/env",
                                  std::string("LSAN_OPTIONS=suppressions=") + VANTROK_SOURCE_DIR +
                                      "/tests/lsan.supp"};
    for (const std::string& a : HostArgs(dir, false))
        args.push_back(a);
    ProcessResult run = RunProcess(args, 120);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The picture alone doesn't tell how it was drawn, so the error output is checked for a
    // missing window too.
    EXPECT_EQ(run.err.find("No window"), std::string::npos) << run.err;
    ExpectBootCanvas(dir / "shot.png");
}

TEST(HostScreen, AScriptsWorldIsInTheHeadlessScreenshot) {
    // A camera at the origin looking along +z, a red square 5 units ahead and a burst of yellow
    // particles above it, made by a script; the screenshot after a few fixed frames.
    TempDir dir;
    // The square is 2 units wide and centred on the camera's axis. With the rate at 0, the
    // particles come only from the burst of 20; at speed 0.5 they travel about 0.1 units in 6
    // frames of 0.0333 s, so they are still close to their start at height 1.8.
    std::string script = dir.Write("world.lua", R"(
        GameObject.New("Camera"):AddComponent("Camera")
        local square = GameObject.New("Square")
        square.transform.position = Vector3.New(0, 0, 5)
        local mesh = Mesh.New("square")
        mesh.vertices = {Vector3.New(-1, -1, 0), Vector3.New(-1, 1, 0), Vector3.New(1, 1, 0),
                         Vector3.New(1, -1, 0)}
        mesh:SetTriangles({0, 1, 2, 0, 2, 3}, 0)
        square:AddComponent("MeshFilter").sharedMesh = mesh
        local red = Material.New("Unlit/Color")
        red.color = Color.New(1, 0, 0, 1)
        square:AddComponent("MeshRenderer").sharedMaterial = red
        local sparks = GameObject.New("Sparks")
        sparks.transform.position = Vector3.New(0, 1.8, 5)
        local burst = sparks:AddComponent("ParticleSystem")
        burst.rateOverTime = 0
        burst.startSpeed = 0.5
        burst.startSize = 0.3
        burst:AddBurst(0, 20)
        local yellow = Material.New("Particles/Additive")
        yellow.color = Color.New(1, 1, 0, 1)
        sparks:AddComponent("ParticleSystemRenderer").sharedMaterial = yellow
        coroutine.start(function() coroutine.step(6) end)
    )");
    ProcessResult run =
        RunProcess({BuiltProgram("app/vantrok-host"), "--run-lua", script, "--headless",
                    "--fixed-dt", "0.0333", "--screenshot", dir / "shot.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    auto shot = engine::Texture::Load(dir / "shot.png").value();
    engine::RenderTarget picture(shot->Width(), shot->Height());
    picture.DrawQuad(shot.get(), {0, 0, float(shot->Width()), float(shot->Height())},
                     engine::Color::White());
    // The middle of a 1080 x 1920 picture, where the camera's axis meets the square.
    const engine::Color middle = picture.ReadPixel(540, 960);
    EXPECT_GT(middle.r, 0.95f);
    EXPECT_LT(middle.g, 0.05f);
    int yellow = 0;
    // Samples every other pixel both ways above the middle, 340 x 200 = 68000 points.
    for (int y = 1100; y < 1500; y += 2)
        for (int x = 200; x < 880; x += 2) {
            const engine::Color c = picture.ReadPixel(x, y);
            // Yellow needs both red and green high, so the red square can't count, and the limit
            // on blue leaves out white.
            yellow += c.r > 0.8f && c.g > 0.8f && c.b < 0.5f;
        }
    EXPECT_GT(yellow, 100) << "the particles above the square";
}

} // namespace
} // namespace vantrok::test
