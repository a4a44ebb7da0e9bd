#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <limits>

#include "tests/engine/core/dsp/StripEqFixture.h"

namespace {

using cplx = std::complex<double>;

// The analogue prototype of a band, evaluated where the bilinear transform at 44100 Hz
// maps `hz`: the digital band must measure this.
double PrototypeDb(uint8_t type, int32_t gainTenths, uint32_t note, uint32_t bandwidth, double hz)
{
    const double pi = 3.14159265358979323846, rate = 44100.0;
    const double f0 = 440.0 * std::pow(2.0, (double(note) + 12.0 - 69.0) / 12.0);
    const double w = 2.0 * rate * std::tan(pi * f0 / rate);
    const cplx s(0.0, 2.0 * rate * std::tan(pi * hz / rate));
    const double q = std::pow(2.0, bandwidth / 12.0) / (std::pow(2.0, bandwidth / 6.0) - 1.0);
    const double a = std::pow(10.0, gainTenths / 200.0);
    cplx h;
    switch (type) {
    case kEqBandPeaking:
        h = a > 1.0 ? (s * s + s * a * w / q + w * w) / (s * s + s * w / q + w * w)
                    : (s * s + s * w / q + w * w) / (s * s + s * w / (a * q) + w * w);
        break;
    case kEqBandNotch:
        h = (s * s + w * w) / (s * s + s * w / q + w * w);
        break;
    case kEqBandLowPass:
        h = w * w / (s * s + std::sqrt(2.0) * w * s + w * w);
        break;
    case kEqBandHighPass:
        h = s * s / (s * s + std::sqrt(2.0) * w * s + w * w);
        break;
    case kEqBandLowShelf:
        h = a > 1.0 ? (s + a * w) / (s + w) : (s + w) / (s + w / a);
        break;
    case kEqBandHighShelf:
        h = a > 1.0 ? (a * s + w) / (s + w) : a * (s + w) / (s + a * w);
        break;
    default:
        h = 1.0;
    }
    return 20.0 * std::log10(std::abs(h));
}

constexpr double kInAmp = 0.25;

} // namespace

// A +12 dB bell at 440 Hz on one strip of a group measures +12 dB at 440 Hz from the
// strip's output, and the three strips packed beside it come out exactly as they went
// in. A strip without direct output (it feeds only its sends) follows its EQ the same.
TEST_F(CStripEqTest, PeakOf12DbAt440HzMeasuresFromTheStripOutputAndLeavesTheOtherLanes)
{
    for (const bool noDirect : {false, true}) {
        SCOPED_TRACE(noDirect ? "no direct output" : "direct output");
        if (noDirect)
            e->Strips[1].dwFlags |= kStripNoDirectOut;
        SetBand(1, 2, kEqBandPeaking, 120, 57, 6);
        // Strip 1 plays 440 Hz, its neighbours 220, 660 and 880 Hz.
        auto in = [](uint32_t s, uint64_t n) { return Sine(kInAmp, s == 1 ? 440.0 : 220.0 * (s + 1), n); };
        Run(kSweepBlocks + 1, in);
        ASSERT_EQ(1u, Dsp().InputGroups[0].bStageCount);

        const uint64_t first = clock;
        const auto out = Run(256, in);
        const size_t n = out[1].size();
        EXPECT_NEAR(12.0, Db(Amplitude(out[1], 440.0, n / 2, n, first) / kInAmp), 0.1);
        for (uint32_t s : {0u, 2u, 3u})
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(in(s, first + i), out[s][i]) << "strip " << s << " sample " << i;

        // Switched off again, the strip passes its input unchanged once the filter
        // is out of the group.
        e->Strips[1].bEqBandType[2] |= 0x80;
        Run(kSweepBlocks + 1, in);
        EXPECT_EQ(0u, Dsp().InputGroups[0].bStageCount);
        EXPECT_EQ(0u, Dsp().InputGroups[0].dwEnabled);
        const uint64_t again = clock;
        const auto plain = Run(4, in);
        for (size_t i = 0; i < plain[1].size(); ++i)
            ASSERT_EQ(in(1, again + i), plain[1][i]) << i;
    }
}

