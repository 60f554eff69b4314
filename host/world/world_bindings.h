#pragma once
// Script bindings of host/world: the city's camera controllers, the level map's drag, the tower
// window's touch and the camera shake.

namespace script {
class Bindings;
}

namespace host {

void BindWorld(script::Bindings& bindings);

} // namespace host
