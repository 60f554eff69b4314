// Poses against hand-computed values: setup, timelines and curves, attachments, the vertices.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "skeleton/animation_player.h"
#include "skeleton/skeleton_pose.h"
#include "tests/skeleton/skeleton_fixture.h"

namespace skeleton {
namespace {

// Absolute tolerance: a quarter turn in float gives a cosine that is not quite 0, so coordinates
// of a few tens come out slightly off the whole numbers expected here.
constexpr float kEps = 1e-4f;

void ExpectNear(glm::vec2 actual, glm::vec2 expected) {
    EXPECT_NEAR(actual.x, expected.x, kEps);
    EXPECT_NEAR(actual.y, expected.y, kEps);
}

// Takes the point at the arm's length along its own x axis into the world. At setup (20, 0) turned
// by 90 degrees is (0, 20), which added to the arm's start (30, 0) gives (30, 20). The result is
// as fresh as the last UpdateWorldTransforms.
glm::vec2 ArmTip(const SkeletonPose& pose) {
    const Bone& arm = pose.bones()[1];
    return arm.LocalToWorld({pose.data().bones[1].length, 0});
}

TEST(SkeletonPose, TwoBoneChainAtSetupAndAfterARotateKey) {
    auto data = test::LoadArmRig();
    SkeletonPose pose(*data);
    // Setup: the arm starts 20 along the root from (10, 0) and points up.
    ExpectNear({pose.bones()[1].worldX, pose.bones()[1].worldY}, {30, 0});
    // Read straight after construction, so a new pose must already have its world transforms
    // worked out.
    EXPECT_NEAR(pose.bones()[1].WorldRotation(), 90, kEps);
    ExpectNear(ArmTip(pose), {30, 20});

    // The root turned a quarter: the arm starts above the root and points left.
    ApplyAnimation(*data->FindAnimation("raise"), pose, 0, false, 1);
    // Applying an animation changes the bones' local values; the world values follow with this
    // call. The arm's offset (20, 0) turns with the root to (0, 20), so it starts at (10, 20), and
    // its own 90 degrees on top of the root's 90 make 180.
    pose.UpdateWorldTransforms();
    ExpectNear({pose.bones()[1].worldX, pose.bones()[1].worldY}, {10, 20});
    EXPECT_NEAR(std::abs(pose.bones()[1].WorldRotation()), 180, kEps); // atan2 gives either sign
    ExpectNear(ArmTip(pose), {-10, 20});

    // Restores local values, so it too needs the update below before the tip can be read.
    pose.SetToSetupPose();
    pose.UpdateWorldTransforms();
    ExpectNear(ArmTip(pose), {30, 20});
}

TEST(SkeletonPose, CurvesBetweenKeys) {
    auto data = test::LoadArmRig();
    struct Case {
        const char* animation;
        float time;
        float rotation;
    };
    // With control points at a third and two thirds of the time, the Bézier's time runs
    // evenly, so at the midpoint it is 3/4·1/2·1 + 3/8·1 + 1/8 = 0.875 of the way.
    const Case cases[] = {
        {"curved", 0.5f, 87.5f},   {"curved", 0.0f, 0.0f},  {"curved", 1.0f, 100.0f},
        {"curved", 2.0f, 100.0f},  {"stepped", 0.5f, 0.0f}, {"stepped", 0.999f, 0.0f},
        {"stepped", 1.0f, 100.0f}, {"linear", 0.5f, 50.0f}, {"linear", 0.25f, 25.0f},
    };
    // A fresh pose per case keeps one case's rotation out of the next. The bone's local rotation
    // is checked, so no world update is needed. Beyond the last key its value holds (100 at 2 s),
    // and a stepped key holds its own value until exactly the time of the next.
    for (const Case& c : cases) {
        SkeletonPose pose(*data);
        ApplyAnimation(*data->FindAnimation(c.animation), pose, c.time, false, 1);
        EXPECT_NEAR(pose.bones()[0].rotation, c.rotation, 1e-3) << c.animation << " at " << c.time;
    }
    SkeletonPose pose(*data);
    ApplyAnimation(*data->FindAnimation("linear"), pose, 0.5f, false, 1);
    EXPECT_NEAR(pose.bones()[0].x, 15, kEps); // setup 10 plus half of 10
    EXPECT_NEAR(pose.bones()[0].y, -2, kEps);
    // Scale runs from 1 to 3 in x and from 1 to 2 in y, so halfway it is 2 and 1.5; the setup
    // scale is 1.
    EXPECT_NEAR(pose.bones()[0].scaleX, 2, kEps);
    EXPECT_NEAR(pose.bones()[0].scaleY, 1.5, kEps);
    // Blending half way from the setup pose.
    SkeletonPose half(*data);
    // The root is at 0 degrees in the setup pose and "raise" keys 90, so a weight of 0.5 gives 45.
    ApplyAnimation(*data->FindAnimation("raise"), half, 0, false, 0.5f);
    EXPECT_NEAR(half.bones()[0].rotation, 45, kEps);
}

TEST(SkeletonPose, AttachmentSwapsAtItsKey) {
    auto data = test::LoadArmRig();
    const Animation& grab = *data->FindAnimation("grab");
    struct Case {
        float time;
        bool loop;
        const char* attachment;
        int firstDrawn; // slot drawn first
    };
    // Before the key at 0.5 the setup attachment and order stand, and at exactly 0.5 both switch.
    // When looping, the time wraps at the duration of 1: 1.1 is read as 0.1 and 1.6 as 0.6. The
    // draw order key names just "band", which puts slot 1 in front of the unnamed hand.
    const Case cases[] = {
        {0.0f, false, "open", 0}, {0.49f, false, "open", 0}, {0.5f, false, "fist", 1},
        {0.9f, false, "fist", 1}, {1.1f, true, "open", 0},   {1.6f, true, "fist", 1},
    };
    for (const Case& c : cases) {
        SkeletonPose pose(*data);
        ApplyAnimation(grab, pose, c.time, c.loop, 1);
        ASSERT_NE(pose.slots()[0].attachment, nullptr);
        EXPECT_EQ(pose.slots()[0].attachment->name, c.attachment) << c.time;
        EXPECT_EQ(pose.drawOrder()[0], c.firstDrawn) << c.time;
    }
    SkeletonPose pose(*data);
    ApplyAnimation(grab, pose, 0.25f, false, 1);
    // The colour fades from 1 to 0 over one second, so a quarter of the way leaves 0.75.
    EXPECT_NEAR(pose.slots()[0].color.a, 0.75f, kEps);
    EXPECT_TRUE(pose.SetAttachment("hand", ""));
    EXPECT_EQ(pose.slots()[0].attachment, nullptr);
    // An unknown attachment and an unknown slot are both reported by the return value, not by an
    // exception.
    EXPECT_FALSE(pose.SetAttachment("hand", "glove"));
    EXPECT_FALSE(pose.SetAttachment("foot", "open"));
}

TEST(SkeletonPose, DrawDataOfRegionsAndWeightedMeshes) {
    auto data = test::LoadArmRig();
    SkeletonPose pose(*data);
    DrawData draw;
    pose.BuildDrawData(draw);
    ASSERT_EQ(draw.positions.size(), 7u); // the hand's quad, then the band's three vertices
    // Two triangles of the quad make six indices, the band's one triangle three more.
    ASSERT_EQ(draw.indices.size(), 9u);
    // The hand: 4 x 2 around (1, 0) on the arm, which points up from (30, 0).
    ExpectNear(draw.positions[0], {31, -1});
    // The corners run counter-clockwise from the lower left in the bone's own space. Locally the
    // quad spans x -1..3 and y -1..1, and the arm takes (x, y) to (30 - y, x), so the lower right
    // (3, -1) lands on (31, 3).
    ExpectNear(draw.positions[1], {31, 3});
    ExpectNear(draw.positions[2], {29, 3});
    ExpectNear(draw.positions[3], {29, -1});
    // Atlas region "open" is the top left quarter: u 0..0.5, v 0.5..1.
    ExpectNear(draw.uvs[0], {0, 0.5f});
    ExpectNear(draw.uvs[2], {0.5f, 1});
    // The band: root origin; half of (14, 0) on the root and half of (30, 4) on the arm;
    // (28, 0) from the arm's (0, 2).
    ExpectNear(draw.positions[4], {10, 0});
    ExpectNear(draw.positions[5], {22, 2});
    ExpectNear(draw.positions[6], {28, 0});
    // The rig's rows and mesh coordinates count from the top, but the built v counts from the
    // bottom. The first vertex has v 1, the bottom of the strip at row 64 of 64, which gives 0;
    // the last has v 0, row 32, which gives 0.5.
    ExpectNear(draw.uvs[4], {0, 0}); // region "strip" is the lower half, v 0..0.5
    ExpectNear(draw.uvs[6], {1, 0.5f});
    // All attachments share one vertex list, so the mesh's vertex 0 has to be shifted by the four
    // vertices of the quad before it.
    EXPECT_EQ(draw.indices[6], 4);
    EXPECT_NEAR(draw.colors[4].g, 0.5f, kEps);

    pose.color.a = 0.5f;
    // Mirrors the whole skeleton about its origin, taking the root from x 10 to -10. The scale
    // reaches the vertices through the world transforms, hence the update before building.
    pose.scaleX = -1;
    pose.UpdateWorldTransforms();
    pose.BuildDrawData(draw);
    // Still seven although the same object is filled again: building replaces the old contents and
    // does not append.
    ASSERT_EQ(draw.positions.size(), 7u);
    ExpectNear(draw.positions[4], {-10, 0});
    EXPECT_NEAR(draw.colors[0].a, 0.5f, kEps);
    // A fully transparent skeleton yields no geometry at all.
    pose.color.a = 0;
    pose.BuildDrawData(draw);
    EXPECT_TRUE(draw.positions.empty());
}

TEST(SkeletonData, FaultsNameWhereTheyAre) {
    struct Case {
        const char* json;
        const char* fault;
    };
    // Each text is kept to what its one fault needs, so that no other check is hit first. The
    // region case starts at 4 and is 8 wide, ending at 12 in an atlas of 8; the mesh case names
    // vertex 3 when there are just 0 to 2.
    const Case cases[] = {
        {R"({"bones": []})", "at least one bone"},
        {R"({"bones": [{"name": "a", "parent": "b"}]})", "parent 'b'"},
        {R"({"bones": [{"name": "a"}, {"name": "a"}]})", "named twice"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "x"}]})", "bone 'x'"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a", "attachment": "q"}]})",
         "'q' is in no skin"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
             "skins": {"default": {"s": {"q": {}}}}})",
         "region 'q' is not in the atlas"},
        {R"({"bones": [{"name": "a"}], "atlas": {"width": 8, "height": 8, "regions": {"r": [4, 4, 8, 8]}}})",
         "outside the atlas"},
        {R"({"bones": [{"name": "a"}], "animations": {"x": {"bones": {"a": {"spin": [{"time": 0}]}}}}})",
         "timeline 'spin'"},
        {R"({"bones": [{"name": "a"}], "animations": {"x": {"bones": {"a": {"rotate": [{"time": 1}, {"time": 0}]}}}}})",
         "forward in time"},
        {R"({"bones": [{"name": "a"}], "animations": {"x": {"bones": {"a": {"rotate": [{"time": 0, "curve": [1]}]}}}}})",
         "'curve'"},
        {R"({"bones": [{"name": "a"}], "animations": {"x": {"events": [{"time": 0, "name": "e"}]}}})",
         "event 'e' is not declared"},
        {R"({"bones": [{"name": "a"}], "mix": {"pairs": [{"from": "x", "to": "y"}]}})",
         "animation that does not exist"},
        {R"({"bones": [{"name": "a"}], "atlas": {"width": 8, "height": 8, "regions": {"r": [0, 0, 8, 8]}},
             "slots": [{"name": "s", "bone": "a"}],
             "skins": {"default": {"s": {"r": {"type": "mesh", "uvs": [0, 0, 1, 0, 1, 1], "triangles": [0, 1, 3],
                                              "vertices": [0, 0, 1, 0, 1, 1]}}}}})",
         "names a vertex"},
        {"[1]", "expected"},
    };
    for (const Case& c : cases) {
        auto data = SkeletonData::FromJson(c.json, "bad.skeleton.json");
        ASSERT_FALSE(data.ok()) << c.json;
        // Looks for a fragment, so the rest of the message may be reworded. The second check makes
        // sure the source name given to FromJson is part of each message.
        EXPECT_NE(data.error().find(c.fault), std::string::npos) << data.error();
        EXPECT_NE(data.error().find("bad.skeleton.json"), std::string::npos) << data.error();
    }
}

