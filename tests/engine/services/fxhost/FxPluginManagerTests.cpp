// The plug-in manager's scans over a temporary installation: the in-host scan of the
// effect libraries, the full scan with VST search paths, categories, the failed list,
// the blocked list in "bfx.ini" and the crash guard, which must survive plug-ins that
// crash or hang while they are probed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/base/EngineRecords.h"
#include "engine/services/fxhost/FxPluginManager.h"
#include "engine/services/fxhost/FxProgramFile.h"
#include "tests/engine/services/fxhost/FxHostFixture.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestFiles.h"
#include "utils/Settings.h"

namespace {
// The counts are globals because the effect's callbacks are lambdas without captures, which
// convert to plain function pointers and can reach no fixture member. SetUp zeroes them before
// each test.
int g_registered = 0;
int g_unregistered = 0;
const tFxBuiltinEffect kFakeBuiltin = {
    [](tLumoraEngine*, FXDescriptor* d) {
        ++g_registered;
        strcpy(d->name, "Built In");
        d->typeId = 0x10006;
        d->inputs = 2;
        d->outputs = 2;
        return 1;
    },
    [](tLumoraEngine*) { ++g_unregistered; },
    nullptr,
    nullptr,
};

// Keeps the order of the category's list, so callers sort only where that order does not matter. A
// null category has size 0 and gives an empty vector.
std::vector<std::string> Names(const tFxCategory* category)
{
    std::vector<std::string> names;
    for (int i = 0; i < CFxPluginManager::GetListSize(category); ++i)
        names.emplace_back(CFxPluginManager::GetListEntry(category, i)->GetDescriptor().name);
    return names;
}

// Reads plugin0, plugin1 and so on until a key is missing or empty, so entries after a gap in the
// numbering would not be seen. The buffer holds 259 characters and the terminator.
std::vector<std::string> ReadBlockedFile(const std::string& ini)
{
    std::vector<std::string> paths;
    for (int n = 0;; ++n) {
        char value[MAX_PATH] = {};
        GetPrivateProfileStringA("Blocked Plugins", ("plugin" + std::to_string(n)).c_str(), "", value,
                                 sizeof(value), ini.c_str());
        if (!value[0])
            return paths;
        paths.emplace_back(value);
    }
}

class FxPluginManagerTest : public CFxHostTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the registry fixture must be in place before the
        // installation folder is written as a setting.
        CFxHostTest::SetUp();
        // The zeroed record has no host option set, which is what a full scan needs; InHost() adds
        // its option later.
        m_engine = static_cast<tLumoraEngine*>(calloc(1, sizeof(tLumoraEngine)));
        m_install = m_dir.File("install");
        CreateDirectoryA(m_install.c_str(), nullptr);
        WriteSettingString(SettingId::InstallDirectory19, m_install.c_str());
        g_registered = g_unregistered = 0;
    }
    void TearDown() override
    {
        // The managers hold this pointer, so they must be gone by now. They are locals of the test
        // bodies, which end before TearDown runs.
        free(m_engine);
        CFxHostTest::TearDown();
    }
    std::unique_ptr<CFxPluginManager> InHost()
    {
        // The option is set before the manager is built, so it holds from construction on. The
        // built-in effect must be handed over before the scan, which registers it.
        m_engine->dwHostOptions = kHostOptInProcess;
        auto manager = std::make_unique<CFxPluginManager>(nullptr, m_engine);
        manager->SetBuiltinEffect(&kFakeBuiltin);
        return manager;
    }
    std::unique_ptr<CFxPluginManager> Full()
    {
        auto manager = std::make_unique<CFxPluginManager>(nullptr, m_engine);
        // The timeout bounds how long a plug-in that hangs can hold up the scan.
        manager->SetProbeTimeout(1500);
        return manager;
    }
    // VST plug-ins in a search path of their own: an effect, a shell of two, an
    // instrument and an unnamed effect.
    std::string LayOutVst()
    {
        // A scan of this folder should give four usable effects: the gain, the shell's two members
        // and MyVerb. The instrument ends up in the failed list. The shell lies one folder deeper,
        // so it is found only if sub-folders are searched.
        std::string vst = m_dir.File("vst");
        WriteSettingString(SettingId::VSTSearchPath, vst.c_str(), "0");
        Install("FakeVstGain.dll", "vst\\FakeVstGain.dll");
        Install("FakeVstShell.dll", "vst\\Shells\\FakeVstShell.dll");
        Install("FakeVstSynth.dll", "vst\\FakeVstSynth.dll");
        Install("MyVerb.dll", "vst\\MyVerb.dll");
        return vst;
    }

    tLumoraEngine* m_engine = nullptr;
    std::string m_install;
};

