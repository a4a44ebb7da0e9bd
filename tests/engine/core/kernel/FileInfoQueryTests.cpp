// The instrument writer stores the loading requirements the engine's own reader
// computes: a golden file read into the model and written again (always in the current
// format) carries the 'einf' records of the hand-built current-format original. The
// records are answered without starting an engine: a save of many instruments writes
// the same bytes as when every record came from an engine started for it, starts no
// engine thread, and leaves a running engine's process-wide state alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/kernel/LumoraManager.h"
#include "engine/core/load/FileHandler.h"
#include "engine/core/kernel/FileInfoQuery.h"
#include "instfile/DimRegion.h"
#include "instfile/FileHelpers.h"
#include "instfile/InstrFile.h"
#include "instfile/InstrRegion.h"
#include "instfile/InstrWave.h"
#include "instfile/Instrument.h"
#include "instfile/LoadRequirements.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WaveFiles.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// The data of the first chunk with this id.
Bytes ChunkData(const Bytes& file, const char* id)
{
    for (size_t i = 12; i + 8 <= file.size(); ++i) {
        if (memcmp(&file[i], id, 4) != 0)
            continue;
        uint32_t size = 0;
        memcpy(&size, &file[i + 4], 4);
        if (i + 8 + size <= file.size())
            return Bytes(file.begin() + std::ptrdiff_t(i + 8), file.begin() + std::ptrdiff_t(i + 8 + size));
    }
    return {};
}

// Where two files first differ (and what each holds there); empty when they are equal.
std::string Difference(const Bytes& a, const Bytes& b)
{
    if (a == b)
        return "";
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    char text[160];
    snprintf(text, sizeof(text), "sizes %zu and %zu, first difference at byte %zu (%d, %d)", a.size(),
             b.size(), i, i < a.size() ? a[i] : -1, i < b.size() ? b[i] : -1);
    return text;
}

// The file with the 16-byte id of every instrument zeroed: a save under a new name gives
// each instrument a new id, which is all two saves of one model to two names differ in.
Bytes WithoutInstrumentIds(Bytes file)
{
    // Walks the lists from `at` to `end`, zeroing 'dlid' inside 'ins ' lists.
    auto walk = [&file](auto&& self, size_t at, size_t end, bool inInstrument) -> void {
        while (at + 8 <= end) {
            uint32_t size = 0;
            memcpy(&size, &file[at + 4], 4);
            const size_t next = at + 8 + size + (size & 1);
            if (next > end)
                return;
            if (memcmp(&file[at], "LIST", 4) == 0 && size >= 4)
                self(self, at + 12, at + 8 + size, memcmp(&file[at + 8], "ins ", 4) == 0);
            else if (inInstrument && memcmp(&file[at], "dlid", 4) == 0 && size == 16)
                memset(&file[at + 8], 0, 16);
            at = next;
        }
    };
    if (file.size() >= 12)
        walk(walk, 12, file.size(), false);
    return file;
}

// The records as they were answered before the query had a block of its own: each one
// from a plug-in engine started for it and shut down again.
int StartedEngineProvider(void*, const char* path, int version, int index, LoadReqRecord* record,
                          uint8_t* bitmap, uint32_t bitmapBytes)
{
    CLumoraManager manager;
    tProductInfo info = {};
    if (!manager.InitLumoraManager(1, 0, &info))
        return 0;
    tLumoraEngine* e = manager.GetEngine();
    e->dwSampleHeadBytes = kDefaultSampleHeadBytes;
    tLoadReqRecord engineRecord;
    memcpy(&engineRecord, record, sizeof(engineRecord));
    bool ok = false;
    {
        CFileHandler reader(e);
        ok = reader.GetInstrumentFileInfo(path, &engineRecord, bitmap, bitmapBytes, version, index);
    }
    manager.Shutdown();
    if (!ok)
        return 0;
    memcpy(record, &engineRecord, sizeof(engineRecord));
    return 1;
}

// Counts the threads the engine start-up would make (the stream manager of each engine).
LONG g_engineThreads = 0;
HANDLE WINAPI CountingThreadCreator(LPSECURITY_ATTRIBUTES security, SIZE_T stack,
                                    LPTHREAD_START_ROUTINE start, LPVOID param, DWORD flags, LPDWORD id)
{
    InterlockedIncrement(&g_engineThreads);
    return CreateThread(security, stack, start, param, flags, id);
}

