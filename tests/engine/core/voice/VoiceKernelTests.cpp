#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "engine/core/dsp/InterpTables.h"
#include "engine/core/dsp/VoiceKernelLanes.h"
#include "utils/SimdLevel.h"
#include "tests/engine/core/voice/VoiceFixture.h"
#include "tests/support/ShiftedStack.h"

namespace {

TEST(InterpTables, RowsFollowTheirCutoffs)
{
    struct tCase
    {
        int table;
        uint32_t row;
        int16_t taps[8];
        int tolerance;
    };
    const tCase cases[] = {
        {kInterpA, 0, {0, 0, 0, 32756, 0, 0, 0, 0}, 0},
        {kInterpA, 512, {-291, 1537, -5017, 20142, 20142, -5017, 1537, -291}, 80},
        {kInterpB, 0, {729, -2744, 5349, 26294, 5349, -2744, 729, -79}, 120},
        {kInterpC, 0, {606, 3280, 7371, 9432, 7371, 3280, 606, 0}, 120},
        {kInterpC, 512, {136, 1637, 5334, 8877, 8877, 5334, 1637, 136}, 150},
    };
    for (const tCase& c : cases) {
        const int16_t* row = InterpRow16(c.table, c.row);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(row) % 16);
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR(c.taps[k], row[k], c.tolerance) << c.table << "/" << c.row << " tap " << k;
    }
    const float* f = InterpTableFloat();
    EXPECT_NEAR(0.99969f, f[3], 1e-5f);
    const float half[8] = {-0.00890f, 0.04692f,  -0.15314f, 0.61472f,
                           0.61472f,  -0.15314f, 0.04692f,  -0.00890f};
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(half[k], f[2048 * 8 + k], 0.003f) << k;

    // Table choice by increment.
    const uint32_t incs[] = {0x2FFF, 0x3000, 0x40FF, 0x4100};
    const int chosen[] = {kInterpA, kInterpB, kInterpB, kInterpC};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(chosen[i], ChooseInterpTable(incs[i])) << std::hex << incs[i];
}

// At the sample's own speed a voice reproduces its samples three samples late, scaled by
// the centre tap and the gain; a full-scale sample at full gain lands at 2^28.
TEST(VoiceKernel, UnityRatioReproducesTheSamplesWithThreeSamplesDelay)
{
    tVoiceRig rig;
    const std::vector<int16_t> s = Sine16(4096, 50.0, 32767);
    rig.Samples16(s);
    const std::vector<int32_t> out = rig.Render(64);
    for (size_t n = 0; n < out.size(); ++n) {
        const int32_t sum = int32_t(s[n + 3]) * kInterpUnity16;
        const int32_t expect = (int32_t(int16_t(uint32_t(sum) >> 16)) * 0x7FFF) >> 1;
        ASSERT_EQ(expect, out[n]) << n;
        ASSERT_NEAR(double(s[n + 3]) * (1 << 13), double(out[n]), 2.0e-3 * (1 << 28)) << n;
    }
    EXPECT_EQ(64u * 32u * kPhaseOne, rig.v.dwPhase);
}

TEST(VoiceKernel, PitchRatioGivesTheExpectedFrequencyAndLevel)
{
    struct tCase
    {
        uint32_t inc;
        double tolerance;
    };
    const tCase cases[] = {{6144, 0.01}, {0x3400, 0.02}, {0x4000, 0.05}, {0x5000, 0.06}};
    const double period = 64.0;
    const double amp = 20000;
    for (const tCase& c : cases) {
        tVoiceRig rig;
        rig.Samples16(Sine16(24576, period, amp));
        rig.v.dwPitchRate = c.inc;
        const std::vector<int32_t> out = rig.Render(256);
        const double ratio = double(c.inc) / kPhaseOne;
        const double level = amp * (1 << 13);
        EXPECT_NEAR(level, ToneAmplitude(out, 64, ratio / period), c.tolerance * level) << c.inc;
        EXPECT_LT(ToneAmplitude(out, 64, 1.0 / period), 0.02 * level) << c.inc;
    }
}

TEST(VoiceKernel, FloatUnityRatioLandsAtStripScale)
{
    tVoiceRig rig;
    std::vector<float> s(2048);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = float(0.9 * std::sin(2 * M_PI * double(i) / 40.0));
    rig.SamplesFloat(s);
    const std::vector<int32_t> out = rig.Render(16);
    for (size_t n = 0; n < out.size(); ++n)
        ASSERT_NEAR(s[n + 3] * 0.99969 * double(0x7FFF0000) / 8, out[n], 300.0) << n;
}