TEST_F(FxPluginManagerTest, InHostScanFindsTheInstalledEffectLibraries)
{
    // The library file holds four effects and the single one holds one. Rooms.dll is the same
    // library under another name and two folders down, so neither file name nor depth may matter.
    Install("FakeFxLibrary.dll", "install\\Components\\FakeFxLibrary.dll");
    Install("FakeFxSingle.dll", "install\\qfxplugins\\FakeFxSingle.dll");
    Install("FakeFxLibrary.dll", "install\\qfxplugins\\Reverbs\\Deep\\Rooms.dll");
    // Never probed: libraries elsewhere in the installation, the installer helper, and a
    // library blocked in "bfx.ini" (not read inside a host).
    Install("FakeFxLibrary.dll", "install\\VXI.dll");
    Install("FakeFxLibrary.dll", "install\\Other\\FakeFxLibrary.dll");
    Install("FakeFxSingle.dll", "install\\Components\\_instaid.dll");
    WritePrivateProfileStringA("Blocked Plugins", "plugin0",
                               m_dir.File("install\\Components\\FakeFxLibrary.dll").c_str(),
                               (m_install + "\\bfx.ini").c_str());

    // Inside a host neither VST plug-ins nor the crash guard's breadcrumb are looked at.
    std::string vst = LayOutVst();
    WriteSettingString(SettingId::LastPluginProcessed, (vst + "\\FakeVstGain.dll").c_str());

    auto manager = InHost();
    manager->ScanPlugins();
    EXPECT_EQ(manager->GetModule(0, kFxListVst), nullptr);
    // An empty VST list alone would not show that the plug-in was left alone; the null handle
    // shows that it is not loaded either.
    EXPECT_EQ(GetModuleHandleA((vst + "\\FakeVstGain.dll").c_str()), nullptr);
    CFxPluginModule* builtIn = manager->GetModule(0, kFxListLibraries);
    ASSERT_NE(builtIn, nullptr);
    EXPECT_TRUE(builtIn->IsBuiltIn());
    EXPECT_EQ(builtIn->GetStatus(), 0);
    EXPECT_STREQ(builtIn->GetVendor(), "Korvel");
    EXPECT_EQ(manager->FindModuleByTypeId(0x10006, kFxListLibraries), builtIn);
    EXPECT_EQ(g_registered, 1);

    // 1 built-in + 4 + 1 + 4 usable modules; one failed module per library.
    int usable = 0;
    // GetModule answers null past the end of a list, which is how the tests count the modules in
    // it.
    while (manager->GetModule(usable, kFxListLibraries))
        ++usable;
    EXPECT_EQ(usable, 10);
    int failed = 0;
    while (CFxPluginModule* m = manager->GetModule(failed, kFxListFailed)) {
        EXPECT_EQ(m->GetStatus(), -1);
        ++failed;
    }
    // Effects are probed by rising index until one fails, and that last probe stays behind as a
    // module with status -1. Three libraries were probed, so there are three, and the files placed
    // elsewhere add none.
    EXPECT_EQ(failed, 3);

    // Each library is filed under the installation's sub-folder it lies in, however
    // deep below it.
    ASSERT_EQ(manager->CountPlugins(kFxModuleLibrary), 2);
    EXPECT_EQ(manager->CountPlugins(kFxModuleVst), 0);
    // 7 is no module kind, and the count for it is 0.
    EXPECT_EQ(manager->CountPlugins(7), 0);
    std::vector<std::string> categories;
    for (int i = 0; i < 2; ++i)
        categories.emplace_back(manager->GetPluginList(i, kFxModuleLibrary)->name);
    // Sorted so that the order in which the folders are scanned does not matter. The four names of
    // a single library are compared unsorted below, since they follow the effect index.
    std::sort(categories.begin(), categories.end());
    EXPECT_EQ(categories, (std::vector<std::string>{"Components", "qfxplugins"}));
    const std::vector<std::string> four = {"Fake Verb", "Fake Chorus", "Fake Delay", "Fake EQ"};
    EXPECT_EQ(Names(manager->FindOrAddCategory("Components", kFxModuleLibrary)), four);
    // This category joins two files, the single effect and the four of Rooms.dll, so it has five
    // entries and "Fake Verb" twice: equal names are not merged.
    std::vector<std::string> qfx = Names(manager->FindOrAddCategory("qfxplugins", kFxModuleLibrary));
    std::sort(qfx.begin(), qfx.end());
    EXPECT_EQ(qfx,
              (std::vector<std::string>{"Fake Chorus", "Fake Delay", "Fake EQ", "Fake Verb", "Fake Verb"}));
    EXPECT_EQ(manager->GetBlockedCount(), 0);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

    // The built-in effect is unregistered when its manager is destroyed, so the manager has to go
    // before the count is checked.
    manager.reset();
    EXPECT_EQ(g_unregistered, 1);
}