class CFileInfoQueryTest : public CKorvelRegistryTest
{
protected:
    void TearDown() override
    {
        SetLoadRequirementsProvider(nullptr, nullptr);
        CKorvelRegistryTest::TearDown();
    }

    // A wave imported from a WAVE file of the samples.
    void AddWave(CInstrFile& model, const std::string& name, const tTestWave& w, int* index)
    {
        const std::string path = dir.File(name);
        ASSERT_TRUE(WriteBytesToFile(path, BuildWaveFile(w)));
        auto* wave = new CInstrWave();
        ASSERT_EQ(1, wave->ImportWavFile(path.c_str(), false, true));
        *index = model.AddWave(wave);
    }

    // The golden file with two long waves added (a 16-bit mono one and a 24-bit stereo one
    // in the accelerated format, both longer than a sample head) and instruments up to
    // `count`, each of one or two regions over the four waves, so that the records differ
    // from instrument to instrument in every count.
    void MakePerformanceModel(CInstrFile& model, int count)
    {
        const std::string golden = dir.File("golden.vxa");
        ASSERT_TRUE(WriteBytesToFile(golden, BuildGoldenInstrumentFile()));
        ASSERT_EQ(1, model.Read(golden.c_str(), nullptr, nullptr));
        std::vector<int16_t> mono(90000);
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = int16_t(std::lround(9000.0 * std::sin(double(i) * 0.021)));
        std::vector<int32_t> stereo(2 * (98304 + 100));
        for (size_t i = 0; i < stereo.size(); ++i)
            stereo[i] = int32_t(std::lround(2500000.0 * std::sin(double(i) * 0.017))) + int32_t(i % 5);
        tTestWave longMono, wideStereo;
        longMono.data = Pcm16(mono);
        wideStereo.channels = 2;
        wideStereo.bitsPerSample = 24;
        wideStereo.data = Pcm24(stereo);
        int waves[4] = {0, 1, -1, -1};
        AddWave(model, "long.wav", longMono, &waves[2]);
        AddWave(model, "wide.wav", wideStereo, &waves[3]);
        ASSERT_GE(waves[2], 0);
        ASSERT_GE(waves[3], 0);
        bool changed = false;
        ASSERT_EQ(1, model.GetWave(waves[3])->ConvertFormat(1, false, 0, false, &changed));
        for (int i = model.GetInstrumentCount(); i < count; ++i) {
            auto* ins = new CInstrument();
            ins->SetName("Part " + std::to_string(i));
            ins->SetBankProgram(2, uint32_t(i));
            const int regions = 1 + i % 2;
            for (int r = 0; r < regions; ++r) {
                auto* region = new CInstrRegion();
                region->SetKeyRange(r * 64, r * 64 + 63);
                region->SetDimRegionCount(1);
                region->SetWaveIndex(0, waves[(i + r) % 4]);
                region->GetDimRegion(0)->unityNote = int16_t(60 + r);
                ins->InsertRegion(region);
            }
            ASSERT_EQ(1, model.AddInstrument(ins, false));
        }
        ASSERT_EQ(count, model.GetInstrumentCount());
    }

    CTempDir dir;
};

} // namespace

