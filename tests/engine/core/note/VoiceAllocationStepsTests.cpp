// The steps of voice allocation on their own, each over a hand-made table of voice
// records: which record each choice takes, what the exclusive release and a steal write.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "engine/core/note/VoiceAllocationSteps.h"
#include "tests/engine/core/note/VoiceSketch.h"

using namespace VoiceAllocation;

namespace {

// Two ports' channel blocks.
uint8_t channelBlock[1];
// Its address is what sets it apart: a record pointing here belongs to another port, even with the
// same channel number and key.
uint8_t otherBlock[1];

// One record of a table: its index and how it sounds.
struct tSketch
{
    uint32_t index;
    tVoiceSketch voice;
};

// A voice table of 16 records.
struct tTable
{
    std::vector<tVoiceRecord> records = std::vector<tVoiceRecord>(16);

    // Every record is first given the default sketch, and then the listed ones are overwritten.
    // Records a case does not name are therefore sounding, young and loud, not free, and they can
    // be chosen when nothing better is found.
    explicit tTable(std::initializer_list<tSketch> sketches = {})
    {
        for (uint32_t i = 0; i < records.size(); ++i)
            Set({i});
        for (const tSketch& s : sketches)
            Set(s);
    }
    // The record is blanked before the sketch is written, so that fields the sketch does not
    // cover, such as the key group, keep nothing from an earlier use.
    void Set(const tSketch& s)
    {
        records[s.index] = tVoiceRecord{};
        Sketch(records[s.index], s.voice, channelBlock);
    }
    // The scan points into this table, so what a step writes shows up in the records at once. Pair
    // mode treats an even record and the odd one after it as a unit.
    tVoiceScan Scan(bool pairs = false, uint32_t limit = 16) { return {records.data(), limit, pairs}; }
    // The indexes come out in ascending order, so a test can compare them with a plain list.
    std::vector<uint32_t> Stolen() const
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < records.size(); ++i)
            if (records[i].dwVoiceFlags2 & kVf2FastRelease)
                out.push_back(i);
        return out;
    }
};

constexpr int16_t kFree = int16_t(kVoiceFree);
constexpr int16_t kReleaseVoice = int16_t(0x8064); // velocity 100 with the release-voice bit
// Sketch puts records on channel 0 of this same block, so in most cases the key number alone
// decides whether a record matches this note.
const tNoteKey kKey60{0, channelBlock, 60};

} // namespace

