// The parameter model on a running engine and the engine's own impulse-map file layer:
// the model's queries read the set the engine plays, a bank of the real bank list loads
// its set into the engine, and the host's chunk finds its set again through the layer.
#include <gtest/gtest.h>

#include <windows.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fx/convolution/engine/VpEngDataIO.h"
#include "fx/convolution/files/MapsFileIO_Master.h"
#include "fx/convolution/files/UtilsFIOIIS.h"
#include "fx/convolution/model/VPulsePresetRecord.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "fx/convolution/model/VpModelEngineBinding.h"
#include "fx/convolution/model/VpModelFilesBinding.h"
#include "tests/fx/convolution/engine/EngineTestSignals.h"
#include "tests/fx/convolution/files/IisTestSets.h"
#include "tests/fx/convolution/InstrumentWithSet.h"
#include "tests/fx/convolution/model/ModelTestRig.h"
#include "tests/fx/convolution/files/RoomSets.h"
#include "tests/instfile/LoadReqByFormula.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TempDir.h"
#include "utils/Settings.h"

// The sources of a test executable are compiled in batches: this file's own names
// stay its own.
namespace model_files_binding_tests {

namespace {

using namespace vpid;

constexpr int kStride = 64;
constexpr uint32_t kSetSamples = 8192;

// Writes the set's coordinates: x/y, or polar (angle in degrees, distance).
void PutCoords(tIisCoords& coords, bool xy, float a, float b)
{
    coords = {};
    coords.isXY = xy ? 1 : 0;
    coords.value[0] = a;
    coords.value[1] = b;
}

// A stage of three microphones and three placements: microphones 0 and 1 the front pair,
// microphone 2 the centre microphone, in four named groups; its own room range from
// (1, 2) to (12, 25) as the file stores it (none with `ownRange` false); microphones at
// (1, 2) and (10, 20).
std::string WriteStageSet(const CTempDir& dir, const char* name, bool ownRange = true)
{
    tTestSetShape shape;
    shape.mics = 3;
    shape.placements = 3;
    shape.samples = kSetSamples;
    _tagIISFile_ file = MakeTestSet(shape);
    snprintf(file.fix.name, sizeof file.fix.name, "Stage Hall");
    file.fix.defaultPlacement = 2;
    file.fix.wetDryPercent = 40;
    if (!ownRange)
        file.fix.roomMin[0] = -1.0f;
    const int groupOf[3] = {0, 0, 3};
    for (int m = 0; m < 3; ++m)
        file.micPositions[size_t(m)].group = groupOf[m];
    PutCoords(file.micPositions[0].coords, true, 1, 2);
    PutCoords(file.micPositions[1].coords, true, 10, 20);
    PutCoords(file.micPositions[2].coords, false, 30, 8); // (6.93, 4)
    PutCoords(file.placements[0].coords, true, 2, 4);
    PutCoords(file.placements[1].coords, true, 5, 11);
    PutCoords(file.placements[2].coords, false, 60, 12); // (6, 10.39)
    const char* const titles[4] = {"STAGE FRONT", "STAGE WIDE", "STAGE SURROUND", "STAGE CENTRE"};
    const uint32_t sizes[4] = {2, 0, 0, 1};
    file.micGroups.resize(4);
    for (int g = 0; g < 4; ++g) {
        tIisMicGroup& group = file.micGroups[size_t(g)];
        group = {};
        group.size = sizes[g];
        snprintf(group.title, sizeof group.title, "%s", titles[g]);
        snprintf(group.shortName, sizeof group.shortName, "G%d", g);
    }
    file.SyncSizes();
    const std::string path = dir.File(name);
    CUtilsFIOIIS utils;
    EXPECT_EQ(0, utils.SaveToIISFileNoProgress(path.c_str(), file));
    return path;
}

// An engine on seven bus channels with its own file layer (the set at `setPath` loaded
// when one is given) and a model bound to it through the engine binding alone.
struct tLayerRig
{
    explicit tLayerRig(const std::string& setPath = std::string())
        : bus(kVpMaxMics, 48000, kStride), binding(*bus.engine)
    {
        bus.state->setup = tVpEffectSetup{12, 48000, kStride * 4, kVpMaxMics, 4};
        bus.state->setupValid = 1;
        engine().SetFileLayer(std::make_unique<CMapsFileIO_Master>(false, nullptr, nullptr));
        engine().ResetLevels(0, true);
        if (!setPath.empty()) {
            EXPECT_EQ(0, engine().LoadImpulseSetFile(setPath.c_str()));
        }
        // The seven-channel input mode with its routing, as the effect sets it up.
        engine().SetInputMode(2);
        model = std::make_unique<CVPulseUIData>(&binding);
        model->Reset(1);
    }
    CVpEngDataIO& engine() { return *bus.engine; }
    CMapsFileIO_Master& layer() { return *engine().FileLayer(); }
    int Int(int id) const { return ModelInt(*model, id); }
    int Byte(int id) const { return ModelByte(*model, id); }
    void Set(int id, int value) { model->SetValue(id, tFXValue::Int(value), kFxMark); }
    void SetByte(int id, int value) { model->SetValue(id, tFXValue::Byte(uint8_t(value)), kFxMark); }
    // Lists the stage set as the only bank and loads it.
    void LoadStageBank(const std::string& stage)
    {
        WriteSettingString(SettingId::HardCodedPlcFile, stage.c_str());
        ASSERT_EQ(1, model->RefreshBankList(1, 0));
        ASSERT_EQ(0, model->SelectBank(0, kFxMark, -1));
        ASSERT_EQ(stage, layer().GetImpulsePath());
        // The model takes up what the load switched on at its next poll.
        model->Idle(kFxMark);
    }
    std::vector<uint8_t> Block() const
    {
        std::vector<uint8_t> block(kVpParamBlockSize);
        EXPECT_EQ(uint32_t(kVpParamBlockSize), binding.GetParamBlock(block.data(), uint32_t(block.size())));
        return block;
    }
    std::vector<int> Drain() { return DrainMarks(*model); }
    // The position pair a model id holds.
    std::pair<float, float> Position(int id) const
    {
        tFXValue v;
        model->GetValue(id, v);
        return {v.value.f, v.y};
    }