// The vector kernel and the plain one agree to the bit on every path.
TEST(VoiceKernel, VectorKernelMatchesThePlainOne)
{
    struct tCase
    {
        uint32_t flags2;
        uint32_t mode;
        uint32_t inc;
        uint32_t expr;
        uint16_t damping = 0x3000;
        int quieter = 0; // the samples shifted down by this many bits
    };
    const tCase cases[] = {
        // Resonant panned one-stage voices, loud and quiet: the vector kernel takes the
        // gain and pan products in one pass only while no doubling can saturate, and the
        // separate passes otherwise; the bits must not tell the two apart.
        {kVf2Filter | kVf2LowPass, kRenderModePanned, 8192, 0, 0x0100},
        {kVf2Filter | kVf2BandPass, kRenderModePanned, 3000, 0, 0x0080},
        {kVf2Filter | kVf2HighPass, kRenderModePanned, 12000, 0, 0x0200},
        {kVf2Filter | kVf2LowPass, kRenderModePanned, 8192, 0, 0x0100, 5},
        {0, kRenderModeSingle, 8192, 0},
        {0, kRenderModePanned, 11000, 0},
        {0, kRenderModeSingle, 0x4800, 0},
        {kVf2Filter | kVf2LowPass, kRenderModeSingle, 7000, 0},
        {kVf2Filter | kVf2BandPass, kRenderModePanned, 9000, 0},
        {kVf2Filter | kVf2HighPass, kRenderModeSingle, 0x3100, 0},
        {kVf2Filter | kVf2BandReject, kRenderModePanned, 8192, 0},
        {kVf2Filter | kVf2LowPass | kVf2TwoStage, kRenderModeSingle, 8192, 0},
        {kVf2Filter | kVf2TwoStage, kRenderModePanned, 6000, 0},
        {kVf2Starved, kRenderModeSingle, 8192, 0},
        {kVf2Float, kRenderModeSingle, 8192, 0},
        {kVf2Float, kRenderModePanned, 12345, 0},
        {kVf2Float | kVf2Filter | kVf2LowPass, kRenderModeSingle, 9000, 0},
        {kVf2Float | kVf2Filter | kVf2HighPass, kRenderModePanned, 7000, 0},
        {kVf2Float | kVf2Filter | kVf2LowPass | kVf2TwoStage, kRenderModePanned, 8192, 0},
        {kVf2Float, kRenderModeSingle, 8192, kExprFilterA},
    };
    std::mt19937 rng(7);
    for (const tCase& c : cases) {
        std::unique_ptr<tVoiceRig> a(new tVoiceRig), b(new tVoiceRig);
        std::vector<int16_t> s16(4096);
        std::vector<float> sf(4096);
        for (size_t i = 0; i < s16.size(); ++i) {
            s16[i] = int16_t(int16_t(rng()) >> c.quieter);
            sf[i] = float(int16_t(rng())) / 32768.0f;
        }
        for (tVoiceRig* r : {a.get(), b.get()}) {
            if (c.flags2 & kVf2Float)
                r->SamplesFloat(sf);
            else
                r->Samples16(s16);
            r->v.dwVoiceFlags2 |= c.flags2;
            r->v.dwExpressionFlags = c.expr;
            r->v.dwPitchRate = c.inc;
            r->v.dwPhase = 0x1234;
            r->v.lEg1Gain = 0x60000000;
            r->v.lEg1GainStep = 0x10000;
            r->v.lEg2Gain = 0x30000000;
            r->v.lEg2GainStep = 0x8000;
            r->v.wDamping = c.damping;
            r->v.wPanLeftNow = 20000;
            r->v.wPanRightNow = 12000;
            r->v.fSampleScale = (c.flags2 & kVf2Filter) || c.expr ? kFloatFilterScale : kFloatPanScale;
        }
        std::vector<int32_t> ra, rb;
        const std::vector<int32_t> la = a->Render(8, c.mode, false, &ra);
        const std::vector<int32_t> lb = b->Render(8, c.mode, true, &rb);
        EXPECT_EQ(la, lb) << std::hex << c.flags2;
        EXPECT_EQ(ra, rb) << std::hex << c.flags2;
        // The records agree from the kernel fields on (the sample buffers differ).
        EXPECT_EQ(a->v.pInterpTable, b->v.pInterpTable);
        const size_t from = offsetof(tVoiceRecord, lEndOffset);
        EXPECT_EQ(0, memcmp(reinterpret_cast<uint8_t*>(&a->v) + from,
                            reinterpret_cast<uint8_t*>(&b->v) + from, sizeof(tVoiceRecord) - from))
            << std::hex << c.flags2;
        bool any = false;
        for (int32_t x : la)
            any |= x != 0;
        EXPECT_TRUE(any) << std::hex << c.flags2;
    }
}

// Voices through the grouped kernel give, block by block, what each gives alone through
// the plain kernel: bus channels and records, to the bit, in every vector form (the
// SSE2 floor, and the AVX2 form where the processor runs it: its integer arithmetic is
// the floor's lane for lane, so the tolerance is none). The cases mix filter types and
// modes, an inverted right channel, unfiltered, two-stage and float voices beside
// filtered ones (those blocks are rendered one by one), damping that follows the
// cutoff, factors outside the lane products' range, and groups of two to eight voices.
class CGroupedKernelTest : public ::testing::TestWithParam<int>
{};

INSTANTIATE_TEST_SUITE_P(VectorForms, CGroupedKernelTest, ::testing::Values(int(kSimdSse2), int(kSimdAvx2)),
                         [](const ::testing::TestParamInfo<int>& form) {
                             return std::string(form.param == kSimdAvx2 ? "Avx2" : "Sse2");
                         });