// Each band type, measured from the strip's output with a steady sine, against its
// analogue prototype at frequencies around its corner.
TEST_F(CStripEqTest, EachBandTypeMeasuresItsAnaloguePrototype)
{
    struct
    {
        uint8_t type;
        int32_t gain;
        uint32_t note, bandwidth;
        double hz[4];
    } cases[] = {
        {kEqBandPeaking, 90, 45, 6, {110.0, 180.0, 220.0, 300.0}},     // +9 dB at 220 Hz
        {kEqBandPeaking, -150, 69, 12, {440.0, 700.0, 880.0, 2000.0}}, // -15 dB at 880 Hz
        {kEqBandNotch, 0, 57, 6, {300.0, 400.0, 480.0, 700.0}},
        {kEqBandLowPass, 0, 81, 0, {500.0, 1000.0, 1760.0, 4000.0}},
        {kEqBandHighPass, 0, 33, 0, {55.0, 110.0, 200.0, 1000.0}},
        {kEqBandLowShelf, 60, 33, 0, {40.0, 110.0, 300.0, 2000.0}},
        {kEqBandLowShelf, -100, 45, 0, {50.0, 220.0, 600.0, 3000.0}},
        {kEqBandHighShelf, 80, 93, 0, {1000.0, 3520.0, 8000.0, 15000.0}},
        {kEqBandHighShelf, -120, 81, 0, {300.0, 1760.0, 5000.0, 12000.0}},
    };
    for (const auto& c : cases) {
        SetBand(1, 0, c.type, c.gain, c.note, c.bandwidth ? c.bandwidth : 6);
        for (double hz : c.hz) {
            SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " gain " << c.gain << " at " << hz);
            auto in = [hz](uint32_t, uint64_t n) { return Sine(kInAmp, hz, n); };
            Run(kSweepBlocks + 128, in); // the updater, then the filter settles
            const uint64_t first = clock;
            const auto out = Run(128, in);
            const double db = Db(Amplitude(out[1], hz, 0, out[1].size(), first) / kInAmp);
            EXPECT_NEAR(PrototypeDb(c.type, c.gain, c.note, c.bandwidth ? c.bandwidth : 6, hz), db, 0.1);
        }
    }
}

// A changed gain is picked up within one sweep of the updater and reaches its level
// without a click: the output's second difference never exceeds what the louder of
// the two steady sines has.
TEST_F(CStripEqTest, UpdaterMovesToANewGainWithinASweepWithoutAClick)
{
    const double hz = 440.0;
    SetBand(1, 1, kEqBandPeaking, 60, 57, 6);
    auto in = [hz](uint32_t, uint64_t n) { return Sine(kInAmp, hz, n); };
    Run(kSweepBlocks + 64, in);
    const uint64_t before = clock;
    const auto old = Run(16, in);
    EXPECT_NEAR(6.0, Db(Amplitude(old[1], hz, 0, old[1].size(), before) / kInAmp), 0.1);

    SetBand(1, 1, kEqBandPeaking, 120, 57, 6);
    const uint64_t start = clock;
    const auto out = Run(kSweepBlocks + 1 + 64, in);
    const std::vector<float>& y = out[1];
    // Settled at the new level from one sweep plus the filter's own settling on.
    const size_t settled = (kSweepBlocks + 1 + 32) * kBlockSamples;
    EXPECT_NEAR(12.0, Db(Amplitude(y, hz, settled, y.size(), start) / kInAmp), 0.1);

    const double w = 2.0 * kPi * hz / kRate;
    const double limit = kInAmp * std::pow(10.0, 12.0 / 20.0) * w * w * 1.05;
    double worst = 0;
    for (size_t i = 2; i < y.size(); ++i)
        worst = std::max(worst, std::fabs(double(y[i]) - 2.0 * y[i - 1] + y[i - 2]));
    EXPECT_LT(worst, limit);
    // Block by block the level goes from +6 dB to +12 dB without dipping or
    // overshooting on the way, and it is there within a sweep and the filter's settling.
    size_t reached = 0;
    for (size_t b = 0; b < y.size() / kBlockSamples; ++b) {
        const double db = Db(Amplitude(y, hz, b * kBlockSamples, (b + 1) * kBlockSamples, start) / kInAmp);
        EXPECT_GT(db, 5.8) << b;
        EXPECT_LT(db, 12.3) << b;
        if (!reached && db > 11.9)
            reached = b;
    }
    EXPECT_GT(reached, 0u);
    EXPECT_LE(reached, kSweepBlocks + 8);
}

