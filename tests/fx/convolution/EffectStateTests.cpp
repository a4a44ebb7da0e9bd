// The convolution effect's state through the mixer: the effect inserted on a strip by the
// plug-in manager, an impulse set loaded into it through its model's banks and its
// settings changed, the mixer's saved state restored by a fresh mixer; the effect comes
// back with the same set and settings and a click through it sounds the same, sample by
// sample over the whole impulse. A state the effect refuses leaves it as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/base/EngineRecords.h"
#include "engine/core/voice/VoiceMixer.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/FxInstance.h"
#include "engine/services/fxhost/FxPluginManager.h"
#include "engine/services/fxhost/FxPluginModule.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/mixer/MixerStrip.h"
#include "engine/services/access/XSEngine.h"
#include "fx/convolution/engine/VPulseInterface.h"
#include "fx/convolution/files/MapsFileIO_Master.h"
#include "fx/convolution/files/PresetRecord.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "tests/engine/services/EngineFixture.h"
#include "tests/fx/convolution/engine/EngineTestSignals.h"
#include "tests/fx/convolution/model/ModelTestRig.h"
#include "tests/fx/convolution/files/RoomSets.h"
#include "tests/fx/convolution/StripClick.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"
#include "utils/Settings.h"

// The sources of a test executable are compiled in batches: this file's own names
// stay its own.
namespace effect_state_tests {

namespace {

using namespace vpid;

constexpr int kRoomLength = 8192; // samples at 48 kHz
constexpr uint32_t kClickAt = 64 * kBlockSamples + 9;
constexpr uint32_t kRightClickAt = kClickAt + 700;
constexpr double kClick = 0.5;
// The click, the engine's latency and the whole impulse at any engine rate, and then
// some silence.
constexpr uint32_t kBlocks = (kClickAt + 2 * kRoomLength) / kBlockSamples + 16;

class CConvolutionEffectState : public CStartedEngineTest
{
protected:
    void SetUp() override
    {
        CStartedEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        CMessageBoxRecorder::Reset();
        e->wEngineFlags |= kEngineFlagNoDither;
        vm = e->pVoiceMixer;
        ASSERT_NE(nullptr, vm);
        client = std::make_unique<CXSEngine>(kClientPlugin, e);
        mixer = client->GetMixer();
        ASSERT_NE(nullptr, mixer);
        ASSERT_NE(nullptr, mixer->GetPluginManager());
        for (uint32_t s = 0; s < 2; ++s) {
            e->Strips[s].Fader.dwValue = 15000;
            e->HwOutputs[s].Fader.dwValue = 15000;
        }
        ASSERT_EQ(1, vm->Reset(0));
    }
    void TearDown() override
    {
        freshMixer.reset();
        client.reset();
        CMessageBoxRecorder::Reset();
        CStartedEngineTest::TearDown();
    }

