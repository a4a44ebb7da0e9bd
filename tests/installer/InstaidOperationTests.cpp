// _instaid.dll as the installer calls it: one exported entry, eight operations.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <memory>

#include "installer/InstallFileTable.h"
#include "tests/installer/InstallerFixture.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TestFiles.h"

// The sources of a test executable are compiled in batches: this file's own names
// stay its own.
namespace instaid_operation_tests {

namespace {

const char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";

// Runs the helper against the real registry and puts the machine's state back afterwards. The
// tests overwrite the MIDI driver values and cause deletions to be scheduled for the next restart,
// so both are captured before the helper is fetched.
class CInstaidTest : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        // A key left from an earlier run would otherwise be mistaken for something this test
        // created.
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Strevel");
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Strevel");
        // The tests replace the whole set of MIDI drivers, so the machine's own set is kept here
        // and written back in TearDown.
        m_drivers = MidiDriverValues();
        // Windows keeps the files and folders to delete at the next restart in this value, and the
        // removal operations add to it. The object is held for the length of the test.
        m_pending = std::make_unique<CSavedRegistryValue>(HKEY_LOCAL_MACHINE, kSessionManager,
                                                          "PendingFileRenameOperations");
        helper = InstaidHelper();
        // A fatal failure in SetUp keeps the test body from running, so no test calls a null
        // helper.
        ASSERT_NE(nullptr, helper);
    }
    void TearDown() override
    {
        m_pending.reset();
        SetMidiDriverValues(m_drivers);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Strevel");
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Strevel");
        CKorvelRegistryTest::TearDown();
    }

    // The arguments are the operation number, a flag (for operation 6 the registry root), a value
    // that is 0 in every call here, and a text: a driver name, a folder or a key, depending on the
    // operation.
    InstaidHelperProc helper = nullptr;

private:
    std::map<std::string, std::string> m_drivers;
    std::unique_ptr<CSavedRegistryValue> m_pending;
};

// Gives a braced list its map type. Inside the call's parentheses the commas of the list do not
// split the arguments of EXPECT_EQ.
std::map<std::string, std::string>
Drivers(std::initializer_list<std::pair<const std::string, std::string>> list)
{
    return std::map<std::string, std::string>(list);
}

} // namespace

// --- MIDI driver registration ---------------------------------------------------------

TEST_F(CInstaidTest, RegisterWritesUnderTheNextNameWhenMidiHoldsAnotherDriver)
{
    // The name "midi" belongs to someone else, so the entry must go to "midi1". A null text stands
    // for the default driver, vmidi4.dll.
    SetMidiDriverValues(Drivers({{"midi", "other.drv"}}));
    EXPECT_EQ(0, helper(0, 0, 0, nullptr));
    EXPECT_EQ(Drivers({{"midi", "other.drv"}, {"midi1", "vmidi4.dll"}}), MidiDriverValues());

    // Registering again finds its own entry and writes over it.
    EXPECT_EQ(0, helper(0, 0, 0, nullptr));
    EXPECT_EQ(Drivers({{"midi", "other.drv"}, {"midi1", "vmidi4.dll"}}), MidiDriverValues());
}

TEST_F(CInstaidTest, RegisterOverwritesTheDefaultDriverInAnyCase)
{
    // The entry already there is the default driver, not the one being registered, and differs
    // from vmidi4.dll in case. It still counts as the driver's own and is replaced in place, with
    // no "midi1" added.
    SetMidiDriverValues(Drivers({{"midi", "VMIDI4.DLL"}}));
    EXPECT_EQ(0, helper(0, 0, 0, "C:\\Drivers\\vmidi4x.dll"));
    EXPECT_EQ(Drivers({{"midi", "C:\\Drivers\\vmidi4x.dll"}}), MidiDriverValues());
}

TEST_F(CInstaidTest, RegisterSkipsEveryTakenName)
{
    // The names have a gap: midi, midi1, midi2 and midi4 are taken, so the first free one is midi3
    // and the four values become five.
    SetMidiDriverValues(
        Drivers({{"midi", "a.drv"}, {"midi1", "b.drv"}, {"midi2", "c.drv"}, {"midi4", "d.drv"}}));
    EXPECT_EQ(0, helper(0, 0, 0, "")); // empty text: the default driver
    EXPECT_EQ("vmidi4.dll", MidiDriverValues()["midi3"]);
    EXPECT_EQ(5u, MidiDriverValues().size());
}

