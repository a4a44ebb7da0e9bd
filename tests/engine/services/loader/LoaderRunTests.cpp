// Runs of the loading queue: the threaded start handshake, notifications, the
// missing-file search, the state passes, pause and stop, reset before load, and the
// loader log's lines.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <utility>

#include "engine/core/load/FileHandler.h"
#include "engine/services/access/XSEngine.h"
#include "engine/services/loader/ClientObjects.h"
#include "engine/services/loader/LoaderLog.h"
#include "engine/services/loader/XSLoader.h"
#include "tests/engine/services/EngineFixture.h"
#include "tests/engine/services/loader/FakeClientObjects.h"
#include "tests/engine/services/loader/LoaderTestSupport.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/instrument/TestInstrument.h"
#include "utils/Settings.h"

namespace {

// The rule line the log writes above and below each section title, as an entry of its own.
const char kBanner[] = "==========================================================\r\n";

// A version 3 buffer of instrument records (no stacks); each record gets `stateSize`
// bytes of state.
struct tRecordDesc
{
    const char* path;
    const char* name;
    uint8_t idByte; // 0: the golden instrument's id
    int32_t index;
    // One bit for each channel of port 0: 0x1 is channel 0, 0x2 is channel 1, 0x4 is channel 2.
    uint32_t port0Mask;
    uint32_t stateSize;
};

// Lays out a 24-byte header, then for each record 584 fixed bytes followed directly by its state.
// The next record therefore starts at a place that depends on the state size before it.
std::vector<uint8_t> BuildBuffer(const std::vector<tRecordDesc>& records)
{
    std::vector<uint8_t> b(24, 0);
    PutDword(b, 0, 0x305);
    PutDword(b, 4, uint32_t(records.size()));
    PutDword(b, 20, 16);
    for (const tRecordDesc& s : records) {
        std::vector<uint8_t> r(584, 0);
        // Path and name are copied without a length check into fields that start at 0, 260 and
        // 520, so a path must stay below 260 characters with its terminator, and so must a name.
        strcpy(reinterpret_cast<char*>(&r[0]), s.path);
        strcpy(reinterpret_cast<char*>(&r[260]), s.name);
        if (s.idByte)
            memset(&r[520], s.idByte, 16);
        else
            memcpy(&r[520], golden::kInstrumentGuid, 16);
        PutDword(r, 536, uint32_t(s.index));
        PutDword(r, 540, s.port0Mask);
        // These two values are the bank and the patch; the log shows them as "Bank/Patch 1/5".
        PutDword(r, 572, 1);
        PutDword(r, 576, 5);
        PutDword(r, 580, s.stateSize);
        b.insert(b.end(), r.begin(), r.end());
        // State bytes count up from 0x40, so a size of 4 gives 40 41 42 43 and a test can
        // recognise them after they were applied.
        for (uint32_t n = 0; n < s.stateSize; ++n)
            b.push_back(uint8_t(0x40 + n));
    }
    // The total size is known only once all records are in. Three records with states of 4, 0 and
    // 2 bytes give 24 + 3 * 584 + 6 = 1782.
    PutDword(b, 12, uint32_t(b.size()));
    return b;
}

// The golden file with its instrument's id changed to 0x55 bytes.
std::vector<uint8_t> GoldenWithId55()
{
    // Every occurrence of the id is replaced by the same number of bytes, so no size or offset in
    // the file changes. Writing the bound as i + 16 <= size keeps the compare inside the vector,
    // even for a file shorter than an id.
    std::vector<uint8_t> file = BuildGoldenInstrumentFile();
    for (size_t i = 0; i + 16 <= file.size(); ++i)
        if (memcmp(&file[i], golden::kInstrumentGuid, 16) == 0)
            memset(&file[i], 0x55, 16);
    return file;
}

// Starts an engine, attaches a client whose notices go to `collector`, and gives the loader a fake
// to load into. Tests that need other client objects delete the loader and make a new one, because
// the objects are passed at construction; they must then set `objects` anew as well.
class CLoaderRunTest : public CStartedEngineTest
{
protected:
    void SetUp() override
    {
        CStartedEngineTest::SetUp();
        ASSERT_TRUE(WriteSettingString(SettingId::InstallDirectory19, dir.Path().c_str()));
        client = new CXSEngine(kClientPlugin, e);
        ASSERT_TRUE(client->IsAttached());
        client->AddNotifyWindow(collector.Window());
        objects = new CFakeClientObjects;
        loader = new CXSLoader(client, objects);
    }
    void TearDown() override
    {
        // The loader goes before the client it was made with, and deleting it also ends a run that
        // is still held. A test that has already deleted it sets the pointer to null, which makes
        // this delete do nothing.
        delete loader;
        delete client;
        CStartedEngineTest::TearDown();
    }

