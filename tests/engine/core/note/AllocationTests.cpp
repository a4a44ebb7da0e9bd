// Voice allocation and stealing over hand-made voice tables, exclusive groups, note-off
// and the sustain pedal.
#include "tests/engine/core/note/NoteFixture.h"
#include "tests/engine/core/note/VoiceSketch.h"

#include <algorithm>
#include <functional>
#include "engine/core/kernel/EngineKernel.h"

// Puts sixteen voice records into chosen states, calls the note handler's AllocateVoice or
// AdaptVoiceLimit directly, and reads the table back to see which record was given out and which
// were marked for stealing. SetUp prepares a region and a note-on message; Reset then makes the
// table uniform, so that a case only has to Set the records that differ. The table outlives a
// case, so a loop must call Reset or rewrite the records it depends on. The last test goes the
// other way: it sends MIDI messages through the installed note hooks and follows wKeyState of the
// voices they start.
class CAllocationTest : public CNoteEngineTest
{
protected:
    void SetUp() override
    {
        CNoteEngineTest::SetUp();
        region = NewRegion(0, 127, {});
        // The message and the instrument are put on the processor by hand because these tests call
        // the handler without a Send. With no dimensions the region has a single dimension region,
        // Slots[0], which Allocate plays.
        proc->MakeMessage(0, 0, 0x90, 60, 100, 0);
        proc->pInstrument = instrument;
        Reset();
    }
    // Every record sounds, young and equally loud, unless a case says otherwise.
    void Reset()
    {
        // The reserve of voices: with none active it is met, while a case that sets ten active
        // leaves 6 of 16, fewer than 10, and so provokes a mark in advance.
        e->wTransitionVoices = 10;
        e->wActiveVoices = 0;
        e->wLastAllocVoice = 0;
        // With this bit set a full table yields no voice, so it must be clear for the stealing
        // cases.
        e->dwContentFlags &= ~0x1u;
        for (uint32_t i = 0; i < 16; ++i) {
            Set(i, {});
            // Cleared here as well as sketched, so that a group or release rate from an earlier
            // case cannot pass for a result of the next one.
            e->pVoiceTable[i].dwKeyGroup = 0;
            e->pVoiceTable[i].wEg1ReleaseRate = 0;
        }
    }
    void Set(uint32_t i, const tVoiceSketch& s) { Sketch(e->pVoiceTable[i], s, proc->pChannelBlock); }
    uint16_t Allocate(bool firstOfNote = true, uint32_t key = 60, uint32_t velocity = 100)
    {
        return CNoteHandler(proc).AllocateVoice(key, firstOfNote, false, velocity, false,
                                                region->Slots[0].pKernel, nullptr);
    }
    std::vector<uint32_t> Marked() const
    {
        // Bit 0x1 is the stolen mark. Indices come out ascending, so an expected list has to be
        // sorted before it is compared.
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < 16; ++i)
            if (e->pVoiceTable[i].dwVoiceFlags2 & 0x1)
                out.push_back(i);
        return out;
    }
    tRegionRecord* region = nullptr;
};

