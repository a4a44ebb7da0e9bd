// The convolution effect as an effect of the engine: its descriptor and Dispatch
// answers, the host's opcode translation, opening it for an instrument (the extension
// file ladder and its failures), its entry in the engine's effect-type table, and the
// effect inserted on a strip, where a click comes out as the instrument's impulse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/base/EngineControlInserts.h"
#include "engine/core/base/RenderFence.h"
#include "engine/services/fxhost/VPulseRegistration.h"
#include "fx/convolution/engine/SignalDispatch.h"
#include "fx/convolution/engine/VPulseInterface.h"
#include "fx/convolution/engine/VpEngTables.h"
#include "fx/convolution/files/UtilsFIOVXAIIS.h"
#include "fx/convolution/files/UtilsFIOIIS.h"
#include "tests/engine/core/voice/MixerFixture.h"
#include "tests/fx/convolution/engine/EngineTestSignals.h"
#include "tests/fx/convolution/files/IisTestSets.h"
#include "tests/fx/convolution/InstrumentWithSet.h"
#include "tests/fx/convolution/model/ModelTestRig.h"
#include "tests/fx/convolution/files/PresetTestRecords.h"
#include "tests/fx/convolution/StripClick.h"
#include "tests/instfile/LoadReqByFormula.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"
#include "utils/Settings.h"

