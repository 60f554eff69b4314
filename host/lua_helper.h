#pragma once
// How scripts reach the managers they may use: each lookup goes through the facade under the
// manager's registration name and yields null when nothing is registered.

namespace script {
class Bindings;
}

namespace host {

class NetworkManager;
class PanelManager;
class ResourceManager;
class SoundManager;

struct LuaHelper {
    static PanelManager* GetPanelManager();
    static ResourceManager* GetResManager();
    static NetworkManager* GetNetManager();
    static SoundManager* GetSoundManager();
};

void BindLuaHelper(script::Bindings& bindings);

} // namespace host
