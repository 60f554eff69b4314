// Skeletons in a scene: drawn by the mesh renderer on their object with the material overrides,
// moved by the frame, with the bone root; the asset's decoder.

#include <cmath>

#include <gtest/gtest.h>

#include "engine/assets/asset_decoders.h"
#include "engine/core/scene_file.h"
#include "engine/render/material_property_block.h"
#include "skeleton/skeleton_rig.h"
#include "tests/engine/render/world_fixture.h"

namespace skeleton {
namespace {

using vantrok::test::WorldFixture;

// 0.02 is about five steps of an 8-bit channel, enough to absorb rounding in drawing and reading
// back.
bool Near(engine::Color a, engine::Color b) {
    return std::abs(a.r - b.r) <= 0.02f && std::abs(a.g - b.g) <= 0.02f &&
           std::abs(a.b - b.b) <= 0.02f && std::abs(a.a - b.a) <= 0.02f;
}

// One bone carrying a 100 x 100 square cut from the whole 4 x 4 atlas; "move" slides it right.
const char* kSquareRig = R"({
  "name": "square",
  "atlas": {"texture": {"asset": "square_atlas"}, "width": 4, "height": 4,
            "regions": {"body": [0, 0, 4, 4]}},
  "bones": [{"name": "root"}, {"name": "tip", "parent": "root", "x": 50}],
  "slots": [{"name": "body", "bone": "root", "attachment": "body"}],
  "skins": {"default": {"body": {"body": {"width": 100, "height": 100}}}},
  "animations": {"move": {"bones": {"root": {"translate": [{"time": 0, "x": 0}, {"time": 1, "x": 100}]}}}}
})";

// A scene with one skeleton object, ready to run. Members are initialised in the order they are
// declared, and the order matters: the atlas is made by the fixture, and the material's setup
// reads the atlas.
struct RigScene {
    WorldFixture f{96, 96, 0.25};
    // Each texel is packed as red, green, blue, alpha from the high byte down: 0xe0 / 255 = 0.878
    // and 0x20 / 255 = 0.125, the colour that the pixel checks look for.
    engine::Texture2D* atlas = f.Texture(4, 4, std::vector<uint32_t>(16, 0xe02020ff));
    engine::Material* base =
        f.Material("Skeleton", [&](engine::Material& m) { m.SetMainTexture(atlas); });
    SkeletonDataAsset* asset = nullptr;
    SkeletonRig* rig = nullptr;
    engine::MeshRenderer* renderer = nullptr;

    RigScene() {
        // Runs again for every scene built in the same process, so registering twice has to be
        // harmless.
        SkeletonDataAsset::Register();
        f.Camera({0, 0, -10}, true, 1);
        auto data = SkeletonData::FromJson(kSquareRig, "square");
        EXPECT_TRUE(data.ok()) << data.error();
        // The fixture's asset store takes ownership, and `asset` is a plain pointer into it, valid
        // as long as `f` is. The parsed data moves out of the result into a shared pointer.
        asset = engine::Cast<SkeletonDataAsset>(f.assets.Keep(std::make_unique<SkeletonDataAsset>(
            std::shared_ptr<const SkeletonData>(*std::move(data)), atlas)));
        engine::GameObject* go = engine::GameObject::Create("Hero");
        go->AddComponent<engine::MeshFilter>();
        renderer = go->AddComponent<engine::MeshRenderer>();
        // The renderer starts out with this material, which makes it the key under which overrides
        // are looked up.
        renderer->SetSharedMaterial(base);
        rig = go->AddComponent<SkeletonRig>();
        rig->skeletonData = asset;
        rig->animationName = "move";
        rig->loop = false;
    }
};

TEST(SkeletonRig, DrawsThroughItsMeshRendererAndMovesWithTheFrame) {
    RigScene s;
    // "move" covers 100 skeleton units in a second, so 0.25 s gives 25, and at 0.01 world units
    // each that is 0.25.
    s.f.Frames(1); // 0.25 s: the square's centre a quarter of a unit right
    s.f.Draw();
    // 96 pixels show two units: the square spans x -0.25..0.75, y -0.5..0.5.
    EXPECT_TRUE(Near(s.f.Pixel(48, 48), {0.878f, 0.125f, 0.125f, 1}));
    // Pixel 80 is (80 - 48) / 48 = 0.67 units right of the centre. The resting square ends at 0.5,
    // so this pixel is red just because the square has moved.
    EXPECT_TRUE(Near(s.f.Pixel(80, 48), {0.878f, 0.125f, 0.125f, 1}));
    EXPECT_FALSE(Near(s.f.Pixel(20, 48), {0.878f, 0.125f, 0.125f, 1}));
    EXPECT_NEAR(s.rig->state()->Current(0)->trackTime(), 0.25, 1e-6);

    s.rig->timeScale = 0; // paused: the same pose
    s.f.Frames(1);
    EXPECT_NEAR(s.rig->state()->Current(0)->trackTime(), 0.25, 1e-6);

    // The new alpha reaches the mesh when the next frame runs, which is why a frame comes before
    // the draw.
    s.rig->color.a = 0; // faded out: nothing drawn
    s.f.Frames(1);
    s.f.Draw();
    EXPECT_FALSE(Near(s.f.Pixel(48, 48), {0.878f, 0.125f, 0.125f, 1}));
}

