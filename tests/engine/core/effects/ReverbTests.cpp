#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/effects/QfxKernels.h"
#include "engine/core/effects/QfxStage.h"
#include "engine/core/effects/BuiltinEffects.h"
#include "tests/engine/core/effects/QfxEffectFixture.h"
#include "tests/tools/ToneCheck.h"
#include "tools/bench/ComplexFft.h"

// The sources of a test executable are compiled in batches: this file's own names
// stay its own.
namespace reverb_tests {

namespace {

constexpr uint32_t kBigStateBytes = 734756;
constexpr size_t kSettle = 44100;

class CReverbTest : public CQfxEffectFixture
{
protected:
    void SetUp() override { Start(QfxReverbInit, QfxReverbProcess, kBigStateBytes, kQfxReverbLayout); }
    uint8_t& Rec(uint32_t record) { return P()[record].bValue; }
    const tQfxStage& Stage(uint32_t line)
    {
        return *reinterpret_cast<const tQfxStage*>(S() + 4 * (kRvWordStages + (line - 1) * kQfxStageWords));
    }
    uint32_t Distance(uint32_t line)
    {
        return ((Stage(line).dwWrite - Stage(line).dwRead) & kFxLineMask) / 4;
    }
    // The decay time the patch sets: the loop's first stage rings on at its gain g per
    // trip round its line of D samples, so its level falls 60 dB in 3 D / -log10(g).
    double SetDecaySeconds()
    {
        const double g = std::fabs(Stage(5).lGain[1]) / 32768.0;
        return 3.0 * Distance(5) / -std::log10(g) / kRate;
    }
    // Wet only, the impulse response of the left output.
    void WetImpulse(std::vector<float>& l, std::vector<float>& r, size_t n)
    {
        Rec(kFxDry) = 0;
        Silence(kSettle);
        l.assign(n, 0.0f);
        r.assign(n, 0.0f);
        l[0] = r[0] = 0.5f;
        Run(l, r);
    }
    // The decay time measured from the energy decay curve (backward integration of the
    // squared response), from the line fitted between -5 and -35 dB.
    static double MeasuredRt60(const std::vector<float>& y, double* worstBend = nullptr)
    {
        return DecayTimeFromEnergy(y.data(), y.size(), worstBend) / kRate;
    }

    // Echo density of y over [from, to) in windows of 1024 samples: the share of
    // samples beyond the window's standard deviation over that of Gaussian noise
    // (0.3173). Sparse echoes give well under 1, a dense tail about 1. The lowest
    // window's figure.
    static double LeastEchoDensity(const std::vector<float>& y, size_t from, size_t to)
    {
        double least = 10;
        for (size_t at = from; at + 1024 <= to; at += 512) {
            const double sd = Rms(y, at, at + 1024);
            size_t beyond = 0;
            for (size_t i = at; i < at + 1024; ++i)
                beyond += std::fabs(y[i]) > sd ? 1 : 0;
            least = std::fmin(least, double(beyond) / 1024.0 / 0.3173);
        }
        return least;
    }
    // The strongest narrow peak of the tail's spectrum in dB over its neighbourhood:
    // the tail over [from, to), its envelope taken out (per 1024 samples), averaged
    // over half-overlapping Hann frames of 4096; each bin from 150 Hz to 10 kHz over
    // the median of the 64 bins around it. Ringing modes stand out; a smooth tail's
    // averaged spectrum has no bin far above its neighbours.
    static double StrongestPeakDb(const std::vector<float>& y, size_t from, size_t to)
    {
        std::vector<double> flat(y.begin() + ptrdiff_t(from), y.begin() + ptrdiff_t(to));
        for (size_t at = 0; at < flat.size(); at += 1024) {
            const size_t end = std::min(flat.size(), at + 1024);
            double acc = 0;
            for (size_t i = at; i < end; ++i)
                acc += flat[i] * flat[i];
            const double rms = std::sqrt(acc / double(end - at)) + 1e-30;
            for (size_t i = at; i < end; ++i)
                flat[i] /= rms;
        }
        const size_t n = 4096;
        std::vector<double> power(n / 2, 0.0);
        for (size_t at = 0; at + n <= flat.size(); at += n / 2) {
            std::vector<std::complex<double>> a(n);
            for (size_t i = 0; i < n; ++i)
                a[i] = flat[at + i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n)));
            ComplexFft(a);
            for (size_t k = 0; k < n / 2; ++k)
                power[k] += std::norm(a[k]);
        }
        double strongest = -100;
        const size_t lo = size_t(150.0 * n / kRate), hi = size_t(10000.0 * n / kRate);
        for (size_t k = lo; k < hi; ++k) {
            std::vector<double> around(power.begin() + ptrdiff_t(k - 32), power.begin() + ptrdiff_t(k + 32));
            std::nth_element(around.begin(), around.begin() + 32, around.end());
            strongest = std::fmax(strongest, 10 * std::log10(power[k] / around[32]));
        }
        return strongest;
    }
};

