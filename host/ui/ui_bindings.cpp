#include "host/ui/ui_bindings.h"

#include "host/ui/panel_manager.h"
#include "script/binding.h"

namespace host {

void BindHostUi(script::Bindings& b) {
    b.Class<PanelManager>("PanelManager")
        .Base<engine::Behaviour>()
        .Method("CreatePanel",
                [](PanelManager& self, const std::string& name) { return self.CreatePanel(name); },
                {"name"})
        .Method("AddPanel",
                [](PanelManager& self, const std::string& name, engine::GameObject* panel) {
                    self.AddPanel(name, panel);
                },
                {"name", "panel"})
        .Method("GetPanel",
                [](PanelManager& self, const std::string& name) { return self.GetPanel(name); },
                {"name"})
        .Method("ShowPanel",
                [](PanelManager& self, const std::string& name) { return self.ShowPanel(name); },
                {"name"})
        .Method("HidePanel",
                [](PanelManager& self, const std::string& name) { return self.HidePanel(name); },
                {"name"})
        .Method("ClosePanel",
                [](PanelManager& self, const std::string& name) { return self.ClosePanel(name); },
                {"name"});
}

} // namespace host