TEST_F(CInstaidTest, RegisterRefusesANameRemovalCouldNotFind)
{
    SetMidiDriverValues({});
    // 260 characters is MAX_PATH before the terminating zero is counted, so the name is one too
    // long for a buffer of that size. It must be refused before anything is written.
    const std::string name(260, 'a');
    EXPECT_EQ(ERROR_INVALID_PARAMETER, helper(0, 0, 0, name.c_str()));
    EXPECT_TRUE(MidiDriverValues().empty());
}

TEST_F(CInstaidTest, UnregisterRemovesOnlyTheDriversOwnValues)
{
    // Value name and driver name both match in any case, so midi, MIDI2 and midi8 go. The driver
    // name must match in full: midi7 ends in a space and stays.
    SetMidiDriverValues(Drivers({{"midi", "vmidi4.dll"},
                                 {"midi1", "other.drv"},
                                 {"MIDI2", "VMidi4.DLL"},
                                 {"midi7", "vmidi4.dll "},
                                 {"midi8", "VMIDI4.DLL"}}));
    // Same driver name, but under a value that is not a MIDI one, so it must survive the removal.
    SetRegistryText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32", "wave9",
                    "vmidi4.dll");
    EXPECT_EQ(0, helper(1, 0, 0, nullptr));
    EXPECT_EQ(Drivers({{"midi1", "other.drv"}, {"midi7", "vmidi4.dll "}}), MidiDriverValues());
    EXPECT_EQ("vmidi4.dll",
              ReadRegistryText(HKEY_LOCAL_MACHINE,
                               "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32", "wave9"));
    // MidiDriverValues does not report wave9, as the comparison above shows, so the test removes
    // it itself.
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32",
                       "wave9");

    // Nothing left to remove is no error.
    EXPECT_EQ(0, helper(1, 0, 0, nullptr));
}

TEST_F(CInstaidTest, UnregisterWithANameRemovesThatDriver)
{
    SetMidiDriverValues(Drivers({{"midi", "vmidi4.dll"}, {"midi1", "C:\\Drivers\\VMIDI4X.DLL"}}));
    // A given name takes the place of the default, so the vmidi4.dll entry stays. The whole path
    // is compared without regard to case.
    EXPECT_EQ(0, helper(1, 0, 0, "c:\\drivers\\vmidi4x.dll"));
    EXPECT_EQ(Drivers({{"midi", "vmidi4.dll"}}), MidiDriverValues());
}

// --- Unknown operations -----------------------------------------------------------------

TEST_F(CInstaidTest, UnknownOperationsAnswerMinusOneAndDoNothing)
{
    // The folder, the driver entry and the settings key are what the known operations would
    // remove, so an unknown number mistaken for one of them would show.
    CInstallTree tree;
    WriteTextFile(tree.Install() + "\\file.txt");
    SetMidiDriverValues(Drivers({{"midi", "vmidi4.dll"}}));
    ASSERT_TRUE(SetRegistryText(HKEY_CURRENT_USER, "Software\\KORVEL\\VexaStudio 4\\Settings", "x", "1"));
    // The numbers lie just above the last operation, just below zero and at both ends of int, so a
    // check of one bound only would fail here.
    for (int operation : {8, 9, 100, -1, -2, INT_MIN, INT_MAX}) {
        for (int flag : {0, 1})
            EXPECT_EQ(-1, helper(operation, flag, 0, tree.Install().c_str())) << operation;
    }
    // Operation 7 is a known one: it answers 0 rather than -1, yet leaves the folder, the drivers
    // and the settings as they were.
    EXPECT_EQ(0, helper(7, 1, 0, tree.Install().c_str()));
    EXPECT_TRUE(PathExists(tree.Install() + "\\file.txt"));
    EXPECT_EQ(Drivers({{"midi", "vmidi4.dll"}}), MidiDriverValues());
    EXPECT_EQ("1", ReadRegistryText(HKEY_CURRENT_USER, "Software\\KORVEL\\VexaStudio 4\\Settings", "x"));
}

// --- Removing an installation ------------------------------------------------------------

