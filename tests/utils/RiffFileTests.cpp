#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "utils/RiffFile.h"

namespace {

FOURCC Fcc(const char (&s)[5])
{
    return mmioFOURCC(s[0], s[1], s[2], s[3]);
}

std::string Le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++)
        s[i] = char((v >> (8 * i)) & 0xFF);
    return s;
}

// Hand-built RIFF bytes: a chunk is id, size and data with a pad byte after odd data.
std::string Chunk(const std::string& id, const std::string& data)
{
    std::string s = id + Le32(uint32_t(data.size())) + data;
    if (data.size() & 1)
        s += '\0';
    return s;
}
std::string List(const std::string& type, const std::string& body)
{
    return Chunk("LIST", type + body);
}
std::string Riff(const std::string& type, const std::string& body)
{
    return Chunk("RIFF", type + body);
}

std::string ReadBytes(const std::string& path)
{
    std::string s;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return s;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        s.append(buffer, n);
    fclose(f);
    return s;
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::string FourCcText(FOURCC id)
{
    return std::string(reinterpret_cast<const char*>(&id), 4);
}

class RiffFileTest : public ::testing::Test
{
protected:
    CTempDir m_dir;
};

} // namespace

TEST_F(RiffFileTest, WritesNestedListsClosedWithChunksOpenAndWalksThemBack)
{
    // A '+' in the name must not be taken for a compound-file element.
    std::string path = m_dir.File("Piano+Strings.dls");
    {
        CRiffFile file;
        ASSERT_TRUE(file.Open(path.c_str(), RIFF_FORM_DLS, RIFF_MODE_CREATE));
        ASSERT_TRUE(file.WriteChunk(Fcc("colh"), "\x01\0\0\0", 4));
        ASSERT_TRUE(file.CreateList(Fcc("lins")));
        ASSERT_TRUE(file.CreateList(Fcc("ins ")));
        ASSERT_TRUE(file.WriteChunk(Fcc("insh"), "abc", 3));
        ASSERT_TRUE(file.CreateChunk(Fcc("dlid")));
        ASSERT_TRUE(file.Write("12345", 5));
        EXPECT_EQ(3, file.GetDepth());
        EXPECT_TRUE(file.Close());
        EXPECT_FALSE(file.IsOpen());
    }
    const std::string expected =
        Riff("DLS ", Chunk("colh", std::string("\x01\0\0\0", 4)) +
                         List("lins", List("ins ", Chunk("insh", "abc") + Chunk("dlid", "12345"))));
    ASSERT_EQ(expected, ReadBytes(path));

    CRiffFile file;
    ASSERT_TRUE(file.Open(path.c_str(), RIFF_FORM_ANY, RIFF_MODE_READ));
    EXPECT_EQ(Fcc("DLS "), file.GetCurrentChunk().fccType);
    struct tStep
    {
        int ascendsBefore;
        const char* id;
        BOOL isList;
        uint32_t size;
    };
    const tStep walk[] = {
        {0, "colh", FALSE, 4}, {1, "lins", TRUE, 4 + 38}, {0, "ins ", TRUE, 4 + 12 + 14},
        {0, "insh", FALSE, 3}, {1, "dlid", FALSE, 5},
    };
    for (const tStep& step : walk) {
        for (int i = 0; i < step.ascendsBefore; i++)
            ASSERT_TRUE(file.Ascend());
        FOURCC id = 0;
        BOOL isList = -1;
        uint32_t size = 0;
        ASSERT_TRUE(file.NextChunk(&id, &isList, &size)) << step.id;
        EXPECT_EQ(step.id, FourCcText(id));
        EXPECT_EQ(step.isList, isList) << step.id;
        EXPECT_EQ(step.size, size) << step.id;
    }
    // Each level ends where its parent ends, and the form level after the last list.
    for (int depth = 3; depth > 0; depth--) {
        ASSERT_TRUE(file.Ascend());
        LONG before = file.Tell();
        FOURCC id;
        BOOL isList;
        uint32_t size;
        EXPECT_FALSE(file.NextChunk(&id, &isList, &size)) << depth;
        EXPECT_EQ(depth - 1, file.GetDepth());
        EXPECT_EQ(before, file.Tell());
    }
    EXPECT_FALSE(file.Ascend());
}

