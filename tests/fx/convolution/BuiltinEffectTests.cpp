// The convolution effect as the plug-in manager's built-in effect: the manager's module
// registers it in the engine's effect-type table and takes it out again, inserted
// effects get instances on their slots' state blocks, and an effect inserted on an
// instrument opens with the instrument's impulse set and names itself after the entry.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/kernel/EngineControlInserts.h"
#include "engine/services/EffectsPlugin.h"
#include "engine/services/FxPluginManager.h"
#include "engine/services/FxPluginModule.h"
#include "engine/services/InstrumentList.h"
#include "engine/services/LXInstrument.h"
#include "engine/services/MPort.h"
#include "engine/services/Mixer.h"
#include "engine/services/VPulseRegistration.h"
#include "engine/services/XSEngine.h"
#include "fx/convolution/engine/VPulseInterface.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "tests/engine/services/EngineFixture.h"
#include "tests/fx/convolution/InstrumentWithSet.h"
#include "tests/fx/convolution/RoomSets.h"
#include "tests/instfile/LoadReqByFormula.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"

namespace {

class CBuiltinConvolution : public CStartedEngineTest
{
protected:
    void SetUp() override
    {
        CStartedEngineTest::SetUp();
        CMessageBoxRecorder::Reset();
        client = std::make_unique<CXSEngine>(kClientPlugin, e);
        mixer = std::make_unique<CMixer>(client.get(), 0);
        manager = std::make_unique<CFxPluginManager>(mixer.get(), e);
        manager->SetBuiltinEffect(VPulseBuiltinEffect());
        typesBefore = e->dwEffectTypeCount;
        module = std::make_unique<CFxPluginModule>(manager.get(), nullptr, kFxModuleLibrary, -1);
    }
    void TearDown() override
    {
        module.reset();
        manager.reset();
        mixer.reset();
        client.reset();
        CMessageBoxRecorder::Reset();
        CStartedEngineTest::TearDown();
    }
    static CVPulseInterface* Instance(const CEffectsPlugin* effect)
    {
        return static_cast<CVPulseInterface*>(static_cast<CQFXInterface*>(effect->GetInstance()));
    }
    void Destroy(CEffectsPlugin* effect)
    {
        module->DestroyEffect(effect);
        delete effect;
    }