TEST(SkeletonRig, MaterialOverridesAndPropertyBlocks) {
    RigScene s;
    engine::Material* gray = s.f.Material("SkeletonGray", [&](engine::Material& m) {
        m.SetMainTexture(s.atlas);
        m.SetFloat("_GrayPhase", 1);
    });
    s.rig->timeScale = 0; // held at the setup pose, over the centre
    // Registers the replacement; the renderer has it after the next frame.
    s.rig->SetMaterialOverride(s.base, gray);
    s.f.Frames(1);
    EXPECT_EQ(s.renderer->sharedMaterial(), gray);
    s.f.Draw();
    const engine::Color grey = s.f.Pixel(48, 48);
    // The atlas is red, so equal channels can only come from the grey material.
    EXPECT_NEAR(grey.r, grey.g, 0.02);
    EXPECT_NEAR(grey.g, grey.b, 0.02);

    s.rig->SetMaterialOverride(s.base, s.base); // mapped to itself: no replacement
    s.f.Frames(1);
    EXPECT_EQ(s.renderer->sharedMaterial(), s.base);
    // A material without an override comes back unchanged.
    EXPECT_EQ(s.rig->MaterialFor(gray), gray);

    // The tint multiplies the atlas colour: (0.878, 0.125, 0.125) times (0, 0, 1) leaves (0, 0,
    // 0.125). The frame run after setting the block checks that the rig's own update does not wipe
    // it.
    engine::MaterialPropertyBlock block;
    block.SetColor("_Color", {0, 0, 1, 1});
    s.renderer->SetPropertyBlock(block);
    s.f.Frames(1);
    s.f.Draw();
    const engine::Color blue = s.f.Pixel(48, 48);
    EXPECT_TRUE(Near(blue, {0, 0, 0.125f, 1})) << blue.r << " " << blue.g << " " << blue.b;
}

TEST(SkeletonRig, BoneRootFollowsTheBonesAndDataCanBeDropped) {
    RigScene s;
    // With false the call just looks, and finds nothing because no bone root has been made yet.
    EXPECT_EQ(s.rig->BoneRoot(false), nullptr);
    // An existing child, so that the check for the first place among the children means something:
    // the bone root is created later but has to go in front.
    engine::GameObject* extra = engine::GameObject::Create("fx_glow");
    extra->transform()->SetParent(s.rig->transform(), false);
    engine::GameObject* root = s.rig->BoneRoot(true);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetName(), SkeletonRig::kBoneRootName);
    EXPECT_EQ(s.rig->transform()->GetChild(0), root->transform()); // first among the children
    // A second request returns the same object instead of building another hierarchy.
    EXPECT_EQ(s.rig->BoneRoot(true), root);
    s.f.Frames(2); // 0.5 s: root bone at x 50, a skeleton unit being 0.01
    // The objects are nested and named like the bones. The tip sits 50 units from a root that has
    // moved 50, so 100 units at 0.01 each put it at x 1.
    engine::Transform* tip = root->transform()->Find("root/tip");
    ASSERT_NE(tip, nullptr);
    EXPECT_NEAR(tip->position().x, 1.0f, 1e-4);

    s.rig->ClearSkeletonData();
    EXPECT_FALSE(s.rig->HasSkeletonData());
    // Dropping the data drops the playing instance with it, and the frame below has to cope with
    // neither being there.
    EXPECT_EQ(s.rig->instance(), nullptr);
    s.f.Frames(1); // nothing to play, nothing breaks
}

