#include "tween/ease.h"

namespace tween {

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
        if (Evaluate(ease, t) >= value) {
            high = t;
            low = static_cast<double>(i - 1) / kScanSteps;
            break;
        }
    }
    for (int i = 0; i < 60; ++i) {
        double middle = 0.5 * (low + high);
        if (Evaluate(ease, middle) >= value) {
            high = middle;
        } else {
            low = middle;
        }
    }
    return high;
}

} // namespace tween
