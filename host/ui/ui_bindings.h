#pragma once
// Script bindings of host/ui: the PanelManager.

namespace script {
class Bindings;
}

namespace host {

void BindHostUi(script::Bindings& bindings);

} // namespace host
