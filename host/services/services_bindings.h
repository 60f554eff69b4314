#pragma once
// Script bindings of host/services: AndroidPlugins, Cstolua.IAPManager and the SoundManager.

namespace script {
class Bindings;
}

namespace host {

void BindServices(script::Bindings& bindings);

} // namespace host
