// Impulse sets stored inside an instrument file: stored through the access layer, the
// file saved and reopened, listed and read back as the placement set of a bank.
#include <gtest/gtest.h>

#include <windows.h>
#include <cstring>

#include "fx/convolution/files/MapsFileIO_Master.h"
#include "fx/convolution/files/MapsFileIO_Plc_VXA.h"
#include "fx/convolution/files/UtilsFIOIIS.h"
#include "instfile/InstrFile.h"
#include "tests/fx/convolution/files/IisTestSets.h"
#include "tests/fx/convolution/files/PresetTestRecords.h"
#include "tests/instfile/LoadReqByFormula.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"

// The sources of a test executable are compiled in batches: this file's own names
// stay its own.
namespace instrument_set_tests {

namespace {

// Starts with a set key of its own, 0x41 in the first byte for id 1. Store overwrites it with the
// key the instrument assigns, so the record must go through Store before it can find its sets.
InstrEffectEntry Effect(uint8_t id)
{
    InstrEffectEntry e = {};
    e.effectId[0] = id;
    e.setKey[0] = uint8_t(0x40 + id);
    e.setKey[15] = 0x5A;
    return e;
}

// Byte of a test preset that tells the presets apart.
constexpr size_t kPresetMarker = 300;

// Builds the records back to back, record k starting at k * size. The first is named "Warm" and
// all later ones "Bright", while the marker byte holds k + 1: three presets give markers 1, 2 and
// 3.
std::vector<uint8_t> Presets(uint32_t count, uint32_t size)
{
    std::vector<uint8_t> presets;
    for (uint32_t k = 0; k < count; ++k) {
        std::vector<uint8_t> record = MakePresetRecord(kPresetFormatCurrent, k == 0 ? L"Warm" : L"Bright");
        record[kPresetMarker] = uint8_t(k + 1);
        // Cuts or zero-fills the record to the requested size, so that the stride stays exact for
        // both the current and the older record size.
        record.resize(size);
        presets.insert(presets.end(), record.begin(), record.end());
    }
    return presets;
}

// Holds no open file between calls, unlike a fixture that keeps one command block: the tests open
// the file themselves to prove that a set survives on disk. TearDown does not look at message
// boxes because one test expects them, so the others check for themselves.
class InstrumentSets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMessageBoxRecorder::Reset();
        SetLoadRequirementsProvider(FormulaLoadRequirements, nullptr);
        path = dir.File("Kit.vxa");
        WriteAllBytes(path, BuildGoldenInstrumentFile());
    }
    void TearDown() override { SetLoadRequirementsProvider(nullptr, nullptr); }
    // Stores placement `placement` of `image` as a set of the effect; the effect record
    // gets the set key the instrument gave it.
    int Store(const _tagIISFile_& image, uint32_t placement, InstrEffectEntry& effect, const char* name,
              bool current, uint32_t presets = 2)
    {
        // The preset block is made with the same count and size that are passed on, which keeps
        // the three arguments consistent.
        return StorePresets(image, placement, effect, name, current, Presets(presets, kPresetRecordSize),
                            presets, kPresetRecordSize);
    }
    int StorePresets(const _tagIISFile_& image, uint32_t placement, InstrEffectEntry& effect,
                     const char* name, bool current, const std::vector<uint8_t>& bytes, uint32_t presets,
                     uint32_t presetSize)
    {
        // The conversion runs before the file is opened, so a set that cannot be converted returns
        // -1 and leaves the instrument file untouched.
        CUtilsFIOVXAIIS bridge;
        tImpulseSetParts parts;
        if (bridge.ConvertIIS2DataObj(image, placement, bytes.data(), presets, presetSize, parts) != 0)
            return -1;
        // Each store opens the file with command 1 and closes it with command 2 on a block of its
        // own. Whatever the test does next starts from the saved file.
        VxaAccessCommandBlock block = {1, nullptr};
        VxaAccessCommand(&block, path.c_str(), 0, nullptr);
        // The effect serves as input and as output: the last member receives the record with its
        // assigned set key.
        tStoreSetRequest request = {0, &effect, current, &parts, name, &effect};
        block.command = 90;
        int header = -1;
        // The result is kept aside, because closing uses the same block and must not hide whether
        // the store worked.
        const int result = VxaAccessCommand(&block, &request, 0, &header);
        block.command = 2;
        VxaAccessCommand(&block, nullptr, 0, nullptr);
        return result;
    }
    CTempDir dir;
    std::string path;
};