    tEngineOnBus bus;
    CVpModelEngineBinding binding;
    std::unique_ptr<CVPulseUIData> model;
};

class ModelFilesBinding : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
    }
    void TearDown() override
    {
        CMessageBoxRecorder::Reset();
        CKorvelRegistryTest::TearDown();
    }
    CTempDir dir;
};

TEST_F(ModelFilesBinding, EngineBindingHandsOutOnePortOverTheEnginesLayer)
{
    tEngineOnBus bus(kVpMaxMics, 48000, kStride);
    CVpModelEngineBinding binding(*bus.engine);
    // No layer yet: no port.
    EXPECT_EQ(nullptr, binding.GetFileLayer());
    bus.engine->SetFileLayer(std::make_unique<CMapsFileIO_Master>(false, nullptr, nullptr));
    IVpModelFiles* port = binding.GetFileLayer();
    ASSERT_NE(nullptr, port);
    EXPECT_EQ(port, binding.GetFileLayer());
    EXPECT_EQ(bus.engine->FileLayer(), static_cast<CVpModelFilesBinding*>(port)->Layer());
    // A layer made again: the same port, now over the new layer.
    bus.engine->SetFileLayer(std::make_unique<CMapsFileIO_Master>(false, nullptr, nullptr));
    EXPECT_EQ(port, binding.GetFileLayer());
    EXPECT_EQ(bus.engine->FileLayer(), static_cast<CVpModelFilesBinding*>(port)->Layer());
    // A port handed in takes its place.
    CFakeModelFiles fake;
    binding.SetFileLayer(&fake);
    EXPECT_EQ(&fake, binding.GetFileLayer());
}

TEST_F(ModelFilesBinding, QueriesReadTheSetTheEnginePlays)
{
    tLayerRig rig(WriteStageSet(dir, "stage.iis"));
    CVPulseUIData& m = *rig.model;
    ASSERT_NE(nullptr, m.Files());
    EXPECT_EQ(3, m.GetMicCount());
    EXPECT_EQ(3, m.GetPlacementCount());
    EXPECT_EQ(L"Mic 1", m.GetMicName(1, 1));
    EXPECT_EQ(L"M2", m.GetMicName(2, 0));
    EXPECT_EQ(L"Position 2", m.GetPlacementName(2, 1));
    EXPECT_EQ(L"Stage 1", m.GetPlacementName(1, 2));
    EXPECT_EQ(2, m.GetDefaultPlacement());
    EXPECT_EQ(40, m.GetDefaultWetDry());
    EXPECT_TRUE(m.HasImpulseSetHelp());

    // Groups: the front pair, the centre microphone, two groups without microphones.
    EXPECT_EQ(4, m.GetMicGroupCount());
    const int types[5] = {2, 0, 0, 1, 0};
    for (int g = 0; g < 5; ++g)
        EXPECT_EQ(types[g], m.GetMicGroupType(g)) << g;
    EXPECT_EQ(L"STAGE CENTRE", m.GetMicGroupNameWide(3, 1));
    EXPECT_EQ("G0", m.GetMicGroupName(0, 2));
    EXPECT_EQ(0, m.GetGroupMic(0, kMicGroupFront, 0));
    EXPECT_EQ(1, m.GetGroupMic(0, kMicGroupFront, 1));
    EXPECT_EQ(2, m.GetGroupMic(0, kMicGroupCenter, 0));
    EXPECT_EQ(-1, m.GetGroupMic(0, kMicGroupWide, 0));
    EXPECT_EQ(L"Mic 1", m.GetGroupMicLabel(kMicGroupFront, 1, 1));
    EXPECT_EQ(L"Mic 2", m.GetGroupMicLabel(kMicGroupCenter, 0, 1));
    struct
    {
        int group, side;
        bool has;
    } const sides[] = {{0, 0, true}, {0, 1, true},  {1, 0, false}, {2, 1, false},
                       {3, 0, true}, {3, 1, false}, {4, 0, true}};
    for (const auto& s : sides)
        EXPECT_EQ(s.has, m.HasGroupMic(s.group, s.side)) << s.group << "/" << s.side;
    const bool active[5] = {true, false, false, true, true};
    for (int g = 0; g < 5; ++g)
        EXPECT_EQ(active[g], m.IsGroupActive(g)) << g;
    EXPECT_EQ(3, m.GetMicGroupOfMic(2));
    EXPECT_EQ(0, m.GetMicGroupOfMic(1));

    // Microphone n plays on engine channel n; channels past the set have none.
    const int channels[8] = {0, 1, 2, -1, -1, -1, -1, -1};
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(channels[n], m.GetMicChannel(n)) << n;
        EXPECT_EQ(channels[n], m.GetChannelMic(n)) << n;
    }
    EXPECT_EQ(-1, m.GetMicChannel(-1));

    // Pictures inside the set come out as their bytes; the grid is shown.
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    bool present = false;
    m.GetImageSource(-1, &data, &size, &present);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ("preset picture", std::string(reinterpret_cast<const char*>(data), size));
    EXPECT_TRUE(present);
    m.GetImageSource(1, &data, &size, &present);
    EXPECT_EQ("placement picture 1", std::string(reinterpret_cast<const char*>(data), size));
    m.GetImageSource(-2, &data, &size, &present);
    EXPECT_TRUE(present);
    EXPECT_TRUE(m.Files()->GetGridShown());
}

