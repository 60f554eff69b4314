#include "engine/animation/animator_controller.h"

#include <algorithm>
#include <initializer_list>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/assets/asset_types.h"
#include "engine/json_fields.h"

namespace engine {

VANTROK_REGISTER_TYPE(AnimatorController) {}

float AnimationCurve::Evaluate(float time) const {
    if (keys.empty()) {
        return 0;
    }
    if (time <= keys.front().time) {
        return keys.front().value;
    }
    for (size_t i = 1; i < keys.size(); ++i) {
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
    int found = defaultState.empty() ? 0 : FindState(defaultState);
    return found < 0 ? 0 : found;
}

const AnimatorParameter* AnimatorController::FindParameter(std::string_view parameterName) const {
    for (const AnimatorParameter& p : parameters) {
        if (p.name == parameterName) {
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

// A fault in the document, named by its place ("layers[0].states[2].length").
struct Fault {
    std::string text;
};

void OnlyKeys(const Json& object, const std::string& where,
              std::initializer_list<std::string_view> keys) {
    if (!object.is_object()) {
        throw Fault{where + " expects an object"};
    }
    for (const auto& [key, value] : object.items()) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
            throw Fault{fmt::format("{}: '{}' is not a field here", where, key)};
        }
    }
}

std::string Text(const Json& object, const char* key, const std::string& where,
                 std::optional<std::string> fallback = std::nullopt) {
    auto it = object.find(key);
    if (it == object.end()) {
        if (!fallback) {
            throw Fault{fmt::format("{}.{} is missing", where, key)};
        }
        return *fallback;
    }
    if (!it->is_string()) {
        throw Fault{fmt::format("{}.{} expects a string", where, key)};
    }
    return it->get<std::string>();
}

float Number(const Json& object, const char* key, const std::string& where, float fallback) {
    auto it = object.find(key);
    if (it == object.end()) {
        return fallback;
    }
    if (it->is_boolean()) {
        return it->get<bool>() ? 1.0f : 0.0f;
    }
    if (!it->is_number()) {
        throw Fault{fmt::format("{}.{} expects a number", where, key)};
    }
    return it->get<float>();
}

bool Flag(const Json& object, const char* key, const std::string& where, bool fallback) {
    auto it = object.find(key);
    if (it == object.end()) {
        return fallback;
    }
    if (!it->is_boolean()) {
        throw Fault{fmt::format("{}.{} expects true or false", where, key)};
    }
    return it->get<bool>();
}

const Json& Array(const Json& object, const char* key, const std::string& where) {
    static const Json kEmpty = Json::array();
    auto it = object.find(key);
    if (it == object.end()) {
        return kEmpty;
    }
    if (!it->is_array()) {
        throw Fault{fmt::format("{}.{} expects an array", where, key)};
    }
    return *it;
}

template <typename E>
E Choice(const std::string& value, const std::string& where,
         std::initializer_list<std::pair<std::string_view, E>> choices) {
    std::string names;
    for (const auto& [name, e] : choices) {
        if (name == value) {
            return e;
        }
        names += (names.empty() ? "'" : ", '") + std::string(name) + "'";
    }
    throw Fault{fmt::format("{} is '{}', expected one of {}", where, value, names)};
}

AnimationCurve ReadCurve(const Json& doc, const std::string& where) {
    OnlyKeys(doc, where, {"path", "component", "property", "keys"});
    AnimationCurve curve;
    curve.path = Text(doc, "path", where, "");
    curve.component = Text(doc, "component", where, "Transform");
    curve.property = Text(doc, "property", where);
    const Json& keys = Array(doc, "keys", where);
    for (size_t i = 0; i < keys.size(); ++i) {
        const Json& key = keys[i];
        if (!key.is_array() || key.size() != 2 || !key[0].is_number() || !key[1].is_number()) {
            throw Fault{fmt::format("{}.keys[{}] expects [time, value]", where, i)};
        }
        AnimationCurve::Key k{key[0].get<float>(), key[1].get<float>()};
        if (!curve.keys.empty() && k.time < curve.keys.back().time) {
            throw Fault{fmt::format("{}.keys[{}] comes before the key ahead of it", where, i)};
        }
        curve.keys.push_back(k);
    }
    return curve;
}

AnimatorLayer ReadLayer(const Json& doc, const std::string& where,
                        const AnimatorController& controller) {
    OnlyKeys(doc, where, {"name", "defaultState", "states", "transitions"});
    AnimatorLayer layer;
    layer.name = Text(doc, "name", where, "Base Layer");
    layer.defaultState = Text(doc, "defaultState", where, "");
    const Json& states = Array(doc, "states", where);
    for (size_t i = 0; i < states.size(); ++i) {
        std::string at = fmt::format("{}.states[{}]", where, i);
        OnlyKeys(states[i], at, {"name", "length", "loop", "speed", "curves"});
        AnimatorState state;
        state.name = Text(states[i], "name", at);
        if (layer.FindState(state.name) >= 0) {
            throw Fault{fmt::format("{}: a second state named '{}'", at, state.name)};
        }
        state.length = Number(states[i], "length", at, 1);
        if (state.length < 0) {
            throw Fault{at + ".length is negative"};
        }
        state.loop = Flag(states[i], "loop", at, true);
        state.speed = Number(states[i], "speed", at, 1);
        const Json& curves = Array(states[i], "curves", at);
        for (size_t c = 0; c < curves.size(); ++c) {
            state.curves.push_back(ReadCurve(curves[c], fmt::format("{}.curves[{}]", at, c)));
        }
        layer.states.push_back(std::move(state));
    }
    if (!layer.defaultState.empty() && layer.FindState(layer.defaultState) < 0) {
        throw Fault{fmt::format("{}.defaultState names '{}', which the layer does not have", where,
                                layer.defaultState)};
    }
    const Json& transitions = Array(doc, "transitions", where);
    for (size_t i = 0; i < transitions.size(); ++i) {
        std::string at = fmt::format("{}.transitions[{}]", where, i);
        OnlyKeys(transitions[i], at, {"from", "to", "conditions", "exitTime"});
        AnimatorTransition transition;
        transition.from = Text(transitions[i], "from", at, "any");
        if (transition.from == "any") {
            transition.from.clear();
        }
        transition.to = Text(transitions[i], "to", at);
        for (const std::string& state : {transition.from, transition.to}) {
            if (!state.empty() && layer.FindState(state) < 0) {
                throw Fault{
                    fmt::format("{} names state '{}', which the layer does not have", at, state)};
            }
        }
        if (transitions[i].contains("exitTime")) {
            transition.exitTime = Number(transitions[i], "exitTime", at, 0);
        }
        const Json& conditions = Array(transitions[i], "conditions", at);
        for (size_t c = 0; c < conditions.size(); ++c) {
            std::string cat = fmt::format("{}.conditions[{}]", at, c);
            OnlyKeys(conditions[c], cat, {"parameter", "mode", "threshold"});
            AnimatorCondition condition;
            condition.parameter = Text(conditions[c], "parameter", cat);
            if (controller.FindParameter(condition.parameter) == nullptr) {
                throw Fault{fmt::format("{} names parameter '{}', which the controller does not "
                                        "have",
                                        cat, condition.parameter)};
            }
            condition.mode =
                Choice<AnimatorConditionMode>(Text(conditions[c], "mode", cat, "if"), cat + ".mode",
                                              {{"if", AnimatorConditionMode::If},
                                               {"ifNot", AnimatorConditionMode::IfNot},
                                               {"greater", AnimatorConditionMode::Greater},
                                               {"less", AnimatorConditionMode::Less},
                                               {"equals", AnimatorConditionMode::Equals},
                                               {"notEqual", AnimatorConditionMode::NotEqual}});
            condition.threshold = Number(conditions[c], "threshold", cat, 0);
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
    if (!parsed) {
        return parsed.status();
    }
    const Json& doc = *parsed;
    auto controller = std::make_unique<AnimatorController>();
    controller->SetName(std::move(name));
    try {
        OnlyKeys(doc, "the controller", {"parameters", "layers"});
        const Json& parameters = Array(doc, "parameters", "the controller");
        for (size_t i = 0; i < parameters.size(); ++i) {
            std::string at = fmt::format("parameters[{}]", i);
            OnlyKeys(parameters[i], at, {"name", "type", "default"});
            AnimatorParameter p;
            p.name = Text(parameters[i], "name", at);
            if (controller->FindParameter(p.name) != nullptr) {
                throw Fault{fmt::format("{}: a second parameter named '{}'", at, p.name)};
            }
            p.type = Choice<AnimatorParameterType>(Text(parameters[i], "type", at, "float"),
                                                   at + ".type",
                                                   {{"float", AnimatorParameterType::Float},
                                                    {"int", AnimatorParameterType::Int},
                                                    {"bool", AnimatorParameterType::Bool},
                                                    {"trigger", AnimatorParameterType::Trigger}});
            p.defaultValue = Number(parameters[i], "default", at, 0);
            controller->parameters.push_back(std::move(p));
        }
        const Json& layers = Array(doc, "layers", "the controller");
        for (size_t i = 0; i < layers.size(); ++i) {
            controller->layers.push_back(
                ReadLayer(layers[i], fmt::format("layers[{}]", i), *controller));
        }
    } catch (const Fault& fault) {
        return Status::Failure(fault.text);
    }
    return controller;
}

} // namespace engine