TEST_F(CInstaidTest, RemoveInstallationKeepsTheEleventhLevelAndSchedulesTheFolders)
{
    CInstallTree tree;
    tree.FillOutside();
    const std::string level = MakeDeepTree(tree.Install(), 11);
    ASSERT_TRUE(PathExists(level + "\\file.txt"));
    WriteTextFile(tree.Install() + "\\VXI.dll");
    WriteTextFile(tree.Install() + "\\Help\\VXiHelp.chm");

    // The flag 1 asks for the folder itself to be deleted. Level eleven is beyond the depth that
    // is emptied, so its file stays and the call reports it.
    EXPECT_EQ(ERROR_DIR_NOT_EMPTY, helper(3, 1, 0, tree.Install().c_str()));
    EXPECT_TRUE(PathExists(level + "\\file.txt"));
    EXPECT_EQ(11u + 1u, ListTree(tree.Install()).size()); // the chain of folders and the deepest file
    EXPECT_TRUE(tree.OutsideIntact());

    // Both the installation folder and the maker's folder above it are scheduled, and nothing
    // higher. At the restart Windows removes a scheduled folder only if it is empty by then.
    const std::vector<std::string> pending = PendingDeletions();
    EXPECT_TRUE(ContainsPath(pending, tree.Install()));
    EXPECT_TRUE(ContainsPath(pending, tree.Maker()));
    EXPECT_FALSE(ContainsPath(pending, tree.Root()));
    EXPECT_FALSE(ContainsPath(pending, tree.Outside()));
}

TEST_F(CInstaidTest, RemoveInstallationDeletesTheFolderAndNeedsNoRestartForIt)
{
    CInstallTree tree;
    tree.FillOutside();
    WriteTextFile(tree.Install() + "\\VXI.dll");
    WriteTextFile(tree.Install() + "\\.cache\\x.bin");
    WriteTextFile(tree.Maker() + "\\Other Product\\keep.txt");

    // A trailing backslash must not change which folder is meant.
    EXPECT_EQ(0, helper(3, 1, 0, (tree.Install() + "\\").c_str()));
    EXPECT_FALSE(PathExists(tree.Install()));
    EXPECT_TRUE(PathExists(tree.Maker() + "\\Other Product\\keep.txt"));
    EXPECT_TRUE(tree.OutsideIntact());
    const std::vector<std::string> pending = PendingDeletions();
    // The folder is already gone and needs no restart. The maker's folder is scheduled even though
    // another product is in it, which is harmless because a folder with contents is not removed at
    // the restart.
    EXPECT_FALSE(ContainsPath(pending, tree.Install()));
    EXPECT_TRUE(ContainsPath(pending, tree.Maker()));
}

TEST_F(CInstaidTest, AFileInUseIsReportedAndItsFolderLeftForTheRestart)
{
    CInstallTree tree;
    const std::string busy = tree.Install() + "\\Bin\\VXIx.exe";
    WriteTextFile(tree.Install() + "\\Docs\\readme.txt");
    // Held open during the call so that the deletion of VXIx.exe fails; closed again before the
    // checks.
    HANDLE open = WriteBusyFile(busy);
    ASSERT_NE(INVALID_HANDLE_VALUE, open);

    const int result = helper(3, 1, 0, tree.Install().c_str());
    CloseHandle(open);
    EXPECT_NE(0, result);
    // The failure must also be distinct from -1, the answer to an unknown operation.
    EXPECT_NE(-1, result);
    EXPECT_TRUE(PathExists(busy));
    // Docs is gone, so one busy file does not stop the rest of the removal.
    EXPECT_FALSE(PathExists(tree.Install() + "\\Docs"));
    const std::vector<std::string> pending = PendingDeletions();
    EXPECT_TRUE(ContainsPath(pending, tree.Install()));
    EXPECT_TRUE(ContainsPath(pending, tree.Maker()));
}

TEST_F(CInstaidTest, RemoveInstallationWithoutTheFlagLeavesTheFolder)
{
    CInstallTree tree;
    WriteTextFile(tree.Install() + "\\VXI.dll");
    EXPECT_EQ(0, helper(3, 0, 0, tree.Install().c_str()));
    // Without the flag no folder is needed, so a null text is accepted; with the flag it is
    // refused as an invalid parameter.
    EXPECT_EQ(0, helper(3, 0, 0, nullptr));
    EXPECT_TRUE(PathExists(tree.Install() + "\\VXI.dll"));
    EXPECT_FALSE(ContainsPath(PendingDeletions(), tree.Install()));
}

