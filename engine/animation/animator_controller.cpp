/*
 * Builds an animator controller from JSON and provides the lookups and curve sampling used in
 * playback. FromJson parses the text, then reads the parameters before the layers, and each
 * layer's states before its transitions, because the later parts are checked against the names in
 * the earlier ones. The readers carry the path of the part they are in, so a message can point at
 * the exact field. They throw a Fault at the first error, which FromJson catches and returns as a
 * failed status, so a caller gets either a complete controller or an error.
 */
#include "engine/animation/animator_controller.h"

#include <algorithm>
#include <initializer_list>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/assets/asset_types.h"
#include "engine/json_fields.h"

namespace engine {

// No fields are registered; parameters and layers are filled by FromJson.
VANTROK_REGISTER_TYPE(AnimatorController) {}

float AnimationCurve::Evaluate(float time) const {
    if (keys.empty()) {
        return 0;
    }
    // Before the first key and after the last one the curve holds the end value instead of
    // extending the slope.
    if (time <= keys.front().time) {
        return keys.front().value;
    }
    for (size_t i = 1; i < keys.size(); ++i) {
        // Needs keys sorted by time, which ReadCurve enforces. The first key at or after `time`
        // ends the segment: with keys (0, 1) and (2, 5), time 0.5 gives 1 + 4 * 0.5 / 2 = 2. Two
        // keys at the same time make a jump: that exact time yields the first one's value, and any
        // later time starts from the second.
        if (time <= keys[i].time) {
            const Key& a = keys[i - 1];
            const Key& b = keys[i];
            const float span = b.time - a.time;
            return span > 0 ? a.value + (b.value - a.value) * (time - a.time) / span : b.value;
        }
    }
    return keys.back().value;
}

int AnimatorLayer::FindState(std::string_view stateName) const {
    // The first match wins; ReadLayer refuses repeated names, so for layers it reads there is only
    // one.
    for (size_t i = 0; i < states.size(); ++i) {
        if (states[i].name == stateName) {
            return int(i);
        }
    }
    return -1;
}

int AnimatorLayer::DefaultStateIndex() const {
    if (states.empty()) {
        return -1;
    }
    // Without a default name, or with one that matches no state, the first state is used. The
    // result is therefore -1 only for a layer without states.
    int found = defaultState.empty() ? 0 : FindState(defaultState);
    return found < 0 ? 0 : found;
}

const AnimatorParameter* AnimatorController::FindParameter(std::string_view parameterName) const {
    for (const AnimatorParameter& p : parameters) {
        if (p.name == parameterName) {
            // Points into the vector, so it must not be kept across a change to `parameters`. It
            // describes the parameter only; the current value is held by each animator.
            return &p;
        }
    }
    return nullptr;
}

void AnimatorController::OnDestroyRequested() {
    FreeAssetThroughOwner(this);
}

namespace {

using Json = nlohmann::json;

// A fault in the document, worded as JsonFields words them ("field 'layers[0].states[2].length'
// is a string, expected a number").
struct Fault {
    std::string text;
};

// The name of a field of the part at `where` ("" for the document itself).
std::string Name(const std::string& where, std::string_view key) {
    // Name("layers[0]", "name") gives "layers[0].name".
    return where.empty() ? std::string(key) : where + "." + std::string(key);
}

[[noreturn]] void Throw(const Status& status) {
    throw Fault{status.error()};
}

// Unwraps a result or throws its error as a Fault, which lets the readers below use fields in
// plain expressions. Code that calls it has to run inside the try block of FromJson.
template <typename T>
T Take(Result<T> result) {
    if (!result) {
        Throw(result.status());
    }
    return *std::move(result);
}

void OnlyKeys(const Json& object, const std::string& where,
              std::initializer_list<std::string_view> keys) {
    // Makes a misspelled key an error. Without this, "lenght" in a state would be ignored and the
    // state would quietly get the default length of 1.
    for (const auto& [key, value] : object.items()) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
            Throw(JsonFields(object, {}, where).Fault(key, "is unknown"));
        }
    }
}

std::string Text(const Json& object, const char* key, const std::string& where,
                 std::optional<std::string> fallback = std::nullopt) {
    JsonFields fields(object, {}, where);
    return Take(fallback ? fields.String(key, *fallback) : fields.String(key));
}

// A number; true and false read as 1 and 0 (a flag's default).
float Number(const Json& object, const char* key, const std::string& where, float fallback) {
    auto it = object.find(key);
    // Lets a bool parameter write "default": true, stored as the 1 that Animator::SetBool also
    // stores.
    if (it != object.end() && it->is_boolean()) {
        return it->get<bool>() ? 1.0f : 0.0f;
    }
    return float(Take(JsonFields(object, {}, where).Number(key, fallback)));
}

