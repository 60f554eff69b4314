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
    using std::numbers::pi;
    switch (ease) {
    case Ease::Unset:
    case Ease::OutQuad:
        return -t * (t - 2);
    case Ease::Linear:
    case Ease::InternalCustom:
        return t;
    case Ease::InSine:
        return 1 - std::cos(t * (pi / 2));
    case Ease::OutSine:
        return std::sin(t * (pi / 2));
    case Ease::InOutSine:
        return -0.5 * (std::cos(pi * t) - 1);
    case Ease::InQuad:
        return t * t;
    case Ease::InOutQuad:
        t *= 2;
        if (t < 1) {
            return 0.5 * t * t;
        }
        t -= 1;
        return -0.5 * (t * (t - 2) - 1);
    case Ease::InCubic:
        return t * t * t;
    case Ease::OutCubic:
        t -= 1;
        return t * t * t + 1;
    case Ease::InOutCubic:
        t *= 2;
        if (t < 1) {
            return 0.5 * t * t * t;
        }
        t -= 2;
        return 0.5 * (t * t * t + 2);
    case Ease::InQuart:
        return t * t * t * t;
    case Ease::OutQuart:
        t -= 1;
        return -(t * t * t * t - 1);
    case Ease::InOutQuart:
        t *= 2;
        if (t < 1) {
            return 0.5 * t * t * t * t;
        }
        t -= 2;
        return -0.5 * (t * t * t * t - 2);
    case Ease::InQuint:
        return t * t * t * t * t;
    case Ease::OutQuint:
        t -= 1;
        return t * t * t * t * t + 1;
    case Ease::InOutQuint:
        t *= 2;
        if (t < 1) {
            return 0.5 * t * t * t * t * t;
        }
        t -= 2;
        return 0.5 * (t * t * t * t * t + 2);
    case Ease::InExpo:
        return t == 0 ? 0 : std::exp2(10 * (t - 1));
    case Ease::OutExpo:
        return t == 1 ? 1 : 1 - std::exp2(-10 * t);
    case Ease::InOutExpo:
        if (t == 0 || t == 1) {
            return t;
        }
        t *= 2;
        if (t < 1) {
            return 0.5 * std::exp2(10 * (t - 1));
        }
        return 0.5 * (2 - std::exp2(-10 * (t - 1)));
    case Ease::InCirc:
        return -(std::sqrt(1 - t * t) - 1);
    case Ease::OutCirc:
        t -= 1;
        return std::sqrt(1 - t * t);
    case Ease::InOutCirc:
        t *= 2;
        if (t < 1) {
            return -0.5 * (std::sqrt(1 - t * t) - 1);
        }
        t -= 2;
        return 0.5 * (std::sqrt(1 - t * t) + 1);
    case Ease::InElastic:
        if (t == 0 || t == 1) {
            return t;
        }
        return detail::Elastic(t - 1, 0.3);
    case Ease::OutElastic:
        if (t == 0 || t == 1) {
            return t;
        }
        return 1 - detail::Elastic(-t, 0.3);
    case Ease::InOutElastic:
        if (t == 0 || t == 1) {
            return t;
        }
        t *= 2;
        if (t < 1) {
            return 0.5 * detail::Elastic(t - 1, 0.45);
        }
        return 1 - 0.5 * detail::Elastic(1 - t, 0.45);
    case Ease::InBack:
        return t * t * ((kBackOvershoot + 1) * t - kBackOvershoot);
    case Ease::OutBack:
        t -= 1;
        return t * t * ((kBackOvershoot + 1) * t + kBackOvershoot) + 1;
    case Ease::InOutBack: {
        constexpr double s = kBackOvershoot * 1.525;
        t *= 2;
        if (t < 1) {
            return 0.5 * (t * t * ((s + 1) * t - s));
        }
        t -= 2;
        return 0.5 * (t * t * ((s + 1) * t + s) + 2);
    }
    case Ease::InBounce:
        return 1 - detail::OutBounce(1 - t);
    case Ease::OutBounce:
        return detail::OutBounce(t);
    case Ease::InOutBounce:
        if (t < 0.5) {
            return 0.5 * (1 - detail::OutBounce(1 - 2 * t));
        }
        return 0.5 * detail::OutBounce(2 * t - 1) + 0.5;
    case Ease::InternalZero:
        return 1;
    }
    return t;
}

} // namespace tween