TEST_F(CInstaidTest, RemoveInstallationSchedulesTheEngineLibraryOfTheSystemFolder)
{
    char system[MAX_PATH];
    ASSERT_NE(0u, GetSystemDirectoryA(system, MAX_PATH));
    std::vector<std::string> removed, kept;
    // The expected files come from the installer's own table: rows for the system folder are split
    // by kFileKeep into those that stay and those that go.
    for (const tInstallFileRow& row : g_installFiles) {
        if (row.dwKind == kFileSystemFolder)
            ((row.bFlags & kFileKeep) ? kept : removed).push_back(std::string(system) + "\\" + row.szName);
    }
    // The counts pin the table down. If a row is added or its keep flag changes, this fails before
    // any file is written to the system folder.
    ASSERT_EQ(1u, removed.size());
    ASSERT_EQ(3u, kept.size());
    for (const std::string& file : removed)
        ASSERT_TRUE(WriteTextFile(file));
    for (const std::string& file : kept)
        ASSERT_TRUE(WriteTextFile(file));

    EXPECT_EQ(0, helper(3, 0, 0, nullptr));
    const std::vector<std::string> pending = PendingDeletions();
    // The file is only scheduled, not deleted at once, so the check reads the pending list rather
    // than the disk.
    for (const std::string& file : removed)
        EXPECT_TRUE(ContainsPath(pending, file)) << file;
    for (const std::string& file : kept)
        EXPECT_FALSE(ContainsPath(pending, file)) << file;
    // Scheduling leaves the files on disk, so the test deletes all four itself.
    for (const std::string& file : removed)
        DeleteFileA(file.c_str());
    for (const std::string& file : kept)
        DeleteFileA(file.c_str());
}

TEST_F(CInstaidTest, RemoveInstallationDeletesTheKeysAndPrunesWhatIsLeftEmpty)
{
    const HKEY user = HKEY_CURRENT_USER;
    const HKEY machine = HKEY_LOCAL_MACHINE;
    // Keys that hold values can only go by being deleted outright, while keys without values can
    // also go by pruning. The setup mixes both kinds under both roots.
    ASSERT_TRUE(
        SetRegistryText(user, "Software\\KORVEL\\VexaStudio 4\\Settings", "InstallDirectory", "C:\\x"));
    ASSERT_TRUE(SetRegistryText(user, "Software\\KORVEL\\DataBase", "ScopeOn", "1"));
    ASSERT_TRUE(
        SetRegistryText(user, "Software\\KORVEL\\VexaSampler Instrument Designer\\Preferences", "a", "1"));
    // This value must survive, and with it the user's KORVEL key; the Debug value below does the
    // same for the machine's.
    ASSERT_TRUE(SetRegistryText(user, "Software\\KORVEL\\VPulse", "ModePureTurbo", "Turbo"));
    // Neither Orbisk nor Clients holds a value, so both count as empty and go.
    ASSERT_TRUE(CreateKey(user, "Software\\KORVEL\\Orbisk\\Clients"));
    ASSERT_TRUE(SetRegistryText(machine, "SOFTWARE\\Strevel\\Midi", "a", "1"));
    ASSERT_TRUE(
        SetRegistryText(machine, "Software\\KORVEL\\VexaStudio 4\\Lumora\\Settings", "Polyphony", "64"));
    ASSERT_TRUE(SetRegistryText(machine, "Software\\KORVEL\\Hardware\\Settings", "WaveOutDrv", "x"));
    ASSERT_TRUE(SetRegistryText(machine, "Software\\KORVEL\\Hardware\\MIDIPorts", "MidiStartStopFlag", "1"));
    ASSERT_TRUE(CreateKey(machine, "Software\\KORVEL\\Content\\VexaStudio 4"));
    ASSERT_TRUE(SetRegistryText(machine, "Software\\KORVEL\\Debug", "DebugFlags", "0"));

    EXPECT_EQ(0, helper(3, 0, 0, nullptr));
    EXPECT_FALSE(KeyExists(user, "Software\\KORVEL\\VexaStudio 4"));
    EXPECT_FALSE(KeyExists(user, "Software\\KORVEL\\DataBase"));
    EXPECT_FALSE(KeyExists(user, "Software\\KORVEL\\VexaSampler Instrument Designer"));
    EXPECT_FALSE(KeyExists(user, "Software\\KORVEL\\Orbisk"));
    EXPECT_EQ("Turbo", ReadRegistryText(user, "Software\\KORVEL\\VPulse", "ModePureTurbo"));
    EXPECT_FALSE(KeyExists(machine, "SOFTWARE\\Strevel"));
    EXPECT_FALSE(KeyExists(machine, "Software\\KORVEL\\VexaStudio 4"));
    // Hardware had values in two subkeys, so its absence shows a deletion and not mere pruning.
    EXPECT_FALSE(KeyExists(machine, "Software\\KORVEL\\Hardware"));
    EXPECT_FALSE(KeyExists(machine, "Software\\KORVEL\\Content"));
    EXPECT_EQ("0", ReadRegistryText(machine, "Software\\KORVEL\\Debug", "DebugFlags"));

    // With nothing left but empty keys, the maker's keys go too.
    RegDeleteKeyValueA(user, "Software\\KORVEL\\VPulse", "ModePureTurbo");
    RegDeleteKeyValueA(machine, "Software\\KORVEL\\Debug", "DebugFlags");
    // The second run finds none of the product's keys and still answers 0. It now prunes up to and
    // including the KORVEL key under both roots.
    EXPECT_EQ(0, helper(3, 0, 0, nullptr));
    EXPECT_FALSE(KeyExists(user, "Software\\KORVEL"));
    EXPECT_FALSE(KeyExists(machine, "Software\\KORVEL"));
}

