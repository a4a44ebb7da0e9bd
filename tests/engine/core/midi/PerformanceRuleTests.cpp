// Performance rules against expected timelines: the processor's clock advanced one
// millisecond at a time (each step a drain of the MIDI rings, which runs the due
// events), every note that reaches voice allocation recorded with the time it came.
// A small stand-in allocator gives each note a voice record, so that the rules see
// which keys are down and can release the notes they started.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/base/EngineControlRules.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/midi/PerformanceRules.h"
#include "engine/core/dsp/VoiceKernels.h"
#include "engine/core/midi/Portamento.h"
#include "engine/core/midi/RuleLayouts.h"
#include "tests/engine/core/midi/MidiFixture.h"
#include "tests/engine/core/midi/SampleRuleData.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct tTimed
{
    uint32_t ms;
    char what; // '+' note-on, '-' note-off, 'r' a rule released a voice
    uint8_t key, velocity;
    bool operator==(const tTimed& o) const
    {
        return ms == o.ms && what == o.what && key == o.key && velocity == o.velocity;
    }
};
void PrintTo(const tTimed& t, std::ostream* os)
{
    *os << t.ms << "ms " << t.what << int(t.key) << "/" << int(t.velocity);
}

class CPerformanceRuleTest : public CMidiEngineTest
{
protected:
    void SetUp() override
    {
        CMidiEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        s_self = this;
        proc->Hooks.pfnNoteOn = [](CMidiProcessor* p, void* played, uint8_t key, uint8_t vel, tStackMember*) {
            return s_self->FakeNoteOn(p, played, key, vel);
        };
        proc->Hooks.pfnNoteOff = [](CMidiProcessor* p, void* played, uint8_t key, uint8_t vel,
                                    tStackMember*) { s_self->FakeNoteOff(p, played, key, vel); };
        proc->Hooks.pfnVoiceStart = [](CMidiProcessor*, int32_t) {};
        proc->Hooks.pfnReleaseVoice = [](CMidiProcessor* p, void*, int32_t voice, uint8_t key) {
            s_self->timeline.push_back({uint32_t(p->qwTimeMs), 'r', key, 0});
            s_self->e->pVoiceTable[voice].wState = int16_t(kVoiceFree);
            s_self->e->pVoiceTable[voice].wKeyState = 0;
        };
        inst = NewInstrument(0, 1);
        e->Ports[0].pChannelInstrument[0] = inst;
        for (uint32_t i = 0; i < e->dwVoiceTableCount; ++i)
            e->pVoiceTable[i].wState = int16_t(kVoiceFree);
    }
    void TearDown() override
    {
        s_self = nullptr;
        CMidiEngineTest::TearDown();
    }
    int32_t FakeNoteOn(CMidiProcessor* p, void* instrument, uint8_t key, uint8_t vel)
    {
        timeline.push_back({uint32_t(p->qwTimeMs), '+', key, vel});
        for (uint32_t i = 0; i < e->dwVoiceTableCount; ++i) {
            tVoiceRecord& v = e->pVoiceTable[i];
            if (v.wState != int16_t(kVoiceFree))
                continue;
            v.wState = 0;
            v.pInstrument = instrument;
            v.wKey = key;
            v.wKeyState = 1;
            v.lNextLinkedVoice = kNoLinkedVoice;
            v.dwRateFactor = 0x800000;
            v.dwExpressionFlags = 0;
            return int32_t(i);
        }
        return -1;
    }
    void FakeNoteOff(CMidiProcessor* p, void* instrument, uint8_t key, uint8_t vel)
    {
        timeline.push_back({uint32_t(p->qwTimeMs), '-', key, vel});
        for (uint32_t i = 0; i < e->dwVoiceTableCount; ++i) {
            tVoiceRecord& v = e->pVoiceTable[i];
            if (v.wState != int16_t(kVoiceFree) && v.pInstrument == instrument && v.wKey == key) {
                v.wKeyState = 0;
                v.wState = int16_t(kVoiceFree);
            }
        }
    }
    // Advances the clock to `ms`, a drain at every millisecond on the way.
    void RunTo(uint32_t ms)
    {
        for (; now <= ms; ++now) {
            e->dwSampleClock = uint32_t((uint64_t(now) * 44100 + 999) / 1000);
            proc->DrainMidiRings();
            ASSERT_EQ(now, proc->qwTimeMs);
        }
    }
    // Sends a message at `ms` (after that millisecond's drain).
    void At(uint32_t ms, uint8_t status, uint8_t d1, uint8_t d2)
    {
        RunTo(ms);
        Send(status, d1, d2);
    }
    uint8_t Zone() const { return ModeRuleValue(inst, 60); }
    uint8_t* Data() { return static_cast<uint8_t*>(inst) + InstrumentFields::kRuleBlocks + 4; }

