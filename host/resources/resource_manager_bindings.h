#pragma once
// Exports the ResourceManager and the ObjectPoolManager to scripts under their own names with
// their script-callable members.

namespace script {
class Bindings;
}

namespace host {

void BindResourceManager(script::Bindings& bindings);

} // namespace host
