/*
 * Publishes the host's UI components to scripts. BindHostUi is the entry point: it touches the
 * types that scene files create by name, then registers classes, an enum and static functions,
 * leaving the larger groups to the Bind helpers. A script call arrives in a lambda or member
 * pointer that adapts functions, nil and optional arguments and forwards to the component, which
 * holds the behaviour. Button events reach scripts as handles that look their button up again at
 * each use. HostCalls entries describe the opposite direction, calls the host makes into scripts.
 */
#include "host/ui/ui_bindings.h"

#include <memory>
#include <optional>

#include <fmt/format.h>

#include "engine/core/game_object.h"
#include "engine/ui/event_data.h"
#include "host/ui/buttons.h"
#include "host/ui/camera_auto_fit.h"
#include "host/ui/change_layer.h"
#include "host/ui/drag_event.h"
#include "host/ui/effect_clip.h"
#include "host/ui/effect_sorting.h"
#include "host/ui/event_trigger_listener.h"
#include "host/ui/panel_manager.h"
#include "host/ui/point_ani.h"
#include "host/ui/red_dot_control.h"
#include "host/ui/res_library.h"
#include "host/ui/scroll_pool.h"
#include "host/ui/set_hint_item_name_font_size.h"
#include "host/ui/text_animation_ex.h"
#include "host/ui/ui_masks.h"
#include "host/ui/ui_touch_detect.h"
#include "script/binding.h"
#include "script/lua_api.h"

namespace host {

namespace {

using engine::GameObject;
using script::LuaFunction;
using script::LuaTable;

// `button.onPress` for scripts: the button, weakly, and which of its argument-less events.
struct ButtonEventHandle {
    // Weak, so a script that keeps the handle does not keep the button alive. Owner therefore has
    // to check it at each use.
    engine::Ref<engine::Behaviour> owner;
    // A plain function pointer is enough: the member is a template argument of EventOf, so the
    // lambdas stored here capture nothing.
    engine::CallbackList<>* (*list)(engine::Behaviour&) = nullptr;
    // Fires through the member's declared type, while `list` exposes only its CallbackList<> part.
    void (*invoke)(engine::Behaviour&) = nullptr;
    // A bare pointer quoted in the error text, so it must outlive the handle. The callers in this
    // file pass string literals.
    const char* name = "";

