#pragma once
// Animators: play an AnimatorController on a scene object. Each layer plays one state at a time;
// its time advances by the frame's time times the animator's speed times the state's speed, and
// the state's curves are applied after every advance. A looping state's normalized time keeps
// growing past 1 (its whole part counts the loops); a state that does not loop holds at its end.
//
// updateMode picks the clock: Normal advances in the per-frame update with scaled time,
// AnimatePhysics in the fixed step, UnscaledTime in the per-frame update with unscaled time.
//
// Playback mode (StartPlayback) scrubs instead of playing: the current state's time moves by
// speed (which may be negative) without looping, clamping or transitions, so a script can drive
// the normalized time below 0 or past 1 and back.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/animation/animator_controller.h"
#include "engine/core/component.h"

namespace engine {

enum class AnimatorUpdateMode { Normal = 0, AnimatePhysics = 1, UnscaledTime = 2 };

struct AnimatorStateInfo {
    std::string name; // empty when the layer plays nothing
    float normalizedTime = 0;
    float length = 0;
    float speed = 1;
    bool loop = false;
    bool IsName(std::string_view state) const { return name == state; }
};

class Animator : public Behaviour {
    VANTROK_OBJECT(Animator, Behaviour)
    Animator() = default;

    Ref<AnimatorController> controller;
    float speed = 1;
    AnimatorUpdateMode updateMode = AnimatorUpdateMode::Normal;

    // Starts `state` at normalizedTime on `layer` (-1: the first layer that has it); false, with
    // a warning, when there is no such state.
    bool Play(std::string_view state, int layer = -1, float normalizedTime = 0);
    // Moves the current state of the layer to normalizedTime and applies its curves there.
    void SetNormalizedTime(float normalizedTime, int layer = 0);
    AnimatorStateInfo GetCurrentStateInfo(int layer) const;
    bool HasState(int layer, std::string_view state) const;
    int layerCount() const;

    // Parameters; a name the controller does not have is ignored with a warning (and reads 0).
    void SetFloat(std::string_view name, float value);
    float GetFloat(std::string_view name) const;
    void SetInteger(std::string_view name, int value);
    int GetInteger(std::string_view name) const;
    void SetBool(std::string_view name, bool value);
    bool GetBool(std::string_view name) const;
    void SetTrigger(std::string_view name);
    void ResetTrigger(std::string_view name);

    void StartPlayback();
    void StopPlayback();
    bool isInPlayback() const { return m_playback; }

    // Advances every layer by dt seconds of the chosen clock (times speed), as a frame does.
    void Step(float dt);
    // Back to the controller's default states and parameter values.
    void Rebind();

    void OnEnable() override;
    void Update() override;
    void FixedUpdate() override;

private:
    struct LayerState {
        int state = -1;
        double time = 0; // seconds into the state
    };
    void EnsureBound();
    void ApplyCurves(int layer);
    void TakeTransitions(int layer);
    bool Holds(const AnimatorCondition& condition) const;
    float* Parameter(std::string_view name, const char* action);
    const float* Parameter(std::string_view name) const;

    const AnimatorController* m_bound = nullptr;
    ObjectHandle m_boundHandle;
    std::vector<LayerState> m_layers;
    std::map<std::string, float, std::less<>> m_parameters;
    bool m_playback = false;
};

} // namespace engine
