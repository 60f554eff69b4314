/*
 * Turns a JSON style library into font and button styles, and applies them to UI elements. Decode
 * reads the library strictly: each record goes through a RecordReader, and one error fails the
 * whole load. On the element's side, init loads the library and indexes it by name, and Awake then
 * translates the text and applies the chosen styles. After that Update watches the button and
 * restyles it when its interactable state changes. The overloads that take a name look the style
 * up and hand it to those that take a pointer, where the work is done.
 */
#include "host/ui/res_library.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/assets/asset_system.h"
#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/ui/rect_transform.h"
#include "host/ui/buttons.h"
#include "script/lua_api.h"

namespace host {

VANTROK_REGISTER_TYPE(ResLibraryAsset) {
    engine::RegisterDataAssetType("ResLibraryAsset", &ResLibraryAsset::Decode);
}

VANTROK_REGISTER_TYPE(ResLibrary) {
    type.Field("runTimeEnable", &ResLibrary::runTimeEnable)
        .Field("fontStyle", &ResLibrary::fontStyle)
        .Field("languageKey", &ResLibrary::languageKey)
        .Field("buttonStyle", &ResLibrary::buttonStyle)
        .Field("normalSelect", &ResLibrary::normalSelect)
        .Field("buttonText", &ResLibrary::buttonText);
}

// ----- the style library -----

std::map<std::string, GameFontStylePtr> ResLibraryAsset::getFontMap() const {
    // When two styles share a name the later one wins, which ReadLabelStyle matches by searching
    // backwards. The map shares the style objects with the list, so a change to one shows in both.
    std::map<std::string, GameFontStylePtr> map;
    for (const auto& style : fonts) {
        map[style->name] = style;
    }
    return map;
}

std::vector<std::string> ResLibraryAsset::getFontNames() const {
    // Keeps the library's order and any duplicates, which the map, sorted by name, does not.
    std::vector<std::string> names;
    for (const auto& style : fonts) {
        names.push_back(style->name);
    }
    return names;
}

std::map<std::string, GameButtonStylePtr> ResLibraryAsset::getButtonMap() const {
    std::map<std::string, GameButtonStylePtr> map;
    for (const auto& style : buttons) {
        map[style->name] = style;
    }
    return map;
}

std::vector<std::string> ResLibraryAsset::getButtonNames() const {
    std::vector<std::string> names;
    for (const auto& style : buttons) {
        names.push_back(style->name);
    }
    return names;
}

namespace {

using Json = nlohmann::json;

// Reads one record's fields, failing on a field of the wrong kind or of no known name, so that a
// typing mistake in the library fails its load instead of styling nothing.
class RecordReader {
public:
    // The reader holds references to the record and the resolver, so both must outlive it.
    RecordReader(const Json& record, std::string where, const engine::AssetResolver& resolve)
        : m_record(record), m_where(std::move(where)), m_resolve(resolve) {}

    const std::string& error() const { return m_error; }
    bool ok() const { return m_error.empty(); }

