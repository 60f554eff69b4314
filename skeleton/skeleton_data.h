#pragma once
// Skeleton data: everything a rig is made of, shared read-only by every pose and player that uses
// it. Read from the JSON form in docs/formats.md (SkeletonData::FromJson), which is checked once
// here: inside, indices are trusted.
//
// Space: bones are 2D, y up, angles in degrees counter-clockwise. A bone's local transform is
// translation (x, y), then rotation with shear, then scale; its parent precedes it in `bones`.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/status.h"

namespace skeleton {

struct BoneData {
    std::string name;
    int parent = -1; // index in SkeletonData::bones; -1 for a root
    float length = 0;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
};

struct SlotData {
    std::string name;
    int bone = 0;
    glm::vec4 color{1};
    int attachment = -1; // name id shown in the setup pose; -1: none
    bool additive = false;
};

// A rectangle of the atlas image, in pixels from its top left corner.
struct AtlasRegion {
    std::string name;
    float x = 0, y = 0, width = 0, height = 0;
    // Texture coordinates of the corners (v up, as the engine's textures are sampled).
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

struct Atlas {
    std::string texture; // the image's asset name
    int width = 1, height = 1;
    std::vector<AtlasRegion> regions;
    const AtlasRegion* Find(std::string_view name) const;
};

enum class AttachmentKind : uint8_t { Region, Mesh };

// A picture a slot can show: a quad placed in its bone's space, or a mesh whose vertices sit in
// the slot's bone space (unweighted) or are each a weighted sum over several bones.
struct Attachment {
    std::string name;
    AttachmentKind kind = AttachmentKind::Region;
    int region = -1; // index in Atlas::regions
    glm::vec4 color{1};
    // Region: the quad's corners in bone space, counter-clockwise from bottom left, and uvs.
    std::array<glm::vec2, 4> corners{};
    std::array<glm::vec2, 4> cornerUvs{};
    // Mesh.
    std::vector<glm::vec2> uvs;      // atlas texture coordinates, one per vertex
    std::vector<uint16_t> triangles; // three a triangle
    std::vector<glm::vec2> vertices; // unweighted: bone-space positions
    // Weighted: for vertex i, influences [weightStart[i], weightStart[i+1]).
    struct Influence {
        int bone = 0;
        float x = 0, y = 0, weight = 0;
    };
    std::vector<Influence> influences;
    std::vector<int> weightStart;
    bool weighted() const { return !weightStart.empty(); }
    int vertexCount() const { return kind == AttachmentKind::Region ? 4 : int(uvs.size()); }
};

// Attachments by slot and name id (SkeletonData::attachmentNames).
struct Skin {
    std::string name;
    std::vector<std::vector<std::pair<int, int>>> slots; // per slot: (name id, attachment index)
    std::vector<Attachment> attachments;
    const Attachment* Find(int slot, int nameId) const;
};

struct EventData {
    std::string name;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

// How a key eases into the next one.
struct Curve {
    enum Kind : uint8_t { Linear, Stepped, Bezier } kind = Linear;
    float cx1 = 0, cy1 = 0, cx2 = 1, cy2 = 1; // Bézier control points, both axes 0..1 of the span
    // The eased fraction of the way from this key to the next at fraction `t` of the time.
    float Ease(float t) const;
};

enum class TimelineKind : uint8_t { Rotate, Translate, Scale, Shear, Color, Attachment, DrawOrder };

// Keys of one property of one bone or slot: times ascending, `stride` values a key.
struct Timeline {
    TimelineKind kind = TimelineKind::Rotate;
    int target = 0; // bone or slot index; unused for draw order
    int stride = 1;
    std::vector<float> times;
    std::vector<float> values;
    std::vector<Curve> curves;            // one a key, easing towards the next
    std::vector<int> attachments;         // Attachment: name ids, -1 for none
    std::vector<std::vector<int>> orders; // DrawOrder: slot indices in drawing order
    // The last key at or before `time`; -1 before the first.
    int KeyAt(float time) const;
};

struct EventKey {
    float time = 0;
    int event = 0; // index in SkeletonData::events
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

struct Animation {
    std::string name;
    float duration = 0;
    std::vector<Timeline> timelines;
    std::vector<EventKey> events; // by time
};

class SkeletonData {
public:
    std::string name;
    std::vector<BoneData> bones;
    std::vector<SlotData> slots;
    std::vector<Skin> skins; // "default" first
    std::vector<EventData> events;
    std::vector<Animation> animations;
    std::vector<std::string> attachmentNames;
    Atlas atlas;
    float defaultMix = 0;

    // The skeleton described by a document of the JSON form; `name` appears in its faults.
    static engine::Result<std::unique_ptr<SkeletonData>> FromJson(std::string_view text,
                                                                  const std::string& name);

    int FindBone(std::string_view bone) const;
    int FindSlot(std::string_view slot) const;
    int FindEvent(std::string_view event) const;
    const Animation* FindAnimation(std::string_view animation) const;
    const Skin* FindSkin(std::string_view skin) const;
    // -1 for a name no attachment has.
    int FindAttachmentName(std::string_view attachment) const;
    // The mix from one animation to another: the pair's own duration, else the default.
    float MixDuration(const Animation* from, const Animation* to) const;
    void SetMix(std::string_view from, std::string_view to, float duration);

private:
    std::unordered_map<uint64_t, float> m_mixes; // (from index << 32 | to index) -> seconds
};

} // namespace skeleton
