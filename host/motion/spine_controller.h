#pragma once
// The scripts' control surface over skeletons: Cstolua.SpineController on a world-space skeleton
// (on the skeleton object or its parent) and Cstolua.SpineUIController on one drawn as a UI
// graphic (grey or not).
//
// A controller is inert until init finds its skeleton: members that play, tint or query then do
// nothing and queries give their not-found values (0, 0.5 or false); after unloadTexture the same
// holds and checkSpineResources is false. init subscribes to the skeleton's events and
// completions once, however often it is called (a second call drops the first subscriptions);
// destroying the component unsubscribes and releases the script functions it holds. A receiver
// that raises an error is logged, and the skeleton plays on.
//
// Grey: every shader here honours "_GrayPhase", the skeleton's own material included, so turning
// grey off also writes 0 there into the property overrides (and applies them); left at 1 it
// would keep the skeleton grey.

#include <cstdint>
#include <memory>
#include <string>

#include <glm/vec4.hpp>

#include "engine/assets/asset_types.h"
#include "engine/core/component.h"
#include "engine/render/material_property_block.h"
#include "engine/render/renderer.h"
#include "script/lua_ref.h"
#include "skeleton/skeleton_rig.h"

namespace host {

// What scripts see of a track's entry when it is handed to them: a copy of its state then.
struct TrackPlayInfo {
    int trackIndex = 0;
    std::string animationName;
    bool loop = false;
    float trackTime = 0;
    float animationTime = 0;
    float duration = 0;
    float delay = 0;
    float timeScale = 1;
    float mixDuration = 0;
    float mixTime = 0;
    static std::shared_ptr<TrackPlayInfo> Of(const skeleton::TrackPlay& entry);
};

// A fired event as scripts see it.
struct SkeletonEventInfo {
    std::string name;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
    float time = 0;
    static std::shared_ptr<SkeletonEventInfo> Of(const skeleton::FiredEvent& event);
};

class SpineController : public engine::Behaviour {
    VANTROK_OBJECT(SpineController, engine::Behaviour)
    SpineController() = default;

    engine::Ref<engine::Material> originalMaterial;
    engine::Ref<engine::Material> grayMaterial;

    void init();
    skeleton::SkeletonRig* getSkeletonAnimation() const;
    // Throw std::invalid_argument for an animation the data lacks (a script error).
    void setAnimation(int trackIndex, const std::string& animation, bool loop);
    void addAnimation(int trackIndex, const std::string& animation, bool loop, float delay);
    void setPause(bool value);
    void setAlpha(float alpha);
    void setGray(bool value);
    void changeColor(glm::vec4 color);
    void setBlackColor(glm::vec4 color);
    void setOrder(int order);
    float getAnimationTime(const std::string& actName) const;
    float getEventTime(const std::string& actName, const std::string& eventName) const;
    bool checkEventExist(const std::string& actName, const std::string& eventName) const;
    bool checkAnimationExist(const std::string& actName) const;
    bool checkSpineResources() const;
    void unloadTexture();
    void setEventCallBack(script::LuaFunction callback);
    void setAnimationEndCallBack(script::LuaFunction callback);
    void removeAnimationEndCallBack();
    void create(const std::string& filePath, engine::GameObject* parent);
    void loadTexture(const std::string& fileName);

    // The scene object carrying the skeleton; null before init.
    engine::Transform* spineObject() const { return m_spineObj.Get(); }
    bool subscribed() const { return m_eventSub != 0; }

    void OnDestroy() override;

private:
    // The runtime's data, when init found a skeleton that still has it.
    const skeleton::SkeletonData* Data() const;
    const skeleton::Animation* FindAnimation(const std::string& name) const;
    void Unsubscribe();
    void ApplyOverrides();
    void EffectOrder(engine::Transform& root, int order);

    engine::Ref<skeleton::SkeletonRig> m_rig;
    engine::Ref<engine::MeshRenderer> m_renderer;
    engine::Ref<engine::Transform> m_spineObj;
    std::unique_ptr<engine::MaterialPropertyBlock> m_mpb;
    script::LuaFunction m_eventCallBack;
    script::LuaFunction m_animationEndCallBack;
    // Where the subscriptions are: the player of this rig instance.
    const skeleton::RigInstance* m_subscribedTo = nullptr;
    skeleton::AnimationPlayer::SubscriptionId m_eventSub = 0;
    skeleton::AnimationPlayer::SubscriptionId m_completeSub = 0;
};

class SpineUIController : public engine::Behaviour {
    VANTROK_OBJECT(SpineUIController, engine::Behaviour)
    SpineUIController() = default;

    engine::Ref<engine::Material> originalMaterial;
    engine::Ref<engine::Material> grayMaterial;

    void setGray(bool value);
    void Awake() override;

private:
    engine::Ref<skeleton::SkeletonRigGraphic> m_graphic;
};

} // namespace host
