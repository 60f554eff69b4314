/*
 * Reads a skeleton document into a SkeletonData and answers the lookups that playback makes on it.
 * FromJson parses the text and runs a Reader, whose steps fill the data in dependency order, turn
 * names into indices and stop at the first fault, so a failed read yields an error and no data.
 * Playback leans on what is checked here, such as key times that never go back, target indices in
 * range and timelines with at least one key. The Find methods serve the reader, on the part read
 * so far, as well as later callers.
 */
#include "skeleton/skeleton_data.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "engine/json_fields.h"

namespace skeleton {

using engine::JsonFields;
using engine::Result;
using engine::Status;
using Json = nlohmann::json;

namespace {

// Reads one document; the first fault stops it and names where it is.
class Reader {
public:
    explicit Reader(SkeletonData& data) : m_data(data) {}

    Status Read(const Json& doc);

private:
    Status Fail(const std::string& where, const std::string& reason) {
        return Status::Failure(where + ": " + reason);
    }
    Status Bones(const JsonFields& doc);
    Status Slots(const JsonFields& doc);
    Status AtlasOf(const JsonFields& doc);
    Status Skins(const Json& skins);
    Status AttachmentOf(const std::string& where, const Json& value, int slot, Attachment& out);
    Status Events(const Json& events);
    Status AnimationOf(const std::string& name, const Json& value);
    Status Keys(const std::string& where, const Json& keys, Timeline& timeline,
                const std::vector<std::string>& fields, std::vector<float> defaults);
    Status Mixes(const Json& mix);
    int NameId(const std::string& name);

    SkeletonData& m_data;
    // The index of each name in m_data.attachmentNames. NameId is the one place in the reader that
    // adds to either, which keeps the two in step.
    std::map<std::string, int, std::less<>> m_names;
};

// Takes three or four numbers; with three, alpha keeps the 1 the color starts with, so [1, 0.5, 0]
// becomes (1, 0.5, 0, 1). The error carries no location, which the callers put in front.
Result<glm::vec4> ColorOf(const Json& value) {
    if (!value.is_array() || (value.size() != 4 && value.size() != 3)) {
        return Status::Failure("expects [r, g, b, a]");
    }
    glm::vec4 color{1};
    for (size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_number()) {
            return Status::Failure("expects [r, g, b, a]");
        }
        color[int(i)] = value[i].get<float>();
    }
    return color;
}

// Reads as double and narrows to the float that the skeleton types store. The fallback is used as
// the caller gives it, which lets the callers pass a field's present value to mean "leave it".
Result<float> NumberOf(const JsonFields& fields, std::string_view name, double fallback) {
    Result<double> value = fields.Number(name, fallback);
    if (!value) {
        return value.status();
    }
    return float(*value);
}

// The key must be an object, which Keys checks before it calls this. A key without the field gets
// a Curve as it is constructed; any other value than the three forms is a fault.
Result<Curve> CurveOf(const Json& key) {
    Curve curve;
    auto it = key.find("curve");
    if (it == key.end()) {
        return curve;
    }
    if (it->is_string() && *it == "stepped") {
        curve.kind = Curve::Stepped;
    } else if (it->is_string() && *it == "linear") {
        curve.kind = Curve::Linear;
    } else if (it->is_array() && it->size() == 4 &&
               std::all_of(it->begin(), it->end(), [](const Json& v) { return v.is_number(); })) {
        curve.kind = Curve::Bezier;
        // The x handles are held to 0..1 so that x never runs backwards along the curve, which
        // Ease needs to find a single point for a given time. The y handles stay free, so a curve
        // may overshoot its end value and come back.
        curve.cx1 = std::clamp((*it)[0].get<float>(), 0.0f, 1.0f);
        curve.cy1 = (*it)[1].get<float>();
        curve.cx2 = std::clamp((*it)[2].get<float>(), 0.0f, 1.0f);
        curve.cy2 = (*it)[3].get<float>();
    } else {
        return Status::Failure(
            "field 'curve' expects \"linear\", \"stepped\" or [cx1, cy1, cx2, cy2]");
    }
    return curve;
}

} // namespace

// Gives a name its id on first use and the same id from then on: the first name gets 0, the next
// new one 1. Slots, skins and attachment timelines all go through here, so equal names compare as
// equal ids wherever they were read.
int Reader::NameId(const std::string& name) {
    auto [it, added] = m_names.try_emplace(name, int(m_data.attachmentNames.size()));
    if (added) {
        m_data.attachmentNames.push_back(name);
    }
    return it->second;
}

