/*
 * Drives the in-memory instrument model directly, without reading an instrument file, and checks
 * what it stores, renames, repairs and flags. Two small makers build instruments and waves on the
 * heap, and the tests hand them to a CInstrFile. The tests delete an instrument themselves after a
 * refused add or a removal, but not after a successful add. Call order matters: names and links
 * are judged against what the model already holds, and a flag proves a step only if it was clear
 * before.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "instfile/InstrFile.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"

namespace {
CInstrument* MakeInstrument(uint32_t bank, uint32_t program, const char* name = "I")
{
    CInstrument* i = new CInstrument();
    i->SetBankProgram(bank, program);
    i->SetName(name);
    return i;
}

CInstrWave* MakeWave(const char* name, uint32_t group = 0, bool noData = false)
{
    CInstrWave* w = new CInstrWave();
    w->SetName(name);
    w->SetGroup(group);
    w->SetNoData(noData);
    return w;
}
}

TEST(InstrFileModel, BankProgramConflicts)
{
    // With differing pairs among the others the answer is plain membership: given 0/0 and 0/1,
    // asking 0/1 is taken and 0/2 is free.
    struct
    {
        std::vector<std::pair<uint32_t, uint32_t>> others;
        uint32_t bank, program;
        bool taken;
    } cases[] = {
        {{}, 0, 0, false},
        {{{0, 0}}, 0, 0, false},                // one other instrument never conflicts
        {{{0, 0}, {0, 0}, {0, 0}}, 0, 1, true}, // all others share one pair: anything else conflicts
        {{{0, 0}, {0, 0}, {0, 0}}, 0, 0, false},
        {{{0, 0}, {0, 1}}, 0, 1, true},
        {{{0, 0}, {0, 1}}, 0, 2, false},
        {{{0, 0}, {1, 0}}, 1, 0, true},
    };
    for (const auto& c : cases) {
        CInstrFile file;
        // The true argument lets equal pairs in; the rows holding 0/0 three times depend on it.
        for (const auto& bp : c.others)
            ASSERT_EQ(1, file.AddInstrument(MakeInstrument(bp.first, bp.second), true));
        EXPECT_EQ(c.taken, file.IsBankProgramTaken(c.bank, c.program, nullptr))
            << c.others.size() << " others, asking " << c.bank << "/" << c.program;
    }
}

TEST(InstrFileModel, InstrumentsStaySortedAndConflictsAreRefused)
{
    CInstrFile file;
    EXPECT_FALSE(file.IsModified());
    file.AddInstrument(MakeInstrument(1, 5, "b1p5"), false);
    file.AddInstrument(MakeInstrument(0, 9, "b0p9"), false);
    file.AddInstrument(MakeInstrument(1, 2, "b1p2"), false);
    // An equal pair that is forced in goes behind the one already there, so the order of adding is
    // kept among equals.
    file.AddInstrument(MakeInstrument(1, 5, "b1p5 again"), true);
    EXPECT_TRUE(file.IsModified());
    EXPECT_TRUE(file.IsFullSaveRequired());
    std::vector<std::string> names;
    for (int i = 0; i < file.GetInstrumentCount(); ++i)
        names.push_back(file.GetInstrument(i)->GetName());
    EXPECT_EQ((std::vector<std::string>{"b0p9", "b1p2", "b1p5", "b1p5 again"}), names);

    // A refused instrument still belongs to the caller, hence the delete.
    CInstrument* duplicate = MakeInstrument(1, 2);
    EXPECT_EQ(0, file.AddInstrument(duplicate, false));
    delete duplicate;

    CInstrument* taken = file.GetInstrument(0);
    EXPECT_EQ(1, file.RemoveInstrument(taken));
    // The second removal has to come before the delete, while the pointer still refers to a live
    // object.
    EXPECT_EQ(0, file.RemoveInstrument(taken));
    EXPECT_EQ(3, file.GetInstrumentCount());
    delete taken;
    EXPECT_EQ(nullptr, file.GetInstrument(3));
}

TEST(InstrFileModel, WaveNamesAreMadeUniqueWithinTheirGroup)
{
    CInstrFile file;
    // Within group 0 the comparison ignores case and trailing spaces, and numbering starts at 2:
    // "flute" becomes "flute (2)", then "Flute   " loses its spaces and becomes "Flute (3)".
    file.AddWave(MakeWave("Flute"));
    file.AddWave(MakeWave("flute"));
    file.AddWave(MakeWave("Flute   "));
    file.AddWave(MakeWave("Flute", 1));       // another group
    file.AddWave(MakeWave("Flute", 0, true)); // a wave without data is still renamed...
    file.AddWave(MakeWave("Oboe", 0, true));
    file.AddWave(MakeWave("Oboe")); // ...but never forces a rename
    std::vector<std::string> names;
    for (int i = 0; i < file.GetWaveCount(); ++i)
        names.push_back(file.GetWave(i)->GetName());
    EXPECT_EQ(
        (std::vector<std::string>{"Flute", "flute (2)", "Flute (3)", "Flute", "Flute (4)", "Oboe", "Oboe"}),
        names);
    EXPECT_TRUE(file.IsWaveNameUnique(file.GetWave(1)));
    EXPECT_EQ(5, file.CountWavesWithData());
    EXPECT_EQ(nullptr, file.GetWave(7));

    // A 64-character base name is cut to make room for the number.
    std::string longName(70, 'L');
    file.AddWave(MakeWave(longName.c_str()));
    file.AddWave(MakeWave(longName.c_str()));
    EXPECT_EQ(std::string(64, 'L'), file.GetWave(7)->GetName());
    // The suffix takes 4 characters, so 60 of the base remain and the name stays at 64.
    EXPECT_EQ(std::string(60, 'L') + " (2)", file.GetWave(8)->GetName());
}

TEST(InstrFileModel, SampleGroupsAndTheFullSaveRule)
{
    CInstrFile file;
    for (int i = 0; i < 128; ++i) {
        char name[8];
        snprintf(name, sizeof(name), "g%d", i);
        EXPECT_EQ(i, file.AddSampleGroup(name));
    }
    EXPECT_TRUE(file.IsModified());
    // 128 groups still need no full save; the 129th, added next, does.
    EXPECT_FALSE(file.IsFullSaveRequired());
    file.AddSampleGroup("g128");
    EXPECT_TRUE(file.IsFullSaveRequired());

    CInstrFile old;
    old.SetVersion(0x00020002, kVersionDateV2);
    // Naming index 2 in an empty list also creates 0 and 1 with empty names, and the 70 characters
    // are cut to 64.
    old.SetSampleGroupName(2, std::string(70, 'n'));
    EXPECT_EQ(3, old.GetSampleGroupCount());
    EXPECT_STREQ("", old.GetSampleGroupName(0));
    EXPECT_EQ(std::string(64, 'n'), old.GetSampleGroupName(2));
    // With a format 2 version set, naming one group is enough to raise this flag.
    EXPECT_TRUE(old.IsFullSaveRequired());
    old.SetSampleGroupName(-1, "x");
    EXPECT_EQ(3, old.GetSampleGroupCount());
    EXPECT_EQ(nullptr, old.GetSampleGroupName(3));
    EXPECT_EQ(nullptr, old.GetInfo(17));
    old.ClearModified();
    EXPECT_FALSE(old.IsModified() || old.IsFullSaveRequired());
}

TEST(InstrFileModel, BadWaveLinksOfUsedIndicesAreFixed)
{
    CInstrFile file;
    CInstrument* instrument = MakeInstrument(0, 0);
    CInstrRegion* region = new CInstrRegion();
    // One bit at bit position 1 yields the indices 0b00 and 0b10, so 1 and 3 stay unused.
    ASSERT_TRUE(region->SetDimension(0, kDimVelocity, 1, 1)); // used indices 0 and 2
    region->SetWaveIndex(0, 5);
    region->SetWaveIndex(1, 7); // unused index: left alone
    region->SetWaveIndex(2, -1);
    region->SetWaveIndex(3, -9);
    instrument->InsertRegion(region);
    file.AddInstrument(instrument, true);
    // The wave must be in the pool before the links are judged: with one wave, link 5 is out of
    // range and becomes 0, while -1 stands for no wave and stays.
    file.AddWave(MakeWave("a"));
    EXPECT_EQ(1, file.FixBadWaveLinks());
    EXPECT_EQ(0, region->GetWaveIndex(0));
    EXPECT_EQ(7, region->GetWaveIndex(1));
    EXPECT_EQ(-1, region->GetWaveIndex(2));

    CInstrFile empty;
    CInstrument* other = MakeInstrument(0, 0);
    CInstrRegion* r2 = new CInstrRegion();
    r2->SetDimRegionCount(1);
    r2->SetWaveIndex(0, 0);
    other->InsertRegion(r2);
    empty.AddInstrument(other, true);
    // With no wave to fall back on, even link 0 is bad and turns into -1.
    EXPECT_EQ(1, empty.FixBadWaveLinks());
    EXPECT_EQ(-1, r2->GetWaveIndex(0));
}

TEST(InstrFileModel, EffectRecordsMergeAndTheTableHasRoomFor32)
{
    CInstrFile file;
    file.AddInstrument(MakeInstrument(0, 0), true);
    // Clears what adding the instrument raised, so that the flag checked below must come from the
    // merge.
    file.ClearModified();
    InstrEffectEntry record;
    memset(&record, 0, sizeof(record));
    record.effectId[0] = 0x42;
    record.value104 = 10;
    record.value112 = 3;
    strcpy(record.name, "first");
    EXPECT_EQ(ERROR_INVALID_DATA, file.MergeEffectRecord(1, &record));
    EXPECT_EQ(0, file.MergeEffectRecord(0, &record));
    EXPECT_TRUE(file.IsFullSaveRequired());
    uint8_t key[16];
    // The merge filled in the caller's record; the copy serves to show that a later merge of the
    // same effect hands back the same key.
    memcpy(key, record.setKey, 16);
    EXPECT_NE(0, key[0] | key[5] | key[15]);

    InstrEffectEntry again = record;
    memset(again.setKey, 0, 16);
    again.value104 = 4;
    again.value108 = 9;
    strcpy(again.name, "renamed");
    EXPECT_EQ(0, file.MergeEffectRecord(0, &again));
    EXPECT_EQ(0, memcmp(key, again.setKey, 16));
    InstrEffectEntry* stored = file.FindEffectRecord(0, record.effectId);
    ASSERT_NE(nullptr, stored);
    // The larger value survives field by field, 10 over 4 and 9 over 0, while the name comes from
    // the later record.
    EXPECT_EQ(10u, stored->value104);
    EXPECT_EQ(9u, stored->value108);
    EXPECT_EQ(3u, stored->value112);
    EXPECT_STREQ("renamed", stored->name);
    EXPECT_EQ(1u, file.GetInstrument(0)->GetEffectTable()->count);

    // Starts at 1 because the first record already takes an entry; a new effectId[1] makes each
    // record a separate effect, so the table ends exactly full.
    for (int i = 1; i < kMaxEffectEntries; ++i) {
        record.effectId[1] = uint8_t(i);
        EXPECT_EQ(0, file.MergeEffectRecord(0, &record));
    }
    record.effectId[1] = 0xEE;
    EXPECT_EQ(ERROR_INVALID_DATA, file.MergeEffectRecord(0, &record));
    EXPECT_EQ(uint32_t(kMaxEffectEntries), file.GetInstrument(0)->GetEffectTable()->count);
    EXPECT_EQ(nullptr, file.FindEffectRecord(0, record.effectId));
}

TEST(InstrFileModel, SizeEstimate)
{
    CInstrFile file;
    EXPECT_EQ(3424u + 52 + 16 + 49, file.EstimateSize());

    CInstrument* instrument = MakeInstrument(0, 0);
    CInstrRegion* region = new CInstrRegion();
    region->SetDimension(0, kDimVelocity, 2, 0);
    instrument->InsertRegion(region);
    file.AddInstrument(instrument, true);
    file.AddSampleGroup("g");
    CInstrWave* wave = MakeWave("w");
    wave->SetDataSize(1000);
    file.AddWave(wave);
    file.AddWave(MakeWave("rom", 0, true));
    // Two bits give four dimension regions, hence the factors of 4: 1232 + 848 + 88 = 2168.
    uint64_t regionSize = 1232 + 212 * 4 + (12 * 4 + 40);
    uint64_t instrumentSize = 160 + (regionSize + 12) + 16436;
    uint64_t waves = (1000 + 32 + 164 + 12) + (0 + 12);
    // 2 / 8 is an integer division and gives 0; the whole sum is 23702.
    EXPECT_EQ(3424 + (instrumentSize + 12) + 72 + 52 + waves + 16 * 2 + 16 + (2 / 8 + 49) * 2,
              file.EstimateSize());
}

TEST(InstrFileModel, WavesTrackChangesAndOwnTheirTemporaryCopy)
{
    CTempDir dir;
    std::string copy = dir.File("copy.wav");
    ASSERT_TRUE(WriteBytesToFile(copy, {1, 2, 3}));
    {
        // Lives in an inner scope so that its destructor has run before the file is looked for
        // below.
        CInstrWave wave;
        EXPECT_EQ(60, wave.GetUnityNote());
        EXPECT_EQ(-1, wave.GetFileIndex());
        EXPECT_FALSE(wave.IsModified());
        tWaveFormat format = {1, 2, 44100, 176400, 4, 16};
        wave.SetFormat(format);
        wave.SetDataSize(4000);
        EXPECT_EQ(1000u, wave.GetFrameCount());
        EXPECT_TRUE(wave.IsModified());
        wave.SetStructureChanged(true);
        // Clearing the modified mark must clear the structure mark too.
        wave.SetModified(false);
        EXPECT_FALSE(wave.IsStructureChanged());
        wave.SetSourcePath(copy, true);
        EXPECT_TRUE(wave.OwnsSource());
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(copy.c_str()));

    WaveLoop loop;
    loop.firstFrame = 10;
    loop.length = 90;
    // 10 + 90 = 100, so the loop just fits 100 frames and is one too long for 99.
    EXPECT_TRUE(loop.IsValidFor(100));
    EXPECT_FALSE(loop.IsValidFor(99));
    // A loop of one frame is refused although it lies inside the data.
    loop.length = 1;
    EXPECT_FALSE(loop.IsValidFor(100));
}
