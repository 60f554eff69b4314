/*
 * Turns script calls into tweens of the library's default manager and hands each back inside a
 * shared XTween handle. Most object members take the same path: cast the object to the component
 * kind they need, give up with null if that fails, let a library shortcut start the tween, then
 * wrap it. The script-driven members replace the object with adapters around Lua functions.
 * Arguments that could not make a tween raise a ScriptError before anything is started. Kill and
 * DOComplete search the same manager, which is how they find tweens made here.
 */
#include "host/motion/game_tween.h"

#include <fmt/format.h>

#include "engine/render/camera.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/slider.h"
#include "host/motion/script_values.h"
#include "host/motion/tween_kinds.h"
#include "tween/shortcuts.h"

namespace host {

namespace {

using tween::shortcuts::Space;

// Creation, Kill and DOComplete all go through this one accessor. A tween started on another
// manager would be out of reach of a kill by target or id.
tween::TweenManager& Tweens() {
    return tween::TweenManager::Default();
}

// A null tween becomes a null handle, not an XTween with nothing in it, so that a script can test
// the result of a call against nil.
XTweenPtr Wrap(tween::Tween* tween) {
    return tween != nullptr ? std::make_shared<XTween>(tween) : nullptr;
}

// Callers must test the result before they dereference it: it is null when the object is not a T,
// and the member then returns null without touching the tween manager.
template <class T>
T* As(engine::Object* obj) {
    return engine::Cast<T>(obj);
}

// Lets one member serve a pair of script names such as DOJump and DOLocalJump, which differ only
// in the space they work in.
Space SpaceOf(bool local) {
    return local ? Space::Local : Space::World;
}

// Fills in what every shake here has in common. ignoreZAxis and snapping keep the library's
// defaults; Shake and DOShakeAnchorPos each set the one they expose after this returns.
tween::ShakeOptions Shaking(glm::vec3 strength, int vibrato, float randomness) {
    tween::ShakeOptions options;
    options.strength = strength;
    options.vibrato = vibrato;
    options.randomness = randomness;
    // Not a parameter, because no script member offers a choice: a shake always dies down towards
    // its end.
    options.fadeOut = true;
    return options;
}

} // namespace

std::shared_ptr<XSequence> GameTween::Sequence() {
    return std::make_shared<XSequence>();
}

// An engine object can be a tween's target or its id, while any other value can only be an id, so
// the two cases take different searches. The result is the manager's count in both.
int GameTween::Kill(const script::LuaValue& targetOrId, bool complete) {
    if (targetOrId.GetKind() == script::LuaValue::Kind::Other) {
        // Two things must hold: the value converts to an engine object, and that object is not
        // null. If either fails, control falls through to the plain id search below.
        if (auto object = targetOrId.To<engine::Object*>(); object && *object != nullptr) {
            engine::ObjectHandle handle = (*object)->Handle();
            // The same handle is passed as target and as id in a single call, so one search covers
            // both ways a tween may be tied to the object.
            return Tweens().KillTargetOrId(handle, tween::TweenId::Object(handle), complete);
        }
    }
    // IdOf turns the script value into the library's id type. SetId takes a script value too, so a
    // script can kill by the value it set.
    return Tweens().KillId(IdOf(targetOrId), complete);
}

// A null target completes nothing and reports 0; the handle is only read from an object that
// exists.
int GameTween::DOComplete(engine::Object* target, bool withCallbacks) {
    return target != nullptr ? Tweens().CompleteTarget(target->Handle(), withCallbacks) : 0;
}

// ----- script-driven --------------------------------------------------------------------------

XTweenPtr GameTween::To(script::LuaFunction callback, float startValue, float endValue,
                        float duration) {
    // No getter: the start is the given value.
    return Wrap(Tweens().To([startValue] { return startValue; },
                            ScriptSetter<float>(std::move(callback)), endValue, duration));
}

// The value being punched lives in the script. The two Lua functions are moved into adapters that
// read and write it as a vec3, so the tween needs no engine object and has no target.
XTweenPtr GameTween::Punch(script::LuaFunction getter, script::LuaFunction setter,
                           glm::vec3 direction, float duration, int vibrato, float elasticity) {
    return Wrap(Tweens().Punch(ScriptGetter<glm::vec3>(std::move(getter)),
                               ScriptSetter<glm::vec3>(std::move(setter)), direction, duration,
                               vibrato, elasticity));
}

XTweenPtr GameTween::Shake(script::LuaFunction getter, script::LuaFunction setter, float duration,
                           float strength, int vibrato, float randomness, bool ignoreZAxis) {
    // The single strength is spread over the three axes: 2 becomes (2, 2, 2). Unlike the DOShake
    // members, this one takes no vector.
    tween::ShakeOptions options = Shaking(glm::vec3(strength), vibrato, randomness);
    // Set after Shaking, which builds the options without it.
    options.ignoreZAxis = ignoreZAxis;
    return Wrap(Tweens().Shake(ScriptGetter<glm::vec3>(std::move(getter)),
                               ScriptSetter<glm::vec3>(std::move(setter)), duration, options));
}

// Only the alpha is given as an end value, yet the getter and setter are adapted for vec4, so the
// script functions deal in a whole colour and not in a single number.
XTweenPtr GameTween::ToAlpha(script::LuaFunction getter, script::LuaFunction setter, float to,
                             float duration) {
    return Wrap(Tweens().ToAlpha(ScriptGetter<glm::vec4>(std::move(getter)),
                                 ScriptSetter<glm::vec4>(std::move(setter)), to, duration));
}

// Runs one value through a list of points, with duration[i] the time given to to[i].
XTweenPtr GameTween::ToArray(script::LuaFunction getter, script::LuaFunction setter,
                             const std::vector<glm::vec3>& to, const std::vector<float>& duration) {
    // The size test catches lists such as 3 points with 2 durations; the empty test is needed for
    // 0 and 0, which match in size but leave nothing to animate. Throwing here means no tween has
    // been created yet.
    if (to.size() != duration.size() || to.empty()) {
        throw script::ScriptError(fmt::format(
            "Failed to call 'GameTween.ToArray': {} points and {} durations; give one duration "
            "for each point.",
            to.size(), duration.size()));
    }
    return Wrap(Tweens().ToArray(ScriptGetter<glm::vec3>(std::move(getter)),
                                 ScriptSetter<glm::vec3>(std::move(setter)), to, duration));
}

// ----- transforms -----------------------------------------------------------------------------

XTweenPtr GameTween::DOMove(engine::Object* obj, glm::vec3 to, float duration, bool snapping) {
    // No space is passed to the shortcut, so the library's default applies; DOLocalMove is the
    // member that asks for Local.
    auto* t = As<engine::Transform>(obj);
    return t ? Wrap(tween::shortcuts::Move(Tweens(), *t, to, duration, snapping)) : nullptr;
}

XTweenPtr GameTween::DOLocalMove(engine::Object* obj, glm::vec3 to, float duration, bool snapping) {
    auto* t = As<engine::Transform>(obj);
    return t ? Wrap(tween::shortcuts::Move(Tweens(), *t, to, duration, snapping, Space::Local))
             : nullptr;
}

// One body for six script names. DOMoveX arrives as axis 0 with local false, DOLocalMoveZ as axis
// 2 with local true.
XTweenPtr GameTween::DOMoveAxis(engine::Object* obj, int axis, bool local, float to, float duration,
                                bool snapping) {
    auto* t = As<engine::Transform>(obj);
    return t ? Wrap(tween::shortcuts::MoveAxis(Tweens(), *t, axis, to, duration, snapping,
                                               SpaceOf(local)))
             : nullptr;
}

XTweenPtr GameTween::DOJump(engine::Object* obj, bool local, glm::vec3 endValue, float jumpPower,
                            int numJumps, float duration, bool snapping) {
    // Tested before the object is looked at, so a count of 0 is an error even when obj is nil. The
    // message uses the local flag to name the function the script really called.
    if (numJumps < 1) {
        throw script::ScriptError(fmt::format(
            "Failed to call 'GameTween.{}': numJumps is {}; a jump takes at least one hop.",
            local ? "DOLocalJump" : "DOJump", numJumps));
    }
    auto* t = As<engine::Transform>(obj);
    return t ? Wrap(tween::shortcuts::Jump(Tweens(), *t, endValue, jumpPower, numJumps, duration,
                                           snapping, SpaceOf(local)))
             : nullptr;
}

// The mode comes from scripts as an integer and is cast without translation, so the numbers behind
// XRotateMode must stay those of tween::RotateMode.
XTweenPtr GameTween::DORotate(engine::Object* obj, bool local, glm::vec3 to, float duration,
                              int mode) {
    auto* t = As<engine::Transform>(obj);
    return t ? Wrap(tween::shortcuts::Rotate(Tweens(), *t, to, duration,
                                             static_cast<tween::RotateMode>(mode), SpaceOf(local)))
             : nullptr;
}

// As with DORotate, the constraint is a plain cast of the script's integer. The up vector has no
// default here and must be supplied by the caller.
XTweenPtr GameTween::DOLookAt(engine::Object* obj, glm::vec3 towards, float duration,
                              int axisConstraint, glm::vec3 up) {
    auto* t = As<engine::Transform>(obj);
    return t ? Wrap(tween::shortcuts::LookAt(Tweens(), *t, towards, duration,
                                             static_cast<tween::AxisConstraint>(axisConstraint),
                                             up))
             : nullptr;
}

XTweenPtr GameTween::DOScaleV(engine::Object* obj, glm::vec3 to, float duration) {
    auto* t = As<engine::Transform>(obj);
    return t ? Wrap(tween::shortcuts::Scale(Tweens(), *t, to, duration)) : nullptr;
}

XTweenPtr GameTween::DOScale(engine::Object* obj, float to, float duration) {
    // A uniform scale is the vector form with equal parts: 0.5 becomes (0.5, 0.5, 0.5). The cast
    // and the null case are left to DOScaleV.
    return DOScaleV(obj, glm::vec3(to), duration);
}

// Scales a single axis; the script names DOScaleX, DOScaleY and DOScaleZ reach it with axis 0, 1
// and 2.
XTweenPtr GameTween::DOScaleAxis(engine::Object* obj, int axis, float to, float duration) {
    auto* t = As<engine::Transform>(obj);
    return t ? Wrap(tween::shortcuts::ScaleAxis(Tweens(), *t, axis, to, duration)) : nullptr;
}

XTweenPtr GameTween::DOPath(engine::Object* obj, bool local,
                            const std::vector<glm::vec3>& waypoints, float duration, int pathType,
                            int pathMode, int resolution) {
    // The object's own position counts as the first point, so one waypoint is enough and none is
    // an error. Like the hop count in DOJump, this is checked before the object.
    if (waypoints.empty()) {
        throw script::ScriptError(
            fmt::format("Failed to call 'GameTween.{}': a path needs two points, the start and at "
                        "least one waypoint.",
                        local ? "DOLocalPath" : "DOPath"));
    }
    auto* t = As<engine::Transform>(obj);
    if (t == nullptr) {
        return nullptr;
    }
    // Type and mode are cast from the integers of XPathType and XPathMode; the resolution is
    // handed over as given.
    tween::PathOptions options;
    options.type = static_cast<tween::PathType>(pathType);
    options.mode = static_cast<tween::PathMode>(pathMode);
    options.resolution = resolution;
    return Wrap(tween::shortcuts::Path(Tweens(), *t, waypoints, duration, options, SpaceOf(local)));
}

// Unlike the rotation and scale punches below, this one has a snapping argument to pass on.
XTweenPtr GameTween::DOPunchPosition(engine::Object* obj, glm::vec3 punch, float duration,
                                     int vibrato, float elasticity, bool snapping) {
    auto* t = As<engine::Transform>(obj);
    return t ? Wrap(tween::shortcuts::PunchPosition(Tweens(), *t, punch, duration, vibrato,
                                                    elasticity, snapping))
             : nullptr;
}

XTweenPtr GameTween::DOPunchRotation(engine::Object* obj, glm::vec3 punch, float duration,
                                     int vibrato, float elasticity) {
    auto* t = As<engine::Transform>(obj);
    return t ? Wrap(tween::shortcuts::PunchRotation(Tweens(), *t, punch, duration, vibrato,
                                                    elasticity))
             : nullptr;
}

XTweenPtr GameTween::DOPunchScale(engine::Object* obj, glm::vec3 punch, float duration, int vibrato,
                                  float elasticity) {
    auto* t = As<engine::Transform>(obj);
    return t ? Wrap(
                   tween::shortcuts::PunchScale(Tweens(), *t, punch, duration, vibrato, elasticity))
             : nullptr;
}

// There is no snapping argument, so the option keeps the value Shaking left it with.
// DOShakeAnchorPos is the shake that lets scripts choose.
XTweenPtr GameTween::DOShakePosition(engine::Object* obj, float duration, glm::vec3 strength,
                                     int vibrato, float randomness) {
    auto* t = As<engine::Transform>(obj);
    return t ? Wrap(tween::shortcuts::ShakePosition(Tweens(), *t, duration,
                                                    Shaking(strength, vibrato, randomness)))
             : nullptr;
}

XTweenPtr GameTween::DOShakeRotation(engine::Object* obj, float duration, glm::vec3 strength,
                                     int vibrato, float randomness) {
    auto* t = As<engine::Transform>(obj);
    return t ? Wrap(tween::shortcuts::ShakeRotation(Tweens(), *t, duration,
                                                    Shaking(strength, vibrato, randomness)))
             : nullptr;
}

XTweenPtr GameTween::DOShakeScale(engine::Object* obj, float duration, glm::vec3 strength,
                                  int vibrato, float randomness) {
    auto* t = As<engine::Transform>(obj);
    return t ? Wrap(tween::shortcuts::ShakeScale(Tweens(), *t, duration,
                                                 Shaking(strength, vibrato, randomness)))
             : nullptr;
}

// Takes an offset, not an end point as DOMove does: by = (1, 0, 0) asks for one unit along x from
// wherever the object is.
XTweenPtr GameTween::DOBlendableMoveBy(engine::Object* obj, bool local, glm::vec3 by,
                                       float duration, bool snapping) {
    auto* t = As<engine::Transform>(obj);
    return t ? Wrap(tween::shortcuts::BlendableMoveBy(Tweens(), *t, by, duration, snapping,
                                                      SpaceOf(local)))
             : nullptr;
}

// Combines both conversions used above: the integer mode is cast and the local flag becomes a
// Space.
XTweenPtr GameTween::DOBlendableRotateBy(engine::Object* obj, bool local, glm::vec3 by,
                                         float duration, int mode) {
    auto* t = As<engine::Transform>(obj);
    return t ? Wrap(tween::shortcuts::BlendableRotateBy(Tweens(), *t, by, duration,
                                                        static_cast<tween::RotateMode>(mode),
                                                        SpaceOf(local)))
             : nullptr;
}

XTweenPtr GameTween::DOBlendableScaleBy(engine::Object* obj, glm::vec3 by, float duration) {
    auto* t = As<engine::Transform>(obj);
    return t ? Wrap(tween::shortcuts::BlendableScaleBy(Tweens(), *t, by, duration)) : nullptr;
}

// ----- other kinds ----------------------------------------------------------------------------

XTweenPtr GameTween::DOFieldOfView(engine::Object* obj, float to, float duration) {
    // Needs a Camera; any other kind of object gives null.
    auto* camera = As<engine::Camera>(obj);
    return camera ? Wrap(tween::shortcuts::FieldOfView(Tweens(), *camera, to, duration)) : nullptr;
}

XTweenPtr GameTween::DOColor(engine::Object* obj, glm::vec4 to, float duration) {
    // No cast here: MakeColor gets the object itself and sorts out its kind. When it has no tween
    // for that kind, its null passes through Wrap and the script sees nil.
    return obj ? Wrap(tween_kinds::MakeColor(*obj, to, duration)) : nullptr;
}

XTweenPtr GameTween::DOFade(engine::Object* obj, float to, float duration) {
    // The same scheme as DOColor, with a single alpha as the end value.
    return obj ? Wrap(tween_kinds::MakeFade(*obj, to, duration)) : nullptr;
}

XTweenPtr GameTween::DOText(engine::Object* obj, const std::string& to, float duration,
                            bool richTextEnabled, int scrambleMode,
                            const std::optional<std::string>& scrambleChars) {
    auto* text = As<engine::Text>(obj);
    // Leaves before the options are built, since without a Text there is nothing to write the
    // characters to.
    if (text == nullptr) {
        return nullptr;
    }
    tween::TextOptions options;
    options.richText = richTextEnabled;
    options.scramble = static_cast<tween::ScrambleMode>(scrambleMode);
    // The library's option is a plain string, so an omitted scrambleChars is passed as an empty
    // one.
    options.scrambleChars = scrambleChars.value_or("");
    return Wrap(tween::shortcuts::Text(Tweens(), *text, to, duration, options));
}

// Narrower than DOColor: only a Text is accepted, and an Image, which is another kind of graphic,
// gives null.
XTweenPtr GameTween::DOBlendableColor(engine::Object* obj, glm::vec4 to, float duration) {
    auto* text = As<engine::Text>(obj);
    return text ? Wrap(tween::shortcuts::BlendableColor(Tweens(), *text, to, duration)) : nullptr;
}

XTweenPtr GameTween::DOFillAmount(engine::Object* obj, float to, float duration) {
    auto* image = As<engine::Image>(obj);
    return image ? Wrap(tween::shortcuts::FillAmount(Tweens(), *image, to, duration)) : nullptr;
}

XTweenPtr GameTween::DOValue(engine::Object* obj, float endValue, float duration, bool snapping) {
    auto* slider = As<engine::Slider>(obj);
    return slider ? Wrap(tween::shortcuts::Value(Tweens(), *slider, endValue, duration, snapping))
                  : nullptr;
}

// ----- rect transforms ------------------------------------------------------------------------

XTweenPtr GameTween::DOAnchorPos(engine::Object* obj, glm::vec2 to, float duration, bool snapping) {
    // The members of this group need a RectTransform, so an object with a plain Transform gives
    // null here although DOMove would accept it.
    auto* r = As<engine::RectTransform>(obj);
    return r ? Wrap(tween::shortcuts::AnchorPos(Tweens(), *r, to, duration, snapping)) : nullptr;
}

// Scripts reach this as DOAnchorPosX with axis 0 and DOAnchorPosY with axis 1.
XTweenPtr GameTween::DOAnchorPosAxis(engine::Object* obj, int axis, float to, float duration,
                                     bool snapping) {
    auto* r = As<engine::RectTransform>(obj);
    return r ? Wrap(tween::shortcuts::AnchorPosAxis(Tweens(), *r, axis, to, duration, snapping))
             : nullptr;
}

XTweenPtr GameTween::DOAnchorPos3D(engine::Object* obj, glm::vec3 to, float duration,
                                   bool snapping) {
    auto* r = As<engine::RectTransform>(obj);
    return r ? Wrap(tween::shortcuts::AnchorPos3D(Tweens(), *r, to, duration, snapping)) : nullptr;
}

XTweenPtr GameTween::DOJumpAnchorPos(engine::Object* obj, glm::vec2 endValue, float jumpPower,
                                     int numJumps, float duration, bool snapping) {
    // The same rule and order as in DOJump. The name in the message is fixed because a single
    // script function leads here.
    if (numJumps < 1) {
        throw script::ScriptError(fmt::format(
            "Failed to call 'GameTween.DOJumpAnchorPos': numJumps is {}; a jump takes at least "
            "one hop.",
            numJumps));
    }
    auto* r = As<engine::RectTransform>(obj);
    return r ? Wrap(tween::shortcuts::JumpAnchorPos(Tweens(), *r, endValue, jumpPower, numJumps,
                                                    duration, snapping))
             : nullptr;
}

XTweenPtr GameTween::DOPunchAnchorPos(engine::Object* obj, glm::vec2 punch, float duration,
                                      int vibrato, float elasticity, bool snapping) {
    auto* r = As<engine::RectTransform>(obj);
    return r ? Wrap(tween::shortcuts::PunchAnchorPos(Tweens(), *r, punch, duration, vibrato,
                                                     elasticity, snapping))
             : nullptr;
}

XTweenPtr GameTween::DOShakeAnchorPos(engine::Object* obj, float duration, glm::vec3 strength,
                                      int vibrato, float randomness, bool snapping) {
    auto* r = As<engine::RectTransform>(obj);
    // The early return keeps the options, which need a second step, out of a conditional
    // expression.
    if (r == nullptr) {
        return nullptr;
    }
    tween::ShakeOptions options = Shaking(strength, vibrato, randomness);
    // Shaking does not take this flag, so it has to be added before the options are handed to the
    // shortcut.
    options.snapping = snapping;
    return Wrap(tween::shortcuts::ShakeAnchorPos(Tweens(), *r, duration, options));
}

XTweenPtr GameTween::DOSizeDelta(engine::Object* obj, glm::vec2 to, float duration, bool snapping) {
    auto* r = As<engine::RectTransform>(obj);
    return r ? Wrap(tween::shortcuts::SizeDelta(Tweens(), *r, to, duration, snapping)) : nullptr;
}

} // namespace host
