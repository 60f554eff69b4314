#pragma once
// The single-value tweens. Each reads its start value through its getter when it starts (after
// its delay, or at ForceInit or From) and writes through its setter on every update.

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/transform.h"
#include "tween/path.h"
#include "tween/text_reveal.h"
#include "tween/tween.h"

namespace tween {

// A setter of an engine transform's own local value. A tween recognises it in its setter and
// calls the transform itself, without the setter's indirect call on every step.
template <class T, void (engine::Transform::*Set)(const T&)>
struct TransformSetter {
    engine::Transform* transform;
    void operator()(const T& value) const { (transform->*Set)(value); }
};
using LocalPositionSetter = TransformSetter<glm::vec3, &engine::Transform::SetLocalPosition>;
using LocalScaleSetter = TransformSetter<glm::vec3, &engine::Transform::SetLocalScale>;
using LocalRotationSetter = TransformSetter<glm::quat, &engine::Transform::SetLocalRotation>;

// A value in a 16-byte lane, so that vector arithmetic loads and stores it whole.
template <class T>
struct alignas(16) Padded {
    T value{};
};

// float, glm::vec2, glm::vec3 or glm::vec4 (colours).
template <class T>
class ValueTween final : public Tween {
public:
    // Every component is rounded to a whole number on each update.
    ValueTween& SetSnapping(bool snapping = true) {
        m_traits.snapping = snapping;
        return *this;
    }
    const T& StartValue() const { return Hot().start.value; }
    const T& EndValue() const { return m_end; }
    bool ChangeEndValue(const AnyValue& value, float newDuration = -1,
                        bool snapStartValue = false) override;
    void From(bool isRelative = false) override;

private:
    friend class Tween;
    friend class TweenManager;
    explicit ValueTween(TweenManager& manager) : Tween(manager) {
        ::new (static_cast<void*>(m_kindHot)) HotValues();
    }
    ~ValueTween() override { Hot().~HotValues(); }
    void Init(Getter<T> getter, Setter<T> setter, T end, float duration);
    bool Startup() override;
    void Apply(int loopIndex, double t) override;
    bool AdvanceWithinLoop(double dt) override;
    size_t AdvanceRun(std::vector<Tween*>& tweens, size_t first, size_t end, double dt,
                      double unscaledDt) override;
    double SpeedDistance() const override;
    void ResetValues() override;
    void ReleaseAccessors() override;
    T Compute(int loopIndex, double eased) const;
    void SetValue(T value);
    // Through the setter, or straight to the transform it stands for.
    void Write(const T& value);
    // Writes start + change * eased (no snapping, no end value).
    void WriteBetween(double eased);
    // A frame's advance in the form most running tweens take; see AdvanceRunOf.
    static constexpr bool kHasPlainStep = true;
    bool StepPlain(double dt);

    // The setter and the values an update reads, in the tween's second line.
    struct HotValues {
        Setter<T> setter;
        Padded<T> start;
        Padded<T> change;
    };
    HotValues& Hot() { return KindHot<HotValues>(); }
    const HotValues& Hot() const { return KindHot<HotValues>(); }
    T m_end{};
    T m_given{};
    Getter<T> m_getter;
};

// A rotation through quaternions: Fast takes the shortest way to the end rotation,
// FastBeyond360 turns through the Euler angles themselves (more than a full turn if they say
// so), WorldAxisAdd and LocalAxisAdd turn by the angles about the world or local axes.
class RotationTween final : public Tween {
public:
    bool ChangeEndValue(const AnyValue& value, float newDuration = -1,
                        bool snapStartValue = false) override;
    void From(bool isRelative = false) override;
    RotateMode Mode() const { return m_mode; }

private:
    friend class TweenManager;
    explicit RotationTween(TweenManager& manager) : Tween(manager) {}
    bool Startup() override;
    void Compute();
    void Apply(int loopIndex, double t) override;
    double SpeedDistance() const override;
    void ResetValues() override;
    void ReleaseAccessors() override;

    Getter<glm::quat> m_getter;
    Setter<glm::quat> m_setter;
    Function<glm::quat(const glm::quat&)> m_endAt;
    RotateMode m_mode = RotateMode::Fast;
    glm::vec3 m_givenEuler{0};
    glm::quat m_startQ{1, 0, 0, 0};
    glm::quat m_endQ{1, 0, 0, 0};
    glm::vec3 m_startEuler{0};
    glm::vec3 m_changeEuler{0};
};

// The alpha channel of a colour; the other channels are read from the getter on every update.
class AlphaTween final : public Tween {
public:
    bool ChangeEndValue(const AnyValue& value, float newDuration = -1,
                        bool snapStartValue = false) override;
    void From(bool isRelative = false) override;

private:
    friend class TweenManager;
    explicit AlphaTween(TweenManager& manager) : Tween(manager) {}
    bool Startup() override;
    void Apply(int loopIndex, double t) override;
    double SpeedDistance() const override { return std::abs(m_change); }
    void ResetValues() override;
    void ReleaseAccessors() override;