TEST_F(CAllocationTest, StealingLadder)
{
    const tVoiceSketch quiet{0, 0, 0x100000};
    struct tCase
    {
        const char* name;
        std::function<void()> arrange;
        uint16_t expected;
        std::vector<uint32_t> markedAfter;
    } cases[] = {
        {"a free record, reserve kept", [&] { Set(5, {3}); }, 5, {}},
        {"reserve short: a quiet old high voice is marked in advance",
         [&] {
             Set(5, {3});
             Set(3, {0, 160000, 0x30000000, 80});
             e->wActiveVoices = 10;
         },
         5,
         {3}},
        {"a stolen voice that finished its release is taken first",
         [&] {
             Set(7, {3, 0, 0, 50, 100, 0x1});
             Set(9, quiet);
         },
         7,
         {7, 9}},
        {"all busy and young: the quietest is taken, nothing else marked", [&] { Set(9, quiet); }, 9, {}},
        {"a quiet old marked voice is taken; the pre-steal marks the quietest other",
         [&] {
             Set(2, {0, 50000, 0x500, 50, 100, 0x1});
             Set(4, {0, 50000, 0x300, 50, 100, 0x1});
             Set(9, quiet);
         },
         4,
         {2, 9}},
        {"the same key, old and marked, is reused first",
         [&] {
             // Record 4 is the quieter of the two marked voices, yet 6 wins because it plays key
             // 60, the key being allocated. The other unmarked voices are equally loud, and record
             // 0 becomes the pre-steal victim.
             Set(4, {0, 50000, 0x300, 50, 100, 0x1});
             Set(6, {0, 50000, 0x900, 60, 100, 0x1});
         },
         6,
         {4, 0}},
        {"an old release voice is the pre-steal victim",
         [&] {
             // 0x8064 is velocity 100 (0x64) with the top bit set, which makes this a release
             // voice. It is marked although record 9 is far quieter.
             Set(11, {0, 30000, 0x40000000, 50, int16_t(0x8064)});
             Set(9, quiet);
         },
         9,
         {11}},
        {"rule-held voices are never taken",
         [&] {
             // At level 0x10 this is the quietest voice in the table, so only the 0x40000 flag can
             // keep it from being taken ahead of record 12.
             Set(9, {0, 0, 0x10, 50, 100, 0x40000});
             Set(12, quiet);
         },
         12,
         {}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        c.arrange();
        EXPECT_EQ(c.expected, Allocate());
        auto marked = Marked();
        auto want = c.markedAfter;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(want, marked);
        EXPECT_EQ(c.expected, e->wLastAllocVoice);
    }
}

TEST_F(CAllocationTest, MarkingReleasesFastAndHardStealClearsTheRecord)
{
    Set(9, {0, 0, 0x100000, 50, 100, 0x800000 | 0x20000});
    // Starts at a value the call would not report, so an output left unwritten fails the check.
    int32_t wasWide = -1;
    EXPECT_EQ(
        9, CNoteHandler(proc).AllocateVoice(60, true, false, 100, false, region->Slots[0].pKernel, &wasWide));
    // The 0x800000 flag has to reach the caller through the pointer, because the steal wipes it
    // from the record along with 0x20000.
    EXPECT_EQ(0x800000, wasWide);
    EXPECT_EQ(0u, e->pVoiceTable[9].dwVoiceFlags2);
    EXPECT_EQ(0, e->pVoiceTable[9].wVoiceFlags);

    // A reserve victim gets the fast release.
    Reset();
    Set(5, {3});
    Set(3, {0, 160000, 0x30000000, 80});
    e->wActiveVoices = 10;
    Allocate();
    EXPECT_EQ(27104, e->pVoiceTable[3].wEg1ReleaseRate);
    EXPECT_EQ(0, e->pVoiceTable[3].wKeyState);
}

TEST_F(CAllocationTest, NoHardStealWhileTheContentFlagIsSet)
{
    e->dwContentFlags |= 0x1;
    EXPECT_EQ(kNoVoice, Allocate());
}

TEST_F(CAllocationTest, QuietOldOrderWeighsLowKeysLouder)
{
    // Two voices 80000 samples old: key 70 at level 1000 and key 40 at level L. Key 40
    // weighs L + L/2, + a quarter, + a sixteenth: 510 -> 1015 (louder), 500 -> 995.
    const struct
    {
        int32_t level;
        uint32_t victim;
    } cases[] = {{510, 2}, {500, 3}};
    for (const auto& c : cases) {
        Reset();
        Set(5, {3});
        Set(2, {0, 80000, 1000, 70});
        Set(3, {0, 80000, c.level, 40});
        // Ten active voices make the reserve short, so the free record 5 is given out and the
        // weighing shows only in which voice is marked. For 510 the steps are 765, 956, 1015,
        // above 1000, so key 70 in record 2 goes; for 500 they are 750, 937, 995, so key 40 in
        // record 3 goes.
        e->wActiveVoices = 10;
        Allocate();
        EXPECT_EQ(std::vector<uint32_t>{c.victim}, Marked()) << c.level;
    }
}

TEST_F(CAllocationTest, ExclusiveGroupAndSelfMaskRates)
{
    // Matches the dwKeyGroup given to voice 0 below, which puts the new note and the sounding
    // voice in one exclusive group.
    region->Slots[0].pKernel->wKeyGroup = 1;
    struct
    {
        const char* name;
        uint16_t key;
        int16_t velocity;
        uint32_t flags2;
        int16_t state;
        int32_t rate;
        uint16_t release;
    } cases[] = {
        // N = 50: release rates 50 x 952 / 63 (same key) and 50 x 3452 / 63 (other key).
        {"same key in the group", 60, 50, 0, 0, 0, 755},
        {"other key in the group", 62, 50, 0, 0, 0, 2739},
        // A louder retrigger of a self-masked voice in the group: release at once.
        {"louder retrigger in the group", 60, 50, 0x10000, 2, 73752, 358},
        // N = max(velocity, 16) = 16: 16 x 952 / 63.
        {"quiet voice", 60, 5, 0, 0, 0, 241},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Set(0, {0, 0, 0x40000000, c.key, c.velocity, c.flags2});
        e->pVoiceTable[0].dwKeyGroup = 1;
        e->pVoiceTable[0].lEg1Rate = 0;
        e->pVoiceTable[0].wEg1ReleaseRate = 0;
        // A free record serves the new note, so voice 0 changes through the group and self-mask
        // rules and not by being stolen for its record.
        Set(5, {3});
        Allocate(true, 60, 100);
        const tVoiceRecord& v = e->pVoiceTable[0];
        EXPECT_EQ(0, v.wKeyState);
        EXPECT_TRUE(v.dwVoiceFlags2 & 0x1);
        EXPECT_EQ(c.state, v.wState);
        EXPECT_EQ(c.rate, v.lEg1Rate);
        EXPECT_EQ(c.release, v.wEg1ReleaseRate);
    }
    // Outside the group only a louder retrigger of a self-masked voice counts.
    region->Slots[0].pKernel->wKeyGroup = 0;
    Set(0, {0, 0, 0x40000000, 60, 50, 0x10000});
    e->pVoiceTable[0].wKeyState = 2;
    Set(5, {3});
    Allocate(true, 60, 100);
    EXPECT_EQ(2, e->pVoiceTable[0].wState);
    // The envelope rate is the 73752 seen inside the group, but the release rate on the next line
    // is 1152 where the group gave 358.
    EXPECT_EQ(50 * 92928 / 63, e->pVoiceTable[0].lEg1Rate);
    EXPECT_EQ(50 * 1452 / 63, e->pVoiceTable[0].wEg1ReleaseRate);
    // Velocity 120 against the new note's 100: the retrigger is softer, so the self-masked voice
    // must stay unmarked.
    Set(1, {0, 0, 0x40000000, 60, 120, 0x10000});
    Set(5, {3});
    Allocate(true, 60, 100);
    EXPECT_FALSE(e->pVoiceTable[1].dwVoiceFlags2 & 0x1) << "a softer note leaves a louder one";
}

TEST_F(CAllocationTest, AdaptVoiceLimitNeverGoesBelowFour)
{
    e->wVoiceCountAlloc = 1; // load threshold
    // Two active voices exceed the threshold of 1, and the limit drops from 16 to its floor of 4;
    // the reserve follows at half the limit.
    e->wActiveVoices = 2;
    e->pVoiceTable[0].wVoiceFlags = 0x11;
    CNoteHandler(proc).AdaptVoiceLimit();
    EXPECT_EQ(4, e->wVoiceCountReq);
    EXPECT_EQ(2, e->wTransitionVoices);

    // Behind on streams: the limit falls by half the gap to the active voices.
    e->wVoiceCountReq = 16;
    // Puts the load threshold out of reach, so only the three empty segments of voice 1 lower the
    // limit: 16 - (16 - 8) / 2 = 12, with a reserve of 6.
    e->wVoiceCountAlloc = 1000;
    e->wActiveVoices = 8;
    e->pVoiceTable[1].wVoiceFlags = 0x1;
    e->pVoiceTable[1].wEmptySegments = 3;
    CNoteHandler(proc).AdaptVoiceLimit();
    EXPECT_EQ(12, e->wVoiceCountReq);
    EXPECT_EQ(6, e->wTransitionVoices);
    e->wTransitionVoicesMax = 4;
    // Restores the limit the previous call lowered, so the same sum gives a reserve of 6 again and
    // the maximum of 4 has something to cut.
    e->wVoiceCountReq = 16;
    CNoteHandler(proc).AdaptVoiceLimit();
    EXPECT_EQ(4, e->wTransitionVoices) << "the reserve maximum caps it";
}

TEST_F(CNoteEngineTest, NoteOffReleasesAndThePedalHolds)
{
    NewRegion(0, 127, {});
    Note(60, 100);
    Note(64, 100);
    // Sounding lists records in table order, and the checks below rely on key 60 having taken the
    // lower one.
    auto on = Sounding();
    ASSERT_EQ(2u, on.size());
    Off(60);
    EXPECT_EQ(0, e->pVoiceTable[on[0]].wKeyState);
    EXPECT_EQ(1, e->pVoiceTable[on[1]].wKeyState);

    // The pedal goes down after key 60 was released, so it can only hold key 64. Key state 1 is a
    // held key, 2 a voice kept by the pedal and 0 a released one.
    Send(0xB0, 64, 127);
    Off(64);
    EXPECT_EQ(2, e->pVoiceTable[on[1]].wKeyState) << "held by the pedal";
    Send(0xB0, 64, 0);
    EXPECT_EQ(0, e->pVoiceTable[on[1]].wKeyState) << "released when the pedal lifts";
    EXPECT_EQ(0, e->MidiMonitor.bNotesHeld[0][0]);
    EXPECT_EQ(1, e->MidiMonitor.bAllReleased[0][0]);

    // A dimension region that releases under the pedal ignores it.
    for (uint32_t i : on)
        e->pVoiceTable[i].wState = int16_t(kVoiceFree);
    // Freeing a voice by its state alone leaves its region pointer in the record, so the region
    // can still be reached from there.
    tRegionRecord* r = static_cast<tRegionRecord*>(e->pVoiceTable[on[0]].pRegion);
    // Written before the next note-on, so the new voice starts with the flag in its parameters.
    // The pedal is already down when key 60 goes up, yet the voice must go to 0 and not to 2.
    Put32(Image(r, 0), Dr::kChannelWord, 0x200);
    Send(0xB0, 64, 127);
    Note(60, 100);
    on = Sounding();
    ASSERT_EQ(1u, on.size());
    Off(60);
    EXPECT_EQ(0, e->pVoiceTable[on[0]].wKeyState);
}
