// Performance files: the streams a save writes, a whole performance saved and loaded into
// another engine, the version table, the configuration kept for the next manager, saves
// that fail without touching the old file, damaged files refused before anything
// changes, reads that leave the file as it was, the state exchange file, the dialog
// seam and the exported classes' slot order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <type_traits>

#include "engine/core/base/EngineControlInserts.h"
#include "engine/core/effects/BuiltinEffects.h"
#include "engine/services/loader/XSLoader.h"
#include "plugin/PerformanceMgr.h"
#include "plugin/StgFile.h"
#include "tests/plugin/StateFixture.h"
#include "tests/plugin/VirtualSlot.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestFiles.h"
#include "utils/Settings.h"

namespace {

using tStreams = std::map<std::string, std::vector<uint8_t>>;

// Every stream of a compound file with its bytes (names without the leading "\").
tStreams ReadStreams(const std::string& path)
{
    tStreams out;
    CStgFile file;
    std::vector<std::string> names;
    // A file that will not open gives an empty map, so a caller reading with at() stops on the
    // exception while one comparing Names sees an empty list.
    if (!file.OpenStg(path.c_str(), CFile::modeRead) || !file.EnumStreams(&names, nullptr))
        return out;
    for (const std::string& n : names) {
        // The entry is made before the stream is opened, so a stream that will not open still
        // shows up by name, with no bytes. substr(1) drops the leading "\" that EnumStreams puts
        // before a name.
        std::vector<uint8_t>& bytes = out[n.substr(1)];
        if (!file.Open(n.c_str(), CFile::modeRead))
            continue;
        bytes.resize(size_t(file.GetStreamLength()));
        // Cut to what Read returned, so a short read shows up as a shorter stream and not as
        // trailing zeros.
        if (!bytes.empty())
            bytes.resize(file.Read(bytes.data(), UINT(bytes.size())));
        file.Close();
    }
    return out;
}

// Builds a compound file from a map as ReadStreams returns it, so a test can read a saved
// performance, change a few bytes and write it back. It gives up at the first stream that cannot
// be created or takes fewer bytes than asked.
bool WriteStreams(const std::string& path, const tStreams& streams)
{
    CStgFile file;
    if (!file.CreateStg(path.c_str()))
        return false;
    for (const auto& [name, bytes] : streams) {
        if (!file.Open(name.c_str(), CFile::modeCreate) ||
            file.Write(bytes.data(), UINT(bytes.size())) != bytes.size())
            return false;
        file.Close();
    }
    // The close comes first, so that a failure while closing is also seen by HasFailed.
    return file.CloseStg() && !file.HasFailed();
}

// The stream names in the map's order, which is by text and not by number: "2000" comes before
// "300", and "400" before "4000". Expected lists have to be written in that order.
std::vector<std::string> Names(const tStreams& streams)
{
    std::vector<std::string> names;
    for (const auto& s : streams)
        names.push_back(s.first);
    return names;
}

// The plain files of a folder, without its subfolders, sorted so that two listings compare equal
// whatever order the system returns. Taken before and after a save, it shows a temporary file left
// behind. A folder that cannot be searched gives an empty list.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(found.cFileName);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

// Tells a time that was never stamped. SYSTEMTIME is eight 16-bit fields without padding, so
// comparing the raw bytes is exact.
bool IsZero(const SYSTEMTIME& t)
{
    static const SYSTEMTIME zero{};
    return memcmp(&t, &zero, sizeof(t)) == 0;
}

// The header in front of a component's data: the id at offset 0, three 16-byte times from offset 4
// and the data's size at 52, which makes 56 bytes. A stream too short for it gives a header of
// zeros, which then fails the caller's checks on id or times.
tPerfStreamHeader StreamHeader(const std::vector<uint8_t>& stream)
{
    tPerfStreamHeader h{};
    if (stream.size() >= sizeof(h))
        memcpy(&h, stream.data(), sizeof(h));
    return h;
}

// A compound file whose streams give up after a budget of bytes, as a full disk does.
int g_writeBudget = 0;
// The budget is a global and not a member because the factory below takes no argument. It is
// shared by the streams of a save, so it has to be set again before each save.
class CFullStgFile : public CStgFile
{
public:
    UINT Write(const void* buffer, UINT count) override
    {
        // With a budget of 100, writes of 56 and 80 bytes let through 56 and then 44, and later
        // ones return 0. The short count is the only sign of failure the caller gets, as from a
        // real full disk.
        const UINT allowed = UINT(std::min<int>(int(count), std::max(g_writeBudget, 0)));
        g_writeBudget -= int(allowed);
        return allowed ? CStgFile::Write(buffer, allowed) : 0;
    }
};
// Handed to SetStgFileFactory, so that a save writes through the limited file without knowing it.
CStgFile* NewFullStgFile()
{
    return new CFullStgFile;
}

class CPerformanceFileTest : public CStateTest
{
protected:
    void SetUp() override
    {
        // The base goes first: it provides dir and e2, and it stores a value of the install folder
        // setting that is replaced below. In the other order its value would win.
        CStateTest::SetUp();
        path = dir.File("song.xsp");
        // The state exchange file's folder (the fixture names the instrument's folder).
        ASSERT_TRUE(WriteSettingString(SettingId::InstallDirectory20, dir.Path().c_str()));
        // Pre-release files are refused unless the engine's start-up flags allow them.
        e2->dwHostOptions &= ~kPerfAcceptPrerelease;
    }
    std::string path;
};

} // namespace