// The folders a scan looks in, as the effects window names them when it finds nothing:
// the installation's "Components" and "qfxplugins", inside a host and in the full scan;
// none without an installation folder.
TEST_F(FxPluginManagerTest, LibraryFoldersAreTheInstallationsTwoEffectFolders)
{
    const std::vector<std::string> expected = {m_install + "\\Components", m_install + "\\qfxplugins"};
    // Keeps only the path of each pair, because the test says nothing about the text that goes
    // with it.
    const auto firsts = [](const std::vector<std::pair<std::string, const char*>>& folders) {
        std::vector<std::string> paths;
        for (const auto& f : folders)
            paths.push_back(f.first);
        return paths;
    };
    // The setting now ends in a backslash, and the expected paths still have a single one before
    // the folder name.
    WriteSettingString(SettingId::InstallDirectory19, (m_install + "\\").c_str());
    EXPECT_EQ(firsts(InHost()->GetLibraryFolders()), expected);
    EXPECT_EQ(firsts(Full()->GetLibraryFolders()), expected);
    DeleteSetting(SettingId::InstallDirectory19);
    EXPECT_TRUE(InHost()->GetLibraryFolders().empty());
    EXPECT_TRUE(Full()->GetLibraryFolders().empty());
}

TEST_F(FxPluginManagerTest, InHostScanListsTheFourBuiltInEffectsOfTheEffectsLibrary)
{
    Install("QFX.dll", "install\\qfxplugins\\QFX.dll");
    auto manager = InHost();
    manager->ScanPlugins();
    // The probe past the fourth effect is the library's one failed module.
    ASSERT_NE(manager->GetModule(0, kFxListFailed), nullptr);
    EXPECT_EQ(manager->GetModule(0, kFxListFailed)->GetEffectIndex(), 4);
    EXPECT_EQ(manager->GetModule(1, kFxListFailed), nullptr);
    // Compared without sorting, so the effects must be listed in index order. The space at the end
    // of the third name is part of the expected text.
    EXPECT_EQ(Names(manager->FindOrAddCategory("qfxplugins", kFxModuleLibrary)),
              (std::vector<std::string>{"QFX1 Reverb/Multi (Stereo)", "QFX2 Chorus/Mod (Stereo)",
                                        "QFX3 Tap/Delay (Stereo) ", "QFX4 EQ (Stereo Contour)"}));
    // The type ids run in step with the effect index: 256 is index 0 and 259 is index 3. Id 258,
    // the delay at index 2, is the one with the larger chunk, 1432 bytes against 1288.
    for (uint32_t id = 256; id <= 259; ++id) {
        CFxPluginModule* module = manager->FindModuleByTypeId(id, kFxListLibraries);
        ASSERT_NE(module, nullptr) << id;
        EXPECT_EQ(module->GetStatus(), 0);
        EXPECT_EQ(module->GetEffectIndex(), int32_t(id - 256));
        EXPECT_EQ(module->GetChunkSize(nullptr), id == 258 ? 1432u : 1288u);
        EXPECT_FALSE(module->NeedsCompanion());
    }
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(FxPluginManagerTest, FullScanFindsVstEffectsAndShellMembers)
{
    LayOutVst();
    Install("FakeFxLibrary.dll", "install\\qfxplugins\\FakeFxLibrary.dll");
    auto manager = Full();
    manager->ScanPlugins();

    std::vector<std::string> vst;
    for (int i = 0; CFxPluginModule* m = manager->GetModule(i, kFxListVst); ++i)
        vst.emplace_back(m->GetDescriptor().name);
    // The scan order of the files is left open, so the names are sorted before they are compared.
    std::sort(vst.begin(), vst.end());
    EXPECT_EQ(vst, (std::vector<std::string>{"Fake Gain", "MyVerb", "Shell A", "Shell B"}));
    // Shell members go under their vendor; the others to the default group.
    EXPECT_EQ(Names(manager->FindOrAddCategory("Maker A", kFxModuleVst)),
              (std::vector<std::string>{"Shell A"}));
    EXPECT_EQ(Names(manager->FindOrAddCategory("Maker B", kFxModuleVst)),
              (std::vector<std::string>{"Shell B"}));
    std::vector<std::string> plain = Names(manager->FindOrAddCategory(nullptr, kFxModuleVst));
    std::sort(plain.begin(), plain.end());
    EXPECT_EQ(plain, (std::vector<std::string>{"Fake Gain", "MyVerb"}));
    // CountPlugins counts categories, not effects: the four effects lie in three of them, "Maker
    // A", "Maker B" and the default group.
    EXPECT_EQ(manager->CountPlugins(kFxModuleVst), 3);
    CFxPluginModule* a = manager->FindModuleByTypeId(0x466B4131, kFxListVst); // 'FkA1'
    ASSERT_NE(a, nullptr);
    // For a shell member the type id and the id that selects it within the shell are the same
    // number.
    EXPECT_EQ(a->GetShellId(), 0x466B4131u);

    // Failed: the library's index 4 and the instrument.
    std::vector<std::string> failed;
    for (int i = 0; CFxPluginModule* m = manager->GetModule(i, kFxListFailed); ++i)
        failed.emplace_back(m->GetDescriptor().name);
    // The library's failed probe has an empty name, while the instrument was read far enough to
    // give its own before it was turned down. The order is fixed too: the library's failure comes
    // before the VST one.
    EXPECT_EQ(failed, (std::vector<std::string>{"", "Fake Synth"}));
    // A type id is looked up in one list only, so the library effect is found among the libraries
    // and not among the VST effects.
    EXPECT_EQ(manager->FindModuleByTypeId(0x7100, kFxListLibraries)->GetStatus(), 0);
    EXPECT_EQ(manager->FindModuleByTypeId(0x7100, kFxListVst), nullptr);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(FxPluginManagerTest, CrashingAndHangingPluginsAreBlockedAndTheScanGoesOn)
{
    std::string vst = LayOutVst();
    std::string crash = Install("FakeVstCrash.dll", "vst\\FakeVstCrash.dll");
    std::string hang = Install("FakeVstHang.dll", "vst\\FakeVstHang.dll");
    {
        // The scope destroys the first manager before the list file is read, so the second manager
        // can know of the blocked plug-ins only from what was saved.
        auto manager = Full();
        manager->ScanPlugins();
        // The scan went on past both and found the others.
        int usable = 0;
        while (manager->GetModule(usable, kFxListVst))
            ++usable;
        EXPECT_EQ(usable, 4);
        EXPECT_EQ(manager->GetBlockedCount(), 2);
        EXPECT_TRUE(manager->IsBlocked(crash.c_str()));
        EXPECT_TRUE(manager->IsBlocked(hang.c_str()));
    }
    // One box for each plug-in that was blocked, and none for the instrument, which only failed.
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 2u);
    for (const tRecordedBox& box : CMessageBoxRecorder::Boxes()) {
        EXPECT_EQ(box.caption, "VexaStudio plugin Enumeration");
        EXPECT_EQ(box.style, UINT(MB_OK));
    }
    std::vector<std::string> blocked = ReadBlockedFile(m_install + "\\bfx.ini");
    std::sort(blocked.begin(), blocked.end());
    EXPECT_EQ(blocked, (std::vector<std::string>{crash, hang}));

    // The next scan skips both without a word and finds the same effects.
    CMessageBoxRecorder::Reset();
    // Taken before the second scan so that an equal count afterwards shows that the plug-in's
    // entry was not called again. Counter answers -1 for a copy that is not loaded.
    long crashEntries = Counter(crash, "FakeVstEntries");
    auto again = Full();
    again->ScanPlugins();
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_EQ(Counter(crash, "FakeVstEntries"), crashEntries);
    int usable = 0;
    while (again->GetModule(usable, kFxListVst))
        ++usable;
    EXPECT_EQ(usable, 4);
}

// Faults after the library loaded and its entry answered: in a VST effect's name query
// and in an effect library's second effect.
TEST_F(FxPluginManagerTest, FaultsLaterInTheProbeAreBlockedToo)
{
    LayOutVst();
    std::string later = Install("FakeVstCrashLater.dll", "vst\\FakeVstCrashLater.dll");
    std::string library = Install("FakeFxCrash.dll", "install\\Components\\FakeFxCrash.dll");
    {
        auto manager = Full();
        manager->ScanPlugins();
        EXPECT_TRUE(manager->IsBlocked(later.c_str()));
        EXPECT_TRUE(manager->IsBlocked(library.c_str()));
        // The library's first effect was probed before the fault and stays listed.
        ASSERT_NE(manager->GetModule(0, kFxListLibraries), nullptr);
        EXPECT_EQ(manager->GetModule(1, kFxListLibraries), nullptr);
        // The failed list also holds the instrument, which did not crash, so the entries are
        // counted by outcome and not by the length of the list.
        int crashed = 0;
        for (int i = 0; CFxPluginModule* m = manager->GetModule(i, kFxListFailed); ++i)
            crashed += m->GetProbeOutcome() == kFxProbeCrashed;
        EXPECT_EQ(crashed, 2);
        int usable = 0;
        while (manager->GetModule(usable, kFxListVst))
            ++usable;
        EXPECT_EQ(usable, 4);
    }
    EXPECT_EQ(CMessageBoxRecorder::Boxes().size(), 2u);
    std::vector<std::string> blocked = ReadBlockedFile(m_install + "\\bfx.ini");
    std::sort(blocked.begin(), blocked.end());
    // Both lists are sorted the same way, so the test depends neither on the order of the probes
    // nor on how the two paths compare.
    std::vector<std::string> expected = {library, later};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(blocked, expected);

    CMessageBoxRecorder::Reset();
    auto again = Full();
    again->ScanPlugins();
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    // Blocking goes by file, not by effect: the first effect, which was usable in the first scan,
    // disappears together with the rest of its library.
    EXPECT_EQ(again->GetModule(0, kFxListLibraries), nullptr);
}

TEST_F(FxPluginManagerTest, PathLeftBehindByADeadProbeIsBlockedOnce)
{
    std::string vst = LayOutVst();
    std::string gain = vst + "\\FakeVstGain.dll";
    // Stands in for a probe that took the whole process down: the path noted before probing is
    // still in the settings when the next full scan starts. That scan blocks the file without
    // probing it.
    WriteSettingString(SettingId::LastPluginProcessed, gain.c_str());
    {
        auto manager = Full();
        manager->ScanPlugins();
        // 0x466B476E is the type id of FakeVstGain.dll, which works when it is probed, so only the
        // path left behind can have kept it out.
        EXPECT_EQ(manager->FindModuleByTypeId(0x466B476E, kFxListVst), nullptr);
    }
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text,
              "The following plugin, \r\n'" + gain +
                  "'\r\n crashed the system. VexaStudio will now disable this plugin. ");
    EXPECT_EQ(ReadBlockedFile(m_install + "\\bfx.ini"), (std::vector<std::string>{gain}));
    // The buffer starts with text so that the empty string below must come from the setting and
    // not from an untouched buffer.
    char last[MAX_PATH] = "x";
    DWORD size = sizeof(last);
    ReadSetting(SettingId::LastPluginProcessed, last, &size);
    // The setting is cleared once the path is blocked; if it stayed, the next scan would find it
    // and report the same plug-in again.
    EXPECT_STREQ(last, "");

    CMessageBoxRecorder::Reset();
    Full()->ScanPlugins();
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(FxPluginManagerTest, BlockedPathsMatchIgnoringCase)
{
    std::string vst = LayOutVst();
    std::string upper = vst + "\\FAKEVSTGAIN.DLL";
    CreateDirectoryA(m_install.c_str(), nullptr);
    WritePrivateProfileStringA("Blocked Plugins", "plugin0", upper.c_str(),
                               (m_install + "\\bfx.ini").c_str());
    auto manager = Full();
    manager->ScanPlugins();
    EXPECT_EQ(manager->FindModuleByTypeId(0x466B476E, kFxListVst), nullptr);
    // The shell in the same search path is still found, so the blocked entry affects the one file
    // only.
    EXPECT_NE(manager->FindModuleByTypeId(0x466B4131, kFxListVst), nullptr);
    // The answer is the entry as it is stored, in its own upper-case spelling, and not the path
    // that was asked about.
    EXPECT_STREQ(manager->IsBlocked((vst + "\\fakevstgain.dll").c_str()), upper.c_str());
    // Adding a path that differs only in case gives back the existing entry, the very same
    // pointer, and the count stays at 1.
    EXPECT_EQ(manager->AddBlockedPlugin((vst + "\\FakeVstGain.DLL").c_str()),
              manager->IsBlocked(upper.c_str()));
    EXPECT_EQ(manager->GetBlockedCount(), 1);
}

// Paths near the longest a path may be: the list file holds them all whole.
TEST_F(FxPluginManagerTest, LongBlockedPathsAreWrittenWhole)
{
    CreateDirectoryA(m_install.c_str(), nullptr);
    auto manager = Full();
    std::vector<std::string> paths;
    for (char c : {'a', 'b', 'c'}) {
        // The length is 3 for the drive, 252 letters and 4 for the extension, 259 in all: the
        // longest name that fits a MAX_PATH buffer with its terminator.
        std::string path = "C:\\" + std::string(MAX_PATH - 8, c) + ".dll";
        ASSERT_EQ(path.size(), size_t(MAX_PATH - 1));
        paths.push_back(path);
        manager->AddBlockedPlugin(path.c_str());
    }
    EXPECT_EQ(ReadBlockedFile(m_install + "\\bfx.ini"), paths);
    // Reading the file again must leave three entries, not add the same three a second time.
    manager->ReadBlockedList();
    EXPECT_EQ(manager->GetBlockedCount(), 3);
}

// A name of 260 or 261 characters is refused, not cut to the 259 of another library
// (which would then be blocked in its place); 259 is kept whole.
TEST_F(FxPluginManagerTest, BlockedPathsTooLongForAPathBufferAreRefused)
{
    CreateDirectoryA(m_install.c_str(), nullptr);
    const std::string fits = "C:\\" + std::string(MAX_PATH - 8, 'a') + ".dll";
    ASSERT_EQ(fits.size(), size_t(MAX_PATH - 1));
    const struct
    {
        std::string path;
        // The names that are too long come first, while the list is still empty. Had they been cut
        // to 259 characters, they would have been stored as the shorter path and given a pointer
        // instead of null.
        bool kept;
    } cases[] = {{fits + "x", false}, {fits + "xy", false}, {fits, true}};
    auto manager = Full();
    for (const auto& c : cases) {
        const char* added = manager->AddBlockedPlugin(c.path.c_str());
        EXPECT_EQ(added != nullptr, c.kept) << c.path.size();
        if (added) {
            EXPECT_EQ(std::string(added), c.path);
        }
    }
    EXPECT_EQ(manager->GetBlockedCount(), 1);
    EXPECT_EQ(ReadBlockedFile(m_install + "\\bfx.ini"), (std::vector<std::string>{fits}));
}

// Program files are listed under their whole names: one whose full name is 260 or 261
// characters long is left out, one of 259 is listed.
TEST_F(FxPluginManagerTest, ProgramFilesWithNamesTooLongForAPathBufferAreLeftOut)
{
    const std::string presets = m_dir.File("presets");
    WriteSettingString(SettingId::PresetSearchPath, presets.c_str(), "0");
    CreateDirectoryA(presets.c_str(), nullptr);
    // What is left of 259 characters after the folder, a backslash and the 4 of ".fxp". A folder
    // of 60 characters leaves 259 - 60 - 1 - 4 = 194.
    const size_t stem = size_t(MAX_PATH) - 1 - presets.size() - 1 - 4;
    // The subtraction is unsigned, so this also catches a folder so long that the result wrapped
    // round.
    ASSERT_LT(stem, size_t(240));
    std::vector<std::string> written;
    for (size_t extra : {size_t(0), size_t(1), size_t(2)}) {
        // The files are named with a, b and c and come to 259, 260 and 261 characters, so they are
        // three distinct files even if a name were cut.
        const std::string path = presets + "\\" + std::string(stem + extra, char('a' + extra)) + ".fxp";
        ASSERT_EQ(path.size(), size_t(MAX_PATH) - 1 + extra);
        CFxProgramFile file;
        float v = 0.5f;
        // All three files must really be written; otherwise the two missing entries could be due
        // to a failed write and not to the scan.
        ASSERT_TRUE(file.Open(path.c_str(), 0, 0, "Long", 0x466B476E, 1, 1, 1)) << path.size();
        file.WriteData(&v);
        written.push_back(path);
    }
    auto manager = Full();
    manager->ScanPlugins();
    ASSERT_EQ(manager->GetProgramEntries().size(), 1u);
    EXPECT_EQ(std::string(manager->GetProgramEntries()[0]->path), written[0]);
}

TEST_F(FxPluginManagerTest, EmptySearchPathStillReplacesThePluginsFolder)
{
    std::string vst = LayOutVst();
    // An empty search path still counts as a search path, so the plug-ins folder set next is not
    // looked at. Only when the setting is deleted does the scan fall back to that folder.
    WriteSettingString(SettingId::VSTSearchPath, "", "0");
    WriteSettingString(SettingId::VSTPluginsPath, vst.c_str());
    auto manager = Full();
    manager->ScanPlugins();
    EXPECT_EQ(manager->GetModule(0, kFxListVst), nullptr);

    DeleteSetting(SettingId::VSTSearchPath, "0");
    auto fallback = Full();
    fallback->ScanPlugins();
    EXPECT_NE(fallback->FindModuleByTypeId(0x466B476E, kFxListVst), nullptr);

    WriteSettingString(SettingId::VSTSearchPath, vst.c_str(), "0");
    // The plug-ins folder is still set from above, so the empty list also shows that switching a
    // search path off does not bring the fallback back.
    WriteSettingDword(SettingId::VSTSearchControl, 1, "0"); // switched off
    auto off = Full();
    off->ScanPlugins();
    EXPECT_EQ(off->GetModule(0, kFxListVst), nullptr);
}

TEST_F(FxPluginManagerTest, ProgramFilesAreListedAndJoinTheirModules)
{
    std::string presets = m_dir.File("presets");
    WriteSettingString(SettingId::PresetSearchPath, presets.c_str(), "0");
    LayOutVst();
    CreateDirectoryA(presets.c_str(), nullptr);
    CreateDirectoryA((presets + "\\deep").c_str(), nullptr);
    {
        CFxProgramFile file;
        float v = 0.5f;
        ASSERT_TRUE(file.Open((presets + "\\deep\\Soft.fxp").c_str(), 0, 0, "Soft", 0x466B476E, 1, 1, 1));
        file.WriteData(&v);
        ASSERT_TRUE(
            file.Open((presets + "\\None.fxp").c_str(), 0, 0, "None", 0, 1, 1, 1)); // type 0: not kept
        file.WriteData(&v);
    }
    // Ten bytes of x are no program file. The scan passes over it without a listing, so of three
    // .fxp files only "Soft" remains.
    WriteBytesToFile(presets + "\\Broken.fxp", std::vector<uint8_t>(10, 'x'));
    auto manager = Full();
    manager->ScanPlugins();
    ASSERT_EQ(manager->GetProgramEntries().size(), 1u);
    EXPECT_STREQ(manager->GetProgramEntries()[0]->name, "Soft");
    CFxPluginModule* gain = manager->FindModuleByTypeId(0x466B476E, kFxListVst);
    ASSERT_NE(gain, nullptr);
    ASSERT_EQ(gain->GetProgramEntries().size(), 1u);
    // The same pointer is expected in both lists: the module refers to the manager's entry,
    // matched by the type id 0x466B476E that was written into the file.
    EXPECT_EQ(gain->GetProgramEntries()[0], manager->GetProgramEntries()[0]);
}

TEST_F(FxPluginManagerTest, CategoriesAndQueries)
{
    auto manager = Full();
    EXPECT_EQ(manager->FindModuleByTypeId(1, kFxListLibraries), nullptr);
    EXPECT_EQ(manager->FindModuleByTypeId(1, kFxListFailed), nullptr);
    // 9 names no list, and the answer is null, as it is for an index past the end.
    EXPECT_EQ(manager->GetModule(0, 9), nullptr);
    tFxCategory* c = manager->FindOrAddCategory("A category name longer than thirty-one", kFxModuleVst);
    // Names are kept to 31 characters. The lookup has to match the shortened name as well, or each
    // call with the long one would add another category; the count of 1 below rules that out.
    EXPECT_STREQ(c->name, "A category name longer than thi");
    EXPECT_EQ(manager->FindOrAddCategory("A category name longer than thirty-one", kFxModuleVst), c);
    EXPECT_EQ(manager->CountPlugins(kFxModuleVst), 1);
    // A null name stands for the default group, which is created on first use and found again
    // after that.
    tFxCategory* d = manager->FindOrAddCategory(nullptr, kFxModuleVst);
    EXPECT_EQ(d->isDefault, 1);
    EXPECT_EQ(manager->FindOrAddCategory(nullptr, kFxModuleVst), d);
    EXPECT_EQ(manager->FindOrAddCategory("x", kFxModuleVst), manager->FindOrAddCategory("x", kFxModuleVst));
    // Category names are matched with regard to case, unlike blocked paths.
    EXPECT_NE(manager->FindOrAddCategory("x", kFxModuleVst), manager->FindOrAddCategory("X", kFxModuleVst));
    EXPECT_EQ(manager->GetPluginList(9, kFxModuleVst), nullptr);
    EXPECT_EQ(CFxPluginManager::GetListSize(nullptr), 0);
    EXPECT_EQ(CFxPluginManager::GetListEntry(nullptr, 0), nullptr);
}

TEST_F(FxPluginManagerTest, BlockSizeAndSampleRateOfHostedEffects)
{
    auto manager = Full();
    // No latency is set at this point and the answer is 256. With a latency of 64, argument 0
    // gives 128 and argument 1 gives 1024.
    EXPECT_EQ(manager->GetBlockSize(-1), 256u);
    WriteSettingDword(SettingId::HardwareLatency, 64);
    EXPECT_EQ(manager->GetBlockSize(0), 128u);
    EXPECT_EQ(manager->GetBlockSize(1), 1024u);
    // Up to 48000 the rate is kept, up to 96000 it is halved, and above that it is divided by
    // four, in whole numbers: 48001 / 2 = 24000, 96001 / 4 = 24000 and 192000 / 4 = 48000.
    const std::pair<uint32_t, uint32_t> rates[] = {{44100, 44100}, {48000, 48000}, {48001, 24000},
                                                   {96000, 48000}, {96001, 24000}, {192000, 48000}};
    for (const auto& r : rates) {
        // The setting changes while the manager lives, and each answer follows it, so the rate is
        // not fixed when the manager is built.
        WriteSettingDword(SettingId::OutputSampleRate59, r.first);
        EXPECT_EQ(manager->GetSampleRate(), r.second) << r.first;
    }
    // In this mode the rate is passed on undivided: 192000 is still set from the last row, which
    // gave 48000 before. The block size for -1 is now 1024.
    manager->SetRewireMode(1);
    EXPECT_EQ(manager->GetBlockSize(-1), 1024u);
    EXPECT_EQ(manager->GetSampleRate(), 192000u);
}
} // namespace
