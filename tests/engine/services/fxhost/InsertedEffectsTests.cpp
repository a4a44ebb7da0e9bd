// Effects inserted through the plug-in manager of a mixer whose engine runs hosted VST
// effects (an engine not started by the plug-in): the test gain plug-in on the effects
// thread, fed by the engine's render through an effect ring, heard on the output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/base/EngineControlInserts.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/base/EngineRecords.h"
#include "engine/core/voice/VoiceMixer.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/FxHostCallbacks.h"
#include "engine/services/fxhost/FxPluginManager.h"
#include "engine/services/fxhost/FxPluginModule.h"
#include "engine/services/access/HostPortTable.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/ports/MPort.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/mixer/MixerState.h"
#include "engine/services/mixer/MixerStrip.h"
#include "engine/services/fxhost/VstFxThread.h"
#include "engine/services/access/XSEngine.h"
#include "utils/Settings.h"
#include "tests/engine/services/EngineFixture.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace {

constexpr double kFixedOne = 268435456.0; // 1.0 in a strip bus while voices add
constexpr uint32_t kRingLatency = 768;    // samples: three 256-frame blocks of the ring
constexpr uint32_t kBlocks = 160;         // 5120 samples, well past the ring's latency

class CInsertedEffectsTest : public CStartedEngineTest
{
protected:
    // The golden instrument loaded from a file in `dir` on port 0, channel 0.
    void LoadGoldenOnChannelZero(const CTempDir& dir, CLXInstrument** instrument)
    {
        const std::string path = dir.File("golden.vxa");
        ASSERT_TRUE(WriteBytesToFile(path, BuildGoldenInstrumentFile()));
        CMPort* port = client->GetPort(0);
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(port->LoadOrAssign(path.c_str(), 0, 0, 0, 255, -1, nullptr));
        *instrument = port->GetChannelInstrument(0);
        ASSERT_NE(*instrument, nullptr);
    }

    // The gain plug-in copied into a VST search folder in `dir`; the manager scans it.
    void ScanGainFolder(const CTempDir& dir)
    {
        const std::string folder = dir.File("vst");
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        ASSERT_TRUE(CopyFileA(gainPath.c_str(), (folder + "\\FakeVstGain.dll").c_str(), FALSE));
        WriteSettingString(SettingId::VSTSearchPath, folder.c_str(), "0");
        manager->ScanPlugins();
    }

    void SetUp() override
    {
        CStartedEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        // A stand-alone host's engine: hosted VST effects run on their thread.
        e->dwHostOptions &= ~kHostOptInProcess;
        e->wEngineFlags |= kEngineFlagNoDither;
        vm = e->pVoiceMixer;
        ASSERT_NE(vm, nullptr);
        client = std::make_unique<CXSEngine>(kClientPlugin, e);
        // The plug-in's client makes its mixer with effects.
        mixer = client->GetMixer();
        ASSERT_NE(mixer, nullptr);
        manager = mixer->GetPluginManager();
        ASSERT_NE(manager, nullptr);
        thread = manager->GetVstThread();
        ASSERT_NE(thread, nullptr);
        ASSERT_TRUE(thread->IsRunning());
        // The plug-in's client made its mixer in the host's mode; a stand-alone host's
        // hosted effects take the stand-alone block size and rate.
        EXPECT_EQ(thread->GetBlockSize(), 1024u);
        manager->SetRewireMode(0);
        gainPath = BinaryPath("FakeVstGain.dll");
        gain = std::make_unique<CFxPluginModule>(manager, gainPath.c_str(), kFxModuleVst, 0);
        ASSERT_EQ(gain->GetStatus(), 0);
        for (uint32_t s = 0; s < 2; ++s) {
            e->Strips[s].Fader.dwValue = 15000;
            e->HwOutputs[s].Fader.dwValue = 15000;
        }
        ASSERT_EQ(1, vm->Reset(0));
        wake = CreateEventA(nullptr, TRUE, FALSE, kVstFxEventName);
    }
    void TearDown() override
    {
        if (manager)
            manager->StopCompanionModules();
        gain.reset();
        hang.reset();
        freshMixer.reset();
        client.reset();
        if (wake)
            CloseHandle(wake);
        CStartedEngineTest::TearDown();
    }

