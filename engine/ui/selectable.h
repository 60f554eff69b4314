#pragma once
// Interactive UI elements: Selectable (state and its look: normal, highlighted, pressed,
// selected, disabled, shown by colour tint or sprite swap), Button (the click) and the
// methods that scene files bind to a button's click by name.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec4.hpp>

#include "engine/assets/asset_types.h"
#include "engine/core/component.h"
#include "engine/ui/event_handlers.h"

namespace engine {

class Graphic;
class Image;

enum class Transition { None = 0, ColorTint = 1, SpriteSwap = 2 };
enum class SelectionState { Normal, Highlighted, Pressed, Selected, Disabled };

struct StateColors {
    glm::vec4 normalColor{1, 1, 1, 1};
    glm::vec4 highlightedColor{0.96f, 0.96f, 0.96f, 1};
    glm::vec4 pressedColor{0.78f, 0.78f, 0.78f, 1};
    glm::vec4 selectedColor{0.96f, 0.96f, 0.96f, 1};
    glm::vec4 disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    float colorMultiplier = 1;
};

struct StateSprites {
    Ref<SpriteAsset> highlightedSprite;
    Ref<SpriteAsset> pressedSprite;
    Ref<SpriteAsset> selectedSprite;
    Ref<SpriteAsset> disabledSprite;
};

class Selectable : public Behaviour,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public ISelectHandler,
                   public IDeselectHandler {
    VANTROK_OBJECT(Selectable, Behaviour)
    Selectable() = default;

    Transition transition = Transition::ColorTint;
    Ref<Graphic> targetGraphic;
    StateColors colors;
    StateSprites spriteState;

    // Changes how states show: the old way's look comes off and the current state shows the new
    // way at once (a style applied to a live button).
    void SetTransition(Transition value);
    bool interactable() const { return m_interactable; }
    void SetInteractable(bool value);
    // Interactable, and no canvas group above forbids it.
    bool IsInteractable() const;
    Image* image() const;
    SelectionState currentSelectionState() const { return m_state; }

    void OnPointerDown(PointerEventData& eventData) override;
    void OnPointerUp(PointerEventData& eventData) override;
    void OnPointerEnter(PointerEventData& eventData) override;
    void OnPointerExit(PointerEventData& eventData) override;
    void OnSelect(EventData& eventData) override;
    void OnDeselect(EventData& eventData) override;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    // Follows changes of interactability (its own and its canvas groups').
    void Update() override;

protected:
    void Evaluate();
    virtual void DoStateTransition(SelectionState state);

private:
    bool m_interactable = true;
    bool m_pointerDown = false;
    bool m_pointerInside = false;
    bool m_hasSelection = false;
    bool m_lastInteractable = true;
    SelectionState m_state = SelectionState::Normal;
};

// Listeners bound in scene files: an object, a method name and an optional object argument
// (a sender, say), called through the method registry (RegisterUiMethod). A GameObject target
// calls the method on its first component that has it. A missing or null argument passes none.
struct PersistentCalls {
    std::vector<Ref<Object>> targets;
    std::vector<std::string> methods;
    std::vector<Ref<Object>> arguments;
    void Invoke() const;
};

using UiMethod = std::function<void(Object& target)>;
// A method that takes the listener's object argument (nullptr when it has none).
using UiMethodWithArgument = std::function<void(Object& target, Object* argument)>;
// Makes `name` callable on objects of `type` (and derived types) from scene-file listeners.
void RegisterUiMethod(const TypeInfo& type, std::string name, UiMethod method);
void RegisterUiMethod(const TypeInfo& type, std::string name, UiMethodWithArgument method);
// A resolver asked for methods the registry does not know (scripted components); returns
// whether it called one.
void SetUiMethodFallback(std::function<bool(Object& target, std::string_view name)> fallback);
// Calls the method; false with an error line when neither the registry nor the fallback has it.
bool CallUiMethod(Object& target, std::string_view name, Object* argument = nullptr);

class Button : public Selectable, public IPointerClickHandler, public ISubmitHandler {
    VANTROK_OBJECT(Button, Selectable)
    Button() = default;

    // The click: scene-file listeners first, then those added by code.
    class ButtonClickedEvent : public CallbackList<> {
    public:
        PersistentCalls persistent;
        // Copies first: a listener may destroy the button, and this list with it.
        void Invoke() const {
            const PersistentCalls calls = persistent;
            const CallbackList<> code = *this;
            calls.Invoke();
            code.Invoke();
        }
    };
    ButtonClickedEvent onClick;

    void OnPointerClick(PointerEventData& eventData) override;
    void OnSubmit(EventData& eventData) override;

private:
    void Press();
};

} // namespace engine
