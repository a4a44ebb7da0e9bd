// Plain files and logs: bytes on disk, positions, cut entries and silent failures.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/support/RegistryFixture.h"
#include "tests/support/TempDir.h"
#include "utils/FileIo.h"
#include "utils/LogFile.h"
#include "utils/Settings.h"

namespace {

std::string ReadAll(const std::string& path)
{
    std::string bytes;
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0)
        bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

// One log entry as it is on disk: the text and its terminating zero.
std::string Entry(const std::string& text)
{
    return text + std::string(1, '\0');
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

TEST(FileIo, WritesBinaryAndKeepsThePositionOverGetSize)
{
    CTempDir dir;
    std::string path = dir.File("data.bin");
    {
        CFileIo file(path.c_str(), "w"); // no "b": still nothing is translated
        ASSERT_TRUE(file.IsOpen());
        EXPECT_STREQ(path.c_str(), file.GetPath());
        EXPECT_EQ(7u, file.Write("a\nb\r\nc\0", 7));
    }
    EXPECT_EQ(std::string("a\nb\r\nc\0", 7), ReadAll(path));

    CFileIo file(path.c_str(), "rt"); // an explicit text mode is still read binary
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(3, file.Seek(3, SEEK_SET));
    EXPECT_EQ(7, file.GetSize());
    char buffer[8] = {};
    EXPECT_EQ(2u, file.Read(buffer, 2)); // from position 3, which GetSize kept
    EXPECT_EQ(std::string("\r\n"), std::string(buffer, 2));
    EXPECT_EQ(6, file.Seek(1, SEEK_CUR));
    EXPECT_EQ(1u, file.Read(buffer, 8)); // short read at the end
    EXPECT_EQ(2, file.Seek(-5, SEEK_END));

    EXPECT_EQ(0, file.Close());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(0, file.Close()); // the second close has nothing to close
}

TEST(FileIo, AFileThatDidNotOpenDoesNothing)
{
    CTempDir dir;
    CFileIo file(dir.File("missing\\x.bin").c_str(), "rb");
    EXPECT_FALSE(file.IsOpen());
    char buffer[4] = {};
    EXPECT_EQ(0u, file.Read(buffer, 4));
    EXPECT_EQ(0u, file.Write("abcd", 4));
    EXPECT_EQ(0, file.Seek(2, SEEK_SET));
    EXPECT_EQ(-1, file.GetSize());
    EXPECT_EQ(0, file.Close());
}

// A name of the longest path (259 characters) opens as given; 260 and 261 characters do
// not open at all, so the object's path is never a cut name of another file.
TEST(FileIo, NamesLongerThanAPathAreNotOpened)
{
    CTempDir dir;
    const std::string folder = dir.Path() + "\\";
    for (size_t length : {size_t(259), size_t(260), size_t(261)}) {
        SCOPED_TRACE(length);
        const std::string name = folder + std::string(length - folder.size() - 4, 'f') + ".bin";
        ASSERT_EQ(name.size(), length);
        CFileIo file(name.c_str(), "wb");
        const DWORD error = GetLastError();
        EXPECT_EQ(file.IsOpen(), length == 259);
        if (file.IsOpen()) {
            EXPECT_EQ(std::string(file.GetPath()), name);
            EXPECT_EQ(3u, file.Write("abc", 3));
        } else {
            EXPECT_EQ(error, DWORD(ERROR_FILENAME_EXCED_RANGE));
        }
    }
}

TEST(LogFile, EveryEntryEndsWithItsZeroByte)
{
    CTempDir dir;
    std::string path = dir.File("test.log");
    CLogFile log(path.c_str());
    log.Print("abc\r\n");
    log.Print("%d%%%s", 7, "x");
    CLogFile(path.c_str()).Print("%s", ""); // a second object appends to the same file
    EXPECT_EQ(Entry("abc\r\n") + Entry("7%x") + Entry(""), ReadAll(path));

    EXPECT_TRUE(log.Delete());
    EXPECT_FALSE(Exists(path));
    EXPECT_TRUE(log.Delete()); // nothing left to delete
}

TEST(LogFile, LongEntriesAreCutAndBadPathsWriteNothing)
{
    CTempDir dir;
    std::string path = dir.File("long.log");
    std::string longText(3000, 'q');
    CLogFile(path.c_str()).Print("<%s>", longText.c_str());
    std::string bytes = ReadAll(path);
    ASSERT_EQ(size_t(CLogFile::kMaxEntry + 1), bytes.size());
    EXPECT_EQ('<', bytes[0]);
    EXPECT_EQ('q', bytes[CLogFile::kMaxEntry - 1]);
    EXPECT_EQ('\0', bytes.back());

    // A missing folder and a path too long to keep whole: silent, nothing written.
    CLogFile(dir.File("no\\such.log").c_str()).Print("lost\r\n");
    std::string tooLong = dir.File(std::string(MAX_PATH, 'n'));
    CLogFile overlong(tooLong.c_str());
    EXPECT_STREQ("", overlong.GetPath());
    overlong.Print("lost\r\n");
    EXPECT_FALSE(Exists(dir.File("no")));
}

class SystemLogTest : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        ASSERT_TRUE(CreateDirectoryA(m_dir.File("System").c_str(), nullptr));
        m_log = m_dir.File("System\\VexaSystem.log");
    }
    CTempDir m_dir;
    std::string m_log;
};

TEST_F(SystemLogTest, WritesTheFormattedTextExactlyIntoTheInstallationFolder)
{
    LogSystemMessage("not logged while the folder is unknown\r\n");
    ASSERT_TRUE(WriteSettingString(19, m_dir.Path().c_str()));

    LogSystemMessage("Serious Kernel initialization error %d \r\n", 5);
    LogSystemMessage("100%% of %s\r\n", "50%d%s"); // a percent sign in an argument stays
    std::string longText(400, 'w');
    LogSystemMessage("%s", longText.c_str());

    std::string expected = Entry("Serious Kernel initialization error 5 \r\n") + Entry("100% of 50%d%s\r\n") +
                           Entry(std::string(kMaxSystemLogEntry, 'w'));
    EXPECT_EQ(expected, ReadAll(m_log));
}

TEST(LogFile, CommonAppDataPathIsAFolder)
{
    char buffer[MAX_PATH];
    EXPECT_EQ(buffer, GetCommonAppDataPath(buffer));
    DWORD attributes = GetFileAttributesA(buffer);
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes) << buffer;
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}
