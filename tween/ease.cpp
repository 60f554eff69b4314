/*
 * Turns a time fraction into a curve value and a curve value back into a time fraction. The
 * header's Evaluate settles both ends of the range and EvaluateInside answers the two commonest
 * curves, so EvaluateCurve normally sees only the other curves, with t strictly between 0 and 1.
 * InverseEvaluate has no formulas of its own: it searches over Evaluate and therefore follows any
 * change to a curve. Nothing is kept between calls.
 */
#include "tween/ease.h"

namespace tween {

// Many cases rework t, which is a copy. In-out curves double it and use one formula below 1 and
// another from there on, each covering half the height.
double detail::EvaluateCurve(Ease ease, double t) {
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
        // Shifts the second half to start at 0 again: t = 0.75 becomes 1.5, then 0.5, and the
        // result is 0.875.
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
        // Runs the second half from -1 up to 0, so the cube is negative and shrinks away: t = 0.75
        // becomes -0.5 and gives 0.5 * (-0.125 + 2) = 0.9375.
        t -= 2;
        return 0.5 * (t * t * t + 2);
    case Ease::InQuart:
        return t * t * t * t;
    case Ease::OutQuart:
        t -= 1;
        // An even power loses the sign of t - 1, so it is subtracted from 1 here where the cubic
        // and quintic forms add it.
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
        // The power alone would give 2^-10, about 0.001, at t = 0, hence the separate test.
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
        // The in form mirrored in both axes: 1 - In(1 - t), where In's own t - 1 turns into -t.
        return 1 - detail::Elastic(-t, 0.3);
    case Ease::InOutElastic:
        if (t == 0 || t == 1) {
            return t;
        }
        t *= 2;
        if (t < 1) {
            return 0.5 * detail::Elastic(t - 1, 0.45);
        }
        // Doubled t lies in [1, 2) here, so 1 - t stays in the -1 to 0 range Elastic expects. Both
        // halves meet at 0.5.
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
            // The first half is the bounce mirrored and halved: t = 0.25 takes OutBounce(0.5) =
            // 0.765625 and gives 0.1171875.
            return 0.5 * (1 - detail::OutBounce(1 - 2 * t));
        }
        return 0.5 * detail::OutBounce(2 * t - 1) + 0.5;
    case Ease::InternalZero:
        return 1;
    }
    // Reached by numbers outside the enum, which a cast from an integer can produce.
    return t;
}

double InverseEvaluate(Ease ease, double value) {
    if (value <= 0) {
        return 0;
    }
    if (value >= 1) {
        // The first time the curve reaches its end, for curves that get there early (zero).
        return Evaluate(ease, 0) >= 1 ? 0 : 1;
    }
    // The curve starts at or below the value; find the first crossing by scanning for a bracket
    // (the overshooting curves dip and wave), then bisecting it.
    constexpr int kScanSteps = 256;
    double low = 0;
    double high = 1;
    for (int i = 1; i <= kScanSteps; ++i) {
        double t = static_cast<double>(i) / kScanSteps;
        // Always true by the last step, since Evaluate gives 1 at t = 1 and value is below 1 here.
        // For OutQuad and 0.75 it stops at i = 128, leaving the bracket 127/256 to 128/256.
        if (Evaluate(ease, t) >= value) {
            high = t;
            low = static_cast<double>(i - 1) / kScanSteps;
            break;
        }
    }
    // Throughout, the curve at high is at or above the value. Sixty halvings of a 1/256 bracket go
    // beyond what a double can tell apart near 1, so more would change nothing there.
    for (int i = 0; i < 60; ++i) {
        double middle = 0.5 * (low + high);
        if (Evaluate(ease, middle) >= value) {
            high = middle;
        } else {
            low = middle;
        }
    }
    // Returns high rather than the middle, so evaluating the result does not fall short of the
    // value.
    return high;
}

} // namespace tween
