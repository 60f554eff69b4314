// ResLibrary: labels translated through the scripts' "lang", named font and button styles from
// the style library in a real resources folder, and a styled button following its interactable
// flag frame by frame.

#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/files/file_util.h"
#include "engine/render/render_target.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "host/ui/buttons.h"
#include "host/ui/res_library.h"
#include "tests/common/temp_dir.h"
#include "tests/host/script_scene_fixture.h"

namespace {

using host::ResLibrary;

// "Body" is listed twice with different sizes so that a lookup by name has to choose between them.
// "Main" takes its normal font style by name from the fonts above but defines its disabled one,
// "Grey", in place. The null at the end of normalStates gives an index that is within the count
// yet has no sprite.
constexpr const char* kLibrary = R"({"type": "ResLibraryAsset",
  "fonts": [
    {"name": "Title", "fontSize": 40, "fontStyle": "Bold", "fontColor": [1, 0.8, 0.2, 1],
     "useShadow": true, "shadowColor": [0, 0, 0, 1], "shadowDistance": [2, -2]},
    {"name": "Body", "fontSize": 24},
    {"name": "Body", "fontSize": 28, "useOutline": true, "outlineColor": [0, 0, 1, 1]}],
  "buttons": [
    {"name": "Main", "spriteNormal": {"asset": "UI/normal"}, "spriteDisable": {"asset": "UI/disabled"},
     "normalStates": [{"asset": "UI/normal"}, {"asset": "UI/alt"}, null],
     "normalFontStyle": "Title",
     "disabledFontStyle": {"name": "Grey", "fontSize": 30, "fontColor": [0.5, 0.5, 0.5, 1]},
     "textBestFit": false, "textLineSpacing": 1.5,
     "textOffsetMin": [10, 5], "textOffsetMax": [-10, -5]},
    {"name": "Flat", "useClickScale": false}]})";

// The language key has blanks before, inside and after it. The button's buttonText points by id 5
// at the Text of its child "Caption", and normalSelect 1 picks "UI/alt", the second of the normal
// states. The caption itself has no ResLibrary here, which a later check relies on.
constexpr const char* kPanel = R"({"objects": [{"name": "Canvas", "components": [
    {"type": "RectTransform"}, {"type": "Canvas"}], "children": [
    {"name": "Label", "components": [{"type": "RectTransform"},
        {"type": "Text", "fields": {"text": "as made"}},
        {"type": "ResLibrary", "fields": {"languageKey": " hello  world ", "fontStyle": "Title"}}]},
    {"name": "Play", "components": [
        {"type": "RectTransform", "fields": {"sizeDelta": [200, 80]}},
        {"type": "Image"}, {"type": "Button"},
        {"type": "ResLibrary", "fields": {"buttonStyle": "Main", "normalSelect": 1,
            "buttonText": {"ref": 5}}}], "children": [
        {"name": "Caption", "components": [{"type": "RectTransform"},
            {"type": "Text", "id": 5, "fields": {"text": "Play"}}]}]}]}]})";

