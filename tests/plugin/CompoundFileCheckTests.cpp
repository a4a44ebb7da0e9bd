// The check of a compound file's structure before the platform library opens it: a
// hand-built file with a directory, short and long streams opens and reads back; damaged
// copies of it (chains that loop or run past the end, tables cut short, a directory tree
// that loops) are refused with the reason, and every open comes back within a generous
// bound instead of stalling in the library.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "plugin/CompoundFileCheck.h"
#include "plugin/StgFile.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kFree = 0xFFFFFFFFu;
constexpr uint32_t kEnd = 0xFFFFFFFEu;
constexpr uint32_t kTableSector = 0xFFFFFFFDu;
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Sectors of the hand-built file: the allocation table, the directory, the mini
// allocation table, the mini stream, then the long stream's ten sectors.
constexpr uint32_t kFatAt = 0, kDirectoryAt = 1, kMiniFatAt = 2, kMiniStreamAt = 3, kBigAt = 4;
constexpr uint32_t kSmallSize = 100, kBigSize = 5000, kBigSectors = 10;

size_t SectorOffset(uint32_t sector)
{
    return (size_t(sector) + 1) * kSector;
}

size_t FatEntry(uint32_t i)
{
    return SectorOffset(kFatAt) + 4 * i;
}

size_t MiniFatEntry(uint32_t i)
{
    return SectorOffset(kMiniFatAt) + 4 * i;
}

size_t DirectoryField(uint32_t entry, uint32_t field)
{
    return SectorOffset(kDirectoryAt) + 128 * entry + field;
}

uint8_t SmallByte(size_t i)
{
    return uint8_t(i * 3 + 1);
}

uint8_t BigByte(size_t i)
{
    return uint8_t(i * 7 + 5);
}

void PutEntry(std::vector<uint8_t>& b, uint32_t entry, const wchar_t* name, uint8_t type, uint32_t left,
              uint32_t right, uint32_t child, uint32_t start, uint32_t size)
{
    const size_t at = DirectoryField(entry, 0);
    const size_t chars = wcslen(name);
    for (size_t i = 0; i < chars; ++i) {
        b[at + 2 * i] = uint8_t(name[i]);
        b[at + 2 * i + 1] = uint8_t(uint16_t(name[i]) >> 8);
    }
    b[at + 64] = uint8_t((chars + 1) * 2);
    b[at + 66] = type;
    b[at + 67] = 1; // black
    PutDword(b, at + 68, left);
    PutDword(b, at + 72, right);
    PutDword(b, at + 76, child);
    PutDword(b, at + 116, start);
    PutDword(b, at + 120, size);
}

// A whole compound file of 512-byte sectors, built byte by byte: the root, a short
// stream "small" (100 bytes in the mini stream) and a long stream "big" (5000 bytes).
std::vector<uint8_t> BuildCompoundFile()
{
    std::vector<uint8_t> b(SectorOffset(kBigAt + kBigSectors), 0);
    const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    memcpy(b.data(), signature, 8);
    b[24] = 0x3E; // minor version
    b[26] = 3;    // major version: 512-byte sectors
    b[28] = 0xFE;
    b[29] = 0xFF;                  // byte order
    b[30] = 9;                     // sector shift
    b[32] = 6;                     // mini sector shift
    PutDword(b, 44, 1);            // allocation sectors
    PutDword(b, 48, kDirectoryAt); // first directory sector
    PutDword(b, 56, 4096);         // mini stream cutoff
    PutDword(b, 60, kMiniFatAt);   // first mini allocation sector
    PutDword(b, 64, 1);            // mini allocation sectors
    PutDword(b, 68, kEnd);         // no list of allocation sectors
    PutDword(b, 72, 0);
    PutDword(b, 76, kFatAt);
    for (uint32_t i = 1; i < 109; ++i)
        PutDword(b, 76 + 4 * i, kFree);

    for (uint32_t i = 0; i < kSector / 4; ++i) {
        PutDword(b, FatEntry(i), kFree);
        PutDword(b, MiniFatEntry(i), kFree);
    }
    PutDword(b, FatEntry(kFatAt), kTableSector);
    PutDword(b, FatEntry(kDirectoryAt), kEnd);
    PutDword(b, FatEntry(kMiniFatAt), kEnd);
    PutDword(b, FatEntry(kMiniStreamAt), kEnd);
    for (uint32_t i = 0; i < kBigSectors; ++i)
        PutDword(b, FatEntry(kBigAt + i), i + 1 < kBigSectors ? kBigAt + i + 1 : kEnd);
    PutDword(b, MiniFatEntry(0), 1);
    PutDword(b, MiniFatEntry(1), kEnd);

    // Names in the tree sort by length first: "big" is left of "small".
    PutEntry(b, 0, L"Root Entry", 5, kNone, kNone, 1, kMiniStreamAt, 128);
    PutEntry(b, 1, L"small", 2, 2, kNone, kNone, 0, kSmallSize);
    PutEntry(b, 2, L"big", 2, kNone, kNone, kNone, kBigAt, kBigSize);
    PutEntry(b, 3, L"", 0, kNone, kNone, kNone, 0, 0);

    for (size_t i = 0; i < kSmallSize; ++i)
        b[SectorOffset(kMiniStreamAt) + i] = SmallByte(i);
    for (size_t i = 0; i < kBigSize; ++i)
        b[SectorOffset(kBigAt) + i] = BigByte(i);
    return b;
}