TEST_F(RiffFileTest, TenLevelsDeepIsTheLimitAndTheEleventhChangesNothing)
{
    std::string path = m_dir.File("deep.dls");
    {
        CRiffFile file;
        ASSERT_TRUE(file.Open(path.c_str(), RIFF_FORM_DLS, RIFF_MODE_CREATE));
        for (int i = 0; i < 10; i++)
            ASSERT_TRUE(file.CreateList(Fcc("lvl ")));
        LONG before = file.Tell();
        EXPECT_FALSE(file.CreateList(Fcc("lvl ")));
        EXPECT_FALSE(file.CreateChunk(Fcc("data")));
        EXPECT_EQ(10, file.GetDepth());
        EXPECT_EQ(before, file.Tell());
        EXPECT_TRUE(file.MarkChunkDirty()); // the deepest chunk can still be marked
        ASSERT_TRUE(file.Close());
    }
    std::string body;
    for (int i = 0; i < 10; i++)
        body = List("lvl ", body);
    const std::string expected = Riff("DLS ", body);
    ASSERT_EQ(expected, ReadBytes(path));

    CRiffFile file;
    ASSERT_TRUE(file.Open(path.c_str(), RIFF_FORM_DLS, RIFF_MODE_READ));
    for (int i = 0; i < 10; i++)
        ASSERT_TRUE(file.DescendList(Fcc("lvl "))) << i;
    LONG before = file.Tell();
    uint32_t size = 99;
    EXPECT_FALSE(file.Descend(Fcc("lvl "), TRUE, &size));
    EXPECT_EQ(0u, size);
    FOURCC id;
    BOOL isList;
    EXPECT_FALSE(file.NextChunk(&id, &isList, &size));
    EXPECT_EQ(10, file.GetDepth());
    EXPECT_EQ(before, file.Tell());
    EXPECT_EQ(expected, ReadBytes(path));
}

TEST_F(RiffFileTest, ReadsStopAtTheChunkEndAndZeroTheRest)
{
    std::string path = m_dir.File("reads.dls");
    WriteBytes(path, Riff("DLS ", Chunk("ten ", "0123456789") + Chunk("next", "NNNNNNNN")));

    struct tCase
    {
        uint32_t first;
        uint32_t second;
        const char* firstBytes;  // buffer after the first read
        const char* secondBytes; // buffer after the second read
    };
    const tCase cases[] = {
        {16, 0, "0123456789\0\0\0\0\0\0", ""},
        {8, 0, "01234567", ""},
        {6, 8, "012345", "6789\0\0\0\0"},
        {10, 4, "0123456789", "\0\0\0\0"},
    };
    for (const tCase& c : cases) {
        CRiffFile file;
        ASSERT_TRUE(file.Open(path.c_str(), RIFF_FORM_DLS, RIFF_MODE_READ));
        uint32_t size = 0, offset = 0;
        ASSERT_TRUE(file.Descend(Fcc("ten "), FALSE, &size, &offset));
        EXPECT_EQ(10u, size);
        EXPECT_EQ(20u, offset);
        std::vector<char> buffer(c.first, '\xCC');
        ASSERT_TRUE(file.Read(buffer.data(), c.first)) << c.first;
        EXPECT_EQ(std::string(c.firstBytes, c.first), std::string(buffer.data(), c.first));
        if (c.second) {
            std::vector<char> more(c.second, '\xCC');
            ASSERT_TRUE(file.Read(more.data(), c.second));
            EXPECT_EQ(std::string(c.secondBytes, c.second), std::string(more.data(), c.second));
        }
        ASSERT_TRUE(file.Ascend());
        char next[8];
        EXPECT_TRUE(file.ReadChunk(Fcc("next"), next, sizeof(next), FALSE));
        EXPECT_EQ("NNNNNNNN", std::string(next, 8));
    }

    // ReadString always ends the text, cutting the last character when needed.
    CRiffFile file;
    ASSERT_TRUE(file.Open(path.c_str(), RIFF_FORM_DLS, RIFF_MODE_READ));
    char text[6];
    EXPECT_TRUE(file.Descend(Fcc("ten ")));
    EXPECT_TRUE(file.ReadString(text, sizeof(text)));
    EXPECT_STREQ("01234", text);
}

TEST_F(RiffFileTest, ReadOfATruncatedChunkFails)
{
    std::string path = m_dir.File("short.dls");
    std::string bytes = Riff("DLS ", Chunk("data", "0123456789"));
    WriteBytes(path, bytes.substr(0, bytes.size() - 4));
    CRiffFile file;
    ASSERT_TRUE(file.Open(path.c_str(), RIFF_FORM_DLS, RIFF_MODE_READ));
    ASSERT_TRUE(file.Descend(Fcc("data")));
    char buffer[10];
    EXPECT_FALSE(file.Read(buffer, sizeof(buffer)));
}