// Stores the second placement of a two-placement file, so that a mistake in picking or renumbering
// the placement would show: what was index 1 in the source must come back as index 0.
TEST_F(InstrumentSets, AStoredSetReadsBackEqualAfterTheFileIsSavedAndReopened)
{
    _tagIISFile_ image = MakeTestSet();
    InstrEffectEntry effect = Effect(1);
    ASSERT_EQ(Store(image, 1, effect, "Hall Stage", true), 0);
    EXPECT_TRUE(GetFileAttributesA(dir.File("Kit.vx99").c_str()) != INVALID_FILE_ATTRIBUTES);
    // The file is still an instrument file with the effect record and the keywords.
    CInstrFile model;
    ASSERT_EQ(model.Read(path.c_str(), nullptr, nullptr), 1);
    // The record is looked up by its effect id, which Store does not change, and not by the set
    // key it assigned.
    ASSERT_NE(model.FindEffectRecord(0, effect.effectId), nullptr);
    EXPECT_NE(std::string(model.GetInfo(8)).find("VPulse VexaPulse FX Coupled Embedded QFX"),
              std::string::npos);

    CUtilsFIOVXAIIS bridge;
    ASSERT_EQ(bridge.VxaAccess_OpenFile(path.c_str()), 0);
    // The -1 cannot be mistaken for an answer, since the current set is expected at index 0.
    int current = -1;
    std::vector<std::string> names;
    std::vector<int> indexes;
    ASSERT_EQ(bridge.VxaAccess_GetIIPCount(&effect, &current, &names, &indexes), 1);
    EXPECT_EQ(names, std::vector<std::string>({"Hall Stage"}));
    EXPECT_EQ(current, 0);
    tVxaPresetData data;
    // Takes a pool slot from the index list, not a position among this effect's sets. The two are
    // equal here, but not when another effect's sets lie in between.
    ASSERT_EQ(bridge.VxaAccess_GetIIPFromVxa(&effect, indexes[0], data), 0);
    // The data read stays usable after closing; all the comparisons below work on it.
    bridge.VxaAccess_CloseFile();

    const _tagIISFile_& back = *data.file;
    EXPECT_EQ(back.PlacementCount(), 1u);
    EXPECT_STREQ(back.fix.name, "Test Hall");
    // The parts that belong to the whole file, such as the preset image, the help file and the
    // original names, travel with the single placement.
    EXPECT_EQ(back.presetImage, image.presetImage);
    EXPECT_EQ(back.helpFile, image.helpFile);
    EXPECT_EQ(back.origFileNames, image.origFileNames);
    EXPECT_EQ(back.placementBlocks[0].impulseBmp, image.placementBlocks[1].impulseBmp);
    EXPECT_EQ(back.placementBlocks[0].origFileNames, image.placementBlocks[1].origFileNames);
    EXPECT_TRUE(SameStoredBytes(&back.placements[0], &image.placements[1], sizeof(tIisPlacement)));
    for (uint32_t m = 0; m < 2; ++m) {
        // The samples must come back marked plain as well as equal, since the mark says in which
        // state they are stored.
        EXPECT_EQ(back.ImpulseSet(0)->mics[m].attribs.scramble, kMicStatePlain);
        EXPECT_EQ(AsFloats(back.ImpulseSet(0)->mics[m].samples), TestImpulse(1, m, 600));
    }
    // The source image stays plain.
    EXPECT_EQ(image.ImpulseSet(1)->mics[0].attribs.scramble, kMicStatePlain);
    EXPECT_EQ(AsFloats(image.ImpulseSet(1)->mics[0].samples), TestImpulse(1, 0, 600));
    EXPECT_EQ(data.presetCount, 2u);
    EXPECT_EQ(data.presetSize, kPresetRecordSize);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(InstrumentSets, BanksOfAnEffectAnswerAsPlacementSets)
{
    _tagIISFile_ image = MakeTestSet();
    InstrEffectEntry mine = Effect(1), other = Effect(2);
    // Fills slot 0 with "Front", slot 1 with the other effect's set and slot 2 with "Back". Banks
    // are numbered within the effect, so bank 1 has to reach slot 2.
    ASSERT_EQ(Store(image, 0, mine, "Front", false), 0);
    ASSERT_EQ(Store(image, 1, other, "Elsewhere", true), 0);
    ASSERT_EQ(Store(image, 1, mine, "Back", true, 3), 0);

    // Slots run over every set of the pool; only this effect's are counted.
    int banks = -1, current = -1;
    // Bank 5 does not exist; the request lands on bank 1, which is both the last bank and the
    // current one.
    CMapsFileIO_Plc_VXA set(path, &mine, 5, &banks, &current);
    EXPECT_EQ(set.GetKind(), 2);
    EXPECT_EQ(banks, 2);
    EXPECT_EQ(current, 1);
    EXPECT_EQ(set.GetSelectedBank(), 1);
    EXPECT_EQ(set.GetBankName(0), "Front");
    EXPECT_EQ(set.GetBankName(1), "Back");
    EXPECT_EQ(set.GetBankName(2), "No Vxa Banks");
    // The bank names are known after construction, but placements, samples and presets are asked
    // for only after loading.
    ASSERT_EQ(set.Load(), 0);
    EXPECT_EQ(set.GetPlacementCount(), 1);
    std::string text;
    EXPECT_EQ(set.GetPlacementText(text, 0, 1), "Position 1");
    // The buffer is longer than the 600 stored samples and filled with 7, so the zero at index 600
    // proves that the reader clears the rest.
    std::vector<float> out(1000, 7.0f);
    set.ReadMicSamples(0, 1, 0, out.data(), 1000);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 600), TestImpulse(1, 1, 600));
    EXPECT_EQ(out[600], 0.0f);
    EXPECT_EQ(set.GetPresetCount(), 3);
    std::vector<uint8_t> record(kPresetRecordSize);
    // Index -1 is accepted and gives the first record here, while index 3, one past the last of
    // three, is refused with 13.
    ASSERT_EQ(set.GetPreset(-1, record.data()), 0);
    EXPECT_EQ(record[kPresetMarker], 1);
    EXPECT_EQ(set.GetPreset(3, record.data()), 13);
    EXPECT_EQ(set.GetPresetName(1), L"Bright");
    EXPECT_EQ(set.GetPresetName(5), L"No Preset Available");

    // Both output pointers may be null. Bank 0 is valid, so it is used as asked although bank 1 is
    // the current one, and its text shows that it came from placement 0.
    CMapsFileIO_Plc_VXA first(path, &mine, 0, nullptr, nullptr);
    ASSERT_EQ(first.Load(), 0);
    EXPECT_EQ(first.GetPlacementText(text, 0, 1), "Position 0");
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

