#pragma once
// The named manager "PanelManager": the scripts' UI panels by name. A panel is any scene
// object; the manager creates, finds, shows, hides and closes them by the name they were
// registered under. Panels it creates go under `parent` (a root object when unset).

#include <map>
#include <string>

#include "engine/core/game_object.h"
#include "host/core/base.h"

namespace host {

class PanelManager : public Manager {
    VANTROK_OBJECT(PanelManager, Manager)
    engine::Ref<engine::GameObject> parent;

    // The panel registered under `name`, or a new empty object of that name.
    engine::GameObject* CreatePanel(const std::string& name);
    // Registers an existing object; a panel already registered under the name is replaced.
    void AddPanel(const std::string& name, engine::GameObject* panel);
    // Null when none is registered or it was destroyed.
    engine::GameObject* GetPanel(const std::string& name);
    // False when there is no such panel.
    bool ShowPanel(const std::string& name);
    bool HidePanel(const std::string& name);
    // Destroys the panel and forgets it.
    bool ClosePanel(const std::string& name);

private:
    std::map<std::string, engine::Ref<engine::GameObject>> m_panels;
};

} // namespace host