TEST_F(RiffFileTest, WriteChunkPadsOrCutsToTheFixedSize)
{
    struct tCase
    {
        uint32_t fixedSize;
        std::string data;
    };
    const tCase cases[] = {
        {8, std::string("abc\0\0\0\0\0", 8)},   {2, "ab"}, {3, "abc"}, {0, ""}, {RIFF_NO_FIXED_SIZE, "abc"},
        {1000, "abc" + std::string(997, '\0')},
    };
    for (const tCase& c : cases) {
        std::string chunkPath = m_dir.File("chunk.dls");
        std::string stringPath = m_dir.File("string.dls");
        CRiffFile file;
        ASSERT_TRUE(file.Open(chunkPath.c_str(), RIFF_FORM_DLS, RIFF_MODE_CREATE));
        EXPECT_TRUE(file.WriteChunk(Fcc("name"), "abc", 3, c.fixedSize)) << c.fixedSize;
        ASSERT_TRUE(file.Close());
        ASSERT_TRUE(file.Open(stringPath.c_str(), RIFF_FORM_DLS, RIFF_MODE_CREATE));
        EXPECT_TRUE(file.WriteStringChunk(Fcc("name"), "abc", c.fixedSize)) << c.fixedSize;
        ASSERT_TRUE(file.Close());
        const std::string expected = Riff("DLS ", Chunk("name", c.data));
        EXPECT_EQ(expected, ReadBytes(chunkPath)) << c.fixedSize;
        EXPECT_EQ(expected, ReadBytes(stringPath)) << c.fixedSize;
    }
}

TEST_F(RiffFileTest, OpenChecksTheFormTypeAndLeavesNothingOpenOnFailure)
{
    std::string path = m_dir.File("tone.wav");
    WriteBytes(path, Riff("WAVE", Chunk("fmt ", std::string(16, '\0'))));
    std::string garbage = m_dir.File("garbage.bin");

    struct tCase
    {
        const char* file; // null: the WAVE file
        std::string bytes;
        int code;
        int mode;
        bool opens;
    };
    const tCase cases[] = {
        {nullptr, "", RIFF_FORM_DLS, RIFF_MODE_READ, false},
        {nullptr, "", RIFF_FORM_SFBK, RIFF_MODE_READWRITE, false},
        {nullptr, "", RIFF_FORM_ANY, RIFF_MODE_READ, true},
        {nullptr, "", RIFF_FORM_WAVE, RIFF_MODE_READ, true},
        {nullptr, "", RIFF_FORM_WAVE, RIFF_MODE_READWRITE, true},
        {nullptr, "", 255, RIFF_MODE_READ, false},
        {nullptr, "", 266, RIFF_MODE_READ, false},
        {nullptr, "", RIFF_FORM_WAVE, 511, false},
        {nullptr, "", RIFF_FORM_WAVE, 515, false},
        // Damaged files: empty, a bare header, and a first chunk whose size wraps the
        // search back to the start.
        {"garbage.bin", "", RIFF_FORM_ANY, RIFF_MODE_READ, false},
        {"garbage.bin", "RIFF", RIFF_FORM_ANY, RIFF_MODE_READ, false},
        {"garbage.bin", "JUNK" + Le32(0xFFFFFFF8u) + "WAVE", RIFF_FORM_ANY, RIFF_MODE_READ, false},
        // A form only after another chunk: the file does not begin as a RIFF file.
        {"garbage.bin", "JUNK" + Le32(2) + "xy" + Riff("WAVE", ""), RIFF_FORM_WAVE, RIFF_MODE_READ, false},
    };
    for (const tCase& c : cases) {
        std::string target = c.file ? garbage : path;
        if (c.file)
            WriteBytes(target, c.bytes);
        CRiffFile file;
        EXPECT_EQ(c.opens, file.Open(target.c_str(), c.code, c.mode) != FALSE)
            << c.code << " " << c.mode << " " << c.bytes.size();
        EXPECT_EQ(c.opens, file.IsOpen() != FALSE);
        if (!c.opens) {
            // No handle is left behind: the file can be deleted and made again.
            EXPECT_TRUE(DeleteFileA(target.c_str()));
            WriteBytes(target, c.file ? c.bytes : Riff("WAVE", Chunk("fmt ", std::string(16, '\0'))));
        }
    }
    EXPECT_EQ(Riff("WAVE", Chunk("fmt ", std::string(16, '\0'))), ReadBytes(path));

    // Creating needs a real form type; a second Open on an open file is refused.
    CRiffFile file;
    EXPECT_FALSE(file.Open(m_dir.File("any.dls").c_str(), RIFF_FORM_ANY, RIFF_MODE_CREATE));
    EXPECT_FALSE(file.Open(m_dir.File("missing.dls").c_str(), RIFF_FORM_DLS, RIFF_MODE_READ));
    ASSERT_TRUE(file.Open(path.c_str(), RIFF_FORM_WAVE, RIFF_MODE_READ));
    EXPECT_FALSE(file.Open(path.c_str(), RIFF_FORM_WAVE, RIFF_MODE_READ));
    EXPECT_STREQ(path.c_str(), file.GetPath());
}

