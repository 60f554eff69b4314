/*
 * Plays an animator controller on a scene object by moving a time per layer and writing curve
 * values into components. Update or FixedUpdate passes a time delta to Step, which advances each
 * layer that has a state, lets it take a transition and then applies the curves of the state it
 * ended up in. The controller is only read: current states, times and parameter values live in the
 * animator, so several animators can share one controller. Binding is lazy, and the methods that
 * change layers or parameters call EnsureBound first, because Rebind discards both.
 */
#include "engine/animation/animator.h"

#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/log.h"

namespace engine {

VANTROK_REGISTER_TYPE(Animator) {
    type.Field("controller", &Animator::controller)
        .Field("speed", &Animator::speed)
        .Field("updateMode", &Animator::updateMode);
}

namespace {

// Components take their name from their object in messages.
std::string NameOf(const Component& component) {
    // Falls back to the component's own name while it is not attached to an object.
    return component.gameObject() != nullptr ? component.gameObject()->GetName()
                                             : component.GetName();
}

// "localPosition.y" -> ("localPosition", 1); no part -> -1.
std::pair<std::string_view, int> SplitProperty(std::string_view property) {
    size_t dot = property.rfind('.');
    // Exactly one character must follow the last dot. Anything else, such as "offset.min", is
    // taken as a whole property name.
    if (dot == std::string_view::npos || dot + 2 != property.size()) {
        return {property, -1};
    }
    // Each pair holds the position letter and the colour letter of one part, so "color.g" gives
    // ("color", 1) and "color.a" gives ("color", 3).
    static constexpr std::string_view kParts[] = {"xr", "yg", "zb", "wa"};
    for (int i = 0; i < 4; ++i) {
        if (kParts[i].find(property[dot + 1]) != std::string_view::npos) {
            return {property.substr(0, dot), i};
        }
    }
    return {property, -1};
}

void SetField(Object& target, const FieldInfo& field, int part, float value) {
    // The whole value is read, changed and written back, so a curve on one part of a vector leaves
    // the other parts as they were.
    FieldValue current = field.get(target);
    switch (field.kind) {
    case FieldKind::Bool:
        current = value > 0.5f;
        break;
    case FieldKind::Int:
        // lround rounds halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
        current = int64_t(std::lround(value));
        break;
    case FieldKind::Float:
        current = double(value);
        break;
    case FieldKind::Vector2:
        // The clamp keeps the index inside the vector; a property without a part arrives as -1 and
        // writes the first one.
        std::get<glm::vec2>(current)[std::clamp(part, 0, 1)] = value;
        break;
    case FieldKind::Vector3:
        std::get<glm::vec3>(current)[std::clamp(part, 0, 2)] = value;
        break;
    case FieldKind::Vector4:
    case FieldKind::Color:
        std::get<glm::vec4>(current)[std::clamp(part, 0, 3)] = value;
        break;
    default:
        return; // not a number a curve can move
    }
    field.set(target, current);
}

} // namespace

void Animator::EnsureBound() {
    // A changed handle means another controller was assigned. The second test catches a bound
    // controller that has gone away under the same handle; Rebind then sets m_bound to null, so
    // the test does not fire again on the next call.
    if (controller.Handle() != m_boundHandle || (m_bound != nullptr && !controller)) {
        Rebind();
    }
}

void Animator::Rebind() {
    m_bound = controller.Get();
    m_boundHandle = controller.Handle();
    m_layers.clear();
    m_parameters.clear();
    if (m_bound == nullptr) {
        return;
    }
    // Gives m_layers one entry per controller layer in the same order, which is what lets the
    // other methods use one index for both. A layer without states gets state -1 and is skipped
    // from then on.
    for (const AnimatorLayer& layer : m_bound->layers) {
        m_layers.push_back({layer.DefaultStateIndex(), 0});
    }
    for (const AnimatorParameter& p : m_bound->parameters) {
        m_parameters[p.name] = p.defaultValue;
    }
}

int Animator::layerCount() const {
    // Counts only what is bound, so it is 0 until something has called EnsureBound, whereas
    // HasState asks the controller directly.
    return m_bound != nullptr && controller ? int(m_bound->layers.size()) : 0;
}

bool Animator::HasState(int layer, std::string_view state) const {
    const AnimatorController* c = controller.Get();
    return c != nullptr && layer >= 0 && layer < int(c->layers.size()) &&
           c->layers[size_t(layer)].FindState(state) >= 0;
}

bool Animator::Play(std::string_view state, int layer, float normalizedTime) {
    EnsureBound();
    if (m_bound != nullptr) {
        for (int i = 0; i < int(m_bound->layers.size()); ++i) {
            // With -1 each layer is tried in order until one has the state. A layer number out of
            // range matches none and ends in the warning.
            if (layer >= 0 && i != layer) {
                continue;
            }
            int index = m_bound->layers[size_t(i)].FindState(state);
            if (index >= 0) {
                m_layers[size_t(i)].state = index;
                // Layer time is kept in seconds: 0.5 in a state of length 2 starts at 1 second.
                m_layers[size_t(i)].time = double(normalizedTime) *
                                           m_bound->layers[size_t(i)].states[size_t(index)].length;
                // Applied at once, so the object shows the new state without waiting for the next
                // Step.
                ApplyCurves(i);
                return true;
            }
        }
    }
    Log::Warning("Failed to play '{}' on animator '{}': no such state.", state, NameOf(*this));
    return false;
}

void Animator::SetNormalizedTime(float normalizedTime, int layer) {
    EnsureBound();
    if (layer < 0 || layer >= int(m_layers.size()) || m_layers[size_t(layer)].state < 0) {
        return;
    }
    LayerState& ls = m_layers[size_t(layer)];
    ls.time =
        double(normalizedTime) * m_bound->layers[size_t(layer)].states[size_t(ls.state)].length;
    ApplyCurves(layer);
}

AnimatorStateInfo Animator::GetCurrentStateInfo(int layer) const {
    AnimatorStateInfo info;
    // A const method cannot bind, so when the binding is missing or out of date this reports what
    // Rebind would start with.
    if (!controller || m_bound != controller.Get() || layer < 0 || layer >= int(m_layers.size()) ||
        m_layers[size_t(layer)].state < 0) {
        // Not bound yet: the default state at its start.
        const AnimatorController* c = controller.Get();
        if (c != nullptr && layer >= 0 && layer < int(c->layers.size()) &&
            c->layers[size_t(layer)].DefaultStateIndex() >= 0) {
            const AnimatorState& s =
                c->layers[size_t(layer)]
                    .states[size_t(c->layers[size_t(layer)].DefaultStateIndex())];
            info = {s.name, s.length > 0 ? 0.0f : 1.0f, s.length, s.speed, s.loop};
        }
        return info;
    }
    const LayerState& ls = m_layers[size_t(layer)];
    const AnimatorState& s = m_bound->layers[size_t(layer)].states[size_t(ls.state)];
    info.name = s.name;
    info.length = s.length;
    info.speed = s.speed;
    info.loop = s.loop;
    // A state of zero length counts as finished, so an exit time of up to 1 is met straight away.
    info.normalizedTime = s.length > 0 ? float(ls.time / s.length) : 1.0f;
    return info;
}

float* Animator::Parameter(std::string_view name, const char* action) {
    // Binding first matters: a value set before the first Update would otherwise be lost when
    // Rebind refills the map. The returned pointer holds until the next Rebind.
    EnsureBound();
    auto it = m_parameters.find(name);
    if (it == m_parameters.end()) {
        Log::Warning("Failed to {} parameter '{}' on animator '{}': the controller has no such "
                     "parameter.",
                     action, name, NameOf(*this));
        return nullptr;
    }
    return &it->second;
}

const float* Animator::Parameter(std::string_view name) const {
    // Does not bind and does not warn, so it finds nothing before the first binding.
    auto it = m_parameters.find(name);
    return it == m_parameters.end() ? nullptr : &it->second;
}

void Animator::SetFloat(std::string_view name, float value) {
    if (float* p = Parameter(name, "set")) {
        *p = value;
    }
}
float Animator::GetFloat(std::string_view name) const {
    const float* p = Parameter(name);
    return p ? *p : 0.0f;
}
void Animator::SetInteger(std::string_view name, int value) {
    // Parameters of every type share one float map; a float holds whole numbers exactly up to
    // 16,777,216.
    if (float* p = Parameter(name, "set")) {
        *p = float(value);
    }
}
int Animator::GetInteger(std::string_view name) const {
    const float* p = Parameter(name);
    // The conversion cuts toward zero, so 2.7 reads as 2.
    return p ? int(*p) : 0;
}
void Animator::SetBool(std::string_view name, bool value) {
    if (float* p = Parameter(name, "set")) {
        *p = value ? 1.0f : 0.0f;
    }
}
bool Animator::GetBool(std::string_view name) const {
    const float* p = Parameter(name);
    return p != nullptr && *p != 0;
}
void Animator::SetTrigger(std::string_view name) {
    // A trigger is a flag that stays set until TakeTransitions uses it up or ResetTrigger clears
    // it.
    SetBool(name, true);
}
void Animator::ResetTrigger(std::string_view name) {
    if (float* p = Parameter(name, "reset")) {
        *p = 0;
    }
}

void Animator::StartPlayback() {
    m_playback = true;
}

void Animator::StopPlayback() {
    // The time stays where the script left it; the next Step brings a state that does not loop
    // back into 0 to its length.
    m_playback = false;
}

bool Animator::Holds(const AnimatorCondition& condition) const {
    const float* p = Parameter(condition.parameter);
    // A parameter that is not found counts as 0, so IfNot holds for it.
    const float value = p ? *p : 0.0f;
    switch (condition.mode) {
    case AnimatorConditionMode::If:
        return value != 0;
    case AnimatorConditionMode::IfNot:
        return value == 0;
    case AnimatorConditionMode::Greater:
        return value > condition.threshold;
    case AnimatorConditionMode::Less:
        return value < condition.threshold;
    case AnimatorConditionMode::Equals:
        return value == condition.threshold;
    case AnimatorConditionMode::NotEqual:
        return value != condition.threshold;
    }
    return false;
}

void Animator::TakeTransitions(int layer) {
    const AnimatorLayer& def = m_bound->layers[size_t(layer)];
    LayerState& ls = m_layers[size_t(layer)];
    if (ls.state < 0) {
        return;
    }
    const std::string& current = def.states[size_t(ls.state)].name;
    const float normalized = GetCurrentStateInfo(layer).normalizedTime;
    for (const AnimatorTransition& t : def.transitions) {
        // An empty `from` matches whatever state is playing, except the target itself; without
        // that exception such a transition would restart its own state on each step while its
        // conditions hold. A named `from` may lead back to the same state.
        if (t.from.empty() ? t.to == current : t.from != current) {
            continue;
        }
        // Compares the normalized time with the loops included: at length 2 an exit time of 0.9 is
        // reached after 1.8 seconds and stays reached in later loops.
        if (t.exitTime && normalized < *t.exitTime) {
            continue;
        }
        // Starts as true, so a transition without conditions depends on its exit time alone, or is
        // taken at once if it has none.
        bool all = true;
        for (const AnimatorCondition& c : t.conditions) {
            all = all && Holds(c);
        }
        if (!all) {
            continue;
        }
        // Only the triggers of the transition that is taken are used up, and not before all its
        // conditions held. Layers share the parameters and step in order, so a later layer already
        // sees the trigger cleared.
        for (const AnimatorCondition& c : t.conditions) {
            const AnimatorParameter* p = m_bound->FindParameter(c.parameter);
            if (p != nullptr && p->type == AnimatorParameterType::Trigger) {
                m_parameters[c.parameter] = 0;
            }
        }
        ls.state = def.FindState(t.to);
        // Time beyond the exit point is not carried over; Step applies the new state's curves at 0
        // right after this.
        ls.time = 0;
        return; // one transition a step
    }
}

void Animator::ApplyCurves(int layer) {
    const LayerState& ls = m_layers[size_t(layer)];
    if (ls.state < 0 || gameObject() == nullptr) {
        return;
    }
    const AnimatorState& state = m_bound->layers[size_t(layer)].states[size_t(ls.state)];
    double local = ls.time;
    // Wraps a copy, leaving ls.time to count loops. fmod keeps the sign, so -0.5 with length 2
    // stays -0.5 and becomes 1.5 after the addition. In playback nothing wraps, and Evaluate holds
    // the end keys outside their range.
    if (state.length > 0 && state.loop && !m_playback) {
        local = std::fmod(local, double(state.length));
        if (local < 0) {
            local += state.length;
        }
    }
    for (const AnimationCurve& curve : state.curves) {
        Transform* at = curve.path.empty() ? transform() : transform()->Find(curve.path);
        // A curve whose target object, component or field is not there is skipped silently, and
        // the remaining curves still apply.
        if (at == nullptr) {
            continue;
        }
        const float value = curve.Evaluate(float(local));
        auto [name, part] = SplitProperty(curve.property);
        // The object itself is not a component, so this name is handled before the component
        // lookup, and "active" is the one property it takes.
        if (curve.component == "GameObject") {
            if (name == "active") {
                at->gameObject()->SetActive(value > 0.5f);
            }
            continue;
        }
        Component* component = at->gameObject()->GetComponent(curve.component);
        if (component == nullptr) {
            continue;
        }
        // Euler angles go through the transform's own getter and setter instead of a registered
        // field; one axis is replaced and the other two are written back as read.
        if (auto* t = Cast<Transform>(component); t != nullptr && name == "localEulerAngles") {
            glm::vec3 euler = t->localEulerAngles();
            euler[std::clamp(part, 0, 2)] = value;
            t->SetLocalEulerAngles(euler);
            continue;
        }
        if (const FieldInfo* field = component->GetType().FindField(name)) {
            SetField(*component, *field, part, value);
        }
    }
}

void Animator::Step(float dt) {
    EnsureBound();
    if (m_bound == nullptr) {
        return;
    }
    for (int i = 0; i < int(m_layers.size()); ++i) {
        LayerState& ls = m_layers[size_t(i)];
        if (ls.state < 0) {
            continue;
        }
        const AnimatorState& state = m_bound->layers[size_t(i)].states[size_t(ls.state)];
        // 0.02 seconds at animator speed 2 and state speed 0.5 advance the layer by 0.02.
        ls.time += double(dt) * double(speed) * double(state.speed);
        if (!m_playback) {
            if (!state.loop) {
                // Must come before the transitions: a time of 1.05 in a state of length 1 is held
                // at 1, which still meets an exit time of 1. The length may not be negative here,
                // since clamp needs its bounds in order.
                ls.time = std::clamp(ls.time, 0.0, double(state.length));
            }
            TakeTransitions(i);
        }
        ApplyCurves(i);
    }
}

void Animator::OnEnable() {
    // Binds only if needed, so disabling and enabling again keeps the current states and parameter
    // values.
    EnsureBound();
}

void Animator::Update() {
    // Update and FixedUpdate test the same mode in opposite ways, so the animator is advanced by
    // one of them and not by both.
    if (updateMode == AnimatorUpdateMode::AnimatePhysics) {
        return;
    }
    Step(float(updateMode == AnimatorUpdateMode::UnscaledTime ? Time::unscaledDeltaTime()
                                                              : Time::deltaTime()));
}

void Animator::FixedUpdate() {
    if (updateMode == AnimatorUpdateMode::AnimatePhysics) {
        Step(float(Time::deltaTime()));
    }
}

} // namespace engine
