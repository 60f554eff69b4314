// The level map's pan and the tower window's drag calls, driven by touches through real frames
// on a 600 x 1000 screen: 30 px of sideways drag is one unit, 50 px of vertical drag one unit
// along the sloped line.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/core/transform.h"
#include "host/world/level_map.h"
#include "tests/host/world/touch_scene.h"

namespace vantrok::test {
namespace {

using host::DragEvent;
using host::LevelMapDrag;

// The fixture's map refers to the camera by id 1. It pans from a position it holds itself, not
// from the camera's transform, so a test whose first drag has to move the camera must call Place
// beforehand.
class LevelMap : public TouchScene {
protected:
    LevelMap() {
        LoadSceneFile("map", R"({"objects": [
            {"name": "MapCamera", "components": [
                {"type": "Transform", "fields": {"localPosition": [0, 22, -6]}},
                {"type": "Camera", "id": 1}]},
            {"name": "Map", "components": [
                {"type": "Cstolua.LevelMapDrag", "fields": {"mainCamera": {"ref": 1}}}]}]})");
        camera = Find("MapCamera")->transform();
        map = Find("Map")->GetComponent<LevelMapDrag>();
    }
    // As a script places the camera and tells the map.
    void Place(glm::vec3 at) {
        // Both steps are needed: this one moves the camera itself, and the script call gives the
        // map the position its next pan starts from.
        camera->SetLocalPosition(at);
        Lua(fmt::format(R"(GameObject.Find("Map"):GetComponent("Cstolua.LevelMapDrag")
                               :setTargetPostion(Vector3.New({}, {}, {})))",
                        at.x, at.y, at.z));
    }
    void ScriptedDrag(glm::vec2 from, glm::vec2 to, int moves) {
        ui.scriptedInput().Drag(from, to, engine::InputTime::Frame(engine.clock().frameCount + 1),
                                moves);
        // The down takes one frame, the moves one each and the lift one more. The extra frame is
        // slack, so four moves run for seven frames.
        Frames(moves + 3);
        EXPECT_TRUE(ui.scriptedInput().Finished());
    }
    glm::vec3 At() const { return camera->localPosition(); }

    engine::Transform* camera = nullptr;
    LevelMapDrag* map = nullptr;
};

TEST_F(LevelMap, UntilAPositionIsKnownDragsMoveNothingThenTheNextDragPans) {
    Down({300, 500});
    for (float x : {310.0f, 340.0f, 370.0f, 400.0f}) {
        MoveTo({x, 500});
    }
    // The flags follow the finger's travel past the threshold, so they rise even though the camera
    // has no position to pan from.
    EXPECT_TRUE(map->isPassed);
    EXPECT_TRUE(DragEvent::getIsDraged());
    EXPECT_EQ(At(), glm::vec3(0, 22, -6));
    Up({400, 500});
    EXPECT_FALSE(map->isPassed);
    EXPECT_FALSE(DragEvent::getIsDraged());
    // The lift took the camera's position: now the same drag pans, one placement behind.
    Down({300, 500});
    for (float x : {310.0f, 340.0f, 370.0f, 400.0f}) {
        MoveTo({x, 500});
    }
    EXPECT_FLOAT_EQ(At().x, -2) << "the offset of 370, placed at 400";
    Up({400, 500});
}

// A placement uses the offset recorded by the move before it, so each pan here needs one more
// small move before its result can be checked.
TEST_F(LevelMap, FivePercentOfTheWidthPansOneUnitAgainstTheFinger) {
    Place({0, 22, -6});
    Down({290, 500});
    MoveTo({300, 500}); // the anchor
    MoveTo({330, 500}); // 5 % right: placed with the offset of before (none)
    EXPECT_EQ(At(), glm::vec3(0, 22, -6));
    MoveTo({331, 500}); // the next placement
    EXPECT_FLOAT_EQ(At().x, -1);
    EXPECT_EQ(At().y, 22);
    EXPECT_EQ(At().z, -6);
    // The lift drops the offset recorded at 331 and not yet placed: the checks below still find x
    // at exactly -1.
    Up({331, 500});
    // The next drag pans from where this one ended.
    Down({300, 500});
    MoveTo({300, 510});
    MoveTo({300, 560}); // 50 px up: one unit down the slope, at the next placement
    MoveTo({300, 561});
    EXPECT_FLOAT_EQ(At().x, -1);
    // The two slope parts form a vector of length one (0.3816² + 0.9243² is about 1), so 50 px
    // moves the camera one unit along the line, not one unit in y or z.
    EXPECT_NEAR(At().y, 22 - 0.38160285f, 1e-5f);
    EXPECT_NEAR(At().z, -6 - 0.92432636f, 1e-5f);
    Up({300, 561});
}