namespace {

constexpr int kLength = kInstrumentRoomLength;

TEST(VPulseDescriptor, FillsTheConvolutionColumnOnAClearedRecord)
{
    FXDescriptor d;
    std::memset(&d, 0, sizeof d);
    CVPulseInterface effect(nullptr, nullptr);
    EXPECT_EQ(1, effect.GetDescriptor(&d));
    EXPECT_STREQ("UserModeVP-noKFilter", d.companion);
    EXPECT_EQ(0x30000000u, d.version);
    EXPECT_EQ(12u, d.kind);
    EXPECT_EQ(492496u, d.engineStateSize);
    EXPECT_EQ(11232u, d.stateSize);
    EXPECT_STREQ("VexaPulse VIP", d.name);
    EXPECT_EQ(0u, d.word568);
    EXPECT_EQ(0x10006u, d.typeId);
    EXPECT_EQ(2u, d.maxChannels);
    EXPECT_EQ(2u, d.inputs);
    EXPECT_EQ(2u, d.outputs);
    EXPECT_EQ(0u, d.hasEditor); // no editor window yet
    EXPECT_EQ(850u, d.editorWidth);
    EXPECT_EQ(400u, d.editorHeight);
    EXPECT_EQ(1u, d.word600);
    EXPECT_EQ(0u, d.word604);
    for (char c : d.reserved)
        ASSERT_EQ('\0', c);
    EXPECT_EQ(0, effect.GetInfoValue());
    EXPECT_EQ(0, effect.GetParameterCount());
    EXPECT_EQ(0.0f, effect.GetParameter(3));
}

TEST(VPulseDispatch, HostOpcodesAndAnswers)
{
    struct
    {
        int32_t host, mapped;
    } table[] = {{29, 1},
                 {3, 2},
                 {2, 3},
                 {8, 4},
                 {6, 5},
                 {7, 6},
                 {26, 7},
                 {4, -1},
                 {0, -1},
                 {-1, -1},
                 {int32_t(0x8000000D), int32_t(0x8000000D)}};
    for (const auto& t : table)
        EXPECT_EQ(t.mapped, QfxTranslateHostOpcode(t.host)) << t.host;

    CVPulseInterface effect(nullptr, nullptr);
    char text[260];
    struct
    {
        int32_t opcode;
        const char* written;
        int32_t result;
    } cases[] = {{kQfxOpProgramNameIndexed, "Generic", 0},
                 {kQfxOpParamName, "Generic Param1", 0},
                 {kQfxOpParamLabel, "dbs", 0},
                 {kQfxOpParamDisplay, "dbs", 0},
                 {kQfxOpCanBeAutomated, nullptr, 1},
                 {kQfxOpNone, nullptr, 0},
                 {kQfxOpSetProgram, nullptr, 0},
                 {-1, nullptr, 0},
                 {kQfxOpLegacyPresetCount, nullptr, 0}};
    for (const auto& c : cases) {
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(c.result, effect.Dispatch(c.opcode, 0, 0, text, 260.0f)) << c.opcode;
        if (c.written) {
            EXPECT_STREQ(c.written, text) << c.opcode;
        }
    }
    // Bank and preset requests that write need a buffer.
    for (int32_t op :
         {kQfxOpBankCount, kQfxOpBankName, kQfxOpCurrentBank, kQfxOpPresetCount, kQfxOpPresetName})
        EXPECT_EQ(13, effect.Dispatch(op, 0, 0, nullptr, 260.0f)) << op;
    int32_t count = 5;
    EXPECT_EQ(0, effect.Dispatch(kQfxOpBankCount, 0, 0, &count, 0.0f));
    EXPECT_EQ(0, count);
    // A text request writes at most `option` bytes, terminated.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(0, effect.Dispatch(kQfxOpBankName, 0, 0, text, 1.0f));
    EXPECT_EQ('\0', text[0]);
    EXPECT_EQ('x', text[1]);
}

TEST(VPulseInterface, CallHostPassesTheFourValues)
{
    struct tSeen
    {
        void* context;
        uint32_t code, a, b;
    };
    static tSeen seen;
    auto callback = [](void* context, uint32_t code, uint32_t a, uint32_t b) -> uint32_t {
        seen = {context, code, a, b};
        return 77;
    };
    int host = 0;
    CVPulseInterface effect(&host, callback);
    EXPECT_EQ(77u, effect.CallHost(&host, 3, 4, 5));
    EXPECT_EQ(&host, seen.context);
    EXPECT_EQ(3u, seen.code);
    EXPECT_EQ(5u, seen.b);
    CQFXHostFXProxy proxy(&host, &effect);
    proxy.CallHost();
    EXPECT_EQ(0u, seen.code);
}

TEST(VPulseInterface, ExtensionFileNames)
{
    EXPECT_EQ("C:\\a\\Kit.vx07", CVPulseInterface::ExtensionFileName("C:\\a\\Kit.vxa", 7));
    EXPECT_EQ("C:\\a.b\\Kit.vx99", CVPulseInterface::ExtensionFileName("C:\\a.b\\Kit", 99));
    EXPECT_EQ("", CVPulseInterface::ExtensionFileName(std::string(300, 'k'), 1));
}

class CInstrumentWithSet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMessageBoxRecorder::Reset();
        SetLoadRequirementsProvider(FormulaLoadRequirements, nullptr);
        path = dir.File("Kit.vxa");
        WriteInstrumentWithSet(path, effect, rooms);
        ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(dir.File("Kit.vx99").c_str()));
    }
    void TearDown() override { SetLoadRequirementsProvider(nullptr, nullptr); }

    // A state block as the engine gives an inserted instance: zeroed, with the setup.
    struct tBlock
    {
        tBlock()
        {
            memory = DspMalloc(int(sizeof(tVpEngState)));
            std::memset(memory, 0, sizeof(tVpEngState));
            state = static_cast<tVpEngState*>(memory);
            const uint32_t setup[5] = {9, 48000, 2080, 2, 0};
            VPulseTableInit(nullptr, state, setup);
        }
        ~tBlock() { DspFree(memory); }
        tBlock(const tBlock&) = delete;
        tBlock& operator=(const tBlock&) = delete;
        void* memory;
        tVpEngState* state;
    };

    // The effect made for the block and opened for the instrument; null when it could
    // not be made (a failure is recorded).
    CVPulseInterface* OpenOnInstrument(tBlock& block)
    {
        CVPulseInterface* fx = CreateVPulseInterface(&host, nullptr, block.state);
        EXPECT_NE(nullptr, fx);
        if (fx != nullptr) {
            fx->SetInstrumentPath(path.c_str());
            fx->AttachInstrument(&instrument, &effect);
            EXPECT_TRUE(fx->IsOpen());
        }
        return fx;
    }

    CTempDir dir;
    std::string path;
    InstrEffectEntry effect;
    std::vector<float> rooms[2];
    int host = 0;
    int instrument = 0;
};

