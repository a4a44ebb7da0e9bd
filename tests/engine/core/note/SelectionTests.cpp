// Region and dimension-region selection, seen through the voices a note-on starts.
#include "tests/engine/core/note/NoteFixture.h"

#include <string>

#include "engine/core/base/EngineControlRules.h"
#include "engine/core/midi/RuleLayouts.h"

using note_test::tDim;

// The choice number is built from zone bits: slot 0's velocity zone gives bit 0 and slot 1's wheel
// zone gives bit 1. Velocity 100 with the wheel at 127 lies in the upper zone of both, so 1 + 2 =
// choice 3. Key 59 is the last of the low region and key 60 the first of the high one, which has
// no dimensions and so yields choice 0.
TEST_F(CNoteEngineTest, KeyVelocityAndControllerPickTheChoice)
{
    // Keys 0-59: velocity in two zones with upper limits 63 and 127 (slot 0), and the
    // mod wheel in two equal zones (slot 1, bit 1). Keys 60-127: no dimensions.
    tRegionRecord* low = NewRegion(0, 59, {{0x82, 1, 0, 2}, {0x01, 1, 1, 2}});
    // The loop index is itself the choice number, so its bits tell which zone an image stands for.
    // Image 2 gets 63 as its velocity limit (lower zone) and 127 as its wheel limit (upper zone).
    // A limit belongs to its zone: velocity 63 is still zone 0 and 64 is zone 1.
    for (uint32_t c = 0; c < 4; ++c) {
        Image(low, c)[Dr::kUpperLimits] = (c & 1) ? 127 : 63;
        Image(low, c)[Dr::kUpperLimits + 1] = (c & 2) ? 127 : 63;
    }
    tRegionRecord* high = NewRegion(60, 127, {});
    struct
    {
        uint8_t key, velocity, modWheel;
        const tRegionRecord* region;
        int32_t choice;
    } cases[] = {
        {40, 63, 0, low, 0},    {40, 64, 0, low, 1}, {40, 127, 0, low, 1},    {40, 10, 64, low, 2},
        {40, 100, 127, low, 3}, {59, 1, 63, low, 0}, {60, 100, 127, high, 0}, {127, 5, 0, high, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << int(c.key) << " velocity " << int(c.velocity));
        // The wheel goes out before the note, because the choice is made when the note starts;
        // sent afterwards it could not affect the voice checked below.
        Send(0xB0, 1, c.modWheel);
        Note(c.key, c.velocity);
        const auto on = Sounding();
        ASSERT_EQ(1u, on.size());
        const tVoiceRecord& v = e->pVoiceTable[on[0]];
        EXPECT_EQ(c.region, v.pRegion);
        EXPECT_EQ(c.choice, ChoiceOf(v));
        EXPECT_EQ(c.key, v.wKey);
        EXPECT_EQ(c.velocity, v.wVelocity);
        // A region without a stereo dimension starts a single voice, so its link must hold the end
        // mark and not a table index.
        EXPECT_EQ(kNoLinkedVoice, v.lNextLinkedVoice);
        EXPECT_FALSE(v.wVoiceFlags & 0x40) << "set-up finished";
        // The record is freed by hand instead of by a note-off, so that the next case finds
        // exactly one sounding voice and on[0] is its own.
        e->pVoiceTable[on[0]].wState = int16_t(kVoiceFree);
    }
}

TEST_F(CNoteEngineTest, FormatTwoSplitsVelocityEquallyOrByTheOldLimit)
{
    // Without this flag the velocity zones no longer come from the per-slot upper limits that the
    // first test fills, but from an equal split or from the one limit byte written further down.
    instrument->wFlags &= ~kInstrCurrentFormat;
    tRegionRecord* r = NewRegion(0, 127, {{0x82, 2, 0, 4}});
    struct
    {
        uint8_t velocity;
        // Four equal zones over 128 velocities are 32 wide: 31 / 32 = 0, 32 / 32 = 1, 95 / 32 = 2
        // and 96 / 32 = 3.
        int32_t equal;
    } cases[] = {{1, 0}, {31, 0}, {32, 1}, {95, 2}, {96, 3}, {127, 3}};
    for (const auto& c : cases) {
        Note(60, c.velocity);
        const auto on = Sounding();
        ASSERT_EQ(1u, on.size());
        EXPECT_EQ(c.equal, ChoiceOf(e->pVoiceTable[on[0]])) << int(c.velocity);
        e->pVoiceTable[on[0]].wState = int16_t(kVoiceFree);
    }
    // With the old-style limits 20, 40, 60, 127 the first zone reaching the velocity wins.
    const uint8_t limits[4] = {20, 40, 60, 127};
    // Each image carries the limit of its own zone, so the selection has to look across the
    // images. Velocity 21 is past 20 and is first reached by 40, giving zone 1; 61 is past 60 and
    // falls to the last zone, 127.
    for (uint32_t z = 0; z < 4; ++z)
        Image(r, z)[Dr::kVelocityLimitV2] = limits[z];
    struct
    {
        uint8_t velocity;
        int32_t zone;
    } limited[] = {{20, 0}, {21, 1}, {60, 2}, {61, 3}};
    for (const auto& c : limited) {
        Note(60, c.velocity);
        const auto on = Sounding();
        ASSERT_EQ(1u, on.size());
        EXPECT_EQ(c.zone, ChoiceOf(e->pVoiceTable[on[0]])) << int(c.velocity);
        e->pVoiceTable[on[0]].wState = int16_t(kVoiceFree);
    }
}