TEST_F(CInstaidTest, RemoveVPulseVstInstallationDeletesItsFolderAndKey)
{
    CInstallTree tree;
    tree.FillOutside();
    // A sibling of the main installation under the same maker's folder, so the test can tell the
    // removal of one from the removal of the other.
    const std::string folder = tree.Maker() + "\\VexaPulseVST";
    WriteTextFile(folder + "\\VexaPulse.dll");
    WriteTextFile(tree.Install() + "\\VXI.dll");
    ASSERT_TRUE(SetRegistryText(HKEY_CURRENT_USER, "Software\\KORVEL\\VexaPulseVST\\Settings",
                                "InstallDirectory", folder.c_str()));
    // Empty keys under the other root, with no link to this product: their removal shows that
    // operation 4 prunes the machine's keys too.
    ASSERT_TRUE(CreateKey(HKEY_LOCAL_MACHINE, "Software\\KORVEL\\Empty\\Deeper"));
    ASSERT_TRUE(SetRegistryText(HKEY_CURRENT_USER, "Software\\KORVEL\\VexaStudio 4\\Settings", "x", "1"));

    EXPECT_EQ(0, helper(4, 1, 0, folder.c_str()));
    EXPECT_FALSE(PathExists(folder));
    EXPECT_TRUE(PathExists(tree.Install() + "\\VXI.dll"));
    EXPECT_TRUE(tree.OutsideIntact());
    EXPECT_TRUE(ContainsPath(PendingDeletions(), tree.Maker()));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\KORVEL\\VexaPulseVST"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\KORVEL"));
    // Operation 4 leaves alone the VexaStudio 4 key that operation 3 deletes.
    EXPECT_EQ("1", ReadRegistryText(HKEY_CURRENT_USER, "Software\\KORVEL\\VexaStudio 4\\Settings", "x"));
}

// --- Refusals: nothing outside the installation is ever deleted ---------------------------

TEST_F(CInstaidTest, FolderOperationsRefuseRootsShortAndForeignPaths)
{
    CInstallTree tree;
    tree.FillOutside();
    WriteTextFile(tree.Install() + "\\VXI.dll");
    MakeFolders(tree.Install() + "\\empty");
    WriteTextFile(tree.Maker() + "\\keep.txt");
    MakeFolders(tree.Maker() + "\\empty");
    // Listed before the calls and compared afterwards, so the loss of even an empty folder under
    // the maker's would be noticed.
    const std::vector<std::string> makerBefore = ListTree(tree.Maker());
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, cwd);
    // Makes the relative paths in the list resolve inside the test tree, so they are refused for
    // being relative and not merely for pointing nowhere.
    SetCurrentDirectoryA(tree.Root().c_str());

    const std::string refused[] = {
        "",
        "Q:\\",
        "Q:",
        "\\",
        "C:\\KORVEL",
        "Q:\\KORVEL\\x", // a folder that does not exist is still accepted ...
        tree.Maker(),
        tree.Maker() + "\\",
        tree.Outside(),
        tree.Outside() + "\\sub",
        tree.Root(),
        tree.Maker() + "\\..\\outside",
        tree.Install() + "\\..\\..\\outside",
        tree.Maker() + "\\*",
        "\\\\?\\" + tree.Install(),
        "KORVEL\\VexaStudio 4",
        ".\\KORVEL\\VexaStudio 4",
        "KORVEL\\VexaStudio 4\\..\\..\\outside",
    };
    for (const std::string& path : refused) {
        const bool missing = path == "Q:\\KORVEL\\x";
        // The three operations that take a folder must share the same refusals, so every path is
        // tried with each of them.
        for (int operation : {3, 4, 5}) {
            const int result = helper(operation, 1, 0, path.c_str());
            if (missing)
                EXPECT_NE(ERROR_INVALID_PARAMETER, result)
                    << operation << " " << path; // ... and has nothing to delete
            else
                EXPECT_EQ(ERROR_INVALID_PARAMETER, result) << operation << " " << path;
        }
    }
    // A missing folder is refused when the flag asks for its deletion. Operation 5 needs a folder
    // whatever the flag is.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, helper(3, 1, 0, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, helper(5, 0, 0, nullptr));
    // Operation 5 only removes empty folders: a drive root is refused as well.
    MakeFolders("C:\\vxi-installer-test-empty");
    EXPECT_EQ(ERROR_INVALID_PARAMETER, helper(5, 0, 0, "C:\\"));
    EXPECT_TRUE(IsFolder("C:\\vxi-installer-test-empty"));
    RemoveDirectoryA("C:\\vxi-installer-test-empty");

    char after[MAX_PATH];
    // Read before the old folder is restored, since this checks that the helper left the process's
    // current folder alone.
    GetCurrentDirectoryA(MAX_PATH, after);
    SetCurrentDirectoryA(cwd);
    EXPECT_EQ(tree.Root(), std::string(after));
    EXPECT_TRUE(tree.OutsideIntact());
    EXPECT_EQ(makerBefore, ListTree(tree.Maker()));
    EXPECT_FALSE(ContainsPath(PendingDeletions(), tree.Outside()));
    EXPECT_FALSE(ContainsPath(PendingDeletions(), tree.Root()));
}