// A non-finite sample in one strip silences that strip for the block; it sounds again
// from the next block on, and the three strips beside it never notice.
TEST_F(CStripEqTest, NonFiniteInputSilencesOnlyItsStripForTheBlock)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (uint32_t s = 0; s < 4; ++s)
        SetBand(s, 0, kEqBandPeaking, 90, 57, 6);
    auto clean = [](uint32_t s, uint64_t n) { return Sine(kInAmp, 300.0 + 50.0 * s, n); };
    for (float x : bad) {
        SCOPED_TRACE(x);
        Run(kSweepBlocks + 32, clean);
        ASSERT_EQ(1u, Dsp().InputGroups[0].bStageCount);
        const uint64_t hit = clock + 5;
        auto dirty = [&](uint32_t s, uint64_t n) { return s == 2 && n == hit ? x : clean(s, n); };

        // The same run twice from the same state, one with the bad sample.
        tStripDspGroup saved = Dsp().InputGroups[0];
        const uint64_t start = clock;
        const auto ref = Run(8, clean);
        Dsp().InputGroups[0] = saved;
        clock = start;
        const auto out = Run(8, dirty);

        for (uint32_t s : {0u, 1u, 3u})
            for (size_t i = 0; i < out[s].size(); ++i)
                ASSERT_EQ(ref[s][i], out[s][i]) << "strip " << s << " sample " << i;
        for (uint32_t i = 0; i < kBlockSamples; ++i)
            ASSERT_EQ(0.0f, out[2][i]) << i;
        for (size_t i = kBlockSamples; i < out[2].size(); ++i)
            ASSERT_TRUE(std::isfinite(out[2][i])) << i;
        // Its filter starts again from silence and is back at its level by the end.
        const size_t n = out[2].size();
        EXPECT_NEAR(Db(Amplitude(ref[2], 400.0, n - 64, n, start)),
                    Db(Amplitude(out[2], 400.0, n - 64, n, start)), 0.5);
    }
}

// Bands are packed into stages per strip; switching one off moves the later stages of
// that strip's lane down, and only there, once the band has glided out (a block).
TEST_F(CStripEqTest, SwitchingABandOffRepacksOnlyItsLane)
{
    tStripDspBlock& d = Dsp();
    auto silence = [](uint32_t, uint64_t) { return 0.0f; };
    for (uint32_t b = 0; b < 4; ++b)
        SetBand(5, b, kEqBandPeaking, 30 * int32_t(b + 1), 30 + 12 * b, 6);
    SetBand(4, 0, kEqBandLowPass, 0, 100, 6);
    SetBand(6, 0, kEqBandHighShelf, 50, 90, 6);
    SetBand(6, 3, kEqBandNotch, 0, 60, 6);
    Run(2, silence);
    tStripDspGroup& g = d.InputGroups[1];
    ASSERT_EQ(4u, g.bStageCount);
    EXPECT_EQ(1u, g.dwEnabled);
    EXPECT_EQ(4u, d.InputChannels[5].bStageCount);
    EXPECT_EQ(2u, d.InputChannels[6].bStageCount);
    const tStripDspGroup before = g;

    e->Strips[5].bEqBandType[1] = 0x40 | kEqBandPeaking;
    Run(2, silence);
    EXPECT_EQ(3u, d.InputChannels[5].bStageCount);
    EXPECT_EQ(3u, g.bStageCount);
    const uint8_t stages[4] = {0, kNoStage, 1, 2};
    EXPECT_EQ(0, memcmp(stages, d.InputChannels[5].bStageOfBand, 4));
    for (uint32_t k = 0; k < 4; ++k) {
        for (uint32_t c = 0; c < 5; ++c) {
            for (uint32_t lane : {0u, 2u, 3u})
                EXPECT_EQ(before.fCoef[k][c][lane], g.fCoef[k][c][lane]) << k << c << lane;
            // Lane 1: stages 2 and 3 moved to 1 and 2.
            if (k == 1 || k == 2) {
                EXPECT_EQ(before.fCoef[k + 1][c][1], g.fCoef[k][c][1]) << k << c;
            }
        }
    }

    // The whole EQ section off takes every band of the strip out.
    e->Strips[5].dwFlags &= ~kStripEqOn;
    Run(2, silence);
    EXPECT_EQ(0u, d.InputChannels[5].bStageCount);
    EXPECT_EQ(2u, g.bStageCount);
}

