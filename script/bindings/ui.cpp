// RectTransform and the UI widgets that game scripts drive: texts, images, buttons and their
// click, sliders, canvas groups, canvases, scroll views and the shadow and outline effects. A
// widget's event reaches scripts through a small handle that names the widget weakly, so a script
// that keeps `button.onClick` after the button is gone gets an error, never a dangling listener
// list.

#include <memory>
#include <string>

#include <fmt/format.h>

#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "engine/ui/slider.h"
#include "script/bindings/engine_bindings.h"
#include "script/lua_api.h"
#include "script/value_types.h"

namespace script {
namespace {

using engine::Button;
using engine::Canvas;
using engine::CanvasGroup;
using engine::Graphic;
using engine::Image;
using engine::RectTransform;
using engine::ScrollRect;
using engine::Slider;
using engine::Text;

// Registers the UI components with the script bindings, so that script reads and writes land on
// the live C++ widgets through members, accessors or small lambdas. Colors are converted by value
// in both directions. Events take a longer path: reading onClick or onValueChanged calls EventOf,
// which makes a WidgetEvent, and the methods that BindWidgetEvent gave that class find the widget
// again through Target on each call. Within BindEngineUi, Graphic, Selectable and Shadow are
// registered ahead of the classes that name them as base.
Color ToColor(const glm::vec4& c) {
    return {c.r, c.g, c.b, c.a};
}
// The four components pass through unclamped, so a script can store values outside 0 to 1.
glm::vec4 FromColor(const Color& c) {
    return {c.r, c.g, c.b, c.a};
}

// `widget.event` for scripts: the widget, weakly, and which of its listener lists.
template <class Owner, class List>
struct WidgetEvent {
    // Target resolves this again on every use, so a handle kept by a script never extends the
    // widget's life.
    engine::Ref<Owner> owner;
    // A pointer to member, so it stays meaningful without an object and is applied only once the
    // owner is known to be alive. EventOf must fill it in: applying the null default would be
    // undefined behaviour.
    List Owner::*list = nullptr;
    // Not copied, so the text must outlive every handle; the callers pass string literals.
    const char* name = ""; // "Button.onClick"

