// The structured-storage file: Wine's transacted compound files (nothing reaches the disk
// before a commit), streams in the root and in one storage level, the walk over a file's
// streams, the plain-file fallback and the class's slot order.
#include <gtest/gtest.h>

#include <algorithm>
#include <type_traits>

#include "plugin/StgFile.h"
#include "tests/plugin/VirtualSlot.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

// Names of its own: the sources of this program are compiled in batches.
namespace stgfiletest {

namespace {

std::vector<std::string> Streams(const std::string& path)
{
    CStgFile file;
    std::vector<std::string> names;
    if (file.OpenStg(path.c_str(), CFile::modeRead))
        file.EnumStreams(&names, nullptr);
    return names;
}

bool WriteStream(CStgFile& file, const char* name, const std::string& text)
{
    return file.Open(name, CFile::modeCreate) && file.Write(text.data(), UINT(text.size())) == text.size();
}

std::string ReadStream(CStgFile& file, const char* name)
{
    if (!file.Open(name, CFile::modeRead))
        return "<missing>";
    char buffer[64] = {};
    const UINT n = file.Read(buffer, sizeof(buffer));
    return std::string(buffer, n);
}

} // namespace

// What the performance files rely on: a transacted root keeps changes out of the file
// until it is committed, and a committed change is there after reopening.
TEST(StgFileTest, TransactedRootReachesTheDiskOnlyOnCommit)
{
    CTempDir dir;
    const std::string path = dir.File("t.stg");
    {
        CStgFile file;
        ASSERT_TRUE(file.CreateStg(path.c_str()));
        ASSERT_TRUE(WriteStream(file, "0", "first"));
        file.Close();
        EXPECT_TRUE(file.CloseStg());
        EXPECT_FALSE(file.HasFailed());
    }
    const std::vector<uint8_t> committed = ReadFileBytes(path);

    // Changes released without a commit are dropped.
    WCHAR wide[MAX_PATH];
    ASSERT_TRUE(COleStreamFile::ToWideName(path.c_str(), wide, MAX_PATH));
    IStorage* root = nullptr;
    ASSERT_EQ(S_OK, StgOpenStorage(wide, nullptr, STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE,
                                   nullptr, 0, &root));
    IStream* stream = nullptr;
    ASSERT_EQ(S_OK,
              root->CreateStream(L"100", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream));
    ULONG written = 0;
    EXPECT_EQ(S_OK, stream->Write("lost", 4, &written));
    stream->Release();
    root->Release();
    EXPECT_EQ(std::vector<std::string>{"\\0"}, Streams(path));
    EXPECT_EQ(committed, ReadFileBytes(path));

    // The same through the file object, committed by Close.
    {
        CStgFile file;
        ASSERT_TRUE(file.OpenStg(path.c_str(), CFile::modeReadWrite));
        ASSERT_TRUE(WriteStream(file, "100", "kept"));
        file.Close();
        EXPECT_TRUE(file.CloseStg());
        EXPECT_FALSE(file.HasFailed());
    }
    EXPECT_EQ((std::vector<std::string>{"\\0", "\\100"}), Streams(path));
    CStgFile file;
    ASSERT_TRUE(file.OpenStg(path.c_str(), CFile::modeRead));
    EXPECT_EQ("first", ReadStream(file, "0"));
    EXPECT_EQ("kept", ReadStream(file, "100"));
}

TEST(StgFileTest, StreamsOpenCloseAndTheWalkOverTheFile)
{
    CTempDir dir;
    const std::string path = dir.File("s.stg");
    CStgFile file;
    char oneByte = 0;
    EXPECT_EQ(0u, file.Read(&oneByte, 1)); // nothing open at all
    ASSERT_TRUE(file.CreateStg(path.c_str()));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(0u, file.Read(&oneByte, 1)); // a root, no stream
    EXPECT_EQ(0, file.Seek(4, CFile::begin));
    EXPECT_FALSE(file.Open("missing", CFile::modeReadWrite));
    EXPECT_EQ(0u, file.Read(&oneByte, 1));

    ASSERT_TRUE(WriteStream(file, "0", "header"));
    ASSERT_TRUE(WriteStream(file, "4000", "configuration"));
    EXPECT_EQ(3, file.Seek(3, CFile::begin));
    EXPECT_EQ(1, file.Seek(-2, CFile::current)); // the offset is signed
    EXPECT_EQ(13u, file.GetStreamLength());
    file.Close();

    // A storage made once, opened the second time; a stream inside it.
    EXPECT_TRUE(file.MkStg("\\Sub"));
    EXPECT_TRUE(file.MkStg("\\Sub"));
    ASSERT_TRUE(WriteStream(file, "Sub\\inner", "deep"));
    file.Close();
    EXPECT_FALSE(file.Open("NoSuch\\inner", CFile::modeCreate)); // storages are never made by Open

    std::vector<std::string> all;
    EXPECT_TRUE(file.EnumStreams(&all, nullptr));
    std::sort(all.begin(), all.end());
    EXPECT_EQ((std::vector<std::string>{"\\0", "\\4000", "\\Sub\\inner"}), all);
    int storages = 0;
    auto count = [](void* data, LPCSTR, const STATSTG* e) -> bool {
        *static_cast<int*>(data) += e->type == STGTY_STORAGE;
        return true;
    };
    file.Enum(nullptr, nullptr, count, &storages);
    EXPECT_EQ(1, storages);
    EXPECT_TRUE(file.CloseStg());
    EXPECT_FALSE(file.CloseStg());

    ASSERT_TRUE(file.OpenStg(path.c_str(), CFile::modeRead));
    EXPECT_EQ("deep", ReadStream(file, "\\Sub\\inner"));
    EXPECT_EQ("header", ReadStream(file, "0"));
}

TEST(StgFileTest, WithoutARootItIsAPlainFile)
{
    CTempDir dir;
    const std::string path = dir.File("plain.bin");
    CStgFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeReadWrite));
    EXPECT_EQ(5u, file.Write("plain", 5));
    EXPECT_EQ(1, file.Seek(1, CFile::begin));
    char text[8] = {};
    EXPECT_EQ(4u, file.Read(text, sizeof(text)));
    EXPECT_STREQ("lain", text);
    file.Close();
    EXPECT_EQ(path, file.GetFilePath());
    file.SetFilePath(nullptr); // refused, the path stays
    EXPECT_EQ(path, file.GetFilePath());
    EXPECT_EQ(5u, ReadFileBytes(path).size());
}

