#pragma once
// The engine types scripts build and drive scenes with, under their plain names: Object,
// GameObject, Component, Behaviour, Transform, RectTransform, Time and Debug. Components are
// found and added by type name ("RectTransform", "Image").

#include "script/binding.h"

namespace script {

void BindEngine(Bindings& bindings);
// The UI widgets scripts drive (texts, images, buttons, sliders, canvas groups); BindEngine calls
// it.
void BindUi(Bindings& bindings);

} // namespace script
