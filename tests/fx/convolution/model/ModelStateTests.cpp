// The convolution effect's state record: the bytes SaveState writes, the host's chunk
// in and out, records of the older format, refused records undone, and the bank a
// record names found again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/fx/convolution/model/ModelTestRig.h"
#include "tests/fx/convolution/model/ScriptedModelUi.h"
#include "tests/fx/convolution/files/PresetTestRecords.h"
#include "tests/support/MessageBoxRecorder.h"

// The sources of a test executable are compiled in batches: this file's own names
// stay its own.
namespace model_state_tests {

namespace {

using namespace vpid;

std::vector<uint8_t> Bytes(const VPulsePresetRecord& record)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(p, p + sizeof record);
}

std::unique_ptr<VPulsePresetRecord> Zeroed()
{
    auto record = std::make_unique<VPulsePresetRecord>();
    memset(record.get(), 0, sizeof *record);
    return record;
}

std::string TextAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    std::string text;
    for (size_t i = 0; i < 259; ++i) {
        const uint16_t unit = uint16_t(bytes[offset + 2 * i] | bytes[offset + 2 * i + 1] << 8);
        if (unit == 0)
            break;
        text += char(unit & 0xFF);
    }
    return text;
}

const int kWide = MicGroupBaseId(kMicGroupWide);
const int kCenter = MicGroupBaseId(kMicGroupCenter);
const int kFront = MicGroupBaseId(kMicGroupFront);

// A setting away from every default.
void SetAway(tModelRig& rig, int shift)
{
    rig.Set(kInputLeft, 80 - shift);
    rig.Set(kInputRight, 70 - shift);
    rig.SetByte(kBypass, shift % 2 == 0 ? 1 : 0);
    rig.Set(kInputMode, 1);
    rig.Set(kStereoWidth, 40 + shift);
    rig.Set(kStereoImage, 50 + shift);
    rig.SetByte(kTailEnable, 1);
    rig.Set(kTailOverlap, 100 - shift);
    rig.Set(kWide + kGpLevel + 1, 33 + shift);
    rig.Set(kWide + kGpPerspective + 2, 900 + shift);
    rig.Set(kCenter + kGpPreDelay, 20 + shift);
    rig.SetByte(kFront + kGpMute + 1, shift % 2 == 0 ? 1 : 0);
    rig.Set(kFront + kGpOriginalModel, 2 + shift);
    rig.Set(0, 5 + shift);
}

std::vector<int> Snapshot(tModelRig& rig)
{
    std::vector<int> v;
    for (int id :
         {kInputLeft, kInputRight, kInputMaster, kInputMode, kStereoWidth, kStereoImage, kTailOverlap,
          kWide + kGpLevel + 1, kWide + kGpPerspective + 2, kCenter + kGpPreDelay, kFront + kGpOriginalModel})
        v.push_back(rig.Int(id));
    for (int id : {kBypass, kTailEnable, kFront + kGpMute + 1})
        v.push_back(rig.Byte(id));
    return v;
}

class ModelState : public ::testing::Test
{
protected:
    void SetUp() override { CMessageBoxRecorder::Reset(); }
    void TearDown() override { CMessageBoxRecorder::Reset(); }
};

