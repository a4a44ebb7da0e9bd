// Performance rules heard through the render, at sample resolution. Every wave of the
// instrument is a constant level, so the output is a staircase: each sounding voice adds
// its level from the first sample it plays, and a released voice falls away from the
// first sample after its note-off. The step edges are where the notes land.
//
// The MIDI processor reads its clock once per render tick, when it drains its rings and
// runs the rule events that are due; so a rule's delayed or repeated note lands on the
// first tick that starts at or after its due time (in whole milliseconds of the sample
// clock), and a host message is taken in the 32-sample block its time falls in, its
// rule delays counted from the millisecond of the tick it arrived in.
#include "tests/engine/core/InlineInstrumentFixture.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/base/EngineControlRules.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/midi/RuleLayouts.h"
#include "tests/engine/core/midi/SampleRuleData.h"
#include "tests/tools/ToneCheck.h"

namespace Dr = DimRegionLayout;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr double kPi = 3.14159265358979323846;

class CRuleTimingTest : public CInlineInstrumentTest
{
protected:
    void SetUp() override
    {
        CInlineInstrumentTest::SetUp();
        if (HasFatalFailure())
            return;
        // The envelope of our writer's instruments (full level while the key is held, a
        // short release) for the regions made here.
        tInstrumentRecord* file =
            Play(CTestInstrument().Sine(441.0, 4410).Loop(0, 4410).Release(0.001), "Envelope.vxi");
        ASSERT_NE(nullptr, file);
        memcpy(image, file->pKeyRegionsK[60]->Slots[0].pKernel->pParams->Image, sizeof(image));
        // Our record joins the open instruments (rule controls find it there) and plays.
        void** link = &e->pFirstInstrumentK;
        while (*link)
            link = reinterpret_cast<void**>(static_cast<uint8_t*>(*link) + InstrumentFields::kNextKernel);
        *link = instrument;
        e->Ports[0].pChannelInstrument[0] = instrument;
        base = e->dwSampleClock;
    }

    // A wave of constant samples, long enough for every note of a test.
    tWaveRecord* LevelWave(int16_t level)
    {
        tWaveRecord* w = NewWave(4 * 44100);
        int16_t* s = reinterpret_cast<int16_t*>(w->pHeadLeft);
        for (uint32_t i = 0; i < w->dwHeadBytes / 2 + 512; ++i)
            s[i] = level;
        return w;
    }

    // A host message due at output sample `at`.
    void HostMidi(uint8_t status, uint8_t d1, uint8_t d2, uint32_t at, uint8_t port = 0)
    {
        tMidiRing& ring = e->HostMidiRing;
        tMidiEventRecord& rec = ring.Records[ring.dwWrite & kRingMask];
        rec = {};
        rec.bStatus = status;
        rec.bData1 = d1;
        rec.bData2 = d2;
        rec.bPort = port;
        rec.dwTime = base + at;
        ring.dwWrite = (ring.dwWrite + 1) & kRingMask;
    }

    // Renders up to output sample `to` in ticks of `tick` samples.
    void RenderTo(uint32_t to, uint32_t tick, std::vector<float>& y)
    {
        while (y.size() < to) {
            std::fill(rings[0].begin(), rings[0].end(), 0.0f);
            const uint32_t at = e->HostPorts[0].dwPosition / 4;
            pos = e->pKernel->RenderTick(pos, tick);
            for (uint32_t i = 0; i < tick; ++i)
                y.push_back(rings[0][(at + i) % rings[0].size()]);
        }
    }

    // A region over every key playing one level (0 to 32767), or with a
    // "Smart MIDI processor" dimension of four zones, zone z playing level (z + 1) x `level`.
    void LevelRegion(int16_t level, bool smartZones = false)
    {
        tRegionRecord* r = NewRegion(0, 127, {}, LevelWave(level));
        if (smartZones) {
            r = NewRegion(0, 127, {{kDimSmartMidi, 2, 0, 4}});
            for (uint32_t z = 0; z < 4; ++z)
                r->Slots[z].pKernel->pWave = r->Slots[z].pKernel->pWaveK =
                    LevelWave(int16_t(level * (z + 1)));
        }
        for (uint32_t z = 0; z < r->dwDimRegionCount; ++z) {
            memcpy(Image(r, z), image, sizeof(image));
            Image(r, z)[Dr::kUpperLimits] = uint8_t(32 * z + 31); // the zone's upper limit
        }
    }