TEST_F(CPerformanceFileTest, MaskOneWritesHeaderConfigurationAndInstrumentsOnly)
{
    DressUp(a);
    CPerformanceMgr mgr(a);
    tPerfConfiguration config = *mgr.GetConfig();
    // Only the lowest bit is set, which selects the instrument states. The header "0" and the
    // configuration "4000" are written whatever the mask says.
    config.ulComponentMasks = 1;
    mgr.SetConfig(&config);
    ASSERT_TRUE(mgr.OnSavePerformance(path.c_str()));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

    const tStreams streams = ReadStreams(path);
    EXPECT_EQ((std::vector<std::string>{"0", "100", "4000"}), Names(streams));
    const std::vector<uint8_t>& header = streams.at("0");
    // The file header's layout in numbers: its own size at 0, the version at 4, a path field of
    // 260 bytes at 8, so the times start at 268. The 16 bytes at 300 repeat those at 268, and the
    // whole is 320 bytes.
    ASSERT_EQ(320u, header.size());
    EXPECT_EQ(320u, Dword(header, 0));
    EXPECT_EQ(0x30007u, Dword(header, 4));
    EXPECT_STREQ(path.c_str(), reinterpret_cast<const char*>(&header[8]));
    EXPECT_NE(0u, Dword(header, 268)) << "the save's time";
    EXPECT_EQ(0, memcmp(&header[268], &header[300], 16));
    const std::vector<uint8_t>& stored = streams.at("4000");
    // The configuration is stored bare, as the 136 bytes of the structure, without the 56-byte
    // header that component streams carry.
    ASSERT_EQ(136u, stored.size());
    EXPECT_EQ(0, memcmp(&config, stored.data(), 136));

    const std::vector<uint8_t>& instruments = streams.at("100");
    const tPerfStreamHeader h = StreamHeader(instruments);
    EXPECT_EQ(0x100u, h.ulId);
    // The size counts the data alone, so a stream of 1056 bytes states 1000.
    EXPECT_EQ(instruments.size() - 56, h.ulSize);
    // A save stamps the two written times with the same value, while the read time stays zero
    // until the performance has been loaded once.
    EXPECT_TRUE(IsZero(h.stLastRead));
    EXPECT_FALSE(IsZero(h.stWritten));
    EXPECT_EQ(0, memcmp(&h.stWritten, &h.stWritten2, sizeof(SYSTEMTIME)));
    // The data is what the state buffer carries for the same component.
    const std::vector<uint8_t> state = SaveState(a);
    for (const tRecordAt& r : RecordsOf(state)) {
        if (r.id == 0x100) {
            // The 56 bytes of stream header are skipped on the file's side, since r.offset already
            // points at the record's data in the state buffer.
            EXPECT_EQ(std::vector<uint8_t>(state.begin() + std::ptrdiff_t(r.offset),
                                           state.begin() + std::ptrdiff_t(r.offset + r.size)),
                      std::vector<uint8_t>(instruments.begin() + 56, instruments.end()));
        }
    }
}

TEST_F(CPerformanceFileTest, WholePerformanceLoadsIntoAnotherEngineAsSaved)
{
    DressUpWithMixer(a);
    {
        CPerformanceMgr mgr(a);
        ASSERT_TRUE(mgr.OnSavePerformance(path.c_str()));
    }
    // With the default mask each component has its stream. The list is in text order, see Names.
    EXPECT_EQ((std::vector<std::string>{"0", "100", "200", "2000", "300", "400", "4000", "8000"}),
              Names(ReadStreams(path)));

    CPerformanceMgr mgr(b);
    // The load runs through a manager of its own, so nothing the saving manager remembers can
    // stand in for what the file holds.
    ASSERT_TRUE(mgr.OnRestorePerformance(path.c_str(), 0, 0, false, -1, -1, false));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_EQ(0x30007u, mgr.GetVersion());
    EXPECT_EQ(path, mgr.GetCurPerformanceFile());
    EXPECT_EQ(Picture(a), Picture(b));
    EXPECT_EQ(4567u, e2->Strips[2].Fader.dwValue);
    EXPECT_EQ(3456u, e2->AuxBuses[0].Right.dwValue);
    // The slot's settings alone are not enough: a restore also has to create the effect that the
    // insert names.
    EXPECT_NE(nullptr, EngineCtl::EffectInstance(e2, &e2->Strips[2].Inserts[1]));
    EXPECT_EQ(WithoutPrograms(SaveState(a)), WithoutPrograms(SaveState(b)));
}

// The restore call tells an instrument file from a performance by itself. The second and third
// arguments then say where the instrument goes: 1 and 5 come back as "1/5" in the picture.
TEST_F(CPerformanceFileTest, InstrumentFilesLoadThroughTheSameCall)
{
    CPerformanceMgr mgr(b);
    ASSERT_TRUE(mgr.OnRestorePerformance(goldenPath.c_str(), 1, 5, false, -1, -1, false));
    EXPECT_EQ(std::vector<std::string>{"1/5 Golden Keys"}, Picture(b).channels);
}

TEST_F(CPerformanceFileTest, VersionAcceptanceTable)
{
    DressUp(a);
    {
        CPerformanceMgr mgr(a);
        ASSERT_TRUE(mgr.OnSavePerformance(path.c_str()));
    }
    const tStreams saved = ReadStreams(path);
    struct tCase
    {
        uint32_t version;
        uint32_t headerBytes;
        uint32_t startupFlags;
        bool accepted;
    };
    // The rows together give the rule. 0x30007 and the old 0x20000 pass without flags. Versions
    // from 0x30000 up to 0x30006 need the flag 0x40. Versions above 0x30007 are refused, and the
    // flag does not help 0x30008.
    const tCase cases[] = {
        {0x30007, 320, 0, true},    {0x30006, 320, 0, false},    {0x30006, 320, 0x40, true},
        {0x30000, 320, 0x40, true}, {0x30008, 320, 0x40, false}, {0x20000, 320, 0, true},
        {0x40000, 320, 0, false},   {0x30006, 100, 0, true}, // a short header counts as 512
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.version << " " << std::dec << c.headerBytes << " " << c.startupFlags);
        tStreams streams = saved;
        PutDword(streams["0"], 4, c.version);
        // The cut comes after the version is written. The 100-byte header still holds 0x30006 at
        // offset 4, yet it counts as 512 (0x200), so the length is judged before the version field
        // is believed.
        streams["0"].resize(c.headerBytes);
        const std::string file = dir.File("v.xsp");
        ASSERT_TRUE(WriteStreams(file, streams));
        CPerformanceFile pf;
        // Init alone reads the header, so the version can be judged without a call to Open.
        pf.Init(kPerfFileCompound, file.c_str());
        EXPECT_EQ(c.headerBytes < 320 ? 512u : c.version, pf.GetHeader().ulVersion);
        EXPECT_EQ(c.accepted, pf.IsVersionAccepted(c.startupFlags));
    }

    // A refused file says so and restores nothing.
    tStreams streams = saved;
    // 0x30006 is refused here because SetUp cleared the flag that would let it in.
    PutDword(streams["0"], 4, 0x30006);
    ASSERT_TRUE(WriteStreams(path, streams));
    CMessageBoxRecorder::Reset();
    CPerformanceMgr mgr(b);
    EXPECT_FALSE(mgr.OnRestorePerformance(path.c_str(), 0, 0, false, -1, -1, false));
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    // The box has to name the file, so that the user can tell which of several was refused.
    EXPECT_NE(std::string::npos, CMessageBoxRecorder::Boxes()[0].text.find(path));
    EXPECT_TRUE(Picture(b).channels.empty());
}