TEST_P(CGroupedKernelTest, GroupedVoicesMatchEachVoiceAlone)
{
    const int level = GetParam();
    if (level == kSimdAvx2 && !CpuRunsAvx2Fma())
        GTEST_SKIP() << "this processor does not run AVX2 and FMA";
    tRegionStub region;
    region.view.bResonance = 90;
    struct tVoiceCase
    {
        uint32_t flags2;
        uint32_t mode;
        uint32_t inc;
        int32_t cutoff;
        uint16_t damping;
        int32_t gain = 0;     // the amplitude gain to start from, 0: by position
        uint16_t panLeft = 0; // the left pan factor, 0: by position
    };
    struct tCase
    {
        std::vector<tVoiceCase> voices;
        uint32_t regionFlags;
    };
    const uint32_t lp = kVf2Filter | kVf2LowPass, steady = kVf2SteadyDamping;
    const uint32_t bp = kVf2Filter | kVf2BandPass, hp = kVf2Filter | kVf2HighPass;
    const uint32_t br = kVf2Filter | kVf2BandReject;
    const tVoiceCase lowA{lp | steady, kRenderModeSingle, 8192, 0x30000000, 0x3000};
    const tVoiceCase lowB{lp, kRenderModePanned, 7000, 0x7FFF0000, 0x0400};
    const tVoiceCase lowC{lp | steady, kRenderModeSingle, 9100, 0x52000000, 0x1800};
    const tVoiceCase lowD{kVf2Filter, kRenderModePanned, 12000, 0x08000000, 0x6000};
    const tVoiceCase band{bp, kRenderModeSingle, 0x3100, 0x20000000, 0x7FFF};
    const tVoiceCase high{hp | steady, kRenderModeSingle, 0x4800, 0x10000000, 0x2000};
    const tVoiceCase highP{hp, kRenderModePanned, 5000, 0x7FFF0000, 0x0200};
    const tVoiceCase reject{br, kRenderModePanned, 8192, 0x60000000, 0x0100};
    const tVoiceCase plain{0, kRenderModeSingle, 8192, 0, 0};
    const tVoiceCase plainP{0, kRenderModePanned, 9000, 0, 0};
    const tVoiceCase twoStage{lp | kVf2TwoStage, kRenderModeSingle, 8192, 0x30000000, 0x3000};
    const tVoiceCase starved{lp | kVf2Starved, kRenderModeSingle, 8192, 0x30000000, 0x3000};
    const tVoiceCase floatBand{bp | kVf2Float, kRenderModeSingle, 8192, 0x30000000, 0x3000};
    // First in a group its cutoff rises past the top of the range and wraps; a damping
    // above 0x7FFF: factors the vector multiply of four voices does not take.
    const tVoiceCase rising{lp, kRenderModePanned, 8192, 0x7FF00000, 0x0400};
    const tVoiceCase heavy{lp | steady, kRenderModeSingle, 7000, 0x40000000, 0x9000};
    // A gain that falls through 0 within a block, and a pan factor above 0x7FFF.
    const tVoiceCase fading{lp | steady, kRenderModeSingle, 8192, 0x30000000, 0x3000, 0x00100000};
    const tVoiceCase wide{lp, kRenderModePanned, 9000, 0x52000000, 0x1800, 0, 0x9000};
    const tCase cases[] = {
        {{lowA, lowC}, 0},
        {{lowB, band}, 0},
        {{high, reject}, kRegionInvertRight},
        {{lowD, highP}, kRegionInvertRight},
        {{lowA, plain}, 0},
        {{plainP, lowA}, 0},
        {{twoStage, lowB}, kRegionInvertRight},
        {{starved, floatBand}, 0},
        {{lowA, lowB, lowC, lowD}, kRegionInvertRight}, // four low-passes together
        {{high, highP, high, highP}, kRegionInvertRight},
        {{lowA, band, lowC, reject}, 0}, // mixed types: two by two
        {{lowA, lowB, lowC}, 0},
        {{lowA, plain, lowB, lowC}, 0},
        {{twoStage, lowA, lowB, starved}, 0},
        {{rising, lowA, lowC, lowB}, 0},
        {{lowA, heavy, lowC, lowD}, kRegionInvertRight},
        {{fading, lowB, lowC, lowD}, kRegionInvertRight},
        {{lowA, lowB, wide, lowD}, 0},
        // Eight of one type fill the AVX2 form's lanes; fewer, or a type or factor that
        // differs, split the group.
        {{lowA, lowB, lowC, lowD, lowA, lowC, lowB, lowD}, kRegionInvertRight},
        {{high, highP, high, highP, highP, high, highP, high}, 0},
        {{lowA, lowB, lowC, lowD, lowB, lowA, heavy, lowC}, 0},
        {{rising, lowA, lowB, lowC, lowD, lowA, lowB, lowC}, kRegionInvertRight},
        {{lowA, lowB, lowC, lowD, band, lowA, lowB, lowC}, 0},
        {{lowA, lowB, lowC, lowD, lowA, plain, lowB, lowC}, 0},
        {{lowA, lowB, lowC, lowD, lowA, lowC}, 0},
        {{fading, lowB, lowC, lowD, lowA, lowB, wide, lowD}, kRegionInvertRight},
    };
    std::mt19937 rng(11);
    std::vector<int16_t> s16(4096);
    std::vector<float> sf(4096);
    for (size_t i = 0; i < s16.size(); ++i) {
        s16[i] = int16_t(rng());
        sf[i] = float(int16_t(rng())) / 32768.0f;
    }
    auto startOf = [](const tVoiceRecord& v) {
        return (v.dwVoiceFlags2 & kVf2Float) ? (v.dwPhase >> 11) & kOffsetMaskFloat
                                             : (v.dwPhase >> 12) & kOffsetMask16;
    };
    int caseNo = 0;
    for (const tCase& c : cases) {
        ++caseNo;
        region.view.dwFlags = c.regionFlags;
        const size_t n = c.voices.size();
        // grouped[k]: voice k rendered in the group; alone[k]: by itself, plain kernel.
        std::vector<std::unique_ptr<tVoiceRig>> grouped, alone;
        for (size_t k = 0; k < 2 * n; ++k) {
            std::unique_ptr<tVoiceRig> r(new tVoiceRig);
            r->ks.dwSimdLevel = uint32_t(level);
            const tVoiceCase& vc = c.voices[k % n];
            const int32_t m = int32_t(k % n);
            if (vc.flags2 & kVf2Float)
                r->SamplesFloat(sf);
            else
                r->Samples16(s16);
            r->v.pDimRegion = &region;
            r->v.dwVoiceFlags2 |= vc.flags2;
            r->v.dwPitchRate = vc.inc;
            r->v.dwPhase = 0x1234 + 0x2345 * uint32_t(m);
            r->v.lEg1Gain = vc.gain ? vc.gain : 0x60000000 + 0x04000000 * m;
            r->v.lEg1GainStep = (m & 1) ? -0x8000 : 0x10000;
            r->v.lEg2Gain = vc.cutoff;
            r->v.lEg2GainStep = (m & 1) ? 0x4000 : -0x2000;
            r->v.wDamping = vc.damping;
            r->v.wGainBase = 50000;
            r->v.wPanLeftNow = vc.panLeft ? vc.panLeft : uint16_t(20000 + 3000 * m);
            r->v.wPanRightNow = uint16_t(12000 - 1000 * m);
            r->v.fSampleScale = (vc.flags2 & kVf2Filter) ? kFloatFilterScale : kFloatPanScale;
            r->busPos = 384;
            (k < n ? grouped : alone).push_back(std::move(r));
        }
        for (uint32_t block = 0; block < 12; ++block) {
            tVoiceBlockJob jobs[kMaxHeldVoices];
            memset(jobs, 0xCC, sizeof(jobs));
            for (size_t k = 1; k < n; ++k) {
                jobs[k - 1].pVoice = &grouped[k]->v;
                jobs[k - 1].dwMode = c.voices[k].mode;
                jobs[k - 1].dwStart = startOf(grouped[k]->v);
                jobs[k - 1].dwPhase = grouped[k]->v.dwPhase;
            }
            uint32_t phase = grouped[0]->v.dwPhase;
            const uint32_t next = RenderVoiceGroup(&grouped[0]->ks, c.voices[0].mode, grouped[0]->busPos,
                                                   startOf(grouped[0]->v), &grouped[0]->v, grouped[0]->bus,
                                                   &phase, jobs, uint32_t(n - 1));
            for (size_t k = 1; k < n; ++k)
                EmitVoiceBlock(&jobs[k - 1].Out, grouped[k]->bus, grouped[k]->busPos, uint32_t(level));
            for (size_t k = 0; k < n; ++k) {
                tVoiceRig& r = *alone[k];
                uint32_t alonePhase = r.v.dwPhase;
                const uint32_t aloneNext = RenderVoiceReference(&r.ks, c.voices[k].mode, r.busPos,
                                                                startOf(r.v), &r.v, r.bus, &alonePhase);
                ASSERT_EQ(aloneNext, k ? jobs[k - 1].Out.dwNextOffset : next)
                    << caseNo << " voice " << k << " block " << block;
                ASSERT_EQ(alonePhase, k ? jobs[k - 1].Out.dwPhase : phase)
                    << caseNo << " voice " << k << " block " << block;
                ASSERT_EQ(0, memcmp(grouped[k]->bus, r.bus, sizeof(r.bus)))
                    << caseNo << " voice " << k << " block " << block;
                ASSERT_EQ(grouped[k]->v.pInterpTable, r.v.pInterpTable) << caseNo;
                const size_t from = offsetof(tVoiceRecord, lEndOffset);
                ASSERT_EQ(0, memcmp(reinterpret_cast<uint8_t*>(&grouped[k]->v) + from,
                                    reinterpret_cast<uint8_t*>(&r.v) + from, sizeof(tVoiceRecord) - from))
                    << caseNo << " voice " << k << " block " << block;
            }
        }
        // Every voice did sound.
        for (size_t k = 0; k < n; ++k) {
            bool any = false;
            for (uint32_t i = 0; i < kKernelBlock; ++i)
                any |= grouped[k]->Slot(0, i) != 0;
            EXPECT_TRUE(any) << caseNo << " voice " << k;
        }
    }
}