TEST_F(CNoteEngineTest, StereoDimensionGivesALinkedPairOfChannelVoices)
{
    // The wave needs separate left and right heads, since the two voices are told apart by the
    // head they start from.
    tWaveRecord* wave = NewWave(600, 44100, true);
    tRegionRecord* r = NewRegion(0, 127, {{0x80, 1, 0, 2}}, wave);
    Note(64, 100);
    const auto on = Sounding();
    ASSERT_EQ(2u, on.size());
    const tVoiceRecord& left = e->pVoiceTable[on[0]];
    const tVoiceRecord& right = e->pVoiceTable[on[1]];
    // The link runs one way: the left voice holds the table index of the right one, and the right
    // voice ends the chain. Code that walks the pair has to start at the left.
    EXPECT_EQ(int32_t(on[1]), left.lNextLinkedVoice);
    EXPECT_EQ(kNoLinkedVoice, right.lNextLinkedVoice);
    EXPECT_EQ(0, ChoiceOf(left));
    EXPECT_EQ(1, ChoiceOf(right));
    // The dimension's two zones are the two channels, so the right voice takes its parameters from
    // slot 1 and not from the slot of the left voice.
    EXPECT_EQ(r->Slots[1].pKernel, right.pDimRegion);
    EXPECT_EQ(wave->pHeadLeftK, left.pSampleBase);
    EXPECT_EQ(wave->pHeadRightK, right.pSampleBase);
    EXPECT_TRUE(right.wVoiceFlags & 0x400) << "right channel";
    EXPECT_FALSE(left.wVoiceFlags & 0x400);
    // Each channel takes one side of the pan and its own render code.
    EXPECT_TRUE(left.dwVoiceFlags2 & 0x2);
    EXPECT_EQ(244, left.wRenderCode);
    EXPECT_EQ(248, right.wRenderCode);
    // The shift by 14 makes a pan factor of 16384 leave the gain as it is. The product is formed
    // in 32 bits first, as it would not fit the 16-bit gain word.
    EXPECT_EQ((uint32_t(left.wVolumeGain) * left.wPanLeft) >> 14, left.wGainBase);
    EXPECT_EQ((uint32_t(right.wVolumeGain) * right.wPanRight) >> 14, right.wGainBase);
}

TEST_F(CNoteEngineTest, RoundRobinStepsOnKeyDownOnly)
{
    tRegionRecord* r = NewRegion(0, 127, {{0x86, 2, 0, 3}});
    // Two bits give four images although the dimension has three zones. The fourth image gets a
    // limit as well, but the counter never reaches it in this test.
    const uint8_t limits[4] = {42, 85, 127, 127};
    for (uint32_t z = 0; z < 4; ++z)
        Image(r, z)[Dr::kUpperLimits] = limits[z];
    // The counter starts at 0 and wraps after the third zone. Value 21 is within 42 (zone 0), 63
    // within 85 (zone 1) and 105 within 127 (zone 2); the fourth note is back at zone 0.
    const int32_t expected[] = {0, 1, 2, 0, 1};
    for (int32_t want : expected) {
        Note(60, 100);
        const auto on = Sounding();
        ASSERT_EQ(1u, on.size());
        // Values 21, 63 and 105 against the zone limits.
        EXPECT_EQ(want, ChoiceOf(e->pVoiceTable[on[0]]));
        // The note-off between two notes is what proves the name of the test: if it stepped the
        // counter too, the choices would run 0, 2, 1, 0, 2.
        Off(60);
        e->pVoiceTable[on[0]].wState = int16_t(kVoiceFree);
    }
    // The counter holds the zone of the next note. The fifth note took zone 1, so 2 is left
    // behind.
    EXPECT_EQ(2, proc->Selection.RegionCounters(0, 0, r)[0]);
    EXPECT_EQ(0, r->Dims[0].bKept[3]) << "the region's record stays as loaded";
}

