// The convolution file layer's optional configuration library: never bound in this
// system's binaries, bound from the install folder of its flavour inside the effect's
// own stand-alone products (the tests stand in such a module name and a stub library),
// its entries called with the layer's arguments and followed by a rebuild of the lists.
#include <gtest/gtest.h>

#include <windows.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fx/convolution/files/MapsFileIO_Master.h"
#include "tests/fx/convolution/configstub/ConfigLibraryStub.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TempDir.h"
#include "utils/Settings.h"

namespace {

// The stub is built beside the test executable.
std::string StubPath()
{
    // The zeroed buffer and the length one short of it keep the path terminated even when it is
    // cut.
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH - 1);
    std::string path = exe;
    // Without a backslash, find_last_of gives npos, and npos + 1 is 0, so the bare file name
    // remains.
    return path.substr(0, path.find_last_of('\\') + 1) + "ConfigLibraryStub.dll";
}

// True for a folder as well as for a file.
bool Exists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// Returns an empty string when the log cannot be opened, so a missing log and an empty one look
// alike to the caller. The share mode of 0 also makes the open fail while another handle to the
// log is still open.
std::string ReadLog()
{
    std::string text;
    HANDLE h =
        CreateFileA(CMapsConfigLibrary::LogPath(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return text;
    char piece[512];
    DWORD got = 0;
    while (ReadFile(h, piece, sizeof(piece), &got, nullptr) && got > 0)
        text.append(piece, got);
    CloseHandle(h);
    return text;
}

// Reaches the call record through the stub's own export. GetModuleHandleA finds only a library
// that is already loaded and adds no reference, so a layer must have bound the stub first and must
// stay alive while the record is read. Returns null when the library or the export is not there.
tConfigStubLog* StubLog(const char* libraryName)
{
    HMODULE module = GetModuleHandleA(libraryName);
    if (!module)
        return nullptr;
    auto get =
        reinterpret_cast<PFN_STUB_CALL_LOG>(reinterpret_cast<void*>(GetProcAddress(module, "StubCallLog")));
    return get ? get() : nullptr;
}

// The module name override, the recorded boxes and the log file outlive a single test, so they are
// cleared on both sides of each one. A leftover override would let the library bind in the test
// that expects it never to.
class ConfigLibrary : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
        DeleteFileA(CMapsConfigLibrary::LogPath());
    }
    void TearDown() override
    {
        CMapsConfigLibrary::SetModuleNameForTesting(nullptr);
        DeleteFileA(CMapsConfigLibrary::LogPath());
        CMessageBoxRecorder::Reset();
        // The base class is set up first and torn down last, so its registry state surrounds
        // everything done here.
        CKorvelRegistryTest::TearDown();
    }
    // The stub copied into a folder of its own under `name`, that folder stored in the
    // install-folder setting `settingId`.
    void InstallStub(const char* name, int settingId, const CTempDir& folder)
    {
        // A failed ASSERT leaves only this helper. The calling test goes on and fails later, where
        // the library turns out not to be bound.
        ASSERT_TRUE(CopyFileA(StubPath().c_str(), folder.File(name).c_str(), FALSE));
        ASSERT_TRUE(WriteSettingString(settingId, folder.Path().c_str()));
    }
    // The module name of one of the effect's own products, which lets binding go on.
    static void PretendStandAlone()
    {
        // The override has to be in place before a layer is constructed, because construction is
        // what tries to load the library.
        CMapsConfigLibrary::SetModuleNameForTesting("C:\\Apps\\VexaPulse.exe");
    }

    // A list file the library would have written.
    static void WriteText(const std::string& path, const std::string& text)
    {
        // CREATE_ALWAYS empties an existing file, so a shorter list written over a longer one
        // leaves no old lines behind.
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr);
        CloseHandle(h);
    }
    // A layer with the stub bound.
    std::unique_ptr<CMapsFileIO_Master> BoundLayer()
    {
        // The module name, the copied library and the folder setting must all be ready before the
        // layer is made. Any of them set afterwards would come too late for its one attempt to
        // bind.
        PretendStandAlone();
        InstallStub("VPulseMgr.dll", 19, plain);
        auto layer = std::make_unique<CMapsFileIO_Master>(false, nullptr, nullptr);
        EXPECT_NE(layer->ConfigLibrary().ReSearchDirs(), nullptr);
        return layer;
    }

    // The folders belong to the fixture while the layers are locals of the tests, so each library
    // is released before its folder goes away. Windows does not delete a library file that is
    // still loaded.
    CTempDir plain;
    CTempDir vst;
    CTempDir content;
};