// Each far case overshoots its bound with the last placement. Far right would reach -20 - 8 = -28
// and is held at -26; far down would reach y = 22 + 8 x 0.3816 = 25.05 and z = -6 + 8 x 0.9243 =
// 1.39, and both are held at the slope's upper end.
TEST_F(LevelMap, TheBoxHoldsXAndBothEndsOfTheSlope) {
    const struct {
        const char* what;
        glm::vec3 start;
        glm::vec2 from, to; // four moves: the anchor, then placements of 0, 4 and 8 units
        glm::vec3 end;
    } cases[] = {
        {"far right", {-20, 22, -6}, {100, 500}, {580, 500}, {-26, 22, -6}},
        {"far left", {20, 22, -6}, {580, 500}, {100, 500}, {25, 22, -6}},
        {"far down", {0, 22, -6}, {300, 800}, {300, 0}, {0, 24.13232f, -1.381722f}},
        {"far up", {0, 22, -6}, {300, 200}, {300, 1000}, {0, 19.77f, -11.95f}},
        // 20 px a move: the last placement takes the offset of the third move, 40 px.
        {"within", {0, 22, -6}, {300, 500}, {380, 500}, {-4.0f / 3, 22, -6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one camera and map, so each is placed afresh and does not start where
        // the last one ended.
        Place(c.start);
        ScriptedDrag(c.from, c.to, 4);
        EXPECT_NEAR(At().x, c.end.x, 1e-4f);
        EXPECT_NEAR(At().y, c.end.y, 1e-4f);
        EXPECT_NEAR(At().z, c.end.z, 1e-4f);
        EXPECT_FALSE(DragEvent::getIsDraged());
    }
}

TEST_F(LevelMap, ATapLeavesIsPassedFalseAndMovesNothing) {
    Place({3, 22, -6});
    bool passed = false;
    ui.scriptedInput().Tap(glm::vec2(300, 500),
                           engine::InputTime::Frame(engine.clock().frameCount + 1));
    // The flag is collected after every frame because a lift lowers it again; a single look at the
    // end would miss a brief rise.
    for (int i = 0; i < 3; ++i) {
        Frames();
        passed = passed || map->isPassed;
    }
    Down({300, 500});
    MoveTo({300.1f, 500.1f});
    // The first move set the anchor at (300.1, 500.1), so the travel is 0.15 px sideways and 0.1
    // px up, measured from there and not from the press.
    MoveTo({300.25f, 500.2f}); // within 0.2 px of the anchor on both axes
    passed = passed || map->isPassed;
    Up({300.25f, 500.2f});
    EXPECT_FALSE(passed);
    EXPECT_EQ(At(), glm::vec3(3, 22, -6));
}

TEST_F(LevelMap, ADragEndsAsALiftWouldWhenCancelledOrDisabled) {
    for (bool disable : {false, true}) {
        SCOPED_TRACE(disable ? "disabled" : "cancelled");
        Place({0, 22, -6});
        Down({300, 500});
        MoveTo({310, 500});
        MoveTo({340, 500});
        MoveTo({370, 500});
        ASSERT_TRUE(DragEvent::getIsDraged());
        if (disable) {
            map->SetEnabled(false);
        } else {
            Cancel({370, 500});
        }
        // No frame runs between SetEnabled(false) and this check, so disabling has to end the drag
        // within the call itself.
        EXPECT_FALSE(DragEvent::getIsDraged());
        EXPECT_FALSE(map->isPassed);
        map->SetEnabled(true);
        // A cancel has already ended the touch, but after disabling the finger is still down and
        // must be lifted before the next press.
        if (disable) {
            Up({370, 500});
        }
        // Anchors cleared: a new drag anchors afresh, from where the camera was left.
        glm::vec3 left = At();
        Down({100, 500});
        MoveTo({110, 500});
        MoveTo({140, 500});
        MoveTo({141, 500});
        // The anchor is 110, the move to 140 records one unit and the move to 141 places it. An
        // anchor left at 310 would give a different distance.
        EXPECT_NEAR(At().x, left.x - 1, 1e-4f);
        Up({141, 500});
    }
}

// The fixture's own map stays loaded and gets the same touches, so the message is matched by the
// name 'Bare'. Several moves must still log it just once.
TEST_F(LevelMap, WithoutACameraTheMapDoesNothingAndLogsOneError) {
    LoadSceneFile("nocamera", R"({"objects": [{"name": "Bare", "components": [
        {"type": "Cstolua.LevelMapDrag"}]}]})");
    Down({300, 500});
    MoveTo({310, 500});
    MoveTo({340, 500});
    Up({340, 500});
    EXPECT_EQ(Logged("Failed to pan the level map from 'Bare': mainCamera is not set."), 1u);
}