TEST_F(CInstrumentWithSet, OpensWithTheFallbackExtensionFileAndOnlyOnce)
{
    tBlock block;
    CVPulseInterface* fx = CreateVPulseInterface(&host, nullptr, block.state);
    ASSERT_NE(nullptr, fx);
    EXPECT_EQ(kVPulseNotReady, fx->Process(nullptr, nullptr, 32));
    EXPECT_EQ(nullptr, fx->Model());
    effect.value180 = 7; // Kit.vx07 is missing; Kit.vx99 is there
    fx->SetInstrumentPath(path.c_str());
    fx->AttachInstrument(&instrument, &effect);
    EXPECT_TRUE(fx->IsOpen());
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_EQ(1, block.state->ready.load());
    EXPECT_EQ(0x3u, fx->Engine()->PresentMics());
    EXPECT_TRUE(fx->Engine()->MicLoaded(0));
    EXPECT_TRUE(fx->Engine()->MicLoaded(1));
    // The model was made over this engine and refreshed from it after the set loaded:
    // it shows what the engine plays and its writes reach the engine.
    CVPulseUIData* model = fx->Model();
    ASSERT_NE(nullptr, model);
    EXPECT_EQ(fx->Engine()->GetTurbo() ? 1 : 0, ModelByte(*model, vpid::kTurbo));
    EXPECT_EQ(fx->Engine()->GetStereoWidth(), ModelInt(*model, vpid::kStereoWidth));
    EXPECT_EQ(fx->Engine()->GetTailExtensionValue(0), ModelInt(*model, vpid::kTailOverlap));
    EXPECT_EQ(fx->Engine()->GetGroupValue(0, 4, false), ModelInt(*model, vpid::kInputLeft));
    model->SetValue(vpid::kStereoWidth, tFXValue::Int(20), kFxMark);
    EXPECT_EQ(20, fx->Engine()->GetStereoWidth());
    EXPECT_EQ(kVpInvalidParameter, fx->OpenEffect(&effect, path.c_str(), block.state->setup));
    EXPECT_EQ(model, fx->Model());
    QFXReleaseInterface(fx);
}

// The model loads the instrument's own set when the effect opens, and its first poll
// reports the bank and the placements of the first two microphones to the editor.
TEST_F(CInstrumentWithSet, TheFirstPollReportsTheInstrumentsBankAndPlacements)
{
    tBlock block;
    CVPulseInterface* fx = OpenOnInstrument(block);
    ASSERT_TRUE(fx != nullptr && fx->IsOpen());
    CVPulseUIData& model = *fx->Model();
    const int bank = model.Files()->GetCurrentBank();
    ASSERT_GE(bank, 0);
    EXPECT_EQ(model.GetCurrentBank(), bank);
    EXPECT_EQ(2, model.Files()->GetBankKind(bank)); // the instrument file
    EXPECT_EQ(path, model.Files()->GetBankPath(bank));
    EXPECT_EQ(0x3u, fx->Engine()->PresentMics());
    EXPECT_EQ(0, fx->Engine()->HoldCount());
    DrainMarks(model);
    model.Idle(kFxMark);
    const std::vector<int> marks = DrainMarks(model);
    for (int id : {vpid::kStoredWord, vpid::kMicPlacement, vpid::kMicPlacement + 1})
        EXPECT_NE(marks.end(), std::find(marks.begin(), marks.end(), id)) << id;
    model.Idle(kFxMark);
    EXPECT_TRUE(DrainMarks(model).empty()) << "nothing changed since";
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    QFXReleaseInterface(fx);
}