// Both stubs are installed and both settings point at them, so only the module name can be what
// stops the binding. The three operations must then return 0 and leave the lists alone, in either
// flavour.
TEST_F(ConfigLibrary, NeverBoundInThisSystemsModulesAndItsOperationsDoNothing)
{
    InstallStub("VPulseMgr.dll", 19, plain);
    InstallStub("VPulseMgrVST.dll", 184, vst);
    ASSERT_TRUE(WriteSettingString(190, "C:\\Banks\\Hall.fxb"));
    for (bool flavour : {false, true}) {
        CMapsFileIO_Master layer(flavour, nullptr, nullptr);
        EXPECT_EQ(layer.ConfigLibrary().Module(), nullptr);
        EXPECT_EQ(layer.ConfigLibrary().LaunchCfgDlg(), nullptr);
        EXPECT_EQ(layer.ConfigLibrary().ReSearchDirs(), nullptr);
        EXPECT_EQ(layer.ConfigLibrary().AddDiscoveredDir(), nullptr);
        EXPECT_EQ(layer.LaunchConfigDialog(), 0);
        EXPECT_EQ(layer.ReSearchDirs(), 0);
        EXPECT_EQ(layer.AddDiscoveredDir("C:\\More", 3, 1), 0);
        // Nothing was rebuilt by them; the lists still come from the fixed settings.
        EXPECT_EQ(layer.GetBankEntry(0, 1), "invalid bank file");
        // Before this refresh the list is empty and entry 0 reads "invalid bank file". Mode 0
        // fills an empty list, here with the one bank that setting 190 names.
        EXPECT_EQ(layer.RefreshBankList(0, 1), 1);
        EXPECT_EQ(layer.GetBankEntry(0, 1), "C:\\Banks\\Hall.fxb");
    }
    // The loader is asked directly as well, since a library could be loaded without the layer
    // reporting it.
    EXPECT_EQ(GetModuleHandleA("VPulseMgr.dll"), nullptr);
    EXPECT_EQ(GetModuleHandleA("VPulseMgrVST.dll"), nullptr);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_FALSE(Exists(CMapsConfigLibrary::LogPath()));
}

// The flavour chooses both the folder setting and the file name.
TEST_F(ConfigLibrary, BindsTheLibraryOfItsFlavourAndReleasesItWithTheLayer)
{
    PretendStandAlone();
    // Both libraries are available in each round, so picking the wrong setting or file name would
    // load the other one and show up in the check on c.other.
    InstallStub("VPulseMgr.dll", 19, plain);
    InstallStub("VPulseMgrVST.dll", 184, vst);
    struct
    {
        bool vstFlavour;
        const char* bound;
        const char* other;
    } const cases[] = {{false, "VPulseMgr.dll", "VPulseMgrVST.dll"},
                       {true, "VPulseMgrVST.dll", "VPulseMgr.dll"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bound);
        {
            // The inner block ends the layer's life before the check below it, which expects the
            // library to be unloaded again.
            CMapsFileIO_Master layer(c.vstFlavour, nullptr, nullptr);
            const HMODULE module = layer.ConfigLibrary().Module();
            ASSERT_NE(module, nullptr);
            EXPECT_EQ(module, GetModuleHandleA(c.bound));
            EXPECT_EQ(GetModuleHandleA(c.other), nullptr);
            // Comparing addresses with GetProcAddress shows that each entry is resolved from its
            // own export and that no two are swapped.
            EXPECT_EQ(reinterpret_cast<void*>(layer.ConfigLibrary().LaunchCfgDlg()),
                      reinterpret_cast<void*>(GetProcAddress(module, "VPulseCfg_LaunchCfgDlg")));
            EXPECT_EQ(reinterpret_cast<void*>(layer.ConfigLibrary().ReSearchDirs()),
                      reinterpret_cast<void*>(GetProcAddress(module, "VPulseCfg_ReSearchDirs")));
            EXPECT_EQ(reinterpret_cast<void*>(layer.ConfigLibrary().AddDiscoveredDir()),
                      reinterpret_cast<void*>(GetProcAddress(module, "VPulseCfg_AddDiscoveredDir")));
        }
        EXPECT_EQ(GetModuleHandleA(c.bound), nullptr);
    }
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_FALSE(Exists(CMapsConfigLibrary::LogPath()));
}

