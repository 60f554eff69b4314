#pragma once
// Script bindings of host/core: AppConst and PackageConfig.

namespace script {
class Bindings;
}

namespace host {

void BindCore(script::Bindings& bindings);

} // namespace host
