#pragma once
// Script bindings of host/scripthost: the TimerManager and Util.

namespace script {
class Bindings;
}

namespace host {

void BindScriptHost(script::Bindings& bindings);

} // namespace host