TEST_F(CNoteEngineTest, EachChannelKeepsItsOwnRoundRobin)
{
    tRegionRecord* r = NewRegion(0, 127, {{0x86, 1, 0, 2}});
    Image(r, 0)[Dr::kUpperLimits] = 63;
    Image(r, 1)[Dr::kUpperLimits] = 127;
    // Both channels play the same instrument and so the same region; separate counters are then
    // the one thing that can make their choices differ.
    e->Ports[0].pChannelInstrument[1] = instrument;
    uint8_t before[sizeof(r->Dims)];
    // The bytes of the dimension records are saved before the first note, so that the comparison
    // at the end catches a write to any field, not just to the counter.
    memcpy(before, r->Dims, sizeof(r->Dims));
    struct
    {
        // Taken alone, channel 0 hears 0, 1, 0, 1 and channel 1 hears 0, 1, 0. One shared counter
        // would answer 1 at the fourth note, where channel 0 expects 0.
        uint8_t channel;
        int32_t choice;
    } cases[] = {
        {0, 0}, {0, 1}, {1, 0}, {0, 0}, {1, 1}, {1, 0}, {0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << int(c.channel));
        Note(60, 100, c.channel);
        const auto on = Sounding();
        ASSERT_EQ(1u, on.size());
        EXPECT_EQ(c.choice, ChoiceOf(e->pVoiceTable[on[0]]));
        Off(60, c.channel);
        e->pVoiceTable[on[0]].wState = int16_t(kVoiceFree);
    }
    EXPECT_EQ(0, memcmp(before, r->Dims, sizeof(r->Dims))) << "notes wrote into the region's record";
}

TEST_F(CNoteEngineTest, RoundRobinAcrossKeyboardStepsOncePerChord)
{
    NewRegion(0, 127, {{0x89, 1, 0, 2}});
    // Both clocks are moved together, the millisecond time and the sample clock at 44.1 samples
    // per millisecond (1005 ms gives 44320), so that the two agree on how far apart the notes are.
    auto play = [&](uint64_t ms, uint8_t key) {
        proc->qwTimeMs = ms;
        e->dwSampleClock = uint32_t(ms * 441 / 10);
        Note(key, 100);
    };
    play(1000, 60);
    play(1005, 64); // within 10 ms: same step
    play(1030, 67); // later: next step
    // The three notes make two steps, 1000 and 1005 ms together and then 1030 ms, so the stored
    // step, counted from 0, reads 1. It is taken by reference so that the lines below can set it
    // and see the next note change it.
    auto& step = proc->Selection.KeyboardStep(0, 0, instrument);
    EXPECT_EQ(1, step.bStep);
    // 254 is the last value before the wrap: the next step must give 0, not 255.
    step.bStep = 254;
    play(2000, 70);
    EXPECT_EQ(0, step.bStep) << "wraps at 255";
    EXPECT_EQ(0, instrument->bRoundRobin) << "the instrument's record stays as loaded";
    EXPECT_EQ(0u, instrument->dwRoundRobinTime);
}

TEST_F(CNoteEngineTest, KeyWithoutRegionSelectsTheKeySwitch)
{
    // The region begins at key 40, so keys 30 and 20 below find none and can act only as key
    // switches.
    NewRegion(40, 127, {});
    // The word holds the lowest switch key from bit 1 and the highest from bit 8, here keys 28 to
    // 35. It is copied as raw bytes because the parameters are a byte array.
    const uint16_t range = uint16_t((28u << 1) | (35u << 8));
    memcpy(instrument->Params + 10, &range, 2);
    Note(30, 100);
    EXPECT_TRUE(Sounding().empty());
    // Eight keys span seven steps of 127 / 7 = 18 in integer division. Key 30 is two keys above
    // 28, so the switch value is 2 x 18 = 36.
    EXPECT_EQ((127 / 7) * 2, Rows().bKeyswitch[0]);
    EXPECT_EQ(0, Rows().bKeyswitch[1]) << "the switch is the channel's";
    EXPECT_EQ(0, instrument->bKeySwitch) << "the instrument's record stays as loaded";
    Note(20, 100); // outside the range: nothing
    EXPECT_EQ((127 / 7) * 2, Rows().bKeyswitch[0]);
}

TEST(NextRandom7, StepsTheSeed)
{
    // The seed is passed by reference and each call moves it on, so the order of these checks
    // matters. From 0 it becomes 141, and 141 x 128 / 28411 is still 0. The next seed is 8300,
    // which gives 37. As the seed stays below 28411, the result stays below 128.
    uint32_t seed = 0;
    EXPECT_EQ(0, VoiceMath::NextRandom7(seed));
    EXPECT_EQ(141u, seed);
    EXPECT_EQ(int32_t(uint64_t((141ull * 134456 + 141) % 28411) * 128 / 28411), VoiceMath::NextRandom7(seed));
}