    void* inst = nullptr;
    uint32_t now = 0;
    std::vector<tTimed> timeline;
    static inline CPerformanceRuleTest* s_self = nullptr;
};

TEST_F(CPerformanceRuleTest, RepetitionHoldsBackNoteOffsAndDelaysFirstNotes)
{
    const Bytes d = sample_rules::Repetition();
    ASSERT_EQ(1u, EngineCtl::AddRule(e, inst, kRuleRepetition, d.data(), uint32_t(d.size())));

    At(0, 0x90, 60, 100);  // step 0: the note waits for the note-on delay
    At(50, 0x80, 60, 70);  // held back for 100 ms, its velocity kept
    At(80, 0x90, 60, 90);  // within the delay: the held note-off first, then at once
    EXPECT_EQ(96, Zone()); // step 1 of 2 zones
    At(100, 0x80, 60, 40);
    At(250, 0x90, 60, 70); // back at step 0: delayed again
    RunTo(400);
    const std::vector<tTimed> expect = {
        {30, '+', 60, 100}, {80, '-', 60, 70}, {80, '+', 60, 90}, {200, '-', 60, 40}, {280, '+', 60, 70},
    };
    EXPECT_EQ(expect, timeline);
    EXPECT_EQ(32, Zone());
    EXPECT_EQ(0u, proc->Events.ActiveCount());
}

TEST_F(CPerformanceRuleTest, PatternAlternationStepsAtNoteOffs)
{
    using namespace PatternRule;
    const Bytes d = sample_rules::Alternation();
    ASSERT_EQ(1u, EngineCtl::AddRule(e, inst, kRulePattern, d.data(), uint32_t(d.size())));
    // Zone = 128 / 4 / 2 + (step byte - 1) x 32 at each note-off in range.
    const uint8_t expect[] = {80, 48, 112, 16};
    for (uint8_t z : expect) {
        Send(0x90, 60, 100);
        Send(0x80, 60, 0);
        EXPECT_EQ(z, Zone());
    }
    Send(0x80, 20, 0); // out of range: no step
    EXPECT_EQ(16, Zone());
    Send(0xB0, 21, 127); // selects pattern 1 and its first step
    EXPECT_EQ(1, Data()[kCurrent]);
    EXPECT_EQ(0, Data()[kStep]);
    EXPECT_EQ(9u, timeline.size()); // nothing is held back or consumed
}

TEST_F(CPerformanceRuleTest, ControllerTriggersFireOnCrossing)
{
    const uint8_t fixed[] = {64, 0, 4, 40, 0, 100};  // rising at 64, key 40, velocity 100
    const uint8_t timed[] = {32, 1, 4, 41, 1, 0xFF}; // falling at 32: a note-off of 41
    const Bytes d = sample_rules::Triggers(11, fixed, timed);
    ASSERT_EQ(1u, EngineCtl::AddRule(e, inst, kRuleTrigger, d.data(), uint32_t(d.size())));

    At(10, 0xB0, 11, 63);
    At(20, 0xB0, 11, 64);  // 63 -> 64 crosses: fires (10 ms: 127 - (10 x 25 + 25) -> 1)
    At(30, 0xB0, 11, 70);  // 64 -> 70 does not
    At(40, 0xB0, 11, 0);   // falls through 32 after 10 ms: note-off, 127 - min(126, 275)
    At(42, 0xB0, 11, 127); // a jump of 127 takes the fixed velocity
    At(50, 0xB0, 11, 30);  // falls through 32 after 8 ms
    const std::vector<tTimed> expect = {
        {20, '+', 40, 1},
        {40, '-', 41, 1},
        {42, '+', 40, 100},
        {50, '-', 41, 1},
    };
    EXPECT_EQ(expect, timeline);
    // Slow moves give loud notes: 2 ms after the previous value, 127 - (2 x 25 + 25).
    timeline.clear();
    At(60, 0xB0, 11, 40);
    At(62, 0xB0, 11, 20);
    EXPECT_EQ((std::vector<tTimed>{{62, '-', 41, 52}}), timeline);
}