TEST_F(CPerformanceFileTest, ConfigurationIsKeptForTheNextManager)
{
    tPerfConfiguration config;
    {
        CPerformanceMgr first(a);
        // The configuration a manager starts with when none was kept: every component selected,
        // its own size filled in, and no copy to the default performance.
        EXPECT_EQ(0xFFFFFFFFu, first.GetConfig()->ulComponentMasks);
        EXPECT_EQ(136u, first.GetConfig()->ulSize);
        EXPECT_EQ(0u, first.GetConfig()->bUseAsDefault);
        // Copying the whole structure first fills in the size and the fields not set here, so the
        // byte comparison at the end covers defined values only.
        first.GetCopyConfig(&config);
        config.ulComponentMasks = 0x5;
        config.ulComponentConfig[0] = 2;
        config.ulComponentConfig[3] = 0x21;
        first.SetConfig(&config);
    }
    // This manager belongs to another instance, so the configuration must have been kept outside
    // the first manager and its engine.
    CPerformanceMgr next(b);
    EXPECT_EQ(0, memcmp(&config, next.GetConfig(), sizeof(config)));
}

TEST_F(CPerformanceFileTest, SaveAsDefaultCopiesTheFileToTheDefaultPerformance)
{
    DressUp(a);
    CPerformanceMgr mgr(a);
    tPerfConfiguration config = *mgr.GetConfig();
    config.bUseAsDefault = 1;
    mgr.SetConfig(&config);
    ASSERT_TRUE(mgr.OnSavePerformance(path.c_str()));
    char defaultPath[MAX_PATH];
    mgr.GetVexaDefaultPerformance(defaultPath, sizeof(defaultPath));
    // The default performance lives in the install folder, which SetUp pointed at the temporary
    // folder. Without that the test would write into a real installation's folder.
    EXPECT_EQ(dir.File("XSDefault.xsp"), defaultPath);
    EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(defaultPath));
}

TEST_F(CPerformanceFileTest, FailedSavesLeaveTheOldFileByteIdentical)
{
    DressUp(a);
    {
        CPerformanceMgr mgr(a);
        ASSERT_TRUE(mgr.OnSavePerformance(path.c_str()));
    }
    const std::vector<uint8_t> before = ReadFileBytes(path);
    // Listed while only the good save is there. A failed save must bring the folder back to
    // exactly this list.
    const std::vector<std::string> files = FilesIn(dir.Path());
    DressUp(b); // another state, which must not reach the file
    LoadGolden(b, 2, 9);

    // A stream that fills up at different points of the save.
    for (int budget : {0, 100, 400, 2000}) {
        SCOPED_TRACE(budget);
        CMessageBoxRecorder::Reset();
        CPerformanceMgr mgr(b);
        mgr.GetPerformanceFile().SetStgFileFactory(NewFullStgFile);
        // Set again in each round, since the round before used it up. 0 and 100 are less than the
        // 320-byte header, 400 is less than header and configuration together (320 + 136 = 456),
        // and 2000 lets the save get further before it fails.
        g_writeBudget = budget;
        EXPECT_FALSE(mgr.OnSavePerformance(path.c_str()));
        ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
        EXPECT_NE(std::string::npos, CMessageBoxRecorder::Boxes()[0].text.find(path));
        // The old file stays whole because the new one is written under another name and takes its
        // place only once it is complete. Writing straight into the old file would fail here as
        // soon as the budget let a byte through.
        EXPECT_EQ(before, ReadFileBytes(path));
        EXPECT_EQ(files, FilesIn(dir.Path())) << "no temporary file is left";
    }

    // A file that may not be replaced.
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    {
        CMessageBoxRecorder::Reset();
        CPerformanceMgr mgr(b);
        EXPECT_FALSE(mgr.OnSavePerformance(path.c_str()));
        EXPECT_EQ(1u, CMessageBoxRecorder::Boxes().size());
        EXPECT_EQ(before, ReadFileBytes(path));
        EXPECT_EQ(files, FilesIn(dir.Path()));
    }
    // Made writable again, otherwise the successful save at the end could not replace the file.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);

    // A component that holds the instance's state and cannot be saved (no engine, so no
    // instrument states).
    {
        CMessageBoxRecorder::Reset();
        CPerformanceMgr detached(nullptr);
        EXPECT_FALSE(detached.OnSavePerformance(path.c_str()));
        EXPECT_EQ(1u, CMessageBoxRecorder::Boxes().size());
        EXPECT_EQ(before, ReadFileBytes(path));
        EXPECT_EQ(files, FilesIn(dir.Path()));
    }

    // A folder that does not exist.
    CPerformanceMgr mgr(b);
    // The parent folder is missing, so the save has nowhere to put even its temporary file. The
    // manager is used again below, which shows that a failed save leaves it fit for the next.
    EXPECT_FALSE(mgr.OnSavePerformance(dir.File("no such folder\\x.xsp").c_str()));

    // Where nothing fails, the same manager saves.
    ASSERT_TRUE(mgr.OnSavePerformance(path.c_str()));
    EXPECT_NE(before, ReadFileBytes(path));
    EXPECT_EQ(files, FilesIn(dir.Path()));
}

