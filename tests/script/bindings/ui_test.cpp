/*
 * Checks the UI types that scripts use, from both directions. One test builds a canvas, a scroll
 * view and a text effect in Lua and returns their properties for C++ to compare. The other fills
 * in pointer event data in C++, hands it to Lua as a global and has the script read it back, with
 * object references crossing as packed handles.
 */
#include <memory>

#include "engine/render/camera.h"
#include "engine/ui/event_data.h"
#include "engine/ui/ui_system.h"
#include "tests/script/bindings/engine_scene_fixture.h"

namespace script_test {
namespace {

using UiBindings = EngineSceneTest;

TEST_F(UiBindings, CanvasesScrollViewsAndEffects) {
    auto r = Run(R"(
        local canvasObject = GameObject.New("Canvas")
        local canvas = canvasObject:AddComponent("Canvas")
        canvas.renderMode = RenderMode.ScreenSpaceCamera
        canvas.sortingOrder = 30
        canvas.overrideSorting = true
        local view = GameObject.New("View")
        view.transform:SetParent(canvasObject.transform, false)
        local viewRect = view:AddComponent("RectTransform")
        viewRect.sizeDelta = Vector2.New(100, 100)
        local content = GameObject.New("Content")
        content.transform:SetParent(view.transform, false)
        local contentRect = content:AddComponent("RectTransform")
        contentRect.sizeDelta = Vector2.New(100, 400)
        local scroll = view:AddComponent("ScrollRect")
        scroll.content = contentRect
        scroll.horizontal = false
        scroll.movementType = ScrollRect.MovementType.Clamped
        seen = {}
        local function onChange(v) seen[#seen + 1] = string.format("%.2f", v.y) end
        scroll.onValueChanged:AddListener(onChange)
        scroll.verticalNormalizedPosition = 0.25
        scroll.onValueChanged:Invoke(Vector2.New(0, 0.5))
        scroll.onValueChanged:RemoveListener(onChange)
        scroll.onValueChanged:Invoke(Vector2.New(0, 0.75))
        local outline = GameObject.New("Label"):AddComponent("Outline")
        outline.effectColor = Color.New(1, 0, 0, 1)
        outline.effectDistance = Vector2.New(2, -2)
        return canvas.renderMode, canvas.sortingOrder, canvas.isRootCanvas,
               canvas.rootCanvas == canvas, scroll.content == contentRect,
               scroll.movementType == ScrollRect.MovementType.Clamped,
               string.format("%.2f", scroll.verticalNormalizedPosition), table.concat(seen, " "),
               Shadow.IsInstance(outline), tostring(outline.effectColor),
               tostring(outline.effectDistance)
    )");
    // The enum value ScreenSpaceCamera reaches the host as the plain number 1.
    EXPECT_EQ(r.at(0).AsNumber(), 1);
    EXPECT_EQ(r.at(1).AsNumber(), 30);
    EXPECT_TRUE(r.at(2).AsBoolean());
    EXPECT_TRUE(r.at(3).AsBoolean());
    EXPECT_TRUE(r.at(4).AsBoolean());
    EXPECT_TRUE(r.at(5).AsBoolean());
    EXPECT_EQ(r.at(6).AsString(), "0.25");
    // Only the first Invoke was heard. Setting verticalNormalizedPosition to 0.25 had not called
    // the listener by the time the script returned, or "0.25" would come first, and the Invoke
    // with 0.75 came after the listener was removed.
    EXPECT_EQ(r.at(7).AsString(), "0.50");
    // An Outline also passes as a Shadow, so the type check follows the base class.
    EXPECT_TRUE(r.at(8).AsBoolean());
    EXPECT_EQ(r.at(9).AsString(), "(1.00, 0.00, 0.00, 1.00)");
    EXPECT_EQ(r.at(10).AsString(), "(2.00, -2.00)");
    EXPECT_EQ(ErrorOf(R"(
        local go = GameObject.New("Gone")
        local event = go:AddComponent("ScrollRect").onValueChanged
        Object.DestroyImmediate(go)
        event:RemoveAllListeners()
    )"),
              "test.lua:5: Failed to use 'ScrollRect.onValueChanged': the ScrollRect object has "
              "been destroyed.");
}

TEST_F(UiBindings, PointerEventDataNamesItsObjectsAndCameras) {
    // These are globals, not locals, because the second script compares its result with camera.
    Run(R"(
        target = GameObject.New("Target")
        cameraObject = GameObject.New("Eye")
        camera = cameraObject:AddComponent("Camera")
    )");
    auto* target = engine::GameObject::Find("Target");
    auto* eye = engine::GameObject::Find("Eye");
    auto data = std::make_shared<engine::PointerEventData>();
    data->position = {10, 20};
    data->delta = {1, 0};
    data->button = engine::PointerButton::Right;
    data->clickCount = 2;
    data->pointerPress = target->Handle().Pack();
    data->pointerEnter = target->Handle().Pack();
    // The number 12345 stands beside a real handle and refers to no object here. The script must
    // see a list of length 1, so an entry that cannot be resolved is dropped and leaves no hole.
    data->hovered = {target->Handle().Pack(), 12345};
    data->pointerCurrentRaycast.target = target->Handle().Pack();
    data->pointerCurrentRaycast.camera = eye->GetComponent<engine::Camera>()->Handle().Pack();
    data->pointerCurrentRaycast.worldPosition = {1, 2, 3};
    // Lua gets the same shared object, not a copy, so the script's data:Use() is visible in
    // data->used below.
    lua.SetGlobal("data", data);
    auto r = Run(R"(
        data:Use()
        local hit = data.pointerCurrentRaycast
        return string.format("%s %s %d %g,%g %s %s %d %s %s %s %s %s", data.pointerPress.name,
            data.pointerEnter.name, data.clickCount, data.position.x, data.position.y,
            tostring(data.button == PointerButton.Right), tostring(data:IsPointerMoving()),
            #data.hovered, tostring(data.pointerDrag), hit.gameObject.name,
            tostring(hit.worldPosition), tostring(data.enterEventCamera == camera),
            tostring(PointerEventData.IsInstance(data) and EventData.IsInstance(data)))
    )");
    // The nil is pointerDrag, which was not set above. The delta of (1, 0) is what makes
    // IsPointerMoving true, and enterEventCamera resolves to the camera of the current raycast.
    EXPECT_EQ(r.at(0).AsString(),
              "Target Target 2 10,20 true true 1 nil Target (1.00, 2.00, 3.00) true true");
    EXPECT_TRUE(data->used);
}

} // namespace
} // namespace script_test