// Runs `open` on a thread of its own and waits for it with a generous bound; false when
// it has not come back by then. What it uses must outlive a call that never comes back:
// the caller hands it shared state, and the process ends the thread.
DWORD WINAPI RunCall(void* p)
{
    auto* call = static_cast<std::function<void()>*>(p);
    (*call)();
    delete call;
    return 0;
}

bool ComesBackWithin(DWORD milliseconds, std::function<void()> open)
{
    HANDLE thread = CreateThread(nullptr, 0, RunCall, new std::function<void()>(std::move(open)), 0, nullptr);
    if (!thread)
        return false;
    const bool done = WaitForSingleObject(thread, milliseconds) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return done;
}

constexpr DWORD kGenerousMs = 30000;

std::string ReadStream(CStgFile& file, const char* name)
{
    if (!file.Open(name, CFile::modeRead))
        return "<missing>";
    std::string bytes(size_t(file.GetStreamLength()), '\0');
    if (!bytes.empty())
        bytes.resize(file.Read(bytes.data(), UINT(bytes.size())));
    file.Close();
    return bytes;
}

} // namespace

// The hand-built file is a compound file as the platform library reads it, and it
// passes the check: the check is measured against a file known to be whole.
TEST(CompoundFileCheckTest, AWholeHandBuiltFileOpensAndReadsBack)
{
    CTempDir dir;
    const std::string path = dir.File("whole.xsp");
    ASSERT_TRUE(WriteBytesToFile(path, BuildCompoundFile()));
    CCompoundFileCheck check;
    EXPECT_TRUE(check.Run(path.c_str())) << check.Reason();

    CStgFile file;
    ASSERT_TRUE(file.OpenStg(path.c_str(), CFile::modeRead));
    std::string small, big;
    for (size_t i = 0; i < kSmallSize; ++i)
        small.push_back(char(SmallByte(i)));
    for (size_t i = 0; i < kBigSize; ++i)
        big.push_back(char(BigByte(i)));
    EXPECT_EQ(small, ReadStream(file, "small"));
    EXPECT_EQ(big, ReadStream(file, "big"));
    EXPECT_TRUE(file.GetOpenDamage().empty());
}

