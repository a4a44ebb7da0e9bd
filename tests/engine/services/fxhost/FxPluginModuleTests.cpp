// Effect modules over the test plug-ins: what a probe learns from each kind of library,
// the prescan cache, instances and the library's lifetime, the operations over both
// kinds, program files, and probes of libraries that crash or hang.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/FxInstance.h"
#include "engine/services/fxhost/FxPluginModule.h"
#include "engine/services/fxhost/FxProgramFile.h"
#include "engine/services/instruments/LXInstrument.h"
#include "tests/engine/services/fxhost/FxHostFixture.h"
#include "tests/support/TestFiles.h"
#include "utils/Settings.h"

// The sources of a test executable are compiled in batches: this file's own names
// stay its own.
namespace fx_plugin_module_tests {

namespace {
// The same id is expected twice: as the type id a probe of the gain plug-in reports, and as the
// typeId of a program entry saved from it.
constexpr uint32_t kGainId = 0x466B476E; // 'FkGn'

// Laid over memory that belongs to the test library, so the order and width of the fields must
// match what that library keeps. All four are plain 32-bit integers.
struct tFakeFxCall
{
    int32_t opcode;
    int32_t index;
    int32_t value;
    // A running count, compared before and after a dispatch. The other fields keep the values of
    // the last call, so only this one can show that nothing was sent.
    int32_t calls;
};

// Finds the library's export by name and returns the pointer it hands out, or null when the export
// is not there. The pointer leads into the library's own memory, so it may be used only while the
// library stays loaded.
const tFakeFxCall* LastDispatch(HMODULE library)
{
    // The cast goes through a plain function pointer first, which keeps compilers quiet that warn
    // about casts between unlike function types.
    auto get = reinterpret_cast<const tFakeFxCall* (*)()>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "FakeFxLastDispatch")));
    return get ? get() : nullptr;
}

// The record's key is the path with the shell id put straight after it, with no separator: shell 0
// of "a.dll" is looked up as "a.dll0". Code that deletes a record has to build the same key.
bool HasPrescanRecord(const std::string& path, int shellId)
{
    tFxPrescanRecord record;
    // Passed in as the buffer's capacity and checked again after the read, so a record of another
    // length does not count as present.
    DWORD size = sizeof(record);
    std::string name = path + std::to_string(shellId);
    return ReadSetting(SettingId::PluginPrescan, &record, &size, name.c_str()) && size == sizeof(record);
}

using FxPluginModuleTest = CFxHostTest;

// One file holds four effects and the last constructor argument picks one. Most expected values
// depend on the index, so a module that always answered for the first effect would fail from the
// second pass on.
TEST_F(FxPluginModuleTest, IndexedLibraryGivesOneModulePerEffect)
{
    std::string path = Install("FakeFxLibrary.dll", "lib\\FakeFxLibrary.dll");
    // It goes into the same folder as the library, so the companion is found there and the
    // descriptor holds its full path. The next test leaves it out and gets the bare name.
    Install("FakeFxSingle.dll", "lib\\fakecomp.sys"); // any file by the companion's name
    const char* names[4] = {"Fake Verb", "Fake Chorus", "Fake Delay", "Fake EQ"};
    for (int32_t i = 0; i < 4; ++i) {
        CFxPluginModule module(nullptr, path.c_str(), kFxModuleLibrary, i);
        ASSERT_EQ(module.GetStatus(), 0) << i;
        EXPECT_EQ(module.GetEffectIndex(), i);
        // The ids run on from the first effect's: index 2 must give 0x7102.
        EXPECT_EQ(module.GetTypeId(), 0x7100u + uint32_t(i));
        EXPECT_STREQ(module.GetDescriptor().name, names[i]);
        EXPECT_STREQ(module.GetVendor(), "Korvel");
        EXPECT_EQ(module.GetInputs(), 2);
        EXPECT_EQ(module.GetOutputs(), 2u);
        EXPECT_EQ(module.GetVersion(), 0x30000000u);
        EXPECT_FALSE(module.NeedsCompanion());
        EXPECT_EQ(std::string(module.GetDescriptor().companion), m_dir.File("lib\\fakecomp.sys"));
        int w = 0, h = 0;
        EXPECT_EQ(module.GetEditorSize(w, h), 1);
        // The width also carries the index, 300 to 303, which shows that the size came from the
        // chosen effect.
        EXPECT_EQ(w, 300 + i);
        // Everything above was answered from what the probe stored; the module holds no library
        // until an instance is made.
        EXPECT_EQ(module.GetLibrary(), nullptr);
    }
    // The effects are 0 to 3, so 4 is the first index past the end. The module object still exists
    // and can be asked, but has a failed status and a fallback vendor.
    CFxPluginModule past(nullptr, path.c_str(), kFxModuleLibrary, 4);
    EXPECT_EQ(past.GetStatus(), -1);
    EXPECT_STREQ(past.GetVendor(), "Unknown");
    EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr); // probes unload the library
}