TEST_F(CInstaidTest, ALinkInsideTheInstallationIsNeitherEnteredNorDeleted)
{
    CInstallTree tree;
    tree.FillOutside();
    WriteTextFile(tree.Install() + "\\VXI.dll");
    WriteTextFile(tree.Install() + "\\L01\\file.txt");
    ASSERT_TRUE(MakeFolderLink(tree.Install() + "\\L01\\link", tree.Outside()));
    ASSERT_TRUE(MakeFolderLink(tree.Install() + "\\toplink", tree.Outside() + "\\sub"));

    // Operation 5 comes first because it removes empty folders only; operation 3 then deletes the
    // files, which leaves the links as the sole reason for "not empty".
    EXPECT_EQ(ERROR_DIR_NOT_EMPTY, helper(5, 0, 0, tree.Install().c_str()));
    EXPECT_TRUE(tree.OutsideIntact());
    EXPECT_EQ(ERROR_DIR_NOT_EMPTY, helper(3, 1, 0, tree.Install().c_str()));
    EXPECT_TRUE(tree.OutsideIntact());
    EXPECT_TRUE(PathExists(tree.Install() + "\\L01\\link"));
    EXPECT_TRUE(PathExists(tree.Install() + "\\toplink"));
    // The ordinary files beside the links are gone, so a link is passed over without ending the
    // removal around it.
    EXPECT_FALSE(PathExists(tree.Install() + "\\VXI.dll"));
    EXPECT_FALSE(PathExists(tree.Install() + "\\L01\\file.txt"));

    // An installation folder that is itself a link is refused.
    ASSERT_TRUE(MakeFolderLink(tree.Maker() + "\\Linked", tree.Outside()));
    // The link sits directly under the maker's folder, where an installation would be, so its
    // place alone does not make it acceptable.
    for (int operation : {3, 4, 5})
        EXPECT_EQ(ERROR_INVALID_PARAMETER, helper(operation, 1, 0, (tree.Maker() + "\\Linked").c_str()));
    EXPECT_TRUE(tree.OutsideIntact());
}

// --- Removing empty folders ----------------------------------------------------------------

TEST_F(CInstaidTest, RemoveEmptyFoldersRemovesTheFolderWhenNothingIsLeft)
{
    CInstallTree tree;
    MakeFolders(tree.Install() + "\\a\\b\\c");
    MakeFolders(tree.Install() + "\\d");
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, cwd);
    // Unlike CFolderTree::Empty, which keeps the folder it is given, the operation removes that
    // folder too once it is empty, but not the maker's folder above it.
    EXPECT_EQ(0, helper(5, 0, 0, tree.Install().c_str()));
    EXPECT_FALSE(PathExists(tree.Install()));
    EXPECT_TRUE(IsFolder(tree.Maker()));
    char after[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, after);
    EXPECT_STREQ(cwd, after);
    // A folder that is already gone is no error.
    EXPECT_EQ(0, helper(5, 0, 0, tree.Install().c_str()));
}

TEST_F(CInstaidTest, RemoveEmptyFoldersKeepsFilesAndSaysSo)
{
    CInstallTree tree;
    WriteTextFile(tree.Install() + "\\a\\b\\kept.txt");
    MakeFolders(tree.Install() + "\\a\\c");
    EXPECT_EQ(ERROR_DIR_NOT_EMPTY, helper(5, 0, 0, tree.Install().c_str()));
    // The empty a\c is gone, while the file keeps its two parent folders and the installation
    // folder.
    const std::vector<std::string> expected = {"a", "a\\b", "a\\b\\kept.txt"};
    EXPECT_EQ(expected, ListTree(tree.Install()));
}

