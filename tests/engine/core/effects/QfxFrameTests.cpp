#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/effects/QfxFrame.h"

namespace {

TEST(QfxFrame, LevelTableRisesExceptAtSeventySeven)
{
    EXPECT_EQ(0, kQfxLevelTable[0]);
    EXPECT_EQ(4600, kQfxLevelTable[56]);
    EXPECT_EQ(11800, kQfxLevelTable[77]);
    EXPECT_EQ(11400, kQfxLevelTable[78]);
    for (uint32_t i = 1; i < 128; ++i) {
        if (i != 78) {
            EXPECT_LE(kQfxLevelTable[i - 1], kQfxLevelTable[i]) << i;
        }
    }
    for (uint32_t i = 121; i < 128; ++i)
        EXPECT_EQ(32767, kQfxLevelTable[i]) << i;
}

TEST(QfxFrame, BandGainIndexesCornersAndInputLevels)
{
    // A band-gain index takes word v up to 8 and word v - 8 above: 9 is smaller than 8.
    const struct
    {
        uint32_t index, word;
    } bands[] = {{0, 0}, {1, 15}, {8, 105}, {9, 15}, {10, 30}, {64, 4600}, {127, 31497}, {255, 31497}};
    for (const auto& b : bands)
        EXPECT_EQ(b.word, FxBandGainWord(b.index)) << b.index;
    EXPECT_NEAR(1.123, FxBandGainWord(64) / 4096.0, 5e-4);

    const struct
    {
        uint32_t corner, k;
    } corners[] = {{0, 0}, {1, 0}, {105, 9}, {127, 12}};
    for (const auto& c : corners)
        EXPECT_EQ(c.k, FxCornerShift(c.corner)) << c.corner;

    const struct
    {
        uint32_t base, level, shift;
    } levels[] = {{3, 0, 5},   {3, 64, 5},  {3, 65, 4},  {3, 80, 4},  {3, 81, 3},  {3, 96, 3},  {3, 97, 2},
                  {3, 112, 2}, {3, 113, 1}, {3, 127, 1}, {1, 127, 0}, {0, 113, 0}, {15, 0, 15}, {14, 64, 15}};
    for (const auto& l : levels)
        EXPECT_EQ(l.shift, FxInputShift(l.base, l.level)) << l.base << " " << l.level;
}

// The gain product is x * g / 32768 to within two units, at the ends of both ranges.
TEST(QfxFrame, GainProductAtItsExtremes)
{
    const int32_t xs[] = {0, 1, -1, 0xFFFF, 0x10000, 1 << 28, -(1 << 28), INT32_MAX, INT32_MIN, 0x12345678};
    const int32_t gs[] = {0, 1, -1, 16384, 32767, -32768, 12345};
    for (int32_t x : xs) {
        for (int32_t g : gs) {
            const double exact = double(x) * double(g) / 32768.0;
            EXPECT_NEAR(exact, double(FxGainProduct(x, g)), 2.0) << x << " x " << g;
        }
    }
    // Only full scale times -1.0 leaves the 32-bit range.
    bool overload = false;
    EXPECT_NEAR(-double(INT32_MAX), double(FxSaturate(FxGainProduct(INT32_MAX, -32768), overload)), 2.0);
    EXPECT_FALSE(overload);
    EXPECT_EQ(INT32_MAX, FxSaturate(FxGainProduct(INT32_MIN, -32768), overload));
    EXPECT_TRUE(overload);
}

TEST(QfxFrame, RampsStopAtTheirTarget)
{
    EXPECT_EQ(10, FxRamp(9, 10, 65536));
    EXPECT_EQ(-65536, FxRamp(0, -100000, 65536));
    EXPECT_EQ(5, FxRamp(5, 5, 1));
    int32_t w = 0;
    uint32_t steps = 0;
    while (w != 4600 << 16 && steps < 10000) {
        w = FxRamp(w, 4600 << 16, 65536);
        ++steps;
    }
    EXPECT_EQ(4600u, steps);
}

// With equal band gains the bands add back to the input: the result is the input
// times the gain.
TEST(QfxFrame, ContourWithEqualBandsIsFlat)
{
    tQfxContour c{};
    const int32_t g[3] = {4096 << 16, 4096 << 16, 4096 << 16};
    bool overload = false;
    for (int32_t i = 0; i < 2000; ++i) {
        const int32_t x = int32_t((i * 7919) % 20001 - 10000) * 3000;
        const int64_t e = FxContour(c, uint32_t(i & 1), x, 9, g, overload);
        ASSERT_NEAR(double(x), double(e), 48.0) << i;
    }
    EXPECT_FALSE(overload);
}

// The output stage: the dry gain is D / 8192 with eight times the product (D / 4096 with
// sixteen); a channel without its wet bit gets only the dry signal.
TEST(QfxFrame, OutputStageGainsAndSaturation)
{
    const int32_t in = 1 << 27; // 0.5
    const struct
    {
        uint32_t dryLevel, doublings;
        double gain;
    } dry[] = {{66, 3, 0.977}, {65, 3, 0.928}, {127, 3, 4.0}, {55, 4, 1.05}, {0, 3, 0.0}};
    for (const auto& d : dry) {
        bool overload = false;
        const int32_t y = FxOutputSample(in, 12345678, false, true, 32767, kQfxLevelTable[d.dryLevel],
                                         d.doublings, false, overload);
        EXPECT_NEAR(d.gain, double(y) / in, 5e-4) << d.dryLevel;
        EXPECT_FALSE(overload);
    }
    bool overload = false;
    // Wet only, at full level: eight times the wet sample (times 32767 / 32768).
    EXPECT_NEAR(8.0 * 32767 / 32768 * 1000000,
                FxOutputSample(in, 1000000, true, false, 32767, 0, 3, false, overload), 16.0);
    // The doubled wet term of the tap delay.
    EXPECT_NEAR(16.0 * 32767 / 32768 * 1000000,
                FxOutputSample(in, 1000000, true, false, 32767, 0, 3, true, overload), 32.0);
    EXPECT_EQ(0, FxOutputSample(in, 1000000, false, false, 32767, 32767, 3, false, overload));
    EXPECT_FALSE(overload);
    EXPECT_EQ(INT32_MAX, FxOutputSample(in, 1 << 28, true, true, 32767, 32767, 3, false, overload));
    EXPECT_TRUE(overload);
    overload = false;
    EXPECT_EQ(INT32_MIN, FxOutputSample(INT32_MIN, INT32_MIN, true, true, 32767, 32767, 0, true, overload));
    EXPECT_TRUE(overload);
}

// The layout of the built-in effects' saved parts and records, stated a second time by
// hand as saved mixer states, presets and the effect library have always held it: a
// number moved in QfxFrame.h moves the kernels, the effects window and QFX.dll with it,
// and only this table notices.
TEST(QfxFrame, RecordsAndTypeIdsSitWhereSavedStatesHoldThem)
{
    const struct
    {
        const char* name;
        uint32_t named, stated;
    } cases[] = {
        {"reverb type", kQfxReverbTypeId, 256},
        {"chorus type", kQfxChorusTypeId, 257},
        {"tap delay type", kQfxTapDelayTypeId, 258},
        {"EQ type", kQfxEqTypeId, 259},
        {"records", kFxParamOffset, 636},
        {"record count", kFxParamCount, 18},
        {"shadows", kFxShadowOffset, 888},
        {"saved part", kFxSavedBytes, 1288},
        {"tap delay records", kTapParamOffset, 612},
        {"tap delay record count", kTapParamCount, 19},
        {"tap delay shadows", kTapShadowOffset, 1032},
        {"tap delay saved part", kTapSavedBytes, 1432},
        {"reverb and chorus state", kQfxBigStateBytes, 734756},
        {"tap delay state", kQfxTapStateBytes, 722548},
        {"EQ state", kQfxEqStateBytes, 13772},
        {"record size", uint32_t(sizeof(tEffectParam)), 8},
        {"inputs", kFxInputs, 0},
        {"wet", kFxWet, 1},
        {"dry", kFxDry, 2},
        {"input level", kFxInputLevel, 3},
        {"wet level", kFxWetLevel, 4},
        {"dry level", kFxDryLevel, 5},
        {"own records", kFxOwnFirst, 6},
        {"patch select", kFxPatchSelect, 11},
        {"EQ high", kFxEqHigh, 12},
        {"EQ mid", kFxEqMid, 13},
        {"EQ low", kFxEqLow, 14},
        {"EQ corner", kFxEqCorner, 15},
        {"LFO depth", kFxLfoDepth, 16},
        {"LFO rate", kFxLfoRate, 17},
        {"reverb size", kRvSize, 6},
        {"reverb pre-delay", kRvPreDelay, 7},
        {"reverb decay", kRvDecay, 8},
        {"reverb damping", kRvDamping, 9},
        {"reverb diffusion", kRvDiffusion, 10},
        {"chorus right scale", kChRightScale, 6},
        {"chorus intensity", kChIntensity, 7},
        {"chorus resonance", kChResonance, 8},
        {"chorus left scale", kChLeftScale, 10},
        {"auto-pan", kTapAutoPan, 0},
        {"tap delay common block", kTapCommon, 1},
        {"first tap", kTapFirstTap, 19},
        {"records a tap", kTapRecordsPerTap, 5},
        {"tap value records", kTapValueRecords, 39},
        {"tap time", kTapTime, 0},
        {"tap feedback", kTapFeedback, 1},
        {"tap tone", kTapTone, 2},
        {"tap pan", kTapPan, 3},
        {"tap level", kTapLevel, 4},
        {"patch algorithm byte", kFxPatchAlgorithm, 33},
        {"patch values", kFxPatchValues, 40},
        {"patch own values", kFxPatchOwn, 41},
        {"patch auto-pan", kTapPatchAutoPan, 43},
        {"patch tap 4 level", kTapPatchLastLevel, 46},
        {"patch EQ", kFxPatchEq, 47},
        {"patch LFO", kFxPatchLfo, 51},
        {"patch taps", kFxPatchTaps, 53},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.stated, c.named) << c.name;
    // The reverb's and chorus's patch map: byte 40 + b fills record map[b].
    const uint8_t lfo[] = {4, 6, 7, 8, 9, 10, 0xFF, 12, 13, 14, 15, 16, 17};
    for (uint32_t b = 0; b < kFxPatchValueCount; ++b) {
        const uint8_t expected = b < sizeof(lfo) ? lfo[b] : 0xFF;
        EXPECT_EQ(expected, FxValuesPatchParams(true)[b]) << b;
        EXPECT_EQ(b < 11 ? expected : 0xFF, FxValuesPatchParams(false)[b]) << b;
    }
}

// A state block with the common parameter records and shadows where the reverb has them.
class CQfxFrameState : public ::testing::Test
{
protected:
    std::vector<uint8_t> block = std::vector<uint8_t>(2048, 0);
    tQfxLayout layout = {kFxParamOffset,
                         kFxParamCount,
                         kFxShadowOffset,
                         kFxSavedBytes,
                         0,
                         kFxWorkingWords,
                         nullptr,
                         128,
                         nullptr,
                         0};
    uint8_t* S() { return block.data(); }
};

TEST_F(CQfxFrameState, PatchSelectTakesEffectAtTheNextBlock)
{
    const struct
    {
        uint8_t value;
        uint32_t patch;
    } cases[] = {{70, 6}, {5, 5}, {63, 63}, {64, 0}, {127, 63}};
    for (const auto& c : cases) {
        FxFlags(S()) = kFxPatchApplied | kFxInitialised | (9u << kFxPatchShift);
        FxCounters(S(), layout).dwSmoothCounter = 777;
        FxParams(S(), layout)[kFxPatchSelect].bValue = c.value;
        FxShadows(S(), layout)[kFxPatchSelect] = uint8_t(c.value + 1);
        FxSelectPatch(S(), layout);
        EXPECT_EQ(c.patch, (FxFlags(S()) & kFxPatchMask) >> kFxPatchShift) << int(c.value);
        EXPECT_EQ(0u, FxFlags(S()) & kFxPatchApplied) << int(c.value);
        EXPECT_NE(0u, FxFlags(S()) & kFxPatchFade) << int(c.value);
        EXPECT_EQ(0u, FxCounters(S(), layout).dwSmoothCounter) << int(c.value);
        // Unchanged since: nothing happens.
        FxFlags(S()) |= kFxPatchApplied;
        FxSelectPatch(S(), layout);
        EXPECT_NE(0u, FxFlags(S()) & kFxPatchApplied) << int(c.value);
    }
}

// The smoothing shift over time: 6 during a patch fade (20000 samples), else 2 for
// 14000 samples and 1 up to 16000; then it stops. Its last 4096 samples hand the output
// over to the plain signal, counting 1 to 4096 in bits 8 and up.
TEST_F(CQfxFrameState, OutputSmoothingRunsItsCourse)
{
    const struct
    {
        uint32_t flags;
        std::vector<std::pair<uint32_t, int32_t>> spans; // samples, shift
        uint32_t handOverFrom;                           // the first sample handing over
    } cases[] = {
        {kFxPatchFade, {{19999, 6}, {1, 1}, {5, -1}}, 20000 - 4096},
        {kFxSmoothing, {{13999, 2}, {2000, 1}, {1, 1}, {5, -1}}, 16000 - 4096},
        {0, {{10, -1}}, 100},
    };
    ASSERT_EQ(4096u, kFxSmoothHandOver);
    for (const auto& c : cases) {
        FxFlags(S()) = c.flags;
        FxCounters(S(), layout).dwSmoothCounter = 0;
        uint32_t at = 0;
        for (const auto& [samples, shift] : c.spans) {
            for (uint32_t i = 0; i < samples; ++i, ++at) {
                const int32_t got = FxSmoothingShift(S(), layout);
                if (shift < 0) {
                    ASSERT_EQ(-1, got) << c.flags << " sample " << at;
                    continue;
                }
                ASSERT_EQ(shift, got & 0xFF) << c.flags << " sample " << at;
                const uint32_t handOver = at >= c.handOverFrom ? at - c.handOverFrom + 1 : 0;
                ASSERT_EQ(handOver, uint32_t(got) >> 8) << c.flags << " sample " << at;
            }
        }
        EXPECT_EQ(0u, FxFlags(S()) & (kFxSmoothing | kFxPatchFade));
    }
    // A running glide keeps restarting it.
    FxFlags(S()) = 1u << 22;
    for (int i = 0; i < 30000; ++i)
        ASSERT_EQ(2, FxSmoothingShift(S(), layout)) << i;
}

// A step through the smoothing rises without overshoot to its leaky level (16/17).
TEST_F(CQfxFrameState, SmoothedStepSettlesWithoutOvershoot)
{
    tQfxCounters c{};
    int32_t last = 0;
    for (int i = 0; i < 400; ++i) {
        const int32_t y = FxSmoothWet(c, 0, 1 << 24, 2);
        ASSERT_GE(y, last) << i;
        ASSERT_LE(y, 1 << 24) << i;
        last = y;
    }
    EXPECT_NEAR((1 << 24) * 16.0 / 17.0, last, 64.0);
    EXPECT_EQ(123, FxSmoothWet(c, 0, 123, -1));
    EXPECT_EQ(123, c.lPrevWet[0]);
}

// The hand-over moves the output from the smoothed signal to the plain one in even
// steps: a step input held at 2^24 through shift 6 (settled at 1/2 of it) comes out
// k/4096 of the way between the two at hand-over step k, the plain value at the last.
TEST_F(CQfxFrameState, HandOverBlendsIntoThePlainSignal)
{
    tQfxCounters c{};
    const int32_t x = 1 << 24;
    for (int i = 0; i < 4000; ++i)
        FxSmoothWet(c, 1, x, 6);
    const double settled = c.lPrevWet[1];
    EXPECT_NEAR(x / 2.0, settled, 4.0);
    for (uint32_t k : {1u, 1024u, 2048u, 4095u, 4096u}) {
        const int32_t y = FxSmoothWet(c, 1, x, int32_t(6 | k << 8));
        EXPECT_NEAR(settled + (x - settled) * k / 4096.0, double(y), 4.0) << k;
        EXPECT_NEAR(settled, c.lPrevWet[1], 4.0) << k; // the smoothing's state runs on
    }
    EXPECT_EQ(x, FxSmoothWet(c, 1, x, int32_t(6 | 4096u << 8)));
    EXPECT_EQ(x, FxSmoothWet(c, 1, x, -1));
}

TEST(QfxFrame, TriangleLfoTurnsAtBothEnds)
{
    tFxLfo lfo{0, 1u << 28, 0};
    std::vector<uint32_t> phases;
    for (int i = 0; i < 40; ++i) {
        phases.push_back(lfo.dwPhase);
        FxLfoStep(lfo);
    }
    // 15 steps up to 0xF0000000, a turn, 15 down to 0, a turn.
    EXPECT_EQ(0xF0000000u, phases[15]);
    EXPECT_EQ(0xF0000000u, phases[16]);
    EXPECT_EQ(0xE0000000u, phases[17]);
    EXPECT_EQ(0u, phases[31]);
    EXPECT_EQ(0u, phases[32]);
    EXPECT_EQ(0x10000000u, phases[33]);
    EXPECT_EQ(0x7FFF, FxLfoOutput(0xFFFFFFFFu, 0x8000));
    EXPECT_EQ(0x4000, FxLfoOutput(0x80000000u, 0x8000));
    EXPECT_EQ(0x4000, FxLfoOutput16(0x80000000u, 0x8000));
}

TEST(QfxFrame, DelayCurveBendsAtItsKnees)
{
    const struct
    {
        uint32_t v, knee1, knee2, a;
    } cases[] = {
        {0, 0, 0, 0},       {64, 0, 0, 256},   {127, 0, 0, 508},  {0, 32, 96, 128},  {64, 32, 96, 256},
        {127, 32, 96, 382}, {32, 32, 96, 192}, {96, 10, 64, 256}, {0, 127, 64, 508},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a, FxCurve(c.v, c.knee1, c.knee2)) << c.v << " " << c.knee1 << " " << c.knee2;
    EXPECT_EQ(1000u, FxDelayTarget(64, 0, 0, 1000));
    EXPECT_EQ(1984u, FxDelayTarget(127, 0, 0, 1000));
    EXPECT_EQ(500u, FxDelayTarget(0, 32, 96, 1000));
}

} // namespace