    // A region over every key playing one sine of `period` samples at unity key 60, for
    // `frames` frames and then no more (a one-shot), on `into`.
    void SineRegion(tInstrumentRecord* into, double period, uint32_t frames, int16_t level)
    {
        tWaveRecord* w = NewWave(frames);
        int16_t* s = reinterpret_cast<int16_t*>(w->pHeadLeft);
        for (uint32_t i = 0; i < frames; ++i)
            s[i] = int16_t(std::lround(level * std::sin(2.0 * kPi * i / period)));
        std::swap(instrument, into);
        tRegionRecord* r = NewRegion(0, 127, {}, w);
        std::swap(instrument, into);
        memcpy(Image(r, 0), image, sizeof(image));
        Image(r, 0)[Dr::kUpperLimits] = 31;
    }

    // Milliseconds of the processor's clock at output sample `at`.
    uint32_t MsAt(uint32_t at) const { return uint32_t((uint64_t(base) + at) * 1000 / 44100); }
    // The first tick (of `tick` samples) that starts at or after millisecond `ms`.
    uint32_t Landing(uint32_t ms, uint32_t tick) const
    {
        uint32_t at = 0;
        while (MsAt(at) < ms)
            at += tick;
        return at;
    }

    // Where voices start (the output steps up by at least half of `level` from one
    // sample to the next) and where releases begin: once the output is a tenth below
    // where it was 64 samples before, the first sample of the fall that took it there.
    // A release falls for a few hundred samples; one is counted per 1,000.
    struct tEdges
    {
        std::vector<uint32_t> starts, releases;
    };
    static tEdges Edges(const std::vector<float>& y, float level)
    {
        tEdges out;
        for (size_t i = 1; i < y.size(); ++i) {
            if (y[i] - y[i - 1] > 0.5f * level)
                out.starts.push_back(uint32_t(i));
            if (i < 64 || y[i] >= 0.9f * y[i - 64] || y[i - 64] < 0.5f * level)
                continue;
            size_t j = i;
            while (j > 1 && y[j - 1] - y[j] > 1e-3f * level)
                --j;
            if (out.releases.empty() || j > out.releases.back() + 1000)
                out.releases.push_back(uint32_t(j));
        }
        return out;
    }
    // Each release begins in the 32-sample block that follows the tick start it landed
    // on (the envelope takes its release step per block).
    static void ExpectReleases(const std::vector<uint32_t>& ticks, const std::vector<uint32_t>& seen)
    {
        ASSERT_EQ(ticks.size(), seen.size()) << ::testing::PrintToString(seen);
        for (size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_GE(seen[i], ticks[i]) << "release " << i;
            EXPECT_LE(seen[i], ticks[i] + 32) << "release " << i;
        }
    }
    // The step a voice starting at `start` adds to the output.
    float VoiceLevel(const std::vector<float>& y, uint32_t start) const
    {
        return y[start + 8] - y[start - 1];
    }

    uint32_t base = 0;
    uint8_t image[Dr::kRecordBytes] = {};
};