// A library with one effect accepts index 0 and refuses index 1, so a caller that counts upwards
// until the status fails finds exactly one effect.
TEST_F(FxPluginModuleTest, SingleEffectLibraryGivesExactlyIndexZero)
{
    std::string path = Install("FakeFxSingle.dll", "FakeFxSingle.dll");
    CFxPluginModule first(nullptr, path.c_str(), kFxModuleLibrary, 0);
    EXPECT_EQ(first.GetStatus(), 0);
    // It was asked for with 0 but reports -1, unlike an effect of the indexed library, which
    // reports its own index.
    EXPECT_EQ(first.GetEffectIndex(), -1);
    EXPECT_STREQ(first.GetDescriptor().companion, "fakecomp.sys"); // not beside it
    CFxPluginModule second(nullptr, path.c_str(), kFxModuleLibrary, 1);
    EXPECT_EQ(second.GetStatus(), -1);
    CFxPluginModule missing(nullptr, m_dir.File("gone.dll").c_str(), kFxModuleLibrary, 0);
    EXPECT_EQ(missing.GetStatus(), -1);
    // A file that is not there fails the probe, but must not be mistaken for a built-in effect.
    EXPECT_FALSE(missing.IsBuiltIn());
}

// Runs the same plug-in through three modules: a real probe, one answered from the stored record,
// and a probe again after the record is deleted. The plug-in's own entry counter tells the cases
// apart, since the modules look alike from outside.
TEST_F(FxPluginModuleTest, VstProbeFillsTheModuleAndCachesIt)
{
    std::string path = Install("FakeVstGain.dll", "vst\\FakeVstGain.dll");
    {
        CFxPluginModule module(nullptr, path.c_str(), kFxModuleVst, 0);
        ASSERT_EQ(module.GetStatus(), 0);
        EXPECT_STREQ(module.GetDescriptor().name, "Fake Gain");
        EXPECT_STREQ(module.GetVendor(), "Test Works");
        EXPECT_EQ(module.GetTypeId(), kGainId);
        EXPECT_EQ(module.GetVersion(), 2400u);
        EXPECT_EQ(module.GetInputs(), 2);
        EXPECT_EQ(module.HasEditor(), 1u);
        int w = 0, h = 0;
        module.GetEditorSize(w, h);
        EXPECT_EQ(w, 120);
        EXPECT_EQ(h, 80);
        EXPECT_FALSE(HasPrescanRecord(path, 0)); // written when the module goes
    }
    ASSERT_TRUE(HasPrescanRecord(path, 0));
    // With the record the plug-in is not entered again.
    HMODULE held = LoadLibraryA(path.c_str());
    // Read while the extra handle keeps the library loaded. Without that handle a probe's unload
    // would discard the library's data, and the count would start afresh.
    long entries = Counter(path, "FakeVstEntries");
    {
        CFxPluginModule cached(nullptr, path.c_str(), kFxModuleVst, 0);
        EXPECT_EQ(cached.GetStatus(), 0);
        EXPECT_STREQ(cached.GetDescriptor().name, "Fake Gain");
        EXPECT_STREQ(cached.GetVendor(), "Test Works");
        EXPECT_EQ(cached.GetTypeId(), kGainId);
    }
    EXPECT_EQ(Counter(path, "FakeVstEntries"), entries);
    // Without it the next module probes again.
    DeleteSetting(SettingId::PluginPrescan, (path + "0").c_str());
    {
        // The block ends this module's life before the checks below, because the record is written
        // only then.
        CFxPluginModule probed(nullptr, path.c_str(), kFxModuleVst, 0);
        EXPECT_EQ(probed.GetStatus(), 0);
    }
    // Exactly one more: a probe enters the plug-in once, and the cached module in between did not
    // enter it at all.
    EXPECT_EQ(Counter(path, "FakeVstEntries"), entries + 1);
    EXPECT_TRUE(HasPrescanRecord(path, 0));
    // Gives back the reference taken for counting, so the library does not stay loaded into later
    // tests.
    FreeLibrary(held);
}

