// Device utilities: text measuring through the engine's fonts, the hardware address, and the UI
// hit test of the first touch.

#include <filesystem>

#include <SDL_ttf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/assets/asset_system.h"
#include "engine/core/game_object.h"
#include "engine/render/font.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "host/services/tools.h"
#include "tests/common/temp_dir.h"
#include "tests/host/services/services_world.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using vantrok::test::ServicesWorld;
using vantrok::test::TempDir;

constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The sum of the advances the font file itself gives, opened apart from the engine.
float Advances(const std::u32string& text, int size) {
    // Opens the font at the requested size on each call, so the expected width owes nothing to
    // fonts the engine has cached.
    TTF_Font* font = TTF_OpenFont(kFontFile, size);
    EXPECT_NE(font, nullptr);
    float total = 0;
    for (char32_t c : text) {
        int minX = 0, maxX = 0, minY = 0, maxY = 0, advance = 0;
        EXPECT_EQ(TTF_GlyphMetrics32(font, c, &minX, &maxX, &minY, &maxY, &advance), 0);
        // Only the advances are added, with no kerning between neighbours. The exact matches below
        // therefore hold only while GetFontWidth adds none either.
        total += static_cast<float>(advance);
    }
    TTF_CloseFont(font);
    return total;
}

TEST(ToolsFontWidth, SumsTheAdvancesOfTheFontResource) {
    ASSERT_TRUE(std::filesystem::exists(kFontFile));
    TempDir resources("font-resources");
    std::filesystem::create_directories(resources / "Fonts");
    // The copy's file name becomes the font's resource name: scripts ask for 'GameSans' and the
    // lookup goes to Fonts/GameSans.
    std::filesystem::copy_file(kFontFile, resources / "Fonts/GameSans.ttf");
    ServicesWorld world;
    engine::AssetSystem assets({.cacheDir = resources / "cache"});
    assets.SetResourcesRoot(resources.Path());

    // Measures through the script binding, so the arguments are Lua source text and strings bring
    // their own quotes.
    auto width = [&](const std::string& call) {
        return world.lua.DoString("return Cstolua.Tools.GetFontWidth(" + call + ")")[0].AsNumber();
    };
    EXPECT_EQ(width("'GameSans', '', 24"), 0);
    EXPECT_FLOAT_EQ(width("'GameSans', 'Vantrok 2024', 24"), Advances(U"Vantrok 2024", 24));
    // The expected width is measured afresh at 48 and not doubled from 24, because hinting can
    // round the advances differently at each size.
    EXPECT_FLOAT_EQ(width("'GameSans', 'Vantrok 2024', 48"), Advances(U"Vantrok 2024", 48));
    EXPECT_GT(width("'GameSans', 'Ww', 24"), width("'GameSans', 'ii', 24"));

    // pcall turns the script error into two results: false, then the message.
    auto missing =
        world.lua.DoString(R"(return pcall(Cstolua.Tools.GetFontWidth, "NoSuchFont", "text", 24))");
    EXPECT_FALSE(missing[0].AsBoolean());
    EXPECT_THAT(missing[1].AsString(),
                HasSubstr("Failed to load the font 'Fonts/NoSuchFont': no such resource."));
}

TEST(ToolsFontWidth, CharactersTheFontLacksAdvanceAsTheFallbackDrawsThem) {
    TTF_Font* fallback = engine::FontLibrary::Instance().GetFallback(24, engine::FontStyle::Normal);
    if (fallback == nullptr) {
        GTEST_SKIP() << "no fallback font installed";
    }
    TTF_Font* font = engine::FontLibrary::Instance().Get(kFontFile, 24, engine::FontStyle::Normal);
    ASSERT_NE(font, nullptr);
    // The test only means something if the main font lacks this character; otherwise the fallback
    // would never be needed.
    ASSERT_FALSE(TTF_GlyphIsProvided32(font, U'好'));
    int minX = 0, maxX = 0, minY = 0, maxY = 0, advance = 0;
    ASSERT_EQ(TTF_GlyphMetrics32(fallback, U'好', &minX, &maxX, &minY, &maxY, &advance), 0);
    EXPECT_FLOAT_EQ(engine::SumOfAdvances(font, "A好", fallback),
                    Advances(U"A", 24) + static_cast<float>(advance));
    // Without a fallback the missing character adds nothing, so only the A counts.
    EXPECT_FLOAT_EQ(engine::SumOfAdvances(font, "A好"), Advances(U"A", 24));
}

TEST(ToolsDevice, TheMacAddressIsLoggedWithItsRule) {
    ServicesWorld world;
    std::string address = host::Tools::GetMacAdress();
    // The whole log is compared, so the address line and the rule of 48 dashes must be the only
    // lines, in this order.
    EXPECT_THAT(world.LinesFrom(), ElementsAre("Mac地址 = " + address, std::string(48, '-')));
}

TEST(ToolsDevice, TheHitTestReportsOnTheFirstTouchOnly) {
    ServicesWorld world;
    world.engine.Scenes().RegisterBuiltIn("main", [](auto&) { return engine::Status::Success(); });
    ASSERT_TRUE(world.engine.Scenes().LoadScene("main").ok());
    engine::UiSystem ui(world.engine, {.headless = true, .drawHeadless = false});
    // An image over the lower half of the screen.
    engine::GameObject* canvas = engine::GameObject::Create("Canvas");
    canvas->AddComponent<engine::RectTransform>();
    canvas->AddComponent<engine::Canvas>();
    engine::GameObject* image = engine::GameObject::Create("Image");
    image->SetParent(canvas);
    image->AddComponent<engine::RectTransform>()->SetLayout(
        {{0, 0}, {1, 0.5f}, {0, 0}, {0, 0}, {0.5f, 0.5f}});
    image->AddComponent<engine::Image>();

    // Puts down a new set of touches and asks the hit test. The touches of the call before were
    // never lifted, so they are cancelled and processed first; otherwise they would add to the
    // count that is logged. The ids start at 1 again for each set.
    auto touchAt = [&](std::vector<glm::vec2> points) {
        ui.input().CancelAll();
        ui.ProcessInput();
        ui.ProcessInput();
        int64_t id = 1;
        for (glm::vec2 point : points) {
            ui.input().Push(
                {.kind = engine::PointerEvent::Kind::Down, .pointerId = id++, .position = point});
        }
        ui.ProcessInput();
        // Cleared just before the question, so the log holds only the lines of this one hit test.
        world.log->Clear();
        return host::Tools::isPointerOverUIObject();
    };
    // With no touch there is nothing to test: the answer is false and only the line with the touch
    // count appears.
    EXPECT_FALSE(host::Tools::isPointerOverUIObject());
    EXPECT_THAT(world.LinesFrom(), ElementsAre("isPointerOverUIObject 0 : 0"));

    // The first log line ends in the number of touches, the second in the result for the first
    // touch. The height counts from the bottom, so 400 lies on the image.
    EXPECT_TRUE(touchAt({{540, 400}}));
    EXPECT_THAT(world.LinesFrom(),
                ElementsAre("isPointerOverUIObject 0 : 1", "isPointerOverUIObject 1 : 1"));
    // The first touch, at 1600, is above the image and the second is on it. The log counts both,
    // but the result stays 0.
    EXPECT_FALSE(touchAt({{540, 1600}, {540, 400}})) << "the second touch is not asked";
    EXPECT_THAT(world.LinesFrom(),
                ElementsAre("isPointerOverUIObject 0 : 2", "isPointerOverUIObject 1 : 0"));
}

} // namespace