    static float Tone(uint64_t n, bool right)
    {
        const double w = 2 * M_PI * (right ? 620.0 : 440.0) / 48000.0;
        return float(std::lrint(0.5 * std::sin(w * double(n)) * kFixedOne) / kFixedOne);
    }

    // One 32-sample block of a stereo tone on the strip pair of record `toneStrip`;
    // output pair 0, left then right. The effects thread then gets to run over what
    // the engine wrote.
    std::vector<float> Block(uint64_t n)
    {
        vm->BeginBlock();
        const uint32_t p = vm->dwRingPos;
        auto* l = reinterpret_cast<int32_t*>(vm->StripBus(toneStrip) + p);
        auto* r = reinterpret_cast<int32_t*>(vm->StripBus(toneStrip + 1) + p);
        for (uint32_t i = 0; i < kBlockSamples; ++i) {
            l[i] = int32_t(std::lrint(double(Tone(n + i, false)) * kFixedOne));
            r[i] = int32_t(std::lrint(double(Tone(n + i, true)) * kFixedOne));
        }
        e->Strips[toneStrip].bActive = e->Strips[toneStrip + 1].bActive = 1;
        const uint32_t b = (vm->dwPosAccum >> 19) & kBusRingMask;
        vm->EndBlock(0);
        std::vector<float> out(2 * kBlockSamples);
        memcpy(out.data(), vm->OutBus(0) + b, kBlockSamples * 4);
        memcpy(out.data() + kBlockSamples, vm->OutBus(1) + b, kBlockSamples * 4);
        Pump();
        return out;
    }

    // Wakes the effects thread as the client's render does when a ring has a block
    // ready, and waits for that pass (bounded: a thread that never answers fails).
    void Pump()
    {
        if (!(e->dwStateFlags & kStateMixer20))
            return;
        InterlockedAnd(reinterpret_cast<volatile LONG*>(&e->dwStateFlags), LONG(~kStateMixer20));
        const uint32_t passes = thread->GetPassCount();
        SetEvent(wake);
        for (int i = 0; i < 20000 && thread->GetPassCount() == passes; ++i)
            Sleep(1);
        ASSERT_NE(thread->GetPassCount(), passes) << "the effects thread did not run";
    }

    // Left channel of each block first, then right, as two whole signals.
    struct tStereo
    {
        std::vector<float> left, right;
    };
    tStereo Render(uint32_t blocks, uint64_t from = 0)
    {
        tStereo s;
        for (uint32_t k = 0; k < blocks; ++k) {
            const std::vector<float> b = Block(from + uint64_t(k) * kBlockSamples);
            s.left.insert(s.left.end(), b.begin(), b.begin() + kBlockSamples);
            s.right.insert(s.right.end(), b.begin() + kBlockSamples, b.end());
        }
        return s;
    }

    // Every sample of `wet` is `gain` times the dry signal `delay` samples earlier: no
    // block skipped, dropped or let through unprocessed. Through a fresh ring the
    // first `delay` samples are silence; otherwise they still carry what the ring held
    // from before and are not looked at.
    static void ExpectDelayedGain(const tStereo& dry, const tStereo& wet, float gain, uint32_t delay,
                                  bool fresh)
    {
        ASSERT_EQ(dry.left.size(), wet.left.size());
        for (size_t i = fresh ? 0 : delay; i < wet.left.size(); ++i) {
            const float l = i < delay ? 0.0f : gain * dry.left[i - delay];
            const float r = i < delay ? 0.0f : gain * dry.right[i - delay];
            ASSERT_EQ(l, wet.left[i]) << i;
            ASSERT_EQ(r, wet.right[i]) << i;
        }
    }

    static float Peak(const tStereo& s)
    {
        float peak = 0.0f;
        for (const std::vector<float>* side : {&s.left, &s.right})
            for (float v : *side)
                peak = std::max(peak, std::fabs(v));
        return peak;
    }