// --- Pruning registry keys -------------------------------------------------------------------

TEST_F(CInstaidTest, PruneKeepsAKeyWithANamedValueAndItsAncestors)
{
    // One value deep in A\B\C must hold C, B and A, while the empty branch A\D\E beside it goes.
    ASSERT_TRUE(SetRegistryText(HKEY_CURRENT_USER, "Software\\KORVEL\\A\\B\\C", "named", "1"));
    ASSERT_TRUE(CreateKey(HKEY_CURRENT_USER, "Software\\KORVEL\\A\\D\\E"));
    ASSERT_TRUE(CreateKey(HKEY_LOCAL_MACHINE, "Software\\KORVEL\\X\\Y"));

    // The flag carries the registry root. The key is written in another case and with a trailing
    // backslash, and still names the KORVEL key.
    EXPECT_EQ(ERROR_DIR_NOT_EMPTY, helper(6, RootFlag(HKEY_CURRENT_USER), 0, "SOFTWARE\\KORVEL\\"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\KORVEL\\A\\B\\C"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\KORVEL\\A\\D"));
    // The same key under the other root was not asked for and keeps even its empty subkeys.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\KORVEL\\X\\Y"));

    // Nothing under X holds a value, so X itself is removed along with Y and the answer is 0.
    EXPECT_EQ(0, helper(6, RootFlag(HKEY_LOCAL_MACHINE), 0, "SOFTWARE\\KORVEL\\X"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\KORVEL\\X"));
}

TEST_F(CInstaidTest, PruneRefusesOtherKeysAndRoots)
{
    ASSERT_TRUE(CreateKey(HKEY_CURRENT_USER, "Software\\KORVEL\\Empty"));
    // An empty tree outside the maker's key: pruning would remove it if the key were accepted, so
    // its survival proves the refusal.
    ASSERT_TRUE(CreateKey(HKEY_CURRENT_USER, "Software\\VxiInstallerTestEmpty\\Inner"));
    for (const char* key : {"", "Software", "Software\\VxiInstallerTestEmpty", "KORVEL"})
        EXPECT_EQ(ERROR_INVALID_PARAMETER, helper(6, RootFlag(HKEY_CURRENT_USER), 0, key)) << key;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, helper(6, RootFlag(HKEY_CURRENT_USER), 0, nullptr));
    // Even the permitted key text is refused under any root other than the user's and the
    // machine's.
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_USERS, HKEY(nullptr)})
        EXPECT_EQ(ERROR_INVALID_PARAMETER, helper(6, RootFlag(root), 0, "Software\\KORVEL")) << root;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, helper(6, 0x12345678, 0, "Software\\KORVEL"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\KORVEL\\Empty"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\VxiInstallerTestEmpty\\Inner"));
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\VxiInstallerTestEmpty");
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\VxiInstallerTestEmpty");
}

// --- The convolution manager library ---------------------------------------------------------

namespace {

// The machine key whose PulseDir value records the library's folder. Operation 2 loads the library
// only when the folder it is given agrees with that record.
const char kPulseKey[] = "SOFTWARE\\KORVEL\\VexaPulseVST";

std::string LastManagerCall()
{
    char text[512] = {};
    // An environment variable can carry the record because the loaded library runs in the test's
    // own process. A variable that is not set gives the empty string, meaning no call was made.
    if (GetEnvironmentVariableA("VXI_FAKE_VPULSE_CALL", text, sizeof text) == 0)
        return {};
    return text;
}

std::string ExpectedManagerCall()
{
    char text[128];
    // The handle of the helper's module appears in hexadecimal: loaded at 0x10000000, the text is
    // "0|10000000|Add2Hosts Verbose|5". The cast makes the argument fit %llx in 32-bit and 64-bit
    // builds alike.
    snprintf(text, sizeof text, "0|%llx|Add2Hosts Verbose|5",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(InstaidModule())));
    return text;
}