// Old records are stored as they are and converted when read. The foreign record therefore counts
// among the stored presets and is refused only when it is asked for.
TEST_F(InstrumentSets, PresetsOfOlderFormatsComeOutUpgraded_ForeignOnesAreRefused)
{
    // Two records of the older 10,704-byte size: one of format 3.00.0010, one made for
    // another effect.
    std::vector<uint8_t> older = MakePresetRecord(0x3000010);
    older[kPresetMarker] = 0x5C;
    std::vector<uint8_t> foreign = MakePresetRecord(0x3000010);
    SetRecordWord(foreign, kPresetEffectIdOffset, 0x10005);
    // The fields are set while the records still have their full length; cutting afterwards gives
    // the older stored layout with the marker still at offset 300.
    older.resize(kPresetRecordSizeOld);
    foreign.resize(kPresetRecordSizeOld);
    std::vector<uint8_t> bytes = older;
    bytes.insert(bytes.end(), foreign.begin(), foreign.end());
    _tagIISFile_ image = MakeTestSet();
    InstrEffectEntry effect = Effect(1);
    ASSERT_EQ(StorePresets(image, 0, effect, "Old", true, bytes, 2, kPresetRecordSizeOld), 0);

    CMapsFileIO_Plc_VXA set(path, &effect, 0, nullptr, nullptr);
    ASSERT_EQ(set.Load(), 0);
    ASSERT_EQ(set.GetPresetCount(), 2);
    std::vector<uint8_t> record(kPresetRecordSize);
    ASSERT_EQ(set.GetPreset(0, record.data()), 0);
    EXPECT_EQ(RecordWord(record, kPresetFormatOffset), kPresetFormatCurrent);
    // The upgraded record remembers where it came from: the old format goes to offset 144 and the
    // new size to 148. Inserting these 8 bytes moves the marker from 300 to 308.
    EXPECT_EQ(RecordWord(record, 144), 0x3000010u);
    EXPECT_EQ(RecordWord(record, 148), kPresetRecordSize);
    EXPECT_EQ(record[kPresetMarker + 8 + 0], 0x5C); // moved up with the fields before 716
    EXPECT_EQ(set.GetPreset(1, record.data()), 13);
    EXPECT_EQ(set.GetPresetName(1), L"No Preset Available");
}