    long Exported(const std::string& path, const char* name) const
    {
        HMODULE library = GetModuleHandleA(path.c_str());
        auto counter = library ? LibraryExport<LONG (*)()>(library, name) : nullptr;
        return counter ? counter() : -1;
    }

    CVoiceMixer* vm = nullptr;
    uint32_t toneStrip = 0;
    std::unique_ptr<CXSEngine> client;
    CMixer* mixer = nullptr;
    std::unique_ptr<CMixer> freshMixer;
    CFxPluginManager* manager = nullptr;
    CVstFxThread* thread = nullptr;
    std::unique_ptr<CFxPluginModule> gain;
    std::unique_ptr<CFxPluginModule> hang;
    std::string gainPath;
    HANDLE wake = nullptr;
};

TEST_F(CInsertedEffectsTest, GainOnInputStripZeroIsHeardOverTheWholeSignal)
{
    const tStereo dry = Render(kBlocks);
    ASSERT_GT(Peak(dry), 0.05f); // the strip pair reaches the output

    CMixerStrip* strip = mixer->GetInputStrip(0);
    EXPECT_EQ(thread->GetPriority(), THREAD_PRIORITY_IDLE);
    CEffectsPlugin* effect = strip->InsertEffect(gain.get(), 0);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(strip->GetEffect(0), effect);
    EXPECT_EQ(strip->CountEffects(), 1);
    EXPECT_EQ(manager->GetEffectCount(), 1);
    const int32_t ring = effect->GetRing();
    ASSERT_GE(ring, 0);
    const uint32_t flags = EngineCtl::GetSlotFlags(e, effect->GetEngineEffect());
    EXPECT_EQ(flags & (kSlotRingInsert | kSlotEnabled), kSlotRingInsert | kSlotEnabled);
    EXPECT_EQ(flags & 0xFFFFu, uint32_t(ring)); // the engine runs the ring it was given
    EXPECT_EQ(e->HostPorts[ring].dwFlags & (kPortEffectRing | kPortOpen), kPortEffectRing | kPortOpen);
    EXPECT_EQ(thread->GetEntryCount(), 1);
    EXPECT_EQ(thread->GetPriority(), THREAD_PRIORITY_TIME_CRITICAL);

    ExpectDelayedGain(dry, Render(kBlocks), 0.5f, kRingLatency, true);

    // A parameter change reaches the audio from the next block the thread runs.
    gain->SetParameter(effect->GetInstance(), 0, 0.125f);
    ExpectDelayedGain(dry, Render(kBlocks), 0.125f, kRingLatency, false);

    EXPECT_EQ(strip->RemoveEffect(0), 1);
    EXPECT_EQ(strip->GetEffect(0), nullptr);
    EXPECT_EQ(manager->GetEffectCount(), 0);
    EXPECT_EQ(e->HostPorts[ring].dwFlags, 0u); // the ring was given back
    EXPECT_EQ(thread->GetEntryCount(), 0);
    EXPECT_EQ(thread->GetPriority(), THREAD_PRIORITY_IDLE);
    EXPECT_EQ(gain->GetLibrary(), nullptr);
    EXPECT_EQ(strip->RemoveEffect(0), 0);
    const tStereo after = Render(kBlocks);
    EXPECT_EQ(after.left, dry.left);
    EXPECT_EQ(after.right, dry.right);
}