TEST_F(CPerformanceFileTest, DamagedFilesAreRefusedBeforeAnythingChanges)
{
    DressUpWithMixer(a);
    {
        CPerformanceMgr mgr(a);
        ASSERT_TRUE(mgr.OnSavePerformance(path.c_str()));
    }
    const tStreams saved = ReadStreams(path);
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    struct tCase
    {
        const char* what;
        // A plain function pointer is enough, since the lambdas in the table capture nothing and
        // change only the streams they are handed.
        void (*damage)(tStreams& s);
    };
    const tCase cases[] = {
        {"a component size beyond its stream", [](tStreams& s) { PutDword(s["100"], 52, 0x7FFFFFF0u); }},
        {"a component size one byte beyond",
         [](tStreams& s) { PutDword(s["300"], 52, Dword(s["300"], 52) + 1); }},
        {"a stream shorter than its header", [](tStreams& s) { s["200"].resize(30); }},
        {"a stream header of another id", [](tStreams& s) { PutDword(s["100"], 0, 0x300); }},
        {"instrument states cut short",
         [](tStreams& s) {
             // The stated size and the stream's length are changed together: 40 bytes of data in a
             // stream of 96. The size check therefore passes, and the refusal has to come from
             // reading the instrument states themselves.
             PutDword(s["100"], 52, 40);
             s["100"].resize(56 + 40);
         }},
        {"no header stream", [](tStreams& s) { s.erase("0"); }},
    };
    // One manager takes all the damaged files in turn, so a refusal must not leave anything behind
    // that would spoil the next restore.
    CPerformanceMgr mgr(b);
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that the damages do not add up.
        tStreams streams = saved;
        c.damage(streams);
        ASSERT_TRUE(WriteStreams(path, streams));
        CMessageBoxRecorder::Reset();
        EXPECT_FALSE(mgr.OnRestorePerformance(path.c_str(), 0, 0, false, -1, -1, false));
        EXPECT_EQ(1u, CMessageBoxRecorder::Boxes().size());
        EXPECT_TRUE(Picture(b).channels.empty());
        // The instruments, not the mixer, are damaged in some cases, yet the fader must not move
        // either: the file has to be checked as a whole before the first component is applied.
        // 4567 is the value the saved performance holds.
        EXPECT_NE(4567u, e2->Strips[2].Fader.dwValue);
    }

    // Files that are not whole compound files.
    const std::vector<std::vector<uint8_t>> broken = {
        std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2)),
        std::vector<uint8_t>(bytes.begin(), bytes.begin() + 512),
        std::vector<uint8_t>(4096, 0x5A),
        {},
    };
    // Cut in half, the file keeps its header but loses sectors; 512 bytes are the compound file
    // header with nothing after it; the run of 0x5A has no signature; the last is empty. Each must
    // end with one box and no change.
    for (const std::vector<uint8_t>& file : broken) {
        SCOPED_TRACE(file.size());
        ASSERT_TRUE(WriteBytesToFile(path, file));
        CMessageBoxRecorder::Reset();
        EXPECT_FALSE(mgr.OnRestorePerformance(path.c_str(), 0, 0, false, -1, -1, false));
        EXPECT_EQ(1u, CMessageBoxRecorder::Boxes().size());
        EXPECT_TRUE(Picture(b).channels.empty());
    }
    CMessageBoxRecorder::Reset();
    // Unlike a damaged file, which is announced with a box, a path with nothing behind it only
    // returns false.
    EXPECT_FALSE(mgr.OnRestorePerformance(dir.File("missing.xsp").c_str(), 0, 0, false, -1, -1, false));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty()) << "a missing file fails quietly";

    // A missing component stream is passed over.
    tStreams streams = saved;
    // Only the header stream is required. Without "400" the instruments still load and the restore
    // reports success, while the fader keeps its value because that stream is the one that carries
    // it.
    streams.erase("400");
    ASSERT_TRUE(WriteStreams(path, streams));
    CMessageBoxRecorder::Reset();
    EXPECT_TRUE(mgr.OnRestorePerformance(path.c_str(), 0, 0, false, -1, -1, false));
    EXPECT_EQ(Picture(a), Picture(b));
    EXPECT_NE(4567u, e2->Strips[2].Fader.dwValue);
}

// A saved performance with one value changed so that its directory chain loops back on
// itself stalled the platform library's open, growing without bound, and the host with
// it. The restore now comes back, names the file and says what is wrong, and nothing
// changes.
TEST_F(CPerformanceFileTest, ADirectoryChainLoopingBackIsRefusedPromptlyWithTheFilesName)
{
    DressUpWithMixer(a);
    {
        CPerformanceMgr mgr(a);
        ASSERT_TRUE(mgr.OnSavePerformance(path.c_str()));
    }
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 1024u);
    // The allocation table's entry for the first directory sector names that sector.
    const uint32_t directory = Dword(bytes, 48), firstTableSector = Dword(bytes, 76);
    // A compound file's header fills the first 512 bytes, so sector n starts at (n + 1) * 512, and
    // the allocation table holds four bytes for each sector. With the table in sector 0 and the
    // directory in sector 1 the entry is at 512 + 4 = 516. Offsets 48 and 76 in the header name
    // these two sectors.
    const size_t entry = (size_t(firstTableSector) + 1) * 512 + 4 * size_t(directory);
    ASSERT_LT(entry + 4, bytes.size());
    // An entry holds the number of the next sector in the chain. Naming its own sector, the chain
    // never reaches an end mark, and a reader that just follows it goes round forever.
    PutDword(bytes, entry, directory);
    ASSERT_TRUE(WriteBytesToFile(path, bytes));

    CMessageBoxRecorder::Reset();
    // What the restoring thread needs and what it reports. restored starts as true, so the check
    // for false passes only when the call really returned false.
    struct tRestore
    {
        std::string path;
        CPerformanceMgr* mgr;
        bool restored = true;
    };
    CPerformanceMgr mgr(b);
    auto restore = std::make_shared<tRestore>(tRestore{path, &mgr});
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            // CreateThread passes a single pointer, so the thread is given a heap copy of the
            // shared pointer. It holds its own reference to the record through the call and
            // deletes the copy when the restore has returned.
            auto* r = static_cast<std::shared_ptr<tRestore>*>(p);
            (*r)->restored = (*r)->mgr->OnRestorePerformance((*r)->path.c_str(), 0, 0, false, -1, -1, false);
            delete r;
            return 0;
        },
        new std::shared_ptr<tRestore>(restore), 0, nullptr);
    ASSERT_NE(nullptr, thread);
    // A generous bound: the check reads a few sectors.
    const bool back = WaitForSingleObject(thread, 30000) == WAIT_OBJECT_0;
    CloseHandle(thread);
    // This has to stop the test: restored may be read only after the thread has ended.
    ASSERT_TRUE(back) << "the restore stalled in the open";
    EXPECT_FALSE(restore->restored);
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    const std::string& text = CMessageBoxRecorder::Boxes()[0].text;
    EXPECT_NE(std::string::npos, text.find(path)) << text;
    EXPECT_NE(std::string::npos, text.find("its directory chain loops back on itself")) << text;
    EXPECT_TRUE(Picture(b).channels.empty());
    EXPECT_NE(4567u, e2->Strips[2].Fader.dwValue);
    // The refusal must neither repair nor touch the file, so the looping entry is still there.
    EXPECT_EQ(bytes, ReadFileBytes(path));
}

