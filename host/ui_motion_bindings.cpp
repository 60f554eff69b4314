// ButtonScale's script surface holds tween handles, so it is bound here, where the UI and the
// motion folders meet.

#include "host/ui_motion_bindings.h"

#include <exception>
#include <memory>

#include "engine/log.h"
#include "host/motion/x_tween.h"
#include "host/services/android_plugins.h"
#include "host/ui/buttons.h"
#include "host/ui/res_library.h"
#include "script/binding.h"

namespace host {

namespace {

std::shared_ptr<XTween> HandleOf(const tween::TweenRef& ref) {
    tween::Tween* live = ref.Get();
    return live != nullptr ? std::make_shared<XTween>(live) : nullptr;
}

} // namespace

void BindUiMotion(script::Bindings& b) {
    using S = ButtonScale;
    b.Class<S>("ButtonScale")
        .Base<engine::Behaviour>()
        .Method("OnPointerDown", &S::OnPointerDown, {"eventData"})
        .Method("OnPointerUp", &S::OnPointerUp, {"eventData"})
        .Method("OnPointerClick", &S::OnPointerClick, {"eventData"})
        .Field("onPointerDown", &S::onPointerDown)
        .Field("onPointerUp", &S::onPointerUp)
        .Field("onPointerClick", &S::onPointerClick)
        .Property(
            "tweenDown", [](S& self) { return HandleOf(self.tweenDown); },
            [](S& self, XTween* handle) {
                self.tweenDown = handle ? handle->tween : tween::TweenRef();
            })
        .Property(
            "tweenUp", [](S& self) { return HandleOf(self.tweenUp); },
            [](S& self, XTween* handle) {
                self.tweenUp = handle ? handle->tween : tween::TweenRef();
            });

    // Styled elements stay inert unless the package data is in order: the launch's own check,
    // which fails as well when there is no Android layer to ask.
    ResLibrary::packageDataCheck = [] {
        try {
            return AndroidPlugins::checkObbFile();
        } catch (const std::exception& error) {
            engine::Log::Error("Failed to check the package data for a styled element: {}",
                               error.what());
            return false;
        }
    };
}

} // namespace host