TEST(SkeletonData, ReadsDeclarationsAndDefaults) {
    auto data = test::LoadArmRig();
    const Animation* walk = data->FindAnimation("walk");
    ASSERT_NE(walk, nullptr);
    // "walk" states its duration; its last key is already at 0.3.
    EXPECT_FLOAT_EQ(walk->duration, 1);
    ASSERT_EQ(walk->events.size(), 4u);
    EXPECT_FLOAT_EQ(walk->events[0].time, 0); // sorted by time
    EXPECT_FLOAT_EQ(walk->events[1].time, 0.1f);
    EXPECT_EQ(walk->events[1].intValue, 7); // the declared payloads where the key gives none
    EXPECT_EQ(walk->events[1].stringValue, "left");
    EXPECT_EQ(walk->events[2].intValue, 8);
    // No duration is stated here, so it comes from the last key, at 1 s.
    EXPECT_FLOAT_EQ(data->FindAnimation("curved")->duration, 1);
    EXPECT_FLOAT_EQ(data->MixDuration(data->FindAnimation("left"), data->FindAnimation("right")),
                    0.4f);
    // Mixes have a direction: the pair is declared from "left" to "right", so the way back gets
    // the default of 0.
    EXPECT_FLOAT_EQ(data->MixDuration(data->FindAnimation("right"), data->FindAnimation("left")),
                    0);
    EXPECT_EQ(data->atlas.texture, "arm_atlas");
    EXPECT_EQ(data->skins.front().name, "default");
}

} // namespace
} // namespace skeleton
