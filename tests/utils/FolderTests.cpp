/*
 * Checks CreateFolderPath against the real file system in a temporary folder: nested paths must
 * appear level by level and calling again must succeed, while a file in the way, a null, empty or
 * overlong path must give false.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <string>

#include "tests/support/TempDir.h"
#include "utils/Folders.h"

namespace {

bool IsFolder(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so without the first
    // test a missing path would count as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void MakeFile(const std::string& path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    CloseHandle(h);
}

} // namespace

TEST(Folders, CreatesEveryMissingLevel)
{
    CTempDir dir;
    const std::string deep = dir.File("one\\two");
    EXPECT_TRUE(CreateFolderPath(deep.c_str()));
    EXPECT_TRUE(IsFolder(dir.File("one")));
    EXPECT_TRUE(IsFolder(deep));
    // Already there; a trailing separator and forward slashes are fine too.
    EXPECT_TRUE(CreateFolderPath(deep.c_str()));
    EXPECT_TRUE(CreateFolderPath((deep + "\\three\\").c_str()));
    EXPECT_TRUE(IsFolder(deep + "\\three"));
    EXPECT_TRUE(CreateFolderPath((dir.Path() + "/four/five").c_str()));
    EXPECT_TRUE(IsFolder(dir.File("four\\five")));
}

TEST(Folders, FailsWhereAFileStandsInTheWay)
{
    CTempDir dir;
    MakeFile(dir.File("file"));
    // A file in the middle of the path.
    EXPECT_FALSE(CreateFolderPath(dir.File("file\\sub\\deeper").c_str()));
    EXPECT_FALSE(IsFolder(dir.File("file\\sub")));
    // A file at the end is no folder either.
    EXPECT_FALSE(CreateFolderPath(dir.File("file").c_str()));

    EXPECT_FALSE(CreateFolderPath(nullptr));
    EXPECT_FALSE(CreateFolderPath(""));
    // The last name alone, 300 characters, is longer than MAX_PATH.
    EXPECT_FALSE(CreateFolderPath((dir.Path() + "\\" + std::string(300, 'a')).c_str()));
}
