// The folder walker: roots, joined paths, the read-ahead walk and failures.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <set>
#include <string>

#include "tests/support/TempDir.h"
#include "utils/MyFileFind.h"

namespace {

// Makes an empty file. A failed ASSERT leaves only this helper, and the calling test goes on.
void Touch(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << path;
    CloseHandle(file);
}

// Gives the absolute form in which the finder reports its root, or an empty string when the path
// cannot be resolved.
std::string FullPath(const std::string& path)
{
    char full[MAX_PATH];
    return _fullpath(full, path.c_str(), MAX_PATH) ? std::string(full) : std::string();
}

// Runs the usual walk and collects the names; checks the per-entry getters on the way.
std::set<std::string> Walk(CMyFileFind& finder, const std::string& root)
{
    std::set<std::string> names;
    // FindNextFile makes the next entry current and returns whether another one follows it. The
    // entry must therefore be read after every call, also after the one that returns FALSE: three
    // matches give TRUE, TRUE, FALSE, and stopping at FALSE before reading would lose the third.
    for (BOOL more = TRUE; more;) {
        more = finder.FindNextFile();
        std::string name = finder.GetFileName();
        // A set, because the order in which the file system lists entries is not promised.
        names.insert(name);
        EXPECT_EQ(root + "\\" + name, finder.GetFilePath());
        EXPECT_EQ("file://" + root + "\\" + name, finder.GetFileURL());
        FILETIME time;
        EXPECT_TRUE(finder.GetLastWriteTime(&time));
        EXPECT_FALSE(finder.GetCreationTime(nullptr));
    }
    return names;
}

// Changes the current directory of the whole process until the end of the scope. Objects nested in
// one test restore in reverse order, and one declared after the CTempDir leaves that folder before
// the CTempDir is destroyed.
class CurrentDirectory
{
public:
    explicit CurrentDirectory(const std::string& path)
    {
        GetCurrentDirectoryA(MAX_PATH, m_old);
        SetCurrentDirectoryA(path.c_str());
    }
    ~CurrentDirectory() { SetCurrentDirectoryA(m_old); }

private:
    char m_old[MAX_PATH];
};

} // namespace

TEST(MyFileFind, WalksAWildcardAndJoinsTheRoot)
{
    CTempDir dir;
    Touch(dir.File("a.txt"));
    Touch(dir.File("b.archive.txt"));
    Touch(dir.File("c.dat"));
    ASSERT_TRUE(CreateDirectoryA(dir.File("sub.txt").c_str(), nullptr));
    std::string root = FullPath(dir.Path());

    CMyFileFind finder;
    ASSERT_TRUE(finder.FindFile((dir.Path() + "\\*.txt").c_str()));
    EXPECT_EQ(root, finder.GetRoot());
    EXPECT_EQ("", finder.GetFileName()); // nothing is current before the first step
    EXPECT_EQ((std::set<std::string>{"a.txt", "b.archive.txt", "sub.txt"}), Walk(finder, root));

    // The last entry stays current after the walk, also when asked once more.
    std::string last = finder.GetFileName();
    EXPECT_FALSE(finder.FindNextFile());
    EXPECT_EQ(last, finder.GetFileName());

    struct
    {
        const char* name;
        const char* title;
        BOOL directory;
    } cases[] = {{"b.archive.txt", "b.archive", FALSE}, {"sub.txt", "sub", TRUE}};
    for (const auto& c : cases) {
        ASSERT_TRUE(finder.FindFile(dir.File(c.name).c_str()));
        // The pattern names one entry, so this call returns FALSE and still makes that entry
        // current.
        finder.FindNextFile();
        EXPECT_EQ(c.name, finder.GetFileName());
        EXPECT_EQ(c.title, finder.GetFileTitle());
        EXPECT_EQ(c.directory, finder.IsDirectory());
        EXPECT_FALSE(finder.IsDots());
        // One shared bit is enough for a match: Windows uses the normal attribute only alone, so a
        // file never has both. The folder has neither.
        EXPECT_EQ(c.directory == FALSE, finder.MatchesMask(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL));
    }
}

TEST(MyFileFind, RelativeAndNullPatternsSearchTheCurrentFolder)
{
    CTempDir dir;
    ASSERT_TRUE(CreateDirectoryA(dir.File("empty").c_str(), nullptr));
    Touch(dir.File("one.dat"));
    std::string root = FullPath(dir.Path());
    CurrentDirectory here(dir.Path());

    CMyFileFind finder;
    ASSERT_TRUE(finder.FindFile("*.dat"));
    EXPECT_EQ(root, finder.GetRoot());
    EXPECT_EQ((std::set<std::string>{"one.dat"}), Walk(finder, root));

    // An empty folder still holds "." and "..".
    CurrentDirectory inEmpty(dir.File("empty"));
    ASSERT_TRUE(finder.FindFile(nullptr));
    EXPECT_EQ(root + "\\empty", finder.GetRoot());
    int dots = 0;
    for (BOOL more = TRUE; more;) {
        more = finder.FindNextFile();
        EXPECT_TRUE(finder.IsDots()) << finder.GetFileName();
        EXPECT_TRUE(finder.IsDirectory());
        ++dots;
    }
    EXPECT_EQ(2, dots);
}

TEST(MyFileFind, FailuresLeaveTheSearchErrorAndNoEntry)
{
    CTempDir dir;
    Touch(dir.File("only.txt"));
    // A missing folder and a folder without a match give different errors, which a caller can tell
    // apart.
    struct
    {
        std::string pattern;
        DWORD error;
    } cases[] = {
        {dir.File("missing\\*.*"), ERROR_PATH_NOT_FOUND},
        {dir.File("*.wav"), ERROR_FILE_NOT_FOUND},
    };
    CMyFileFind finder;
    for (const auto& c : cases) {
        ASSERT_TRUE(finder.FindFile(dir.File("*.txt").c_str())); // a search to replace
        // Cleared so that the code checked below can only come from the failing search and not
        // from an earlier call.
        SetLastError(0);
        EXPECT_FALSE(finder.FindFile(c.pattern.c_str()));
        EXPECT_EQ(c.error, GetLastError()) << c.pattern;
        // The earlier search for "*.txt" had a match, so an entry showing up here would mean the
        // failed call kept the old search.
        EXPECT_FALSE(finder.FindNextFile());
        EXPECT_EQ("", finder.GetFileName());
        EXPECT_EQ("", finder.GetFilePath());
        EXPECT_FALSE(finder.IsDots());
        FILETIME time;
        EXPECT_FALSE(finder.GetLastAccessTime(&time));
    }
}