TEST_F(CPerformanceFileTest, ReadingLeavesTheFileAsItWas)
{
    DressUp(a);
    {
        CPerformanceMgr mgr(a);
        ASSERT_TRUE(mgr.OnSavePerformance(path.c_str()));
    }
    // An old, protected file.
    HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    // The third field is the day of the week, which SystemTimeToFileTime ignores. The time is 3
    // February 2001, 04:05:06.
    SYSTEMTIME old = {2001, 2, 0, 3, 4, 5, 6, 0};
    FILETIME written;
    SystemTimeToFileTime(&old, &written);
    // Only the last write time is set; the two null pointers leave creation and access time alone.
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &written));
    CloseHandle(h);
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    const std::vector<uint8_t> before = ReadFileBytes(path);
    const DWORD attributes = GetFileAttributesA(path.c_str());

    CPerformanceMgr mgr(b);
    ASSERT_TRUE(mgr.OnRestorePerformance(path.c_str(), 0, 0, false, -1, -1, false));
    // A query opens and reads the file too, so it is held to the same rule as the restore.
    EXPECT_TRUE(mgr.OnQueryPerformance(path.c_str()));
    EXPECT_EQ(Picture(a), Picture(b));

    EXPECT_EQ(before, ReadFileBytes(path));
    EXPECT_EQ(attributes, GetFileAttributesA(path.c_str()));
    WIN32_FILE_ATTRIBUTE_DATA now{};
    ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &now));
    EXPECT_EQ(0, CompareFileTime(&written, &now.ftLastWriteTime));
    for (const auto& [name, stream] : ReadStreams(path)) {
        // "0" is the file header and "4000" the bare configuration. Neither starts with a
        // component header, so there is no read time in them to look at.
        if (name != "0" && name != "4000") {
            EXPECT_TRUE(IsZero(StreamHeader(stream).stLastRead)) << name;
        }
    }
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);

    // The read times go into the next save of the performance.
    const std::string again = dir.File("again.xsp");
    // The manager that restored the file has kept the time of each read in memory, as the file
    // itself may not be changed. The save under a new name is where those times are first written.
    ASSERT_TRUE(mgr.OnSavePerformance(again.c_str()));
    for (const auto& [name, stream] : ReadStreams(again)) {
        if (name != "0" && name != "4000" && name != "2000") {
            EXPECT_FALSE(IsZero(StreamHeader(stream).stLastRead)) << name;
        }
    }
}

TEST_F(CPerformanceFileTest, StateExchangeFileIsTheInstancesOwnAndChecked)
{
    DressUp(a);
    CPerformanceMgr from(a);
    uint32_t size = 0;
    // Asked without a buffer, GetState returns false but stores the size needed. The second call,
    // with a buffer of that size, fetches the state.
    EXPECT_FALSE(from.GetState(nullptr, &size, false));
    std::vector<uint8_t> state(size);
    ASSERT_TRUE(from.GetState(state.data(), &size, false));

    char pathA[MAX_PATH];
    char pathB[MAX_PATH];
    // The path is made from the engine, so two instances in one process get two files and do not
    // read each other's state.
    ASSERT_TRUE(CPerformanceFile::GetStateFilePath(pathA, sizeof(pathA), e));
    ASSERT_TRUE(CPerformanceFile::GetStateFilePath(pathB, sizeof(pathB), e2));
    EXPECT_STRNE(pathA, pathB);
    EXPECT_EQ(0, _strnicmp(pathA, dir.Path().c_str(), dir.Path().size()));
    const std::vector<uint8_t> file = ReadFileBytes(pathA);
    // 260 bytes stand in front of the state in the file, so a state of 1000 bytes makes a file of
    // 1260.
    ASSERT_EQ(260 + state.size(), file.size());
    EXPECT_EQ(state, std::vector<uint8_t>(file.begin() + 260, file.end()));

    // Another instance finds no file of its own.
    CPerformanceMgr other(b);
    // The buffer is filled with 0xEE so that a refused read which had already copied something
    // would show.
    std::vector<uint8_t> buffer(state.size(), 0xEE);
    EXPECT_FALSE(other.SetState(buffer.data(), uint32_t(buffer.size()), false));
    EXPECT_EQ(std::vector<uint8_t>(state.size(), 0xEE), buffer);
    // A file that does not hold the size asked for is refused and removed.
    EXPECT_FALSE(ReadStateFile(pathA, buffer.data(), uint32_t(buffer.size() - 1), false));
    EXPECT_FALSE(ReadStateFile(pathA, buffer.data(), uint32_t(buffer.size() + 1), true));
    EXPECT_FALSE(FileExists(pathA));
    EXPECT_EQ(std::vector<uint8_t>(state.size(), 0xEE), buffer);

    // Through the other instance's own file, the state restores there.
    ASSERT_TRUE(WriteStateFile(pathB, state.data(), uint32_t(state.size()), false, path.c_str()));
    ASSERT_TRUE(other.SetState(buffer.data(), uint32_t(buffer.size()), false));
    // SetState takes the state from the file and not from the buffer, which went in holding 0xEE
    // and comes out holding the state.
    EXPECT_EQ(state, buffer);
    EXPECT_FALSE(FileExists(pathB)) << "read once";
    EXPECT_EQ(Picture(a), Picture(b));
}

namespace {

tPerfFileDialogRequest g_asked;
int g_answer = IDCANCEL;
// Takes the place of the file dialog. It keeps a copy of the request as it arrived, before filling
// in a path and an offset as a user's choice would, and then gives the answer the test has set.
int RecordDialog(tPerfFileDialogRequest* request)
{
    g_asked = *request;
    strcpy(request->path, "C:\\chosen.xsp");
    request->instrumentOffset = 3;
    return g_answer;
}

} // namespace

