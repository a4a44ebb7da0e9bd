// Which folders the tree delete may work on.
#include <gtest/gtest.h>

#include "installer/InstallFolderGuard.h"
#include "tests/installer/InstallerFixture.h"

namespace {

// A row for a refused path stops after the flag, so both folder pointers start as null. The test
// may therefore read them only when accepted is true.
struct tGuardCase
{
    const char* text;
    bool accepted;
    const char* folder;      // when accepted
    const char* makerFolder; // when accepted
};

// The accepted rows also fix the form of the result: forward slashes become backslashes, a
// trailing one is dropped and letter case stays as given. With two KORVEL parts the first one
// counts, so C:\KORVEL\KORVEL\x yields C:\KORVEL as the maker's folder.
const tGuardCase kGuardCases[] = {
    {"C:\\Program Files\\KORVEL\\VexaStudio 4", true, "C:\\Program Files\\KORVEL\\VexaStudio 4",
     "C:\\Program Files\\KORVEL"},
    {"C:\\Program Files\\Korvel\\VexaStudio 4\\", true, "C:\\Program Files\\Korvel\\VexaStudio 4",
     "C:\\Program Files\\Korvel"},
    {"d:/apps/korvel/VexaPulse/", true, "d:\\apps\\korvel\\VexaPulse", "d:\\apps\\korvel"},
    {"C:\\KORVEL\\A", true, "C:\\KORVEL\\A", "C:\\KORVEL"},
    {"\\\\server\\share\\KORVEL\\VexaStudio 4", true, "\\\\server\\share\\KORVEL\\VexaStudio 4",
     "\\\\server\\share\\KORVEL"},
    {"C:\\KORVEL\\KORVEL\\x", true, "C:\\KORVEL\\KORVEL\\x", "C:\\KORVEL"},
    // Roots and short paths.
    {"", false},
    {"C:", false},
    {"C:\\", false},
    {"C:\\\\", false},
    {"\\", false},
    {"\\\\", false},
    {"\\\\server\\share", false},
    {"\\\\server\\share\\", false},
    {"C:\\a", false},
    {"Z:\\", false},
    // The maker's folder itself, and folders outside it.
    {"C:\\KORVEL", false},
    {"C:\\Program Files\\KORVEL\\", false},
    {"C:\\Windows", false},
    {"C:\\Windows\\System32", false},
    {"C:\\Program Files\\Other\\VexaStudio 4", false},
    {"C:\\KORVELS\\VexaStudio 4", false},
    {"C:\\XKORVEL\\VexaStudio 4", false},
    // Relative and drive-relative forms.
    {"KORVEL\\VexaStudio 4", false},
    {".\\KORVEL\\VexaStudio 4", false},
    {"C:KORVEL\\VexaStudio 4", false},
    {"\\KORVEL\\VexaStudio 4", false},
    // Parts that climb out or stand for other names.
    {"C:\\KORVEL\\..", false},
    {"C:\\KORVEL\\..\\Windows", false},
    {"C:\\Program Files\\KORVEL\\VexaStudio 4\\..\\..\\..", false},
    {"C:\\KORVEL\\.\\x", false},
    {"C:\\KORVEL\\x\\.", false},
    {"C:\\KORVEL\\\\x", false},
    {"C:\\KORVEL.\\x", false},
    {"C:\\KORVEL \\x", false},
    {"C:\\KORVEL\\*", false},
    {"C:\\KORVEL\\x?", false},
    {"C:\\KORVEL\\x:stream", false},
    {"\\\\?\\C:\\KORVEL\\x", false},
    {"\\\\.\\C:\\KORVEL\\x", false},
    {"\\\\server\\..\\KORVEL\\x", false},
};

} // namespace

TEST(CInstallFolderGuard, AcceptsOnlyFoldersInsideTheMakersFolder)
{
    for (const tGuardCase& c : kGuardCases) {
        tInstallFolder folder;
        // A marker that a refusal must leave in place: the check may write its output only when it
        // accepts the path.
        folder.folder = "unchanged";
        const DWORD result = CInstallFolderGuard::CheckText(c.text, folder);
        if (c.accepted) {
            // The checks do not stop the loop, and each prints its path, so one run shows all the
            // rows that fail.
            EXPECT_EQ(0u, result) << c.text;
            EXPECT_EQ(c.folder, folder.folder) << c.text;
            EXPECT_EQ(c.makerFolder, folder.makerFolder) << c.text;
        } else {
            EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), result) << c.text;
            EXPECT_EQ("unchanged", folder.folder) << c.text;
        }
    }
}

TEST(CInstallFolderGuard, RefusesNullAndOverlongText)
{
    tInstallFolder folder;
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), CInstallFolderGuard::CheckText(nullptr, folder));
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), CInstallFolderGuard::Check(nullptr, folder));
    // The text has 10 + 260 = 270 characters, more than MAX_PATH. Its start has the accepted form,
    // so the refusal has to come from the length.
    std::string longPath = "C:\\KORVEL\\" + std::string(MAX_PATH, 'a');
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), CInstallFolderGuard::CheckText(longPath.c_str(), folder));
}

TEST(CInstallFolderGuard, AcceptsARealInstallationFolder)
{
    CInstallTree tree;
    tInstallFolder folder;
    // Check is given a folder that is really on disk here, while the table above goes through
    // CheckText. The assertion ends the test on a refusal, before the output is compared.
    ASSERT_EQ(0u, CInstallFolderGuard::Check(tree.Install().c_str(), folder));
    // Letter case is ignored, so the result need not spell the path exactly as the fixture does.
    EXPECT_EQ(0, lstrcmpiA(tree.Install().c_str(), folder.folder.c_str()));
    EXPECT_EQ(0, lstrcmpiA(tree.Maker().c_str(), folder.makerFolder.c_str()));
    // A folder that does not exist (yet) passes on its text.
    ASSERT_EQ(0u, CInstallFolderGuard::Check((tree.Maker() + "\\Gone\\Deeper").c_str(), folder));
}

TEST(CInstallFolderGuard, RefusesALinkBetweenTheMakersFolderAndTheFolder)
{
    CInstallTree tree;
    // The outside folder needs known content, or the final OutsideIntact would have nothing to
    // compare.
    tree.FillOutside();
    // The installation folder is itself a link.
    const std::string linked = tree.Maker() + "\\Linked";
    // This must stop the test on failure: without the link the path would not exist, and a missing
    // folder passes on its text alone.
    ASSERT_TRUE(MakeFolderLink(linked, tree.Outside()));
    tInstallFolder folder;
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), CInstallFolderGuard::Check(linked.c_str(), folder));
    // A folder below a link.
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), CInstallFolderGuard::Check((linked + "\\sub").c_str(), folder));

    // The maker's folder is a link.
    const std::string other = tree.Root() + "\\other";
    ASSERT_TRUE(MakeFolders(other));
    // The link carries the name KORVEL so that the text of the path is acceptable and only the
    // link can cause the refusal.
    ASSERT_TRUE(MakeFolderLink(other + "\\KORVEL", tree.Outside()));
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER),
              CInstallFolderGuard::Check((other + "\\KORVEL\\sub").c_str(), folder));
    // Checking a path through a link must not change what the link leads to.
    EXPECT_TRUE(tree.OutsideIntact());
}