// The order of the steps matters, because each looks names up in what came before: slots need
// bones, skins need slots, bones and atlas regions, animations need bones, slots and declared
// events, and mixes need the animations. Sections that are absent and may be read as empty do so
// through the fallback objects.
Status Reader::Read(const Json& doc) {
    JsonFields fields(doc);
    Result<std::string> name = fields.String("name", m_data.name);
    if (!name) {
        return name.status();
    }
    m_data.name = *name;
    if (Status s = Bones(fields); !s) {
        return s;
    }
    if (Status s = Slots(fields); !s) {
        return s;
    }
    if (Status s = AtlasOf(fields); !s) {
        return s;
    }
    if (Status s = Events(doc.value("events", Json::object())); !s) {
        return s;
    }
    if (Status s = Skins(doc.value("skins", Json::object())); !s) {
        return s;
    }
    // A slot may name its setup attachment before any skin is read, so the check waits until the
    // skins are in. The default skin is tried first; an attachment found only in another skin is
    // accepted too. skins.front() exists because Skins adds the default skin even to a document
    // without skins.
    for (size_t i = 0; i < m_data.slots.size(); ++i) {
        const auto& slot = m_data.slots[i];
        if (slot.attachment >= 0 && !m_data.skins.front().Find(int(i), slot.attachment)) {
            bool inAny =
                std::any_of(m_data.skins.begin(), m_data.skins.end(), [&](const Skin& skin) {
                    return skin.Find(int(i), slot.attachment) != nullptr;
                });
            if (!inAny) {
                return Fail("slots[" + std::to_string(i) + "]",
                            "attachment '" + m_data.attachmentNames[size_t(slot.attachment)] +
                                "' is in no skin");
            }
        }
    }
    // value() returns a copy, and items() only refers to the object it is called on, so the copy
    // needs a name to live through the loop. The same holds for the other sections copied into
    // locals below.
    const Json animations = doc.value("animations", Json::object());
    if (!animations.is_object()) {
        return Fail("animations", "expects an object");
    }
    for (const auto& [animName, value] : animations.items()) {
        if (Status s = AnimationOf(animName, value); !s) {
            return s;
        }
    }
    return Mixes(doc.value("mix", Json::object()));
}

// A parent is looked up among the bones read so far, so it must stand earlier in the list. Each
// parent index is therefore smaller than its child's, which rules out cycles and lets one forward
// pass visit parents first. A bone naming itself fails as well, since it is added only at the end
// of its turn.
Status Reader::Bones(const JsonFields& doc) {
    Result<std::vector<JsonFields>> bones = doc.Objects("bones");
    if (!bones) {
        return bones.status();
    }
    if (bones->empty()) {
        return Fail("bones", "a skeleton has at least one bone");
    }
    for (const JsonFields& fields : *bones) {
        BoneData bone;
        Result<std::string> name = fields.String("name");
        Result<std::string> parent = fields.String("parent", "");
        if (!name || !parent) {
            return !name ? name.status() : parent.status();
        }
        bone.name = *name;
        if (m_data.FindBone(bone.name) >= 0) {
            return Fail(fields.Path(), "bone '" + bone.name + "' is named twice");
        }
        if (!parent->empty()) {
            bone.parent = m_data.FindBone(*parent);
            if (bone.parent < 0) {
                return Fail(fields.Path(), "parent '" + *parent + "' is not a bone before it");
            }
        }
        // The two arrays run in parallel and must keep the same order. Each number falls back to
        // what the new BoneData already holds, so the defaults are stated once, in that type.
        float* targets[] = {&bone.length, &bone.x,      &bone.y,      &bone.rotation,
                            &bone.scaleX, &bone.scaleY, &bone.shearX, &bone.shearY};
        const char* names[] = {"length", "x",      "y",      "rotation",
                               "scaleX", "scaleY", "shearX", "shearY"};
        for (size_t i = 0; i < std::size(names); ++i) {
            Result<float> value = NumberOf(fields, names[i], *targets[i]);
            if (!value) {
                return value.status();
            }
            *targets[i] = *value;
        }
        m_data.bones.push_back(std::move(bone));
    }
    return {};
}

// Slots are optional. Their place in the list becomes the index that skins, timelines and draw
// orders use, and a name used twice is refused because lookups by name would only ever reach the
// first.
Status Reader::Slots(const JsonFields& doc) {
    if (!doc.Has("slots")) {
        return {};
    }
    Result<std::vector<JsonFields>> slots = doc.Objects("slots");
    if (!slots) {
        return slots.status();
    }
    for (const JsonFields& fields : *slots) {
        SlotData slot;
        Result<std::string> name = fields.String("name");
        Result<std::string> bone = fields.String("bone");
        Result<std::string> attachment = fields.String("attachment", "");
        Result<std::string> blend = fields.String("blend", "normal");
        // The first of the four that failed is reported; the values are read only after this.
        for (const Result<std::string>* r : {&name, &bone, &attachment, &blend}) {
            if (!*r) {
                return r->status();
            }
        }
        slot.name = *name;
        if (m_data.FindSlot(slot.name) >= 0) {
            return Fail(fields.Path(), "slot '" + slot.name + "' is named twice");
        }
        slot.bone = m_data.FindBone(*bone);
        if (slot.bone < 0) {
            return Fail(fields.Path(), "bone '" + *bone + "' does not exist");
        }
        // -1 stands for no attachment. Otherwise the name gets its id here, ahead of the skins,
        // and Read checks later that some skin has it.
        slot.attachment = attachment->empty() ? -1 : NameId(*attachment);
        if (*blend != "normal" && *blend != "additive") {
            return fields.Fault("blend", "is '" + *blend + "', expected 'normal' or 'additive'");
        }
        slot.additive = *blend == "additive";
        if (fields.Has("color")) {
            Result<glm::vec4> color = ColorOf(fields.Json()["color"]);
            if (!color) {
                return Fail(fields.Path() + ".color", color.error());
            }
            slot.color = *color;
        }
        m_data.slots.push_back(std::move(slot));
    }
    return {};
}