// The render only asks for the model's poll of the engine, every tenth block; the poll
// runs on the thread that opened the effect, through the effect's timer or when asked,
// never inside a process call.
TEST_F(CInstrumentWithSet, RenderAsksForThePollEveryTenthBlockAndTheUiThreadRunsIt)
{
    tBlock block;
    CVPulseInterface* fx = OpenOnInstrument(block);
    ASSERT_TRUE(fx != nullptr && fx->IsOpen());
    CVPulseUIData& model = *fx->Model();
    const int stride = block.state->setup.strideBytes / int(sizeof(float));
    std::vector<float> bus(size_t(stride) * 2, 0.0f);
    // The engine changes behind the model's back: only a poll shows it the change.
    int engineMode = fx->Engine()->GetInputMode();
    auto change = [&] {
        engineMode = engineMode == 0 ? 1 : 0;
        fx->Engine()->SetInputMode(engineMode);
    };
    const auto shown = [&] { return ModelInt(model, vpid::kInputMode) == (engineMode == 1 ? 0 : 1); };
    change();
    ASSERT_FALSE(shown());
    for (int k = 1; k <= 30; ++k) {
        // The interface's own process call and the render's count alike.
        if (k % 2 != 0)
            ASSERT_EQ(0, fx->Process(bus.data(), nullptr, kVpBlock));
        else
            VPulseTableProcess(nullptr, block.state, bus.data(), nullptr, kVpBlock);
        EXPECT_FALSE(shown()) << "block " << k;
        EXPECT_EQ(k % 10 == 0 ? 1 : 0, block.state->idleDue.load()) << "block " << k;
        if (k == 10 || k == 20) {
            EXPECT_TRUE(fx->RunRequestedIdle()) << k;
            EXPECT_TRUE(shown()) << k;
            EXPECT_FALSE(fx->RunRequestedIdle()) << k;
            change();
        } else if (k % 10 != 0) {
            EXPECT_FALSE(fx->RunRequestedIdle()) << k;
        }
    }
    // Block 30's request waits for the timer of this thread, which pumps its messages.
    ASSERT_EQ(1, block.state->idleDue.load());
    for (int i = 0; i < 500 && block.state->idleDue.load() != 0; ++i) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        Sleep(10);
    }
    EXPECT_EQ(0, block.state->idleDue.load());
    EXPECT_TRUE(shown());
    QFXReleaseInterface(fx);
}

TEST_F(CInstrumentWithSet, MissingExtensionFileIsToldAndNothingOpens)
{
    DeleteFileA(dir.File("Kit.vx99").c_str());
    for (uint32_t number : {99u, 7u}) {
        CMessageBoxRecorder::Reset();
        tBlock block;
        CVPulseInterface fx(&host, nullptr, block.state);
        effect.value180 = number;
        EXPECT_EQ(2, fx.OpenEffect(&effect, path.c_str(), block.state->setup)) << number;
        EXPECT_FALSE(fx.IsOpen());
        EXPECT_EQ(nullptr, fx.Engine());
        EXPECT_EQ(nullptr, fx.Model());
        EXPECT_EQ(0, block.state->ready.load());
        ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
        const auto& box = CMessageBoxRecorder::Boxes()[0];
        EXPECT_EQ("VexaPulse Cannot Load Encoded Instrument Impulses", box.caption);
        char own[8];
        std::snprintf(own, sizeof own, ".vx%02u", number);
        EXPECT_NE(std::string::npos, box.text.find(std::string("Kit") + own)) << box.text;
        EXPECT_NE(std::string::npos, box.text.find(dir.Path())) << box.text;
    }
    // Without a state block there is nothing to open on.
    CVPulseInterface bare(&host, nullptr, nullptr);
    EXPECT_EQ(kVPulseNotReady, bare.OpenEffect(nullptr, nullptr, tVpEffectSetup{}));
}

