// Files of the window layer: a plain file through its open flags, positions and length,
// and one stream of a compound file behind the same interface.
#include <gtest/gtest.h>

#include <string>

#include "platform/mfc/File.h"
#include "platform/mfc/OleStreamFile.h"
#include "tests/support/TempDir.h"

// Each test keeps one file object and takes it through its whole life in a temporary directory:
// used while closed, failing to open, created, positioned, read, closed and opened again. A
// refused call shows in its return value, and an open that was handed an exception object also
// leaves the system's code there. Positions and lengths carry over from step to step, so the order
// of the calls matters.
TEST(FileTest, OpenFlagsPositionsAndLength)
{
    CTempDir dir;
    const std::string path = dir.File("f.bin");
    CFile file;
    EXPECT_FALSE(file.IsFileOpen());
    char oneByte = 0;
    EXPECT_EQ(0u, file.Read(&oneByte, 1));
    EXPECT_EQ(0u, file.Write("x", 1));

    CFileException error;
    EXPECT_FALSE(file.Open(path.c_str(), CFile::modeRead, &error)) << "no such file yet";
    EXPECT_EQ(CFileException::genericException, error.m_cause);
    EXPECT_EQ(LONG(ERROR_FILE_NOT_FOUND), error.m_lOsError);

    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyWrite));
    EXPECT_STREQ(path.c_str(), file.GetFilePath());
    EXPECT_EQ(10u, file.Write("0123456789", 10));
    EXPECT_EQ(10u, file.GetLength());
    {
        // Windows checks sharing both ways. The second handle has to allow the writing the first
        // one already holds, so the read-only open passes with shareDenyNone and would fail if it
        // denied writing.
        CFile other; // the first one denies writing to others
        EXPECT_FALSE(other.Open(path.c_str(), CFile::modeWrite | CFile::shareDenyNone));
        EXPECT_TRUE(other.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone));
    }
    EXPECT_EQ(4u, file.Seek(4, CFile::begin));
    EXPECT_EQ(2u, file.Seek(-2, CFile::current));
    // Two back from the end of 10 bytes is 8, so the read below asks for 8 bytes and gets the 2
    // that are left.
    EXPECT_EQ(8u, file.Seek(-2, CFile::end));
    char text[8] = {};
    EXPECT_EQ(2u, file.Read(text, sizeof(text)));
    EXPECT_STREQ("89", text);
    file.Close();
    EXPECT_FALSE(file.IsFileOpen());

    // modeNoTruncate keeps what is there; modeCreate alone empties the file.
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite));
    EXPECT_EQ(10u, file.GetLength());
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
    EXPECT_EQ(0u, file.GetLength());
}

TEST(FileTest, StreamOfACompoundFile)
{
    CTempDir dir;
    const std::string path = dir.File("c.stg");
    WCHAR wide[MAX_PATH];
    ASSERT_TRUE(COleStreamFile::ToWideName(path.c_str(), wide, MAX_PATH));
    IStorage* root = nullptr;
    ASSERT_EQ(S_OK, StgCreateDocfile(wide, STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, &root));

    COleStreamFile stream;
    CFileException error;
    EXPECT_FALSE(stream.OpenStream(root, "data", CFile::modeRead, &error));
    EXPECT_EQ(LONG(STG_E_FILENOTFOUND), error.m_lOsError);
    EXPECT_EQ(nullptr, stream.GetStream());
    EXPECT_FALSE(stream.CreateStream(nullptr, "data", CFile::modeReadWrite));

    ASSERT_TRUE(stream.CreateStream(root, "data", CFile::modeReadWrite | CFile::modeCreate));
    EXPECT_STREQ("data", stream.GetFilePath());
    EXPECT_EQ(6u, stream.Write("stream", 6));
    EXPECT_EQ(6u, stream.GetLength());
    EXPECT_EQ(2u, stream.Seek(2, CFile::begin));
    char text[8] = {};
    EXPECT_EQ(4u, stream.Read(text, sizeof(text)));
    EXPECT_STREQ("ream", text);
    stream.Close();
    // A closed stream reads as zero bytes, like the unopened file above.
    EXPECT_EQ(0u, stream.Read(text, 1));

    // Opened for reading, the stream takes no writes.
    ASSERT_TRUE(stream.OpenStream(root, "data", CFile::modeRead));
    EXPECT_EQ(0u, stream.Write("x", 1));
    EXPECT_EQ(6u, stream.GetLength());
    stream.Close();
    // The raw pointer holds a reference that the test must give back itself, once the stream is
    // closed.
    root->Release();
}