bool Flag(const Json& object, const char* key, const std::string& where, bool fallback) {
    return Take(JsonFields(object, {}, where).Boolean(key, fallback));
}

// The elements of an array field that must be objects (none when the field is left out).
std::vector<JsonFields> Parts(const Json& object, const char* key, const std::string& where) {
    JsonFields fields(object, {}, where);
    // Each returned element knows its own path, such as "layers[0].states[2]", which the callers
    // pass on as `where` for the fields inside it.
    return fields.Has(key) ? Take(fields.Objects(key)) : std::vector<JsonFields>{};
}

template <typename E>
E Choice(const Json& object, const char* key, const std::string& where, const char* fallback,
         std::initializer_list<std::pair<std::string_view, E>> choices) {
    // The fallback goes through the same comparison as text from the document, so it has to be one
    // of the choices, or leaving the field out would be an error.
    const std::string value = Text(object, key, where, fallback);
    std::string names;
    for (const auto& [choice, e] : choices) {
        if (choice == value) {
            return e;
        }
        // The list of names grows with each miss and is complete only when nothing matched, giving
        // for example "expected one of 'float', 'int', 'bool', 'trigger'".
        names += names.empty() ? "" : ", ";
        names += "'";
        names += choice;
        names += "'";
    }
    Throw(JsonFields(object, {}, where)
              .Fault(key, fmt::format("is '{}', expected one of {}", value, names)));
}

[[noreturn]] void Wrong(const std::string& where, std::string_view key, const std::string& reason) {
    // For rules checked in this code; faults that JsonFields finds come through Throw instead.
    throw Fault{fmt::format("field '{}' {}", Name(where, key), reason)};
}

AnimationCurve ReadCurve(const Json& doc, const std::string& where) {
    OnlyKeys(doc, where, {"path", "component", "property", "keys"});
    AnimationCurve curve;
    curve.path = Text(doc, "path", where, "");
    // Transform is the component a curve moves unless it names another; "GameObject" is treated
    // specially by Animator::ApplyCurves.
    curve.component = Text(doc, "component", where, "Transform");
    curve.property = Text(doc, "property", where);
    JsonFields fields(doc, {}, where);
    // Static, so that the reference below stays valid when the field is left out. A curve without
    // keys is accepted and evaluates to 0.
    static const Json kNone = Json::array();
    const Json& keys = fields.Has("keys") ? *Take(fields.Array("keys")) : kNone;
    for (size_t i = 0; i < keys.size(); ++i) {
        const Json& key = keys[i];
        const std::string at = fmt::format("keys[{}]", i);
        if (!key.is_array() || key.size() != 2 || !key[0].is_number() || !key[1].is_number()) {
            Wrong(where, at, "is not [time, value]");
        }
        AnimationCurve::Key k{key[0].get<float>(), key[1].get<float>()};
        // Keeps the order that Evaluate relies on. Equal times pass, since they make a jump; [[0,
        // 1], [2, 5], [1, 3]] is refused at keys[2].
        if (!curve.keys.empty() && k.time < curve.keys.back().time) {
            Wrong(where, at, "comes before the key ahead of it");
        }
        curve.keys.push_back(k);
    }
    return curve;
}

