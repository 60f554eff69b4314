#pragma once
// The script surface of UI classes that reach into other folders: ButtonScale's tween handles,
// and the package data check of styled elements.

namespace script {
class Bindings;
}

namespace host {

void BindUiMotion(script::Bindings& bindings);

} // namespace host