// ----- TowerWindowTouch -----

class TowerWindow : public TouchScene {
protected:
    // The receivers write to Lua globals: calls gathers the direction of each move call as text,
    // and ends counts the end calls.
    TowerWindow() {
        LoadSceneFile("tower", R"({"objects": [{"name": "Tower", "components": [
            {"type": "TowerWindowTouch"}]}]})");
        tower = Find("Tower")->GetComponent<host::TowerWindowTouch>();
        Lua(R"(
            calls, ends = {}, 0
            local tower = GameObject.Find("Tower"):GetComponent("TowerWindowTouch")
            assert(tower.forward == true)
            tower:InitMoveCall(function(down) calls[#calls + 1] = tostring(down) end,
                               function() ends = ends + 1 end)
        )");
    }
    // Reading also empties the list, so each check sees just the calls made since the previous
    // one. Ends() is not reset and keeps counting through a test.
    std::string Calls() {
        return Lua("local s = table.concat(calls, ' ') calls = {} return s").at(0).AsString();
    }
    int Ends() { return static_cast<int>(Lua("return ends").at(0).AsNumber()); }

    host::TowerWindowTouch* tower = nullptr;
};

TEST_F(TowerWindow, EveryMoveAwayFromTheAnchorCallsWithTheDirectionAndTheLiftEndsOnce) {
    Down({300, 520});
    MoveTo({300, 500}); // the anchor
    EXPECT_EQ(Calls(), "");
    // The direction is taken from the anchor at 500, not from the last move: 451 is a move up from
    // 450 but still lies below the anchor, so it reports true again.
    for (float y : {450.0f, 451.0f, 450.0f}) { // held 50 px below it
        MoveTo({300, y});
    }
    EXPECT_EQ(Calls(), "true true true");
    EXPECT_TRUE(DragEvent::getIsDraged());
    MoveTo({300, 560});
    MoveTo({300, 500.1f}); // within 0.2 px: nothing
    EXPECT_EQ(Calls(), "false");
    EXPECT_EQ(Ends(), 0);
    Up({300, 500.1f});
    EXPECT_EQ(Ends(), 1);
    EXPECT_FALSE(DragEvent::getIsDraged());
    EXPECT_EQ(tower->anchor(), -1);
}

// The second half leaves the count of ends at the 1 from the cancel: disabling lowers the flag and
// clears the anchor without the end call, and the later lift adds none either.
TEST_F(TowerWindow, ACancelEndsTheDragWithItsCallADisabledWindowCallsNothing) {
    Down({300, 520});
    MoveTo({300, 500});
    MoveTo({300, 450});
    Cancel({300, 450});
    EXPECT_EQ(Calls(), "true");
    EXPECT_EQ(Ends(), 1);
    EXPECT_FALSE(DragEvent::getIsDraged());

    Down({300, 520});
    MoveTo({300, 500});
    MoveTo({300, 450});
    tower->SetEnabled(false);
    EXPECT_FALSE(DragEvent::getIsDraged());
    EXPECT_EQ(tower->anchor(), -1);
    Up({300, 450});
    EXPECT_EQ(Ends(), 1);
}

// Both windows receive the same touches, and InitMoveCall was never run on 'Bare'. The single
// "true" and single end therefore come from the fixture's window.
TEST_F(TowerWindow, ReceiversNeverSetAreSkipped) {
    LoadSceneFile("bare", R"({"objects": [{"name": "Bare", "components": [
        {"type": "TowerWindowTouch"}]}]})");
    Down({300, 520});
    MoveTo({300, 500});
    MoveTo({300, 400});
    Up({300, 400});
    EXPECT_EQ(Calls(), "true") << "the set window's receivers still ran";
    EXPECT_EQ(Ends(), 1);
}

} // namespace
} // namespace vantrok::test
