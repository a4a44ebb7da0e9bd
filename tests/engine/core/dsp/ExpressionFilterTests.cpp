// The Dynamic Expression Filter on voice records of our own: the coefficient target of
// each instance (transposition, controller glide, controller mode), the SSE2 kernels
// against their plain reference (to the bit, block after block), and the filter's
// response measured from what it outputs for sine input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/dsp/ExpressionFilter.h"

namespace {

constexpr float kN[4] = {1.0f, 0.3203125f, 0.6953125f, 1.0f};
constexpr double kTwoPi = 6.283185307179586;

struct tVoiceSetup
{
    std::unique_ptr<tVoiceRecord> v = std::make_unique<tVoiceRecord>();
    tParamBlock params{};
    tDimRegionRecord dr{};
    uint8_t channelBlock[kChannelBlockBytes] = {};

    tVoiceSetup()
    {
        memset(v.get(), 0, sizeof(tVoiceRecord));
        params.dwSampleRate = 44100;
        dr.pParams = &params;
        v->pDimRegion = &dr;
        v->pChannelBlock = channelBlock;
        v->fBpHigh = 2.0f;
        v->fBpLow = 0.5f;
        for (int g = 0; g < 2; ++g) {
            v->fFilterState[16 * g + 0] = 1.0f;
            v->fFilterState[16 * g + 1] = 0.55f;
        }
        for (int i = 0; i < 28; ++i)
            v->fExpression[i] = 0.2f + 0.025f * float(i);
        memcpy(ExpressionState(v.get(), 0)->vCoef, kN, sizeof(kN));
        memcpy(ExpressionState(v.get(), 1)->vCoef, kN, sizeof(kN));
    }
    tChannelRows& Rows() { return *reinterpret_cast<tChannelRows*>(channelBlock); }
    // A copy that shares nothing with this one.
    tVoiceSetup(const tVoiceSetup& o) : params(o.params), dr(o.dr)
    {
        memcpy(v.get(), o.v.get(), sizeof(tVoiceRecord));
        memcpy(channelBlock, o.channelBlock, sizeof(channelBlock));
        dr.pParams = &params;
        v->pDimRegion = &dr;
        v->pChannelBlock = channelBlock;
    }
};

std::vector<uint32_t> Bits(const float* f, size_t n)
{
    std::vector<uint32_t> bits(n);
    memcpy(bits.data(), f, n * sizeof(float));
    return bits;
}

void ExpectVector(const float* want, const float* got)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(want[i], got[i]) << "lane " << i;
}

TEST(ExpressionFilter, TransposingTargetsOfInstanceA)
{
    tVoiceSetup s;
    float t[4];
    s.v->dwPhaseInc = 8191; // x 44100 / 44100 + 1: a ratio of exactly 1
    ExpressionTargetA(s.v.get(), t);
    ExpectVector(kN, t);
    // An octave up with the upper breakpoint at an octave: the second up set.
    s.v->dwPhaseInc = 16383;
    ExpressionTargetA(s.v.get(), t);
    ExpectVector(s.v->fExpression + 4, t);
    // An octave down, the lower breakpoint at an octave: the second down set.
    s.v->dwPhaseInc = 4095;
    ExpressionTargetA(s.v.get(), t);
    ExpectVector(s.v->fExpression + 12, t);
    // A third of an octave up: the first up set.
    s.v->dwPhaseInc = 0x2851 - 1;
    ExpressionTargetA(s.v.get(), t);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(s.v->fExpression[i], t[i], 1e-3f);
    // Breakpoints on the third (equal ends) give the far set, never a division by zero.
    s.v->fBpHigh = 1.2598877f;
    s.v->dwPhaseInc = 0x2860;
    ExpressionTargetA(s.v.get(), t);
    for (float f : t)
        EXPECT_TRUE(std::isfinite(f));
    // A zero wave rate is taken as 48000.
    s.params.dwSampleRate = 0;
    s.v->dwPhaseInc = 8915;
    s.v->fBpHigh = 2.0f;
    ExpressionTargetA(s.v.get(), t);
    tExpressionGlide g;
    memcpy(&g, s.v->bFilterVectors, sizeof(g));
    EXPECT_EQ(44100u * 8915u / 48000u + 1, g.dwDefIndexA);
}

