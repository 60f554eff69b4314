#pragma once
// The level map's camera pan and the tower window's drag calls: one-finger controllers in the
// manner of city_camera.h, both reading only the first touch and neither testing for UI.
//
// Cstolua.LevelMapDrag pans mainCamera directly (no tween) inside a box: a horizontal drag of 5 %
// of the screen width moves it one unit against the finger; a vertical one of 5 % of the height
// moves it one unit along the sloped line (0.38160285 up, 0.92432636 deep per unit, dragging down
// raises it). Each axis anchors at the first move and stays anchored until the lift, so an offset
// is the finger's whole travel; a placement uses the offsets current at that moment (the
// vertical one from the previous event). Until setTargetPostion or the first lift there is no
// position to pan from and drags move nothing. Clamps: x in -26 ... 25; the height in
// 19.77 ... 24.13232, each end with its depth (-11.95, -1.381722).
//
// TowerWindowTouch moves nothing: while the finger is more than 0.2 px below where its drag
// began, every move event calls the move receiver with true, above it with false; the lift calls
// the drag-end receiver.
//
// A cancelled touch and a lost focus end a drag as a lift does; disabled or destroyed mid-drag,
// a controller lowers its DragEvent and forgets its anchors (the tower window calls no script
// from there). Without mainCamera the level map does nothing and logs one error.

#include <glm/vec3.hpp>

#include "engine/core/component.h"
#include "engine/render/camera.h"
#include "host/ui/drag_event.h"
#include "script/lua_ref.h"

namespace host {

class LevelMapDrag : public engine::Behaviour {
    VANTROK_OBJECT(LevelMapDrag, engine::Behaviour)
    LevelMapDrag() = default;

    bool forward = true; // never read
    engine::Ref<engine::Camera> mainCamera;
    bool isPassed = false;

    // Fixes the position the next drag pans from; does not move the camera.
    void setTargetPostion(glm::vec3 pos);

    void Update() override;
    void OnDisable() override;
    void OnApplicationFocus(bool focused) override;

    static constexpr float kMinX = -26.0f;
    static constexpr float kMaxX = 25.0f;
    static constexpr float kLowHeight = 19.77f;
    static constexpr float kLowDepth = -11.95f;
    static constexpr float kHighHeight = 24.13232f;
    static constexpr float kHighDepth = -1.381722f;

private:
    void Move(float x, float y);
    void Place();
    void Release(bool ownFlagOnly = false);
    bool Dragging() const { return prevPos.x != -1 || prevPos.y != -1 || m_drag.raised(); }
    engine::Transform* Camera();

    glm::vec3 prevPos{-1, -1, -1};
    glm::vec3 posAdjust{0, 0, 0};
    glm::vec3 prevCameraPosition{-100, 0, 0};
    float inputXPosition = 0;
    float inputYPosition = 0;
    glm::vec3 targetCameraPosition{0, 0, 0};
    DragRaise m_drag;
    bool m_missingLogged = false;
};

class TowerWindowTouch : public engine::Behaviour {
    VANTROK_OBJECT(TowerWindowTouch, engine::Behaviour)
    TowerWindowTouch() = default;

    bool forward = true; // never read

    // Held until replaced or the component is destroyed.
    void InitMoveCall(script::LuaFunction moveCall, script::LuaFunction dragEndCall);

    void Update() override;
    void OnDisable() override;
    void OnApplicationFocus(bool focused) override;
    void OnDestroy() override;

    float anchor() const { return prevPos; }

private:
    void Move(float y);
    void Release();

    float prevPos = -1;
    script::LuaFunction m_moveCall;
    script::LuaFunction m_dragEndCall;
    DragRaise m_drag;
};

} // namespace host