// Two effects of one strip share its ring and run one after the other on each block;
// a bypassed one is skipped while the other still runs.
TEST_F(CInsertedEffectsTest, EffectsOfOneStripShareTheRingInOrderAndBypassSkipsOne)
{
    const tStereo dry = Render(kBlocks);
    ASSERT_GT(Peak(dry), 0.05f);
    CMixerStrip* strip = mixer->GetInputStrip(0);
    CEffectsPlugin* first = strip->InsertEffect(gain.get(), 0);
    CEffectsPlugin* second = strip->InsertEffect(gain.get(), 2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetRing(), first->GetRing());
    EXPECT_EQ(strip->GetPrecedingEffectRing(3), first->GetRing());
    EXPECT_EQ(strip->GetPrecedingEffectRing(0), -1);
    EXPECT_EQ(thread->GetEntryCount(), 1);
    gain->SetParameter(second->GetInstance(), 0, 0.25f);
    ExpectDelayedGain(dry, Render(kBlocks), 0.125f, kRingLatency, true);

    first->SetBypass(1);
    ExpectDelayedGain(dry, Render(kBlocks), 0.25f, kRingLatency, false);

    const int32_t ring = first->GetRing();
    EXPECT_EQ(strip->RemoveEffect(0), 1);
    EXPECT_NE(e->HostPorts[ring].dwFlags, 0u); // still used by the second effect
    EXPECT_EQ(thread->GetEntryCount(), 1);
    EXPECT_EQ(strip->RemoveAllEffects(), 1);
    EXPECT_EQ(e->HostPorts[ring].dwFlags, 0u);
    EXPECT_EQ(thread->GetEntryCount(), 0);
    EXPECT_EQ(manager->GetEffectCount(), 0);
}

// The client's render wakes the effects thread whenever a ring has a block ready.
// Entering ReWire mode gives hosted effects its larger block: the thread, the effects
// and their rings take it (a ring of the new size, reopened empty), and the signal
// goes on through the effect at the longer latency.
TEST_F(CInsertedEffectsTest, RewireModeResizesTheRingsAndTheBlock)
{
    const tStereo dry = Render(kBlocks);
    ASSERT_GT(Peak(dry), 0.05f);
    CEffectsPlugin* effect = mixer->GetInputStrip(0)->InsertEffect(gain.get(), 0);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(thread->GetBlockSize(), 256u);
    // The client tells its mixer, which tells the manager.
    client->SetRewireMode(1);
    EXPECT_EQ(thread->GetBlockSize(), 1024u);
    const tHostPortRecord& port = e->HostPorts[effect->GetRing()];
    EXPECT_EQ(port.dwRingMask, 1024u * 16 - 1);
    EXPECT_EQ(port.dwLatency, 1024u);
    EXPECT_EQ(port.dwFlags & kPortOpen, kPortOpen);
    ExpectDelayedGain(dry, Render(kBlocks), 0.5f, 3 * 1024, true);
    // Asked again with nothing changed, nothing is reopened.
    manager->SetRewireMode(1);
    EXPECT_EQ(port.dwLatency, 1024u);
}

TEST_F(CInsertedEffectsTest, TheRenderWakesTheEffectsThread)
{
    CEffectsPlugin* effect = mixer->GetInputStrip(0)->InsertEffect(gain.get(), 0);
    ASSERT_NE(effect, nullptr);
    const uint32_t passes = thread->GetPassCount();
    const long calls = Exported(gainPath, "FakeVstProcessCalls");
    // Renders of 128 samples, until the thread, woken by nothing but the render, has
    // run a block (bounded; how far it keeps pace is not looked at). Renders before
    // the thread asked to be woken leave the ring's flag for the first one after.
    for (int n = 0; n < 20000 && Exported(gainPath, "FakeVstProcessCalls") == calls; ++n) {
        client->Render(128);
        Sleep(1);
    }
    EXPECT_GT(Exported(gainPath, "FakeVstProcessCalls"), calls);
    // The pass that ran it ends and is counted.
    for (int i = 0; i < 20000 && thread->GetPassCount() == passes; ++i)
        Sleep(1);
    EXPECT_GT(thread->GetPassCount(), passes);
}