namespace {

// What the file layer asks of a file opened through CountingIo: its reads (and their
// bytes) and seeks. Reads beyond kReadLimit fail, so that a reader that walks a large
// file ends quickly here and its count shows it.
struct tIoCount
{
    HANDLE file = INVALID_HANDLE_VALUE;
    int reads = 0;
    int64_t bytes = 0;
    int seeks = 0;
};
tIoCount g_io;
constexpr int kReadLimit = 10000;

LRESULT CALLBACK CountingIo(LPSTR infoBytes, UINT message, LPARAM first, LPARAM second)
{
    auto* info = reinterpret_cast<MMIOINFO*>(infoBytes);
    switch (message) {
    case MMIOM_OPEN:
        g_io.file = CreateFileA(reinterpret_cast<const char*>(first), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
        info->lDiskOffset = 0;
        return g_io.file == INVALID_HANDLE_VALUE ? MMIOERR_CANNOTOPEN : MMSYSERR_NOERROR;
    case MMIOM_CLOSE:
        CloseHandle(g_io.file);
        g_io.file = INVALID_HANDLE_VALUE;
        return 0;
    case MMIOM_READ: {
        if (++g_io.reads > kReadLimit)
            return -1;
        LARGE_INTEGER at;
        at.QuadPart = info->lDiskOffset;
        DWORD got = 0;
        if (!SetFilePointerEx(g_io.file, at, nullptr, FILE_BEGIN) ||
            !ReadFile(g_io.file, reinterpret_cast<void*>(first), DWORD(second), &got, nullptr))
            return -1;
        g_io.bytes += got;
        info->lDiskOffset += LONG(got);
        return LRESULT(got);
    }
    case MMIOM_SEEK: {
        ++g_io.seeks;
        LARGE_INTEGER size;
        GetFileSizeEx(g_io.file, &size);
        int64_t to = first;
        if (second == SEEK_CUR)
            to += info->lDiskOffset;
        else if (second == SEEK_END)
            to += size.QuadPart;
        if (to < 0 || to > LONG_MAX)
            return -1;
        info->lDiskOffset = LONG(to);
        return LRESULT(to);
    }
    default:
        return -1;
    }
}

// A file of `size` bytes that holds `head` at its start and zeros after it; sparse, so
// that it takes no room on the disk.
bool MakeZeroFile(const std::string& path, const std::string& head, int64_t size)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool ok = head.empty() ||
              (WriteFile(file, head.data(), DWORD(head.size()), &written, nullptr) && written == head.size());
    LARGE_INTEGER end;
    end.QuadPart = size;
    ok = ok && SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return ok;
}

} // namespace

// A file of zeros (damaged, or never written whole) or a foreign file is refused at its
// first bytes, whatever its size: the reader looks for the form only at the start and
// ends a list at eight zero bytes where a chunk should be, instead of stepping through a
// large file eight bytes at a time (a 2 GB file of zeros took most of an hour).
TEST_F(RiffFileTest, AFileOfZerosIsRefusedAtItsFirstBytes)
{
    constexpr int64_t kTwoGigabytes = int64_t(1) << 31;
    const std::string path = m_dir.File("zeros.vxa");
    struct tCase
    {
        const char* what;
        std::string head;
        bool formOpens;
    };
    const tCase cases[] = {
        {"a file of zeros", "", false},
        {"a form header over zeros", "RIFF" + Le32(uint32_t(kTwoGigabytes - 8)) + "DLS ", true},
        {"a foreign header over zeros", "MThd" + Le32(6) + std::string(6, '\x01'), false},
    };
    for (const tCase& c : cases) {
        ASSERT_TRUE(MakeZeroFile(path, c.head, kTwoGigabytes)) << c.what;
        g_io = tIoCount();
        MMIOINFO info{};
        info.pIOProc = &CountingIo;
        char name[MAX_PATH];
        snprintf(name, sizeof(name), "%s", path.c_str());
        HMMIO handle = mmioOpenA(name, &info, MMIO_READ);
        ASSERT_NE(nullptr, handle) << c.what;
        {
            CRiffFile file;
            ASSERT_TRUE(file.Attach(handle));
            g_io.reads = 0;
            g_io.bytes = 0;
            EXPECT_EQ(c.formOpens, file.Rewind() != FALSE) << c.what;
            if (c.formOpens) {
                // Looking for the instrument list, or for any chunk at all, meets the
                // zeros at once.
                EXPECT_FALSE(file.Descend(Fcc("lins"), TRUE)) << c.what;
                FOURCC id = 0;
                BOOL isList = FALSE;
                uint32_t size = 0;
                EXPECT_FALSE(file.NextChunk(&id, &isList, &size)) << c.what;
                EXPECT_EQ(0, file.GetDepth()) << c.what;
            }
        }
        EXPECT_LE(g_io.reads, 6) << c.what << ": the reader walked on into the zeros";
        EXPECT_LE(g_io.bytes, 64) << c.what;
        EXPECT_TRUE(CloseMmioHandle(handle));
    }
}

