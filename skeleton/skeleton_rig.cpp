/*
 * Plays skeletons for two components, one filling a scene mesh and one handing triangles to the
 * UI. Both get their RigInstance through CurrentInstance, which builds it on first need and again
 * when the asset reference changes. Each frame Update advances the player, then LateUpdate sets
 * the tint and calls Pose, which leaves finished triangles in the instance's draw data.
 * SkeletonRig copies them into a mesh it creates itself, picks the material and moves the bone
 * objects; SkeletonRigGraphic keeps them until PopulateMesh reads them.
 */
#include "skeleton/skeleton_rig.h"

#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/game_object.h"
#include "engine/core/registry.h"
#include "engine/core/time.h"
#include "engine/log.h"
#include "engine/render/rasterizer.h"
#include "engine/render/renderer.h"
#include "engine/render/shader.h"
#include "engine/ui/rect_transform.h"

namespace skeleton {

VANTROK_REGISTER_TYPE(SkeletonRig) {
    type.Field("skeletonData", &SkeletonRig::skeletonData)
        .Field("skin", &SkeletonRig::skin)
        .Field("animationName", &SkeletonRig::animationName)
        .Field("loop", &SkeletonRig::loop)
        .Field("timeScale", &SkeletonRig::timeScale)
        .Field("color", &SkeletonRig::color, engine::FieldKind::Color)
        .Field("scale", &SkeletonRig::scale)
        .Field("material", &SkeletonRig::material)
        .Field("boneRoot", &SkeletonRig::boneRoot);
}

VANTROK_REGISTER_TYPE(SkeletonRigGraphic) {
    type.Field("skeletonData", &SkeletonRigGraphic::skeletonData)
        .Field("skin", &SkeletonRigGraphic::skin)
        .Field("animationName", &SkeletonRigGraphic::animationName)
        .Field("loop", &SkeletonRigGraphic::loop)
        .Field("timeScale", &SkeletonRigGraphic::timeScale)
        .Field("scale", &SkeletonRigGraphic::scale);
}

// The data must not be null, as it is dereferenced here. m_data is declared first, so it is set
// before the pose and player are built from it, and the shared pointer keeps it alive as long as
// they are.
RigInstance::RigInstance(std::shared_ptr<const SkeletonData> data)
    : m_data(std::move(data)), m_pose(*m_data), m_player(*m_data) {}

void RigInstance::Step(float seconds) {
    m_player.Update(seconds);
    Pose();
}

// The order matters: Apply writes local values, the world matrices are made from those, and the
// triangles from the matrices. No time passes here, so calling it again only refreshes the result.
void RigInstance::Pose() {
    m_player.Apply(m_pose);
    m_pose.UpdateWorldTransforms();
    m_pose.BuildDrawData(m_draw);
}

namespace {

// A new instance of the asset's data, with the settings' skin and first animation; null (logged)
// when the skin or the animation is not in the data.
std::unique_ptr<RigInstance> MakeInstance(const SkeletonDataAsset& asset, const std::string& skin,
                                          const std::string& animation, bool loop,
                                          const std::string& where) {
    if (!asset.data()) {
        return nullptr;
    }
    auto instance = std::make_unique<RigInstance>(asset.data());
    // An unknown skin is only logged; the instance is still made and shows the first skin's
    // attachments.
    if (!skin.empty() && !instance->pose().SetSkin(skin)) {
        engine::Log::Warning("Skeleton '" + where + "': skin '" + skin + "' is not in '" +
                             asset.data()->name + "'.");
    }
    if (!animation.empty()) {
        // Checked first so that a wrong name leaves track 0 empty, and the skeleton stays in its
        // setup pose.
        if (instance->data().FindAnimation(animation)) {
            instance->player().SetAnimation(0, animation, loop);
        } else {
            engine::Log::Warning("Skeleton '" + where + "': animation '" + animation +
                                 "' is not in '" + asset.data()->name + "'.");
        }
    }
    // Posed once now, so the draw data is filled before the first LateUpdate.
    instance->Pose();
    return instance;
}

// The instance made from `asset`, made afresh when the asset differs from the one it was made
// from (none when there is no asset).
RigInstance* CurrentInstance(std::unique_ptr<RigInstance>& instance,
                             const SkeletonDataAsset*& madeFrom, SkeletonDataAsset* asset,
                             const std::string& skin, const std::string& animation, bool loop,
                             const std::string& where) {
    // Only the asset pointer is compared: changing the skin, animation or loop fields later does
    // not touch an instance already made.
    if (asset != madeFrom) {
        instance.reset();
        // Recorded even if no instance results, so an asset without data is not tried again on
        // each call.
        madeFrom = asset;
        if (asset) {
            instance = MakeInstance(*asset, skin, animation, loop, where);
        }
    }
    return instance.get();
}

} // namespace

RigInstance* SkeletonRig::instance() {
    return CurrentInstance(m_instance, m_madeFrom, skeletonData.Get(), skin, animationName, loop,
                           GetName());
}

// Forgetting the source as well means that assigning the same asset again builds a fresh instance.
void SkeletonRig::ClearSkeletonData() {
    skeletonData = nullptr;
    m_instance.reset();
    m_madeFrom = nullptr;
}

// A null replacement is stored too, but MaterialFor treats it as no override.
void SkeletonRig::SetMaterialOverride(engine::Material* original, engine::Material* replacement) {
    if (original) {
        m_overrides[original->Handle().Pack()] = replacement;
    }
}

void SkeletonRig::ClearMaterialOverride(engine::Material* original) {
    if (original) {
        m_overrides.erase(original->Handle().Pack());
    }
}

// One lookup, not a chain: with A mapped to B and B to C, A is drawn as B.
engine::Material* SkeletonRig::MaterialFor(engine::Material* original) const {
    if (!original) {
        return nullptr;
    }
    auto it = m_overrides.find(original->Handle().Pack());
    if (it == m_overrides.end() || !it->second) {
        return original;
    }
    return it->second.Get();
}

// Calling instance() here builds the skeleton even when no bone root is wanted.
void SkeletonRig::Awake() {
    if (instance() && boneRoot) {
        BoneRoot(true);
    }
}

// Only the player's time moves here: a frame of 0.02 s at timeScale 0.5 advances it by 0.01 s.
void SkeletonRig::Update() {
    if (RigInstance* rig = instance()) {
        rig->player().Update(float(engine::Time::deltaTime()) * timeScale);
    }
}

void SkeletonRig::LateUpdate() {
    RigInstance* rig = instance();
    if (!rig) {
        return;
    }
    // The tint goes in before Pose because it is multiplied into the vertex colours there.
    rig->pose().color = color;
    rig->Pose();
    WriteMesh();
    FollowBones();
}

// Needs an existing m_instance, which LateUpdate has checked. Without both a filter and a renderer
// on the object, nothing is written.
void SkeletonRig::WriteMesh() {
    engine::GameObject* go = gameObject();
    auto* filter = go->GetComponent<engine::MeshFilter>();
    auto* renderer = go->GetComponent<engine::MeshRenderer>();
    if (!filter || !renderer) {
        return;
    }
    auto* mesh = engine::Cast<engine::Mesh>(engine::ResolveObject(m_mesh));
    // A new mesh is made when the handle no longer resolves or the filter holds a different one,
    // so the rig never overwrites a mesh assigned by others.
    if (!mesh || filter->sharedMesh.Get() != mesh) {
        mesh = engine::Mesh::Create(GetName() + " (Skeleton)");
        if (!mesh) {
            return;
        }
        m_mesh = mesh->Handle();
        filter->SetMesh(mesh);
    }
    const DrawData& draw = m_instance->drawData();
    m_positions.resize(draw.positions.size());
    for (size_t i = 0; i < draw.positions.size(); ++i) {
        // Only positions take the scale: at 0.01, a point at x = 250 goes to 2.5.
        m_positions[i] = {draw.positions[i] * scale, 0.0f};
    }
    // Emptied first because the vertex count can change between frames, and old triangles could
    // point past the new vertices.
    mesh->Clear();
    mesh->SetVertices(m_positions);
    mesh->SetUV(draw.uvs);
    mesh->SetColors(draw.colors);
    mesh->SetAllTriangles(draw.indices);
    mesh->RecalculateBounds();

    // The skeleton's own material: the field, else what the renderer was first given.
    if (material) {
        m_base = material;
    } else if (!m_base) {
        // Read from the renderer only while no base is known. Later the renderer may hold a
        // replacement, and taking that as the base would lose the original.
        m_base = renderer->sharedMaterial();
    }
    engine::Material* drawn = MaterialFor(m_base.Get());
    if (renderer->sharedMaterial() != drawn) {
        renderer->SetSharedMaterial(drawn);
    }
}

// An existing child of that name is returned before anything is created, so repeated calls do not
// build a second hierarchy.
engine::GameObject* SkeletonRig::BoneRoot(bool create) {
    engine::Transform* own = transform();
    for (int i = 0; i < own->childCount(); ++i) {
        engine::Transform* child = own->GetChild(i);
        if (child->gameObject()->GetName() == kBoneRootName) {
            return child->gameObject();
        }
    }
    RigInstance* rig = instance();
    if (!create || !rig) {
        return nullptr;
    }
    engine::GameObject* root = engine::GameObject::Create(std::string(kBoneRootName));
    root->transform()->SetParent(own, false);
    root->transform()->SetAsFirstSibling();
    m_boneObjects.clear();
    const SkeletonData& data = rig->data();
    for (const BoneData& bone : data.bones) {
        engine::GameObject* object = engine::GameObject::Create(bone.name);
        // Parents precede children in the data, so the parent's handle is already in the list;
        // entry i belongs to bone i, which FollowBones relies on.
        engine::Transform* parent =
            bone.parent < 0 ? root->transform()
                            : engine::Cast<engine::GameObject>(
                                  engine::ResolveObject(m_boneObjects[size_t(bone.parent)]))
                                  ->transform();
        object->transform()->SetParent(parent, false);
        m_boneObjects.push_back(object->Handle());
    }
    // Places the new objects at once, so a caller gets them in the current pose without waiting
    // for LateUpdate.
    FollowBones();
    return root;
}

// Writes local values, leaving the object hierarchy to combine them as the bones do.
void SkeletonRig::FollowBones() {
    if (m_boneObjects.empty() || !m_instance) {
        return;
    }
    const auto& bones = m_instance->pose().bones();
    // Both sizes bound the loop, since the asset may have changed to one with fewer bones after
    // the objects were made.
    for (size_t i = 0; i < m_boneObjects.size() && i < bones.size(); ++i) {
        auto* object = engine::Cast<engine::GameObject>(engine::ResolveObject(m_boneObjects[i]));
        // A bone object destroyed from outside is skipped, and the others keep following.
        if (!object) {
            continue;
        }
        // Positions in the object's units; the bones' own scales stay on their objects, so a
        // child's position is the parent's scaled one only where the rig scales uniformly.
        const Bone& bone = bones[i];
        engine::Transform* t = object->transform();
        t->SetLocalPosition({bone.x * scale, bone.y * scale, 0});
        t->SetLocalEulerAngles({0, 0, bone.rotation});
        t->SetLocalScale({bone.scaleX, bone.scaleY, 1});
    }
}

RigInstance* SkeletonRigGraphic::instance() {
    return CurrentInstance(m_instance, m_madeFrom, skeletonData.Get(), skin, animationName, loop,
                           GetName());
}

void SkeletonRigGraphic::ClearSkeletonData() {
    skeletonData = nullptr;
    m_instance.reset();
    m_madeFrom = nullptr;
}

void SkeletonRigGraphic::Update() {
    if (RigInstance* rig = instance()) {
        rig->player().Update(float(engine::Time::deltaTime()) * timeScale);
    }
}

void SkeletonRigGraphic::LateUpdate() {
    if (RigInstance* rig = instance()) {
        // The tint comes from the graphic's own draw colour, so a change to it shows in the
        // triangles from the next LateUpdate.
        rig->pose().color = DrawColor();
        rig->Pose();
    }
}

// Being const, it uses the instance made so far and adds nothing when there is none. Triangles are
// appended: with 4 vertices already in the mesh, index 2 becomes 6.
void SkeletonRigGraphic::PopulateMesh(engine::Mesh2D& mesh) const {
    if (!m_instance) {
        return;
    }
    const DrawData& draw = m_instance->drawData();
    mesh.vertices.reserve(mesh.vertices.size() + draw.positions.size());
    const int base = int(mesh.vertices.size());
    for (size_t i = 0; i < draw.positions.size(); ++i) {
        mesh.vertices.push_back(
            {draw.positions[i] * scale, engine::ToColor(draw.colors[i]), draw.uvs[i]});
    }
    for (int index : draw.indices) {
        mesh.indices.push_back(base + index);
    }
}

const engine::Texture* SkeletonRigGraphic::MainTexture() const {
    if (const SkeletonDataAsset* asset = skeletonData.Get()) {
        if (engine::Texture2D* atlas = asset->atlasTexture()) {
            return atlas->texture().get();
        }
    }
    return nullptr;
}

// Builds the mesh afresh on each call, then transforms and shades it into the target; offset
// shifts the drawing in the graphic's local units.
void SkeletonRigGraphic::DrawOnce(engine::UiDrawContext& context, glm::vec2 offset,
                                  std::optional<engine::Color> solid) const {
    engine::Mesh2D mesh;
    PopulateMesh(mesh);
    if (mesh.indices.empty()) {
        return;
    }
    const engine::Texture* texture = MainTexture();
    const engine::Material* shading = material.Get();
    engine::Shading resolved = engine::ResolveShading(shading, nullptr, texture);
    if (!texture && shading) {
        texture = resolved.texture;
    }
    const glm::mat4 toScreen = context.LocalToScreen(transform()->localToWorldMatrix());
    const glm::mat4 toWorld = transform()->localToWorldMatrix();
    std::vector<engine::RasterVertex> vertices;
    vertices.reserve(mesh.vertices.size());
    for (const engine::Vertex2D& v : mesh.vertices) {
        engine::RasterVertex r;
        // The offset moves only the screen position; the world position below leaves it out, so
        // world-based shading matches the unshifted graphic.
        const glm::vec4 s = toScreen * glm::vec4(v.position + offset, 0, 1);
        r.position = {s.x, s.y};
        r.uv = v.uv;
        // A solid colour replaces the vertex colour but keeps its transparency: solid alpha 0.5 on
        // a vertex at 0.8 gives 0.4, and a context alpha of 0.5 then makes it 0.2.
        engine::Color c = solid ? solid->WithAlpha(solid->a * v.color.a) : v.color;
        r.color = {c.r, c.g, c.b, c.a * context.alpha};
        r.world = glm::vec2(toWorld * glm::vec4(v.position, 0, 1));
        vertices.push_back(r);
    }
    context.target.Flush();
    engine::RasterizeTriangles(context.target, resolved, vertices, mesh.indices);
}

} // namespace skeleton
