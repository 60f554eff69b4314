#pragma once
// The kinds of object that GameTween.DOColor and DOFade animate, in the order they are tested: the
// first kind the object is (or derives from) makes the tween. Each row names its place in that
// order, so that a kind added later lands where it belongs without the table being edited:
//
//   DOColor  1 camera (background)   2 light          3 material (main colour "_Color")
//            4 sprite renderer       5 UI graphic     6 outline effect (effect colour)
//   DOFade   1 audio source (volume) 2 material       3 sprite renderer
//            4 canvas group          5 UI graphic     6 outline effect
//
// Every row above is built in; AddColorKind / AddFadeKind add more at their places.

#include <functional>

#include <glm/vec4.hpp>

#include "engine/core/object.h"
#include "tween/tween.h"

namespace host::tween_kinds {

enum ColorOrder {
    kCamera = 1,
    kLight = 2,
    kMaterial = 3,
    kSpriteRenderer = 4,
    kGraphic = 5,
    kOutline = 6
};
enum FadeOrder {
    kAudioSource = 1,
    kFadeMaterial = 2,
    kFadeSpriteRenderer = 3,
    kCanvasGroup = 4,
    kFadeGraphic = 5,
    kFadeOutline = 6
};

// A tween of the object (of the row's kind) to the value over the duration.
using ColorMaker = std::function<tween::Tween*(engine::Object&, glm::vec4 to, float duration)>;
using FadeMaker = std::function<tween::Tween*(engine::Object&, float to, float duration)>;

// Adds a row at `order` (rows of one order keep the order they were added in).
void AddColorKind(int order, const engine::TypeInfo& type, ColorMaker make);
void AddFadeKind(int order, const engine::TypeInfo& type, FadeMaker make);

// The tween of the first row the object's kind matches; nullptr when none does.
tween::Tween* MakeColor(engine::Object& object, glm::vec4 to, float duration);
tween::Tween* MakeFade(engine::Object& object, float to, float duration);

} // namespace host::tween_kinds
