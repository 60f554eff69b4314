#pragma once
// Tweens of the engine's own objects, made through `manager` with the object as target: each
// guards its object (the tween stops once the object is destroyed) and reads the start value
// when it begins. Positions, rotations and scales are world or local as the name says; punch
// and shake tweens work on local values.

#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "tween/sequence.h"
#include "tween/tween_manager.h"
#include "tween/tweeners.h"

namespace engine {
class AudioSource;
class Camera;
class CanvasGroup;
class Graphic;
class Image;
class Light;
class Material;
class Outline;
class RectTransform;
class Slider;
class SpriteRenderer;
class Text;
class Transform;
} // namespace engine

namespace tween::shortcuts {

enum class Space { World, Local };

// The material property that is its main colour.
inline constexpr const char* kMainColor = "_Color";

// ----- transforms -----
ValueTween<glm::vec3>* Move(TweenManager& manager, engine::Transform& target, glm::vec3 to,
                            float duration, bool snapping = false, Space space = Space::World);
// axis: 0 x, 1 y, 2 z.
ValueTween<float>* MoveAxis(TweenManager& manager, engine::Transform& target, int axis, float to,
                            float duration, bool snapping = false, Space space = Space::World);
// A sequence holding the jump; nullptr (logged) for fewer than one hop.
Sequence* Jump(TweenManager& manager, engine::Transform& target, glm::vec3 end, float power,
               int jumps, float duration, bool snapping = false, Space space = Space::World);
RotationTween* Rotate(TweenManager& manager, engine::Transform& target, glm::vec3 euler,
                      float duration, RotateMode mode = RotateMode::Fast,
                      Space space = Space::World);
// Until the forward axis points at `towards`, turning only about the axes in the constraint
// (None or W: every axis).
RotationTween* LookAt(TweenManager& manager, engine::Transform& target, glm::vec3 towards,
                      float duration, AxisConstraint constraint = AxisConstraint::None,
                      glm::vec3 up = {0, 1, 0});
ValueTween<glm::vec3>* Scale(TweenManager& manager, engine::Transform& target, glm::vec3 to,
                             float duration);
ValueTween<float>* ScaleAxis(TweenManager& manager, engine::Transform& target, int axis, float to,
                             float duration);
PathTween* Path(TweenManager& manager, engine::Transform& target, std::vector<glm::vec3> waypoints,
                float duration, const PathOptions& options, Space space = Space::World);
PointsTween* PunchPosition(TweenManager& manager, engine::Transform& target, glm::vec3 punch,
                           float duration, int vibrato = 10, float elasticity = 1,
                           bool snapping = false);
// Degrees.
PointsTween* PunchRotation(TweenManager& manager, engine::Transform& target, glm::vec3 punch,
                           float duration, int vibrato = 10, float elasticity = 1);
PointsTween* PunchScale(TweenManager& manager, engine::Transform& target, glm::vec3 punch,
                        float duration, int vibrato = 10, float elasticity = 1);
PointsTween* ShakePosition(TweenManager& manager, engine::Transform& target, float duration,
                           const ShakeOptions& options);
PointsTween* ShakeRotation(TweenManager& manager, engine::Transform& target, float duration,
                           const ShakeOptions& options);
PointsTween* ShakeScale(TweenManager& manager, engine::Transform& target, float duration,
                        const ShakeOptions& options);
BlendTween* BlendableMoveBy(TweenManager& manager, engine::Transform& target, glm::vec3 by,
                            float duration, bool snapping = false, Space space = Space::World);
// Euler degrees; LocalAxisAdd turns about the object's own axes, every other mode about the
// world's.
BlendTween* BlendableRotateBy(TweenManager& manager, engine::Transform& target, glm::vec3 by,
                              float duration, RotateMode mode = RotateMode::Fast,
                              Space space = Space::World);
BlendTween* BlendableScaleBy(TweenManager& manager, engine::Transform& target, glm::vec3 by,
                             float duration);

// ----- rect transforms -----
ValueTween<glm::vec2>* AnchorPos(TweenManager& manager, engine::RectTransform& target, glm::vec2 to,
                                 float duration, bool snapping = false);
ValueTween<float>* AnchorPosAxis(TweenManager& manager, engine::RectTransform& target, int axis,
                                 float to, float duration, bool snapping = false);
ValueTween<glm::vec3>* AnchorPos3D(TweenManager& manager, engine::RectTransform& target,
                                   glm::vec3 to, float duration, bool snapping = false);
Sequence* JumpAnchorPos(TweenManager& manager, engine::RectTransform& target, glm::vec2 end,
                        float power, int jumps, float duration, bool snapping = false);
PointsTween* PunchAnchorPos(TweenManager& manager, engine::RectTransform& target, glm::vec2 punch,
                            float duration, int vibrato = 10, float elasticity = 1,
                            bool snapping = false);
// The strength's x and y shake the plane; its z is dropped.
PointsTween* ShakeAnchorPos(TweenManager& manager, engine::RectTransform& target, float duration,
                            const ShakeOptions& options);
ValueTween<glm::vec2>* SizeDelta(TweenManager& manager, engine::RectTransform& target, glm::vec2 to,
                                 float duration, bool snapping = false);

// ----- cameras, UI -----
ValueTween<float>* FieldOfView(TweenManager& manager, engine::Camera& target, float to,
                               float duration);
ValueTween<glm::vec4>* BackgroundColor(TweenManager& manager, engine::Camera& target, glm::vec4 to,
                                       float duration);
ValueTween<glm::vec4>* Color(TweenManager& manager, engine::Graphic& target, glm::vec4 to,
                             float duration);
AlphaTween* Fade(TweenManager& manager, engine::Graphic& target, float to, float duration);
// To the colour `to`, adding up with other blendable colour tweens on the graphic.
BlendTween* BlendableColor(TweenManager& manager, engine::Graphic& target, glm::vec4 to,
                           float duration);
ValueTween<glm::vec4>* EffectColor(TweenManager& manager, engine::Outline& target, glm::vec4 to,
                                   float duration);
AlphaTween* EffectFade(TweenManager& manager, engine::Outline& target, float to, float duration);
ValueTween<float>* Fade(TweenManager& manager, engine::CanvasGroup& target, float to,
                        float duration);
ValueTween<float>* FillAmount(TweenManager& manager, engine::Image& target, float to,
                              float duration);
TextTween* Text(TweenManager& manager, engine::Text& target, std::string to, float duration,
                const TextOptions& options);
ValueTween<float>* Value(TweenManager& manager, engine::Slider& target, float to, float duration,
                         bool snapping = false);

// ----- lights, sprite renderers, audio sources, materials -----
ValueTween<glm::vec4>* Color(TweenManager& manager, engine::Light& target, glm::vec4 to,
                             float duration);
ValueTween<float>* Intensity(TweenManager& manager, engine::Light& target, float to,
                             float duration);
ValueTween<glm::vec4>* Color(TweenManager& manager, engine::SpriteRenderer& target, glm::vec4 to,
                             float duration);
AlphaTween* Fade(TweenManager& manager, engine::SpriteRenderer& target, float to, float duration);
// The source's volume.
ValueTween<float>* Fade(TweenManager& manager, engine::AudioSource& target, float to,
                        float duration);
// A colour or number property of the material, "_Color" (its main colour) unless named; a
// property the material lacks, or holds as another kind, starts from zero.
ValueTween<glm::vec4>* Color(TweenManager& manager, engine::Material& target, glm::vec4 to,
                             float duration, std::string property = kMainColor);
AlphaTween* Fade(TweenManager& manager, engine::Material& target, float to, float duration,
                 std::string property = kMainColor);
ValueTween<float>* Float(TweenManager& manager, engine::Material& target, std::string property,
                         float to, float duration);

} // namespace tween::shortcuts
