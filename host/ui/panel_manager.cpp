/*
 * Keeps a registry from names to scene objects, through which panels are created, shown, hidden
 * and closed. The lookups go through GetPanel, which also drops entries whose object has been
 * destroyed elsewhere, so the other methods never act on a dead panel.
 */
#include "host/ui/panel_manager.h"

namespace host {

VANTROK_REGISTER_TYPE(PanelManager) {
    type.Field("parent", &PanelManager::parent);
}

engine::GameObject* PanelManager::CreatePanel(const std::string& name) {
    // An existing panel comes back as it is, still hidden if it was hidden.
    if (engine::GameObject* existing = GetPanel(name)) {
        return existing;
    }
    engine::GameObject* panel = engine::GameObject::Create(name);
    if (engine::GameObject* under = parent.Get()) {
        panel->SetParent(under, false);
    }
    m_panels[name] = panel;
    return panel;
}

void PanelManager::AddPanel(const std::string& name, engine::GameObject* panel) {
    // A null panel is ignored and leaves the current entry in place. Replacing an entry does not
    // destroy the earlier object.
    if (panel != nullptr) {
        m_panels[name] = panel;
    }
}

engine::GameObject* PanelManager::GetPanel(const std::string& name) {
    auto it = m_panels.find(name);
    if (it == m_panels.end()) {
        return nullptr;
    }
    if (!it->second) {
        m_panels.erase(it);
        return nullptr;
    }
    return it->second.Get();
}

bool PanelManager::ShowPanel(const std::string& name) {
    engine::GameObject* panel = GetPanel(name);
    if (panel != nullptr) {
        panel->SetActive(true);
    }
    return panel != nullptr;
}

bool PanelManager::HidePanel(const std::string& name) {
    engine::GameObject* panel = GetPanel(name);
    if (panel != nullptr) {
        panel->SetActive(false);
    }
    return panel != nullptr;
}

bool PanelManager::ClosePanel(const std::string& name) {
    engine::GameObject* panel = GetPanel(name);
    if (panel == nullptr) {
        return false;
    }
    // Forgetting the name first frees it at once: a CreatePanel that follows makes a new object
    // instead of finding this one.
    m_panels.erase(name);
    engine::Object::Destroy(panel);
    return true;
}

} // namespace host