TEST_F(CReverbTest, PatchTableNamesAndCopies)
{
    const struct
    {
        uint32_t entry;
        const char* name;
        uint8_t algorithm;
    } names[] = {
        {0, "(0) Default Patch", 0},
        {8, "(8)  Super Flange + Echo", 8},
        {25, "(25) Mystery Hall", 25},
        {26, "(2) Hall 1 (medium)", 2},
        {48, "(24) Super Flange + Echo", 24},
        {49, "(1) Hall 1 (large)", 1},
        {86, "(22) Physical Extreme", 22},
        {87, "(23) Chorus + Echo", 23},
        {111, "(23) Chorus + Echo", 23},
        {119, "(7) Chorus1 + Echo", 7},
        {127, "(15) Echo", 15},
    };
    ASSERT_EQ(128u, kQfxReverbLayout.dwPatchCount);
    ASSERT_EQ(65u, kQfxReverbLayout.dwAlgorithmCount);
    for (const auto& n : names) {
        std::string padded(n.name);
        padded.resize(32, ' ');
        const tQfxPatch& p = kQfxReverbLayout.pPatches[n.entry];
        EXPECT_EQ(padded, std::string(reinterpret_cast<const char*>(p.bBytes), 32)) << n.entry;
        EXPECT_EQ(n.algorithm, p.bBytes[33]) << n.entry;
    }
    // Copies carry their source's bytes; the two variants differ from theirs.
    const uint32_t copies[][2] = {{26, 2},  {48, 24},  {64, 16}, {65, 1},
                                  {88, 24}, {110, 22}, {113, 1}, {120, 8}};
    for (const auto& c : copies)
        EXPECT_EQ(0,
                  memcmp(kQfxReverbLayout.pPatches[c[0]].bBytes, kQfxReverbLayout.pPatches[c[1]].bBytes, 72))
            << c[0];
    EXPECT_EQ(53, kQfxReverbLayout.pPatches[87].bBytes[51]);
    EXPECT_EQ(41, kQfxReverbLayout.pPatches[23].bBytes[51]);
    EXPECT_EQ(8, kQfxReverbLayout.pPatches[119].bBytes[41]);
    EXPECT_EQ(0, kQfxReverbLayout.pPatches[7].bBytes[41]);
    // The telling values of the default record.
    const uint32_t* a = kQfxReverbLayout.pAlgorithms[0];
    EXPECT_EQ(0x04603743u, a[1]);
    EXPECT_EQ(0x007F3700u, a[2]);
    EXPECT_EQ(17416u, a[kRvWordWet]);
    EXPECT_EQ(0u, a[kRvWordWet + 2]);
    for (uint32_t echo : {7u, 15u, 22u, 23u}) {
        EXPECT_EQ(7000u, kQfxReverbLayout.pAlgorithms[echo][kRvWordWet]) << echo;
        EXPECT_EQ(7600u, kQfxReverbLayout.pAlgorithms[echo][kRvWordWet + 2]) << echo;
    }
    for (uint32_t flat : {9u, 10u, 11u, 12u, 17u, 18u, 19u})
        EXPECT_EQ(0u, kQfxReverbLayout.pAlgorithms[flat][2]) << flat;
    // Patch select 26 takes a copy of patch 2.
    Silence(4 * kBlock);
    Rec(kFxPatchSelect) = 26;
    Silence(2 * kBlock);
    EXPECT_EQ(26u, (Flags() & kFxPatchMask) >> kFxPatchShift);
    EXPECT_EQ(25, Rec(kRvSize));
    EXPECT_EQ(0, Rec(kRvDamping));
}