// A plug-in that never returns from its processing cannot hang the host: removing
// it and stopping the thread both give up after the wait limit, drop the effect and
// leave the hung call alone.
TEST_F(CInsertedEffectsTest, PluginHungInProcessingDoesNotHangRemovalOrStop)
{
    const std::string path = BinaryPath("FakeVstHangProcess.dll");
    hang = std::make_unique<CFxPluginModule>(manager, path.c_str(), kFxModuleVst, 0);
    ASSERT_EQ(hang->GetStatus(), 0);
    thread->SetWaitLimit(200);
    CMixerStrip* strip = mixer->GetInputStrip(0);
    CEffectsPlugin* effect = strip->InsertEffect(hang.get(), 0);
    ASSERT_NE(effect, nullptr);
    const int32_t ring = effect->GetRing();
    for (int k = 0; k < 40 && Exported(path, "FakeVstProcessCalls") <= 0; ++k) {
        vm->BeginBlock();
        vm->EndBlock(0);
        if (e->dwStateFlags & kStateMixer20)
            SetEvent(wake);
        Sleep(5);
    }
    for (int i = 0; i < 20000 && Exported(path, "FakeVstProcessCalls") <= 0; ++i)
        Sleep(1);
    ASSERT_EQ(Exported(path, "FakeVstProcessCalls"), 1); // the thread is inside the plug-in

    EXPECT_EQ(strip->RemoveEffect(0), 1);
    EXPECT_TRUE(thread->IsAbandoned());
    EXPECT_EQ(manager->GetEffectCount(), 0);
    EXPECT_EQ(e->HostPorts[ring].dwFlags, 0u);
    EXPECT_EQ(strip->GetEffect(0), nullptr);
    // The hung instance is never closed and its library stays loaded.
    EXPECT_EQ(Exported(path, "FakeVstLiveEffects"), 1);
    EXPECT_NE(hang->GetLibrary(), nullptr);
    thread->Stop();
    EXPECT_FALSE(thread->IsRunning());
    // Nothing more runs on a parked thread; the engine and the strip carry on.
    CEffectsPlugin* next = strip->InsertEffect(gain.get(), 0);
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ(EngineCtl::GetSlotFlags(e, &e->Strips[0].Inserts[0]), 0u);
    // Its library holds the parked call: it is never unloaded.
    CFxPluginModule* parked = hang.release();
    EXPECT_NE(parked, nullptr);
}

