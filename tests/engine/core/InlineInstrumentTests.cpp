// Instruments written inline by the test (zones of keys and velocities playing synthesized
// waves), opened by the engine and played: the key and the velocity pick the zone, a sine
// zone sounds as that sine from the note-on to the end of its wave (or, looped, until
// its release ends), and a ramp zone plays every sample of its wave in order.
#include "tests/engine/core/InlineInstrumentFixture.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/tools/ToneCheck.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

class CInlineInstrumentPlayTest : public CInlineInstrumentTest
{
protected:
    // Frames of the wave a sounding voice plays.
    static uint32_t WaveFrames(const tVoiceRecord& v)
    {
        const auto* dr = static_cast<const tDimRegionRecord*>(v.pDimRegion);
        return dr->pWaveK->dwLengthPerChannel / 2;
    }
};

} // namespace

// Each zone has a wave of its own length, which tells which zone a voice plays.
TEST_F(CInlineInstrumentPlayTest, KeyAndVelocityPickTheZone)
{
    tInstrumentRecord* played = Play(CTestInstrument()
                                         .Region(36, 59)
                                         .Velocity(0, 63)
                                         .Sine(440.0, 4410)
                                         .Region(36, 59)
                                         .Velocity(64, 127)
                                         .Ramp(2000)
                                         .Region(60, 96)
                                         .Sine(880.0, 3000)
                                         .Unity(72));
    ASSERT_NE(nullptr, played);
    struct
    {
        uint8_t key, velocity;
        uint32_t frames; // 0: no voice
    } cases[] = {
        {35, 100, 0},   {36, 1, 4410},  {36, 63, 4410}, {36, 64, 2000},  {47, 127, 2000},
        {59, 30, 4410}, {59, 90, 2000}, {60, 1, 3000},  {96, 127, 3000}, {97, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("key " + std::to_string(c.key) + " velocity " + std::to_string(c.velocity));
        Note(c.key, c.velocity);
        const auto on = Sounding();
        if (c.frames == 0) {
            EXPECT_TRUE(on.empty());
            continue;
        }
        ASSERT_EQ(1u, on.size());
        tVoiceRecord& v = e->pVoiceTable[on[0]];
        EXPECT_EQ(played->pKeyRegionsK[c.key], v.pRegion);
        EXPECT_EQ(c.frames, WaveFrames(v));
        v.wState = int16_t(kVoiceFree);
    }
}

// A held note on a sine zone, at the zone's unity key and an octave above it: the output
// is that sine (at the key's pitch) from the first sample to the wave's last, with no
// click, gap or early end, and silence after it.
TEST_F(CInlineInstrumentPlayTest, ASineZoneRendersAsItsSineOverTheWholeNote)
{
    constexpr double kHz = 441.0;
    constexpr uint32_t kFrames = 8820;
    ASSERT_NE(nullptr, Play(CTestInstrument().Region(0, 127).Sine(kHz, kFrames).Unity(60)));
    for (const int octaves : {0, 1}) {
        SCOPED_TRACE("octaves above the unity key: " + std::to_string(octaves));
        const double ratio = std::pow(2.0, octaves);
        const double cycles = kHz * ratio / CTestInstrument::kSampleRate;
        const uint8_t key = uint8_t(60 + 12 * octaves);
        Note(key, 127);
        ASSERT_EQ(1u, Sounding().size());
        const std::vector<float> y = Render(100); // the key stays down throughout
        EXPECT_TRUE(Sounding().empty()) << "the voice outlived its wave";

        // The first and the last sample that is not silent.
        const size_t first = FirstAbove(y.data(), y.size(), 0.0f);
        const size_t last = LastAbove(y.data(), y.size(), 0.0f);
        ASSERT_LT(first, y.size()) << "the note made no sound";
        EXPECT_LT(first, 32u) << "the note began late";
        // The note lasts as long as its wave at the key's speed: it neither stops early
        // nor leaves sound behind.
        const double length = double(kFrames) / ratio;
        EXPECT_NEAR(length, double(last + 1 - first), 4.0);

        const tToneFit fit = FitTone(y.data(), first + 8, last - 8, cycles);
        EXPECT_NEAR(cycles, fit.cyclesPerSample, cycles * 1e-3);
        EXPECT_GT(fit.amplitude, 0.01);
        const std::string why = CheckSteadyTone(y.data(), first + 8, last - 8, fit.cyclesPerSample,
                                                fit.amplitude * (0.005 + kTwoPi * cycles * 0.2),
                                                (octaves ? 0.03 : 0.002) * fit.amplitude);
        EXPECT_EQ("", why);
        Off(key);
    }
}

// A looped sine zone (no Region(): every key) holds its note while the key is down, the
// loop's seam unheard; after the note-off the release fades it out within its time.
TEST_F(CInlineInstrumentPlayTest, ALoopedSineHoldsWhileTheKeyIsDownAndFadesAfter)
{
    constexpr double kHz = 441.0; // 100 samples a period: the loop holds 44 whole periods
    constexpr uint32_t kFrames = 4400;
    ASSERT_NE(nullptr, Play(CTestInstrument().Sine(kHz, kFrames).Loop(0, kFrames).Release(0.1)));
    const double cycles = kHz / CTestInstrument::kSampleRate;
    Note(60, 127);
    const std::vector<float> held = Render(200); // round the loop almost six times
    ASSERT_EQ(1u, Sounding().size()) << "a looped note stopped while its key is down";
    const size_t first = FirstAbove(held.data(), held.size(), 0.0f);
    ASSERT_LT(first, 32u) << "the note began late";
    const tToneFit fit = FitTone(held.data(), first + 8, held.size(), cycles);
    EXPECT_NEAR(cycles, fit.cyclesPerSample, cycles * 1e-3);
    EXPECT_GT(fit.amplitude, 0.01);
    EXPECT_EQ("", CheckSteadyTone(held.data(), first + 8, held.size(), fit.cyclesPerSample,
                                  fit.amplitude * (0.005 + kTwoPi * cycles * 0.2), 0.002 * fit.amplitude));

    Off(60);
    const std::vector<float> after = Render(100); // 0.29 s
    EXPECT_TRUE(Sounding().empty()) << "the voice outlived its release";
    float start = 0.0f, end = 0.0f;
    for (size_t i = 0; i < 128; ++i) {
        start = std::max(start, std::fabs(after[i]));
        end = std::max(end, std::fabs(after[after.size() - 1 - i]));
    }
    EXPECT_GT(start, 0.5f * float(fit.amplitude)) << "the note stopped at its note-off";
    EXPECT_EQ(0.0f, end) << "the note still sounds well after its release";
}

// A ramp zone heard whole: each output sample lies one step above the one before, from
// the first to the wave's last, so no sample is skipped, repeated or out of place. The
// 16-bit kernel and the gains round each sample by up to about 1.5e-4 of its level (a
// few units near full scale), and the engine's tuning plays the unity key a fraction of
// a cent flat: a step of 32 units keeps that rounding well apart from a skipped or
// repeated sample, which moves a step by a whole one.
TEST_F(CInlineInstrumentPlayTest, ARampZoneRendersEverySampleInOrder)
{
    constexpr uint32_t kFrames = 1000; // up to 31968: eight ticks
    ASSERT_NE(nullptr, Play(CTestInstrument().Region(0, 127).Ramp(kFrames, 32)));
    Note(60, 127);
    const std::vector<float> y = Render(12); // the key held
    EXPECT_TRUE(Sounding().empty()) << "the voice outlived its wave";
    const size_t first = FirstAbove(y.data(), y.size(), 0.0f);
    const size_t last = LastAbove(y.data(), y.size(), 0.0f);
    ASSERT_LT(first, 32u) << "the note began late";
    EXPECT_NEAR(double(kFrames), double(last + 1 - first), 4.0);
    const size_t from = first + 8, to = last - 8;
    const double step = double(y[to] - y[from]) / double(to - from);
    ASSERT_GT(step, 0.0);
    for (size_t i = from; i < to; ++i)
        ASSERT_NEAR(step, double(y[i + 1] - y[i]), step * 0.5) << "at sample " << i;
}

// What the builder refuses says why, and gives no bytes.
TEST(TestInstrumentBuilder, AZoneWithoutAWaveIsRefused)
{
    CTestInstrument builder;
    builder.Region(0, 63).Sine(440.0, 100).Region(64, 127);
    EXPECT_TRUE(builder.Build().empty());
    EXPECT_EQ("zone 1 has no wave", builder.LastError());
    EXPECT_TRUE(CTestInstrument().Build().empty());
}
