#pragma once
// GameTween: the scripts' front door to animation, a class of static members. Each object member
// takes the object first and returns a new XTween around a tween of the default manager whose
// target is that object, or nil (and starts nothing) when the object is nil, destroyed or of a
// kind the member does not accept. Enumeration arguments arrive as integers and pass on
// unchanged. Script-driven members (To, Punch, Shake, ToAlpha, ToArray) have no target: only
// their handle or an id set through it reaches them.
//
// Fixed choices: every shake fades out, DOShakePosition never snaps, DOLookAt always uses `up`,
// and DOPath's gizmo colour only colours an editor preview (none here).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "host/motion/x_tween.h"
#include "script/lua_ref.h"

namespace engine {
class Object;
}

namespace host {

using XTweenPtr = std::shared_ptr<XTween>;

class GameTween {
public:
    static std::shared_ptr<XSequence> Sequence();
    // Kills every live tween whose target or id equals the value; with complete, each is first
    // brought to its end. The number killed.
    static int Kill(const script::LuaValue& targetOrId, bool complete = false);
    // Completes every live tween whose target is the object. The number completed.
    static int DOComplete(engine::Object* target, bool withCallbacks = false);

    // ----- script-driven -----
    static XTweenPtr To(script::LuaFunction callback, float startValue, float endValue,
                        float duration);
    static XTweenPtr Punch(script::LuaFunction getter, script::LuaFunction setter,
                           glm::vec3 direction, float duration, int vibrato, float elasticity);
    static XTweenPtr Shake(script::LuaFunction getter, script::LuaFunction setter, float duration,
                           float strength, int vibrato, float randomness, bool ignoreZAxis);
    static XTweenPtr ToAlpha(script::LuaFunction getter, script::LuaFunction setter, float to,
                             float duration);
    // A script error when the arrays differ in length or are empty.
    static XTweenPtr ToArray(script::LuaFunction getter, script::LuaFunction setter,
                             const std::vector<glm::vec3>& to, const std::vector<float>& duration);

    // ----- transforms -----
    static XTweenPtr DOMove(engine::Object* obj, glm::vec3 to, float duration, bool snapping);
    static XTweenPtr DOLocalMove(engine::Object* obj, glm::vec3 to, float duration, bool snapping);
    // axis 0, 1, 2: DOMoveX, Y, Z (local: DOLocalMoveX, ...).
    static XTweenPtr DOMoveAxis(engine::Object* obj, int axis, bool local, float to, float duration,
                                bool snapping);
    // A script error for fewer than one hop.
    static XTweenPtr DOJump(engine::Object* obj, bool local, glm::vec3 endValue, float jumpPower,
                            int numJumps, float duration, bool snapping);
    static XTweenPtr DORotate(engine::Object* obj, bool local, glm::vec3 to, float duration,
                              int mode);
    static XTweenPtr DOLookAt(engine::Object* obj, glm::vec3 towards, float duration,
                              int axisConstraint, glm::vec3 up);
    static XTweenPtr DOScaleV(engine::Object* obj, glm::vec3 to, float duration);
    static XTweenPtr DOScale(engine::Object* obj, float to, float duration);
    static XTweenPtr DOScaleAxis(engine::Object* obj, int axis, float to, float duration);
    // A script error for an empty waypoint list (a path of fewer than two points).
    static XTweenPtr DOPath(engine::Object* obj, bool local,
                            const std::vector<glm::vec3>& waypoints, float duration, int pathType,
                            int pathMode, int resolution);
    static XTweenPtr DOPunchPosition(engine::Object* obj, glm::vec3 punch, float duration,
                                     int vibrato, float elasticity, bool snapping);
    static XTweenPtr DOPunchRotation(engine::Object* obj, glm::vec3 punch, float duration,
                                     int vibrato, float elasticity);
    static XTweenPtr DOPunchScale(engine::Object* obj, glm::vec3 punch, float duration, int vibrato,
                                  float elasticity);
    static XTweenPtr DOShakePosition(engine::Object* obj, float duration, glm::vec3 strength,
                                     int vibrato, float randomness);
    static XTweenPtr DOShakeRotation(engine::Object* obj, float duration, glm::vec3 strength,
                                     int vibrato, float randomness);
    static XTweenPtr DOShakeScale(engine::Object* obj, float duration, glm::vec3 strength,
                                  int vibrato, float randomness);
    static XTweenPtr DOBlendableMoveBy(engine::Object* obj, bool local, glm::vec3 by,
                                       float duration, bool snapping);
    static XTweenPtr DOBlendableRotateBy(engine::Object* obj, bool local, glm::vec3 by,
                                         float duration, int mode);
    static XTweenPtr DOBlendableScaleBy(engine::Object* obj, glm::vec3 by, float duration);

    // ----- other kinds -----
    static XTweenPtr DOFieldOfView(engine::Object* obj, float to, float duration);
    static XTweenPtr DOColor(engine::Object* obj, glm::vec4 to, float duration);
    static XTweenPtr DOFade(engine::Object* obj, float to, float duration);
    static XTweenPtr DOText(engine::Object* obj, const std::string& to, float duration,
                            bool richTextEnabled, int scrambleMode,
                            const std::optional<std::string>& scrambleChars);
    static XTweenPtr DOBlendableColor(engine::Object* obj, glm::vec4 to, float duration);
    static XTweenPtr DOFillAmount(engine::Object* obj, float to, float duration);
    static XTweenPtr DOValue(engine::Object* obj, float endValue, float duration, bool snapping);

    // ----- rect transforms -----
    static XTweenPtr DOAnchorPos(engine::Object* obj, glm::vec2 to, float duration, bool snapping);
    static XTweenPtr DOAnchorPosAxis(engine::Object* obj, int axis, float to, float duration,
                                     bool snapping);
    static XTweenPtr DOAnchorPos3D(engine::Object* obj, glm::vec3 to, float duration,
                                   bool snapping);
    static XTweenPtr DOJumpAnchorPos(engine::Object* obj, glm::vec2 endValue, float jumpPower,
                                     int numJumps, float duration, bool snapping);
    static XTweenPtr DOPunchAnchorPos(engine::Object* obj, glm::vec2 punch, float duration,
                                      int vibrato, float elasticity, bool snapping);
    // Of a vector strength, x and y shake the plane and z is dropped.
    static XTweenPtr DOShakeAnchorPos(engine::Object* obj, float duration, glm::vec3 strength,
                                      int vibrato, float randomness, bool snapping);
    static XTweenPtr DOSizeDelta(engine::Object* obj, glm::vec2 to, float duration, bool snapping);
};

} // namespace host
