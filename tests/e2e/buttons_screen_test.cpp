// Headless screenshots of the buttons: a ButtonScale caught mid-press by --press, and a panel of
// styled, translated labels and buttons from a package's style library, one button disabled.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/render/render_target.h"
#include "engine/render/texture.h"
#include "tests/common/process.h"
#include "tests/common/temp_dir.h"

namespace vantrok::test {
namespace {

// Draws the screenshot at its own size into a render target, whose pixels the tests can read back
// one by one.
std::unique_ptr<engine::RenderTarget> LoadShot(const std::string& png) {
    auto shot = engine::Texture::Load(png).value();
    auto picture = std::make_unique<engine::RenderTarget>(shot->Width(), shot->Height());
    picture->DrawQuad(shot.get(), {0, 0, float(shot->Width()), float(shot->Height())},
                      engine::Color::White());
    return picture;
}

// Red, or red under the button's pressed tint.
bool IsRed(engine::Color c) {
    // The low limit for red leaves room for a darkening tint, while the limits for green and blue
    // reject white and grey.
    return c.r > 0.6f && c.g < 0.1f && c.b < 0.1f;
}

TEST(ButtonsScreen, AButtonPressedWithPressIsAt95PercentMidPress) {
    // A red 200 x 100 button in the middle of the screen, held from 0.1 s for a second; the
    // script ends (and the screenshot is taken) at 0.5 s.
    TempDir dir;
    // The print comes after the wait, so it reports the scale that the button has while the press
    // is still held.
    std::string script = dir.Write("press.lua", R"(
        local canvas = GameObject.New("Canvas")
        canvas:AddComponent("RectTransform")
        canvas:AddComponent("Canvas")
        local button = GameObject.New("Btn")
        button.transform:SetParent(canvas.transform, false)
        local rect = button:AddComponent("RectTransform")
        rect.sizeDelta = Vector2.New(200, 100)
        button:AddComponent("Image").color = Color.New(1, 0, 0, 1)
        button:AddComponent("Button")
        button:AddComponent("ButtonScale")
        coroutine.start(function()
            coroutine.wait(0.5)
            print(string.format("scale %.3f", button.transform.localScale.x))
        end)
    )");
    // The fixed step of 0.02 s makes the run independent of the machine's speed: half a second is
    // 25 steps. The press lasts from 0.1 s to 1.1 s, so the script ends well before the release.
    ProcessResult run = RunProcess({BuiltProgram("app/vantrok-host"), "--run-lua", script,
                                    "--headless", "--fixed-dt", "0.02", "--press",
                                    "Canvas/Btn@0.1+1", "--screenshot", dir / "shot.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_NE(run.out.find("scale 0.950"), std::string::npos) << run.out;
    auto picture = LoadShot(dir / "shot.png");
    // Setting the variable to an existing folder keeps the picture after the temporary folder is
    // gone; overwriting lets the test run again with the same folder.
    if (const char* keep = std::getenv("VANTROK_KEEP_SHOTS")) {
        std::filesystem::copy_file(dir / "shot.png", std::string(keep) + "/pressed_button.png",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // The button spans x 445 ... 635 and y 912.5 ... 1007.5 at 0.95 (440 ... 640 and 910 ... 1010
    // at full size).
    EXPECT_TRUE(IsRed(picture->ReadPixel(540, 960)));
    // Three pixels inside the scaled edges: half of 200 at 0.95 is 95, so the left edge is 540 -
    // 95 = 445 and the right one 635.
    for (int x : {448, 632}) {
        EXPECT_TRUE(IsRed(picture->ReadPixel(x, 960))) << x;
    }
    // These columns lie between the scaled and the full-size edges, so a button that had not
    // shrunk would be red here.
    for (int x : {442, 638}) {
        EXPECT_FALSE(IsRed(picture->ReadPixel(x, 960))) << x;
    }
    // The same check for the height: 911 is inside the full-size button, which starts at 910, but
    // outside the scaled one, which starts at 912.5.
    for (int y : {911, 1009}) {
        EXPECT_FALSE(IsRed(picture->ReadPixel(540, y))) << y;
    }
}

// A package whose resources hold the style library, its sprites and a panel template.
constexpr const char* kLibrary = R"({"type": "ResLibraryAsset",
  "fonts": [
    {"name": "Title", "fontSize": 64, "fontStyle": "Bold", "fontColor": [1, 0.85, 0.2, 1],
     "useShadow": true, "shadowColor": [0, 0, 0, 1], "shadowDistance": [3, -3]},
    {"name": "Body", "fontSize": 40, "fontColor": [0.9, 0.9, 0.9, 1]},
    {"name": "Label", "fontSize": 44, "fontColor": [1, 1, 1, 1],
     "useOutline": true, "outlineColor": [0, 0, 0, 1]}],
  "buttons": [
    {"name": "Main", "spriteNormal": {"asset": "UI/green"}, "spriteDisable": {"asset": "UI/grey"},
     "normalFontStyle": "Label", "textBestFit": false,
     "disabledFontStyle": {"name": "Off", "fontSize": 44, "fontColor": [0.55, 0.55, 0.55, 1]}}]})";

// The JSON of one text object for the panel template. Its own text is only a question mark; the
// words come from the language key and the look from the named font style.
std::string Label(const std::string& name, int y, const std::string& key,
                  const std::string& style) {
    return R"({"name": ")" + name + R"(", "components": [
        {"type": "RectTransform", "fields": {"anchoredPosition": [0, )" +
           std::to_string(y) + R"(], "sizeDelta": [900, 100]}},
        {"type": "Text", "fields": {"text": "?", "alignment": 4}},
        {"type": "ResLibrary", "fields": {"languageKey": ")" +
           key + R"(", "fontStyle": ")" + style + R"("}}]})";
}

// The JSON of a button with its caption as a child. The id ties the two together: the button's
// library component refers to the caption's Text by that number, so each button in a template
// needs its own. No size is given here, unlike for a label.
std::string StyledButton(const std::string& name, int y, int id, const std::string& key,
                         bool interactable) {
    return R"({"name": ")" + name + R"(", "components": [
        {"type": "RectTransform", "fields": {"anchoredPosition": [0, )" +
           std::to_string(y) + R"(]}},
        {"type": "Image"}, {"type": "Button", "fields": {"interactable": )" +
           (interactable ? "true" : "false") + R"(}},
        {"type": "ResLibrary", "fields": {"buttonStyle": "Main", "buttonText": {"ref": )" +
           std::to_string(id) + R"(}}}], "children": [
        {"name": "Caption", "components": [{"type": "RectTransform"},
            {"type": "Text", "id": )" +
           std::to_string(id) + R"(, "fields": {"alignment": 4}},
            {"type": "ResLibrary", "fields": {"languageKey": ")" +
           key + R"("}}]}]})";
}

TEST(ButtonsScreen, APanelOfStyledTranslatedLabelsWithOneDisabledButton) {
    TempDir dir;
    // The start scene is empty, so all that the screenshot shows comes from the script.
    dir.Write("pkg/package.json", R"({"identifier": "com.example.styles", "version": "1.0.0",
        "versionCode": 1, "startScene": "Empty", "scenes": ["Empty"]})");
    dir.Write("pkg/scenes/Empty.scene.json", R"({"objects": []})");
    dir.Write("pkg/Resources/ResLibSettings.asset.json", kLibrary);
    // Two flat colours far enough apart for the pixel counts below to tell which sprite a button
    // shows.
    for (auto [name, color] : {std::pair{"green", engine::Color{0.15f, 0.6f, 0.25f, 1}},
                               std::pair{"grey", engine::Color{0.3f, 0.3f, 0.3f, 1}}}) {
        // The description names its texture by the same asset path, and its rectangle covers the
        // whole 400 x 120 picture saved below.
        dir.Write(std::string("pkg/Resources/UI/") + name + ".sprite.json",
                  std::string(R"({"texture": {"asset": "UI/)") + name +
                      R"("}, "rect": [0, 0, 400, 120]})");
        engine::RenderTarget sprite(400, 120);
        sprite.Clear(color);
        ASSERT_TRUE(sprite.SavePng(dir / (std::string("pkg/Resources/UI/") + name + ".png")));
    }
    // The panel stretches over the canvas, and the labels and buttons are placed from its centre.
    // One unit is one pixel and y grows upwards: the title at 600 is centred on row 960 + 600 =
    // 1560, the Shop button at -200 on row 760.
    dir.Write("pkg/Resources/Panel.prefab.json",
              R"({"objects": [{"name": "Panel", "components": [{"type": "RectTransform",
                  "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1]}}], "children": [)" +
                  Label("Title", 600, "title", "Title") + "," +
                  Label("Line1", 420, "line one", "Body") + "," +
                  Label("Line2", 320, "line two", "Body") + "," +
                  StyledButton("Play", 0, 11, "play", true) + "," +
                  StyledButton("Shop", -200, 12, "shop", false) + "]}]}");
    // The table spells its keys without spaces, lineone for the panel's "line one". A key that it
    // lacks comes back with a question mark in front. The coroutine lets three steps pass before
    // it reads the caption, so the styles have been applied by then.
    std::string script = dir.Write("panel.lua", R"(
        local texts = {title = "Styles", lineone = "Translated labels", linetwo = "from lang",
                       play = "Play", shop = "Shop"}
        function lang(key) return texts[key] or ("?" .. key) end
        AndroidPlugins.obbFileCorrect = true -- the package data check, as the launch leaves it
        local canvas = GameObject.New("Canvas")
        canvas:AddComponent("RectTransform")
        canvas:AddComponent("Canvas")
        local panel = Object.Instantiate(Resources.Load("Panel"), canvas.transform)
        -- The full application, as an editor leaves a styled button.
        for _, name in ipairs({"Play", "Shop"}) do
            panel.transform:Find(name).gameObject:GetComponent("ResLibrary"):applyButtonStyle(false)
        end
        coroutine.start(function()
            coroutine.step(3)
            local shop = panel.transform:Find("Shop/Caption").gameObject:GetComponent("Text")
            print("shop " .. shop.text .. " " .. shop.fontSize)
        end)
    )");
    // The persistent and cache folders lie in the temporary folder too, so the run starts without
    // old data and leaves none behind.
    ProcessResult run =
        RunProcess({BuiltProgram("app/vantrok-host"), "--run-lua", script, "--package", dir / "pkg",
                    "--platform", "linux", "--headless", "--fixed-dt", "0.02", "--persistent",
                    dir / "p", "--cache", dir / "c", "--screenshot", dir / "panel.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    // Proves that the caption was translated and has size 44. Both caption styles use that size,
    // so only the colour counts below show which one was applied.
    EXPECT_NE(run.out.find("shop Shop 44"), std::string::npos) << run.out;
    auto picture = LoadShot(dir / "panel.png");
    // Looks at every second pixel in both directions and adds one for each match. The area of a
    // button, 360 x 100 pixels, gives 180 x 50 = 9000 samples.
    auto count = [&](int x0, int y0, int x1, int y1, auto&& test) {
        int n = 0;
        for (int y = y0; y < y1; y += 2)
            for (int x = x0; x < x1; x += 2)
                n += test(picture->ReadPixel(x, y));
        return n;
    };
    // The tolerance absorbs rounding to 8 bits per channel and is still far below the distance
    // between the two greys, 0.3 and 0.55.
    auto near = [](engine::Color c, float r, float g, float b) {
        return std::abs(c.r - r) < 0.05f && std::abs(c.g - g) < 0.05f && std::abs(c.b - b) < 0.05f;
    };
    // The title in its gold, the button faces in green (Play) and grey (Shop, disabled), the
    // captions in white on green and in grey on grey.
    EXPECT_GT(count(140, 1510, 940, 1610, [&](auto c) { return near(c, 1, 0.85f, 0.2f); }), 50);
    // The areas lie inside the 400 x 120 faces. Play is centred on 540, 960, so the face reaches
    // from 340 to 740 and from 900 to 1020, and the edges stay out of the count.
    EXPECT_GT(count(360, 910, 720, 1010, [&](auto c) { return near(c, 0.15f, 0.6f, 0.25f); }),
              1000);
    EXPECT_GT(count(360, 710, 720, 810, [&](auto c) { return near(c, 0.3f, 0.3f, 0.3f); }), 1000);
    // Not a single green sample may remain, so the disabled sprite has to replace the normal one
    // entirely.
    EXPECT_EQ(count(360, 710, 720, 810, [&](auto c) { return near(c, 0.15f, 0.6f, 0.25f); }), 0);
    // The limits for captions are low because thin letters cover few samples and blended edge
    // pixels match neither colour.
    EXPECT_GT(count(360, 910, 720, 1010, [&](auto c) { return near(c, 1, 1, 1); }), 20);
    EXPECT_GT(count(360, 710, 720, 810, [&](auto c) { return near(c, 0.55f, 0.55f, 0.55f); }), 20);
    if (const char* keep = std::getenv("VANTROK_KEEP_SHOTS")) {
        std::filesystem::copy_file(dir / "panel.png", std::string(keep) + "/styled_panel.png",
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

} // namespace
} // namespace vantrok::test