TEST_F(ModelState, SaveStateWritesEveryFieldAtItsOffset)
{
    tModelRig rig;
    CVPulseUIData& model = rig.Make();
    SetAway(rig, 0);
    rig.Set(1, 7);
    rig.Set(3, 9);
    rig.Set(2, 0);
    rig.engine.routing[2] = 0x6;
    auto record = Zeroed();
    model.SaveState(record.get(), "Caf\xE9", 1, true);
    const std::vector<uint8_t> b = Bytes(*record);
    EXPECT_EQ(RecordWord(b, 0), 0x10006u);
    EXPECT_EQ(RecordWord(b, 8), 0x10006u);
    EXPECT_EQ(RecordWord(b, 12), 0x10007u);
    EXPECT_EQ(RecordWord(b, 16), 999u);
    for (size_t k = 3; k < 32; ++k)
        EXPECT_EQ(RecordWord(b, 8 + 4 * k), 0xFFFFFFFFu) << k;
    EXPECT_EQ(RecordWord(b, 136), 0x3000006u);
    EXPECT_EQ(RecordWord(b, 140), 0x3100000u);
    EXPECT_EQ(RecordWord(b, 144), 0x3100000u);
    EXPECT_EQ(RecordWord(b, 148), 11232u);
    EXPECT_NE(RecordWord(b, 152), 0u);
    EXPECT_EQ(RecordWord(b, 156), 0u);
    EXPECT_NE(std::vector<uint8_t>(b.begin() + 160, b.begin() + 176), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(RecordWord(b, 176), 0x10006u);
    EXPECT_EQ(RecordWord(b, 192), 1u);
    EXPECT_EQ(TextAt(b, 196), "C:\\banks\\Hall.iis");
    EXPECT_EQ(TextAt(b, 716), "Hall");
    EXPECT_EQ(TextAt(b, 1236), "C:\\banks\\Hall.iis");
    // Characters are sign-extended into their 16-bit units.
    EXPECT_EQ(RecordWord(b, 1756 + 6), 0xFFE9u);
    EXPECT_EQ(RecordWord(b, 2276), 7u);
    // The wide group's block: level left at 32 + 4, perspective right at 8 + 8.
    EXPECT_EQ(RecordWord(b, 2280 + 1120 + 36), 33u);
    EXPECT_EQ(RecordWord(b, 2280 + 1120 + 16), 900u);
    // The front group's original model: number 2 of its model-set file, and the file.
    EXPECT_EQ(RecordWord(b, 2280 + 56), 2u);
    EXPECT_EQ(TextAt(b, 2280 + 60), "C:\\models\\original.mms");
    EXPECT_EQ(b[2280 + 3], 1);                           // front mute left
    EXPECT_EQ(RecordWord(b, 2280 + 3 * 1120 + 20), 20u); // centre pre-delay master
    EXPECT_EQ(RecordWord(b, 7880), 7u);
    EXPECT_EQ(RecordWord(b, 7884 + 8), 0x6u);
    EXPECT_EQ(RecordWord(b, 7884 + 4 * 7), 0u);
    EXPECT_EQ(RecordWord(b, 8012), 1u);
    EXPECT_EQ(RecordWord(b, 8016), 40u);
    EXPECT_EQ(RecordWord(b, 8020), 50u);
    EXPECT_EQ(b[8024], 1);
    EXPECT_EQ(RecordWord(b, 8028), 100u);
    EXPECT_EQ(b[8040], 1);
    EXPECT_EQ(RecordWord(b, 8044), 80u);
    EXPECT_EQ(RecordWord(b, 8048), 80u);
    EXPECT_EQ(RecordWord(b, 8052), 70u);
    EXPECT_EQ(b[8073], 1); // turbo
    EXPECT_EQ(RecordWord(b, 8076), 9u);
    EXPECT_EQ(b[8080], 1); // id 1 stored as 0 or 1
    EXPECT_EQ(RecordWord(b, 8084), 5u);
    EXPECT_EQ(b[8088], 0);
    EXPECT_EQ(RecordWord(b, 8092), 5u);
    EXPECT_EQ(RecordWord(b, 8096), 7u);
    EXPECT_EQ(RecordWord(b, 8100), 0u);          // microphone 0 in slot 0
    EXPECT_EQ(RecordWord(b, 8100 + 4 * 7), ~0u); // no microphone 7
    EXPECT_EQ(RecordWord(b, 8228), 0u);          // on placement 0
    EXPECT_EQ(RecordWord(b, 8356), 0u);
    EXPECT_EQ(b[8360], 1);
    EXPECT_EQ(RecordWord(b, 8364), 2864u);
    EXPECT_EQ(0, memcmp(&b[8368], rig.engine.block, 2864));
    // Bytes no field names stay zero.
    for (size_t k : {8025u, 8041u, 8056u, 8070u, 8075u, 8081u, 8089u, 8361u})
        EXPECT_EQ(b[k], 0) << k;
}

TEST_F(ModelState, TextsAreCutWithTheirTerminator)
{
    auto record = Zeroed();
    PutRecordText(record->presetName, std::string(300, 'x'));
    EXPECT_EQ(record->presetName[258], 'x');
    EXPECT_EQ(record->presetName[259], 0);
    EXPECT_EQ(GetRecordText(record->presetName), std::string(259, 'x'));
    // A field without a terminator reads up to 259 characters.
    for (uint16_t& unit : record->bankName)
        unit = 'y';
    EXPECT_EQ(GetRecordText(record->bankName), std::string(259, 'y'));
}

TEST_F(ModelState, IdentityIsMadeOnceAndKeptByLaterSaves)
{
    tModelRig rig;
    CVPulseUIData& model = rig.Make();
    auto first = Zeroed();
    model.SaveState(first.get(), nullptr, 0, true);
    EXPECT_EQ(GetRecordText(first->presetName), "Warm Hall");
    const std::vector<uint8_t> before = Bytes(*first);
    rig.Set(kStereoWidth, 12);
    model.SaveState(first.get(), "Other", 1, true);
    const std::vector<uint8_t> after = Bytes(*first);
    EXPECT_EQ(std::vector<uint8_t>(before.begin() + 152, before.begin() + 196),
              std::vector<uint8_t>(after.begin() + 152, after.begin() + 196));
    EXPECT_EQ(first->factoryFlag, 0u);
    EXPECT_EQ(first->width, 12u);
    auto fresh = Zeroed();
    model.SaveState(fresh.get(), nullptr, 0, true);
    EXPECT_NE(0, memcmp(fresh->guid, first->guid, 16));
}

TEST_F(ModelState, VersionTextIsReadAsHexadecimalFields)
{
    struct
    {
        const char* text;
        uint32_t packed;
    } cases[] = {
        {"3.54.0003.74958", 0x03540003},
        {"3.10.0", 0x03100000},
        {"3.54", 7},
        {"", 7},
        {"v3.1.2", 7},
        {nullptr, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CVPulseUIData::ParseProductVersion(c.text, 7), c.packed) << (c.text ? c.text : "null");
}

TEST_F(ModelState, StateBlockRoundTripRestoresModelAndEngineBlock)
{
    tModelRig rig;
    CVPulseUIData& model = rig.Make();
    SetAway(rig, 0);
    const std::vector<int> saved = Snapshot(rig);
    std::vector<uint8_t> chunk(kPresetRecordSize);
    EXPECT_EQ(model.GetStateBlock(chunk.data(), 100, false), 13);
    ASSERT_EQ(model.GetStateBlock(chunk.data(), kPresetRecordSize, false), 0);
    EXPECT_EQ(TextAt(chunk, 1756), "VPulse Peformance State");
    const std::vector<uint8_t> engineBlock(rig.engine.block, rig.engine.block + 2864);

    SetAway(rig, 3);
    rig.engine.block[10] ^= 0xFF;
    ASSERT_NE(Snapshot(rig), saved);
    uint32_t length = kPresetRecordSize;
    rig.engine.log.clear();
    EXPECT_EQ(model.RestoreStateBlock(chunk.data(), &length, false), 0);
    EXPECT_EQ(length, kPresetRecordSize);
    EXPECT_EQ(Snapshot(rig), saved);
    EXPECT_EQ(std::vector<uint8_t>(rig.engine.block, rig.engine.block + 2864), engineBlock);
    EXPECT_EQ(rig.engine.holds, 0);
    EXPECT_EQ(rig.engine.reloads, 1);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    // Routing goes back through the engine, each microphone's mask as it was saved.
    EXPECT_TRUE(rig.Logged("RestoreRouting 1 2"));
}

// Each mask comes back whole, after the input mode has set its default masks: the
// engine plays a mask by its lowest bit (0x6 on the second channel), a microphone
// without a mask on a channel of its own, and in simulated stereo mixes a microphone by
// its mask. Narrowed to its highest bit, or left at the mode's default when it was 0, a
// restored mask would play the microphone elsewhere.
TEST_F(ModelState, RoutingComesBackAsEachMaskWas)
{
    tModelRig rig;
    CVPulseUIData& model = rig.Make();
    auto record = Zeroed();
    model.SaveState(record.get(), nullptr, 0, true);
    record->routing[2] = 0x6;
    record->routing[3] = 0;
    record->routing[4] = 31;
    rig.engine.log.clear();
    EXPECT_EQ(model.RestoreFromRecord(record.get(), kPresetRecordSize, "test"), 0);
    const auto at = [&](const std::string& line) {
        return std::find(rig.engine.log.begin(), rig.engine.log.end(), line) - rig.engine.log.begin();
    };
    const auto mode =
        std::find_if(rig.engine.log.begin(), rig.engine.log.end(),
                     [](const std::string& line) { return line.rfind("SetInputMode ", 0) == 0; }) -
        rig.engine.log.begin();
    for (const char* line : {"RestoreRouting 2 6", "RestoreRouting 3 0", "RestoreRouting 4 31"}) {
        EXPECT_TRUE(rig.Logged(line)) << line;
        EXPECT_GT(at(line), mode) << line;
    }
    EXPECT_EQ(6, rig.engine.routing[2]);
    EXPECT_EQ(0, rig.engine.routing[3]);
    EXPECT_EQ(31, rig.engine.routing[4]);
}

TEST_F(ModelState, OldFormatStateRestores)
{
    tModelRig rig;
    CVPulseUIData& model = rig.Make();
    SetAway(rig, 0);
    const std::vector<int> saved = Snapshot(rig);
    std::vector<uint8_t> current(kPresetRecordSize);
    ASSERT_EQ(model.GetStateBlock(current.data(), kPresetRecordSize, true), 0);
    // The format before the current one: no written-format and size words at 144 and
    // no bank name at 716; 10,704 bytes.
    std::vector<uint8_t> old(kPresetRecordSizeOld);
    memcpy(&old[0], &current[0], 144);
    memcpy(&old[144], &current[152], 716 - 152);
    memcpy(&old[144 + 716 - 152], &current[1236], kPresetRecordSize - 1236);
    SetRecordWord(old, 140, 0x3000010);

    SetAway(rig, 3);
    std::vector<uint8_t> chunk = old;
    chunk.resize(old.size() + 64, 0xCC); // whatever follows in the host's chunk is not read
    uint32_t length = uint32_t(chunk.size());
    EXPECT_EQ(model.RestoreStateBlock(chunk.data(), &length, true), 0);
    EXPECT_EQ(length, kPresetRecordSizeOld);
    EXPECT_EQ(Snapshot(rig), saved);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(ModelState, MismatchedPresetIsUndone)
{
    tModelRig rig;
    CVPulseUIData& model = rig.Make();
    SetAway(rig, 0);
    std::vector<uint8_t> chunk(kPresetRecordSize);
    ASSERT_EQ(model.GetStateBlock(chunk.data(), kPresetRecordSize, true), 0);
    SetAway(rig, 3);
    const std::vector<int> before = Snapshot(rig);
    struct
    {
        size_t offset;
        uint32_t value;
        const char* text;
    } cases[] = {
        {8096, 3, "Incompatible Number of Mic Placements (Bank has 7, preset has 3)"},
        {8092, 9, "Incompatible Number of Source Placements (Bank has 5, preset has 9)"},
        {7880, 8, "Incompatible Number of Output Channels (Bank has 7, preset has 8)"},
        {0, 0x1234, "Incompatible Effect - Requires VexaPulseQFX (Player or Expander) or VexaPulseVST2"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bad = chunk;
        SetRecordWord(bad, c.offset, c.value);
        CMessageBoxRecorder::Reset();
        uint32_t length = kPresetRecordSize;
        EXPECT_EQ(model.RestoreStateBlock(bad.data(), &length, true), 13) << c.text;
        EXPECT_EQ(Snapshot(rig), before) << c.text;
        ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u) << c.text;
        EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text, c.text);
        EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].caption, "VexaPulse Restore State Error");
    }
}

