/*
 * Builds ready-made tweens for engine objects by pairing a getter and a setter for one property
 * and handing both to the TweenManager, which creates the tween. Control then passes through Bind,
 * which ties the tween to the object's handle before the caller gets it back for further
 * configuration. Transform functions choose between local and world accessors through shared
 * helpers, and jumps are wrapped in a Sequence whose pointer is returned instead of the inner
 * tween's. The accessors capture raw object pointers by value, so they are usable only while the
 * object lives, which is why binding is part of building each tween.
 */
#include "tween/shortcuts.h"

#include <glm/geometric.hpp>

#include "engine/assets/asset_types.h"
#include "engine/audio/audio_source.h"
#include "engine/core/transform.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/slider.h"
#include "tween/path.h"
#include "tween/sequence.h"
#include "tween/tweeners.h"

namespace tween::shortcuts {

namespace {

// Every shortcut's tween: found by its object, and stopped when the object goes. The getters
// and setters hold the object's address, which stays valid while the guard resolves.
template <class T>
T* Bind(T* tween, const engine::Object& target) {
    // A null tween passes through untouched, so the result of a manager call can be wrapped
    // directly. Being a template, it gives back the concrete tween type, and callers can go on
    // using the setters of that type.
    if (tween != nullptr) {
        tween->SetTarget(target.Handle(), true);
    }
    return tween;
}

// Reads the position in the requested space. The same space has to be given to PositionSetter,
// because the tween starts from what this returns and writes its results through the other.
Getter<glm::vec3> PositionGetter(engine::Transform* t, Space space) {
    if (space == Space::Local) {
        return [t] { return t->localPosition(); };
    }
    return [t] { return t->position(); };
}

// Must match the getter's space. With an unrotated, unscaled parent at (10, 0, 0) and a child at
// local (1, 0, 0), a world getter gives (11, 0, 0); writing that through the local setter would
// put the child at world x 21.
Setter<glm::vec3> PositionSetter(engine::Transform* t, Space space) {
    if (space == Space::Local) {
        return LocalPositionSetter{t};
    }
    return [t](const glm::vec3& v) { t->SetPosition(v); };
}

// The rotation counterpart of PositionGetter. It hands out quaternions, so tweens built on it
// never read the transform back as Euler angles.
Getter<glm::quat> RotationGetter(engine::Transform* t, Space space) {
    if (space == Space::Local) {
        return [t] { return t->localRotation(); };
    }
    return [t] { return t->rotation(); };
}

// Pairs with RotationGetter under the same rule: both sides must use one space, or the first write
// would already turn an object whose parent is rotated.
Setter<glm::quat> RotationSetter(engine::Transform* t, Space space) {
    if (space == Space::Local) {
        return LocalRotationSetter{t};
    }
    return [t](const glm::quat& q) { t->SetRotation(q); };
}

// Lifts a 2D anchored position into the vec3 that the jump, punch and shake tweens work on, so
// (100, 50) becomes (100, 50, 0). The setters used with it drop z again.
glm::vec3 Planar(glm::vec2 v) {
    return {v.x, v.y, 0};
}

// Shared ending of both jump shortcuts. The caller receives the sequence, not the jump, and must
// pause, loop or kill that one, since a nested tween no longer answers to its own controls. A null
// jump yields null and no sequence is created.
Sequence* JumpSequence(TweenManager& manager, JumpTween* jump, const engine::Object& target,
                       bool snapping) {
    if (jump == nullptr) {
        return nullptr;
    }
    // Binding, snapping and ease are all set before Append, because once the jump sits in the
    // sequence its own controls stop acting on it.
    Bind(jump, target);
    jump->SetSnapping(snapping);
    // The hops run at one pace; the sequence's ease (Linear unless set) shapes the whole.
    jump->SetEase(Ease::Linear);
    Sequence* sequence = manager.NewSequence();
    sequence->Append(jump);
    // The sequence takes the object's handle as well, so that it can be found by the object like
    // any other shortcut's tween. The stop when the object goes is requested on the jump, whose
    // accessors hold the address.
    sequence->SetTarget(target.Handle());
    return sequence;
}

} // namespace

// ----- transforms -----------------------------------------------------------------------------

ValueTween<glm::vec3>* Move(TweenManager& manager, engine::Transform& target, glm::vec3 to,
                            float duration, bool snapping, Space space) {
    // The space picks both accessors, so `to` is read as a local or a world position accordingly.
    auto* tween =
        manager.To(PositionGetter(&target, space), PositionSetter(&target, space), to, duration);
    tween->SetSnapping(snapping);
    return Bind(tween, target);
}

// Tweens one component of the position as a plain float. The axis indexes a glm::vec3, so it must
// be 0, 1 or 2; it is not checked here.
ValueTween<float>* MoveAxis(TweenManager& manager, engine::Transform& target, int axis, float to,
                            float duration, bool snapping, Space space) {
    engine::Transform* t = &target;
    Getter<float> getter;
    Setter<float> setter;
    if (space == Space::Local) {
        getter = [t, axis] { return t->localPosition()[axis]; };
        // Reads the whole position afresh on every write and replaces one component. With the
        // position at (1, 2, 3), axis 1 and v 5 it stores (1, 5, 3). Keeping a copy from the start
        // instead would undo whatever else moved the other two axes meanwhile.
        setter = [t, axis](const float& v) {
            glm::vec3 p = t->localPosition();
            p[axis] = v;
            t->SetLocalPosition(p);
        };
    } else {
        getter = [t, axis] { return t->position()[axis]; };
        // The same read and replace in world space. Under a rotated parent, a change along one
        // world axis can alter several local components, which is why this cannot go through the
        // local position.
        setter = [t, axis](const float& v) {
            glm::vec3 p = t->position();
            p[axis] = v;
            t->SetPosition(p);
        };
    }
    auto* tween = manager.To(std::move(getter), std::move(setter), to, duration);
    tween->SetSnapping(snapping);
    return Bind(tween, target);
}

// The end point is in the chosen space, like the accessors. JumpSequence does the binding and the
// snapping, so neither is applied here.
Sequence* Jump(TweenManager& manager, engine::Transform& target, glm::vec3 end, float power,
               int jumps, float duration, bool snapping, Space space) {
    JumpTween* jump = manager.Jump(PositionGetter(&target, space), PositionSetter(&target, space),
                                   end, power, jumps, duration);
    return JumpSequence(manager, jump, target, snapping);
}

// The Euler angles and the mode go to the manager as given, while the accessors exchange
// quaternions in the chosen space.
RotationTween* Rotate(TweenManager& manager, engine::Transform& target, glm::vec3 euler,
                      float duration, RotateMode mode, Space space) {
    return Bind(manager.Rotate(RotationGetter(&target, space), RotationSetter(&target, space),
                               euler, duration, mode),
                target);
}

// The end rotation is not worked out here but by a function handed to RotateTo, since it depends
// on the rotation the tween starts from. `towards` is a world position.
RotationTween* LookAt(TweenManager& manager, engine::Transform& target, glm::vec3 towards,
                      float duration, AxisConstraint constraint, glm::vec3 up) {
    engine::Transform* t = &target;
    // Captures the target point, constraint and up vector by value, as it runs after this
    // function's parameters may be gone. The transform's position is read when it runs, so a move
    // made before then is taken into account.
    auto endAt = [t, towards, constraint, up](const glm::quat& start) {
        glm::vec3 direction = towards - t->position();
        // An object standing practically on the point has no direction to look in, and normalizing
        // a near-zero vector would give unusable numbers. Returning the start makes the end equal
        // to it, so the object does not turn.
        if (glm::length(direction) < 1e-6f) {
            return start;
        }
        glm::quat look = LookRotation(direction, up);
        auto mask = static_cast<int32_t>(constraint);
        // W names no rotation axis; with it alone, as with None, every axis turns.
        if ((mask & 0xe) == 0) {
            return look;
        }
        // A constraint is applied per Euler angle: both rotations are split into angles, and those
        // not named by the mask keep their start value. With only Y allowed, a start of (10, 20,
        // 0) and a look of (30, 90, 0) end at (10, 90, 0).
        glm::vec3 from = engine::Transform::QuaternionToEuler(start);
        glm::vec3 to = engine::Transform::QuaternionToEuler(look);
        const int32_t bits[3] = {static_cast<int32_t>(AxisConstraint::X),
                                 static_cast<int32_t>(AxisConstraint::Y),
                                 static_cast<int32_t>(AxisConstraint::Z)};
        for (int axis = 0; axis < 3; ++axis) {
            // Several axes can be allowed at once, because each bit is tested separately. With all
            // three set nothing is replaced, and the full look rotation comes back after its trip
            // through Euler angles.
            if ((mask & bits[axis]) == 0) {
                to[axis] = from[axis];
            }
        }
        return engine::Transform::EulerToQuaternion(to);
    };
    // Both accessors are in world space because the end rotation is built from a world direction.
    // Local ones would add the parent's rotation on top of it.
    return Bind(manager.RotateTo(RotationGetter(t, Space::World), RotationSetter(t, Space::World),
                                 std::move(endAt), duration),
                target);
}

ValueTween<glm::vec3>* Scale(TweenManager& manager, engine::Transform& target, glm::vec3 to,
                             float duration) {
    // Scale is read and written only as the local scale here, so there is no space parameter as
    // there is for movement. The parent's own scale still multiplies the visible result.
    engine::Transform* t = &target;
    return Bind(manager.To([t] { return t->localScale(); }, LocalScaleSetter{t}, to, duration),
                target);
}

// As with MoveAxis, the axis must be 0 to 2, and the setter rereads the full scale on each write,
// so two of these on different axes can run together without overwriting each other.
ValueTween<float>* ScaleAxis(TweenManager& manager, engine::Transform& target, int axis, float to,
                             float duration) {
    engine::Transform* t = &target;
    return Bind(manager.To([t, axis] { return t->localScale()[axis]; },
                           [t, axis](const float& v) {
                               glm::vec3 s = t->localScale();
                               s[axis] = v;
                               t->SetLocalScale(s);
                           },
                           to, duration),
                target);
}

// The waypoints are taken by value and moved on, so the caller's vector is copied at most once,
// and not at all when it is passed as a temporary. They are in the same space as the accessors.
PathTween* Path(TweenManager& manager, engine::Transform& target, std::vector<glm::vec3> waypoints,
                float duration, const PathOptions& options, Space space) {
    return Bind(manager.Path(PositionGetter(&target, space), PositionSetter(&target, space),
                             std::move(waypoints), duration, options),
                target);
}

PointsTween* PunchPosition(TweenManager& manager, engine::Transform& target, glm::vec3 punch,
                           float duration, int vibrato, float elasticity, bool snapping) {
    // The punch is a local-space offset, so an object under a moving parent is still carried along
    // by it while the punch plays.
    auto* tween =
        manager.Punch(PositionGetter(&target, Space::Local), PositionSetter(&target, Space::Local),
                      punch, duration, vibrato, elasticity);
    tween->SetSnapping(snapping);
    return Bind(tween, target);
}

// Works on local Euler angles rather than on quaternions, because a punch tween handles its value
// as a vec3. The punch is therefore an amount per angle, not an axis with a rotation about it.
PointsTween* PunchRotation(TweenManager& manager, engine::Transform& target, glm::vec3 punch,
                           float duration, int vibrato, float elasticity) {
    engine::Transform* t = &target;
    return Bind(manager.Punch([t] { return t->localEulerAngles(); },
                              [t](const glm::vec3& v) { t->SetLocalEulerAngles(v); }, punch,
                              duration, vibrato, elasticity),
                target);
}

// Uses the same vec3 tween as the position punch, with the local scale as its value, so the punch
// is in units of scale.
PointsTween* PunchScale(TweenManager& manager, engine::Transform& target, glm::vec3 punch,
                        float duration, int vibrato, float elasticity) {
    engine::Transform* t = &target;
    return Bind(manager.Punch([t] { return t->localScale(); }, LocalScaleSetter{t}, punch, duration,
                              vibrato, elasticity),
                target);
}

// The accessors are fixed to local space, as for PunchPosition. The options are passed through
// unchanged, in contrast to ShakeAnchorPos, which has to narrow them to a plane.
PointsTween* ShakePosition(TweenManager& manager, engine::Transform& target, float duration,
                           const ShakeOptions& options) {
    return Bind(manager.Shake(PositionGetter(&target, Space::Local),
                              PositionSetter(&target, Space::Local), duration, options),
                target);
}

PointsTween* ShakeRotation(TweenManager& manager, engine::Transform& target, float duration,
                           const ShakeOptions& options) {
    // The shake is a vec3 too, so it runs over the local Euler angles; the strength in the options
    // applies to angles here.
    engine::Transform* t = &target;
    return Bind(manager.Shake([t] { return t->localEulerAngles(); },
                              [t](const glm::vec3& v) { t->SetLocalEulerAngles(v); }, duration,
                              options),
                target);
}

// The strength in the options applies to scale units here, so a value suited to shaking a position
// or an angle will usually be far too large.
PointsTween* ShakeScale(TweenManager& manager, engine::Transform& target, float duration,
                        const ShakeOptions& options) {
    engine::Transform* t = &target;
    return Bind(
        manager.Shake([t] { return t->localScale(); }, LocalScaleSetter{t}, duration, options),
        target);
}

// `by` is an amount to add, not a place to reach, and it is measured in the given space.
BlendTween* BlendableMoveBy(TweenManager& manager, engine::Transform& target, glm::vec3 by,
                            float duration, bool snapping, Space space) {
    auto* tween = manager.BlendBy(PositionGetter(&target, space), PositionSetter(&target, space),
                                  by, duration);
    tween->SetSnapping(snapping);
    return Bind(tween, target);
}

BlendTween* BlendableRotateBy(TweenManager& manager, engine::Transform& target, glm::vec3 by,
                              float duration, RotateMode mode, Space space) {
    // The manager takes only a flag, so LocalAxisAdd is the one mode told apart. All other
    // RotateMode values give false and behave alike here.
    return Bind(manager.BlendRotateBy(RotationGetter(&target, space),
                                      RotationSetter(&target, space), by, duration,
                                      mode == RotateMode::LocalAxisAdd),
                target);
}

// `by` is added to the scale, not multiplied with it: from a scale of 2, a `by` of 1 leads towards
// 3.
BlendTween* BlendableScaleBy(TweenManager& manager, engine::Transform& target, glm::vec3 by,
                             float duration) {
    engine::Transform* t = &target;
    return Bind(manager.BlendBy([t] { return t->localScale(); }, LocalScaleSetter{t}, by, duration),
                target);
}

// ----- rect transforms ------------------------------------------------------------------------

ValueTween<glm::vec2>* AnchorPos(TweenManager& manager, engine::RectTransform& target, glm::vec2 to,
                                 float duration, bool snapping) {
    // A copy of the address is captured by value, as in the functions below, so the accessors do
    // not depend on the parameter once this function has returned.
    engine::RectTransform* r = &target;
    auto* tween = manager.To([r] { return r->anchoredPosition(); },
                             [r](const glm::vec2& v) { r->SetAnchoredPosition(v); }, to, duration);
    tween->SetSnapping(snapping);
    return Bind(tween, target);
}

// The anchored position is a glm::vec2, so the axis may only be 0 or 1 here, unlike the 0 to 2 of
// MoveAxis. It is not checked.
ValueTween<float>* AnchorPosAxis(TweenManager& manager, engine::RectTransform& target, int axis,
                                 float to, float duration, bool snapping) {
    engine::RectTransform* r = &target;
    auto* tween = manager.To([r, axis] { return r->anchoredPosition()[axis]; },
                             [r, axis](const float& v) {
                                 // Rereads the pair before each write so that the other component
                                 // keeps its current value: from (30, 40), axis 0 and v 5 store
                                 // (5, 40).
                                 glm::vec2 p = r->anchoredPosition();
                                 p[axis] = v;
                                 r->SetAnchoredPosition(p);
                             },
                             to, duration);
    tween->SetSnapping(snapping);
    return Bind(tween, target);
}

// Tweens all three components, with z passed through in both directions, whereas the jump, punch
// and shake of the anchored position feed in a z of 0 and discard what comes back.
ValueTween<glm::vec3>* AnchorPos3D(TweenManager& manager, engine::RectTransform& target,
                                   glm::vec3 to, float duration, bool snapping) {
    engine::RectTransform* r = &target;
    auto* tween =
        manager.To([r] { return r->anchoredPosition3D(); },
                   [r](const glm::vec3& v) { r->SetAnchoredPosition3D(v); }, to, duration);
    tween->SetSnapping(snapping);
    return Bind(tween, target);
}

Sequence* JumpAnchorPos(TweenManager& manager, engine::RectTransform& target, glm::vec2 end,
                        float power, int jumps, float duration, bool snapping) {
    engine::RectTransform* r = &target;
    // The jump tween works on vec3 values, so the start and the end are both lifted with z 0 and
    // the result is cut back to x and y. An end of (100, 50) is handed over as (100, 50, 0).
    JumpTween* jump = manager.Jump([r] { return Planar(r->anchoredPosition()); },
                                   [r](const glm::vec3& v) {
                                       r->SetAnchoredPosition({v.x, v.y});
                                   },
                                   Planar(end), power, jumps, duration);
    return JumpSequence(manager, jump, target, snapping);
}

PointsTween* PunchAnchorPos(TweenManager& manager, engine::RectTransform& target, glm::vec2 punch,
                            float duration, int vibrato, float elasticity, bool snapping) {
    engine::RectTransform* r = &target;
    // The getter lifts the value and the setter drops z, and the punch itself has z 0, so nothing
    // the caller asked for is lost in the cut.
    auto* tween = manager.Punch([r] { return Planar(r->anchoredPosition()); },
                                [r](const glm::vec3& v) {
                                    r->SetAnchoredPosition({v.x, v.y});
                                },
                                Planar(punch), duration, vibrato, elasticity);
    tween->SetSnapping(snapping);
    return Bind(tween, target);
}

PointsTween* ShakeAnchorPos(TweenManager& manager, engine::RectTransform& target, float duration,
                            const ShakeOptions& options) {
    engine::RectTransform* r = &target;
    // The caller's options are const and may be reused for other shakes, so the changes go into a
    // copy. Z is taken out of both the strength and the axes, because the setter discards it and
    // any shaking along it would not be seen.
    ShakeOptions planar = options;
    planar.strength.z = 0;
    planar.ignoreZAxis = true;
    return Bind(manager.Shake([r] { return Planar(r->anchoredPosition()); },
                              [r](const glm::vec3& v) {
                                  r->SetAnchoredPosition({v.x, v.y});
                              },
                              duration, planar),
                target);
}

// Tweens the rect's sizeDelta, not its final size. When the anchors are apart, that value is
// relative to the distance between them, so the same `to` can give different sizes under different
// parents.
ValueTween<glm::vec2>* SizeDelta(TweenManager& manager, engine::RectTransform& target, glm::vec2 to,
                                 float duration, bool snapping) {
    engine::RectTransform* r = &target;
    auto* tween = manager.To([r] { return r->sizeDelta(); },
                             [r](const glm::vec2& v) { r->SetSizeDelta(v); }, to, duration);
    tween->SetSnapping(snapping);
    return Bind(tween, target);
}

// ----- cameras, UI ----------------------------------------------------------------------------

ValueTween<float>* FieldOfView(TweenManager& manager, engine::Camera& target, float to,
                               float duration) {
    // The field is public and is written directly, so a value outside the range a camera can use
    // is not caught here.
    engine::Camera* c = &target;
    return Bind(manager.To([c] { return c->fieldOfView; },
                           [c](const float& v) { c->fieldOfView = v; }, to, duration),
                target);
}

// All four components are tweened, so the alpha of `to` counts as well; pass the current alpha to
// leave it as it is.
ValueTween<glm::vec4>* BackgroundColor(TweenManager& manager, engine::Camera& target, glm::vec4 to,
                                       float duration) {
    engine::Camera* c = &target;
    return Bind(manager.To([c] { return c->backgroundColor; },
                           [c](const glm::vec4& v) { c->backgroundColor = v; }, to, duration),
                target);
}

ValueTween<glm::vec4>* Color(TweenManager& manager, engine::Graphic& target, glm::vec4 to,
                             float duration) {
    engine::Graphic* g = &target;
    return Bind(manager.To([g] { return g->color; }, [g](const glm::vec4& v) { g->color = v; }, to,
                           duration),
                target);
}

// `to` is a single alpha value, but the accessors carry the whole colour because ToAlpha works on
// a vec4. The setter therefore writes red, green and blue as well on every step.
AlphaTween* Fade(TweenManager& manager, engine::Graphic& target, float to, float duration) {
    engine::Graphic* g = &target;
    return Bind(manager.ToAlpha([g] { return g->color; }, [g](const glm::vec4& v) { g->color = v; },
                                to, duration),
                target);
}

// Unlike the other blendable shortcuts, this takes a colour to arrive at rather than an amount to
// add. The tween is created with a zero amount, and the goal is supplied right after through
// SetTowards, before the caller can start it.
BlendTween* BlendableColor(TweenManager& manager, engine::Graphic& target, glm::vec4 to,
                           float duration) {
    engine::Graphic* g = &target;
    auto* tween =
        manager.BlendBy([g] { return g->color; }, [g](const glm::vec4& v) { g->color = v; },
                        glm::vec4(0), duration);
    tween->SetTowards(to);
    return Bind(tween, target);
}

// Acts on the outline's own effectColor and leaves the graphic's colour alone, so fading a graphic
// together with its outline takes a tween for each.
ValueTween<glm::vec4>* EffectColor(TweenManager& manager, engine::Outline& target, glm::vec4 to,
                                   float duration) {
    engine::Outline* o = &target;
    return Bind(manager.To([o] { return o->effectColor; },
                           [o](const glm::vec4& v) { o->effectColor = v; }, to, duration),
                target);
}

AlphaTween* EffectFade(TweenManager& manager, engine::Outline& target, float to, float duration) {
    engine::Outline* o = &target;
    return Bind(manager.ToAlpha([o] { return o->effectColor; },
                                [o](const glm::vec4& v) { o->effectColor = v; }, to, duration),
                target);
}

// A CanvasGroup has a plain alpha number and no colour, so this is an ordinary float tween, not an
// AlphaTween like the Fade for a Graphic.
ValueTween<float>* Fade(TweenManager& manager, engine::CanvasGroup& target, float to,
                        float duration) {
    engine::CanvasGroup* group = &target;
    return Bind(manager.To([group] { return group->alpha; },
                           [group](const float& v) { group->alpha = v; }, to, duration),
                target);
}

ValueTween<float>* FillAmount(TweenManager& manager, engine::Image& target, float to,
                              float duration) {
    // The setter only stores the number; limiting it to a sensible fill range is left to the
    // caller's `to` and to the ease, which may overshoot.
    engine::Image* image = &target;
    return Bind(manager.To([image] { return image->fillAmount; },
                           [image](const float& v) { image->fillAmount = v; }, to, duration),
                target);
}

// The getter returns a copy of the current string, so the tween's start text is not affected by
// the setter replacing the component's text while it plays. `to` is moved on, as it is not needed
// here afterwards.
TextTween* Text(TweenManager& manager, engine::Text& target, std::string to, float duration,
                const TextOptions& options) {
    engine::Text* text = &target;
    return Bind(manager.Text([text] { return text->text; },
                             [text](const std::string& v) { text->text = v; }, std::move(to),
                             duration, options),
                target);
}

ValueTween<float>* Value(TweenManager& manager, engine::Slider& target, float to, float duration,
                         bool snapping) {
    engine::Slider* slider = &target;
    // The value goes through the slider's own methods instead of a field, so whatever SetValue
    // does besides storing the number happens on each step of the tween.
    auto* tween = manager.To([slider] { return slider->value(); },
                             [slider](const float& v) { slider->SetValue(v); }, to, duration);
    tween->SetSnapping(snapping);
    return Bind(tween, target);
}

// ----- lights, sprite renderers, audio sources, materials -------------------------------------

ValueTween<glm::vec4>* Color(TweenManager& manager, engine::Light& target, glm::vec4 to,
                             float duration) {
    engine::Light* l = &target;
    return Bind(manager.To([l] { return l->color; }, [l](const glm::vec4& v) { l->color = v; }, to,
                           duration),
                target);
}

// Kept apart from the light's colour, so brightness and tint can be tweened at the same time
// without either setter touching the other's field.
ValueTween<float>* Intensity(TweenManager& manager, engine::Light& target, float to,
                             float duration) {
    engine::Light* l = &target;
    return Bind(manager.To([l] { return l->intensity; }, [l](const float& v) { l->intensity = v; },
                           to, duration),
                target);
}

ValueTween<glm::vec4>* Color(TweenManager& manager, engine::SpriteRenderer& target, glm::vec4 to,
                             float duration) {
    engine::SpriteRenderer* r = &target;
    return Bind(manager.To([r] { return r->color; }, [r](const glm::vec4& v) { r->color = v; }, to,
                           duration),
                target);
}

AlphaTween* Fade(TweenManager& manager, engine::SpriteRenderer& target, float to, float duration) {
    engine::SpriteRenderer* r = &target;
    return Bind(manager.ToAlpha([r] { return r->color; }, [r](const glm::vec4& v) { r->color = v; },
                                to, duration),
                target);
}

// For an audio source, fading means the volume: 0 is silent, and there is no colour or alpha
// involved. Reaching 0 only silences the source; nothing here stops it from playing.
ValueTween<float>* Fade(TweenManager& manager, engine::AudioSource& target, float to,
                        float duration) {
    engine::AudioSource* source = &target;
    return Bind(manager.To([source] { return source->volume; },
                           [source](const float& v) { source->volume = v; }, to, duration),
                target);
}

// The property name is captured by value, so the getter and the setter each own a copy and the
// caller's string may go away while the tween is still running. It must name a colour property of
// the material.
ValueTween<glm::vec4>* Color(TweenManager& manager, engine::Material& target, glm::vec4 to,
                             float duration, std::string property) {
    engine::Material* m = &target;
    return Bind(manager.To([m, property] { return m->GetColor(property); },
                           [m, property](const glm::vec4& v) { m->SetColor(property, v); }, to,
                           duration),
                target);
}

// Reads and writes the full colour under the property name, with only the alpha as the goal. The
// name must therefore belong to a colour, not to a separate float holding the opacity; Float is
// the one for that.
AlphaTween* Fade(TweenManager& manager, engine::Material& target, float to, float duration,
                 std::string property) {
    engine::Material* m = &target;
    return Bind(manager.ToAlpha([m, property] { return m->GetColor(property); },
                                [m, property](const glm::vec4& v) { m->SetColor(property, v); }, to,
                                duration),
                target);
}

// The property comes before the goal here, while in Color and Fade it comes last. As there, both
// accessors keep their own copy of the name, and tweens on different properties of one material do
// not overwrite each other.
ValueTween<float>* Float(TweenManager& manager, engine::Material& target, std::string property,
                         float to, float duration) {
    engine::Material* m = &target;
    return Bind(manager.To([m, property] { return m->GetFloat(property); },
                           [m, property](const float& v) { m->SetFloat(property, v); }, to,
                           duration),
                target);
}

} // namespace tween::shortcuts