TEST_F(CPerformanceRuleTest, RuleBuilderRewritesAndSwallows)
{
    using namespace BuilderRule;
    Bytes d(kBytes, 0);
    WriteU32(d.data(), kCount, 3);
    d[kOrder + 0] = 2;
    d[kOrder + 1] = 0;
    d[kOrder + 2] = 1;
    auto entry = [&](uint32_t i) { return d.data() + kEntries + i * kEntryBytes; };
    // 0: note-ons 60..72 an octave down, velocity kept.
    const uint8_t down[] = {1, 0x90, 60, 72, 0, 127, 0, 0x90, 48, 127, 0, 127};
    memcpy(entry(0), down, sizeof(down));
    WriteU32(entry(0), 12, 0x10);
    // 1: note-offs 60..72 likewise.
    const uint8_t downOff[] = {0, 0, 60, 72, 0, 127, 0, 0x80, 48, 127, 0, 127};
    memcpy(entry(1), downOff, sizeof(downOff));
    WriteU32(entry(1), 12, 0x10);
    // 2: controller 7 swallowed.
    const uint8_t swallow[] = {1, 0xB0, 7, 7, 0, 127, 7, 0xB0, 0, 0, 0, 0};
    memcpy(entry(2), swallow, sizeof(swallow));
    ASSERT_EQ(1u, EngineCtl::AddRule(e, inst, kRuleBuilder, d.data(), uint32_t(d.size())));
    const uint16_t volume = Rows().wVolume[0];
    Send(0x90, 64, 90);
    Send(0x80, 64, 0);
    Send(0x90, 50, 90);
    Send(0xB0, 7, 10);
    const std::vector<tTimed> expect = {{0, '+', 52, 90}, {0, '-', 52, 0}, {0, '+', 50, 90}};
    EXPECT_EQ(expect, timeline);
    EXPECT_EQ(volume, Rows().wVolume[0]);
}

TEST_F(CPerformanceRuleTest, MandoTremoloRepeatsAtTheControllerRate)
{
    using namespace TremoloRule;
    const Bytes d = sample_rules::Tremolo();
    ASSERT_EQ(1u, EngineCtl::AddRule(e, inst, kRuleTremolo, d.data(), uint32_t(d.size())));

    At(0, 0x90, 60, 80); // rate 0: the note plays once
    RunTo(50);
    EXPECT_EQ((std::vector<tTimed>{{0, '+', 60, 80}}), timeline);
    At(60, 0xB0, 20, 127); // 2,000,000 / (127 x 10000 / 128 + 10000) = 100 ms
    EXPECT_EQ(100u, ReadU32(Data(), kInterval));
    At(300, 0x80, 60, 0);
    RunTo(500);
    const std::vector<tTimed> expect = {
        {0, '+', 60, 80},   {61, 'r', 60, 0},  {61, '+', 60, 80},  {161, 'r', 60, 0},
        {161, '+', 60, 80}, {261, 'r', 60, 0}, {261, '+', 60, 80}, {300, '-', 60, 0},
    };
    EXPECT_EQ(expect, timeline);
    // The rate follows the controller; 0 stops the repeats.
    Send(0xB0, 20, 64);
    EXPECT_EQ(133u, ReadU32(Data(), kInterval));
    Send(0xB0, 20, 0);
    EXPECT_EQ(0u, ReadU32(Data(), kInterval));
}

TEST_F(CPerformanceRuleTest, LegatoSelectionPicksIntervalZones)
{
    Bytes d(LegatoRule::kBytes, 0);
    WriteU32(d.data(), 0, 4); // four interval zones
    d[5] = 24;                // switch key
    WriteU32(d.data(), 7, 50);
    WriteU32(d.data(), 11, 40);
    d[15] = 36;
    d[16] = 96;
    d[19] = 10; // zone width
    d[28] = d[29] = d[30] = 127;
    ASSERT_EQ(1u, EngineCtl::AddRule(e, inst, kRuleLegato, d.data(), uint32_t(d.size())));
    At(1000, 0x90, 60, 100); // fresh: zone N + 17
    EXPECT_EQ(210, Zone());
    At(1100, 0x90, 64, 100); // over a held note, 4 up: zone 3, the old note ends after 40 ms
    EXPECT_EQ(30, Zone());
    At(1200, 0x80, 64, 0);
    At(1230, 0x90, 62, 100); // 30 ms after a release counts as legato: 2 down, zone 17
    EXPECT_EQ(170, Zone());
    At(1300, 0x90, 24, 100); // the switch is held: a note in range is consumed
    At(1310, 0x90, 70, 100);
    RunTo(1400);
    const std::vector<tTimed> expect = {
        {1000, '+', 60, 100}, {1100, '+', 64, 100}, {1140, '-', 60, 0},   {1200, '-', 64, 0},
        {1230, '+', 62, 100}, {1270, '-', 64, 0},   {1300, '+', 24, 100},
    };
    EXPECT_EQ(expect, timeline);
}

} // namespace