// A refusal is remembered like a success. The first module learns that the plug-in is an
// instrument and leaves a record; the second fails from that record without entering the plug-in.
TEST_F(FxPluginModuleTest, InstrumentIsNotUsableAndStaysSoFromItsRecord)
{
    std::string path = Install("FakeVstSynth.dll", "FakeVstSynth.dll");
    {
        CFxPluginModule module(nullptr, path.c_str(), kFxModuleVst, 0);
        EXPECT_EQ(module.GetStatus(), -1);
        // The flags are kept although the status is -1, so a caller can still tell an instrument
        // from a library that failed to probe.
        EXPECT_EQ(module.GetVstFlags() & effFlagsIsSynth, effFlagsIsSynth);
        char name[64];
        uint32_t size = sizeof(name);
        // The name needs 17 bytes with its terminator, so 64 is ample. The extension stays on
        // here, while a usable effect named after its file loses it.
        EXPECT_EQ(module.GetProgramName(name, size), 1);
        EXPECT_STREQ(name, "FakeVstSynth.dll"); // not usable: the file name
    }
    HMODULE held = LoadLibraryA(path.c_str());
    // Taken after the first module is gone and its record written, with the library held so that
    // the count survives.
    long entries = Counter(path, "FakeVstEntries");
    CFxPluginModule cached(nullptr, path.c_str(), kFxModuleVst, 0);
    EXPECT_EQ(cached.GetStatus(), -1);
    EXPECT_EQ(Counter(path, "FakeVstEntries"), entries);
    FreeLibrary(held);
}

// With no name from the effect, both name and vendor become the file name without its extension.
// The second half checks how GetProgramName reports a buffer that is too small.
TEST_F(FxPluginModuleTest, EffectWithoutANameIsNamedAfterItsFile)
{
    std::string path = Install("MyVerb.dll", "MyVerb.dll");
    CFxPluginModule module(nullptr, path.c_str(), kFxModuleVst, 0);
    ASSERT_EQ(module.GetStatus(), 0);
    EXPECT_STREQ(module.GetDescriptor().name, "MyVerb");
    EXPECT_STREQ(module.GetVendor(), "MyVerb");
    // "MyVerb" needs 7 bytes with its terminator. With 4 the call returns 0 and sets the size to
    // 6, the length without the terminator, so a caller must add one before trying again.
    char small[4];
    uint32_t size = sizeof(small);
    EXPECT_EQ(module.GetProgramName(small, size), 0);
    EXPECT_EQ(size, 6u);
    // The smallest buffer that works: 6 characters and the terminator.
    char fits[7];
    size = sizeof(fits);
    EXPECT_EQ(module.GetProgramName(fits, size), 1);
    EXPECT_STREQ(fits, "MyVerb");
}

// The library's stay in memory follows the instance count: two instances share one load, releasing
// the first changes nothing for the second, and releasing the last unloads it.
TEST_F(FxPluginModuleTest, LibraryStaysLoadedWhileInstancesLive)
{
    std::string path = Install("FakeVstGain.dll", "FakeVstGain.dll");
    CFxPluginModule module(nullptr, path.c_str(), kFxModuleVst, 0);
    CFxInstance* a = module.Instantiate(nullptr);
    CFxInstance* b = module.Instantiate(nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(module.GetInstanceCount(), 2);
    EXPECT_EQ(Counter(path, "FakeVstLiveEffects"), 2);
    module.Release(a);
    // Instance b still runs code from the library, so it must remain mapped here.
    EXPECT_NE(GetModuleHandleA(path.c_str()), nullptr);
    EXPECT_EQ(Counter(path, "FakeVstLiveEffects"), 1);
    module.Release(b);
    EXPECT_EQ(module.GetInstanceCount(), 0);
    // Both views must agree: the module has dropped its handle, and the system no longer lists the
    // file as loaded.
    EXPECT_EQ(module.GetLibrary(), nullptr);
    EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr);
}