// The repetition rule's delays, at three tick lengths: a first note waits for the
// note-on delay, a note-off is held back for the note-off delay, and a note-on inside
// that time plays the held note-off first and then sounds at once.
TEST_F(CRuleTimingTest, RepetitionDelaysLandOnTheFirstTickAtOrAfterTheirTime)
{
    LevelRegion(8000);
    const Bytes d = sample_rules::Repetition();
    for (uint32_t tick : {32u, 128u, 512u}) {
        SCOPED_TRACE(tick);
        EngineCtl::RemoveRule(e, instrument, kRuleRepetition);
        ASSERT_EQ(1u, EngineCtl::AddRule(e, instrument, kRuleRepetition, d.data(), uint32_t(d.size())));
        base = e->dwSampleClock;
        const uint32_t on1 = 0, off1 = Landing(MsAt(0) + 50, tick), on2 = Landing(MsAt(0) + 80, tick),
                       off2 = Landing(MsAt(0) + 100, tick), on3 = Landing(MsAt(0) + 250, tick);
        ASSERT_LT(off1, on2);
        HostMidi(0x90, 60, 100, on1);
        HostMidi(0x80, 60, 0, off1);
        HostMidi(0x90, 60, 100, on2);
        HostMidi(0x80, 60, 0, off2);
        HostMidi(0x90, 60, 100, on3);
        HostMidi(0x80, 60, 0, on3 + 44100 / 2); // held back 100 ms
        std::vector<float> y;
        RenderTo(44100, tick, y);
        const uint32_t offTail = Landing(MsAt(on3 + 44100 / 2) + 100, tick);
        while (y.size() < offTail + 4000)
            RenderTo(uint32_t(y.size()) + tick, tick, y);
        const uint32_t first = Landing(MsAt(on1) + 30, tick);
        const uint32_t third = Landing(MsAt(on3) + 30, tick);
        const tEdges edges = Edges(y, 0.5f * VoiceLevel(y, first));
        EXPECT_EQ((std::vector<uint32_t>{first, on2, third}), edges.starts);
        ExpectReleases({on2, Landing(MsAt(off2) + 100, tick), offTail}, edges.releases);
        EXPECT_TRUE(Sounding().empty());
        EXPECT_EQ(0u, kernel->GetEngine()->pMidiProcessor->Events.ActiveCount());
        e->HostMidiRing.dwRead = e->HostMidiRing.dwWrite;
    }
}

// Pattern alternation picks the zone of the "Smart MIDI processor" dimension that the
// next note plays: each note sounds at once, at the level of its pattern step's zone.
TEST_F(CRuleTimingTest, PatternAlternationNotesPlayTheirStepsZone)
{
    LevelRegion(2000, true);
    const Bytes d = sample_rules::Alternation();
    ASSERT_EQ(1u, EngineCtl::AddRule(e, instrument, kRulePattern, d.data(), uint32_t(d.size())));

    // Five notes of 100 ms, 100 ms apart: the first before any step (zone 0), then the
    // steps 3, 1, 3, 2 (zones 2, 1, 3, 0) that each note-off moves to.
    std::vector<uint32_t> ons;
    for (uint32_t n = 0; n < 5; ++n) {
        ons.push_back(Landing(MsAt(0) + 200 * n + 10, 128));
        HostMidi(0x90, 60, 100, ons.back());
        HostMidi(0x80, 60, 0, Landing(MsAt(0) + 200 * n + 110, 128));
    }
    std::vector<float> y;
    RenderTo(Landing(MsAt(0) + 1100, 128), 128, y);
    const float unit = VoiceLevel(y, ons[0]);
    ASSERT_GT(unit, 0.005f);
    EXPECT_EQ(ons, Edges(y, unit).starts);
    const uint32_t zones[] = {0, 2, 1, 3, 0};
    for (uint32_t n = 0; n < 5; ++n)
        EXPECT_NEAR(double(unit) * (zones[n] + 1), VoiceLevel(y, ons[n]), 0.01 * unit) << "note " << n;
}

// A controller trigger sounds in the 32-sample block its controller message falls in:
// rising through 64 plays key 40, falling through 32 releases it.
TEST_F(CRuleTimingTest, ControllerTriggersSoundInTheBlockOfTheirMessage)
{
    LevelRegion(8000);
    const uint8_t rising[] = {64, 0, 4, 40, 0, 100};   // rising at 64: key 40
    const uint8_t falling[] = {32, 1, 4, 40, 1, 0xFF}; // falling at 32: its note-off
    const Bytes d = sample_rules::Triggers(16, rising, falling);
    ASSERT_EQ(1u, EngineCtl::AddRule(e, instrument, kRuleTrigger, d.data(), uint32_t(d.size())));

    // The velocity falls with the time the controller took to cross (none within one
    // tick: loud), and a jump over the whole range takes the fixed velocity.
    HostMidi(0xB0, 16, 63, 960);
    HostMidi(0xB0, 16, 64, 1000);  // in the block from 992
    HostMidi(0xB0, 16, 70, 2000);  // no crossing
    HostMidi(0xB0, 16, 0, 5000);   // in the block from 4992: released
    HostMidi(0xB0, 16, 127, 9001); // in the block from 8992
    HostMidi(0xB0, 16, 0, 13100);  // in the block from 13088
    std::vector<float> y;
    RenderTo(20000, 512, y);
    const tEdges edges = Edges(y, 0.5f * VoiceLevel(y, 992));
    EXPECT_EQ((std::vector<uint32_t>{992, 8992}), edges.starts);
    ExpectReleases({4992, 13088}, edges.releases);
}

