/*
 * Checks the chunk helpers against files built byte by byte, and the file helpers against small
 * tables of paths and a temporary folder. On the writing side, a chunk goes through an mmio handle
 * into a new file, the handle is closed, and the file's bytes are compared with the expected
 * chunk. On the reading side, a prepared form is opened and descended into before the helper
 * gathers its chunks. Message boxes go to a shared recorder, which the failure test resets before
 * and after use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instfile/ChunkIo.h"
#include "instfile/FileHelpers.h"
#include "instfile/InstrFormat.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "utils/RiffFile.h"

// The sources of a test executable are compiled in batches: this file's own names
// stay its own.
namespace chunk_io_tests {

namespace {
// A missing or empty file gives a null block and size 0, so the result is then an empty vector.
// The block belongs to the caller and is freed here.
std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    uint32_t size = 0;
    uint8_t* block = ReadWholeFile(path.c_str(), &size);
    std::vector<uint8_t> bytes(block, block + size);
    delete[] block;
    return bytes;
}

// Writes chunks through the mmio functions into a new file and answers its bytes.
template <typename F> std::vector<uint8_t> WriteWithMmio(const std::string& path, F write)
{
    // MMIO_CREATE cuts an existing file to nothing, so the cases can reuse one path. The cast is
    // there because mmioOpenA takes a char pointer that is not const.
    HMMIO h = mmioOpenA(const_cast<char*>(path.c_str()), nullptr, MMIO_CREATE | MMIO_WRITE);
    EXPECT_NE(nullptr, h);
    // The handle must be closed before the file is read back, since mmio may still hold written
    // bytes in its buffer.
    write(h);
    mmioClose(h, 0);
    return ReadFileBytes(path);
}
}

TEST(ChunkIo, StringChunksAreFixedWidthFieldsOrTheTextItself)
{
    CTempDir dir;
    std::string seventy(70, 'x');
    std::string long2000(2000, 'y');
    struct
    {
        const char* text;
        // A length of 0 or more is the exact field width: 70 letters in a field of 64 are cut with
        // no terminator, and a null text in a field of 5 gives five zeros. With -1 the text sets
        // the size, 6 bytes for "Lumora", but at most 1024, so 2000 letters are cut.
        int length;
        std::vector<uint8_t> expected;
    } cases[] = {
        {seventy.c_str(), 64, MakeChunk("INAM", std::vector<uint8_t>(64, 'x'))},
        {"Lumora", -1, MakeChunk("ISFT", CByteWriter().Chars("Lumora"))},
        {long2000.c_str(), -1, MakeChunk("ICMT", std::vector<uint8_t>(1024, 'y'))},
        {"abc", 8, MakeChunk("INAM", CByteWriter().Text("abc", 8))},
        {nullptr, 5, MakeChunk("INAM", std::vector<uint8_t>(5, 0))},
    };
    for (const auto& c : cases) {
        // The chunk id is taken back from the first four bytes of the expected chunk, so each case
        // names it once.
        FOURCC id = mmioFOURCC(c.expected[0], c.expected[1], c.expected[2], c.expected[3]);
        auto bytes = WriteWithMmio(
            dir.File("s.bin"), [&](HMMIO h) { EXPECT_EQ(1, MmioWriteStringChunk(h, id, c.text, c.length)); });
        EXPECT_EQ(c.expected, bytes) << "length " << c.length;
    }
}

TEST(ChunkIo, InfoListAndReadAllChunksRoundTrip)
{
    CTempDir dir;
    std::string path = dir.File("info.bin");
    uint8_t records[3][6] = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, {13, 14, 15, 16, 17, 18}};
    auto bytes = WriteWithMmio(path, [&](HMMIO h) {
        MMCKINFO form = {};
        // The form type must be set before the chunk is created, because mmioCreateChunk writes it
        // into the RIFF header.
        form.fccType = kFormDls;
        ASSERT_EQ(MMSYSERR_NOERROR, mmioCreateChunk(h, &form, MMIO_CREATERIFF));
        EXPECT_EQ(1, MmioWriteInfoList(h, "Grand", 64, true, kIdIeff, records, 6, 3));
        EXPECT_EQ(1, MmioCloseChunk(h, &form));
    });
    // The order in the list is fixed: the name in its 64-byte field, the software text, then one
    // 'ieff' chunk per 6-byte record.
    std::vector<std::vector<uint8_t>> children = {MakeChunk("INAM", CByteWriter().Text("Grand", 64)),
                                                  MakeChunk("ISFT", CByteWriter().Chars("Lumora"))};
    for (auto& r : records)
        children.push_back(MakeChunk("ieff", std::vector<uint8_t>(r, r + 6)));
    EXPECT_EQ(MakeForm("DLS ", {MakeList("INFO", children)}), bytes);

    // Gathering the chunks: the last one's size is the element size.
    std::string mixed = dir.File("mixed.bin");
    // The 'ieff' chunks hold 8, 1 and 6 bytes, with an 'INAM' between them that must be skipped.
    ASSERT_TRUE(WriteBytesToFile(
        mixed,
        MakeForm("DLS ",
                 {MakeList("INFO", {
                                       MakeChunk("ieff", CByteWriter().U32(0x11111111).U32(0x22222222)),
                                       MakeChunk("INAM", CByteWriter().Text("n", 4)),
                                       MakeChunk("ieff", CByteWriter().U8(0x33)),
                                       MakeChunk("ieff", CByteWriter().U32(0x44444444).U16(0x5555)),
                                   })})));
    HMMIO h = mmioOpenA(const_cast<char*>(mixed.c_str()), nullptr, MMIO_READ);
    ASSERT_NE(nullptr, h);
    MMCKINFO form = {}, list = {};
    ASSERT_EQ(MMSYSERR_NOERROR, mmioDescend(h, &form, nullptr, 0));
    list.fccType = kIdInfo;
    ASSERT_EQ(MMSYSERR_NOERROR, mmioDescend(h, &list, &form, MMIO_FINDLIST));
    // Gathering moves the file position, so the helper has to put it back for a caller that goes
    // on reading the list.
    LONG before = mmioSeek(h, 0, SEEK_CUR);
    uint8_t* array = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(3u, MmioReadAllChunks(h, &list, kIdIeff, &array, &count));
    ASSERT_EQ(3u, count);
    EXPECT_EQ(before, mmioSeek(h, 0, SEEK_CUR));
    // Three elements of 6 bytes make 18: the first chunk loses its last 2 bytes, the second is
    // filled up with five zeros, and the third fits exactly.
    std::vector<uint8_t> got(array, array + 18);
    std::vector<uint8_t> expected = {0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x33, 0,    0,
                                     0,    0,    0,    0x44, 0x44, 0x44, 0x44, 0x55, 0x55};
    EXPECT_EQ(expected, got);
    // The array is allocated by the helper and freed by the caller.
    delete[] array;
    // With no matching chunk the pointer is set to null, so the freed array from the call before
    // is not left in it.
    EXPECT_EQ(0u, MmioReadAllChunks(h, &list, kIdIsft, &array, &count));
    EXPECT_EQ(nullptr, array);

    // Reading padded: the rest of the buffer is zero.
    mmioSeek(h, 0, SEEK_SET);
    uint8_t buffer[8];
    // Filled with 0xAA so that the zeros after the four bytes read can only come from the helper.
    memset(buffer, 0xAA, sizeof(buffer));
    EXPECT_EQ(1, MmioReadPadded(h, buffer, 8, 4));
    EXPECT_EQ(0, buffer[4] | buffer[5] | buffer[6] | buffer[7]);
    EXPECT_EQ('R', buffer[0]);
    mmioClose(h, 0);

    CRiffFile riff;
    ASSERT_TRUE(riff.Open(mixed.c_str(), RIFF_FORM_DLS, RIFF_MODE_READ));
    ASSERT_TRUE(riff.DescendList(kIdInfo));
    // Two characters and a terminator fit here, less than the 4-byte field in the file.
    char name[3];
    ReadInfoName(riff, name, sizeof(name));
    EXPECT_STREQ("n", name);
}

TEST(ChunkIo, FailureShowsItsMessageAndClosesTheHandle)
{
    CTempDir dir;
    std::string path = dir.File("ro.bin");
    ASSERT_TRUE(WriteBytesToFile(path, MakeForm("DLS ", {})));
    CMessageBoxRecorder::Reset();
    HMMIO h = mmioOpenA(const_cast<char*>(path.c_str()), nullptr, MMIO_READ);
    ASSERT_NE(nullptr, h);
    MMCKINFO chunk = {};
    // A chunk cannot be created in a file opened for reading.
    mmioSeek(h, 0, SEEK_END);
    // The helper returns 0 and shows one box with only an OK button.
    EXPECT_EQ(0, MmioCreateChunk(h, &chunk, kIdData));
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_EQ("Error creating chunk", CMessageBoxRecorder::Boxes()[0].text);
    EXPECT_EQ(UINT(MB_OK), CMessageBoxRecorder::Boxes()[0].style);
    CMessageBoxRecorder::Reset();
}

TEST(FileHelpers, FolderPartAndPathCompare)
{
    struct
    {
        const char* path;
        // The folder keeps its last backslash or colon. A path with neither comes back whole, as
        // "b.vxa" does.
        const char* folder;
    } cases[] = {
        {"C:\\a\\b.vxa", "C:\\a\\"},       {"C:b.vxa", "C:"}, {"b.vxa", "b.vxa"}, {"", ""},
        {"\\\\srv\\s\\x", "\\\\srv\\s\\"},
    };
    for (const auto& c : cases) {
        char out[MAX_PATH];
        EXPECT_EQ(strlen(c.folder), GetFolderPart(out, sizeof(out), c.path));
        EXPECT_STREQ(c.folder, out);
    }
    char small[4];
    // The folder "C:\\abc\\" needs 8 bytes; in 4 it is cut to three characters and a terminator,
    // and the result is the length after the cut.
    EXPECT_EQ(3u, GetFolderPart(small, sizeof(small), "C:\\abc\\d"));
    EXPECT_STREQ("C:\\", small);

    // These are longer than MAX_PATH, so the comparison cannot rely on buffers of that size.
    std::string longA(600, 'a'), longB(600, 'A');
    EXPECT_TRUE(PathsEqualNoCase(longA.c_str(), longB.c_str()));
    EXPECT_TRUE(PathsEqualNoCase("C:\\Dir\\X.VXA", "c:\\dir\\x.vxa"));
    EXPECT_FALSE(PathsEqualNoCase("C:\\Dir\\X.VXA", "c:\\dir\\x.vx"));
    char text[] = "MiXeD 123";
    StringToLower(text);
    EXPECT_STREQ("mixed 123", text);
}

TEST(FileHelpers, ExtensionFileNamesFitTheirField)
{
    // 122 letters and ".vx03" make 127 characters, which with the terminator fill 128 bytes; one
    // letter more is refused.
    std::string base122 = "C:\\x\\" + std::string(122, 'b') + ".vxa";
    std::string base123 = "C:\\x\\" + std::string(123, 'b') + ".vxa";
    struct
    {
        std::string main;
        // Numbers from 1 to 99 are accepted and padded to two digits; 0 and 100 are refused.
        int number;
        std::string expected; // empty: refused
    } cases[] = {
        {"C:\\Sounds\\Piano.vxa", 1, "Piano.vx01"},
        {"Piano.v1.vxa", 42, "Piano.v1.vx42"},
        {"C:\\Sounds\\Piano", 99, "Piano.vx99"},
        {"C:\\Sounds\\Piano.vxa", 0, ""},
        {"C:\\Sounds\\Piano.vxa", 100, ""},
        {base122, 3, std::string(122, 'b') + ".vx03"},
        {base123, 3, ""},
    };
    for (const auto& c : cases) {
        char out[MAX_PATH];
        EXPECT_EQ(!c.expected.empty(), MakeExtensionFileName(out, sizeof(out), c.main.c_str(), c.number));
        // A refusal also leaves an empty string in the buffer.
        EXPECT_EQ(c.expected, out) << c.main;
    }
}

TEST(FileHelpers, WholeFilesAndFolderEmptying)
{
    CTempDir dir;
    // Starts at 7 so that the 0 checked below must have been written by the call.
    uint32_t size = 7;
    EXPECT_EQ(nullptr, ReadWholeFile(dir.File("missing").c_str(), &size));
    EXPECT_EQ(0u, size);
    ASSERT_TRUE(WriteBytesToFile(dir.File("empty"), {}));
    // An empty file answers null just as a missing one does, so a caller cannot tell the two apart
    // from this result.
    EXPECT_EQ(nullptr, ReadWholeFile(dir.File("empty").c_str(), &size));
    ASSERT_TRUE(WriteBytesToFile(dir.File("three"), {1, 2, 3}));
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), ReadFileBytes(dir.File("three")));

    ASSERT_TRUE(CreateDirectoryA(dir.File("sub").c_str(), nullptr));
    // The result is the length of the folder's path, not a count of deleted files. Subfolders
    // stay, and an empty path does nothing and gives 0.
    EXPECT_EQ(dir.Path().size(), DeleteFilesInFolder(dir.Path().c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(dir.File("three").c_str()));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(dir.File("sub").c_str()));
    EXPECT_EQ(0u, DeleteFilesInFolder(""));

    // The first three characters are the drive's root, such as "C:\\".
    EXPECT_GT(GetFreeDiskSpace((dir.Path().substr(0, 3)).c_str()), 0u);
    EXPECT_EQ(0u, GetFreeDiskSpace("Q:\\no such volume\\"));
}

} // namespace chunk_io_tests