TEST(ExpressionFilter, ControllerModeReadsFourControllerRows)
{
    tVoiceSetup s;
    s.v->dwExpressionFlags = 0x8;
    s.v->wChannel = 5;
    const uint8_t rows[4] = {127, 63, 0, 127};
    for (int i = 0; i < 4; ++i)
        s.Rows().bGeneral1[i][5] = rows[i];
    float a[4], b[4];
    ExpressionTargetA(s.v.get(), a);
    ExpressionTargetB(s.v.get(), b);
    const float wantA[4] = {1.0f, 0.5f, 1.0f / 128.0f, 4.9375f};
    ExpectVector(wantA, a);
    EXPECT_FLOAT_EQ(7.3f, b[3]);
    s.Rows().bGeneral1[3][5] = 63;
    ExpressionTargetA(s.v.get(), a);
    ExpressionTargetB(s.v.get(), b);
    EXPECT_FLOAT_EQ(1.0f, a[3]);
    EXPECT_FLOAT_EQ(1.0f, b[3]);
}

TEST(ExpressionFilter, ControllerTargetGlidesOverSixtyFourBlocksThenSnaps)
{
    tVoiceSetup s;
    s.v->dwDefGlideTarget = s.v->dwDefGlideLast = s.v->dwDefGlideNow = 8192;
    float t[4];
    ExpressionTargetB(s.v.get(), t);
    ExpectVector(s.v->fExpression + 20, t); // the middle set at 8192
    s.v->dwDefGlideTarget = 127 * 128;
    std::vector<uint32_t> track;
    for (int block = 0; block < 70; ++block) {
        ExpressionTargetB(s.v.get(), t);
        track.push_back(s.v->dwDefGlideNow);
    }
    const uint32_t step = (127 * 128 - 8192) >> 6;
    for (uint32_t b = 0; b < 64; ++b)
        EXPECT_EQ(8192 + (b + 1) * step, track[b]) << b;
    EXPECT_EQ(127u * 128u, track[64]);
    EXPECT_EQ(127u * 128u, track[69]);
    // 16256 lies short of 16384, where the high set would be reached.
    const float r = 16256.0f / 8192.0f;
    for (int i = 0; i < 4; ++i) {
        const float mid = s.v->fExpression[20 + i], high = s.v->fExpression[16 + i];
        EXPECT_FLOAT_EQ(mid + (high - mid) * (r - 1.0f), t[i]);
    }
}