TEST_F(CFileInfoQueryTest, WrittenFilesCarryTheRequirementsTheEngineComputes)
{
    InstallLoadRequirementsProvider();
    struct
    {
        Bytes golden;
        const char* name;
    } cases[] = {
        {BuildGoldenInstrumentFile(), "current.vxa"},
        {BuildGoldenInstrumentFileV2(), "format2.vxa"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.File(std::string("src-") + c.name);
        ASSERT_TRUE(WriteBytesToFile(source, c.golden));
        CInstrFile model;
        ASSERT_EQ(1, model.Read(source.c_str(), nullptr, nullptr));
        const std::string target = dir.File(c.name);
        ASSERT_EQ(1, model.Write(target.c_str(), nullptr, nullptr));

        const Bytes expected = ChunkData(BuildGoldenInstrumentFile(), "einf");
        const Bytes written = ChunkData(ReadFileBytes(target), "einf");
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(expected, written);
    }
}

TEST_F(CFileInfoQueryTest, AFileTheEngineCannotReadFailsTheQuery)
{
    const std::string path = dir.File("broken.vxa");
    Bytes bytes = BuildGoldenInstrumentFile();
    bytes.resize(bytes.size() / 3);
    ASSERT_TRUE(WriteBytesToFile(path, bytes));
    tLoadReqRecord record = {};
    record.dwRecordSize = 49;
    uint8_t bitmap[4] = {};
    EXPECT_FALSE(QueryInstrumentFileInfo(path.c_str(), 0, -1, &record, bitmap, sizeof bitmap));
    EXPECT_FALSE(
        QueryInstrumentFileInfo(dir.File("missing.vxa").c_str(), 0, -1, &record, bitmap, sizeof bitmap));
}

TEST_F(CFileInfoQueryTest, ASaveWritesTheBytesOfEngineAnsweredRecordsWithoutStartingAnEngine)
{
    CInstrFile model;
    ASSERT_NO_FATAL_FAILURE(MakePerformanceModel(model, 12));

    // Before: every record from an engine started for it. Saved twice, to show the
    // writer itself gives the same bytes each time (but for the instruments' new ids).
    SetLoadRequirementsProvider(StartedEngineProvider, nullptr);
    const std::string before = dir.File("before.vxa"), again = dir.File("again.vxa");
    ASSERT_EQ(1, model.Write(before.c_str(), nullptr, nullptr));
    ASSERT_EQ(1, model.Write(again.c_str(), nullptr, nullptr));
    const Bytes reference = WithoutInstrumentIds(ReadFileBytes(before));
    ASSERT_NE(reference, ReadFileBytes(before)) << "the instruments' ids were not found";
    ASSERT_EQ("", Difference(reference, WithoutInstrumentIds(ReadFileBytes(again))));

    // After: the provider the engine installs, with the thread maker counting.
    InstallLoadRequirementsProvider();
    g_engineThreads = 0;
    const CLumoraManager::PFN_CREATE_THREAD old = CLumoraManager::SetThreadCreator(CountingThreadCreator);
    const std::string after = dir.File("after.vxa");
    const int written = model.Write(after.c_str(), nullptr, nullptr);
    CLumoraManager::SetThreadCreator(old);
    ASSERT_EQ(1, written);
    EXPECT_EQ(0, g_engineThreads) << "engine starts during the save";

    const Bytes saved = WithoutInstrumentIds(ReadFileBytes(after));
    const Bytes einf = ChunkData(saved, "einf");
    // The whole file and 12 instruments, each record 48 bytes and a bitmap of 4 waves.
    EXPECT_EQ(13u * (48 + 1), einf.size());
    EXPECT_EQ(ChunkData(reference, "einf"), einf);
    EXPECT_EQ("", Difference(reference, saved)) << "against the file saved with engine-answered records";
}

// A save beside a running plug-in engine, on another thread (the editor saves on the
// host's UI thread, the engine may have started on another): the engine's start-up flag
// and the thread its stream-end messages go to stay as the engine set them.
TEST_F(CFileInfoQueryTest, ASaveLeavesARunningEnginesProcessStateAlone)
{
    CInstrFile model;
    ASSERT_NO_FATAL_FAILURE(MakePerformanceModel(model, 3));
    CLumoraManager manager;
    tProductInfo info = {};
    ASSERT_TRUE(manager.InitLumoraManager(1, 0, &info));
    InstallLoadRequirementsProvider();
    const uint32_t flags = CLumoraManager::ProcessFlags();
    const DWORD messageThread = CLumoraManager::MessageThreadId();
    const LONG live = CLumoraManager::LiveEngineCount();
    ASSERT_EQ(1u, flags & 1);

    int written = 0;
    const std::string target = dir.File("beside.vxa");
    std::thread saver([&] { written = model.Write(target.c_str(), nullptr, nullptr); });
    saver.join();
    EXPECT_EQ(1, written);
    EXPECT_EQ(flags, CLumoraManager::ProcessFlags());
    EXPECT_EQ(messageThread, CLumoraManager::MessageThreadId());
    EXPECT_EQ(live, CLumoraManager::LiveEngineCount());
    manager.Shutdown();
}