// Adds a folder with a copy of VPulseMgr.dll to the registry fixture. The PulseDir record is left
// to each test, since its absence or disagreement is part of what is tested.
class CExternalControlTest : public CInstaidTest
{
protected:
    void SetUp() override
    {
        CInstaidTest::SetUp();
        // A call recorded by an earlier test would otherwise pass for one made by this test.
        SetEnvironmentVariableA("VXI_FAKE_VPULSE_CALL", nullptr);
        tree = std::make_unique<CInstallTree>();
        folder = tree->Maker() + "\\VexaPulse";
        ASSERT_TRUE(MakeFolders(folder));
        ASSERT_TRUE(
            CopyFileA(BinaryPath("VPulseMgr.dll").c_str(), (folder + "\\VPulseMgr.dll").c_str(), FALSE));
    }
    void TearDown() override
    {
        SetEnvironmentVariableA("VXI_FAKE_VPULSE_CALL", nullptr);
        // The tree goes before the base fixture restores the registry, the reverse of the order in
        // SetUp.
        tree.reset();
        CInstaidTest::TearDown();
    }

    std::unique_ptr<CInstallTree> tree;
    std::string folder;
};

} // namespace

TEST_F(CExternalControlTest, CallsTheEntryOfTheRegisteredLibrary)
{
    ASSERT_TRUE(SetRegistryText(HKEY_LOCAL_MACHINE, kPulseKey, "PulseDir", folder.c_str()));
    EXPECT_EQ(0, helper(2, 0, 0, folder.c_str()));
    EXPECT_EQ(ExpectedManagerCall(), LastManagerCall());
    // The library was released again.
    EXPECT_EQ(nullptr, GetModuleHandleA((folder + "\\VPulseMgr.dll").c_str()));

    // Cleared so that the second call must write the record anew. The trailing backslash here is
    // absent from the registry, and the two must still count as the same folder.
    SetEnvironmentVariableA("VXI_FAKE_VPULSE_CALL", nullptr);
    EXPECT_EQ(0, helper(2, 0, 0, (folder + "\\").c_str()));
    EXPECT_EQ(ExpectedManagerCall(), LastManagerCall());
}

TEST_F(CExternalControlTest, AnEmptyFolderDoesNothing)
{
    // The record is valid, so the empty text alone is what keeps the library from being called,
    // and that is no error.
    ASSERT_TRUE(SetRegistryText(HKEY_LOCAL_MACHINE, kPulseKey, "PulseDir", folder.c_str()));
    EXPECT_EQ(0, helper(2, 0, 0, nullptr));
    EXPECT_EQ(0, helper(2, 0, 0, ""));
    EXPECT_EQ("", LastManagerCall());
}

TEST_F(CExternalControlTest, ALibraryInAnotherFolderIsNeverLoaded)
{
    const std::string planted = tree->Outside();
    // A working library is put in the other folder, so an unwanted load would leave a recorded
    // call and not just fail.
    ASSERT_TRUE(CopyFileA(BinaryPath("VPulseMgr.dll").c_str(), (planted + "\\VPulseMgr.dll").c_str(), FALSE));

    // No machine record at all.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, helper(2, 0, 0, planted.c_str()));
    // A record that names another folder.
    ASSERT_TRUE(SetRegistryText(HKEY_LOCAL_MACHINE, kPulseKey, "PulseDir", folder.c_str()));
    // A record that exists but disagrees gives a different error from no record at all.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, helper(2, 0, 0, planted.c_str()));
    // A relative record.
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, cwd);
    SetCurrentDirectoryA(tree->Root().c_str());
    // Here the record and the argument agree, and the current folder gives the name a place to
    // resolve to, but a relative path is refused all the same.
    ASSERT_TRUE(SetRegistryText(HKEY_LOCAL_MACHINE, kPulseKey, "PulseDir", "outside"));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, helper(2, 0, 0, "outside"));
    SetCurrentDirectoryA(cwd);
    EXPECT_EQ("", LastManagerCall());
}

TEST_F(CExternalControlTest, AMissingLibraryOrEntryIsReported)
{
    const std::string empty = tree->Maker() + "\\NoLibrary";
    ASSERT_TRUE(MakeFolders(empty));
    // The folder exists and is registered, so the checks on it pass and the error can only come
    // from the library missing there.
    ASSERT_TRUE(SetRegistryText(HKEY_LOCAL_MACHINE, kPulseKey, "PulseDir", empty.c_str()));
    EXPECT_EQ(ERROR_MOD_NOT_FOUND, helper(2, 0, 0, empty.c_str()));

    // A library without the entry (this helper itself under the manager's name).
    ASSERT_TRUE(CopyFileA(BinaryPath("_instaid.dll").c_str(), (empty + "\\VPulseMgr.dll").c_str(), FALSE));
    // This time the library is found, so the error changes from a missing module to a missing
    // procedure.
    EXPECT_EQ(ERROR_PROC_NOT_FOUND, helper(2, 0, 0, empty.c_str()));
    EXPECT_EQ("", LastManagerCall());
}

} // namespace instaid_operation_tests
