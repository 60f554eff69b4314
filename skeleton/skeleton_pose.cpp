/*
 * Turns local bone values and slot settings into world matrices, and those into triangle lists.
 * BuildDrawData reads the matrices that UpdateWorldTransforms left behind, so local changes show
 * only after an update. Slots hold both a name id and the attachment found for it; SetAttachment
 * resolves one into the other through the current skin and then the first one.
 */
#include "skeleton/skeleton_pose.h"

#include <cmath>
#include <numbers>

namespace skeleton {

namespace {

constexpr float kRadians = std::numbers::pi_v<float> / 180.0f;

} // namespace

// The column (a, c) is where the local unit x vector lands, so its angle is the rotation: a = 0, c
// = 2 gives 90. The result lies within -180 to 180.
float Bone::WorldRotation() const {
    return std::atan2(c, a) / kRadians;
}
float Bone::WorldScaleX() const {
    return std::sqrt(a * a + c * c);
}
// The length of the column (b, d), so a flipped axis reads the same as an unflipped one.
float Bone::WorldScaleY() const {
    return std::sqrt(b * b + d * d);
}

SkeletonPose::SkeletonPose(const SkeletonData& data)
    : m_data(&data), m_bones(data.bones.size()), m_slots(data.slots.size()) {
    SetToSetupPose();
    UpdateWorldTransforms();
}

Bone* SkeletonPose::FindBone(std::string_view name) {
    int index = m_data->FindBone(name);
    return index < 0 ? nullptr : &m_bones[size_t(index)];
}

void SkeletonPose::SetBonesToSetupPose() {
    for (size_t i = 0; i < m_bones.size(); ++i) {
        const BoneData& setup = m_data->bones[i];
        Bone& bone = m_bones[i];
        bone.x = setup.x;
        bone.y = setup.y;
        bone.rotation = setup.rotation;
        bone.scaleX = setup.scaleX;
        bone.scaleY = setup.scaleY;
        bone.shearX = setup.shearX;
        bone.shearY = setup.shearY;
    }
}

void SkeletonPose::SetSlotsToSetupPose() {
    m_drawOrder.resize(m_slots.size());
    for (size_t i = 0; i < m_slots.size(); ++i) {
        m_slots[i].color = m_data->slots[i].color;
        SetAttachment(int(i), m_data->slots[i].attachment);
        m_drawOrder[i] = int(i);
    }
}

bool SkeletonPose::SetSkin(std::string_view skin) {
    const Skin* found = skin.empty() ? nullptr : m_data->FindSkin(skin);
    if (!skin.empty() && !found) {
        return false;
    }
    m_skin = found;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        SetAttachment(int(i), m_slots[i].attachmentName);
    }
    return true;
}

void SkeletonPose::SetAttachment(int slot, int nameId) {
    Slot& target = m_slots[size_t(slot)];
    if (target.attachmentName == nameId && (target.attachment || nameId < 0)) {
        return;
    }
    target.attachmentName = nameId;
    target.attachment = nullptr;
    if (nameId < 0) {
        return;
    }
    if (m_skin) {
        target.attachment = m_skin->Find(slot, nameId);
    }
    // The first skin fills the gaps of the current one. When neither has the name, the pointer
    // stays null and nothing is drawn, but the slot keeps the id.
    if (!target.attachment && !m_data->skins.empty()) {
        target.attachment = m_data->skins.front().Find(slot, nameId);
    }
}

// An unknown attachment name resolves to -1, so the slot is emptied even though the call returns
// false.
bool SkeletonPose::SetAttachment(std::string_view slot, std::string_view attachment) {
    const int index = m_data->FindSlot(slot);
    if (index < 0) {
        return false;
    }
    SetAttachment(index, m_data->FindAttachmentName(attachment));
    return m_slots[size_t(index)].attachment != nullptr || attachment.empty();
}