    // The typed readers share one pattern: a missing key leaves out at its default, and a value of
    // the wrong kind records an error and leaves out untouched. The casts to void give both arms
    // of the conditional the type that Fail returns.
    void String(const char* key, std::string& out) {
        if (const Json* v = Take(key)) {
            v->is_string() ? void(out = v->get<std::string>()) : Fail(key, "a string");
        }
    }
    void Bool(const char* key, bool& out) {
        if (const Json* v = Take(key)) {
            v->is_boolean() ? void(out = v->get<bool>()) : Fail(key, "true or false");
        }
    }
    void Int(const char* key, int& out) {
        if (const Json* v = Take(key)) {
            // A number written with a fraction is refused even when it is whole: 12 passes and
            // 12.0 does not.
            v->is_number_integer() ? void(out = v->get<int>()) : Fail(key, "a whole number");
        }
    }
    void Float(const char* key, float& out) {
        if (const Json* v = Take(key)) {
            // Whole numbers are accepted here too, so 1 and 1.0 read the same.
            v->is_number() ? void(out = v->get<float>()) : Fail(key, "a number");
        }
    }
    template <int N, class V>
    void Vector(const char* key, V& out) {
        if (const Json* v = Take(key)) {
            // The length and every element are checked before anything is written, so a bad list
            // such as [1, "a"] never leaves a vector half filled.
            if (!v->is_array() || v->size() != N ||
                !std::all_of(v->begin(), v->end(), [](const Json& x) { return x.is_number(); })) {
                Fail(key, N == 2 ? "[x, y]" : "[r, g, b, a]");
                return;
            }
            for (int i = 0; i < N; ++i) {
                out[i] = (*v)[size_t(i)].get<float>();
            }
        }
    }
    template <class T>
    void Asset(const char* key, engine::Ref<T>& out) {
        if (const Json* v = Take(key)) {
            // Unlike the plain readers, this one overwrites out even on failure, with an empty
            // reference; the recorded error is what tells that apart from a deliberate null.
            out = AssetOf<T>(*v, key);
        }
    }
    template <class T>
    engine::Ref<T> AssetOf(const Json& v, const std::string& key) {
        // Takes the value itself and uses key only for messages, so that list elements such as
        // normalStates[1] can be read the same way as fields. Null is a valid way to say that
        // there is no asset.
        if (v.is_null()) {
            return {};
        }
        // The order of the tests matters: reading a missing key from a const JSON object is not
        // allowed, so contains has to come before the lookup.
        if (!v.is_object() || !v.contains("asset") || !v["asset"].is_string()) {
            Fail(key, "{\"asset\": name} or null");
            return {};
        }
        // The wanted type goes to the resolver with the name, and the cast below relies on getting
        // an object of that type back.
        engine::Result<engine::Object*> found =
            m_resolve(v["asset"].get<std::string>(), &T::StaticType());
        if (!found) {
            SetError(fmt::format("{}: field '{}': {}", m_where, key, found.error()));
            return {};
        }
        return engine::Ref<T>(static_cast<T*>(*found));
    }
    // The entry of an object field, for records that nest records.
    const Json* Take(const char* key) {
        // The key is noted even when the record lacks it, because RefuseOthers compares against
        // this list. The pointer returned points into the record.
        m_seen.emplace_back(key);
        auto it = m_record.find(key);
        return it == m_record.end() ? nullptr : &*it;
    }
    // Fails on fields no Take asked for.
    void RefuseOthers() {
        // Must run after the last Take, or fields that are still to be read would be refused as
        // unknown.
        for (const auto& [key, value] : m_record.items()) {
            if (std::find(m_seen.begin(), m_seen.end(), key) == m_seen.end()) {
                SetError(fmt::format("{}: no field '{}'", m_where, key));
            }
        }
    }
    void Fail(const std::string& key, const char* expected) {
        SetError(fmt::format("{}: field '{}' is not {}", m_where, key, expected));
    }
    void SetError(std::string error) {
        // The first error is kept and later ones are dropped, so the message names the earliest
        // problem in reading order.
        if (m_error.empty()) {
            m_error = std::move(error);
        }
    }
    const std::string& where() const { return m_where; }

private:
    const Json& m_record;
    std::string m_where;
    const engine::AssetResolver& m_resolve;
    std::vector<std::string> m_seen;
    std::string m_error;
};

engine::Result<GameFontStylePtr> ReadFontStyle(const Json& record, const std::string& where,
                                               const engine::AssetResolver& resolve) {
    if (!record.is_object()) {
        return engine::Status::Failure(where + " is not an object");
    }
    // Fields that the record leaves out keep the defaults of a new GameFontStyle.
    auto style = std::make_shared<GameFontStyle>();
    RecordReader r(record, where, resolve);
    r.String("name", style->name);
    if (const Json* family = r.Take("fontFamily")) {
        // A string is a font's name and is stored without looking anything up; an object or null
        // goes through the asset resolver.
        if (family->is_string()) {
            style->fontName = family->get<std::string>();
        } else {
            style->fontFamily = r.AssetOf<engine::FontAsset>(*family, "fontFamily");
        }
    }
    if (const Json* fontStyle = r.Take("fontStyle")) {
        static constexpr std::pair<const char*, engine::FontStyle> kStyles[] = {
            {"Normal", engine::FontStyle::Normal},
            {"Bold", engine::FontStyle::Bold},
            {"Italic", engine::FontStyle::Italic},
            {"BoldAndItalic", engine::FontStyle::BoldAndItalic},
        };
        // The match is exact, including case. A value that is not a string matches nothing and so
        // ends in the same failure as an unknown word.
        const auto* match = std::find_if(std::begin(kStyles), std::end(kStyles), [&](auto& s) {
            return fontStyle->is_string() && fontStyle->get<std::string>() == s.first;
        });
        match != std::end(kStyles)
            ? void(style->fontStyle = match->second)
            : r.Fail("fontStyle", "\"Normal\", \"Bold\", \"Italic\" or \"BoldAndItalic\"");
    }
    r.Int("fontSize", style->fontSize);
    r.Vector<4>("fontColor", style->fontColor);
    r.Bool("useShadow", style->useShadow);
    r.Vector<4>("shadowColor", style->shadowColor);
    r.Vector<2>("shadowDistance", style->shadowDistance);
    r.Bool("useOutline", style->useOutline);
    r.Vector<4>("outlineColor", style->outlineColor);
    r.Vector<2>("outlineDistance", style->outlineDistance);
    r.RefuseOthers();
    if (!r.ok()) {
        return engine::Status::Failure(r.error());
    }
    return style;
}

// A button's label style: a record of its own, or the name of one of the library's fonts.
engine::Result<GameFontStylePtr> ReadLabelStyle(RecordReader& r, const char* key,
                                                const std::vector<GameFontStylePtr>& fonts,
                                                const engine::AssetResolver& resolve) {
    // A missing or null field succeeds with an empty pointer, which later means that the label's
    // font is left alone.
    const Json* v = r.Take(key);
    if (v == nullptr || v->is_null()) {
        return GameFontStylePtr();
    }
    if (v->is_string()) {
        const std::string name = v->get<std::string>();
        // Searches from the end so that the last of several fonts with one name is found, the same
        // one that getFontMap keeps.
        for (auto it = fonts.rbegin(); it != fonts.rend(); ++it) {
            if ((*it)->name == name) {
                // The button gets its own copy, so changing its label style does not change the
                // library's font, or the other way round.
                return std::make_shared<GameFontStyle>(**it);
            }
        }
        return engine::Status::Failure(
            fmt::format("{}: field '{}' names no font style '{}'", r.where(), key, name));
    }
    // The path so far becomes the prefix of the nested record's errors, as in "buttons[2]: field
    // 'normalFontStyle': field 'fontSize' is not a whole number".
    return ReadFontStyle(*v, fmt::format("{}: field '{}'", r.where(), key), resolve);
}

engine::Result<GameButtonStylePtr> ReadButtonStyle(const Json& record, const std::string& where,
                                                   const std::vector<GameFontStylePtr>& fonts,
                                                   const engine::AssetResolver& resolve) {
    if (!record.is_object()) {
        return engine::Status::Failure(where + " is not an object");
    }
    auto style = std::make_shared<GameButtonStyle>();
    RecordReader r(record, where, resolve);
    r.String("name", style->name);
    r.Bool("useClickScale", style->useClickScale);
    r.Asset("spriteNormal", style->spriteNormal);
    r.Asset("spriteDisable", style->spriteDisable);
    if (const Json* states = r.Take("normalStates")) {
        if (!states->is_array()) {
            r.Fail("normalStates", "a list");
        } else {
            for (size_t i = 0; i < states->size(); ++i) {
                // A null entry is kept as an empty reference, so the states after it keep their
                // index. With [a, null, b], state 2 is still b, and changeNormalState ignores
                // state 1.
                style->normalStates.push_back(r.AssetOf<engine::SpriteAsset>(
                    (*states)[i], fmt::format("normalStates[{}]", i)));
            }
        }
    }
    r.Int("normalSelect", style->normalSelect);
    r.Float("textLineSpacing", style->textLineSpacing);
    r.Bool("textBestFit", style->textBestFit);
    r.Int("textMinSize", style->textMinSize);
    r.Int("textMaxSize", style->textMaxSize);
    r.Vector<2>("textAnchorMin", style->textAnchorMin);
    r.Vector<2>("textAnchorMax", style->textAnchorMax);
    r.Vector<2>("textOffsetMin", style->textOffsetMin);
    r.Vector<2>("textOffsetMax", style->textOffsetMax);
    for (auto [key, out] : {std::pair{"normalFontStyle", &style->normalFontStyle},
                            std::pair{"disabledFontStyle", &style->disabledFontStyle}}) {
        auto label = ReadLabelStyle(r, key, fonts, resolve);
        // The label's error already carries its full path, so it goes to SetError as it is; Fail
        // would wrap it a second time. An error found earlier in the button still takes
        // precedence.
        label ? void(*out = *label) : r.SetError(label.error());
    }
    r.RefuseOthers();
    if (!r.ok()) {
        return engine::Status::Failure(r.error());
    }
    return style;
}

} // namespace

engine::Result<std::unique_ptr<engine::Object>>
ResLibraryAsset::Decode(std::string_view json, const engine::AssetResolver& resolve) {
    // With exceptions turned off, malformed text gives a discarded value, which the next test
    // turns into an ordinary failure.
    Json doc = Json::parse(json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        return engine::Status::Failure("a style library is a JSON object");
    }
    for (const auto& [key, value] : doc.items()) {
        // The "type" field is allowed but not read here.
        if (key != "type" && key != "fonts" && key != "buttons") {
            return engine::Status::Failure("a style library has no field '" + key + "'");
        }
    }
    auto library = std::make_unique<ResLibraryAsset>();
    for (const char* list : {"fonts", "buttons"}) {
        // Asking contains first also keeps the document unchanged, since indexing a missing key of
        // a JSON object that is not const would insert a null. Once both lists have passed, the
        // loops below can index them as arrays.
        if (doc.contains(list) && !doc[list].is_array()) {
            return engine::Status::Failure(fmt::format("field '{}' is not a list", list));
        }
    }
    // Fonts have to be read before buttons, because a button's label may name any font of the
    // library, wherever the two lists stand in the text.
    if (doc.contains("fonts")) {
        for (size_t i = 0; i < doc["fonts"].size(); ++i) {
            auto style = ReadFontStyle(doc["fonts"][i], fmt::format("fonts[{}]", i), resolve);
            if (!style) {
                // Returning here drops the library built so far, so a caller gets a complete
                // library or none.
                return style.status();
            }
            library->fonts.push_back(*style);
        }
    }
    if (doc.contains("buttons")) {
        for (size_t i = 0; i < doc["buttons"].size(); ++i) {
            auto style = ReadButtonStyle(doc["buttons"][i], fmt::format("buttons[{}]", i),
                                         library->fonts, resolve);
            if (!style) {
                return style.status();
            }
            library->buttons.push_back(*style);
        }
    }
    return std::unique_ptr<engine::Object>(std::move(library));
}

// ----- the element -----

void ResLibrary::init() {
    // Once the library is set, further calls cost only this test; the maps and name lists are
    // filled together with it.
    if (libSet) {
        return;
    }
    auto* loaded = engine::Resources::Load<ResLibraryAsset>(kLibraryName);
    if (loaded == nullptr) {
        return; // tried again next time
    }
    libSet = engine::Ref<ResLibraryAsset>(loaded);
    fontStyles = loaded->getFontMap();
    fontStyleNames = loaded->getFontNames();
    buttonStyles = loaded->getButtonMap();
    buttonStyleNames = loaded->getButtonNames();
}

void ResLibrary::Awake() {
    // A check that is set and fails makes the element inert: it loads, translates and styles
    // nothing here, and m_inert keeps Update from following the button.
    if (packageDataCheck && !packageDataCheck()) {
        m_inert = true;
        return;
    }
    init();
    if (GetComponent<engine::Text>() != nullptr) {
        // Every space is removed, not only those at the ends, so "shop title" is looked up as
        // "shoptitle". The cleaned key stays in the field. Translation does not depend on
        // runTimeEnable.
        std::erase(languageKey, ' ');
        Translate();
    }
    if (runTimeEnable) {
        applyFontStyle(false);
    }
    engine::Button* button = GetComponent<engine::Button>();
    m_button = engine::Ref<engine::Button>(button);
    if (button == nullptr) {
        return;
    }
    // The starting state is recorded here so that the first Update sees no change and does not
    // apply the style again.
    m_buttonInteractable = button->interactable();
    if (runTimeEnable) {
        applyButtonStyle(true);
        changeNormalState(normalSelect);
    }
}

void ResLibrary::Translate() {
    LuaManager* lua = mainLua.Get();
    // Without a key or an open script state the text stays as it is, and no error is logged.
    if (languageKey.empty() || lua == nullptr || !lua->IsOpen()) {
        return;
    }
    auto fail = [&](const std::string& why) {
        engine::Log::Error("Failed to translate '{}' for '{}': {}", languageKey,
                           gameObject()->GetName(), why);
    };
    script::LuaFunction lang = lua->Runtime().GetFunction("lang");
    if (!lang) {
        fail("there is no script function 'lang'.");
        return;
    }
    std::vector<script::LuaValue> results;
    // A script error is logged and ends here, so it does not interrupt Awake, which still goes on
    // to apply the styles.
    try {
        results = lang.CallResults(languageKey);
    } catch (const script::LuaException& error) {
        fail(error.Message());
        return;
    }
    // Only the first result counts, and it must really be a string: a number is refused rather
    // than converted.
    if (results.empty() || results[0].GetKind() != script::LuaValue::Kind::String) {
        fail("'lang' returned no string.");
        return;
    }
    if (engine::Text* text = GetComponent<engine::Text>()) {
        text->text = results[0].AsString();
    }
}

void ResLibrary::Update() {
    FollowButton();
}

void ResLibrary::FollowButton() {
    engine::Button* button = m_button.Get();
    // Acts only on a change, so a button that stays enabled or disabled costs one comparison per
    // frame.
    if (m_inert || button == nullptr || button->interactable() == m_buttonInteractable) {
        return;
    }
    // Recorded even while runTimeEnable is off, so that switching it on later does not replay an
    // old change.
    m_buttonInteractable = button->interactable();
    if (runTimeEnable) {
        applyButtonStyle(true);
    }
}

void ResLibrary::applyFontStyle(bool runTime) {
    if (GetComponent<engine::Text>() == nullptr) {
        return;
    }
    // A name that the library lacks leaves the text as it is.
    if (auto it = fontStyles.find(fontStyle); it != fontStyles.end()) {
        applyFontStyle(it->second.get(), runTime);
    }
}

namespace {

// The effect component of exactly this type (an Outline is a Shadow too).
template <class Effect>
Effect* ExactEffect(engine::GameObject& go) {
    for (Effect* effect : go.GetComponents<Effect>()) {
        // Comparing the exact type matters when the shadow is looked up: a search for Shadow also
        // returns an Outline, and without this test switching the shadow off could remove the
        // outline.
        if (&effect->GetType() == &Effect::StaticType()) {
            return effect;
        }
    }
    return nullptr;
}

template <class Effect>
void ApplyEffect(engine::GameObject& go, bool use, const glm::vec4& color, glm::vec2 distance) {
    Effect* effect = ExactEffect<Effect>(go);
    // Switching an effect off removes its component, and switching it on reuses the one there, so
    // applying styles repeatedly does not pile up effects.
    if (!use) {
        if (effect != nullptr) {
            engine::Object::DestroyImmediate(effect);
        }
        return;
    }
    if (effect == nullptr) {
        effect = go.AddComponent<Effect>();
    }
    effect->effectColor = color;
    effect->effectDistance = distance;
}

} // namespace

void ResLibrary::applyFontStyle(const GameFontStyle* style, bool) {
    engine::Text* text = GetComponent<engine::Text>();
    if (text == nullptr || style == nullptr) {
        return;
    }
    // A live font asset takes precedence; the name is used only when there is none.
    if (const engine::FontAsset* font = style->fontFamily.Get()) {
        text->SetFontAsset(*font);
    } else {
        text->font = style->fontName;
    }
    text->fontStyle = style->fontStyle;
    text->fontSize = style->fontSize;
    text->color = style->fontColor;
    // Shadow and outline are settled separately, so a style may use both, either or neither.
    ApplyEffect<engine::Shadow>(*gameObject(), style->useShadow, style->shadowColor,
                                style->shadowDistance);
    ApplyEffect<engine::Outline>(*gameObject(), style->useOutline, style->outlineColor,
                                 style->outlineDistance);
}

void ResLibrary::changeFontStyle(const std::string& styleName) {
    // The fontStyle field keeps its value, so the change lasts only until the element's own style
    // is applied again.
    if (auto it = fontStyles.find(styleName); it != fontStyles.end()) {
        applyFontStyle(it->second.get(), true);
    }
}

void ResLibrary::changeFontStyle(const GameFontStyle* style) {
    applyFontStyle(style, true);
}

void ResLibrary::applyButtonStyle(bool runTime) {
    if (GetComponent<engine::Button>() == nullptr) {
        return;
    }
    if (auto it = buttonStyles.find(buttonStyle); it != buttonStyles.end()) {
        applyButtonStyle(it->second.get(), runTime);
    }
}

void ResLibrary::applyButtonStyle(const GameButtonStyle* style, bool runTime) {
    engine::Button* button = GetComponent<engine::Button>();
    if (button == nullptr || style == nullptr) {
        return;
    }
    // The full setup of image, transition and click scale is done only when not at run time. At
    // run time just the parts that follow the button's state are refreshed: the normal sprite and
    // the label.
    if (!runTime) {
        if (engine::Image* image = GetComponent<engine::Image>()) {
            image->sprite = style->spriteNormal;
            image->type = engine::ImageType::Simple;
            image->SetNativeSize();
        }
        // Clearing the whole state first drops the sprites set for other states, so only the
        // disabled one remains.
        button->spriteState = {};
        button->spriteState.disabledSprite = style->spriteDisable;
        button->SetTransition(engine::Transition::SpriteSwap);
        ButtonScale* scale = GetComponent<ButtonScale>();
        // Adds or removes the component only when it differs from what the style asks for, so an
        // existing ButtonScale is kept.
        if (style->useClickScale && scale == nullptr) {
            gameObject()->AddComponent<ButtonScale>();
        } else if (!style->useClickScale && scale != nullptr) {
            engine::Object::DestroyImmediate(scale);
        }
    }
    // Comes after the block above because it may replace spriteNormal with the sprite of the
    // element's selected state. If that state has no sprite, the image stays as it was.
    changeNormalState(style, normalSelect);
    engine::Text* label = buttonText.Get();
    if (label == nullptr) {
        return;
    }
    // The label is styled through a ResLibrary of its own, added when missing, so that it shares
    // the font code above.
    auto* labelLibrary = label->GetComponent<ResLibrary>();
    if (labelLibrary == nullptr) {
        labelLibrary = label->gameObject()->AddComponent<ResLibrary>();
    }
    // With this off, the label's library does not restyle itself from its own fontStyle name,
    // which leaves the choice to the button.
    labelLibrary->runTimeEnable = false;
    const GameFontStylePtr& labelStyle =
        button->interactable() ? style->normalFontStyle : style->disabledFontStyle;
    // A button style without a font for this state leaves the label's font alone, but the spacing,
    // size limits and rectangle below are still applied.
    if (labelStyle) {
        labelLibrary->applyFontStyle(labelStyle.get(), runTime);
    }
    label->lineSpacing = style->textLineSpacing;
    label->resizeTextForBestFit = style->textBestFit;
    label->resizeTextMinSize = style->textMinSize;
    label->resizeTextMaxSize = style->textMaxSize;
    if (auto* rect = label->GetComponent<engine::RectTransform>()) {
        rect->SetAnchorMin(style->textAnchorMin);
        rect->SetAnchorMax(style->textAnchorMax);
        rect->SetOffsetMin(style->textOffsetMin);
        rect->SetOffsetMax(style->textOffsetMax);
    }
}

void ResLibrary::changeNormalState(int state) {
    // The state is not stored, so the next applyButtonStyle goes back to normalSelect.
    if (auto it = buttonStyles.find(buttonStyle); it != buttonStyles.end()) {
        changeNormalState(it->second.get(), state);
    }
}

void ResLibrary::changeNormalState(const GameButtonStyle* style, int state) {
    // With three sprites the valid states are 0 to 2; -1 or 3 changes nothing. The cast to int
    // keeps the comparison signed.
    if (style == nullptr || state < 0 || state >= int(style->normalStates.size())) {
        return;
    }
    const engine::Ref<engine::SpriteAsset>& sprite = style->normalStates[size_t(state)];
    if (!sprite) {
        return;
    }
    if (engine::Image* image = GetComponent<engine::Image>()) {
        image->sprite = sprite;
    }
}

} // namespace host