// The default patch's impulse response decays at the rate the patch sets, measured from
// its energy decay curve, for decay and size values across their range. The set time
// counts the loop's first stage alone; its modulated read interpolates (losing a little
// at the top of the band on each trip) and the loop's quarter feedback takes some low
// end away, and both only shorten the decay: the measured time lies between 0.8 and
// 1.0 of the set one. Each decay curve is straight within 4.5 dB (its start falls a
// little faster while the short stages die out).
TEST_F(CReverbTest, DecayTimeMatchesWhatThePatchSets)
{
    const struct
    {
        uint8_t decay, size;
    } cases[] = {{127, 65}, {100, 65}, {60, 65}, {20, 65}, {0, 65}, {127, 0}, {127, 127}, {40, 110}};
    double previous = 0;
    for (const auto& c : cases) {
        SetUp();
        Silence(4 * kBlock);
        Rec(kRvDecay) = c.decay;
        Rec(kRvSize) = c.size;
        std::vector<float> l, r;
        WetImpulse(l, r, 12 * 44100);
        const double set = SetDecaySeconds();
        double bendL = 0, bendR = 0;
        const double rtL = MeasuredRt60(l, &bendL), rtR = MeasuredRt60(r, &bendR);
        EXPECT_GE(rtL, 0.8 * set) << int(c.decay) << "/" << int(c.size);
        EXPECT_LE(rtL, 1.0 * set) << int(c.decay) << "/" << int(c.size);
        EXPECT_GE(rtR, 0.8 * set) << int(c.decay) << "/" << int(c.size);
        EXPECT_LE(rtR, 1.0 * set) << int(c.decay) << "/" << int(c.size);
        EXPECT_LT(bendL, 4.5) << int(c.decay) << "/" << int(c.size);
        EXPECT_LT(bendR, 4.5) << int(c.decay) << "/" << int(c.size);
        // Less decay, shorter tail.
        if (c.size == 65) {
            if (previous > 0) {
                EXPECT_LT(rtL, previous) << int(c.decay);
            }
            previous = rtL;
        }
    }
}

// The default patch's tail is dense and smooth: from 0.3 s on its samples spread like
// noise, its spectrum (envelope taken out) has no ringing mode standing above its
// neighbours, the two channels are decorrelated, and it falls to silence.
TEST_F(CReverbTest, DefaultTailIsDenseSmoothAndEndsInSilence)
{
    std::vector<float> l, r;
    WetImpulse(l, r, 14 * 44100);
    EXPECT_GT(LeastEchoDensity(l, 13230, 88200), 0.8);
    EXPECT_GT(LeastEchoDensity(r, 13230, 88200), 0.8);
    EXPECT_LT(StrongestPeakDb(l, 8820, 88200), 8.0);
    EXPECT_LT(StrongestPeakDb(r, 8820, 88200), 8.0);
    double lr = 0, ll = 0, rr = 0;
    for (size_t i = 13230; i < 88200; ++i) {
        lr += double(l[i]) * r[i];
        ll += double(l[i]) * l[i];
        rr += double(r[i]) * r[i];
    }
    EXPECT_LT(std::fabs(lr) / std::sqrt(ll * rr), 0.3);
    // The level falls steadily through the whole tail: every half second below the last
    // down to the fixed-point floor (about -140 dB, at 4 s), and the last seconds silent.
    for (size_t at = 22050; at + 22050 <= 4 * 44100; at += 22050)
        EXPECT_LT(Rms(l, at, at + 22050), Rms(l, at - 22050, at)) << at;
    EXPECT_EQ(0.0, Peak(l, 12 * 44100, l.size()));
    EXPECT_EQ(0.0, Peak(r, 12 * 44100, r.size()));
}

} // namespace