// Block after block, with targets that move, both forms give the same bits.
TEST(ExpressionFilter, Sse2AgreesWithTheReference)
{
    struct
    {
        const char* name;
        uint32_t flags;
    } cases[] = {{"A", kExprFilterA},
                 {"B", kExprFilterB},
                 {"A and B", kExprFilterA | kExprFilterB},
                 {"controllers", kExprFilterA | kExprFilterB | 0x8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tVoiceSetup fast;
        fast.v->dwExpressionFlags = c.flags;
        fast.v->dwPhaseInc = 9000;
        fast.v->dwDefGlideTarget = 3000;
        tVoiceSetup plain(fast);
        uint32_t noise = 12345;
        for (int block = 0; block < 300; ++block) {
            int32_t a[32], b[32];
            for (int i = 0; i < 32; ++i) {
                noise = noise * 1664525u + 1013904223u;
                const double phase = kTwoPi * 0.013 * (block * 32 + i);
                a[i] = b[i] = int32_t(std::sin(phase) * 2e8) + int32_t(noise >> 12) - (1 << 19);
            }
            for (tVoiceSetup* s : {&fast, &plain}) {
                s->v->dwPhaseInc = 6000 + 37 * uint32_t(block % 200);
                s->v->dwDefGlideTarget = uint32_t(block / 50) * 3000;
                s->Rows().bGeneral1[block % 4][0] = uint8_t(block % 128);
            }
            if (c.flags & kExprFilterA) {
                ExpressionFilterA(fast.v.get(), a);
                ExpressionFilterAReference(plain.v.get(), b);
            }
            if (c.flags & kExprFilterB) {
                ExpressionFilterB(fast.v.get(), a);
                ExpressionFilterBReference(plain.v.get(), b);
            }
            ASSERT_EQ(0, memcmp(a, b, sizeof(a))) << "block " << block;
        }
        EXPECT_EQ(0, memcmp(fast.v->bWorkArea, plain.v->bWorkArea, sizeof(plain.v->bWorkArea)));
        EXPECT_EQ(Bits(fast.v->fFilterState, 40), Bits(plain.v->fFilterState, 40));
    }
}

// Amplitude of the component at `cycles` per sample and the largest distance of the
// output from that one sine, over samples [from, y.size()).
struct tSineFit
{
    double amplitude, worst;
};
tSineFit FitSine(const std::vector<double>& y, size_t from, double cycles)
{
    double sc = 0, cc = 0, ss = 0, cs = 0, sn = 0;
    for (size_t i = from; i < y.size(); ++i) {
        const double s = std::sin(kTwoPi * cycles * double(i)), c = std::cos(kTwoPi * cycles * double(i));
        sc += y[i] * s;
        cs += y[i] * c;
        ss += s * s;
        cc += c * c;
        sn += s * c;
    }
    const double det = ss * cc - sn * sn;
    const double a = (sc * cc - cs * sn) / det, b = (cs * ss - sc * sn) / det;
    double worst = 0;
    for (size_t i = from; i < y.size(); ++i) {
        const double fit =
            a * std::sin(kTwoPi * cycles * double(i)) + b * std::cos(kTwoPi * cycles * double(i));
        worst = std::max(worst, std::fabs(y[i] - fit));
    }
    return {std::hypot(a, b), worst};
}

// A sine through instance A in controller mode (fixed coefficients): the output,
// in units of the input's full scale.
std::vector<double> Through(const uint8_t rows[4], double cycles, int blocks)
{
    tVoiceSetup s;
    s.v->dwExpressionFlags = kExprFilterA | 0x8;
    for (int i = 0; i < 4; ++i)
        s.Rows().bGeneral1[i][0] = rows[i];
    std::vector<double> out;
    for (int block = 0; block < blocks; ++block) {
        int32_t x[32];
        for (int i = 0; i < 32; ++i)
            x[i] = int32_t(std::lround(std::sin(kTwoPi * cycles * (block * 32 + i)) * 0.1 * 268435456.0));
        ExpressionFilterA(s.v.get(), x);
        for (int32_t v : x)
            out.push_back(double(v) / 268435456.0);
    }
    return out;
}

TEST(ExpressionFilter, ResponseMeasuredFromTheOutput)
{
    const double cycles[] = {100.0 / 44100.0, 1000.0 / 44100.0, 5000.0 / 44100.0};
    const uint8_t unit[4] = {100, 40, 90, 63};  // C3 = 1.0
    const uint8_t loud[4] = {100, 40, 90, 127}; // C3 = 4.9375
    const uint8_t other[4] = {20, 110, 30, 63};
    for (double f : cycles) {
        SCOPED_TRACE(f * 44100.0);
        const std::vector<double> a = Through(unit, f, 400);
        const std::vector<double> b = Through(loud, f, 400);
        const std::vector<double> c = Through(other, f, 400);
        const size_t from = 200 * 32; // settled
        const tSineFit fa = FitSine(a, from, f), fb = FitSine(b, from, f), fc = FitSine(c, from, f);
        // A linear filter: a sine in gives the one sine out, and its level follows C3.
        EXPECT_GT(fa.amplitude, 1e-4);
        EXPECT_LT(fa.worst, 1e-3 * fa.amplitude + 1e-7);
        EXPECT_NEAR(4.9375, fb.amplitude / fa.amplitude, 4.9375 * 1e-3);
        // Other coefficients shape it otherwise.
        EXPECT_GT(std::fabs(fc.amplitude / fa.amplitude - 1.0), 0.01);
        for (double v : b)
            ASSERT_TRUE(std::isfinite(v));
    }
}

// The first samples of instance A's impulse response in controller mode, against the
// filter's equations worked sample by sample in double precision: the coefficients ramp
// from the neutral set to the controllers' over the first block, then hold. A slip in
// any section (a pole, the echo, the all-pass chain, the input scale) moves them.
TEST(ExpressionFilter, ImpulseResponseFollowsTheFilterEquations)
{
    const uint8_t rows[4] = {100, 40, 90, 63};
    const double target[4] = {101.0 / 128, 41.0 / 128, 91.0 / 128, 1.0};
    constexpr double kIn = 0.1, kL[4] = {0.9999, 0.9999, 0, 0}, kM[4] = {1, 1, 0, 0};
    constexpr double kA1 = 0.84375, kA2 = 0.6875;
    constexpr int kBlocks = 3;

    // The equations.
    struct tLanes
    {
        double l[4] = {0, 0, 0, 0};
    };
    tLanes pole1, pole3, pole4, echo, ap1, ap2, apOut, c;
    for (int i = 0; i < 4; ++i)
        c.l[i] = kN[i];
    double y = 0;
    std::vector<double> want;
    for (int n = 0; n < 32 * kBlocks; ++n) {
        const double x = n == 0 ? kIn : 0.0;
        tLanes g, r, in, diff, p1, p2, p3, p4, p5, e, out, a, u, w;
        for (int i = 0; i < 4; ++i)
            if (n < 32)
                c.l[i] += (target[i] - kN[i]) / 32;
        g.l[0] = c.l[0];
        g.l[1] = 0.55;
        for (int i = 0; i < 4; ++i)
            r.l[i] = c.l[(i + 1) % 4];
        in.l[0] = x * c.l[3];
        in.l[1] = in.l[2] = in.l[3] = y;
        for (int i = 0; i < 4; ++i) {
            diff.l[i] = in.l[i] - pole1.l[i];
            p1.l[i] = (in.l[i] - pole1.l[i]) * g.l[i] + pole1.l[i] * kL[i];
            p2.l[i] = (p1.l[i] - pole3.l[i]) * r.l[i] + pole3.l[i] * kL[i];
            p3.l[i] = (p2.l[i] - pole4.l[i]) * g.l[i] + pole4.l[i] * kL[i];
            p4.l[i] = (p3.l[i] - in.l[i]) * g.l[i] + in.l[i] * kL[i];
            p5.l[i] = (p4.l[i] - diff.l[i]) * r.l[i] + diff.l[i] * kL[i];
            e.l[i] = p5.l[i] * kM[i];
            out.l[i] = (e.l[i] - in.l[i]) + (echo.l[i] - in.l[i]);
        }
        pole1 = p1;
        pole3 = p4;
        pole4 = p5;
        echo = e;
        y = out.l[0];
        a.l[0] = out.l[1];
        for (int i = 1; i < 4; ++i)
            a.l[i] = apOut.l[i - 1];
        for (int i = 0; i < 4; ++i) {
            u.l[i] = a.l[i] + kA1 * ap1.l[i] - kA2 * ap2.l[i];
            w.l[i] = kA2 * u.l[i] - kA1 * ap1.l[i] + ap2.l[i];
        }
        ap2 = ap1;
        ap1 = u;
        apOut = w;
        want.push_back(w.l[3]);
    }

    // The kernel.
    tVoiceSetup s;
    s.v->dwExpressionFlags = kExprFilterA | 0x8;
    for (int i = 0; i < 4; ++i)
        s.Rows().bGeneral1[i][0] = rows[i];
    std::vector<double> got;
    for (int block = 0; block < kBlocks; ++block) {
        int32_t x[32] = {};
        if (block == 0)
            x[0] = int32_t(std::lround(kIn * 268435456.0));
        ExpressionFilterA(s.v.get(), x);
        for (int32_t v : x)
            got.push_back(double(v) / 268435456.0);
    }
    double peak = 0;
    for (double v : want)
        peak = std::max(peak, std::fabs(v));
    ASSERT_GT(peak, 1e-3);
    for (size_t n = 0; n < want.size(); ++n)
        ASSERT_NEAR(want[n], got[n], 1e-4 * peak + 1e-8) << "sample " << n;
}

} // namespace