TEST(VoiceKernel, FilterSettlesOnDcByType)
{
    struct tCase
    {
        uint32_t type;
        bool passes;
    };
    const tCase cases[] = {
        {kVf2LowPass, true}, {kVf2BandPass, false}, {kVf2HighPass, false}, {kVf2BandReject, true}};
    for (const tCase& c : cases) {
        tVoiceRig rig;
        rig.Samples16(std::vector<int16_t>(64 * 200 + 64, 16000));
        rig.v.dwVoiceFlags2 = kVf2Filter | kVf2SteadyDamping | c.type;
        rig.v.lEg2Gain = 0x20000000;
        rig.v.wDamping = 0x4000;
        const std::vector<int32_t> out = rig.Render(200);
        const double input = double((16000 * kInterpUnity16) >> 3);
        const double level = 2.0 * input * 0x7FFF / 32768.0;
        EXPECT_NEAR(c.passes ? level : 0.0, double(out.back()), 0.01 * level) << std::hex << c.type;
    }
}

TEST(VoiceKernel, LowPassAndHighPassResponseAtAFewFrequencies)
{
    struct tCase
    {
        uint32_t type;
        double period;
        double gainLow;
        double gainHigh;
    };
    // Cutoff factor 0x2000 with damping 0x4000: the pass band is flat, a quarter of the
    // sample rate lies far into the stop band of the low-pass.
    const tCase cases[] = {
        {kVf2LowPass, 200.0, 0.95, 1.10},
        {kVf2LowPass, 4.0, 0.0, 0.05},
        {kVf2HighPass, 200.0, 0.0, 0.06},
        {kVf2HighPass, 4.0, 0.95, 1.20},
    };
    for (const tCase& c : cases) {
        tVoiceRig rig;
        rig.Samples16(Sine16(64 * 256 + 64, c.period, 16000));
        rig.v.dwVoiceFlags2 = kVf2Filter | kVf2SteadyDamping | c.type;
        rig.v.lEg2Gain = 0x20000000;
        rig.v.wDamping = 0x4000;
        const std::vector<int32_t> out = rig.Render(256);
        const double level = 2.0 * ((16000.0 * kInterpUnity16) / 8.0) * 0x7FFF / 32768.0;
        const double g = ToneAmplitude(out, 4096, 1.0 / c.period) / level;
        EXPECT_GE(g, c.gainLow) << c.type << " period " << c.period;
        EXPECT_LE(g, c.gainHigh) << c.type << " period " << c.period;
    }
}