// Every kind of damage is refused before the library sees the file, with its reason,
// and the open comes back; the file is left as it was.
TEST(CompoundFileCheckTest, DamagedFilesAreRefusedWithTheirReasonWithoutStalling)
{
    struct tCase
    {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reason;
    };
    const tCase cases[] = {
        {"a directory chain looping on itself",
         [](auto& b) { PutDword(b, FatEntry(kDirectoryAt), kDirectoryAt); },
         "its directory chain loops back on itself"},
        {"a directory sector past the end", [](auto& b) { PutDword(b, 48, 500); },
         "its directory chain points past the end of the file"},
        {"an allocation table cut short", [](auto& b) { b.resize(SectorOffset(kFatAt) + 200); },
         "its allocation table is cut short by the end of the file"},
        {"an allocation table said to be longer than the file", [](auto& b) { PutDword(b, 44, 0x7FFFFFFF); },
         "its allocation table is said to be longer than the file"},
        {"a long stream's chain looping back",
         [](auto& b) { PutDword(b, FatEntry(kBigAt + kBigSectors - 1), kBigAt); },
         "its chain of a stream loops back on itself"},
        {"a long stream's sector past the end", [](auto& b) { PutDword(b, FatEntry(kBigAt + 4), 900); },
         "its chain of a stream points past the end of the file"},
        {"a free sector inside a chain", [](auto& b) { PutDword(b, FatEntry(kBigAt + 2), kFree); },
         "its chain of a stream runs into a sector that belongs to no chain"},
        {"a short stream's chain looping back", [](auto& b) { PutDword(b, MiniFatEntry(1), 0); },
         "its chain of a short stream loops back on itself"},
        {"a short stream past the end of the mini stream", [](auto& b) { PutDword(b, MiniFatEntry(1), 2); },
         "its chain of a short stream points past the end of the file"},
        {"a mini allocation chain looping", [](auto& b) { PutDword(b, FatEntry(kMiniFatAt), kMiniFatAt); },
         "its mini allocation table chain loops back on itself"},
        {"a mini stream chain looping", [](auto& b) { PutDword(b, FatEntry(kMiniStreamAt), kMiniStreamAt); },
         "its mini stream chain loops back on itself"},
        {"a directory tree looping", [](auto& b) { PutDword(b, DirectoryField(2, 72), 1); },
         "its directory tree loops back on itself"},
        // Found by the campaign in a mutated performance file: the platform library
        // follows a stream's child link too, and this one led back to the root.
        {"a stream's child leading back to the root", [](auto& b) { PutDword(b, DirectoryField(2, 76), 0); },
         "its directory tree loops back on itself"},
        {"a sibling that does not exist", [](auto& b) { PutDword(b, DirectoryField(2, 68), 40); },
         "its directory names an entry that does not exist"},
        {"a stream longer than its chain", [](auto& b) { PutDword(b, DirectoryField(2, 120), 9000); },
         "a stream in it is longer than its chain"},
        {"no root entry first", [](auto& b) { b[DirectoryField(0, 66)] = 1; },
         "its directory does not begin with the root entry"},
        {"a list of allocation sectors looping",
         [](auto& b) {
             // 240 allocation sectors need the header's 109 and two list sectors; the
             // first list sector names itself as the next.
             b.resize(SectorOffset(300), 0);
             PutDword(b, 44, 240);
             PutDword(b, 68, 20);
             PutDword(b, 72, 2);
             for (uint32_t i = 0; i < kSector / 4 - 1; ++i)
                 PutDword(b, SectorOffset(20) + 4 * i, 30 + i);
             PutDword(b, SectorOffset(20) + kSector - 4, 20);
             for (uint32_t i = 1; i < 109; ++i)
                 PutDword(b, 76 + 4 * i, 150 + i);
         },
         "its list of allocation sectors loops back on itself"},
        {"not a compound file", [](auto& b) { b.assign(4096, 0x5A); }, "it is not a compound file"},
        {"too short", [](auto& b) { b.resize(100); }, "it is too short to be a compound file"},
    };
    CTempDir dir;
    const std::string path = dir.File("damaged.xsp");
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = BuildCompoundFile();
        c.damage(bytes);
        ASSERT_TRUE(WriteBytesToFile(path, bytes));
        struct tOpen
        {
            CStgFile file;
            BOOL opened = TRUE;
        };
        auto open = std::make_shared<tOpen>();
        ASSERT_TRUE(ComesBackWithin(kGenerousMs, [open, path] {
            open->opened = open->file.OpenStg(path.c_str(), CFile::modeRead);
        })) << "the open stalled";
        EXPECT_FALSE(open->opened);
        EXPECT_EQ(c.reason, open->file.GetOpenDamage());
        open.reset();
        EXPECT_EQ(bytes, ReadFileBytes(path));
    }
}

namespace {

// Streams by path ("name" or "Storage\name") and their bytes.
typedef std::map<std::string, std::string> tStreamBytes;

std::wstring Wide(const std::string& narrow)
{
    return std::wstring(narrow.begin(), narrow.end());
}

std::string Pattern(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char(i * 31 + seed * 7 + (i >> 9));
    return bytes;
}

// Writes every stream of `streams` into `root` through the platform library, making the
// storages it names; an existing stream is replaced.
bool WriteThroughLibrary(IStorage* root, const tStreamBytes& streams)
{
    for (const auto& [where, bytes] : streams) {
        const size_t slash = where.find('\\');
        IStorage* parent = root;
        if (slash != std::string::npos) {
            const std::wstring storage = Wide(where.substr(0, slash));
            const DWORD mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
            if (FAILED(root->OpenStorage(storage.c_str(), nullptr, mode, nullptr, 0, &parent)) &&
                FAILED(root->CreateStorage(storage.c_str(), STGM_CREATE | mode, 0, 0, &parent)))
                return false;
        }
        IStream* stream = nullptr;
        const std::wstring name = Wide(slash == std::string::npos ? where : where.substr(slash + 1));
        HRESULT hr = parent->CreateStream(name.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                          0, 0, &stream);
        ULONG written = 0;
        if (SUCCEEDED(hr)) {
            hr = stream->Write(bytes.data(), ULONG(bytes.size()), &written);
            stream->Release();
        }
        if (parent != root) {
            parent->Commit(STGC_DEFAULT);
            parent->Release();
        }
        if (FAILED(hr) || written != bytes.size())
            return false;
    }
    return SUCCEEDED(root->Commit(STGC_DEFAULT));
}

// Every stream of the file as our own code reads it; empty when the open is refused.
tStreamBytes ReadThroughStgFile(const std::string& path)
{
    tStreamBytes streams;
    CStgFile file;
    std::vector<std::string> names;
    if (!file.OpenStg(path.c_str(), CFile::modeRead) || !file.EnumStreams(&names, nullptr))
        return streams;
    for (const std::string& name : names)
        streams[name.substr(1)] = ReadStream(file, name.c_str());
    return streams;
}

// Streams of many sizes either side of the short-stream limit, in the root and in
// storages: a directory of many sectors and a mini allocation table of several.
tStreamBytes ManyStreams()
{
    tStreamBytes streams;
    for (unsigned s = 0; s < 6; ++s)
        for (unsigned i = 0; i < 40; ++i) {
            const std::string name = "S" + std::to_string(s) + "\\" + std::to_string(i);
            streams[name] = Pattern((i * 997 + s * 131) % 9000, s * 40 + i);
        }
    for (unsigned i = 0; i < 20; ++i)
        streams[std::to_string(i)] = Pattern(i * 300, i);
    return streams;
}

} // namespace