// The list file gets a new single line before each call, so the entry read afterwards tells
// whether the list was rebuilt after the library was called. The stub's record shows which entry
// was called and with which arguments.
TEST_F(ConfigLibrary, EntriesAreCalledWithTheLayersArgumentsAndTheListsRebuiltAfter)
{
    PretendStandAlone();
    InstallStub("VPulseMgr.dll", 19, plain);
    // A bank list file the library would have written; rewritten between the calls.
    const std::string listFile = content.File("banks.dat");
    ASSERT_TRUE(WriteSettingString(163, listFile.c_str()));
    auto writeList = [&](const char* text) { WriteText(listFile, text); };
    writeList("C:\\A\\One.fxb\r\n");
    CMapsFileIO_Master layer(false, nullptr, nullptr);
    // The stub can be found only now, once the layer above has loaded it.
    tConfigStubLog* log = StubLog("VPulseMgr.dll");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(layer.RefreshBankList(1, 1), 1);

    writeList("C:\\A\\Two.fxb\r\n");
    // The layer still holds "Two.fxb"'s predecessor at this point. Seeing the new line afterwards
    // means the call itself led to the rebuild, with no refresh asked for by the test.
    EXPECT_EQ(layer.LaunchConfigDialog(), 0);
    EXPECT_EQ(log->launchCalls, 1);
    EXPECT_EQ(layer.GetBankEntry(0, 1), "C:\\A\\Two.fxb");

    writeList("C:\\A\\Three.fxb\r\n");
    EXPECT_EQ(layer.ReSearchDirs(), 0);
    EXPECT_EQ(log->reSearchCalls, 1);
    EXPECT_EQ(layer.GetBankEntry(0, 1), "C:\\A\\Three.fxb");

    // List flags 2 rebuild only the model-file lists: the bank list stays as it was.
    writeList("C:\\A\\Four.fxb\r\n");
    // The folder, the list flags and the option must arrive in that order: "D:\Found", 2 and 5.
    EXPECT_EQ(layer.AddDiscoveredDir("D:\\Found", 2, 5), 0);
    EXPECT_EQ(log->addCalls, 1);
    EXPECT_STREQ(log->lastFolder, "D:\\Found");
    EXPECT_EQ(log->lastLists, 2u);
    EXPECT_EQ(log->lastOption, 5u);
    EXPECT_EQ(layer.GetBankEntry(0, 1), "C:\\A\\Three.fxb");
    // Flag 1 covers the bank list, so the line written before the previous call is picked up only
    // here.
    EXPECT_EQ(layer.AddDiscoveredDir("D:\\Found", 1, 0), 0);
    EXPECT_EQ(layer.GetBankEntry(0, 1), "C:\\A\\Four.fxb");
    // One launch, one search and two added folders make 4; the refresh at the start called no
    // entry of the library.
    EXPECT_EQ(log->launchCalls + log->reSearchCalls + log->addCalls, 4);
}

TEST_F(ConfigLibrary, AFailedLoadIsLoggedInTheVstFlavourAndShownInTheOther)
{
    PretendStandAlone();
    // Only setting 184 is written. The layer of the other flavour further down therefore fails
    // through its own setting, 19, which this test leaves unset.
    ASSERT_TRUE(WriteSettingString(184, "C:\\Nowhere"));
    {
        CMapsFileIO_Master layer(true, nullptr, nullptr);
        EXPECT_EQ(layer.ConfigLibrary().Module(), nullptr);
        // The operation gives 0 without a library and does not log again: the size check below
        // allows for exactly one message.
        EXPECT_EQ(layer.ReSearchDirs(), 0);
    }
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    const std::string text = ReadLog();
    const std::string tail = ": CMapsFileIO_Master : Can't Load Library <C:\\Nowhere\\VPulseMgrVST.dll>";
    // The stamp is 21 characters: 10 for the date, a space, and 10 for the time with its doubled
    // colons. Those sit at 13 and 17, because the hour starts at 11.
    ASSERT_EQ(text.size(), 21 + tail.size()) << text;
    EXPECT_EQ(text.substr(21), tail);
    // "yyyy-mm-dd hh::mm::ss" in local time, no line end.
    EXPECT_EQ(text[4], '-');
    EXPECT_EQ(text[7], '-');
    EXPECT_EQ(text.substr(13, 2), "::");
    EXPECT_EQ(text.substr(17, 2), "::");
    // A second failure appends.
    {
        CMapsFileIO_Master again(true, nullptr, nullptr);
    }
    // The stamp has a fixed width and the message is the same, so two entries are exactly twice as
    // long as one.
    EXPECT_EQ(ReadLog().size(), 2 * text.size());

    {
        CMapsFileIO_Master layer(false, nullptr, nullptr);
        EXPECT_EQ(layer.ConfigLibrary().Module(), nullptr);
    }
    // The single box comes from the flavour that is not VST; the two failures before it produced
    // none. The log check at the end shows that this flavour in turn writes nothing there.
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text, "Cannot connect to 'VPULSE_CFG_DLL'");
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].caption, "Warning");
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].style, UINT(MB_OK));
    EXPECT_EQ(ReadLog().size(), 2 * text.size());
}