// The controller passed in is still being built: its parameters are complete, but this layer is
// not in it yet.
AnimatorLayer ReadLayer(const Json& doc, const std::string& where,
                        const AnimatorController& controller) {
    OnlyKeys(doc, where, {"name", "defaultState", "states", "transitions"});
    AnimatorLayer layer;
    layer.name = Text(doc, "name", where, "Base Layer");
    layer.defaultState = Text(doc, "defaultState", where, "");
    for (const JsonFields& part : Parts(doc, "states", where)) {
        const Json& json = part.Json();
        const std::string& at = part.Path();
        OnlyKeys(json, at, {"name", "length", "loop", "speed", "curves"});
        AnimatorState state;
        state.name = Text(json, "name", at);
        // Checked before the state is added, so it cannot match itself. Play and transitions find
        // states by name, and a second state of the same name could not be reached.
        if (layer.FindState(state.name) >= 0) {
            Wrong(at, "name", fmt::format("repeats the state '{}'", state.name));
        }
        state.length = Number(json, "length", at, 1);
        // Animator clamps the time of a state that does not loop to the range 0 to length, which
        // needs a length of at least 0. Zero is allowed and counts as finished from the start.
        if (state.length < 0) {
            Wrong(at, "length", "is negative");
        }
        state.loop = Flag(json, "loop", at, true);
        state.speed = Number(json, "speed", at, 1);
        for (const JsonFields& curve : Parts(json, "curves", at)) {
            state.curves.push_back(ReadCurve(curve.Json(), curve.Path()));
        }
        layer.states.push_back(std::move(state));
    }
    // Can only be checked once the states are read. DefaultStateIndex would otherwise hide a wrong
    // name by starting the first state.
    if (!layer.defaultState.empty() && layer.FindState(layer.defaultState) < 0) {
        Wrong(where, "defaultState",
              fmt::format("names '{}', which the layer does not have", layer.defaultState));
    }
    for (const JsonFields& part : Parts(doc, "transitions", where)) {
        const Json& json = part.Json();
        const std::string& at = part.Path();
        OnlyKeys(json, at, {"from", "to", "conditions", "exitTime"});
        AnimatorTransition transition;
        transition.from = Text(json, "from", at, "any");
        // Documents write "any", while TakeTransitions expects an empty name for it. The word is
        // reserved here: a state called "any" cannot be singled out as `from`.
        if (transition.from == "any") {
            transition.from.clear();
        }
        transition.to = Text(json, "to", at);
        for (const auto& [key, state] :
             {std::pair<const char*, std::string>{"from", transition.from},
              {"to", transition.to}}) {
            // An empty `from` stands for any state and has no name to look up.
            if (!state.empty() && layer.FindState(state) < 0) {
                Wrong(at, key, fmt::format("names '{}', which the layer does not have", state));
            }
        }
        // Left unset when the key is absent, which means that time is not tested at all; storing
        // the fallback 0 would turn it into a test.
        if (json.contains("exitTime")) {
            transition.exitTime = Number(json, "exitTime", at, 0);
        }
        for (const JsonFields& conditionPart : Parts(json, "conditions", at)) {
            const Json& cj = conditionPart.Json();
            const std::string& cat = conditionPart.Path();
            OnlyKeys(cj, cat, {"parameter", "mode", "threshold"});
            AnimatorCondition condition;
            condition.parameter = Text(cj, "parameter", cat);
            // Animator reads an unknown parameter as 0, so a mistyped name under "ifNot" would
            // hold on each step; it is refused here instead.
            if (controller.FindParameter(condition.parameter) == nullptr) {
                Wrong(cat, "parameter",
                      fmt::format("names '{}', which the controller does not have",
                                  condition.parameter));
            }
            condition.mode =
                Choice<AnimatorConditionMode>(cj, "mode", cat, "if",
                                              {{"if", AnimatorConditionMode::If},
                                               {"ifNot", AnimatorConditionMode::IfNot},
                                               {"greater", AnimatorConditionMode::Greater},
                                               {"less", AnimatorConditionMode::Less},
                                               {"equals", AnimatorConditionMode::Equals},
                                               {"notEqual", AnimatorConditionMode::NotEqual}});
            // Read whatever the mode is, but used only by the four comparing modes; "if" and
            // "ifNot" look just at whether the value is zero.
            condition.threshold = Number(cj, "threshold", cat, 0);
            transition.conditions.push_back(std::move(condition));
        }
        layer.transitions.push_back(std::move(transition));
    }
    return layer;
}

} // namespace

Result<std::unique_ptr<AnimatorController>> AnimatorController::FromJson(std::string_view text,
                                                                         std::string name) {
    Result<Json> parsed = JsonFields::ParseObject(text, {});
    // Text that does not parse is reported through the status directly, before the part that works
    // with exceptions.
    if (!parsed) {
        return parsed.status();
    }
    const Json& doc = *parsed;
    auto controller = std::make_unique<AnimatorController>();
    controller->SetName(std::move(name));
    try {
        OnlyKeys(doc, "", {"parameters", "layers"});
        for (const JsonFields& part : Parts(doc, "parameters", "")) {
            const Json& json = part.Json();
            const std::string& at = part.Path();
            OnlyKeys(json, at, {"name", "type", "default"});
            AnimatorParameter p;
            p.name = Text(json, "name", at);
            // Animators keep values in a map by name, where two parameters of the same name would
            // share one value and the later default would win.
            if (controller->FindParameter(p.name) != nullptr) {
                Wrong(at, "name", fmt::format("repeats the parameter '{}'", p.name));
            }
            p.type = Choice<AnimatorParameterType>(json, "type", at, "float",
                                                   {{"float", AnimatorParameterType::Float},
                                                    {"int", AnimatorParameterType::Int},
                                                    {"bool", AnimatorParameterType::Bool},
                                                    {"trigger", AnimatorParameterType::Trigger}});
            // The default is a float for each type, as the animator's map stores it: a bool's true
            // is 1 and an int's 3 is 3.0.
            p.defaultValue = Number(json, "default", at, 0);
            controller->parameters.push_back(std::move(p));
        }
        for (const JsonFields& part : Parts(doc, "layers", "")) {
            controller->layers.push_back(ReadLayer(part.Json(), part.Path(), *controller));
        }
    } catch (const Fault& fault) {
        // Only the text of the fault is passed on; the partly filled controller is destroyed with
        // its unique_ptr on return.
        return Status::Failure(fault.text);
    }
    return controller;
}

} // namespace engine
