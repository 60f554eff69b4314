// The demo's city view (examples/demo/content/Lua/game/world/CityView.lua) run in a script
// scene: a drag through real frames moves its camera and what the screen shows, and its quake
// gives the camera's pose back. The frames before and after the drag are written to
// <build>/tests/city_view_before.png and city_view_after.png.

#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/core/transform.h"
#include "host/world/city_camera.h"
#include "tests/host/world/touch_scene.h"

namespace vantrok::test {
namespace {

std::string DemoScript(const std::string& path) {
    std::ifstream file(std::string(VANTROK_SOURCE_DIR) + "/examples/demo/content/Lua/" + path,
                       std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_FALSE(text.str().empty()) << path;
    return text.str();
}

class CityView : public ScriptScene {
protected:
    CityView() {
        // A phone's shape at a third of its size: the software frames stay quick.
        engine::Screen::SetResolution(360, 640);
        host::DragEvent::isDraged = false;
        host::UITouchDetect::s_bIsTouchOnUI = false;
        for (const char* module : {"game.Services", "game.Ui", "game.world.CityView"}) {
            std::string path = module;
            for (char& c : path) {
                c = c == '.' ? '/' : c;
            }
            Lua(fmt::format("package.preload['{}'] = assert(loadstring([==[{}]==], '@{}.lua'))",
                            module, DemoScript(path + ".lua"), path));
        }
        Lua(R"(view = require("game.world.CityView").build(nil))");
    }
    ~CityView() override { tween::TweenManager::Default().KillAll(); }

    std::string Shot(const std::string& name) {
        std::string path = std::string(VANTROK_BINARY_DIR) + "/tests/" + name + ".png";
        ui.DrawFrame();
        EXPECT_TRUE(ui.SaveScreenshot(path));
        return path;
    }
    engine::Transform* Camera() { return Find("CityView/Town/Quake/CityCamera")->transform(); }
};

constexpr int kStride = 4; // every 4th pixel of every 4th row

// The share of those pixels that differ from the ones taken before.
double ChangedShare(const engine::RenderTarget& a, const std::vector<engine::Color>& before) {
    size_t changed = 0;
    size_t i = 0;
    for (int y = 0; y < a.Height(); y += kStride) {
        for (int x = 0; x < a.Width(); x += kStride, ++i) {
            engine::Color c = a.ReadPixel(x, y);
            const engine::Color& b = before[i];
            changed += std::abs(c.r - b.r) + std::abs(c.g - b.g) + std::abs(c.b - b.b) > 0.05f;
        }
    }
    return double(changed) / double(i);
}

std::vector<engine::Color> Pixels(const engine::RenderTarget& target) {
    std::vector<engine::Color> pixels;
    for (int y = 0; y < target.Height(); y += kStride) {
        for (int x = 0; x < target.Width(); x += kStride) {
            pixels.push_back(target.ReadPixel(x, y));
        }
    }
    return pixels;
}

TEST_F(CityView, ADragDownwardsRaisesTheTownsCameraAndTheScreenShowsIt) {
    Frames(2);
    EXPECT_NEAR(Camera()->localPosition().y, 10, 1e-5f);
    Shot("city_view_before");
    std::vector<engine::Color> before = Pixels(ui.target());
    EXPECT_GT(ChangedShare(ui.target(), std::vector<engine::Color>(before.size())), 0.9)
        << "the town is drawn, not a black screen";

    // 270 px down a 640 px screen: about ten units up, over eight move events.
    ui.scriptedInput().Drag(glm::vec2(180, 470), glm::vec2(180, 200),
                            engine::InputTime::Frame(engine.clock().frameCount + 1), 8);
    for (int i = 0; i < 12 && !ui.scriptedInput().Finished(); ++i) {
        Frames();
    }
    Frames(20);
    const glm::vec3 at = Camera()->localPosition();
    EXPECT_GT(at.y, 17);
    EXPECT_NEAR(at.z, at.y / 1.7692f, 1e-4f);
    EXPECT_FALSE(host::DragEvent::getIsDraged());
    Shot("city_view_after");
    EXPECT_GT(ChangedShare(ui.target(), before), 0.3);
}

TEST_F(CityView, TheQuakeShakesTheRigAndGivesItsPoseBackAndTheMapPans) {
    engine::Screen::SetResolution(90, 160); // nothing here looks at the frames
    Frames();
    engine::Transform* rig = Find("CityView/Town/Quake")->transform();
    engine::Transform* town = Camera(); // found while active
    Lua("view.shake()");
    Frames(3);
    EXPECT_NE(rig->localPosition(), glm::vec3(0));
    Frames(60);
    EXPECT_EQ(rig->localPosition(), glm::vec3(0));
    EXPECT_EQ(rig->localRotation(), glm::quat(1, 0, 0, 0));

    Lua("view.showMap(true)");
    Frames();
    engine::Transform* map = Find("CityView/LevelMap/MapCamera")->transform();
    ui.scriptedInput().Drag(glm::vec2(60, 75), glm::vec2(25, 75),
                            engine::InputTime::Frame(engine.clock().frameCount + 1), 4);
    Frames(8);
    // 35 px of a 90 px screen, 4.5 px a unit: the last placement takes 17.5 px of it.
    EXPECT_NEAR(map->localPosition().x, 17.5f / 4.5f, 1e-3f) << "dragged left, it pans right";
    EXPECT_EQ(town->localPosition().y, 10) << "the hidden town's camera stays";
}

} // namespace
} // namespace vantrok::test
