#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/effects/QfxKernels.h"
#include "engine/core/effects/QfxStage.h"
#include "engine/core/effects/BuiltinEffects.h"
#include "tests/engine/core/effects/QfxEffectFixture.h"

namespace {

constexpr uint32_t kBigStateBytes = 734756;

class CChorusTest : public CQfxEffectFixture
{
protected:
    void SetUp() override { Start(QfxChorusInit, QfxChorusProcess, kBigStateBytes, kQfxChorusLayout); }
    uint8_t& Rec(uint32_t record) { return P()[record].bValue; }
    const tQfxStage& Stage(uint32_t line)
    {
        return *reinterpret_cast<const tQfxStage*>(S() + 4 * (kChWordStages + (line - 1) * kQfxStageWords));
    }
    // The frequency of each cycle of y from its rising zero crossings (interpolated).
    static std::vector<double> CycleFrequencies(const std::vector<float>& y, size_t from)
    {
        std::vector<double> crossings, f;
        for (size_t i = from + 1; i < y.size(); ++i)
            if (y[i - 1] < 0 && y[i] >= 0)
                crossings.push_back(double(i - 1) + y[i - 1] / (y[i - 1] - y[i]));
        for (size_t i = 1; i < crossings.size(); ++i)
            f.push_back(kRate / (crossings[i] - crossings[i - 1]));
        return f;
    }
};

TEST_F(CChorusTest, PatchTableRepeatsEverySixteen)
{
    const struct
    {
        uint32_t entry;
        const char* name;
    } names[] = {
        {0, "(0) Default Patch"},   {2, "(2) Resonant Phaser (set dry=0)"},
        {10, "(10)Chorus3"},        {13, "(13) Stereo Chorus (mix wet/dry)"},
        {16, "(0) Default Patch"},  {31, "(15) Unknown"},
        {128, "(0) Default Patch"},
    };
    ASSERT_EQ(129u, kQfxChorusLayout.dwPatchCount);
    for (const auto& n : names) {
        std::string padded(n.name);
        padded.resize(32, ' ');
        const tQfxPatch& p = kQfxChorusLayout.pPatches[n.entry];
        EXPECT_EQ(padded, std::string(reinterpret_cast<const char*>(p.bBytes), 32)) << n.entry;
        EXPECT_EQ(n.entry % 16, p.bBytes[33]) << n.entry;
    }
    const uint32_t* a = kQfxChorusLayout.pAlgorithms[0];
    EXPECT_EQ(0x047F5674u, a[1]);
    EXPECT_EQ(0x00651C02u, a[2]);
    EXPECT_EQ(146106u, a[kChWordLfoA + 1]);
    EXPECT_EQ(12713984u, a[kChWordLfoA + 3]);
    EXPECT_EQ(170682u, a[kChWordLfoB + 1]);
    EXPECT_EQ(6356992u, a[kChWordLfoB + 3]);
    EXPECT_EQ(15441u, a[kChWordWet]);
    EXPECT_EQ(3000u, a[kChWordWet + 2]);
    // Patch select 80 selects patch 16, which is patch 0 again.
    Silence(4 * kBlock);
    Rec(kChRightScale) = 99;
    Rec(kFxPatchSelect) = 80;
    Silence(2 * kBlock);
    EXPECT_EQ(16u, (Flags() & kFxPatchMask) >> kFxPatchShift);
    EXPECT_EQ(0, Rec(kChRightScale));
    EXPECT_EQ(64, Rec(kChIntensity));
    EXPECT_EQ(105, Rec(kFxLfoDepth));
}

// The default patch's right channel is one voice whose delay LFO A sweeps: a steady sine
// comes out with its frequency swinging up and down by the sweep's speed, increment x
// depth / 2^48, and turning at the LFO's period, 2^33 / increment samples. Measured
// cycle by cycle from the output's zero crossings over eight seconds, for LFO depth and
// rate across their range; the level holds steady throughout (no gap, no click).
TEST_F(CChorusTest, DepthAndRateMeasuredFromASinesFrequency)
{
    const struct
    {
        uint8_t depth, rate;
    } cases[] = {{105, 15}, {127, 40}, {60, 9}, {30, 90}};
    const double f0 = 1000.0;
    for (const auto& c : cases) {
        SetUp();
        Silence(4 * kBlock);
        Rec(kFxLfoDepth) = c.depth;
        Rec(kFxLfoRate) = c.rate;
        Rec(kFxDry) = 0;
        Silence(4 * 44100); // the depth and the increment ramp to their targets
        // The sweep the records ask for (law 2).
        uint32_t d = 4u * c.depth + 2;
        if (c.rate > 12)
            d = ((d * std::max(127u - (c.rate - 12u), 40u)) >> 7) + 1;
        const double depthA = 2.0 * double(d << 14);
        const double incA = (c.rate + 1.0) * 11210.0;
        const double swing = incA * depthA / 281474976710656.0;
        const double period = 8589934592.0 / incA;

        const size_t n = 8 * 44100;
        std::vector<float> l = Sine(f0, n, 0.25), r = Sine(f0, n, 0.25);
        Run(l, r);
        const std::vector<double> f = CycleFrequencies(r, 2000);
        std::vector<double> sorted = f;
        std::sort(sorted.begin(), sorted.end());
        const double hi = sorted[sorted.size() * 9 / 10], lo = sorted[sorted.size() / 10];
        EXPECT_NEAR(f0 * (1 + swing), hi, 0.05 * f0 * swing + 0.05) << int(c.depth) << "/" << int(c.rate);
        EXPECT_NEAR(f0 * (1 - swing), lo, 0.05 * f0 * swing + 0.05) << int(c.depth) << "/" << int(c.rate);
        // Turns: where the frequency goes from its low half to its high half (half the
        // swing either side of f0, so the cycles' scatter does not count).
        std::vector<double> ups;
        double at = 0;
        bool high = true;
        for (size_t i = 0; i < f.size(); ++i) {
            at += kRate / f[i];
            if (high && f[i] < f0 * (1 - swing / 2)) {
                high = false;
            } else if (!high && f[i] > f0 * (1 + swing / 2)) {
                high = true;
                ups.push_back(at);
            }
        }
        ASSERT_GE(ups.size(), 3u) << int(c.depth) << "/" << int(c.rate);
        const double measured = (ups.back() - ups.front()) / double(ups.size() - 1);
        EXPECT_NEAR(period, measured, 0.02 * period) << int(c.depth) << "/" << int(c.rate);
        // The level, cycle by cycle, within 1 dB of its mean.
        const double mean = Rms(r, 4410, n);
        for (size_t at2 = 4410; at2 + 441 <= n; at2 += 441) {
            const double rms = Rms(r, at2, at2 + 441);
            ASSERT_NEAR(0.0, 20 * std::log10(rms / mean), 1.0) << at2 << " " << int(c.depth);
        }
    }
}

// An LFO depth of 0 still sweeps by the formula's fixed +2; the left channel is a chorus
// of several voices: a sine comes out with its level beating.
TEST_F(CChorusTest, DepthZeroStillSweepsAndTheLeftBeats)
{
    Silence(4 * kBlock);
    Rec(kFxLfoDepth) = 0;
    Rec(kFxLfoRate) = 5;
    Silence(kBlock);
    EXPECT_EQ(2u << 14, uint32_t(W(kChWordLfoB + 4)));
    EXPECT_EQ(4u << 14, uint32_t(W(kChWordLfoA + 4)));
    SetUp();
    Silence(4 * kBlock);
    Rec(kFxDry) = 0;
    Silence(4 * 44100);
    const size_t n = 4 * 44100;
    std::vector<float> l = Sine(1000, n, 0.25), r = Sine(1000, n, 0.25);
    Run(l, r);
    double lo = 1e9, hi = 0;
    for (size_t at = 4410; at + 441 <= n; at += 441) {
        lo = std::fmin(lo, Rms(l, at, at + 441));
        hi = std::fmax(hi, Rms(l, at, at + 441));
    }
    EXPECT_GT(lo, 0.0);
    EXPECT_GT(hi / lo, 1.5);
}

// Left delay scale 0 gives the same left delays as 1 (0.51 of the base delays); the
// right scale moves K1 and K2 at once and the right stages by gliding.
TEST_F(CChorusTest, DelayScales)
{
    Silence(4 * kBlock);
    std::vector<uint32_t> at0, at1;
    for (uint8_t v : {uint8_t(0), uint8_t(1)}) {
        Rec(kChLeftScale) = v;
        Silence(44100);
        std::vector<uint32_t>& d = v ? at1 : at0;
        for (uint32_t line = 1; line <= 4; ++line) {
            d.push_back((Stage(line).dwWrite - Stage(line).dwRead) & kFxLineMask);
            const uint32_t base =
                (kQfxChorusLayout.pAlgorithms[0][kChWordStages + (line - 1) * kQfxStageWords + 1] -
                 kQfxChorusLayout.pAlgorithms[0][kChWordStages + (line - 1) * kQfxStageWords]) &
                kFxLineMask;
            EXPECT_EQ((130 * base >> 8) & kFxLineMask, d.back()) << line;
        }
    }
    EXPECT_EQ(at0, at1);
    Rec(kChRightScale) = 64; // the curve's unity
    Silence(kBlock);
    EXPECT_EQ(kQfxChorusLayout.pAlgorithms[0][kChWordK], uint32_t(W(kChWordK)));
    EXPECT_EQ(kQfxChorusLayout.pAlgorithms[0][kChWordK + 1], uint32_t(W(kChWordK + 1)));
}

// Intensity alone gives the first right stage its scaled algorithm gains without the
// resonance factor, which the next resonance change brings back; with the right wet bit
// clear the right chain stands still and keeps its feedback value.
TEST_F(CChorusTest, IntensityResonanceAndTheRightChain)
{
    SelectAndSettle(2, 4 * kBlock);
    const int32_t g5 = int32_t(kQfxChorusLayout.pAlgorithms[2][kChWordStages + 4 * kQfxStageWords + 6]);
    ASSERT_NE(0, g5);
    EXPECT_NE(g5, Stage(5).lGain[0]); // patch 2's resonance 123 scales it
    Rec(kChIntensity) = 64;
    Silence(kBlock);
    EXPECT_EQ(g5, Stage(5).lGain[0]);
    Rec(kChResonance) = 100;
    Silence(kBlock);
    EXPECT_EQ(int32_t((int64_t(g5) * FxGainCurve(4, 27) * 512) >> 16), Stage(5).lGain[0]);
    EXPECT_EQ(13u, Stage(8).dwDampShift); // 127 - 100 = 27, halved
    Rec(kChResonance) = 0;
    Silence(kBlock);
    EXPECT_EQ(31u, Stage(8).dwDampShift);

    Rec(kChResonance) = 127;
    std::vector<float> l = Noise(4410, 0.5, 3), r = Noise(4410, 0.5, 4);
    Run(l, r);
    const int32_t f = W(kChWordFeedback);
    ASSERT_NE(0, f);
    Rec(kFxWet) = kFxLeft;
    Silence(44100);          // the wet level's smoothing of the right channel runs out
    l = Noise(4416, 0.5, 5); // whole blocks
    r = Noise(4416, 0.5, 6);
    const std::vector<float> in = r;
    Run(l, r);
    EXPECT_EQ(f, W(kChWordFeedback));
    // The right channel is the dry signal alone: half the input at the dry level 55,
    // times 16.
    const double dry = 16.0 * kQfxLevelTable[55] / 32768.0 / 2.0;
    for (size_t i = 0; i < r.size(); ++i)
        ASSERT_NEAR(dry * in[i], r[i], 1e-6) << i;
}

// Every patch at its parameter extremes through a second of full-scale noise: the
// output stays finite and within the fixed-point range, and once the input stops it
// falls and keeps falling.
TEST_F(CChorusTest, EveryPatchAtItsExtremesStaysBoundedAndDecays)
{
    const struct
    {
        const char* what;
        uint8_t right, intensity, resonance, left, depth, rate;
    } extremes[] = {
        {"all 0", 0, 0, 0, 0, 0, 0},
        {"all 127", 127, 127, 127, 127, 127, 127},
        {"most feedback", 64, 127, 127, 0, 0, 0},
        {"far right", 127, 127, 0, 0, 127, 0},
        {"fast deep", 0, 127, 127, 127, 127, 127},
    };
    for (uint32_t patch = 0; patch < 16; ++patch) {
        for (const auto& x : extremes) {
            SetUp();
            SelectAndSettle(patch, 8 * kBlock);
            Rec(kChRightScale) = x.right;
            Rec(kChIntensity) = x.intensity;
            Rec(kChResonance) = x.resonance;
            Rec(kChLeftScale) = x.left;
            Rec(kFxLfoDepth) = x.depth;
            Rec(kFxLfoRate) = x.rate;
            Loudest();
            Silence(44100);
            const size_t n = 44100, tail = 3 * 44100;
            std::vector<float> l, r;
            const std::string what = std::to_string(patch) + " " + x.what;
            ASSERT_TRUE(NoiseThenSilence(n, tail, patch, l, r, what));
            // 60 dB down within three seconds (the longest ring: a flanger's resonant
            // stages at twice their gains, held at 0.98).
            EXPECT_LT(TailFallsSteadily(l, r, n, what), 1e-3) << what;
        }
    }
}

// A restored state may carry anything in its working record: the kernel holds it to a
// stable network.
TEST_F(CChorusTest, AnyWorkingRecordStaysBoundedAndDecays)
{
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SetUp();
        Silence(8 * kBlock);
        std::mt19937 gen(seed);
        auto* w = reinterpret_cast<uint32_t*>(S());
        for (uint32_t word = 3; word < kFxWorkingWords; ++word)
            w[word] = gen();
        const size_t n = 44100, tail = 4 * 44100;
        std::vector<float> l, r;
        ASSERT_TRUE(NoiseThenSilence(n, tail, seed, l, r, "seed " + std::to_string(seed)));
        const double last = Rms(l, l.size() - 22050, l.size()) + Rms(r, r.size() - 22050, r.size());
        EXPECT_LT(last, 1e-4) << seed;
    }
}

} // namespace