    // Turns the weak reference into a live button or a script error. Both Target and the script's
    // Invoke go through it, so a handle that outlives its button fails with the event's name in
    // the message.
    engine::Behaviour& Owner() const {
        engine::Behaviour* alive = owner.Get();
        if (alive == nullptr) {
            throw script::ScriptError(
                fmt::format("Failed to use '{}': the button has been destroyed.", name));
        }
        return *alive;
    }
    // The reference points into the button and is valid only as long as the button is, so use it
    // at once and do not store it.
    engine::CallbackList<>& Target() const { return *list(Owner()); }
};
using ButtonEventPtr = std::shared_ptr<ButtonEventHandle>;

// Same function, same listener.
const void* KeyOf(const LuaFunction& function) {
    lua_State* L = function.State();
    // A function without a Lua state cannot be pushed, so it gets the null key.
    if (L == nullptr) {
        return nullptr;
    }
    function.Push(L);
    // The address identifies the function object, not its source text. Two separate closures with
    // the same body have different keys, so a script must keep the function it added in order to
    // remove it later.
    const void* key = lua_topointer(L, -1);
    // Balances the Push above, leaving the caller's Lua stack as it was.
    lua_pop(L, 1);
    return key;
}

// Builds a new handle on every property read. Two reads of `button.onPress` give two handles but
// reach the same listeners, because the list stays in the button.
template <class Owner, class List, List Owner::*Member>
ButtonEventPtr EventOf(Owner& owner, const char* name) {
    auto handle = std::make_shared<ButtonEventHandle>();
    handle->owner = engine::Ref<engine::Behaviour>(&owner);
    // The downcast holds because the owner stored just above is an Owner, and this lambda is
    // instantiated for that same type.
    handle->list = [](engine::Behaviour& b) -> engine::CallbackList<>* {
        return &(static_cast<Owner&>(b).*Member);
    };
    handle->invoke = [](engine::Behaviour& b) { (static_cast<Owner&>(b).*Member).Invoke(); };
    handle->name = name;
    return handle;
}

// Assigning an event takes over the other event's listeners; nil clears them.
void AssignEvent(const ButtonEventHandle& to, const ButtonEventHandle* from) {
    // Both buttons are resolved before any listener changes. If either has been destroyed, the
    // assignment throws and the target keeps its listeners.
    engine::CallbackList<>& target = to.Target();
    if (from == nullptr) {
        target.RemoveAllListeners();
    } else if (&from->Target() != &target) {
        // Reached only for two different lists; assigning an event to itself, as in `b.onPress =
        // b.onPress`, leaves it alone.
        target = from->Target();
    }
}

// Makes the getter and setter for one event member. List is a parameter of its own because the
// members differ in type, yet scripts see a ButtonEventHandle for each of them. The setter wraps
// its own button in a temporary handle so that assignment follows the same path on both sides.
template <class Owner, class List, List Owner::*Member>
auto EventProperty(const char* name) {
    return std::pair{[name](Owner& self) { return EventOf<Owner, List, Member>(self, name); },
                     [name](Owner& self, const ButtonEventHandle* from) {
                         AssignEvent(*EventOf<Owner, List, Member>(self, name), from);
                     }};
}

void BindButtons(script::Bindings& b) {
    // One script class serves every button event bound below, whichever button type or member the
    // handle stands for.
    b.Class<ButtonEventHandle>("ButtonUnityEvent")
        .Method("AddListener",
                [](ButtonEventHandle& event, LuaFunction function) {
                    // Taken before the function is moved into the listener. Computing it inside
                    // the AddListener call would leave the order of the move and the read open,
                    // and a moved-from function could yield the wrong key.
                    const void* key = KeyOf(function);
                    event.Target().AddListener(
                        [function = std::move(function)] { function.Call(); }, key);
                },
                {"call"})
        .Method("RemoveListener",
                [](ButtonEventHandle& event, LuaFunction function) {
                    // Finds the listener by the key that AddListener stored, so the function
                    // passed in need not be the same C++ object, only the same Lua function.
                    event.Target().RemoveListenerByKey(KeyOf(function));
                },
                {"call"})
        .Method("RemoveAllListeners",
                [](ButtonEventHandle& event) { event.Target().RemoveAllListeners(); })
        .Method("Invoke", [](ButtonEventHandle& event) { event.invoke(event.Owner()); });

    using engine::PointerEventData;
    // Scripts see `onPress` while the member is m_OnPress; the string is only for error messages.
    auto [onPressGet, onPressSet] =
        EventProperty<ButtonEvent, ButtonUnityEvent, &ButtonEvent::m_OnPress>(
            "ButtonEvent.onPress");
    auto [onExitGet, onExitSet] =
        EventProperty<ButtonEvent, ButtonUnityEvent, &ButtonEvent::m_OnExit>("ButtonEvent.onExit");
    b.Class<ButtonEvent>("ButtonEvent")
        .Base<engine::Behaviour>()
        .Method("OnPointerClick", &ButtonEvent::OnPointerClick, {"eventData"})
        .Method("OnPointerDown", &ButtonEvent::OnPointerDown, {"eventData"})
        .Method("OnPointerEnter", &ButtonEvent::OnPointerEnter, {"eventData"})
        .Method("OnPointerExit", &ButtonEvent::OnPointerExit, {"eventData"})
        .Property("onPress", onPressGet, onPressSet)
        .Property("onExit", onExitGet, onExitSet);

    auto [pressGet, pressSet] =
        EventProperty<ButtonEx, ButtonUnityEvent, &ButtonEx::onPress>("ButtonEx.onPress");
    auto [pressUpGet, pressUpSet] =
        EventProperty<ButtonEx, ButtonUnityEvent, &ButtonEx::onPressUp>("ButtonEx.onPressUp");
    // This member is a Button::ButtonClickedEvent instead of a ButtonUnityEvent. Both work with
    // the handle because each converts to CallbackList<>.
    auto [disabledGet, disabledSet] =
        EventProperty<ButtonEx, engine::Button::ButtonClickedEvent, &ButtonEx::onDisableClick>(
            "ButtonEx.onDisableClick");
    b.Class<ButtonEx>("ButtonEx")
        .Base<engine::Button>()
        .Method("OnPointerClick", &ButtonEx::OnPointerClick, {"eventData"})
        .Method("OnPointerDown", &ButtonEx::OnPointerDown, {"eventData"})
        .Method("OnPointerUp", &ButtonEx::OnPointerUp, {"eventData"})
        .Method("SetHoldTime", &ButtonEx::SetHoldTime, {"holdTime"})
        .Method("SetPressUp", &ButtonEx::SetPressUp)
        .Property("onPress", pressGet, pressSet)
        .Property("onPressUp", pressUpGet, pressUpSet)
        .Property("onDisableClick", disabledGet, disabledSet);
}

void BindEventTriggerListener(script::Bindings& b) {
    using L = EventTriggerListener;
    using engine::EventData;
    using engine::MoveEventData;
    using engine::PointerEventData;
    // A script function, or one with its "self", into the field the name selects.
    auto add = [](auto field) {
        // Makes one script function per listener family. `field` is a member function that maps an
        // event name to a listener list, so the pointer, base and axis versions share this body
        // and differ only in the lookup.
        return [field](GameObject* go, const std::string& eventName, LuaFunction callback,
                       std::optional<LuaTable> self) {
            // Runs before the name is looked up, so an unknown event name is dropped only after
            // init has handled the object.
            L* listener = L::init(go);
            if (listener == nullptr) {
                return;
            }
            // A null list means the name matches no event of this family, and the call then does
            // nothing. A script gets no error for a misspelt name or for one that belongs to
            // another family.
            if (auto* list = (listener->*field)(eventName)) {
                // With a table given, the callback is added together with it as its "self";
                // otherwise the bare function is added.
                self ? list->Add(callback, *self) : list->Add(callback);
            }
        };
    };
    auto cls = b.Class<L>("Cstolua.EventTriggerListener");
    cls.Base<engine::Behaviour>()
        .StaticMethod("init", &L::init, {"go"})
        .StaticMethod("AddListener", add(&L::PointerField), {"go", "eventName", "callback", "self"})
        .StaticMethod("AddBaseListener", add(&L::BaseField),
                      {"go", "eventName", "callback", "self"})
        .StaticMethod("AddAxisListener", add(&L::AxisField),
                      {"go", "eventName", "callback", "self"});
// Binds an event field for scripts to subscribe to and its handler as a callable method. The
// script names are made from the C++ identifiers, so renaming a member also renames it for
// scripts. The expansion ends in its own semicolon, which is why the uses below have none.
#define VANTROK_LISTENER_FIELD(field, Handler, Data)                                               \
    cls.Event(#field, &L::field).Method(#Handler, &L::Handler, {"eventData"});
    VANTROK_LISTENER_FIELD(onPointerEnter, OnPointerEnter, PointerEventData)
    VANTROK_LISTENER_FIELD(onPointerExit, OnPointerExit, PointerEventData)
    VANTROK_LISTENER_FIELD(onPointerDown, OnPointerDown, PointerEventData)
    VANTROK_LISTENER_FIELD(onPointerUp, OnPointerUp, PointerEventData)
    VANTROK_LISTENER_FIELD(onPointerClick, OnPointerClick, PointerEventData)
    VANTROK_LISTENER_FIELD(onInitializePotentialDrag, OnInitializePotentialDrag, PointerEventData)
    VANTROK_LISTENER_FIELD(onBeginDrag, OnBeginDrag, PointerEventData)
    VANTROK_LISTENER_FIELD(onDrag, OnDrag, PointerEventData)
    VANTROK_LISTENER_FIELD(onEndDrag, OnEndDrag, PointerEventData)
    VANTROK_LISTENER_FIELD(onDrop, OnDrop, PointerEventData)
    VANTROK_LISTENER_FIELD(onScroll, OnScroll, PointerEventData)
    VANTROK_LISTENER_FIELD(onUpdateSelected, OnUpdateSelected, EventData)
    VANTROK_LISTENER_FIELD(onSelect, OnSelect, EventData)
    VANTROK_LISTENER_FIELD(onDeselect, OnDeselect, EventData)
    VANTROK_LISTENER_FIELD(onMove, OnMove, MoveEventData)
    VANTROK_LISTENER_FIELD(onSubmit, OnSubmit, EventData)
    VANTROK_LISTENER_FIELD(onCancel, OnCancel, EventData)
#undef VANTROK_LISTENER_FIELD
}

void BindResLibrary(script::Bindings& b) {
    // Scripts create styles as shared objects, here and for GameButtonStyle, so a style can be
    // filled field by field and then handed to the ResLibrary methods below.
    b.Class<GameFontStyle>("GameFontStyle")
        .Constructor([] { return std::make_shared<GameFontStyle>(); })
        .Field("name", &GameFontStyle::name)
        .Field("fontFamily", &GameFontStyle::fontFamily)
        .Field("fontStyle", &GameFontStyle::fontStyle)
        .Field("fontSize", &GameFontStyle::fontSize)
        .Field("useShadow", &GameFontStyle::useShadow)
        .Field("shadowDistance", &GameFontStyle::shadowDistance)
        .Field("useOutline", &GameFontStyle::useOutline)
        .Field("outlineDistance", &GameFontStyle::outlineDistance);
    b.Class<GameButtonStyle>("GameButtonStyle")
        .Constructor([] { return std::make_shared<GameButtonStyle>(); })
        .Field("name", &GameButtonStyle::name)
        .Field("useClickScale", &GameButtonStyle::useClickScale)
        .Field("spriteNormal", &GameButtonStyle::spriteNormal)
        .Field("spriteDisable", &GameButtonStyle::spriteDisable)
        .Field("normalSelect", &GameButtonStyle::normalSelect)
        .Field("textLineSpacing", &GameButtonStyle::textLineSpacing)
        .Field("textBestFit", &GameButtonStyle::textBestFit)
        .Field("textMinSize", &GameButtonStyle::textMinSize)
        .Field("textMaxSize", &GameButtonStyle::textMaxSize)
        .Field("normalFontStyle", &GameButtonStyle::normalFontStyle)
        .Field("disabledFontStyle", &GameButtonStyle::disabledFontStyle);
    b.Class<ResLibraryAsset>("ResLibraryAsset")
        .Field("fonts", &ResLibraryAsset::fonts)
        .Field("buttons", &ResLibraryAsset::buttons)
        .Method("getFontMap", &ResLibraryAsset::getFontMap)
        .Method("getFontNames", &ResLibraryAsset::getFontNames)
        .Method("getButtonMap", &ResLibraryAsset::getButtonMap)
        .Method("getButtonNames", &ResLibraryAsset::getButtonNames);

    using R = ResLibrary;
    // The static properties are one set of values for the whole program, while the Field entries
    // belong to each component. The getters for the style maps and name lists return copies, so
    // changing the C++ container takes an assignment of the whole property. The two object
    // properties are stored as engine references and read back as plain pointers. Methods
    // registered twice under one name are overloads: one form works from the component's own
    // settings or a name, the other takes a style object.
    b.Class<R>("ResLibrary")
        .Base<engine::Behaviour>()
        .StaticMethod("init", &R::init)
        .StaticProperty(
            "mainLua", [] { return R::mainLua.Get(); },
            [](LuaManager* lua) { R::mainLua = engine::Ref<LuaManager>(lua); })
        .StaticProperty(
            "libSet", [] { return R::libSet.Get(); },
            [](ResLibraryAsset* set) { R::libSet = engine::Ref<ResLibraryAsset>(set); })
        .StaticProperty(
            "fontStyles", [] { return R::fontStyles; },
            [](std::map<std::string, GameFontStylePtr> v) { R::fontStyles = std::move(v); })
        .StaticProperty(
            "fontStyleNames", [] { return R::fontStyleNames; },
            [](std::vector<std::string> v) { R::fontStyleNames = std::move(v); })
        .StaticProperty(
            "buttonStyles", [] { return R::buttonStyles; },
            [](std::map<std::string, GameButtonStylePtr> v) { R::buttonStyles = std::move(v); })
        .StaticProperty(
            "buttonStyleNames", [] { return R::buttonStyleNames; },
            [](std::vector<std::string> v) { R::buttonStyleNames = std::move(v); })
        .Field("runTimeEnable", &R::runTimeEnable)
        .Field("fontStyle", &R::fontStyle)
        .Field("languageKey", &R::languageKey)
        .Field("buttonStyle", &R::buttonStyle)
        .Field("normalSelect", &R::normalSelect)
        .Field("buttonText", &R::buttonText)
        .Method("applyFontStyle", [](R& self, bool runTime) { self.applyFontStyle(runTime); },
                {"runTime"})
        .Method("applyFontStyle",
                [](R& self, GameFontStyle& style, bool runTime) {
                    // The binding takes the style by reference and passes its address, so this
                    // overload is for a style object; the form without one is registered
                    // separately above.
                    self.applyFontStyle(&style, runTime);
                },
                {"style", "runTime"})
        .Method("changeFontStyle",
                [](R& self, const std::string& name) { self.changeFontStyle(name); }, {"styleName"})
        .Method("changeFontStyle",
                [](R& self, GameFontStyle& style) { self.changeFontStyle(&style); }, {"style"})
        .Method("applyButtonStyle", [](R& self, bool runTime) { self.applyButtonStyle(runTime); },
                {"runTime"})
        .Method("applyButtonStyle",
                [](R& self, GameButtonStyle& style, bool runTime) {
                    self.applyButtonStyle(&style, runTime);
                },
                {"style", "runTime"})
        .Method("changeNormalState", [](R& self, int state) { self.changeNormalState(state); },
                {"state"})
        .Method("changeNormalState",
                [](R& self, GameButtonStyle& style, int state) {
                    self.changeNormalState(&style, state);
                },
                {"style", "state"});

    // Describes a function the scripts provide and the host calls; nothing callable from scripts
    // is added here.
    b.HostCalls("lang", {{"key", "string"}},
                "a styled element's label text for its languageKey (blanks removed), at its "
                "creation; returns the text");

    // The runtime that translates labels: the one a LuaManager opened last, until it closes.
    LuaManager::ObserveRuntime([](LuaManager& manager, bool open) {
        // The latest runtime to open wins, whatever was set before.
        if (open) {
            R::mainLua = engine::Ref<LuaManager>(&manager);
        } else if (R::mainLua.Get() == &manager) {
            // Only the current runtime clears the reference when it closes. If A opens, then B,
            // closing A leaves B in place; closing B then leaves the reference empty and does not
            // go back to A.
            R::mainLua = {};
        }
    });
}

// The members every list shares; the three layouts reach them as their base's.
void BindScrollPool(script::ClassBuilder<ScrollPool>& c) {
    using T = ScrollPool;
    // The methods below call through the base reference, so virtual ones such as GetStartIndex run
    // the override of the actual layout. Reading `padding` gives a copy: `list.padding.left = 5`
    // changes only that copy, and the script has to assign the Padding back or call SetPadding.
    // Assigning nil resets all four sides to 0.
    c.Field("scrollRect", &T::scrollRect)
        .Field("scrollList", &T::scrollList)
        .Field("cardTemplate", &T::cardTemplate)
        .Field("keepTemplate", &T::keepTemplate)
        .Property(
            "padding", [](T& self) { return std::make_shared<Padding>(self.padding); },
            [](T& self, Padding* value) { self.padding = value != nullptr ? *value : Padding{}; })
        .Field("locationOffset", &T::locationOffset)
        .Field("cardSize", &T::cardSize)
        .Method("OnInitFinish",
                [](T& self, script::LuaFunction cb) {
                    // An absent callback is passed on as an empty std::function, which clears the
                    // stored one. Wrapping it in the lambda below would produce a callback that
                    // looks set but has nothing to call.
                    if (!cb) {
                        self.OnInitFinish(nullptr);
                        return;
                    }
                    self.OnInitFinish([cb = std::move(cb)] { cb.Call(); });
                },
                {"cb"})
        .Method("InitPool",
                [](T& self, int objNum, std::optional<script::LuaFunction> given,
                   std::optional<int> targetIndex) {
                    // An omitted argument and an empty function end up the same here, so one check
                    // covers both.
                    script::LuaFunction initFunc = given.value_or(script::LuaFunction());
                    if (!initFunc) {
                        // Has to be checked here: the lambda passed below always counts as a set
                        // callback, so InitPool's own test for a missing one could not notice. The
                        // object's path tells the script writer which list is meant.
                        throw script::ScriptError(
                            fmt::format("ScrollPool.InitPool on '{}': the fill callback "
                                        "(argument 2) is missing.",
                                        self.gameObject()->Path()));
                    }
                    // The lambda owns the Lua function and is kept by the list for later fills, so
                    // it must not refer to anything local to this call. Leaving out targetIndex
                    // gives 0, the same default as in C++.
                    self.InitPool(
                        objNum,
                        [fn = std::move(initFunc)](int index, engine::GameObject* card) {
                            // Runs for each card that takes on an item; the index counts from 1,
                            // as Lua arrays do.
                            fn.Call(index, card);
                        },
                        targetIndex.value_or(0));
                },
                {"objNum", "initFunc", "targetIndex"})
        .Method("ReloadConfig", [](T& self) { self.ReloadConfig(); })
        .Method("ReInit", [](T& self) { self.ReInit(); })
        .Method("SetListPivot", [](T& self) { self.SetListPivot(); })
        .Method("SetListAtIndex", [](T& self, int index) { self.SetListAtIndex(index); }, {"index"})
        .Method("GetTargetPos", [](T& self, int index) { return self.GetTargetPos(index); },
                {"index"})
        .Method("InitListSize", [](T& self, int num) { self.InitListSize(num); }, {"num"})
        .Method("GetStartIndex", [](T& self) { return self.GetStartIndex(); })
        .Method("GetCurView", [](T& self) { return self.GetCurView(); })
        .Method("InitCardPosAndName",
                [](T& self, int index, engine::GameObject& card) {
                    self.InitCardPosAndName(index, card);
                },
                {"index", "card"})
        .Method("GetMaxPoolSize", [](T& self) { return self.GetMaxPoolSize(); })
        .Method("SetPadding",
                [](T& self, int left, int right, int top, int bottom) {
                    self.SetPadding(left, right, top, bottom);
                },
                {"left", "right", "top", "bottom"});
}

} // namespace

// Call this once the Bindings object exists and before scripts use any of these names. The
// StaticType calls discard their result and add no script class by themselves; a type that scripts
// should also use needs a Class entry of its own, as ResLibraryAsset has in BindResLibrary.
void BindHostUi(script::Bindings& b) {
    // Placed in scene files and templates, created by name.
    (void)CameraAutoFit::StaticType();
    (void)SetHintItemNameFontSize::StaticType();
    (void)UIEffectSort::StaticType();
    (void)MeshRendererSort::StaticType();
    (void)EffectClip::StaticType();
    (void)BtnClickEffect::StaticType();
    (void)SwitchButton::StaticType();
    (void)ButtonScale::StaticType();
    (void)ResLibraryAsset::StaticType();

    BindButtons(b);
    BindEventTriggerListener(b);
    BindResLibrary(b);

    (void)GuideMask::StaticType();
    (void)UIMask::StaticType();
    (void)RenderMask::StaticType();

    // Without arguments all sides are 0. With four, the order is left, right, top, bottom, so
    // `Padding(5, 5, 10, 20)` has 5 at each side, 10 above and 20 below.
    b.Class<Padding>("Padding")
        .Constructor([] { return std::make_shared<Padding>(); })
        .Constructor(
            [](int left, int right, int top, int bottom) {
                return std::make_shared<Padding>(Padding{left, right, top, bottom});
            },
            {"left", "right", "top", "bottom"})
        .Field("left", &Padding::left)
        .Field("right", &Padding::right)
        .Field("top", &Padding::top)
        .Field("bottom", &Padding::bottom);
    // The values are 1 and 2 rather than starting at 0, so a script should use these names and not
    // plain numbers.
    b.Enum<Axis>("Axis", {{"Horizontal", Axis::Horizontal}, {"Vertical", Axis::Vertical}});
    {
        // The shared members are registered on the base class once. A member added in
        // BindScrollPool therefore reaches all three layouts, and the entries below list only what
        // a layout adds.
        auto pool = b.Class<ScrollPool>("ScrollPool").Base<engine::Behaviour>();
        BindScrollPool(pool);
        // Spacing is a single number here and in the horizontal list, since cards follow one
        // another along one axis.
        b.Class<ScrollPoolVertical>("ScrollPoolVertical")
            .Base<ScrollPool>()
            .Field("spacing", &ScrollPoolVertical::spacing);
        b.Class<ScrollPoolHorizontal>("ScrollPoolHorizontal")
            .Base<ScrollPool>()
            .Field("spacing", &ScrollPoolHorizontal::spacing);
        // In the grid the same name holds a vector, with separate gaps for x and y, so a script
        // cannot treat `spacing` alike across all layouts.
        b.Class<ScrollPoolGrid>("ScrollPoolGrid")
            .Base<ScrollPool>()
            .Field("spacing", &ScrollPoolGrid::spacing)
            .Field("startAxis", &ScrollPoolGrid::startAxis);
    }
    // The manager is shared by all red dots and goes through accessor functions, while dotKey
    // belongs to each control.
    b.Class<RedDotControl>("RedDotControl")
        .Base<engine::Behaviour>()
        .StaticProperty(
            "mainLua", [] { return RedDotControl::mainLua(); },
            [](LuaManager* manager) { RedDotControl::SetMainLua(manager); })
        .Field("dotKey", &RedDotControl::dotKey)
        .Method("Check", [](RedDotControl& self) { self.Check(); })
        .Method("Regist", [](RedDotControl& self) { self.Regist(); });
    // This call and `remove` carry the canvas group, but `call` passes only the key. A script that
    // wants to update a dot on `call` has to remember which canvas groups came with that key.
    b.HostCalls("RedDotManager.regist", {{"dotKey", "string"}, {"canvas", "CanvasGroup"}},
                "A red dot was enabled: show it by the canvas group's alpha.");
    b.HostCalls("RedDotManager.call", {{"dotKey", "string"}}, "A red dot asks to be checked.");
    b.HostCalls("RedDotManager.remove", {{"dotKey", "string"}, {"canvas", "CanvasGroup"}},
                "A red dot was disabled.");

    // Registered without instances: the drag state is read and written through these two
    // functions. The spelling "Draged" is part of the script interface and must stay the same on
    // both sides.
    b.StaticClass("Cstolua.DragEvent")
        .StaticMethod("getIsDraged", &DragEvent::getIsDraged)
        .StaticMethod("setIsDraged", &DragEvent::setIsDraged, {"value"});
    b.Class<UITouchDetect>("Cstolua.UITouchDetect")
        .Base<engine::Behaviour>()
        .StaticMethod("isTouchOnUI", &UITouchDetect::isTouchOnUI);
    b.StaticClass("Cstolua.ChangeLayer")
        .StaticMethod("change", &ChangeLayer::change, {"trans", "targetLayer"});
    // The member names, prefix included, are what scripts write, so renaming them in C++ and here
    // would break those scripts.
    b.Class<PointAni>("PointAni")
        .Base<engine::Behaviour>()
        .Field("m_RotateSpace", &PointAni::m_RotateSpace)
        .Field("m_RotateSpeed", &PointAni::m_RotateSpeed);
    // Scripts call InitComponent first; StarAnim, StopAnim and PlayAnim raise a script error until
    // it has found the components. OnAnimPlayEnd is exposed too, so a script can run the stored
    // callback itself.
    b.Class<TextAnimationEx>("TextAnimationEx")
        .Base<engine::Behaviour>()
        .Method("InitComponent", &TextAnimationEx::InitComponent)
        .Method("StarAnim", &TextAnimationEx::StarAnim, {"content", "time", "playEnd"})
        .Method("StopAnim", &TextAnimationEx::StopAnim)
        .Method("PlayAnim", &TextAnimationEx::PlayAnim)
        .Method("OnAnimPlayEnd", &TextAnimationEx::OnAnimPlayEnd);

    // Panels are addressed by name in every method here, and the lambdas only forward to the
    // manager.
    b.Class<PanelManager>("PanelManager")
        .Base<engine::Behaviour>()
        .Method("CreatePanel",
                [](PanelManager& self, const std::string& name) { return self.CreatePanel(name); },
                {"name"})
        .Method("AddPanel",
                [](PanelManager& self, const std::string& name, engine::GameObject* panel) {
                    // The panel arrives as a pointer and is passed on unchecked, so how a nil
                    // panel is treated is up to AddPanel.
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