namespace {

// Pre-delay: 128 samples a step, 16256 at 127; a change glides one sample per four
// samples, and the response's onset moves by the difference.
TEST_F(CReverbTest, PreDelayStepsAndGlides)
{
    auto preDelay = [&] {
        return ((uint32_t(W(kRvWordPreWrite)) - uint32_t(W(kRvWordPreRead))) & kFxLineMask) / 4;
    };
    auto onset = [](const std::vector<float>& y) {
        const double peak = Peak(y, 0, y.size());
        size_t i = 0;
        while (i < y.size() && std::fabs(y[i]) < 1e-3 * peak)
            ++i;
        return i;
    };
    std::vector<float> l, r;
    WetImpulse(l, r, 44100);
    EXPECT_EQ(7u * 128u, preDelay());
    const size_t before = onset(l);
    Rec(kRvPreDelay) = 127;
    Silence(100 * kBlock);
    EXPECT_NEAR(7.0 * 128 + 100.0 * kBlock / 4, double(preDelay()), 2.0);
    Silence(2 * 44100);
    EXPECT_EQ(16256u, preDelay());
    WetImpulse(l, r, 44100);
    EXPECT_EQ(before + 16256 - 7 * 128, onset(l));
}

// Damping sets the shift of the loop's second stage: (127 - value) >> 2.
TEST_F(CReverbTest, DampingSetsTheSecondLoopStage)
{
    Silence(4 * kBlock);
    const uint32_t cases[][2] = {{127, 0}, {0, 31}, {93, 8}, {64, 15}, {124, 0}, {123, 1}};
    for (const auto& c : cases) {
        Rec(kRvDamping) = uint8_t(c[0]);
        Silence(kBlock);
        EXPECT_EQ(c[1], Stage(6).dwDampShift) << c[0];
    }
}

// With both input bits clear the reverb hears nothing and its tail dies away, while the
// dry path still follows the dry channels: a strip insert passes the input at 0.928
// (dry level 65), with or without the right channel's dry bit.
TEST_F(CReverbTest, InputsOffLetTheTailDieAndTheDryPathStays)
{
    Silence(4 * kBlock);
    // About a second with the input, then eleven without (whole blocks).
    const size_t heard = 1400 * kBlock, n = heard + 15000 * kBlock;
    std::vector<float> l = Noise(n, 0.5, 1), r = Noise(n, 0.5, 2);
    const std::vector<float> inL = l;
    Rec(kFxDry) = kFxLeft;
    std::vector<float> head(l.begin(), l.begin() + heard), headR(r.begin(), r.begin() + heard);
    Run(head, headR);
    Rec(kFxInputs) = 0;
    std::vector<float> tail(l.begin() + heard, l.end()), tailR(r.begin() + heard, r.end());
    Run(tail, tailR);
    const double dry = 8.0 * kQfxLevelTable[65] / 32768.0 / 2.0;
    for (size_t i = tail.size() - 44100; i < tail.size(); ++i) {
        ASSERT_NEAR(dry * inL[heard + i], tail[i], 1e-6) << i;
        ASSERT_NEAR(0.0, tailR[i], 1e-6) << i;
    }
    EXPECT_GT(Rms(headR, 22050, 44100), 1e-3); // the wet right channel while it heard
}

// Every patch at its parameter extremes through a second of full-scale noise: the
// output stays finite and within the fixed-point range, and once the input stops the
// tail falls and keeps falling.
TEST_F(CReverbTest, EveryPatchAtItsExtremesStaysBoundedAndDecays)
{
    const struct
    {
        const char* what;
        uint8_t size, preDelay, decay, damping, diffusion, depth, rate;
    } extremes[] = {
        {"all 0", 0, 0, 0, 0, 0, 0, 0},
        {"all 127", 127, 127, 127, 127, 127, 127, 127},
        {"long open", 127, 0, 127, 127, 0, 0, 0},
        {"short dense", 0, 0, 127, 127, 127, 127, 0},
        {"fast deep", 64, 10, 127, 64, 64, 127, 127},
    };
    std::vector<uint32_t> patches;
    for (uint32_t p = 0; p < 26; ++p)
        patches.push_back(p);
    patches.push_back(87);
    patches.push_back(119);
    for (uint32_t patch : patches) {
        for (const auto& x : extremes) {
            SetUp();
            SelectAndSettle(patch, 8 * kBlock);
            Rec(kRvSize) = x.size;
            Rec(kRvPreDelay) = x.preDelay;
            Rec(kRvDecay) = x.decay;
            Rec(kRvDamping) = x.damping;
            Rec(kRvDiffusion) = x.diffusion;
            Rec(kFxLfoDepth) = x.depth;
            Rec(kFxLfoRate) = x.rate;
            Loudest();
            Silence(44100);
            const size_t n = 44100, tail = 6 * 44100;
            std::vector<float> l, r;
            const std::string what = std::to_string(patch) + " " + x.what;
            ASSERT_TRUE(NoiseThenSilence(n, tail, patch, l, r, what));
            EXPECT_LT(TailFallsSteadily(l, r, n, what), 0.05) << what;
        }
    }
}

// A restored state may carry anything in its working record: the kernel holds it to a
// stable network, so loud noise stays bounded and the tail falls once the input stops.
TEST_F(CReverbTest, AnyWorkingRecordStaysBoundedAndDecays)
{
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SetUp();
        Silence(8 * kBlock);
        std::mt19937 gen(seed);
        auto* w = reinterpret_cast<uint32_t*>(S());
        for (uint32_t word = 3; word < kFxWorkingWords; ++word)
            w[word] = gen();
        const size_t n = 44100, tail = 8 * 44100;
        std::vector<float> l, r;
        ASSERT_TRUE(NoiseThenSilence(n, tail, seed, l, r, "seed " + std::to_string(seed)));
        const double first = Rms(l, n, n + 22050) + Rms(r, n, n + 22050);
        const double last = Rms(l, l.size() - 22050, l.size()) + Rms(r, r.size() - 22050, r.size());
        EXPECT_LT(last, 0.01 * first + 1e-7) << seed;
    }
}

} // namespace

