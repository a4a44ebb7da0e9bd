// The convolution effect as the plug-in manager's built-in effect: the manager's module
// registers it in the engine's effect-type table and takes it out again, inserted
// effects get instances on their slots' state blocks, and an effect inserted on an
// instrument opens with the instrument's impulse set and names itself after the entry;
// the effect reads the mixer strips around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/dsp/BusRoutines.h"
#include "engine/core/base/EngineControlInserts.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/voice/VoiceMixer.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/FxInstance.h"
#include "engine/services/fxhost/FxPluginManager.h"
#include "engine/services/fxhost/FxPluginModule.h"
#include "engine/services/mixer/InputSource.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/ports/MPort.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/fxhost/VPulseRegistration.h"
#include "engine/services/access/XSEngine.h"
#include "fx/convolution/engine/VPulseInterface.h"
#include "fx/convolution/engine/VpEngTables.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "tests/fx/convolution/engine/EngineTestSignals.h"
#include "tests/engine/services/EngineFixture.h"
#include "tests/fx/convolution/InstrumentWithSet.h"
#include "tests/fx/convolution/files/RoomSets.h"
#include "tests/instfile/LoadReqByFormula.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"
#include "utils/Settings.h"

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
        return static_cast<CVPulseInterface*>(
            static_cast<CQFXInterface*>(effect->GetInstance()->GetObject()));
    }
    // Writes an instrument whose effect entry carries an impulse set of the convolution
    // effect and loads it on MIDI channel `channel` of port 0 (the client's own mixer
    // inserts the effect the entry names); null when it did not load.
    CLXInstrument* LoadInstrument(const std::string& path, int channel, InstrEffectEntry& entry)
    {
        std::vector<float> rooms[2];
        return LoadInstrument(path, channel, entry, rooms);
    }
    CLXInstrument* LoadInstrument(const std::string& path, int channel, InstrEffectEntry& entry,
                                  std::vector<float> (&rooms)[2])
    {
        WriteInstrument(path, entry, rooms, kVPulseUniqueId);
        if (!client->GetPort(0)->LoadOrAssign(path.c_str(), 0, channel, 0, 255, -1, nullptr))
            return nullptr;
        return client->GetInstrumentList()->FindByGuid(golden::kInstrumentGuid);
    }
    // Writes the instrument file of WriteInstrumentWithSet with the loading requirements
    // the instrument-file tests give.
    static void WriteInstrument(const std::string& path, InstrEffectEntry& entry,
                                std::vector<float> (&rooms)[2], uint32_t candidate)
    {
        SetLoadRequirementsProvider(FormulaLoadRequirements, nullptr);
        WriteInstrumentWithSet(path, entry, rooms, candidate);
        SetLoadRequirementsProvider(nullptr, nullptr);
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
    CLXInstrument* instrument = LoadInstrument(path, 0, entry);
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

// What a location query wrote: the answer and every out.
struct tLocation
{
    int32_t answer = -7;
    int mode = -7;
    float position[2] = {-7, -7};
    float level[2] = {-7, -7};
    int channel[2] = {-7, -7};
    int cls = -7;
};

tLocation QueryLocation(CVpEngDataIO* engine, int kind, int index)
{
    tLocation l;
    l.answer = engine->GetLocationMix(kind, index, &l.mode, &l.position[0], &l.level[0], &l.position[1],
                                      &l.level[1], &l.channel[0], &l.channel[1], &l.cls);
    return l;
}

void ExpectLocation(const tLocation& got, int32_t answer, int mode, std::initializer_list<float> values,
                    std::initializer_list<int> channels, int cls, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(answer, got.answer);
    EXPECT_EQ(mode, got.mode);
    const float* v = values.begin();
    EXPECT_NEAR(v[0], got.position[0], 1e-3);
    EXPECT_NEAR(v[1], got.level[0], 1e-3);
    EXPECT_NEAR(v[2], got.position[1], 1e-3);
    EXPECT_NEAR(v[3], got.level[1], 1e-3);
    EXPECT_EQ(channels.begin()[0], got.channel[0]);
    EXPECT_EQ(channels.begin()[1], got.channel[1]);
    EXPECT_EQ(cls, got.cls);
}

float Pct(int value)
{
    return value < 8191 ? float(value) / 16383.0f * 100.0f : float(value + 1) / 16384.0f * 100.0f;
}

TEST_F(CBuiltinConvolution, LocationMixReadsTheStripsAroundTheEffect)
{
    CInputChannel* left = mixer->GetInputStrip(0);
    CInputChannel* right = mixer->GetInputStrip(1);
    ASSERT_NE(nullptr, left);
    ASSERT_NE(nullptr, right);
    CEffectsPlugin* effect = module->CreateEffect(left, 0, nullptr, nullptr, 0, 0, 0);
    ASSERT_NE(nullptr, effect);
    CVpEngDataIO* engine = Instance(effect)->Engine();
    ASSERT_NE(nullptr, engine);

    // Pairs start linked: their faders and pans would follow each other.
    for (int n : {0, 4})
        mixer->GetInputStrip(n)->SetLinked(false);
    mixer->GetHwOutput(2)->SetLinked(false);
    left->SetGain(12000);
    right->SetGain(8191);
    left->GetStripRecord()->Pan.dwValue = 4000;
    right->GetStripRecord()->Pan.dwValue = 16383;
    left->SetOutputRouting(3);
    ASSERT_EQ(3, left->GetOutputRouting());
    left->SetChannelMode(2);
    // Unlinked, the pair plays no linked pan mode.
    ExpectLocation(QueryLocation(engine, 1, 0), kVpStripKindInput, 0, {Pct(4000), Pct(12000), 100, 50},
                   {3, 2}, 3, "own strip, unlinked");
    left->SetLinked(true);
    ASSERT_TRUE(left->IsLinked());
    const int pans[2] = {left->GetPanValue(), right->GetPanValue()};
    const int gains[2] = {left->GetGain(), right->GetGain()};
    ExpectLocation(QueryLocation(engine, 1, 0), kVpStripKindInput, 2,
                   {Pct(pans[0]), Pct(gains[0]), Pct(pans[1]), Pct(gains[1])}, {3, 2}, 3,
                   "own strip, linked");

    // A strip taking a hardware input answers the input's channels.
    CInputSource source(mixer.get(), kInputSourceHardware, 0);
    source.SetHardwareInput(4, 4, false);
    left->SetInputSource(&source);
    ExpectLocation(QueryLocation(engine, 1, 0), kVpStripKindInput, 2,
                   {Pct(pans[0]), Pct(gains[0]), Pct(pans[1]), Pct(gains[1])}, {4, 5}, 2, "hardware input");
    left->SetInputSource(nullptr);

    // Another strip of the same kind, by its index.
    CInputChannel* five = mixer->GetInputStrip(5);
    five->SetGain(16383);
    five->GetStripRecord()->Pan.dwValue = 0;
    five->SetOutputRouting(6);
    mixer->GetInputStrip(4)->SetGain(0);
    mixer->GetInputStrip(4)->GetStripRecord()->Pan.dwValue = 8191;
    ExpectLocation(QueryLocation(engine, 1, 5), kVpStripKindInput, 0, {0, 100, 50, 0}, {6, 7}, 3, "strip 5");
    // Linked again, the pair shows its pan-link mode and the mixer's linked pan reading.
    five->SetLinked(true);
    five->SetChannelMode(2);
    ExpectLocation(QueryLocation(engine, 1, 5), kVpStripKindInput, 2,
                   {Pct(five->GetPanValue()), 100, Pct(mixer->GetInputStrip(4)->GetPanValue()), 100}, {6, 7},
                   3, "strip 5, linked");

    // The mixer's input strip by number; a negative number reads as nothing.
    ExpectLocation(QueryLocation(engine, 2, 5), kVpStripKindInput, 2,
                   {Pct(five->GetPanValue()), 100, Pct(mixer->GetInputStrip(4)->GetPanValue()), 100}, {6, 7},
                   3, "mixer strip 5");
    ExpectLocation(QueryLocation(engine, 2, -1), kVpStripKindInput, -1, {0, 0, 0, 0}, {-1, -1}, -1,
                   "no strip");
    ExpectLocation(QueryLocation(engine, 2, kMixInputStrips), kVpStripKindInput, -1, {0, 0, 0, 0}, {-1, -1},
                   -1, "past the strips");

    // A hardware output pair: sides by the device channel, the outputs' levels.
    CHwOutChannel* output = mixer->GetHwOutput(2);
    ASSERT_NE(nullptr, output);
    output->SetLevel(16383);
    mixer->GetHwOutput(3)->SetLevel(4096);
    output->GetHwOutputRecord()->bDeviceChannel = 5;
    ExpectLocation(QueryLocation(engine, 3, 2), kVpStripKindInput, 0, {100, 100, 0, Pct(4096)}, {2, 3}, 4,
                   "output 2, odd device channel");
    output->GetHwOutputRecord()->bDeviceChannel = 4;
    ExpectLocation(QueryLocation(engine, 3, 2), kVpStripKindInput, 0, {0, 100, 100, Pct(4096)}, {2, 3}, 4,
                   "output 2, even device channel");
    ExpectLocation(QueryLocation(engine, 4, 9), kVpStripKindInput, -1, {50, 100, 50, 100}, {-1, -1}, -1,
                   "kind 4");

    // Another kind answers -1 and writes nothing.
    for (int kind : {0, 5, -1})
        ExpectLocation(QueryLocation(engine, kind, 0), -1, -7, {-7, -7, -7, -7}, {-7, -7}, -7, "bad kind");
    // Every out may be null.
    EXPECT_EQ(kVpStripKindInput, engine->GetLocationMix(1, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                        nullptr, nullptr, nullptr));
    Destroy(effect);
}

TEST_F(CBuiltinConvolution, LocationMixOfAnAuxBusAnswersItsSendLevels)
{
    CAuxBus* bus = mixer->GetAuxBus(0);
    ASSERT_NE(nullptr, bus);
    CEffectsPlugin* effect = module->CreateEffect(bus, 0, nullptr, nullptr, 0, 0, 0);
    ASSERT_NE(nullptr, effect);
    bus->SetLinked(false);
    bus->SetLevel(false, 8191);
    bus->SetLevel(true, 16383);
    ExpectLocation(QueryLocation(Instance(effect)->Engine(), 1, 0), kVpStripKindAux, -1, {50, 50, 50, 100},
                   {bus->GetOutputRouting(), bus->GetOutputRouting() ^ 1}, 3, "aux bus");
    Destroy(effect);
}

TEST_F(CBuiltinConvolution, LocationMixOnAnInstrumentReadsTheStripTheEngineGaveIt)
{
    CTempDir dir;
    const std::string path = dir.File("Kit.vxa");
    InstrEffectEntry entry;
    CLXInstrument* instrument = LoadInstrument(path, 0, entry);
    ASSERT_NE(nullptr, instrument);
    CEffectsPlugin* effect = module->CreateEffect(nullptr, 0, instrument, &entry, 0, 0, 0);
    ASSERT_NE(nullptr, effect);
    CVpEngDataIO* engine = Instance(effect)->Engine();
    // The engine put the instrument's effect on an effect-insert strip: its kind word
    // and where it plays to, with no mix values of an input strip.
    CMixerStrip* strip = effect->GetStrip();
    ASSERT_NE(nullptr, strip);
    ASSERT_EQ(uint32_t(kVpStripKindInsert), strip->GetKind());
    const int pair = strip->GetOutputRouting();
    ExpectLocation(QueryLocation(engine, 1, 0), kVpStripKindInsert, -1, {50, 100, 50, 100}, {pair, pair ^ 1},
                   3, "instrument's insert strip");
    // The mixer's input strips are still there to read.
    mixer->GetInputStrip(2)->SetLinked(false);
    mixer->GetInputStrip(2)->SetGain(8191);
    ExpectLocation(
        QueryLocation(engine, 2, 2), kVpStripKindInput, 0,
        {Pct(mixer->GetInputStrip(2)->GetPanValue()), 50, Pct(mixer->GetInputStrip(3)->GetPanValue()),
         Pct(mixer->GetInputStrip(3)->GetGain())},
        {mixer->GetInputStrip(2)->GetOutputRouting(), mixer->GetInputStrip(2)->GetOutputRouting() ^ 1}, 3,
        "mixer strip 2");
    Destroy(effect);
}

TEST_F(CBuiltinConvolution, StripEffectListsTheInstrumentsPlayingIntoItsStrip)
{
    CTempDir dir;
    const std::string path = dir.File("Kit.vxa");
    InstrEffectEntry entry;
    CLXInstrument* instrument = LoadInstrument(path, 2, entry);
    ASSERT_NE(nullptr, instrument);
    // The same instrument on a second channel, moved to the first channel's strip pair.
    ASSERT_TRUE(client->GetPort(0)->LoadOrAssign(path.c_str(), 0, 5, 0, 255, -1, nullptr));
    uint32_t insert = 0;
    const uint32_t pair = mixer->GetChannelStripPair(0, 2, &insert);
    ASSERT_EQ(1, mixer->SetChannelStripPair(0, 5, insert != 0, pair));
    CMixerStrip* strip = insert != 0 ? static_cast<CMixerStrip*>(mixer->GetFxInsertStrip(int(2 * pair)))
                                     : static_cast<CMixerStrip*>(mixer->GetInputStrip(int(2 * pair)));
    ASSERT_NE(nullptr, strip);
    CEffectsPlugin* effect = module->CreateEffect(strip, 0, nullptr, nullptr, 0, 0, 0);
    ASSERT_NE(nullptr, effect);
    CVpEngDataIO* engine = Instance(effect)->Engine();
    const tVpInstrumentEntry* list = nullptr;
    ASSERT_EQ(2, engine->GetInstrumentList(&list));
    for (int n = 0; n < 2; ++n) {
        EXPECT_STREQ(instrument->GetName(), list[n].name) << n;
        EXPECT_EQ(path, list[n].path) << n;
    }
    EXPECT_EQ(2, list[0].channel);
    EXPECT_EQ(5, list[1].channel);
    engine->SelectDisplay(1, false);
    EXPECT_EQ(path, engine->DisplayText());

    // An effect on a strip no channel plays into serves nothing.
    CInputChannel* other = mixer->GetInputStrip(int(2 * pair + 2) % kMixFxInsertStrips);
    CEffectsPlugin* idle = module->CreateEffect(other, 0, nullptr, nullptr, 0, 0, 0);
    ASSERT_NE(nullptr, idle);
    EXPECT_EQ(0, Instance(idle)->Engine()->GetInstrumentList(&list));
    Instance(idle)->Engine()->SelectDisplay(0, true);
    EXPECT_STREQ("No Instruments are Loaded", Instance(idle)->Engine()->DisplayText());
    Destroy(idle);
    Destroy(effect);
}

// Loading an instrument whose file names the convolution effect in its effect table
// inserts the effect on the instrument through the client's own mixer: on an
// effect-insert pair of its own, opened with the instrument's set. Another channel the
// instrument is put on plays through the same pair.
TEST_F(CBuiltinConvolution, InstrumentFileEffectIsInsertedWhenTheInstrumentLoads)
{
    CMixer* own = client->GetMixerIfMade();
    ASSERT_NE(nullptr, own);
    ASSERT_NE(nullptr, own->GetPluginManager());
    ASSERT_NE(nullptr, own->GetPluginManager()->FindModuleByTypeId(kVPulseUniqueId, kFxListLibraries));
    CTempDir dir;
    const std::string path = dir.File("Kit.vxa");
    InstrEffectEntry entry;
    // The channel's input strips play to output pair 2.
    const uint32_t before = own->GetChannelStripPair(0, 3, nullptr);
    own->GetInputStrip(int(2 * before))->SetOutputRouting(2);
    ASSERT_EQ(2, own->GetInputStrip(int(2 * before))->GetOutputRouting());
    CLXInstrument* instrument = LoadInstrument(path, 3, entry);
    ASSERT_NE(nullptr, instrument);
    EXPECT_EQ(0, client->GetPort(0)->GetLastResult());
    EXPECT_TRUE(instrument->HasEffects());
    ASSERT_EQ(1, instrument->CountEffects(-1, -1));
    CEffectsPlugin* effect = instrument->FindFirstEffect(-1, -1);
    ASSERT_NE(nullptr, effect);
    EXPECT_EQ(kVPulseUniqueId, effect->GetTypeId());
    EXPECT_EQ(3u, effect->GetChannel());
    EXPECT_STREQ("Room Effect", effect->GetName());
    CVPulseInterface* fx = Instance(effect);
    ASSERT_NE(nullptr, fx);
    EXPECT_TRUE(fx->IsOpen());
    EXPECT_TRUE(fx->Engine()->MicLoaded(0));
    EXPECT_TRUE(fx->Engine()->MicLoaded(1));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    // The channel took a free effect-insert pair, which the effect sits on.
    uint32_t insert = 0;
    const uint32_t pair = own->GetChannelStripPair(0, 3, &insert);
    EXPECT_EQ(1u, insert);
    EXPECT_NE(0u, client->GetPort(0)->GetChannelFlags(3) & kChannelInsertPair);
    ASSERT_NE(nullptr, effect->GetStrip());
    EXPECT_EQ(uint32_t(kMixStripFxInsert), effect->GetStrip()->GetKind());
    EXPECT_EQ(int(2 * pair), effect->GetStrip()->GetIndex());
    // Both strips of the pair play to where the channel's input strips played.
    EXPECT_EQ(2, own->GetFxInsertStrip(int(2 * pair))->GetOutputRouting());
    EXPECT_EQ(2, own->GetFxInsertStrip(int(2 * pair + 1))->GetOutputRouting());

    // The instrument put on another channel plays through the pair that carries its
    // effect; no second effect is made.
    ASSERT_EQ(1, client->GetPort(0)->AssignInstrument(instrument, 6, -1));
    uint32_t otherInsert = 0;
    EXPECT_EQ(pair, own->GetChannelStripPair(0, 6, &otherInsert));
    EXPECT_EQ(1u, otherInsert);
    EXPECT_EQ(1, instrument->CountEffects(-1, -1));
}

// The effect that comes with an instrument plays the preset the instrument keeps with its
// set, not only the set's impulses.
TEST_F(CBuiltinConvolution, InstrumentFileEffectPlaysThePresetTheInstrumentKeeps)
{
    CTempDir dir;
    const std::string path = dir.File("Kit.vxa");
    InstrEffectEntry entry;
    std::vector<float> rooms[2];
    SetLoadRequirementsProvider(FormulaLoadRequirements, nullptr);
    WriteInstrumentWithSet(path, entry, rooms, kVPulseUniqueId,
                           [](VPulsePresetRecord& preset) { preset.width = 40; });
    SetLoadRequirementsProvider(nullptr, nullptr);
    ASSERT_TRUE(client->GetPort(0)->LoadOrAssign(path.c_str(), 0, 3, 0, 255, -1, nullptr));
    CLXInstrument* instrument = client->GetInstrumentList()->FindByGuid(golden::kInstrumentGuid);
    ASSERT_NE(nullptr, instrument);
    CEffectsPlugin* effect = instrument->FindFirstEffect(-1, -1);
    ASSERT_NE(nullptr, effect);
    CVPulseInterface* fx = Instance(effect);
    ASSERT_NE(nullptr, fx);
    EXPECT_EQ(40, fx->Engine()->GetStereoWidth());
    EXPECT_TRUE(fx->Engine()->MicLoaded(0));
    EXPECT_TRUE(fx->Engine()->MicLoaded(1));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

// An effect entry none of whose candidates is installed, or that names none, gives
// the load the missing-effect result; the instrument itself is loaded.
TEST_F(CBuiltinConvolution, InstrumentFileEffectThatIsNotInstalledIsReported)
{
    for (uint32_t candidate : {0x7777u, 0u}) {
        CTempDir dir;
        const std::string path = dir.File("Kit.vxa");
        InstrEffectEntry entry;
        std::vector<float> rooms[2];
        WriteInstrument(path, entry, rooms, candidate);
        EXPECT_FALSE(client->GetPort(0)->LoadOrAssign(path.c_str(), 0, 1, 0, 255, -1, nullptr)) << candidate;
        EXPECT_EQ(kLoadMissingEffect, client->GetPort(0)->GetLastResult()) << candidate;
        CLXInstrument* instrument = client->GetInstrumentList()->FindByGuid(golden::kInstrumentGuid);
        ASSERT_NE(nullptr, instrument) << candidate;
        EXPECT_EQ(0, instrument->CountEffects(-1, -1)) << candidate;
        EXPECT_TRUE(client->GetInstrumentList()->UnloadInstrument(instrument)) << candidate;
    }
}

// A click on the strip pair the loaded instrument's channel plays into comes out of the
// output as the instrument's room through the effect the load inserted: the bypassed
// render gives what the pair passes, and with the effect on every sample of the whole
// response is that, convolved with the room (faded and at the engine's rate), after the
// effect's latency.
TEST_F(CBuiltinConvolution, ClickOnTheInstrumentsPairIsHeardThroughTheLoadedEffect)
{
    constexpr double kFixedOne = 268435456.0; // 1.0 in a strip bus
    constexpr uint32_t kClickAt = 64 * kBlockSamples + 9;
    // The exact convolution: the user's processing mode is the full-rate one.
    ASSERT_TRUE(WriteSettingString(SettingId::ModePureTurbo, "Pure"));
    CTempDir dir;
    const std::string path = dir.File("Kit.vxa");
    InstrEffectEntry entry;
    std::vector<float> rooms[2];
    CLXInstrument* instrument = LoadInstrument(path, 0, entry, rooms);
    ASSERT_NE(nullptr, instrument);
    CEffectsPlugin* effect = instrument->FindFirstEffect(-1, -1);
    ASSERT_NE(nullptr, effect);
    ASSERT_NE(nullptr, effect->GetStrip());
    const uint32_t strip = uint32_t(kMixFxInsertBase + effect->GetStrip()->GetIndex());
    const auto* state = static_cast<const tVpEngState*>(effect->GetStateBlock());
    const int rate = state->setup.sampleRate;
    CVoiceMixer* vm = e->pVoiceMixer;
    ASSERT_NE(nullptr, vm);
    e->wEngineFlags |= kEngineFlagNoDither;
    for (uint32_t s : {strip, strip + 1})
        e->Strips[s].Fader.dwValue = 15000;
    for (uint32_t o : {0u, 1u})
        e->HwOutputs[o].Fader.dwValue = 15000;
    const int latency = VpPartitioningFor(kInstrumentRoomLength).c / 8 - kVpBlock;
    const uint32_t blocks = (kClickAt + uint32_t(2 * kInstrumentRoomLength + latency)) / kBlockSamples;
    const auto render = [&]() {
        std::vector<float> out;
        for (uint32_t k = 0; k < blocks; ++k) {
            vm->BeginBlock();
            const uint32_t p = vm->dwRingPos;
            auto* l = reinterpret_cast<int32_t*>(vm->StripBus(strip) + p);
            auto* r = reinterpret_cast<int32_t*>(vm->StripBus(strip + 1) + p);
            for (uint32_t i = 0; i < kBlockSamples; ++i) {
                l[i] = k * kBlockSamples + i == kClickAt ? int32_t(0.5 * kFixedOne) : 0;
                r[i] = 0;
            }
            e->Strips[strip].bActive = e->Strips[strip + 1].bActive = 1;
            const uint32_t at = (vm->dwPosAccum >> 19) & kBusRingMask;
            vm->EndBlock(0);
            const auto* left = reinterpret_cast<const float*>(vm->OutBus(0) + at);
            out.insert(out.end(), left, left + kBlockSamples);
        }
        return out;
    };
    effect->SetBypass(1);
    ASSERT_EQ(1, vm->Reset(0));
    const std::vector<float> dry = render();
    double dryPeak = 0;
    for (float v : dry)
        dryPeak = std::max(dryPeak, std::fabs(double(v)));
    ASSERT_GT(dryPeak, 0.05);
    effect->SetBypass(0);
    ASSERT_EQ(1, vm->Reset(0));
    const std::vector<float> wet = render();

    const std::vector<float> h = PlayedRoom(rooms[0], rate);
    const double gain = double(VpLevelGain(97)) * double(VpLevelGain(97));
    const std::vector<double> want = DirectConvolution(dry, h, latency, gain, wet.size());
    double peak = 0, worst = 0;
    for (size_t n = 0; n < wet.size(); ++n) {
        peak = std::max(peak, std::fabs(want[n]));
        worst = std::max(worst, std::fabs(double(wet[n]) - want[n]));
    }
    EXPECT_GT(peak, 0.01);
    EXPECT_LT(worst, 1e-4 * peak);
}

// Without effect-insert strips the effect goes on the instrument where its channel
// plays; another channel playing into the same strip pair needs no second effect, one
// playing into another pair gets its own.
TEST_F(CBuiltinConvolution, InstrumentFileEffectWithoutInsertStripsFollowsTheStripPairs)
{
    e->dwHostOptions &= ~kHostOptStart400;
    CMixer* own = client->GetMixerIfMade();
    ASSERT_NE(nullptr, own);
    CTempDir dir;
    const std::string path = dir.File("Kit.vxa");
    InstrEffectEntry entry;
    CLXInstrument* instrument = LoadInstrument(path, 0, entry);
    ASSERT_NE(nullptr, instrument);
    ASSERT_EQ(1, instrument->CountEffects(-1, -1));
    EXPECT_EQ(0u, client->GetPort(0)->GetChannelFlags(0) & kChannelInsertPair);
    CEffectsPlugin* first = instrument->FindFirstEffect(-1, -1);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(0u, first->GetKey3());
    EXPECT_TRUE(Instance(first)->IsOpen());

    uint32_t insert = 0;
    const uint32_t pair = own->GetChannelStripPair(0, 0, &insert);
    ASSERT_EQ(1, own->SetChannelStripPair(0, 4, insert != 0, pair));
    ASSERT_EQ(1, client->GetPort(0)->AssignInstrument(instrument, 4, -1));
    EXPECT_EQ(1, instrument->CountEffects(-1, -1));
    ASSERT_EQ(1, own->SetChannelStripPair(0, 7, insert != 0, pair + 1));
    ASSERT_EQ(1, client->GetPort(0)->AssignInstrument(instrument, 7, -1));
    EXPECT_EQ(2, instrument->CountEffects(-1, -1));
    EXPECT_EQ(1, instrument->CountEffects(0, 7));
}

// Every effect-insert pair already carries effects: the user is told, and the effect
// still goes on the instrument.
TEST_F(CBuiltinConvolution, InstrumentFileEffectWhenNoInsertPairIsFreeIsTold)
{
    CMixer* own = client->GetMixerIfMade();
    ASSERT_NE(nullptr, own);
    CFxPluginManager* host = own->GetPluginManager();
    CFxPluginModule* builtIn = host->FindModuleByTypeId(kVPulseUniqueId, kFxListLibraries);
    ASSERT_NE(nullptr, builtIn);
    for (int p = 0; p < kMixFxInsertStrips / 2; ++p)
        ASSERT_NE(nullptr, own->GetFxInsertStrip(2 * p)->InsertEffect(builtIn, 0)) << p;
    CMessageBoxRecorder::Reset();
    CTempDir dir;
    const std::string path = dir.File("Kit.vxa");
    InstrEffectEntry entry;
    CLXInstrument* instrument = LoadInstrument(path, 2, entry);
    ASSERT_NE(nullptr, instrument);
    bool told = false;
    for (const auto& box : CMessageBoxRecorder::Boxes())
        told = told ||
               box.text == "We have run out of valid FX insert channel, please free up some instruments.";
    EXPECT_TRUE(told);
    EXPECT_EQ(0u, client->GetPort(0)->GetChannelFlags(2) & kChannelInsertPair);
    EXPECT_EQ(1, instrument->CountEffects(-1, -1));
}

// A whole file loaded at once: its first instrument brings its effects.
TEST_F(CBuiltinConvolution, WholeInstrumentFileBringsTheFirstInstrumentsEffects)
{
    CTempDir dir;
    const std::string path = dir.File("Kit.vxa");
    InstrEffectEntry entry;
    std::vector<float> rooms[2];
    WriteInstrument(path, entry, rooms, kVPulseUniqueId);
    ASSERT_TRUE(client->GetPort(0)->LoadOrAssign(path.c_str(), 0, 1, -1, 255, -1, nullptr));
    CLXInstrument* instrument = client->GetInstrumentList()->FindByGuid(golden::kInstrumentGuid);
    ASSERT_NE(nullptr, instrument);
    ASSERT_EQ(1, instrument->CountEffects(-1, -1));
    EXPECT_EQ(kVPulseUniqueId, instrument->FindFirstEffect(-1, -1)->GetTypeId());
}

} // namespace