TEST_F(InstrumentSets, TheSetsOfAnInstrumentAreTheLayersBanks)
{
    _tagIISFile_ image = MakeTestSet();
    InstrEffectEntry mine = Effect(1);
    // The two sets hold two and three presets, so a preset index of 2 is valid in one bank and out
    // of range in the other.
    ASSERT_EQ(Store(image, 0, mine, "Front", false), 0);
    ASSERT_EQ(Store(image, 1, mine, "Back", true, 3), 0);
    CMapsFileIO_Master layer(false, &mine, path.c_str());
    EXPECT_EQ(layer.CheckContent(), 0);
    EXPECT_EQ(layer.RefreshBankList(0, 1), 2);
    EXPECT_EQ(layer.GetBankEntry(1, 1), path);
    // This list form has two entries ahead of the sets, so two sets make four entries and entry 3
    // stands for bank 3 - 2 = 1.
    ASSERT_EQ(layer.RefreshBankList(0, 2), 4);
    // Starts at a value that is no valid bank, so the 1 checked below must have been written by
    // the call.
    int32_t index = 7;
    EXPECT_EQ(layer.GetBankEntry(0, 2), "00000001");
    EXPECT_EQ(layer.GetBankEntry(1, 2, &index), "00000000,00000002," + path);
    EXPECT_EQ(layer.GetBankEntry(3, 2, &index), "Back");
    EXPECT_EQ(index, 1);

    // Selects the second set and its third preset, the highest valid index there. The questions
    // that follow without a bank number are answered from this selection.
    ASSERT_EQ(layer.SelectBank(1, 2), 0);
    EXPECT_EQ(layer.GetCurrentBank(), 1);
    EXPECT_EQ(layer.GetCurrentPreset(), 2);
    EXPECT_EQ(layer.GetInstrumentSetSelector(), 1);
    EXPECT_EQ(layer.GetPresetCount(), 3);
    EXPECT_EQ(layer.GetPresetName(0, true), "Warm");
    EXPECT_EQ(layer.GetBankTitle(0), "Front");
    EXPECT_EQ(layer.GetBankImpulsePath(-2), path);
    std::vector<uint8_t> record(kPresetRecordSize);
    // The preset number is passed by address. Preset 1 carries marker 2, as markers count from
    // one.
    int n = 1;
    ASSERT_EQ(layer.GetPreset(&n, record.data()), 0);
    EXPECT_EQ(record[kPresetMarker], 2);
    // Reads from bank 0 while bank 1 is selected, so a bank's presets can be fetched without
    // selecting it first.
    ASSERT_EQ(layer.GetBankPreset(0, 0, record.data()), 0);
    EXPECT_EQ(record[kPresetMarker], 1);
    EXPECT_EQ(layer.GetBankPreset(0, 2, record.data()), 1168); // the first bank holds two
    EXPECT_EQ(layer.SelectBank(2, 0), 13);
    std::vector<std::string> names;
    EXPECT_EQ(layer.ListBankPresets(0, names), 0);
    EXPECT_EQ(names, std::vector<std::string>({"Nominal Settings Preset"}));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(InstrumentSets, MissingFilesAndUnopenedAccess)
{
    InstrEffectEntry effect = Effect(1);
    effect.value180 = 97; // the record names its extension file
    int banks = -1;
    // Construction alone reports the absent pool file, with one box that names it. The number 97
    // in the record makes the extension vx97, where a record with 0 there uses vx99.
    CMapsFileIO_Plc_VXA noPool(path, &effect, 0, &banks, nullptr);
    EXPECT_EQ(banks, 0);
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].caption, "VexaPulse");
    EXPECT_NE(CMessageBoxRecorder::Boxes()[0].text.find("Kit.vx97\r\n"), std::string::npos);
    // After the failed opening the object still answers: a fixed text for the bank name and zero
    // placements.
    EXPECT_EQ(noPool.GetBankName(0), "No Vxa Banks");
    EXPECT_EQ(noPool.GetPlacementCount(), 0);

    // Clears the box from the constructor, so that the five calls below match boxes 0 to 4 in
    // order.
    CMessageBoxRecorder::Reset();
    CUtilsFIOVXAIIS bridge;
    EXPECT_EQ(bridge.VxaAccess_OpenFile(dir.File("gone.vxa").c_str()), 2);
    EXPECT_EQ(bridge.VxaAccess_OpenFile(nullptr), 2);
    // Without an open file the count is 0, the same as for an effect without sets; only the
    // message box tells the cases apart.
    EXPECT_EQ(bridge.VxaAccess_GetIIPCount(&effect, nullptr, nullptr, nullptr), 0);
    tVxaPresetData data;
    EXPECT_EQ(bridge.VxaAccess_GetIIPFromVxa(&effect, 0, data), 13);
    bridge.VxaAccess_CloseFile();
    const auto& boxes = CMessageBoxRecorder::Boxes();
    ASSERT_EQ(boxes.size(), 5u);
    // A failed opening puts the path in angle brackets into the message, and a null path appears
    // there as NullFile.
    std::string expected = "<";
    expected += dir.File("gone.vxa");
    expected += ">\r\nis not a valid Vxa File Path";
    EXPECT_EQ(boxes[0].text, expected);
    EXPECT_EQ(boxes[1].text, "<NullFile>\r\nis not a valid Vxa File Path");
    EXPECT_EQ(boxes[2].text, "VxaAccess_GetIIPCount() requires a prior call to VxaAccess_FileOpen()");
    EXPECT_EQ(boxes[4].text, "VxaAccess_CloseFile() requires a prior call to VxaAccess_FileOpen()");

    // A slot of another effect is no set of this one.
    _tagIISFile_ image = MakeTestSet();
    InstrEffectEntry other = Effect(2);
    ASSERT_EQ(Store(image, 0, other, "Other", true), 0);
    // The same object opens a good file after its earlier failures, so those leave no state that
    // blocks it.
    ASSERT_EQ(bridge.VxaAccess_OpenFile(path.c_str()), 0);
    EXPECT_EQ(bridge.VxaAccess_GetIIPCount(&effect, nullptr, nullptr, nullptr), 0);
    // With the file open, a slot of another effect answers 18, while reading without an open file
    // answered 13.
    EXPECT_EQ(bridge.VxaAccess_GetIIPFromVxa(&effect, 0, data), 18);
    bridge.VxaAccess_CloseFile();
}