// Mando-tremolo repeats a held note at the controller's rate: each repeat lands on the
// first tick at or after its due time, and the next is due one interval after the tick
// the last one ran in, so the spacing is the interval rounded up to whole ticks.
TEST_F(CRuleTimingTest, TremoloRepeatsLandOnTicksOneIntervalApart)
{
    LevelRegion(8000);
    using namespace TremoloRule;
    const Bytes d = sample_rules::Tremolo();
    ASSERT_EQ(1u, EngineCtl::AddRule(e, instrument, kRuleTremolo, d.data(), uint32_t(d.size())));

    constexpr uint32_t kTick = 256;
    const uint32_t on = Landing(MsAt(0) + 5, kTick), rate = Landing(MsAt(0) + 60, kTick),
                   off = Landing(MsAt(0) + 420, kTick);
    HostMidi(0x90, 60, 100, on);
    HostMidi(0xB0, 20, 127, rate); // 100 ms: the first repeat at the next tick
    HostMidi(0x80, 60, 0, off);
    std::vector<float> y;
    RenderTo(off + 8000, kTick, y);
    EXPECT_EQ(100u, ReadU32(static_cast<uint8_t*>(static_cast<void*>(instrument)) +
                                InstrumentFields::kRuleBlocks + 4,
                            kInterval));

    std::vector<uint32_t> starts = {on}, releases;
    for (uint32_t at = rate + kTick; at < off; at = Landing(MsAt(at) + 100, kTick)) {
        starts.push_back(at); // the repeat, and the release of the voice it replaces
        releases.push_back(at);
    }
    releases.push_back(off);
    ASSERT_EQ(5u, starts.size());
    const tEdges edges = Edges(y, 0.5f * VoiceLevel(y, on));
    EXPECT_EQ(starts, edges.starts);
    ExpectReleases(releases, edges.releases);
    EXPECT_TRUE(Sounding().empty());
}

// Mono mode with portamento glides the note its line is sounding. When that note has
// gone while its key is held (a one-shot that played to its end, its voice perhaps
// taken since by another instrument's note), the next key starts a note of its own and
// plays it whole at its own pitch, and the other instrument's note keeps its pitch.
TEST_F(CRuleTimingTest, MonoPortamentoStartsANewNoteWhenItsNoteHasGone)
{
    constexpr double kPeriod = 100.0;                             // 441 Hz at key 60
    const double up = kPeriod / std::pow(2.0, 7.0 / 12.0);        // key 67
    constexpr uint32_t kFrames = 4410, kOther = 6400, kAt = 8960; // block starts
    SineRegion(instrument, kPeriod, kFrames, 12000);
    tInstrumentRecord* other = NewInstrumentRecord();
    SineRegion(other, kPeriod, 4 * 44100, 12000);
    e->Ports[0].pChannelInstrument[1] = other;
    Bytes mono(MonoRule::kBytes, 0);
    mono[MonoRule::kKeyHigh] = 127;
    mono[MonoRule::kPreviousKey] = mono[MonoRule::kOriginKey] = 0xFF;
    WriteU16(mono.data(), MonoRule::kFlags, 0x2); // portamento, the pitch jumping at once

    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "its voice taken by another instrument's note" : "its one-shot ended");
        EngineCtl::RemoveRule(e, instrument, kRuleMono);
        ASSERT_EQ(1u, EngineCtl::AddRule(e, instrument, kRuleMono, mono.data(), uint32_t(mono.size())));
        base = e->dwSampleClock;
        HostMidi(0x90, 60, 100, 128);
        if (taken)
            HostMidi(0x91, 48, 100, kOther); // an octave down: 200 samples a period
        HostMidi(0x90, 67, 100, kAt);
        std::vector<float> y;
        RenderTo(kAt + 4096, 128, y);
        const double level = FitTone(y.data(), 128 + 64, kFrames, 1.0 / kPeriod).amplitude;
        ASSERT_GT(level, 0.05);

        // The other instrument's note, fitted before the new key, is taken out after it.
        std::vector<float> mine(y);
        if (taken) {
            const tToneFit low = FitTone(y.data(), kOther + 64, kAt, 1.0 / (2 * kPeriod));
            ASSERT_NEAR(level, low.amplitude, 0.02 * level);
            for (size_t i = kOther; i < y.size(); ++i)
                mine[i] -=
                    float(low.amplitude *
                          std::sin(2 * kPi * low.cyclesPerSample * double(i - (kOther + 64)) + low.phase));
        }
        // Between the notes nothing else sounds (the other note's first block aside,
        // where it sets in).
        for (size_t i = kFrames + 256; i < kAt; ++i) {
            if (i < kOther || i >= kOther + 64) {
                ASSERT_LT(std::fabs(mine[i]), 0.01f) << "at " << i;
            }
        }
        // The new note: key 67's pitch and the first note's level from its first block to
        // the end of its one-shot.
        const size_t end = kAt + size_t(kFrames * up / kPeriod);
        EXPECT_EQ("", CheckSteadyTone(mine.data(), kAt + 64, end - 64, 1.0 / up, 0.02, 0.005));
        EXPECT_NEAR(level, FitTone(mine.data(), kAt + 64, end - 64, 1.0 / up).amplitude, 0.02 * level);
        EXPECT_NEAR(double(end), double(LastAbove(mine.data(), mine.size(), 0.01f)), 64.0);
        HostMidi(0x80, 60, 0, uint32_t(y.size()));
        HostMidi(0x80, 67, 0, uint32_t(y.size()));
        HostMidi(0x81, 48, 0, uint32_t(y.size()));
        RenderTo(uint32_t(y.size()) + 8192, 128, y);
        EXPECT_TRUE(Sounding().empty());
    }
}

