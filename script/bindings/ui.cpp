// RectTransform and the UI widgets that game scripts drive: texts, images, buttons and their
// click, sliders and canvas groups. A widget's event reaches scripts through a small handle that
// names the widget weakly, so a script that keeps `button.onClick` after the button is gone gets
// an error, never a dangling listener list.

#include <memory>

#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "engine/ui/slider.h"
#include "script/bindings/engine_bindings.h"
#include "script/lua_api.h"
#include "script/value_types.h"

namespace script {
namespace {

using engine::Button;
using engine::CanvasGroup;
using engine::Graphic;
using engine::Image;
using engine::RectTransform;
using engine::Slider;
using engine::Text;

Color ToColor(const glm::vec4& c) {
    return {c.r, c.g, c.b, c.a};
}
glm::vec4 FromColor(const Color& c) {
    return {c.r, c.g, c.b, c.a};
}

// `button.onClick` for scripts.
struct ButtonClickedEvent {
    engine::Ref<Button> button;

    Button& Target() const {
        Button* alive = button.Get();
        if (alive == nullptr) {
            throw ScriptError(
                "Failed to use 'Button.onClick': the Button object has been destroyed.");
        }
        return *alive;
    }
};

// Same function, same listener: the key is the function's identity in the state.
const void* KeyOf(const LuaFunction& function) {
    lua_State* L = function.State();
    if (L == nullptr) {
        return nullptr; // nil, or a state closing under the running script
    }
    function.Push(L);
    const void* key = lua_topointer(L, -1);
    lua_pop(L, 1);
    return key;
}

} // namespace

void BindEngineUi(Bindings& bindings) {
    bindings.Class<RectTransform>("RectTransform")
        .Base<engine::Transform>()
        .Property("anchorMin", &RectTransform::anchorMin, &RectTransform::SetAnchorMin)
        .Property("anchorMax", &RectTransform::anchorMax, &RectTransform::SetAnchorMax)
        .Property("anchoredPosition", &RectTransform::anchoredPosition,
                  &RectTransform::SetAnchoredPosition)
        .Property("anchoredPosition3D", &RectTransform::anchoredPosition3D,
                  &RectTransform::SetAnchoredPosition3D)
        .Property("sizeDelta", &RectTransform::sizeDelta, &RectTransform::SetSizeDelta)
        .Property("pivot", &RectTransform::pivot, &RectTransform::SetPivot)
        .Property("offsetMin", &RectTransform::offsetMin, &RectTransform::SetOffsetMin)
        .Property("offsetMax", &RectTransform::offsetMax, &RectTransform::SetOffsetMax);

    bindings.Class<Graphic>("Graphic")
        .Base<engine::Behaviour>()
        .Property(
            "color", [](Graphic& g) { return ToColor(g.color); },
            [](Graphic& g, Color c) { g.color = FromColor(c); })
        .Field("raycastTarget", &Graphic::raycastTarget);

    bindings.Class<Text>("Text")
        .Base<Graphic>()
        .Field("text", &Text::text)
        .Field("fontSize", &Text::fontSize)
        .Field("font", &Text::font)
        .Field("lineSpacing", &Text::lineSpacing)
        .Field("supportRichText", &Text::supportRichText)
        .Field("resizeTextForBestFit", &Text::resizeTextForBestFit)
        .Property("preferredWidth", &Text::preferredWidth)
        .Property("preferredHeight", &Text::preferredHeight);

    bindings.Class<Image>("Image")
        .Base<Graphic>()
        .Field("sprite", &Image::sprite)
        .Field("fillAmount", &Image::fillAmount)
        .Method("SetNativeSize", [](Image& image) { image.SetNativeSize(); });

    bindings.Class<ButtonClickedEvent>("ButtonClickedEvent")
        .Method("AddListener",
                [](ButtonClickedEvent& event, LuaFunction function) {
                    const void* key = KeyOf(function);
                    event.Target().onClick.AddListener(
                        [function = std::move(function)] { function.Call(); }, key);
                },
                {"listener"})
        .Method("RemoveListener",
                [](ButtonClickedEvent& event, LuaFunction function) {
                    event.Target().onClick.RemoveListenerByKey(KeyOf(function));
                },
                {"listener"})
        .Method("RemoveAllListeners",
                [](ButtonClickedEvent& event) { event.Target().onClick.RemoveAllListeners(); })
        .Method("Invoke", [](ButtonClickedEvent& event) { event.Target().onClick.Invoke(); });

    bindings.Class<engine::Selectable>("Selectable")
        .Base<engine::Behaviour>()
        .Property("interactable", &engine::Selectable::interactable,
                  &engine::Selectable::SetInteractable);

    bindings.Class<Button>("Button").Base<engine::Selectable>().Property(
        "onClick", [](Button& button) {
            return std::make_shared<ButtonClickedEvent>(
                ButtonClickedEvent{engine::Ref<Button>(&button)});
        });

    bindings.Class<Slider>("Slider")
        .Base<engine::Selectable>()
        .Property("value", &Slider::value, &Slider::SetValue)
        .Method("SetValueWithoutNotify", &Slider::SetValueWithoutNotify, {"value"});

    bindings.Class<CanvasGroup>("CanvasGroup")
        .Base<engine::Behaviour>()
        .Field("alpha", &CanvasGroup::alpha)
        .Field("interactable", &CanvasGroup::interactable)
        .Field("blocksRaycasts", &CanvasGroup::blocksRaycasts);
}

} // namespace script
