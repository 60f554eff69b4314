#pragma once
// Script bindings of host/ui: the PanelManager, Cstolua.ChangeLayer, PointAni and
// TextAnimationEx; the other helpers work by themselves once placed.

namespace script {
class Bindings;
}

namespace host {

void BindHostUi(script::Bindings& bindings);

} // namespace host