// ResLibrary keeps its tables, the loaded library and the package check in static members, which
// outlive a test. The fixture therefore empties or replaces them before each test and puts them
// back after it.
class ResLibraryTest : public vantrok::test::ScriptScene {
protected:
    ResLibraryTest() {
        // Each sprite gets a name of its own, since the tests tell the sprites apart by GetName()
        // and not by their pixels. The rect in the JSON covers the whole 64x32 image.
        for (auto [name, color] : {std::pair{"normal", engine::Color{0.2f, 0.6f, 0.2f, 1}},
                                   std::pair{"disabled", engine::Color{0.4f, 0.4f, 0.4f, 1}},
                                   std::pair{"alt", engine::Color{0.2f, 0.2f, 0.8f, 1}}}) {
            engine::RenderTarget image(64, 32);
            image.Clear(color);
            dir.Write(std::string("Resources/UI/") + name + ".sprite.json",
                      std::string(R"({"texture": {"asset": "UI/)") + name +
                          R"("}, "rect": [0, 0, 64, 32]})");
            // A non-fatal check, because gtest's ASSERT macros return from the function and cannot
            // be used in a constructor.
            EXPECT_TRUE(image.SavePng(dir / (std::string("Resources/UI/") + name + ".png")));
        }
        dir.Write("Resources/ResLibSettings.asset.json", kLibrary);
        assets.SetResourcesRoot(dir / "Resources");
        savedCheck = ResLibrary::packageDataCheck;
        // The lambda captures this fixture and reads the flag at each call, so a test can switch
        // packageInOrder at any time after construction.
        ResLibrary::packageDataCheck = [this] { return packageInOrder; };
        ResetLibrary();
        // Wrapping the key in "T(...)" makes the resulting text show exactly which key reached the
        // script.
        Lua("function lang(key) return 'T(' .. key .. ')' end");
    }
    // The body runs before the members are destroyed, so the static check stops referring to this
    // fixture while packageInOrder still exists.
    ~ResLibraryTest() override {
        ResLibrary::packageDataCheck = savedCheck;
        ResetLibrary();
    }
    // libSet has to be emptied along with the tables: while it is empty, init() tries to load the
    // library again.
    static void ResetLibrary() {
        ResLibrary::libSet = {};
        ResLibrary::fontStyles.clear();
        ResLibrary::fontStyleNames.clear();
        ResLibrary::buttonStyles.clear();
        ResLibrary::buttonStyleNames.clear();
    }
    // The object must exist, as the result of Find is used unchecked; an object without a Text
    // gives null.
    engine::Text* TextOf(const std::string& path) {
        return Find(path)->GetComponent<engine::Text>();
    }

    vantrok::test::TempDir dir;
    std::function<bool()> savedCheck;
    bool packageInOrder = true;
};

TEST_F(ResLibraryTest, LabelsAreTranslatedWithTheKeyWithoutBlanksAndStyledByName) {
    LoadSceneFile("ui", kPanel);
    engine::Text* label = TextOf("Canvas/Label");
    EXPECT_EQ(label->text, "T(helloworld)");
    // The key is also stored back without its blanks, not just cleaned for the call.
    EXPECT_EQ(Find("Canvas/Label")->GetComponent<ResLibrary>()->languageKey, "helloworld");
    EXPECT_EQ(label->fontSize, 40);
    EXPECT_EQ(label->fontStyle, engine::FontStyle::Bold);
    EXPECT_EQ(label->color, glm::vec4(1, 0.8f, 0.2f, 1));
    auto* shadow = Find("Canvas/Label")->GetComponent<engine::Shadow>();
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->effectDistance, glm::vec2(2, -2));

    // Re-applying a style without a shadow removes it; the later "Body" is the one by name.
    auto* lib = Find("Canvas/Label")->GetComponent<ResLibrary>();
    lib->changeFontStyle("Body");
    EXPECT_EQ(label->fontSize, 28);
    ASSERT_NE(Find("Canvas/Label")->GetComponent<engine::Outline>(), nullptr);
    // An Outline is also found as a Shadow, so a count of 1 means that the shadow from "Title" is
    // gone. Had it stayed, there would be 2.
    EXPECT_EQ(Find("Canvas/Label")->GetComponents<engine::Shadow>().size(), 1u); // the outline
    // Changing the style by a call leaves the configured fontStyle field as the scene set it.
    EXPECT_EQ(lib->fontStyle, "Title");
    // An unknown name changes nothing.
    lib->changeFontStyle("Nope");
    EXPECT_EQ(label->fontSize, 28);
    EXPECT_EQ(lib->fontStyle, "Title");

    // The tables, as scripts read them.
    auto names = Lua("return table.concat(ResLibrary.fontStyleNames, ',') .. ';' .. "
                     "ResLibrary.fontStyles.Body.fontSize .. ';' .. "
                     "table.concat(ResLibrary.buttonStyleNames, ',')");
    ASSERT_FALSE(names.empty());
    // The name list keeps both "Body" entries in file order, while the table by name holds one,
    // the later with size 28.
    EXPECT_EQ(names[0].AsString(), "Title,Body,Body;28;Main,Flat");
    EXPECT_EQ(Lua("return ResLibrary.mainLua ~= nil").at(0).AsBoolean(), true);
}

