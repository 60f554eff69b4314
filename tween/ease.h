#pragma once
// Ease curves: the 31 standard Penner equations over t in [0, 1], from 0 at t = 0 to 1 at t = 1
// (elastic and back curves overshoot on the way; back by 1.70158, its in-out form by 1.70158 *
// 1.525; elastic with amplitude 1 and period 0.3, its in-out form 0.45).
//
// Every other number has a defined curve too, so that any integer a script passes is safe:
//   0 (Unset)           the default ease, OutQuad
//   32 (InternalZero)   1 everywhere: the end value at once, as a tween of no length shows
//   33 (InternalCustom) Linear (no custom curve is given)
//   anything else       Linear

#include <cmath>
#include <cstdint>
#include <numbers>

namespace tween {

enum class Ease : int32_t {
    Unset = 0,
    Linear = 1,
    InSine = 2,
    OutSine = 3,
    InOutSine = 4,
    InQuad = 5,
    OutQuad = 6,
    InOutQuad = 7,
    InCubic = 8,
    OutCubic = 9,
    InOutCubic = 10,
    InQuart = 11,
    OutQuart = 12,
    InOutQuart = 13,
    InQuint = 14,
    OutQuint = 15,
    InOutQuint = 16,
    InExpo = 17,
    OutExpo = 18,
    InOutExpo = 19,
    InCirc = 20,
    OutCirc = 21,
    InOutCirc = 22,
    InElastic = 23,
    OutElastic = 24,
    InOutElastic = 25,
    InBack = 26,
    OutBack = 27,
    InOutBack = 28,
    InBounce = 29,
    OutBounce = 30,
    InOutBounce = 31,
    InternalZero = 32,
    InternalCustom = 33,
};

inline constexpr double kBackOvershoot = 1.70158;

// The curve's value at t (t is clamped to [0, 1]). Inline: it runs once per tween and frame.
inline double Evaluate(Ease ease, double t);
// The same for t strictly inside (0, 1), as a running tween's update has it.
inline double EvaluateInside(Ease ease, double t);

// The first t in [0, 1] where the curve reaches `value`, found by bisection on the curve's
// rising part: exact for the monotonic curves, the first crossing for the others.
double InverseEvaluate(Ease ease, double value);

namespace detail {

// EvaluateInside's switch over every curve.
double EvaluateCurve(Ease ease, double t);

inline double OutBounce(double t) {
    constexpr double k = 7.5625;
    if (t < 1 / 2.75) {
        return k * t * t;
    }
    if (t < 2 / 2.75) {
        t -= 1.5 / 2.75;
        return k * t * t + 0.75;
    }
    if (t < 2.5 / 2.75) {
        t -= 2.25 / 2.75;
        return k * t * t + 0.9375;
    }
    t -= 2.625 / 2.75;
    return k * t * t + 0.984375;
}

inline double Elastic(double t, double period) {
    // t runs from -1 to 0 here: the rising side of the in form.
    double shift = period / 4;
    return -(std::exp2(10 * t) * std::sin((t - shift) * (2 * std::numbers::pi) / period));
}

} // namespace detail

inline double Evaluate(Ease ease, double t) {
    // The ends exactly, whatever rounding the formulas do there.
    if (t <= 0) {
        return ease == Ease::InternalZero ? 1 : 0;
    }
    if (t >= 1) {
        return 1;
    }
    return EvaluateInside(ease, t);
}

inline double EvaluateInside(Ease ease, double t) {
    // The default curve and the linear one without the switch: most tweens use them.
    if (ease == Ease::OutQuad) {
        return -t * (t - 2);
    }
    if (ease == Ease::Linear) {
        return t;
    }
    return detail::EvaluateCurve(ease, t);
}

} // namespace tween
