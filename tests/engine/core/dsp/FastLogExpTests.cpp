#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/dsp/FastLogExp.h"

namespace {

float Lane0(__m128 v)
{
    return _mm_cvtss_f32(v);
}

} // namespace

// log2 over levels from the detector's floor to far above full scale, densely over one
// octave and at every octave from 2^-40 to 2^40: within 1.3e-6 of the library's, plus
// half a unit in the last place of the float result.
TEST(FastLogExp, Log2AgreesWithTheLibrary)
{
    double worst = 0;
    auto check = [&](float x) {
        const double ref = std::log2(double(x));
        const double err = std::fabs(double(Lane0(FastLog2(_mm_set1_ps(x)))) - ref);
        worst = std::max(worst, err / (1.3e-6 + 6e-8 * std::fabs(ref)));
    };
    for (int i = 0; i < 100000; ++i)
        check(1.0f + float(i) / 100000.0f);
    for (int e = -40; e <= 40; ++e)
        for (float m : {1.0f, 1.1f, 1.5f, 1.999f})
            check(std::ldexp(m, e));
    check(1e-8f);
    EXPECT_LT(worst, 1.0);
    // The four lanes are independent.
    const __m128 v = FastLog2(_mm_setr_ps(1.0f, 2.0f, 0.5f, 1024.0f));
    alignas(16) float y[4];
    _mm_store_ps(y, v);
    EXPECT_NEAR(0.0, y[0], 1.5e-6);
    EXPECT_NEAR(1.0, y[1], 1.5e-6);
    EXPECT_NEAR(-1.0, y[2], 1.5e-6);
    EXPECT_NEAR(10.0, y[3], 1.5e-6);
}

// 2^y over the whole range the gain computer uses: within 5e-7 relative, and exact
// powers of two at the integers.
TEST(FastLogExp, Exp2AgreesWithTheLibrary)
{
    double worst = 0;
    for (int i = 0; i <= 253000; ++i) {
        const float y = -126.0f + float(i) / 1000.0f;
        const double ref = std::exp2(double(y));
        worst = std::max(worst, std::fabs(double(Lane0(FastExp2(_mm_set1_ps(y)))) - ref) / ref);
    }
    EXPECT_LT(worst, 5e-7);
    // A gain computer at rest (exponent 0) gives exactly unity.
    for (int n : {-126, -20, -1, 0, 1, 30, 127})
        EXPECT_EQ(std::ldexp(1.0f, n), Lane0(FastExp2(_mm_set1_ps(float(n))))) << n;
}

// The natural-log forms: ln within 1.1e-6; exp within 5e-7 relative plus what rounding
// the argument to base 2 costs (1.2e-7 relative per neper), from -80 to +80 nepers.
TEST(FastLogExp, NaturalFormsAgreeWithTheLibrary)
{
    double logWorst = 0, expWorst = 0;
    for (int i = 1; i <= 20000; ++i) {
        const float x = float(i) * 1e-4f;
        logWorst =
            std::max(logWorst, std::fabs(double(Lane0(FastLog(_mm_set1_ps(x)))) - std::log(double(x))));
        const float g = -80.0f + float(i) * 0.008f;
        const double ref = std::exp(double(g));
        const double err = std::fabs(double(Lane0(FastExp(_mm_set1_ps(g)))) - ref) / ref;
        expWorst = std::max(expWorst, err / (5e-7 + 1.2e-7 * std::fabs(g)));
    }
    EXPECT_LT(logWorst, 1.1e-6);
    EXPECT_LT(expWorst, 1.0);
}
