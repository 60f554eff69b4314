#pragma once
// The one place where the host's script-facing classes join the script bindings. Each class keeps
// its Bind* function next to its code; this calls them all. The app and --run-lua call it once
// before the first script state opens.

namespace script {
class Bindings;
}

namespace host {

// Idempotent per Bindings object.
void BindScriptClasses(script::Bindings& bindings);
// The process's global bindings, which every new script state installs.
void BindScriptClasses();

} // namespace host
