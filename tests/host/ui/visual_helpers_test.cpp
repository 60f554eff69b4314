// The small visual helpers placed in scene files and templates: the camera fit to the screen's
// shape, moving a tree to another render layer, the hint's font size, the turning icon.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/core/application.h"
#include "engine/core/layers.h"
#include "engine/render/camera.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "host/ui/camera_auto_fit.h"
#include "tests/host/script_scene_fixture.h"

namespace {

using engine::GameObject;

class VisualHelpers : public vantrok::test::ScriptScene {};

TEST_F(VisualHelpers, CameraAutoFitWidensTheViewOnNarrowerScreens) {
    const struct {
        int width, height;
        float adjust;
        float fit;
    } cases[] = {
        {1080, 1920, 17.5f, 17.5f},   // 9:16 keeps the setting
        {1080, 2340, 17.5f, 21.328f}, // narrower: in proportion
        {1440, 1920, 17.5f, 17.5f},   // wider: still the setting
        {1080, 2340, 60.0f, 73.125f}, // a field of view grows alike
    };
    int scene = 0;
    for (const auto& c : cases) {
        for (bool orthographic : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " adjust " << c.adjust
                                            << (orthographic ? " orthographic" : " perspective"));
            engine::Screen::SetResolution(c.width, c.height);
            std::string name = fmt::format("Cam{}", scene);
            LoadSceneFile(fmt::format("camera{}", scene++),
                          fmt::format(R"({{"objects": [{{"name": "{}", "components": [
                {{"type": "Camera", "fields": {{"orthographic": {}, "orthographicSize": 5,
                    "fieldOfView": 60}}}},
                {{"type": "CameraAutoFit", "fields": {{"cameraAdjust": {}}}}}]}}]}})",
                                      name, orthographic, c.adjust));
            Frames(); // the start
            auto* camera = Find(name)->GetComponent<engine::Camera>();
            EXPECT_NEAR(orthographic ? camera->orthographicSize : camera->fieldOfView, c.fit, 1e-3);
            // The other setting is left alone.
            EXPECT_EQ(orthographic ? camera->fieldOfView : camera->orthographicSize,
                      orthographic ? 60.0f : 5.0f);
        }
    }
    EXPECT_NEAR(host::CameraAutoFit::FitFor(17.5f, 1080, 2340), 21.33f, 0.005f);
}

TEST_F(VisualHelpers, ChangeLayerMovesTheWholeTreeOrNothing) {
    Lua(R"(
        root = GameObject.New("Effect")
        local child = GameObject.New("Glow")
        child.transform:SetParent(root.transform, false)
        local grandchild = GameObject.New("Spark")
        grandchild.transform:SetParent(child.transform, false)
        grandchild:SetActive(false)
        function layers()
            local out = {}
            local function walk(t)
                out[#out + 1] = t.gameObject.name .. "=" .. t.gameObject.layer
                for i = 0, t.childCount - 1 do walk(t:GetChild(i)) end
            end
            walk(root.transform)
            return table.concat(out, " ")
        end
    )");
    EXPECT_EQ(Lua("Cstolua.ChangeLayer.change(root.transform, 'NoSuchLayer') return layers()")
                  .at(0)
                  .AsString(),
              "Effect=0 Glow=0 Spark=0");
    EXPECT_EQ(
        Lua("Cstolua.ChangeLayer.change(root.transform, 'UI') return layers()").at(0).AsString(),
        "Effect=5 Glow=5 Spark=5");
    // Below the given object only; a nil transform does nothing.
    EXPECT_EQ(Lua("Cstolua.ChangeLayer.change(root.transform:GetChild(0), 'Default') "
                  "Cstolua.ChangeLayer.change(nil, 'UI') return layers()")
                  .at(0)
                  .AsString(),
              "Effect=5 Glow=0 Spark=0");
}

TEST_F(VisualHelpers, HintFontSizeFollowsTheWidthEveryFrame) {
    LoadSceneFile("hint", R"({"objects": [{"name": "Hint", "components": [
        {"type": "RectTransform", "fields": {"sizeDelta": [300, 40]}},
        {"type": "Text", "fields": {"fontSize": 14}},
        {"type": "SetHintItemNameFontSize"}]}]})");
    auto* hint = Find("Hint");
    auto* rect = engine::Cast<engine::RectTransform>(hint->transform());
    auto* text = hint->GetComponent<engine::Text>();
    const struct {
        float width;
        int size;
    } cases[] = {{300, 25}, {580, 25}, {580.5f, 20}, {900, 20}, {100, 25}};
    for (const auto& c : cases) {
        rect->SetSizeDelta({c.width, 40});
        Frames();
        EXPECT_EQ(text->fontSize, c.size) << c.width;
    }
}

TEST_F(VisualHelpers, PointAniTurnsAboutItsOwnUpAxis) {
    LoadSceneFile("icon", R"({"objects": [{"name": "Pointer", "components": [
        {"type": "Transform", "fields": {"localRotation": [0.7071068, 0, 0, 0.7071068]}},
        {"type": "PointAni", "fields": {"m_RotateSpace": 0}}]}]})");
    Frames(); // the start; the frames' game time is 0.02 s each
    auto r = Lua(R"(
        local pointer = GameObject.Find("Pointer")
        local ani = pointer:GetComponent("PointAni")
        local before = pointer.transform.localRotation
        ani.m_RotateSpeed = 450                 -- 9 degrees a frame
        return ani.m_RotateSpace, before
    )");
    EXPECT_EQ(r.at(0).AsNumber(), 0); // stored, unused
    Frames(10);
    // Tilted 90 degrees about x first, so its own y axis is the world's z: 90 degrees more about
    // that axis, on top of the first frame's 2 at the default speed.
    glm::quat expected = glm::quat(0.7071068f, 0.7071068f, 0, 0) *
                         glm::angleAxis(glm::radians(92.0f), glm::vec3(0, 1, 0));
    glm::quat actual = Find("Pointer")->transform()->localRotation();
    EXPECT_NEAR(std::abs(glm::dot(expected, actual)), 1.0f, 1e-5);
}

} // namespace
