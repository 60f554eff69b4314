#pragma once
// A pose of a skeleton: each bone's local transform and the world transform made from it, each
// slot's colour and attachment, the draw order and the skin. Animations write the local values
// (AnimationPlayer::Apply); UpdateWorldTransforms then composes them root first; BuildDrawData
// turns the visible attachments into triangles in the skeleton's space.
//
// A pose keeps pointers into its SkeletonData, which must outlive it. Nothing here allocates
// once the buffers have grown to the largest frame.

#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "skeleton/skeleton_data.h"

namespace skeleton {

struct Bone {
    // Local, relative to the parent bone.
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    // World: the 2x2 matrix [a b; c d] and the origin, in the skeleton's space.
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;

    glm::vec2 LocalToWorld(glm::vec2 p) const {
        return {a * p.x + b * p.y + worldX, c * p.x + d * p.y + worldY};
    }
    // The bone's x axis in the world, degrees.
    float WorldRotation() const;
    float WorldScaleX() const;
    float WorldScaleY() const;
};

struct Slot {
    glm::vec4 color{1};
    int attachmentName = -1; // id in SkeletonData::attachmentNames; -1: none
    const Attachment* attachment = nullptr;
};

// Triangles of the visible attachments in draw order: positions in the skeleton's space, atlas
// texture coordinates, and colours (skeleton colour x slot colour x attachment colour).
struct DrawData {
    std::vector<glm::vec2> positions;
    std::vector<glm::vec2> uvs;
    std::vector<glm::vec4> colors;
    std::vector<int> indices;
    void Clear() {
        positions.clear();
        uvs.clear();
        colors.clear();
        indices.clear();
    }
};

class SkeletonPose {
public:
    explicit SkeletonPose(const SkeletonData& data);

    const SkeletonData& data() const { return *m_data; }
    std::vector<Bone>& bones() { return m_bones; }
    const std::vector<Bone>& bones() const { return m_bones; }
    std::vector<Slot>& slots() { return m_slots; }
    const std::vector<Slot>& slots() const { return m_slots; }
    std::vector<int>& drawOrder() { return m_drawOrder; }
    const std::vector<int>& drawOrder() const { return m_drawOrder; }

    Bone* FindBone(std::string_view name);

    // The whole skeleton's tint; its alpha fades it.
    glm::vec4 color{1};
    // Scale of the root (negative to flip), applied before the bones.
    float scaleX = 1, scaleY = 1;

    void SetBonesToSetupPose();
    // Colours, attachments and the draw order as the data sets them up.
    void SetSlotsToSetupPose();
    void SetToSetupPose() {
        SetBonesToSetupPose();
        SetSlotsToSetupPose();
    }

    // "" or the name of a skin of the data; false (nothing changes) for an unknown name. The
    // current skin is searched first, then "default".
    bool SetSkin(std::string_view skin);
    const Skin* skin() const { return m_skin; }
    // Shows the named attachment in the slot (-1 or a name the skins lack: none).
    void SetAttachment(int slot, int nameId);
    // By names; false when the slot does not exist or no skin has the attachment.
    bool SetAttachment(std::string_view slot, std::string_view attachment);

    void UpdateWorldTransforms();
    // Replaces out with the visible attachments' triangles.
    void BuildDrawData(DrawData& out) const;

private:
    const SkeletonData* m_data;
    const Skin* m_skin = nullptr;
    std::vector<Bone> m_bones;
    std::vector<Slot> m_slots;
    std::vector<int> m_drawOrder;
};

} // namespace skeleton
