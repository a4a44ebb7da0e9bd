#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/effects/QfxKernels.h"
#include "engine/core/effects/BuiltinEffects.h"
#include "tests/engine/core/effects/QfxEffectFixture.h"

// The sources of a test executable are compiled in batches: this file's own names
// stay its own.
namespace tap_delay_tests {

namespace {

constexpr uint32_t kTapStateBytes = 722548;
constexpr uint32_t kTapTimeRecord = kTapFirstTap;
constexpr size_t kSettle = 3 * 44100;

// The tap delay in samples of a time value: (4 v x 52920 bytes) >> 8, whole samples.
uint32_t TapSamples(uint32_t v)
{
    return ((4 * v * kTapBaseDelayBytes) >> 8 & kTapRingMask) / 4;
}

class CTapDelayTest : public CQfxEffectFixture
{
protected:
    void SetUp() override { Start(QfxTapDelayInit, QfxTapDelayProcess, kTapStateBytes, kQfxTapDelayLayout); }
    uint8_t& Tap(uint32_t tap, uint32_t field)
    {
        return P()[kTapFirstTap + tap * kTapRecordsPerTap + field].bValue;
    }
    // Flat input bands and open tones, so that each tap of an impulse is one spike.
    void OpenUp()
    {
        for (uint32_t band = 0; band < 3; ++band)
            P()[kTapCommon + kFxEqHigh + band].bValue = 64;
        for (uint32_t t = 0; t < 4; ++t)
            Tap(t, kTapTone) = 127;
        P()[kTapCommon + kFxDry].bValue = 0;
        Silence(2 * 44100);
    }
    // The wet gain of an impulse through the open input stage and tap t of the given
    // level and pan gain word: input shift 4 and flat bands, tap 1's feedback on the
    // written sample, the open tone, the output stage 8 x 2 x W.
    double SpikeGain(uint32_t level, uint32_t panWord, double written)
    {
        const double tone = 2.0 * 0x7FFC0000 / 4294967296.0;
        const double gain = double((uint32_t(kQfxTapLevelTable[level]) * panWord >> 15) & 0x7FFF8) / 32768.0;
        return 4600.0 / 4096.0 / 16.0 * written * tone * gain * 16.0 * kQfxLevelTable[100] / 32768.0;
    }
};

TEST_F(CTapDelayTest, PatchTableNamesAndDefaults)
{
    const struct
    {
        uint32_t entry;
        const char* name;
    } names[] = {
        {0, "(0)   Default Patch"},   {1, "(1) Multi Tap Delay + Auto Pan"},
        {3, "(3) Auto Pan (single)"}, {6, "(6) LR Opposite Autopan+slaps"},
        {7, "(7)   Default Patch"},   {42, "(42)  Default Patch"},
        {128, "(128) Default Patch"},
    };
    ASSERT_EQ(129u, kQfxTapDelayLayout.dwPatchCount);
    for (const auto& n : names) {
        std::string padded(n.name);
        padded.resize(32, ' ');
        const tQfxPatch& p = kQfxTapDelayLayout.pPatches[n.entry];
        EXPECT_EQ(padded, std::string(reinterpret_cast<const char*>(p.bBytes), 32)) << n.entry;
        EXPECT_EQ(0, p.bBytes[33]) << n.entry;
    }
    // Entries past 6 carry entry 0's values.
    EXPECT_EQ(0, memcmp(kQfxTapDelayLayout.pPatches[0].bBytes + 32,
                        kQfxTapDelayLayout.pPatches[99].bBytes + 32, 40));
    // The first block applies patch 0 over the init values: records 19-38 hold its taps.
    Silence(kBlock);
    const uint8_t taps[4][5] = {
        {0, 16, 127, 16, 127}, {0, 0, 127, 127, 127}, {80, 0, 64, 0, 127}, {40, 15, 60, 127, 127}};
    for (uint32_t t = 0; t < 4; ++t)
        for (uint32_t f = 0; f < 5; ++f)
            EXPECT_EQ(taps[t][f], Tap(t, f)) << t << "," << f;
    EXPECT_EQ(96, P()[kTapAutoPan].bValue);
    EXPECT_EQ(100, P()[kTapCommon + kFxWetLevel].bValue);
    // An auto-panned first tap of time 0 takes the dry path away.
    EXPECT_EQ(0, P()[kTapCommon + kFxDryLevel].bValue);
    EXPECT_EQ(127, P()[kTapCommon + kFxLfoDepth].bValue);
    EXPECT_EQ(27, P()[kTapCommon + kFxLfoRate].bValue);
}

// The loop gain is held below 1: the feedback shares stop at 0x7E00 in tap order (1/64
// below unity, what an open tone filter can add at the top of the band).
TEST_F(CTapDelayTest, FeedbackSharesStopAtTheLimit)
{
    const struct
    {
        uint8_t feedback, level;
        int32_t gains[4];
    } cases[] = {
        {124, 127, {31744, 512, 0, 0}},      {127, 127, {31744, 512, 0, 0}},
        {16, 127, {4096, 4096, 4096, 4096}}, {60, 63, {7680, 7680, 7680, 7680}},
        {124, 0, {240, 240, 240, 240}},
    };
    // Init, patch 0, then patch 0 again through the patch select.
    Silence(4 * kBlock);
    for (const auto& c : cases) {
        for (uint32_t t = 0; t < 4; ++t) {
            Tap(t, kTapFeedback) = c.feedback;
            Tap(t, kTapLevel) = c.level;
        }
        Silence(4 * kBlock);
        for (uint32_t t = 0; t < 4; ++t)
            EXPECT_EQ(c.gains[t], W(kTapWordFeedback + 4 + t))
                << int(c.feedback) << "/" << int(c.level) << " tap " << t;
    }
}

// Patch 1 on an impulse: tap 4 (time 40, right) and tap 3 (time 80, left) give one
// spike each at exactly their computed delays, with the gains of the level and pan
// tables, tap 4's feedback repeats it, and nothing sounds between.
TEST_F(CTapDelayTest, ImpulseGivesSpikesAtTheTapDelays)
{
    SelectAndSettle(1, kSettle);
    OpenUp();
    const uint32_t d3 = TapSamples(80), d4 = TapSamples(40);
    ASSERT_EQ(16537u, d3);
    ASSERT_EQ(8268u, d4);
    const size_t n0 = 1000, n = n0 + d3 + d4 + 2000;
    std::vector<float> l(n), r(n);
    l[n0] = r[n0] = 0.25f;
    Run(l, r);

    // Tap 1 (feedback 16, level 127) adds its share to the sample it has just read.
    const double written = 1.0 + 4096.0 / 32768.0 * (2.0 * 0x7FFC0000 / 4294967296.0);
    const double spike = 0.25 * SpikeGain(127, kQfxPanLawTable[127], written);
    EXPECT_NEAR(spike, r[n0 + d4], spike * 0.002);
    EXPECT_NEAR(spike, l[n0 + d3], spike * 0.002);
    EXPECT_LT(std::fabs(l[n0 + d4]), 1e-6);
    // Tap 4's feedback (15 at level 127: 3840) brings it round again, and again.
    const double echo = spike * 3840.0 / 32768.0 * (2.0 * 0x7FFC0000 / 4294967296.0);
    EXPECT_NEAR(echo, r[n0 + 2 * d4], echo * 0.002);
    EXPECT_NEAR(echo * echo / spike, r[n0 + 3 * d4], echo * echo / spike * 0.01);

    const size_t spikes[] = {n0 + d4, n0 + 2 * d4, n0 + 3 * d4, n0 + d3, n0 + d3 + d4};
    for (size_t i = n0 + 8; i < n; ++i) {
        bool nearSpike = false;
        for (size_t at : spikes)
            nearSpike = nearSpike || (i >= at && i < at + 8);
        if (!nearSpike) {
            ASSERT_LT(std::fabs(l[i]), 0.002 * spike) << "left " << i - n0;
            ASSERT_LT(std::fabs(r[i]), 0.002 * spike) << "right " << i - n0;
        }
    }
}

// Tap 3's level and pan set its spike through the level table and the pan law.
TEST_F(CTapDelayTest, TapGainsFollowTheLevelTableAndThePanLaw)
{
    SelectAndSettle(1, kSettle);
    const struct
    {
        uint8_t level, pan;
    } cases[] = {{127, 0}, {100, 0}, {127, 64}, {64, 100}, {47, 127}};
    for (const auto& c : cases) {
        Tap(2, kTapPan) = c.pan;
        Tap(2, kTapLevel) = c.level;
        Tap(3, kTapLevel) = 0; // tap 4 silent
        OpenUp();
        const uint32_t d3 = TapSamples(80);
        const size_t n0 = 500, n = n0 + d3 + 100;
        std::vector<float> l(n), r(n);
        l[n0] = 0.25f;
        Run(l, r);
        const double written = 1.0 + 4096.0 / 32768.0 * (2.0 * 0x7FFC0000 / 4294967296.0);
        const double left = 0.25 * SpikeGain(c.level, kQfxPanLawTable[127 - c.pan], written);
        const double right = 0.25 * SpikeGain(c.level, kQfxPanLawTable[c.pan], written);
        EXPECT_NEAR(left, l[n0 + d3], 0.002 * left + 1e-7) << int(c.level) << "/" << int(c.pan);
        EXPECT_NEAR(right, r[n0 + d3], 0.002 * right + 1e-7) << int(c.level) << "/" << int(c.pan);
        EXPECT_LT(Peak(l, n0 + 8, n0 + d3), 1e-6);
    }
}

// Raising a tap time by one step lengthens the tap by 206 or 207 samples, reached by a
// glide of one sample per four samples (and one per block head).
TEST_F(CTapDelayTest, TimeStepGlidesAboutOneSamplePerFour)
{
    SelectAndSettle(1, kSettle);
    const uint32_t before = uint32_t(W(kTapWordWrite) - W(kTapWordRead + 3)) & kTapRingMask;
    ASSERT_EQ(TapSamples(40) * 4, before);
    Tap(3, kTapTime) = 41;
    size_t samples = 0;
    uint32_t distance = before;
    while (distance != TapSamples(41) * 4 && samples < 44100) {
        Silence(kBlock);
        samples += kBlock;
        distance = uint32_t(W(kTapWordWrite) - W(kTapWordRead + 3)) & kTapRingMask;
    }
    const uint32_t step = TapSamples(41) - TapSamples(40);
    EXPECT_GE(step, 206u);
    EXPECT_LE(step, 207u);
    EXPECT_EQ(TapSamples(41) * 4, distance);
    // Eight steps per 32-sample block: seven inside it and one in its head.
    EXPECT_NEAR(double(step) / 8.0 * kBlock, double(samples), 2.0 * kBlock);
    Silence(kBlock);
    EXPECT_EQ(0u, Flags() & 0x0F000000u);
}

// Patch 3 auto-pans: the first tap follows the LFO with no dry path, so a steady sine
// swings between the channels at the LFO's rate (at rate 44 the gains' ramps keep the
// swing a little short of the hard sides).
TEST_F(CTapDelayTest, AutoPanMovesTheSignalAtTheLfoRate)
{
    SelectAndSettle(3, kSettle);
    EXPECT_EQ(0, P()[kTapCommon + kFxDryLevel].bValue);
    const size_t n = 4 * 44100;
    std::vector<float> l = Sine(500, n, 0.2), r(n);
    Run(l, r);
    // Balance per 128 samples (one LFO update): left minus right over their sum.
    std::vector<double> balance;
    for (size_t at = 0; at + 128 <= n; at += 128) {
        const double a = Rms(l, at, at + 128), b = Rms(r, at, at + 128);
        balance.push_back((a - b) / (a + b + 1e-12));
    }
    double lo = 1, hi = -1;
    for (double b : balance) {
        lo = std::fmin(lo, b);
        hi = std::fmax(hi, b);
    }
    EXPECT_LT(lo, -0.75);
    EXPECT_GT(hi, 0.75);
    // Period: rises of the balance through 0, counted over the run.
    std::vector<size_t> rises;
    for (size_t i = 1; i < balance.size(); ++i)
        if (balance[i - 1] < 0 && balance[i] >= 0)
            rises.push_back(i);
    ASSERT_GE(rises.size(), 3u);
    const double period = double(rises.back() - rises.front()) / double(rises.size() - 1) * 128.0;
    // Rate 44 under law 2: increment 45 x 0x2BCA00 per update of every fourth block; a
    // sweep takes 2^32 / increment updates and each end lingers for 26 turns back, 51
    // updates.
    const double inc = 45.0 * 0x2BCA00;
    const double expected = 2.0 * (4294967296.0 / inc + 51.0) * 128.0;
    EXPECT_NEAR(expected, period, 0.03 * expected);
}

} // namespace

namespace {

// Every patch with its tap records at their extremes (and the tone open with the most
// feedback, the hardest case for the loop), through two seconds of loud noise: the
// output stays finite and within the fixed-point range, and once the input stops it
// does not grow; without feedback it falls silent.
TEST_F(CTapDelayTest, EveryPatchAtItsExtremesStaysBoundedAndDecays)
{
    const struct
    {
        const char* what;
        uint8_t time, feedback, tone, level;
    } extremes[] = {
        {"all 0", 0, 0, 0, 0},
        {"all 127", 127, 127, 127, 127},
        {"short loop", 1, 127, 127, 127},
        {"same times", 20, 127, 127, 127},
        {"no feedback", 127, 0, 127, 127},
        {"moderate", 20, 20, 127, 127},
    };
    for (uint32_t patch = 0; patch < 7; ++patch) {
        for (const auto& x : extremes) {
            SetUp();
            SelectAndSettle(patch, kBlock * 8);
            for (uint32_t t = 0; t < 4; ++t) {
                Tap(t, kTapTime) = x.time;
                Tap(t, kTapFeedback) = x.feedback;
                Tap(t, kTapTone) = x.tone;
                Tap(t, kTapPan) = uint8_t(t & 1 ? 127 : 0);
                Tap(t, kTapLevel) = x.level;
            }
            Loudest();
            Silence(kSettle); // the glides to the new times
            const size_t n = 2 * 44100, tail = 4 * 44100;
            std::vector<float> l, r;
            ASSERT_TRUE(NoiseThenSilence(n, tail, patch, l, r, std::to_string(patch) + " " + x.what));
            const size_t half = 44100 / 2;
            const double first = Rms(l, n + 2 * half, n + 3 * half) + Rms(r, n + 2 * half, n + 3 * half);
            const double last = Rms(l, l.size() - half, l.size()) + Rms(r, r.size() - half, r.size());
            EXPECT_LE(last, first * 1.01 + 1e-9) << patch << " " << x.what;
            if (x.feedback == 0) {
                EXPECT_LT(last, 1e-6) << patch << " " << x.what;
            } else if (x.feedback <= 20) {
                EXPECT_LT(last, first * 1e-3) << patch << " " << x.what;
            }
        }
    }
}

} // namespace

namespace {

// In MIDI-control mode the tap times are scaled by the byte of controller 91 on the
// third MIDI channel (64 = as set), and the bypass byte (controller 16 on the fourth
// channel) leaves blocks untouched while it is 64 or more.
TEST_F(CTapDelayTest, MidiControlScalesTheTapTimesAndBypasses)
{
    tChannelRows rows{};
    SelectAndSettle(1, kSettle);
    FxRuntime(S()).pChannelState = reinterpret_cast<const uint8_t*>(&rows);
    Flags() |= kFxMidiControl;
    const struct
    {
        uint8_t factor;
    } cases[] = {{64}, {32}, {127}, {0}};
    for (const auto& c : cases) {
        rows.bEffectDepth[0][2] = c.factor;
        Silence(kSettle);
        for (uint32_t t = 0; t < 4; ++t) {
            const uint32_t set = (4 * Tap(t, kTapTime) * kTapBaseDelayBytes) >> 8;
            const uint32_t expected = uint32_t(uint64_t(set) * c.factor / 64) & kTapRingMask;
            EXPECT_EQ(expected, uint32_t(W(kTapWordTarget + t))) << int(c.factor) << " tap " << t;
            EXPECT_EQ(expected, uint32_t(W(kTapWordWrite) - W(kTapWordRead + t)) & kTapRingMask)
                << int(c.factor) << " tap " << t;
        }
    }
    rows.bGeneral1[0][3] = 100;
    std::vector<float> l = Noise(kBlock * 4, 0.5, 7), r = Noise(kBlock * 4, 0.5, 8);
    const std::vector<float> inL = l, inR = r;
    Run(l, r);
    // Only the bus's trip to fixed point and back touches it.
    for (size_t i = 0; i < l.size(); ++i) {
        ASSERT_NEAR(inL[i], l[i], 1e-7) << i;
        ASSERT_NEAR(inR[i], r[i], 1e-7) << i;
    }
}

// A restored state may carry any gains and positions: the kernel holds them to what
// the parameters can give, so loud noise stays bounded and, with the feedback records
// at 0, the output falls silent once the input stops and the ring (three seconds) has
// been written over.
TEST_F(CTapDelayTest, WildGainsInTheStateAreHeldInRange)
{
    SelectAndSettle(1, kSettle);
    auto* w = reinterpret_cast<int32_t*>(S());
    for (uint32_t t = 0; t < 4; ++t) {
        Tap(t, kTapFeedback) = 0;
        for (uint32_t set = 0; set < 2; ++set) {
            w[kTapWordFeedback + 4 * set + t] = INT32_MAX;
            w[kTapWordGainL + 4 * set + t] = INT32_MIN;
            w[kTapWordGainR + 4 * set + t] = INT32_MAX;
            w[kTapWordTone + 4 * set + t] = INT32_MIN;
        }
        w[kTapWordRead + t] = int32_t(0xFFFFFFF3u);
        w[kTapWordFilter + t] = INT32_MAX;
    }
    w[kTapWordWrite] = 0x12345677;
    w[kTapWordWet] = INT32_MAX;
    w[kTapWordLfoIncrement] = -1;
    const size_t n = 44100, tail = 4 * 44100 + 22050;
    std::vector<float> l = Noise(n + tail, 1.0, 3), r = Noise(n + tail, 1.0, 4);
    std::fill(l.begin() + n, l.end(), 0.0f);
    std::fill(r.begin() + n, r.end(), 0.0f);
    Run(l, r);
    for (size_t i = 0; i < l.size(); ++i) {
        ASSERT_TRUE(std::isfinite(l[i]) && std::fabs(l[i]) <= 8.0f) << i;
        ASSERT_TRUE(std::isfinite(r[i]) && std::fabs(r[i]) <= 8.0f) << i;
    }
    // The tone words restored below 0 are held at 0 (the darkest tone, which passes
    // nothing), and a tone filter's state then keeps the few lowest bits its leak
    // cannot take: below -80 dB.
    EXPECT_LT(Peak(l, l.size() - 44100, l.size()) + Peak(r, r.size() - 44100, r.size()), 1e-4);
}

} // namespace

namespace {

// The hardest loop: four taps on one short delay, the most feedback and open tones. An
// open tone lifts the top of the band by up to 1/64, so feedback shares adding up to
// just under unity would make an impulse grow there trip after trip; held 1/64 lower,
// the loop loses level at every frequency.
TEST_F(CTapDelayTest, MostFeedbackWithOpenTonesDecays)
{
    SelectAndSettle(1, kBlock * 8);
    P()[kTapAutoPan].bValue = 0;
    for (uint32_t t = 0; t < 4; ++t) {
        Tap(t, kTapTime) = 1;
        Tap(t, kTapFeedback) = 127;
        Tap(t, kTapTone) = 127;
        Tap(t, kTapLevel) = 127;
    }
    OpenUp();
    const size_t n = 8 * 44100;
    std::vector<float> l(n), r(n);
    l[100] = r[100] = 0.01f;
    Run(l, r);
    const size_t half = 44100 / 2;
    const double early = Peak(l, 0, half) + Peak(r, 0, half);
    const double late = Peak(l, n - half, n) + Peak(r, n - half, n);
    EXPECT_GT(early, 0.0);
    EXPECT_LT(late, early) << "early " << early << ", late " << late;
}

} // namespace

} // namespace tap_delay_tests
