// The demo's skeletons on its main screen, from headless screenshots of the built demo: the hero
// walks (two frame counts of its walk differ where it stands, both show it), and a tap greys it
// out while it swings its sword.

#include <filesystem>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include "engine/assets/bundle_file.h"
#include "engine/files/file_util.h"
#include "engine/render/render_target.h"
#include "engine/render/texture.h"
#include "skeleton/skeleton_asset.h"
#include "tests/common/demo_player.h"
#include "tests/common/process.h"
#include "tests/common/temp_dir.h"
#include "tools/pack/packer.h"

namespace vantrok::test {
namespace {

using ::testing::HasSubstr;

// The hero's box on a 1080 x 1920 screen (origin lower left): 130 canvas units from the left,
// standing 150 up, a canvas unit being 1.5 pixels.
constexpr engine::Rect kHero{105, 225, 180, 360};

// The package with hot fixes off: no server, the same frames every run.
void AddHotFixSwitch(const std::string& package) {
    // Static because zip_source_buffer keeps only a pointer to the bytes, and libzip reads them no
    // earlier than zip_close; the 0 passed as its last argument tells libzip not to free them.
    static const std::string kOff = "off";
    int error = 0;
    zip_t* archive = zip_open(package.c_str(), 0, &error);
    ASSERT_NE(archive, nullptr);
    zip_source_t* source = zip_source_buffer(archive, kOff.data(), kOff.size(), 0);
    // ZIP_FL_OVERWRITE replaces an entry of the same name instead of failing on it. The call
    // returns the entry's index, so any value from 0 up is success, and the archive then owns the
    // source.
    ASSERT_GE(zip_file_add(archive, "assets/disablehotfix.txt", source,
                           ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE),
              0);
    // The package on disk changes only here, so a failed close means the host would run without
    // the switch.
    ASSERT_EQ(zip_close(archive), 0);
}

// Builds the demo once for the whole suite and gives each test a directory of its own. A test sets
// m_package before its first ShotAt, which passes it to the host as it stands.
class DemoSkeletons : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Set before the build runs, so the directory is deleted in TearDownTestSuite even when
        // the build fails.
        s_demo = new TempDir("skeleton-demo");
        ProcessResult run = RunProcess({std::string(VANTROK_SOURCE_DIR) + "/examples/demo/build.sh",
                                        "--tools", VANTROK_BINARY_DIR, "--out", s_demo->Path()},
                                       120);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    }
    static void TearDownTestSuite() {
        delete s_demo;
        s_demo = nullptr;
    }

    struct Shot {
        std::unique_ptr<engine::RenderTarget> picture;
        std::string log;
    };
    // Runs the host for the given number of frames at 0.05 s each, so 70 frames are 3.5 s, and
    // returns its last picture and its log. Runs in one test share the persistent and cache
    // directories, so what one run saves is there for the next. The file names carry only the
    // frame count: two runs of 100 frames write to the same names.
    Shot ShotAt(int frames, std::vector<std::string> extra = {}) {
        std::string shot = m_dir / ("shot" + std::to_string(frames) + ".png");
        std::string logFile = m_dir / ("host" + std::to_string(frames) + ".log");
        std::vector<std::string> args = {BuiltProgram("app/vantrok-host"),
                                         "--headless",
                                         "--package",
                                         m_package,
                                         "--persistent",
                                         m_dir / "persistent",
                                         "--cache",
                                         m_dir / "cache",
                                         "--log-file",
                                         logFile,
                                         "--network",
                                         "wifi",
                                         "--fixed-dt",
                                         "0.05",
                                         "--frames",
                                         std::to_string(frames),
                                         "--screenshot",
                                         shot};
        args.insert(args.end(), extra.begin(), extra.end());
        ProcessResult run = RunProcess(args, 90);
        // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        Shot out;
        // An unreadable log becomes empty text, so the caller's substring checks report it.
        out.log = engine::ReadFileText(logFile).value_or("");
        auto loaded = engine::Texture::Load(shot);
        if (!loaded) {
            ADD_FAILURE() << loaded.error();
            // The picture is still null here; callers assert on it before they read pixels.
            return out;
        }
        std::shared_ptr<engine::Texture> texture = *loaded;
        // The screenshot is drawn one to one into a render target, whose ReadPixel the counting
        // helpers use.
        out.picture = std::make_unique<engine::RenderTarget>(texture->Width(), texture->Height());
        out.picture->DrawQuad(texture.get(),
                              {0, 0, float(texture->Width()), float(texture->Height())},
                              engine::Color::White());
        return out;
    }