namespace {

// In MIDI-control mode bytes of port 0 set stage delays and gains directly, scale the
// size's targets per line and scale the loop's gains; the diffusion and loop stages
// stay allpasses (lane 0 takes lane 1's gain) within their bounds. Noise through the
// mode with every byte at its top stays bounded and falls away.
TEST_F(CReverbTest, MidiControlSetsStagesDirectly)
{
    tChannelRows rows{};
    Silence(4 * kBlock);
    MidiControl(rows);
    rows.bGeneral1[0][0] = 20;  // line 1: 320 samples
    rows.bGeneral1[0][1] = 100; // line 1's gains: 25600, and 25600 at factor 64
    rows.bGeneral5[0][0] = 10;  // line 5: 640 samples
    rows.bGeneral5[0][1] = 60;  // line 5's gains: 15360
    rows.bEffectCtl[1][0] = 5;  // line 10: 320 samples
    rows.bEffectCtl[1][1] = 127;
    rows.bEffectDepth[4][1] = 127; // line 10's lane 1: (127 x 127 >> 8) x 1024
    rows.bModWheel[0] = 30;        // the first small ring: 30 samples
    rows.bBreath[0] = 10;          // the second: 148
    Silence(kBlock);
    EXPECT_EQ(320u, ((Stage(1).dwWrite - Stage(1).dwRead) & kFxLineMask) / 4);
    EXPECT_EQ(24576, Stage(1).lGain[0]); // held at the diffusion's bound
    EXPECT_EQ(24576, Stage(1).lGain[1]);
    EXPECT_EQ(640u, Distance(5));
    EXPECT_EQ(15360, Stage(5).lGain[0]);
    EXPECT_EQ(15360, Stage(5).lGain[1]);
    EXPECT_EQ(320u, Distance(10));
    // Lane 1's (127 x 127 >> 8) x 1024 reaches 32768 and becomes 32512, which the
    // recirculation's bound holds at 0.98.
    EXPECT_EQ(32512, Stage(10).lGain[0]);
    EXPECT_EQ(kQfxMaxStageGain, Stage(10).lGain[1]);
    EXPECT_EQ(30u * 4, (uint32_t(W(kRvWordRings)) - uint32_t(W(kRvWordRings + 1))) & 0xFFC);
    EXPECT_EQ(148u * 4, (uint32_t(W(kRvWordRings + 2)) - uint32_t(W(kRvWordRings + 3))) & 0xFFC);

    // The size's targets scaled per line by the third channel's factor bytes.
    rows.bEffectDepth[1][2] = 32; // line 6 at half
    Silence(kBlock);
    const uint32_t* a = kQfxReverbLayout.pAlgorithms[0];
    const uint32_t base6 =
        (a[kRvWordStages + 5 * kQfxStageWords + 1] - a[kRvWordStages + 5 * kQfxStageWords]) & kFxLineMask;
    const uint32_t shift = uint32_t(W(1));
    EXPECT_EQ((FxDelayTarget(Rec(kRvSize), (shift >> 8) & 0x7F, (shift >> 16) & 0x7F, base6) / 2) &
                  kFxLineMask,
              uint32_t(W(kRvWordTargets + 5)));
    // The loop's gain scaler (controller 66) with line 7's factor byte at half.
    rows.bEffectDepth[2][0] = 32;
    rows.bSostenuto[0] = 64;
    Silence(kBlock);
    const int32_t g7 = int32_t(a[kRvWordStages + 6 * kQfxStageWords + 7]);
    EXPECT_EQ(int32_t((int64_t(g7) * (64 << 10) / 2) >> 16), Stage(7).lGain[1]);

    // Every byte at its top: the longest lines recirculating at 0.98, a tail of about a
    // minute, falling all the while.
    EveryByteAtTop(rows);
    Loudest();
    std::vector<float> l, r;
    ASSERT_TRUE(NoiseThenSilence(44100, 6 * 44100, 9, l, r, "every byte 127"));
    EXPECT_LT(TailFallsSteadily(l, r, 44100, "every byte 127"), 0.5);
}

} // namespace