TEST(SkeletonRig, AssetDecoderReadsAndChecks) {
    // The decoder is found by its type name, so registration has to come before DecodeAsset and
    // FindAssetDecoder.
    SkeletonDataAsset::Register();
    WorldFixture f;
    engine::Texture2D* atlas = f.Texture(4, 4, std::vector<uint32_t>(16, 0xffffffff));
    std::string text = kSquareRig;
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // Records the names the decoder asks for. The resolver answers any name with the atlas, so the
    // comparison below is what proves that exactly one asset, the one named in the rig, was
    // requested.
    std::vector<std::string> asked;
    auto decoded = engine::DecodeAsset(
        "SkeletonData", "square", bytes, "square.skeleton.json",
        [&](std::string_view name, const engine::TypeInfo*) -> engine::Result<engine::Object*> {
            asked.emplace_back(name);
            return static_cast<engine::Object*>(atlas);
        });
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    auto* asset = engine::Cast<SkeletonDataAsset>(decoded->get());
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->atlasTexture(), atlas);
    EXPECT_EQ(asked, std::vector<std::string>{"square_atlas"});
    EXPECT_EQ(asset->GetName(), "square");

    // Checking alone (the packer's way): no resolver, no texture.
    const engine::ExtraAssetDecoder* check = engine::FindAssetDecoder("SkeletonData");
    ASSERT_NE(check, nullptr);
    // With an empty resolver the decoder must not try to load the texture, yet still parse the
    // text: the good rig passes here and the one without bones fails below.
    EXPECT_TRUE((*check)("square", bytes, {}).ok());
    std::string broken = R"({"bones": []})";
    auto failed = (*check)("broken", std::vector<uint8_t>(broken.begin(), broken.end()), {});
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find("at least one bone"), std::string::npos);
}

} // namespace
} // namespace skeleton

namespace skeleton {
namespace {

// Templates carry skeletons: every field of both components read from a scene file.
TEST(SkeletonRig, SceneFilesCarryItsFields) {
    // Supplies the registered type, the asset and the material that the file's references resolve
    // to; its own rig takes no part.
    RigScene s;
    const char* text = R"({"objects": [{"name": "Hero", "components": [
      {"type": "MeshFilter"}, {"type": "MeshRenderer"},
      {"type": "SkeletonRig", "fields": {"skeletonData": {"asset": "square"}, "skin": "",
        "animationName": "move", "loop": false, "timeScale": 0.5, "color": [1, 1, 1, 0.25],
        "scale": 0.02, "material": {"asset": "base"}, "boneRoot": true}}]},
      {"name": "Badge", "components": [{"type": "RectTransform"},
       {"type": "SkeletonRigGraphic", "fields": {"skeletonData": {"asset": "square"},
        "animationName": "move", "loop": true, "timeScale": 2, "scale": 3}}]}]})";
    std::vector<std::unique_ptr<engine::GameObject>> roots;
    engine::SceneFileOptions options;
    // "square" gives the skeleton asset and any other name the base material, so a field that
    // ended up with the wrong reference shows in the pointer checks.
    options.resolveAsset = [&](std::string_view name,
                               const engine::TypeInfo*) -> engine::Result<engine::Object*> {
        if (name == "square") {
            return static_cast<engine::Object*>(s.asset);
        }
        return static_cast<engine::Object*>(s.base);
    };
    ASSERT_TRUE(engine::ReadSceneFile(text, "hero.prefab.json", roots, options).ok());
    ASSERT_EQ(roots.size(), 2u);
    auto* rig = roots[0]->GetComponent<SkeletonRig>();
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(rig->skeletonData.Get(), s.asset);
    EXPECT_EQ(rig->animationName, "move");
    EXPECT_FALSE(rig->loop);
    EXPECT_FLOAT_EQ(rig->timeScale, 0.5f);
    EXPECT_FLOAT_EQ(rig->color.a, 0.25f);
    EXPECT_FLOAT_EQ(rig->scale, 0.02f);
    EXPECT_EQ(rig->material.Get(), s.base);
    EXPECT_TRUE(rig->boneRoot);
    // No frame has run, so the track must be set up from the fields by the time reading ends.
    ASSERT_NE(rig->state(), nullptr);
    EXPECT_EQ(rig->state()->Current(0)->animation().name, "move");
    auto* graphic = roots[1]->GetComponent<SkeletonRigGraphic>();
    ASSERT_NE(graphic, nullptr);
    EXPECT_FLOAT_EQ(graphic->timeScale, 2);
    EXPECT_FLOAT_EQ(graphic->scale, 3);
    // The looping flag has to reach the track entry, not just the component's field.
    EXPECT_TRUE(graphic->state()->Current(0)->loop);
}

} // namespace
} // namespace skeleton
