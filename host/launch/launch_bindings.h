#pragma once

namespace script {
class Bindings;
}

namespace host {

// GameManager and DevelopModeController for scripts; also makes sure that the launch's scene
// components (created by name from scene files) are registered.
void BindLaunch(script::Bindings& bindings);

} // namespace host
