/*
 * Checks how text index files become a tree of content folders and instruments. The first tests
 * take single lines, names and paths apart; the rest build a content folder and an installation
 * folder on disk and let a manager read the index files. The manager scans when it is constructed,
 * so a test writes its index files and settings first and creates the manager last. Lines whose
 * file is missing or lies outside the content folder leave nothing in the tree, and folders left
 * empty disappear as well.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "engine/services/content/ContentIndexLine.h"
#include "engine/services/content/ContentManager.h"
#include "engine/services/content/ContentNames.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "utils/Settings.h"

namespace {

// ---------------------------------------------------------------------------------
// One line taken apart.

struct tLineCase
{
    const char* line;
    // 0 for a line to be skipped, 1 for a folder or instrument line.
    int result;
    int depth;
    std::string name;
    std::string path;
    // -1 when the line gives no usable instrument number.
    int32_t index;
};

TEST(ContentIndexLine, FieldsOfOneLine)
{
    const std::string name70(70, 'n');
    const std::string path300 = std::string(300, 'p');
    // Kept in named strings because the table stores only their character pointers; a temporary
    // would be gone before the loop reads it.
    const std::string line70 = name70 + "\n";
    const std::string line300 = "Long|" + path300;
    // Depth is the number of leading spaces divided by four and rounded up: 1 and 4 spaces give 1,
    // 5 and 8 give 2, 9 and 12 give 3. A number after the colon counts only for a .vxa file; for
    // .xsp and .XSI it is cut off the path and the index stays -1, as it does for the non-number
    // "x". Overlong names are cut to 64 characters and paths to 260.
    const tLineCase cases[] = {
        {"; Strings|Strings\\Violin.vxa\n", 0, 0, "", "", -1},
        {"Strings\n", 1, 0, "Strings", "", -1},
        {"Strings \t\r\n", 1, 0, "Strings", "", -1},
        {" Solo\n", 1, 1, "Solo", "", -1},
        {"    Violins|Strings\\Violin.vxa\n", 1, 1, "Violins", "Strings\\Violin.vxa", -1},
        {"    Cellos|Strings\\Cello.vxa:2\n", 1, 1, "Cellos", "Strings\\Cello.vxa", 2},
        {"     Deep\n", 1, 2, "Deep", "", -1},
        {"        Deeper\n", 1, 2, "Deeper", "", -1},
        {"         Deepest\n", 1, 3, "Deepest", "", -1},
        {"            Twelve\n", 1, 3, "Twelve", "", -1},
        {"Pad |\t  Pads\\Warm.vxa \r\n", 1, 0, "Pad", "Pads\\Warm.vxa", -1},
        {"Bad index|Pads\\Warm.vxa:x\n", 1, 0, "Bad index", "Pads\\Warm.vxa", -1},
        {"Preset|Presets\\Soft.xsp:3\n", 1, 0, "Preset", "Presets\\Soft.xsp", -1},
        {"Set|Presets\\All.XSI:7\n", 1, 0, "Set", "Presets\\All.XSI", -1},
        {line70.c_str(), 1, 0, std::string(64, 'n'), "", -1},
        {line300.c_str(), 1, 0, "Long", std::string(260, 'p'), -1},
    };
    for (const tLineCase& c : cases) {
        SCOPED_TRACE(c.line);
        // The outputs start with values no row expects, so a field the parser forgot to set shows
        // up as a mismatch.
        int depth = -7;
        int32_t index = -7;
        char name[kContentNameBytes] = "x";
        char path[kContentPathBytes] = "x";
        ASSERT_EQ(ParseContentIndexLine(c.line, depth, name, path, index), c.result);
        // For a skipped line only the result counts; the other columns of that row are not
        // compared.
        if (c.result == 0)
            continue;
        EXPECT_EQ(depth, c.depth);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(index, c.index);
    }
}

TEST(ContentNames, NamesThatCouldLeaveTheirFolderAreRefused)
{
    for (const char* ok : {"Strings", "Soft pad", "A.b.vxa", "Violin 2"})
        EXPECT_TRUE(IsPlainContentName(ok)) << ok;
    // Two dots in a row are refused anywhere, even in "a..b", which is stricter than refusing the
    // parent folder alone. Single dots are fine, as "A.b.vxa" shows.
    for (const char* bad : {"", "a\\b", "a/b", "C:", "..", "..\\x", "a..b", "x:y"})
        EXPECT_FALSE(IsPlainContentName(bad)) << bad;
    EXPECT_FALSE(IsPlainContentName(nullptr));

    // Unlike a plain name, a path may have several parts, joined by either kind of slash.
    for (const char* ok : {"Violin.vxa", "Strings\\Violin.vxa", "Keys/Grand/Piano.vxa"})
        EXPECT_TRUE(IsRelativeContentPath(ok)) << ok;
    // Besides parent steps this covers paths that start at a root, a drive or a server, the drive
    // form without a slash (C:x.vxa), and empty parts in the middle or at the end.
    for (const char* bad : {"", "\\Violin.vxa", "C:\\x.vxa", "C:x.vxa", "..\\x.vxa", "a\\..\\..\\x.vxa",
                            "a\\\\x.vxa", "a\\", "\\\\server\\x.vxa"})
        EXPECT_FALSE(IsRelativeContentPath(bad)) << bad;
}

// ---------------------------------------------------------------------------------
// A content folder with instruments and presets in sub-folders, and an installation
// folder with its index files.

void WriteText(const std::string& path, const std::string& text)
{
    // A failed ASSERT leaves only this helper. The test goes on with the failure recorded, so
    // later checks may fail as a consequence.
    ASSERT_TRUE(WriteBytesToFile(path, std::vector<uint8_t>(text.begin(), text.end()))) << path;
}

// Gives each test fresh folders but leaves both folder settings unwritten, so that a test can
// choose through SetFolders which of them exist. Any message box shown during a test makes it fail
// in TearDown.
class CContentIndexTest : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        // The recorder is shared between tests; a box left by an earlier one would otherwise fail
        // the check in TearDown.
        CMessageBoxRecorder::Reset();
        m_content = m_dir.File("Content");
        m_install = m_dir.File("Install");
        // Parents come before their children because CreateDirectoryA makes one level at a time.
        // Folder.vxk is a directory with the extension of an index file, which the scan has to
        // pass over.
        for (const char* folder :
             {"Content", "Content\\Strings", "Content\\Strings\\Presets", "Content\\Keys",
              "Content\\Keys\\Grand", "Install", "Install\\System", "Install\\Folder.vxk"})
            ASSERT_TRUE(CreateDirectoryA(m_dir.File(folder).c_str(), nullptr)) << folder;
        const std::vector<uint8_t> instrument = BuildGoldenInstrumentFile();
        for (const char* file :
             {"Strings\\Violin.vxa", "Strings\\Cello.vxa", "Strings\\Bass.vxa", "Keys\\Grand\\Piano.vxa"})
            ASSERT_TRUE(WriteBytesToFile(m_content + "\\" + file, instrument));
        ASSERT_TRUE(WriteBytesToFile(m_content + "\\Strings\\Presets\\Soft.xsp", {0x0D, 0xF0, 0xAD, 0xDE}));
        // A file beside the content folder that index paths must not reach.
        ASSERT_TRUE(WriteBytesToFile(m_dir.File("Outside.vxa"), instrument));
    }
    void TearDown() override
    {
        // Checked before the base class takes its state down. It also holds for the tests with a
        // missing setting, which must be handled without a box.
        EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
        CKorvelRegistryTest::TearDown();
    }

    void SetFolders(bool content, bool install)
    {
        if (content)
            WriteSettingString(SettingId::VxaDir21, m_content.c_str());
        // Written with a trailing backslash, while the content folder is written without one; the
        // manager is expected to return the content folder with the backslash added.
        if (install)
            WriteSettingString(SettingId::InstallDirectory18, (m_install + "\\").c_str());
    }

    CTempDir m_dir;
    std::string m_content;
    std::string m_install;
};

// Four lines lead to an instrument: Violins, Cellos, Soft strings and Piano. The others each fail
// for one reason: a folder line at depth 3, a file that does not exist, a folder without content,
// three paths that lead out of the content folder, and a line at depth 2 with no folder open at
// depth 1.
const char kMainIndex[] = "; the library's main index\n"
                          "Strings\n"
                          "    Violins|Strings\\Violin.vxa\n"
                          "    Cellos|Strings\\Cello.vxa:2\n"
                          "    Presets\n"
                          "        Soft strings|  Strings\\Presets\\Soft.xsp:3\n"
                          "Keys\n"
                          "    Grand\n"
                          "        Piano|Keys\\Grand\\Piano.vxa:1\n"
                          "            Too deep\n"
                          "Missing\n"
                          "    Ghost|Nowhere\\Ghost.vxa\n"
                          "    Empty\n"
                          "Escapes\n"
                          "    Up|..\\Outside.vxa\n"
                          "    Deeper up|Strings\\..\\..\\Outside.vxa\n"
                          "    Rooted|\\Outside.vxa\n"
                          "Orphans\n"
                          "        No folder open at its level|Strings\\Violin.vxa\n";

// Opens "Strings" a second time to check that files share folders, and serves alone as an index
// with a single instrument.
const char kSecondIndex[] = "Strings\n"
                            "    Basses|Strings\\Bass.vxa\n";

// Returns a set so that comparisons do not depend on which index file was read first.
std::set<std::string> ItemNames(const CContentFolder* folder)
{
    std::set<std::string> names;
    for (int i = 0; i < folder->GetItemCount(); ++i)
        names.insert(folder->GetItemName(i));
    return names;
}

TEST_F(CContentIndexTest, IndexFilesBuildOneTreeOfTheInstrumentsThatExist)
{
    WriteText(m_install + "\\Main.vxk", kMainIndex);
    WriteText(m_install + "\\Second.vxk", kSecondIndex);
    // The line itself is valid and names an existing file, so only the .txt extension keeps it
    // out. If it were read, "Other" would appear directly under the root, where no items are
    // expected.
    WriteText(m_install + "\\Notes.txt", "Other|Strings\\Violin.vxa\n");
    SetFolders(true, true);

    CContentManager manager(nullptr);
    ASSERT_TRUE(manager.IsContentEnabled());
    EXPECT_EQ(manager.GetContentFolder(), m_content + "\\");

    CContentFolder* root = manager.GetContentRoot();
    EXPECT_EQ(root->GetItemCount(), 0);
    // Missing, Escapes and Orphans held nothing that exists inside the content folder.
    ASSERT_EQ(root->GetSubFolderCount(), 2);
    CContentFolder* strings = root->FindSubFolder("Strings");
    CContentFolder* keys = root->FindSubFolder("Keys");
    ASSERT_TRUE(strings && keys);
    // Folder names are matched with regard to case, unlike the paths in ResolveContentPath.
    EXPECT_EQ(root->FindSubFolder("strings"), nullptr);
    EXPECT_EQ(root->FindSubFolder("Missing"), nullptr);

    // Both index files opened "Strings": one folder holds the instruments of both.
    EXPECT_EQ(ItemNames(strings), (std::set<std::string>{"Violins", "Cellos", "Basses"}));
    ASSERT_EQ(strings->GetSubFolderCount(), 1);
    const CContentFolder* presets = strings->GetSubFolder(0);
    EXPECT_STREQ(presets->GetName(), "Presets");
    ASSERT_EQ(presets->GetItemCount(), 1);
    EXPECT_STREQ(presets->GetItemName(0), "Soft strings");
    // The index line ends in ":3", but a preset takes no number.
    EXPECT_EQ(presets->GetItem(0)->GetIndex(), -1);
    EXPECT_EQ(presets->GetItem(0)->GetPath(), m_content + "\\Strings\\Presets\\Soft.xsp");

    ASSERT_EQ(keys->GetItemCount(), 0);
    ASSERT_EQ(keys->GetSubFolderCount(), 1);
    const CContentFolder* grand = keys->FindSubFolder("Grand");
    ASSERT_NE(grand, nullptr);
    EXPECT_EQ(grand->GetSubFolderCount(), 0); // a folder line of depth 3 opens nothing
    ASSERT_EQ(grand->GetItemCount(), 1);
    EXPECT_EQ(grand->GetItem(0)->GetIndex(), 1);

    // Every instrument's number is its place in the manager's list.
    ASSERT_EQ(manager.GetContentCount(), 5);
    std::set<int32_t> numbers;
    for (const CContentFolder* folder : std::initializer_list<const CContentFolder*>{strings, presets, grand})
        for (int i = 0; i < folder->GetItemCount(); ++i) {
            const CContentInst* inst = folder->GetItem(i);
            EXPECT_EQ(folder->GetItemNumber(i), inst->GetNumber());
            EXPECT_STREQ(manager.GetContentPath(inst->GetNumber()), inst->GetPath());
            EXPECT_EQ(manager.GetContentIndex(inst->GetNumber()), inst->GetIndex());
            numbers.insert(inst->GetNumber());
        }
    // Five different numbers from 0 to 4, so none is used twice and none is left out.
    EXPECT_EQ(numbers, (std::set<int32_t>{0, 1, 2, 3, 4}));
    // The nearest numbers outside the list on either side. Here the index answer is 0, whereas an
    // existing instrument without a number gives -1, so the two cases can be told apart.
    for (int bad : {-1, 5}) {
        EXPECT_EQ(manager.GetContentPath(bad), nullptr);
        EXPECT_EQ(manager.GetContentIndex(bad), 0);
    }
    // The folder holds three items and one sub-folder, so 3 and 1 are the first positions past the
    // end.
    EXPECT_EQ(strings->GetItemName(3), nullptr);
    EXPECT_EQ(strings->GetItemNumber(-1), -1);
    EXPECT_EQ(strings->GetSubFolder(1), nullptr);
}

TEST_F(CContentIndexTest, TheSpecimenIndexGivesOneFolderWithTwoInstruments)
{
    WriteText(m_install + "\\Main.vxk", "Strings\n"
                                        "    Violins|Strings\\Violin.vxa\n"
                                        "    Cellos|Strings\\Cello.vxa:2\n");
    SetFolders(true, true);
    CContentManager manager(nullptr);
    const CContentFolder* root = manager.GetContentRoot();
    ASSERT_EQ(root->GetSubFolderCount(), 1);
    const CContentFolder* strings = root->GetSubFolder(0);
    EXPECT_STREQ(strings->GetName(), "Strings");
    // With a single index file the order is that of its lines, so this test can check positions
    // and numbers directly, where the previous one compared sets.
    ASSERT_EQ(strings->GetItemCount(), 2);
    EXPECT_STREQ(strings->GetItemName(0), "Violins");
    EXPECT_EQ(strings->GetItem(0)->GetIndex(), -1);
    EXPECT_EQ(strings->GetItem(0)->GetPath(), m_content + "\\Strings\\Violin.vxa");
    EXPECT_STREQ(strings->GetItemName(1), "Cellos");
    EXPECT_EQ(strings->GetItem(1)->GetIndex(), 2);
    EXPECT_EQ(strings->GetItemNumber(1), 1);
    EXPECT_EQ(strings->GetItem(0)->IsFolder(), 0);
    EXPECT_EQ(strings->IsFolder(), 1);
}

TEST_F(CContentIndexTest, AStalePathIsMappedOntoTheContentInstrumentWithTheSameTail)
{
    WriteText(m_install + "\\Main.vxk", kMainIndex);
    SetFolders(true, true);
    CContentManager manager(nullptr);
    const std::string violin = m_content + "\\Strings\\Violin.vxa";

    // A saved path matches when it ends in a backslash followed by an instrument's path relative
    // to the content folder. The backslash makes whole folder names count: "StringsX\Violin.vxa"
    // does not match "Strings\Violin.vxa". The result is the path of the content file with its own
    // spelling and extension, so "STRINGS\violin.gig" comes back as "Strings\Violin.vxa".
    struct
    {
        const char* saved;
        const char* expected; // null: no match
    } cases[] = {
        {"D:\\Old Library\\Strings\\Violin.vxa", "Strings\\Violin.vxa"},
        {"E:\\x\\STRINGS\\violin.gig", "Strings\\Violin.vxa"}, // case and extension letters
        {"\\Keys\\Grand\\Piano.vxa", "Keys\\Grand\\Piano.vxa"},
        {"Strings\\Violin.vxa", nullptr}, // no backslash before the relative part
        {"D:\\Old\\StringsX\\Violin.vxa", nullptr},
        {"D:\\Old\\Strings\\Viola.vxa", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        // Filled beforehand to show that a failed search leaves the caller's buffer as it was.
        char result[MAX_PATH] = "untouched";
        const BOOL found = manager.ResolveContentPath(c.saved, result, sizeof(result));
        if (c.expected) {
            EXPECT_TRUE(found);
            EXPECT_EQ(std::string(result), m_content + "\\" + c.expected);
        } else {
            EXPECT_FALSE(found);
            EXPECT_STREQ(result, "untouched");
        }
    }

    // The loader passes its own path as the result.
    char inPlace[MAX_PATH] = "Z:\\Moved\\Strings\\Violin.vxa";
    // Source and result are the same buffer, so the search must be done with the saved path before
    // the result is written over it.
    ASSERT_TRUE(manager.ResolveContentPath(inPlace, inPlace, sizeof(inPlace)));
    EXPECT_EQ(std::string(inPlace), violin);

    // A result that would not fit is refused, not cut.
    std::vector<char> small(violin.size(), 'x');
    // Ends the filler so that it can be read as a string: one character fewer than the path, all
    // of them still 'x' after the refusal.
    small.back() = 0;
    EXPECT_FALSE(manager.ResolveContentPath("D:\\Strings\\Violin.vxa", small.data(), small.size()));
    EXPECT_EQ(std::string(small.data()), std::string(violin.size() - 1, 'x'));
    // One byte more is exactly enough. The buffer has no terminator of its own, so the call has to
    // write it.
    std::vector<char> exact(violin.size() + 1, 'x');
    EXPECT_TRUE(manager.ResolveContentPath("D:\\Strings\\Violin.vxa", exact.data(), exact.size()));
    EXPECT_EQ(std::string(exact.data()), violin);
}

TEST_F(CContentIndexTest, WithoutTheContentFolderSettingTheContentFeaturesAreOff)
{
    WriteText(m_install + "\\Main.vxk", kMainIndex);
    // The installation folder is set, so the index file could be found; only the missing content
    // folder keeps the list empty.
    SetFolders(false, true);
    CContentManager manager(nullptr);
    EXPECT_FALSE(manager.IsContentEnabled());
    EXPECT_EQ(manager.GetContentCount(), 0);
    EXPECT_TRUE(manager.GetContentRoot()->IsEmpty());
    // Naming the file directly does not get round the switch: without a content folder nothing is
    // added.
    manager.ReadContentIndex((m_install + "\\Main.vxk").c_str());
    EXPECT_EQ(manager.GetContentCount(), 0);
    char result[MAX_PATH] = {};
    EXPECT_FALSE(manager.ResolveContentPath("D:\\Strings\\Violin.vxa", result, sizeof(result)));
    // The missing setting went to the system log of the installation folder, not to a box.
    const std::vector<uint8_t> log = ReadFileBytes(m_install + "\\System\\VexaSystem.log");
    // The log is written below the installation folder, so this check needs that setting and the
    // System folder made in SetUp.
    EXPECT_NE(std::string(log.begin(), log.end()).find("content folder is not set"), std::string::npos);
}

TEST_F(CContentIndexTest, WithoutTheInstallationFolderNoIndexIsReadAndNoBoxIsShown)
{
    WriteText(m_install + "\\Main.vxk", kMainIndex);
    SetFolders(true, false);
    CContentManager manager(nullptr);
    EXPECT_TRUE(manager.IsContentEnabled());
    // The content features stay on, but with no installation folder there is no place to look for
    // index files, so the automatic scan adds nothing.
    EXPECT_EQ(manager.GetContentCount(), 0);
    EXPECT_TRUE(manager.GetContentRoot()->IsEmpty());

    // An index file can still be read by name; one that cannot be opened adds nothing.
    manager.ReadContentIndex((m_install + "\\Absent.vxk").c_str());
    EXPECT_EQ(manager.GetContentCount(), 0);
    manager.ReadContentIndex((m_install + "\\Main.vxk").c_str());
    // The same four instruments the main index gives during a scan, so reading by name applies the
    // same rules.
    EXPECT_EQ(manager.GetContentCount(), 4);
}

TEST_F(CContentIndexTest, AFullPathThatWouldNotFitIsLeftOut)
{
    // A content folder of 250 characters and a relative path of 19: the full path would
    // need more than MAX_PATH characters.
    const std::string folder = "C:\\" + std::string(246, 'f');
    ASSERT_TRUE(WriteSettingString(SettingId::VxaDir21, folder.c_str()));
    WriteText(m_install + "\\Main.vxk", "Strings\n    Violins|Strings\\Violin.vxa\n");
    // The first argument is false so that the long folder written above is not replaced by the
    // fixture's own.
    SetFolders(false, true);
    CContentManager manager(nullptr);
    EXPECT_EQ(manager.GetContentFolder(), folder + "\\");
    EXPECT_EQ(manager.GetContentCount(), 0);
    EXPECT_TRUE(manager.GetContentRoot()->IsEmpty());
}

TEST_F(CContentIndexTest, RescanningReplacesTheTreeAndRenumbers)
{
    WriteText(m_install + "\\Main.vxk", kSecondIndex);
    SetFolders(true, true);
    CContentManager manager(nullptr);
    ASSERT_EQ(manager.GetContentCount(), 1);
    // Reading by name adds to the tree instead of replacing it. The folder "Strings" is reused,
    // but the instrument is entered again, so the same file now stands there twice, the second
    // time as number 1.
    manager.ReadContentIndex((m_install + "\\Main.vxk").c_str());
    ASSERT_EQ(manager.GetContentCount(), 2);
    EXPECT_EQ(manager.GetContentRoot()->GetSubFolder(0)->GetItemNumber(1), 1);
    // A scan starts from an empty list: the duplicate is gone and numbering begins at 0 again, so
    // numbers kept from before a scan may no longer fit.
    manager.ScanContentIndexes();
    ASSERT_EQ(manager.GetContentCount(), 1);
    // The root and its folder are fetched anew after the scan instead of being kept from before
    // it.
    EXPECT_EQ(manager.GetContentRoot()->GetSubFolder(0)->GetItemCount(), 1);
    EXPECT_EQ(manager.GetContentRoot()->GetSubFolder(0)->GetItemNumber(0), 0);
}

} // namespace