// Files the platform library writes pass the check and open as they were written: a
// check stricter than the library would refuse a user's own files.
TEST(CompoundFileCheckTest, FilesThePlatformLibraryWritesPassAndReadBack)
{
    CTempDir dir;
    const std::string path = dir.File("library.xsp");
    WCHAR wide[MAX_PATH];
    ASSERT_TRUE(COleStreamFile::ToWideName(path.c_str(), wide, MAX_PATH));
    const DWORD create = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    auto passes = [&path](const tStreamBytes& expected) {
        CCompoundFileCheck check;
        EXPECT_TRUE(check.Run(path.c_str())) << check.Reason();
        EXPECT_TRUE(ReadThroughStgFile(path) == expected) << "the streams do not read back";
    };

    {
        SCOPED_TRACE("a stream long enough to need a list of allocation sectors");
        // 8 MB in 512-byte sectors needs 128 allocation sectors; the header names 109.
        const tStreamBytes streams{{"big", Pattern(8u << 20, 3)}, {"small", Pattern(300, 4)}};
        IStorage* root = nullptr;
        ASSERT_EQ(S_OK, StgCreateDocfile(wide, create, 0, &root));
        EXPECT_TRUE(WriteThroughLibrary(root, streams));
        root->Release();
        ASSERT_GT(Dword(ReadFileBytes(path), 72), 0u) << "the file has no list of allocation sectors";
        passes(streams);
    }

    tStreamBytes streams = ManyStreams();
    {
        SCOPED_TRACE("hundreds of short and long streams in storages");
        IStorage* root = nullptr;
        ASSERT_EQ(S_OK, StgCreateDocfile(wide, create, 0, &root));
        EXPECT_TRUE(WriteThroughLibrary(root, streams));
        root->Release();
        passes(streams);
    }
    {
        SCOPED_TRACE("rewritten in place: streams removed, short ones grown long, long ones cut short");
        IStorage* root = nullptr;
        ASSERT_EQ(S_OK,
                  StgOpenStorage(wide, nullptr, STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_DENY_WRITE,
                                 nullptr, 0, &root));
        tStreamBytes changed;
        unsigned n = 0;
        for (auto it = streams.begin(); it != streams.end(); ++n) {
            if (n % 3 == 0 && it->first.find('\\') == std::string::npos) {
                EXPECT_EQ(S_OK, root->DestroyElement(Wide(it->first).c_str()));
                it = streams.erase(it);
                continue;
            }
            if (n % 3 == 1) {
                it->second = Pattern(it->second.size() < 4096 ? 6000 + n : n % 2000, n);
                changed[it->first] = it->second;
            }
            ++it;
        }
        EXPECT_TRUE(WriteThroughLibrary(root, changed));
        root->Release();
        passes(streams);
    }
    {
        SCOPED_TRACE("4096-byte sectors");
        STGOPTIONS options{};
        options.usVersion = 1;
        options.ulSectorSize = 4096;
        IStorage* root = nullptr;
        ASSERT_EQ(S_OK, StgCreateStorageEx(wide, create, STGFMT_DOCFILE, 0, &options, nullptr, IID_IStorage,
                                           reinterpret_cast<void**>(&root)));
        EXPECT_TRUE(WriteThroughLibrary(root, streams));
        root->Release();
        ASSERT_EQ(4, ReadFileBytes(path)[26]) << "the library wrote 512-byte sectors";
        passes(streams);
    }
}
