/*
 * Finds the tween that changes an object's colour or opacity from the object's type at run time.
 * Two tables, one for colours and one for fades, hold rows sorted by order, each with a type and a
 * function that makes the tween. A request walks its table from the front and uses the first row
 * whose type fits, giving null if none does. Further kinds can be added at a chosen place, and
 * requests made after that see them.
 */
#include "host/motion/tween_kinds.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/assets/asset_types.h"
#include "engine/audio/audio_source.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "tween/shortcuts.h"

namespace host::tween_kinds {

namespace {

// The type is held by address and not owned, so it has to live as long as the table. The maker may
// rely on the object being of that type, since Make tests it first.
template <class Maker>
struct Row {
    int order;
    const engine::TypeInfo* type;
    Maker make;
};

tween::TweenManager& Tweens() {
    return tween::TweenManager::Default();
}

// The table is built at the first call and not at program start. Its rows are not sorted here, so
// they must be listed by rising order for the search in Add to work.
std::vector<Row<ColorMaker>>& ColorRows() {
    static std::vector<Row<ColorMaker>> rows = {
        {kCamera, &engine::Camera::StaticType(),
         [](engine::Object& o, glm::vec4 to, float d) {
             // The unchecked cast relies on the IsA test in Make, so a row's cast must name the
             // same type as the row or a base of it.
             return tween::shortcuts::BackgroundColor(Tweens(), static_cast<engine::Camera&>(o), to,
                                                      d);
         }},
        {kLight, &engine::Light::StaticType(),
         [](engine::Object& o, glm::vec4 to, float d) {
             return tween::shortcuts::Color(Tweens(), static_cast<engine::Light&>(o), to, d);
         }},
        {kMaterial, &engine::Material::StaticType(),
         [](engine::Object& o, glm::vec4 to, float d) {
             return tween::shortcuts::Color(Tweens(), static_cast<engine::Material&>(o), to, d);
         }},
        {kSpriteRenderer, &engine::SpriteRenderer::StaticType(),
         [](engine::Object& o, glm::vec4 to, float d) {
             return tween::shortcuts::Color(Tweens(), static_cast<engine::SpriteRenderer&>(o), to,
                                            d);
         }},
        {kGraphic, &engine::Graphic::StaticType(),
         [](engine::Object& o, glm::vec4 to, float d) {
             return tween::shortcuts::Color(Tweens(), static_cast<engine::Graphic&>(o), to, d);
         }},
        {kOutline, &engine::Outline::StaticType(),
         [](engine::Object& o, glm::vec4 to, float d) {
             return tween::shortcuts::EffectColor(Tweens(), static_cast<engine::Outline&>(o), to,
                                                  d);
         }},
    };
    return rows;
}

// Fades have order constants of their own, such as kFadeMaterial beside kMaterial, so a place in
// one table says nothing about the other.
std::vector<Row<FadeMaker>>& FadeRows() {
    static std::vector<Row<FadeMaker>> rows = {
        {kAudioSource, &engine::AudioSource::StaticType(),
         [](engine::Object& o, float to, float d) {
             return tween::shortcuts::Fade(Tweens(), static_cast<engine::AudioSource&>(o), to, d);
         }},
        {kFadeMaterial, &engine::Material::StaticType(),
         [](engine::Object& o, float to, float d) {
             return tween::shortcuts::Fade(Tweens(), static_cast<engine::Material&>(o), to, d);
         }},
        {kFadeSpriteRenderer, &engine::SpriteRenderer::StaticType(),
         [](engine::Object& o, float to, float d) {
             return tween::shortcuts::Fade(Tweens(), static_cast<engine::SpriteRenderer&>(o), to,
                                           d);
         }},
        {kCanvasGroup, &engine::CanvasGroup::StaticType(),
         [](engine::Object& o, float to, float d) {
             return tween::shortcuts::Fade(Tweens(), static_cast<engine::CanvasGroup&>(o), to, d);
         }},
        {kFadeGraphic, &engine::Graphic::StaticType(),
         [](engine::Object& o, float to, float d) {
             return tween::shortcuts::Fade(Tweens(), static_cast<engine::Graphic&>(o), to, d);
         }},
        {kFadeOutline, &engine::Outline::StaticType(),
         [](engine::Object& o, float to, float d) {
             return tween::shortcuts::EffectFade(Tweens(), static_cast<engine::Outline&>(o), to, d);
         }},
    };
    return rows;
}

template <class Maker>
void Add(std::vector<Row<Maker>>& rows, int order, const engine::TypeInfo& type, Maker make) {
    // Finds the first row with a greater order, so a new row goes behind those of equal order.
    // With orders 10, 20, 20 and 30, another 20 goes in just before the 30.
    auto after = std::upper_bound(rows.begin(), rows.end(), order,
                                  [](int o, const Row<Maker>& row) { return o < row.order; });
    rows.insert(after, Row<Maker>{order, &type, std::move(make)});
}

template <class Maker, class Value>
tween::Tween* Make(const std::vector<Row<Maker>>& rows, engine::Object& object, Value to,
                   float duration) {
    for (const Row<Maker>& row : rows) {
        // IsA also accepts derived types and the first match wins. A derived type that needs its
        // own tween must therefore stand before the row of its base, or the base's maker takes it.
        if (object.IsA(*row.type)) {
            return row.make(object, to, duration);
        }
    }
    // No row fits this object, and no tween is made; callers have to test for null.
    return nullptr;
}

} // namespace

// A type already in the table is not replaced. The row that comes first is used, so overriding a
// built-in kind takes a smaller order than its own.
void AddColorKind(int order, const engine::TypeInfo& type, ColorMaker make) {
    Add(ColorRows(), order, type, std::move(make));
}

void AddFadeKind(int order, const engine::TypeInfo& type, FadeMaker make) {
    Add(FadeRows(), order, type, std::move(make));
}

// The target goes to the maker unchanged, alpha included, while MakeFade below passes a single
// number to the fade table.
tween::Tween* MakeColor(engine::Object& object, glm::vec4 to, float duration) {
    return Make(ColorRows(), object, to, duration);
}

tween::Tween* MakeFade(engine::Object& object, float to, float duration) {
    return Make(FadeRows(), object, to, duration);
}

} // namespace host::tween_kinds