TEST_F(RiffFileTest, CreatingAndClosingInTwoStepsWritesWhatOneStepDoes)
{
    const std::string expected = Riff("DLS ", Chunk("colh", std::string("\x02\0\0\0", 4)));
    std::string path = m_dir.File("two steps.dls");
    {
        CRiffFile file;
        ASSERT_TRUE(file.OpenForCreate(path.c_str()));
        EXPECT_EQ(-1, file.GetDepth());
        // Nothing goes into a file without a form.
        EXPECT_FALSE(file.CreateChunk(Fcc("colh")));
        EXPECT_FALSE(file.CloseForm());
        EXPECT_FALSE(file.CreateForm(RIFF_FORM_ANY));
        ASSERT_TRUE(file.CreateForm(RIFF_FORM_DLS));
        EXPECT_FALSE(file.CreateForm(RIFF_FORM_DLS));
        EXPECT_EQ(0, file.GetDepth());
        ASSERT_TRUE(file.WriteChunk(Fcc("colh"), "\x02\0\0\0", 4));
        EXPECT_TRUE(file.CloseForm());
        EXPECT_EQ(-1, file.GetDepth());
        EXPECT_TRUE(file.IsOpen());
        EXPECT_TRUE(file.CloseFile());
        EXPECT_FALSE(file.IsOpen());
    }
    EXPECT_EQ(expected, ReadBytes(path));

    // The test seam fails one step once, on the file it names only.
    struct
    {
        int step;
        const char* pathEnd;
        bool createFails;
        bool closeFails;
    } cases[] = {
        {CRiffFile::FAIL_CREATE_FORM, "seam.dls", true, false},
        {CRiffFile::FAIL_CREATE_FORM, "other.dls", false, false},
        {CRiffFile::FAIL_CLOSE_FORM, "SEAM.DLS", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pathEnd);
        CRiffFile::FailNextStepForTesting(c.step, c.pathEnd);
        std::string seam = m_dir.File("seam.dls");
        CRiffFile file;
        ASSERT_TRUE(file.OpenForCreate(seam.c_str()));
        EXPECT_EQ(c.createFails, !file.CreateForm(RIFF_FORM_DLS));
        if (c.createFails) {
            // Once only; the file itself is still open and closes.
            EXPECT_TRUE(file.CreateForm(RIFF_FORM_DLS));
        }
        ASSERT_TRUE(file.WriteChunk(Fcc("colh"), "\x02\0\0\0", 4));
        EXPECT_EQ(c.closeFails, !file.Close());
        EXPECT_FALSE(file.IsOpen());
        if (!c.closeFails) {
            EXPECT_EQ(expected, ReadBytes(seam));
        }
        // Used up or never taken, the seam is cleared for the next case.
        CRiffFile::FailNextStepForTesting(CRiffFile::FAIL_NONE, nullptr);
        EXPECT_TRUE(DeleteFileA(seam.c_str()));
    }
    // Open and Close use the same steps.
    CRiffFile::FailNextStepForTesting(CRiffFile::FAIL_CREATE_FORM, "seam.dls");
    CRiffFile file;
    EXPECT_FALSE(file.Open(m_dir.File("seam.dls").c_str(), RIFF_FORM_DLS, RIFF_MODE_CREATE));
    EXPECT_FALSE(file.IsOpen());
    CRiffFile::FailNextStepForTesting(CRiffFile::FAIL_NONE, nullptr);
}

TEST_F(RiffFileTest, ReadChunkKeepsThePositionWhenAsked)
{
    std::string path = m_dir.File("keep.dls");
    WriteBytes(path, Riff("DLS ", Chunk("aaaa", "A") + Chunk("bbbb", "BB") + Chunk("cccc", "CCC")));
    CRiffFile file;
    ASSERT_TRUE(file.Open(path.c_str(), RIFF_FORM_DLS, RIFF_MODE_READ));
    const LONG start = file.Tell();
    char buffer[4];
    EXPECT_TRUE(file.ReadChunk(Fcc("cccc"), buffer, sizeof(buffer), TRUE));
    EXPECT_EQ(std::string("CCC\0", 4), std::string(buffer, 4));
    EXPECT_EQ(start, file.Tell());
    EXPECT_FALSE(file.ReadChunk(Fcc("zzzz"), buffer, sizeof(buffer), TRUE));
    EXPECT_EQ(start, file.Tell());
    EXPECT_EQ(0, file.GetDepth());

    // Without keeping it the position moves past the chunk, so earlier chunks are not
    // found again until a rewind.
    EXPECT_TRUE(file.ReadChunk(Fcc("bbbb"), buffer, 2, FALSE));
    EXPECT_EQ(std::string("BB"), std::string(buffer, 2));
    EXPECT_FALSE(file.ReadChunk(Fcc("aaaa"), buffer, 1, FALSE));
    ASSERT_TRUE(file.Rewind());
    EXPECT_EQ(start, file.Tell());
    EXPECT_TRUE(file.ReadChunk(Fcc("aaaa"), buffer, 1, FALSE));
}