TEST_F(ModelState, ChunkLengthsAreCheckedAgainstWhatTheHostHanded)
{
    tModelRig rig;
    CVPulseUIData& model = rig.Make();
    std::vector<uint8_t> chunk(kPresetRecordSize);
    ASSERT_EQ(model.GetStateBlock(chunk.data(), kPresetRecordSize, true), 0);
    const std::vector<int> before = Snapshot(rig);
    // A size word beyond the record.
    std::vector<uint8_t> big = chunk;
    SetRecordWord(big, 148, 20000);
    big.resize(20000);
    uint32_t length = uint32_t(big.size());
    EXPECT_EQ(model.RestoreStateBlock(big.data(), &length, true), 13);
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text,
              "Cannot Restore this version of VexaPulse\r\n\r\nDefaulting to Previous VexaPulse state");
    // A record cut short by the host: its size word is not trusted.
    CMessageBoxRecorder::Reset();
    length = 5000;
    rig.engine.log.clear();
    EXPECT_EQ(model.RestoreStateBlock(chunk.data(), &length, true), 13);
    EXPECT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_TRUE(rig.engine.log.empty());
    EXPECT_EQ(Snapshot(rig), before);
}

TEST_F(ModelState, BankPathEndingInIniIsRetriedAsIis)
{
    tModelRig rig;
    CVPulseUIData& model = rig.Make();
    auto record = Zeroed();
    model.SaveState(record.get(), nullptr, 0, true);
    PutRecordText(record->bankPath, "D:\\elsewhere\\ROOM.ini");
    record->placementCount = 3;
    record->micCount = 4;
    EXPECT_EQ(model.RestoreFromRecord(record.get(), kPresetRecordSize, "test"), 0);
    EXPECT_EQ(rig.files.currentBank, 1);
    EXPECT_EQ(model.GetCurrentBank(), 1);
    EXPECT_EQ(rig.engine.loadedPath, "C:\\banks\\Room.iis");
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

// Until a browse dialog answers them, the restore asks nothing it would ignore: the
// candidates are told in a notice and the first is used.
TEST_F(ModelState, SeveralCandidateBanksAreToldAndTheFirstIsUsed)
{
    tModelRig rig;
    rig.files.banks.push_back({"E:\\other\\Room.iis", "Room too", 1, "E:\\other\\Room.iis", 3, 4});
    CVPulseUIData& model = rig.Make();
    auto record = Zeroed();
    model.SaveState(record.get(), nullptr, 0, true);
    PutRecordText(record->bankPath, "D:\\gone\\Room.iis");
    record->placementCount = 3;
    record->micCount = 4;
    CMessageBoxRecorder::QueueAnswer(IDYES);
    EXPECT_EQ(model.RestoreFromRecord(record.get(), kPresetRecordSize, "test"), 0);
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text,
              "Incompatible Preset (Ambiguous Bank File: several candidates found)\n\nC:\\banks\\Room.iis\n"
              "E:\\other\\Room.iis\n\r\n\r\nVexaPulse will use the first bank in the above list");
    EXPECT_EQ(UINT(MB_OK), CMessageBoxRecorder::Boxes()[0].style & MB_TYPEMASK);
    EXPECT_EQ(rig.files.currentBank, 1);
}