TEST_F(ResLibraryTest, AFailingOrMissingTranslationKeepsTheTextWithOneError) {
    // The cases cover a script error, a result of the wrong type and no function at all. Lua
    // readily converts 42 to a string, but here a number does not count as a translation.
    const struct {
        const char* lang;
        const char* error;
    } cases[] = {
        {"function lang(key) error('no dictionary') end", "test.lua:1: no dictionary"},
        {"function lang(key) return 42 end", "'lang' returned no string."},
        {"lang = nil", "there is no script function 'lang'."},
    };
    // The counter gives each round its own scene and object name, so the lookup and the expected
    // message can only mean this round's label.
    int scene = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        Lua(c.lang);
        log->Clear();
        std::string name = "L" + std::to_string(scene);
        LoadSceneFile("labels" + std::to_string(scene++),
                      R"({"objects": [{"name": ")" + name + R"(", "components": [
            {"type": "RectTransform"}, {"type": "Text", "fields": {"text": "as made"}},
            {"type": "ResLibrary", "fields": {"languageKey": "start"}}]}]})");
        EXPECT_EQ(TextOf(name)->text, "as made");
        EXPECT_EQ(Logged("Failed to translate 'start' for '" + name + "': " + c.error), 1u);
        // The shorter text would also match a differently worded failure, so this count rules out
        // a second error beside the expected one.
        EXPECT_EQ(Logged("Failed to translate"), 1u);
    }
}

TEST_F(ResLibraryTest, AStyledButtonFollowsItsInteractableFlagInTheSameFrame) {
    LoadSceneFile("ui", kPanel);
    auto* lib = Find("Canvas/Play")->GetComponent<ResLibrary>();
    auto* image = Find("Canvas/Play")->GetComponent<engine::Image>();
    auto* button = Find("Canvas/Play")->GetComponent<engine::Button>();
    engine::Text* caption = TextOf("Canvas/Play/Caption");
    // Run-time mode at creation: the normal state 1 ("alt") and the label styled as "Title".
    EXPECT_EQ(image->sprite.Get()->GetName(), "alt");
    EXPECT_EQ(caption->fontSize, 40);
    EXPECT_FLOAT_EQ(caption->lineSpacing, 1.5f);
    EXPECT_FALSE(caption->resizeTextForBestFit);
    auto* captionRect = Find("Canvas/Play/Caption")->GetComponent<engine::RectTransform>();
    EXPECT_EQ(captionRect->offsetMin(), glm::vec2(10, 5));
    EXPECT_EQ(captionRect->offsetMax(), glm::vec2(-10, -5));
    // The scene gave the caption no ResLibrary, so this one was added when the button was styled.
    auto* captionLib = Find("Canvas/Play/Caption")->GetComponent<ResLibrary>();
    ASSERT_NE(captionLib, nullptr);
    EXPECT_FALSE(captionLib->runTimeEnable);
    // The run-time mode leaves the click scale out; it appears only with the full application
    // below.
    EXPECT_EQ(Find("Canvas/Play")->GetComponent<host::ButtonScale>(), nullptr);

    // The full application: the sprites, the sprite swap and the click scale.
    Lua(R"(GameObject.Find("Canvas/Play"):GetComponent("ResLibrary"):applyButtonStyle(false))");
    EXPECT_EQ(button->transition, engine::Transition::SpriteSwap);
    EXPECT_EQ(button->spriteState.disabledSprite.Get()->GetName(), "disabled");
    EXPECT_EQ(image->sprite.Get()->GetName(), "alt"); // the normal state again, after spriteNormal
    // "Main" does not mention useClickScale, so the click scale is on unless a style turns it off,
    // as "Flat" does.
    EXPECT_NE(Find("Canvas/Play")->GetComponent<host::ButtonScale>(), nullptr);
    Frames();

    // Disabled by a script: the next frame switches the label and shows the disabled sprite.
    Lua(R"(
        play = GameObject.Find("Canvas/Play"):GetComponent("Button")
        play.interactable = false
    )");
    Frames();
    EXPECT_FALSE(button->interactable());
    // Size 30 and the grey colour come from "Grey", the style defined in place under
    // disabledFontStyle.
    EXPECT_EQ(caption->fontSize, 30);
    EXPECT_EQ(caption->color, glm::vec4(0.5f, 0.5f, 0.5f, 1));
    // The disabled sprite is laid over the image as an override, so clearing the override is
    // enough to bring the normal state back.
    EXPECT_EQ(image->overrideSprite.Get()->GetName(), "disabled");
    // The earlier chunk stored the button in a global, which is why this separate chunk can still
    // use it.
    Lua("play.interactable = true");
    Frames();
    EXPECT_EQ(caption->fontSize, 40);
    EXPECT_EQ(image->overrideSprite.Get(), nullptr);

    // Normal states out of range change nothing.
    for (int state : {-1, 3, 2}) { // 3 is the count; entry 2 is none
        lib->changeNormalState(state);
        EXPECT_EQ(image->sprite.Get()->GetName(), "alt") << state;
    }
    lib->changeNormalState(0);
    EXPECT_EQ(image->sprite.Get()->GetName(), "normal");
    // A style without click scale takes it away.
    lib->applyButtonStyle(ResLibrary::buttonStyles.at("Flat").get(), false);
    EXPECT_EQ(Find("Canvas/Play")->GetComponent<host::ButtonScale>(), nullptr);
}

