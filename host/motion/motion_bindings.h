#pragma once
// Script bindings of host/motion: the tween enumerations, XTween and XSequence, GameTween, and the
// tweening library's own Tween and Tweening.

namespace script {
class Bindings;
}

namespace host {

void BindMotion(script::Bindings& bindings);

} // namespace host