namespace {

Bytes MonoData(uint16_t flags, uint16_t glideTime)
{
    using namespace MonoRule;
    Bytes d(kBytes, 0);
    d[kKeyLow] = 0;
    d[kKeyHigh] = 127;
    d[kPreviousKey] = d[kOriginKey] = 0xFF;
    WriteU16(d.data(), kFlags, flags);
    WriteU16(d.data(), ExpressionParams::kAt + ExpressionParams::kFixedTime, glideTime);
    WriteU32(d.data(), ExpressionParams::kAt + ExpressionParams::kGlideShape, 1); // linear
    return d;
}

TEST_F(CPerformanceRuleTest, MonoPortamentoGlidesTheHeldVoiceAndBack)
{
    const Bytes d = MonoData(0x2, 20);
    ASSERT_EQ(1u, EngineCtl::AddRule(e, inst, kRuleMono, d.data(), uint32_t(d.size())));
    Send(0x90, 60, 100);
    tVoiceRecord& v = e->pVoiceTable[0];
    ASSERT_EQ(60, v.wKey);
    Send(0x90, 64, 100); // legato: no new voice, the first one glides up
    EXPECT_EQ((std::vector<tTimed>{{0, '+', 60, 100}}), timeline);
    EXPECT_EQ(64, v.wKey);
    EXPECT_EQ(CMidiProcessor::Semitone(76) * 1024u, v.dwGlideTarget);
    EXPECT_TRUE(v.dwExpressionFlags & 0x1);
    uint32_t blocks = 0;
    // 20 of 127: (108^2 / 15 + 6) x 161 x 21 / 10, over 3 x 44100 / 6 / 44100 and 2: 66183 a
    // block from 1.0 to 2^(4/12), 33 blocks.
    EXPECT_EQ(66183, v.lGlideStep);
    for (uint32_t last = v.dwRateFactor; (v.dwExpressionFlags & 0x1) && blocks < 100000; ++blocks) {
        UpdateVoiceExpression(e, &v);
        ASSERT_GT(v.dwRateFactor, last);
        ASSERT_LE(v.dwRateFactor, v.dwGlideTarget);
        last = v.dwRateFactor;
    }
    EXPECT_EQ(v.dwGlideTarget, v.dwRateFactor);
    EXPECT_EQ(33u, blocks);

    Send(0x80, 64, 0); // releasing the second key glides back to the held one
    EXPECT_EQ(60, v.wKey);
    EXPECT_EQ(kRateFactorOne, v.dwGlideTarget);
    for (blocks = 0; (v.dwExpressionFlags & 0x1) && blocks < 100000; ++blocks)
        UpdateVoiceExpression(e, &v);
    EXPECT_EQ(kRateFactorOne, v.dwRateFactor);
    EXPECT_GT(blocks, 10u); // it glides rather than jumps
    Send(0x80, 60, 0);
    const std::vector<tTimed> expect = {{0, '+', 60, 100}, {0, '-', 60, 0}};
    EXPECT_EQ(expect, timeline);
    EXPECT_EQ(0u, ReadU32(Data(), MonoRule::kState));
}

TEST_F(CPerformanceRuleTest, MonoLegatoTransitionsPlayTheTransitionNotes)
{
    const Bytes d = MonoData(0x4 | 0x40, 0);
    ASSERT_EQ(1u, EngineCtl::AddRule(e, inst, kRuleMono, d.data(), uint32_t(d.size())));
    Send(0x90, 60, 100);
    Send(0x90, 64, 90); // the new key, then the previous key as transition and target
    std::vector<tTimed> expect = {
        {0, '+', 60, 100}, {0, 'r', 60, 0}, {0, '+', 64, 90}, {0, '+', 60, 100}, {0, '+', 60, 90},
    };
    EXPECT_EQ(expect, timeline);
    // Releasing the new key while the first is held returns to it.
    timeline.clear();
    Send(0x80, 64, 50);
    expect = {{0, '-', 64, 50}, {0, '+', 60, 90}, {0, '+', 60, 50}, {0, '+', 60, 90}};
    EXPECT_EQ(expect, timeline);
    EXPECT_EQ(1u, ReadU32(Data(), MonoRule::kState));
    EXPECT_EQ(60, Data()[MonoRule::kCurrentKey]);
}

} // namespace