    Getter<glm::vec4> m_getter;
    Setter<glm::vec4> m_setter;
    float m_start = 0;
    float m_end = 0;
    float m_change = 0;
    float m_given = 0;
};

class TextTween final : public Tween {
public:
    bool ChangeEndValue(const AnyValue& value, float newDuration = -1,
                        bool snapStartValue = false) override;

private:
    friend class TweenManager;
    explicit TextTween(TweenManager& manager) : Tween(manager) {}
    bool Startup() override;
    void Apply(int loopIndex, double t) override;
    double SpeedDistance() const override;
    void ResetValues() override;
    void ReleaseAccessors() override;

    Getter<std::string> m_getter;
    Setter<std::string> m_setter;
    TextReveal m_reveal;
    std::string m_end;
    TextOptions m_options;
};

struct ShakeOptions {
    glm::vec3 strength{1, 1, 1}; // per axis
    int vibrato = 10;            // shakes per second
    float randomness = 90;       // degrees between one shake's direction and the next
    bool ignoreZAxis = false;
    bool fadeOut = true;
    bool snapping = false;
};

// Punches, shakes and point arrays: a value through a list of points, each segment with its own
// duration, the ease applied within each segment. Punches and shakes hold offsets from the start
// value and end where they began.
class PointsTween final : public Tween {
public:
    PointsTween& SetSnapping(bool snapping = true) {
        m_traits.snapping = snapping;
        return *this;
    }
    const std::vector<glm::vec3>& Points() const { return m_points; }
    const std::vector<double>& Durations() const { return m_durations; }

private:
    friend class TweenManager;
    explicit PointsTween(TweenManager& manager) : Tween(manager) {}
    bool Startup() override;
    void Apply(int loopIndex, double t) override;
    double SpeedDistance() const override;
    void ResetValues() override;
    void ReleaseAccessors() override;
    void SetPoints(std::vector<glm::vec3> points, std::vector<double> durations, bool offsets);

    Getter<glm::vec3> m_getter;
    Setter<glm::vec3> m_setter;
    std::vector<glm::vec3> m_points;
    std::vector<double> m_durations;
    std::vector<double> m_ends; // cumulative
    glm::vec3 m_start{0};
    bool m_offsets = false;
    size_t m_segment = 0; // where the last update was, to start the search there
};

class PathTween final : public Tween {
public:
    void GotoWaypoint(int waypointIndex, bool andPlay = false) override;
    const PathGeometry& Geometry() const { return m_path; }

private:
    friend class TweenManager;
    explicit PathTween(TweenManager& manager) : Tween(manager) {}
    bool Startup() override;
    void Apply(int loopIndex, double t) override;
    double SpeedDistance() const override { return m_path.Length(); }
    void ResetValues() override;
    void ReleaseAccessors() override;

    Getter<glm::vec3> m_getter;
    Setter<glm::vec3> m_setter;
    std::vector<glm::vec3> m_waypoints;
    PathOptions m_options;
    PathGeometry m_path;
    int m_waypoint = -1; // the last waypoint reached
};

// A move to an end point in hops on the y axis.
class JumpTween final : public Tween {
public:
    JumpTween& SetSnapping(bool snapping = true) {
        m_traits.snapping = snapping;
        return *this;
    }

private:
    friend class TweenManager;
    explicit JumpTween(TweenManager& manager) : Tween(manager) {}
    bool Startup() override;
    void Apply(int loopIndex, double t) override;
    double SpeedDistance() const override;
    void ResetValues() override;
    void ReleaseAccessors() override;

    Getter<glm::vec3> m_getter;
    Setter<glm::vec3> m_setter;
    glm::vec3 m_start{0};
    glm::vec3 m_end{0};
    float m_power = 0;
    int m_jumps = 1;
};

// Blendable tweens: each update adds the change since its last update to the value the getter
// reads, so that several on one value add up instead of fighting.
class BlendTween final : public Tween {
public:
    BlendTween& SetSnapping(bool snapping = true) {
        m_traits.snapping = snapping;
        return *this;
    }
    // Colours: blend towards `end` (the change being end minus the colour at the start).
    BlendTween& SetTowards(glm::vec4 end) {
        m_end = end;
        m_towardsEnd = true;
        return *this;
    }

private:
    friend class TweenManager;
    enum class Kind : uint8_t { Vector3, Vector4, Rotation };
    explicit BlendTween(TweenManager& manager) : Tween(manager) {}
    bool Startup() override;
    void Apply(int loopIndex, double t) override;
    double SpeedDistance() const override;
    void ResetValues() override;
    void ReleaseAccessors() override;

    Kind m_kind = Kind::Vector3;
    Getter<glm::vec4> m_getter4;
    Setter<glm::vec4> m_setter4;
    Getter<glm::vec3> m_getter3;
    Setter<glm::vec3> m_setter3;
    Getter<glm::quat> m_getterQ;
    Setter<glm::quat> m_setterQ;
    glm::vec4 m_by{0};
    glm::vec4 m_end{0};
    bool m_towardsEnd = false; // Vector4: `by` is end - start, read at the start
    glm::vec4 m_applied{0};
    glm::quat m_appliedQ{1, 0, 0, 0};
    bool m_localAxes = false;
};

} // namespace tween