// One pass is enough because parents precede their children; a child placed earlier would be
// composed with its parent's matrix from the previous update.
void SkeletonPose::UpdateWorldTransforms() {
    for (size_t i = 0; i < m_bones.size(); ++i) {
        Bone& bone = m_bones[i];
        // Each axis has its own angle, so unequal shears skew the bone. Rotation 90 with scaleX 2,
        // scaleY 1 and no shear sends x to (0, 2) and y to (-1, 0).
        const float rx = (bone.rotation + bone.shearX) * kRadians;
        const float ry = (bone.rotation + 90.0f + bone.shearY) * kRadians;
        const float la = std::cos(rx) * bone.scaleX, lb = std::cos(ry) * bone.scaleY;
        const float lc = std::sin(rx) * bone.scaleX, ld = std::sin(ry) * bone.scaleY;
        const int parent = m_data->bones[i].parent;
        if (parent < 0) {
            // The skeleton's scale multiplies whole rows, position included, so scaleX = -1
            // mirrors the rig left to right; children inherit it from here.
            bone.a = la * scaleX;
            bone.b = lb * scaleX;
            bone.c = lc * scaleY;
            bone.d = ld * scaleY;
            bone.worldX = bone.x * scaleX;
            bone.worldY = bone.y * scaleY;
            continue;
        }
        const Bone& p = m_bones[size_t(parent)];
        // Parent matrix times local matrix. Under a parent at (5, 0) turned 90 degrees (a = 0, b =
        // -1, c = 1, d = 0), a child at (10, 0) lands at (5, 10).
        bone.a = p.a * la + p.b * lc;
        bone.b = p.a * lb + p.b * ld;
        bone.c = p.c * la + p.d * lc;
        bone.d = p.c * lb + p.d * ld;
        bone.worldX = p.a * bone.x + p.b * bone.y + p.worldX;
        bone.worldY = p.c * bone.x + p.d * bone.y + p.worldY;
    }
}

void SkeletonPose::BuildDrawData(DrawData& out) const {
    out.Clear();
    static constexpr int kQuad[6] = {0, 1, 2, 0, 2, 3};
    for (int slotIndex : m_drawOrder) {
        const Slot& slot = m_slots[size_t(slotIndex)];
        const Attachment* attachment = slot.attachment;
        if (!attachment) {
            continue;
        }
        const glm::vec4 tint = color * slot.color * attachment->color;
        if (tint.a <= 0.0f) {
            continue;
        }
        const Bone& bone = m_bones[size_t(m_data->slots[size_t(slotIndex)].bone)];
        // Taken before this slot's vertices are added, since attachment indices start at 0: with 8
        // vertices already out, index 2 becomes 10.
        const int base = int(out.positions.size());
        if (attachment->kind == AttachmentKind::Region) {
            for (int i = 0; i < 4; ++i) {
                out.positions.push_back(bone.LocalToWorld(attachment->corners[size_t(i)]));
                out.uvs.push_back(attachment->cornerUvs[size_t(i)]);
                out.colors.push_back(tint);
            }
            for (int index : kQuad) {
                out.indices.push_back(base + index);
            }
            continue;
        }
        const size_t count = attachment->uvs.size();
        if (attachment->weighted()) {
            const Attachment::Influence* influences = attachment->influences.data();
            const int* start = attachment->weightStart.data();
            for (size_t v = 0; v < count; ++v) {
                glm::vec2 p{0};
                // weightStart needs one entry more than there are vertices, to end the last range.
                // Weights are not normalised here: bones putting the point at x = 10 and x = 20,
                // weighted 0.5 each, give 15.
                for (int k = start[v]; k < start[v + 1]; ++k) {
                    const Attachment::Influence& in = influences[k];
                    const Bone& b = m_bones[size_t(in.bone)];
                    p.x += (b.a * in.x + b.b * in.y + b.worldX) * in.weight;
                    p.y += (b.c * in.x + b.d * in.y + b.worldY) * in.weight;
                }
                out.positions.push_back(p);
            }
        } else {
            // Uvs and colours are added once per uv entry below, so vertices must be as long as
            // uvs or the output arrays fall out of step.
            for (const glm::vec2& p : attachment->vertices) {
                out.positions.push_back(bone.LocalToWorld(p));
            }
        }
        out.uvs.insert(out.uvs.end(), attachment->uvs.begin(), attachment->uvs.end());
        out.colors.insert(out.colors.end(), count, tint);
        for (uint16_t index : attachment->triangles) {
            out.indices.push_back(base + int(index));
        }
    }
}

} // namespace skeleton
