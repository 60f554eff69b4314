#pragma once
// Script bindings of host/scripthost: the TimerManager, Util and the script behaviours
// (LuaBehaviour, MyLuaBehaviour with its NodePair, LuaComponent).

namespace script {
class Bindings;
}

namespace host {

void BindScriptHost(script::Bindings& bindings);

} // namespace host
