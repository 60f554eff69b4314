// The kinds of tween beyond plain values: punches, shakes, point arrays, paths, text, jumps,
// blends, rotations and alpha.

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "engine/core/transform.h"
#include "tests/tween/tween_fixture.h"
#include "tween/path.h"
#include "tween/text_reveal.h"

namespace vantrok::test {
namespace {

using tween::Ease;
using tween::LoopType;
using tween::Tween;

glm::quat Euler(glm::vec3 degrees) {
    return engine::Transform::EulerToQuaternion(degrees);
}

// The angle between two rotations, degrees.
float AngleBetween(glm::quat a, glm::quat b) {
    // q and -q are the same rotation, but their dot product is -1, which would read as 360 degrees
    // without fabs. The min keeps rounding from pushing the value above 1, where acos gives NaN.
    // The dot product is the cosine of half the angle: for a quarter turn it is 0.7071, acos gives
    // 45 degrees, and doubling gives 90.
    float dot = std::min(1.0f, std::fabs(glm::dot(glm::normalize(a), glm::normalize(b))));
    return glm::degrees(2 * std::acos(dot));
}

// Adds a getter and setter for `vector` that also record each written value. Both lambdas hold
// `this`, so the object must stay in place while its tweens run.
struct PluginTest : TweenTest {
    tween::Getter<glm::vec3> Get() {
        return [this] { return vector; };
    }
    tween::Setter<glm::vec3> Set() {
        return [this](const glm::vec3& v) {
            vector = v;
            trail.push_back(v);
        };
    }
    // The values in the order the tweens wrote them, so a test can check the way and not just the
    // end.
    std::vector<glm::vec3> trail;
};

TEST(Plugins, PunchSwingsPastTheStartAndEndsWhereItBegan) {
    PluginTest t;
    t.vector = {5, 0, 0};
    t.manager.Punch(t.Get(), t.Set(), {2, 0, 0}, 1, 4, 0.5f)->SetEase(Ease::Linear);
    t.Frames(20, 0.05);
    ASSERT_FALSE(t.trail.empty());
    // Both starting values lie outside the expected range of 4 to 7, so the first recorded value
    // replaces them.
    float most = 0;
    float least = 10;
    for (const glm::vec3& v : t.trail) {
        most = std::max(most, v.x);
        least = std::min(least, v.x);
        EXPECT_EQ(v.y, 0);
    }
    EXPECT_NEAR(most, 7, 0.01) << "out to start + direction";
    EXPECT_LT(least, 5) << "back past the start";
    // The direction is 2 long and the elasticity 0.5, so the swing back may reach 1 below the
    // start of 5.
    EXPECT_GT(least, 4) << "by no more than elasticity of the direction";
    EXPECT_EQ(t.vector, glm::vec3(5, 0, 0));
}

TEST(Plugins, ShakeFadesOutAndEndsAtTheStart) {
    for (bool ignoreZ : {false, true}) {
        PluginTest t;
        tween::ShakeOptions options;
        options.strength = {1, 2, 3};
        options.vibrato = 20;
        options.ignoreZAxis = ignoreZ;
        t.manager.Shake(t.Get(), t.Set(), 1, options);
        t.Frames(100, 0.01);
        // The largest offset in the first and in the last quarter of the shake.
        float early = 0;
        float late = 0;
        for (size_t i = 0; i < t.trail.size(); ++i) {
            glm::vec3 v = t.trail[i];
            // The shake is around the origin, so each value is the offset itself. The bounds are
            // the strength of each axis plus a little room for float rounding.
            EXPECT_LE(std::fabs(v.x), 1.0001f);
            EXPECT_LE(std::fabs(v.y), 2.0001f);
            EXPECT_LE(std::fabs(v.z), 3.0001f);
            if (ignoreZ) {
                EXPECT_EQ(v.z, 0);
            }
            // With 100 recorded values, `early` covers indexes 0 to 24 and `late` 75 to 99.
            // Comparing the largest offsets shows the fading even though single offsets can be
            // small at any time.
            if (i < t.trail.size() / 4) {
                early = std::max(early, glm::length(v));
            } else if (i >= 3 * t.trail.size() / 4) {
                late = std::max(late, glm::length(v));
            }
        }
        EXPECT_GT(early, 0.3f);
        EXPECT_LT(late, early) << "fades out";
        EXPECT_EQ(t.vector, glm::vec3(0)) << ignoreZ;
    }
}

TEST(Plugins, ShakesRepeatForOneSeed) {
    // Each call makes its own manager, so the seed alone can make the results differ. Three frames
    // stop partway through the shake, because at its end any seed would be back at the start.
    auto shake = [](uint64_t seed) {
        PluginTest t;
        t.manager.SetRandomSeed(seed);
        t.manager.Shake(t.Get(), t.Set(), 1, {});
        t.Frames(3);
        return t.vector;
    };
    EXPECT_EQ(shake(3), shake(3));
    EXPECT_NE(shake(3), shake(4));
}

TEST(Plugins, PointArrayTakesEachSegmentsOwnDuration) {
    PluginTest t;
    t.manager.ToArray(t.Get(), t.Set(), {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0.2f, 0.4f, 0.4f})
        ->SetEase(Ease::Linear);
    // One point with two durations is refused with a null pointer and a log line. The first tween
    // is already running and must go on undisturbed.
    EXPECT_EQ(t.manager.ToArray(t.Get(), t.Set(), {{1, 0, 0}}, {1, 2}), nullptr);
    EXPECT_TRUE(t.log->Contains("Failed to create a point tween: 1 points and 2 durations."));
    t.Frames(1);
    // A default frame lasts 0.1 s, which is half of the 0.2 s first segment.
    EXPECT_NEAR(t.vector.x, 0.5, 1e-5);
    t.Frames(2);
    EXPECT_NEAR(t.vector.x, 1, 1e-5);
    EXPECT_NEAR(t.vector.y, 0.25, 1e-5) << "0.1 s into the 0.4 s second segment";
    t.Frames(7);
    EXPECT_EQ(t.vector, glm::vec3(0, 1, 0));
}

TEST(Plugins, PathsPassThroughTheirWaypointsAtOneSpeed) {
    for (tween::PathType type : {tween::PathType::Linear, tween::PathType::CatmullRom}) {
        PluginTest t;
        std::vector<int> waypoints;
        tween::PathOptions options;
        options.type = type;
        options.resolution = 20;
        tween::PathTween* path =
            t.manager.Path(t.Get(), t.Set(), {{4, 0, 0}, {4, 4, 0}, {8, 4, 0}}, 1, options);
        path->SetEase(Ease::Linear).OnWaypointChange([&](int index) {
            waypoints.push_back(index);
        });
        t.Frames(10);
        // The start position counts as waypoint 0, so the three given points are 1 to 3.
        EXPECT_EQ(waypoints, (std::vector<int>{0, 1, 2, 3})) << static_cast<int>(type);
        EXPECT_EQ(t.vector, glm::vec3(8, 4, 0));
        bool passedCorner = std::any_of(t.trail.begin(), t.trail.end(), [](glm::vec3 v) {
            // At 1.2 units a frame the linear path is sampled at 3.6 and 4.8 units, 0.4 before and
            // 0.8 behind the corner, so the limit of 0.6 is met by the nearer one.
            return glm::length(v - glm::vec3(4, 0, 0)) < 0.6f;
        });
        EXPECT_TRUE(passedCorner);
        if (type == tween::PathType::Linear) {
            // 12 units in 10 frames: 1.2 units each.
            EXPECT_NEAR(glm::length(t.trail[1] - t.trail[0]), 1.2, 1e-4);
            // Both pairs lie within one straight leg: 1.2 to 2.4 units on the first, 6.0 to 7.2 on
            // the second. Across a corner the straight distance between two samples would be
            // shorter than the way travelled.
            EXPECT_NEAR(glm::length(t.trail[5] - t.trail[4]), 1.2, 1e-4);
        }
    }
}

TEST(Plugins, GotoWaypointLandsOnTheWaypointWhateverTheEase) {
    PluginTest t;
    tween::PathTween* path = t.manager.Path(t.Get(), t.Set(), {{2, 0, 0}, {2, 6, 0}}, 4, {});
    path->SetEase(Ease::InOutCubic).SetAutoKill(false);
    // Waypoint 1 lies 2 units along a path of 8, at progress 0.25. InOutCubic reaches that at
    // about 0.397 of the time, so the jump has to invert the ease. Using 0.25 as the time would
    // give progress 0.0625, only half a unit from the start.
    path->GotoWaypoint(1);
    EXPECT_NEAR(glm::length(t.vector - glm::vec3(2, 0, 0)), 0, 1e-4);
    EXPECT_FALSE(path->IsPlaying());
    path->GotoWaypoint(2, true);
    EXPECT_EQ(t.vector, glm::vec3(2, 6, 0));
}

TEST(Plugins, PathOrientationFollowsItsFrame) {
    tween::PathGeometry geometry;
    geometry.Build({{0, 0, 0}, {0, 0, 10}, {10, 0, 10}}, tween::PathType::Linear, 1);
    EXPECT_DOUBLE_EQ(geometry.Length(), 20);
    // The first leg is 10 of 20 units. A point's index holds from its exact fraction on, so 0.49
    // still belongs to point 0.
    EXPECT_DOUBLE_EQ(geometry.PointFraction(1), 0.5);
    EXPECT_EQ(geometry.PointIndexAt(0.49), 0);
    EXPECT_EQ(geometry.PointIndexAt(0.5), 1);
    auto along = geometry.OrientationAt(0.25, 0.01, tween::PathMode::Full3D);
    ASSERT_TRUE(along.has_value());
    // glm::quat takes w first, so this is the identity rotation, which leaves +z as the forward
    // direction.
    EXPECT_NEAR(AngleBetween(*along, glm::quat(1, 0, 0, 0)), 0, 0.1) << "facing +z";
    auto turned = geometry.OrientationAt(0.75, 0.01, tween::PathMode::TopDown2D);
    ASSERT_TRUE(turned.has_value());
    glm::vec3 forward = *turned * glm::vec3(0, 0, 1);
    EXPECT_NEAR(forward.x, 1, 1e-4) << "facing +x, turned about y only";
    tween::PathGeometry side;
    side.Build({{0, 0, 0}, {0, 5, 0}}, tween::PathType::Linear, 1);
    auto up = side.OrientationAt(0.5, 0.01, tween::PathMode::Sidescroller2D);
    ASSERT_TRUE(up.has_value());
    // A sidescroller turns the x axis along the path rather than z, so a path straight up takes +x
    // to +y.
    glm::vec3 right = *up * glm::vec3(1, 0, 0);
    EXPECT_NEAR(right.y, 1, 1e-4) << "the x axis along the path, turned about z";
    EXPECT_FALSE(side.OrientationAt(0.5, 0.01, tween::PathMode::Ignore).has_value());
}

TEST(Plugins, TextRevealKeepsTagsWholeAndScrambles) {
    tween::Random random(1);
    struct Case {
        std::string start;
        std::string end;
        tween::TextOptions options;
        double fraction;
        std::string expected;
    };
    // The fraction counts visible characters and is rounded. "Bold text" has 9, so 0.1 gives 0.9
    // and shows 1, and 0.45 gives 4.05 and shows 4, with the open tag closed. With richText off
    // the tags count too: 0.25 of 16 shows 4. Where the start text is longer than the revealed
    // part, its remaining characters stay, as in "Wor" + "lo".
    const std::vector<Case> cases = {
        {"Hello",
         "World!",
         {},
         0.5,
         "Wor"
         "lo"},
        {"", "<b>Bold</b> text", {}, 0.1, "<b>B</b>"},
        {"", "<b>Bold</b> text", {}, 0.45, "<b>Bold</b>"},
        {"", "<b>Bold</b> text", {.richText = false}, 0.25, "<b>B"},
        {"", "<color=#ff0000>héllo</color>", {}, 0.4, "<color=#ff0000>hé</color>"},
        {"abc", "xyz", {}, 1.0, "xyz"},
        {"abc", "xyz", {}, 0.0, "abc"},
    };
    for (const Case& c : cases) {
        tween::TextReveal reveal;
        reveal.Prepare(c.start, c.end, c.options);
        EXPECT_EQ(reveal.At(c.fraction, random), c.expected) << c.end << " at " << c.fraction;
    }
    tween::TextReveal scrambled;
    scrambled.Prepare("", "12345678", {.scramble = tween::ScrambleMode::Uppercase});
    std::string half = scrambled.At(0.5, random);
    // Scrambling fills the text to its full length from the start, so half of it is real and the
    // other four places hold random letters.
    ASSERT_EQ(half.size(), 8u);
    EXPECT_EQ(half.substr(0, 4), "1234");
    for (char ch : half.substr(4)) {
        EXPECT_TRUE(ch >= 'A' && ch <= 'Z') << half;
    }
    tween::TextReveal custom;
    // With a single character to pick from, the result does not depend on the random numbers. It
    // takes two bytes in UTF-8, so this also shows that whole characters are picked, not bytes.
    custom.Prepare("", "abcd", {.scramble = tween::ScrambleMode::Custom, .scrambleChars = "é"});
    EXPECT_EQ(custom.At(0.5, random), "abéé");
}

TEST(Plugins, JumpHopsOnTheVerticalAxisAndLandsOnTheEnd) {
    PluginTest t;
    t.manager.Jump(t.Get(), t.Set(), {10, 0, 0}, 3, 2, 1)->SetEase(Ease::Linear);
    EXPECT_EQ(t.manager.Jump(t.Get(), t.Set(), {1, 0, 0}, 1, 0, 1), nullptr);
    EXPECT_TRUE(t.log->Contains("Failed to create a jump tween: 0 hops."));
    t.Frames(10, 0.025);
    float highest = 0;
    for (const glm::vec3& v : t.trail) {
        highest = std::max(highest, v.y);
    }
    // Two hops share the time, so the first one peaks at 0.25 s, which is where the ten frames of
    // 0.025 s end.
    EXPECT_NEAR(highest, 3, 0.05) << "the first hop's top, a quarter of the way";
    t.Frames(30, 0.025);
    EXPECT_EQ(t.vector, glm::vec3(10, 0, 0));
}

TEST(Plugins, BlendableTweensAddUpOnOneValue) {
    PluginTest t;
    t.vector = {1, 1, 1};
    t.manager.BlendBy(t.Get(), t.Set(), glm::vec3(2, 0, 0), 1)->SetEase(Ease::Linear);
    t.manager.BlendBy(t.Get(), t.Set(), glm::vec3(0, 3, 0), 0.5f)->SetEase(Ease::OutQuad);
    t.manager.BlendBy(t.Get(), t.Set(), glm::vec3(-1, 0, 0), 1)->SetEase(Ease::InQuad);
    t.Frames(5);
    // At half time the linear tween has added 2 * 0.5 = 1 and the InQuad one -1 * 0.25. The y
    // tween is over and its 3 must stay. A tween that wrote the start value plus its own part
    // would wipe out what the others added.
    EXPECT_NEAR(t.vector.x, 1 + 1 - 0.25, 1e-5);
    EXPECT_NEAR(t.vector.y, 4, 1e-5);
    t.Frames(5);
    EXPECT_NEAR(t.vector.x, 2, 1e-5);
    EXPECT_NEAR(t.vector.y, 4, 1e-5);
    EXPECT_NEAR(t.vector.z, 1, 1e-5);
}

TEST(Plugins, RotationModes) {
    struct Case {
        tween::RotateMode mode;
        glm::vec3 start;
        glm::vec3 by;
        glm::quat half; // the rotation at half time
        glm::quat end;
    };
    // The axis modes start from a turned rotation because from zero both orders of multiplication
    // would give the same result. A world axis turn is multiplied on the left, a local one on the
    // right.
    const std::vector<Case> cases = {
        // The short way from 0 to 270 about y is -90.
        {tween::RotateMode::Fast, {0, 0, 0}, {0, 270, 0}, Euler({0, -45, 0}), Euler({0, 270, 0})},
        {tween::RotateMode::FastBeyond360,
         {0, 0, 0},
         {0, 270, 0},
         Euler({0, 135, 0}),
         Euler({0, 270, 0})},
        {tween::RotateMode::WorldAxisAdd,
         {0, 90, 0},
         {90, 0, 0},
         Euler({45, 0, 0}) * Euler({0, 90, 0}),
         Euler({90, 0, 0}) * Euler({0, 90, 0})},
        {tween::RotateMode::LocalAxisAdd,
         {0, 90, 0},
         {90, 0, 0},
         Euler({0, 90, 0}) * Euler({45, 0, 0}),
         Euler({0, 90, 0}) * Euler({90, 0, 0})},
    };
    for (const Case& c : cases) {
        TweenTest t;
        glm::quat rotation = Euler(c.start);
        t.manager
            .Rotate([&] { return rotation; }, [&](const glm::quat& q) { rotation = q; }, c.by, 1,
                    c.mode)
            ->SetEase(Ease::Linear);
        t.Frames(5);
        // A dot product one float step below 1 already reads as about 0.04 degrees, so the limit
        // cannot be much tighter. For Fast, the end may come as -90 instead of 270, the negated
        // quaternion, which AngleBetween treats as equal.
        EXPECT_LT(AngleBetween(rotation, c.half), 0.05f) << static_cast<int>(c.mode);
        t.Frames(5);
        EXPECT_LT(AngleBetween(rotation, c.end), 0.05f) << static_cast<int>(c.mode);
    }
}

TEST(Plugins, AlphaKeepsTheOtherChannelsAsTheyAre) {
    TweenTest t;
    glm::vec4 color{1, 0.5f, 0.25f, 1};
    t.manager.ToAlpha([&] { return color; }, [&](const glm::vec4& c) { color = c; }, 0, 1)
        ->SetEase(Ease::Linear);
    t.Frames(5);
    color.r = 0; // someone else changes the red channel meanwhile
    t.Frames(5);
    // Red stays 0 only if each step reads the current colour and replaces its alpha. Writing back
    // the colour from the start would bring red back to 1.
    EXPECT_EQ(color, glm::vec4(0, 0.5f, 0.25f, 0));
}

} // namespace
} // namespace vantrok::test