    // Pixels of the box that pass the test, every other one.
    template <class F>
    static int Count(const engine::RenderTarget& picture, engine::Rect box, F test) {
        int count = 0;
        // Stepping by two both ways samples a quarter of the pixels: kHero's 180 x 360 gives 90 x
        // 180 = 16200 samples, so a threshold of 150 is just under 1 % of the box.
        for (int y = int(box.y); y < int(box.y + box.height); y += 2) {
            for (int x = int(box.x); x < int(box.x + box.width); x += 2) {
                count += test(picture.ReadPixel(x, y));
            }
        }
        return count;
    }
    // Blue has to stand clear of red and green: (0.2, 0.4, 0.8) passes, while white fails on red.
    // No colour passes both this and Grey, as green and blue are at least 0.1 apart here.
    static bool TorsoBlue(engine::Color c) { return c.r < 0.35f && c.g < 0.55f && c.b > 0.65f; }
    static bool Grey(engine::Color c) {
        // Neighbouring channels may differ by less than 0.04, and the limits on red leave out near
        // black and light greys, such as a white highlight.
        return std::abs(c.r - c.g) < 0.04f && std::abs(c.g - c.b) < 0.04f && c.r > 0.2f &&
               c.r < 0.6f;
    }
    // Counts the sampled points at which the two pictures differ; the box has to lie inside both.
    static int Changed(const engine::RenderTarget& a, const engine::RenderTarget& b,
                       engine::Rect box) {
        int changed = 0;
        for (int y = int(box.y); y < int(box.y + box.height); y += 2) {
            for (int x = int(box.x); x < int(box.x + box.width); x += 2) {
                engine::Color ca = a.ReadPixel(x, y), cb = b.ReadPixel(x, y);
                // The differences of the three channels are summed before the comparison: 0.04 in
                // each makes 0.12 and counts, 0.03 in each makes 0.09 and doesn't.
                changed +=
                    std::abs(ca.r - cb.r) + std::abs(ca.g - cb.g) + std::abs(ca.b - cb.b) > 0.1f;
            }
        }
        return changed;
    }

    static inline TempDir* s_demo = nullptr;
    TempDir m_dir{"skeleton-host"};
    std::string m_package;
};

TEST_F(DemoSkeletons, TheHeroWalksAndATapGreysItOut) {
    std::string package = m_dir / "package.zip";
    // The switch goes into a copy, which leaves the suite's shared build as it was.
    std::filesystem::copy_file(*s_demo / "package.zip", package);
    AddHotFixSwitch(package);
    m_package = package;

    // The first run extracts the shipped content; from the next on the panel opens on frame
    // 51 and the hero walks from then on, 0.8 s a step cycle.
    ASSERT_TRUE(ShotAt(100).picture);
    // The hero stands where the first run's tutorial would dim it: a player past it.
    ASSERT_TRUE(FinishDemoTutorial(m_dir / "persistent"));
    // The two runs end 4 frames, or 0.2 s, apart: a quarter of the 0.8 s cycle, so the legs stand
    // differently. With the panel open from frame 51, frame 70 is about 0.95 s into the walk, past
    // the footstep at 0.20.
    Shot first = ShotAt(70);
    Shot second = ShotAt(74);
    ASSERT_TRUE(first.picture && second.picture);
    EXPECT_THAT(first.log, HasSubstr("demo: hero footstep left at 0.20 of walk"));
    EXPECT_GT(Count(*first.picture, kHero, TorsoBlue), 150) << "the hero is on the screen";
    EXPECT_GT(Count(*second.picture, kHero, TorsoBlue), 150);
    EXPECT_GT(Changed(*first.picture, *second.picture, kHero), 200) << "its legs moved";

    // The tap comes at 4 s, which is frame 80 and well after the panel opens. The 20 frames left
    // make 1 s, enough to reach the hit at 0.35 of the attack.
    Shot grey = ShotAt(100, {"--tap", "main/GameRoot/MainPanel(Clone)/Hero@4"});
    ASSERT_TRUE(grey.picture);
    EXPECT_THAT(grey.log, HasSubstr("demo: hero tapped, grey true"));
    // The match is exact, including the two spaces after "hit".
    EXPECT_THAT(grey.log, HasSubstr("demo: hero hit  at 0.35 of attack"));
    EXPECT_LT(Count(*grey.picture, kHero, TorsoBlue), 10) << "no colour left";
    // The absence of blue would also hold with no hero drawn, so grey pixels have to be there as
    // well.
    EXPECT_GT(Count(*grey.picture, kHero, Grey), 150) << "the torso in grey";
}