    // The reference points into the widget itself, so use it within the same statement and don't
    // store it. The error is thrown before the member pointer is applied, so a dead owner's memory
    // is never touched.
    List& Target() const {
        Owner* alive = owner.Get();
        if (alive == nullptr) {
            throw ScriptError(fmt::format("Failed to use '{}': the {} object has been destroyed.",
                                          name, Owner::StaticType().name));
        }
        return alive->*list;
    }
};

// Same function, same listener: the key is the function's identity in the state.
const void* KeyOf(const LuaFunction& function) {
    lua_State* L = function.State();
    if (L == nullptr) {
        return nullptr; // nil, or a state closing under the running script
    }
    // The push and the pop must balance, since this runs in the middle of a script's call. The
    // address identifies one closure, not its source text: passing the same variable to
    // AddListener and RemoveListener gives equal keys, while writing the same function expression
    // out twice gives two closures and two keys.
    function.Push(L);
    const void* key = lua_topointer(L, -1);
    lua_pop(L, 1);
    return key;
}

// The event handle's class: listeners are script functions called with the event's arguments.
template <class Owner, class List, class... A>
void BindWidgetEvent(Bindings& bindings, std::string_view className, ParameterNames invokeNames) {
    using Event = WidgetEvent<Owner, List>;
    // Each pair of Owner and List is a C++ type of its own, hence one class name per call. A holds
    // the event's argument types: none for a button click, one glm::vec2 for a scroll. The same
    // pack shapes both the listener call and Invoke.
    bindings.Class<Event>(className)
        .Method("AddListener",
                [](Event& event, LuaFunction function) {
                    // Taken before the lambda is built, because the capture moves function away.
                    // Computed inside the argument list, the key could be read from an already
                    // emptied function, as C++ leaves the order of arguments open.
                    const void* key = KeyOf(function);
                    event.Target().AddListener(
                        [function = std::move(function)](A... args) { function.Call(args...); },
                        key);
                },
                {"listener"})
        .Method("RemoveListener",
                [](Event& event, LuaFunction function) {
                    // The key is worked out again from the function passed in, so scripts need no
                    // token from AddListener to remove a listener.
                    event.Target().RemoveListenerByKey(KeyOf(function));
                },
                {"listener"})
        .Method("RemoveAllListeners", [](Event& event) { event.Target().RemoveAllListeners(); })
        .Method(
            "Invoke", [](Event& event, A... args) { event.Target().Invoke(args...); }, invokeNames);
}

// Every read of the property makes a new handle. Two handles for the same button are separate
// objects, yet they work on the same list, so a listener added through one can be removed through
// the other.
template <class Owner, class List>
std::shared_ptr<WidgetEvent<Owner, List>> EventOf(Owner& owner, List Owner::*list,
                                                  const char* name) {
    // The braces build the aggregate first and make_shared then moves it in; before C++20
    // make_shared can't initialize an aggregate from separate arguments.
    return std::make_shared<WidgetEvent<Owner, List>>(
        WidgetEvent<Owner, List>{engine::Ref<Owner>(&owner), list, name});
}

} // namespace

void BindEngineUi(Bindings& bindings) {
    // Every property here has a getter and a setter and none is bound as a bare field, so script
    // writes run the same setters as C++ callers.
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

    // The getter returns a copy, so changing one channel of the result leaves the widget as it
    // was. To fade a graphic, read color, change a, then assign the whole color back.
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

    // The lambda returns nothing, so scripts get no result from SetNativeSize.
    bindings.Class<Image>("Image")
        .Base<Graphic>()
        .Field("sprite", &Image::sprite)
        .Field("fillAmount", &Image::fillAmount)
        .Method("SetNativeSize", [](Image& image) { image.SetNativeSize(); });

    // The list type must be exactly that of Button::onClick: EventOf deduces its handle type from
    // the member, and a handle of another type would have no class bound here.
    BindWidgetEvent<Button, Button::ButtonClickedEvent>(bindings, "ButtonClickedEvent", {});

    bindings.Class<engine::Selectable>("Selectable")
        .Base<engine::Behaviour>()
        .Property("interactable", &engine::Selectable::interactable,
                  &engine::Selectable::SetInteractable);

    // There is a getter but no setter: scripts change the listeners through the handle and can't
    // replace the list itself.
    bindings.Class<Button>("Button").Base<engine::Selectable>().Property(
        "onClick",
        [](Button& button) { return EventOf(button, &Button::onClick, "Button.onClick"); });

    bindings.Class<Slider>("Slider")
        .Base<engine::Selectable>()
        .Property("value", &Slider::value, &Slider::SetValue)
        .Method("SetValueWithoutNotify", &Slider::SetValueWithoutNotify, {"value"});

    // Unlike Selectable's property of the same name, interactable is a plain field here, so
    // assigning it runs no setter.
    bindings.Class<CanvasGroup>("CanvasGroup")
        .Base<engine::Behaviour>()
        .Field("alpha", &CanvasGroup::alpha)
        .Field("interactable", &CanvasGroup::interactable)
        .Field("blocksRaycasts", &CanvasGroup::blocksRaycasts);

    bindings.Enum<engine::RenderMode>(
        "RenderMode", {{"ScreenSpaceOverlay", engine::RenderMode::ScreenSpaceOverlay},
                       {"ScreenSpaceCamera", engine::RenderMode::ScreenSpaceCamera},
                       {"WorldSpace", engine::RenderMode::WorldSpace}});
    bindings.Class<Canvas>("Canvas")
        .Base<engine::Behaviour>()
        .Field("renderMode", &Canvas::renderMode)
        .Field("worldCamera", &Canvas::worldCamera)
        .Field("planeDistance", &Canvas::planeDistance)
        .Field("overrideSorting", &Canvas::overrideSorting)
        .Field("sortingLayerID", &Canvas::sortingLayerID)
        .Field("sortingOrder", &Canvas::sortingOrder)
        .Property("sortingLayerName", &Canvas::sortingLayerName, &Canvas::SetSortingLayerName)
        .Field("scaleFactor", &Canvas::scaleFactor)
        .Field("referencePixelsPerUnit", &Canvas::referencePixelsPerUnit)
        .Property("isRootCanvas", &Canvas::isRootCanvas)
        .Property("rootCanvas", &Canvas::rootCanvas);

    using Movement = ScrollRect::MovementType;
    bindings.Enum<Movement>("ScrollRect.MovementType", {{"Unrestricted", Movement::Unrestricted},
                                                        {"Elastic", Movement::Elastic},
                                                        {"Clamped", Movement::Clamped}});
    // Invoke only calls the listeners with the given position; it doesn't move the scroll view.
    BindWidgetEvent<ScrollRect, engine::CallbackList<glm::vec2>, glm::vec2>(
        bindings, "ScrollRectEvent", {"position"});
    bindings.Class<ScrollRect>("ScrollRect")
        .Base<engine::Behaviour>()
        .Field("content", &ScrollRect::content)
        .Field("viewport", &ScrollRect::viewport)
        .Field("horizontal", &ScrollRect::horizontal)
        .Field("vertical", &ScrollRect::vertical)
        .Field("movementType", &ScrollRect::movementType)
        .Field("elasticity", &ScrollRect::elasticity)
        .Field("inertia", &ScrollRect::inertia)
        .Field("decelerationRate", &ScrollRect::decelerationRate)
        .Field("scrollSensitivity", &ScrollRect::scrollSensitivity)
        .Field("velocity", &ScrollRect::velocity)
        .Property("normalizedPosition", &ScrollRect::normalizedPosition,
                  &ScrollRect::SetNormalizedPosition)
        .Property("horizontalNormalizedPosition", &ScrollRect::horizontalNormalizedPosition,
                  &ScrollRect::SetHorizontalNormalizedPosition)
        .Property("verticalNormalizedPosition", &ScrollRect::verticalNormalizedPosition,
                  &ScrollRect::SetVerticalNormalizedPosition)
        .Method("StopMovement", &ScrollRect::StopMovement)
        .Property("onValueChanged", [](ScrollRect& scroll) {
            // A handle used after its scroll view is destroyed fails with a text that starts
            // "Failed to use 'ScrollRect.onValueChanged'".
            return EventOf(scroll, &ScrollRect::onValueChanged, "ScrollRect.onValueChanged");
        });

    bindings.Class<engine::Shadow>("Shadow")
        .Base<engine::Behaviour>()
        .Property(
            "effectColor", [](engine::Shadow& s) { return ToColor(s.effectColor); },
            [](engine::Shadow& s, Color c) { s.effectColor = FromColor(c); })
        .Field("effectDistance", &engine::Shadow::effectDistance)
        .Field("useGraphicAlpha", &engine::Shadow::useGraphicAlpha);
    // Adds no members but still needs its own entry: ResolvePush falls back to the static type's
    // class when the dynamic type isn't bound, so an outline passed as a Shadow would appear to
    // scripts as a plain Shadow.
    bindings.Class<engine::Outline>("Outline").Base<engine::Shadow>();
}

} // namespace script
