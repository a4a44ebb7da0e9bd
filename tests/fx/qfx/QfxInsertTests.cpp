// The effects of the built QFX.dll inserted on a mixer strip of a started engine as the
// effect host inserts them (the modules its scan of the installation found, their
// CreateEffect), with audio through the strip: the sound is the engine's built-in effect's, the effect's
// state goes out and back in through the library's object, and a restored state sounds
// the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/effects/QfxFrame.h"
#include "engine/core/base/EngineControlInserts.h"
#include "engine/core/base/EngineControlKernel.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/effects/BuiltinEffectState.h"
#include "engine/core/voice/VoiceMixer.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/FxPluginManager.h"
#include "engine/services/fxhost/FxPluginModule.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/access/XSEngine.h"
#include "tests/engine/services/EngineFixture.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "utils/Folders.h"
#include "utils/Settings.h"

namespace {

constexpr double kOne = 268435456.0; // 1.0 in a strip bus
constexpr uint32_t kNoteBlocks = 240;
constexpr uint32_t kTailBlocks = 160; // the delay and the reverb ring on after the note
constexpr uint32_t kRamp = 64;        // attack and release of the note, in samples

// The note fed to the strip pair: a tone on each side (440 Hz left, 620 Hz right at
// 48 kHz) with short linear ramps, then silence.
int32_t NoteSample(uint64_t n, bool right)
{
    const uint64_t length = uint64_t(kNoteBlocks) * kBlockSamples;
    if (n >= length)
        return 0;
    const double ramp = std::min({1.0, double(n) / kRamp, double(length - n) / kRamp});
    const double w = 2 * M_PI * (right ? 620.0 : 440.0) / 48000.0;
    return int32_t(std::lrint(0.25 * ramp * std::sin(w * double(n)) * kOne));
}

// Parameter records of the effects' common block, counted from the input-channels
// record: where each effect has it and the value its test sets.
struct tEffectCase
{
    uint32_t index; // 0 to 3, the library's effect index
    uint32_t recordOffset;
    uint32_t inputRecord;
    uint32_t stateSize;
};
const tEffectCase kCases[] = {{0, 636, 0, 1288}, {1, 636, 0, 1288}, {2, 612, 1, 1432}, {3, 636, 0, 1288}};

class CQfxInsertTest : public CStartedEngineTest
{
protected:
    void SetUp() override
    {
        CStartedEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        client = std::make_unique<CXSEngine>(kClientPlugin, e);
        mixer = std::make_unique<CMixer>(client.get(), 0);
        // The library where an installation keeps it, found by the effect host's scan.
        const std::string install = dir.File("install");
        ASSERT_TRUE(CreateFolderPath((install + "\\qfxplugins").c_str()));
        ASSERT_TRUE(
            CopyFileA(BinaryPath("QFX.dll").c_str(), (install + "\\qfxplugins\\QFX.dll").c_str(), FALSE));
        WriteSettingString(SettingId::InstallDirectory19, install.c_str());
        fxManager = std::make_unique<CFxPluginManager>(mixer.get(), e);
        fxManager->ScanPlugins();
        voices = e->pVoiceMixer;
        ASSERT_NE(voices, nullptr);
        // Output buses start every block at 0: an output block is the strip pair's sound.
        e->wEngineFlags |= kEngineFlagNoDither;
        e->dwStateFlags |= kStateDiskWorker;
    }
    void TearDown() override
    {
        fxManager.reset();
        mixer.reset();
        client.reset();
        CMessageBoxRecorder::Reset();
        CStartedEngineTest::TearDown();
    }

    // The module of library effect `index` (type kQfxReverbTypeId + index) that the scan listed.
    CFxPluginModule* Module(uint32_t index) const
    {
        return fxManager->FindModuleByTypeId(kQfxReverbTypeId + index, kFxListLibraries);
    }

    // The effect inserted into slot 0 of the first input strip and switched on, its
    // first blocks (which apply its patch) run on silence.
    CEffectsPlugin* Insert(uint32_t index)
    {
        CFxPluginModule* module = Module(index);
        if (!module || module->GetStatus() != 0 || module->GetEffectIndex() != int32_t(index))
            return nullptr;
        CEffectsPlugin* effect = module->CreateEffect(mixer->GetInputStrip(0), 0, nullptr, nullptr, 0, 0, 0);
        if (effect) {
            effect->Activate(-1);
            Silence(4);
        }
        return effect;
    }
    void Remove(CEffectsPlugin* effect)
    {
        EXPECT_EQ(effect->GetModule()->DestroyEffect(effect), 1u);
        delete effect;
    }