TEST_F(RiffFileTest, DescendLooksOnlyInsideTheCurrentChunk)
{
    std::string path = m_dir.File("scope.dls");
    WriteBytes(path, Riff("DLS ", List("lst ", Chunk("aaaa", "1")) + Chunk("bbbb", "2") + List("lst2", "")));
    CRiffFile file;
    ASSERT_TRUE(file.Open(path.c_str(), RIFF_FORM_DLS, RIFF_MODE_READ));
    ASSERT_TRUE(file.DescendList(Fcc("lst ")));
    LONG inside = file.Tell();
    EXPECT_FALSE(file.Descend(Fcc("bbbb")));
    EXPECT_FALSE(file.DescendList(Fcc("lst2")));
    EXPECT_EQ(1, file.GetDepth());
    EXPECT_EQ(inside, file.Tell());
    EXPECT_TRUE(file.Descend(Fcc("aaaa")));
    ASSERT_TRUE(file.Ascend());
    ASSERT_TRUE(file.Ascend());
    // A plain chunk of the list's type is not the list, and a list is no plain chunk.
    EXPECT_FALSE(file.Descend(Fcc("lst2")));
    EXPECT_TRUE(file.SkipList(Fcc("lst2")));
    EXPECT_EQ(0, file.GetDepth());
    EXPECT_FALSE(file.SkipList(Fcc("lst2")));
}

TEST_F(RiffFileTest, RewriteChunkKeepsTheExistingSize)
{
    struct tCase
    {
        std::string data;
        std::string stored;
    };
    const tCase cases[] = {
        {"xy", std::string("xy\0\0\0\0", 6)},
        {"0123456789", "012345"},
    };
    for (const tCase& c : cases) {
        std::string path = m_dir.File("rewrite.dls");
        WriteBytes(path, Riff("DLS ", Chunk("name", "Piano!") + Chunk("next", "N")));
        CRiffFile file;
        ASSERT_TRUE(file.Open(path.c_str(), RIFF_FORM_DLS, RIFF_MODE_READWRITE));
        EXPECT_FALSE(file.RewriteChunk(Fcc("none"), "q", 1));
        EXPECT_EQ(0, file.GetDepth());
        ASSERT_TRUE(file.RewriteChunk(Fcc("name"), c.data.data(), uint32_t(c.data.size())));
        EXPECT_EQ(1, file.GetDepth());
        ASSERT_TRUE(file.Ascend());
        ASSERT_TRUE(file.Close());
        EXPECT_EQ(Riff("DLS ", Chunk("name", c.stored) + Chunk("next", "N")), ReadBytes(path));
    }

    // A chunk that claims more than its form holds is left alone.
    std::string path = m_dir.File("damaged.dls");
    std::string damaged = Riff("DLS ", Chunk("name", "Piano!"));
    damaged.replace(16, 4, Le32(0x7FFFFFF0u));
    WriteBytes(path, damaged);
    CRiffFile file;
    ASSERT_TRUE(file.Open(path.c_str(), RIFF_FORM_DLS, RIFF_MODE_READWRITE));
    EXPECT_FALSE(file.RewriteChunk(Fcc("name"), "x", 1));
    EXPECT_EQ(0, file.GetDepth());
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(damaged, ReadBytes(path));
}

TEST_F(RiffFileTest, AppendedChunkCountsInTheFormOnlyWhenMarkedDirty)
{
    for (bool dirty : {true, false}) {
        std::string path = m_dir.File("append.dls");
        const std::string original = Riff("DLS ", Chunk("aaaa", "1234"));
        WriteBytes(path, original);
        CRiffFile file;
        ASSERT_TRUE(file.Open(path.c_str(), RIFF_FORM_DLS, RIFF_MODE_READWRITE));
        ASSERT_EQ(LONG(original.size()), file.Seek(0, RIFF_SEEK_END));
        ASSERT_TRUE(file.WriteChunk(Fcc("bbbb"), "xyz", 3));
        if (dirty) {
            EXPECT_TRUE(file.MarkChunkDirty());
        }
        ASSERT_TRUE(file.Close());
        std::string bytes = ReadBytes(path);
        ASSERT_EQ(original.size() + 12, bytes.size());
        const std::string expected = Riff("DLS ", Chunk("aaaa", "1234") + Chunk("bbbb", "xyz"));
        // The form's size covers the new chunk only when the form was marked dirty.
        EXPECT_EQ(dirty ? expected.substr(0, 8) : original.substr(0, 8), bytes.substr(0, 8));
        EXPECT_EQ(expected.substr(8), bytes.substr(8));
    }
    CRiffFile closed;
    EXPECT_FALSE(closed.MarkChunkDirty());
}

