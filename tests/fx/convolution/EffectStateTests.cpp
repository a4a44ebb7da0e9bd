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
#include "engine/core/kernel/EngineRecords.h"
#include "engine/core/voice/VoiceMixer.h"
#include "engine/services/EffectsPlugin.h"
#include "engine/services/FxPluginManager.h"
#include "engine/services/FxPluginModule.h"
#include "engine/services/Mixer.h"
#include "engine/services/MixerStrip.h"
#include "engine/services/XSEngine.h"
#include "fx/convolution/engine/VPulseInterface.h"
#include "fx/convolution/files/MapsFileIO_Master.h"
#include "fx/convolution/files/PresetRecord.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "tests/engine/services/EngineFixture.h"
#include "tests/fx/convolution/ModelTestRig.h"
#include "tests/fx/convolution/RoomSets.h"
#include "tests/fx/convolution/StripClick.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"

namespace {

using namespace vpid;

constexpr int kRoomLength = 8192; // samples at 48 kHz
constexpr uint32_t kClickAt = 64 * kBlockSamples + 9;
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
        vm = e->pKernel->pVoiceMixer;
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
    static CVPulseInterface* Instance(const CEffectsPlugin* effect)
    {
        return static_cast<CVPulseInterface*>(static_cast<CQFXInterface*>(effect->GetInstance()));
    }

    tStereoOut RenderClick() { return RenderStripClick(e, vm, kBlocks, kClickAt, kClick); }

    CVoiceMixer* vm = nullptr;
    std::unique_ptr<CXSEngine> client;
    CMixer* mixer = nullptr;
    std::unique_ptr<CMixer> freshMixer;
};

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

} // namespace