namespace {

// An algorithm with the second core (status bit 2) passes the input stage's result as
// the wet signal: with flat bands a sine comes out as the input through the input
// shift, the band gain (1.123) and the wet level, sample for sample over the note.
TEST_F(CReverbTest, SecondCorePassesTheInputStage)
{
    Silence(4 * kBlock);
    FxWord(S(), 2) |= 4;
    Rec(kFxDry) = 0;
    for (uint32_t band = 0; band < 3; ++band)
        Rec(kFxEqHigh + band) = 64;
    Silence(kSettle);
    const size_t n = 1378 * kBlock; // a second in whole blocks
    std::vector<float> l = Sine(440, n, 0.5), r = Sine(440, n, 0.5);
    const std::vector<float> in = l;
    Run(l, r);
    const double gain = 4600.0 / 4096.0 * kQfxLevelTable[Rec(kFxWetLevel)] / 32768.0;
    for (size_t i = 1; i < n; ++i) {
        ASSERT_NEAR(gain * in[i], l[i], 2e-6) << i;
        ASSERT_NEAR(gain * in[i], r[i], 2e-6) << i;
    }
}

} // namespace

namespace {

// The tail measures see what they look for: a decaying noise passes both, a noise with
// a ringing tone 6 dB under it shows a peak, and echoes every 40 ms are sparse.
TEST_F(CReverbTest, TailMeasuresSeeRingingAndSparseEchoes)
{
    const size_t n = 2 * 44100;
    std::vector<float> noise = Noise(n, 0.5, 11), ringing = noise, echoes(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        const double decay = std::exp(-double(i) / 44100.0);
        noise[i] = float(noise[i] * decay);
        ringing[i] = float((ringing[i] + 0.5 * std::sin(2 * M_PI * 1234.5 * double(i) / kRate)) * decay);
        if (i % 1764 == 0)
            echoes[i] = float(decay);
    }
    EXPECT_LT(StrongestPeakDb(noise, 8820, 88200), 8.0);
    EXPECT_GT(StrongestPeakDb(ringing, 8820, 88200), 20.0);
    EXPECT_GT(LeastEchoDensity(noise, 13230, 88200), 0.8);
    EXPECT_LT(LeastEchoDensity(echoes, 13230, 88200), 0.1);
}

} // namespace

namespace {

// A held note through a new instance of the default patch is continuous from its start
// to its end, wet only: the patch fade, the glides the patch starts and the smoothing
// that follows them all come and go while the note sounds, and none of them may bend
// the output more than the steady note does. The note fades in over 10 ms; the largest
// second difference over the whole second stays within twice that of its last 0.2 s.
TEST_F(CReverbTest, HeldNoteThroughANewInstanceHasNoClick)
{
    Rec(kFxDry) = 0;
    const size_t n = 1400 * kBlock, fade = 441;
    std::vector<float> l = Sine(220, n, 0.5);
    for (size_t i = 0; i < fade; ++i)
        l[i] = float(l[i] * 0.5 * (1 - std::cos(M_PI * double(i) / double(fade))));
    std::vector<float> r = l;
    Run(l, r);
    const size_t steadyFrom = n - 8820;
    for (const std::vector<float>* y : {&l, &r}) {
        auto bend = [&](size_t i) { return std::fabs(double((*y)[i + 1]) - 2.0 * (*y)[i] + (*y)[i - 1]); };
        double steady = 0, worst = 0;
        size_t worstAt = 0;
        for (size_t i = steadyFrom; i + 1 < n; ++i)
            steady = std::fmax(steady, bend(i));
        for (size_t i = 1; i + 1 < n; ++i) {
            if (bend(i) > worst) {
                worst = bend(i);
                worstAt = i;
            }
        }
        ASSERT_GT(steady, 0.0);
        EXPECT_LT(worst, 2.0 * steady) << (y == &l ? "left" : "right") << ": " << worst << " at sample "
                                       << worstAt << ", steady " << steady;
    }
}

} // namespace

} // namespace reverb_tests
