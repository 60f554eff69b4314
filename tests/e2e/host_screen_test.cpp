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
    ASSERT_EQ(shot->Width(), 1080);
    ASSERT_EQ(shot->Height(), 1920);
    engine::RenderTarget picture(1080, 1920);
    picture.DrawQuad(shot.get(), {0, 0, 1080, 1920}, engine::Color::White());
    engine::Color corner = picture.ReadPixel(20, 20);
    EXPECT_NEAR(corner.r, 0.11f, 0.02f);
    EXPECT_NEAR(corner.b, 0.25f, 0.02f);
    int lit = 0;
    for (int y = 900; y < 1020; ++y)
        for (int x = 300; x < 780; ++x)
            lit += picture.ReadPixel(x, y).r > 0.9f;
    EXPECT_GT(lit, 500);
}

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
    std::vector<std::string> args{"/usr/bin/xvfb-run", "-a", "/usr/bin/env",
                                  std::string("LSAN_OPTIONS=suppressions=") + VANTROK_SOURCE_DIR +
                                      "/tests/lsan.supp"};
    for (const std::string& a : HostArgs(dir, false))
        args.push_back(a);
    ProcessResult run = RunProcess(args, 120);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("No window"), std::string::npos) << run.err;
    ExpectBootCanvas(dir / "shot.png");
}

} // namespace
} // namespace vantrok::test