// The atlas is optional, but without it there are no regions, and AttachmentOf then refuses every
// attachment.
Status Reader::AtlasOf(const JsonFields& doc) {
    Atlas& atlas = m_data.atlas;
    if (!doc.Has("atlas")) {
        return {};
    }
    Result<const Json*> object = doc.Object("atlas");
    if (!object) {
        return object.status();
    }
    JsonFields fields(**object, {}, "atlas");
    // The reference keeps the temporary that value() returns alive to the end of the function. A
    // missing or null texture leaves the name empty, which the asset decoder takes as "no image";
    // other forms than an object with an asset name are faults.
    const Json& texture = (*object)->value("texture", Json());
    if (texture.is_object() && texture.contains("asset") && texture["asset"].is_string()) {
        atlas.texture = texture["asset"].get<std::string>();
    } else if (!texture.is_null()) {
        return Fail("atlas.texture", "expects {\"asset\": name}");
    }
    Result<int64_t> width = fields.Integer("width");
    Result<int64_t> height = fields.Integer("height");
    if (!width || !height) {
        return !width ? width.status() : height.status();
    }
    if (*width <= 0 || *height <= 0) {
        return Fail("atlas", "width and height must be positive");
    }
    atlas.width = int(*width);
    atlas.height = int(*height);
    const Json regions = (*object)->value("regions", Json::object());
    if (!regions.is_object()) {
        return Fail("atlas.regions", "expects an object");
    }
    for (const auto& [name, rect] : regions.items()) {
        if (!rect.is_array() || rect.size() != 4 ||
            !std::all_of(rect.begin(), rect.end(), [](const Json& v) { return v.is_number(); })) {
            return Fail("atlas.regions." + name, "expects [x, y, width, height] in pixels");
        }
        AtlasRegion region;
        region.name = name;
        region.x = rect[0].get<float>();
        region.y = rect[1].get<float>();
        region.width = rect[2].get<float>();
        region.height = rect[3].get<float>();
        // A region may touch the image's edge but not cross it: in an atlas 256 wide, x = 200 fits
        // a width of 56 and fails with 57. Empty regions are refused too.
        if (region.width <= 0 || region.height <= 0 || region.x < 0 || region.y < 0 ||
            region.x + region.width > float(atlas.width) ||
            region.y + region.height > float(atlas.height)) {
            return Fail("atlas.regions." + name, "lies outside the atlas image");
        }
        const float w = float(atlas.width), h = float(atlas.height);
        // Pixels are counted down from the top, v up from the bottom, so the region's top edge
        // gives v1. In an atlas of 256 by 128, a region at (64, 32) of 64 by 32 gets u from 0.25
        // to 0.5 and v from 0.5 to 0.75.
        region.u0 = region.x / w;
        region.u1 = (region.x + region.width) / w;
        region.v1 = 1.0f - region.y / h; // the image's top row is v = 1
        region.v0 = 1.0f - (region.y + region.height) / h;
        atlas.regions.push_back(std::move(region));
    }
    return {};
}

// Creates the skins first and fills them in a second pass. The default skin is put in front
// whether or not the document has it, so index 0 is the default; the others follow in the order
// items() gives, which for this JSON type is by name and not by place in the file.
Status Reader::Skins(const Json& skins) {
    if (!skins.is_object()) {
        return Fail("skins", "expects an object");
    }
    m_data.skins.push_back(Skin{"default", {}, {}});
    for (const auto& [skinName, value] : skins.items()) {
        if (skinName != "default") {
            m_data.skins.push_back(Skin{skinName, {}, {}});
        }
    }
    for (Skin& skin : m_data.skins) {
        // One list for each slot, empty where the skin has nothing, so that a slot index can be
        // used directly in Skin::Find.
        skin.slots.resize(m_data.slots.size());
        auto found = skins.find(skin.name);
        if (found == skins.end()) {
            continue;
        }
        if (!found->is_object()) {
            return Fail("skins." + skin.name, "expects an object of slots");
        }
        for (const auto& [slotName, attachments] : found->items()) {
            const std::string where = "skins." + skin.name + "." + slotName;
            int slot = m_data.FindSlot(slotName);
            if (slot < 0) {
                return Fail(where, "slot '" + slotName + "' does not exist");
            }
            if (!attachments.is_object()) {
                return Fail(where, "expects an object of attachments");
            }
            for (const auto& [attachmentName, attachment] : attachments.items()) {
                Attachment out;
                out.name = attachmentName;
                if (Status s = AttachmentOf(where + "." + attachmentName, attachment, slot, out);
                    !s) {
                    return s;
                }
                // The pair holds the name's id and the place the attachment is about to take, so
                // the size must be read before the push below.
                skin.slots[size_t(slot)].emplace_back(NameId(attachmentName),
                                                      int(skin.attachments.size()));
                skin.attachments.push_back(std::move(out));
            }
        }
    }
    return {};
}

