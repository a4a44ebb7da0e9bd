/*
 * Inserts a small gain plug-in into mixer strips and checks what the engine, the module and the
 * plug-in itself then report. The fixture stacks client, mixer, plug-in manager and module on a
 * started engine, and each test creates effects through the module and destroys them again. Sound
 * is checked by calling the plug-in's process function directly, so a change of gain shows that a
 * parameter or state has reached it. Slot flags are read from the engine, and the plug-in counts
 * its own live instances, which reveals an instance that was never closed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/base/EngineControlInserts.h"
#include "engine/core/base/EngineRecords.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/FxInstance.h"
#include "engine/services/fxhost/FxHostCallbacks.h"
#include "engine/services/fxhost/FxPluginManager.h"
#include "engine/services/fxhost/FxPluginModule.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/mixer/MixerStrip.h"
#include "engine/services/access/XSEngine.h"
#include "tests/engine/services/EngineFixture.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestFiles.h"

namespace {

constexpr uint32_t kGainId = 0x466B476E; // the test gain's type id
// Looked for in the engine's slot flags; the bypass test shows that a hosted effect's bypass is
// not stored there.
constexpr uint32_t kBypassBit = 0x400000;
// Length of the test buffers and of the block passed to the plug-in; the two must match, or it
// would write beyond the buffers.
constexpr int kFrames = 256;

// Inserted effects over the test gain plug-in on a started engine with its mixer.
class CEffectsPluginTest : public CStartedEngineTest
{
protected:
    // Each object takes a raw pointer to one made before it: the client needs the engine, the
    // mixer the client, the manager the mixer and the module the manager. The order cannot be
    // changed.
    void SetUp() override
    {
        CStartedEngineTest::SetUp();
        CMessageBoxRecorder::Reset();
        client = std::make_unique<CXSEngine>(kClientPlugin, e);
        mixer = std::make_unique<CMixer>(client.get(), 0);
        manager = std::make_unique<CFxPluginManager>(mixer.get(), e);
        path = BinaryPath("FakeVstGain.dll");
        module = std::make_unique<CFxPluginModule>(manager.get(), path.c_str(), kFxModuleVst, 0);
        ASSERT_EQ(module->GetStatus(), 0);
    }
    // Undoes SetUp in reverse, so nothing outlives what it points to; the engine goes last with
    // the base class.
    void TearDown() override
    {
        module.reset();
        manager.reset();
        mixer.reset();
        client.reset();
        CMessageBoxRecorder::Reset();
        CStartedEngineTest::TearDown();
    }
    // Returns null when the insert is refused. Otherwise the caller has to hand the effect to
    // Destroy before the test ends.
    CEffectsPlugin* Insert(CMixerStrip* strip, uint32_t slot = 0)
    {
        return module->CreateEffect(strip, slot, nullptr, nullptr, 0, 0, 0);
    }
    // DestroyEffect ends the plug-in instance and frees the slot but does not free the object, so
    // it is deleted here. The pointer must not be used afterwards.
    void Destroy(CEffectsPlugin* effect)
    {
        EXPECT_EQ(module->DestroyEffect(effect), 1u);
        delete effect;
    }
    // Asking for the module handle does not load the library or keep it loaded. An unloaded
    // library counts as 0 instances; a missing export gives -1, which no test expects.
    long LiveEffects() const
    {
        HMODULE library = GetModuleHandleA(path.c_str());
        if (!library)
            return 0;
        auto counter = LibraryExport<LONG (*)()>(library, "FakeVstLiveEffects");
        return counter ? counter() : -1;
    }
    // One block of a stereo sine through the effect's instance; every output sample must
    // be the input times `gain`.
    static void ExpectGain(CEffectsPlugin* effect, float gain)
    {
        auto* vst = effect->GetInstance()->GetVstEffect();
        ASSERT_NE(vst, nullptr);
        // The outputs start at 9, a value that no input within -1 to 1 reaches at the gains used
        // here, so a sample the plug-in skipped is noticed.
        std::vector<float> inL(kFrames), inR(kFrames), outL(kFrames, 9.0f), outR(kFrames, 9.0f);
        for (int i = 0; i < kFrames; ++i) {
            inL[size_t(i)] = float(std::sin(i * 0.05));
            // The right channel differs in frequency, phase and level, so swapped or duplicated
            // channels fail. At i = 0 the inputs are 0 and 0.5; a gain of 0.5 must give 0 and
            // 0.25.
            inR[size_t(i)] = float(std::cos(i * 0.03)) * 0.5f;
        }
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        vst->processReplacing(vst, in, out, kFrames);
        for (int i = 0; i < kFrames; ++i) {
            ASSERT_FLOAT_EQ(outL[size_t(i)], inL[size_t(i)] * gain) << i;
            ASSERT_FLOAT_EQ(outR[size_t(i)], inR[size_t(i)] * gain) << i;
        }
    }

    std::unique_ptr<CXSEngine> client;
    std::unique_ptr<CMixer> mixer;
    std::unique_ptr<CFxPluginManager> manager;
    std::unique_ptr<CFxPluginModule> module;
    std::string path;
};

TEST_F(CEffectsPluginTest, InsertedOnInputStripTakesARingSlotAndProcesses)
{
    CMixerStrip* strip = mixer->GetInputStrip(0);
    ASSERT_NE(strip, nullptr);
    CEffectsPlugin* effect = Insert(strip);
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->IsVst());
    EXPECT_TRUE(effect->IsStripEffect());
    EXPECT_EQ(effect->GetStrip(), strip);
    EXPECT_EQ(effect->GetTypeId(), kGainId);
    // No ring is assigned until Activate names one.
    EXPECT_EQ(effect->GetRing(), -1);
    EXPECT_EQ(effect->GetUserCount(), 0);
    ASSERT_NE(effect->GetEngineEffect(), nullptr);
    const uint32_t flags = EngineCtl::GetSlotFlags(e, effect->GetEngineEffect());
    EXPECT_EQ(flags & (kSlotRingInsert | kSlotHoldsEffect), kSlotRingInsert | kSlotHoldsEffect);
    EXPECT_EQ(flags & kSlotEnabled, 0u); // the engine runs it only once activated
    auto* vst = effect->GetInstance()->GetVstEffect();
    // The plug-in's user pointer leads back to its module.
    EXPECT_EQ(vst->user, module.get());
    // The module's own count and the plug-in's count are compared separately, because an instance
    // could be dropped from one and still live in the other.
    EXPECT_EQ(module->GetInstanceCount(), 1);
    EXPECT_EQ(LiveEffects(), 1);
    ExpectGain(effect, 0.5f);

    // The same slot cannot be taken twice.
    EXPECT_EQ(Insert(strip), nullptr);

    // Activation records the ring and sets the enabled flag; deactivation clears the flag while
    // the effect keeps its slot.
    EXPECT_EQ(effect->Activate(3), 1u);
    EXPECT_EQ(effect->GetRing(), 3);
    EXPECT_NE(EngineCtl::GetSlotFlags(e, effect->GetEngineEffect()) & kSlotEnabled, 0u);
    effect->Deactivate();
    EXPECT_EQ(EngineCtl::GetSlotFlags(e, effect->GetEngineEffect()) & kSlotEnabled, 0u);

    // Kept before Destroy, because the effect that knows its slot is deleted there while the slot
    // itself belongs to the engine.
    tEffectSlot* slot = effect->GetEngineEffect();
    Destroy(effect);
    EXPECT_EQ(EngineCtl::GetSlotFlags(e, slot), 0u);
    EXPECT_EQ(module->GetInstanceCount(), 0);
    // The library is released with its last instance, so the next insert has to load it again.
    EXPECT_EQ(module->GetLibrary(), nullptr);
    // The slot is free again.
    effect = Insert(strip);
    ASSERT_NE(effect, nullptr);
    Destroy(effect);
}

TEST_F(CEffectsPluginTest, ParameterChangesReachTheAudio)
{
    CEffectsPlugin* effect = Insert(mixer->GetInputStrip(2));
    ASSERT_NE(effect, nullptr);
    module->SetParameter(effect->GetInstance(), 0, 0.125f);
    ExpectGain(effect, 0.125f);
    // A plug-in reporting an automated parameter or asking for anything the host does
    // not offer gets 0 and changes nothing.
    auto* vst = effect->GetInstance()->GetVstEffect();
    // The value 0.9 would become audible if one of these calls were taken as a parameter change;
    // the gain check at the end shows that it stays 0.125.
    for (VstInt32 opcode : {0, 3, 6, 7, 8, 13, 23, 43, 44})
        EXPECT_EQ(HostedEffectCallback(vst, opcode, 0, 0, nullptr, 0.9f), 0) << opcode;
    EXPECT_EQ(HostedEffectCallback(vst, audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f), 0);
    // The answer depends on the string: the host denies sending events and agrees to the shell
    // category.
    EXPECT_EQ(HostedEffectCallback(vst, audioMasterCanDo, 0, 0, const_cast<char*>("sendVstEvents"), 0.0f), 0);
    EXPECT_EQ(HostedEffectCallback(vst, audioMasterCanDo, 0, 0, const_cast<char*>("shellCategory"), 0.0f), 1);
    EXPECT_EQ(HostedEffectCallback(vst, audioMasterVersion, 0, 0, nullptr, 0.0f), 7);
    ExpectGain(effect, 0.125f);
    Destroy(effect);
}

TEST_F(CEffectsPluginTest, StateRoundTripsThroughTheChunk)
{
    CEffectsPlugin* first = Insert(mixer->GetInputStrip(0));
    ASSERT_NE(first, nullptr);
    module->SetParameter(first->GetInstance(), 0, 0.25f);
    ASSERT_EQ(first->GetChunkSize(), 8u);
    uint8_t state[16];
    memset(state, 0xEE, sizeof(state));
    // Seven bytes are one too few for the chunk of eight, and the buffer's first byte must still
    // be the filler.
    EXPECT_EQ(first->GetState(state, 7), nullptr); // does not fit: nothing written
    EXPECT_EQ(state[0], 0xEE);
    // Success returns the position right behind the chunk, so several states can be written one
    // after another. The filler in byte 8 shows that nothing ran past it.
    ASSERT_EQ(first->GetState(state, sizeof(state)), state + 8);
    EXPECT_EQ(state[8], 0xEE);
    Destroy(first);

    CEffectsPlugin* second = Insert(mixer->GetInputStrip(4));
    ASSERT_NE(second, nullptr);
    ExpectGain(second, 0.5f);
    // A damaged chunk is refused by the plug-in and leaves it as it was.
    uint8_t damaged[8];
    memcpy(damaged, state, 8);
    // Inverting the first byte is enough for the plug-in to reject the chunk; the gain stays at
    // its initial 0.5.
    damaged[0] ^= 0xFF;
    second->SetState(damaged, 8, 0);
    ExpectGain(second, 0.5f);
    EXPECT_EQ(second->SetState(state, 8, 0), state + 8);
    ExpectGain(second, 0.25f);
    Destroy(second);
}

TEST_F(CEffectsPluginTest, StereoEffectOnTheRightStripOfAPairIsRefused)
{
    // The refusal depends on a second output; with a mono plug-in the rest of the test would prove
    // nothing.
    ASSERT_GT(module->GetOutputs(), 1u);
    // Strips 2 and 3 form a pair, so 3 is the right channel and has no partner after it for the
    // second output.
    CMixerStrip* right = mixer->GetInputStrip(3);
    EXPECT_EQ(Insert(right), nullptr);
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text,
              "This should never have happened. A stereo plugin inserted on right channel.");
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].caption, "Abort");
    EXPECT_EQ(module->GetInstanceCount(), 0);
    // The pair's left strip took nothing either.
    CEffectsPlugin* left = Insert(mixer->GetInputStrip(2));
    ASSERT_NE(left, nullptr);
    Destroy(left);

    // An odd auxiliary bus takes it.
    CEffectsPlugin* aux = Insert(mixer->GetAuxBus(1));
    ASSERT_NE(aux, nullptr);
    EXPECT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    Destroy(aux);
}

TEST_F(CEffectsPluginTest, BypassOfAHostedEffectStaysOutOfTheEngineWord)
{
    CEffectsPlugin* effect = Insert(mixer->GetInputStrip(0));
    ASSERT_NE(effect, nullptr);
    tEffectSlot* slot = effect->GetEngineEffect();
    const uint32_t before = EngineCtl::GetSlotFlags(e, slot);
    effect->SetBypass(1);
    uint32_t word = 0;
    // The bypass state comes from the effect, while the word handed back is the engine's and has
    // not changed.
    EXPECT_EQ(effect->IsBypassed(&word), 1u);
    EXPECT_EQ(word, before);
    EXPECT_EQ(EngineCtl::GetSlotFlags(e, slot) & kBypassBit, 0u);

    // Sets the engine's bit by hand to show that switching bypass off also clears it and leaves
    // the other flags alone. The query after it accepts null for the word.
    EngineCtl::SetSlotFlags(e, slot, before | kBypassBit);
    effect->SetBypass(0);
    EXPECT_EQ(effect->IsBypassed(nullptr), 0u);
    EXPECT_EQ(EngineCtl::GetSlotFlags(e, slot), before);
    Destroy(effect);
}

TEST_F(CEffectsPluginTest, DisplayNameIsCutAndReplaced)
{
    CEffectsPlugin* effect = Insert(mixer->GetInputStrip(0));
    ASSERT_NE(effect, nullptr);
    char name[80];
    uint32_t size = sizeof(name);
    ASSERT_EQ(effect->GetProgramName(name, size), 1);
    EXPECT_STREQ(name, "Fake Gain"); // no name set: the effect's own

    effect->SetName(std::string(70, 'x').c_str());
    // The name field holds 64 bytes including the closing null, so 63 of the 70 characters remain.
    EXPECT_EQ(std::string(effect->GetName()), std::string(63, 'x'));
    effect->SetName("Short");
    // Null leaves the name as it is; it does not bring back the effect's own name.
    effect->SetName(nullptr);
    size = sizeof(name);
    ASSERT_EQ(effect->GetProgramName(name, size), 1);
    EXPECT_STREQ(name, "Short");
    const char* raw = effect->GetName();
    // The whole rest of the field is zero, so nothing of the earlier 63 characters remains behind
    // "Short".
    for (int i = 5; i < 64; ++i)
        ASSERT_EQ(raw[i], 0) << i;
    // The size goes in as the room available and comes back as the room needed: five letters plus
    // the closing null make 6.
    size = 5; // too small: the size needed comes back
    EXPECT_EQ(effect->GetProgramName(name, size), 0);
    EXPECT_EQ(size, 6u);
    Destroy(effect);
}

// The plug-in's answers about the instance it made are checked before anything uses
// them; a refused instance is closed and the engine's slot given back.
TEST_F(CEffectsPluginTest, InstanceWithImpossibleChannelCountsIsRefused)
{
    CMixerStrip* strip = mixer->GetInputStrip(0);
    // Loaded by a first instance so that the next one can be told to misreport.
    CEffectsPlugin* holder = Insert(mixer->GetInputStrip(6));
    ASSERT_NE(holder, nullptr);
    auto nextInputs = LibraryExport<void (*)(LONG)>(GetModuleHandleA(path.c_str()), "FakeVstNextInputs");
    ASSERT_NE(nextInputs, nullptr);
    // One value below zero, one of 65, and one so large that multiplied by a four-byte size it
    // gives 2 to the power of 32, which wraps to 0 in 32 bits and would make a far too small
    // buffer look sufficient.
    for (LONG inputs : {-1L, 65L, 0x40000000L}) {
        // Set again in every round because it affects a single instance; the insert after the loop
        // gets normal counts without a reset.
        nextInputs(inputs);
        EXPECT_EQ(Insert(strip), nullptr) << inputs;
        // The one that remains is the holder, which also keeps the library loaded so the setting
        // is not lost between rounds.
        EXPECT_EQ(LiveEffects(), 1) << inputs; // the refused instance was closed
        EXPECT_EQ(module->GetInstanceCount(), 1) << inputs;
    }
    // The slot the refused effects asked for is free.
    CEffectsPlugin* effect = Insert(strip);
    ASSERT_NE(effect, nullptr);
    ExpectGain(effect, 0.5f);
    Destroy(effect);
    Destroy(holder);
    EXPECT_EQ(module->GetLibrary(), nullptr);
}

TEST_F(CEffectsPluginTest, DestroyingNothingAnswersOne)
{
    // With nothing to destroy the call reports success, so cleanup code need not test the pointer
    // first.
    EXPECT_EQ(module->DestroyEffect(nullptr), 1u);
}

} // namespace