// The icons of placements and microphones in the model's 368 x 207 area: the set's
// positions over its room, 16 pixels and 207/13 in from the edges when the set gives its
// own range, edge to edge when the range is gathered from the positions.
TEST_F(ModelFilesBinding, PositionsFollowTheRoom)
{
    struct tCase
    {
        bool ownRange;
        int placements[3][2];
        int mics[3][2];
    } const cases[] = {
        // Room (1, 2) to (12, 25): x = 16 + (px - 1) * 28 - 8; y = 15.923 + (py - 2) * 7.2981 - 8
        {true, {{36, 23}, {120, 74}, {148, 66}}, {{8, 8}, {260, 139}, {176, 23}}},
        // Room (1, 2) to (10, 20): x = (px - 1) * 36.8 - 8; y = (py - 2) * 10.8947 - 8
        {false, {{29, 14}, {139, 90}, {176, 79}}, {{-8, -8}, {323, 188}, {213, 14}}},
    };
    for (const tCase& c : cases) {
        tLayerRig rig(WriteStageSet(dir, c.ownRange ? "own.iis" : "gathered.iis", c.ownRange));
        rig.model->ApplyBankPlacements(0, false);
        for (int p = 0; p < 3; ++p) {
            const auto pos = rig.Position(kSourcePosition + p);
            EXPECT_EQ(float(c.placements[p][0]), pos.first) << c.ownRange << " placement " << p;
            EXPECT_EQ(float(c.placements[p][1]), pos.second) << c.ownRange << " placement " << p;
        }
        for (int mic = 0; mic < 3; ++mic) {
            const auto pos = rig.Position(kMicPosition + mic);
            EXPECT_EQ(float(c.mics[mic][0]), pos.first) << c.ownRange << " mic " << mic;
            EXPECT_EQ(float(c.mics[mic][1]), pos.second) << c.ownRange << " mic " << mic;
        }
        // Nothing past the set's counts.
        float x = -1, y = -1;
        EXPECT_FALSE(rig.model->Files()->GetPlacementPosition(3, &x, &y));
        EXPECT_FALSE(rig.model->Files()->GetMicPosition(3, &x, &y));
        EXPECT_FALSE(rig.model->Files()->GetMicPosition(-1, &x, &y));
    }
}

TEST_F(ModelFilesBinding, WithoutASetTheLayerAnswersItsDefaults)
{
    tLayerRig rig;
    CVPulseUIData& m = *rig.model;
    ASSERT_NE(nullptr, m.Files());
    EXPECT_EQ(0, m.GetMicCount());
    EXPECT_EQ(0, m.GetMicGroupCount());
    EXPECT_EQ(0, m.GetMicGroupType(0));
    EXPECT_FALSE(m.HasGroupMic(0, 0));
    EXPECT_EQ(-1, m.GetMicChannel(0));
    EXPECT_EQ(100, m.GetDefaultWetDry());
    EXPECT_FALSE(m.HasImpulseSetHelp());
    float x = 0, y = 0;
    EXPECT_FALSE(m.Files()->GetPlacementPosition(0, &x, &y));
    EXPECT_FALSE(m.Files()->GetGridShown());
    const uint8_t* data = reinterpret_cast<const uint8_t*>(1);
    uint32_t size = 7;
    bool present = true;
    m.GetImageSource(-1, &data, &size, &present);
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(0u, size);
    EXPECT_FALSE(present);
    EXPECT_EQ("Invalid Bank (0)", m.GetBankText(0, 0));
    EXPECT_EQ(-1, m.Files()->GetBankKind(0));
    EXPECT_EQ("", m.Files()->GetBankPath(-1));
}