    CEffectsPlugin* InsertConvolution(CMixer* on)
    {
        CFxPluginModule* module =
            on->GetPluginManager()->FindModuleByTypeId(kVPulseUniqueId, kFxListLibraries);
        EXPECT_NE(nullptr, module);
        return module != nullptr ? on->GetInputStrip(0)->InsertEffect(module, 0) : nullptr;
    }
    // The effect on the first mixer's strip, open with its model and the model's file
    // layer.
    void InsertOpen(CVPulseInterface** fx)
    {
        CEffectsPlugin* effect = InsertConvolution(mixer);
        ASSERT_NE(nullptr, effect);
        *fx = Instance(effect);
        ASSERT_NE(nullptr, *fx);
        ASSERT_NE(nullptr, (*fx)->Model());
        ASSERT_NE(nullptr, (*fx)->Model()->Files());
    }
    // The effect open as above, with the set loaded as the user chooses it from the banks.
    void InsertWithSet(const std::string& set, CVPulseInterface** fx)
    {
        ASSERT_NO_FATAL_FAILURE(InsertOpen(fx));
        CVPulseUIData* model = (*fx)->Model();
        const int bank = model->Files()->AddBankFile(set);
        ASSERT_GE(bank, 0);
        ASSERT_EQ(0, model->SelectBank(bank, kFxMark, -1));
    }
    // The mixer's state saved, the effect taken off, and a fresh mixer restoring the
    // state (as when the project is opened again): the convolution effect it brought
    // back, with its engine.
    void SaveAndReopen(CVPulseInterface** restored)
    {
        uint32_t size = 0;
        ASSERT_EQ(0, mixer->SaveState(nullptr, &size));
        std::vector<uint8_t> saved(size, 0);
        ASSERT_EQ(1, mixer->SaveState(saved.data(), &size));
        mixer->GetInputStrip(0)->RemoveEffect(0);
        CMessageBoxRecorder::Reset();
        freshMixer = std::make_unique<CMixer>(client.get(), kMixerOptEffects);
        ASSERT_EQ(1, freshMixer->RestoreState(saved.data(), uint32_t(saved.size())));
        CEffectsPlugin* back = freshMixer->GetInputStrip(0)->GetEffect(0);
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(kVPulseUniqueId, back->GetTypeId());
        *restored = Instance(back);
        ASSERT_NE(nullptr, *restored);
        ASSERT_NE(nullptr, (*restored)->Engine());
    }
    static CVPulseInterface* Instance(const CEffectsPlugin* effect)
    {
        return static_cast<CVPulseInterface*>(
            static_cast<CQFXInterface*>(effect->GetInstance()->GetObject()));
    }

    // A click on the left input, and a later one on the right.
    tStereoOut RenderClick() { return RenderStripClick(e, vm, kBlocks, kClickAt, kClick, kRightClickAt); }

