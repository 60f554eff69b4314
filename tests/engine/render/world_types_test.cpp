// The world's component types as scene files and copies see them: every field of every type
// reads, writes back unchanged and survives Instantiate; values of the wrong shape are refused
// with the field named.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/animation/animator.h"
#include "engine/assets/asset_system.h"
#include "engine/audio/audio_source.h"
#include "engine/core/instantiate.h"
#include "engine/core/scene_file.h"
#include "engine/render/light.h"
#include "engine/render/particle_system.h"
#include "engine/render/renderer.h"
#include "engine/render/sorting_layer.h"
#include "engine/render/texture.h"
#include "engine/render/trail_renderer.h"
#include "engine/render/world_types.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text_animation.h"
#include "tests/common/engine_fixture.h"

namespace vantrok::test {
namespace {

using engine::GameObject;
using Json = nlohmann::json;

// Assets the scene file names, found and named back by their names.
struct NamedAssets {
    NamedAssets() {
        engine::RegisterWorldTypes();
        // Takes ownership of the asset and makes it findable. The object's own name and its key in
        // the map must agree: reading looks assets up by key, writing names them by GetName(), so
        // a mismatch would write a name that cannot be found again.
        auto add = [this](std::unique_ptr<engine::Object> asset, std::string name) {
            asset->SetName(name);
            // Taken before the move below, which leaves `asset` null. The object itself stays put
            // on the heap, so this pointer stays good even when `owned` grows and moves its
            // unique_ptrs.
            byName[name] = asset.get();
            owned.push_back(std::move(asset));
        };
        add(std::make_unique<engine::Material>("Unlit/Texture"), "stone");
        add(std::make_unique<engine::Material>("Particles/Additive"), "glow");
        add(std::make_unique<engine::Mesh>(), "rock");
        uint32_t pixel = 0xffffffff;
        auto texture =
            std::make_unique<engine::Texture2D>(engine::Texture::FromPixels(1, 1, &pixel));
        auto* raw = texture.get();
        add(std::move(texture), "white");
        add(std::make_unique<engine::SpriteAsset>(raw, engine::Sprite::FromTexture(raw->texture())),
            "dot");
        add(std::make_unique<engine::AudioClip>(), "click");
        add(std::make_unique<engine::AnimatorController>(), "door");
    }
    // Supplies both directions of asset naming: a name to an object on reading, an object to its
    // name on writing. The resolver captures `this`, so the returned options must not be used
    // after this NamedAssets is gone.
    engine::SceneFileOptions Options() const {
        engine::SceneFileOptions options;
        // The expected type is ignored, so an asset is returned whatever kind the field wants. A
        // miss is a failure rather than a null object, and its text is what the "missing"
        // controller case looks for in the reader's error.
        options.resolveAsset = [this](std::string_view name,
                                      const engine::TypeInfo*) -> engine::Result<engine::Object*> {
            auto it = byName.find(std::string(name));
            if (it == byName.end()) {
                return engine::Status::Failure("no such asset");
            }
            return it->second;
        };
        options.assetName = [](const engine::Object& object) -> std::optional<std::string> {
            return object.GetName();
        };
        return options;
    }
    std::map<std::string, engine::Object*> byName;
    std::vector<std::unique_ptr<engine::Object>> owned;
};

// Every field of the new types set to something other than its default.
const char* kWorld = R"({"objects": [{"id": 1, "name": "World", "components": [], "children": [
  {"id": 10, "name": "Rock", "components": [
    {"type": "Transform", "id": 11},
    {"type": "MeshFilter", "fields": {"sharedMesh": {"asset": "rock"}}},
    {"type": "MeshRenderer", "fields": {"enabled": false, "sortingLayerID": 0,
      "sortingLayerName": "Default", "sortingOrder": 7,
      "sharedMaterials": [{"asset": "stone"}, {"asset": "glow"}]}}]},
  {"id": 20, "name": "Body", "components": [
    {"type": "SkinnedMeshRenderer", "fields": {"sharedMesh": {"asset": "rock"},
      "bones": [{"ref": 21}, {"ref": 11}], "rootBone": {"ref": 21}, "sortingOrder": -2}}],
   "children": [{"name": "Hip", "components": [{"type": "Transform", "id": 21}]}]},
  {"name": "Coin", "components": [
    {"type": "SpriteRenderer", "fields": {"sprite": {"asset": "dot"}, "color": [1, 0.5, 0.25, 0.5],
      "flipX": true, "flipY": true}}]},
  {"name": "Sparks", "components": [
    {"type": "ParticleSystem", "fields": {"duration": 2, "loop": false, "playOnAwake": false,
      "startDelay": 0.5, "startLifetime": 1.5, "startSpeed": 3, "startSize": 0.25,
      "startRotation": 45, "startColor": [1, 0.8, 0.2, 1], "gravityModifier": 0.5,
      "simulationSpace": 1, "simulationSpeed": 2, "useUnscaledTime": true, "maxParticles": 64,
      "randomSeed": 99, "emissionEnabled": false, "rateOverTime": 4,
      "bursts": [[0, 20, 1, 0.01], [0.5, 5, 3, 0.1]], "shape": 1, "radius": 2, "angle": 10,
      "boxSize": [1, 2, 3], "colorOverLifetime": true, "endColor": [1, 0, 0, 0],
      "sizeOverLifetime": true, "endSize": 2}},
    {"type": "ParticleSystemRenderer", "fields": {"sharedMaterials": [{"asset": "glow"}]}}]},
  {"name": "Comet", "components": [
    {"type": "TrailRenderer", "fields": {"time": 0.5, "startWidth": 0.2, "endWidth": 0.05,
      "startColor": [1, 1, 0, 1], "endColor": [1, 0, 0, 0.5], "minVertexDistance": 0.02,
      "emitting": false, "autodestruct": true}}]},
  {"name": "Sun", "components": [
    {"type": "Light", "fields": {"type": 2, "color": [1, 0.9, 0.7, 1], "intensity": 2.5,
      "range": 30, "spotAngle": 45}}]},
  {"name": "Speaker", "components": [
    {"type": "AudioSource", "fields": {"clip": {"asset": "click"}, "volume": 0.5, "pitch": 1.5,
      "loop": true, "mute": true, "playOnAwake": false}}]},
  {"name": "Door", "components": [
    {"type": "Animator", "fields": {"controller": {"asset": "door"}, "speed": -1,
      "updateMode": 2}}]},
  {"name": "Caption", "components": [
    {"type": "Text", "id": 30, "fields": {"text": "Hello"}},
    {"type": "TextAnimation", "fields": {
      "animations": ["typewriter 1.5", "fade 0.4 delay 0.2 from 1 to 0; scale 0.3 from 0.5 to 1"],
      "onAnimationEndTargets": [{"ref": 30}], "onAnimationEndMethods": ["Refresh"]}}]}
]}]})";