// Lines of a list file, read one after another.
TEST_F(ConfigLibrary, DelimitedTextIsReadLineByLineToTheEndOfTheFile)
{
    const std::string path = content.File("lines.dat");
    const std::string longLine(259, 'x'); // its "\r\n" straddles the first 260-byte piece
    WriteText(path, "ab\r\ncd\r\n\r\n" + longLine + "\r\nlast");
    struct
    {
        std::string text;
        // The offset expected after the read, just past the line's delimiter: "ab" and its "\r\n"
        // end at 4, and the long line ends at 10 + 259 + 2 = 271. It is -1 once the text has run
        // to the end of the file, and a read that starts from -1 gives an empty string and -1
        // again.
        int64_t offset;
    } const expected[] = {{"ab", 4}, {"cd", 8}, {"", 10}, {longLine, 271}, {"last", -1}, {"", -1}};
    // Each call starts where the last one stopped, so the offset is kept across the loop and not
    // reset. An empty line and the end of the file both return "", and only the offset tells them
    // apart.
    int64_t offset = 0;
    for (const auto& e : expected) {
        // Starting from true shows that the call clears the flag itself.
        bool damaged = true;
        EXPECT_EQ(CMapsFileIO_Master::ReadDelimitedText(path, "\r\n", &offset, &damaged), e.text);
        EXPECT_EQ(offset, e.offset);
        EXPECT_FALSE(damaged);
    }
    offset = 0;
    // A missing file reads like the end of a file. The damage flag may be left out.
    EXPECT_EQ(CMapsFileIO_Master::ReadDelimitedText(content.File("missing.dat"), "\r\n", &offset), "");
    EXPECT_EQ(offset, -1);
}