TEST_F(CNoteEngineTest, ReleaseTriggerSoundsOnNoteOffUnlessThePedalHolds)
{
    tRegionRecord* r = NewRegion(0, 127, {{0x84, 1, 0, 2}});
    Note(60, 100);
    auto on = Sounding();
    ASSERT_EQ(1u, on.size());
    EXPECT_EQ(0, ChoiceOf(e->pVoiceTable[on[0]]));
    // The age is set by hand because the release voice's velocity is worked out from it. The
    // calculation is 100 x 64535 >> 16 = 98, to which the release mark 0x8000 is added.
    e->pVoiceTable[on[0]].dwSamplesPlayed = 1000;
    Off(60);
    on = Sounding();
    // The released voice goes on sounding through its own release, so the note-off leaves two
    // voices: the old one first and the answer after it.
    ASSERT_EQ(2u, on.size());
    const tVoiceRecord& release = e->pVoiceTable[on[1]];
    EXPECT_EQ(1, ChoiceOf(release));
    EXPECT_LT(release.wVelocity, 0) << "marked as a release voice";
    // Velocity decays with the age of the note it answers: 100 x (65535 - 1000) >> 16.
    EXPECT_EQ(int16_t(0x8000 | (100 * (65535 - 1000) >> 16)), release.wVelocity);
    EXPECT_EQ(0, e->pVoiceTable[on[0]].wKeyState);
    (void)r;

    // Both voices of the first half are freed, otherwise they would be counted with the note
    // played under the pedal.
    for (uint32_t i : on)
        e->pVoiceTable[i].wState = int16_t(kVoiceFree);
    Send(0xB0, 64, 127);
    Note(62, 100);
    Off(62);
    on = Sounding();
    ASSERT_EQ(1u, on.size()) << "the pedal holds the note: no release voice";
    // Key state 2 is a key that is up but kept by the pedal; a plain note-off leaves 0, as checked
    // above.
    EXPECT_EQ(2, e->pVoiceTable[on[0]].wKeyState);
}

// The release-trigger dimension answers a note-off only while the note it answers still
// sounds and is young enough; with a "Release Trigger with Tracking" rule the choice
// always finds a voice to answer, however old. A note that no longer sounds at its
// note-off releases nothing, so nothing is answered, rule or not.
TEST_F(CNoteEngineTest, TrackingRuleAlwaysFindsAReleaseVoice)
{
    NewRegion(0, 127, {{0x84, 1, 0, 2}});
    e->pFirstInstrumentK = instrument; // the one open instrument: rule controls find it
    const uint8_t tracking[4] = {};
    struct tCase
    {
        bool rule;
        const char* note; // what became of the note before its note-off
        bool answered;
    };
    const tCase cases[] = {
        {false, "young", true}, {false, "old", false}, {false, "gone", false},
        {true, "young", true},  {true, "old", true},   {true, "gone", false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(std::string(c.rule ? "rule, " : "no rule, ") + c.note);
        // The rule is removed before each case, so that a case without it is not affected by an
        // earlier one and a case with it adds exactly one.
        EngineCtl::RemoveRule(e, instrument, kRuleTracking);
        if (c.rule) {
            ASSERT_EQ(1u, EngineCtl::AddRule(e, instrument, kRuleTracking, tracking, sizeof(tracking)));
        }
        Note(60, 100);
        auto on = Sounding();
        ASSERT_EQ(1u, on.size());
        tVoiceRecord& held = e->pVoiceTable[on[0]];
        // 70000 samples is beyond the 65535 from which the decay subtracts the age, so without the
        // rule there is no velocity left to answer with.
        if (std::string(c.note) == "old")
            held.dwSamplesPlayed = 70000; // past what the answer's decay allows
        else if (std::string(c.note) == "gone")
            held.wState = int16_t(kVoiceFree);
        else
            held.dwSamplesPlayed = 1000;
        Off(60);
        on = Sounding();
        size_t release = 0;
        // A voice counts as an answer if its velocity is negative, which is the release mark, and
        // it took choice 1. The held voice has neither, so it may go on sounding without upsetting
        // the count.
        for (uint32_t i : on)
            release += e->pVoiceTable[i].wVelocity < 0 && ChoiceOf(e->pVoiceTable[i]) == 1;
        EXPECT_EQ(c.answered ? 1u : 0u, release);
        // The whole table is freed and not just one record, as an answered case leaves both the
        // held voice and its release voice sounding.
        for (uint32_t i = 0; i < e->dwVoiceTableCount; ++i)
            e->pVoiceTable[i].wState = int16_t(kVoiceFree);
    }
}
