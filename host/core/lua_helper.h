#pragma once
// How scripts reach the managers they may use: each lookup goes through the facade under the
// manager's registration name and yields null when nothing is registered.

#include "engine/core/component.h"

namespace host {

class NetworkManager;
class PanelManager;
class SoundManager;

struct LuaHelper {
    static PanelManager* GetPanelManager();
    // The asset bundle manager, typed by its own folder.
    static engine::Component* GetResManager();
    static NetworkManager* GetNetManager();
    static SoundManager* GetSoundManager();
};

} // namespace host