TEST_F(CPerformanceFileTest, DialogsAreAskedWithTheirKindsExtensionAndFilter)
{
    CPerformanceMgr mgr(a);
    // The handlers are static and shared by the managers in the process. They are cleared here so
    // that nothing is inherited from another test, and again at the end.
    CPerformanceMgr::SetDialogHandlers(nullptr, nullptr);
    EXPECT_EQ(IDCANCEL, mgr.DoModalDialogLoad(2, nullptr, nullptr, nullptr)) << "no dialog to ask";
    EXPECT_STREQ("", mgr.GetPathName());

    CPerformanceMgr::SetDialogHandlers(RecordDialog, nullptr);
    // Indexed by the dialog's kind, 0 to 4; kinds 2 and 3 share an extension, as do 1 and 4.
    const char* const ext[] = {"vxa", "xsi", "xsp", "xsp", "xsi"};
    for (int kind = 0; kind < 5; ++kind) {
        SCOPED_TRACE(kind);
        g_answer = IDOK;
        ASSERT_EQ(IDOK, mgr.DoModalDialogSave(kind, "C:\\songs", "x", nullptr));
        EXPECT_STREQ(ext[kind], g_asked.defaultExtension);
        EXPECT_TRUE(g_asked.save);
        // A save asks before overwriting, and its path must exist but the file need not. The load
        // below also demands an existing file and drops the overwrite question.
        EXPECT_EQ(DWORD(OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST),
                  g_asked.flags);
        EXPECT_STREQ("C:\\songs", g_asked.initialDir);
        EXPECT_STREQ("C:\\chosen.xsp", mgr.GetPathName());
    }
    // Checked after the loop, so this is the filter of the last kind, 4.
    EXPECT_STREQ("Instrument Performance Files (*.xsi)|*.xsi;|All Files (*.*)|*.*||", g_asked.filter);

    g_answer = IDOK;
    EXPECT_EQ(IDOK, mgr.DoModalDialogLoad(3, nullptr, nullptr, nullptr));
    EXPECT_FALSE(g_asked.save);
    EXPECT_EQ(DWORD(OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST),
              g_asked.flags);
    EXPECT_EQ(nullptr, g_asked.initialDir);
    EXPECT_STREQ("All Performance Files (*.xsp, *.xsi, *.prf)|*.xsp;*.xsi;*.prf|VexaStudio Performances "
                 "(*.xsp)|*.xsp|Instrument Performances (*.xsi)|*.xsi|VexaSampler 1.0 Performances "
                 "(*.prf)|*.prf|All Files (*.*)|*.*||",
                 g_asked.filter);
    EXPECT_EQ(3, mgr.GetInstrumentOffset());

    // The project-management button ends an open dialog as a cancel.
    g_answer = kPerfDialogProjectManagement;
    // The special answer is turned into a cancel, and the path and offset of the earlier
    // successful dialog are cleared. RecordDialog filled in both this time as well, so the manager
    // must drop them by the answer.
    EXPECT_EQ(IDCANCEL, mgr.DoModalDialogLoad(2, nullptr, nullptr, nullptr));
    EXPECT_STREQ("", mgr.GetPathName());
    EXPECT_EQ(-1, mgr.GetInstrumentOffset());
    CPerformanceMgr::SetDialogHandlers(nullptr, nullptr);
}

TEST_F(CPerformanceFileTest, PrfFilesAreNeverOpened)
{
    const std::string prf = dir.File("old.prf");
    // The file is a readable compound file with a header stream, so only its extension can be the
    // reason that Open refuses it.
    ASSERT_TRUE(WriteStreams(prf, {{"0", std::vector<uint8_t>(320, 0)}}));
    CPerformanceFile pf;
    pf.Init(kPerfFileCompound, prf.c_str());
    EXPECT_TRUE(pf.IsPrfFile());
    EXPECT_FALSE(pf.Open(false, nullptr));
    // An upper-case extension, to show that the kind of file is told without regard to case.
    pf.SetPath(dir.File("one.XSI").c_str());
    EXPECT_TRUE(pf.IsInstrumentPerformance());
    pf.SetPath(goldenPath.c_str());
    EXPECT_TRUE(pf.IsInstrumentFile());
    EXPECT_FALSE(pf.Open(false, nullptr)) << "an instrument file is no compound file";
}

// Code built separately calls these classes by slot number, so the order is part of their
// interface. CPerformanceMgr overrides the three slots of CVexaState and adds its own from 3 on.
// Moving a method, putting one in between or adding a virtual destructor to the base would shift
// the slots behind it and send such callers to the wrong method.
TEST(PerformanceClassesTest, VirtualSlotsAreThePublishedOrder)
{
    EXPECT_EQ(0, VirtualSlot(&CVexaState::GetState));
    EXPECT_EQ(1, VirtualSlot(&CVexaState::SetState));
    EXPECT_EQ(2, VirtualSlot(&CVexaState::FinishRestoringPerformance));
    EXPECT_FALSE(std::has_virtual_destructor_v<CVexaState>);
    EXPECT_EQ(0, VirtualSlot(&CPerformanceMgr::GetState));
    EXPECT_EQ(1, VirtualSlot(&CPerformanceMgr::SetState));
    EXPECT_EQ(2, VirtualSlot(&CPerformanceMgr::FinishRestoringPerformance));
    EXPECT_EQ(3, VirtualSlot(&CPerformanceMgr::OnSavePerformance));
    EXPECT_EQ(4, VirtualSlot(&CPerformanceMgr::OnRestorePerformance));
    EXPECT_FALSE(std::has_virtual_destructor_v<CPerformanceMgr>);
    // A state object is one vtable pointer followed by its fields.
    EXPECT_EQ(0u, offsetof(CProjectManagement, m_state));
}

namespace {

// A copy of the performance whose instruments name `file` (as long as "golden.vxa") in
// place of the golden instrument's file; false when it names none.
bool CopyNamingAnotherFile(const std::string& performance, const char* file, const std::string& copy)
{
    tStreams streams = ReadStreams(performance);
    std::vector<uint8_t>& states = streams["100"];
    const std::string name = "golden.vxa";
    auto at = std::search(states.begin(), states.end(), name.begin(), name.end());
    // The name is overwritten in place, so the lengths must match. Then the sizes stated in the
    // stream stay right, and the file differs in the instrument's name alone.
    if (at == states.end() || strlen(file) != name.size())
        return false;
    memcpy(&*at, file, name.size());
    return WriteStreams(copy, streams);
}

std::vector<bool> g_missingCalls; // warningsOnly of each call
int g_missingAnswer = IDOK;
// Takes the place of the missing instruments dialog: it notes which form was asked for and gives
// the answer the test has set.
int RecordMissing(CPerformanceMgr*, bool warningsOnly)
{
    g_missingCalls.push_back(warningsOnly);
    return g_missingAnswer;
}

} // namespace