// Type bytes of 0 and of 64 or more are off and cost no stage.
TEST_F(CStripEqTest, OnlyTypeBytesOneTo63AreActive)
{
    tStripDspBlock& d = Dsp();
    const uint8_t types[] = {0, 64, 0x80 | kEqBandPeaking, 0x40 | kEqBandNotch, 200, 7, 63};
    const uint32_t expectStages[] = {0, 0, 0, 0, 0, 1, 1};
    for (size_t i = 0; i < sizeof(types); ++i) {
        SetBand(8, 0, types[i], 60, 57, 6);
        for (int k = 0; k < 400; ++k)
            UpdateStripDsp(d, e->Strips);
        EXPECT_EQ(expectStages[i], d.InputChannels[8].bStageCount) << int(types[i]);
    }
}

// Group strips have their own groups of four and are filtered by the group pass.
TEST_F(CStripEqTest, GroupStripsAreFiltered)
{
    e->dwGroupCount = 4;
    SetBand(kInputStrips + 2, 0, kEqBandPeaking, 120, 57, 6);
    auto feed = [this](uint32_t blocks) {
        std::vector<float> y;
        for (uint32_t b = 0; b < blocks; ++b) {
            m->BeginBlock();
            const uint32_t p = m->dwRingPos;
            float* bus = reinterpret_cast<float*>(m->GroupBus(2) + p);
            for (uint32_t i = 0; i < kBlockSamples; ++i)
                bus[i] = Sine(kInAmp, 440.0, clock + i);
            m->EndBlock(0);
            y.insert(y.end(), bus, bus + kBlockSamples);
            clock += kBlockSamples;
        }
        return y;
    };
    // Group strips do not mix into themselves, so their buses hold what the group
    // pass wrote.
    feed(kSweepBlocks + 64);
    const uint64_t first = clock;
    const auto y = feed(64);
    EXPECT_NEAR(12.0, Db(Amplitude(y, 440.0, 0, y.size(), first) / kInAmp), 0.1);
    EXPECT_EQ(1u, Dsp().GroupGroups[0].bStageCount);
}

// With the vector unit masked by its setting the cascade is passed by.
TEST_F(CStripEqTest, CascadeIsPassedByWhenTheVectorUnitIsMasked)
{
    SetBand(1, 0, kEqBandPeaking, 120, 57, 6);
    auto in = [](uint32_t, uint64_t n) { return Sine(kInAmp, 440.0, n); };
    Run(kSweepBlocks + 1, in);
    e->dwStateFlags &= ~kStateSse;
    const uint64_t first = clock;
    const auto out = Run(4, in);
    for (size_t i = 0; i < out[1].size(); ++i)
        ASSERT_EQ(in(1, first + i), out[1][i]);
}

// A group with no band and no compressor on still keeps a non-finite sample off the
// mix: its strip is silent for that block and plays its input again from the next,
// and the three strips beside it pass unchanged throughout.
TEST_F(CStripEqTest, NonFiniteInputInAnIdleGroupSilencesOnlyItsStrip)
{
    auto clean = [](uint32_t s, uint64_t n) { return Sine(kInAmp, 300.0 + 50.0 * s, n); };
    Run(kSweepBlocks + 1, clean);
    ASSERT_EQ(0u, Dsp().InputGroups[0].dwEnabled);
    for (float x : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(x);
        const uint64_t start = clock;
        auto dirty = [&](uint32_t s, uint64_t n) { return s == 2 && n == start + 5 ? x : clean(s, n); };
        const auto out = Run(3, dirty);
        for (uint32_t s = 0; s < 4; ++s)
            for (size_t i = 0; i < out[s].size(); ++i)
                ASSERT_EQ(s == 2 && i < kBlockSamples ? 0.0f : clean(s, start + i), out[s][i])
                    << "strip " << s << " sample " << i;
    }
}

