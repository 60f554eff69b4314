/*
 * Reads, eases and writes the values of the concrete tween kinds. Startup takes the start from the
 * getter and derives the rest, then Apply turns a loop index and a position t within the loop into
 * a value for the setter. Where a kind has From, it swaps the two ends before the first update and
 * sets m_from, which makes Startup keep them. ChangeEndValue derives the change again if the tween
 * is initialized, and rewinds it to position zero. ValueTween has a second, shorter way through a
 * frame, StepPlain, whose values must agree with those of Apply.
 */
#include "tween/tweeners.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <type_traits>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/transform.h"
#include "engine/log.h"
#include "tween/tween_manager.h"

// For the steps of a frame's advance that the compiler would leave as calls.
#if defined(__GNUC__)
#define TWEEN_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define TWEEN_ALWAYS_INLINE inline
#endif

namespace tween {

namespace {

template <class T>
const char* KindOf() {
    return KindName(AnyValue(T{}));
}

float Round(float value) {
    return std::round(value);
}
glm::vec2 Round(glm::vec2 value) {
    return glm::round(value);
}
glm::vec3 Round(glm::vec3 value) {
    return glm::round(value);
}
glm::vec4 Round(glm::vec4 value) {
    return glm::round(value);
}

double Distance(float change) {
    return std::fabs(change);
}
template <glm::length_t N>
double Distance(const glm::vec<N, float>& change) {
    return glm::length(change);
}

void LogMismatch(const std::string& tween, const char* expected, const AnyValue& given) {
    engine::Log::Error("Failed to change the end value of {}: it animates a {}, not a {}.", tween,
                       expected, KindName(given));
}

glm::quat Euler(glm::vec3 degrees) {
    return engine::Transform::EulerToQuaternion(degrees);
}

glm::vec3 ToEuler(const glm::quat& rotation) {
    return engine::Transform::QuaternionToEuler(rotation);
}

// The shorter of the two quaternions for one rotation, relative to `reference`.
glm::quat Nearest(const glm::quat& q, const glm::quat& reference) {
    // q and -q are the same rotation, so the sign can be flipped freely, and a negative dot
    // product means -q lies closer. A q with w = -0.9 against the identity has a dot product of
    // -0.9 and comes back with w = 0.9.
    return glm::dot(q, reference) < 0 ? -q : q;
}

} // namespace

// ----- ValueTween ---------------------------------------------------------------------------

template <class T>
void ValueTween<T>::Init(Getter<T> getter, Setter<T> setter, T end, float duration) {
    m_getter = std::move(getter);
    Hot().setter = std::move(setter);
    // m_given keeps the caller's value as passed, because Startup and From work out the real ends
    // from it later, when the current value and the relative flag are known.
    m_given = end;
    m_end = end;
    SetDuration(duration);
}

template <class T>
bool ValueTween<T>::Startup() {
    if (m_from) {
        return true; // From read the values already
    }
    Hot().start.value = m_getter();
    // From a start of 5, a given 3 ends at 8 when relative; otherwise it ends at 3 with a change
    // of -2.
    m_end = m_relative ? Hot().start.value + m_given : m_given;
    Hot().change.value = m_end - Hot().start.value;
    return true;
}

template <class T>
T ValueTween<T>::Compute(int loopIndex, double eased) const {
    if (m_traits.loopType == LoopType::Incremental) {
        // Each loop index shifts the value by one whole change: start 0, change 10, loop index 2
        // and eased 0.5 make 2.5, and so 25.
        eased += loopIndex;
    } else if (eased == 1) {
        return m_end; // exactly, not start + change
    }
    return Hot().start.value + Hot().change.value * static_cast<float>(eased);
}

template <class T>
TWEEN_ALWAYS_INLINE void ValueTween<T>::Write(const T& value) {
    if constexpr (std::is_same_v<T, glm::vec3>) {
        // A setter of one of these two known types is recognised, and its transform is called
        // directly instead of through the stored function. Any other setter takes the general call
        // at the end.
        if (const auto* direct = Hot().setter.template Target<LocalPositionSetter>()) {
            direct->transform->SetLocalPosition(value);
            return;
        }
        if (const auto* direct = Hot().setter.template Target<LocalScaleSetter>()) {
            direct->transform->SetLocalScale(value);
            return;
        }
    }
    Hot().setter(value);
}

template <class T>
void ValueTween<T>::SetValue(T value) {
    // Just the written value is rounded. Start, change and end keep their fractions, so rounding
    // does not build up from frame to frame.
    Write(m_traits.snapping ? Round(value) : value);
}

// A vector handed to a setter is read back at once in wider pieces than a scalar computation
// writes it (a vec3 as 8 bytes and 4), and a read that spans two smaller pending writes stalls
// until they retire. Computed in one 16-byte vector from 16-byte lanes, and written in one
// store, it is read without the stall.
template <class T>
TWEEN_ALWAYS_INLINE void ValueTween<T>::WriteBetween(double eased) {
#if defined(__GNUC__)
    if constexpr (!std::is_same_v<T, float>) {
        using F4 = float __attribute__((vector_size(16)));
        F4 start{};
        F4 change{};
        // Copying whole vectors relies on start, change and out each filling 16 bytes. Lanes
        // beyond the components of T carry padding through the sum, and Write is given out.value
        // alone, so they go no further.
        std::memcpy(&start, static_cast<const void*>(&Hot().start), sizeof(start));
        std::memcpy(&change, static_cast<const void*>(&Hot().change), sizeof(change));
        F4 value = start + change * static_cast<float>(eased);
        Padded<T> out;
        std::memcpy(static_cast<void*>(&out), &value, sizeof(out));
        Write(out.value);
        return;
    }
#endif
    Write(Hot().start.value + Hot().change.value * static_cast<float>(eased));
}

template <class T>
TWEEN_ALWAYS_INLINE void ValueTween<T>::Apply(int loopIndex, double t) {
    // EvaluateInside is asked just for t strictly between 0 and 1; the two ends of the loop go
    // through Evaluate.
    double eased = t > 0 && t < 1 ? EvaluateInside(CurrentEase(), t) : Evaluate(CurrentEase(), t);
    // Snapping and landing on the end need the slower way, where Compute returns m_end itself. The
    // sum can miss it: from 1e8 to 0.1 the float change rounds to -1e8, and start + change would
    // give 0.
    if (!m_traits.snapping && !(eased == 1 && m_traits.loopType != LoopType::Incremental)) {
        if (m_traits.loopType == LoopType::Incremental) {
            eased += loopIndex;
        }
        WriteBetween(eased);
        return;
    }
    SetValue(Compute(loopIndex, eased));
}

// The general step (StepWithinLoop, then Apply) narrowed to what holds for most running tweens:
// plain traits (AdvanceRunOf checked them), playing forwards, strictly inside the loop and short
// of the end value.
template <class T>
TWEEN_ALWAYS_INLINE bool ValueTween<T>::StepPlain(double dt) {
    // One masked comparison tests all the required flags together. Up to the assignment of
    // m_position nothing is changed, so after a false return the general step can still take the
    // whole dt.
    if ((m_run.Word() & kPlainMask.Word()) != kPlain.Word()) {
        return false;
    }
    double next = m_position + dt * m_timeScale;
    // Written as a negation so that a NaN leaves the short way too, as the next test also does.
    // Zero and backward positions end up here as well.
    if (!(next > 0)) {
        return false;
    }
    // TimeEpsilon of the full position, positive here.
    double full = m_completedLoops * m_duration + next;
    // The margin grows with the full position, as float time loses precision there. With a
    // duration of 2, three completed loops and next at 1.9 it is about 0.000003 and the step stays
    // plain; at 1.999999 the sum passes 2 and the general step decides about the loop's end.
    if (!(next + (1e-6 + full * 2.5e-7) < m_duration)) {
        return false;
    }
    double t = next / m_duration;
    double eased = EvaluateInside(CurrentEase(), t);
    if (eased == 1) {
        return false; // the end value itself
    }
    m_position = next;
    try {
        WriteBetween(eased);
    } catch (const std::exception& error) {
        Fail(error.what());
        // The position has moved already, so returning false would let the general step add the
        // same dt again.
        return true;
    }
    if (m_callbacks != nullptr) {
        FireUpdate();
    }
    return true;
}

// The frame's advance with the value applied in place: one call for the whole step.
template <class T>
bool ValueTween<T>::AdvanceWithinLoop(double dt) {
    return StepWithinLoop(*this, dt);
}

template <class T>
size_t ValueTween<T>::AdvanceRun(std::vector<Tween*>& tweens, size_t first, size_t end, double dt,
                                 double unscaledDt) {
    return AdvanceRunOf<ValueTween>(tweens, first, end, dt, unscaledDt);
}

template <class T>
double ValueTween<T>::SpeedDistance() const {
    return Distance(Hot().change.value);
}

// Turns the tween round: the given value becomes the start and the current one the end. With 10
// current and 3 given it runs from 3 to 10, or from 13 to 10 when relative. The start is written
// at once, so the object does not show its old value until the first update. The getter would now
// return that start, which is why m_from keeps Startup from reading it again. A tween that is
// killed, started or inside a sequence is left as it is.
template <class T>
void ValueTween<T>::From(bool isRelative) {
    if (m_run.killed || m_run.started || m_parent != nullptr || !GuardAlive()) {
        return;
    }
    try {
        T current = m_getter();
        Hot().start.value = isRelative ? current + m_given : m_given;
        m_end = current;
        Hot().change.value = m_end - Hot().start.value;
        m_from = true;
        SetValue(Hot().start.value);
    } catch (const std::exception& error) {
        Fail(error.what());
    }
}

// Gives the tween a new end and rewinds it to its first loop. A value of the wrong type or a
// killed tween returns false before anything changes. For a tween from 0 to 10 that stands at 6, a
// new end of 20 runs from 6 with snapStartValue and from 0 without it. Before initialization just
// the given value is stored, and Startup derives the rest.
template <class T>
bool ValueTween<T>::ChangeEndValue(const AnyValue& value, float newDuration, bool snapStartValue) {
    const T* end = std::get_if<T>(&value);
    if (end == nullptr) {
        LogMismatch(Describe(), KindOf<T>(), value);
        return false;
    }
    if (m_run.killed) {
        return false;
    }
    m_given = *end;
    // Without this, a tween turned round by From would skip the reading in Startup and never use
    // the new value.
    m_from = false;
    if (newDuration > 0) {
        SetDuration(newDuration);
    }
    if (m_run.initialized) {
        try {
            if (snapStartValue && GuardAlive()) {
                Hot().start.value = m_getter();
            }
        } catch (const std::exception& error) {
            Fail(error.what());
            return false;
        }
        m_end = m_relative ? Hot().start.value + m_given : m_given;
        Hot().change.value = m_end - Hot().start.value;
    }
    m_completedLoops = 0;
    m_position = 0;
    m_traits.complete = false;
    return true;
}

template <class T>
void ValueTween<T>::ResetValues() {
    Hot().start.value = m_end = Hot().change.value = m_given = T{};
    m_traits.snapping = false;
}

template <class T>
void ValueTween<T>::ReleaseAccessors() {
    // Dropping the functions also destroys what they captured, which a tween waiting in a pool
    // would otherwise keep alive.
    m_getter = nullptr;
    Hot().setter = nullptr;
}

// The member templates are defined in this source file, so other files link against these
// instantiations; a further value type needs a line here as well.
template class ValueTween<float>;
template class ValueTween<glm::vec2>;
template class ValueTween<glm::vec3>;
template class ValueTween<glm::vec4>;

// ----- RotationTween ------------------------------------------------------------------------

bool RotationTween::Startup() {
    if (m_from) {
        return true;
    }
    m_startQ = m_getter();
    // The function's result is a finished rotation, so the mode becomes Fast, the one that
    // interpolates to m_endQ. Compute is skipped because it would overwrite m_endQ from
    // m_givenEuler.
    if (m_endAt) {
        m_endQ = Nearest(m_endAt(m_startQ), m_startQ);
        m_mode = RotateMode::Fast;
        return true;
    }
    Compute();
    return true;
}

// Fills in what the mode's branch of Apply reads. Fast compares rotations, so going from 0 to 350
// degrees about one axis turns 10 degrees back. FastBeyond360 keeps the plain angles, so 720 from
// 0 makes two full turns. The two add modes take the given angles as the change, relative or not.
void RotationTween::Compute() {
    switch (m_mode) {
    case RotateMode::Fast: {
        glm::vec3 end = m_relative ? ToEuler(m_startQ) + m_givenEuler : m_givenEuler;
        m_endQ = Nearest(Euler(end), m_startQ);
        break;
    }
    case RotateMode::FastBeyond360:
        m_startEuler = ToEuler(m_startQ);
        m_changeEuler = m_relative ? m_givenEuler : m_givenEuler - m_startEuler;
        break;
    case RotateMode::WorldAxisAdd:
    case RotateMode::LocalAxisAdd:
        m_changeEuler = m_givenEuler;
        break;
    }
}

void RotationTween::Apply(int loopIndex, double t) {
    double k = Evaluate(CurrentEase(), t);
    bool incremental = m_traits.loopType == LoopType::Incremental;
    if (incremental) {
        k += loopIndex;
    }
    glm::quat value;
    switch (m_mode) {
    case RotateMode::Fast:
        if (k == 1 && !incremental) {
            value = m_endQ;
        } else {
            // delta is the turn that leads from start to end, so delta * m_startQ is m_endQ.
            // Scaling it from the identity lets k pass 1, as incremental loops and overshooting
            // eases need: a turn of 30 degrees at k = 2.5 becomes 75.
            glm::quat delta = m_endQ * glm::inverse(m_startQ);
            value = glm::slerp(glm::quat(1, 0, 0, 0), Nearest(delta, glm::quat(1, 0, 0, 0)),
                               static_cast<float>(k)) *
                    m_startQ;
        }
        break;
    case RotateMode::FastBeyond360:
        value = Euler(m_startEuler + m_changeEuler * static_cast<float>(k));
        break;
    // The side of the product chooses the axes: on the left the turn is about the fixed axes
    // around the object, on the right about the object's own, already rotated ones.
    case RotateMode::WorldAxisAdd:
        value = Euler(m_changeEuler * static_cast<float>(k)) * m_startQ;
        break;
    case RotateMode::LocalAxisAdd:
        value = m_startQ * Euler(m_changeEuler * static_cast<float>(k));
        break;
    }
    if (const auto* direct = m_setter.Target<LocalRotationSetter>()) {
        direct->transform->SetLocalRotation(value);
    } else {
        m_setter(value);
    }
}

double RotationTween::SpeedDistance() const {
    if (m_mode == RotateMode::Fast) {
        glm::quat delta = Nearest(m_endQ * glm::inverse(m_startQ), glm::quat(1, 0, 0, 0));
        // The w of a unit quaternion is the cosine of half the angle, so 0.7071 gives 45 and then
        // 90 degrees. Rounding can leave w slightly above 1, where acos would return NaN; the
        // clamp prevents that.
        return glm::degrees(2.0 * std::acos(std::clamp(static_cast<double>(delta.w), -1.0, 1.0)));
    }
    return glm::length(m_changeEuler);
}

void RotationTween::From(bool isRelative) {
    // A tween whose end comes from m_endAt is refused too, as it has no given angles to start
    // from.
    if (m_run.killed || m_run.started || m_parent != nullptr || m_endAt || !GuardAlive()) {
        return;
    }
    try {
        glm::quat current = m_getter();
        glm::vec3 currentEuler = ToEuler(current);
        glm::vec3 from = isRelative ? currentEuler + m_givenEuler : m_givenEuler;
        // The whole turns survive here: from a given 720 with the current angle at 0, the change
        // is -720 and the tween unwinds two turns. m_startQ then serves just for the immediate
        // write below.
        if (m_mode == RotateMode::FastBeyond360) {
            m_startEuler = from;
            m_changeEuler = currentEuler - from;
            m_startQ = Euler(from);
        } else {
            // The add modes turn back by the same way as Fast does.
            m_mode = RotateMode::Fast;
            m_startQ = Euler(from);
            m_endQ = Nearest(current, m_startQ);
        }
        m_from = true;
        m_setter(m_startQ);
    } catch (const std::exception& error) {
        Fail(error.what());
    }
}

bool RotationTween::ChangeEndValue(const AnyValue& value, float newDuration, bool snapStartValue) {
    const auto* euler = std::get_if<glm::vec3>(&value);
    const auto* quaternion = std::get_if<glm::quat>(&value);
    if (euler == nullptr && quaternion == nullptr) {
        LogMismatch(Describe(), "Vector3", value);
        return false;
    }
    if (m_run.killed) {
        return false;
    }
    // Compute starts from Euler angles, so a quaternion is converted to them. It carries no extra
    // whole turns, hence the change to Fast.
    if (quaternion != nullptr) {
        m_givenEuler = ToEuler(*quaternion);
        m_mode = RotateMode::Fast;
    } else {
        m_givenEuler = *euler;
    }
    // A function left here would take precedence over the new value in Startup.
    m_endAt = nullptr;
    m_from = false;
    if (newDuration > 0) {
        SetDuration(newDuration);
    }
    if (m_run.initialized) {
        try {
            if (snapStartValue && GuardAlive()) {
                m_startQ = m_getter();
            }
        } catch (const std::exception& error) {
            Fail(error.what());
            return false;
        }
        Compute();
    }
    m_completedLoops = 0;
    m_position = 0;
    m_traits.complete = false;
    return true;
}

void RotationTween::ResetValues() {
    m_mode = RotateMode::Fast;
    m_givenEuler = m_startEuler = m_changeEuler = glm::vec3(0);
    m_startQ = m_endQ = glm::quat(1, 0, 0, 0);
}

void RotationTween::ReleaseAccessors() {
    m_getter = nullptr;
    m_setter = nullptr;
    m_endAt = nullptr;
}

// ----- AlphaTween ---------------------------------------------------------------------------

bool AlphaTween::Startup() {
    if (m_from) {
        return true;
    }
    m_start = m_getter().a;
    m_end = m_relative ? m_start + m_given : m_given;
    m_change = m_end - m_start;
    return true;
}

void AlphaTween::Apply(int loopIndex, double t) {
    double k = Evaluate(CurrentEase(), t);
    // The colour is read again at each step and just its alpha replaced, so other code can change
    // the remaining channels while this tween runs.
    glm::vec4 color = m_getter();
    if (m_traits.loopType == LoopType::Incremental) {
        color.a = m_start + m_change * static_cast<float>(k + loopIndex);
    } else {
        color.a = k == 1 ? m_end : m_start + m_change * static_cast<float>(k);
    }
    m_setter(color);
}

void AlphaTween::From(bool isRelative) {
    if (m_run.killed || m_run.started || m_parent != nullptr || !GuardAlive()) {
        return;
    }
    try {
        glm::vec4 color = m_getter();
        // With alpha at 1 and a given 0.25 the fade runs from 0.25 to 1; a relative -0.25 starts
        // it at 0.75.
        m_start = isRelative ? color.a + m_given : m_given;
        m_end = color.a;
        m_change = m_end - m_start;
        m_from = true;
        color.a = m_start;
        m_setter(color);
    } catch (const std::exception& error) {
        Fail(error.what());
    }
}

bool AlphaTween::ChangeEndValue(const AnyValue& value, float newDuration, bool snapStartValue) {
    // A plain number or a whole colour will do; of a colour, just the alpha counts.
    float end;
    if (const auto* number = std::get_if<float>(&value)) {
        end = *number;
    } else if (const auto* color = std::get_if<glm::vec4>(&value)) {
        end = color->a;
    } else {
        LogMismatch(Describe(), "Color", value);
        return false;
    }
    if (m_run.killed) {
        return false;
    }
    m_given = end;
    m_from = false;
    if (newDuration > 0) {
        SetDuration(newDuration);
    }
    if (m_run.initialized) {
        try {
            if (snapStartValue && GuardAlive()) {
                m_start = m_getter().a;
            }
        } catch (const std::exception& error) {
            Fail(error.what());
            return false;
        }
        m_end = m_relative ? m_start + m_given : m_given;
        m_change = m_end - m_start;
    }
    m_completedLoops = 0;
    m_position = 0;
    m_traits.complete = false;
    return true;
}

void AlphaTween::ResetValues() {
    m_start = m_end = m_change = m_given = 0;
}

void AlphaTween::ReleaseAccessors() {
    m_getter = nullptr;
    m_setter = nullptr;
}

// ----- TextTween ----------------------------------------------------------------------------

bool TextTween::Startup() {
    m_reveal.Prepare(m_getter(), m_end, m_options);
    return true;
}

void TextTween::Apply(int, double t) {
    // The random source belongs to the manager, so SetRandomSeed also governs the scrambling of
    // this text.
    m_setter(m_reveal.At(Evaluate(CurrentEase(), t), m_manager->RandomSource()));
}

double TextTween::SpeedDistance() const {
    return static_cast<double>(m_reveal.EndLength());
}

bool TextTween::ChangeEndValue(const AnyValue& value, float newDuration, bool snapStartValue) {
    const auto* end = std::get_if<std::string>(&value);
    if (end == nullptr) {
        LogMismatch(Describe(), "string", value);
        return false;
    }
    if (m_run.killed) {
        return false;
    }
    m_end = *end;
    if (newDuration > 0) {
        SetDuration(newDuration);
    }
    if (m_run.initialized) {
        try {
            if (snapStartValue && GuardAlive()) {
                m_reveal.Prepare(m_getter(), m_end, m_options);
            } else {
                // The start text is not kept as a member of its own, so the old one is taken back
                // from the reveal at position 0.
                m_reveal.Prepare(m_reveal.At(0, m_manager->RandomSource()), m_end, m_options);
            }
        } catch (const std::exception& error) {
            Fail(error.what());
            return false;
        }
    }
    m_completedLoops = 0;
    m_position = 0;
    m_traits.complete = false;
    return true;
}

void TextTween::ResetValues() {
    m_end.clear();
    m_options = {};
    m_reveal = {};
}

void TextTween::ReleaseAccessors() {
    m_getter = nullptr;
    m_setter = nullptr;
}

// ----- PointsTween --------------------------------------------------------------------------

void PointsTween::SetPoints(std::vector<glm::vec3> points, std::vector<double> durations,
                            bool offsets) {
    m_points = std::move(points);
    m_durations = std::move(durations);
    m_offsets = offsets;
    m_ends.clear();
    double sum = 0;
    // m_ends[i] is the time at which segment i finishes: durations of 0.5, 0.25 and 0.25 give 0.5,
    // 0.75 and 1. A negative duration counts as 0, so the ends never decrease, which the search in
    // Apply depends on.
    for (double& duration : m_durations) {
        duration = std::max(0.0, duration);
        sum += duration;
        m_ends.push_back(sum);
    }
    m_segment = 0;
    SetDuration(sum);
}

bool PointsTween::Startup() {
    m_start = m_getter();
    return true;
}

void PointsTween::Apply(int loopIndex, double t) {
    size_t count = m_points.size();
    // At least one point is required, with a duration for each, since the last end and the last
    // index are taken without a check. Elapsed time is a share of the original total, so a tween
    // given another duration stretches its segments in proportion.
    double total = m_ends.back();
    double elapsed = t * total;
    // The search begins at the segment used last, so a normal frame moves few steps or none, and
    // it can go either way for backward play and rewinds. With ends at 0.5, 0.75 and 1, an elapsed
    // 0.6 moves from segment 0 to 1, where local is 0.1 / 0.25 = 0.4.
    size_t i = std::min(m_segment, count - 1);
    while (i > 0 && elapsed < m_ends[i - 1]) {
        --i;
    }
    while (i + 1 < count && elapsed > m_ends[i]) {
        ++i;
    }
    m_segment = i;
    double segmentStart = i > 0 ? m_ends[i - 1] : 0.0;
    // A segment without length counts as finished, which also avoids dividing by zero.
    double local =
        m_durations[i] > 0 ? std::clamp((elapsed - segmentStart) / m_durations[i], 0.0, 1.0) : 1.0;
    // The ease runs anew within each segment, not once over the whole tween.
    double eased = Evaluate(CurrentEase(), local);
    // Offsets are measured from the start value, so the first segment leaves from zero and m_start
    // is added afterwards; absolute points leave from m_start itself.
    glm::vec3 from = i > 0 ? m_points[i - 1] : (m_offsets ? glm::vec3(0) : m_start);
    glm::vec3 to = m_points[i];
    glm::vec3 value = eased == 1 ? to : from + (to - from) * static_cast<float>(eased);
    if (m_offsets) {
        value += m_start;
    } else if (m_traits.loopType == LoopType::Incremental) {
        // Each loop begins where the one before ended: with the start at 0 and the last point at
        // 4, loop index 2 adds 8. Offsets are not shifted.
        value += (m_points.back() - m_start) * static_cast<float>(loopIndex);
    }
    m_setter(m_traits.snapping ? glm::round(value) : value);
}

// Adds up the pieces in order, so the way back counts as well: offsets of 1 and then 0 on one axis
// give 2, although the value ends where it began.
double PointsTween::SpeedDistance() const {
    double length = 0;
    glm::vec3 previous = m_offsets ? glm::vec3(0) : m_start;
    for (const glm::vec3& point : m_points) {
        length += glm::length(point - previous);
        previous = point;
    }
    return length;
}

void PointsTween::ResetValues() {
    m_points.clear();
    m_durations.clear();
    m_ends.clear();
    m_start = glm::vec3(0);
    m_offsets = false;
    m_traits.snapping = false;
    m_segment = 0;
}

void PointsTween::ReleaseAccessors() {
    m_getter = nullptr;
    m_setter = nullptr;
}

// ----- PathTween ----------------------------------------------------------------------------

bool PathTween::Startup() {
    std::vector<glm::vec3> points;
    points.reserve(m_waypoints.size() + 1);
    // The current value becomes point 0, which makes the first waypoint point 1 in the numbering
    // that the callbacks and GotoWaypoint use.
    points.push_back(m_getter());
    points.insert(points.end(), m_waypoints.begin(), m_waypoints.end());
    m_path.Build(points, m_options.type, m_options.resolution);
    // Stands for no point reached yet, so the first Apply reports point 0 too unless it is silent.
    m_waypoint = -1;
    return true;
}

void PathTween::Apply(int, double t) {
    // An overshooting ease, at 1.1 say, is held at the end of the path instead of leaving it.
    double fraction = std::clamp(Evaluate(CurrentEase(), t), 0.0, 1.0);
    glm::vec3 position = m_path.PointAt(fraction);
    m_setter(m_options.snapping ? glm::round(position) : position);
    if (m_options.orientation) {
        if (auto rotation = m_path.OrientationAt(fraction, m_options.lookAhead, m_options.mode)) {
            m_options.orientation(*rotation);
        }
    }
    int reached = m_path.PointIndexAt(fraction);
    if (reached == m_waypoint) {
        return;
    }
    // Points passed within one step are reported singly and in order: from 1 to 4 fires 2, 3 and
    // 4, and back again fires 3, 2 and 1. A silent step still moves m_waypoint, so the points it
    // passed are not reported later. A false from FireWaypoint ends the work at once.
    int step = reached > m_waypoint ? 1 : -1;
    while (m_waypoint != reached) {
        m_waypoint += step;
        if (!m_traits.silent && !FireWaypoint(m_waypoint)) {
            return;
        }
    }
}

void PathTween::GotoWaypoint(int waypointIndex, bool andPlay) {
    // The path is built by Startup, so the tween must be initialized before its points can be
    // counted.
    if (m_run.killed || m_parent != nullptr || !EnsureInitialized()) {
        return;
    }
    size_t last = m_path.PointCount() - 1;
    size_t index = static_cast<size_t>(std::clamp(waypointIndex, 0, static_cast<int>(last)));
    // Inverting the ease finds the time at which the eased fraction meets the point's own: with a
    // linear ease, a point at 0.25 and a Duration0() of 4 give 1 second.
    double t = InverseEvaluate(CurrentEase(), m_path.PointFraction(index));
    Goto(static_cast<float>(t * Duration0()), andPlay);
}

void PathTween::ResetValues() {
    m_waypoints.clear();
    m_options = {};
    m_path = {};
    m_waypoint = -1;
}

void PathTween::ReleaseAccessors() {
    m_getter = nullptr;
    m_setter = nullptr;
    m_options.orientation = nullptr;
}

// ----- JumpTween ----------------------------------------------------------------------------

bool JumpTween::Startup() {
    m_start = m_getter();
    if (m_relative) {
        // The end becomes absolute in place: a given (0, 0, 5) from a start of (1, 0, 0) is (1, 0,
        // 5) from here on.
        m_end += m_start;
    }
    return true;
}

void JumpTween::Apply(int, double t) {
    double eased = Evaluate(CurrentEase(), t);
    glm::vec3 position =
        eased == 1 ? m_end : m_start + (m_end - m_start) * static_cast<float>(eased);
    // The whole part of hops counts finished jumps and phase is the way through the current one.
    // The factor 4 lifts the parabola's peak to m_power: with 2 jumps and eased at 0.75, hops is
    // 1.5, phase 0.5 and 4 * 0.5 * 0.5 = 1, the full height.
    double hops = std::clamp(eased, 0.0, 1.0) * m_jumps;
    double phase = hops - std::floor(hops);
    if (eased < 1) {
        position.y += static_cast<float>(m_power * 4 * phase * (1 - phase));
    }
    m_setter(m_traits.snapping ? glm::round(position) : position);
}

double JumpTween::SpeedDistance() const {
    // The straight distance; the height of the hops does not count.
    return glm::length(m_end - m_start);
}

void JumpTween::ResetValues() {
    m_start = m_end = glm::vec3(0);
    m_power = 0;
    m_jumps = 1;
    m_traits.snapping = false;
}

void JumpTween::ReleaseAccessors() {
    m_getter = nullptr;
    m_setter = nullptr;
}

// ----- BlendTween ---------------------------------------------------------------------------

bool BlendTween::Startup() {
    if (m_towardsEnd && m_kind == Kind::Vector4) {
        // An absolute end is turned into an amount to add, which can be known just now, when the
        // current value is read.
        m_by = m_end - m_getter4();
    }
    m_applied = glm::vec4(0);
    m_appliedQ = glm::quat(1, 0, 0, 0);
    return true;
}

void BlendTween::Apply(int loopIndex, double t) {
    double k = Evaluate(CurrentEase(), t);
    if (m_traits.loopType == LoopType::Incremental) {
        k += loopIndex;
    }
    // Each step adds the difference from what the last one had added, so changes made by others in
    // between survive. With m_by at 10, k at 0.25 and then 0.5 makes value 2.5 and then 5, and
    // each step adds 2.5.
    glm::vec4 value = m_by * static_cast<float>(k);
    switch (m_kind) {
    case Kind::Vector3: {
        glm::vec3 next = m_getter3() + glm::vec3(value - m_applied);
        m_setter3(m_traits.snapping ? glm::round(next) : next);
        break;
    }
    case Kind::Vector4:
        m_setter4(m_getter4() + (value - m_applied));
        break;
    case Kind::Rotation: {
        glm::quat turn = Euler(glm::vec3(value));
        // Turns cannot be subtracted like numbers, so the last one is undone by its inverse and
        // the new one put in its place. Both stay on the same side of the current rotation: on the
        // right for local axes, on the left otherwise.
        glm::quat undo = glm::inverse(m_appliedQ);
        glm::quat current = m_getterQ();
        m_setterQ(m_localAxes ? current * undo * turn : turn * undo * current);
        m_appliedQ = turn;
        break;
    }
    }
    m_applied = value;
}

double BlendTween::SpeedDistance() const {
    return glm::length(m_by);
}

void BlendTween::ResetValues() {
    m_by = m_applied = m_end = glm::vec4(0);
    m_towardsEnd = false;
    m_appliedQ = glm::quat(1, 0, 0, 0);
    m_localAxes = false;
    m_traits.snapping = false;
}

void BlendTween::ReleaseAccessors() {
    // The pairs are cleared without looking at m_kind, so no captured object stays held whichever
    // kind was in use.
    m_getter3 = nullptr;
    m_setter3 = nullptr;
    m_getter4 = nullptr;
    m_setter4 = nullptr;
    m_getterQ = nullptr;
    m_setterQ = nullptr;
}

} // namespace tween
