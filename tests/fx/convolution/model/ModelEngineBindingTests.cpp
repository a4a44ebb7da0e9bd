// The parameter model on a running engine: what the engine holds is read back by the
// model's refresh, what the model writes reaches the engine (and is heard on the bus
// it routes to), and the host's chunk goes round through the real parameter block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fx/convolution/engine/VpEngDataIO.h"
#include "fx/convolution/files/MapsFileIO_Master.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "fx/convolution/model/VpModelEngineBinding.h"
#include "tests/fx/convolution/engine/EngineTestSignals.h"
#include "tests/fx/convolution/model/ModelTestRig.h"
#include "tests/fx/convolution/files/RoomSets.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"

// Names of its own: the sources of this program are compiled in batches.
namespace modelenginebindingtest {

namespace {

using namespace vpid;

constexpr int kStride = 64;
constexpr int kRoomLength = 8192;
constexpr int kFirstBusChannel = 4;
const int kFront = MicGroupBaseId(kMicGroupFront);

// An engine on seven bus channels with a set of two microphones and two placements
// loaded, and a model bound to it. The file layer's answers to the model come from the
// stand-in shaped like the set.
struct tBoundRig
{
    tBoundRig() : bus(kVpMaxMics, 48000, kStride), binding(*bus.engine, &files)
    {
        bus.state->setup = tVpEffectSetup{12, 48000, kStride * 4, kVpMaxMics, kFirstBusChannel};
        bus.state->setupValid = 1;
        // As the effect binds its engine: default levels, then the set; the seven-channel
        // input mode with its routing.
        engine().SetFileLayer(std::make_unique<CMapsFileIO_Master>(false, nullptr, nullptr));
        engine().ResetLevels(0, true);
        path = WriteRoomSet(dir, "hall.iis", {kRoomLength, kRoomLength});
        EXPECT_EQ(0, engine().LoadImpulseSetFile(path.c_str()));
        engine().SetInputMode(2);
        files.micCount = 2;
        files.placementCount = 2;
        files.defaultPlacement = 0;
        model = std::make_unique<CVPulseUIData>(&binding);
        model->Reset(1);
    }
    CVpEngDataIO& engine() { return *bus.engine; }
    int Int(int id) const { return ModelInt(*model, id); }
    int Byte(int id) const { return ModelByte(*model, id); }
    void Set(int id, int value) { model->SetValue(id, tFXValue::Int(value), kFxMark); }
    void SetByte(int id, int value) { model->SetValue(id, tFXValue::Byte(uint8_t(value)), kFxMark); }
    std::vector<uint8_t> Block() const
    {
        std::vector<uint8_t> block(kVpParamBlockSize);
        EXPECT_EQ(uint32_t(kVpParamBlockSize), binding.GetParamBlock(block.data(), uint32_t(block.size())));
        return block;
    }

