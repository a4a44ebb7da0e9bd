// The access commands that read an instrument's name, id and effect records, find an
// effect by its id, and remove, select and rename stored sets; every change is saved and
// read back from the file.
#include <gtest/gtest.h>

#include <windows.h>
#include <cstring>

#include "fx/convolution/files/UtilsFIOVXAIIS.h"
#include "instfile/InstrFile.h"
#include "tests/fx/convolution/files/IisTestSets.h"
#include "tests/instfile/LoadReqByFormula.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"

namespace {

using tSetList = std::vector<tImpulseSetListRecord>;

// Sets the first and last id bytes, so two records made here differ only in effectId[0]. The set
// key starts at zero and is filled in by Store. The value 10 and the name "Room" are the baseline
// that EffectRecordChanges expects wherever a flag leaves a field alone.
InstrEffectEntry Effect(uint8_t id)
{
    InstrEffectEntry e = {};
    e.effectId[0] = id;
    e.effectId[15] = 0xE7;
    e.value104 = 10;
    strcpy(e.name, "Room");
    return e;
}

// The access command's last argument is a pointer, but some commands read a plain number from it:
// a buffer length for command 11, an instrument index for 93 and 94. This cast passes such a
// number without any storage behind it.
void* Number(intptr_t n)
{
    return reinterpret_cast<void*>(n);
}

// Keeps one command block open from SetUp to TearDown, so all commands of a test work on the same
// open instrument file. Helpers that need the raw file read it by path while the block is still
// open.
class SetCommands : public ::testing::Test
{
protected:
    // The recorder is reset first, so the check in TearDown sees only boxes raised by this test.
    // Command 1 opens the file and answers 1; the block then has to stay alive until command 2
    // closes it.
    void SetUp() override
    {
        CMessageBoxRecorder::Reset();
        SetLoadRequirementsProvider(FormulaLoadRequirements, nullptr);
        path = dir.File("Kit.vxa");
        WriteAllBytes(path, BuildGoldenInstrumentFile());
        image = MakeTestSet();
        block.command = 1;
        ASSERT_EQ(VxaAccessCommand(&block, path.c_str(), 0, nullptr), 1);
    }
    // The file is closed before the boxes are checked, so a box raised while closing also fails
    // the test. No test of this fixture may therefore raise a message box.
    void TearDown() override
    {
        Run(2);
        SetLoadRequirementsProvider(nullptr, nullptr);
        EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    }
    // Changes only the command number and keeps the rest of the block, which ties the calls
    // together. The meaning of the result depends on the command: 11 and 12 answer 1 on success,
    // 93 to 95 a count, and 90, 91 and 96 to 99 answer 0 on success.
    int Run(uint32_t command, const void* arg = nullptr, intptr_t flags = 0, void* length = nullptr)
    {
        block.command = command;
        return VxaAccessCommand(&block, arg, flags, length);
    }
    // Stores placement `placement` as a set of the effect; the record takes its set key.
    int Store(uint32_t placement, InstrEffectEntry& effect, const char* name, bool current)
    {
        // A failed conversion gives -1, which keeps it apart from the results of the store command
        // itself.
        CUtilsFIOVXAIIS bridge;
        tImpulseSetParts parts;
        if (bridge.ConvertIIS2DataObj(image, placement, nullptr, 0, 0, parts) != 0)
            return -1;
        // The effect is passed twice, as the record to store under and as the place that receives
        // the set key. Storing again with the same record therefore adds a second set to that
        // effect, as "First" and "Second" do below.
        tStoreSetRequest request = {0, &effect, current, &parts, name, &effect};
        int header = -1;
        return Run(90, &request, 0, &header);
    }
    // The effect's sets as the pool lists them (the pool read afresh; a file whose last
    // set went has no pool file left).
    tSetList Sets(const InstrEffectEntry& effect)
    {
        // An empty result means either that the pool could not be opened or that the effect has no
        // sets; callers cannot tell the two apart.
        tSetList list;
        if (Run(91) != 0)
            return list;
        // The address of the list travels in the flags argument. The command fills one entry for
        // each slot of the pool, including slots that hold sets of other effects.
        Run(95, &effect, reinterpret_cast<intptr_t>(&list));
        Run(92);
        // Dropping the absent slots shifts positions: with effect a in slot 0 and b in slot 1, the
        // only set of b comes back at index 0. An index into this result equals the pool slot only
        // when the pool has no other effect's sets before it.
        tSetList present;
        for (const tImpulseSetListRecord& r : list)
            if (r.present)
                present.push_back(r);
        return present;
    }
    // With no array to fill, command 93 only counts the effect records of instrument 0.
    int EffectCount() { return Run(93, nullptr, 0, Number(0)); }
    // Declared first and so destroyed last: the instrument file and its pool file live in this
    // directory.
    CTempDir dir;
    std::string path;
    _tagIISFile_ image;
    // Carries the open file between commands; a block that never ran command 1 is refused with 13.
    VxaAccessCommandBlock block = {0, nullptr};
};

TEST_F(SetCommands, InstrumentNameIdAndEffectRecords)
{
    EXPECT_EQ(Run(10), 1);
    char name[64];
    // The filler proves that the command writes the terminator itself: a length of 8 must give
    // seven characters and a zero, not eight characters running on into the x's.
    memset(name, 'x', sizeof(name));
    ASSERT_EQ(Run(11, name, 0, Number(8)), 1);
    EXPECT_STREQ(name, std::string(golden::kInstrumentName).substr(0, 7).c_str());
    ASSERT_EQ(Run(11, name, 0, Number(sizeof(name))), 1);
    EXPECT_STREQ(name, golden::kInstrumentName);
    // The flags argument is the instrument index here. The file holds one instrument, so 1 and -1
    // are both out of range and answer 0; command 12 treats index 3 the same way.
    EXPECT_EQ(Run(11, name, 1, Number(sizeof(name))), 0);
    EXPECT_EQ(Run(11, name, -1, Number(sizeof(name))), 0);
    uint8_t id[16] = {};
    ASSERT_EQ(Run(12, id, 0), 1);
    EXPECT_EQ(memcmp(id, golden::kInstrumentGuid, 16), 0);
    EXPECT_EQ(Run(12, id, 3), 0);

    EXPECT_EQ(EffectCount(), 0);
    InstrEffectEntry a = Effect(1), b = Effect(2);
    ASSERT_EQ(Store(0, a, "A", true), 0);
    ASSERT_EQ(Store(1, b, "B", true), 0);
    EXPECT_EQ(EffectCount(), 2);
    // The command is not told how large the array is, so it is given room for the maximum number
    // of records.
    InstrEffectEntry records[kMaxEffectEntries] = {};
    ASSERT_EQ(Run(93, records, 0, Number(0)), 2);
    EXPECT_EQ(memcmp(records[0].effectId, a.effectId, 16), 0);
    // Store wrote the key into b, so this compares the key handed out at store time with the one
    // kept in the file.
    EXPECT_EQ(memcmp(records[1].setKey, b.setKey, 16), 0);
    EXPECT_EQ(Run(93, records, 0, Number(1)), 0);

    VxaAccessCommandBlock closed = {93, nullptr};
    EXPECT_EQ(VxaAccessCommand(&closed, records, 0, Number(0)), 13);
}

// The list from command 94 covers the whole pool: the result is 2 although b owns one set, and
// only slot 1 is marked present. Command 96 then takes that slot number, not a position among the
// effect's own sets.
TEST_F(SetCommands, EffectsFoundByTheirIdList_AndReadTheirSets)
{
    InstrEffectEntry a = Effect(1), b = Effect(2);
    ASSERT_EQ(Store(0, a, "A", false), 0);
    ASSERT_EQ(Store(1, b, "B", true), 0);
    tSetList list;
    ASSERT_EQ(Run(94, b.effectId, reinterpret_cast<intptr_t>(&list), Number(0)), 2);
    EXPECT_EQ(list[0].present, 0u);
    EXPECT_EQ(list[1].present, 1u);
    EXPECT_STREQ(list[1].name, "B");
    // An effect the instrument does not have, and an instrument that is not there.
    const uint8_t unknown[16] = {9};
    EXPECT_EQ(Run(94, unknown, reinterpret_cast<intptr_t>(&list), Number(0)), 0);
    EXPECT_EQ(Run(94, b.effectId, reinterpret_cast<intptr_t>(&list), Number(4)), 0);

    tImpulseSetParts parts;
    ASSERT_EQ(Run(96, b.effectId, 1, &parts), 0);
    std::unique_ptr<_tagIISFile_> file;
    std::vector<uint8_t> presets;
    CUtilsFIOVXAIIS bridge;
    ASSERT_EQ(bridge.ConvertDataObj2IIS(parts, file, presets, nullptr, nullptr), 0);
    // A rebuilt file holds a single placement, so its index is 0 even though the samples come from
    // placement 1 of the source.
    EXPECT_EQ(AsFloats(file->ImpulseSet(0)->mics[1].samples), TestImpulse(1, 1, 600));
    EXPECT_EQ(Run(96, b.effectId, 0, &parts), 18); // slot 0 is the other effect's
    EXPECT_EQ(Run(96, unknown, 1, &parts), 18);
}

TEST_F(SetCommands, RemovingOneOfTwoSetsSharingObjectsKeepsTheOther)
{
    InstrEffectEntry a = Effect(1);
    ASSERT_EQ(Store(0, a, "First", true), 0);
    CInstrFile before;
    ASSERT_EQ(before.Read(path.c_str(), nullptr, nullptr), 1);
    // The data objects are loaded in a separate step after Read, and they have to be in memory
    // before they are counted.
    ASSERT_EQ(before.LoadDataObjects(path.c_str(), nullptr, nullptr), 1);
    const int objects = before.GetDataObjectCount();
    // The same parts again: a second set id whose items name the same objects.
    ASSERT_EQ(Store(0, a, "Second", false), 0);
    tSetList sets = Sets(a);
    ASSERT_EQ(sets.size(), 2u);
    // Equal content still gets a new set id, and this id is what later tells the two sets apart
    // for removal.
    EXPECT_NE(memcmp(sets[0].setId, sets[1].setId, 16), 0);
    {
        CInstrFile model;
        ASSERT_EQ(model.Read(path.c_str(), nullptr, nullptr), 1);
        ASSERT_EQ(model.LoadDataObjects(path.c_str(), nullptr, nullptr), 1);
        // An unchanged count shows that the second set refers to the objects of the first instead
        // of storing copies. Removing either set must then leave them in place.
        EXPECT_EQ(model.GetDataObjectCount(), objects);
    }
    // The slot order is not assumed; the set is picked by its name.
    const tImpulseSetListRecord first = strcmp(sets[0].name, "First") == 0 ? sets[0] : sets[1];
    // A set id in the last argument limits the removal to that one set. Without it every set of
    // the effect goes.
    ASSERT_EQ(Run(98, &a, 0, const_cast<uint8_t*>(first.setId)), 0);
    sets = Sets(a);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_STREQ(sets[0].name, "Second");
    EXPECT_EQ(EffectCount(), 1); // the record still has a set

    // Lists and reads the remaining set directly. Finding its name is not enough: the samples it
    // shared with the removed set must still be readable.
    ASSERT_EQ(Run(91), 0);
    tSetList all;
    ASSERT_EQ(Run(95, &a, reinterpret_cast<intptr_t>(&all)), 1);
    tImpulseSetParts parts;
    ASSERT_EQ(Run(97, &a, 0, &parts), 0);
    Run(92);
    std::unique_ptr<_tagIISFile_> file;
    std::vector<uint8_t> presets;
    CUtilsFIOVXAIIS bridge;
    ASSERT_EQ(bridge.ConvertDataObj2IIS(parts, file, presets, nullptr, nullptr), 0);
    EXPECT_EQ(AsFloats(file->ImpulseSet(0)->mics[0].samples), TestImpulse(0, 0, 600));
}

TEST_F(SetCommands, RemovalsByEffectInstrumentAndFile)
{
    InstrEffectEntry a = Effect(1), b = Effect(2);
    ASSERT_EQ(Store(0, a, "A", true), 0);
    ASSERT_EQ(Store(1, b, "B", true), 0);

    // Nothing matches: refused and the file left as it was.
    const std::vector<uint8_t> bytes = ReadAllBytes(path);
    const uint8_t unknownSet[16] = {0x33};
    EXPECT_EQ(Run(98, &a, 0, const_cast<uint8_t*>(unknownSet)), 13);
    InstrEffectEntry stranger = Effect(7);
    // Gives the stranger a set key of its own, so that neither its id nor its key belongs to a
    // stored effect.
    stranger.setKey[0] = 0x77;
    EXPECT_EQ(Run(98, &stranger), 13);
    const int noInstrument = 3;
    // The instrument index is passed by address, because a null here means no limit to one
    // instrument while index 0 is a valid choice.
    EXPECT_EQ(Run(98, nullptr, reinterpret_cast<intptr_t>(&noInstrument)), 13);
    EXPECT_EQ(ReadAllBytes(path), bytes);

    // Every set of an effect: its record leaves the instrument; the other stays.
    ASSERT_EQ(Run(98, &a), 0);
    EXPECT_TRUE(Sets(a).empty());
    EXPECT_EQ(Sets(b).size(), 1u);
    InstrEffectEntry records[kMaxEffectEntries] = {};
    ASSERT_EQ(Run(93, records, 0, Number(0)), 1);
    EXPECT_EQ(memcmp(records[0].effectId, b.effectId, 16), 0);

    // Every set of the instrument's effects; then nothing is left to remove.
    const int instrument = 0;
    ASSERT_EQ(Run(98, nullptr, reinterpret_cast<intptr_t>(&instrument)), 0);
    EXPECT_TRUE(Sets(b).empty());
    // Removing the last set also deletes the pool file that lies beside the instrument file.
    EXPECT_EQ(GetFileAttributesA(dir.File("Kit.vx99").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Run(98), 13);
    // Storing once more has to bring the deleted pool file back. Command 98 without an effect, an
    // instrument or a set id then removes everything the file holds.
    ASSERT_EQ(Store(0, a, "A again", true), 0);
    ASSERT_EQ(Run(98), 0);
    EXPECT_TRUE(Sets(a).empty());
}

TEST_F(SetCommands, EffectRecordChanges)
{
    InstrEffectEntry a = Effect(1);
    ASSERT_EQ(Store(0, a, "A", true), 0);
    InstrEffectEntry given = a;
    given.value104 = 55;
    strcpy(given.name, "Renamed room");
    const uint32_t count = 9; // more elements than the head holds
    memcpy(given.head, &count, 4);
    // Elements are 16 bytes apart after the 4-byte count. Element k gets 100 + k in its first word
    // and 200 + k in its second, so the last one, k = 4, starts at offset 68 with 104.
    for (uint32_t k = 0; k < 5; ++k) {
        const uint32_t word = 100 + k, second = 200 + k;
        memcpy(given.head + 4 + 16 * k, &word, 4);
        memcpy(given.head + 8 + 16 * k, &second, 4);
    }
    struct tCase
    {
        uint32_t flags;
        uint32_t value104;
        const char* name;
        uint32_t firstWord;
    };
    // The cases build on each other, because each change is saved before the next one. The given
    // record holds all new values from the start, so a field that changes before its flag is used
    // shows up: after the first case the value is 55 but the name is still "Room".
    const tCase cases[] = {
        {kVxaChangeEffectRecord | kVxaChangeValue104, 55, "Room", 0},
        {kVxaChangeEffectRecord | kVxaChangeName, 55, "Renamed room", 0},
        {kVxaChangeEffectRecord | kVxaChangeElements, 55, "Renamed room", 100},
    };
    for (const tCase& c : cases) {
        ASSERT_EQ(Run(99, &given, c.flags), 0) << c.flags;
        InstrEffectEntry records[kMaxEffectEntries] = {};
        ASSERT_EQ(Run(93, records, 0, Number(0)), 1);
        const InstrEffectEntry& r = records[0];
        EXPECT_EQ(r.value104, c.value104) << c.flags;
        EXPECT_STREQ(r.name, c.name) << c.flags;
        uint32_t word = 0, second = 0, last = 0;
        memcpy(&word, r.head + 4, 4);
        memcpy(&second, r.head + 8, 4);
        memcpy(&last, r.head + 4 + 16 * 4, 4);
        EXPECT_EQ(word, c.firstWord) << c.flags;
        EXPECT_EQ(second, 0u) << c.flags; // only the first word of an element
        EXPECT_EQ(last, c.firstWord ? 104u : 0u) << c.flags;
        EXPECT_EQ(memcmp(r.effectId, a.effectId, 16), 0) << c.flags;
        EXPECT_EQ(memcmp(r.setKey, a.setKey, 16), 0) << c.flags;
    }
    EXPECT_EQ(Sets(a).size(), 1u);
    InstrEffectEntry stranger = Effect(7);
    // An effect that is not found answers 1168, while a request with incomplete flags answers 13.
    EXPECT_EQ(Run(99, &stranger, kVxaChangeEffectRecord | kVxaChangeName), 1168);
    EXPECT_EQ(Run(99, &given, kVxaChangeEffectRecord), 13);
    EXPECT_EQ(Run(99, &given, 0), 13);
}

TEST_F(SetCommands, SelectAndRenameSets)
{
    InstrEffectEntry a = Effect(1);
    ASSERT_EQ(Store(0, a, "Front", true), 0);
    ASSERT_EQ(Store(1, a, "Back", false), 0);
    tSetList sets = Sets(a);
    ASSERT_EQ(sets.size(), 2u);
    const int back = strcmp(sets[0].name, "Back") == 0 ? 0 : 1;
    EXPECT_EQ(sets[back].current, 0u);
    // Copied out because the list is replaced after each change, while the id is needed for the
    // later commands.
    uint8_t backId[16];
    memcpy(backId, sets[back].setId, 16);

    ASSERT_EQ(Run(99, &a, kVxaChangeSets | kVxaChangeSelectSet, backId), 0);
    sets = Sets(a);
    // The slot found before the change is used again, so this also relies on selecting and
    // renaming to leave the order of the sets alone.
    EXPECT_EQ(sets[back].current, 1u);
    EXPECT_EQ(sets[1 - back].current, 0u);
    char name[] = "Balcony";
    // Renaming takes the set id where selecting takes the effect record, and the new name goes in
    // the last argument.
    ASSERT_EQ(Run(99, backId, kVxaChangeSets | kVxaChangeRenameSet, name), 0);
    sets = Sets(a);
    EXPECT_STREQ(sets[back].name, "Balcony");
    EXPECT_STREQ(sets[1 - back].name, "Front");
    // Each item of the set carries the name: the set reads back under it.
    CUtilsFIOVXAIIS bridge;
    ASSERT_EQ(bridge.VxaAccess_OpenFile(path.c_str()), 0);
    std::vector<std::string> names;
    int current = -1;
    ASSERT_EQ(bridge.VxaAccess_GetIIPCount(&a, &current, &names, nullptr), 2);
    EXPECT_EQ(current, back);
    bridge.VxaAccess_CloseFile();

    const std::vector<uint8_t> bytes = ReadAllBytes(path);
    const uint8_t unknown[16] = {0x44};
    EXPECT_EQ(Run(99, &a, kVxaChangeSets | kVxaChangeSelectSet, const_cast<uint8_t*>(unknown)), 1168);
    EXPECT_EQ(Run(99, unknown, kVxaChangeSets | kVxaChangeRenameSet, name), 1168);
    InstrEffectEntry stranger = Effect(7);
    stranger.setKey[0] = 0x77;
    // The set exists but belongs to another effect: a set can be selected only through its own
    // effect's record.
    EXPECT_EQ(Run(99, &stranger, kVxaChangeSets | kVxaChangeSelectSet, backId), 1168);
    EXPECT_EQ(Run(99, &a, kVxaChangeSets, backId), 13);
    EXPECT_EQ(ReadAllBytes(path), bytes);
}

} // namespace

namespace {

// The instrument-file model selects, renames and removes the sets of its effect records
// itself (the access commands above go through it), loading its data objects when an
// operation first needs them.
TEST_F(SetCommands, TheModelSelectsRenamesAndRemovesItsSets)
{
    InstrEffectEntry a = Effect(1), b = Effect(2);
    ASSERT_EQ(Store(0, a, "Front", true), 0);
    ASSERT_EQ(Store(1, a, "Back", false), 0);
    ASSERT_EQ(Store(1, b, "B", true), 0);
    const tSetList before = Sets(a);
    ASSERT_EQ(before.size(), 2u);
    const int back = strcmp(before[0].name, "Back") == 0 ? 0 : 1;
    uint8_t backId[16], frontId[16];
    memcpy(backId, before[back].setId, 16);
    memcpy(frontId, before[1 - back].setId, 16);

    CInstrFile model;
    ASSERT_EQ(model.Read(path.c_str(), nullptr, nullptr), 1);
    // Same filter as Sets, but it asks the model in memory, so the checks below see its changes
    // without any saving or reading back.
    auto present = [&](const InstrEffectEntry& effect) {
        tSetList list, out;
        model.ListSets(effect.setKey, list);
        for (const tImpulseSetListRecord& r : list)
            if (r.present)
                out.push_back(r);
        return out;
    };
    const uint32_t sets = CInstrFile::kChangeSets;
    // The kind of change alone is refused; it must be combined with the flag that says sets are
    // being changed.
    EXPECT_EQ(model.ChangeSet(&a, CInstrFile::kChangeSelectSet, backId), 13);
    ASSERT_EQ(model.ChangeSet(&a, sets | CInstrFile::kChangeSelectSet, backId), 0);
    ASSERT_EQ(model.ChangeSet(backId, sets | CInstrFile::kChangeRenameSet, "Balcony"), 0);
    tSetList now = present(a);
    ASSERT_EQ(now.size(), 2u);
    EXPECT_STREQ(now[back].name, "Balcony");
    EXPECT_EQ(now[back].current, 1u);
    EXPECT_EQ(now[1 - back].current, 0u);

    // One set of an effect, then all of them: its record leaves the instrument.
    EXPECT_GT(model.RemoveSets(nullptr, &a, frontId), 0);
    EXPECT_EQ(present(a).size(), 1u);
    // The effect record stays in the instrument as long as one of its sets is left, and goes with
    // the last one.
    EXPECT_NE(model.FindEffectRecord(0, a.effectId), nullptr);
    EXPECT_GT(model.RemoveSets(nullptr, &a, nullptr), 0);
    EXPECT_TRUE(present(a).empty());
    EXPECT_EQ(model.FindEffectRecord(0, a.effectId), nullptr);
    // Every set of the instrument's effects; nothing is left to remove after.
    EXPECT_EQ(present(b).size(), 1u);
    EXPECT_GT(model.RemoveEffectSets(0), 0);
    EXPECT_TRUE(present(b).empty());
    // The model's removals answer a positive number when something was removed and 0 when nothing
    // matched, unlike command 98, which answers 0 for success and 13 for no match.
    EXPECT_EQ(model.RemoveSets(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(model.RemoveEffectSets(5), 0);
}

} // namespace