// Many loud voices on one strip clip at full scale instead of wrapping round, on both
// kernels, at both ends, and in the inverted right channel.
TEST(VoiceKernel, LoudVoicesSaturateTheStripBus)
{
    tRegionStub region;
    region.view.dwFlags = kRegionInvertRight;
    struct tCase
    {
        uint32_t flags2;
        uint32_t mode;
        int sign;
    };
    const tCase cases[] = {{0, kRenderModeSingle, 1},
                           {0, kRenderModeSingle, -1},
                           {0, kRenderModePanned, 1},
                           {0, kRenderModePanned, -1},
                           {kVf2Filter | kVf2LowPass, kRenderModeSingle, 1},
                           {kVf2Filter | kVf2LowPass, kRenderModePanned, -1},
                           {kVf2Float, kRenderModeSingle, 1},
                           {kVf2Float, kRenderModePanned, -1}};
    for (bool reference : {false, true}) {
        for (const tCase& c : cases) {
            tVoiceRig rig;
            if (c.flags2 & kVf2Float)
                rig.SamplesFloat(std::vector<float>(256, float(c.sign)));
            else
                rig.Samples16(std::vector<int16_t>(256, int16_t(c.sign > 0 ? 32767 : -32768)));
            rig.v.dwVoiceFlags2 |= c.flags2;
            rig.v.pDimRegion = &region;
            rig.v.lEg2Gain = 0x40000000; // a damped low-pass: the step rises without ringing
            rig.v.wDamping = 0x7FFF;
            rig.v.wPanLeftNow = rig.v.wPanRightNow = 0x7FFF;
            for (int voice = 0; voice < 40; ++voice) {
                const tVoiceRecord saved = rig.v;
                uint32_t phase = 0;
                if (reference)
                    RenderVoiceReference(&rig.ks, c.mode, 0, 0, &rig.v, rig.bus, &phase);
                else
                    RenderVoice(&rig.ks, c.mode, 0, 0, &rig.v, rig.bus, &phase);
                rig.v = saved;
            }
            const int32_t limit = c.sign > 0 ? INT32_MAX : INT32_MIN;
            const int32_t inverted = c.sign > 0 ? INT32_MIN : INT32_MAX;
            for (uint32_t i = 16; i < kKernelBlock; ++i) {
                ASSERT_EQ(limit, rig.Slot(0, i)) << std::hex << c.flags2 << " slot " << i;
                if (c.mode == kRenderModePanned) {
                    ASSERT_EQ(inverted, rig.Slot(1, i)) << std::hex << c.flags2 << " slot " << i;
                }
            }
        }
    }
}

// A kept block lands in the bus with the same bits in every vector form, at the edge of
// the 32-bit range as well: additions and inverted subtractions that overflow take the
// limit on the bus value's side, and those that do not are exact.
TEST(VoiceKernel, KeptBlocksAddTheSameInEveryForm)
{
    if (!CpuRunsAvx2Fma())
        GTEST_SKIP() << "this processor does not run AVX2 and FMA";
    const int32_t edges[] = {INT32_MAX, INT32_MAX - 5, 0x40000000,    1,        0,
                             -1,        -0x40000000,   INT32_MIN + 5, INT32_MIN};
    std::mt19937 rng(5);
    for (uint32_t invert : {0u, 1u}) {
        for (uint32_t panned : {0u, 1u}) {
            tVoiceBlockOut out;
            memset(&out, 0, sizeof(out));
            out.dwPanned = panned;
            out.dwInvert = invert;
            alignas(16) uint8_t floor[2 * kPairChannelBytes], wide[2 * kPairChannelBytes];
            for (uint32_t i = 0; i < kKernelBlock; ++i) {
                out.lLeft[i] = edges[i % 9];
                out.lRight[i] = edges[(i / 9 + i) % 9];
            }
            for (uint32_t c = 0; c < 2; ++c)
                for (uint32_t i = 0; i < kPairChannelBytes / 4; ++i) {
                    const int32_t v = i % 3 == 0 ? edges[(i + c) % 9] : int32_t(rng());
                    memcpy(floor + c * kPairChannelBytes + 4 * i, &v, 4);
                }
            memcpy(wide, floor, sizeof(wide));
            const uint32_t busPos = 384;
            // What each slot should hold: the exact sum, limited to the 32-bit range.
            int32_t expected[2][kKernelBlock];
            int saturated = 0;
            for (uint32_t c = 0; c < 2; ++c)
                for (uint32_t i = 0; i < kKernelBlock; ++i) {
                    int32_t a;
                    memcpy(&a, floor + c * kPairChannelBytes + busPos + 4 * i, 4);
                    int64_t x = a;
                    if (c == 0)
                        x += out.lLeft[i];
                    else if (panned)
                        x += invert ? -int64_t(out.lRight[i]) : int64_t(out.lRight[i]);
                    saturated += x > INT32_MAX || x < INT32_MIN;
                    expected[c][i] = x > INT32_MAX ? INT32_MAX : x < INT32_MIN ? INT32_MIN : int32_t(x);
                }
            EXPECT_GT(saturated, 0);
            EmitVoiceBlock(&out, floor, busPos, kSimdSse2);
            EmitVoiceBlock(&out, wide, busPos, kSimdAvx2);
            EXPECT_EQ(0, memcmp(floor, wide, sizeof(wide))) << panned << invert;
            for (uint32_t c = 0; c < 2; ++c)
                EXPECT_EQ(0, memcmp(expected[c], wide + c * kPairChannelBytes + busPos, sizeof(expected[c])))
                    << panned << invert << " channel " << c;
        }
    }
}