// Mono mode with portamento glides the note of its own line, and no other note of the
// instrument: not one on a key outside the rule's range, and not one the instrument
// plays on another channel or port. Each case holds key 60 on channel 0 of port 0,
// plays the other note, then key 67 on channel 0: key 67 sounds from then on, and the
// other note keeps its own pitch and level from its first block to the end. A key
// outside the range leaves the line as it was, so the line's note glides to 67; a note
// on another channel or port goes through the rule and becomes the line's note, so key
// 67 starts a note of its own (the line's note is not on its channel).
TEST_F(CRuleTimingTest, MonoPortamentoGlidesOnlyItsOwnLinesNote)
{
    constexpr double kPeriod = 100.0; // 441 Hz at key 60
    auto period = [](int key) { return kPeriod / std::pow(2.0, (key - 60) / 12.0); };
    SineRegion(instrument, kPeriod, 4 * 44100, 8000);
    Bytes mono(MonoRule::kBytes, 0);
    mono[MonoRule::kKeyHigh] = 72;
    mono[MonoRule::kPreviousKey] = mono[MonoRule::kOriginKey] = 0xFF;
    WriteU16(mono.data(), MonoRule::kFlags, 0x2); // portamento, the pitch jumping at once
    e->Ports[0].pChannelInstrument[1] = instrument;
    e->Ports[1].pChannelInstrument[0] = instrument;

    struct tCase
    {
        const char* what;
        uint8_t channel, key, port; // the other note
        bool lineGlides;            // key 60's note becomes key 67's
    };
    const tCase cases[] = {
        {"a key outside the rule's range", 0, 80, 0, true},
        {"the instrument on another channel", 1, 64, 0, false},
        {"the instrument on another port", 0, 64, 1, false},
    };
    constexpr uint32_t kOther = 4096, kLegato = 4096 * 3, kEnd = 4096 * 6;
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        EngineCtl::RemoveRule(e, instrument, kRuleMono);
        ASSERT_EQ(1u, EngineCtl::AddRule(e, instrument, kRuleMono, mono.data(), uint32_t(mono.size())));
        base = e->dwSampleClock;
        HostMidi(0x90, 60, 100, 128);
        HostMidi(uint8_t(0x90 | c.channel), c.key, 100, kOther, c.port);
        HostMidi(0x90, 67, 100, kLegato);
        std::vector<float> y;
        RenderTo(kEnd, 128, y);

        // Before the other note the line plays key 60 alone; its level is the measure.
        const double level = FitTone(y.data(), 1024, kOther, 1.0 / period(60)).amplitude;
        ASSERT_GT(level, 0.05);
        EXPECT_EQ("", CheckSteadyTone(y.data(), 1024, kOther, 1.0 / period(60), 0.01, 0.005));
        auto heard = [&](int key, uint32_t from, uint32_t to) {
            return FitTone(y.data(), from, to, 1.0 / period(key)).amplitude;
        };
        EXPECT_NEAR(level, heard(60, kOther + 256, kLegato), 0.05 * level);
        EXPECT_LT(heard(67, kOther + 256, kLegato), 0.05 * level);
        EXPECT_NEAR(level, heard(67, kLegato + 256, kEnd), 0.05 * level);
        if (c.lineGlides) {
            EXPECT_LT(heard(60, kLegato + 256, kEnd), 0.05 * level);
        }

        // The other note never leaves its pitch: with the notes of channel 0 taken out,
        // what is left is one steady sine at the other note's level, from its first
        // block to the end.
        std::vector<float> other(y);
        struct tPart
        {
            uint32_t from, to;
            std::vector<int> channelZero;
        };
        const tPart parts[] = {
            {kOther + 256, kLegato, {60}},
            {kLegato + 256, kEnd, c.lineGlides ? std::vector<int>{67} : std::vector<int>{60, 67}},
        };
        for (const tPart& part : parts) {
            for (int key : part.channelZero) {
                const tToneFit fit = FitTone(other.data(), part.from, part.to, 1.0 / period(key));
                for (size_t i = part.from; i < part.to; ++i)
                    other[i] -=
                        float(fit.amplitude *
                              std::sin(2 * kPi * fit.cyclesPerSample * double(i - part.from) + fit.phase));
            }
            EXPECT_NEAR(level, FitTone(other.data(), part.from, part.to, 1.0 / period(c.key)).amplitude,
                        0.05 * level)
                << "from " << part.from;
            EXPECT_EQ("", CheckSteadyTone(other.data(), part.from, part.to, 1.0 / period(c.key), 0.02, 0.01))
                << "from " << part.from;
        }

        HostMidi(0x80, 60, 0, kEnd);
        HostMidi(0x80, 67, 0, kEnd);
        HostMidi(uint8_t(0x80 | c.channel), c.key, 0, kEnd, c.port);
        RenderTo(kEnd + 8192, 128, y);
        EXPECT_TRUE(Sounding().empty());
    }
}