TEST_F(ResLibraryTest, WithoutThePackageDataOrTheLibraryNothingIsApplied) {
    packageInOrder = false;
    LoadSceneFile("ui", kPanel);
    EXPECT_EQ(TextOf("Canvas/Label")->text, "as made");
    // The scene sets no font size for the label, so 14 is the size a Text has before any style is
    // applied.
    EXPECT_EQ(TextOf("Canvas/Label")->fontSize, 14);
    // The library file is present here, so an empty libSet shows that the failed package check
    // alone kept it from loading.
    EXPECT_FALSE(ResLibrary::libSet);

    // A missing library: the tables stay empty and init tries again later.
    packageInOrder = true;
    ASSERT_TRUE(engine::RemoveAll(dir / "Resources/ResLibSettings.asset.json"));
    ResLibrary::init();
    EXPECT_FALSE(ResLibrary::libSet);
    EXPECT_TRUE(ResLibrary::fontStyles.empty());
    dir.Write("Resources/ResLibSettings.asset.json", kLibrary);
    ResLibrary::init();
    ASSERT_TRUE(ResLibrary::libSet);
    // Three names from two distinct ones, as both "Body" entries are counted.
    EXPECT_EQ(ResLibrary::fontStyleNames.size(), 3u);
}

TEST_F(ResLibraryTest, TheRuntimeIsHandedOverAndTakenBackOnClose) {
    EXPECT_EQ(ResLibrary::mainLua.Get(), lua);
    // The runtime is closed before the scene loads, so the label is created with no script
    // function to call and keeps its text.
    lua->Close();
    EXPECT_EQ(ResLibrary::mainLua.Get(), nullptr);
    LoadSceneFile("ui", kPanel);
    EXPECT_EQ(TextOf("Canvas/Label")->text, "as made");
    EXPECT_EQ(TextOf("Canvas/Label")->fontSize, 40); // styles need no runtime
}

// Each JSON has a single mistake in the first entry of its list, and the error must name that
// list, the index 0 and the field. The third fails because the file defines no fonts, the last
// because the fixture writes no sprite "UI/none".
TEST_F(ResLibraryTest, ABrokenLibraryFailsItsLoadNamingThePlace) {
    const struct {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"type": "ResLibraryAsset", "fonts": [{"name": "A", "fontSize": "big"}]})",
         "fonts[0]: field 'fontSize' is not a whole number"},
        {R"({"type": "ResLibraryAsset", "buttons": [{"name": "B", "colour": 1}]})",
         "buttons[0]: no field 'colour'"},
        {R"({"type": "ResLibraryAsset", "buttons": [{"normalFontStyle": "Nope"}]})",
         "buttons[0]: field 'normalFontStyle' names no font style 'Nope'"},
        {R"({"type": "ResLibraryAsset", "buttons": [{"spriteNormal": {"asset": "UI/none"}}]})",
         "buttons[0]: field 'spriteNormal': no such resource"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Each round starts from empty tables and a cleared log, so neither a loaded library nor
        // an earlier message can affect its result.
        ResetLibrary();
        dir.Write("Resources/ResLibSettings.asset.json", c.json);
        log->Clear();
        ResLibrary::init();
        EXPECT_FALSE(ResLibrary::libSet);
        // If the count is wrong, the newest log entry is printed; the check for an empty log is
        // needed because back() on an empty container is undefined.
        EXPECT_EQ(Logged(std::string("Failed to load resource 'ResLibSettings.asset.json': ") +
                         c.error + "."),
                  1u)
            << (log->Entries().empty() ? "" : log->Entries().back().text);
    }
}

} // namespace
