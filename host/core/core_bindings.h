#pragma once
// Script bindings of host/core: ByteBuffer, the managers scripts use, LuaHelper, AppConst,
// PackageConfig and Util.

namespace script {
class Bindings;
}

namespace host {

void BindCoreClasses(script::Bindings& bindings);

} // namespace host