// Mono mode with retrigger and portamento and a chord window: letting go of a chord's
// upper key returns the line to the key still held, so the next key is legato and
// retriggers: the held note ends as the new one starts.
TEST_F(CRuleTimingTest, MonoRetriggerAfterAChordEndsTheHeldNote)
{
    LevelRegion(8000);
    Bytes mono(MonoRule::kBytes, 0);
    mono[MonoRule::kKeyHigh] = 127;
    mono[MonoRule::kPreviousKey] = mono[MonoRule::kOriginKey] = 0xFF;
    WriteU16(mono.data(), MonoRule::kFlags, 0x1 | 0x2 | 0x8);
    WriteU32(mono.data(), MonoRule::kChordWindow, 50);
    ASSERT_EQ(1u, EngineCtl::AddRule(e, instrument, kRuleMono, mono.data(), uint32_t(mono.size())));
    const uint32_t on1 = 1280, on2 = 1280 + 512, off2 = 1280 + 128 * 100, on3 = 1280 + 128 * 200;
    HostMidi(0x90, 60, 100, on1);
    HostMidi(0x90, 64, 100, on2); // within the chord window: a second note
    HostMidi(0x80, 64, 0, off2);
    HostMidi(0x90, 67, 100, on3); // legato over the held 60: retriggers
    std::vector<float> y;
    RenderTo(on3 + 128 * 60, 128, y);
    const tEdges edges = Edges(y, 0.5f * VoiceLevel(y, on1));
    EXPECT_EQ((std::vector<uint32_t>{on1, on2, on3}), edges.starts);
    ExpectReleases({off2, on3}, edges.releases);
    EXPECT_EQ(1u, Sounding().size());
}

} // namespace