namespace {

// Past the largest interval, portamento gives way: the held note ends at once (its voice
// marked oldest) and the new key plays a note of its own.
TEST_F(CPerformanceRuleTest, MonoPortamentoBeyondItsIntervalPlaysANewNote)
{
    Bytes d = MonoData(0x2, 20);
    WriteU32(d.data(), MonoRule::kMaxUp, 5);
    ASSERT_EQ(1u, EngineCtl::AddRule(e, inst, kRuleMono, d.data(), uint32_t(d.size())));
    Send(0x90, 60, 100);
    Send(0x90, 63, 100); // within the interval: glides
    Send(0x90, 70, 90);  // ten up from the sounding key: a new note
    const std::vector<tTimed> expect = {{0, '+', 60, 100}, {0, 'r', 63, 0}, {0, '+', 70, 90}};
    EXPECT_EQ(expect, timeline);
    EXPECT_EQ(0xFFFFFFu, e->pVoiceTable[0].dwSamplesPlayed);
    EXPECT_EQ(70, Data()[MonoRule::kCurrentKey]);
}

} // namespace

namespace {

// Which voices of a mono line take an expression filter. A plain note under portamento
// takes the mono rule's own filter, but not when legato transitions are on as well; of
// the transition notes, the transition itself (phase 2) takes none, the target note
// after it takes block 3's, and so does the new key.
TEST_F(CPerformanceRuleTest, MonoLinesSetUpTheExpressionFilterOnTheirNotes)
{
    using namespace ExpressionParams;
    auto withFilterA = [](Bytes d) {
        WriteU32(d.data(), kAt + kInstances, 1);
        return d;
    };
    struct tCase
    {
        const char* what;
        uint16_t flags;
        bool blockThree;
        std::vector<std::pair<uint8_t, bool>> filtered; // key and filter of each voice, in order
    };
    const tCase cases[] = {
        {"portamento: the plain note", 0x2, false, {{60, true}}},
        {"portamento and transitions: the plain note", 0x6, false, {{60, false}}},
        {"transitions: new key, transition, target", 0x4, true, {{64, true}, {60, false}, {60, true}}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        EngineCtl::RemoveRule(e, inst, kRuleMono);
        EngineCtl::RemoveRule(e, inst, kRuleExpression);
        for (uint32_t i = 0; i < e->dwVoiceTableCount; ++i)
            e->pVoiceTable[i].wState = int16_t(kVoiceFree);
        const Bytes mono = withFilterA(MonoData(c.flags, 0));
        ASSERT_EQ(1u, EngineCtl::AddRule(e, inst, kRuleMono, mono.data(), uint32_t(mono.size())));
        if (c.blockThree) {
            const Bytes x = withFilterA(Bytes(kAt + kBytes, 0));
            ASSERT_EQ(1u, EngineCtl::AddRule(e, inst, kRuleExpression, x.data(), uint32_t(x.size())));
        }
        Send(0x90, 60, 100);
        if (c.filtered.size() > 1)
            Send(0x90, 64, 90); // legato: the new key, then the previous key twice
        std::vector<std::pair<uint8_t, bool>> seen;
        for (uint32_t i = 0; i < e->dwVoiceTableCount; ++i) {
            const tVoiceRecord& v = e->pVoiceTable[i];
            if (v.wState != int16_t(kVoiceFree))
                seen.emplace_back(uint8_t(v.wKey), (v.dwExpressionFlags & kExprFilterA) != 0);
        }
        EXPECT_EQ(c.filtered, seen);
        Send(0x80, 64, 0);
        Send(0x80, 60, 0);
    }
}

} // namespace

namespace {

// Retrigger: a legato key ends the sounding note, at once or after the retrigger delay,
// and plays a note of its own.
TEST_F(CPerformanceRuleTest, MonoRetriggerReleasesTheHeldNoteAtOnceOrAfterItsDelay)
{
    for (const uint32_t delay : {0u, 20u}) {
        SCOPED_TRACE(delay);
        EngineCtl::RemoveRule(e, inst, kRuleMono);
        Bytes d = MonoData(0x1, 0);
        WriteU32(d.data(), MonoRule::kRetriggerDelay, delay);
        ASSERT_EQ(1u, EngineCtl::AddRule(e, inst, kRuleMono, d.data(), uint32_t(d.size())));
        timeline.clear();
        const uint32_t t = now;
        At(t, 0x90, 60, 100);
        At(t + 10, 0x90, 64, 90);
        RunTo(t + 50);
        std::vector<tTimed> expect = {{t, '+', 60, 100}, {t + 10, 'r', 60, 0}, {t + 10, '+', 64, 90}};
        if (delay)
            expect = {{t, '+', 60, 100}, {t + 10, '+', 64, 90}, {t + 10 + delay, 'r', 60, 0}};
        EXPECT_EQ(expect, timeline);
        At(t + 60, 0x80, 64, 0);
        At(t + 61, 0x80, 60, 0);
        RunTo(t + 70);
        EXPECT_EQ(0u, ReadU32(Data(), MonoRule::kState));
    }
}

// The chord window: keys pressed within it sound together; when the chord is let go
// down to one key, that key (the lowest still held) is the line's note again, and the
// next legato key glides it.
TEST_F(CPerformanceRuleTest, MonoChordWindowPlaysChordsAndReturnsToTheHeldKey)
{
    Bytes d = MonoData(0x2 | 0x8, 0);
    WriteU32(d.data(), MonoRule::kChordWindow, 30);
    ASSERT_EQ(1u, EngineCtl::AddRule(e, inst, kRuleMono, d.data(), uint32_t(d.size())));
    At(0, 0x90, 60, 100);
    At(5, 0x90, 64, 100);                               // within the window: a chord
    At(10, 0x90, 67, 100);                              // the chord goes on
    for (uint32_t i = 0; i < e->dwVoiceTableCount; ++i) // the notes reach their sustain
        if (e->pVoiceTable[i].wState == kEgDecay1)
            e->pVoiceTable[i].wState = kEgDecay2;
    At(100, 0x80, 67, 0);
    At(110, 0x80, 64, 0); // one key left: the chord is over
    At(200, 0x90, 65, 90);
    RunTo(210);
    const std::vector<tTimed> expect = {
        {0, '+', 60, 100}, {5, '+', 64, 100}, {10, '+', 67, 100}, {100, '-', 67, 0}, {110, '-', 64, 0}};
    EXPECT_EQ(expect, timeline) << "the key after the chord glides; it starts no note";
    const tVoiceRecord& v = e->pVoiceTable[0];
    EXPECT_EQ(65, v.wKey);
    EXPECT_NE(int16_t(kVoiceFree), v.wState);
    EXPECT_EQ(60, Data()[MonoRule::kOriginKey]);
}

// The rule-driven dimension's zone comes from the first performance rule of the
// instrument's rule blocks.
using CModeRuleValueTest = CMidiEngineTest;

TEST_F(CModeRuleValueTest, ReadsTheFirstPerformanceRule)
{
    void* inst = NewInstrument(0, 0);
    uint8_t* block0 = records.back()->data() + InstrumentFields::kRuleBlocks;
    uint8_t* block1 = block0 + InstrumentFields::kRuleBlockBytes;
    auto setCode = [](uint8_t* b, uint32_t code) { memcpy(b, &code, 4); };
    EXPECT_EQ(0, ModeRuleValue(inst, 60));
    setCode(block0, 261); // not a performance rule: skipped
    setCode(block1, 0x1000);
    block1[22] = 7;
    EXPECT_EQ(7, ModeRuleValue(inst, 60));
    setCode(block1, 0x1008);
    block1[14] = 0x4 | 0x40;
    block1[16] = 3;
    EXPECT_EQ(3 * 25 + 12, ModeRuleValue(inst, 60));
    block1[14] = 0x4;
    EXPECT_EQ(uint8_t(3 * 32 + 16), ModeRuleValue(inst, 60));
    setCode(block1, 0x1007);
    const uint32_t on = 1;
    memcpy(block1 + 6, &on, 4);
    block1[1190 + 60] = 2;
    block1[36] = 1;
    block1[37] = 10;
    EXPECT_EQ(3 * 10 + 5, ModeRuleValue(inst, 60));
}

} // namespace
