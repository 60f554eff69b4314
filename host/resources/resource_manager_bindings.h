#pragma once
// Exports ResourceManager to scripts under its own name with its script-callable members.

namespace script {
class Bindings;
}

namespace host {

void BindResourceManager(script::Bindings& bindings);

} // namespace host