TEST_F(ModelFilesBinding, BankOfTheListLoadsItsSetIntoTheEngine)
{
    tLayerRig rig(WriteRoomSet(dir, "hall.iis", {8192, 8192}));
    CVpEngDataIO& e = rig.engine();
    ASSERT_EQ(2, rig.model->GetMicCount());
    ASSERT_EQ(kVpPresenceAbsent, e.GetPresence(2));
    // The hall has two groups: the set's layer answers its microphone count as the member
    // of a group past them, which is no microphone of the set.
    EXPECT_NE(0, rig.layer().Sets().HasGroupMember(kMicGroupCenter, 0));
    EXPECT_FALSE(rig.model->HasGroupMic(kMicGroupCenter, 0));
    EXPECT_FALSE(rig.model->IsGroupActive(kMicGroupCenter));
    const std::string stage = WriteStageSet(dir, "stage.iis");
    WriteSettingString(SettingId::HardCodedPlcFile, stage.c_str());

    EXPECT_EQ(1, rig.model->RefreshBankList(1, 0));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_EQ(stage, rig.model->GetBankText(0, 0));
    EXPECT_EQ("stage.iis", rig.model->GetBankText(0, 1));
    EXPECT_EQ("Stage Hall", rig.model->GetBankText(0, 2));
    EXPECT_EQ(kMapsKindIis, rig.model->Files()->GetBankKind(0));
    // Asking for the title does not change the set the engine plays.
    EXPECT_EQ(2, rig.model->GetMicCount());

    rig.Drain();
    EXPECT_EQ(0, rig.model->SelectBank(0, kFxMark, -1));
    EXPECT_EQ(stage, rig.layer().GetImpulsePath());
    EXPECT_EQ(0, rig.layer().GetCurrentBank());
    // The engine plays the stage now: its third microphone is there (off, as a set's
    // microphones beyond the first group come), the first two are loaded, and the set's
    // default placement is current.
    EXPECT_EQ(3, rig.model->GetMicCount());
    EXPECT_EQ(0, e.GetPresence(2));
    EXPECT_EQ(kVpPresenceAbsent, e.GetPresence(3));
    EXPECT_TRUE(e.MicLoaded(0));
    EXPECT_TRUE(e.MicLoaded(1));
    EXPECT_EQ(3, e.GetCurrentPlacement());
    EXPECT_EQ(2, rig.model->GetCurrentPlacement());
    EXPECT_TRUE(rig.model->IsGroupActive(kMicGroupCenter));
    const std::vector<int> marked = rig.Drain();
    EXPECT_NE(std::find(marked.begin(), marked.end(), kBankChanged), marked.end());
    EXPECT_EQ(0, e.HoldCount());

    // A bank past the list has no set and is not found; nothing changes.
    EXPECT_EQ("", rig.model->Files()->GetBankImpulsePath(1));
    EXPECT_EQ(ERROR_NOT_FOUND, rig.model->LoadBank(4, kFxMark, 0, -1));
    EXPECT_EQ(stage, rig.layer().GetImpulsePath());
    EXPECT_EQ(3, rig.model->GetMicCount());

    // An INI-plus-data set added to the list loads the same way.
    tTestSetShape shape;
    shape.samples = kSetSamples;
    WriteIniSet(MakeTestSet(shape), dir.Path(), "room");
    const std::string ini = dir.File("room.ini");
    ASSERT_EQ(1, rig.model->Files()->AddBankFile(ini));
    EXPECT_EQ(kMapsKindIni, rig.model->Files()->GetBankKind(1));
    EXPECT_EQ(stage, rig.model->GetBankText(0, 0));
    EXPECT_EQ(0, rig.model->SelectBank(1, kFxMark, -1));
    EXPECT_EQ(ini, rig.layer().GetImpulsePath());
    EXPECT_EQ(1, rig.layer().GetCurrentBank());
    EXPECT_EQ(2, rig.model->GetMicCount());
    EXPECT_EQ(L"Stage 1", rig.model->GetPlacementName(1, 2));
    EXPECT_EQ(kVpPresenceAbsent, e.GetPresence(2));
    EXPECT_TRUE(e.MicLoaded(0));
    EXPECT_EQ(0, e.HoldCount());
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

// Values the chunk tests set away from the set's defaults, and read back.
const int kFrontLeftLevel = GroupId(kMicGroupFront, kGpLevel + 1);
const int kFrontRightMute = GroupId(kMicGroupFront, kGpMute + 2);
const int kCentreLevel = GroupId(kMicGroupCenter, kGpLevel);
const int kCentreOn = GroupId(kMicGroupCenter, kGpOn);

void SetAway(tLayerRig& rig)
{
    rig.Set(kFrontLeftLevel, 70);
    rig.SetByte(kFrontRightMute, 1);
    rig.Set(kCentreLevel, 50);
    rig.SetByte(kCentreOn, 1);
    rig.Set(kStereoWidth, 40);
    // Every microphone on the second placement, each on a bus of its own among the two
    // the input serves (a cell already lit is not written again).
    rig.model->SelectPlacement(1, kFxMark, true, true);
    for (int mic = 0; mic < 3; ++mic) {
        rig.SetByte(kRouting + kVpMaxMics * mic + 5, 1);
        rig.SetByte(kRouting + kVpMaxMics * mic + mic % 2, 1);
        EXPECT_EQ(1 << (mic % 2), rig.engine().GetRouting(mic)) << mic;
        EXPECT_EQ(2, rig.engine().GetMicPlacement(mic)) << mic;
    }
}

std::vector<int> Snapshot(const tLayerRig& rig)
{
    return {rig.Int(kFrontLeftLevel), rig.Byte(kFrontRightMute), rig.Int(kCentreLevel), rig.Byte(kCentreOn),
            rig.Int(kStereoWidth)};
}

TEST_F(ModelFilesBinding, ChunkFindsItsSetInAFreshEngine)
{
    const std::string stage = WriteStageSet(dir, "stage.iis");
    std::vector<uint8_t> chunk(kPresetRecordSize);
    std::vector<uint8_t> savedBlock;
    std::vector<int> saved;
    {
        tLayerRig first;
        first.LoadStageBank(stage);
        SetAway(first);
        EXPECT_EQ(127, first.engine().GetPresence(2));
        EXPECT_EQ(127, first.engine().GetMute(1));
        saved = Snapshot(first);
        savedBlock = first.Block();
        ASSERT_EQ(0, first.model->GetStateBlock(chunk.data(), kPresetRecordSize, false));
    }
    // A new instance whose bank list is empty: the record's bank path is all it has.
    WriteSettingString(SettingId::HardCodedPlcFile, "");
    tLayerRig second;
    ASSERT_EQ(0, second.model->GetMicCount());
    uint32_t length = kPresetRecordSize;
    EXPECT_EQ(0, second.model->RestoreStateBlock(chunk.data(), &length, false));
    EXPECT_EQ(uint32_t(kPresetRecordSize), length);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_EQ(stage, second.layer().GetBankEntry(0, 1));
    EXPECT_EQ(stage, second.layer().GetImpulsePath());
    EXPECT_EQ(3, second.model->GetMicCount());
    EXPECT_EQ(saved, Snapshot(second));
    CVpEngDataIO& e = second.engine();
    EXPECT_EQ(70, e.GetGroupValue(0, kVpKindLevel, false));
    EXPECT_EQ(50, e.GetGroupValue(2, kVpKindLevel, false));
    EXPECT_EQ(127, e.GetMute(1));
    EXPECT_EQ(40, e.GetStereoWidth());
    // All three microphones play, loaded from the stage.
    for (int mic = 0; mic < 3; ++mic) {
        EXPECT_EQ(127, e.GetPresence(mic)) << mic;
        EXPECT_TRUE(e.MicLoaded(mic)) << mic;
    }
    EXPECT_EQ(kVpPresenceAbsent, e.GetPresence(3));
    EXPECT_EQ(0, e.HoldCount());
    // The whole parameter block comes back, but for the microphones the set lacks.
    const std::vector<uint8_t> restored = second.Block();
    for (size_t i = 0; i < restored.size(); ++i) {
        if (!AbsentMicRecord(int(i), 3)) {
            EXPECT_EQ(savedBlock[i], restored[i]) << "parameter block byte " << i;
        }
    }
}

TEST_F(ModelFilesBinding, ChunkNamingAMissingSetIsRefusedAndChangesNothing)
{
    const std::string stage = WriteStageSet(dir, "stage.iis");
    tLayerRig rig;
    rig.LoadStageBank(stage);
    std::vector<uint8_t> chunk(kPresetRecordSize);
    ASSERT_EQ(0, rig.model->GetStateBlock(chunk.data(), kPresetRecordSize, false));
    auto* record = reinterpret_cast<VPulsePresetRecord*>(chunk.data());
    const std::string gone = dir.File("gone.iis");
    PutRecordText(record->bankPath, gone);
    PutRecordText(record->impulsePath, gone);
    SetAway(rig);
    const std::vector<int> before = Snapshot(rig);
    const std::vector<uint8_t> block = rig.Block();
    CMessageBoxRecorder::Reset();
    CMessageBoxRecorder::SetDefaultAnswer(IDNO);

    uint32_t length = kPresetRecordSize;
    EXPECT_EQ(ERROR_INVALID_DATA, rig.model->RestoreStateBlock(chunk.data(), &length, false));
    const std::string message = "Incompatible Preset (Bank File not Found)\r\n    <" + gone + ">";
    const std::vector<tRecordedBox>& boxes = CMessageBoxRecorder::Boxes();
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ(message, boxes[0].text);
    EXPECT_EQ(UINT(MB_OK), boxes[0].style & MB_TYPEMASK) << "a notice: no answer is read";
    EXPECT_EQ(message, boxes[1].text);
    EXPECT_EQ("VexaPulse Restore State Error", boxes[1].caption);
    // The set, the model and the engine are as they were.
    EXPECT_EQ(stage, rig.layer().GetImpulsePath());
    EXPECT_EQ(0, rig.layer().GetCurrentBank());
    EXPECT_EQ(1, rig.layer().GetBankCount());
    EXPECT_EQ(3, rig.model->GetMicCount());
    EXPECT_EQ(before, Snapshot(rig));
    // (The undo goes through the restore too: it keeps no values for the microphones the
    // set lacks.)
    const std::vector<uint8_t> after = rig.Block();
    for (size_t i = 0; i < after.size(); ++i) {
        if (!AbsentMicRecord(int(i), 3)) {
            EXPECT_EQ(block[i], after[i]) << "parameter block byte " << i;
        }
    }
    EXPECT_TRUE(rig.engine().MicLoaded(2));
    EXPECT_EQ(0, rig.engine().HoldCount());
}

// The effect of an instrument: the model binds the layer the engine made and loads the
// set kept in the instrument's file, the instrument's sets are the model's banks, and
// asking for a bank's title leaves the set the engine plays current.
TEST_F(ModelFilesBinding, InstrumentSetsAreTheModelsBanks)
{
    SetLoadRequirementsProvider(FormulaLoadRequirements, nullptr);
    const std::string path = dir.File("Kit.vxa");
    InstrEffectEntry effect;
    std::vector<float> rooms[2];
    WriteInstrumentWithSet(path, effect, rooms);
    {
        tEngineOnBus bus(kVpMaxMics, 48000, kStride);
        bus.state->setup = tVpEffectSetup{12, 48000, kStride * 4, kVpMaxMics, 4};
        bus.state->setupValid = 1;
        ASSERT_EQ(0, bus.engine->BindInstrument(&effect, path.c_str()));
        CMapsFileIO_Master& layer = *bus.engine->FileLayer();
        CVpModelEngineBinding binding(*bus.engine);
        CVPulseUIData model(&binding);
        EXPECT_EQ(0, layer.Sets().GetOpenSetCount()) << "the engine alone loads nothing";
        EXPECT_EQ(0, model.AttachFileManager(&effect, path.c_str()));
        model.Reset(1);
        EXPECT_EQ(2, model.GetMicCount());
        EXPECT_EQ(1, model.GetPlacementCount());
        EXPECT_EQ(1, model.RefreshBankList(1, 0));
        EXPECT_EQ(path, model.GetBankText(0, 0));
        EXPECT_EQ(kMapsKindInstrument, model.Files()->GetBankKind(0));
        EXPECT_EQ(path, model.Files()->GetBankImpulsePath(0));
        const std::string title = model.GetBankText(0, 2);
        EXPECT_EQ(layer.Sets().GetImpulseSetName(), title);
        EXPECT_EQ(0, layer.GetCurrentBank());
        EXPECT_EQ(path, layer.GetBankPath());
        EXPECT_EQ(1, layer.Sets().GetOpenSetCount());
        EXPECT_EQ(2, model.GetMicCount());

        EXPECT_EQ(0, model.SelectBank(0, kFxMark, -1));
        EXPECT_EQ(0, layer.GetCurrentBank());
        EXPECT_EQ(2, model.GetMicCount());
        EXPECT_TRUE(bus.engine->MicLoaded(0));
        EXPECT_TRUE(bus.engine->MicLoaded(1));
        EXPECT_EQ(0, bus.engine->HoldCount());
        EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    }
    SetLoadRequirementsProvider(nullptr, nullptr);
}

// Choosing an instrument's set plays the preset the instrument keeps with it, not only
// the set's impulses: its stereo width is what the engine holds, on opening and on each
// later choice of the set.
TEST_F(ModelFilesBinding, AnInstrumentsSetPlaysThePresetItKeeps)
{
    SetLoadRequirementsProvider(FormulaLoadRequirements, nullptr);
    const std::string path = dir.File("Kit.vxa");
    InstrEffectEntry effect;
    std::vector<float> rooms[2];
    WriteInstrumentWithSet(path, effect, rooms, 0, [](VPulsePresetRecord& preset) { preset.width = 40; });
    {
        tEngineOnBus bus(kVpMaxMics, 48000, kStride);
        bus.state->setup = tVpEffectSetup{12, 48000, kStride * 4, kVpMaxMics, 4};
        bus.state->setupValid = 1;
        ASSERT_EQ(0, bus.engine->BindInstrument(&effect, path.c_str()));
        CVpModelEngineBinding binding(*bus.engine);
        CVPulseUIData model(&binding);
        EXPECT_EQ(0, model.AttachFileManager(&effect, path.c_str()));
        model.Reset(1);
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "opened" : "chosen again");
            if (pass == 1) {
                bus.engine->SetStereoWidth(90);
                ASSERT_EQ(0, model.SelectBank(0, kFxMark, -1));
            }
            EXPECT_EQ(40, bus.engine->GetStereoWidth());
            EXPECT_EQ(0, model.GetCurrentPreset());
            EXPECT_EQ("Warm", model.GetPresetName(-2, 0));
            EXPECT_TRUE(bus.engine->MicLoaded(0));
            EXPECT_TRUE(bus.engine->MicLoaded(1));
        }
        EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    }
    SetLoadRequirementsProvider(nullptr, nullptr);
}