// The fields each component of a written file holds, by object and type.
std::map<std::string, Json> FieldsByComponent(const Json& file) {
    // Keys have the form object/type, so the mesh renderer of Rock is found under
    // "Rock/MeshRenderer". A later component with the same object name and type would replace the
    // earlier one, so scene text compared this way needs distinct names for objects that share a
    // component type.
    std::map<std::string, Json> out;
    std::function<void(const Json&)> walk = [&](const Json& object) {
        for (const Json& component : object.value("components", Json::array())) {
            // A component without a "fields" entry, such as the Transform with id 11 in kWorld,
            // gets no key, so nothing is demanded of it later.
            if (component.contains("fields")) {
                out[object.value("name", "") + "/" + component["type"].get<std::string>()] =
                    component["fields"];
            }
        }
        for (const Json& child : object.value("children", Json::array())) {
            walk(child);
        }
    };
    for (const Json& root : file["objects"]) {
        walk(root);
    }
    return out;
}

// Numbers compared as floats: the written file holds what float members kept.
bool SameJson(const Json& a, const Json& b) {
    // Numbers come first because JSON keeps integers and floating-point values as different types,
    // and 2 must match 2.0. A value like 0.8 returns from a float as about 0.80000001, which is
    // off by roughly 1e-8 and passes; the tolerance is absolute, not relative to the size of the
    // number.
    if (a.is_number() && b.is_number()) {
        return std::abs(a.get<double>() - b.get<double>()) < 1e-5;
    }
    if (a.type() != b.type() || a.size() != b.size()) {
        return false;
    }
    if (a.is_array()) {
        for (size_t i = 0; i < a.size(); ++i) {
            if (!SameJson(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }
    if (a.is_object()) {
        // The sizes already match, so finding each key of `a` in `b` proves that the key sets are
        // equal. contains() has to come before b[key], since indexing a const object by an absent
        // key is undefined.
        for (const auto& [key, value] : a.items()) {
            if (!b.contains(key) || !SameJson(value, b[key])) {
                return false;
            }
        }
        return true;
    }
    return a == b;
}

TEST(WorldTypes, EveryFieldReadsWritesBackAndSurvivesACopy) {
    // Declared ahead of the roots and the copy, so it is destroyed after the objects that refer to
    // its assets.
    NamedAssets assets;
    std::vector<std::unique_ptr<GameObject>> roots;
    engine::Status read =
        engine::ReadSceneFile(kWorld, "world.scene.json", roots, assets.Options());
    // Stops the test on a failed read, because everything below uses roots.front(), which needs a
    // root to exist.
    ASSERT_TRUE(read) << read.error();

    // What the file set, as written back from the objects and from a copy of them: each
    // component keeps every field given (the writer adds the ones left at their defaults).
    const std::map<std::string, Json> given = FieldsByComponent(Json::parse(kWorld));
    std::unique_ptr<GameObject> copy = engine::CloneTree(*roots.front());
    for (const GameObject* tree : {roots.front().get(), copy.get()}) {
        const auto written =
            FieldsByComponent(Json::parse(engine::WriteSceneFile({tree}, assets.Options())));
        for (const auto& [component, fields] : given) {
            ASSERT_TRUE(written.contains(component)) << component;
            for (const auto& [field, value] : fields.items()) {
                // The search is over the whole dumped value, so an array such as `bones` is
                // skipped as one, while {"asset": "rock"} has no such key and is still compared.
                if (value.dump().find("\"ref\"") != std::string::npos) {
                    continue; // ids are renumbered on writing; checked on the objects below
                }
                EXPECT_TRUE(written.at(component).contains(field)) << component << "." << field;
                EXPECT_TRUE(SameJson(value, written.at(component)[field]))
                    << component << "." << field << ": " << value << " came back as "
                    << written.at(component)[field];
            }
        }
    }

    // A few as the C++ objects hold them.
    GameObject* world = roots.front().get();
    auto* sparks = world->transform()->Find("Sparks")->GetComponent<engine::ParticleSystem>();
    ASSERT_EQ(sparks->bursts.size(), 2u);
    // The second burst in the text is [0.5, 5, 3, 0.1]: its second number is read as the count and
    // its third as the cycles.
    EXPECT_EQ(sparks->bursts[1].count, 5);
    EXPECT_EQ(sparks->bursts[1].cycles, 3);
    EXPECT_EQ(sparks->shape, engine::ParticleShape::Sphere);
    auto* body = world->transform()->Find("Body")->GetComponent<engine::SkinnedMeshRenderer>();
    ASSERT_EQ(body->bones.size(), 2u);
    // The file names bone 21 in Body's own renderer before Hip, which carries that id, has
    // appeared, so this also shows that references may point forward in the text.
    EXPECT_EQ(body->bones[0].Get(), world->transform()->Find("Body/Hip"));
    EXPECT_EQ(body->rootBone.Get(), world->transform()->Find("Body/Hip"));
    auto* copiedBody = copy->transform()->Find("Body")->GetComponent<engine::SkinnedMeshRenderer>();
    EXPECT_EQ(copiedBody->bones[0].Get(), copy->transform()->Find("Body/Hip"))
        << "bones inside the copied tree point at the copies";
    EXPECT_EQ(copiedBody->sharedMesh.Get(), body->sharedMesh.Get()) << "assets stay shared";
    auto* caption = world->transform()->Find("Caption")->GetComponent<engine::TextAnimation>();
    ASSERT_EQ(caption->animations.size(), 2u);
    // The second string, "fade 0.4 delay 0.2 from 1 to 0; scale 0.3 from 0.5 to 1", is one
    // animation with two sequences split at the semicolon: index 0 is the fade with its delay of
    // 0.2, index 1 the scale.
    EXPECT_EQ(caption->animations[1].sequences.size(), 2u);
    EXPECT_FLOAT_EQ(caption->animations[1].sequences[0].delay, 0.2f);
    EXPECT_EQ(caption->animations[1].sequences[1].effect, engine::TextEffect::Scale);
}

TEST(WorldTypes, ValuesOfTheWrongShapeAreRefusedNamingTheField) {
    NamedAssets assets;
    struct Case {
        const char* component;
        const char* fields;
        const char* says;
    };
    // `says` only has to occur somewhere in the error. The first burst entry has three numbers
    // where those in kWorld have four, and the MeshRenderer case gives one asset object where an
    // array is due. The last case has the right shape but names an asset the resolver does not
    // know.
    const Case cases[] = {
        {"ParticleSystem", R"({"bursts": [[0, 10, 1]]})", "ParticleSystem.bursts"},
        {"ParticleSystem", R"({"bursts": 3})", "ParticleSystem.bursts"},
        {"MeshRenderer", R"({"sharedMaterials": {"asset": "stone"}})",
         "MeshRenderer.sharedMaterials"},
        {"TextAnimation", R"({"animations": ["spin 1"]})", "'spin' is no effect"},
        {"TextAnimation", R"({"animations": ["fade"]})", "has no duration"},
        {"TextAnimation", R"({"animations": ["fade 1 delay"]})", "'delay' has no value"},
        {"TextAnimation", R"({"animations": ["fade 1 speed 2"]})", "is not delay, from or to"},
        {"Animator", R"({"controller": {"asset": "missing"}})", "no such asset"},
    };
    for (const Case& c : cases) {
        // Wraps the fields in a scene with one object and one component. The closing text ends the
        // component, its list, the object, the object list and the file, in that order.
        std::string text = std::string(R"({"objects": [{"name": "A", "components": [{"type": ")") +
                           c.component + R"(", "fields": )" + c.fields + "}]}]}";
        std::vector<std::unique_ptr<GameObject>> roots;
        engine::Status read =
            engine::ReadSceneFile(text, "bad.scene.json", roots, assets.Options());
        EXPECT_FALSE(read) << c.fields;
        SCOPED_TRACE(c.fields);
        EXPECT_NE(read.error().find(c.says), std::string::npos) << read.error();
        // A refused file must hand over nothing, not even object A without the component that
        // failed. The vector is new for each case, so no earlier one can affect this check.
        EXPECT_TRUE(roots.empty());
    }
}

TEST(WorldTypes, SortingLayerNamesFollowTheLayersAndUnknownNamesKeepTheId) {
    // Sorting layers are held in static state, so layers added by another test in the same process
    // would still be here; the Reset at the end does the same for tests that follow. The checks
    // between are EXPECTs, which do not return early, so that last Reset is reached.
    engine::SortingLayer::Reset();
    const int effects = engine::SortingLayer::Add("Effects");
    SteppedEngine fixture;
    auto* renderer = GameObject::Create("R")->AddComponent<engine::SpriteRenderer>();
    renderer->SetSortingLayerName("Effects");
    EXPECT_EQ(renderer->sortingLayerID, effects);
    EXPECT_EQ(renderer->sortingLayerName(), "Effects");
    renderer->SetSortingLayerName("Nowhere");
    EXPECT_EQ(renderer->sortingLayerID, effects);
    // The id is a plain field and takes any number; with no layer of id 42 the name comes back
    // empty.
    renderer->sortingLayerID = 42;
    EXPECT_EQ(renderer->sortingLayerName(), "");
    engine::SortingLayer::Reset();
}

} // namespace
} // namespace vantrok::test