namespace {

// In MIDI-control mode bytes of port 0 set the delays and gains of lines 1-4, 5 and 8
// to 10 directly (lines 6 and 7 are not the chorus's), scale the right delays and K1,
// K2 per stage and scale the intensity per stage. Noise with every byte at its top
// stays bounded and falls away.
TEST_F(CChorusTest, MidiControlSetsStagesDirectly)
{
    tChannelRows rows{};
    Silence(4 * kBlock);
    MidiControl(rows);
    const tQfxStage line6 = Stage(6);
    rows.bGeneral1[2][0] = 30;  // line 3: 480 samples
    rows.bGeneral1[2][1] = 100; // line 3's gains
    rows.bGeneral5[1][0] = 9;   // line 6: not set
    rows.bGeneral5[3][0] = 7;   // line 8: 448 samples
    Silence(kBlock);
    EXPECT_EQ(480u * 4, (Stage(3).dwWrite - Stage(3).dwRead) & kFxLineMask);
    EXPECT_EQ(25600, Stage(3).lGain[0]);
    EXPECT_EQ(25600, Stage(3).lGain[1]);
    EXPECT_EQ(line6.dwWrite - line6.dwRead, Stage(6).dwWrite - Stage(6).dwRead);
    EXPECT_EQ(448u * 4, (Stage(8).dwWrite - Stage(8).dwRead) & kFxLineMask);

    // K1 at half with its factor byte; the intensity of line 1 at half with row 22's.
    rows.bEffectDepth[1][2] = 32;
    rows.bEffectDepth[4][0] = 32;
    Silence(kBlock);
    const uint32_t* a = kQfxChorusLayout.pAlgorithms[0];
    const uint32_t shift = uint32_t(W(1));
    const uint32_t scale = FxCurve(Rec(kChRightScale), (shift >> 8) & 0x7F, (shift >> 16) & 0x7F);
    EXPECT_EQ(((uint64_t(a[kChWordK]) * scale) >> 8) / 2, uint32_t(W(kChWordK)));
    const uint32_t status = uint32_t(W(2));
    const int64_t f =
        int64_t((FxCurve(Rec(kChIntensity), (status >> 8) & 0x7F, (status >> 16) & 0x7F) + 2) >> 2) << 10;
    EXPECT_EQ(int32_t((int64_t(int32_t(a[kChWordStages + 6])) * (f / 2)) >> 16), Stage(1).lGain[0]);

    // Every byte at its top: the longest lines recirculating at 0.98 ring for long, and
    // fall all the while.
    EveryByteAtTop(rows);
    Loudest();
    std::vector<float> l, r;
    ASSERT_TRUE(NoiseThenSilence(44100, 3 * 44100, 9, l, r, "every byte 127"));
    EXPECT_LT(TailFallsSteadily(l, r, 44100, "every byte 127"), 0.5);
}

} // namespace