    bool Seen(uint32_t code) const
    {
        for (const tNotice& n : collector.notices)
            if (n.code == code)
                return true;
        return false;
    }
    // Gives the index of the first notice with this code, or -1. Since -1 is less than any index,
    // a comparison of two positions proves an order only when the earlier notice is known to have
    // been seen.
    int Position(uint32_t code) const
    {
        for (size_t i = 0; i < collector.notices.size(); ++i)
            if (collector.notices[i].code == code)
                return int(i);
        return -1;
    }
    // Takes this thread's messages (and the loader's sent ones) until the load has
    // ended and the engine has left loading mode. Leaving it clears the loading flag
    // first and lets the render go last, on the loader's thread: a render still held
    // ten seconds after the flag went is left for the test to see.
    void WaitForLoadEnd()
    {
        MSG msg;
        // GetMessage returns 0 for a quit message and -1 on an error; both end the loop, so
        // neither is dispatched.
        while (!Seen(kNotifyLoadEnded) && GetMessageA(&msg, nullptr, 0, 0) > 0)
            DispatchMessageA(&msg);
        while (client->IsAudioRunning())
            Sleep(1);
        for (int waited = 0; client->IsRenderHeld() && waited < 10000; ++waited)
            Sleep(1);
        // Notices can follow the load-ended one, as the state-loaded notice does, so the queue is
        // emptied once more before the test looks at it.
        collector.Pump();
    }