// A record of an older version restored while the current bank lives in an instrument
// file: the instrument's banks whose first preset has the record's counts are offered,
// and the one the user chooses is used.
TEST_F(ModelState, AnOlderRecordAsksWhichOfTheInstrumentsBanksItWasMadeWith)
{
    tModelRig rig;
    for (const char* name : {"Strings", "Brass"})
        rig.files.banks.push_back({"C:\\songs\\Song.vxa", name, 2, "C:\\songs\\Song.vxa", 3, 4});
    rig.files.banks.push_back({"C:\\songs\\Song.vxa", "Drums", 2, "C:\\songs\\Song.vxa", 5, 7});
    CVPulseUIData& model = rig.Make();
    CScriptedModelUi ui;
    model.SetUi(&ui);
    ASSERT_EQ(model.SelectBank(2, 0, -1), 0);
    auto record = Zeroed();
    model.SaveState(record.get(), nullptr, 0, true);
    PutRecordText(record->bankPath, "C:\\songs\\Song.vxa");
    PutRecordText(record->bankName, "Strings");
    record->placementCount = 3;
    record->micCount = 4;
    struct tCase
    {
        uint32_t written;
        int answer;
        std::vector<std::vector<std::string>> offered;
        int bank;
    };
    const tCase cases[] = {
        // Written by an older version: asked, and the second is taken.
        {0x3000010, 1, {{"Bank 03 - Strings", "Bank 04 - Brass"}}, 3},
        {0x3000010, 0, {{"Bank 03 - Strings", "Bank 04 - Brass"}}, 2},
        // Written by this version: it names its bank, nothing is asked.
        {kPresetFormatCurrent, 1, {}, 2},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.written);
        ASSERT_EQ(model.SelectBank(2, 0, -1), 0);
        ui.banks.clear();
        ui.validBank = c.answer;
        record->writtenFormatVersion = c.written;
        model.RestoreFromRecord(record.get(), kPresetRecordSize, "test");
        EXPECT_EQ(ui.banks, c.offered);
        EXPECT_EQ(model.GetCurrentBank(), c.bank);
        EXPECT_EQ(rig.files.currentBank, c.bank);
    }
    model.SetUi(nullptr);
}

TEST_F(ModelState, MissingBankIsRefusedAndUndone)
{
    tModelRig rig;
    CVPulseUIData& model = rig.Make();
    auto record = Zeroed();
    model.SaveState(record.get(), nullptr, 0, true);
    SetAway(rig, 3);
    const std::vector<int> before = Snapshot(rig);
    PutRecordText(record->bankPath, "D:\\x\\Gone.fxb");
    std::string error;
    CMessageBoxRecorder::QueueAnswer(IDYES);
    EXPECT_EQ(model.RestoreState(-1, record.get(), &error, true, "test", nullptr, 0, false, -1), 13);
    EXPECT_EQ(error, "Incompatible Preset (Bank File not Found)\r\n    <D:\\x\\Gone.fxb>");
    // A notice, not a question whose answer nothing reads.
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text, error);
    EXPECT_EQ(UINT(MB_OK), CMessageBoxRecorder::Boxes()[0].style & MB_TYPEMASK);
    EXPECT_EQ(Snapshot(rig), before);
    EXPECT_EQ(rig.files.currentBank, 0);
}

} // namespace

} // namespace model_state_tests
