#pragma once
// Animator controllers: the state machines that animators play, as ".controller.json" assets
// (docs/formats.md). A controller has parameters (numbers, integers, flags and triggers) and
// layers; a layer has states and the transitions between them. A state lasts `length` seconds
// at speed 1, loops or holds its last frame, and may move properties of the animator's object
// and its children along curves of linear keys.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/status.h"

namespace engine {

enum class AnimatorParameterType { Float = 0, Int = 1, Bool = 2, Trigger = 3 };

struct AnimatorParameter {
    std::string name;
    AnimatorParameterType type = AnimatorParameterType::Float;
    float defaultValue = 0; // a flag or trigger is set when not 0
};

// A property moved by a state: `path` names the object below the animator's ("" for its own),
// `component` the component type ("Transform", "Image", ...; "GameObject" for the object's
// "active" flag), `property` a field of it, with ".x", ".y", ".z", ".w" or ".r", ".g", ".b", ".a"
// for one part of a vector or colour ("localPosition.y", "color.a"). Transform also has
// "localEulerAngles" (degrees).
struct AnimationCurve {
    struct Key {
        float time = 0;
        float value = 0;
    };
    std::string path;
    std::string component;
    std::string property;
    std::vector<Key> keys; // by time

    // Linear between keys, the end keys' values outside them; 0 without keys.
    float Evaluate(float time) const;
};

struct AnimatorState {
    std::string name;
    float length = 1; // seconds at speed 1
    bool loop = true;
    float speed = 1;
    std::vector<AnimationCurve> curves;
};

enum class AnimatorConditionMode {
    If = 0,
    IfNot = 1,
    Greater = 2,
    Less = 3,
    Equals = 4,
    NotEqual = 5
};

struct AnimatorCondition {
    std::string parameter;
    AnimatorConditionMode mode = AnimatorConditionMode::If;
    float threshold = 0;
};

// Taken when every condition holds and, with an exit time, once the state's normalized time has
// reached it. `from` empty: from any state (never to the state already playing). Transitions
// switch at once; a trigger that a taken transition tests is reset.
struct AnimatorTransition {
    std::string from;
    std::string to;
    std::vector<AnimatorCondition> conditions;
    std::optional<float> exitTime;
};

struct AnimatorLayer {
    std::string name;
    std::string defaultState; // the first state when empty
    std::vector<AnimatorState> states;
    std::vector<AnimatorTransition> transitions;

    // -1 when the layer has no such state.
    int FindState(std::string_view name) const;
    int DefaultStateIndex() const;
};

class AnimatorController final : public Object {
    VANTROK_OBJECT(AnimatorController, Object)
    AnimatorController() = default;

    std::vector<AnimatorParameter> parameters;
    std::vector<AnimatorLayer> layers;

    const AnimatorParameter* FindParameter(std::string_view name) const;

    // The controller a ".controller.json" document describes, named `name` (a transition or
    // default naming a state the layer lacks, a condition naming an unknown parameter, a key out
    // of time order are refused).
    static Result<std::unique_ptr<AnimatorController>> FromJson(std::string_view text,
                                                                std::string name);

protected:
    void OnDestroyRequested() override;
};

} // namespace engine
