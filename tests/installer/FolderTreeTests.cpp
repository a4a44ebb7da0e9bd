// Emptying folder trees: depth limit, kept files, links never entered.
#include <gtest/gtest.h>

#include "installer/FolderTree.h"
#include "tests/installer/InstallerFixture.h"

// Ten levels is the deepest tree that is emptied completely. Files at the top, in a dot folder and
// on each level must go, as must an empty folder.
TEST(CFolderTree, DeletesEverythingTenLevelsDeepAndKeepsTheFolder)
{
    CInstallTree tree;
    tree.FillOutside();
    WriteTextFile(tree.Install() + "\\top.txt");
    WriteTextFile(tree.Install() + "\\.hidden\\inside.txt");
    MakeFolders(tree.Install() + "\\empty");
    MakeDeepTree(tree.Install(), 10);

    EXPECT_EQ(0u, CFolderTree::Empty(tree.Install(), CFolderTree::kDeleteEverything));
    EXPECT_TRUE(IsFolder(tree.Install()));
    EXPECT_EQ(std::vector<std::string>{}, ListTree(tree.Install()));
    EXPECT_TRUE(tree.OutsideIntact());
}

TEST(CFolderTree, KeepsTheEleventhLevel)
{
    CInstallTree tree;
    const std::string deepest = MakeDeepTree(tree.Install(), 11);
    WriteTextFile(deepest + "\\deepest.txt");

    // The files on level eleven are out of reach, so the folders above them cannot be removed and
    // the result is the "not empty" error.
    EXPECT_EQ(DWORD(ERROR_DIR_NOT_EMPTY), CFolderTree::Empty(tree.Install(), CFolderTree::kDeleteEverything));
    EXPECT_TRUE(PathExists(deepest + "\\file.txt"));
    EXPECT_TRUE(PathExists(deepest + "\\deepest.txt"));
    // Only the chain of folders to the kept level stays; every level's file is gone.
    std::vector<std::string> left = ListTree(tree.Install());
    EXPECT_EQ(13u, left.size()); // 11 folders and the two files of the deepest
    // Cutting the last path part gives level ten, the last one whose file is still deleted.
    const std::string tenth = deepest.substr(0, deepest.rfind('\\'));
    EXPECT_FALSE(PathExists(tenth + "\\file.txt"));
}

TEST(CFolderTree, RemovesAnEmptyFolderBeyondTheDepthLimit)
{
    CInstallTree tree;
    const std::string tenth = MakeDeepTree(tree.Install(), 10);
    ASSERT_TRUE(MakeFolders(tenth + "\\L11"));
    // An empty folder on level eleven holds nothing to keep, so it goes and the result is 0,
    // unlike the same level with files in it.
    EXPECT_EQ(0u, CFolderTree::Empty(tree.Install(), CFolderTree::kDeleteEverything));
    EXPECT_EQ(std::vector<std::string>{}, ListTree(tree.Install()));
}

TEST(CFolderTree, RemoveEmptyFoldersKeepsFilesAndTheirFolders)
{
    CInstallTree tree;
    WriteTextFile(tree.Install() + "\\a\\b\\kept.txt");
    MakeFolders(tree.Install() + "\\a\\c\\d");
    MakeFolders(tree.Install() + "\\e");

    // The kept file makes the result "not empty", though c, d and e were removed.
    EXPECT_EQ(DWORD(ERROR_DIR_NOT_EMPTY),
              CFolderTree::Empty(tree.Install(), CFolderTree::kRemoveEmptyFolders));
    const std::vector<std::string> expected = {"a", "a\\b", "a\\b\\kept.txt"};
    EXPECT_EQ(expected, ListTree(tree.Install()));

    // With the file gone, the same call can take b and then a, which shows that only the file had
    // held them.
    DeleteFileA((tree.Install() + "\\a\\b\\kept.txt").c_str());
    EXPECT_EQ(0u, CFolderTree::Empty(tree.Install(), CFolderTree::kRemoveEmptyFolders));
    EXPECT_EQ(std::vector<std::string>{}, ListTree(tree.Install()));
}

TEST(CFolderTree, NeverEntersALink)
{
    // Each mode gets a tree of its own, so what the deleting pass removed cannot influence the
    // other one.
    for (CFolderTree::EMode mode : {CFolderTree::kDeleteEverything, CFolderTree::kRemoveEmptyFolders}) {
        CInstallTree tree;
        tree.FillOutside();
        WriteTextFile(tree.Install() + "\\a\\file.txt");
        ASSERT_TRUE(MakeFolderLink(tree.Install() + "\\a\\link", tree.Outside()));
        ASSERT_TRUE(MakeFolderLink(tree.Install() + "\\toplink", tree.Outside() + "\\sub"));

        // The links stay behind as entries, so both modes report a folder that is not empty.
        EXPECT_EQ(DWORD(ERROR_DIR_NOT_EMPTY), CFolderTree::Empty(tree.Install(), mode)) << mode;
        EXPECT_TRUE(tree.OutsideIntact()) << mode;
        EXPECT_TRUE(PathExists(tree.Install() + "\\a\\link")) << mode;
        EXPECT_TRUE(PathExists(tree.Install() + "\\toplink")) << mode;
        // One comparison serves both modes: the ordinary file beside the link must be gone after
        // kDeleteEverything and still there after kRemoveEmptyFolders.
        EXPECT_EQ(mode == CFolderTree::kRemoveEmptyFolders, PathExists(tree.Install() + "\\a\\file.txt"));
    }
}

TEST(CFolderTree, AMissingFolderIsAnError)
{
    CInstallTree tree;
    EXPECT_NE(0u, CFolderTree::Empty(tree.Maker() + "\\missing", CFolderTree::kDeleteEverything));
}

TEST(CFolderTree, AFileThatCannotBeDeletedIsReportedAndTheRestStillGoes)
{
    CInstallTree tree;
    const std::string busy = tree.Install() + "\\a\\busy.txt";
    WriteTextFile(tree.Install() + "\\b\\free.txt");
    // The handle stays open across the call to Empty, which is what keeps the file from being
    // deleted.
    HANDLE open = WriteBusyFile(busy);
    ASSERT_NE(INVALID_HANDLE_VALUE, open);

    const DWORD result = CFolderTree::Empty(tree.Install(), CFolderTree::kDeleteEverything);
    CloseHandle(open);
    EXPECT_NE(0u, result);
    // Folder a is also left non-empty, but the caller must learn the file's own error rather than
    // that consequence of it.
    EXPECT_NE(DWORD(ERROR_DIR_NOT_EMPTY), result);
    EXPECT_TRUE(PathExists(busy));
    // The removal of b shows that the failure in a did not end the walk.
    EXPECT_FALSE(PathExists(tree.Install() + "\\b"));
}