// The scans go from strict to loose: very old high keys, very old upper keys, then lower ages, and
// last any sounding voice by its level. A later scan runs only if the earlier ones found nothing,
// which is why a loud but very old voice can be taken before a quiet young one.
TEST(VoiceAllocationSteps, QuietOldTakesTheFirstScanThatFindsOne)
{
    const struct
    {
        const char* name;
        std::initializer_list<tSketch> records;
        // The index expected. Levels decide within one scan: in the fourth case records 3 and 4
        // are both merely old, so the quieter record 4 is taken, although record 3 is older.
        int32_t victim;
    } cases[] = {
        {"all young: the quietest sounding record", {{4, 0, 0, 0x100}, {9, 0, 0, 0x100}}, 4},
        {"a very old high key wins over a quieter young one",
         {{3, 0, kVeryOldAge, 0x30000000, 78}, {5, 0, 0, 0x100}},
         3},
        {"key 77 is not high: the very old upper key is the second scan",
         {{3, 0, kVeryOldAge, 0x100, 77}, {6, 0, kVeryOldAge, 0x200, 60}},
         3},
        {"just under the very old age: the old scan",
         {{3, 0, kVeryOldAge - 4, 0x30000000, 90}, {4, 0, kOldAge, 0x20000000, 90}, {5, 0, 0, 0x100}},
         4},
        {"just under the stealable age: only the last scan, by level",
         {{3, 0, kStealableAge - 4, 0x30000000, 90}, {5, 0, 0, 0x100}},
         5},
        {"a free record counts in the first scan only",
         {{2, kFree, kVeryOldAge, 0x10, 90}, {7, kFree, kOldAge, 0x1}},
         2},
        {"old voices before young ones", {{8, 0, kOldAge, 0x20000000}, {1, 0, 0, 0x10}}, 8},
        {"stolen, held and set-up records are never chosen",
         {{1, 0, kVeryOldAge, 0x10, 90, 100, kVf2FastRelease},
          {2, 0, kVeryOldAge, 0x10, 90, 100, kVf2Held},
          {3, 0, kVeryOldAge, 0x10, 90, 100, 0, kVfSettingUp},
          {4, 0, kVeryOldAge, 0x20, 90}},
         4},
        {"equal levels: the lower index", {{6, 0, kStealableAge, 0x100}, {11, 0, kStealableAge, 0x100}}, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tTable t(c.records);
        EXPECT_EQ(c.victim, QuietOld(t.Scan()));
    }
    // Nothing sounds: no victim.
    tTable none;
    // Unnamed records sound, so silence has to be made by freeing all 16. Their age is 0, which
    // also keeps them out of the first scan, the one that does count free records.
    for (uint32_t i = 0; i < 16; ++i)
        none.Set({i, kFree});
    EXPECT_EQ(-1, QuietOld(none.Scan()));
}

TEST(VoiceAllocationSteps, QuietOldWeighsLowKeysLouderButRemembersTheLevel)
{
    // Both 80000 samples old. Key 40 weighs its level L as L + L/2, + a quarter, + a
    // sixteenth. The winner's own level is remembered, so the order of the records
    // matters: a low key found first is compared by its plain level.
    const struct
    {
        // Each fraction is taken of the running sum, in integers. 510 grows to 765, then 956, then
        // 1015; 500 grows to 750, then 937, then 995. Record 2 on key 70 is not weighed and stays
        // at 1000.
        int32_t lowLevel;
        uint32_t lowIndex;
        int32_t victim;
    } cases[] = {
        {510, 3, 2}, // 1015 weighed, above 1000
        {500, 3, 3}, // 995 weighed, below 1000
        {700, 1, 1}, // found first: 1000 weighed at record 2 is not below 700
    };
    for (const auto& c : cases) {
        // Both named records have the same age, so age cannot decide between them; what differs is
        // the key, the level and which one the scan meets first.
        tTable t({{2, 0, kOldAge, 1000, 70}, {c.lowIndex, 0, kOldAge, c.lowLevel, 40}});
        EXPECT_EQ(c.victim, QuietOld(t.Scan())) << c.lowLevel << " at " << c.lowIndex;
    }
}

TEST(VoiceAllocationSteps, FreeRecord)
{
    // The name only labels the flags of a case: zero means that the record is not the second half
    // of a pair.
    const uint32_t kMono = 0, kSecond = kVf2SecondHalf;
    const struct
    {
        const char* name;
        std::initializer_list<tSketch> records;
        // The first flag puts the table in pair mode; the second says that the note asking is
        // itself a pair note. Such a note may take the odd record beside a sounding mono voice,
        // and prefers this to a free pair: 9 is chosen although 6 and 7 are free.
        bool pairs, pairNote;
        int32_t record;
    } cases[] = {
        {"the first free record", {{5, kFree}, {9, kFree}}, false, false, 5},
        {"none free", {}, false, false, -1},
        {"a stolen, held or set-up free record is not free",
         {{1, kFree, 0, 0, 50, 0, kVf2FastRelease},
          {2, kFree, 0, 0, 50, 0, kVf2Held},
          {3, kFree, 0, 0, 50, 0, 0, kVfSettingUp},
          {4, kFree}},
         false,
         false,
         4},
        {"pair mode: a free pair", {{5, kFree}, {6, kFree}, {7, kFree}}, true, false, 6},
        {"pair mode: an even record whose partner sounds is not free", {{4, kFree}}, true, false, -1},
        {"pair note: the odd record beside a sounding mono note",
         {{6, kFree}, {7, kFree}, {9, kFree, 0, 0, 50, 0, kMono}},
         true,
         true,
         9},
        {"pair note: not beside a second half",
         {{3, kFree}, {2, 0, 0, 0x10, 50, 100, kSecond}},
         true,
         true,
         -1},
        {"pair note: then a free pair", {{6, kFree}, {7, kFree}, {3, kFree}, {2, kFree}}, true, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tTable t(c.records);
        EXPECT_EQ(c.record, FreeRecord(t.Scan(c.pairs), c.pairNote));
    }
}

TEST(VoiceAllocationSteps, ReserveAndOverload)
{
    // 16 records; in pair mode 8 pairs of which the sounding even records are busy.
    const struct
    {
        // The last figure needed is the transition count: a table is short when fewer records are
        // free than that. 10 free against 10 is enough, 9 is short. For a pair note the free count
        // is 8 - sounding pairs + 4, so 2 sounding pairs leave 10 and 4 leave 8.
        bool pairNote;
        uint32_t active, transition, soundingPairs;
        bool shortOfReserve;
    } cases[] = {
        {false, 6, 10, 8, false}, // 16 - 6 = 10 free
        {false, 7, 10, 8, true},  // 9 free
        {true, 99, 10, 2, false}, // 8 - 2 + 4 = 10 free, the active voices do not count
        {true, 0, 11, 2, true},   {true, 0, 9, 4, true}, // 8 free
    };
    for (const auto& c : cases) {
        tTable t;
        // Only the even records are set. The odd ones keep the default and sound throughout, which
        // shows that a pair counts as busy by its even record: with 2 sounding pairs, records 0
        // and 2 sound and 4 to 14 are free.
        for (uint32_t i = 0; i < 16; i += 2)
            t.Set({i, i < 2 * c.soundingPairs ? int16_t(0) : kFree});
        EXPECT_EQ(c.shortOfReserve, ReserveShort(t.Scan(true), c.pairNote, c.active, c.transition))
            << c.pairNote << " " << c.active << " " << c.transition << " " << c.soundingPairs;
    }
    const struct
    {
        bool pairNote;
        // The limit itself is still allowed: 80 active voices pass and 81 do not. For a pair note
        // the limit is lower, at 72.
        uint32_t active;
        bool overloaded;
    } overload[] = {{false, 80, false}, {false, 81, true}, {true, 72, false}, {true, 73, true}};
    tTable t;
    for (const auto& c : overload)
        EXPECT_EQ(c.overloaded, Overloaded(t.Scan(true), c.pairNote, c.active))
            << c.pairNote << " " << c.active;
}

TEST(VoiceAllocationSteps, PreStealVictimAndFinishedStolenRecord)
{
    const struct
    {
        const char* name;
        std::initializer_list<tSketch> records;
        // Two answers are checked on the same table: the voice to steal ahead of need, and a
        // stolen record that has become free and can be used again. -1 means that there is none.
        // Where two records qualify equally, the lower index is given, 11 before 12 and 7 before
        // 8.
        int32_t victim, finished;
    } cases[] = {
        {"an old release voice first, the lowest",
         {{11, 0, kReleaseVoiceAge, 0x40000000, 50, kReleaseVoice},
          {12, 0, kReleaseVoiceAge, 0x40000000, 50, kReleaseVoice},
          {9, 0, 0, 0x100}},
         11,
         -1},
        {"a young release voice is not: the quiet-old order",
         {{11, 0, kReleaseVoiceAge - 4, 0x40000000, 50, kReleaseVoice}, {9, 0, 0, 0x100}},
         9,
         -1},
        {"a stolen record that finished its release; held or set-up ones wait",
         {{3, kFree, 0, 0, 50, 100, kVf2FastRelease | kVf2Held},
          {4, kFree, 0, 0, 50, 100, kVf2FastRelease, kVfSettingUp},
          {7, kFree, 0, 0, 50, 100, kVf2FastRelease},
          {8, kFree, 0, 0, 50, 100, kVf2FastRelease},
          {9, 0, 0, 0x100}},
         9,
         7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tTable t(c.records);
        EXPECT_EQ(c.victim, PreStealVictim(t.Scan()));
        EXPECT_EQ(c.finished, FinishedStolen(t.Scan()));
    }
}

TEST(VoiceAllocationSteps, TakeOverChoiceLadder)
{
    const uint32_t kStolen = kVf2FastRelease;
    const struct
    {
        const char* name;
        std::initializer_list<tSketch> records;
        // Whether this is the note's first voice. Only then is an old stolen voice of the same key
        // preferred: record 6 wins over the quieter record 4 when this is true, and loses to it
        // when it is false.
        bool firstOfNote;
        uint32_t lastAllocated;
        uint32_t record;
        // True only when the record was chosen by its key; the later steps of the ladder report
        // false.
        bool sameKey;
    } cases[] = {
        {"an old stolen voice of the same key",
         {{4, 0, kStealableAge, 0x300, 50, 100, kStolen}, {6, 0, kStealableAge, 0x900, 60, 100, kStolen}},
         true,
         0,
         6,
         true},
        {"not for a later voice of the note: the quietest old stolen one",
         {{4, 0, kStealableAge, 0x300, 50, 100, kStolen}, {6, 0, kStealableAge, 0x900, 60, 100, kStolen}},
         false,
         0,
         4,
         false},
        {"a young stolen voice: the last one",
         {{2, 0, 0, 0x100, 50, 100, kStolen}, {5, 0, 0, 0x900, 50, 100, kStolen}, {8, 0, 0, 0x10}},
         true,
         0,
         5,
         false},
        {"starved and held stolen voices are passed over",
         {{2, 0, kStealableAge, 0x100, 50, 100, kStolen | kVf2Starved},
          {5, 0, kStealableAge, 0x100, 50, 100, kStolen | kVf2Held},
          {8, 0, 0, 0x10}},
         true,
         0,
         8,
         false},
        {"nothing stolen: the quietest", {{9, 0, 0, 0x100}}, true, 0, 9, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tTable t(c.records);
        const tTakeOver d = TakeOverChoice(t.Scan(), kKey60, c.firstOfNote, c.lastAllocated);
        EXPECT_EQ(c.record, d.dwIndex);
        EXPECT_EQ(c.sameKey, d.bSameKey);
    }

    // Every record held or set up: round robin on from the last record, two a step,
    // wrapping at the limit and stepping over a held record once.
    const struct
    {
        // The search goes on from this index plus 2. From 4 it gives 6, or 8 if 6 is held; from 14
        // it reaches 16 and wraps to 0. A start past the limit, such as 30, also ends at 0.
        uint32_t lastAllocated, limit;
        bool heldNext;
        uint32_t record;
    } robin[] = {
        {4, 16, false, 6}, {4, 16, true, 8}, {14, 16, false, 0}, {12, 16, true, 0}, {30, 16, false, 0}};
    for (const auto& c : robin) {
        tTable t;
        // Marking all records as being set up rules out each earlier step of the ladder, so that
        // the round robin is the only choice left.
        for (uint32_t i = 0; i < 16; ++i)
            t.Set({i, 0, 0, 0, 50, 100, 0, kVfSettingUp});
        // The record the round robin would try first is replaced by one that is held and no longer
        // being set up. The modulo keeps this index inside the table.
        if (c.heldNext)
            t.Set({(c.lastAllocated + 2) % c.limit, 0, 0, 0, 50, 100, kVf2Held});
        EXPECT_EQ(c.record, TakeOverChoice(t.Scan(), kKey60, true, c.lastAllocated).dwIndex)
            << c.lastAllocated << " held " << c.heldNext;
    }
}

// The order is the same key, an old high key, an old upper key, then any old voice, and level
// matters only within a step. In the third case record 3 on key 50 is the quietest, yet record 7
// on key 65 wins because upper keys come first.
TEST(VoiceAllocationSteps, OverloadVictim)
{
    const struct
    {
        const char* name;
        std::initializer_list<tSketch> records;
        bool firstOfNote;
        // The last case has no old voice at all. Records 15 and 14 are ruled out by their flags,
        // so the highest index left, 13, is taken whatever its level.
        int32_t victim;
    } cases[] = {
        {"an old voice of the same key",
         {{5, 0, kStealableAge, 0x900, 60}, {7, 0, kStealableAge, 0x1, 90}},
         true,
         5},
        {"a later voice of the note: an old high key",
         {{5, 0, kStealableAge, 0x900, 60}, {7, 0, kStealableAge, 0x1, 90}},
         false,
         7},
        {"then the quietest old upper key",
         {{5, 0, kOldAge, 0x900, 60}, {7, 0, kOldAge, 0x100, 65}, {3, 0, kOldAge, 0x10, 50}},
         false,
         7},
        {"then the quietest old voice", {{3, 0, kOldAge, 0x100, 50}, {8, 0, kOldAge, 0x10, 50}}, false, 8},
        {"else the last record neither stolen nor set up",
         {{14, 0, 0, 0, 50, 100, kVf2FastRelease}, {15, 0, 0, 0, 50, 100, 0, kVfSettingUp}},
         false,
         13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tTable t(c.records);
        EXPECT_EQ(c.victim, OverloadVictim(t.Scan(), kKey60, c.firstOfNote));
    }
}

TEST(VoiceAllocationSteps, ReleaseExclusiveRates)
{
    // The new note: key 60, velocity 100, key group 1. Each case is one record of the
    // channel with EG1 rate 7; N = max(its velocity, 16) scales the rates (integer
    // division by 63).
    const struct
    {
        const char* name;
        uint16_t key;
        int16_t velocity;
        // A record is affected either because it shares key group 1 with the new note, or because
        // it carries the self mask on the same key and is not louder than the new note.
        uint32_t group, flags2;
        // The key state picks the release rate of a louder retrigger outside the group: 1452 for a
        // key held by the pedal (2) and 202 for a key that is up (0).
        int16_t keyState, state;
        // The release rate before the call. With 161 the voice is already faster than the 50 x 202
        // / 63 = 160 that would be written, so its rates stay; it is still marked as stolen.
        uint16_t releaseBefore;
        // Whether the voice is marked for fast release. If it is not, its key state, envelope
        // state and both rates must come out unchanged.
        bool counted;
        int16_t stateAfter;
        // 7 here means that the current envelope rate was left alone. Only a louder retrigger
        // moves the voice to the release stage at once and writes a new rate, such as 50 x 92928 /
        // 63 = 73752.
        int32_t rate;
        uint16_t release;
    } cases[] = {
        {"same key in the group", 60, 50, 1, 0, 1, 0, 0, true, 0, 7, 50 * 952 / 63},
        {"other key in the group", 62, 50, 1, 0, 1, 0, 0, true, 0, 7, 50 * 3452 / 63},
        {"other key in the group, self-masked", 62, 50, 1, kVf2SelfMask, 1, 0, 0, true, 0, 7, 50 * 2752 / 63},
        {"a quiet voice counts as 16", 60, 5, 1, 0, 1, 0, 0, true, 0, 7, 16 * 952 / 63},
        {"louder retrigger in the group", 60, 50, 1, kVf2SelfMask, 1, 0, 0, true, kEgRelease, 50 * 92928 / 63,
         50 * 452 / 63},
        {"louder retrigger, key held", 60, 50, 0, kVf2SelfMask, 2, 0, 0, true, kEgRelease, 50 * 92928 / 63,
         50 * 1452 / 63},
        {"louder retrigger, key up", 60, 50, 0, kVf2SelfMask, 0, 0, 0, true, kEgRelease, 50 * 12928 / 63,
         50 * 202 / 63},
        {"louder retrigger of a voice releasing fast enough", 60, 50, 0, kVf2SelfMask, 0, kEgRelease, 161,
         true, kEgRelease, 7, 161},
        {"a softer note leaves a louder one", 60, 120, 0, kVf2SelfMask, 1, 0, 9, false, 0, 7, 9},
        {"no self mask, another group", 60, 50, 2, 0, 1, 0, 9, false, 0, 7, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tTable t({{0, c.state, 0, 0x100, c.key, c.velocity, c.flags2}});
        tVoiceRecord& v = t.records[0];
        // The sketch has no words for the group, the key state or the envelope rates, so they are
        // written afterwards; setting the record again would wipe them.
        v.dwKeyGroup = c.group;
        v.wKeyState = c.keyState;
        v.lEg1Rate = 7;
        v.wEg1ReleaseRate = c.releaseBefore;
        ReleaseExclusive(t.Scan(), kKey60, 100, 1);
        EXPECT_EQ(c.counted, (v.dwVoiceFlags2 & kVf2FastRelease) != 0);
        // A voice that is let go loses its key state, so that it no longer counts as a key that is
        // down.
        EXPECT_EQ(c.counted ? 0 : c.keyState, v.wKeyState);
        EXPECT_EQ(c.stateAfter, v.wState);
        EXPECT_EQ(c.rate, v.lEg1Rate);
        EXPECT_EQ(c.release, v.wEg1ReleaseRate);
    }

    // Once a louder retrigger has been seen in the scan (record 0), a later record of the
    // group (record 1) is released at once. A record of another channel block is left.
    tTable t({{0, 0, 0, 0x100, 60, 50, kVf2SelfMask}, {1, 0, 0, 0x100, 62, 50}, {2, 0, 0, 0x100, 62, 50}});
    // Records 1 and 2 get the same key and group, so the channel block set on the next line is the
    // one difference between the voice released and the voice left.
    t.records[1].dwKeyGroup = t.records[2].dwKeyGroup = 1;
    t.records[2].pChannelBlock = otherBlock;
    ReleaseExclusive(t.Scan(), kKey60, 100, 1);
    EXPECT_EQ(kEgRelease, t.records[1].wState);
    // The record needs no self mask for this: the retrigger found at record 0 is enough. The scan
    // order matters, as record 0 must be seen first. The rates are 109307 here and 3136 for the
    // release.
    EXPECT_EQ(50 * 137728 / 63, t.records[1].lEg1Rate);
    EXPECT_EQ(50 * 3952 / 63, t.records[1].wEg1ReleaseRate);
    EXPECT_EQ((std::vector<uint32_t>{0, 1}), t.Stolen());
}

TEST(VoiceAllocationSteps, MarkAndTakeOver)
{
    // Pair mode: a stolen record takes its sounding second half along, not a free one.
    for (const int16_t nextState : {int16_t(0), kFree}) {
        tTable t({{5, 0, 0, 0x100, 50, 100, kVf2SecondHalf, 0x11}});
        // Only the state of the second half changes between the two passes: sounding, it has to
        // stop together with record 4; free, there is nothing to release and its rate stays as it
        // was.
        t.records[5].wState = nextState;
        Mark(t.Scan(true), 4);
        EXPECT_EQ(kStolenRelease, t.records[4].wEg1ReleaseRate);
        EXPECT_EQ(0, t.records[4].wKeyState);
        EXPECT_EQ(nextState == 0, t.records[5].wEg1ReleaseRate == kStolenRelease) << nextState;
    }
    // Outside pair mode the next record stays.
    tTable single({{5, 0, 0, 0x100, 50, 100, kVf2SecondHalf}});
    // The second-half flag on record 5 has no effect here: pairing depends on the mode of the
    // scan, not on the flags of a record.
    Mark(single.Scan(false), 4);
    EXPECT_EQ((std::vector<uint32_t>{4}), single.Stolen());

    // Taking a record over clears its flags but the held bit and reports its sample width;
    // a record being set up keeps its flags.
    const struct
    {
        uint32_t flags2;
        uint16_t flags;
        // The float flag as it was before the flags were cleared. It has to be read first, because
        // the caller can no longer find it in the record afterwards.
        int32_t wide;
        uint32_t flags2After;
        uint16_t flagsAfter;
    } cases[] = {
        {kVf2Float | kVf2SelfMask | kVf2FastRelease, 0x11, int32_t(kVf2Float), 0, 0},
        {kVf2Held | kVf2FastRelease, 0x11, 0, kVf2Held, 0},
        {kVf2Float | kVf2FastRelease, kVfSettingUp, int32_t(kVf2Float), kVf2Float | kVf2FastRelease,
         kVfSettingUp},
    };
    for (const auto& c : cases) {
        tTable t({{3, 0, 0, 0x100, 50, 100, c.flags2, c.flags}});
        // The segment count is given a value other than 0, so that the check below shows it being
        // reset. This happens even for a record being set up, whose flags are kept.
        t.records[3].wEmptySegments = 5;
        // -1 is none of the expected answers, so a call that left the width unwritten would fail
        // the check.
        int32_t wide = -1;
        TakeOver(t.records[3], &wide);
        EXPECT_EQ(c.wide, wide);
        EXPECT_EQ(c.flags2After, t.records[3].dwVoiceFlags2);
        EXPECT_EQ(c.flagsAfter, t.records[3].wVoiceFlags);
        EXPECT_EQ(0, t.records[3].wEmptySegments);
    }
}