TEST(VoiceKernel, PannedVoiceAndRightChannelInversion)
{
    tRegionStub region;
    for (bool invert : {false, true}) {
        tVoiceRig single, panned;
        for (tVoiceRig* r : {&single, &panned}) {
            r->Samples16(Sine16(1024, 37.0, 20000));
            r->v.wPanLeftNow = r->v.wPanRightNow = 23170; // the centre, 0.7071
            r->v.pDimRegion = &region;
        }
        region.view.dwFlags = invert ? kRegionInvertRight : 0;
        std::vector<int32_t> right;
        const std::vector<int32_t> one = single.Render(4);
        const std::vector<int32_t> left = panned.Render(4, kRenderModePanned, false, &right);
        for (size_t n = 0; n < one.size(); ++n) {
            ASSERT_NEAR(1.4142 * one[n], left[n], 0.001 * (1 << 28) + 2) << n;
            ASSERT_EQ(invert ? -left[n] : left[n], right[n]) << n;
        }
    }
}

// A window that starts in the last samples of a stream ring reads the guard copy of the
// ring's first samples: the ring plays as if unrolled.
TEST(VoiceKernel, RingWrapReadsTheGuardCopy)
{
    const uint32_t ringSamples = 64;
    const std::vector<int16_t> ring = Sine16(ringSamples, 64.0 / 3.0, 25000);
    std::vector<int16_t> unrolled;
    for (int k = 0; k < 40; ++k)
        unrolled.insert(unrolled.end(), ring.begin(), ring.end());

    tVoiceRig looped, straight;
    std::vector<uint8_t> buffer(ringSamples * 2 + kStreamRingGuard, 0xEE);
    memcpy(buffer.data(), ring.data(), ringSamples * 2);
    looped.v.pSampleBase = looped.v.pStreamRing = buffer.data();
    looped.v.dwRingBytes = ringSamples * 2;
    looped.v.dwRingMask = ringSamples * 2 - 1;
    looped.v.dwPhaseMask = ringSamples * kPhaseOne - 1;
    straight.Samples16(unrolled);
    for (tVoiceRig* r : {&looped, &straight}) {
        r->v.dwPitchRate = 12000;
        r->v.dwPhase = (ringSamples - 5) * kPhaseOne;
    }
    std::vector<int32_t> a = looped.Render(40);
    std::vector<int32_t> b = straight.Render(40);
    EXPECT_EQ(b, a);
}

// The guard copy is made only before a block whose windows may run past the ring's end:
// whatever the pitch, the sample type and where in a block the first wrap falls, a ring
// whose guard holds rubbish until then plays as if unrolled.
TEST(VoiceKernel, EveryBlockThatWrapsFindsTheGuardCopied)
{
    const uint32_t ringSamples = 256;
    const std::vector<int16_t> ring16 = Sine16(ringSamples, 256.0 / 5.0, 25000);
    std::vector<float> ringFloat(ringSamples);
    for (uint32_t i = 0; i < ringSamples; ++i)
        ringFloat[i] = float(ring16[i]) / 32768.0f;
    const uint32_t rates[] = {kPhaseOne / 3, kPhaseOne, kPhaseOne * 5 / 2 + 77, kPhaseOne * 7};
    for (bool isFloat : {false, true}) {
        const uint32_t bytes = isFloat ? 4 : 2;
        std::vector<int16_t> unrolled16;
        std::vector<float> unrolledFloat;
        for (int k = 0; k < 40; ++k) {
            unrolled16.insert(unrolled16.end(), ring16.begin(), ring16.end());
            unrolledFloat.insert(unrolledFloat.end(), ringFloat.begin(), ringFloat.end());
        }
        for (uint32_t rate : rates) {
            // First windows from well before the end to the last sample, at a fraction.
            for (uint32_t before = 1; before <= 80; before += 3) {
                tVoiceRig looped, straight;
                std::vector<uint8_t> buffer(ringSamples * bytes + kStreamRingGuard, 0xEE);
                memcpy(buffer.data(), isFloat ? static_cast<const void*>(ringFloat.data()) : ring16.data(),
                       ringSamples * bytes);
                looped.v.pSampleBase = looped.v.pStreamRing = buffer.data();
                looped.v.dwRingBytes = ringSamples * bytes;
                looped.v.dwRingMask = ringSamples * bytes - 1;
                looped.v.dwPhaseMask = ringSamples * kPhaseOne - 1;
                if (isFloat) {
                    looped.v.dwVoiceFlags2 |= kVf2Float;
                    straight.SamplesFloat(unrolledFloat);
                } else {
                    straight.Samples16(unrolled16);
                }
                for (tVoiceRig* r : {&looped, &straight}) {
                    r->v.dwPitchRate = rate;
                    r->v.dwPhase = (ringSamples - before) * kPhaseOne + 2600;
                }
                const std::vector<int32_t> a = looped.Render(12);
                const std::vector<int32_t> b = straight.Render(12);
                EXPECT_EQ(b, a) << "float " << isFloat << ", rate " << rate << ", " << before
                                << " before the end";
            }
        }
    }
}

