/*
 * Turns pointer, selection and interactability changes into one visible state, and runs the
 * listeners of a button. The pointer and selection handlers set flags and call Evaluate, which
 * ranks them into a state and has DoStateTransition tint the graphic or swap its sprite. A click
 * or a submit goes through Press to onClick. Listeners bound by name end in CallUiMethod, which
 * searches a registry shared by the whole program and then asks the fallback, so a method has to
 * be registered before the click that needs it.
 */
#include "engine/ui/selectable.h"

#include <map>

#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_system.h"

namespace engine {

VANTROK_REGISTER_TYPE(Selectable) {
    type.Property("interactable", &Selectable::interactable, &Selectable::SetInteractable)
        .Field("transition", &Selectable::transition)
        .Field("targetGraphic", &Selectable::targetGraphic);
    // Struct members as flat fields, so scene files can set them.
    auto& info = type.Info();
    // Builds one field per sprite from a pointer to member. The accessors capture that pointer by
    // value because they outlive this call.
    auto spriteField = [&info](const char* name, Ref<SpriteAsset> StateSprites::*member) {
        FieldInfo field;
        field.name = name;
        field.kind = FieldKind::Object;
        field.refType = &SpriteAsset::StaticType();
        field.get = [member](const Object& o) -> FieldValue {
            return (static_cast<const Selectable&>(o).spriteState.*member).Handle();
        };
        field.set = [member](Object& o, const FieldValue& v) {
            static_cast<Selectable&>(o).spriteState.*member =
                Ref<SpriteAsset>::FromHandle(std::get<ObjectHandle>(v));
        };
        info.fields.push_back(std::move(field));
    };
    spriteField("highlightedSprite", &StateSprites::highlightedSprite);
    spriteField("pressedSprite", &StateSprites::pressedSprite);
    spriteField("selectedSprite", &StateSprites::selectedSprite);
    spriteField("disabledSprite", &StateSprites::disabledSprite);
}

VANTROK_REGISTER_TYPE(Button) {
    auto& info = type.Info();
    // The listeners' columns as flat fields.
    auto objectList = [&info](const char* name, std::vector<Ref<Object>> PersistentCalls::*list) {
        FieldInfo field;
        field.name = name;
        field.kind = FieldKind::ObjectList;
        field.refType = &Object::StaticType();
        field.get = [list](const Object& o) -> FieldValue {
            std::vector<ObjectHandle> handles;
            // Null entries are kept as well: the position in the list ties a target to its method
            // and argument.
            for (const auto& ref : static_cast<const Button&>(o).onClick.persistent.*list)
                handles.push_back(ref.Handle());
            return handles;
        };
        field.set = [list](Object& o, const FieldValue& v) {
            auto& refs = static_cast<Button&>(o).onClick.persistent.*list;
            refs.clear();
            for (ObjectHandle h : std::get<std::vector<ObjectHandle>>(v))
                refs.push_back(Ref<Object>::FromHandle(h));
        };
        info.fields.push_back(std::move(field));
    };
    objectList("onClickTargets", &PersistentCalls::targets);
    FieldInfo methods;
    methods.name = "onClickMethods";
    methods.kind = FieldKind::StringList;
    methods.get = [](const Object& o) -> FieldValue {
        return static_cast<const Button&>(o).onClick.persistent.methods;
    };
    methods.set = [](Object& o, const FieldValue& v) {
        static_cast<Button&>(o).onClick.persistent.methods = std::get<std::vector<std::string>>(v);
    };
    info.fields.push_back(std::move(methods));
    objectList("onClickArguments", &PersistentCalls::arguments);
}

void Selectable::SetInteractable(bool value) {
    m_interactable = value;
    if (gameObject() != nullptr)
        Evaluate();
}

bool Selectable::IsInteractable() const {
    if (!m_interactable)
        return false;
    // Starts at the element's own object and climbs. A disabled group counts for nothing. Above an
    // allowing group with ignoreParentGroups the climb stops, so a forbidding group further up has
    // no say.
    for (GameObject* go = gameObject(); go; go = go->parentObject()) {
        auto* group = go->GetComponent<CanvasGroup>();
        if (group == nullptr || !group->IsEnabled())
            continue;
        if (!group->interactable)
            return false;
        if (group->ignoreParentGroups)
            break;
    }
    return true;
}

Image* Selectable::image() const {
    return Cast<Image>(targetGraphic.Get());
}

void Selectable::Awake() {
    if (!targetGraphic)
        targetGraphic = GetComponent<Graphic>();
}

void Selectable::OnEnable() {
    m_lastInteractable = IsInteractable();
    Evaluate();
}

// Forgets press, hover and selection so that none is still set on the next enable.
// DoStateTransition is called directly because Evaluate leaves the look alone while the element is
// inactive.
void Selectable::OnDisable() {
    m_pointerDown = m_pointerInside = m_hasSelection = false;
    DoStateTransition(SelectionState::Normal);
    m_state = SelectionState::Normal;
}

// Polls, because a canvas group further up can change the answer without calling this element.
// Evaluate runs only when the answer differs from the last one.
void Selectable::Update() {
    bool now = IsInteractable();
    if (now != m_lastInteractable) {
        m_lastInteractable = now;
        Evaluate();
    }
}

// The order of the tests is the ranking. An element that is held, selected and hovered shows
// Pressed, and on release Selected, not Highlighted. m_state is updated even when the element is
// inactive and nothing is painted.
void Selectable::Evaluate() {
    SelectionState state = !IsInteractable() ? SelectionState::Disabled
                           : m_pointerDown   ? SelectionState::Pressed
                           : m_hasSelection  ? SelectionState::Selected
                           : m_pointerInside ? SelectionState::Highlighted
                                             : SelectionState::Normal;
    m_lastInteractable = IsInteractable();
    m_state = state;
    if (IsActiveAndEnabled())
        DoStateTransition(state);
}

void Selectable::SetTransition(Transition value) {
    // Tint and sprite swap write different properties and neither clears the other's, so the old
    // one is reset before the switch.
    if (Graphic* graphic = targetGraphic.Get()) {
        if (transition == Transition::ColorTint) {
            graphic->tint = glm::vec4(1);
        }
    }
    if (transition == Transition::SpriteSwap) {
        if (Image* img = image()) {
            img->overrideSprite = {};
        }
    }
    transition = value;
    Evaluate();
}

void Selectable::DoStateTransition(SelectionState state) {
    Graphic* graphic = targetGraphic.Get();
    if (graphic == nullptr)
        return;
    switch (transition) {
    case Transition::None:
        break;
    case Transition::ColorTint: {
        // Indexed by SelectionState, so the order must match the enum. The multiplier scales alpha
        // too: the default disabled colour times 2 gives (1.56, 1.56, 1.56, 1).
        const glm::vec4 tints[5] = {colors.normalColor, colors.highlightedColor,
                                    colors.pressedColor, colors.selectedColor,
                                    colors.disabledColor};
        graphic->tint = tints[int(state)] * colors.colorMultiplier;
        break;
    }
    case Transition::SpriteSwap: {
        Image* img = image();
        if (img == nullptr)
            break;
        // Same enum order. Normal has no sprite of its own: null takes the override off, as does a
        // state whose sprite is unset.
        const Ref<SpriteAsset> sprites[5] = {nullptr, spriteState.highlightedSprite,
                                             spriteState.pressedSprite, spriteState.selectedSprite,
                                             spriteState.disabledSprite};
        img->overrideSprite = sprites[int(state)];
        break;
    }
    }
}

void Selectable::OnPointerDown(PointerEventData& eventData) {
    if (eventData.button != PointerButton::Left)
        return;
    if (IsInteractable())
        if (UiSystem* ui = UiSystem::Current())
            ui->events().SetSelected(*ui, gameObject()->Handle().Pack());
    // Set even when interaction is forbidden: Evaluate ranks Disabled higher, and if interaction
    // is allowed again during the hold, Pressed shows.
    m_pointerDown = true;
    Evaluate();
}

void Selectable::OnPointerUp(PointerEventData& eventData) {
    if (eventData.button != PointerButton::Left)
        return;
    m_pointerDown = false;
    Evaluate();
}

void Selectable::OnPointerEnter(PointerEventData&) {
    m_pointerInside = true;
    Evaluate();
}

void Selectable::OnPointerExit(PointerEventData&) {
    m_pointerInside = false;
    Evaluate();
}

void Selectable::OnSelect(EventData&) {
    m_hasSelection = true;
    Evaluate();
}

void Selectable::OnDeselect(EventData&) {
    m_hasSelection = false;
    Evaluate();
}

namespace {
struct MethodRegistry {
    std::map<std::pair<const TypeInfo*, std::string>, UiMethodWithArgument, std::less<>> methods;
    std::function<bool(Object&, std::string_view)> fallback;
};
// A local static is built on first use, so static initializers in other files may register methods
// whatever order they run in.
MethodRegistry& Methods() {
    static MethodRegistry registry;
    return registry;
}

// Walks from the object's own type to its bases, so the nearest registration wins. A name
// registered only for Selectable is found for a Button on the second step.
const UiMethodWithArgument* FindMethod(const Object& target, std::string_view name) {
    for (const TypeInfo* t = &target.GetType(); t != nullptr; t = t->base) {
        auto it = Methods().methods.find(std::make_pair(t, std::string(name)));
        if (it != Methods().methods.end())
            return &it->second;
    }
    return nullptr;
}
} // namespace

void RegisterUiMethod(const TypeInfo& type, std::string name, UiMethod method) {
    // Wrapped so that the registry holds a single signature; the argument is dropped.
    RegisterUiMethod(type, std::move(name),
                     [method = std::move(method)](Object& target, Object*) { method(target); });
}

void RegisterUiMethod(const TypeInfo& type, std::string name, UiMethodWithArgument method) {
    Methods().methods[std::make_pair(&type, std::move(name))] = std::move(method);
}

void SetUiMethodFallback(std::function<bool(Object&, std::string_view)> fallback) {
    Methods().fallback = std::move(fallback);
}

bool CallUiMethod(Object& target, std::string_view name, Object* argument) {
    // The target comes first, then, for a game object, its components in order. The registry is
    // tried on all of them before the fallback is asked, so a registered method on the last
    // component beats a scripted one on the first.
    std::vector<Object*> candidates{&target};
    if (auto* go = Cast<GameObject>(&target))
        for (const auto& c : go->components())
            candidates.push_back(c.get());
    for (Object* candidate : candidates) {
        if (const UiMethodWithArgument* method = FindMethod(*candidate, name)) {
            (*method)(*candidate, argument);
            return true;
        }
    }
    if (Methods().fallback)
        for (Object* candidate : candidates)
            if (Methods().fallback(*candidate, name))
                return true;
    Log::Error("Failed to call '{}' on '{}': no such method.", name, target.GetName());
    return false;
}

void PersistentCalls::Invoke() const {
    // Copies: a call may change the lists, or destroy their owner.
    const std::vector<Ref<Object>> targetsNow = targets;
    const std::vector<std::string> methodsNow = methods;
    const std::vector<Ref<Object>> argumentsNow = arguments;
    // Entry i of each list makes up one listener: 3 targets, 2 methods and 1 argument give two
    // calls, the second with a null argument. A target is resolved only at its turn and skipped if
    // null by then.
    for (size_t i = 0; i < targetsNow.size() && i < methodsNow.size(); ++i)
        if (Object* object = targetsNow[i].Get())
            CallUiMethod(*object, methodsNow[i],
                         i < argumentsNow.size() ? argumentsNow[i].Get() : nullptr);
}

// Click and submit both end here. Nothing may touch members after Invoke, since a listener can
// destroy the button.
void Button::Press() {
    if (!IsActiveAndEnabled() || !IsInteractable())
        return;
    onClick.Invoke();
}

void Button::OnPointerClick(PointerEventData& eventData) {
    if (eventData.button != PointerButton::Left)
        return;
    Press();
}

void Button::OnSubmit(EventData&) {
    Press();
}

} // namespace engine
