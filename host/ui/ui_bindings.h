#pragma once
// Script bindings of host/ui: the PanelManager, the scroll lists with Padding and Axis,
// RedDotControl, Cstolua.ChangeLayer, PointAni and TextAnimationEx; the other helpers (the guide
// and the masks among them) work by themselves once placed.

namespace script {
class Bindings;
}

namespace host {

void BindHostUi(script::Bindings& bindings);

} // namespace host