// Lines past the bound or holding a zero byte are damage, refused without their text.
TEST_F(ConfigLibrary, DelimitedTextRefusesOverLongAndBinaryLines)
{
    const std::string path = content.File("lines.dat");
    struct
    {
        // A line of exactly kListLineMax characters is accepted with or without a delimiter, and
        // one more is refused either way. The sample with a zero byte is built with its length, 8,
        // because a string made from the bare literal would stop at the zero.
        std::string bytes;
        bool damaged;
    } const cases[] = {
        {std::string(CMapsFileIO_Master::kListLineMax, 'y') + "\r\n", false},
        {std::string(CMapsFileIO_Master::kListLineMax, 'y'), false},
        {std::string(CMapsFileIO_Master::kListLineMax + 1, 'y') + "\r\n", true},
        {std::string(CMapsFileIO_Master::kListLineMax + 1, 'y'), true},
        {std::string(100000, 'y'), true},
        {std::string("C:\\a\0b\r\n", 8), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        WriteText(path, c.bytes);
        int64_t offset = 0;
        // The flag starts as the opposite of what is expected, so a call that left it untouched
        // would fail in both directions.
        bool damaged = !c.damaged;
        const std::string text = CMapsFileIO_Master::ReadDelimitedText(path, "\r\n", &offset, &damaged);
        EXPECT_EQ(damaged, c.damaged);
        EXPECT_EQ(text.size(), c.damaged ? 0 : CMapsFileIO_Master::kListLineMax);
        if (c.damaged) {
            EXPECT_EQ(offset, -1);
        }
    }
}

// With the library bound the lists come from the list files its settings name: paths
// are the lines with ':' second, and each bank entry carries the index of its bank.
TEST_F(ConfigLibrary, ListsAreBuiltFromTheLibrarysListFiles)
{
    std::unique_ptr<CMapsFileIO_Master> layer = BoundLayer();
    const std::string a = content.File("a.dat");
    const std::string b = content.File("b.dat");
    WriteText(a, "Heading\r\nC:\\B\\One.fxb\r\n\r\nSub\r\nc:\\b\\one.FXB\r\n");
    WriteText(b, "D:\\Two.fxb\r\nTail");
    // The setting holds several files separated by '|'. The missing one in the middle adds nothing
    // and does not stop the reading of the one after it.
    ASSERT_TRUE(WriteSettingString(163, (a + "|" + content.File("missing.dat") + "|" + b).c_str()));
    ASSERT_TRUE(WriteSettingString(190, "C:\\Fixed\\Hall.fxb")); // not used while the library is bound

    // Kind 1 lists the banks only: headings and blank lines drop out, and "c:\b\one.FXB" is the
    // same bank as "C:\B\One.fxb" because case is ignored. That leaves 2.
    EXPECT_EQ(layer->RefreshBankList(1, 1), 2);
    EXPECT_EQ(layer->GetBankEntry(0, 1), "C:\\B\\One.fxb");
    EXPECT_EQ(layer->GetBankEntry(1, 1), "D:\\Two.fxb");
    // Kind 2 keeps headings and repeated paths and drops only the blank line, giving 4 entries
    // from the first file and 2 from the last. A path carries its place in the bank list, so the
    // repeated one points back to 0. A heading carries the number of banks found before it: 0 for
    // "Heading", 1 for "Sub", 2 for "Tail".
    EXPECT_EQ(layer->RefreshBankList(1, 2), 6);
    const std::pair<const char*, int32_t> entries[] = {{"Heading", 0},     {"C:\\B\\One.fxb", 0},
                                                       {"Sub", 1},         {"c:\\b\\one.FXB", 0},
                                                       {"D:\\Two.fxb", 1}, {"Tail", 2}};
    for (int n = 0; n < 6; ++n) {
        // No entry has the index -9, so a call that fails to write the index is noticed.
        int32_t index = -9;
        EXPECT_EQ(layer->GetBankEntry(n, 2, &index), entries[n].first);
        EXPECT_EQ(index, entries[n].second) << n;
    }

    const std::string o = content.File("o.dat");
    const std::string r = content.File("r.dat");
    WriteText(o, "C:\\M\\mmodel.ini\r\nnote\r\n");
    WriteText(r, "C:\\M\\rmmodel.ini\r\nE:\\X\\rmmodel.ini\r\n");
    ASSERT_TRUE(WriteSettingString(164, o.c_str()));
    ASSERT_TRUE(WriteSettingString(165, r.c_str()));
    // The first argument picks the list here, 0 for the files of setting 164 and 1 for those of
    // 165, and the mode comes second. RefreshBankList takes its mode first. The line "note" is no
    // path and is not counted.
    EXPECT_EQ(layer->RefreshModelFileList(0, 1), 1);
    EXPECT_EQ(layer->GetModelFileList(0), std::vector<std::string>({"C:\\M\\mmodel.ini"}));
    EXPECT_EQ(layer->RefreshModelFileList(1, 0), 2);
    EXPECT_EQ(layer->GetModelFileList(1),
              std::vector<std::string>({"C:\\M\\rmmodel.ini", "E:\\X\\rmmodel.ini"}));
}

// A damaged list file adds nothing; the good files beside it still count.
TEST_F(ConfigLibrary, DamagedListFilesAreRefusedWhole)
{
    std::unique_ptr<CMapsFileIO_Master> layer = BoundLayer();
    const std::string good = content.File("good.dat");
    WriteText(good, "C:\\Good.fxb\r\n");
    std::string manyLines;
    std::string manyEmptyLines = "C:\\Bad.fxb";
    // The loop runs one time more than kListEntriesMax. The first text repeats a single path, so
    // the bound has to count lines before duplicates are removed. The second holds one path
    // followed by blank lines, so blank lines must count too.
    for (size_t k = 0; k <= CMapsFileIO_Master::kListEntriesMax; ++k) {
        manyLines += "C:\\Many.fxb\r\n";
        manyEmptyLines += "\r\n";
    }
    // The first three texts begin with a sound path, so keeping the part before the damage would
    // leave "C:\Bad.fxb" in the list. Their damage is a line over the bound, a zero byte and a
    // path longer than MAX_PATH.
    const std::string damaged[] = {
        "C:\\Bad.fxb\r\n" + std::string(CMapsFileIO_Master::kListLineMax + 1, 'z') + "\r\n",
        "C:\\Bad.fxb\r\n" + std::string("C:\\B\0d.fxb\r\n", 12),
        "C:\\Bad.fxb\r\nC:\\" + std::string(MAX_PATH, 'p') + "\r\n",
        manyLines,
        manyEmptyLines,
    };
    const std::string bad = content.File("bad.dat");
    // The damaged file is named first, so the good one is reached only if reading goes on after
    // the refusal.
    ASSERT_TRUE(WriteSettingString(163, (bad + "|" + good).c_str()));
    for (const std::string& bytes : damaged) {
        WriteText(bad, bytes);
        // Mode 1 rebuilds at once. Both kinds are asked for, because the one with headings must
        // not keep lines that the bank list refused.
        EXPECT_EQ(layer->RefreshBankList(1, 1), 1);
        EXPECT_EQ(layer->GetBankEntry(0, 1), "C:\\Good.fxb");
        EXPECT_EQ(layer->RefreshBankList(1, 2), 1);
        EXPECT_EQ(layer->GetBankEntry(0, 2), "C:\\Good.fxb");
    }
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

// Mode 0 rebuilds only an empty list or one older than the library's last change; modes
// 2 and 3 hand over to the library, which is followed by a rebuild.
TEST_F(ConfigLibrary, RefreshModesFollowTheLibrarysChanges)
{
    std::unique_ptr<CMapsFileIO_Master> layer = BoundLayer();
    tConfigStubLog* log = StubLog("VPulseMgr.dll");
    ASSERT_NE(log, nullptr);
    const std::string list = content.File("banks.dat");
    ASSERT_TRUE(WriteSettingString(163, list.c_str()));
    WriteText(list, "C:\\One.fxb\r\n");
    // The list is still empty, so mode 0 reads the file although no change time has been stored.
    EXPECT_EQ(layer->RefreshBankList(0, 1), 1);
    WriteText(list, "C:\\One.fxb\r\nC:\\Two.fxb\r\n");
    EXPECT_EQ(layer->RefreshBankList(0, 1), 1); // not changed since

    SYSTEMTIME past = {2001, 1, 1, 1, 0, 0, 0, 0};
    // Setting 162 holds the time of the library's last change. A time before the list was built
    // leaves it at 1 entry although the file now has 2 lines; the later time below brings in the
    // second.
    ASSERT_TRUE(WriteSetting(162, &past, sizeof(past)));
    EXPECT_EQ(layer->RefreshBankList(0, 1), 1);
    SYSTEMTIME later = {2090, 1, 1, 1, 0, 0, 0, 0};
    ASSERT_TRUE(WriteSetting(162, &later, sizeof(later)));
    EXPECT_EQ(layer->RefreshBankList(0, 1), 2);
    // With the old time back, mode 0 would have no reason to rebuild, so the new entries below can
    // only come from modes 2 and 3.
    ASSERT_TRUE(WriteSetting(162, &past, sizeof(past)));

    WriteText(list, "C:\\Three.fxb\r\n");
    EXPECT_EQ(layer->RefreshBankList(2, 1), 1);
    EXPECT_EQ(log->reSearchCalls, 1);
    EXPECT_EQ(layer->GetBankEntry(0, 1), "C:\\Three.fxb");
    WriteText(list, "C:\\Four.fxb\r\n");
    EXPECT_EQ(layer->RefreshBankList(3, 1), 1);
    EXPECT_EQ(log->launchCalls, 1);
    EXPECT_EQ(layer->GetBankEntry(0, 1), "C:\\Four.fxb");
    // An unknown mode returns 0 and leaves the list as it was.
    EXPECT_EQ(layer->RefreshBankList(7, 1), 0);
    EXPECT_EQ(layer->GetBankEntry(0, 1), "C:\\Four.fxb");
}

} // namespace