// Fills out, whose name the caller must have set: it is the region looked up when the value names
// none. Region and mesh share the region and color; after that each type has its own fields.
Status Reader::AttachmentOf(const std::string& where, const Json& value, int slot,
                            Attachment& out) {
    if (!value.is_object()) {
        return Fail(where, "expects an object");
    }
    JsonFields fields(value);
    Result<std::string> type = fields.String("type", "region");
    Result<std::string> regionName = fields.String("region", out.name);
    if (!type || !regionName) {
        return Fail(where, !type ? type.error() : regionName.error());
    }
    const AtlasRegion* region = m_data.atlas.Find(*regionName);
    if (!region) {
        return Fail(where, "region '" + *regionName + "' is not in the atlas");
    }
    // Attachments keep the region's index, found as the distance from the start of the vector. The
    // regions are complete by now, so the index stays right.
    out.region = int(region - m_data.atlas.regions.data());
    if (value.contains("color")) {
        Result<glm::vec4> color = ColorOf(value["color"]);
        if (!color) {
            return Fail(where + ".color", color.error());
        }
        out.color = *color;
    }
    if (*type == "region") {
        out.kind = AttachmentKind::Region;
        // Width and height fall back to the region's size in pixels, so an attachment without them
        // has one unit a pixel. The other fallbacks leave the rectangle centered on the origin,
        // unturned and unscaled.
        float x = 0, y = 0, rotation = 0, sx = 1, sy = 1, w = region->width, h = region->height;
        float* targets[] = {&x, &y, &rotation, &sx, &sy, &w, &h};
        const char* names[] = {"x", "y", "rotation", "scaleX", "scaleY", "width", "height"};
        for (size_t i = 0; i < std::size(names); ++i) {
            Result<float> number = NumberOf(fields, names[i], *targets[i]);
            if (!number) {
                return Fail(where, number.error());
            }
            *targets[i] = *number;
        }
        const float radians = rotation * std::numbers::pi_v<float> / 180.0f;
        const float c = std::cos(radians), s = std::sin(radians);
        // The corners are worked out once, here: scaled around the center, then turned, then moved
        // by x and y. A rectangle of 40 by 20 turned by 90 degrees with x = 5 takes its first
        // corner from (-20, -10) to (15, -20).
        const glm::vec2 local[4] = {{-w / 2 * sx, -h / 2 * sy},
                                    {w / 2 * sx, -h / 2 * sy},
                                    {w / 2 * sx, h / 2 * sy},
                                    {-w / 2 * sx, h / 2 * sy}};
        for (int i = 0; i < 4; ++i) {
            out.corners[size_t(i)] = {x + c * local[i].x - s * local[i].y,
                                      y + s * local[i].x + c * local[i].y};
        }
        // In the same order as the corners, starting at the low x and low y one: the two arrays
        // are matched by index.
        out.cornerUvs = {glm::vec2{region->u0, region->v0}, glm::vec2{region->u1, region->v0},
                         glm::vec2{region->u1, region->v1}, glm::vec2{region->u0, region->v1}};
        return {};
    }
    if (*type != "mesh") {
        return Fail(where, "type '" + *type + "' is neither 'region' nor 'mesh'");
    }
    out.kind = AttachmentKind::Mesh;
    // Six numbers are the three vertices of the smallest mesh; an odd count would leave a vertex
    // without its v.
    const Json& uvs = value.value("uvs", Json());
    if (!uvs.is_array() || uvs.size() < 6 || uvs.size() % 2 != 0 ||
        !std::all_of(uvs.begin(), uvs.end(), [](const Json& v) { return v.is_number(); })) {
        return Fail(where + ".uvs", "expects [u, v, ...] for three vertices or more");
    }
    const size_t count = uvs.size() / 2;
    // Triangle indices are stored in 16 bits, and this limit keeps the highest one at 65534.
    if (count > 65535) {
        return Fail(where, "a mesh has at most 65535 vertices");
    }
    for (size_t i = 0; i < count; ++i) {
        // 0..1 across the region, v down from its top as the image is drawn.
        const float u = uvs[2 * i].get<float>(), v = uvs[2 * i + 1].get<float>();
        // v is turned over within the region: with v0 = 0.5 and v1 = 0.75, a v of 0 gives 0.75,
        // the region's top, and 1 gives 0.5.
        out.uvs.push_back({region->u0 + u * (region->u1 - region->u0),
                           region->v1 - v * (region->v1 - region->v0)});
    }
    const Json& triangles = value.value("triangles", Json());
    if (!triangles.is_array() || triangles.empty() || triangles.size() % 3 != 0) {
        return Fail(where + ".triangles", "expects three vertex indices a triangle");
    }
    // The range is checked on the 64-bit value, before the cast; an index too large for 16 bits
    // would otherwise wrap into a valid but different vertex.
    for (const Json& index : triangles) {
        if (!index.is_number_integer() || index.get<int64_t>() < 0 ||
            index.get<int64_t>() >= int64_t(count)) {
            return Fail(where + ".triangles", "names a vertex the mesh does not have");
        }
        out.triangles.push_back(uint16_t(index.get<int64_t>()));
    }
    // A mesh has either weights, with a position relative to each influencing bone, or plain
    // vertices, with one position a vertex. When both are given, the weights win and the vertices
    // are not read.
    if (value.contains("weights")) {
        const Json& weights = value["weights"];
        if (!weights.is_array() || weights.size() != count) {
            return Fail(where + ".weights", "expects one list of influences a vertex");
        }
        for (size_t i = 0; i < count; ++i) {
            // The influences of all vertices lie in one flat list, and weightStart marks where
            // each vertex's begin. Vertices with 2 and 1 influences give the starts 0 and 2, and
            // the closing entry added after the loop makes it 0, 2, 3, so vertex i always ends at
            // entry i + 1.
            out.weightStart.push_back(int(out.influences.size()));
            const Json& list = weights[i];
            if (!list.is_array() || list.empty()) {
                return Fail(where + ".weights[" + std::to_string(i) + "]",
                            "expects [[bone, x, y, weight], ...]");
            }
            for (const Json& influence : list) {
                if (!influence.is_array() || influence.size() != 4 || !influence[0].is_string() ||
                    !influence[1].is_number() || !influence[2].is_number() ||
                    !influence[3].is_number()) {
                    return Fail(where + ".weights[" + std::to_string(i) + "]",
                                "expects [[bone, x, y, weight], ...]");
                }
                int bone = m_data.FindBone(influence[0].get<std::string>());
                if (bone < 0) {
                    return Fail(where + ".weights[" + std::to_string(i) + "]",
                                "bone '" + influence[0].get<std::string>() + "' does not exist");
                }
                out.influences.push_back({bone, influence[1].get<float>(),
                                          influence[2].get<float>(), influence[3].get<float>()});
            }
        }
        out.weightStart.push_back(int(out.influences.size()));
    } else {
        const Json& vertices = value.value("vertices", Json());
        if (!vertices.is_array() || vertices.size() != count * 2 ||
            !std::all_of(vertices.begin(), vertices.end(),
                         [](const Json& v) { return v.is_number(); })) {
            return Fail(where + ".vertices", "expects [x, y, ...], one pair a uv pair");
        }
        for (size_t i = 0; i < count; ++i) {
            out.vertices.push_back(
                {vertices[2 * i].get<float>(), vertices[2 * i + 1].get<float>()});
        }
    }
    (void)slot;
    return {};
}