    CTempDir dir;
    CNotifyCollector collector;
    CXSEngine* client = nullptr;
    CFakeClientObjects* objects = nullptr;
    CXSLoader* loader = nullptr;
};

// Takes one performance through the whole threaded path: start, search, download, state pass and
// final report. Each of its three records ends differently, and the test follows each through its
// status, its load call and its log lines.
TEST_F(CLoaderRunTest, ThreadedLoadFindsMovedFilesAndReportsTheMissingOne)
{
    // The performance was saved as D:\Libs\Songs\demo.xsp and now lies in <dir>\Songs
    // with one instrument beside it; another kept its place relative to the performance.
    ASSERT_TRUE(CreateDirectoryA(dir.File("Songs").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(dir.File("Piano").c_str(), nullptr));
    // This file has the golden id while its record says 0x77, which gives the changed-guid status.
    // The file written next has the 0x55 its record asks for, so that one is found without the
    // flag.
    ASSERT_TRUE(WriteBytesToFile(dir.File("Songs\\moved.vxa"), BuildGoldenInstrumentFile()));
    ASSERT_TRUE(WriteBytesToFile(dir.File("Piano\\grand.vxa"), GoldenWithId55()));
    // The performance file is not written to disk; the loader gets its path, and the records come
    // from the buffer.
    const std::string performance = dir.File("Songs\\demo.xsp");
    // From D:\Libs\Songs the second path is ..\Piano\grand.vxa, which from <dir>\Songs leads to
    // <dir>\Piano\grand.vxa. The first path leads to a folder Other that does not exist, so that
    // file is found by its name beside the performance. The third is in neither place.
    const std::vector<uint8_t> buffer = BuildBuffer({
        {"D:\\Libs\\Other\\moved.vxa", "Moved Keys", 0x77, 0, 0x1, 4},
        {"D:\\Libs\\Piano\\grand.vxa", "Grand", 0x55, -1, 0x2, 0},
        {"D:\\Libs\\Piano\\gone.vxa", "Gone Keys", 0x66, 0, 0x4, 2},
    });
    tPerfConfiguration config{};
    config.ulComponentMasks = 0xFFFFFFFFu;
    loader->Setup(kPerformanceLoad, performance.c_str(), "D:\\Libs\\Songs\\demo.xsp", -1, -1, &config, false,
                  -1);
    ASSERT_EQ(kLoaderOk, loader->ParseStateBuffer(buffer.data(), uint32_t(buffer.size())));

    // Held before the first item, so the handshake can be seen.
    loader->Cancel(kLoadPaused);
    ASSERT_EQ(kLoaderOk, loader->Run(true));
    // Run(true) returns with the load already begun: the client reads as loading and the render is
    // held, although the pause has kept the first item from being downloaded.
    EXPECT_EQ(1, client->IsAudioRunning());
    EXPECT_TRUE(client->IsRenderHeld());
    EXPECT_TRUE(objects->loads.empty());
    // A status of 0 takes the pause away and lets the queue go on.
    loader->Cancel(0);
    WaitForLoadEnd();

    // Asserted first, because a start notice that never came would have position -1 and pass the
    // comparison that follows.
    ASSERT_GE(Position(kNotifyLoadStarted), 0);
    EXPECT_LT(Position(kNotifyLoadStarted), Position(kNotifyLoadEnded));
    EXPECT_EQ(uint32_t(kPerformanceLoad), collector.notices[size_t(Position(kNotifyLoadEnded))].value);
    // A performance load ends without this notice; a state buffer load sends it.
    EXPECT_FALSE(Seen(kNotifyStateLoaded));
    EXPECT_FALSE(client->IsRenderHeld());

    // The items come back in the order of the buffer's records.
    CQueuedInstrument* moved = loader->FirstInstrument();
    CQueuedInstrument* grand = loader->NextInstrument();
    CQueuedInstrument* gone = loader->NextInstrument();
    ASSERT_NE(nullptr, gone);
    EXPECT_EQ(uint32_t(kNotFoundInCM | kFoundInSameFolder | kGuidChangedFromPerformance), moved->GetStatus());
    EXPECT_EQ(dir.File("Songs\\moved.vxa"), moved->Adjusted().szFilePath);
    EXPECT_EQ(0, memcmp(golden::kInstrumentGuid, moved->Adjusted().guid, 16));
    EXPECT_EQ(uint32_t(kNotFoundInCM | kFoundInRelFolder), grand->GetStatus());
    EXPECT_EQ(dir.File("Piano\\grand.vxa"), grand->Adjusted().szFilePath);
    // The record's index was -1. The search settles it to position 0 in the file, and the load
    // call below carries that 0.
    EXPECT_EQ(0, grand->Adjusted().nInstrumentOffset);
    EXPECT_EQ(uint32_t(kCouldNotFind | kNotFoundInCM), gone->GetStatus());
    EXPECT_EQ(uint32_t(kProblemFileNotFound), gone->GetProblems());
    EXPECT_STREQ("", gone->Adjusted().szFilePath);
    EXPECT_EQ(0u, moved->GetProblems());

    // The two found files were loaded, under their ids as found, on their channels.
    ASSERT_EQ(2u, objects->loads.size());
    EXPECT_EQ(dir.File("Songs\\moved.vxa"), objects->loads[0].path);
    EXPECT_EQ(0, objects->loads[0].channel);
    EXPECT_EQ(0, memcmp(golden::kInstrumentGuid, objects->loads[0].id, 16));
    // Channel 1 comes from the record's mask 0x2, whose only set bit is bit 1.
    EXPECT_EQ(1, objects->loads[1].channel);
    EXPECT_EQ(0, objects->loads[1].index);
    // The object is in the list under the file's id, not under the record's 0x77, so the state
    // reaches it only if the state pass looks for the adjusted id.
    tFakeInstrument* loadedMoved = objects->Find(golden::kInstrumentGuid);
    ASSERT_NE(nullptr, loadedMoved);
    EXPECT_EQ((std::vector<uint8_t>{0x40, 0x41, 0x42, 0x43}), loadedMoved->appliedState);

    const std::vector<std::string> log = ReadLogEntries(loader->GetLogPath());
    const int download = FindEntry(log, "=        Section: Instrument downloading                 =\r\n");
    ASSERT_GE(download, 0);
    const char* kMovedDownload[] = {
        "Downloading instrument Moved Keys to Port 0\r\n",
        "\t loading to channel 0\r\n",
        "\t Instrument using Bank/Patch 1/5\r\n",
        "\t loading only the instrument at the 0 position in the file. \r\n",
        "\t guid a3a2a1a0-a5a4-a7a6-a8a9aaabacadaeaf\r\n",
        "\r\n",
    };
    // The search starts at the section's own title, so an earlier entry with the same text cannot
    // match. The five entries after it must then follow without a gap.
    const int first = FindEntry(log, kMovedDownload[0], download);
    ASSERT_GE(first, 0);
    for (int n = 1; n < 6; ++n)
        EXPECT_EQ(kMovedDownload[n], log[size_t(first + n)]) << n;
    EXPECT_GE(
        FindEntry(
            log,
            "***WARNING****: We may have have had a guid collision and the dbase changed the guid in the .vxa file.\r\n"),
        0);
    // The status is logged by the names of its flags, here those of the item that was not found.
    EXPECT_GE(FindEntry(log, "\tm_status:         kCouldNotFind kNotFoundInCM \r\n"), 0);
    const int states =
        FindEntry(log, "\r\n ============== Applying states to instruments ...\r\n\r\n", first);
    ASSERT_GT(states, first);
    // One entry for each item, in queue order. The first had 4 bytes of state to restore, the
    // second had none and keeps what its file holds, and the third was not loaded, so there is no
    // object to give a state to.
    EXPECT_EQ("\tInstrument Moved Keys, state properly restored with = 4 bytes\r\n", log[size_t(states + 1)]);
    EXPECT_EQ("\tInstrument Grand, using default articulation saved in vxa file.\r\n",
              log[size_t(states + 2)]);
    EXPECT_EQ("\t*Instrument Gone Keys COULDN'T find instrument in loaded list.\r\n",
              log[size_t(states + 3)]);
    const int report =
        FindEntry(log, "=        Section: Final status report                     =\r\n", states);
    ASSERT_GT(report, states);
    // After the title come the closing banner, the heading and one problem. The two items that
    // were found add nothing, since a changed guid is a status and not a problem.
    EXPECT_EQ(kBanner, log[size_t(report + 1)]);
    EXPECT_EQ("*** Loader Finished with the following errors.\r\n", log[size_t(report + 2)]);
    EXPECT_EQ("\t Gone Keys\r\nProblem: The instrument's file could not be found on your system. "
              "The instrument may have been moved or deleted from the hard drive.  \r\n\r\n",
              log[size_t(report + 3)]);
    // The report ends the log: title, banner, heading and one problem make four entries, and
    // nothing may follow them.
    EXPECT_EQ(size_t(report + 4), log.size());
}

TEST_F(CLoaderRunTest, AnInstrumentMovedInsideTheContentFolderIsFoundThroughItsIndex)
{
    // The library moved from D:\Old Library to <dir>\Content; its index lies in the
    // installation folder <dir>\Install.
    for (const char* folder : {"Content", "Content\\Strings", "Install", "Songs"})
        ASSERT_TRUE(CreateDirectoryA(dir.File(folder).c_str(), nullptr)) << folder;
    ASSERT_TRUE(WriteBytesToFile(dir.File("Content\\Strings\\Violin.vxa"), BuildGoldenInstrumentFile()));
    // An unindented line names a group; an indented one gives a title and, after the bar, a path
    // relative to the content folder.
    const std::string index = "Strings\n    Violins|Strings\\Violin.vxa\n    Violas|Strings\\Viola.vxa\n";
    ASSERT_TRUE(
        WriteBytesToFile(dir.File("Install\\Main.vxk"), std::vector<uint8_t>(index.begin(), index.end())));
    ASSERT_TRUE(WriteSettingString(SettingId::VxaDir21, dir.File("Content").c_str()));
    ASSERT_TRUE(WriteSettingString(SettingId::InstallDirectory18, dir.File("Install").c_str()));
    CClientObjects* clientObjects = MakeClientObjects(client);
    // The lookup goes through the real client objects, while loads still go to the fake and are
    // recorded there.
    objects->content = clientObjects;

    // An id byte of 0 gives the first record the golden id, the same as its file has, so no
    // changed-guid flag is expected. Viola.vxa is named in the index but not written.
    const std::vector<uint8_t> buffer = BuildBuffer({
        {"D:\\Old Library\\Strings\\Violin.vxa", "Violins", 0, 0, 0x1, 0},
        {"D:\\Old Library\\Strings\\Viola.vxa", "Violas", 0x66, 0, 0x2, 0},
    });
    loader->Setup(kPerformanceLoad, dir.File("Songs\\demo.xsp").c_str(), "D:\\Songs\\demo.xsp", -1, -1,
                  nullptr, false, -1);
    ASSERT_EQ(kLoaderOk, loader->ParseStateBuffer(buffer.data(), uint32_t(buffer.size())));
    ASSERT_EQ(kLoaderOk, loader->Run(true));
    WaitForLoadEnd();

    const std::string violin = dir.File("Content\\Strings\\Violin.vxa");
    CQueuedInstrument* moved = loader->FirstInstrument();
    CQueuedInstrument* gone = loader->NextInstrument();
    ASSERT_NE(nullptr, gone);
    EXPECT_EQ(uint32_t(kFoundInCM | kFoundOrigPath), moved->GetStatus());
    EXPECT_EQ(violin, moved->Adjusted().szFilePath);
    EXPECT_EQ(0u, moved->GetProblems());
    // Listed in the index, but its file is not installed: nothing resolves it.
    EXPECT_EQ(uint32_t(kCouldNotFind | kNotFoundInCM), gone->GetStatus());
    EXPECT_EQ(uint32_t(kProblemFileNotFound), gone->GetProblems());
    ASSERT_EQ(1u, objects->loads.size());
    EXPECT_EQ(violin, objects->loads[0].path);
    EXPECT_EQ(0, objects->loads[0].channel);
    // The fake does not own `content`, and the run resolves paths through it on the loader's
    // thread, so it may go only after the run has ended.
    delete clientObjects;
}

// A port that refuses every file with the reader's error word, as the engine refuses a
// file that is no instrument.
class CRefusingObjects : public CFakeClientObjects
{
public:
    bool LoadOrAssign(int port, const char* path, uint32_t bank, int channel, int32_t index, uint32_t patch,
                      int32_t stackPos, const uint8_t id[16]) override
    {
        // The base class still records the call, and the result word is set before returning, so
        // the loader finds it when it asks the port.
        CFakeClientObjects::LoadOrAssign(port, path, bank, channel, index, patch, stackPos, id);
        lastResult[port] = 0x1001;
        return false;
    }
};

TEST_F(CLoaderRunTest, AFileTheEngineRefusesIsMarkedWithItsResult)
{
    auto* refusing = new CRefusingObjects;
    delete loader;
    loader = new CXSLoader(client, refusing);
    objects = refusing;
    const std::string file = dir.File("notes.vxa");
    // The file has to exist, or the search would mark it as not found before the port could refuse
    // it.
    ASSERT_TRUE(WriteBytesToFile(file, {'t', 'e', 'x', 't'}));
    loader->Setup(kInstrumentLoad, file.c_str(), nullptr, 0, 3, nullptr, false, -1);
    ASSERT_TRUE(loader->QueueInstrument({file.c_str(), 0, 3, -1, -1, 0, 0xFFFFFFFFu, 0}));
    ASSERT_EQ(kLoaderOk, loader->Run(true));
    WaitForLoadEnd();

    CQueuedInstrument* item = loader->FirstInstrument();
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(uint32_t(kProblemNotLoaded), item->GetProblems());
    // The port's result is kept with the item as it came; the log prints the same word in decimal,
    // 0x1001 being 4097.
    EXPECT_EQ(0x1001u, item->GetLoadResult());
    char text[200];
    item->FormatProblems(text, sizeof(text));
    EXPECT_STREQ("The instrument's file could not be loaded: it is not an instrument file, or it is damaged.",
                 text);
    const std::vector<std::string> log = ReadLogEntries(loader->GetLogPath());
    EXPECT_GE(FindEntry(log, "****ERROR***** The instrument could not be loaded (error 4097)\r\n\r\n"), 0);
}

// Cancel reaches the file being read, not only the files after it: a file whose waves
// are read slowly (a test pause before each) is given up at its next wave, leaves
// nothing loaded, and is not told as a file that could not be loaded.
TEST_F(CLoaderRunTest, CancelStopsTheFileBeingRead)
{
    // One region for each key from 20 to 59 gives 40 waves. With a pause of 50 ms before each,
    // reading them all takes at least two seconds, which leaves time to cancel in the middle.
    constexpr LONG kWaves = 40;
    CTestInstrument plan;
    for (int key = 20; key < 20 + kWaves; ++key)
        plan.Region(key, key).Ramp(441);
    const std::vector<uint8_t> bytes = plan.Build();
    ASSERT_FALSE(bytes.empty()) << plan.LastError();
    const std::string file = dir.File("Slow.vxa");
    ASSERT_TRUE(WriteBytesToFile(file, bytes));
    delete loader;
    // The real client objects are needed here, so that the engine reads the file. The fake takes
    // no part, and `objects` is cleared so that it cannot be used by mistake.
    loader = new CXSLoader(client, MakeClientObjects(client));
    objects = nullptr;
    loader->Setup(kInstrumentLoad, file.c_str(), nullptr, 0, 3, nullptr, false, -1);
    ASSERT_TRUE(loader->QueueInstrument({file.c_str(), 0, 3, -1, -1, 0, 0xFFFFFFFFu, 0}));

    CFileHandler::SetWaveReadDelayForTesting(50);
    // The counter is a running total shared by all loads, so the test works with differences from
    // this value.
    const LONG before = CFileHandler::WavesReadForTesting();
    ASSERT_EQ(kLoaderOk, loader->Run(true));
    // The loader's notifications are sent to this thread's windows: they are served
    // while the test waits for the reader to reach the file's waves.
    for (int waited = 0; waited < 2000 && CFileHandler::WavesReadForTesting() - before < 3; ++waited) {
        collector.Pump();
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        // 2000 rounds of 5 ms end the wait after about ten seconds; the check on `atCancel` below
        // then tells that the waves were not reached.
        Sleep(5);
    }
    loader->Cancel(kLoadStop);
    // Read after Cancel, so a wave counted before this line belongs to `atCancel`, and at most one
    // more may be added by the read already under way.
    const LONG atCancel = CFileHandler::WavesReadForTesting();
    WaitForLoadEnd();
    // The delay applies to every later load too, so it is taken away before the checks, one of
    // which can leave the test early.
    CFileHandler::SetWaveReadDelayForTesting(0);

    EXPECT_GE(atCancel - before, 3) << "the load never reached the file's waves";
    // The wave whose read had begun when Cancel came may finish; no other.
    EXPECT_LE(CFileHandler::WavesReadForTesting() - atCancel, 1);
    EXPECT_EQ(nullptr, e->pFirstInstrument) << "a part of the cancelled file stayed loaded";
    CQueuedInstrument* item = loader->FirstInstrument();
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(0u, item->GetProblems());
    EXPECT_FALSE(item->WasTried()) << "a file given up is told as cancelled";

    // The next load reads its file whole.
    delete loader;
    loader = new CXSLoader(client, MakeClientObjects(client));
    // Without this, WaitForLoadEnd would find the first load's ended notice and return before the
    // second load was done.
    collector.notices.clear();
    loader->Setup(kInstrumentLoad, file.c_str(), nullptr, 0, 3, nullptr, false, -1);
    ASSERT_TRUE(loader->QueueInstrument({file.c_str(), 0, 3, -1, -1, 0, 0xFFFFFFFFu, 0}));
    ASSERT_EQ(kLoaderOk, loader->Run(true));
    WaitForLoadEnd();
    EXPECT_NE(nullptr, e->pFirstInstrument);
    EXPECT_EQ(0u, loader->FirstInstrument()->GetProblems());
}

// Holds a run of two items before the first and then stops it. Nothing may be downloaded and the
// state pass must be left out, yet the notices and the final report still come.
TEST_F(CLoaderRunTest, StopAfterPauseSkipsDownloadsAndStatePasses)
{
    const std::string file = dir.File("keys.vxa");
    ASSERT_TRUE(WriteBytesToFile(file, BuildGoldenInstrumentFile()));
    loader->Setup(kStateBufferLoad, nullptr, nullptr, -1, -1, nullptr, false, -1);
    ASSERT_TRUE(loader->QueueInstrument({file.c_str(), 0, 0, 0, -1, 1, 5, 0}));
    ASSERT_TRUE(loader->QueueInstrument({file.c_str(), 1, 0, 0, -1, 1, 5, 0}));
    // Set before Run, so the loader's thread cannot get to the first item before the stop arrives.
    loader->Cancel(kLoadPaused);
    ASSERT_EQ(kLoaderOk, loader->Run(true));
    loader->Cancel(kLoadStop);
    WaitForLoadEnd();

    EXPECT_TRUE(objects->loads.empty());
    EXPECT_TRUE(Seen(kNotifyStateLoaded));
    EXPECT_LT(Position(kNotifyLoadEnded), Position(kNotifyStateLoaded));
    const std::vector<std::string> log = ReadLogEntries(loader->GetLogPath());
    EXPECT_LT(FindEntry(log, "\r\n ============== Applying states to instruments ...\r\n\r\n"), 0);
    // Items skipped by a stop have no problems, so the report calls the run successful.
    EXPECT_GE(FindEntry(log, "*** Loader Finished successfully.\r\n"), 0);
    // Once the run is over, no item is the current one.
    EXPECT_EQ(-1, loader->GetCurrentIndex());
}

// Pauses the run again after every download, so that a test steps through the queue.
class CPausingObjects : public CFakeClientObjects
{
public:
    bool LoadOrAssign(int port, const char* path, uint32_t bank, int channel, int32_t index, uint32_t patch,
                      int32_t stackPos, const uint8_t id[16]) override
    {
        const bool loaded =
            CFakeClientObjects::LoadOrAssign(port, path, bank, channel, index, patch, stackPos, id);
        // Called on the loader's thread from inside the download, so the pause is in place before
        // the run turns to the next item.
        loader->Cancel(kLoadPaused);
        return loaded;
    }
    // Set after construction, since the loader needs this object to be made first. LoadOrAssign
    // uses it without a check, so it must be set before a run starts.
    CXSLoader* loader = nullptr;
};

TEST_F(CLoaderRunTest, ProgressFromAnotherThreadNamesEachItemAsTheRunReachesIt)
{
    delete loader;
    auto* pausing = new CPausingObjects;
    loader = new CXSLoader(client, pausing);
    pausing->loader = loader;
    const std::string first = dir.File("first.vxa"), second = dir.File("second.vxa");
    ASSERT_TRUE(WriteBytesToFile(first, BuildGoldenInstrumentFile()));
    ASSERT_TRUE(WriteBytesToFile(second, BuildGoldenInstrumentFile()));
    loader->Setup(kStateBufferLoad, nullptr, nullptr, -1, -1, nullptr, false, -1);
    ASSERT_TRUE(loader->QueueInstrument({first.c_str(), 0, 0, 0, -1, 1, 5, 0}));
    ASSERT_TRUE(loader->QueueInstrument({second.c_str(), 1, 0, 0, -1, 1, 5, 0}));

    // A progress window's poller asks all the time, from start to after the queue is gone.
    std::atomic<bool> polling{true};
    std::atomic<int32_t> reported{-1};
    std::atomic<int> polls{0};
    // Only the poller touches this until it is joined, so it needs no lock; what both threads read
    // while it runs is atomic.
    std::vector<std::pair<int32_t, std::string>> seen;
    std::thread poller([&] {
        int32_t last = -1;
        uint32_t progress = 0;
        while (polling) {
            char path[MAX_PATH] = "";
            // `last` goes in as the item already known and comes back as the current one, so each
            // item is noted once, at the first poll that sees it.
            const int32_t before = last;
            loader->GetProgress(path, &last, &progress);
            if (last != before) {
                seen.emplace_back(last, path);
                // Set after the entry is stored, so the item is in `seen` by the time the test
                // acts on its index.
                reported = last;
            }
            ++polls;
        }
    });
    // The loader thread sends its notices to this thread's window: they are taken while
    // the test waits.
    auto waitForReport = [&](int32_t index) {
        // Gives up after 20000 rounds and returns false instead of hanging, so the test still gets
        // to the join.
        for (int n = 0; n < 20000 && reported != index; ++n) {
            collector.Pump();
            Sleep(1);
        }
        return reported == index;
    };

    loader->Cancel(kLoadPaused);
    // EXPECT and not ASSERT while the poller runs: an ASSERT would return from the test, and
    // destroying a thread that was not joined ends the whole program.
    EXPECT_EQ(kLoaderOk, loader->Run(true));
    // An item is reported when the run reaches it, so index 0 shows while the run is still paused
    // ahead of its download.
    EXPECT_TRUE(waitForReport(0));
    loader->Cancel(0); // the first downloads, and the run pauses on the second
    EXPECT_TRUE(waitForReport(1));
    // The run is paused on the second item, so that one was reported but is not downloaded; this
    // is why two entries and one load are expected.
    loader->Cancel(kLoadStop);
    WaitForLoadEnd();
    // The queue goes while the poller still asks.
    loader->Setup(kStateBufferLoad, nullptr, nullptr, -1, -1, nullptr, false, -1);
    // Counted from after Setup has emptied the queue: 100 more polls make sure that the poller has
    // asked without a queue. An answer that changed `last` then would add a third entry to `seen`.
    const int after = polls;
    for (int n = 0; n < 20000 && polls < after + 100; ++n) {
        collector.Pump();
        Sleep(1);
    }
    polling = false;
    poller.join();

    const std::vector<std::pair<int32_t, std::string>> expected = {{0, first}, {1, second}};
    EXPECT_EQ(expected, seen);
    ASSERT_EQ(1u, pausing->loads.size());
    EXPECT_EQ(first, pausing->loads[0].path);
}

TEST_F(CLoaderRunTest, LoaderGoingAwayEndsItsRunFirst)
{
    const std::string file = dir.File("keys.vxa");
    ASSERT_TRUE(WriteBytesToFile(file, BuildGoldenInstrumentFile()));
    loader->Setup(kInstrumentLoad, file.c_str(), nullptr, 0, 0, nullptr, false, -1);
    ASSERT_TRUE(loader->QueueInstrument({file.c_str(), 0, 0, 0, -1, 1, 5, 0}));
    loader->Cancel(kLoadPaused);
    ASSERT_EQ(kLoaderOk, loader->Run(true));
    // The run is still paused with its item waiting. The destructor has to end it and let the
    // render go before it returns, as the next checks read the client at once.
    delete loader;
    loader = nullptr;
    EXPECT_EQ(0, client->IsAudioRunning());
    EXPECT_FALSE(client->IsRenderHeld());
    collector.Pump();
    EXPECT_TRUE(Seen(kNotifyLoadEnded));
}

TEST_F(CLoaderRunTest, InlineRunResetsOthersAndReportsMissingEffects)
{
    const std::string file = dir.File("keys.vxa");
    ASSERT_TRUE(WriteBytesToFile(file, BuildGoldenInstrumentFile()));
    // Added with id byte 0 and then given the golden id, the same as the queued file has. The
    // reset unloads the two other objects, of both types, and leaves this one.
    tFakeInstrument* kept = objects->Add(2, "Kept", file.c_str(), 0, 0x1, {});
    memcpy(kept->facts.guid, golden::kInstrumentGuid, 16);
    // SetState reports 0 bytes taken, which matches the empty state, so no problem arises from it.
    kept->consumes = 0;
    objects->Add(2, "Other", "C:\\other.vxa", 0x99, 0x2, {});
    objects->Add(3, "Stack", "", 0x98, 0x4, {});
    // Port 2 is the one loaded to. LoadOrAssign still returns true there, so the item counts as
    // loaded and the effect is its only problem.
    objects->lastResult[2] = 25;

    // The reset comes from the force argument; a load of this type does not reset without it.
    loader->Setup(kInstrumentLoad, file.c_str(), nullptr, 2, 4, nullptr, true, -1);
    ASSERT_TRUE(loader->QueueInstrument({file.c_str(), 2, 4, 0, -1, 1, 5, 0}));
    ASSERT_EQ(kLoaderOk, loader->Run(false));
    collector.Pump();

    EXPECT_EQ((std::vector<std::string>{"Other", "Stack"}), objects->unloaded);
    // The load is asked for although an object with this id is already in the list.
    ASSERT_EQ(1u, objects->loads.size());
    EXPECT_EQ(2, objects->loads[0].port);
    EXPECT_EQ(4, objects->loads[0].channel);
    CQueuedInstrument* item = loader->FirstInstrument();
    EXPECT_EQ(uint32_t(kProblemEffectMissing), item->GetProblems());
    EXPECT_TRUE(Seen(kNotifyLoadStarted));
    EXPECT_TRUE(Seen(kNotifyLoadEnded));
    EXPECT_EQ(0, client->IsAudioRunning());

    const std::vector<std::string> log = ReadLogEntries(loader->GetLogPath());
    EXPECT_GE(FindEntry(log, "****ERROR*****: FX is missing from the system, probably VexaPulse\r\n\r\n"), 0);
    // The loaded instrument took none of its (empty) state: nothing to report there.
    EXPECT_GE(FindEntry(log, "\tInstrument Golden Keys, using default articulation saved in vxa file.\r\n"),
              0);
}

TEST_F(CLoaderRunTest, StateNotTakenWholeIsAProblem)
{
    const std::string file = dir.File("keys.vxa");
    ASSERT_TRUE(WriteBytesToFile(file, BuildGoldenInstrumentFile()));
    const std::vector<uint8_t> buffer = BuildBuffer({{file.c_str(), "Keys", 0, 0, 0x1, 6}});
    loader->Setup(kStateBufferLoad, nullptr, nullptr, -1, -1, nullptr, false, -1);
    ASSERT_EQ(kLoaderOk, loader->ParseStateBuffer(buffer.data(), uint32_t(buffer.size())));
    // Has the id the record asks for, so the load adds no second object and the state goes to this
    // one. Its own state is 8 bytes long, the buffer brings 6 and `consumes` takes 2, and 2 of 6
    // is what makes the problem. The log line names the 6 and the 8.
    tFakeInstrument* loaded = objects->Add(2, "Keys", file.c_str(), 0, 0x1, std::vector<uint8_t>(8));
    memcpy(loaded->facts.guid, golden::kInstrumentGuid, 16);
    loaded->consumes = 2;
    ASSERT_EQ(kLoaderOk, loader->Run(false));

    EXPECT_EQ(uint32_t(kProblemStateNotRestored), loader->FirstInstrument()->GetProblems());
    const std::vector<std::string> log = ReadLogEntries(loader->GetLogPath());
    EXPECT_GE(
        FindEntry(
            log,
            "****ERROR***** Instrument Keys, state NOT properly restored with = 6 bytes, expecting = 8 bytes\r\n"),
        0);
}

class CLoaderLogTest : public CLoaderFolderTest
{};

TEST_F(CLoaderLogTest, LogHoldsOnlyTheLatestLoadsSetupAndParse)
{
    CXSLoader loader(nullptr, new CFakeClientObjects);
    // Here only to leave lines in the log; the next Setup has to start the log anew, or the
    // comparison below fails on its first entries.
    loader.Setup(kInstrumentLoad, "C:\\first.vxa", nullptr, 0, 0, nullptr, false, -1);
    tPerfConfiguration config{};
    config.ulSize = 136;
    config.bUseAsDefault = 1;
    config.ulComponentMasks = 0xFFFFFFFFu;
    config.ulComponentConfig[0] = 1;
    config.ulComponentConfig[1] = 2;
    // 0x1F shows the number base: the log prints the component registers and the masks in hex, but
    // `ulSize` in decimal.
    config.ulComponentConfig[2] = 0x1F;
    config.ulComponentConfig[3] = 4;
    loader.Setup(kStateBufferLoad, nullptr, nullptr, -1, -1, &config, true, -1);
    // A header without records is a whole buffer: no elements and a total size of 24.
    std::vector<uint8_t> header(24, 0);
    PutDword(header, 0, 0x305);
    PutDword(header, 12, 24);
    PutDword(header, 20, 16);
    ASSERT_EQ(kLoaderOk, loader.ParseStateBuffer(header.data(), 24));

    // The whole log is compared entry by entry, so a line added to Setup or to the parser has to
    // be added here. The version 0x305 reads v3.5, its high byte being 3 and its low byte 5.
    const std::vector<std::string> expected = {
        kBanner,
        "=         Section: Loader initialization                 =\r\n",
        kBanner,
        "File to load:\r\n  \r\n",
        "Obk Dbase is NOT active. Running in plugin mode.\r\n",
        "'bXSI' flag                   :FALSE \r\n",
        "type                          kStateBufferLoad \r\n",
        "'bForceResetBeforeLoad' flag : TRUE \r\n",
        "GetResetBeforeLoadFlag()     : TRUE \r\n",
        "target port                  : -1 \r\n",
        "target channel               : -1 \r\n",
        "Adjusting to drop target     : FALSE \r\n",
        "Performance configuration structure -\r\n",
        "\tulSize:           136\r\n",
        "\tbUseAsDefault:    TRUE\r\n",
        "\tulComponentMasks: ffffffff\r\n",
        "\tulComponentConfig registers\r\n",
        "\t\tkInstrumentComponent        :1\r\n",
        "\t\tkMidiChannelsPortsComponent :2\r\n",
        "\t\tkMixerComponent             :1f\r\n",
        "\t\tkVexaFrameWork              :4\r\n",
        kBanner,
        "=        Section: File/Stream parsing                    =\r\n",
        kBanner,
        "Version: v3.5\r\n",
        "Peformance header\r\n",
        "\tdwVer            : 305\r\n",
        "\tdwElements       : 0\r\n",
        "\tdwStackedElements: 0\r\n",
        "\tdwSize           : 24\r\n",
        "\tdwBasePort       : 0\r\n",
        "\tdwBaseChan       : 16\r\n",
    };
    EXPECT_EQ(expected, Log());
    EXPECT_EQ(LogPath(), loader.GetLogPath());
}

TEST_F(CLoaderLogTest, LongNamesAreCutNotOverrun)
{
    CXSLoader loader(nullptr, new CFakeClientObjects);
    const std::string name(300, 'n');
    LoaderLogPrintf(loader.GetLog(), "\t*Instrument %s COULDN'T find instrument in loaded list.\r\n",
                    name.c_str());
    const std::vector<std::string> log = Log();
    ASSERT_FALSE(log.empty());
    // An entry holds at most 259 characters. The text before the name takes 13, so 246 of the 300
    // letters remain, and the rest of the line is lost together with its line end.
    EXPECT_EQ(std::string("\t*Instrument ") + std::string(259 - 13, 'n'), log.back());
}

// Force resets whatever the type. Without it an instrument load does not reset, while a
// performance load does, unless the mask is just the instrument component and that component's
// configuration is 0.
TEST(ResetBeforeLoad, FollowsTypeMasksAndConfiguration)
{
    struct
    {
        int32_t type;
        uint32_t masks;
        uint32_t config0;
        bool force;
        bool reset;
    } cases[] = {
        {kInstrumentLoad, 0xFFFFFFFFu, 0, false, false},
        {kInstrumentLoad, 0, 0, true, true},
        {kPerformanceLoad, 0xFFFFFFFFu, 0, false, true},
        {kPerformanceLoad, 0x2, 0, false, true}, // instruments not among the components
        {kPerformanceLoad, 0x1, 0, false, false},
        {kPerformanceLoad, 0x1, 0x1, false, true},
    };
    for (const auto& c : cases) {
        // A new loader for each case, so no flag is carried over from the one before.
        CXSLoader loader(nullptr, new CFakeClientObjects);
        tPerfConfiguration config{};
        config.ulComponentMasks = c.masks;
        config.ulComponentConfig[0] = c.config0;
        loader.Setup(c.type, nullptr, nullptr, 0, 0, &config, c.force, -1);
        EXPECT_EQ(c.reset, loader.GetResetBeforeLoadFlag()) << c.type << " " << c.masks;
    }
}

} // namespace
