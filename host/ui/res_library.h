#pragma once
// ResLibrary: gives a text element its translated label and a named font style, and a button its
// named button style, which it follows when the button's interactable flag changes. The styles
// come from the style library, the data asset "ResLibSettings" (a ResLibraryAsset, docs/
// formats.md) in the built-in resources folder, loaded once per process. Labels are translated
// by the global script function "lang" of the runtime in mainLua.
//
// Two things come from outside this folder: the runtime (host/ wires LuaManager's opening and
// closing to mainLua) and the package data check (packageDataCheck; none passes).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/assets/asset_types.h"
#include "engine/assets/data_asset.h"
#include "engine/core/component.h"
#include "engine/render/font.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"
#include "host/scripthost/lua_manager.h"

namespace host {

struct GameFontStyle {
    std::string name;
    engine::Ref<engine::FontAsset> fontFamily;
    std::string fontName; // a font by name, for a library that names one instead of an asset
    engine::FontStyle fontStyle = engine::FontStyle::Normal;
    int fontSize = 14;
    glm::vec4 fontColor{1, 1, 1, 1};
    bool useShadow = false;
    glm::vec4 shadowColor{1, 1, 1, 1};
    glm::vec2 shadowDistance{1, -1};
    bool useOutline = false;
    glm::vec4 outlineColor{1, 1, 1, 1};
    glm::vec2 outlineDistance{1, -1};
};
using GameFontStylePtr = std::shared_ptr<GameFontStyle>;

struct GameButtonStyle {
    std::string name;
    bool useClickScale = true;
    engine::Ref<engine::SpriteAsset> spriteNormal;
    engine::Ref<engine::SpriteAsset> spriteDisable;
    std::vector<engine::Ref<engine::SpriteAsset>> normalStates;
    int normalSelect = -1;
    float textLineSpacing = 1;
    bool textBestFit = true;
    int textMinSize = 0;
    int textMaxSize = 0;
    glm::vec2 textAnchorMin{0, 0};
    glm::vec2 textAnchorMax{1, 1};
    glm::vec2 textOffsetMin{0, 0};
    glm::vec2 textOffsetMax{0, 0};
    GameFontStylePtr normalFontStyle;
    GameFontStylePtr disabledFontStyle;
};
using GameButtonStylePtr = std::shared_ptr<GameButtonStyle>;

// The style library. Its queries build fresh collections on every call.
class ResLibraryAsset : public engine::DataAsset {
    VANTROK_OBJECT(ResLibraryAsset, engine::DataAsset)
    ResLibraryAsset() = default;

    std::vector<GameFontStylePtr> fonts;
    std::vector<GameButtonStylePtr> buttons;

    // For equal names the later entry wins.
    std::map<std::string, GameFontStylePtr> getFontMap() const;
    std::vector<std::string> getFontNames() const;
    std::map<std::string, GameButtonStylePtr> getButtonMap() const;
    std::vector<std::string> getButtonNames() const;

    // The text form (docs/formats.md, "Style library"); references resolve through `resolve`.
    static engine::Result<std::unique_ptr<engine::Object>>
    Decode(std::string_view json, const engine::AssetResolver& resolve);
};

class ResLibrary : public engine::Behaviour {
    VANTROK_OBJECT(ResLibrary, engine::Behaviour)
    ResLibrary() = default;

    static constexpr const char* kLibraryName = "ResLibSettings";

    // ----- shared by every element -----
    static inline engine::Ref<LuaManager> mainLua;
    static inline engine::Ref<ResLibraryAsset> libSet;
    static inline std::map<std::string, GameFontStylePtr> fontStyles;
    static inline std::vector<std::string> fontStyleNames;
    static inline std::map<std::string, GameButtonStylePtr> buttonStyles;
    static inline std::vector<std::string> buttonStyleNames;
    // Whether the package data is in order; an element stays inert when it is not.
    static inline std::function<bool()> packageDataCheck;

    // Loads the library once (again after a failed load).
    static void init();

    // ----- set per element -----
    bool runTimeEnable = true;
    std::string fontStyle;
    std::string languageKey;
    std::string buttonStyle;
    int normalSelect = -1;
    engine::Ref<engine::Text> buttonText;

    void applyFontStyle(bool runTime);
    void applyFontStyle(const GameFontStyle* style, bool runTime);
    void changeFontStyle(const std::string& styleName);
    void changeFontStyle(const GameFontStyle* style);
    void applyButtonStyle(bool runTime);
    void applyButtonStyle(const GameButtonStyle* style, bool runTime);
    void changeNormalState(int state);
    void changeNormalState(const GameButtonStyle* style, int state);

    void Awake() override;
    // The button's state, seen after the scripts' Update as well as before it, so that a change
    // made in any per-frame hook shows in that frame.
    void Update() override;
    void LateUpdate() override { FollowButton(); }

private:
    void Translate();
    void FollowButton();

    engine::Ref<engine::Button> m_button;
    bool m_buttonInteractable = true;
    bool m_inert = false;
};

} // namespace host