// A voice that plays its stream ring where the disk has not yet put its data plays
// silence and moves on as it would have played (in every form of the kernel); the same
// block without the mark plays the ring.
TEST(VoiceKernel, AStarvedVoicePlaysSilenceAndMovesOn)
{
    for (const bool isFloat : {false, true}) {
        for (const bool reference : {false, true}) {
            SCOPED_TRACE(std::string(isFloat ? "float" : "16-bit") + (reference ? ", reference" : ""));
            tVoiceRig rig;
            if (isFloat)
                rig.SamplesFloat(std::vector<float>(kStreamRingBytes / 4 + 64, 0.25f));
            else
                rig.Samples16(Sine16(kStreamRingBytes / 2 + 64, 29.0, 20000));
            rig.v.pStreamRing = rig.v.pSampleBase;
            rig.v.dwRingBytes = kStreamRingBytes;
            rig.v.dwRingMask = kStreamRingBytes - 1;
            rig.v.dwPhaseMask = kStreamRingBytes * (isFloat ? 2048 : 4096) - 1;
            const uint32_t start = 5 * kPhaseOne + 3000;
            rig.v.dwPhase = start;
            tVoiceRig plain = rig;
            plain.v.pSampleBase = plain.v.pStreamRing = plain.data.data();
            rig.v.dwVoiceFlags2 |= kVf2Starved;
            const std::vector<int32_t> out = rig.Render(2, kRenderModeSingle, reference);
            for (uint32_t i = 0; i < out.size(); ++i)
                ASSERT_EQ(0, out[i]) << "sample " << i;
            const std::vector<int32_t> heard = plain.Render(2, kRenderModeSingle, reference);
            EXPECT_EQ(plain.v.dwPhase, rig.v.dwPhase) << "the starved voice did not move on";
            EXPECT_NE(start, rig.v.dwPhase);
            EXPECT_NE(std::vector<int32_t>(heard.size(), 0), heard);
            EXPECT_EQ(plain.v.lEg1Gain, rig.v.lEg1Gain);
        }
    }
}

TEST(VoiceKernel, FilterDampingAndLayout)
{
    struct tCase
    {
        uint32_t r;
        uint32_t index;
        int32_t damping;
        uint16_t resGain;
    };
    const tCase cases[] = {
        {0, 40, 0x7FFF, 0xFFFF},
        {127, 0, 0x7FFF - ((127 * (0x7FFF - 883)) >> 7), 25341},
        {64, 127, 0x7FFF - ((64 * (0x7FFF - 10333)) >> 7), uint16_t(65013 - 522 * 13)},
        {26, 200, 0x7FFF - ((26 * (0x7FFF - 10333)) >> 7), 0xFFFF},
        {51, 10, 0x7FFF - ((51 * (0x7FFF - 1838)) >> 7), 65013},
    };
    for (const tCase& c : cases) {
        tVoiceRecord v{};
        v.wGainBase = 40000;
        memset(v.bRenderWork2, 0xAA, sizeof(v.bRenderWork2));
        UpdateFilterDamping(&v, c.index, c.r);
        EXPECT_EQ(c.damping, v.lDamping) << c.r;
        EXPECT_EQ(c.resGain, v.wResonanceGain) << c.r;
        EXPECT_EQ(uint16_t((40000u * c.resGain) >> 16), v.wGain) << c.r;
        EXPECT_EQ(0, v.bRenderWork2[2] | v.bRenderWork2[3] | v.bRenderWork2[4] | v.bRenderWork2[5]);
    }

    uint32_t d[kDspLayoutWords];
    memset(d, 0xCD, sizeof(d));
    GetDspLayout(d);
    EXPECT_EQ(8u, d[0]);
    EXPECT_EQ(32u, d[1]);
    EXPECT_EQ(0xCDCDCDCDu, d[2]);
    EXPECT_EQ(16u, d[4]);
    EXPECT_EQ(20u, d[5]);
    EXPECT_EQ(1076u, d[6]);
    EXPECT_EQ(0xCDCDCDCDu, d[7]);
    EXPECT_EQ(uint32_t(sizeof(tVoiceRecord)), d[8]);
    EXPECT_TRUE(DspLayoutMatches(d));
    d[6] = 1080;
    EXPECT_FALSE(DspLayoutMatches(d));
}

TEST(VoiceKernel, ScratchNoiseIsSmallAndPerEngine)
{
    tVoiceKernelState a, b;
    InitVoiceKernelState(&a);
    InitVoiceKernelState(&b);
    int32_t s1[32] = {}, s2[32] = {};
    AddScratchNoise(&a, s1, 32);
    AddScratchNoise(&b, s2, 32);
    EXPECT_EQ(0, memcmp(s1, s2, sizeof(s1))); // two engines do not share a register
    bool varies = false;
    for (int i = 0; i < 32; ++i) {
        EXPECT_GE(s1[i], -128);
        EXPECT_LE(s1[i], 127);
        varies |= s1[i] != s1[0];
    }
    EXPECT_TRUE(varies);
}