// The values given here are the defaults for keys of the event: AnimationOf falls back to them for
// each payload a key leaves out. That is why the events are read before the animations.
Status Reader::Events(const Json& events) {
    if (!events.is_object()) {
        return Fail("events", "expects an object");
    }
    for (const auto& [name, value] : events.items()) {
        if (!value.is_object()) {
            return Fail("events." + name, "expects an object");
        }
        JsonFields fields(value, {}, "events." + name);
        EventData event;
        event.name = name;
        Result<int64_t> intValue = fields.Integer("int", 0);
        Result<double> floatValue = fields.Number("float", 0);
        Result<std::string> stringValue = fields.String("string", "");
        if (!intValue || !floatValue || !stringValue) {
            return !intValue ? intValue.status()
                             : (!floatValue ? floatValue.status() : stringValue.status());
        }
        event.intValue = int(*intValue);
        event.floatValue = float(*floatValue);
        event.stringValue = *stringValue;
        m_data.events.push_back(std::move(event));
    }
    return {};
}

// Fills times, curves and values side by side, one time and one curve a key and stride values a
// key. The caller sets the timeline's kind first, since colors are read differently. With no
// fields the stride is 0 and only times and curves are filled; attachment and draw order timelines
// then add their own list, one element a key.
Status Reader::Keys(const std::string& where, const Json& keys, Timeline& timeline,
                    const std::vector<std::string>& fields, std::vector<float> defaults) {
    if (!keys.is_array() || keys.empty()) {
        return Fail(where, "expects an array of keys");
    }
    timeline.stride = int(fields.size());
    for (size_t k = 0; k < keys.size(); ++k) {
        const std::string at = where + "[" + std::to_string(k) + "]";
        if (!keys[k].is_object()) {
            return Fail(at, "expects an object");
        }
        JsonFields key(keys[k]);
        Result<float> time = NumberOf(key, "time", 0);
        if (!time) {
            return Fail(at, time.error());
        }
        // Equal times are allowed and make a jump: KeyAt picks the later of the two keys from that
        // moment on. Times that go back are refused because KeyAt searches by halves. A key
        // without a time stands at 0.
        if (*time < 0 || (!timeline.times.empty() && *time < timeline.times.back())) {
            return Fail(at, "keys go forward in time from 0");
        }
        timeline.times.push_back(*time);
        // A color key holds one array, not fields named r, g, b and a; those names only give the
        // stride of 4.
        if (timeline.kind == TimelineKind::Color) {
            Result<glm::vec4> color = ColorOf(keys[k].value("color", Json()));
            if (!color) {
                return Fail(at + ".color", color.error());
            }
            for (int i = 0; i < 4; ++i) {
                timeline.values.push_back((*color)[i]);
            }
        } else {
            for (size_t i = 0; i < fields.size(); ++i) {
                Result<float> value = NumberOf(key, fields[i], defaults[i]);
                if (!value) {
                    return Fail(at, value.error());
                }
                timeline.values.push_back(*value);
            }
        }
        // A key's curve shapes the stretch from it to the next key, so the last key's is read and
        // checked but has no stretch to shape.
        Result<Curve> curve = CurveOf(keys[k]);
        if (!curve) {
            return Fail(at, curve.error());
        }
        timeline.curves.push_back(*curve);
    }
    return {};
}