// The saved mixer carries a hosted effect with its plug-in's state and its bypass; a
// fresh mixer whose catalogue has the plug-in brings it back on the same slot.
TEST_F(CInsertedEffectsTest, HostedEffectIsSavedAndRestoredWithTheMixer)
{
    CTempDir dir;
    ScanGainFolder(dir);
    ASSERT_FALSE(HasFatalFailure());
    CFxPluginModule* listed = manager->FindModuleByTypeId(gain->GetTypeId(), kFxListVst);
    ASSERT_NE(listed, nullptr);

    const tStereo dry = Render(kBlocks);
    ASSERT_GT(Peak(dry), 0.05f);
    CMixerStrip* strip = mixer->GetInputStrip(0);
    CEffectsPlugin* effect = strip->InsertEffect(listed, 1);
    ASSERT_NE(effect, nullptr);
    listed->SetParameter(effect->GetInstance(), 0, 0.25f);
    effect->SetBypass(1);
    uint32_t size = 0;
    EXPECT_EQ(mixer->SaveState(nullptr, &size), 0);
    EXPECT_EQ(size, kMixStateFixedBytes + 12 + 8); // one head and the 8-byte chunk
    std::vector<uint8_t> saved(size, 0);
    ASSERT_EQ(mixer->SaveState(saved.data(), &size), 1);

    // A fresh mixer (the old one's effects gone) restores the block.
    manager->StopCompanionModules();
    freshMixer = std::make_unique<CMixer>(client.get(), kMixerOptEffects);
    mixer = freshMixer.get();
    manager = mixer->GetPluginManager();
    thread = manager->GetVstThread();
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(mixer->RestoreState(saved.data(), uint32_t(saved.size())), 1);
    strip = mixer->GetInputStrip(0);
    CEffectsPlugin* back = strip->GetEffect(1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(strip->CountEffects(), 1);
    EXPECT_EQ(back->GetTypeId(), gain->GetTypeId());
    EXPECT_EQ(back->IsBypassed(nullptr), 1u);
    EXPECT_EQ(back->GetModule()->GetParameter(back->GetInstance(), 0), 0.25f);
    ASSERT_GE(back->GetRing(), 0);
    // Bypassed, the signal only passes the ring; switched on, the restored gain is heard.
    ExpectDelayedGain(dry, Render(kBlocks), 1.0f, kRingLatency, true);
    back->SetBypass(0);
    ExpectDelayedGain(dry, Render(kBlocks), 0.25f, kRingLatency, false);

    // Without the plug-in in the catalogue the state is skipped and the slot stays empty.
    DeleteSetting(SettingId::VSTSearchPath, "0");
    manager->ScanPlugins();
    ASSERT_EQ(manager->FindModuleByTypeId(gain->GetTypeId(), kFxListVst), nullptr);
    ASSERT_EQ(mixer->RestoreState(saved.data(), uint32_t(saved.size())), 1);
    EXPECT_EQ(mixer->GetInputStrip(0)->CountEffects(), 0);
    EXPECT_EQ(manager->GetEffectCount(), 0);
}

// A scan puts the modules in use aside and lists new ones. A refresh of the strip binds
// its effect to the listed module its slot names: the effect sounds as before through its
// instance, the module's operations reach that instance, and when the effect goes the
// module that made the instance releases it and lets the plug-in's library go.
TEST_F(CInsertedEffectsTest, ARefreshBindsTheStripsEffectToTheModuleAScanListed)
{
    CTempDir dir;
    ScanGainFolder(dir);
    ASSERT_FALSE(HasFatalFailure());
    CFxPluginModule* first = manager->FindModuleByTypeId(gain->GetTypeId(), kFxListVst);
    ASSERT_NE(first, nullptr);

    const tStereo dry = Render(kBlocks);
    ASSERT_GT(Peak(dry), 0.05f);
    CMixerStrip* strip = mixer->GetInputStrip(0);
    CEffectsPlugin* effect = strip->InsertEffect(first, 0);
    ASSERT_NE(effect, nullptr);
    ExpectDelayedGain(dry, Render(kBlocks), 0.5f, kRingLatency, true);

    manager->ScanPlugins();
    CFxPluginModule* listed = manager->FindModuleByTypeId(gain->GetTypeId(), kFxListVst);
    ASSERT_NE(listed, nullptr);
    ASSERT_NE(listed, first);
    EXPECT_FALSE(manager->IsListed(first));
    EXPECT_EQ(first, effect->GetModule());
    strip->Refresh();
    EXPECT_EQ(listed, effect->GetModule());
    EXPECT_EQ(gain->GetTypeId(), effect->GetTypeId());
    ASSERT_NE(first->GetLibrary(), nullptr); // the instance it made still runs from it
    listed->SetParameter(effect->GetInstance(), 0, 0.125f);
    ExpectDelayedGain(dry, Render(kBlocks), 0.125f, kRingLatency, false);
    EXPECT_EQ(0.125f, effect->GetModule()->GetParameter(effect->GetInstance(), 0));
    // A second refresh keeps the listed module.
    strip->Refresh();
    EXPECT_EQ(listed, effect->GetModule());

    EXPECT_EQ(strip->RemoveEffect(0), 1);
    EXPECT_EQ(manager->GetEffectCount(), 0);
    EXPECT_EQ(first->GetInstanceCount(), 0);
    EXPECT_EQ(first->GetLibrary(), nullptr);
    EXPECT_EQ(listed->GetInstanceCount(), 0);
    EXPECT_EQ(listed->GetLibrary(), nullptr);
    const tStereo after = Render(kBlocks);
    EXPECT_EQ(after.left, dry.left);
    EXPECT_EQ(after.right, dry.right);
}

// An effect inserted on an instrument's channel sits in the chain of the strip pair the
// channel plays into: the instrument lists it, the strip lists it among its effect
// users, a second effect of the instrument shares its ring, and unloading the
// instrument takes its effects away.
TEST_F(CInsertedEffectsTest, EffectsOnAnInstrumentShareItsRingAndGoWithIt)
{
    CTempDir dir;
    CLXInstrument* instrument = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadGoldenOnChannelZero(dir, &instrument));
    // The channel plays into strip pair 0, which goes through its effect-insert
    // strips (records 32 and 33): the test signal is played there.
    ASSERT_EQ(mixer->SetChannelStripPair(0, 0, false, 0), 1);
    toneStrip = kMixFxInsertBase;
    for (uint32_t s = toneStrip; s < toneStrip + 2; ++s)
        e->Strips[s].Fader.dwValue = 15000;
    ASSERT_EQ(1, vm->Reset(0));

    const tStereo dry = Render(kBlocks);
    ASSERT_GT(Peak(dry), 0.05f);
    CEffectsPlugin* first = manager->InsertEffectOnInstrument(gain.get(), instrument, nullptr, 0, 0, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->IsStripEffect());
    EXPECT_EQ(first->GetKey3(), 0u); // no offset from the channel's pair
    // The engine answered the strip the channel plays into: with effect-insert strips,
    // the pair's effect-insert strip.
    ASSERT_NE(e->dwHostOptions & kHostOptStart400, 0u);
    CMixerStrip* strip = mixer->GetFxInsertStrip(0);
    EXPECT_EQ(first->GetStrip(), strip);
    EXPECT_TRUE(instrument->HasEffects());
    EXPECT_EQ(instrument->CountEffects(-1, -1), 1);
    EXPECT_EQ(instrument->FindFirstEffect(0, 0), first);
    EXPECT_EQ(instrument->FindFirstEffect(1, 0), nullptr);
    EXPECT_EQ(instrument->GetFirstEffectRing(), first->GetRing());
    EXPECT_EQ(strip->GetEffectUserCount(), 1);
    EXPECT_EQ(strip->FirstEffectUser(), first);
    EXPECT_EQ(strip->NextEffectUser(), nullptr);
    EXPECT_EQ(first->GetUserInstrument(0), instrument);
    EXPECT_EQ(first->GetUserInstrument(1), nullptr);
    tFxLocation where{};
    EXPECT_EQ(first->GetLocation(&where, 0), 0);
    EXPECT_EQ(where.stripKind, uint32_t(kMixStripFxInsert));
    EXPECT_EQ(where.stripIndex, 0u);
    EXPECT_EQ(where.count, 32u);
    EXPECT_EQ(where.users, 1u);
    ExpectDelayedGain(dry, Render(kBlocks), 0.5f, kRingLatency, true);

    // The instrument's second effect joins the first one's ring and chain.
    CEffectsPlugin* second = manager->InsertEffectOnInstrument(gain.get(), instrument, nullptr, 0, 0, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetRing(), first->GetRing());
    EXPECT_EQ(instrument->CountEffects(0, 0), 2);
    EXPECT_EQ(thread->GetEntryCount(), 1);
    ExpectDelayedGain(dry, Render(kBlocks), 0.25f, kRingLatency, false);

    // Effects on another channel are left alone.
    EXPECT_FALSE(manager->RemoveInstrumentEffects(instrument, 0, 1));
    EXPECT_EQ(manager->GetEffectCount(), 2);
    // A user gained again is listed once more on the strip but not on the instrument;
    // losing it takes every entry of it away.
    first->AddUserInstrument(instrument, nullptr);
    EXPECT_EQ(first->GetUserCount(), 2);
    EXPECT_EQ(instrument->CountEffects(-1, -1), 2);
    EXPECT_EQ(strip->GetEffectUserCount(), 3);
    EXPECT_EQ(first->RemoveUserInstrument(instrument), 0);
    EXPECT_EQ(strip->GetEffectUserCount(), 1);
    EXPECT_EQ(first->RemoveUserInstrument(nullptr), 0);
    first->AddUserInstrument(instrument, nullptr);
    EXPECT_EQ(instrument->CountEffects(-1, -1), 2); // still listed once
    // Unloading the instrument removes them, and the ring goes with the last.
    const int32_t ring = first->GetRing();
    EXPECT_TRUE(client->GetInstrumentList()->UnloadInstrument(instrument));
    EXPECT_EQ(manager->GetEffectCount(), 0);
    EXPECT_EQ(strip->GetEffectUserCount(), 0);
    EXPECT_EQ(e->HostPorts[ring].dwFlags, 0u);
    EXPECT_EQ(thread->GetEntryCount(), 0);
    EXPECT_EQ(gain->GetLibrary(), nullptr);
}

