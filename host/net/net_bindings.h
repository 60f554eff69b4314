#pragma once
// Script bindings of host/net: ByteBuffer and the NetworkManager.

namespace script {
class Bindings;
}

namespace host {

void BindNet(script::Bindings& bindings);

} // namespace host