// A set the outside tool made is applied from nominal settings: every microphone is
// switched off and unmuted first, and the seven-channel input mode that follows switches
// the set's front pair on, so the new set is heard (its centre microphone stays off).
TEST_F(ModelFilesBinding, AContextSetIsAppliedWithItsFrontPairPlaying)
{
    tLayerRig rig(WriteRoomSet(dir, "hall.iis", {8192, 8192}));
    const std::string stage = WriteStageSet(dir, "stage.iis");
    rig.engine().SetMute(1, 127);
    rig.model->ApplyContextFile(stage);
    EXPECT_EQ(stage, rig.layer().GetImpulsePath());
    EXPECT_EQ(3, rig.model->GetMicCount());
    EXPECT_EQ(2, rig.engine().GetInputMode());
    EXPECT_EQ(0x3u, rig.engine().PresentMics());
    EXPECT_TRUE(rig.engine().MicLoaded(0));
    EXPECT_TRUE(rig.engine().MicLoaded(1));
    EXPECT_EQ(0, rig.engine().GetMute(1));
    EXPECT_EQ(0, rig.engine().HoldCount());
}

// Sets other than the current one: their shape, read by a layer of their own, brings a
// record in line with them; an INI set becomes an IIS image in memory.
TEST_F(ModelFilesBinding, OtherSetsAreReadApartFromTheCurrentOne)
{
    tLayerRig rig(WriteRoomSet(dir, "hall.iis", {8192, 8192}));
    const std::string stage = WriteStageSet(dir, "stage.iis");
    IVpModelFiles& files = *rig.model->Files();
    tVpSetShape shape;
    ASSERT_EQ(0, files.ReadSetShape(stage, &shape));
    EXPECT_EQ(3, shape.placements);
    EXPECT_EQ(3, shape.mics);
    const int groups[7] = {0, 0, 3, -1, -1, -1, -1};
    const int members[7] = {0, 1, 0, -1, -1, -1, -1};
    for (int mic = 0; mic < 7; ++mic) {
        EXPECT_EQ(groups[mic], shape.group[mic]) << mic;
        EXPECT_EQ(members[mic], shape.member[mic]) << mic;
    }
    EXPECT_EQ(ERROR_NOT_FOUND, files.ReadSetShape(dir.File("gone.iis"), &shape));
    // The current set is still the hall.
    EXPECT_EQ(2, rig.model->GetMicCount());

    auto record = std::make_unique<VPulsePresetRecord>();
    rig.model->SaveState(record.get(), "Now", 0, true);
    EXPECT_EQ(2u, record->micCount);
    ASSERT_EQ(0, rig.model->AdaptPresetsToImpulseSet(record.get(), stage, true));
    EXPECT_EQ(3u, record->placementCount);
    EXPECT_EQ(3u, record->micCount);
    EXPECT_EQ(stage, GetRecordText(record->impulsePath));
    EXPECT_NE(kVpPresenceAbsent, record->engineBlock[8 * 2]);
    for (int mic = 3; mic < 7; ++mic)
        EXPECT_EQ(kVpPresenceAbsent, record->engineBlock[8 * mic]) << mic;

    WriteIniSet(MakeTestSet(), dir.Path(), "room");
    const std::string ini = dir.File("room.ini");
    _tagIISFile_ image;
    ASSERT_EQ(0, files.MakeImpulseSetImage(ini, dir.File("room.IIS"), &image));
    EXPECT_EQ(2u, image.MicCount());
    EXPECT_EQ(2u, image.PlacementCount());
    ASSERT_NE(nullptr, image.ImpulseSet(1));
    EXPECT_EQ(TestImpulse(1, 1, 600), AsFloats(image.ImpulseSet(1)->mics[1].samples));
    files.ReleaseImpulseSetImage(&image);
    EXPECT_EQ(0u, image.MicCount());
    EXPECT_TRUE(image.placementBlocks.empty());
    EXPECT_NE(0, files.MakeImpulseSetImage(dir.File("gone.ini"), dir.File("gone.IIS"), &image));
    EXPECT_EQ(2, rig.model->GetMicCount());
    // One source placement of an IIS set, as the encoder takes a configuration of one
    // placement; an INI set, a missing set or no placement give none.
    ASSERT_EQ(0, files.MakePlacementImage(stage, 2, &image));
    EXPECT_EQ(1u, image.PlacementCount());
    EXPECT_EQ(3u, image.MicCount());
    ASSERT_NE(nullptr, image.ImpulseSet(0));
    EXPECT_FALSE(image.ImpulseSet(0)->mics[0].samples.empty());
    files.ReleaseImpulseSetImage(&image);
    EXPECT_NE(0, files.MakePlacementImage(ini, 1, &image));
    EXPECT_NE(0, files.MakePlacementImage(dir.File("gone.iis"), 0, &image));
    EXPECT_NE(0, files.MakePlacementImage(stage, -1, &image));
    EXPECT_EQ(0u, image.MicCount());
    EXPECT_EQ(2, rig.model->GetMicCount());

    // The current set's help file, written out.
    std::string help;
    tLayerRig staged(stage);
    ASSERT_TRUE(staged.model->Files()->GetHelpFile(&help));
    const std::vector<uint8_t> text = ReadAllBytes(help);
    EXPECT_EQ("help text", std::string(text.begin(), text.end()));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

// A chunk whose bank is a bank file: the bank's impulse set (its current preset's) is
// loaded with it, so the engine plays the set the restored model shows.
TEST_F(ModelFilesBinding, ChunkOfABankFileLoadsTheBanksSet)
{
    const std::string stage = WriteStageSet(dir, "stage.iis");
    const std::string bank = dir.File("rooms.fxb");
    std::vector<uint8_t> chunk(kPresetRecordSize);
    {
        tLayerRig first;
        first.LoadStageBank(stage);
        SetAway(first);
        ASSERT_EQ(0, first.model->GetStateBlock(chunk.data(), kPresetRecordSize, false));
        ASSERT_EQ(0, first.layer().SaveBankFile(bank.c_str(), chunk.data(), 1, true));
    }
    PutRecordText(reinterpret_cast<VPulsePresetRecord*>(chunk.data())->bankPath, bank);
    WriteSettingString(SettingId::HardCodedPlcFile, "");
    tLayerRig second;
    uint32_t length = kPresetRecordSize;
    EXPECT_EQ(0, second.model->RestoreStateBlock(chunk.data(), &length, false));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_EQ(bank, second.layer().GetBankPath());
    EXPECT_EQ(kMapsKindBank, second.model->Files()->GetBankKind(second.layer().GetCurrentBank()));
    EXPECT_EQ(stage, second.layer().GetImpulsePath());
    EXPECT_EQ(3, second.model->GetMicCount());
    for (int mic = 0; mic < 3; ++mic) {
        EXPECT_EQ(127, second.engine().GetPresence(mic)) << mic;
        EXPECT_TRUE(second.engine().MicLoaded(mic)) << mic;
    }
    EXPECT_EQ(70, second.engine().GetGroupValue(0, kVpKindLevel, false));
}

// The model's poll reads the routing of the set's microphones by their channels, and
// only theirs.
TEST_F(ModelFilesBinding, PollReadsTheRoutingOfTheSetsMicrophones)
{
    tLayerRig rig(WriteStageSet(dir, "stage.iis"));
    CVpEngDataIO& e = rig.engine();
    auto cells = [&] {
        std::vector<int> v;
        for (int id = kRouting; id < kRouting + kVpMaxMics * kVpMaxMics; ++id)
            v.push_back(rig.Byte(id));
        return v;
    };
    const std::vector<int> before = cells();
    for (int mic = 0; mic < kVpMaxMics; ++mic)
        e.SetRouting(mic, mic % 2 ? 1 : 2);
    rig.Drain();
    rig.model->Idle(kFxMark);
    const std::vector<int> after = cells();
    const std::vector<int> marked = rig.Drain();
    int changes = 0;
    for (int row = 0; row < kVpMaxMics; ++row) {
        for (int column = 0; column < kVpMaxMics; ++column) {
            const size_t cell = size_t(kVpMaxMics * row + column);
            // Rows of the set's microphones follow the engine; the others stay.
            const int want = row < 3 ? (e.GetRouting(row) >> column) & 1 : before[cell];
            EXPECT_EQ(want, after[cell]) << row << "/" << column;
            const bool isMarked =
                std::find(marked.begin(), marked.end(), kRouting + int(cell)) != marked.end();
            EXPECT_EQ(before[cell] != after[cell], isMarked) << row << "/" << column;
            changes += before[cell] != after[cell] ? 1 : 0;
        }
    }
    EXPECT_GT(changes, 0);
}

} // namespace