    CTempDir dir;
    std::string path;
    tEngineOnBus bus;
    CFakeModelFiles files;
    CVpModelEngineBinding binding;
    std::unique_ptr<CVPulseUIData> model;
};

class ModelEngineBinding : public ::testing::Test
{
protected:
    void SetUp() override { CMessageBoxRecorder::Reset(); }
    void TearDown() override { CMessageBoxRecorder::Reset(); }
};

TEST_F(ModelEngineBinding, RefreshReadsBackWhatTheEngineHolds)
{
    tBoundRig rig;
    CVpEngDataIO& e = rig.engine();
    ASSERT_EQ(0x3u, e.PresentMics());
    e.SetGroupValue(0, 80, false, kVpKindLevel);
    e.SetGroupValue(1, 1500, false, kVpKindPerspective);
    e.SetGroupValue(0, 30, false, kVpKindPreDelay);
    e.SetMute(1, 127);
    e.SetStereoWidth(33);
    e.SetStereoImage(77);
    e.SetTailExtensionValue(0, 99, 0);
    e.SetTailExtensionValue(2, 12, 0);
    e.SetRouting(1, 2);
    e.SetSumToMono(0, 1);
    e.SetMidSideDecode(0, 127);
    rig.model->RefreshFromEngine(1);

    EXPECT_EQ(80, rig.Int(kFront + kGpLevel + 1));
    EXPECT_EQ(1500, rig.Int(kFront + kGpPerspective + 2));
    EXPECT_EQ(30, rig.Int(kFront + kGpPreDelay + 1));
    EXPECT_EQ(0, rig.Byte(kFront + kGpMute + 1));
    EXPECT_EQ(1, rig.Byte(kFront + kGpMute + 2));
    EXPECT_EQ(1, rig.Byte(kFront + kGpOn + 1));
    EXPECT_EQ(1, rig.Byte(kFront + kGpOn + 2));
    EXPECT_EQ(1, rig.Byte(kFront + kGpSumToMono));
    EXPECT_EQ(1, rig.Byte(kFront + kGpMidSide));
    EXPECT_EQ(33, rig.Int(kStereoWidth));
    EXPECT_EQ(77, rig.Int(kStereoImage));
    EXPECT_EQ(99, rig.Int(kTailOverlap));
    EXPECT_EQ(12, rig.Int(kTailCutoff));
    EXPECT_EQ(e.GetTurbo() ? 1 : 0, rig.Byte(kTurbo));
    EXPECT_EQ(0, rig.Byte(kCascade));
    // The effect's buses: its first bus channel and the seven it writes, one routing
    // column each; microphone 1's mask 2 is its column 1.
    EXPECT_EQ(kFirstBusChannel, rig.Int(kFirstBus));
    EXPECT_EQ(kVpMaxMics, rig.Int(kBusCount));
    for (int column = 0; column < kVpMaxMics; ++column)
        EXPECT_EQ(column == 1 ? 1 : 0, rig.Byte(kRouting + kVpMaxMics * 1 + column)) << column;
    // The engine holds microphones on the set's first placement: the model shows them
    // there (0-based).
    EXPECT_EQ(e.GetMicPlacement(0) - 1, rig.model->GetMicPlacement(0));
    EXPECT_EQ(e.GetMicPlacement(1) - 1, rig.model->GetMicPlacement(1));
}

TEST_F(ModelEngineBinding, ModelWritesReachTheEngine)
{
    tBoundRig rig;
    CVpEngDataIO& e = rig.engine();
    rig.Set(kFront + kGpLevel + 2, 60);
    EXPECT_EQ(60, e.GetGroupValue(1, kVpKindLevel, false));
    rig.Set(kFront + kGpPerspective + 1, 700);
    EXPECT_EQ(700, e.GetGroupValue(0, kVpKindPerspective, false));
    // A mute keeps the level and silences it where the audio reads it.
    rig.SetByte(kFront + kGpMute + 1, 1);
    EXPECT_EQ(127, e.GetMute(0));
    EXPECT_EQ(0, e.GetGroupValue(0, kVpKindLevel, true));
    rig.SetByte(kFront + kGpMute + 1, 0);
    EXPECT_EQ(0, e.GetMute(0));
    EXPECT_NE(0, e.GetGroupValue(0, kVpKindLevel, true));
    rig.Set(kStereoWidth, 20);
    rig.Set(kStereoImage, 110);
    EXPECT_EQ(20, e.GetStereoWidth());
    EXPECT_EQ(110, e.GetStereoImage());
    rig.Set(kTailLevel, 64);
    EXPECT_EQ(64, e.GetTailExtensionValue(1));
    rig.SetByte(kFront + kGpSumToMono, 1);
    EXPECT_EQ(1, e.GetSumToMono(0));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(ModelEngineBinding, RoutingCellSendsTheMicrophoneToItsBus)
{
    tBoundRig rig;
    CVpEngDataIO& e = rig.engine();
    // The right input alone, an impulse-like burst after the engine has settled.
    constexpr size_t kSettle = 64 * kVpBlock;
    std::vector<float> right(kSettle + 256, 0.0f);
    const std::vector<float> burst = Noise(256, 5);
    std::copy(burst.begin(), burst.end(), right.begin() + kSettle);
    const std::vector<float> silent;
    const int blocks = int((kSettle + kRoomLength + 2048) / kVpBlock);
    const size_t windows = kRoomLength / 1024 - 1;

    auto before = rig.bus.Run(silent, right, blocks);
    for (double r : WindowRms(before[5], kSettle, windows))
        EXPECT_LT(r, 1e-9);

    // Microphone 1 (the right input's) to bus 5: its room sounds there over the
    // whole impulse, from the burst to the room's end.
    rig.model->SetValue(kRouting + kVpMaxMics * 1 + 5, tFXValue::Byte(1), kFxMark);
    EXPECT_EQ(1 << 5, e.GetRouting(1));
    EXPECT_EQ(1, rig.Byte(kRouting + kVpMaxMics * 1 + 5));
    auto after = rig.bus.Run(silent, right, blocks);
    const std::vector<double> rms = WindowRms(after[5], kSettle, windows);
    for (size_t w = 0; w < rms.size(); ++w)
        EXPECT_GT(rms[w], 1e-4) << "window " << w;
    // Nothing sounds there before the burst.
    EXPECT_LT(WindowRms(after[5], kSettle - 1024, 1)[0], 1e-9);
}

TEST_F(ModelEngineBinding, StateBlockRoundTripThroughTheEngine)
{
    tBoundRig rig;
    CVpEngDataIO& e = rig.engine();
    auto away = [&](int shift) {
        rig.Set(kFront + kGpLevel + 1, 70 + shift);
        rig.Set(kFront + kGpPerspective + 2, 900 + shift);
        rig.Set(kFront + kGpPreDelay + 1, 40 + shift);
        rig.SetByte(kFront + kGpMute + 2, shift == 0 ? 1 : 0);
        rig.Set(kStereoWidth, 40 + shift);
        rig.Set(kStereoImage, 50 + shift);
        rig.Set(kTailOverlap, 100 - shift);
        rig.Set(kInputLeft, 80 - shift);
    };
    const std::vector<int> ids = {kFront + kGpLevel + 1,
                                  kFront + kGpPerspective + 2,
                                  kFront + kGpPreDelay + 1,
                                  kStereoWidth,
                                  kStereoImage,
                                  kTailOverlap,
                                  kInputLeft};
    auto snapshot = [&] {
        std::vector<int> v;
        for (int id : ids)
            v.push_back(rig.Int(id));
        v.push_back(rig.Byte(kFront + kGpMute + 2));
        return v;
    };
    // Each microphone on a bus of its own (a cell already lit is not written again).
    for (int mic = 0; mic < 2; ++mic) {
        rig.SetByte(kRouting + kVpMaxMics * mic + 5, 1);
        rig.SetByte(kRouting + kVpMaxMics * mic + mic, 1);
        ASSERT_EQ(1 << mic, e.GetRouting(mic));
    }
    away(0);
    const std::vector<int> saved = snapshot();
    const std::vector<uint8_t> savedBlock = rig.Block();
    EXPECT_EQ(127, e.GetMute(1));
    std::vector<uint8_t> chunk(kPresetRecordSize);
    ASSERT_EQ(0, rig.model->GetStateBlock(chunk.data(), kPresetRecordSize, false));

    away(3);
    ASSERT_NE(saved, snapshot());
    ASSERT_NE(savedBlock, rig.Block());
    EXPECT_EQ(0, e.GetMute(1));
    uint32_t length = kPresetRecordSize;
    EXPECT_EQ(0, rig.model->RestoreStateBlock(chunk.data(), &length, false));
    EXPECT_EQ(uint32_t(kPresetRecordSize), length);
    EXPECT_EQ(saved, snapshot());
    EXPECT_EQ(127, e.GetMute(1));
    EXPECT_EQ(70, e.GetGroupValue(0, kVpKindLevel, false));
    EXPECT_EQ(900, e.GetGroupValue(1, kVpKindPerspective, false));
    EXPECT_EQ(40, e.GetStereoWidth());
    EXPECT_EQ(100, e.GetTailExtensionValue(0));
    EXPECT_EQ(1, e.GetRouting(0));
    EXPECT_EQ(2, e.GetRouting(1));
    // The whole parameter block comes back, but for the microphones the set does not
    // have: the model keeps no values for them.
    const std::vector<uint8_t> restored = rig.Block();
    for (size_t i = 0; i < restored.size(); ++i) {
        if (!AbsentMicRecord(int(i), 2)) {
            EXPECT_EQ(savedBlock[i], restored[i]) << "parameter block byte " << i;
        }
    }
    EXPECT_EQ(0, e.HoldCount());
    EXPECT_TRUE(e.MicLoaded(0));
    EXPECT_TRUE(e.MicLoaded(1));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

// The host may ask for the chunk before the model's first poll: it carries the input
// levels the engine plays, and restoring it leaves them as they are.
TEST_F(ModelEngineBinding, ChunkSavedBeforeTheFirstPollKeepsTheInputLevels)
{
    tBoundRig rig;
    CVpEngDataIO& e = rig.engine();
    ASSERT_EQ(97, e.GetGroupValue(0, 4, false));
    EXPECT_EQ(97, rig.Int(kInputLeft));
    EXPECT_EQ(97, rig.Int(kInputRight));
    EXPECT_EQ(97, rig.Int(kInputMaster));
    std::vector<uint8_t> chunk(kPresetRecordSize);
    ASSERT_EQ(0, rig.model->GetStateBlock(chunk.data(), kPresetRecordSize, false));
    uint32_t length = kPresetRecordSize;
    EXPECT_EQ(0, rig.model->RestoreStateBlock(chunk.data(), &length, false));
    EXPECT_EQ(97, e.GetGroupValue(0, 4, false));
    EXPECT_EQ(97, e.GetGroupValue(1, 4, false));
    EXPECT_EQ(97, rig.Int(kInputRight));
}

// The poll reads the input master from the engine's all-microphones record: a set that
// has just opened holds unity there, so the poll leaves both sides where they play.
TEST_F(ModelEngineBinding, PollAfterOpeningKeepsTheInputLevels)
{
    tBoundRig rig;
    CVpEngDataIO& e = rig.engine();
    EXPECT_EQ(97, e.GetGroupValue(7, 4, false));
    for (int poll = 0; poll < 3; ++poll) {
        rig.model->Idle(0);
        EXPECT_EQ(97, e.GetGroupValue(0, 4, false)) << poll;
        EXPECT_EQ(97, e.GetGroupValue(1, 4, true)) << poll;
        EXPECT_EQ(97, rig.Int(kInputLeft)) << poll;
        EXPECT_EQ(97, rig.Int(kInputMaster)) << poll;
    }
}

// Without a microphone model on the group side there is nothing to count or name.
TEST_F(ModelEngineBinding, NoModelSelectedHasNoPatternsOrNames)
{
    tBoundRig rig;
    int code = 0;
    EXPECT_EQ("", rig.binding.GetModelAttributeText(0, 0, -1, 4, &code));
    EXPECT_EQ(99, code);
    EXPECT_EQ(0, rig.binding.GetPatternCount(5, 1));
    EXPECT_EQ(0, rig.binding.GetFilterCount(0, 0));
    EXPECT_EQ("Invalid Pattern", rig.model->GetPatternName(kMicGroupFront, 0, -1, &code));
    EXPECT_EQ(99, code);
}

TEST_F(ModelEngineBinding, ParamBlockNeedsRoomAndItsOwnSize)
{
    tBoundRig rig;
    std::vector<uint8_t> small(100, 0xAB);
    EXPECT_EQ(0u, rig.binding.GetParamBlock(small.data(), uint32_t(small.size())));
    EXPECT_EQ(std::vector<uint8_t>(100, 0xAB), small);
    const std::vector<uint8_t> before = rig.Block();
    std::vector<uint8_t> other(kVpParamBlockSize + 8, 0x11);
    rig.binding.SetParamBlock(other.data(), uint32_t(other.size()), nullptr);
    rig.binding.SetParamBlock(other.data(), 100, nullptr);
    EXPECT_EQ(before, rig.Block());
}

// Stereo input switches a pair on by itself; the poll reads the pair back into the
// model without sending it again (switching on a microphone that is on already would
// switch its partner off), so a state saved after it carries both microphones on.
TEST_F(ModelEngineBinding, PollReadsTheEnginesStereoPairBackWithoutSwitching)
{
    tBoundRig rig;
    CVpEngDataIO& e = rig.engine();
    const int front = MicGroupBaseId(kMicGroupFront);
    rig.SetByte(front + kGpOn, 0);
    ASSERT_EQ(0, e.GetPresence(0));
    ASSERT_EQ(0, e.GetPresence(1));
    e.SetInputMode(1);
    ASSERT_EQ(127, e.GetPresence(0));
    ASSERT_EQ(127, e.GetPresence(1));
    for (int poll = 0; poll < 2; ++poll) {
        rig.model->Idle(1);
        EXPECT_EQ(127, e.GetPresence(0)) << poll;
        EXPECT_EQ(127, e.GetPresence(1)) << poll;
    }
    EXPECT_EQ(1, rig.Byte(front + kGpOn));
    EXPECT_EQ(1, rig.Byte(front + kGpOn + 1));
    EXPECT_EQ(1, rig.Byte(front + kGpOn + 2));
    const std::vector<uint8_t> block = rig.Block();
    EXPECT_EQ(127, block[vpparam::MicRecord(vpparam::kPresence, 0)]);
    EXPECT_EQ(127, block[vpparam::MicRecord(vpparam::kPresence, 1)]);
}

// The master group's switches go to the engine's master channel and read back from it,
// so that the model's poll finds what it sent and passes nothing down to the groups.
TEST_F(ModelEngineBinding, MasterMuteAndSwitchHoldThroughThePoll)
{
    tBoundRig rig;
    CVpEngDataIO& e = rig.engine();
    const int master = MicGroupBaseId(kMicGroupMaster);
    // The master's, then each microphone's.
    const auto presence = [&] {
        return std::vector<int>{e.GetPresence(kVpMasterChannel), e.GetPresence(0), e.GetPresence(1)};
    };
    const auto mutes = [&] {
        return std::vector<int>{e.GetMute(kVpMasterChannel), e.GetMute(0), e.GetMute(1)};
    };
    const std::vector<int> on = {127, 127, 127}, off = {0, 0, 0};
    EXPECT_EQ(1, rig.Byte(master + kGpOn));
    EXPECT_EQ(on, presence());
    rig.model->Idle(1);
    EXPECT_EQ(on, presence());

    rig.SetByte(master + kGpMute, 1);
    EXPECT_EQ(on, mutes());
    rig.model->Idle(1);
    EXPECT_EQ(1, rig.Byte(master + kGpMute));
    EXPECT_EQ(on, mutes());
    // Unmuting one microphone takes the master's mute off; the other stays muted.
    rig.SetByte(kFront + kGpMute + 1, 0);
    EXPECT_EQ(0, rig.Byte(master + kGpMute));
    rig.model->Idle(1);
    EXPECT_EQ((std::vector<int>{0, 0, 127}), mutes());

    // The master's switch switches every microphone off and on again.
    for (const int value : {0, 1}) {
        rig.SetByte(master + kGpOn, value);
        EXPECT_EQ(value ? on : off, presence());
        rig.model->Idle(1);
        EXPECT_EQ(value, rig.Byte(master + kGpOn));
        EXPECT_EQ(value ? on : off, presence());
    }
}

} // namespace

} // namespace modelenginebindingtest