// When channel effects are not on effect-insert strips, an instrument's effects follow
// its channel to a new strip pair and keep that pair as their owner value; an effect of
// the instrument on another channel stays where it was.
TEST_F(CInsertedEffectsTest, InstrumentEffectsKeepThePairTheirChannelMovesTo)
{
    CTempDir dir;
    CLXInstrument* instrument = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadGoldenOnChannelZero(dir, &instrument));
    ASSERT_EQ(mixer->SetChannelStripPair(0, 0, false, 0), 1);
    const uint32_t options = e->dwHostOptions;
    e->dwHostOptions &= ~kHostOptStart400;
    CEffectsPlugin* moving = manager->InsertEffectOnInstrument(gain.get(), instrument, nullptr, 0, 0, 0);
    CEffectsPlugin* staying = manager->InsertEffectOnInstrument(gain.get(), instrument, nullptr, 0, 1, 0);
    ASSERT_NE(moving, nullptr);
    ASSERT_NE(staying, nullptr);
    EXPECT_EQ(mixer->SetChannelStripPair(0, 0, false, 2, instrument), 1);
    EXPECT_EQ(moving->GetKey3(), 2u);
    EXPECT_EQ(staying->GetKey3(), 0u);
    // With channel effects on effect-insert strips nothing moves.
    e->dwHostOptions |= kHostOptStart400;
    EXPECT_EQ(mixer->SetChannelStripPair(0, 0, false, 3, instrument), 1);
    EXPECT_EQ(moving->GetKey3(), 2u);
    e->dwHostOptions = options;
    EXPECT_TRUE(client->GetInstrumentList()->UnloadInstrument(instrument));
    EXPECT_EQ(manager->GetEffectCount(), 0);
}