// The engine renders what plays into its render folder; the file layer reads that
// render back as sample buffers, or makes a set of one placement from it, consuming the
// render's files either way.
TEST_F(ModelFilesBinding, RenderedOutputBecomesSamplesOrASetOfOnePlacement)
{
    const std::string stage = WriteStageSet(dir, "stage.iis");
    tLayerRig rig(stage);
    CTempDir render;
    rig.engine().SetCacheFolder(render.Path());
    IVpModelEngine& engine = rig.binding;
    IVpModelFiles* files = engine.GetFileLayer();
    ASSERT_NE(nullptr, files);
    for (int m = 0; m < 3; ++m)
        engine.SetMicSwitch(m, m == 1 ? kVpSwitchOff : kVpSwitchOn);

    std::string folder;
    ASSERT_EQ(0, engine.RenderConfiguration(&folder));
    EXPECT_EQ(render.Path(), folder);
    EXPECT_EQ("enc.pcm enc0.pcm enc2.pcm", RenderFilesIn(folder));
    std::vector<std::vector<float>> channels;
    ASSERT_EQ(0, files->ReadRenderedOutput(folder, 2, &channels));
    ASSERT_EQ(2u, channels.size());
    for (const std::vector<float>& channel : channels) {
        EXPECT_FALSE(channel.empty());
        EXPECT_LE(channel.size(), 131072u);
    }
    EXPECT_EQ("", RenderFilesIn(folder));

    ASSERT_EQ(0, engine.RenderConfiguration(&folder));
    const std::string target = dir.File("one.iis");
    ASSERT_EQ(0, files->WriteSingleSourceSet(stage, folder, -1, false, target));
    EXPECT_EQ("", RenderFilesIn(folder));
    _tagIISFile_ made;
    CUtilsFIOIIS utils;
    ASSERT_EQ(0, utils.LoadFromIISFile(target.c_str(), made, false, -1, nullptr));
    EXPECT_EQ(1u, made.fix.placementCount);
    EXPECT_EQ(2u, made.fix.micCount);
}

} // namespace model_files_binding_tests
