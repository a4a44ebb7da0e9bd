// The pitch of a held note as a listener hears it, measured from the rendered output
// stretch by stretch: the wheel and its bend range, and the pitch envelope. An
// instrument written inline (a looped sine of 441 Hz at key 60) plays on channel 0.
#include "tests/engine/core/InlineInstrumentFixture.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/base/DimRegionLayout.h"
#include "engine/core/base/InstrumentFields.h"
#include "instfile/UnitConversions.h"
#include "tests/tools/PitchMeasure.h"

// Names of its own: the sources of this program are compiled in batches.
namespace pitchrendertest {

namespace {

constexpr double kHz = 441.0; // 100 samples a period
constexpr uint32_t kTick = 128;

class CPitchRenderTest : public CInlineInstrumentTest
{
protected:
    void SetUp() override
    {
        CInlineInstrumentTest::SetUp();
        if (HasFatalFailure())
            return;
        played = Play(CTestInstrument().Sine(kHz, 4400).Loop(0, 4400).Unity(60).Release(0.05));
        ASSERT_NE(nullptr, played);
        SetBendRange(2); // the channel's own range: a note start keeps it
    }

    // The instrument's pitch-bend range, which a note of it gives the channel.
    void SetBendRange(uint16_t semitones)
    {
        memcpy(reinterpret_cast<uint8_t*>(played) + InstrumentFields::kBendRange, &semitones, 2);
    }

    // The parameter image of the dimension region every key plays.
    uint8_t* Image() { return played->pKeyRegionsK[60]->Slots[0].pKernel->pParams->Image; }

    // Renders `ticks` ticks and answers where they began in `y`.
    size_t Stretch(int ticks)
    {
        const size_t from = y.size();
        Render(ticks, y);
        return from;
    }

    // The pitch of samples [from, to) in windows of `window` samples, in Hz.
    std::vector<double> Track(size_t from, size_t to, size_t window = 1024) const
    {
        std::vector<double> hz;
        for (size_t at = from; at + window <= to; at += window)
            hz.push_back(MeasureFrequency(y.data() + at, window, 44100.0));
        return hz;
    }

    // Every window of [from, to) sounds `expected` Hz within `cents`; "" when it does.
    std::string Holds(size_t from, size_t to, double expected, double cents) const
    {
        size_t at = from;
        for (double hz : Track(from, to)) {
            const double off = 1200.0 * std::log2(hz / expected);
            if (!(std::fabs(off) <= cents))
                return "at " + std::to_string(at) + ": " + std::to_string(hz) + " Hz, " +
                       std::to_string(off) + " cents from " + std::to_string(expected) + " Hz";
            at += 1024;
        }
        return "";
    }

    tInstrumentRecord* played = nullptr;
    std::vector<float> y;
};

// The wheel all the way up, as a pitch ratio over a range of `semitones`.
double WheelUp(double semitones)
{
    return std::pow(2.0, semitones * 8191.0 / 8192.0 / 12.0);
}

} // namespace

// A new pitch-bend sensitivity bends a wheel position already received at once, and the
// next wheel message at that position changes nothing: the pitch steps once, where the
// sensitivity changes, and holds from there.
TEST_F(CPitchRenderTest, ANewBendRangeBendsTheHeldWheelAtOnce)
{
    Note(60, 100);
    const size_t plain = Stretch(40);
    Send(0xE0, 0x7F, 0x7F); // the wheel all the way up: two semitones
    const size_t bent = Stretch(40);
    Send(0xB0, 101, 0); // registered parameter 0, pitch-bend sensitivity
    Send(0xB0, 100, 0);
    Send(0xB0, 6, 12); // twelve semitones
    const size_t wider = Stretch(40);
    Send(0xE0, 0x7F, 0x7F); // the same position again
    const size_t again = Stretch(40);
    Send(0xB0, 6, 2); // back to two semitones
    const size_t narrower = Stretch(40);

    // Each stretch from its second tick (the change lands in the block after the message).
    EXPECT_EQ("", Holds(plain + 2 * kTick, bent, kHz, 3.0));
    EXPECT_EQ("", Holds(bent + kTick, wider, kHz * WheelUp(2), 3.0));
    EXPECT_EQ("", Holds(wider + kTick, again, kHz * WheelUp(12), 3.0));
    EXPECT_EQ("", Holds(again, narrower, kHz * WheelUp(12), 3.0));
    EXPECT_EQ("", Holds(narrower + kTick, y.size(), kHz * WheelUp(2), 3.0));
}

// A note that starts while the wheel is held sounds by its instrument's bend range from
// its first block, when that range differs from the one the wheel was received under;
// and the note already sounding on the channel follows the new range with it.
TEST_F(CPitchRenderTest, ANoteStartsBentByItsInstrumentsRangeUnderAHeldWheel)
{
    SetBendRange(12);
    Send(0xE0, 0x7F, 0x7F); // received under the channel's range of two semitones
    Note(60, 100);
    const size_t first = Stretch(40);
    EXPECT_EQ("", Holds(first + kTick, y.size(), kHz * WheelUp(12), 3.0));
    Send(0xE0, 0x7F, 0x7F);
    const size_t after = Stretch(20);
    EXPECT_EQ("", Holds(after, y.size(), kHz * WheelUp(12), 3.0));
}

// The pitch envelope's depth is twelve bits of cents, 2048 reading as +2048 (above 2048
// a value is negative): a depth of 2048 starts the note as far above its pitch as a
// depth of 2047 does and brings it down to its key over the attack the same way.
TEST_F(CPitchRenderTest, APitchEnvelopeOfDepth2048FallsLikeOneOf2047)
{
    const int32_t attack = SecondsToTimeCents(0.25);
    memcpy(Image() + DimRegionLayout::kEg3Attack, &attack, 4);
    std::vector<std::vector<double>> tracks;
    for (uint32_t depth : {2047u, 2048u}) {
        SCOPED_TRACE(depth);
        memcpy(Image() + DimRegionLayout::kEg3DepthWord, &depth, 4);
        y.clear();
        Note(60, 100);
        Render(120, y); // a little over a third of a second
        Off(60);
        Render(40, y);
        tracks.push_back(Track(0, 120 * kTick));
        const std::vector<double>& hz = tracks.back();
        ASSERT_GT(hz.size(), 10u);
        // Well above the key at first, falling without a step back up, at the key
        // after the attack.
        EXPECT_GT(hz.front(), 1.5 * kHz);
        for (size_t i = 1; i < hz.size(); ++i)
            EXPECT_LE(hz[i], hz[i - 1] * 1.002) << "window " << i;
        EXPECT_NEAR(kHz, hz.back(), 1.0);
    }
    ASSERT_EQ(tracks[0].size(), tracks[1].size());
    for (size_t i = 0; i < tracks[0].size(); ++i)
        EXPECT_NEAR(tracks[0][i], tracks[1][i], 0.002 * tracks[0][i]) << "window " << i;
}

} // namespace pitchrendertest