// --- Damaged set headers: each is refused and hands nothing out.

TEST(InstrumentSetParts, DamagedHeadersAreRefused)
{
    _tagIISFile_ image = MakeTestSet();
    CUtilsFIOVXAIIS bridge;
    tImpulseSetParts parts;
    // A set without presets is valid: a null pointer with count 0 and size 0 converts normally.
    ASSERT_EQ(bridge.ConvertIIS2DataObj(image, 0, nullptr, 0, 0, parts), 0);
    // The header items: fixed block, two blocks, microphones, groups, placement record,
    // impulse set, five placement blocks.
    const size_t record =
        4 + 4516 + 4 + image.origFileNames.size() + 4 + image.guidHistory.size() + 4 + 2 * 72 + 4 + 2 * 76;
    // Each case either cuts the header to a length or overwrites four bytes at an offset, so one
    // number describes the whole damage.
    struct tCase
    {
        const char* what;
        size_t offset; // SIZE_MAX: cut the header to `value` bytes
        uint32_t value;
    };
    // Each item begins with its own 4-byte size, which is why offset 0 damages the size of the
    // fixed block and record that of the placement record. The impulse set's size follows at
    // record + 4 + 632. The last case claims 48 + 3 * 32 = 144 bytes, one microphone more than the
    // 48 + 2 * 32 = 112 of two.
    const tCase cases[] = {
        {"empty header", SIZE_MAX, 0},
        {"fixed block of another size", 0, 4000},
        {"cut inside the fixed block", SIZE_MAX, 3000},
        {"placement record missing", SIZE_MAX, uint32_t(record)},
        {"placement record of another size", record, 600},
        {"impulse set of another size", record + 4 + 632, 48},
        {"microphone count larger than the records", 4 + 4444, 3},
        {"placement record says a larger set", record + 4 + 36, 48 + 3 * 32},
    };
    for (const tCase& c : cases) {
        // A new copy for each case keeps the damage from adding up, so a refusal can come only
        // from the case named in the message.
        tImpulseSetParts damaged = parts;
        if (c.offset == SIZE_MAX)
            damaged.header.resize(c.value);
        else
            memcpy(damaged.header.data() + c.offset, &c.value, 4);
        // Starts out null, so the check after the call proves that no partly built file is handed
        // out.
        std::unique_ptr<_tagIISFile_> file;
        std::vector<uint8_t> presets;
        EXPECT_EQ(bridge.ConvertDataObj2IIS(damaged, file, presets, nullptr, nullptr), 13) << c.what;
        EXPECT_EQ(file, nullptr) << c.what;
    }
    // A microphone whose samples are neither in the header nor a part of their own.
    tImpulseSetParts noSamples = parts;
    // The second microphone's samples are removed and then given 10 bytes, far fewer than 600
    // floats take. Both a missing and a wrongly sized part are refused.
    noSamples.micData[1].clear();
    std::unique_ptr<_tagIISFile_> file;
    std::vector<uint8_t> presets;
    EXPECT_EQ(bridge.ConvertDataObj2IIS(noSamples, file, presets, nullptr, nullptr), 13);
    noSamples.micData[1].resize(10);
    EXPECT_EQ(bridge.ConvertDataObj2IIS(noSamples, file, presets, nullptr, nullptr), 13);
    // The undamaged parts rebuild; a header-only image cannot be stored.
    EXPECT_EQ(bridge.ConvertDataObj2IIS(parts, file, presets, nullptr, nullptr), 0);
    // Stops the test here if nothing was rebuilt, as the next line uses the pointer.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(AsFloats(file->ImpulseSet(0)->mics[1].samples), TestImpulse(0, 1, 600));
    // Changes the source image itself, after the good parts were made from it. Placement 0 now
    // fails for want of samples, and placement 2 because only 0 and 1 exist.
    image.ImpulseSet(0)->mics[0].samples.clear();
    EXPECT_EQ(bridge.ConvertIIS2DataObj(image, 0, nullptr, 0, 0, parts), 13);
    EXPECT_EQ(bridge.ConvertIIS2DataObj(image, 2, nullptr, 0, 0, parts), 13);
}

// With nine microphones the separate sample parts all stay empty and the header carries the
// samples. The two-microphone sets above use the separate parts instead, so this covers the other
// way of storing.
TEST(InstrumentSetParts, ManyMicrophonesTravelInsideTheHeader)
{
    tTestSetShape shape;
    shape.mics = 9;
    shape.placements = 1;
    _tagIISFile_ image = MakeTestSet(shape);
    CUtilsFIOVXAIIS bridge;
    tImpulseSetParts parts;
    ASSERT_EQ(bridge.ConvertIIS2DataObj(image, 0, nullptr, 0, 0, parts), 0);
    for (const auto& data : parts.micData)
        EXPECT_TRUE(data.empty());
    std::unique_ptr<_tagIISFile_> file;
    std::vector<uint8_t> presets;
    // No sample part exists to fall back on, so the equal samples below can only have come out of
    // the header.
    ASSERT_EQ(bridge.ConvertDataObj2IIS(parts, file, presets, nullptr, nullptr), 0);
    for (uint32_t m = 0; m < 9; ++m)
        EXPECT_EQ(AsFloats(file->ImpulseSet(0)->mics[m].samples), TestImpulse(0, m, 600)) << m;
}

} // namespace

} // namespace instrument_set_tests