TEST_F(CPerformanceFileTest, MissingInstrumentsAreShownBeforeTheLoadGoesOn)
{
    DressUp(a);
    {
        CPerformanceMgr mgr(a);
        ASSERT_TRUE(mgr.OnSavePerformance(path.c_str()));
    }
    // The same performance naming an instrument file that is not there.
    const std::string missing = dir.File("missing.xsp");
    ASSERT_TRUE(CopyNamingAnotherFile(path, "gone!!.vxa", missing));
    CPerformanceMgr::SetDialogHandlers(nullptr, RecordMissing);
    g_missingCalls.clear();
    // With the option off the handler is called with warningsOnly false, and its answer decides
    // whether the load goes on. With the option on it is called with true.
    e2->dwHostOptions &= ~kPerfOptionWarningsOnly;
    {
        CPerformanceMgr mgr(b);
        EXPECT_TRUE(mgr.OnRestorePerformance(missing.c_str(), 0, 0, false, -1, -1, false));
    }
    e2->dwHostOptions |= kPerfOptionWarningsOnly;
    {
        CPerformanceMgr mgr(b);
        EXPECT_TRUE(mgr.OnRestorePerformance(missing.c_str(), 0, 0, false, -1, -1, false));
    }
    // An abort in the conflict dialog starts no load; with warnings only the load goes on.
    g_missingAnswer = IDCANCEL;
    e2->dwHostOptions &= ~kPerfOptionWarningsOnly;
    {
        CPerformanceMgr mgr(b);
        // A cancel in this form makes the restore return false. The same answer below, with
        // warnings only, changes nothing.
        EXPECT_FALSE(mgr.OnRestorePerformance(missing.c_str(), 0, 0, false, -1, -1, false));
    }
    e2->dwHostOptions |= kPerfOptionWarningsOnly;
    {
        CPerformanceMgr mgr(b);
        EXPECT_TRUE(mgr.OnRestorePerformance(missing.c_str(), 0, 0, false, -1, -1, false));
    }
    g_missingAnswer = IDOK;
    CPerformanceMgr::SetDialogHandlers(nullptr, nullptr);
    EXPECT_EQ((std::vector<bool>{false, true, false, true}), g_missingCalls);
    // Three of the four restores returned true, yet no channel is filled: a missing instrument is
    // left out and does not fail the whole performance.
    EXPECT_TRUE(Picture(b).channels.empty());

    // Where every instrument is found, nothing is shown.
    CPerformanceMgr::SetDialogHandlers(nullptr, RecordMissing);
    CPerformanceMgr mgr(b);
    EXPECT_TRUE(mgr.OnRestorePerformance(path.c_str(), 0, 0, false, -1, -1, false));
    CPerformanceMgr::SetDialogHandlers(nullptr, nullptr);
    // Still the four calls from before, so the handler was not asked again for a performance whose
    // files are there.
    EXPECT_EQ(4u, g_missingCalls.size());
    EXPECT_EQ(Picture(a), Picture(b));
}

namespace {

// At each call: whether an instrument of the queue had by then failed to load.
std::vector<bool> g_failedAtCall;
// Walks the loader's queue at the moment of the call and notes whether an instrument is already
// marked as not loaded. Without this a call made before the load would look the same as one made
// after it. The loader keeps the position of the walk, so FirstInstrument has to start it.
int RecordFailed(CPerformanceMgr* manager, bool warningsOnly)
{
    g_missingCalls.push_back(warningsOnly);
    bool failed = false;
    CXSLoader* loader = manager->GetEngineLoader();
    for (CQueuedInstrument* item = loader->FirstInstrument(); item; item = loader->NextInstrument())
        failed = failed || (item->GetProblems() & kProblemNotLoaded) != 0;
    g_failedAtCall.push_back(failed);
    return IDOK;
}

} // namespace

TEST_F(CPerformanceFileTest, InstrumentsThatFailInTheLoadAreListedAfterIt)
{
    ASSERT_TRUE(LoadGolden(a, 0, 0));
    {
        CPerformanceMgr mgr(a);
        ASSERT_TRUE(mgr.OnSavePerformance(path.c_str()));
    }
    // The same performance naming a file beside it that is there, but cannot be loaded.
    const std::string performance = dir.File("broken.xsp");
    // "broken.vxa" has ten characters like "golden.vxa", which CopyNamingAnotherFile requires.
    ASSERT_TRUE(CopyNamingAnotherFile(path, "broken.vxa", performance));
    std::vector<uint8_t> cut = ReadFileBytes(goldenPath);
    cut.resize(cut.size() / 3);
    const struct
    {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"cut short", cut},
        {"not an instrument file", {'t', 'e', 'x', 't', '\r', '\n'}},
        {"whole", ReadFileBytes(goldenPath)},
    };
    CPerformanceMgr::SetDialogHandlers(nullptr, RecordFailed);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteBytesToFile(dir.File("broken.vxa"), c.bytes));
        g_missingCalls.clear();
        g_failedAtCall.clear();
        CPerformanceMgr mgr(b);
        // True in every case, including those where the instrument fails: the failure is reported
        // through the handler and not through the result.
        EXPECT_TRUE(mgr.OnRestorePerformance(performance.c_str(), 0, 0, false, -1, -1, false));
        // Tells the cases apart by size. The cut file is a third of the golden one and the text is
        // six bytes, so only the whole file is larger than the cut.
        const bool whole = c.bytes.size() > cut.size();
        // Nothing before the load (the file is there); the warnings after it, once the
        // instrument has failed.
        EXPECT_EQ(whole ? std::vector<bool>{} : std::vector<bool>{true}, g_missingCalls);
        EXPECT_EQ(whole ? std::vector<bool>{} : std::vector<bool>{true}, g_failedAtCall);
        EXPECT_EQ(whole ? 1u : 0u, Picture(b).channels.size());
    }
    CPerformanceMgr::SetDialogHandlers(nullptr, nullptr);
}

TEST_F(CPerformanceFileTest, QueryQueuesTheInstrumentsAndLeavesMixerAndControllersAlone)
{
    DressUp(a);
    a->GetEngine()->Strips[2].Fader.dwValue = 4567;
    {
        CPerformanceMgr mgr(a);
        ASSERT_TRUE(mgr.OnSavePerformance(path.c_str()));
    }
    // Noted before the query, because the test must show that the value stays, whatever it was,
    // and not only that it differs from the saved 4567.
    const uint32_t fader = e2->Strips[2].Fader.dwValue;
    CPerformanceMgr mgr(b);
    ASSERT_TRUE(mgr.OnQueryPerformance(path.c_str()));
    EXPECT_TRUE(mgr.IsQueryMode());
    EXPECT_EQ(1, mgr.GetNumInstrumentsToLoad()) << "one file for both channels";
    // A query leaves its result in the manager: the channels the file would fill are marked, and
    // their neighbours are not.
    EXPECT_TRUE(mgr.IsChannelMarkedForDownload(1, 3));
    EXPECT_FALSE(mgr.IsChannelMarkedForDownload(1, 4));
    EXPECT_EQ(fader, e2->Strips[2].Fader.dwValue);
    EXPECT_TRUE(Picture(b).channels.empty()) << "nothing loaded";
    EXPECT_EQ(0, Picture(b).controllers[1 * 16 + 0]);

    // A new download session starts empty; instruments added to it are counted.
    EXPECT_TRUE(mgr.InitDownloadSession(path.c_str()));
    // The one instrument queued by the query is gone, so the count of 2 below comes from the two
    // additions alone.
    EXPECT_EQ(0, mgr.GetNumInstrumentsToLoad());
    EXPECT_TRUE(mgr.AddInstrument(goldenPath.c_str(), 0, 7, 2, 0, 0xFFFFFFFFu, false));
    EXPECT_TRUE(mgr.AddGMInstrument(goldenPath.c_str(), 0, 9, 2, 0));
    EXPECT_EQ(2, mgr.GetNumInstrumentsToLoad());
    EXPECT_TRUE(mgr.IsChannelMarkedForDownload(2, 7));

    // Without a peer there is no remote state.
    uint32_t size = 100;
    EXPECT_FALSE(mgr.GetStateRemote(nullptr, &size));
}