// Builds the animation in a local and adds it to the data only once the whole of it has been read
// and its duration is known. Names of bones, slots and events must exist; each becomes an index
// that playback uses without checking.
Status Reader::AnimationOf(const std::string& name, const Json& value) {
    const std::string where = "animations." + name;
    if (!value.is_object()) {
        return Fail(where, "expects an object");
    }
    Animation animation;
    animation.name = name;
    const Json bones = value.value("bones", Json::object());
    if (!bones.is_object()) {
        return Fail(where + ".bones", "expects an object");
    }
    struct BoneTimeline {
        const char* name;
        TimelineKind kind;
        std::vector<std::string> fields;
        std::vector<float> defaults;
    };
    // What each kind reads and what a missing field means. Scale falls back to 1 because its keys
    // multiply the setup value; the others are added to it, so 0 leaves it alone. A scale key with
    // only x = 2 therefore keeps the height.
    const BoneTimeline kBoneTimelines[] = {
        {"rotate", TimelineKind::Rotate, {"angle"}, {0}},
        {"translate", TimelineKind::Translate, {"x", "y"}, {0, 0}},
        {"scale", TimelineKind::Scale, {"x", "y"}, {1, 1}},
        {"shear", TimelineKind::Shear, {"x", "y"}, {0, 0}},
    };
    for (const auto& [boneName, timelines] : bones.items()) {
        const int bone = m_data.FindBone(boneName);
        if (bone < 0) {
            return Fail(where + ".bones", "bone '" + boneName + "' does not exist");
        }
        if (!timelines.is_object()) {
            return Fail(where + ".bones." + boneName, "expects an object of timelines");
        }
        for (const auto& [kindName, keys] : timelines.items()) {
            const std::string& wanted = kindName; // clang does not capture a binding
            auto kind = std::find_if(std::begin(kBoneTimelines), std::end(kBoneTimelines),
                                     [&](const BoneTimeline& t) { return wanted == t.name; });
            if (kind == std::end(kBoneTimelines)) {
                return Fail(where + ".bones." + boneName,
                            "timeline '" + kindName + "' is not rotate, translate, scale or shear");
            }
            Timeline timeline;
            timeline.kind = kind->kind;
            timeline.target = bone;
            if (Status s = Keys(where + ".bones." + boneName + "." + kindName, keys, timeline,
                                kind->fields, kind->defaults);
                !s) {
                return s;
            }
            animation.timelines.push_back(std::move(timeline));
        }
    }
    const Json slots = value.value("slots", Json::object());
    if (!slots.is_object()) {
        return Fail(where + ".slots", "expects an object");
    }
    for (const auto& [slotName, timelines] : slots.items()) {
        const int slot = m_data.FindSlot(slotName);
        if (slot < 0) {
            return Fail(where + ".slots", "slot '" + slotName + "' does not exist");
        }
        if (!timelines.is_object()) {
            return Fail(where + ".slots." + slotName, "expects an object of timelines");
        }
        for (const auto& [kindName, keys] : timelines.items()) {
            const std::string at = where + ".slots." + slotName + "." + kindName;
            Timeline timeline;
            timeline.target = slot;
            if (kindName == "color") {
                timeline.kind = TimelineKind::Color;
                if (Status s = Keys(at, keys, timeline, {"r", "g", "b", "a"}, {1, 1, 1, 1}); !s) {
                    return s;
                }
            } else if (kindName == "attachment") {
                timeline.kind = TimelineKind::Attachment;
                // Reads the times and checks that the keys are objects, which the loop below
                // depends on.
                if (Status s = Keys(at, keys, timeline, {}, {}); !s) {
                    return s;
                }
                for (size_t k = 0; k < keys.size(); ++k) {
                    // Null and a missing name both give -1, which clears the slot. NameId may hand
                    // out a new id here, for a name that no skin has.
                    const Json& attachment = keys[k].value("name", Json());
                    if (attachment.is_null()) {
                        timeline.attachments.push_back(-1);
                    } else if (attachment.is_string()) {
                        timeline.attachments.push_back(NameId(attachment.get<std::string>()));
                    } else {
                        return Fail(at + "[" + std::to_string(k) + "]",
                                    "field 'name' expects an attachment name or null");
                    }
                }
            } else {
                return Fail(where + ".slots." + slotName,
                            "timeline '" + kindName + "' is not color or attachment");
            }
            animation.timelines.push_back(std::move(timeline));
        }
    }
    // One timeline for the whole skeleton, so target is not set. Keys has made sure that the value
    // is an array of objects before the loop indexes it.
    if (value.contains("drawOrder")) {
        const std::string at = where + ".drawOrder";
        Timeline timeline;
        timeline.kind = TimelineKind::DrawOrder;
        if (Status s = Keys(at, value["drawOrder"], timeline, {}, {}); !s) {
            return s;
        }
        for (size_t k = 0; k < value["drawOrder"].size(); ++k) {
            const Json& order = value["drawOrder"][k].value("order", Json());
            const std::string keyAt = at + "[" + std::to_string(k) + "]";
            if (!order.is_array()) {
                return Fail(keyAt, "field 'order' expects slot names");
            }
            // Named slots draw first in the order given; the rest follow in setup order.
            std::vector<int> slotsInOrder;
            std::vector<bool> seen(m_data.slots.size());
            for (const Json& slotName : order) {
                int slot = slotName.is_string() ? m_data.FindSlot(slotName.get<std::string>()) : -1;
                if (slot < 0 || seen[size_t(slot)]) {
                    return Fail(keyAt, "field 'order' names a slot that does not exist, or twice");
                }
                seen[size_t(slot)] = true;
                slotsInOrder.push_back(slot);
            }
            // Every order is filled up to a full permutation, so playback can copy it over the
            // whole draw order. With slots 0 to 3 and a key that names 2 and 0, the result is 2,
            // 0, 1, 3.
            for (size_t slot = 0; slot < seen.size(); ++slot) {
                if (!seen[slot]) {
                    slotsInOrder.push_back(int(slot));
                }
            }
            timeline.orders.push_back(std::move(slotsInOrder));
        }
        animation.timelines.push_back(std::move(timeline));
    }
    if (value.contains("events")) {
        const Json& events = value["events"];
        if (!events.is_array()) {
            return Fail(where + ".events", "expects an array of keys");
        }
        for (size_t k = 0; k < events.size(); ++k) {
            const std::string at = where + ".events[" + std::to_string(k) + "]";
            if (!events[k].is_object()) {
                return Fail(at, "expects an object");
            }
            JsonFields fields(events[k]);
            Result<std::string> eventName = fields.String("name");
            if (!eventName) {
                return Fail(at, eventName.error());
            }
            const int event = m_data.FindEvent(*eventName);
            if (event < 0) {
                return Fail(at, "event '" + *eventName + "' is not declared in 'events'");
            }
            const EventData& data = m_data.events[size_t(event)];
            EventKey key;
            key.event = event;
            Result<float> time = NumberOf(fields, "time", 0);
            // A payload the key leaves out takes the value the event declares, so the stored key
            // is complete and firing it needs no second lookup.
            Result<int64_t> intValue = fields.Integer("int", data.intValue);
            Result<float> floatValue = NumberOf(fields, "float", data.floatValue);
            Result<std::string> stringValue = fields.String("string", data.stringValue);
            if (!time || !intValue || !floatValue || !stringValue) {
                return Fail(at, !time         ? time.error()
                                : !intValue   ? intValue.error()
                                : !floatValue ? floatValue.error()
                                              : stringValue.error());
            }
            if (*time < 0) {
                return Fail(at, "keys go forward in time from 0");
            }
            key.time = *time;
            key.intValue = int(*intValue);
            key.floatValue = *floatValue;
            key.stringValue = *stringValue;
            animation.events.push_back(std::move(key));
        }
        // Event keys may stand in any order in the file, unlike timeline keys, but playback stops
        // at the first key past its range and so needs them sorted. The stable sort keeps keys at
        // the same time in file order, which is the order they fire in.
        std::stable_sort(animation.events.begin(), animation.events.end(),
                         [](const EventKey& a, const EventKey& b) { return a.time < b.time; });
    }
    // The duration is the time of the last key of either sort. back() is valid because Keys
    // refuses an empty list.
    for (const Timeline& timeline : animation.timelines) {
        animation.duration = std::max(animation.duration, timeline.times.back());
    }
    for (const EventKey& key : animation.events) {
        animation.duration = std::max(animation.duration, key.time);
    }
    JsonFields fields(value);
    Result<float> duration = NumberOf(fields, "duration", animation.duration);
    if (!duration) {
        return Fail(where, duration.error());
    }
    // The field may lengthen the animation but not cut keys off: with the last key at 1.5, a
    // duration of 2 holds the end for half a second, and 1 is a fault.
    if (*duration < animation.duration) {
        return Fail(where, "field 'duration' ends before the last key");
    }
    animation.duration = *duration;
    m_data.animations.push_back(std::move(animation));
    return {};
}