class CConvolutionOnStrip : public CMixerTest
{};

TEST_F(CConvolutionOnStrip, RegistrationWritesTheEntryOnceAndRefusesAFullTable)
{
    const uint32_t before = e->dwEffectTypeCount;
    FXDescriptor d{};
    ASSERT_TRUE(RegisterVPulseEffect(e, &d));
    ASSERT_EQ(before + 1, e->dwEffectTypeCount);
    const tEffectType& t = e->EffectTypes[before];
    EXPECT_EQ(0x10006u, t.dwTypeId);
    EXPECT_EQ(12u, t.dwKind);
    EXPECT_EQ(492496u, t.dwStateSize);
    EXPECT_EQ(11232u, t.dwSavedStateSize);
    EXPECT_STREQ("VexaPulse VIP", t.szName);
    EXPECT_EQ(2u, t.dwMaxChannels);
    EXPECT_NE(nullptr, t.pfnInit);
    EXPECT_NE(nullptr, t.pfnSpare);
    EXPECT_EQ(&VPulseTableProcess, t.pfnProcess);
    // Again: the entry is rewritten in place.
    ASSERT_TRUE(RegisterVPulseEffect(e, &d));
    EXPECT_EQ(before + 1, e->dwEffectTypeCount);
    RemoveLastFxTableEntry(e);
    EXPECT_EQ(before, e->dwEffectTypeCount);
    RemoveLastFxTableEntry(nullptr);
    // A full table takes nothing and says so.
    e->EffectTypes[before].dwTypeId = 0;
    const uint32_t saved = e->dwEffectTypeCount;
    e->dwEffectTypeCount = kEffectTypes;
    EXPECT_FALSE(RegisterVPulseEffect(e, &d));
    EXPECT_EQ(uint32_t(kEffectTypes), e->dwEffectTypeCount);
    e->dwEffectTypeCount = saved;
}

// Taking the convolution type off the table takes nothing else: a type added after it,
// or the last type when registration rewrote the convolution entry in place, stays
// where its instances find it.
TEST_F(CConvolutionOnStrip, RemovingTheConvolutionTypeKeepsEveryOtherType)
{
    const uint32_t before = e->dwEffectTypeCount;
    tEffectType other{};
    other.dwTypeId = 0x7F01;
    std::snprintf(other.szName, sizeof other.szName, "%s", "Other");
    FXDescriptor d{};
    struct tCase
    {
        const char* what;
        bool otherFirst;     // the other type is added before the convolution type
        bool registerAgain;  // the convolution type registers again after the other
        uint32_t countAfter; // entries left, past those there before
    } cases[] = {
        {"convolution last", true, false, 1},
        {"another type added after it", false, false, 2},
        {"rewritten in place before another type", false, true, 2},
    };
    for (const tCase& c : cases) {
        e->dwEffectTypeCount = before;
        if (c.otherFirst)
            e->EffectTypes[e->dwEffectTypeCount++] = other;
        ASSERT_TRUE(RegisterVPulseEffect(e, &d)) << c.what;
        if (!c.otherFirst)
            e->EffectTypes[e->dwEffectTypeCount++] = other;
        if (c.registerAgain) {
            ASSERT_TRUE(RegisterVPulseEffect(e, &d)) << c.what;
        }
        RemoveLastFxTableEntry(e);
        EXPECT_EQ(before + c.countAfter, e->dwEffectTypeCount) << c.what;
        bool otherFound = false;
        for (uint32_t t = before; t < e->dwEffectTypeCount; ++t)
            otherFound = otherFound || (e->EffectTypes[t].dwTypeId == other.dwTypeId &&
                                        std::string(e->EffectTypes[t].szName) == "Other");
        EXPECT_TRUE(otherFound) << c.what;
    }
    e->dwEffectTypeCount = before;
}

void WaitForEngineFence(void* engine)
{
    WaitForRenderFence(static_cast<tLumoraEngine*>(engine));
}