    std::unique_ptr<CXSEngine> client;
    std::unique_ptr<CMixer> mixer;
    std::unique_ptr<CFxPluginManager> manager;
    std::unique_ptr<CFxPluginModule> module;
    uint32_t typesBefore = 0;
};

// The plug-in's client registered the type with its own mixer's catalogue already: a
// second module of the same engine shares that one entry and leaves it in place when it
// goes; the entry goes with the catalogue that added it.
TEST_F(CBuiltinConvolution, ModuleRegistersTheEffectTypeAndTakesItOutAgain)
{
    ASSERT_EQ(0, module->GetStatus());
    EXPECT_TRUE(module->IsBuiltIn());
    EXPECT_EQ(kVPulseUniqueId, module->GetTypeId());
    EXPECT_STREQ(kVPulseName, module->GetDescriptor().name);
    EXPECT_EQ(2, module->GetInputs());
    const auto entries = [this] {
        int n = 0;
        for (uint32_t t = 0; t < e->dwEffectTypeCount && t < uint32_t(kEffectTypes); ++t)
            n += e->EffectTypes[t].dwTypeId == kVPulseUniqueId ? 1 : 0;
        return n;
    };
    ASSERT_EQ(typesBefore, e->dwEffectTypeCount);
    ASSERT_GT(typesBefore, 0u);
    EXPECT_EQ(kVPulseUniqueId, e->EffectTypes[typesBefore - 1].dwTypeId);
    EXPECT_EQ(1, entries());
    module.reset();
    manager.reset();
    EXPECT_EQ(typesBefore, e->dwEffectTypeCount);
    EXPECT_EQ(1, entries());
    mixer.reset();
    client.reset();
    EXPECT_EQ(typesBefore - 1, e->dwEffectTypeCount);
    EXPECT_EQ(0, entries());
}

TEST_F(CBuiltinConvolution, StripEffectGetsAnInstanceOnItsSlotsStateBlock)
{
    CEffectsPlugin* effect = module->CreateEffect(mixer->GetInputStrip(0), 0, nullptr, nullptr, 0, 0, 0);
    ASSERT_NE(nullptr, effect);
    CVPulseInterface* fx = Instance(effect);
    ASSERT_NE(nullptr, fx);
    EXPECT_EQ(1, module->GetInstanceCount());
    auto* state = static_cast<tVpEngState*>(effect->GetStateBlock());
    ASSERT_NE(nullptr, state);
    // The engine set the slot up before the instance was made.
    EXPECT_EQ(1, state->setupValid);
    EXPECT_EQ(9, state->setup.mode);
    EXPECT_EQ(2080, state->setup.strideBytes);
    // On a strip there is no instrument and so no impulse set: no microphone plays, and
    // without installed content the user is told.
    EXPECT_EQ(nullptr, fx->Instrument());
    EXPECT_EQ(0u, fx->Engine() ? fx->Engine()->PresentMics() : 0u);
    ASSERT_FALSE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_NE(std::string::npos, CMessageBoxRecorder::Boxes()[0].caption.find("No Impulse Content Found"));
    // It is open all the same, with its engine and model, and its audio passes as it is
    // until a set is loaded.
    EXPECT_TRUE(fx->IsOpen());
    ASSERT_NE(nullptr, fx->Engine());
    ASSERT_NE(nullptr, fx->Model());
    EXPECT_EQ(0, state->ready.load());
    std::vector<float> bus(2 * 520);
    for (size_t i = 0; i < bus.size(); ++i)
        bus[i] = float(i % 97) / 97.0f - 0.5f;
    const std::vector<float> dry = bus;
    VPulseTableProcess(nullptr, state, bus.data(), nullptr, 32);
    EXPECT_EQ(dry, bus);
    // A set loaded later through the model's engine plays.
    CTempDir dir;
    const std::string set = WriteRoomSet(dir, "hall.iis", {8192, 8192});
    ASSERT_EQ(0, fx->Model()->Engine()->LoadImpulseSetFile(set.c_str()));
    EXPECT_EQ(1, state->ready.load());
    EXPECT_EQ(0x3u, fx->Engine()->PresentMics());
    EXPECT_TRUE(fx->Engine()->MicLoaded(0));
    EXPECT_TRUE(fx->Engine()->MicLoaded(1));
    Destroy(effect);
    EXPECT_EQ(0, module->GetInstanceCount());
}

TEST_F(CBuiltinConvolution, InstrumentEffectOpensWithTheInstrumentsSetAndTalksToItsHost)
{
    CTempDir dir;
    const std::string path = dir.File("Kit.vxa");
    InstrEffectEntry entry;
    std::vector<float> rooms[2];
    SetLoadRequirementsProvider(FormulaLoadRequirements, nullptr);
    WriteInstrumentWithSet(path, entry, rooms);
    SetLoadRequirementsProvider(nullptr, nullptr);
    ASSERT_TRUE(client->GetPort(0)->LoadOrAssign(path.c_str(), 0, 0, 0, 255, -1, nullptr));
    CLXInstrument* instrument = client->GetInstrumentList()->FindByGuid(golden::kInstrumentGuid);
    ASSERT_NE(nullptr, instrument);

    CEffectsPlugin* effect = module->CreateEffect(nullptr, 0, instrument, &entry, 0, 3, 0);
    ASSERT_NE(nullptr, effect);
    CVPulseInterface* fx = Instance(effect);
    ASSERT_NE(nullptr, fx);
    EXPECT_TRUE(fx->IsOpen());
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_EQ(instrument, fx->Instrument());
    EXPECT_TRUE(fx->Engine()->MicLoaded(0));
    EXPECT_TRUE(fx->Engine()->MicLoaded(1));
    // The host effect is named after the entry, and the engine reaches its MIDI channel
    // and its bypass.
    EXPECT_STREQ("Room Effect", effect->GetName());
    // It shows the instrument it serves once it has listed it.
    EXPECT_STREQ("No Instruments are Loaded", fx->Engine()->DisplayText());
    const tVpInstrumentEntry* list = nullptr;
    ASSERT_EQ(1, fx->Engine()->GetInstrumentList(&list));
    EXPECT_STREQ(instrument->GetName(), list[0].name);
    EXPECT_EQ(path, list[0].path);
    EXPECT_EQ(3, list[0].channel);
    fx->Engine()->SelectDisplay(0, true);
    EXPECT_STREQ(instrument->GetName(), fx->Engine()->DisplayText());
    fx->Engine()->SelectDisplay(5, false);
    EXPECT_EQ(path, fx->Engine()->DisplayText());
    EXPECT_EQ(3u, fx->Engine()->GetPortChannel());
    fx->Engine()->SetBypass(true);
    EXPECT_EQ(1u, effect->IsBypassed(nullptr));
    effect->SetBypass(0);
    fx->Engine()->SyncBypass();
    EXPECT_FALSE(fx->Engine()->GetBypass());
    // A saved block's controller assignment reaches the engine's controller tables
    // through the host effect.
    auto* state = static_cast<tVpEngState*>(effect->GetStateBlock());
    uint8_t* record = state->params + vpparam::GroupValueOffset(kVpKindLevel, 0) - 8;
    std::vector<uint8_t> block(state->params, state->params + kVpParamBlockSize);
    const size_t at = size_t(record - state->params);
    block[at + 1] |= 0x80;
    block[at + 3] = 7;
    ASSERT_EQ(0, fx->Engine()->ApplyControllerBlock(block.data(), kVpParamBlockSize, 0x0003, false));
    EXPECT_EQ(3, record[2]);
    EXPECT_EQ(1u, effect->IsParameterBound(record));
    block[at + 1] &= 0x7F;
    ASSERT_EQ(0, fx->Engine()->ApplyControllerBlock(block.data(), kVpParamBlockSize, -1, false));
    EXPECT_EQ(0u, effect->IsParameterBound(record));
    Destroy(effect);
}

} // namespace
