/*
 * Sets up an orthographic main camera from a script and converts points between world and screen
 * in both directions. The expected numbers follow from a 1080 x 1920 screen and a half height of
 * 10.
 */
#include "engine/render/camera.h"
#include "tests/script/bindings/engine_scene_fixture.h"

namespace script_test {
namespace {

using CameraBindings = EngineSceneTest;

TEST_F(CameraBindings, ScriptsSetTheProjectionAndConvertPoints) {
    auto r = Run(R"(
        local go = GameObject.New("Main Camera")
        go.tag = "MainCamera"
        local camera = go:AddComponent("Camera")
        camera.orthographic = true
        camera.orthographicSize = 10
        camera.backgroundColor = Color.New(0, 0, 0, 1)
        local centre = camera:WorldToScreenPoint(Vector3.New(0, 0, 5))
        local corner = camera:ScreenToWorldPoint(Vector3.New(1080, 1920, 5))
        local ray = camera:ScreenPointToRay(Vector3.New(540, 960, 0))
        local far = ray:GetPoint(100)
        return Camera.main == camera, #Camera.allCameras, camera.pixelWidth, camera.aspect,
               centre.x, centre.y, centre.z, corner.y, ray.direction.z, far.z,
               tostring(camera.backgroundColor)
    )");
    EXPECT_TRUE(r.at(0).AsBoolean());
    EXPECT_EQ(r.at(1).AsNumber(), 1);
    EXPECT_EQ(r.at(2).AsNumber(), 1080);
    // 1080 / 1920 = 0.5625.
    EXPECT_NEAR(r.at(3).AsNumber(), 0.5625, 1e-6);
    // A point on the camera's axis lands in the middle of the screen, at 1080 / 2 and 1920 / 2,
    // and z keeps its distance of 5.
    EXPECT_NEAR(r.at(4).AsNumber(), 540, 1e-3);
    EXPECT_NEAR(r.at(5).AsNumber(), 960, 1e-3);
    EXPECT_NEAR(r.at(6).AsNumber(), 5, 1e-4);
    EXPECT_NEAR(r.at(7).AsNumber(), 10, 1e-4); // the orthographic half height
    EXPECT_NEAR(r.at(8).AsNumber(), 1, 1e-6);
    // Only a lower bound, so the test does not depend on exactly where the ray starts.
    EXPECT_GT(r.at(9).AsNumber(), 99);
    EXPECT_EQ(r.at(10).AsString(), "(0.00, 0.00, 0.00, 1.00)");
}

} // namespace
} // namespace script_test
