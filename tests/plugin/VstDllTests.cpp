// The instrument library as a host sees it: loaded by path, entered through its
// exported entries, driven only through the effect record.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/base/EngineRecords.h"
#include "tests/plugin/ScriptedHost.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TestFiles.h"

namespace {

// Checks the instrument library from the outside: which records its two entry functions build, how
// those records answer dispatcher calls, and what they render. The fixture resets the scripted
// host and looks up both entries before each test. A test then asks an entry for an effect, drives
// it through dispatcher and processReplacing, and ends it with effClose. The module handle is
// shared by the whole run, while effects belong to the test that made them, and anything read
// through an effect has to be read before that effect is closed.
HMODULE Library()
{
    // Loaded once and kept for the whole run, as hosts keep instrument libraries.
    static HMODULE lib = [] { return LoadLibraryA(BinaryPath("VXI.dll").c_str()); }();
    return lib;
}

template <typename T> T Export(const char* name)
{
    // The detour through void (*)() is the form GCC accepts without a function type warning, since
    // FARPROC and T have unrelated signatures. A name that is not exported comes back as null, so
    // callers assert on the result before calling it.
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(Library(), name)));
}

class CVstDllTest : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        // The base and the host are set up before Library(), whose first call loads the DLL and
        // runs its start-up code. A failed ASSERT in SetUp keeps the test body from running, so
        // the tests use both entries without checking them again.
        CKorvelRegistryTest::SetUp();
        ResetHost();
        ASSERT_NE(nullptr, Library());
        entry = Export<VstPluginEntryProc>("VSTPluginMain");
        oldEntry = Export<VstPluginEntryProc>("main");
        ASSERT_NE(nullptr, entry);
        ASSERT_NE(nullptr, oldEntry);
    }
    void TearDown() override
    {
        ResetHost();
        CKorvelRegistryTest::TearDown();
    }

    VstPluginEntryProc entry = nullptr;
    VstPluginEntryProc oldEntry = nullptr;
};

const tProductInfo* ProductBlock(AEffect* effect)
{
    // The effect stores the address of its block in this pointer. It starts as null so that an
    // effect which ignores the request is told apart from one that answers.
    const tProductInfo* info = nullptr;
    effect->dispatcher(effect, effVendorSpecific, 4096, 0, &info, 0.0f);
    return info;
}

// Renders one block into numOutputs buffers prefilled with a marker; true when every
// sample of the block is silent and nothing past it was touched.
bool RendersSilence(AEffect* effect, int frames)
{
    // The extra sample is a guard. With frames = 100, samples 0 to 99 must become 0 and sample 100
    // must still be 3. A channel that is never written also fails, because the prefill is not
    // silence.
    std::vector<std::vector<float>> buffers(effect->numOutputs, std::vector<float>(frames + 1, 3.0f));
    std::vector<float*> outs;
    for (auto& b : buffers)
        outs.push_back(b.data());
    effect->processReplacing(effect, nullptr, outs.data(), frames);
    for (auto& b : buffers) {
        for (int i = 0; i < frames; ++i)
            if (b[i] != 0.0f)
                return false;
        if (b[frames] != 3.0f)
            return false;
    }
    return true;
}

} // namespace

TEST_F(CVstDllTest, NoHostVersionBuildsNothing)
{
    g_host.version = 0;
    EXPECT_EQ(nullptr, entry(ScriptedAudioMaster));
    EXPECT_EQ(nullptr, oldEntry(ScriptedAudioMaster));
    // Without a callback there is nothing to ask, so this call must add nothing to the count
    // compared below.
    EXPECT_EQ(nullptr, entry(nullptr));
    // Only the version was asked.
    EXPECT_EQ(int(g_host.calls.size()), g_host.Count(audioMasterVersion));
}

TEST_F(CVstDllTest, TheEffectRecordDescribesASynthWithChunks)
{
    // Both entries have to yield the same record, so the checks run once for each, and an effect
    // is closed before the next is built.
    for (VstPluginEntryProc proc : {entry, oldEntry}) {
        AEffect* effect = proc(ScriptedAudioMaster);
        ASSERT_NE(nullptr, effect);
        EXPECT_EQ(kEffectMagic, effect->magic);
        EXPECT_EQ(0x56786134, effect->uniqueID); // 'Vxa4'
        // The flags are compared as a whole, so an additional flag fails just as a missing one
        // does.
        EXPECT_EQ(effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth,
                  effect->flags);
        EXPECT_EQ(1, effect->numPrograms);
        EXPECT_EQ(0, effect->numParams);
        EXPECT_EQ(0, effect->numInputs);
        EXPECT_EQ(32, effect->numOutputs);
        EXPECT_NE(nullptr, effect->processReplacing);
        EXPECT_EQ(1, effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f));
    }
}

