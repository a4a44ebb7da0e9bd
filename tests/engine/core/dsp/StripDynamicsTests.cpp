#include <gtest/gtest.h>

#include <limits>

#include "tests/engine/core/dsp/StripEqFixture.h"

namespace {

// The dynamics updater visits one strip per group call: 16 calls per block with 64
// strips, so all 160 strips in 10 blocks; a mode change takes two visits.
constexpr uint32_t kDynSweepBlocks = 10;

class CStripDynamicsTest : public CStripEqTest
{
protected:
    void SetCompressor(uint32_t s, uint32_t mode, uint32_t threshold, uint32_t ratio, uint32_t attack = 10,
                       uint32_t release = 150, int32_t makeUpDb = 0)
    {
        tStripRecord& r = e->Strips[s];
        r.dwDynMode = mode;
        r.DynamicsParams[0].dwValue = threshold;
        r.DynamicsParams[1].dwValue = ratio;
        r.DynamicsParams[2].dwValue = attack;
        r.DynamicsParams[3].dwValue = release;
        r.DynamicsParams[4].dwValue = uint32_t(int32_t(kDynMakeUpZero) + makeUpDb);
    }
    void Settle()
    {
        Run(2 * kDynSweepBlocks + 1, [](uint32_t, uint64_t) { return 0.0f; });
    }

    static float Level(double db) { return float(std::pow(10.0, db / 20.0)); }
};

} // namespace

// A sine above the threshold settles at the level the ratio gives: a limiter holds
// the threshold, 1:1 changes nothing, and the curve in between follows 1/ratio.
TEST_F(CStripDynamicsTest, SineAboveThresholdSettlesAtTheRatiosLevel)
{
    struct
    {
        uint32_t threshold, ratio;
        double inDb, outDb;
    } rows[] = {
        {30, 127, -10.0, -30.0},                  // limiter at -30 dB
        {30, 0, -10.0, -10.0},                    // 1:1
        {40, 64, -6.0, -20.0 + 14.0 * 0.52487},   // ratio index 64
        {60, 127, -6.0, -6.0},                    // below a 0 dB threshold
        {20, 120, -12.0, -40.0 + 28.0 * 0.13399}, // ratio index 120
        // The limiter holds its threshold whatever the level above it, and leaves
        // what stays below it alone.
        {30, 127, -20.0, -30.0},
        {30, 127, 0.0, -30.0},
        {30, 127, 6.0, -30.0},
        {30, 127, -36.0, -36.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "threshold " << r.threshold << " ratio " << r.ratio);
        SetCompressor(0, kDynCompressorOn, r.threshold, r.ratio);
        Settle();
        auto in = [&](uint32_t, uint64_t n) { return Sine(Level(r.inDb), 1000.0, n); };
        Run(1400, in); // about a second
        const uint64_t first = clock;
        const auto out = Run(256, in);
        EXPECT_NEAR(r.outDb, Db(Amplitude(out[0], 1000.0, 0, out[0].size(), first)), 0.5);
    }
}

// Automatic make-up adds half the reduction a full-scale signal would get: nothing at
// a 0 dB threshold, 30 dB for a limiter at -60 dB. Manual make-up adds its own dB.
// Measured with a steady level, where the detector holds the level exactly.
TEST_F(CStripDynamicsTest, MakeUpGain)
{
    struct
    {
        uint32_t mode, threshold, ratio;
        int32_t makeUp;
        double inDb, outDb;
    } rows[] = {
        {kDynCompressorOn | kDynAutoMakeUp, 60, 127, 0, -6.0, -6.0},
        {kDynCompressorOn | kDynAutoMakeUp, 0, 127, 0, -20.0, -30.0},
        {kDynCompressorOn, 0, 127, 0, -20.0, -60.0},
        {kDynCompressorOn, 40, 127, 12, -10.0, -8.0},
        {kDynCompressorOn, 60, 0, -20, -10.0, -30.0},
        // 20 dB manual and 30 dB automatic make-up: 50 dB, within the table.
        {kDynCompressorOn | kDynAutoMakeUp, 0, 127, 20, -20.0, -10.0},
        // A make-up slot written past its range: 88 dB in all, held at the table's
        // top of +60 dB.
        {kDynCompressorOn | kDynAutoMakeUp, 0, 127, 58, -40.0, 0.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << " threshold " << r.threshold);
        SetCompressor(0, r.mode, r.threshold, r.ratio, 10, 150, r.makeUp);
        Settle();
        const auto out = Run(1400, [&](uint32_t, uint64_t) { return Level(r.inDb); });
        EXPECT_NEAR(r.outDb, Db(out[0].back()), 0.1);
    }
}