// A library effect has its own opcode numbers. The module translates the VST opcodes it knows,
// passes some values through unchanged, and keeps the rest from the library.
TEST_F(FxPluginModuleTest, LibraryDispatchIsTranslatedOrNotSent)
{
    std::string path = Install("FakeFxLibrary.dll", "FakeFxLibrary.dll");
    CFxPluginModule module(nullptr, path.c_str(), kFxModuleLibrary, 2);
    CFxInstance* instance = module.Instantiate(nullptr);
    ASSERT_NE(instance, nullptr);
    // Fetched after Instantiate, because the library is loaded only while an instance lives. It
    // points to live data, so each dispatch shows through it without another lookup.
    const tFakeFxCall* last = LastDispatch(module.GetLibrary());
    ASSERT_NE(last, nullptr);
    struct tCase
    {
        int32_t vstOpcode;
        // The marker cannot be -1, because -1 is itself an opcode in the table and has to reach
        // the library unchanged.
        int32_t sent; // -2: not sent
    };
    // Three kinds of row: translated ones such as effGetParamName, which arrives as 4; ones held
    // back, such as effOpen; and two values, the import notice and -1, that arrive as they are.
    const tCase cases[] = {{effGetParamName, 4},
                           {effGetProgramNameIndexed, 1},
                           {effGetProgram, 2},
                           {effSetProgram, 3},
                           {effGetParamLabel, 5},
                           {effGetParamDisplay, 6},
                           {effCanBeAutomated, 7},
                           {effSetSampleRate, -2},
                           {effOpen, -2},
                           {int32_t(kQfxOpLegacyImportDone), int32_t(kQfxOpLegacyImportDone)},
                           {-1, -1}};
    for (const tCase& c : cases) {
        int32_t before = last->calls;
        char text[64] = {};
        VstIntPtr answer = module.Dispatch(instance, c.vstOpcode, 9, 11, text, 0.0f);
        // For a held-back opcode only the count is compared, since the opcode field still shows
        // the call before. The caller gets 0.
        if (c.sent == -2) {
            EXPECT_EQ(last->calls, before) << c.vstOpcode;
            EXPECT_EQ(answer, 0);
            continue;
        }
        EXPECT_EQ(last->calls, before + 1) << c.vstOpcode;
        EXPECT_EQ(last->opcode, c.sent) << c.vstOpcode;
        // Only the opcode is translated; index 9 and value 11 must arrive untouched.
        EXPECT_EQ(last->index, 9);
        EXPECT_EQ(last->value, 11);
    }
    // The library's answer comes back to the caller, so a 1 here is not the 0 of a call that was
    // held back.
    EXPECT_EQ(module.Dispatch(instance, effCanBeAutomated, 0, 0, nullptr, 0.0f), 1);
    // Without an instance the answer is 0 and the module does not fail; the parameter count below
    // follows the same rule.
    EXPECT_EQ(module.Dispatch(nullptr, effGetParamName, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(module.GetParameterCount(instance), 3);
    EXPECT_FLOAT_EQ(module.GetParameter(instance, 2), 0.5f);
    EXPECT_EQ(module.GetParameterCount(nullptr), 0);
    module.Release(instance);
}

// The same calls on three kinds of effect: a VST effect with chunks, one with plain parameters,
// and a library effect. GetState and SetState return the address just past the bytes they handled,
// so states can be laid one after another.
TEST_F(FxPluginModuleTest, StatesOfChunkAndParameterEffects)
{
    std::string gainPath = Install("FakeVstGain.dll", "FakeVstGain.dll");
    CFxPluginModule gain(nullptr, gainPath.c_str(), kFxModuleVst, 0);
    CFxInstance* g = gain.Instantiate(nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(gain.ProgramsAreChunks(g), 1);
    ASSERT_EQ(gain.GetChunkSize(g), 8u);
    uint8_t state[8] = {};
    EXPECT_EQ(gain.GetState(g, state, sizeof(state)), state + 8);
    // One byte too few gives null instead of a shortened state.
    EXPECT_EQ(gain.GetState(g, state, 7), nullptr); // does not fit
    float half;
    // In this plug-in's 8-byte state the gain is a float at offset 4. It is copied out with memcpy
    // because the byte array need not be aligned for a float.
    memcpy(&half, state + 4, 4);
    EXPECT_FLOAT_EQ(half, 0.5f);
    float quarter = 0.25f;
    memcpy(state + 4, &quarter, 4);
    // The changed state is loaded back, and parameter 0 must then read 0.25, which proves that the
    // effect took the bytes in.
    EXPECT_EQ(gain.SetState(g, state, 8, 0), state + 8);
    EXPECT_FLOAT_EQ(gain.GetParameter(g, 0), 0.25f);
    gain.Release(g);

    std::string plainPath = Install("MyVerb.dll", "MyVerb.dll");
    CFxPluginModule plain(nullptr, plainPath.c_str(), kFxModuleVst, 0);
    CFxInstance* p = plain.Instantiate(nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(plain.ProgramsAreChunks(p), 0);
    // Without chunks the state is the parameter values themselves: one float, 4 bytes.
    ASSERT_EQ(plain.GetChunkSize(p), 4u);
    float value = 0.75f;
    EXPECT_EQ(plain.SetState(p, reinterpret_cast<uint8_t*>(&value), 4, 0),
              reinterpret_cast<uint8_t*>(&value) + 4);
    float back = 0.0f;
    EXPECT_EQ(plain.GetState(p, reinterpret_cast<uint8_t*>(&back), 4), reinterpret_cast<uint8_t*>(&back) + 4);
    EXPECT_FLOAT_EQ(back, 0.75f);
    plain.Release(p);

    std::string libPath = Install("FakeFxLibrary.dll", "FakeFxLibrary.dll");
    CFxPluginModule lib(nullptr, libPath.c_str(), kFxModuleLibrary, 1);
    CFxInstance* l = lib.Instantiate(nullptr);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(lib.ProgramsAreChunks(l), 1);
    ASSERT_EQ(lib.GetChunkSize(l), 24u);
    std::vector<uint8_t> saved(24);
    EXPECT_EQ(lib.GetState(l, saved.data(), 24), saved.data() + 24);
    EXPECT_EQ(saved[0], 0x41);
    lib.Release(l);
}

TEST_F(FxPluginModuleTest, SavedProgramGoesIntoTheEffectsFolderWithSafeNames)
{
    std::string presets = m_dir.File("presets");
    WriteSettingString(SettingId::DefaultPresetPath, presets.c_str());
    std::string path = Install("FakeVstGain.dll", "FakeVstGain.dll");
    CFxPluginModule module(nullptr, path.c_str(), kFxModuleVst, 0);
    CFxInstance* g = module.Instantiate(nullptr);
    ASSERT_NE(g, nullptr);
    uint8_t state[8];
    module.GetState(g, state, sizeof(state));
    EXPECT_EQ(module.SaveProgramFile(g, "..\\up/and:out", state), 1);
    std::string file = presets + "\\Fake Gain\\..-up-and-out.fxp";
    ASSERT_TRUE(FileExists(file));
    // The saved file joins the module's program list at once, without a new scan of the folder.
    ASSERT_EQ(module.GetProgramEntries().size(), 1u);
    EXPECT_EQ(std::string(module.GetProgramEntries()[0]->path), file);
    EXPECT_EQ(module.GetProgramEntries()[0]->typeId, kGainId);
    CFxProgramFile in;
    // Opened for reading, so the name, id and version arguments are left null or zero; the values
    // checked below come from the file.
    ASSERT_TRUE(in.Open(file.c_str(), 0, 0, nullptr, 0, 0, 0, 0));
    EXPECT_TRUE(in.IsChunk());
    EXPECT_EQ(in.GetFxVersion(), 2400u);
    uint8_t back[8];
    EXPECT_EQ(in.ReadData(back, sizeof(back)), 8u);
    EXPECT_EQ(memcmp(back, state, 8), 0);
    module.Release(g);
}

// Opening the editor writes the programs the library still holds in its older form as files into
// the effect's preset folder, then tells the library that the import is done.
TEST_F(FxPluginModuleTest, OpeningALibraryEditorExportsItsOlderPrograms)
{
    std::string presets = m_dir.File("presets");
    WriteSettingString(SettingId::DefaultPresetPath, presets.c_str());
    std::string path = Install("FakeFxLibrary.dll", "FakeFxLibrary.dll");
    CFxPluginModule module(nullptr, path.c_str(), kFxModuleLibrary, 0);
    CFxInstance* instance = module.Instantiate(nullptr);
    ASSERT_NE(instance, nullptr);
    // No window is created: a non-null handle value is enough for this library's editor.
    HWND parent = reinterpret_cast<HWND>(uintptr_t(0x1234));
    EXPECT_EQ(module.OpenEditor(parent, instance), 1);
    // The notice must be the last thing sent, so it does not come before the export.
    EXPECT_EQ(LastDispatch(module.GetLibrary())->opcode, int32_t(kQfxOpLegacyImportDone));
    std::vector<uint8_t> one = ReadFileBytes(presets + "\\Fake Verb\\Legacy One.fxp");
    std::vector<uint8_t> two = ReadFileBytes(presets + "\\Fake Verb\\Legacy-Two.fxp");
    // A 56-byte header, the 4-byte chunk length and 24 bytes of state make 84. The state therefore
    // starts at byte 60, which is read below.
    ASSERT_EQ(one.size(), 56u + 4 + 24);
    ASSERT_EQ(two.size(), 56u + 4 + 24);
    EXPECT_EQ(one[60], 0x10); // state of legacy preset 0
    EXPECT_EQ(two[60], 0x11);
    EXPECT_EQ(module.GetProgramEntries().size(), 2u);
    EXPECT_EQ(module.OpenEditor(parent, nullptr), 0);
    module.Release(instance);
}

// Plug-in code that faults or never returns must end as a status and an outcome the host can read,
// not bring the test process down or block it.
TEST_F(FxPluginModuleTest, ProbesThatCrashOrHangAreContained)
{
    std::string crash = Install("FakeVstCrash.dll", "FakeVstCrash.dll");
    CFxPluginModule crashed(nullptr, crash.c_str(), kFxModuleVst, 0);
    EXPECT_EQ(crashed.GetStatus(), -1);
    EXPECT_EQ(crashed.GetProbeOutcome(), kFxProbeCrashed);
    EXPECT_EQ(Counter(crash, "FakeVstEntries"), 1); // the entry ran and faulted

    std::string hang = Install("FakeVstHang.dll", "FakeVstHang.dll");
    // Without a manager the default time-out applies; a scan sets a short one.
    EXPECT_EQ(RunGuardedProbe([](void*) { Sleep(5); }, nullptr, 5000), kFxProbeFinished);
    // The call into the plug-in does not come back within the limit of 300, so the guard gives up
    // and reports a hang. The quick probe above, with a far longer limit, finishes.
    EXPECT_EQ(RunGuardedProbe(
                  [](void* p) {
                      // The function captures nothing, so that it converts to a plain function
                      // pointer; the library's path reaches it through the void pointer instead.
                      auto run =
                          reinterpret_cast<AEffect* (*)(audioMasterCallback)>(reinterpret_cast<void (*)()>(
                              GetProcAddress(LoadLibraryA(static_cast<const char*>(p)), "VSTPluginMain")));
                      run(nullptr);
                  },
                  const_cast<char*>(hang.c_str()), 300),
              kFxProbeHung);
    char empty[MAX_PATH] = "x";
    DWORD size = sizeof(empty);
    ReadSetting(SettingId::LastPluginProcessed, empty, &size);
    EXPECT_STREQ(empty, "");
}

} // namespace

namespace {

// The window holding an effect's editor: when the last instrument using a library
// effect goes while the editor is open, it hears of it before the effect's reserved
// operation runs, and records how many times that had run when the message came.
long g_reservedAtMessage = -1;
// Kept global because a window procedure has a fixed signature, and HolderProc needs the path to
// find the counter.
std::string g_libraryPath;
// Looks the library up without loading it or taking a reference, so counting does not change its
// lifetime. When the library or its export is missing the result is -1, which no real count can
// be.
long ReservedCalls()
{
    HMODULE library = GetModuleHandleA(g_libraryPath.c_str());
    auto count = reinterpret_cast<LONG (*)()>(
        reinterpret_cast<void (*)()>(library ? GetProcAddress(library, "FakeFxReservedCalls") : nullptr));
    return count ? count() : -1;
}
// Notes the count at the moment the message arrives, which is what lets the test judge the order
// of events afterwards. The message still goes on to the default handling.
LRESULT CALLBACK HolderProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == UINT(kMsgFxEditorOrphaned))
        g_reservedAtMessage = ReservedCalls();
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// Two instruments use one effect and leave one after the other, once with the editor open and once
// with it closed. Only the last to leave matters: the holder is told first, and then the reserved
// operation runs.
TEST_F(FxPluginModuleTest, LastUserLeavingAnOpenEditorTellsItsHolderFirst)
{
    g_libraryPath = Install("FakeFxLibrary.dll", "FakeFxLibrary.dll");
    CFxPluginModule module(nullptr, g_libraryPath.c_str(), kFxModuleLibrary, 1);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = HolderProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "FxEditorHolderTest";
    RegisterClassA(&wc);
    for (const bool editorOpen : {true, false}) {
        SCOPED_TRACE(editorOpen ? "editor open" : "editor closed");
        CFxInstance* instance = module.Instantiate(nullptr);
        ASSERT_NE(instance, nullptr);
        // Compared as a difference, so the count need not start at 0. It is read after
        // Instantiate, since before that the library may not be loaded and the result would be -1.
        const long before = ReservedCalls();
        ASSERT_GE(before, 0);
        HWND holder = CreateWindowExA(0, wc.lpszClassName, "holder", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240,
                                      nullptr, nullptr, wc.hInstance, nullptr);
        // The editor gets this child as its window, while the message is expected at the parent,
        // whose class has HolderProc as its procedure.
        HWND editor = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 300, 200, holder, nullptr,
                                      wc.hInstance, nullptr);
        ASSERT_NE(editor, nullptr);
        CEffectsPlugin effect(&module, nullptr, nullptr, 0, 0, 0, 0);
        effect.SetInstance(instance);
        if (editorOpen) {
            ASSERT_EQ(effect.OpenEditor(editor), 1);
        }
        CLXInstrument first(nullptr, nullptr), second(nullptr, nullptr);
        effect.AddUserInstrument(&first, nullptr);
        effect.AddUserInstrument(&second, nullptr);
        // Reset after both users are added, so only a message caused by a removal can change it.
        g_reservedAtMessage = -1;
        // The return value is the number of users left: 1 here, then 0 for the second.
        EXPECT_EQ(effect.RemoveUserInstrument(&first), 1);
        EXPECT_EQ(g_reservedAtMessage, -1) << "a user is left: nothing is said";
        EXPECT_EQ(effect.RemoveUserInstrument(&second), 0);
        EXPECT_EQ(ReservedCalls(), before + 1) << "the reserved operation runs once";
        // If the message came after the reserved operation, the recorded count would be before +
        // 1. With the editor closed no message may come, so the -1 stays.
        EXPECT_EQ(g_reservedAtMessage, editorOpen ? before : -1);
        first.RemoveEffect(&effect);
        if (editorOpen)
            effect.CloseEditor();
        // The editor is closed before its instance is released, and the windows go last because
        // the editor lives in them. Destroying the holder destroys its child too.
        module.Release(instance);
        DestroyWindow(holder);
    }
    // Works only once no window of the class is left, so it comes after the loop has destroyed
    // both holders.
    UnregisterClassA(wc.lpszClassName, wc.hInstance);
}

} // namespace

} // namespace fx_plugin_module_tests