// Negative durations count as 0, which means a cut without a fade. A pair holds for one direction
// only, so going back from the second animation to the first uses the default unless it has a pair
// of its own.
Status Reader::Mixes(const Json& mix) {
    if (!mix.is_object()) {
        return Fail("mix", "expects an object");
    }
    JsonFields fields(mix, {}, "mix");
    Result<float> defaultMix = NumberOf(fields, "default", 0);
    if (!defaultMix) {
        return defaultMix.status();
    }
    m_data.defaultMix = std::max(0.0f, *defaultMix);
    if (!fields.Has("pairs")) {
        return {};
    }
    Result<std::vector<JsonFields>> pairs = fields.Objects("pairs");
    if (!pairs) {
        return pairs.status();
    }
    for (const JsonFields& pair : *pairs) {
        Result<std::string> from = pair.String("from");
        Result<std::string> to = pair.String("to");
        Result<float> duration = NumberOf(pair, "duration", 0);
        if (!from || !to || !duration) {
            return !from ? from.status() : !to ? to.status() : duration.status();
        }
        // SetMix passes over unknown names without a word, so the fault has to be found here.
        if (!m_data.FindAnimation(*from) || !m_data.FindAnimation(*to)) {
            return Fail(pair.Path(), "names an animation that does not exist");
        }
        m_data.SetMix(*from, *to, std::max(0.0f, *duration));
    }
    return {};
}

// The pointer leads into regions and is good only while that vector does not change; AttachmentOf
// also uses it to work out the index.
const AtlasRegion* Atlas::Find(std::string_view name) const {
    for (const AtlasRegion& region : regions) {
        if (region.name == name) {
            return &region;
        }
    }
    return nullptr;
}

// Null both for a slot outside the skin and for a name this skin does not have for the slot, so a
// caller can go on to try another skin.
const Attachment* Skin::Find(int slot, int nameId) const {
    if (slot < 0 || size_t(slot) >= slots.size()) {
        return nullptr;
    }
    for (const auto& [id, index] : slots[size_t(slot)]) {
        if (id == nameId) {
            return &attachments[size_t(index)];
        }
    }
    return nullptr;
}