TEST_F(CPerformanceFileTest, SavedPathEndsInsideItsFieldWhateverTheFileHolds)
{
    const std::string xsi = dir.File("one.xsi");
    std::vector<uint8_t> header(320, 0);
    PutDword(header, 0, 320);
    PutDword(header, 4, 0x30007);
    // The path field runs from 8 to 268 and is filled to its last byte. The 52 bytes after it, up
    // to 320, are filled with non-zero bytes too, so a reader looking for the end of the text
    // would run on past the field.
    memset(&header[8], 'A', 260); // no terminator in the field
    memset(&header[268], 0x7F, 52);
    ASSERT_TRUE(WriteStreams(xsi, {{"0", header}}));
    CPerformanceFile pf;
    pf.Init(kPerfFileCompound, xsi.c_str());
    EXPECT_EQ(0x30007u, pf.GetHeader().ulVersion);
    // 259 characters of the 260 are left, as the last byte has to hold the terminator.
    EXPECT_EQ(259u, strlen(pf.GetHeader().szPath));
    EXPECT_TRUE(pf.IsInstrumentPerformance());

    // The loader is handed the cut path of an instrument performance; the file holds no
    // components, so nothing loads.
    CPerformanceMgr mgr(b);
    // Only the header stream is there. Missing component streams are passed over, so a performance
    // without components restores with success and changes no channel.
    EXPECT_TRUE(mgr.OnRestorePerformance(xsi.c_str(), 0, 0, false, -1, -1, false));
    EXPECT_EQ(std::string(259, 'A'), b->GetLoader()->GetFormerPath());
    EXPECT_TRUE(Picture(b).channels.empty());
}

// A path longer than MAX_PATH less the terminator is refused with a message naming it,
// never cut: cut to 259 characters, "....vxa" would be "....vx" (260) or "....v" (261),
// another file, which here exists as a performance of its own. The longest path (259)
// saves and loads as given.
TEST_F(CPerformanceFileTest, PathsLongerThanAPathAreRefusedNeverCutIntoAnotherFile)
{
    DressUp(a);
    const std::string folder = dir.Path() + "\\";
    const auto named = [&folder](size_t length, const std::string& tail) {
        // Pads with "p" to exactly the length asked for: with a folder of 40 characters and a tail
        // of 4, a length of 260 takes 216 of them. The folder and tail together must be shorter
        // than the length, or the subtraction wraps round.
        return folder + std::string(length - folder.size() - tail.size(), 'p') + tail;
    };
    for (size_t length : {size_t(260), size_t(261)}) {
        SCOPED_TRACE(length);
        const std::string dropped = named(length, ".vxa");
        const std::string cut = dropped.substr(0, 259);
        {
            CPerformanceMgr saver(a);
            // A real performance is put under the cut name, so a load that shortened the path
            // would find it and succeed. That is what makes the empty picture below a proof.
            ASSERT_TRUE(saver.OnSavePerformance(cut.c_str())) << "the longest path saves";
        }
        CMessageBoxRecorder::Reset();
        CPerformanceMgr mgr(b);
        EXPECT_FALSE(mgr.OnRestorePerformance(dropped.c_str(), 0, 0, false, -1, -1, false));
        EXPECT_FALSE(mgr.OnQueryPerformance(dropped.c_str()));
        EXPECT_TRUE(Picture(b).channels.empty()) << "nothing of the other file loaded";
        // Two calls were refused but only one box is shown, so a restore followed by a query does
        // not tell the user the same thing twice.
        ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
        EXPECT_NE(CMessageBoxRecorder::Boxes()[0].text.find(dropped), std::string::npos)
            << "the message names the path as given";
        EXPECT_NE(CMessageBoxRecorder::Boxes()[0].text.find("too long"), std::string::npos);

        // A save to such a path writes nothing, not even under the cut name.
        CMessageBoxRecorder::Reset();
        const std::string saved = named(length, ".xsi");
        EXPECT_FALSE(mgr.OnSavePerformance(saved.c_str()));
        // For 260 the cut name ends in ".xs" and for 261 in ".x". Neither may exist after the
        // save.
        EXPECT_EQ(GetFileAttributesA(saved.substr(0, 259).c_str()), INVALID_FILE_ATTRIBUTES);
        ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
        EXPECT_NE(CMessageBoxRecorder::Boxes()[0].text.find("too long"), std::string::npos);
    }
    // A load takes at most 255 characters, the engine's load request's: a performance
    // saved at 256 to 259 is refused with that reason, and the longest load path loads as
    // given.
    for (size_t length : {size_t(256), size_t(259)}) {
        SCOPED_TRACE(length);
        // The name of 261 characters is cut back: at 259 it ends in ".v", and at 256 nothing of
        // the extension is left. The path therefore does not end in ".vxa", and the length remains
        // as the reason for the refusal.
        const std::string saved = named(261, ".vxa").substr(0, length);
        {
            CPerformanceMgr saver(a);
            ASSERT_TRUE(saver.OnSavePerformance(saved.c_str()));
        }
        CMessageBoxRecorder::Reset();
        CPerformanceMgr mgr(b);
        EXPECT_FALSE(mgr.OnRestorePerformance(saved.c_str(), 0, 0, false, -1, -1, false));
        ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
        EXPECT_NE(CMessageBoxRecorder::Boxes()[0].text.find("at most 255 characters"), std::string::npos)
            << CMessageBoxRecorder::Boxes()[0].text;
        EXPECT_TRUE(Picture(b).channels.empty());
    }
    CMessageBoxRecorder::Reset();
    const std::string longest = named(261, ".vxa").substr(0, 255);
    {
        CPerformanceMgr saver(a);
        ASSERT_TRUE(saver.OnSavePerformance(longest.c_str()));
    }
    CPerformanceMgr mgr(b);
    EXPECT_TRUE(mgr.OnRestorePerformance(longest.c_str(), 0, 0, false, -1, -1, false));
    // The manager must report the path in full: at the longest length that loads, losing a single
    // character would show here.
    EXPECT_EQ(longest, mgr.GetCurPerformanceFile());
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_EQ(Picture(a), Picture(b));
}