    CVoiceMixer* vm = nullptr;
    std::unique_ptr<CXSEngine> client;
    CMixer* mixer = nullptr;
    std::unique_ptr<CMixer> freshMixer;
};

double Peak(const std::vector<float>& v)
{
    double peak = 0;
    for (float x : v)
        peak = std::max(peak, std::fabs(double(x)));
    return peak;
}

// Two renders of the same click agree sample by sample on both sides.
void ExpectSoundsTheSame(const tStereoOut& was, const tStereoOut& now)
{
    const double peak = std::max(Peak(was.left), Peak(was.right));
    ASSERT_GT(peak, 0.01);
    ASSERT_EQ(was.left.size(), now.left.size());
    double worst = 0;
    size_t at = 0;
    for (size_t n = 0; n < was.left.size(); ++n) {
        for (const auto& [a, b] :
             {std::pair{was.left[n], now.left[n]}, std::pair{was.right[n], now.right[n]}}) {
            const double d = std::fabs(double(a) - double(b));
            if (d > worst) {
                worst = d;
                at = n;
            }
        }
    }
    EXPECT_LT(worst, 1e-5 * peak) << "first worst sample " << at;
}

TEST_F(CConvolutionEffectState, MixerStateBringsTheEffectBackWithItsSetAndSettings)
{
    const tStereoOut dry = RenderClick();
    ASSERT_GT(Peak(dry.left), 0.1);

    CVPulseInterface* fx = nullptr;
    ASSERT_NO_FATAL_FAILURE(InsertOpen(&fx));
    CVPulseUIData* model = fx->Model();
    // The set goes into the effect as the user chooses it from the banks.
    CTempDir dir;
    const std::string set = WriteRoomSet(dir, "hall.iis", {kRoomLength, kRoomLength});
    const int bank = model->Files()->AddBankFile(set);
    ASSERT_GE(bank, 0);
    ASSERT_EQ(0, model->SelectBank(bank, kFxMark, -1));
    ASSERT_EQ(0x3u, fx->Engine()->PresentMics());
    // Settings of its own: the second placement, a lower right microphone, a lower
    // left input.
    model->SelectPlacement(1, kFxMark, false, true);
    const int front = MicGroupBaseId(kMicGroupFront);
    model->SetValue(front + kGpLevel + 2, tFXValue::Int(70), kFxMark);
    model->SetValue(kInputLeft, tFXValue::Int(85), kFxMark);
    const int placement = fx->Engine()->GetCurrentPlacement();
    const int rightLevel = fx->Engine()->GetGroupValue(1, kVpKindLevel, false);
    const int inputLeft = fx->Engine()->GetGroupValue(0, 4, false);
    ASSERT_EQ(2, placement);
    ASSERT_EQ(70, rightLevel);
    ASSERT_EQ(85, inputLeft);

    const tStereoOut wet = RenderClick();
    // The effect is heard: each click's response runs over the whole impulse, the left
    // microphone's on the left output, the right one's on the right.
    const size_t windows = size_t(kRoomLength) / 1024 - 2;
    for (double r : WindowRms(wet.left, kClickAt + 1024, windows))
        EXPECT_GT(r, 1e-4);
    for (double r : WindowRms(wet.right, kRightClickAt + 1024, windows))
        EXPECT_GT(r, 1e-4);
    for (size_t n = 0; n < kRightClickAt; ++n)
        ASSERT_LT(std::fabs(wet.right[n]), 1e-6f) << n;
    // The project is saved and opened again.
    CVPulseInterface* restored = nullptr;
    ASSERT_NO_FATAL_FAILURE(SaveAndReopen(&restored));
    ASSERT_NE(nullptr, restored->Engine()->FileLayer());
    EXPECT_EQ(set, restored->Engine()->FileLayer()->GetImpulsePath());
    EXPECT_EQ(0x3u, restored->Engine()->PresentMics());
    EXPECT_EQ(placement, restored->Engine()->GetCurrentPlacement());
    EXPECT_EQ(rightLevel, restored->Engine()->GetGroupValue(1, kVpKindLevel, false));
    EXPECT_EQ(inputLeft, restored->Engine()->GetGroupValue(0, 4, false));
    for (const auto& box : CMessageBoxRecorder::Boxes())
        EXPECT_EQ(std::string::npos, box.caption.find("Restore")) << box.caption << ": " << box.text;

    ExpectSoundsTheSame(wet, RenderClick());
}

// Each input mode sets the microphones' routing masks its own way (simulated stereo
// sends each microphone to both sides); a project saved in any of them plays the same
// when it is opened again, each microphone on the outputs it played on before.
TEST_F(CConvolutionEffectState, ProjectPlaysTheSameInEveryInputMode)
{
    CTempDir dir;
    const std::string set = WriteRoomSet(dir, "hall.iis", {kRoomLength, kRoomLength});
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE("input mode " + std::to_string(mode));
        CVPulseInterface* fx = nullptr;
        ASSERT_NO_FATAL_FAILURE(InsertWithSet(set, &fx));
        fx->Model()->SetValue(kInputMode, tFXValue::Int(mode), kFxMark);
        const int engineMode = fx->Engine()->GetInputMode();
        int routing[2];
        for (int m = 0; m < 2; ++m)
            routing[m] = fx->Engine()->GetRouting(m);
        const tStereoOut wet = RenderClick();
        ASSERT_GT(std::max(Peak(wet.left), Peak(wet.right)), 0.01);

        CVPulseInterface* restored = nullptr;
        ASSERT_NO_FATAL_FAILURE(SaveAndReopen(&restored));
        EXPECT_EQ(engineMode, restored->Engine()->GetInputMode());
        for (int m = 0; m < 2; ++m)
            EXPECT_EQ(routing[m], restored->Engine()->GetRouting(m)) << "microphone " << m;
        ExpectSoundsTheSame(wet, RenderClick());
        freshMixer->GetInputStrip(0)->RemoveEffect(0);
        freshMixer.reset();
    }
}

// With seven-channel input and one microphone of the pair switched off, the restore's
// input mode switches the pair on for a moment; the placement the editor shows as
// current (and clicks compare with) comes back as it was, not that microphone's old one.
TEST_F(CConvolutionEffectState, ProjectKeepsItsCurrentPlacementWithOneMicrophoneOff)
{
    CTempDir dir;
    const std::string set = WriteRoomSet(dir, "hall.iis", {kRoomLength, kRoomLength});
    CVPulseInterface* fx = nullptr;
    ASSERT_NO_FATAL_FAILURE(InsertWithSet(set, &fx));
    CVPulseUIData* model = fx->Model();
    model->SetValue(kInputMode, tFXValue::Int(2), kFxMark);
    model->SelectPlacement(0, kFxMark, false, true);
    model->SetValue(MicGroupBaseId(kMicGroupFront) + kGpOn + 2, tFXValue::Byte(0), kFxMark);
    model->SelectPlacement(1, kFxMark, false, true);
    CVpEngDataIO* engine = fx->Engine();
    ASSERT_EQ(2, engine->GetInputMode());
    ASSERT_EQ(0x1u, engine->PresentMics());
    ASSERT_EQ(2, engine->GetCurrentPlacement());
    ASSERT_EQ(2, engine->GetMicPlacement(0));
    ASSERT_EQ(1, engine->GetMicPlacement(1));
    const tStereoOut wet = RenderClick();

    CVPulseInterface* restored = nullptr;
    ASSERT_NO_FATAL_FAILURE(SaveAndReopen(&restored));
    EXPECT_EQ(0x1u, restored->Engine()->PresentMics());
    EXPECT_EQ(2, restored->Engine()->GetCurrentPlacement());
    EXPECT_EQ(1, restored->Model()->GetCurrentPlacement());
    EXPECT_EQ(2, restored->Engine()->GetMicPlacement(0));
    EXPECT_EQ(1, restored->Engine()->GetMicPlacement(1));
    ExpectSoundsTheSame(wet, RenderClick());
}

// A state whose record claims more bytes than the host handed over is refused whole:
// the user is told, the engine's parameters stay as they were, and the effect answers
// that it took the bytes it was given.
TEST_F(CConvolutionEffectState, RefusedStateIsToldAndChangesNothing)
{
    CEffectsPlugin* effect = InsertConvolution(mixer);
    ASSERT_NE(nullptr, effect);
    CVPulseInterface* fx = Instance(effect);
    ASSERT_NE(nullptr, fx);
    CTempDir dir;
    const std::string set = WriteRoomSet(dir, "hall.iis", {kRoomLength, kRoomLength});
    ASSERT_EQ(0, fx->Engine()->LoadImpulseSetFile(set.c_str()));
    std::vector<uint8_t> record(kVPulseSavedStateSize, 0);
    ASSERT_EQ(record.data() + record.size(), fx->SaveState(record.data(), uint32_t(record.size())));
    EXPECT_EQ(kPresetFormatCurrent, PresetWord(record.data(), kPresetFormatOffset));
    EXPECT_EQ(kPresetRecordSize, PresetWord(record.data(), 148));

    auto* state = static_cast<tVpEngState*>(effect->GetStateBlock());
    fx->Model()->SetValue(kStereoWidth, tFXValue::Int(21), kFxMark);
    const std::vector<uint8_t> before(state->params, state->params + kVpParamBlockSize);
    const uint32_t claimed = kPresetRecordSize + 4;
    std::memcpy(record.data() + 148, &claimed, 4);
    CMessageBoxRecorder::Reset();
    EXPECT_EQ(record.data() + record.size(), fx->RestoreState(record.data(), uint32_t(record.size())));
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_EQ("VexaPulse Restore State Error", CMessageBoxRecorder::Boxes()[0].caption);
    EXPECT_EQ(before, std::vector<uint8_t>(state->params, state->params + kVpParamBlockSize));
    EXPECT_EQ(21, fx->Engine()->GetStereoWidth());
    // A buffer that is not the record's size gets nothing written.
    std::vector<uint8_t> small(100, 0xAB);
    EXPECT_EQ(small.data() + small.size(), fx->SaveState(small.data(), uint32_t(small.size())));
    EXPECT_EQ(std::vector<uint8_t>(100, 0xAB), small);
}

// The host's bank and preset requests are answered from the effect's model: the banks
// it lists, their names (cut to the host's buffer), the current one, and selecting one
// loads its set.
TEST_F(CConvolutionEffectState, DispatchAnswersBanksAndPresetsFromTheModel)
{
    // The set is the installed content the bank list is built from.
    CTempDir dir;
    const std::string set = WriteRoomSet(dir, "hall.iis", {kRoomLength, kRoomLength});
    WriteSettingString(SettingId::HardCodedPlcFile, set.c_str());
    CVPulseInterface* fx = nullptr;
    ASSERT_NO_FATAL_FAILURE(InsertOpen(&fx));
    CVPulseUIData* model = fx->Model();
    // On a strip the effect opens with the user's default bank: here the only one.
    EXPECT_EQ(0x3u, fx->Engine()->PresentMics());
    EXPECT_EQ(set, fx->Engine()->FileLayer()->GetImpulsePath());

    int32_t word = -7;
    ASSERT_EQ(0, fx->Dispatch(kQfxOpBankCount, 0, 0, &word, 0.0f));
    EXPECT_EQ(1, word);
    int bank = -1;
    for (int b = 0; b < word; ++b)
        if (model->Files()->GetBankPath(b) == set)
            bank = b;
    ASSERT_GE(bank, 0);
    char text[260];
    ASSERT_EQ(0, fx->Dispatch(kQfxOpBankName, bank, 0, text, 260.0f));
    const std::string name = model->GetBankText(bank, 1);
    EXPECT_EQ(name, text);
    EXPECT_NE(std::string::npos, name.find("hall")) << name;
    // A preset is named by its bank's text; a short buffer gets a cut, terminated text.
    ASSERT_EQ(0, fx->Dispatch(kQfxOpPresetName, bank, 0, text, 260.0f));
    EXPECT_EQ(name, text);
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(0, fx->Dispatch(kQfxOpBankName, bank, 0, text, 4.0f));
    EXPECT_EQ(name.substr(0, 3), text);
    EXPECT_EQ('x', text[4]);

    // Selecting the bank loads its set.
    EXPECT_EQ(0, fx->Dispatch(kQfxOpSelectBank, bank, 0, nullptr, 0.0f));
    EXPECT_EQ(0x3u, fx->Engine()->PresentMics());
    ASSERT_EQ(0, fx->Dispatch(kQfxOpCurrentBank, 0, 0, &word, 0.0f));
    EXPECT_EQ(bank, word);
    ASSERT_EQ(0, fx->Dispatch(kQfxOpPresetCount, 0, 0, &word, 0.0f));
    EXPECT_EQ(model->GetPresetCount(), word);
    EXPECT_EQ(model->GetCurrentPreset(), fx->Dispatch(kQfxOpGetProgram, 0, 0, nullptr, 0.0f));
    // Bank and preset together: the bank's own preset is there; another preset of it
    // cannot be loaded yet, and the host is told so.
    EXPECT_EQ(0, fx->Dispatch(kQfxOpSelectBankPreset, bank, -1, nullptr, 0.0f));
    EXPECT_EQ(0, fx->Dispatch(kQfxOpSelectBankPreset, bank, model->GetCurrentPreset(), nullptr, 0.0f));
    EXPECT_EQ(ERROR_NOT_SUPPORTED,
              fx->Dispatch(kQfxOpSelectBankPreset, bank, model->GetCurrentPreset() + 1, nullptr, 0.0f));
    // A bank that is not listed is refused.
    EXPECT_NE(0, fx->Dispatch(kQfxOpSelectBank, word + 100, 0, nullptr, 0.0f));
    EXPECT_EQ(0x3u, fx->Engine()->PresentMics());
}

// An effect saved before any set was loaded into it comes back as it was, empty, without
// asking the user for a bank: without content the user is only told so.
TEST_F(CConvolutionEffectState, StateOfAnEffectWithoutASetRestoresQuietly)
{
    CVPulseInterface* fx = nullptr;
    ASSERT_NO_FATAL_FAILURE(InsertOpen(&fx));
    ASSERT_EQ(0u, fx->Engine()->PresentMics());
    CVPulseInterface* restored = nullptr;
    ASSERT_NO_FATAL_FAILURE(SaveAndReopen(&restored));
    EXPECT_TRUE(restored->IsOpen());
    EXPECT_EQ(0u, restored->Engine()->PresentMics());
    for (const auto& box : CMessageBoxRecorder::Boxes()) {
        const bool told = box.caption.find("Content Found") != std::string::npos ||
                          box.text.rfind("There are no Bank Files.", 0) == 0;
        EXPECT_TRUE(told) << box.caption << ": " << box.text;
    }
}

} // namespace

} // namespace effect_state_tests