// Maps the share of time between two keys, 0 to 1, to the share of the way between their values.
// Stepped stays on the first value until the end. Bezier finds the point whose x is t and returns
// its y: handles (0.25, 0) and (0.75, 0) turn 0.5 into 0.125.
float Curve::Ease(float t) const {
    switch (kind) {
    case Linear:
        return t;
    case Stepped:
        return t >= 1.0f ? 1.0f : 0.0f;
    case Bezier:
        break;
    }
    // x(s) = 3(1-s)²s·cx1 + 3(1-s)s²·cx2 + s³ rises from 0 to 1, so s for x = t is found by
    // Newton steps kept inside a bisection bracket.
    auto bezier = [](float s, float p1, float p2) {
        const float r = 1 - s;
        return 3 * r * r * s * p1 + 3 * r * s * s * p2 + s * s * s;
    };
    // s = t is exact for a straight line and a fair start otherwise. The round limit bounds the
    // work when the tolerance is not met.
    float lo = 0, hi = 1, s = t;
    for (int i = 0; i < 24; ++i) {
        const float x = bezier(s, cx1, cx2) - t;
        if (std::fabs(x) < 1e-6f) {
            break;
        }
        // x never falls as s grows, so a point too far right caps the bracket and one too far left
        // raises its floor.
        if (x > 0) {
            hi = s;
        } else {
            lo = s;
        }
        const float r = 1 - s;
        // The derivative of x by s. Where the curve is almost flat, as at s = 0 with cx1 = 0,
        // dividing by it would throw the step far off, so the middle of the bracket is taken
        // instead. A step that leaves the bracket is replaced the same way, so the search keeps
        // closing in.
        const float slope = 3 * r * r * cx1 + 6 * r * s * (cx2 - cx1) + 3 * s * s * (1 - cx2);
        float next = slope > 1e-6f ? s - x / slope : (lo + hi) / 2;
        if (next <= lo || next >= hi) {
            next = (lo + hi) / 2;
        }
        s = next;
    }
    return bezier(s, cy1, cy2);
}

// The last key at or before time, or -1 when time lies before the first. With keys at 0, 1, 1 and
// 2, time 1 gives key 2, the later of the pair, and -0.5 gives -1. The times must be sorted.
int Timeline::KeyAt(float time) const {
    auto it = std::upper_bound(times.begin(), times.end(), time);
    return int(it - times.begin()) - 1;
}

// The name passed in serves for messages and as the skeleton's name unless the document has its
// own. A parse error is returned as it comes, while a reading error gets the skeleton's name in
// front; in both cases the caller receives no partly filled data.
Result<std::unique_ptr<SkeletonData>> SkeletonData::FromJson(std::string_view text,
                                                             const std::string& name) {
    Result<Json> doc = JsonFields::ParseObject(text, name);
    if (!doc) {
        return doc.status();
    }
    auto data = std::make_unique<SkeletonData>();
    data->name = name;
    Reader reader(*data);
    if (Status read = reader.Read(*doc); !read) {
        return Status::Failure("Failed to read skeleton '" + name + "': " + read.error() + ".");
    }
    return data;
}

// Returns the first match, or -1. During reading it sees only the bones added so far, which is
// what makes Bones insist on parents coming first.
int SkeletonData::FindBone(std::string_view bone) const {
    for (size_t i = 0; i < bones.size(); ++i) {
        if (bones[i].name == bone) {
            return int(i);
        }
    }
    return -1;
}

int SkeletonData::FindSlot(std::string_view slot) const {
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].name == slot) {
            return int(i);
        }
    }
    return -1;
}

int SkeletonData::FindEvent(std::string_view event) const {
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].name == event) {
            return int(i);
        }
    }
    return -1;
}

// The pointer leads into animations. MixDuration and SetMix turn such pointers back into indices,
// so they must come from this same SkeletonData.
const Animation* SkeletonData::FindAnimation(std::string_view animation) const {
    for (const Animation& a : animations) {
        if (a.name == animation) {
            return &a;
        }
    }
    return nullptr;
}

const Skin* SkeletonData::FindSkin(std::string_view skin) const {
    for (const Skin& s : skins) {
        if (s.name == skin) {
            return &s;
        }
    }
    return nullptr;
}

// Turns a name into the id that Skin::Find and the attachment timelines use, or -1 for a name the
// document never mentions.
int SkeletonData::FindAttachmentName(std::string_view attachment) const {
    for (size_t i = 0; i < attachmentNames.size(); ++i) {
        if (attachmentNames[i] == attachment) {
            return int(i);
        }
    }
    return -1;
}

// The key packs the two indices into 64 bits, from in the upper half: animation 2 to animation 5
// is 2 << 32 | 5, which differs from the way back. Both pointers must lie in this data's
// animations, as the subtraction has no meaning otherwise. A null on either side, or a pair that
// was not set, gives the default.
float SkeletonData::MixDuration(const Animation* from, const Animation* to) const {
    if (from && to && !m_mixes.empty()) {
        const uint64_t key =
            uint64_t(from - animations.data()) << 32 | uint64_t(to - animations.data());
        if (auto it = m_mixes.find(key); it != m_mixes.end()) {
            return it->second;
        }
    }
    return defaultMix;
}

// Does nothing when either name is unknown; setting a pair again replaces its duration.
void SkeletonData::SetMix(std::string_view from, std::string_view to, float duration) {
    const Animation* a = FindAnimation(from);
    const Animation* b = FindAnimation(to);
    if (a && b) {
        m_mixes[uint64_t(a - animations.data()) << 32 | uint64_t(b - animations.data())] = duration;
    }
}

} // namespace skeleton