// The effect inserted on input strip pair 0 for the instrument: a click on the left
// input comes out of output pair 0 as the instrument's first room (faded and at the
// engine's rate), delayed by the engine's latency, over the whole response; the right
// side, whose input is silent, stays silent.
TEST_F(CConvolutionOnStrip, ClickThroughTheInsertedEffectComesOutAsTheImpulse)
{
    CMessageBoxRecorder::Reset();
    // The exact convolution: the user's processing mode is the full-rate one.
    ASSERT_TRUE(WriteSettingString(SettingId::ModePureTurbo, "Pure"));
    SetLoadRequirementsProvider(FormulaLoadRequirements, nullptr);
    CTempDir files;
    const std::string path = files.File("Kit.vxa");
    InstrEffectEntry effect;
    std::vector<float> rooms[2];
    WriteInstrumentWithSet(path, effect, rooms);
    SetLoadRequirementsProvider(nullptr, nullptr);
    UnityPair();
    e->dwSampleRate = e->dwSampleRate2 = 44100;
    FXDescriptor d{};
    ASSERT_TRUE(RegisterVPulseEffect(e, &d));
    tEffectSlot* slot = EngineCtl::InsertMixerEffect(e, kVPulseUniqueId, kStripKindInput, 0, 0);
    ASSERT_NE(nullptr, slot);
    auto* state = static_cast<tVpEngState*>(EngineCtl::EffectInstance(e, slot));
    ASSERT_NE(nullptr, state);
    ASSERT_EQ(1, state->setupValid);
    EXPECT_EQ(9, state->setup.mode);
    EXPECT_EQ(int32_t(e->dwSampleRate2), state->setup.sampleRate);
    EXPECT_EQ(2080, state->setup.strideBytes);
    EXPECT_EQ(2, state->setup.channelCount);
    EXPECT_EQ(0, state->setup.firstChannel);

    int host = 0, instrument = 0;
    CVPulseInterface* fx = CreateVPulseInterface(&host, nullptr, state);
    ASSERT_NE(nullptr, fx);
    fx->SetRenderFence(&WaitForEngineFence, e);
    fx->SetInstrumentPath(path.c_str());
    fx->AttachInstrument(&instrument, &effect);
    ASSERT_TRUE(fx->IsOpen());
    EngineCtl::EnableEffect(e, slot, true);

    const int rate = state->setup.sampleRate;
    const std::vector<float> h = PlayedRoom(rooms[0], rate);

    // After the level ramps have settled.
    constexpr uint32_t kClickAt = 64 * kBlockSamples + 9;
    constexpr double kClick = 0.5;
    const int latency = VpPartitioningFor(kLength).c / 8 - kVpBlock;
    const uint32_t blocks = (kClickAt + uint32_t(kLength + latency)) / kBlockSamples + 8;
    const tStereoOut out = RenderStripClick(e, m, blocks, kClickAt, kClick);
    const std::vector<float>& left = out.left;
    const std::vector<float>& right = out.right;
    const double gain = kClick * double(VpLevelGain(97)) * double(VpLevelGain(97));
    double peak = 0, worst = 0;
    for (size_t n = 0; n < left.size(); ++n) {
        const long j = long(n) - long(kClickAt) - latency;
        const double want = j >= 0 && j < kLength ? gain * double(h[size_t(j)]) : 0.0;
        peak = std::max(peak, std::fabs(want));
        worst = std::max(worst, std::fabs(double(left[n]) - want));
    }
    EXPECT_GT(peak, 0.1) << "rate " << rate;
    EXPECT_LT(worst, 1e-5 * peak);
    for (float v : right)
        ASSERT_LT(std::fabs(v), 1e-6f);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

    // The effect goes before its instance.
    QFXReleaseInterface(fx);
    EXPECT_EQ(1u, EngineCtl::RemoveEffect(e, slot));
}

} // namespace
