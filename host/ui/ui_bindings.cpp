#include "host/ui/ui_bindings.h"

#include "host/ui/camera_auto_fit.h"
#include "host/ui/change_layer.h"
#include "host/ui/effect_clip.h"
#include "host/ui/effect_sorting.h"
#include "host/ui/panel_manager.h"
#include "host/ui/point_ani.h"
#include "host/ui/set_hint_item_name_font_size.h"
#include "host/ui/text_animation_ex.h"
#include "script/binding.h"

namespace host {

void BindHostUi(script::Bindings& b) {
    // Placed in scene files and templates, created by name.
    (void)CameraAutoFit::StaticType();
    (void)SetHintItemNameFontSize::StaticType();
    (void)UIEffectSort::StaticType();
    (void)MeshRendererSort::StaticType();
    (void)EffectClip::StaticType();

    b.StaticClass("Cstolua.ChangeLayer")
        .StaticMethod("change", &ChangeLayer::change, {"trans", "targetLayer"});
    b.Class<PointAni>("PointAni")
        .Base<engine::Behaviour>()
        .Field("m_RotateSpace", &PointAni::m_RotateSpace)
        .Field("m_RotateSpeed", &PointAni::m_RotateSpeed);
    b.Class<TextAnimationEx>("TextAnimationEx")
        .Base<engine::Behaviour>()
        .Method("InitComponent", &TextAnimationEx::InitComponent)
        .Method("StarAnim", &TextAnimationEx::StarAnim, {"content", "time", "playEnd"})
        .Method("StopAnim", &TextAnimationEx::StopAnim)
        .Method("PlayAnim", &TextAnimationEx::PlayAnim)
        .Method("OnAnimPlayEnd", &TextAnimationEx::OnAnimPlayEnd);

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