TEST_F(RiffFileTest, SeekAndTellWithEachOrigin)
{
    std::string path = m_dir.File("seek.dls");
    WriteBytes(path, Riff("DLS ", Chunk("data", std::string(20, 'x'))));
    CRiffFile file;
    EXPECT_EQ(-1, file.Tell());
    EXPECT_EQ(-1, file.Seek(0, RIFF_SEEK_SET));
    ASSERT_TRUE(file.Open(path.c_str(), RIFF_FORM_DLS, RIFF_MODE_READ));
    EXPECT_EQ(12, file.Tell());
    struct tCase
    {
        LONG offset;
        int origin;
        LONG expected;
    };
    const tCase cases[] = {
        {5, RIFF_SEEK_SET, 5},   {3, RIFF_SEEK_CUR, 8},  {-4, RIFF_SEEK_END, 36},
        {-6, RIFF_SEEK_CUR, 30}, {0, RIFF_SEEK_END, 40}, {2, SEEK_SET, 2},
        {1, SEEK_CUR, 3},        {-1, SEEK_END, 39},     {-41, RIFF_SEEK_END, -1},
    };
    for (const tCase& c : cases) {
        LONG before = file.Tell();
        EXPECT_EQ(c.expected, file.Seek(c.offset, c.origin)) << c.offset << " " << c.origin;
        EXPECT_EQ(c.expected < 0 ? before : c.expected, file.Tell());
    }
}

TEST_F(RiffFileTest, AttachedHandleStaysWithTheCaller)
{
    std::string path = m_dir.File("attach.dls");
    WriteBytes(path, Riff("NMAC", Chunk("data", "12345678")));
    char name[MAX_PATH];
    snprintf(name, sizeof(name), "%s", path.c_str());
    HMMIO handle = mmioOpenA(name, nullptr, MMIO_READ);
    ASSERT_NE(nullptr, handle);
    ASSERT_EQ(24, MmioSeekHandle(handle, 24, SEEK_SET));
    {
        CRiffFile file;
        EXPECT_FALSE(file.Attach(nullptr));
        ASSERT_TRUE(file.Attach(handle));
        EXPECT_FALSE(file.Attach(handle));
        EXPECT_EQ(24, file.Tell());
        EXPECT_EQ(Fcc("NMAC"), file.GetCurrentChunk().fccType);
        EXPECT_STREQ("", file.GetPath());
        EXPECT_FALSE(file.StartChunkDump());
    }
    char buffer[4];
    EXPECT_EQ(4, MmioReadHandle(handle, buffer, 4));
    EXPECT_EQ("5678", std::string(buffer, 4));
    EXPECT_TRUE(CloseMmioHandle(handle));
}

TEST_F(RiffFileTest, ChunkDumpListsTheChunksEntered)
{
    const std::string bytes = Riff("DLS ", Chunk("colh", "1234") + List("lins", Chunk("insh", "abc")));
    CreateDirectoryA(m_dir.File("bank.v2").c_str(), nullptr);
    struct tCase
    {
        const char* file;
        const char* dump;
    };
    const tCase cases[] = {
        {"bank.v2\\Grand.dls", "bank.v2\\Grand.log"},
        {"bank.v2\\Grand", "bank.v2\\Grand.log"},
    };
    auto right = [](size_t width, const std::string& s) { return std::string(width - s.size(), ' ') + s; };
    // The dump is a text file: lines end in CR LF.
    const std::string expected =
        " Start                          Tag                                   Size    End\r\n"
        "======== ======================================================== ========  ========\r\n"
        "00000000 DLS  " +
        right(60, "40") +
        "  00000030\r\n"
        "0000000c " +
        right(8, "colh") + " " + right(56, "4") +
        "  00000018\r\n"
        "00000018 " +
        right(8, "lins") + " " + right(56, "16") +
        "  00000030\r\n"
        "00000024 " +
        right(12, "insh") + " " + right(52, "3") + "  0000002f\r\n";
    for (const tCase& c : cases) {
        std::string path = m_dir.File(c.file);
        WriteBytes(path, bytes);
        {
            CRiffFile file;
            ASSERT_TRUE(file.Open(path.c_str(), RIFF_FORM_DLS, RIFF_MODE_READ));
            ASSERT_TRUE(file.StartChunkDump());
            EXPECT_FALSE(file.StartChunkDump());
            FOURCC id;
            BOOL isList;
            uint32_t size;
            ASSERT_TRUE(file.NextChunk(&id, &isList, &size));
            ASSERT_TRUE(file.Ascend());
            ASSERT_TRUE(file.NextChunk(&id, &isList, &size));
            ASSERT_TRUE(file.NextChunk(&id, &isList, &size));
        }
        EXPECT_EQ(expected, ReadBytes(m_dir.File(c.dump))) << c.file;
        DeleteFileA(m_dir.File(c.dump).c_str());
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(m_dir.File("bank.log").c_str()));

    // A path too long to take the new extension gets no dump (and opening such a long
    // path works).
    std::string longPath = m_dir.File(std::string(MAX_PATH - 5 - m_dir.Path().size(), 'n'));
    ASSERT_EQ(size_t(MAX_PATH - 4), longPath.size());
    WriteBytes(longPath, bytes);
    CRiffFile file;
    ASSERT_TRUE(file.Open(longPath.c_str(), RIFF_FORM_DLS, RIFF_MODE_READ));
    EXPECT_FALSE(file.StartChunkDump());
}

