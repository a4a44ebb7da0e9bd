// The playback reader: opens an instrument file and its extension files, works out
// what the load needs, reads the waves the instruments use into sample heads and
// builds the instrument, region, dimension-region and wave records the audio thread
// plays from. Made on the stack for one engine command; the streams are paused while
// it reads.
//
// Nothing in a file is trusted: counts, indexes, offsets, key ranges and loops are
// checked against the file and the tables they index, and a file that fails a check
// is refused with error 257 and leaves nothing of its load behind.
#pragma once

#include <windows.h>
#include <cstdint>
#include <vector>

#include "engine/core/base/EngineAccess.h"
#include "engine/core/base/EngineRecords.h"
#include "instfile/InstrFormat.h"
#include "utils/RiffFile.h"

// Error words of the reader (besides kEngineErrNoMemory and kEngineErrBudget).
enum : uint16_t
{
    kReadErrNoFile = 7,
    kReadErrFileTable = 12,
    kReadErrNotReady = 21,
    kReadErrNotWave = 256,
    kReadErrBadFile = 257,
    kReadErrNotLoadable = 0x1001,
    kReadErrStopped = 0x1002, // the load was cancelled while the file was read
};

// Notification codes of a load (message 15033).
enum : uint16_t
{
    kNotifyLoadProgress = 4,
    kNotifyLoadFailed = 6,
    kNotifyLoadUndone = 9,
};

// Head bytes of one channel of a wave whose data take `channelBytes` in memory format.
uint32_t HeadBytesPerChannel(uint32_t channelBytes, uint32_t headBytes, bool format2);

class CFileHandler : public CEngineAccess
{
public:
    explicit CFileHandler(tLumoraEngine* engine);
    ~CFileHandler();
    CFileHandler(const CFileHandler&) = delete;
    CFileHandler& operator=(const CFileHandler&) = delete;

    // Engine commands 0x8005, 0x8006 and 0x800C. LoadFile returns dwLastError.
    static uint16_t LoadFile(tLumoraEngine* engine);
    static uint16_t UnloadInstrument(tLumoraEngine* engine, tInstrumentRecord* id);
    static void UnloadAll(tLumoraEngine* engine, uint32_t flags);

    // Loads the instruments the load request names from `path`.
    bool LoadInstrumentFile(const char* path);
    // Fills `out` (its bitmap buffer given separately, at least pool count / 8 + 1
    // bytes) with the loading requirements of the whole file (index -1) or of one
    // instrument, computed by walking the file. `version` 2 counts format-2 sizes.
    bool GetInstrumentFileInfo(const char* path, tLoadReqRecord* out, uint8_t* bitmap, uint32_t bitmapBytes,
                               int version, int32_t index);
    // The 16-byte id of the index-th instrument of a file.
    static bool ReadInstrumentDlid(const char* path, uint8_t id[16], uint32_t index);
    // Test seam: a pause before each wave a load reads (0: none), so that a test can
    // cancel a load in the middle of one file.
    static void SetWaveReadDelayForTesting(DWORD milliseconds);
    // Waves the loads of the process have begun to read so far.
    static LONG WavesReadForTesting();

    bool CheckFile(const char* path);
    // Whether the user cancelled the load (the engine's load stop): the reader gives up
    // the file, and what it made of it goes again.
    bool StopRequested();
    bool OpenFiles();
    bool PrepareFile(int version, bool informationOnly);
    void ReleaseFile();

    // Reading steps.
    bool LoadInstruments();
    bool LoadWaves(bool all);
    bool ReadWaveHeader(uint32_t fileIndex, tWaveRecord& wave, uint32_t offset, char* name);
    bool LoadInstrument();
    bool ReadInstrumentParams(uint32_t insStart);
    bool LoadRegion();
    bool ReadLoops(tDimRegionRecord* dim, uint32_t listStart, uint64_t listEnd);
    bool LinkWave(tDimRegionRecord* dim, tWaveRecord* wave);
    bool FillSampleHead(tWaveRecord* wave);
    void UnrollHeadLoop(tWaveRecord* wave, tParamBlock* params);

    // Look-ups over the open instruments.
    tInstrumentRecord* FindInstrumentById(const void* id) const;
    tInstrumentRecord* FindLoadedInstrument(uint32_t index);
    tInstrumentRecord* FindInstrumentByPath(const char* path) const;
    bool HasPathTwin(const tInstrumentRecord* record) const;
    bool BankProgramClash(const tInstrumentRecord* record) const;
    void FindFreeBankProgram(tInstrumentRecord* record) const;
    void SetWaveNeeded(tInstrumentRecord* record, uint32_t wave);
    bool IsWaveNeeded(const tInstrumentRecord* record, uint32_t wave) const;
    void CountWaveUses(tWavePoolFile* pool, tInstrumentRecord* record);
    void Progress(uint32_t value, uint16_t code);

    const tLoadReqRecord& GetLoadReq() const { return m_req; }

protected:
    tLoadRequest& Request() const { return *reinterpret_cast<tLoadRequest*>(m_engine->LoadRequest); }
    bool Fail(uint16_t error);
    bool FormatTwo() const { return !(Request().dwLoadFlags & kLoadCurrentFormat); }
    uint32_t RegionBytes() const;
    // Seeks to `start` and enters the next child with the id (within the current chunk).
    BOOL Child(uint32_t start, FOURCC id, BOOL isList, uint32_t* size = nullptr,
               uint32_t* dataOffset = nullptr);
    // Counts what the load needs; with `reportProgress` the count raises the load's
    // progress value by 5 at each twentieth of the regions counted (at most to 100).
    bool ComputeLoadRequirements(bool reportProgress, bool informationCall);
    uint32_t SumRegionCounts();
    bool CountWaveNeeds();
    bool ReadLinks(bool format2, uint32_t& count, tDimDef dims[kRegionDims], uint32_t waves[kRegionSlots],
                   uint32_t& dimCount);
    // Inside a 'wsmp' chunk whose data start at `data`: reads its header when the chunk
    // lies inside its list (ending at `listEnd`) and it and the file hold the loops the
    // header counts.
    bool ReadWaveSampleHeader(uint32_t data, uint32_t size, uint64_t listEnd, tWaveSampleHeader& wsmp);
    bool ReadIdAt(uint32_t index, uint8_t id[16]);
    bool ReadHeadData(tWaveRecord* wave, uint32_t bytesPerChannel);

    tInstrumentRecord* m_cur = nullptr;
    char m_path[MAX_PATH] = {};
    CRiffFile m_riff;
    bool m_playback = false;
    uint32_t m_instrumentCount = 0;
    uint32_t m_version[2] = {};
    int32_t m_index = -1;
    uint32_t m_fileCount = 0;
    tFileEntry* m_files = nullptr;
    bool m_filesShared = false;        // the table is a copy of an open instrument's
    bool m_filesKept = false;          // an instrument of this load took the handles
    std::vector<uint32_t> m_poolStart; // per file: offset of the first wave's LIST
    std::vector<uint32_t> m_poolEnd;   // per file: end of the wave pool list
    tLoadReqRecord m_req = {};
    bool m_haveReq = false;
    tWavePoolFile* m_pool = nullptr;
    bool m_poolLoaded = false; // the file's wave pool was open before this load
    std::vector<tInstrumentRecord*> m_made;
};