TEST(StgFileTest, VirtualSlotsFollowTheFileClass)
{
    // The file class: destructor (two entries), then these in order.
    const ptrdiff_t first = VirtualSlot(&CFile::SetFilePath);
    EXPECT_EQ(2, first);
    EXPECT_EQ(first + 1, VirtualSlot(&CFile::Open));
    EXPECT_EQ(first + 2, VirtualSlot(&CFile::Read));
    EXPECT_EQ(first + 3, VirtualSlot(&CFile::Write));
    EXPECT_EQ(first + 4, VirtualSlot(&CFile::Flush));
    EXPECT_EQ(first + 5, VirtualSlot(&CFile::Close));
    const ptrdiff_t last = VirtualSlot(static_cast<ULONGLONG (CFile::*)() const>(&CFile::GetLength));
    // The overrides keep the file class's slots; the own operations come after them.
    EXPECT_EQ(first, VirtualSlot(&CStgFile::SetFilePath));
    EXPECT_EQ(first + 5, VirtualSlot(&CStgFile::Close));
    EXPECT_EQ(last + 1, VirtualSlot(&CStgFile::OnEnumStg));
    EXPECT_EQ(last + 2, VirtualSlot(&CStgFile::OnEnumStream));
    EXPECT_EQ(last + 3, VirtualSlot(static_cast<LONG (CStgFile::*)(LONG, UINT)>(&CStgFile::Seek)));
    EXPECT_TRUE(std::has_virtual_destructor_v<CStgFile>);
}

} // namespace stgfiletest