// At the end of the sample head the voice moves onto its stream ring with its phase
// moved back by the head's length; the sound goes on without a seam.
TEST(VoiceKernel, HandOverFromTheSampleHeadToTheRing)
{
    const uint32_t headSamples = 512, ringSamples = 256;
    const std::vector<int16_t> wave = Sine16(headSamples + ringSamples, 41.3, 24000);
    std::vector<int16_t> head(wave.begin(), wave.begin() + headSamples + 64);
    std::vector<uint8_t> ring(ringSamples * 2 + kStreamRingGuard, 0);
    memcpy(ring.data(), wave.data() + headSamples, ringSamples * 2);

    tVoiceRig moving, straight;
    moving.Samples16(head);
    moving.v.pStreamRing = ring.data();
    moving.v.dwRingBytes = ringSamples * 2;
    straight.Samples16(wave);
    std::vector<int32_t> a, b;
    bool onRing = false;
    for (int block = 0; block < 20; ++block) {
        for (tVoiceRig* r : {&moving, &straight}) {
            r->v.dwPitchRate = 9500;
            std::vector<int32_t> out = r->Render(1);
            (r == &moving ? a : b).insert((r == &moving ? a : b).end(), out.begin(), out.end());
        }
        if (!onRing && ((moving.v.dwPhase >> 12) & kOffsetMask16) >= headSamples * 2) {
            moving.v.dwPhase -= headSamples * 2 << 12;
            moving.v.pSampleBase = ring.data();
            moving.v.dwRingMask = ringSamples * 2 - 1;
            moving.v.dwPhaseMask = ringSamples * kPhaseOne - 1;
            onRing = true;
        }
    }
    EXPECT_TRUE(onRing);
    EXPECT_EQ(b, a);
}

} // namespace

namespace {

struct tShiftedLanes
{
    tLaneReader readers[8];
    tLaneFilter states[8];
    int32_t out[8][kKernelBlock];
    int32_t left[kKernelBlock], right[kKernelBlock];
    uint8_t bus[4 * kKernelBlock];
    bool done, scaled;
};

void RunShiftedLanes(void* context)
{
    auto* t = static_cast<tShiftedLanes*>(context);
    int32_t* const ys[8] = {t->out[0], t->out[1], t->out[2], t->out[3],
                            t->out[4], t->out[5], t->out[6], t->out[7]};
    const int32_t c0[8] = {0x30000000, 0x7FFF0000, 0x52000000, 0x08000000,
                           0x30000000, 0x40000000, 0x20000000, 0x60000000};
    const uint32_t step[8] = {0x2000, 0x4000, 0x100, 0, 0x8000, 0x1000, 0x2000, 0x3000};
    const int32_t d[8] = {0x3000, 0x0400, 0x1800, 0x6000, 0x7FFF, 0x0100, 0x2000, 0x4000};
    t->done = InterpStageLanesAvx2(kLaneOutLow, 8, t->readers, t->states, ys, c0, step, d);
    // The gain and pan products and the bus additions of the first voice's block.
    int32_t factor[kKernelBlock];
    for (uint32_t i = 0; i < kKernelBlock; ++i)
        factor[i] = int32_t(0x7000 - 0x100 * i);
    t->scaled = ScalePannedBlockAvx2(t->out[0], factor, 20000, 12000, t->left, t->right);
    AddBlockAvx2(t->bus, t->left, false);
    AddBlockAvx2(t->bus, t->right, true);
}

} // namespace

// A host's audio thread may enter the kernels with any 4-byte aligned stack on i686 (the
// 64-bit ABI keeps 16): the AVX2 form, which keeps 32-byte values on its stack, gives the
// same bits from every stack a caller of this build can leave. Only the i686 build meets
// the 4-byte shifts; the 64-bit one runs 0 and 16.
TEST(VoiceKernel, WideFormRunsFromAnyCallersStack)
{
    if (!CpuRunsAvx2Fma())
        GTEST_SKIP() << "this processor does not run AVX2 and FMA";
    std::mt19937 rng(3);
    std::vector<int16_t> samples(4096);
    for (int16_t& s : samples)
        s = int16_t(rng());
    auto fresh = [&samples](tShiftedLanes& t) {
        memset(&t, 0, sizeof(t));
        for (uint32_t k = 0; k < 8; ++k) {
            const uint8_t* base = reinterpret_cast<const uint8_t*>(samples.data());
            const uint32_t inc = 6000 + 1500 * k;
            t.readers[k] = tLaneReader{
                base, base + 2 * (3 + k), InterpTable16(ChooseInterpTable(inc)), uint32_t(3 + k) << 12,
                inc,  0xFFFFFFFFu};
            t.states[k] = tLaneFilter{int32_t(k * 1000), -int32_t(k * 700), int32_t(k * 300)};
        }
    };
    tShiftedLanes direct;
    fresh(direct);
    RunShiftedLanes(&direct);
    ASSERT_TRUE(direct.done);
    ASSERT_TRUE(direct.scaled);
    for (uint32_t shift : LegalStackShifts()) {
        tShiftedLanes t;
        fresh(t);
        ASSERT_TRUE(CallOnShiftedStack(RunShiftedLanes, &t, shift));
        ASSERT_TRUE(t.done);
        EXPECT_EQ(0, memcmp(t.out, direct.out, sizeof(t.out))) << shift;
        EXPECT_EQ(0, memcmp(t.states, direct.states, sizeof(t.states))) << shift;
        ASSERT_TRUE(t.scaled);
        EXPECT_EQ(0, memcmp(t.left, direct.left, sizeof(t.left))) << shift;
        EXPECT_EQ(0, memcmp(t.right, direct.right, sizeof(t.right))) << shift;
        EXPECT_EQ(0, memcmp(t.bus, direct.bus, sizeof(t.bus))) << shift;
        for (uint32_t k = 0; k < 8; ++k) {
            EXPECT_EQ(direct.readers[k].phase, t.readers[k].phase) << shift;
            EXPECT_EQ(direct.readers[k].window, t.readers[k].window) << shift;
        }
    }
}