TEST_F(CVstDllTest, VendorIndex4096HandsOutTheProductBlock)
{
    auto productInfo = Export<int(__cdecl*)(void*)>("__productInfo");
    ASSERT_NE(nullptr, productInfo);
    tProductInfo expected;
    ASSERT_EQ(1, productInfo(&expected));

    AEffect* effect = entry(ScriptedAudioMaster);
    ASSERT_NE(nullptr, effect);
    const tProductInfo* info = ProductBlock(effect);
    ASSERT_NE(nullptr, info);
    // The block is compared while the effect is still open, because it is reached through that
    // effect.
    EXPECT_EQ(0, memcmp(&expected, info, sizeof(expected)));
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

TEST_F(CVstDllTest, RendersSilenceAtOddBlockSizes)
{
    AEffect* effect = entry(ScriptedAudioMaster);
    ASSERT_NE(nullptr, effect);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    // 4096 is announced as the largest block before processing is switched on, and the sizes
    // rendered below stay within it.
    effect->dispatcher(effect, effSetBlockSize, 0, 4096, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    for (int frames : {1, 100, 300, 4096})
        EXPECT_TRUE(RendersSilence(effect, frames)) << frames;
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

TEST_F(CVstDllTest, InstancesComeAndGoIndependently)
{
    AEffect* first = entry(ScriptedAudioMaster);
    ASSERT_NE(nullptr, first);
    first->dispatcher(first, effClose, 0, 0, nullptr, 0.0f);

    // Load again after a close, and two at once.
    AEffect* a = entry(ScriptedAudioMaster);
    // The host's answers change between the two creations. The first instance keeps the 32 outputs
    // it was built with and the second gets 16, so the count is settled when an instance is made.
    g_host.rtasAnswer = 15;
    g_host.channelCount = 16;
    AEffect* b = oldEntry(ScriptedAudioMaster);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(32, a->numOutputs);
    EXPECT_EQ(16, b->numOutputs);
    EXPECT_NE(ProductBlock(a), ProductBlock(b));
    EXPECT_TRUE(RendersSilence(a, 128));
    EXPECT_TRUE(RendersSilence(b, 128));
    b->dispatcher(b, effClose, 0, 0, nullptr, 0.0f);
    // Renders the first instance after the second is closed, which would fail if closing one
    // released something both depend on.
    EXPECT_TRUE(RendersSilence(a, 300));
    a->dispatcher(a, effClose, 0, 0, nullptr, 0.0f);
}

TEST_F(CVstDllTest, NamesComeFromTheLibrarysProductBlock)
{
    AEffect* effect = entry(ScriptedAudioMaster);
    ASSERT_NE(nullptr, effect);
    auto dispatch = [effect](VstInt32 opcode, VstInt32 index, void* ptr) {
        return effect->dispatcher(effect, opcode, index, 0, ptr, 0.0f);
    };
    char text[80];
    dispatch(effGetProgramName, 0, text);
    EXPECT_STREQ("VXI", text);
    EXPECT_EQ(1, dispatch(effGetEffectName, 0, text));
    EXPECT_STREQ("VXI", text);
    EXPECT_EQ(1, dispatch(effGetVendorString, 0, text));
    EXPECT_STREQ("Korvel", text);
    EXPECT_EQ(1, dispatch(effGetProductString, 0, text));
    EXPECT_STREQ("VXI", text);

    MidiProgramName mpn{};
    EXPECT_EQ(1, dispatch(effGetMidiProgramName, 0, &mpn));
    EXPECT_STREQ("VXI: ch 1", mpn.name);
    // The index counts from 0 and the text from 1: index 15 names channel 16, and index 16 is
    // refused with 0.
    EXPECT_EQ(1, dispatch(effGetMidiProgramName, 15, &mpn));
    EXPECT_STREQ("VXI: ch 16", mpn.name);
    EXPECT_EQ(0, dispatch(effGetMidiProgramName, 16, &mpn));
    // The first query reports a change and the second does not, so asking uses the report up.
    EXPECT_EQ(1, effect->dispatcher(effect, effHasMidiProgramsChanged, 0, 0, nullptr, 0.0f));
    EXPECT_EQ(0, effect->dispatcher(effect, effHasMidiProgramsChanged, 0, 0, nullptr, 0.0f));

    VstPinProperties pin{};
    EXPECT_EQ(1, dispatch(effGetOutputProperties, 31, &pin));
    EXPECT_STREQ("VXI Out: 32", pin.label);
    EXPECT_EQ(0, dispatch(effGetOutputProperties, 32, &pin));
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}