// A form of tiny chunks (a header of size 0 after another, or small lists, one after
// another) is refused after as many headers as a real file's largest level can hold,
// and every walk of the file fails from then on: a 64 MB file of them was walked eight
// bytes a step, for most of a minute. A level as long as a large wave pool is walked.
TEST_F(RiffFileTest, AFormOfTinyChunksIsRefusedAfterTheBoundOfOneLevel)
{
    const std::string path = m_dir.File("tiny.vxa");
    constexpr uint32_t kBytes = 64u << 20;
    std::string emptyChunks = Chunk("junk", "");
    std::string smallList = List("junk", "");
    struct tCase
    {
        const char* what;
        std::string unit;
        uint32_t count;
    };
    const tCase cases[] = {
        {"64 MB of chunks of size 0", emptyChunks, (kBytes - 12) / 8},
        {"40,000 small lists", smallList, 40000},
    };
    for (const tCase& c : cases) {
        std::string body;
        body.reserve(size_t(c.unit.size()) * c.count + 64);
        for (uint32_t i = 0; i < c.count; ++i)
            body += c.unit;
        // The instrument list after them, as if they were a real file's chunks.
        body += List("lins", Chunk("colh", Le32(1)));
        WriteBytes(path, Riff("DLS ", body));

        CRiffFile file;
        ASSERT_TRUE(file.Open(path.c_str(), RIFF_FORM_DLS, RIFF_MODE_READ)) << c.what;
        uint64_t before = CRiffFile::ChunkHeadersRead();
        EXPECT_FALSE(file.DescendList(Fcc("lins"))) << c.what;
        EXPECT_TRUE(file.WalkRefused()) << c.what;
        EXPECT_LE(CRiffFile::ChunkHeadersRead() - before, uint64_t(CRiffFile::kMaxChunksSkipped)) << c.what;
        // Refused for good: not even the first chunk is entered again.
        EXPECT_TRUE(file.Rewind()) << c.what;
        before = CRiffFile::ChunkHeadersRead();
        EXPECT_FALSE(file.Descend(Fcc("junk"))) << c.what;
        EXPECT_EQ(0u, CRiffFile::ChunkHeadersRead() - before) << c.what;
        file.Close();

        // One by one, the walk ends at the bound of one level.
        ASSERT_TRUE(file.Open(path.c_str(), RIFF_FORM_DLS, RIFF_MODE_READ)) << c.what;
        EXPECT_FALSE(file.WalkRefused()) << c.what;
        before = CRiffFile::ChunkHeadersRead();
        uint32_t entered = 0;
        FOURCC id = 0;
        BOOL isList = FALSE;
        uint32_t size = 0;
        while (file.NextChunk(&id, &isList, &size) && file.Ascend())
            ++entered;
        const bool overBound = c.count + 1 > uint32_t(CRiffFile::kMaxChunksOfLevel);
        EXPECT_EQ(overBound, file.WalkRefused() != FALSE) << c.what;
        EXPECT_EQ(overBound ? uint32_t(CRiffFile::kMaxChunksOfLevel) : c.count + 1, entered) << c.what;
        EXPECT_LE(CRiffFile::ChunkHeadersRead() - before, uint64_t(CRiffFile::kMaxChunksOfLevel)) << c.what;
    }
}

// A level of as many chunks as the bound allows is a real file's, found chunk by chunk
// however often it is walked again from the start of its parent.
TEST_F(RiffFileTest, AWavePoolOfManyWavesIsWalkedWholeAndEachWaveFoundFromItsPlace)
{
    const std::string path = m_dir.File("pool.vxa");
    constexpr uint32_t kWaves = 30000;
    std::string pool;
    for (uint32_t i = 0; i < kWaves; ++i)
        pool += List("wave", Chunk("data", Le32(i)));
    WriteBytes(path, Riff("DLS ", Chunk("vers", Le32(3)) + List("wvpl", pool) + Chunk("ptbl", Le32(kWaves))));
    CRiffFile file;
    ASSERT_TRUE(file.Open(path.c_str(), RIFF_FORM_DLS, RIFF_MODE_READ));
    ASSERT_TRUE(file.DescendList(Fcc("wvpl")));
    uint32_t found = 0;
    while (file.DescendList(Fcc("wave"))) {
        uint32_t value = 0;
        EXPECT_TRUE(file.ReadChunk(Fcc("data"), &value, sizeof(value), FALSE));
        EXPECT_EQ(found, value);
        ++found;
        ASSERT_TRUE(file.Ascend());
    }
    EXPECT_EQ(kWaves, found);
    EXPECT_FALSE(file.WalkRefused());
    ASSERT_TRUE(file.Ascend());
    // The level above is walked from its start as often as a reader likes.
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(12, file.Seek(12, RIFF_SEEK_SET));
        uint32_t count = 0;
        EXPECT_TRUE(file.ReadChunk(Fcc("ptbl"), &count, sizeof(count), TRUE)) << i;
        EXPECT_EQ(kWaves, count);
    }
    EXPECT_FALSE(file.WalkRefused());
}