// Attack and release times measured from the gain (output over a steady input): the
// gain covers 90% of its way down in the attack time and 90% of its way up in the
// release time (plus the detector's own fall, a few ms). The meter shows the block's
// smallest gain.
TEST_F(CStripDynamicsTest, AttackAndReleaseTimesFromTheGainEnvelope)
{
    struct
    {
        uint32_t attack, release;
    } rows[] = {{10, 150}, {50, 500}, {0, 20}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "attack " << r.attack << " release " << r.release);
        SetCompressor(0, kDynCompressorOn, 30, 127, r.attack, r.release);
        const float quiet = Level(-40.0), loud = Level(-6.0);
        Run(2 * kDynSweepBlocks + 1, [&](uint32_t, uint64_t) { return quiet; });
        const uint32_t blocks = uint32_t((4 * r.attack + 20) * kRate / 1000 / kBlockSamples) + 8;
        const auto down = Run(blocks, [&](uint32_t, uint64_t) { return loud; });
        const double target = Level(-30.0) / loud; // the limiter's gain
        size_t n = 0;
        while (n < down[0].size() && down[0][n] / loud > 1.0 - 0.9 * (1.0 - target))
            ++n;
        const double attackMs = double(n) * 1000.0 / kRate;
        EXPECT_NEAR(r.attack ? double(r.attack) : 0.1, attackMs, 0.05 * r.attack + 0.1);
        EXPECT_NEAR(target, e->Strips[0].fDynMeter, 0.01 * target);

        const uint32_t upBlocks = uint32_t((r.release + 40) * kRate / 1000 / kBlockSamples);
        const auto up = Run(upBlocks, [&](uint32_t, uint64_t) { return quiet; });
        const double start = double(up[0][0]) / quiet;
        size_t k = 0;
        while (k < up[0].size() && up[0][k] / quiet < start + 0.9 * (1.0 - start))
            ++k;
        const double releaseMs = double(k) * 1000.0 / kRate;
        EXPECT_GE(releaseMs, r.release * 0.98);
        EXPECT_LE(releaseMs, r.release + 20.0);
    }
}

// The strips of an odd/even pair apply the deeper of their two gains: a strip whose
// compressor is off follows its partner's reduction, with no make-up of its own.
TEST_F(CStripDynamicsTest, StereoPairsShareTheDeeperGain)
{
    SetCompressor(0, kDynCompressorOn | kDynAutoMakeUp, 30, 127);
    const float loud = Level(-6.0);
    Settle();
    const auto out = Run(1400, [&](uint32_t s, uint64_t) { return s < 2 ? loud : 0.25f; });
    EXPECT_NEAR(-30.0 + 15.0, Db(out[0].back()), 0.1); // limited, then +15 dB auto make-up
    EXPECT_NEAR(-30.0, Db(out[1].back()), 0.1);        // partner's reduction, no make-up
    // The other pair of the group is untouched.
    for (size_t i = 0; i < out[2].size(); ++i)
        ASSERT_EQ(0.25f, out[2][i]);
    EXPECT_EQ(1u, Dsp().InputGroups[0].bCompressorOn);

    // Off again: the group compresses no more and passes its samples untouched.
    SetCompressor(0, 0, 30, 127);
    Settle();
    EXPECT_EQ(0u, Dsp().InputGroups[0].bCompressorOn);
    EXPECT_EQ(0u, Dsp().InputGroups[0].dwEnabled);
    const auto plain = Run(2, [&](uint32_t, uint64_t n) { return Sine(0.5, 700.0, n); });
    for (size_t i = 0; i < plain[0].size(); ++i)
        ASSERT_EQ(Sine(0.5, 700.0, clock - plain[0].size() + i), plain[0][i]);
}

// One non-finite block in one compressing lane: that strip is silent for the block
// and sounds again after it; the other pair is bit for bit as without it, and the
// lane's partner, which shares its gain, stays at its level.
TEST_F(CStripDynamicsTest, NonFiniteBlockInOneLaneRecovers)
{
    for (uint32_t s = 0; s < 4; ++s)
        SetCompressor(s, kDynCompressorOn, 30, 127);
    SetBand(3, 0, kEqBandPeaking, 60, 57, 6);
    auto clean = [](uint32_t s, uint64_t n) { return Sine(0.5, 500.0 + 100.0 * s, n); };
    Run(2 * kDynSweepBlocks + 800, clean);
    tStripDspGroup saved = Dsp().InputGroups[0];
    const uint64_t start = clock;
    const auto ref = Run(16, clean);
    Dsp().InputGroups[0] = saved;
    clock = start;
    auto dirty = [&](uint32_t s, uint64_t n) {
        return s == 2 && n >= start && n < start + kBlockSamples ? std::numeric_limits<float>::quiet_NaN()
                                                                 : clean(s, n);
    };
    const auto out = Run(16, dirty);
    for (uint32_t s : {0u, 1u})
        for (size_t i = 0; i < out[s].size(); ++i)
            ASSERT_EQ(ref[s][i], out[s][i]) << s << " " << i;
    for (uint32_t i = 0; i < kBlockSamples; ++i)
        ASSERT_EQ(0.0f, out[2][i]);
    const size_t n = out[3].size();
    for (size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(std::isfinite(out[2][i]) && std::isfinite(out[3][i])) << i;
    }
    EXPECT_NEAR(Db(Amplitude(ref[3], 800.0, 0, n, start)), Db(Amplitude(out[3], 800.0, 0, n, start)), 0.05);
    EXPECT_NEAR(Db(Amplitude(ref[2], 700.0, n / 2, n, start)), Db(Amplitude(out[2], 700.0, n / 2, n, start)),
                0.1);
}

