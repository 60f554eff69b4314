#pragma once
// Script bindings of host/services: AndroidPlugins, Cstolua.IAPManager, the SoundManager and the
// outside services and device utilities of the scripts (Facebook, attribution, focus notices,
// Play Games, Tools, FormatMoney, TestManager).

namespace script {
class Bindings;
}

namespace host {

void BindServices(script::Bindings& bindings);

} // namespace host