// When the input stops, a ringing band decays to exact silence: no output sample is
// ever a denormal on the way, and the strip stays at zero once it got there.
TEST_F(CStripEqTest, TailDecaysToSilenceWithoutDenormals)
{
    SetBand(1, 2, kEqBandPeaking, 150, 57, 3);
    SetBand(1, 0, kEqBandLowPass, 0, 100, 6);
    auto in = [](uint32_t s, uint64_t n) { return s == 1 ? Sine(kInAmp, 440.0, n) : 0.0f; };
    Run(kSweepBlocks + 64, in);
    ASSERT_EQ(2u, Dsp().InputGroups[0].bStageCount);
    const auto out = Run(600, [](uint32_t, uint64_t) { return 0.0f; });
    const std::vector<float>& y = out[1];
    size_t silent = y.size();
    for (size_t i = 0; i < y.size(); ++i) {
        ASSERT_NE(FP_SUBNORMAL, std::fpclassify(y[i])) << i;
        if (y[i] != 0.0f)
            silent = y.size();
        else if (silent == y.size())
            silent = i;
    }
    // The tail rang on for a while and then ended well before the run did.
    EXPECT_GT(silent, 20 * kBlockSamples);
    EXPECT_LT(silent, y.size() - 100 * kBlockSamples);
}

// A mixer restore (or an edit) writes a whole EQ section into a strip pair's records
// while a note sounds through it, and later switches the section off again: each
// change is heard from the first blocks after it (the level reaches what the bands
// give as soon as the filter has settled) and comes in without a click: the output's
// second difference stays within twice the steady sine's (the level falls 17 dB within
// about a millisecond; coefficients stepping in under the note bent it a thousand
// times as far). The strips beside the pair pass unchanged throughout.
TEST_F(CStripEqTest, RestoredEqIsHeardFromTheFirstBlockWithoutAClick)
{
    const double hz = 220.0;
    auto in = [hz](uint32_t s, uint64_t n) { return s < 2 ? Sine(kInAmp, hz, n) : Sine(kInAmp, 500.0, n); };
    Run(3 * kSweepBlocks + 7, in);
    struct
    {
        uint32_t band;
        uint8_t type;
        int32_t gain;
        uint32_t note, bandwidth;
    } const bands[] = {
        {0, kEqBandHighShelf, 60, 93, 6},
        {1, kEqBandPeaking, -150, 45, 3}, // -15 dB at 220 Hz
        {3, kEqBandLowShelf, -60, 33, 12},
    };
    double expectDb = 0;
    for (const auto& b : bands)
        expectDb += PrototypeDb(b.type, b.gain, b.note, b.bandwidth, hz);

    // 200 ms on, the records take the restored section; 200 ms later it is switched off.
    const uint32_t blocks = 276;
    const uint32_t onAt = 138, offAt = blocks;
    std::vector<std::vector<float>> out(4);
    const uint64_t start = clock;
    for (uint32_t b = 0; b < blocks + 138; ++b) {
        if (b == onAt) {
            for (uint32_t s = 0; s < 2; ++s) {
                for (const auto& band : bands)
                    SetBand(s, band.band, band.type, band.gain, band.note, band.bandwidth);
                e->Strips[s].dwFlags |= kStripEqOn;
            }
        }
        if (b == offAt)
            for (uint32_t s = 0; s < 2; ++s)
                e->Strips[s].dwFlags &= ~kStripEqOn;
        Block(in, out);
    }

    // Level over two periods of the note, window by window, block by block.
    const size_t span = 401;
    auto levelDb = [&](const std::vector<float>& y, size_t from) {
        return Db(Amplitude(y, hz, from, from + span, start) / kInAmp);
    };
    uint32_t late = 0;
    for (uint32_t s = 0; s < 2; ++s) {
        const std::vector<float>& y = out[s];
        for (uint32_t b = 0; (b + 1) * kBlockSamples + span <= y.size(); ++b) {
            const size_t at = b * kBlockSamples;
            // Windows over a change, its glide and the filter's own settling are left out.
            const bool before = at + span <= onAt * kBlockSamples;
            const bool during = at >= (onAt + 4) * kBlockSamples && at + span <= offAt * kBlockSamples;
            const bool after = at >= (offAt + 4) * kBlockSamples;
            if (!before && !during && !after)
                continue;
            const double want = during ? expectDb : 0.0;
            const double got = levelDb(y, at);
            if (std::fabs(got - want) > 0.3) {
                ++late;
                if (late < 4)
                    ADD_FAILURE() << "strip " << s << " block " << b << ": " << got << " dB, want " << want;
            }
        }
    }
    EXPECT_EQ(0u, late) << "windows off their level";

    const double w = 2.0 * kPi * hz / kRate;
    const double limit = 2.0 * kInAmp * w * w;
    double worst = 0;
    size_t worstAt = 0;
    for (uint32_t s = 0; s < 2; ++s) {
        const std::vector<float>& y = out[s];
        for (size_t i = 2; i < y.size(); ++i) {
            const double d2 = std::fabs(double(y[i]) - 2.0 * y[i - 1] + y[i - 2]);
            if (d2 > worst) {
                worst = d2;
                worstAt = i;
            }
        }
    }
    EXPECT_LT(worst, limit) << "a click at sample " << worstAt << " (the EQ came in at "
                            << onAt * kBlockSamples << ", went out at " << offAt * kBlockSamples << ")";
    for (uint32_t s = 2; s < 4; ++s)
        for (size_t i = 0; i < out[s].size(); ++i)
            ASSERT_EQ(in(s, start + i), out[s][i]) << "strip " << s << " sample " << i;
    // Switched off, the bands have rung out and left the group: the pair plays its
    // input exactly again.
    EXPECT_EQ(0u, Dsp().InputGroups[0].bStageCount);
    for (uint32_t s = 0; s < 2; ++s)
        for (size_t i = out[s].size() - kBlockSamples; i < out[s].size(); ++i)
            ASSERT_EQ(in(s, start + i), out[s][i]) << "strip " << s << " sample " << i;
    printf("expected %.2f dB at %.0f Hz; windows off their level: %u; largest second difference %.6f at %zu "
           "(limit %.6f)\n",
           expectDb, hz, late, worst, worstAt, limit);
}

