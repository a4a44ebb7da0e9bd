/*
 * Loads instrument files into an engine block and checks the records, sample heads and memory
 * count that result. The files are golden ones or are built from a tTestFile plan that a test
 * alters. Load sends the open command and returns the reader's error; tests then go from the
 * instrument list through key regions, slots and dimension regions to the wave records. Loaded
 * instruments share pool files and handles through the engine block, so dwMemUsed is compared with
 * a value taken before the load, and deleting the file shows whether a handle is still open. A
 * refused file must leave the block as it was. The last test gives the same bytes to the model
 * reader as well.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "instfile/InstrFile.h"
#include "tests/engine/core/EngineBlockFixture.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestFiles.h"

namespace {

class CPlaybackReaderTest : public CEngineBlockTest
{
protected:
    // Command 0x8005 on the file; returns the reader's error.
    uint32_t Load(const std::string& path, int index = -1, uint8_t patch = 255, uint8_t bank = 0)
    {
        // The high word says that the command ran and the low word carries the reader's error. A
        // refused file also counts as a finished command, so the check below holds for failed
        // loads too.
        const uint32_t result = OpenInstrument(path, index, patch, bank);
        EXPECT_EQ(kCommandDone, result & 0xFFFF0000u);
        return result & 0xFFFF;
    }

    // Follows the engine's list in its own order, where a later load comes after an earlier one.
    // The result is a snapshot of plain pointers: after an unload, the entries of the instruments
    // removed must not be used.
    std::vector<tInstrumentRecord*> Instruments() const
    {
        std::vector<tInstrumentRecord*> list;
        for (auto* r = static_cast<tInstrumentRecord*>(e->pFirstInstrument); r; r = r->pNext)
            list.push_back(r);
        return list;
    }
};

int16_t HeadSample(const tWaveRecord* w, const uint8_t* head, uint32_t i)
{
    // Copied because the head is a byte pointer. The index counts 16-bit samples, so sample i
    // starts at byte 2 * i; 24-bit waves have 4-byte heads and cannot be read this way.
    int16_t v;
    memcpy(&v, head + i * 2, 2);
    (void)w;
    return v;
}

} // namespace

TEST(HeadBytes, FollowTheGuardRuleOfEachFormat)
{
    // The limit for one channel's head. A wave up to 1152 bytes longer (1024 in format 2) is still
    // kept whole and gets a guard of that same size behind it; one byte more and the head is just
    // the limit. The current format first rounds up to 16 bytes, so 1000 becomes 1008 + 1152 =
    // 2160, while format 2 gives 1000 + 1024 = 2024.
    const uint32_t H = 0x8000;
    struct
    {
        uint32_t a;
        bool format2;
        uint32_t head;
    } cases[] = {
        {1000, false, 1008 + 1152}, {1008, false, 1008 + 1152}, {H + 1152, false, H + 1152 + 1152},
        {H + 1153, false, H},       {1000, true, 1000 + 1024},  {H + 1024, true, H + 2048},
        {H + 1025, true, H},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.head, HeadBytesPerChannel(c.a, H, c.format2)) << c.a << " " << c.format2;
}

TEST_F(CPlaybackReaderTest, GoldenFilesLoadIntoRecordsWithExactHeads)
{
    struct
    {
        std::vector<uint8_t> bytes;
        bool current;
        // Head sizes are for one channel, guard included: 2000 bytes of mono samples, and 1200
        // bytes on each side of the stereo wave.
        uint32_t monoHead, stereoHead, total;
    } cases[] = {
        {BuildGoldenInstrumentFile(), true, 2000 + 1152, 1200 + 1152, golden::kEinfTotalBytes},
        // Playback counts the format-2 records at their memory sizes (324 and 192).
        {BuildGoldenInstrumentFileV2(), false, 2000 + 1024, 1200 + 1024, golden::kEinfTotalBytesV2 + 48 + 32},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.current ? "current format" : "format 2");
        const std::string path = Write("Golden.vxi", c.bytes);
        // Taken inside the loop, so that it also shows whether the previous file gave back all it
        // took.
        const uint32_t before = e->dwMemUsed;
        ASSERT_EQ(0u, Load(path));
        EXPECT_EQ(0u, e->dwLastError);
        auto list = Instruments();
        ASSERT_EQ(1u, list.size());
        tInstrumentRecord* loaded = list[0];
        // The id handed back is the low 32 bits of the record's kernel-side address.
        EXPECT_EQ(uint32_t(uintptr_t(loaded->pSelfK)), Req().dwLoadedIds[0]);
        // The stream buffers for the current voice count are charged on top of what the file
        // itself needs. The unload at the end has to give back both.
        EXPECT_EQ(before + c.total + CMemMgr::StreamBufferBytesFor(e, e->wVoiceCount), e->dwMemUsed);
        EXPECT_STREQ(golden::kInstrumentName, loaded->szName);
        EXPECT_EQ(0, memcmp(golden::kInstrumentGuid, loaded->bId, 16));
        EXPECT_EQ(golden::kBank, loaded->dwBank & 0x7FFFFFFF);
        EXPECT_EQ(golden::kProgram, loaded->dwProgram);
        EXPECT_EQ(2, loaded->Params[8]); // pitch-bend range
        EXPECT_EQ(c.current, (loaded->wFlags & kInstrCurrentFormat) != 0);
        EXPECT_TRUE(loaded->wFlags & kInstrStereoDim);
        EXPECT_TRUE(loaded->wFlags & kInstrHas16Bit);
        EXPECT_FALSE(loaded->wFlags & kInstrLoading);
        // Four slots point at waves in this instrument, but the count is 2, the number of
        // different waves.
        EXPECT_EQ(2u, loaded->dwWaveUses);

        // The table has one entry for each key, so every key of a range holds the same region
        // pointer. The split lies between 59 and 60.
        tRegionRecord* low = loaded->pKeyRegions[0];
        tRegionRecord* high = loaded->pKeyRegions[60];
        ASSERT_TRUE(low && high);
        EXPECT_EQ(low, loaded->pKeyRegions[59]);
        EXPECT_EQ(high, loaded->pKeyRegions[127]);
        EXPECT_NE(low, high);
        EXPECT_EQ(2u, low->dwDimRegionCount);
        EXPECT_EQ(130, low->Dims[0].bType);
        EXPECT_EQ(1, low->Dims[0].bBits);
        EXPECT_EQ(128, high->Dims[0].bType);

        // Region 0: both dimension regions loop inside the head of wave 0.
        tWaveRecord* mono = low->Slots[0].pUser->pWave;
        ASSERT_NE(nullptr, mono);
        // Both slots use the one wave record, so the samples are in memory only once.
        EXPECT_EQ(mono, low->Slots[1].pUser->pWave);
        for (int i = 0; i < 2; ++i) {
            tDimRegionRecord* d = low->Slots[i].pUser;
            // Compared for equality, so that any further flag, such as the one for a missing wave,
            // fails as well.
            EXPECT_EQ(kDimHasLoop | kDimLoopInHead, d->wFlags);
            EXPECT_EQ(44100u, d->pParams->dwSampleRate);
            ASSERT_EQ(1u, d->pParams->dwLoopCount);
            EXPECT_EQ(golden::kMonoLoopStart, d->pParams->pLoops[0].dwStart);
            EXPECT_EQ(golden::kMonoLoopLength, d->pParams->pLoops[0].dwLength);
            EXPECT_EQ(0, d->wKeyLow);
            EXPECT_EQ(59, d->wKeyHigh);
        }
        EXPECT_EQ(kWaveInHead, mono->wFlags);
        EXPECT_EQ(c.monoHead, mono->dwHeadBytes);
        // The sample, then the loop's first 256 samples after its end, then silence.
        const uint32_t loopEnd = golden::kMonoLoopStart + golden::kMonoLoopLength;
        // Two bytes to a sample: the current format gives (2000 + 1152) / 2 = 1576 samples to
        // check, and format 2 gives 1512.
        for (uint32_t i = 0; i < c.monoHead / 2; ++i) {
            int16_t expected = 0;
            if (i < loopEnd)
                expected = golden::MonoSample(i);
            else if (i < loopEnd + 256)
                expected = golden::MonoSample(golden::kMonoLoopStart + i - loopEnd);
            ASSERT_EQ(expected, HeadSample(mono, mono->pHeadLeft, i)) << i;
        }

        tWaveRecord* stereo = high->Slots[1].pUser->pWave;
        ASSERT_NE(nullptr, stereo);
        EXPECT_EQ(stereo, high->Slots[0].pUser->pWave);
        EXPECT_EQ(kWaveStereo | kWaveInHead, stereo->wFlags);
        EXPECT_EQ(c.stereoHead, stereo->dwHeadBytes);
        EXPECT_EQ(0, high->Slots[0].pUser->wFlags);
        // Each channel has a head of its own, so the interleaved frames must come out separated.
        // Beyond the last frame the guard is silence, since this wave has no loop to continue.
        for (uint32_t i = 0; i < c.stereoHead / 2; ++i) {
            const bool in = i < golden::kStereoFrames;
            ASSERT_EQ(in ? golden::StereoSample(i, 0) : 0, HeadSample(stereo, stereo->pHeadLeft, i)) << i;
            ASSERT_EQ(in ? golden::StereoSample(i, 1) : 0, HeadSample(stereo, stereo->pHeadRight, i)) << i;
        }

        // Unloading gives every byte back and closes the file.
        e->dwCommandResult = 0;
        // The result was cleared just before, so a value left over from the load cannot pass for
        // this command's.
        DispatchEngineCommand(e, kCmdCloseInstrument, 0, 0);
        EXPECT_EQ(kCommandDone, e->dwCommandResult);
        EXPECT_TRUE(Instruments().empty());
        EXPECT_EQ(before, e->dwMemUsed);
        CMemMgr mem(e);
        EXPECT_EQ(0u, mem.CountTags(MakeTag("Deck")));
        EXPECT_EQ(0u, mem.CountTags(MakeTag("PTbl")));
        EXPECT_EQ(0u, mem.CountTags(MakeTag("IObj")));
        EXPECT_EQ(nullptr, e->pStreamWork);
        // Windows refuses to delete a file held open without delete sharing, so this shows that
        // the reader closed its handle.
        EXPECT_TRUE(DeleteFileA(path.c_str()));
    }
}

TEST_F(CPlaybackReaderTest, FileInformationMatchesTheStoredRequirements)
{
    struct
    {
        std::vector<uint8_t> bytes;
        int version;
        uint32_t head, total;
    } cases[] = {
        {BuildGoldenInstrumentFile(), 0, golden::kEinfHeadBytes, golden::kEinfTotalBytes},
        {BuildGoldenInstrumentFileV2(), 2, golden::kEinfHeadBytesV2, golden::kEinfTotalBytesV2},
    };
    // The size of a head depends on this limit, so the test sets it instead of relying on the
    // fixture's value.
    e->dwSampleHeadBytes = 0x10000;
    for (auto& c : cases) {
        const std::string path = Write("Info.vxi", c.bytes);
        // The file holds a single instrument, so both indexes must give the same counts; only
        // lIndex differs.
        for (int32_t index : {-1, 0}) {
            tLoadReqRecord rec = {};
            // The record size belongs to the caller. It is set to a recognisable value to show
            // that the reader leaves it alone.
            rec.dwRecordSize = 49;
            // One bit for each wave of the pool: with two waves, both in use, the first byte
            // becomes 0x03.
            uint8_t bitmap[4] = {};
            CFileHandler reader(e);
            ASSERT_TRUE(
                reader.GetInstrumentFileInfo(path.c_str(), &rec, bitmap, sizeof(bitmap), c.version, index));
            EXPECT_EQ(49u, rec.dwRecordSize);
            EXPECT_EQ(golden::kEinfChannels, rec.dwChannels);
            EXPECT_EQ(2u, rec.dwWaves);
            EXPECT_EQ(1u, rec.dwInstruments);
            EXPECT_EQ(2u, rec.dwRegions);
            EXPECT_EQ(4u, rec.dwDimRegions);
            EXPECT_EQ(2u, rec.dwLoops);
            EXPECT_EQ(c.head, rec.dwHeadBytes);
            EXPECT_EQ(c.total, rec.dwTotalBytes);
            EXPECT_EQ(index, rec.lIndex);
            EXPECT_EQ(2u, rec.dwPoolCount);
            EXPECT_EQ(0x03, bitmap[0]);
        }
        EXPECT_TRUE(DeleteFileA(path.c_str()));
    }
    const std::string path = Write("Dlid.vxi", BuildGoldenInstrumentFile());
    uint8_t id[16];
    EXPECT_TRUE(CFileHandler::ReadInstrumentDlid(path.c_str(), id, 0));
    EXPECT_EQ(0, memcmp(golden::kInstrumentGuid, id, 16));
    // Index 1 is one past the only instrument, so there is no id to read.
    EXPECT_FALSE(CFileHandler::ReadInstrumentDlid(path.c_str(), id, 1));
    CFileHandler reader(e);
    // Without a record to fill, the call ends with the not-ready error and not with the one for a
    // missing file.
    EXPECT_FALSE(reader.GetInstrumentFileInfo("x", nullptr, nullptr, 0, 0, -1));
    EXPECT_EQ(kReadErrNotReady, reader.GetError());
}

TEST_F(CPlaybackReaderTest, RequirementsOfTwoWavesAndFourDimensionRegions)
{
    // One instrument, one region of two 1-bit dimensions, two mono waves of 1,000 bytes.
    tTestFile plan;
    plan.waves = {RampWave(500), RampWave(500)};
    plan.instruments[0].regions[0].bits[0] = 1;
    plan.instruments[0].regions[0].bits[1] = 1;
    // Two 1-bit dimensions make 2 * 2 = 4 slots, which take the two waves in turn.
    plan.instruments[0].regions[0].waves = {0, 1, 0, 1};
    const std::string path = WriteTestFiles(dir.Path(), "Req", plan);
    tLoadReqRecord rec = {};
    uint8_t bitmap[1] = {};
    CFileHandler reader(e);
    ASSERT_TRUE(reader.GetInstrumentFileInfo(path.c_str(), &rec, bitmap, 1, 0, -1));
    // 1000 bytes round up to 1008, and the guard makes 2160 for each wave, 4320 for both.
    EXPECT_EQ(2u * (1008 + 1152), rec.dwHeadBytes);
    // The terms are 260 + 4320 + 306 + 2116 + 888 + 18317 = 26207. The total is checked once more
    // as a plain number, so a slip in one term cannot hide in the sum.
    EXPECT_EQ(2u * 130 + 4320 + (2 * 8 + 290) + 2116 + 4 * 222 + 18317, rec.dwTotalBytes);
    EXPECT_EQ(26207u, rec.dwTotalBytes);
    EXPECT_EQ(4u, rec.dwDimRegions);
    EXPECT_EQ(0x03, bitmap[0]);

    const uint32_t before = e->dwMemUsed;
    ASSERT_EQ(0u, Load(path));
    // The load must charge exactly what the count foretold, plus the stream buffers.
    EXPECT_EQ(before + 26207 + CMemMgr::StreamBufferBytesFor(e, e->wVoiceCount), e->dwMemUsed);
}

TEST_F(CPlaybackReaderTest, ASecondLoadSharesRecordsFilesAndWaves)
{
    tTestFile plan;
    plan.waves = {RampWave(300), RampWave(400)};
    plan.instruments.resize(2);
    // An id and a program of its own make this a separate instrument, which also does not compete
    // with the first for a bank and program.
    plan.instruments[1].id[0] = 2;
    plan.instruments[1].program = 1;
    plan.instruments[1].regions[0].waves = {1};
    const std::string path = WriteTestFiles(dir.Path(), "Two", plan);

    ASSERT_EQ(0u, Load(path, 0));
    ASSERT_EQ(1u, Instruments().size());
    tInstrumentRecord* first = Instruments()[0];
    // The pool holds two waves, but the first instrument uses only one of them, and only that one
    // is loaded.
    EXPECT_EQ(1u, static_cast<tWavePoolFile*>(e->pFirstWaveFile)->dwWavesLoaded);

    // Loading it again makes nothing; the second instrument shares pool and handles.
    ASSERT_EQ(0u, Load(path, 0));
    EXPECT_EQ(1u, Instruments().size());
    // No record was made, so no id is handed back.
    EXPECT_EQ(0u, Req().dwLoadedIds[0]);
    ASSERT_EQ(0u, Load(path, 1));
    auto list = Instruments();
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(first->pWaves, list[1]->pWaves);
    EXPECT_EQ(first->pFileTable[0].hFile, list[1]->pFileTable[0].hFile);
    EXPECT_EQ(2u, static_cast<tWavePoolFile*>(e->pFirstWaveFile)->dwWavesLoaded);
    // The pool file counts the instruments using it, not the load commands: three commands, two
    // users.
    EXPECT_EQ(2, static_cast<tWavePoolFile*>(e->pFirstWaveFile)->wUseCount);

    // The file stays open until the last instrument of it goes.
    CFileHandler::UnloadInstrument(e, first->pSelfK);
    // The delete has to fail here, because the second instrument still holds the shared handle.
    // The pointer in first is dead from this point on.
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    EXPECT_NE(nullptr, list[1]->pKeyRegions[0]->Slots[0].pUser->pWave->pHeadLeft);
    CFileHandler::UnloadAll(e, 0);
    EXPECT_TRUE(DeleteFileA(path.c_str()));
}

TEST_F(CPlaybackReaderTest, ATakenBankAndProgramGiveWayToTheLowestFreePair)
{
    tTestFile a;
    a.waves = {RampWave(100)};
    tTestFile b = a;
    // The copy keeps bank and program but gets another id, so it counts as a different instrument
    // that wants the same place.
    b.instruments[0].id[0] = 9;
    ASSERT_EQ(0u, Load(WriteTestFiles(dir.Path(), "A", a)));
    ASSERT_EQ(0u, Load(WriteTestFiles(dir.Path(), "B", b)));
    auto list = Instruments();
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(0u, list[1]->dwBank);
    // Bank 0 with program 0 is taken, so the next free pair is bank 0 with program 1.
    EXPECT_EQ(1u, list[1]->dwProgram);
}

TEST_F(CPlaybackReaderTest, DimensionsLoopsAndMissingWaves)
{
    tTestFile plan;
    // 200,000 bytes of samples, well above the head limit, so that the rest has to be streamed.
    plan.waves = {RampWave(100000)};
    tTestRegion r;
    r.keyHigh = 10;
    // Eight 1-bit dimensions give 2^8 = 256 dimension regions, the most a region may have; nine
    // bits are refused in the test of damaged files.
    for (int i = 0; i < 8; ++i)
        r.bits[i] = 1;
    // An index of 0xFFFFFFFF stands for no wave: slot 0 stays silent and the load still succeeds.
    r.waves = {0xFFFFFFFFu, 0};
    tTestRegion shortLoop;
    // This region and the next cover one key each, which leaves keys such as 11 without a region.
    shortLoop.keyLow = shortLoop.keyHigh = 20;
    shortLoop.loopCount = 1;
    // Both loops begin at sample 50,000 and end inside the wave, at 60,000 and at 90,000. Only
    // their length differs: 10,000 samples earn the short-loop flag, 40,000 do not.
    shortLoop.loopStart = 50000;
    shortLoop.loopLength = 10000;
    tTestRegion longLoop = shortLoop;
    longLoop.keyLow = longLoop.keyHigh = 21;
    longLoop.loopLength = 40000;
    plan.instruments[0].regions = {r, shortLoop, longLoop};
    ASSERT_EQ(0u, Load(WriteTestFiles(dir.Path(), "Dims", plan)));
    tInstrumentRecord* loaded = Instruments()[0];
    tRegionRecord* big = loaded->pKeyRegions[0];
    ASSERT_EQ(256u, big->dwDimRegionCount);
    EXPECT_EQ(kDimNoWave, big->Slots[0].pUser->wFlags);
    EXPECT_EQ(nullptr, big->Slots[0].pUser->pWave);
    EXPECT_NE(nullptr, big->Slots[1].pUser->pWave);
    EXPECT_EQ(nullptr, loaded->pKeyRegions[11]);
    EXPECT_EQ(kDimHasLoop | kDimShortLoop, loaded->pKeyRegions[20]->Slots[0].pUser->wFlags);
    EXPECT_EQ(kDimHasLoop, loaded->pKeyRegions[21]->Slots[0].pUser->wFlags);
    tWaveRecord* w = big->Slots[1].pUser->pWave;
    // A wave too long to be kept whole gets exactly the limit, with no guard added.
    EXPECT_EQ(e->dwSampleHeadBytes, w->dwHeadBytes);
    EXPECT_EQ(0, w->wFlags & kWaveInHead);
    // The stream goes on from the head's end less the overlap.
    EXPECT_EQ(w->dwDataOffset + e->dwSampleHeadBytes - kStreamOverlapBytes, w->dwReadPos);
}

TEST_F(CPlaybackReaderTest, ExtensionFilesAreOpenedFromTheInstrumentsFolder)
{
    tTestFile plan;
    plan.waves = {RampWave(100), RampWave(200), RampWave(300)};
    // File 0 is the instrument file itself and 1 is the first name in the extension list. The
    // loaded file table therefore has three entries for two extensions.
    plan.waves[1].file = 1;
    plan.waves[2].file = 2;
    plan.extensions = {"Ext.vx01", "Ext.vx02"};
    plan.instruments[0].regions[0].bits[0] = 2;
    plan.instruments[0].regions[0].waves = {0, 1, 2, 2};
    ASSERT_EQ(0u, Load(WriteTestFiles(dir.Path(), "Ext", plan)));
    tInstrumentRecord* loaded = Instruments()[0];
    EXPECT_EQ(3, loaded->wFileCount);
    tRegionRecord* r = loaded->pKeyRegions[0];
    for (uint32_t i = 0; i < 3; ++i) {
        tWaveRecord* w = r->Slots[i].pUser->pWave;
        ASSERT_NE(nullptr, w);
        EXPECT_EQ(loaded->pFileTable[i].hFile, w->hFile);
        EXPECT_EQ(int16_t(99), HeadSample(w, w->pHeadLeft, 99));
        // The ramps all start alike, so the length tells the files apart: 200, 400 and 600 bytes.
        EXPECT_EQ((100 + 100 * i) * 2, w->dwDataBytes);
    }
}

// Every damaged or hostile file is refused with nothing left loaded.
TEST_F(CPlaybackReaderTest, HostileFilesAreRefusedAndLeaveNothing)
{
    // Cleared first, so that the check after the loop sees only boxes raised by these loads.
    CMessageBoxRecorder::Reset();
    struct tCase
    {
        const char* name;
        std::function<void(tTestFile&)> change;
        // The error the load must return: 0x1001 for an empty pool, no instruments or a version
        // the reader does not take, and 257 for the other refusals. One case expects 0, to show
        // that a shorter but valid header is still accepted.
        uint32_t error;
    } cases[] = {
        {"extension name leaves the folder", [](tTestFile& f) { f.extensions = {"..\\Evil.vx01"}; }, 257},
        {"extension name with a drive", [](tTestFile& f) { f.extensions = {"C:Evil.vx01"}; }, 257},
        {"extension name without terminator", [](tTestFile& f) { f.extensions = {std::string(144, 'A')}; },
         257},
        {"absent extension file", [](tTestFile& f) { f.extensions = {"Gone.vx01"}; }, 257},
        {"cue names a file that is not there",
         [](tTestFile& f) {
             // The plan has no extension, so file 3 does not exist.
             f.cues = {{3, 0}};
         },
         257},
        {"cue beyond the pool",
         [](tTestFile& f) {
             f.cues = {{0, 100000}};
         },
         257},
        {"cue inside a wave",
         [](tTestFile& f) {
             // Offset 20 lies within the data of the only wave and not at its beginning.
             f.cues = {{0, 20}};
         },
         257},
        {"pool count beyond the table", [](tTestFile& f) { f.poolCount = 0x20000000; }, 257},
        {"empty pool", [](tTestFile& f) { f.poolCount = 0; }, 0x1001},
        {"no instruments", [](tTestFile& f) { f.colh = 0; }, 0x1001},
        {"too many instruments", [](tTestFile& f) { f.colh = 200; }, 257},
        {"fewer instruments than counted", [](tTestFile& f) { f.colh = 2; }, 257},
        {"version 4 word", [](tTestFile& f) { f.version = 4; }, 0x1001},
        {"newer major version", [](tTestFile& f) { f.version = 0x00040000; }, 0x1001},
        {"key above 127", [](tTestFile& f) { f.instruments[0].regions[0].keyHigh = 200; }, 257},
        {"low key above high key",
         [](tTestFile& f) {
             f.instruments[0].regions[0].keyLow = 90;
             f.instruments[0].regions[0].keyHigh = 80;
         },
         257},
        {"wave index beyond the pool", [](tTestFile& f) { f.instruments[0].regions[0].waves = {7}; }, 257},
        {"nine dimension bits",
         [](tTestFile& f) {
             // 4 + 5 = 9 bits would ask for 512 dimension regions, twice what the table holds.
             auto& r = f.instruments[0].regions[0];
             r.bits[0] = 4;
             r.bits[1] = 5;
         },
         257},
        {"link count above the table", [](tTestFile& f) { f.instruments[0].regions[0].linkCount = 257; },
         257},
        {"loop of no samples",
         [](tTestFile& f) {
             auto& r = f.instruments[0].regions[0];
             r.loopCount = 1;
             r.loopLength = 0;
         },
         257},
        {"loop past the sample",
         [](tTestFile& f) {
             // Start and length would each fit in the 100 samples, but 50 + 60 = 110 runs past the
             // end.
             auto& r = f.instruments[0].regions[0];
             r.loopCount = 1;
             r.loopStart = 50;
             r.loopLength = 60;
         },
         257},
        {"more loops than the chunk holds",
         [](tTestFile& f) {
             // Each loop would be valid by its length; it is the count that the chunk's size
             // cannot cover.
             auto& r = f.instruments[0].regions[0];
             r.loopCount = 1000;
             r.loopLength = 10;
         },
         257},
        {"missing insh", [](tTestFile& f) { f.instruments[0].insh = false; }, 257},
        {"missing lart", [](tTestFile& f) { f.instruments[0].lart = false; }, 257},
        {"missing wlnk", [](tTestFile& f) { f.instruments[0].regions[0].wlnk = false; }, 257},
        {"missing einf", [](tTestFile& f) { f.einf = false; }, 257},
        {"three channels", [](tTestFile& f) { f.waves[0].channels = 3; }, 257},
        {"8-bit data", [](tTestFile& f) { f.waves[0].bits = 8; }, 257},
        {"short fmt", [](tTestFile& f) { f.waves[0].fmtBytes = 14; }, 257},
        {"16-byte fmt is read", [](tTestFile& f) { f.waves[0].fmtBytes = 16; }, 0},
        {"data longer than the file", [](tTestFile& f) { f.waves[0].dataSizeExtra = 100000; }, 257},
        {"packed wave with an odd frame",
         [](tTestFile& f) {
             std::vector<uint8_t> lxav(88, 0);
             lxav[0] = 1;
             lxav[8] = 3;
             lxav[12] = 10;
             f.waves[0].lxav = lxav;
         },
         257},
        {"packed wave with an unknown fill shift",
         [](tTestFile& f) {
             // The frame size is even here, unlike in the case before, so that the shift at byte
             // 64 is what gets the file refused. The 300 bytes are 100 samples of 3 bytes.
             std::vector<uint8_t> lxav(88, 0);
             lxav[0] = 1;
             lxav[8] = 4;
             lxav[12] = 10;
             lxav[64] = 5;
             f.waves[0].bits = 24;
             f.waves[0].data.resize(300);
             f.waves[0].lxav = lxav;
         },
         257},
    };
    // The good file, then the same after each change; a refused load leaves nothing.
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew on every pass so that changes do not add up. Without a change this plan is a
        // good file, which makes the one change the cause of the error.
        tTestFile plan;
        plan.waves = {RampWave(100)};
        c.change(plan);
        const std::string path = WriteTestFiles(dir.Path(), "Bad" + std::to_string(n++), plan);
        // Removes the extension file after the test files have been written, which produces the
        // case of the absent file. The other cases do not use this name.
        DeleteFileA(dir.File("Gone.vx01").c_str());
        const uint32_t before = e->dwMemUsed;
        const uint32_t error = Load(path);
        EXPECT_EQ(c.error, error);
        // The accepted case is unloaded here, so that the next pass starts from an empty engine,
        // and it skips the checks for refusals.
        if (c.error == 0) {
            CFileHandler::UnloadAll(e, 0);
            continue;
        }
        EXPECT_EQ(c.error, e->dwLastError);
        EXPECT_TRUE(Instruments().empty());
        EXPECT_EQ(before, e->dwMemUsed);
        CMemMgr mem(e);
        EXPECT_EQ(0u, mem.CountTags(MakeTag("Deck")));
        EXPECT_EQ(0u, mem.CountTags(MakeTag("PTbl")));
        EXPECT_EQ(0u, mem.CountTags(MakeTag("IObj")));
        EXPECT_EQ(nullptr, e->pFirstWaveFile);
        EXPECT_EQ(nullptr, e->pPoolTable);
        EXPECT_TRUE(DeleteFileA(path.c_str())) << "a handle stayed open";
    }
    // A refusal is reported through the error code alone, without a dialog that would hold up the
    // caller.
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_EQ(kReadErrNoFile, Load(dir.File("Missing.vxi")));
}

TEST_F(CPlaybackReaderTest, Stereo24BitWavesBecomeFloatHeadsInOneBlock)
{
    tStoredWave w;
    w.channels = 2;
    w.bits = 24;
    CByteWriter data;
    // Writes interleaved frames, three bytes for each sample with the lowest byte first. The right
    // channel is the negated left one, so swapped channels or a lost sign would show.
    for (int32_t i = 0; i < 1000; ++i)
        data.U8(uint32_t(i * 1000))
            .U8(uint32_t(i * 1000) >> 8)
            .U8(uint32_t(i * 1000) >> 16)
            .U8(uint32_t(-i * 1000))
            .U8(uint32_t(-i * 1000) >> 8)
            .U8(uint32_t(-i * 1000) >> 16);
    w.data = data.Data();
    tTestFile plan;
    plan.waves = {w};
    ASSERT_EQ(0u, Load(WriteTestFiles(dir.Path(), "Wide", plan)));
    tInstrumentRecord* loaded = Instruments()[0];
    EXPECT_TRUE(loaded->wFlags & kInstrHas24Bit);
    tWaveRecord* wave = loaded->pKeyRegions[0]->Slots[0].pUser->pWave;
    EXPECT_EQ(kWaveStereo | kWave24Bit | kWaveInHead, wave->wFlags);
    // Samples become 4-byte floats in memory: 1000 * 4 = 4000 bytes, already a multiple of 16,
    // plus the guard of 1152 makes 5152.
    EXPECT_EQ(4000u + 1152, wave->dwHeadBytes);
    // The layout is left head, right head, then the wave record, without gaps. The block thus
    // begins at pHeadLeft and not at the record.
    EXPECT_EQ(wave->pHeadLeft + wave->dwHeadBytes, wave->pHeadRight);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(wave), wave->pHeadRight + wave->dwHeadBytes);
    for (int32_t i = 0; i < 1000; ++i) {
        float l, r;
        memcpy(&l, wave->pHeadLeft + i * 4, 4);
        memcpy(&r, wave->pHeadRight + i * 4, 4);
        // 8388608 is 2^23, the full scale of 24 bits. The largest value here, 999,000, fits a
        // float's mantissa and dividing by a power of two loses nothing, so exact equality is the
        // right test.
        ASSERT_EQ(float(i * 1000) / 8388608.0f, l) << i;
        ASSERT_EQ(float(-i * 1000) / 8388608.0f, r) << i;
    }
}

TEST_F(CPlaybackReaderTest, WaveLookupAnswersOnlyForOpenInstrumentsAndPoolIndexes)
{
    ASSERT_EQ(0u, Load(Write("Golden.vxi", BuildGoldenInstrumentFile())));
    tInstrumentRecord* loaded = Instruments()[0];
    // Sixteen bytes hold two pointer-sized words on a 64-bit build.
    const int32_t h = AllocEngineItem(e, 16);
    ASSERT_NE(kNoItem, h);
    uint8_t* item = GetEngineItem(e, h);
    struct
    {
        // The pool has two waves, so index 1 is the last valid one and 2 is just past it. The
        // record may be given by its user or its kernel address; memory that is no open
        // instrument, or null, finds nothing.
        uintptr_t index;
        void* record;
        bool found;
    } cases[] = {
        {1, loaded, true}, {0, loaded->pSelfK, true}, {2, loaded, false},
        {1, item, false},  {0, nullptr, false},
    };
    for (auto& c : cases) {
        // The item carries the question in and the answer out: index and record go in, and both
        // words come back as the wave's address or as null.
        uintptr_t words[2] = {c.index, reinterpret_cast<uintptr_t>(c.record)};
        memcpy(item, words, sizeof(words));
        DispatchEngineCommand(e, kCmdWaveLookup, 0, uint32_t(h));
        memcpy(words, item, sizeof(words));
        // The pool is indexed only for cases that should be found, so index 2 is never used to
        // read the table.
        tWaveRecord* expected = c.found ? loaded->pPool->pWaves[c.index].pWave : nullptr;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(expected), words[0]) << c.index;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(expected), words[1]) << c.index;
    }
    FreeEngineItem(e, h);
}

// The count of a file's needs reports progress in steps of 5, one every twentieth of
// the regions, and never past 100. A load refused for its memory keeps the figure the
// count reached.
TEST_F(CPlaybackReaderTest, CountingTheNeedsReportsProgressInStepsOfFive)
{
    struct
    {
        uint32_t regions, progress;
    } cases[] = {
        {10, 0},   // below 20 regions: no steps
        {20, 100}, // a step per region
        {30, 100}, // 30 steps of one region each, held at 100
        {40, 100}, // a step every 2 regions
    };
    uint32_t n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.regions);
        tTestFile plan;
        plan.waves = {RampWave(100)};
        plan.instruments[0].regions.assign(c.regions, tTestRegion());
        const std::string path = WriteTestFiles(dir.Path(), "Progress" + std::to_string(n++), plan);
        // Leaves room for a single byte, so the load is always refused after the count has
        // finished, and the progress figure stays where the count left it.
        e->dwMemLimit = e->dwMemUsed + 1;
        EXPECT_EQ(uint32_t(kEngineErrBudget), Load(path));
        EXPECT_EQ(c.progress, Req().dwLoadProgress);
    }
}

// A 'wsmp' chunk whose size runs far past its list and the file, with a loop count that
// fits that size: the file is refused before anything is sized by the count. The
// process's peak commit shows whether the reader reserved what the count names.
TEST_F(CPlaybackReaderTest, ALoopListSizedPastItsParentIsRefusedBeforeAnyAllocation)
{
    tTestFile plan;
    plan.waves = {RampWave(100)};
    plan.instruments[0].regions[0].loopCount = 1;
    plan.instruments[0].regions[0].loopLength = 10;
    std::vector<uint8_t> bytes = BuildTestFiles(plan)[0];
    // The bound of 28 covers everything patched below: 8 bytes of chunk header, 16 bytes of data
    // before the loop count and the 4 bytes of the count. If the chunk is not found, the loop
    // stops near the end of the file and the assertion ends the test before any write.
    size_t at = 0;
    while (at + 28 <= bytes.size() && memcmp(&bytes[at], "wsmp", 4) != 0)
        ++at;
    ASSERT_LT(at + 28, bytes.size());
    // At 8 bytes a record, the count comes to 0x70000000 bytes, which is less than the chunk
    // claims to hold. Comparing the count with the chunk's own size would not reveal it; the
    // parent list has to be consulted.
    const uint32_t size = 0x7FF00000u, loops = 0x0E000000u; // 1.75 GB of loop records
    memcpy(&bytes[at + 4], &size, 4);
    memcpy(&bytes[at + 8 + 16], &loops, 4);
    const std::string path = Write("LoopListPastParent.vxi", bytes);
    e->dwMemLimit = 0xFFFFFFFFu; // no limit of the engine's own stands in the way

    PROCESS_MEMORY_COUNTERS before{}, after{};
    ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof(before)));
    EXPECT_EQ(257u, Load(path));
    ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof(after)));
    // The peak never falls, so memory taken and released again during the load still shows up. The
    // 64 MB allow for ordinary growth and are far below the 1.75 GB the count asks for.
    EXPECT_LT(after.PeakPagefileUsage, before.PeakPagefileUsage + (64u << 20))
        << "the reader committed " << (after.PeakPagefileUsage - before.PeakPagefileUsage) / 1048576
        << " MB for the file";
    EXPECT_EQ(nullptr, e->pFirstInstrument);
}

// An extension-file count beyond the limit is refused before the file table exists; the
// main file is closed all the same, so that it is not left locked.
TEST_F(CPlaybackReaderTest, AnExtensionCountBeyondTheLimitLeavesTheFileClosed)
{
    tTestFile plan;
    tStoredWave inExtension = RampWave(120);
    // Puts the wave in an extension file, so that the written file has an 'xfil' chunk to patch.
    inExtension.file = 1;
    plan.waves = {RampWave(80), inExtension};
    plan.extensions = {"Ext.vx01"};
    plan.instruments[0].regions[0].waves = {1};
    const std::string path = WriteTestFiles(dir.Path(), "Counted", plan);
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    // Finds the chunk by its id. Its data starts 8 bytes further on with the 32-bit count, so 12
    // bytes must be left.
    size_t at = 0;
    while (at + 12 <= bytes.size() && memcmp(&bytes[at], "xfil", 4) != 0)
        ++at;
    ASSERT_LT(at + 12, bytes.size());
    const uint32_t count = 0xFE000001u;
    memcpy(&bytes[at + 8], &count, 4);
    ASSERT_TRUE(WriteBytesToFile(path, bytes));
    EXPECT_EQ(257u, Load(path));
    EXPECT_TRUE(DeleteFileA(path.c_str())) << "the refused file stayed open";
}

// The model reader and the playback reader share the format's checks but not every
// verdict: the model reader takes fewer entries where the playback reader refuses a
// count, and each keeps its own rule on versions, velocities and names. One hand-built
// file per difference, read by both.
TEST_F(CPlaybackReaderTest, TheTwoReadersKeepTheirOwnVerdictsOnOneFile)
{
    using Bytes = std::vector<uint8_t>;
    // Gives the offset of a chunk's data: the first place where the four letters occur, plus 8 for
    // id and size. The id must be present in the bytes.
    auto dataOf = [](const Bytes& b, const char* id) {
        return size_t(std::search(b.begin(), b.end(), id, id + 4) - b.begin()) + 8;
    };
    // A chunk added at the end of the form.
    auto append = [](Bytes b, const Bytes& chunk) {
        // The size at offset 4 leaves out the 8 bytes of the form's own header. It has to be
        // rewritten, or the added chunk would lie outside the form.
        b.insert(b.end(), chunk.begin(), chunk.end());
        PutDword(b, 4, uint32_t(b.size() - 8));
        return b;
    };
    // Builds a count followed by at most one entry of 128 + 16 = 144 bytes. A null name gives a
    // list that has a count but no entries.
    auto extensionList = [](uint32_t count, const char* name) {
        CByteWriter w;
        w.U32(count);
        if (name)
            w.Text(name, 128).Zeros(16);
        return MakeChunk("xfil", w);
    };
    struct
    {
        const char* what;
        std::function<Bytes(Bytes)> change;
        // 1 when the model reader accepts the file and 0 when it refuses it; for the playback
        // reader beside it, 0 means loaded.
        int modelResult;
        uint32_t playbackError;
    } cases[] = {
        {"the golden file", [](Bytes b) { return b; }, 1, 0},
        {"a minor version above 3.0",
         [&](Bytes b) {
             // The high word is the major version and stays at 3. The playback reader looks no
             // further, while the model reader also turns down the higher minor part.
             PutDword(b, dataOf(b, "vers"), 0x00030001);
             return b;
         },
         0, 0},
        {"a velocity above 127",
         [&](Bytes b) {
             // The region header starts with low key, high key, low velocity and high velocity, 2
             // bytes each, so offset 6 is the high velocity.
             b[dataOf(b, "rgnh") + 6] = 128;
             return b;
         },
         0, 0},
        {"no instruments counted",
         [&](Bytes b) {
             PutDword(b, dataOf(b, "colh"), 0);
             return b;
         },
         1, 0x1001},
        {"a dimension-region count above the table",
         [&](Bytes b) {
             // 300 is above the 256 dimension regions a table holds. The model reader takes fewer
             // entries and accepts the file; the playback reader refuses it.
             PutDword(b, dataOf(b, "3lnk"), 300);
             return b;
         },
         1, 257},
        {"an extension count above the limit",
         [&](Bytes b) { return append(b, extensionList(100, nullptr)); }, 1, 257},
        {"an extension name with two dots",
         [&](Bytes b) { return append(b, extensionList(1, "Agree..vx01")); }, 0, 0},
    };
    // The file the two-dot name names, so that only the name rule decides.
    Write("Agree..vx01", BuildGoldenInstrumentFile());
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path =
            Write("Agree" + std::to_string(n++) + ".vxa", c.change(BuildGoldenInstrumentFile()));
        CMessageBoxRecorder::Reset();
        CInstrFile model;
        EXPECT_EQ(c.modelResult, model.Read(path.c_str(), nullptr, nullptr));
        EXPECT_EQ(c.playbackError, Load(path));
        // The cases share the golden instrument. Left loaded, it would be found again on the next
        // pass, and that load would make nothing new.
        CFileHandler::UnloadAll(e, 0);
    }
}
