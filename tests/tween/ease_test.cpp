/*
 * Checks easing curves against tabled values and against their rules at the edges. Evaluate turns
 * a curve and a time from 0 to 1 into progress, and InverseEvaluate goes back from a progress
 * value to a time. The tests cover the standard curves, numbers without a standard curve, times
 * outside the range, and the round trip through both functions.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "tween/ease.h"

namespace {

using tween::Ease;

// Robert Penner's equations evaluated in their published (t, b, c, d) form by a separate
// script (b = 0, c = 1, d = 1), at t = 0.1, 0.3, 0.5, 0.7 and 0.9.
struct Row {
    Ease ease;
    // One value for each time in `ts` of the first test, in the same order. A longer row would
    // index past that array.
    std::vector<double> values;
};
// Progress may leave the range 0 to 1: OutBack is about 1.0877 at half time, and InBack is
// negative at 0.1. A value to check by hand is OutBounce at 0.3: 7.5625 * 0.3 * 0.3 = 0.680625.
const std::vector<Row> kPenner = {
    {Ease::Linear,
     {0.100000000000, 0.300000000000, 0.500000000000, 0.700000000000, 0.900000000000}},
    {Ease::InSine,
     {0.012311659405, 0.108993475812, 0.292893218813, 0.546009500260, 0.843565534960}},
    {Ease::OutSine,
     {0.156434465040, 0.453990499740, 0.707106781187, 0.891006524188, 0.987688340595}},
    {Ease::InOutSine,
     {0.024471741852, 0.206107373854, 0.500000000000, 0.793892626146, 0.975528258148}},
    {Ease::InQuad,
     {0.010000000000, 0.090000000000, 0.250000000000, 0.490000000000, 0.810000000000}},
    {Ease::OutQuad,
     {0.190000000000, 0.510000000000, 0.750000000000, 0.910000000000, 0.990000000000}},
    {Ease::InOutQuad,
     {0.020000000000, 0.180000000000, 0.500000000000, 0.820000000000, 0.980000000000}},
    {Ease::InCubic,
     {0.001000000000, 0.027000000000, 0.125000000000, 0.343000000000, 0.729000000000}},
    {Ease::OutCubic,
     {0.271000000000, 0.657000000000, 0.875000000000, 0.973000000000, 0.999000000000}},
    {Ease::InOutCubic,
     {0.004000000000, 0.108000000000, 0.500000000000, 0.892000000000, 0.996000000000}},
    {Ease::InQuart,
     {0.000100000000, 0.008100000000, 0.062500000000, 0.240100000000, 0.656100000000}},
    {Ease::OutQuart,
     {0.343900000000, 0.759900000000, 0.937500000000, 0.991900000000, 0.999900000000}},
    {Ease::InOutQuart,
     {0.000800000000, 0.064800000000, 0.500000000000, 0.935200000000, 0.999200000000}},
    {Ease::InQuint,
     {0.000010000000, 0.002430000000, 0.031250000000, 0.168070000000, 0.590490000000}},
    {Ease::OutQuint,
     {0.409510000000, 0.831930000000, 0.968750000000, 0.997570000000, 0.999990000000}},
    {Ease::InOutQuint,
     {0.000160000000, 0.038880000000, 0.500000000000, 0.961120000000, 0.999840000000}},
    {Ease::InExpo,
     {0.001953125000, 0.007812500000, 0.031250000000, 0.125000000000, 0.500000000000}},
    {Ease::OutExpo,
     {0.500000000000, 0.875000000000, 0.968750000000, 0.992187500000, 0.998046875000}},
    {Ease::InOutExpo,
     {0.001953125000, 0.031250000000, 0.500000000000, 0.968750000000, 0.998046875000}},
    {Ease::InCirc,
     {0.005012562893, 0.046060798583, 0.133974596216, 0.285857157146, 0.564110105646}},
    {Ease::OutCirc,
     {0.435889894354, 0.714142842854, 0.866025403784, 0.953939201417, 0.994987437107}},
    {Ease::InOutCirc,
     {0.010102051443, 0.100000000000, 0.500000000000, 0.900000000000, 0.989897948557}},
    {Ease::InElastic,
     {0.001953125000, -0.003906250000, -0.015625000000, 0.125000000000, -0.250000000000}},
    {Ease::OutElastic,
     {1.250000000000, 0.875000000000, 1.015625000000, 1.003906250000, 0.998046875000}},
    {Ease::InOutElastic,
     {0.000339156597, 0.023938888847, 0.500000000000, 0.976061111153, 0.999660843403}},
    {Ease::InBack,
     {-0.014314220000, -0.080199540000, -0.087697500000, 0.092867740000, 0.591172020000}},
    {Ease::OutBack,
     {0.408827980000, 0.907132260000, 1.087697500000, 1.080199540000, 1.014314220000}},
    {Ease::InOutBack,
     {-0.037518552000, -0.078833484000, 0.500000000000, 1.078833484000, 1.037518552000}},
    {Ease::InBounce,
     {0.011875000000, 0.069375000000, 0.234375000000, 0.319375000000, 0.924375000000}},
    {Ease::OutBounce,
     {0.075625000000, 0.680625000000, 0.765625000000, 0.930625000000, 0.988125000000}},
    {Ease::InOutBounce,
     {0.030000000000, 0.045000000000, 0.500000000000, 0.955000000000, 0.970000000000}},
};

TEST(Ease, TheStandardCurvesMatchPennersEquations) {
    const double ts[] = {0.1, 0.3, 0.5, 0.7, 0.9};
    for (const Row& row : kPenner) {
        for (size_t i = 0; i < row.values.size(); ++i) {
            // The table is rounded to 12 decimals, an error of at most 5e-13, so 1e-9 leaves room
            // for rounding in the computation but hardly for a different formula.
            EXPECT_NEAR(tween::Evaluate(row.ease, ts[i]), row.values[i], 1e-9)
                << "ease " << static_cast<int>(row.ease) << " at " << ts[i];
        }
        // The ends are checked apart because some formulas miss them. InExpo as 2^(10(t - 1))
        // gives about 0.00098 at time 0, where exactly 0 is expected. OutExpo falls short of 1 by
        // the same amount, far more than the 1e-12 allowed for rounding.
        EXPECT_EQ(tween::Evaluate(row.ease, 0), 0) << static_cast<int>(row.ease);
        EXPECT_NEAR(tween::Evaluate(row.ease, 1), 1, 1e-12) << static_cast<int>(row.ease);
    }
}

TEST(Ease, EveryOtherNumberHasADefinedCurve) {
    struct Case {
        int number;
        double at;
        double expected;
    };
    // OutQuad at 0.5 is 0.5 * (2 - 0.5) = 0.75. Number 32 already gives 1 at time 0, where the
    // standard curves give 0. The linear cases return the time itself.
    for (Case c : {Case{0, 0.5, 0.75}, // Unset: the default OutQuad
                   Case{32, 0.0, 1.0}, // InternalZero: the end at once
                   Case{32, 0.5, 1.0}, //
                   Case{33, 0.3, 0.3}, // InternalCustom without a curve: linear
                   Case{-4, 0.3, 0.3}, // outside the table: linear
                   Case{99, 0.7, 0.7}}) {
        EXPECT_DOUBLE_EQ(tween::Evaluate(static_cast<Ease>(c.number), c.at), c.expected)
            << c.number;
    }
}

TEST(Ease, TimeOutsideTheCurveIsClamped) {
    // Without clamping, OutQuad's t * (2 - t) would give -3 at time -1 and 0 at time 2.
    EXPECT_EQ(tween::Evaluate(Ease::OutQuad, -1), 0);
    EXPECT_EQ(tween::Evaluate(Ease::OutQuad, 2), 1);
}

TEST(Ease, InverseFindsTheFirstTimeTheCurveReachesAValue) {
    for (Ease ease :
         {Ease::Linear, Ease::OutQuad, Ease::InOutCubic, Ease::InExpo, Ease::OutBounce}) {
        for (double value : {0.1, 0.5, 0.9}) {
            double t = tween::InverseEvaluate(ease, value);
            // The check goes through Evaluate, so a steep curve asks for a more exact time. InExpo
            // rises at a slope of about 6.2 where it reaches 0.9, so the time may be off by only
            // about 1.6e-10 there.
            EXPECT_NEAR(tween::Evaluate(ease, t), value, 1e-9) << static_cast<int>(ease);
        }
    }
    // OutBack passes 0.5 once on its way up, long before it comes back from the overshoot.
    double t = tween::InverseEvaluate(Ease::OutBack, 0.5);
    // OutBack is about 0.41 at time 0.1 and 0.71 at 0.2, so it crosses 0.5 between them.
    EXPECT_LT(t, 0.2);
    EXPECT_NEAR(tween::Evaluate(Ease::OutBack, t), 0.5, 1e-9);
}

} // namespace