    // One block of the note from sample `n` into strip pair 0; the block of output
    // pair 0, left then right.
    std::vector<float> Block(uint64_t n)
    {
        voices->BeginBlock();
        const uint32_t p = voices->dwRingPos;
        auto* left = reinterpret_cast<int32_t*>(voices->StripBus(0) + p);
        auto* right = reinterpret_cast<int32_t*>(voices->StripBus(1) + p);
        for (uint32_t i = 0; i < kBlockSamples; ++i) {
            left[i] = NoteSample(n + i, false);
            right[i] = NoteSample(n + i, true);
        }
        e->Strips[0].bActive = e->Strips[1].bActive = 1;
        const uint32_t b = (voices->dwPosAccum >> 19) & kBusRingMask;
        voices->EndBlock(0);
        std::vector<float> out(2 * kBlockSamples);
        memcpy(out.data(), voices->OutBus(0) + b, kBlockSamples * 4);
        memcpy(out.data() + kBlockSamples, voices->OutBus(1) + b, kBlockSamples * 4);
        return out;
    }
    // The whole note and its tail.
    std::vector<float> Note()
    {
        std::vector<float> all;
        for (uint32_t k = 0; k < kNoteBlocks + kTailBlocks; ++k) {
            const std::vector<float> b = Block(uint64_t(k) * kBlockSamples);
            all.insert(all.end(), b.begin(), b.end());
        }
        return all;
    }
    void Silence(uint32_t blocks)
    {
        for (uint32_t k = 0; k < blocks; ++k)
            Block(uint64_t(kNoteBlocks) * kBlockSamples);
    }

    // The effect's saved state through the library's object.
    static std::vector<uint8_t> Saved(CEffectsPlugin* effect)
    {
        std::vector<uint8_t> state(effect->GetChunkSize());
        EXPECT_EQ(effect->GetState(state.data(), uint32_t(state.size())), state.data() + state.size());
        return state;
    }

    // The first output sample that differs, or the size when none does.
    static size_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b)
    {
        if (a.size() != b.size())
            return 0;
        return size_t(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
    }

    std::unique_ptr<CXSEngine> client;
    std::unique_ptr<CMixer> mixer;
    std::unique_ptr<CFxPluginManager> fxManager;
    CTempDir dir;
    CVoiceMixer* voices = nullptr;
};

// The contour EQ with its bands flat scales the note by its band gain (4600 / 4096)
// times its output level (32767 / 32768) times what its input level gives: the input
// level set through a restored state doubles the whole note, sample by sample, from its
// first to its last.
TEST_F(CQfxInsertTest, ContourEqFromTheLibraryScalesTheWholeNoteByItsRestoredLevel)
{
    const std::vector<float> dry = Note();
    float peak = 0.0f;
    for (float v : dry)
        peak = std::max(peak, std::fabs(v));
    ASSERT_GT(peak, 0.1f) << "the strip pair reaches the output";

    CEffectsPlugin* effect = Insert(3);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetTypeId(), 259u);
    ASSERT_NE(effect->GetStateBlock(), nullptr);
    EXPECT_EQ(effect->GetStateBlock(), EngineCtl::EffectInstance(e, effect->GetEngineEffect()));
    std::vector<uint8_t> state = Saved(effect);
    ASSERT_EQ(state.size(), 1288u);
    state[636 + 8 * kFxInputLevel] = 112; // twice the level of 96
    ASSERT_EQ(effect->SetState(state.data(), 1288, 0), state.data() + 1288);
    EXPECT_EQ(static_cast<uint8_t*>(effect->GetStateBlock())[636 + 8 * kFxInputLevel], 112);

    const std::vector<float> wet = Note();
    ASSERT_EQ(wet.size(), dry.size());
    const double gain = 4600.0 / 4096.0 * 32767.0 / 32768.0 * 2.0;
    size_t worstAt = 0;
    double worst = 0.0;
    for (size_t i = 0; i < dry.size(); ++i) {
        const double error = std::fabs(wet[i] - dry[i] * gain);
        if (error > worst) {
            worst = error;
            worstAt = i;
        }
    }
    EXPECT_LT(worst, 1e-5) << "at output sample " << worstAt;
    Remove(effect);
}

