#pragma once
// Skeletons in scenes. SkeletonRig (world space) poses a skeleton every frame and writes its
// triangles into the mesh of the MeshFilter on its object, which the MeshRenderer there draws,
// sorted like any renderer; SkeletonRigGraphic draws one as a UI graphic in its rectangle.
//
// Frame: Update moves the animation player by the frame's time times timeScale (events and
// completions fire there); LateUpdate poses, then writes the mesh (or the graphic's triangles).
// One skeleton unit is `scale` units of the object's space (world: 0.01 by default, so rigs drawn
// in pixels are a metre for 100 of them; UI: 1, canvas units).
//
// Materials: the rig draws with its renderer's first material as the skeleton's own (`material`
// when set); the override table maps a material to one drawn instead (grey versions), applied
// to the renderer each LateUpdate.
//
// Bone root: with `boneRoot` set (or BoneRoot(true) asked), a child object named kBoneRootName,
// first among the children, holds one object per bone in the bones' hierarchy, moved with them
// every LateUpdate, for effects that follow bones.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec4.hpp>

#include "engine/assets/asset_types.h"
#include "engine/core/component.h"
#include "engine/render/mesh.h"
#include "engine/ui/graphic.h"
#include "skeleton/animation_player.h"
#include "skeleton/skeleton_asset.h"
#include "skeleton/skeleton_pose.h"

namespace engine {
class GameObject;
}

namespace skeleton {

// A skeleton being played: its data, pose, player and the last triangles. Both components hold
// one; the bench and tests can use one alone.
class RigInstance {
public:
    explicit RigInstance(std::shared_ptr<const SkeletonData> data);
    const SkeletonData& data() const { return *m_data; }
    const std::shared_ptr<const SkeletonData>& shared() const { return m_data; }
    SkeletonPose& pose() { return m_pose; }
    AnimationPlayer& player() { return m_player; }
    const DrawData& drawData() const { return m_draw; }
    // Player, pose, world transforms, triangles.
    void Step(float seconds);
    void Pose();

private:
    std::shared_ptr<const SkeletonData> m_data;
    SkeletonPose m_pose;
    AnimationPlayer m_player;
    DrawData m_draw;
};

// What the two components share: the fields that pick and start the skeleton.
struct RigSettings {
    engine::Ref<SkeletonDataAsset> skeletonData;
    std::string skin;
    std::string animationName; // played on track 0 when the skeleton is made
    bool loop = true;
    float timeScale = 1;
    glm::vec4 color{1};
};

class SkeletonRig : public engine::Behaviour {
    VANTROK_OBJECT(SkeletonRig, engine::Behaviour)
    static constexpr std::string_view kBoneRootName = "[RigBones]";
    SkeletonRig() = default;

    engine::Ref<SkeletonDataAsset> skeletonData;
    std::string skin;
    std::string animationName;
    bool loop = true;
    float timeScale = 1;
    glm::vec4 color{1}; // the skeleton's tint; its alpha fades it
    float scale = 0.01f;
    engine::Ref<engine::Material> material;
    bool boneRoot = false;

    // The playing skeleton, made from skeletonData on first need; null without data.
    RigInstance* instance();
    // The instance made so far, without making one.
    RigInstance* existingInstance() const { return m_instance.get(); }
    AnimationPlayer* state() { return instance() ? &instance()->player() : nullptr; }
    // Whether the component still has its skeleton data.
    bool HasSkeletonData() const { return skeletonData.Get() != nullptr; }
    // Drops the data and what was made from it (the player's subscribers with it).
    void ClearSkeletonData();

    // Draws `replacement` wherever the renderer would draw `original` (itself: no replacement).
    void SetMaterialOverride(engine::Material* original, engine::Material* replacement);
    void ClearMaterialOverride(engine::Material* original);
    // The material drawn for `original`: its override, else itself.
    engine::Material* MaterialFor(engine::Material* original) const;

    // The bone root (made now when `create`); null when there is none.
    engine::GameObject* BoneRoot(bool create);

    void Awake() override;
    void Update() override;
    void LateUpdate() override;

private:
    void WriteMesh();
    void FollowBones();

    std::unique_ptr<RigInstance> m_instance;
    const SkeletonDataAsset* m_madeFrom = nullptr;
    std::map<uint64_t, engine::Ref<engine::Material>> m_overrides; // by packed handle
    engine::Ref<engine::Material> m_base;
    engine::ObjectHandle m_mesh;
    std::vector<engine::ObjectHandle> m_boneObjects;
    std::vector<glm::vec3> m_positions; // kept between frames
    std::vector<glm::vec2> m_uvs;
    std::vector<glm::vec4> m_colors;
};

class SkeletonRigGraphic : public engine::Graphic {
    VANTROK_OBJECT(SkeletonRigGraphic, engine::Graphic)
    SkeletonRigGraphic() = default;

    engine::Ref<SkeletonDataAsset> skeletonData;
    std::string skin;
    std::string animationName;
    bool loop = true;
    float timeScale = 1;
    float scale = 1;

    RigInstance* instance();
    RigInstance* existingInstance() const { return m_instance.get(); }
    AnimationPlayer* state() { return instance() ? &instance()->player() : nullptr; }
    bool HasSkeletonData() const { return skeletonData.Get() != nullptr; }
    void ClearSkeletonData();

    void Update() override;
    void LateUpdate() override;
    void PopulateMesh(engine::Mesh2D& mesh) const override;
    const engine::Texture* MainTexture() const override;

protected:
    // Through the world's shading, so that the material's grey phase and tints apply.
    void DrawOnce(engine::UiDrawContext& context, glm::vec2 offset,
                  std::optional<engine::Color> solid) const override;

private:
    std::unique_ptr<RigInstance> m_instance;
    const SkeletonDataAsset* m_madeFrom = nullptr;
};

} // namespace skeleton