// Where a strip effect sits and whom it serves, as the effect asks its host; engine
// memory for the effect comes zero-filled and goes back.
TEST_F(CInsertedEffectsTest, StripEffectAnswersItsLocationAndEngineMemory)
{
    CMixerStrip* strip = mixer->GetInputStrip(4);
    CEffectsPlugin* effect = strip->InsertEffect(gain.get(), 0);
    ASSERT_NE(effect, nullptr);
    tFxLocation where{99, 99, 99, 99};
    EXPECT_EQ(effect->GetLocation(&where, 0), 1);
    EXPECT_EQ(where.stripKind, uint32_t(kMixStripInput));
    EXPECT_EQ(where.stripIndex, 4u);
    EXPECT_EQ(where.count, 27u); // strips after this one among the 32 in use
    EXPECT_EQ(where.users, 0u);
    EXPECT_EQ(effect->GetLocation(&where, 1), 1);
    EXPECT_EQ(where.stripIndex, 5u);                  // the linked strip
    EXPECT_EQ(effect->GetUserInstrument(0), nullptr); // nothing plays into it
    // Near the last strip in use, a strip past it is the last one, not the first.
    CEffectsPlugin* last = mixer->GetInputStrip(30)->InsertEffect(gain.get(), 0);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetLocation(&where, 2), 1);
    EXPECT_EQ(where.stripIndex, 31u);
    EXPECT_EQ(where.count, 0u);

    auto* block = static_cast<uint8_t*>(effect->AllocEngineMemory(64, 0x7370616D));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(block[i], 0) << i;
    EXPECT_NE(effect->GetEngineAddress(block), nullptr);
    effect->FreeEngineMemory(block);
}

TEST_F(CInsertedEffectsTest, StopWithoutAThreadAndLoadWithoutAClockAreNothing)
{
    CVstFxThread idle(manager);
    EXPECT_FALSE(idle.IsRunning());
    idle.Stop();
    EXPECT_FALSE(idle.IsRunning());
    EXPECT_EQ(idle.GetLoad(), 0u);
    EXPECT_EQ(manager->GetEffectsLoad(), 0u);
    EXPECT_EQ(idle.RemoveEffect(nullptr), -1);
}

} // namespace