// For each effect: a state changed through the library (levels, and one record
// assigned to a controller) is saved through it with no engine links, equal to what the
// engine's own saved part holds; the note through it sounds exactly as the same state
// restored through the library into a new instance of the effect, and as the engine's
// built-in effect given that state directly.
TEST_F(CQfxInsertTest, EachEffectSavedAndRestoredThroughTheLibrarySoundsTheSame)
{
    const std::vector<float> dry = Note();
    for (const tEffectCase& c : kCases) {
        SCOPED_TRACE(c.index);
        CEffectsPlugin* first = Insert(c.index);
        ASSERT_NE(first, nullptr);
        std::vector<uint8_t> state = Saved(first);
        ASSERT_EQ(state.size(), c.stateSize);
        const size_t inputLevel = c.recordOffset + 8 * (c.inputRecord + kFxInputLevel);
        const size_t wetLevel = c.recordOffset + 8 * (c.inputRecord + kFxWetLevel);
        state[inputLevel] = 104;
        state[wetLevel] = 120;
        // The last two records follow controller 20 on channel 2 of port 0: the engine
        // links one to the other.
        const size_t last = c.recordOffset + 8 * ((c.stateSize == 1432 ? 19 : 18) - 1);
        const size_t assigned[2] = {last - 8, last};
        for (size_t at : assigned) {
            state[at + 1] = 0x80;
            state[at + 2] = 2;
            state[at + 3] = 20;
        }
        ASSERT_EQ(first->SetState(state.data(), uint32_t(state.size()), 0), state.data() + state.size());
        auto* live = static_cast<uint8_t*>(first->GetStateBlock());
        uint32_t links[2] = {};
        for (int r = 0; r < 2; ++r) {
            EXPECT_EQ(first->IsParameterBound(live + assigned[r]), 1u) << r;
            memcpy(&links[r], live + assigned[r] + 4, 4);
        }
        EXPECT_NE(links[0] | links[1], 0u) << "one live record links to the other";
        EXPECT_EQ(live[inputLevel], 104);
        Silence(2);

        const std::vector<uint8_t> chunk = Saved(first);
        std::vector<uint8_t> engineSaved(c.stateSize);
        ASSERT_EQ(SaveBuiltinEffectState(e, first->GetEngineEffect(), engineSaved.data(), c.stateSize),
                  c.stateSize);
        EXPECT_EQ(chunk, engineSaved);
        for (size_t at : assigned)
            EXPECT_EQ(std::vector<uint8_t>(&chunk[at + 4], &chunk[at + 8]), std::vector<uint8_t>(4, 0))
                << "a saved record carries no link";

        const std::vector<float> heard = Note();
        EXPECT_NE(FirstDifference(heard, dry), dry.size()) << "the effect changes the note";
        Remove(first);

        // A new instance of the effect, given the state through the library.
        CEffectsPlugin* second = Insert(c.index);
        ASSERT_NE(second, nullptr);
        std::vector<uint8_t> wrong(chunk);
        wrong.push_back(0);
        EXPECT_EQ(second->SetState(wrong.data(), uint32_t(wrong.size()), 0), nullptr);
        EXPECT_EQ(second->SetState(chunk.data(), uint32_t(chunk.size()) - 1, 0), nullptr);
        ASSERT_EQ(second->SetState(chunk.data(), uint32_t(chunk.size()), 0), chunk.data() + chunk.size());
        auto* restored = static_cast<uint8_t*>(second->GetStateBlock());
        for (size_t at : assigned)
            EXPECT_EQ(second->IsParameterBound(restored + at), 1u);
        EXPECT_EQ(Saved(second), chunk);
        const std::vector<float> again = Note();
        EXPECT_EQ(FirstDifference(heard, again), heard.size()) << "the restored effect differs from here";
        // The restored assignments follow their controller.
        tMidiEventRecord controller{};
        controller.bStatus = 0xB2;
        controller.bData1 = 20;
        controller.bData2 = 77;
        EngineCtl::ProcessMidi(e, &controller);
        for (size_t at : assigned)
            EXPECT_EQ(restored[at], 77);
        Remove(second);

        // The engine's own effect of the type, with the state given to the engine.
        tEffectSlot* slot =
            EngineCtl::InsertMixerEffect(e, kQfxReverbTypeId + c.index, kStripKindInput, 0, 0);
        ASSERT_NE(slot, nullptr);
        EngineCtl::EnableEffect(e, slot, true);
        Silence(4);
        ASSERT_EQ(RestoreBuiltinEffectState(e, slot, chunk.data(), c.stateSize), EFxStateResult::Restored);
        const std::vector<float> builtIn = Note();
        EXPECT_EQ(FirstDifference(heard, builtIn), heard.size()) << "the engine's effect differs from here";
        EXPECT_EQ(EngineCtl::RemoveEffect(e, slot), 1u);
    }
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

// Each effect inserted on a strip through its module, its state changed and, for one of
// them, switched to bypass; the mixer saved, the effect taken off and a fresh mixer
// restoring the state: the strip and the manager hold an inserted effect of the same
// type, state and bypass, the note through it sounds exactly as it did through the
// saved effect from its first sample to the end of its tail, and removing it through
// the manager empties the engine's slot.
TEST_F(CQfxInsertTest, MixerStateBringsEachEffectBackAsAnInsertedEffect)
{
    // The instrument's own scan looks in the installation folder too.
    WriteSettingString(SettingId::InstallDirectory18, dir.File("install").c_str());
    CMixer* first = client->GetMixer();
    ASSERT_NE(first, nullptr);
    CFxPluginManager* firstManager = first->GetPluginManager();
    ASSERT_NE(firstManager, nullptr);
    firstManager->ScanPlugins();
    const std::vector<float> dry = Note();
    for (const tEffectCase& c : kCases) {
        SCOPED_TRACE(c.index);
        const bool bypass = c.index == 1;
        CFxPluginModule* module =
            firstManager->FindModuleByTypeId(kQfxReverbTypeId + c.index, kFxListLibraries);
        ASSERT_NE(module, nullptr);
        CEffectsPlugin* effect = first->GetInputStrip(0)->InsertEffect(module, 0);
        ASSERT_NE(effect, nullptr);
        Silence(4);
        std::vector<uint8_t> state = Saved(effect);
        ASSERT_EQ(state.size(), c.stateSize);
        state[c.recordOffset + 8 * (c.inputRecord + kFxInputLevel)] = 104;
        state[c.recordOffset + 8 * (c.inputRecord + kFxWetLevel)] = 120;
        ASSERT_EQ(effect->SetState(state.data(), uint32_t(state.size()), 0), state.data() + state.size());
        effect->SetBypass(bypass ? 1 : 0);
        Silence(2);
        // The save is taken where the note starts: the restored effect carries on from
        // there (its running phases are part of its state).
        const std::vector<uint8_t> chunk = Saved(effect);
        uint32_t size = 0;
        ASSERT_EQ(first->SaveState(nullptr, &size), 0);
        std::vector<uint8_t> saved(size, 0);
        ASSERT_EQ(first->SaveState(saved.data(), &size), 1);
        const std::vector<float> heard = Note();
        if (!bypass) {
            EXPECT_NE(FirstDifference(heard, dry), dry.size()) << "the effect changes the note";
        }
        ASSERT_EQ(first->GetInputStrip(0)->RemoveEffect(0), 1);
        ASSERT_EQ(EngineCtl::EffectInstance(e, &e->Strips[0].Inserts[0]), nullptr);

        auto fresh = std::make_unique<CMixer>(client.get(), kMixerOptEffects);
        CFxPluginManager* freshManager = fresh->GetPluginManager();
        ASSERT_NE(freshManager, nullptr);
        ASSERT_EQ(fresh->RestoreState(saved.data(), uint32_t(saved.size())), 1);
        CMixerStrip* strip = fresh->GetInputStrip(0);
        CEffectsPlugin* back = strip->GetEffect(0);
        ASSERT_NE(back, nullptr) << "the strip holds no inserted effect";
        EXPECT_EQ(strip->CountEffects(), 1);
        ASSERT_EQ(freshManager->GetEffectCount(), 1);
        EXPECT_EQ(freshManager->GetEffect(0), back);
        EXPECT_EQ(back->GetModule(),
                  freshManager->FindModuleByTypeId(kQfxReverbTypeId + c.index, kFxListLibraries));
        EXPECT_EQ(back->GetTypeId(), kQfxReverbTypeId + c.index);
        EXPECT_EQ(back->IsBypassed(nullptr), bypass ? 1u : 0u);
        EXPECT_EQ(Saved(back), chunk);
        EXPECT_EQ(back->GetStateBlock(), EngineCtl::EffectInstance(e, &e->Strips[0].Inserts[0]));
        const std::vector<float> again = Note();
        EXPECT_EQ(FirstDifference(heard, again), heard.size()) << "the restored effect differs from here";

        EXPECT_EQ(freshManager->RemoveEffect(back), 0);
        EXPECT_EQ(strip->GetEffect(0), nullptr);
        EXPECT_EQ(strip->CountEffects(), 0);
        EXPECT_EQ(freshManager->GetEffectCount(), 0);
        EXPECT_EQ(EngineCtl::EffectInstance(e, &e->Strips[0].Inserts[0]), nullptr);
    }
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

} // namespace

namespace {

// The engine frees and renews an effect's state on its own (a reset of the strips clears
// their slots while the effect is still inserted): the state the effect hands out is
// always the one its slot holds now, never the block it was made with.
TEST_F(CQfxInsertTest, StateBlockFollowsTheSlotWhenTheEngineClearsIt)
{
    CEffectsPlugin* effect = Insert(3);
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(effect->GetStateBlock(), nullptr);
    ASSERT_EQ(voices->Reset(kMixResetCounts | kMixResetInputStrips), 1);
    ASSERT_EQ(EngineCtl::EffectInstance(e, effect->GetEngineEffect()), nullptr) << "the reset left the slot";
    EXPECT_EQ(effect->GetStateBlock(), nullptr) << "the effect hands out the freed block";
    // Its state saved now is the empty one, read from nowhere that is gone.
    const std::vector<uint8_t> state = Saved(effect);
    EXPECT_EQ(state.size(), 1288u);
    Remove(effect);
}

} // namespace