// One peaking band, measured from the strip's output with steady sines at its centre,
// at its edges (half its width away) and one and two widths away, against the curve its
// gain and width give. The gain slot is in tenths of a decibel (8192 = 0 dB) and holds
// at most 15 dB either way, so a band set to 24 dB works as one of 15 dB; the width is
// in sixths of an octave; the frequency slot plays the note twelve above its value (45
// is 220 Hz, 57 is 440 Hz). A 15 dB cut at 440 Hz three sixths wide takes only 4 dB
// off 220 Hz, an octave below it.
TEST_F(CStripEqTest, OnePeakingBandMeasuresItsCurveForEachGainAndWidth)
{
    struct
    {
        int32_t gain; // tenths of a dB as set
        uint32_t bandwidth;
        uint32_t note;
    } const cases[] = {
        {-240, 3, 45}, {-150, 3, 45}, {-150, 1, 45}, {-150, 12, 45}, {-60, 6, 45},
        {60, 6, 45},   {150, 3, 45},  {240, 36, 45}, {-150, 3, 57},
    };
    for (const auto& c : cases) {
        const double f0 = 440.0 * std::pow(2.0, (double(c.note) + 12.0 - 69.0) / 12.0);
        const int32_t applied = std::max(-150, std::min(150, c.gain));
        SetBand(1, 1, kEqBandPeaking, c.gain, c.note, c.bandwidth);
        const double octaves = double(c.bandwidth) / 6.0;
        for (const double at : {-2.0, -1.0, -0.5, 0.0, 0.5, 1.0}) {
            const double hz = f0 * std::pow(2.0, at * octaves);
            if (hz < 20.0 || hz > 18000.0)
                continue;
            SCOPED_TRACE(testing::Message() << "gain " << c.gain << " width " << c.bandwidth << " note "
                                            << c.note << " at " << hz << " Hz");
            auto in = [hz](uint32_t, uint64_t n) { return Sine(kInAmp, hz, n); };
            Run(192, in); // the band, then the filter settles
            const uint64_t first = clock;
            const auto out = Run(128, in);
            const double db = Db(Amplitude(out[1], hz, 0, out[1].size(), first) / kInAmp);
            EXPECT_NEAR(PrototypeDb(kEqBandPeaking, applied, c.note, c.bandwidth, hz), db, 0.1);
            if (at == 0.0) {
                EXPECT_NEAR(double(applied) / 10.0, db, 0.1) << "the set gain at the band's frequency";
            }
        }
    }
    // The 15 dB cut at 440 Hz, three sixths wide, heard at 220 Hz.
    SetBand(1, 1, kEqBandPeaking, -150, 57, 3);
    auto in = [](uint32_t, uint64_t n) { return Sine(kInAmp, 220.0, n); };
    Run(192, in);
    const uint64_t first = clock;
    const auto out = Run(128, in);
    EXPECT_NEAR(-4.1, Db(Amplitude(out[1], 220.0, 0, out[1].size(), first) / kInAmp), 0.1);
}