// The packer takes a skeleton with its atlas image into a bundle, its atlas reference rewritten
// like any other, and refuses a broken skeleton naming the file.
TEST(PackSkeletons, CheckedAndPackedWithTheirAtlas) {
    skeleton::SkeletonDataAsset::Register();
    TempDir dir("pack-skeletons");
    const std::string demo = std::string(VANTROK_SOURCE_DIR) + "/examples/demo/content/Bundles/";
    for (const char* file : {"hero.skeleton.json", "skeletons_atlas.png"}) {
        std::filesystem::create_directories(dir / "content/Bundles/rigs");
        std::filesystem::copy_file(demo + "skeletons/" + file,
                                   dir / ("content/Bundles/rigs/" + std::string(file)));
    }
    std::string hero =
        engine::ReadFileText(dir / "content/Bundles/rigs/hero.skeleton.json").value();
    const std::string from = "skeletons/skeletons_atlas.png";
    // The files now lie in rigs, so the reference has to follow them. If the old path weren't in
    // the file, find would give npos and replace would throw, so the test can't go on with an
    // unchanged skeleton.
    hero.replace(hero.find(from), from.size(), "rigs/skeletons_atlas.png");
    dir.Write("content/Bundles/rigs/hero.skeleton.json", hero);

    auto tree = tools::BuildContentTree(dir / "content", tools::PackConfig{});
    ASSERT_TRUE(tree.ok()) << tree.error();
    // The folder rigs under Bundles becomes one bundle named after it.
    ASSERT_TRUE(tree->files.contains("rigs.vantrok"));
    auto bundle = engine::BundleFile::OpenBytes(
        std::make_shared<const std::vector<uint8_t>>(tree->files.at("rigs.vantrok")));
    ASSERT_TRUE(bundle.ok()) << bundle.error();
    const engine::BundleEntryInfo* entry = (*bundle)->Find("hero");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->kind, "SkeletonData");
    auto bytes = (*bundle)->Read(*entry);
    ASSERT_TRUE(bytes.ok());
    // The packed reference names the bundle and the asset without its extension, in place of the
    // path rigs/skeletons_atlas.png.
    EXPECT_THAT(std::string(bytes->begin(), bytes->end()),
                HasSubstr(R"("texture":{"asset":"rigs.vantrok/skeletons_atlas"})"));

    // Bone a names a parent that isn't listed before it. The good skeleton still lies beside this
    // file, so the check shows that one broken file refuses the whole tree.
    dir.Write("content/Bundles/rigs/broken.skeleton.json",
              R"({"bones": [{"name": "a", "parent": "b"}]})");
    auto refused = tools::BuildContentTree(dir / "content", tools::PackConfig{});
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.error(), HasSubstr("Failed to pack 'Bundles/rigs/broken.skeleton.json': "
                                           "Failed to read skeleton 'broken'"));
    EXPECT_THAT(refused.error(), HasSubstr("parent 'b' is not a bone before it"));
}

} // namespace
} // namespace vantrok::test