// The mode word: bit 6 switches the compressor on, bit 7 adds the automatic make-up
// (and alone does nothing); no other bit has a meaning here.
TEST_F(CStripDynamicsTest, OnlyBitsSixAndSevenOfTheModeWordCount)
{
    struct
    {
        uint32_t mode;
        double outDb;
    } rows[] = {
        {0x00, -10.0}, {0x40, -30.0},  {0x80, -10.0},  {0xC0, -15.0},       {0x3F, -10.0},
        {0x7F, -30.0}, {0x100, -10.0}, {0x140, -30.0}, {0xFFFFFFFF, -15.0}, {0xFFFFFF3F, -10.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << std::hex << r.mode);
        SetCompressor(0, r.mode, 30, 127);
        Settle();
        EXPECT_EQ((r.mode & kDynCompressorOn) ? 1u : 0u, Dsp().InputGroups[0].bCompressorOn);
        const auto out = Run(400, [&](uint32_t s, uint64_t) { return s == 0 ? Level(-10.0) : 0.0f; });
        EXPECT_NEAR(r.outDb, Db(out[0].back()), 0.1);
    }
}

// The gain falls along the one-pole curve of the attack time: half its way in
// log10(2) of the time, 90% in the time, 99% in twice the time (the detector follows
// a rising level at once, so the curve is the gain smoothing alone).
TEST_F(CStripDynamicsTest, AttackCurveFollowsItsTimeConstant)
{
    for (uint32_t attack : {1u, 10u, 50u, 100u}) {
        SCOPED_TRACE(testing::Message() << "attack " << attack);
        // A short release, so the gain is back at unity before each step.
        SetCompressor(0, kDynCompressorOn, 30, 127, attack, 20);
        const float quiet = Level(-40.0), loud = Level(-6.0);
        Run(2 * kDynSweepBlocks + 1, [&](uint32_t s, uint64_t) { return s == 0 ? quiet : 0.0f; });
        Run(uint32_t(0.2 * kRate / kBlockSamples),
            [&](uint32_t s, uint64_t) { return s == 0 ? quiet : 0.0f; });
        const uint32_t blocks = uint32_t(3.0 * attack * kRate / 1000 / kBlockSamples) + 8;
        const auto y = Run(blocks, [&](uint32_t s, uint64_t) { return s == 0 ? loud : 0.0f; })[0];
        const double target = Level(-30.0) / loud;
        const double samples = attack * kRate / 1000.0;
        for (const double part : {0.5, 0.9, 0.99}) {
            size_t n = 0;
            while (n < y.size() && y[n] / loud > 1.0 - part * (1.0 - target))
                ++n;
            EXPECT_NEAR(samples * std::log10(1.0 / (1.0 - part)), double(n + 1), 0.01 * samples + 1.0)
                << part;
        }
        EXPECT_NEAR(target, y.back() / loud, 0.002);
    }
}

// The meter shows the deepest gain of each block: while the gain recovers after a loud
// passage, block by block it equals the smallest output-to-input ratio of the block,
// it never falls, and it is back at unity once the release is over.
TEST_F(CStripDynamicsTest, MeterShowsEachBlocksDeepestGainAndRecovers)
{
    SetCompressor(0, kDynCompressorOn, 30, 127, 10, 100);
    const float quiet = Level(-40.0), loud = Level(-6.0);
    Settle();
    Run(200, [&](uint32_t s, uint64_t) { return s == 0 ? loud : 0.0f; });
    const double limited = Level(-30.0) / loud;
    EXPECT_NEAR(limited, e->Strips[0].fDynMeter, 0.001);

    double last = 0.0;
    const uint32_t blocks = uint32_t(0.5 * kRate / kBlockSamples);
    for (uint32_t b = 0; b < blocks; ++b) {
        const auto y = Run(1, [&](uint32_t s, uint64_t) { return s == 0 ? quiet : 0.0f; })[0];
        double deepest = 1.0;
        for (float v : y)
            deepest = std::min(deepest, double(v) / quiet);
        const double meter = e->Strips[0].fDynMeter;
        ASSERT_NEAR(deepest, meter, 1e-5 + 1e-5 * meter) << b;
        ASSERT_GE(meter, last) << b;
        last = meter;
        if (b == 0) {
            EXPECT_LT(meter, 2.0 * limited);
        }
        // 90% of the way back within the release and the detector's fall.
        if (double(b + 1) * kBlockSamples > 0.14 * kRate) {
            ASSERT_GT(meter, 0.9) << b;
        }
    }
    EXPECT_GT(last, 0.999);
    // The strip beside it, which compresses nothing, shows no reduction.
    EXPECT_EQ(1.0f, e->Strips[1].fDynMeter);
}
