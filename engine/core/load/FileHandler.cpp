/*
 * Loads instrument files into the engine, unloads them, and reports what a load would need. A load
 * checks the file, opens it with its extension files, reads the pool table and walks the
 * instruments once to count memory and mark the waves they use. A second walk reads the sample
 * heads and builds the instrument and region records. The two walks must agree, since the first
 * sizes the heaps the second fills. The pool table and wave mask sit in the engine, not the
 * handler, from the reading of the file until its release.
 */
#include "engine/core/load/FileHandler.h"

#include <cstdio>
#include <cstring>

#include "engine/core/base/EngineCommands.h"
#include "engine/core/base/EngineControl.h"
#include "engine/core/base/MemMgr.h"
#include "engine/core/load/InstrParamsImage.h"
#include "engine/core/load/WaveFileHandler.h"
#include "engine/core/base/DimRegionParams.h"
#include "engine/core/stream/SampleDecoder.h"
#include "engine/core/stream/StreamAccess.h"
#include "instfile/InstrFormat.h"
#include "instfile/InstrFormatChecks.h"
#include "utils/MessageBox.h"

// The engine's records mirror the file's: a loop record as stored in 'wsmp', a region's
// slots one per dimension region the links address.
static_assert(kLoopBytes == kSizeWsmpLoop);
// The link arrays are declared with the engine's slot counts but bounded by the file format's
// limits, so a mismatch would let a region name more slots than its record has.
static_assert(uint32_t(kRegionSlots) == uint32_t(kMaxDimRegions) && kRegionSlotsV2 == kMaxDimRegionsV2);
// ReadLinks copies the definitions as one block of bytes from the chunk into tDimDef entries, so
// both layouts must have the same size.
static_assert(sizeof(tDimDef) == sizeof(DimensionDef));

namespace {

void ShowNullPointerWarning(const void* p, int line)
{
    // The warning is for a pointer that is not null, that is, for something an earlier load left
    // behind; a null pointer is the normal case and returns at once.
    if (!p)
        return;
    char text[256];
    _snprintf(text, sizeof(text) - 1,
              "\r\n\r\nWARNING! A pointer is expected to be NULL. Possible memory leak.\r\n"
              "%s #%d\r\n\r\n",
              "disk engine\\FileHandler", line);
    // _snprintf writes no terminator when the text fills the limit, so the last byte is set by
    // hand.
    text[sizeof(text) - 1] = 0;
    ShowMessageBox(text, "KORVEL ASSERTION", MB_OK);
}

// Saturates instead of wrapping: 0x100000010 becomes 0xFFFFFFFF and not 0x10, so an oversized
// figure stays large in the size checks that use it.
uint32_t Clamp32(uint64_t v)
{
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v);
}

// Memory bytes of one channel of a wave: PCM data bytes (4/3 for 24-bit), or the
// decoded samples of a packed wave.
uint32_t ChannelMemoryBytes(const tWaveRecord& w)
{
    // dwLengthPerChannel counts samples for a packed wave but file bytes for PCM, so the branches
    // scale it differently. In memory a 24-bit sample takes 4 bytes and a 16-bit one 2: 498 PCM
    // bytes at 24 bits are 166 samples and so 664 bytes. An odd last byte of 16-bit data is
    // dropped.
    const bool wide = w.wFlags & kWave24Bit;
    if (ReadU32(w.bPacked, 0))
        return Clamp32(uint64_t(w.dwLengthPerChannel) * (wide ? 4 : 2));
    return wide ? Clamp32(uint64_t(w.dwLengthPerChannel) / 3 * 4) : w.dwLengthPerChannel & ~1u;
}

// Goes through the memory size, so the result has the same unit for packed and PCM waves. LinkWave
// checks loop bounds against it.
uint32_t SamplesPerChannel(const tWaveRecord& w)
{
    return ChannelMemoryBytes(w) / ((w.wFlags & kWave24Bit) ? 4 : 2);
}

} // namespace

// Picks the bytes held in memory per channel: h when the wave is longer than h plus the guard,
// otherwise the whole wave a with a guard behind it. CountWaveNeeds and LoadWaves both size heads
// here, so the memory budgeted for a wave is the memory allocated for it.
uint32_t HeadBytesPerChannel(uint32_t a, uint32_t h, bool format2)
{
    if (format2)
        return uint64_t(h) + kHeadGuardBytesV2 < a ? h : Clamp32(uint64_t(a) + kHeadGuardBytesV2);
    if (uint64_t(h) + kHeadGuardBytes < a)
        return h;
    // The length is rounded up to 16 before the guard is added: 100 bytes become 112 plus the
    // guard, and 112 stay 112. The sum is formed in 64 bits so that a huge wave saturates instead
    // of wrapping to a tiny head.
    return Clamp32(((uint64_t(a) + 15) & ~uint64_t(15)) + kHeadGuardBytes);
}

namespace {
// Both values belong to the process and not to one engine, so loads on different engines share
// them; they are updated with interlocked calls for that reason.
volatile LONG g_waveReadDelayMs = 0;
volatile LONG g_wavesRead = 0;
} // namespace

LONG CFileHandler::WavesReadForTesting()
{
    // Exchanging 0 for 0 changes nothing and returns the current value, which makes this an atomic
    // read.
    return InterlockedCompareExchange(&g_wavesRead, 0, 0);
}

void CFileHandler::SetWaveReadDelayForTesting(DWORD milliseconds)
{
    InterlockedExchange(&g_waveReadDelayMs, LONG(milliseconds));
}

// Polled before each instrument and before each wave is read, so a stop takes effect at the next
// of these points and not in the middle of a wave. The stop is recorded as an error, which sends
// the load down the same undo path as a failure.
bool CFileHandler::StopRequested()
{
    if (!m_engine->lLoadStop)
        return false;
    Fail(kReadErrStopped);
    return true;
}

CFileHandler::CFileHandler(tLumoraEngine* engine) : CEngineAccess(engine) {}

// ReleaseFile frees the engine's pool table and wave mask whichever handler put them there. A
// second handler on the same engine must therefore not be created and dropped while a load is
// running.
CFileHandler::~CFileHandler()
{
    ReleaseFile();
}

// Keeps the first error, so a general code reported on the way out does not hide the exact cause
// found deeper down. It returns false so that callers can report and leave in one statement.
bool CFileHandler::Fail(uint16_t error)
{
    if (!m_error)
        m_error = error;
    return false;
}

// A format 2 region record is cut off after its kRegionSlotsV2 slots, so the slots beyond that do
// not exist in memory and must not be touched. The heap count and the allocation in LoadRegion
// both take the size from here.
uint32_t CFileHandler::RegionBytes() const
{
    return FormatTwo() ? uint32_t(offsetof(tRegionRecord, Slots) + kRegionSlotsV2 * sizeof(tDimSlot))
                       : uint32_t(sizeof(tRegionRecord));
}

namespace {
// The frames of a packed wave's final block. A 24-bit stream names them in its 'lxav'
// record (its full blocks, then the frames left); otherwise the stream is walked block
// by block to its final one, whose size gives them. A stream whose final block cannot
// be told is taken as whole blocks, as the blocks before it are.
uint32_t PackedLastFrames(HMMIO handle, const uint8_t* lxav, uint32_t start, uint32_t dataEnd,
                          uint32_t blocks, uint32_t a, bool stereo, bool wide)
{
    if (wide) {
        const uint32_t at = stereo ? 76 : 56;
        const uint32_t full = ReadU32(lxav, at), last = ReadU32(lxav, at + 4);
        // The stored pair is believed if it agrees with the block count: with 10 blocks, full must
        // be 9 and last less than a full block. Otherwise the walk below decides, as it does for
        // 16-bit waves.
        if (uint64_t(full) + 1 == blocks && last < a && (full || last))
            return last;
    }
    // Each block begins with one type byte per channel, and the types give the size of the data
    // behind them.
    const uint32_t typeBytes = stereo ? 2 : 1;
    uint8_t types[2] = {0, 0};
    uint64_t pos = start;
    for (uint32_t blk = 0;; ++blk) {
        // The position is kept in 64 bits and compared with dataEnd before it is narrowed for the
        // seek. A short read or a type above 5 ends the walk with the full block size as the
        // answer.
        if (pos + typeBytes > dataEnd || MmioSeekHandle(handle, LONG(pos), SEEK_SET) != LONG(pos) ||
            MmioReadHandle(handle, types, LONG(typeBytes)) != LONG(typeBytes) || types[0] > 5 ||
            (stereo && types[1] > 5))
            return a;
        pos += typeBytes;
        // On the final block the loop stops just past its type bytes, so dataEnd - pos below is
        // the size of that block's data alone.
        if (blk + 1 >= blocks)
            break;
        pos += FrameTypeBytes(types[0], a) + (stereo ? FrameTypeBytes(types[1], a) : 0);
    }
    uint32_t frames = a;
    if (pos > dataEnd || !LastBlockFrames(types[0], types[1], uint32_t(dataEnd - pos), stereo, a, frames))
        return a;
    return frames;
}

// Whether `bytes` more bytes can still follow the current position in the file: a count
// read from the file sizes nothing before this holds.
bool RestOfFileHolds(CRiffFile& riff, uint64_t bytes)
{
    // The file's end is found by seeking there, so the position is noted first and put back;
    // callers go on reading where they were.
    const LONG here = riff.Tell();
    const LONG end = riff.Seek(0, RIFF_SEEK_END);
    riff.Seek(here, RIFF_SEEK_SET);
    return here >= 0 && end >= here && bytes <= uint64_t(end - here);
}
} // namespace

// Each search begins at start, the first byte after the parent list's type, and not where the last
// read ended. Callers can therefore fetch a list's chunks in their own order. After a success the
// caller must ascend before it leaves the parent.
BOOL CFileHandler::Child(uint32_t start, FOURCC id, BOOL isList, uint32_t* size, uint32_t* dataOffset)
{
    if (m_riff.Seek(LONG(start), RIFF_SEEK_SET) < 0)
        return FALSE;
    return m_riff.Descend(id, isList, size, dataOffset);
}

void CFileHandler::Progress(uint32_t value, uint16_t code)
{
    // The value is stored before the windows are told, so a window that reacts finds the new
    // figure. Code 0 stores it without a message.
    Request().dwLoadProgress = value;
    if (code)
        NotifyEngineWindows(m_engine, code, 0, 1);
}

// ---------------------------------------------------------------------------------
// Commands

uint16_t CFileHandler::LoadFile(tLumoraEngine* e)
{
    CStreamAccess streams(e);
    // Streams are held while the load changes the instrument and wave lists, and PauseStreams
    // tells whether this call is the one that must resume them.
    const bool paused = streams.PauseStreams();
    tLoadRequest& req = *reinterpret_cast<tLoadRequest*>(e->LoadRequest);
    uint16_t error;
    if (req.dwLoadFlags & kLoadWaveCommand) {
        error = CWaveFileHandler::RunCommand(e);
    } else {
        char path[MAX_PATH];
        memcpy(path, req.szPath, sizeof(req.szPath));
        // The path in the request may fill its field completely, so the copy is terminated by
        // force before it is used as a string.
        path[sizeof(req.szPath) - 1] = 0;
        CFileHandler reader(e);
        reader.LoadInstrumentFile(path);
        error = reader.GetError();
    }
    if (!error)
        InterlockedOr(reinterpret_cast<volatile LONG*>(&e->dwHostFlags), LONG(0x800));
    if (paused)
        streams.ResumeStreams();
    // Written on success too, so a good load clears the error left by an earlier one.
    e->dwLastError = error;
    return error;
}

uint16_t CFileHandler::UnloadInstrument(tLumoraEngine* e, tInstrumentRecord* id)
{
    CFileHandler reader(e);
    tInstrumentRecord* rec = reader.FindInstrumentById(id);
    if (!rec)
        return kReadErrNotReady;
    CStreamAccess streams(e);
    const bool paused = streams.PauseStreams();
    // Instruments of these two kinds belong to the wave file handler, which does its part while
    // the record still exists; the record is released after that.
    if (rec->wFlags & (kInstrKeyMapped | kInstrSingleWave))
        CWaveFileHandler(e, uint32_t(uintptr_t(rec->pSelfK)), nullptr).Run(0, true);
    CMemMgr mem(e);
    mem.ReleaseInstrumentRecord(rec);
    InterlockedOr(reinterpret_cast<volatile LONG*>(&e->dwHostFlags), LONG(0x800));
    mem.UpdateFreePercent();
    // Bit 0 mirrors whether the instrument list holds anything, so it is recomputed after the
    // record has left the list.
    e->dwContentFlags = (e->dwContentFlags & ~1u) | (e->pFirstInstrument ? 1u : 0u);
    if (paused)
        streams.ResumeStreams();
    return 0;
}

// Without bit 0x4 in flags the single-wave instruments stay loaded; with it they go too. The
// channel assignments of every port are cleared in both cases.
void CFileHandler::UnloadAll(tLumoraEngine* e, uint32_t flags)
{
    // The search starts again from the head after each unload, because the unload frees the record
    // whose pNext a running walk would need.
    for (;;) {
        tInstrumentRecord* victim = nullptr;
        for (auto* r = static_cast<tInstrumentRecord*>(e->pFirstInstrument); r; r = r->pNext) {
            if ((flags & 0x4) || !(r->wFlags & kInstrSingleWave)) {
                victim = r;
                break;
            }
        }
        if (!victim)
            break;
        UnloadInstrument(e, victim->pSelfK);
    }
    for (tEnginePort& port : e->Ports) {
        for (int c = 0; c < kMidiChannels; ++c) {
            port.pChannelInstrument[c] = nullptr;
            port.dwChannelSlotFlags[c] &= ~0x8u;
        }
    }
}

// ---------------------------------------------------------------------------------
// Opening

bool CFileHandler::CheckFile(const char* path)
{
    // Needs the load request filled in, since the instrument index comes from there. The length
    // limit matters to the callers as well: they copy the path with strcpy once this check has
    // passed.
    m_error = 0;
    if (!path || !*path || strlen(path) >= MAX_PATH)
        return Fail(kReadErrNoFile);
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Fail(kReadErrNoFile);

    // The refusal is set first and lifted only when the file opens, its three chunks are read and
    // their values pass, so each failed step on the way needs no code of its own.
    m_error = kReadErrNotLoadable;
    CRiffFile file;
    if (file.Open(path, RIFF_FORM_DLS, RIFF_MODE_READ)) {
        tVersionChunk vers = {};
        uint32_t count = 0;
        tPoolTableHeader ptbl = {};
        if (file.ReadChunk(kIdVers, &vers, sizeof(vers), TRUE) &&
            file.ReadChunk(kIdColh, &count, sizeof(count), TRUE) &&
            file.ReadChunk(kIdPtbl, &ptbl, sizeof(ptbl), TRUE)) {
            m_version[0] = vers.version;
            m_version[1] = vers.date;
            m_instrumentCount = count;
            // A file with no instruments or no waves counts as not loadable, while one with too
            // many instruments is a bad file. The upper limit matters later, as the per-instrument
            // heap sizes and loaded ids are stored in tables of the engine.
            if (vers.version > 4 && !IsAboveCurrentMajor(vers.version) && count && ptbl.cueCount)
                m_error = count > kMaxInstruments ? kReadErrBadFile : 0;
        }
        file.Close();
    }
    const tLoadRequest& req = Request();
    // -1 stands for all instruments and passes the comparison below by itself. With 3 instruments
    // the indexes 0 to 2 are accepted and 3 is refused.
    m_index = (req.dwLoadFlags & kLoadAll) ? -1 : int32_t(req.bIndex);
    if (!m_error && m_index >= int32_t(m_instrumentCount))
        m_error = kReadErrBadFile;
    return m_error == 0;
}

// Builds the table of open files, with the main file at entry 0 and the extension files from 1 on,
// in the order a cue's fileIndex counts them. Then it records the bounds of each file's wave pool,
// against which the cues are checked.
bool CFileHandler::OpenFiles()
{
    // A second call changes nothing and returns false without setting an error, which is why
    // PrepareFile tests m_error and not this result.
    if (m_files)
        return false;
    // When an instrument from the same path is loaded, its open handles are copied instead of
    // opening the files again. m_filesShared marks them as borrowed, so that ReleaseFile frees the
    // copied table but leaves the handles open.
    if (m_playback) {
        if (tInstrumentRecord* twin = FindInstrumentByPath(m_path)) {
            m_files = static_cast<tFileEntry*>(
                CMemMgr(m_engine).Alloc(kMemGlobal, uint32_t(twin->wFileCount * sizeof(tFileEntry)), 0));
            if (!m_files)
                return Fail(kReadErrFileTable);
            memcpy(m_files, twin->pFileTable, twin->wFileCount * sizeof(tFileEntry));
            m_fileCount = twin->wFileCount;
            m_filesShared = true;
        }
    }
    if (!m_files) {
        if (!m_riff.Open(m_path, RIFF_FORM_DLS, RIFF_MODE_READ, true))
            return Fail(kReadErrBadFile);
        uint32_t extensions = 0;
        uint32_t xfilSize = 0;
        // The xfil chunk is optional; without it extensions stays 0 and the table holds the main
        // file alone. The position is noted so that the later reading starts where it was before
        // this chunk.
        const LONG top = m_riff.Tell();
        if (m_riff.Descend(kIdXfil, FALSE, &xfilSize)) {
            if (!ChunkHoldsRecord(kIdXfil, xfilSize, false) || !m_riff.Read(&extensions, kSizeXfilHeader) ||
                !ExtensionCountFits(extensions, xfilSize)) {
                // The file table does not hold the main file yet: close it here, or it
                // stays open (and locked) after the refusal.
                m_riff.Close();
                return Fail(kReadErrBadFile);
            }
        }
        m_files = static_cast<tFileEntry*>(
            CMemMgr(m_engine).Alloc(kMemGlobal, uint32_t((extensions + 1) * sizeof(tFileEntry)), 0));
        if (!m_files) {
            m_riff.Close();
            return Fail(kReadErrFileTable);
        }
        m_fileCount = extensions + 1;
        // From here on the main file's handle is in the table, so a later failure can simply
        // return and leave the closing to ReleaseFile.
        m_files[0].hFile = m_riff.GetHandle();

        // Extension files live in the instrument's own folder.
        char folder[MAX_PATH];
        strcpy(folder, m_path);
        char* slash = strrchr(folder, '\\');
        char* slash2 = strrchr(folder, '/');
        if (slash2 && (!slash || slash2 > slash))
            slash = slash2;
        if (slash)
            slash[1] = 0;
        else
            folder[0] = 0;
        bool good = true;
        for (uint32_t n = 1; n <= extensions && good; ++n) {
            tExtensionFileEntry entry;
            char path[MAX_PATH];
            // The tests run in this order because strlen and strcpy need a name that has been
            // checked first. The strict comparison with MAX_PATH leaves one byte for the
            // terminator.
            good = m_riff.Read(&entry, sizeof(entry)) && IsFileNameInFolder(entry.name, sizeof(entry.name)) &&
                   strlen(folder) + strlen(entry.name) < MAX_PATH;
            if (!good)
                break;
            strcpy(path, folder);
            strcat(path, entry.name);
            CRiffFile ext;
            good = ext.Open(path, RIFF_FORM_DLS, RIFF_MODE_READ, true);
            if (good)
                m_files[n].hFile = ext.GetHandle();
        }
        if (xfilSize)
            m_riff.Ascend();
        m_riff.Seek(top, RIFF_SEEK_SET);
        if (!good)
            return Fail(kReadErrBadFile);
    }

    // Where each file's wave pool starts and ends.
    m_poolStart.assign(m_fileCount, 0);
    m_poolEnd.assign(m_fileCount, 0);
    for (uint32_t n = 0; n < m_fileCount; ++n) {
        // A handle has one file position for all its users, and it may be borrowed from a loaded
        // instrument, so it is put back after the pool has been found.
        const LONG keep = MmioSeekHandle(m_files[n].hFile, 0, SEEK_CUR);
        CRiffFile file;
        file.Attach(m_files[n].hFile);
        file.Rewind();
        uint32_t size = 0, data = 0;
        if (file.Descend(kIdWvpl, TRUE, &size, &data) || file.Descend(kIdDwpl, TRUE, &size, &data)) {
            // Offsets in cues count from just after the list's type, so that is taken as the
            // start, while the size counts from the type itself. With data 100 and size 1000 the
            // pool ends at 1100.
            m_poolStart[n] = data + kListTypeBytes;
            m_poolEnd[n] = data + size;
            m_files[n].dwBaseOffset = m_poolStart[n] + kChunkHeaderBytes;
        }
        MmioSeekHandle(m_files[n].hFile, keep, SEEK_SET);
        // The end is still 0 when neither pool list was found. A file in the table without a pool
        // is refused even if no cue names it.
        if (!m_poolEnd[n])
            return Fail(kReadErrBadFile);
    }
    return true;
}

// Opens the files and reads the pool table into the engine, then has the needs of the load
// counted. For playback the file's own version selects the format and the version argument is
// ignored; an information call takes the format from that argument. Whatever it returns,
// ReleaseFile must follow, since tables and handles may already exist.
bool CFileHandler::PrepareFile(int version, bool informationOnly)
{
    tLumoraEngine* e = m_engine;
    tLoadRequest& req = Request();
    ShowNullPointerWarning(e->pPoolTable, 2036);
    if (e->pPoolTable) {
        CMemMgr(e).Free(kMemGlobal, e->pPoolTable);
        e->pPoolTable = nullptr;
    }
    memset(req.dwLoadedIds, 0, sizeof(req.dwLoadedIds));

    OpenFiles();
    if (m_error)
        return false;
    // With a table copied from a loaded instrument m_riff has opened nothing itself, so it is
    // attached to the main file's handle.
    if (!m_riff.IsOpen() && !m_riff.Attach(m_files[0].hFile))
        return Fail(kReadErrBadFile);
    m_riff.Rewind();

    // The flags of the previous request are cleared first, so at most one of the two format flags
    // is set afterwards. The format must be settled before the record sizes below and before
    // FormatTwo is asked.
    req.dwLoadFlags &= ~(kLoadCurrentFormat | kLoadFormat2 | kLoadForPlayback);
    if (m_playback) {
        req.dwLoadFlags |= kLoadForPlayback;
        const uint32_t major = VersionMajor(m_version[0]);
        if (major >= 3)
            req.dwLoadFlags |= kLoadCurrentFormat;
        else if (major == 2)
            req.dwLoadFlags |= kLoadFormat2;
    } else if (version == 0 || version >= 3) {
        req.dwLoadFlags |= kLoadCurrentFormat;
    } else if (version == 2) {
        req.dwLoadFlags |= kLoadFormat2;
    }
    req.dwRegionRecBytes = FormatTwo() ? kRegionRecordBytesV2 : kRegionRecordBytes;
    req.dwDimParamBytes = 192;

    // The pool table: a header, then one cue per wave (4-byte offsets before 3.0).
    uint32_t size = 0;
    if (!m_riff.Descend(kIdPtbl, FALSE, &size))
        return Fail(kReadErrBadFile);
    tPoolTableHeader head = {};
    // The cue size follows the file's own version and not the requested format, because it
    // describes bytes that are in the file.
    const uint32_t cueBytes = PoolCueBytes(m_version[0]);
    const bool cues8 = cueBytes == kSizePoolCue;
    // The count is held against the room in the chunk and then against what is left of the file,
    // so a count that the file cannot back never reaches the allocations below.
    bool good = ChunkHoldsRecord(kIdPtbl, size, false) && m_riff.Read(&head, sizeof(head)) && head.cueCount &&
                head.cueCount <= TableEntryRoom(size, head.headerSize, cueBytes) &&
                RestOfFileHolds(m_riff, uint64_t(size) - sizeof(head));
    tPoolCue* table = nullptr;
    if (good) {
        table = static_cast<tPoolCue*>(CMemMgr(e).Alloc(kMemGlobal, head.cueCount * sizeof(tPoolCue), 0));
        // One bit per wave, with a spare byte when the count is a multiple of 8: 10 waves take 2
        // bytes and 16 waves take 3.
        e->pWaveMask = static_cast<uint8_t*>(CMemMgr(e).Alloc(kMemGlobal, head.cueCount / 8 + 1, 0));
        good = table && e->pWaveMask;
        if (!good) {
            CMemMgr(e).Free(kMemGlobal, table);
            m_riff.Ascend();
            return Fail(kEngineErrNoMemory);
        }
        // The cues begin at headerSize, so the extra bytes of a longer header are read past.
        if (head.headerSize > sizeof(head)) {
            std::vector<uint8_t> skip(head.headerSize - sizeof(head));
            good = m_riff.Read(skip.data(), uint32_t(skip.size()));
        }
        for (uint32_t i = 0; i < head.cueCount && good; ++i) {
            // Format-2 cues are the offset alone: every wave lies in the main file.
            tPoolCue cue = {0, 0};
            if (cues8) {
                good = m_riff.Read(&cue, kSizePoolCue) != 0;
            } else {
                good = m_riff.Read(&cue.offset, kSizePoolCueV2) != 0;
            }
            // Each cue names an open file and a place inside that file's wave pool.
            good = good && CueNamesFile(cue.fileIndex, m_fileCount) &&
                   CueFitsPool(cue.offset, m_poolStart[cue.fileIndex], m_poolEnd[cue.fileIndex]);
            table[i] = cue;
        }
    }
    m_riff.Ascend();
    // The table is handed to the engine even when a cue was bad, so that ReleaseFile frees it; the
    // count is 0 in that case, so its entries are not used.
    e->pPoolTable = table;
    e->dwPoolHeaderBytes = head.headerSize;
    e->dwPoolCount = good ? head.cueCount : 0;
    if (!good)
        return Fail(kReadErrBadFile);
    if (informationOnly)
        return true;

    ShowNullPointerWarning(m_haveReq ? &m_req : nullptr, 2156);
    memset(&m_req, 0, sizeof(m_req));
    m_haveReq = true;
    // A file from format 2 on carries its loading requirements; the reader insists on
    // them but counts the file itself, so that a stale or forged record cannot size the
    // heaps or choose the waves.
    if (m_playback && VersionMajor(m_version[0]) >= 2) {
        m_riff.Rewind();
        if (!m_riff.Descend(kIdEinf, FALSE))
            return Fail(kReadErrBadFile);
        m_riff.Ascend();
    }
    // The counting clears and fills m_req itself. Progress is reported for a real load, while the
    // information call uses its own record sizes for format 2.
    return ComputeLoadRequirements(m_playback, !m_playback);
}

// Runs at the end of a load or query and again from the destructor, so each pointer is cleared
// after it is freed and the second run finds nothing to close.
void CFileHandler::ReleaseFile()
{
    tLumoraEngine* e = m_engine;
    CMemMgr mem(e);
    mem.Free(kMemGlobal, e->pPoolTable);
    mem.Free(kMemGlobal, e->pWaveMask);
    e->pPoolTable = nullptr;
    e->pWaveMask = nullptr;
    m_haveReq = false;
    if (m_files) {
        // The handles are closed here if they still belong to this handler: not when they were
        // borrowed from a loaded instrument, and not once LoadInstruments has passed them to the
        // records it made.
        if (!m_filesShared && !m_filesKept)
            for (uint32_t i = 0; i < m_fileCount; ++i)
                if (m_files[i].hFile)
                    mmioClose(m_files[i].hFile, 0);
        mem.Free(kMemGlobal, m_files);
        m_files = nullptr;
    }
    m_fileCount = 0;
}

// ---------------------------------------------------------------------------------
// Loading requirements

bool CFileHandler::ReadLinks(bool format2, uint32_t& count, tDimDef dims[kRegionDims],
                             uint32_t waves[kRegionSlots], uint32_t& dimCount)
{
    // Reads the 3lnk chunk of the region list the reader stands in. The two formats differ in the
    // number of dimensions and links and in where the links start; the results are the same for
    // the caller.
    const uint32_t defs = format2 ? kDimensionSlotsV2 : kDimensionSlots;
    const uint32_t slots = format2 ? kRegionSlotsV2 : kRegionSlots;
    const uint32_t bytes = RecordChunkSize(kId3lnk, format2);
    uint8_t raw[kSize3lnkV3];
    uint32_t size = 0;
    if (!m_riff.Descend(kId3lnk, FALSE, &size))
        return Fail(kReadErrBadFile);
    const BOOL read = ChunkHoldsRecord(kId3lnk, size, format2) && m_riff.Read(raw, bytes);
    m_riff.Ascend();
    if (!read)
        return Fail(kReadErrBadFile);
    memcpy(&count, raw + offsetof(tDimensionLinks, dimRegionCount), sizeof(count));
    // All entries are cleared before the ones in the file are copied, so with format 2 the
    // dimensions it lacks have no bits.
    memset(dims, 0, sizeof(tDimDef) * kRegionDims);
    memcpy(dims, raw + offsetof(tDimensionLinks, dims), defs * sizeof(tDimDef));
    // Every dimension bit doubles the number of dimension regions: dimensions of 1 and 2 bits give
    // 1 << 3 = 8. This number drives both walks; the count in the file is checked for range but
    // not used as a loop limit. Bounding the bits keeps dimCount within the slots of the record.
    uint32_t bits = 0;
    for (uint32_t i = 0; i < defs; ++i)
        bits += dims[i].bBits;
    if (bits > uint32_t(MaxDimensionBits(format2)) || count > MaxDimRegionCount(format2))
        return Fail(kReadErrBadFile);
    dimCount = 1u << bits;
    const size_t linksAt =
        format2 ? offsetof(tDimensionLinksV2, waveLinks) : offsetof(tDimensionLinks, waveLinks);
    memcpy(waves, raw + linksAt, slots * sizeof(uint32_t));
    // Links past dimCount are not checked and must not be used. Those before it are either kNoWave
    // or a valid index into the pool table, which lets the callers index the wave mask with them
    // directly.
    for (uint32_t i = 0; i < dimCount; ++i)
        if (waves[i] != kNoWave && waves[i] >= m_engine->dwPoolCount)
            return Fail(kReadErrBadFile);
    return true;
}

// Gives the scale for the progress steps, so a broken list is no error here: the sum found so far
// is returned, and the full count afterwards refuses the file.
uint32_t CFileHandler::SumRegionCounts()
{
    uint64_t sum = 0;
    m_riff.Rewind();
    if (!m_riff.Descend(kIdLins, TRUE))
        return 0;
    for (uint32_t i = 0; i < m_instrumentCount; ++i) {
        uint32_t insData = 0;
        if (!m_riff.Descend(kIdIns, TRUE, nullptr, &insData))
            break;
        tInstrumentHeader insh = {};
        uint32_t size = 0;
        if ((m_index < 0 || uint32_t(m_index) == i) &&
            Child(insData + kListTypeBytes, kIdInsh, FALSE, &size)) {
            // The instrument headers alone are read, and the regions themselves are not visited,
            // which keeps this extra pass short.
            if (ChunkHoldsRecord(kIdInsh, size, false) && m_riff.Read(&insh, sizeof(insh)))
                sum += insh.regionCount;
            m_riff.Ascend();
        }
        m_riff.Ascend();
    }
    return uint32_t(sum < 0xFFFFFFFF ? sum : 0xFFFFFFFF);
}

// Walks the wanted instruments without building anything, and adds up the memory of their records.
// On the way it sets a bit in the wave mask for each wave they link to, from which CountWaveNeeds
// then prices the waves. The results go to m_req and, per instrument, to the engine's dwHeapSize.
bool CFileHandler::ComputeLoadRequirements(bool reportProgress, bool informationCall)
{
    tLumoraEngine* e = m_engine;
    const bool format2 = FormatTwo();
    const uint32_t regionBytes = informationCall && format2 ? 300 : Request().dwRegionRecBytes;
    const uint32_t dimBytes = informationCall && format2 ? 30 + 184 : kDimRegionBytes;
    memset(e->dwHeapSize, 0, sizeof(e->dwHeapSize));
    memset(&m_req, 0, sizeof(m_req));
    memset(e->pWaveMask, 0, e->dwPoolCount / 8 + 1);
    uint64_t total = 0;

    // The count of a large file reports its progress: a step every twentieth of the
    // regions. It stays within the first hundred of the load's progress, which the
    // reading of the instruments goes on from.
    uint32_t progressEvery = 0, regionsSeen = 0;
    if (reportProgress) {
        const uint32_t sum = SumRegionCounts();
        // Fewer than 20 regions give no steps at all. With 45 the step is 45 / 20 = 2, so 22 steps
        // of 5 would reach 110, and the cap in the lambda holds the value at 100.
        if (sum >= 20)
            progressEvery = sum / 20;
    }
    auto regionCounted = [&]() {
        if (progressEvery && ++regionsSeen % progressEvery == 0) {
            const uint32_t value = Request().dwLoadProgress + 5;
            Progress(value < 100 ? value : 100, 0);
        }
    };

    m_riff.Rewind();
    uint32_t linsData = 0;
    if (!m_riff.Descend(kIdLins, TRUE, nullptr, &linsData))
        return Fail(kReadErrBadFile);
    for (uint32_t i = 0; i < m_instrumentCount; ++i) {
        uint32_t insData = 0;
        if (!m_riff.Descend(kIdIns, TRUE, nullptr, &insData))
            return Fail(kReadErrBadFile);
        const bool wanted = m_index < 0 || uint32_t(m_index) == i;
        // An instrument already in the engine costs nothing: its heap size stays 0 and it marks no
        // waves. LoadInstruments applies the same test before it creates a record. An information
        // call skips this and prices the file in full.
        if (!wanted || (m_playback && FindLoadedInstrument(i))) {
            m_riff.Ascend();
            continue;
        }
        tInstrumentHeader insh = {};
        uint32_t size = 0;
        if (!Child(insData + kListTypeBytes, kIdInsh, FALSE, &size))
            return Fail(kReadErrBadFile);
        const BOOL ok = ChunkHoldsRecord(kIdInsh, size, false) && m_riff.Read(&insh, sizeof(insh));
        m_riff.Ascend();
        if (!ok)
            return Fail(kReadErrBadFile);
        // heap is the room for this instrument's own records, memory the figure for the budget and
        // the report. The terms added to heap must cover what LoadRegion and ReadLoops allocate: a
        // record per region, a record with its parameter block per dimension region, and the
        // loops.
        uint64_t heap = sizeof(tInstrumentRecord);
        uint64_t memory = 0;
        m_req.dwRegions += insh.regionCount;
        memory += uint64_t(insh.regionCount) * regionBytes;
        heap += uint64_t(insh.regionCount) * RegionBytes();

        if (insh.regionCount) {
            if (!Child(insData + kListTypeBytes, kIdLrgn, TRUE))
                return Fail(kReadErrBadFile);
            for (uint32_t j = 0; j < insh.regionCount; ++j) {
                uint32_t rgnData = 0;
                if (!m_riff.Descend(kIdRgn, TRUE, nullptr, &rgnData))
                    return Fail(kReadErrBadFile);
                uint32_t count = 0, dimCount = 0;
                tDimDef dims[kRegionDims];
                uint32_t waves[kRegionSlots];
                // ReadLinks searches from the current position, so the reader is first set to the
                // start of the region's chunks.
                m_riff.Seek(LONG(rgnData + kListTypeBytes), RIFF_SEEK_SET);
                if (!ReadLinks(format2, count, dims, waves, dimCount))
                    return false;
                // Setting a bit twice has no effect, so a wave used by many regions or instruments
                // is counted and loaded once.
                for (uint32_t k = 0; k < dimCount; ++k)
                    if (waves[k] != kNoWave)
                        e->pWaveMask[waves[k] / 8] |= uint8_t(1u << (waves[k] % 8));
                m_req.dwDimRegions += dimCount;
                memory += uint64_t(dimCount) * dimBytes;
                heap += uint64_t(dimCount) * (sizeof(tDimRegionRecord) + sizeof(tParamBlock));

                uint32_t prgData = 0;
                if (!Child(rgnData + kListTypeBytes, kId3prg, TRUE, nullptr, &prgData))
                    return Fail(kReadErrBadFile);
                for (uint32_t k = 0; k < dimCount; ++k) {
                    uint32_t lxlData = 0, lxlSize = 0;
                    if (!m_riff.Descend(kId3lxl, TRUE, &lxlSize, &lxlData))
                        return Fail(kReadErrBadFile);
                    tWaveSampleHeader wsmp = {};
                    uint32_t wsmpSize = 0, wsmpData = 0;
                    // The end of the list is formed in 64 bits, as start and size both come from
                    // the file and their sum could pass 32 bits.
                    const uint64_t lxlEnd = uint64_t(lxlData) + lxlSize;
                    if (!m_riff.Descend(kIdWsmp, FALSE, &wsmpSize, &wsmpData))
                        return Fail(kReadErrBadFile);
                    const bool got = ReadWaveSampleHeader(wsmpData, wsmpSize, lxlEnd, wsmp);
                    m_riff.Ascend();
                    if (!got)
                        return Fail(kReadErrBadFile);
                    m_req.dwLoops += wsmp.loopCount;
                    memory += uint64_t(wsmp.loopCount) * kLoopBytes;
                    heap += uint64_t(wsmp.loopCount) * kLoopBytes;
                    m_riff.Ascend(); // 3lxl
                }
                m_riff.Ascend(); // 3prg
                m_riff.Ascend(); // rgn
                regionCounted();
            }
            m_riff.Ascend(); // lrgn
        }
        m_riff.Ascend(); // ins
        ++m_req.dwInstruments;
        memory += kInstrumentRecordBytes;
        // Every figure is counted in 64 bits: a file whose counts would pass 4 GB is
        // refused rather than wrapped.
        if (heap > kMaxEngineBlockBytes || memory > 0x7FFFFFFF)
            return Fail(kReadErrBadFile);
        // The index is the instrument's place in the file, the same number LoadInstruments puts
        // into bHeapIndex before it opens the record.
        e->dwHeapSize[i] = uint32_t(heap);
        total += memory;
    }
    m_riff.Ascend(); // lins
    // With nothing new to load the waves are not looked at, and the total stays 0.
    if (m_req.dwInstruments && !CountWaveNeeds())
        return false;
    // CountWaveNeeds has left the bytes of the waves in dwTotalBytes, so they are added to the
    // record bytes before the field is overwritten with the sum.
    total += m_req.dwTotalBytes;
    m_req.dwTotalBytes = Clamp32(total);
    m_req.dwPoolCount = e->dwPoolCount;
    m_req.dwRecordSize = 48 + e->dwPoolCount / 8 + 1;
    m_req.lIndex = m_index;
    (void)linsData;
    return true;
}

// Prices each marked wave from its header, using the same head size as LoadWaves. It must run
// after the mask is complete. The reader's position is kept, since the headers may lie in the main
// file, whose handle m_riff uses.
bool CFileHandler::CountWaveNeeds()
{
    tLumoraEngine* e = m_engine;
    // An information call looks for no loaded pool and so counts every marked wave as new.
    m_pool = m_playback ? CMemMgr(e).FindWaveFileByPath(m_path) : nullptr;
    m_poolLoaded = m_pool != nullptr;
    uint64_t heads = 0;
    const LONG keep = m_riff.Tell();
    for (uint32_t i = 0; i < e->dwPoolCount; ++i) {
        if (!(e->pWaveMask[i / 8] & (1u << (i % 8))))
            continue;
        // A wave that a loaded instrument from this file already brought in is shared and costs
        // nothing more.
        if (m_pool && i < m_pool->dwPoolCount && m_pool->pWaves[i].pWave)
            continue;
        tWaveRecord wave;
        if (!ReadWaveHeader(e->pPoolTable[i].fileIndex, wave, e->pPoolTable[i].offset, nullptr))
            return false;
        const uint32_t channels = (wave.wFlags & kWaveStereo) ? 2 : 1;
        const uint32_t head =
            HeadBytesPerChannel(ChannelMemoryBytes(wave), e->dwSampleHeadBytes, FormatTwo());
        ++m_req.dwWaves;
        m_req.dwChannels += channels;
        heads += uint64_t(head) * channels;
    }
    m_riff.Seek(keep, RIFF_SEEK_SET);
    uint64_t total = heads + uint64_t(m_req.dwWaves) * kWaveRecordBytes;
    // A pool seen for the first time also needs its slot table, priced with the formula LoadWaves
    // stores in dwTableBytes: 100 waves add 800 bytes to kPoolRecordBytes.
    if (!m_poolLoaded)
        total += uint64_t(e->dwPoolCount) * 8 + kPoolRecordBytes;
    if (heads > 0x7FFFFFFF || total > 0x7FFFFFFF)
        return Fail(kReadErrBadFile);
    m_req.dwHeadBytes = uint32_t(heads);
    m_req.dwTotalBytes = uint32_t(total);
    return true;
}

// Runs the counting half of a load and releases everything again. A negative index asks for all
// instruments, and the choice is written into the engine's load request, where CheckFile picks it
// up. bitmap may be null; out may not.
bool CFileHandler::GetInstrumentFileInfo(const char* path, tLoadReqRecord* out, uint8_t* bitmap,
                                         uint32_t bitmapBytes, int version, int32_t index)
{
    m_error = 0;
    if (!out)
        return Fail(kReadErrNotReady);
    tLoadRequest& req = Request();
    if (index < 0) {
        req.dwLoadFlags |= kLoadAll;
    } else {
        req.dwLoadFlags &= ~kLoadAll;
        req.bIndex = uint8_t(index);
        if (index > 255)
            return Fail(kReadErrBadFile);
    }
    if (!CheckFile(path))
        return false;
    strcpy(m_path, path);
    m_playback = false;
    if (PrepareFile(version, false)) {
        // These two fields belong to the caller, so they are saved around the assignment of the
        // whole record.
        const uint32_t size = out->dwRecordSize;
        const uint32_t slot = out->dwBitmapSlot;
        *out = m_req;
        out->dwRecordSize = size;
        out->dwBitmapSlot = slot;
        out->lIndex = index < 0 ? -1 : index;
        if (bitmap) {
            const uint32_t bytes = m_engine->dwPoolCount / 8 + 1;
            // A bitmap that is too small fails the call, but out has been filled by then. One bit
            // per pool wave is needed, rounded as in the engine's mask.
            if (bitmapBytes < bytes) {
                Fail(kReadErrNotReady);
            } else {
                memcpy(bitmap, m_engine->pWaveMask, bytes);
            }
        }
    }
    ReleaseFile();
    return m_error == 0;
}

// ---------------------------------------------------------------------------------
// The load

bool CFileHandler::LoadInstrumentFile(const char* path)
{
    // The order is fixed: check the path, prepare and count, compare with the memory budget, then
    // load. Progress runs from 0 to 100 while counting, on to 200 while the waves are read, and
    // stays there while the instruments are built.
    tLumoraEngine* e = m_engine;
    if (!CheckFile(path))
        return false;
    strcpy(m_path, path);
    m_playback = true;
    NotifyEngineWindows(e, kNotifyLoadProgress, 0, 1);
    Request().dwLoadProgress = 0;

    const uint32_t usedBefore = e->dwMemUsed;
    CMemMgr mem(e);
    if (PrepareFile(0, false)) {
        // The budget is tested before the first record is made, so a refusal here has no
        // instruments to undo.
        const uint16_t budget = mem.CheckMemoryBudget(m_req.dwTotalBytes);
        if (budget) {
            m_error = budget;
        } else {
            Progress(100, kNotifyLoadProgress);
            if (!LoadInstruments()) {
                // Nothing of a failed load stays: instruments made so far go again.
                for (auto it = m_made.rbegin(); it != m_made.rend(); ++it)
                    mem.ReleaseInstrumentRecord(*it);
                m_made.clear();
                memset(Request().dwLoadedIds, 0, sizeof(Request().dwLoadedIds));
                // The memory count goes back to its value from before the load once the records
                // have been released, so that a failed load leaves it unchanged.
                e->dwMemUsed = usedBefore;
                NotifyEngineWindows(e, kNotifyLoadUndone, 0, 1);
            }
        }
    }
    // Comes after the undo, because the pool table and the files must last as long as anything of
    // the load is running. It is needed on success too: the records do not use the engine's pool
    // table.
    ReleaseFile();
    mem.UpdateFreePercent();
    e->dwContentFlags = (e->dwContentFlags & ~1u) | (e->pFirstInstrument ? 1u : 0u);
    if (m_error) {
        e->dwLastError = m_error;
        NotifyEngineWindows(e, kNotifyLoadFailed, 0, 1);
    }
    return m_error == 0;
}

// Walks the instrument lists in file order and builds a record for each wanted one. The waves of
// the whole request are read once, with the first new instrument, and the later ones use the same
// slots. A false return leaves the finished and half-built records in m_made for the caller to
// release.
bool CFileHandler::LoadInstruments()
{
    tLumoraEngine* e = m_engine;
    tLoadRequest& req = Request();
    CMemMgr mem(e);
    m_riff.Rewind();
    if (!m_riff.Descend(kIdLins, TRUE))
        return Fail(kReadErrBadFile);
    const uint32_t first = m_index < 0 ? 0 : uint32_t(m_index);
    const uint32_t last = m_index < 0 ? m_instrumentCount : first + 1;
    uint32_t channel = req.bChannel;
    tWaveSlot* waves = nullptr;
    uint32_t loadedCount = 0;
    // The walk starts at 0 even for a single instrument, since the lists can be passed only one
    // after another; the ones before first are skipped.
    for (uint32_t b = 0; b < last && !m_error; ++b) {
        if (StopRequested())
            return false;
        if (b < first) {
            if (!m_riff.SkipList(kIdIns))
                return Fail(kReadErrBadFile);
            continue;
        }
        e->bHeapIndex = uint8_t(b);
        // An instrument that is already loaded is not read again. If it comes before any new one
        // it is assigned to the requested channel, and later calls of this load pass 255 as the
        // channel.
        if (tInstrumentRecord* open = FindLoadedInstrument(b)) {
            if (!waves && e->pKernel)
                EngineCoreCall(e, kCtlSetChannelInstrument, nullptr, open->pSelfK, req.dwPort, channel);
            if (!m_riff.SkipList(kIdIns))
                return Fail(kReadErrBadFile);
            if (!waves)
                channel = 255;
            continue;
        }
        tInstrumentRecord* rec = mem.OpenInstrumentRecord(m_files, m_fileCount, e->dwPoolCount);
        if (!rec)
            return Fail(mem.GetError() ? mem.GetError() : uint16_t(kEngineErrNoMemory));
        // Noted at once, before any step that can fail, so that the undo finds the record however
        // little of it was built.
        m_made.push_back(rec);
        // kInstrLoading makes FindLoadedInstrument pass over the record, so a half-built
        // instrument is not taken for one that is ready. The flag is removed after the regions are
        // complete.
        rec->wFlags = uint16_t(kInstrCreated | (e->wOptions & 0xC) | kInstrLoading |
                               (FormatTwo() ? 0 : kInstrCurrentFormat));
        if (e->wOptions & 0x4)
            e->dwStreamQuantumShift = 32;
        strcpy(rec->szPath, m_path);
        m_cur = rec;
        if (!m_filesShared)
            m_filesKept = true; // the records close the handles from now on
        if (!waves) {
            const bool loaded = LoadWaves(false);
            // The pool is stored before the result is tested, so a record whose waves failed to
            // load still names the pool it was working with when it is released.
            rec->pPool = m_pool;
            if (!loaded)
                return false;
            waves = m_pool->pWaves;
            Progress(200, 0);
        }
        rec->pWaves = waves;
        rec->pPool = m_pool;
        if (!LoadInstrument())
            return false;
        req.dwLoadedIds[loadedCount++] = uint32_t(uintptr_t(rec->pSelfK));
        rec->wFlags &= ~kInstrLoading;
        rec->bIndexInFile = uint8_t(b);
        // The uses can be counted only now, because LoadRegion sets the record's wave bits while
        // the regions are read.
        CountWaveUses(m_pool, rec);
        // 255 keeps the bank and program from the file; another value replaces both.
        if (req.bPatch != 255) {
            rec->dwProgram = req.bPatch;
            rec->dwBank = req.bBank;
            // A program change chooses among the loaded instruments by bank and program:
            // the recorded place goes to another one when an instrument already holds it,
            // as a file's own place does.
            if (BankProgramClash(rec))
                FindFreeBankProgram(rec);
        }
        if (e->pKernel)
            EngineCoreCall(e, kCtlStoredControllers, nullptr, rec->pSelfK, req.dwPort, channel);
    }
    return m_error == 0;
}

// Finds or creates the pool for this path and reads the marked waves that are not in it yet. With
// all set, every wave of the file is read whatever the instruments use.
bool CFileHandler::LoadWaves(bool all)
{
    tLumoraEngine* e = m_engine;
    CMemMgr mem(e);
    m_pool = mem.FindWaveFileByPath(m_path);
    // Slots are addressed by pool index, so a loaded pool with a different wave count cannot
    // belong to the file as it is now, and sharing it would mix up the waves.
    if (m_pool && m_pool->dwPoolCount != e->dwPoolCount)
        return Fail(kReadErrBadFile);
    if (!m_pool) {
        auto* pool = static_cast<tWavePoolFile*>(mem.AllocTagged(sizeof(tWavePoolFile), MakeTag("PTbl")));
        auto* slots = static_cast<tWaveSlot*>(
            mem.AllocTagged(uint32_t(e->dwPoolCount * sizeof(tWaveSlot)), MakeTag("DArr")));
        if (!pool || !slots) {
            mem.FreeTagged(pool);
            mem.FreeTagged(slots);
            return Fail(kEngineErrNoMemory);
        }
        strcpy(pool->szPath, m_path);
        pool->pWaves = slots;
        pool->dwPoolCount = e->dwPoolCount;
        pool->dwTableBytes = e->dwPoolCount * 8 + kPoolRecordBytes;
        mem.AppendWaveFile(pool);
        m_pool = pool;
    }
    // This also sets spare bits past the last wave; they do no harm, as the loops stop at
    // dwPoolCount.
    if (all)
        memset(e->pWaveMask, 0xFF, e->dwPoolCount / 8 + 1);
    const LONG keep = m_riff.Tell();
    for (uint32_t i = 0; i < e->dwPoolCount; ++i) {
        tWaveSlot& slot = m_pool->pWaves[i];
        if (slot.pWave || !(e->pWaveMask[i / 8] & (1u << (i % 8))))
            continue;
        // The delay comes before the stop test, so a stop that arrives during the sleep is seen
        // before the wave is read.
        if (const LONG delay = g_waveReadDelayMs)
            Sleep(DWORD(delay));
        if (StopRequested())
            return false;
        InterlockedIncrement(&g_wavesRead);
        tWaveRecord header;
        if (!ReadWaveHeader(e->pPoolTable[i].fileIndex, header, e->pPoolTable[i].offset, nullptr))
            return false;
        const uint32_t channels = (header.wFlags & kWaveStereo) ? 2 : 1;
        const uint32_t head =
            HeadBytesPerChannel(ChannelMemoryBytes(header), e->dwSampleHeadBytes, FormatTwo());
        // One block holds the left head, the right head if there is one, and the wave record
        // behind them. With a head of 1000 bytes in stereo, the right channel starts at 1000 and
        // the record at 2000. The block's start is therefore pHeadLeft and not the record.
        auto* block = static_cast<uint8_t*>(
            mem.AllocTagged(uint32_t(uint64_t(head) * channels + sizeof(tWaveRecord)), MakeTag("Deck")));
        if (!block)
            return Fail(kEngineErrNoMemory);
        auto* wave = reinterpret_cast<tWaveRecord*>(block + uint64_t(head) * channels);
        memcpy(wave, &header, sizeof(header));
        wave->pHeadLeft = block;
        wave->pHeadLeftK = static_cast<uint8_t*>(mem.TranslateAddress(block));
        if (channels == 2) {
            // A mono wave has no right head; the pointer keeps the null that ReadWaveHeader's
            // clearing gave it, and UnrollHeadLoop skips it for that reason.
            wave->pHeadRight = block + head;
            wave->pHeadRightK = static_cast<uint8_t*>(mem.TranslateAddress(block + head));
        }
        wave->hFile = m_files[e->pPoolTable[i].fileIndex].hFile;
        wave->dwHeadBytes = head;
        wave->dwOverlapBytes = kStreamOverlapBytes;
        wave->dwPoolIndex = i;
        slot.pWave = wave;
        m_pool->dwWaveMemory += uint32_t(uint64_t(head) * channels + kWaveRecordBytes);
        m_pool->dwChannels += channels;
        ++m_pool->dwWavesLoaded;
        if (!FillSampleHead(wave)) {
            // The slot is emptied before the wave is released, so no one finds a pointer to freed
            // memory in the pool.
            slot.pWave = nullptr;
            mem.ReleaseWave(wave);
            // ReleaseWave counts what a loaded wave adds; this one was not counted yet.
            e->dwMemUsed += uint32_t(uint64_t(head) * channels + kWaveRecordBytes);
            return Fail(kReadErrBadFile);
        }
        // Maps the pool index to the range 100 to 199: wave 50 of 200 gives 125. Waves that are
        // skipped make the value jump forward.
        Request().dwLoadProgress = 100 + uint32_t(uint64_t(i) * 100 / e->dwPoolCount);
    }
    m_riff.Seek(keep, RIFF_SEEK_SET);
    return true;
}

// Turns a cue into a wave header without reading sample data. Both walks call it for each new
// wave, and LoadWaves copies the result into the final record, so it is cleared first and the
// fields not set here start at zero. name may be null; otherwise it needs room for 256 bytes.
bool CFileHandler::ReadWaveHeader(uint32_t fileIndex, tWaveRecord& wave, uint32_t offset, char* name)
{
    memset(&wave, 0, sizeof(wave));
    if (!CueNamesFile(fileIndex, m_fileCount))
        return Fail(kReadErrBadFile);
    HMMIO handle = m_files[fileIndex].hFile;
    // m_riff may read through the same handle, so the position is put back at the end, on failure
    // as well.
    const LONG keep = MmioSeekHandle(handle, 0, SEEK_CUR);
    CRiffFile file;
    file.Attach(handle);
    file.Rewind();
    bool good = false;
    uint32_t poolSize = 0, poolData = 0;
    if (file.Descend(kIdWvpl, TRUE, &poolSize, &poolData) ||
        file.Descend(kIdDwpl, TRUE, &poolSize, &poolData)) {
        // A list that begins further on would give another listData, so the comparison below
        // accepts just the list that starts where the cue points.
        const uint32_t at = poolData + kListTypeBytes + offset;
        uint32_t listData = 0;
        // The cue must name a wave list exactly.
        if (CueFitsPool(offset, uint64_t(poolData) + kListTypeBytes, uint64_t(poolData) + poolSize) &&
            file.Seek(LONG(at), RIFF_SEEK_SET) == LONG(at) &&
            file.Descend(kIdWave, TRUE, nullptr, &listData) && listData == at + kChunkHeaderBytes)
            good = true;
    }
    // The wave's chunks start after its list header.
    const uint32_t listStart = poolData + kListTypeBytes + offset + kListHeaderBytes;
    if (good) {
        uint8_t fmt[kSizeFmtLong] = {};
        uint32_t size = 0;
        good = file.Seek(LONG(listStart), RIFF_SEEK_SET) >= 0 && file.Descend(kIdFmt, FALSE, &size) &&
               ChunkHoldsRecord(kIdFmt, size, false) && file.Read(fmt, sizeof(fmt));
        if (good)
            file.Ascend();
        tWaveFormat format;
        memcpy(&format, fmt, sizeof(format));
        // Later code knows two sample widths and one or two channels, and expresses them as two
        // flags. Anything else is refused here, so the absence of a flag safely means 16-bit or
        // mono.
        good = good && (format.channels == 1 || format.channels == 2) &&
               (format.bitsPerSample == 16 || format.bitsPerSample == 24) && format.sampleRate;
        if (good) {
            if (format.channels == 2)
                wave.wFlags |= kWaveStereo;
            if (format.bitsPerSample > 16)
                wave.wFlags |= kWave24Bit;
            wave.dwSampleRate = format.sampleRate;
        }
        // The name is optional: without an INFO list or a name in it the caller gets an empty
        // string and the wave stays good.
        if (good && name) {
            name[0] = 0;
            if (file.Seek(LONG(listStart), RIFF_SEEK_SET) >= 0 && file.Descend(kIdInfo, TRUE)) {
                if (file.Descend(kIdInam, FALSE)) {
                    file.ReadString(name, 256);
                    file.Ascend();
                }
                file.Ascend();
            }
        }
        uint32_t dataSize = 0, dataOffset = 0;
        good = good && file.Seek(LONG(listStart), RIFF_SEEK_SET) >= 0 &&
               file.Descend(kIdData, FALSE, &dataSize, &dataOffset);
        if (good) {
            file.Ascend();
            wave.dwDataBytes = dataSize;
            wave.dwDataOffset = wave.dwReadPos = dataOffset;
            const uint32_t channels = format.channels;
            const uint32_t sampleBytes = format.bitsPerSample / 8;
            // The record stays zero when the wave has no lxav chunk, and its first value then
            // selects the plain PCM branch.
            uint8_t lxav[88] = {};
            uint32_t lxavSize = 0;
            if (file.Seek(LONG(listStart), RIFF_SEEK_SET) >= 0 && file.Descend(kIdLxav, FALSE, &lxavSize)) {
                file.Read(lxav, sizeof(lxav));
                file.Ascend();
            }
            if (ReadU32(lxav, 0)) {
                // A packed wave: blocks of one frame per channel.
                const uint32_t perFrame = ReadU32(lxav, 8);
                // The stored count covers both channels, so it is halved for stereo: 200 stored
                // blocks are 100 per channel.
                uint32_t blocks = ReadU32(lxav, 12);
                if (channels == 2)
                    blocks /= 2;
                const uint32_t first = ReadU32(lxav, 16);
                const uint32_t shift =
                    (wave.wFlags & kWave24Bit) ? ReadU32(lxav, channels == 2 ? 84 : 64) : 0;
                // The product is limited to 0x3FFFFFFF samples because a 24-bit sample takes 4
                // bytes in memory: four times the limit is 0xFFFFFFFC, which still fits 32 bits.
                // Requiring at least one block keeps blocks - 1 below from wrapping.
                good = IsValidPackedLayout(perFrame, shift) && first < dataSize && blocks &&
                       uint64_t(perFrame) * blocks <= 0x3FFFFFFF;
                memcpy(wave.bPacked, lxav, sizeof(wave.bPacked));
                WriteU32(wave.bPacked, 28, blocks - ReadU32(lxav, 28));
                WriteU32(wave.bPacked, 32, blocks - ReadU32(lxav, 32));
                if (good) {
                    wave.dwLastFrames =
                        PackedLastFrames(handle, lxav, dataOffset + first, dataOffset + dataSize, blocks,
                                         perFrame, channels == 2, wave.wFlags & kWave24Bit);
                    // The final block may be partly filled: 10 blocks of 1024 frames with 300 in
                    // the last give 9 * 1024 + 300 = 9516. The unit is samples here but bytes in
                    // the PCM branch.
                    wave.dwLengthPerChannel = perFrame * (blocks - 1) + wave.dwLastFrames;
                }
                wave.dwPackedStart = dataOffset + first;
                wave.dwBlocksLeft = blocks;
                wave.Decoder.dwAddMode = ReadU32(lxav, 4);
                wave.Decoder.dwFillShift = shift;
            } else {
                // Whole frames only.
                const uint32_t frame = channels * sampleBytes;
                wave.dwDataBytes = dataSize - dataSize % frame;
                wave.dwLengthPerChannel = wave.dwDataBytes / channels;
            }
        }
    }
    MmioSeekHandle(handle, keep, SEEK_SET);
    if (!good)
        return Fail(kReadErrBadFile);
    return true;
}

// Reads one instrument list into m_cur and leaves the reader behind it, ready for the next. Name
// and id may be missing; the header, the parameters and, if regions are announced, the region list
// must be there.
bool CFileHandler::LoadInstrument()
{
    tInstrumentRecord* rec = m_cur;
    uint32_t insData = 0;
    if (!m_riff.Descend(kIdIns, TRUE, nullptr, &insData))
        return Fail(kReadErrBadFile);
    const uint32_t start = insData + kListTypeBytes;
    rec->wFlags |= kInstrListRead;

    if (Child(start, kIdInfo, TRUE)) {
        if (m_riff.Descend(kIdInam, FALSE)) {
            m_riff.ReadString(rec->szName, sizeof(rec->szName));
            m_riff.Ascend();
        }
        m_riff.Ascend();
    }
    if (Child(start, kIdDlid, FALSE)) {
        m_riff.Read(rec->bId, sizeof(rec->bId));
        m_riff.Ascend();
    }
    uint32_t size = 0;
    tInstrumentHeader insh = {};
    if (!Child(start, kIdInsh, FALSE, &size))
        return Fail(kReadErrBadFile);
    const BOOL got = ChunkHoldsRecord(kIdInsh, size, false) && m_riff.Read(&insh, sizeof(insh));
    m_riff.Ascend();
    if (!got)
        return Fail(kReadErrBadFile);
    rec->dwRegionCount = insh.regionCount;
    rec->dwBank = insh.bank;
    rec->dwProgram = insh.program;
    // The place from the file is a wish: if another loaded instrument holds it, the record moves
    // to the first free one, so that a program change finds a single instrument.
    if (BankProgramClash(rec))
        FindFreeBankProgram(rec);

    if (!ReadInstrumentParams(start))
        return false;
    if (insh.regionCount) {
        if (!Child(start, kIdLrgn, TRUE))
            return Fail(kReadErrBadFile);
        // Each LoadRegion call takes the next region list from the current position, so the
        // regions come in file order. A failure leaves the reader where it stopped, as the whole
        // load ends with it.
        for (uint32_t j = 0; j < insh.regionCount; ++j)
            if (!LoadRegion())
                return false;
        m_riff.Ascend();
    }
    m_riff.Ascend(); // ins
    return true;
}

// The instrument-wide parameters are copied as they are into the record. The chunk is required,
// and a short read fails the load.
bool CFileHandler::ReadInstrumentParams(uint32_t insStart)
{
    if (!Child(insStart, kIdLart, TRUE))
        return Fail(kReadErrBadFile);
    const bool got = m_riff.Descend(kId3lxg, FALSE) && m_riff.Read(m_cur->Params, sizeof(m_cur->Params));
    if (got)
        m_riff.Ascend();
    m_riff.Ascend();
    return got || Fail(kReadErrBadFile);
}

// Reads one region with its dimension regions, and enters it in the key table as the last step.
// The waves must have been loaded before, since each link is resolved to a wave record at once.
bool CFileHandler::LoadRegion()
{
    tLumoraEngine* e = m_engine;
    tInstrumentRecord* rec = m_cur;
    CMemMgr mem(e);
    const bool format2 = FormatTwo();
    uint32_t rgnData = 0;
    if (!m_riff.Descend(kIdRgn, TRUE, nullptr, &rgnData))
        return Fail(kReadErrBadFile);
    const uint32_t start = rgnData + kListTypeBytes;
    tRegionHeader rgnh = {};
    uint32_t size = 0;
    bool good = Child(start, kIdRgnh, FALSE, &size) && ChunkHoldsRecord(kIdRgnh, size, format2) &&
                m_riff.Read(&rgnh, sizeof(rgnh));
    if (good)
        m_riff.Ascend();
    // The wlnk chunk has to exist, but its content is not used; the waves come from the links in
    // the 3lnk chunk.
    good = good && Child(start, kIdWlnk, FALSE);
    if (good)
        m_riff.Ascend();
    // Keys run 0 to 127.
    if (!good || !IsMidiRange(rgnh.keyLow, rgnh.keyHigh))
        return Fail(kReadErrBadFile);

    // Allocated after the header has passed its checks. The size must be the one counted for the
    // heap in ComputeLoadRequirements.
    tRegionRecord* region = mem.AllocDimRegion(rec, RegionBytes());
    if (!region)
        return Fail(kEngineErrNoMemory);
    uint32_t count = 0, dimCount = 0;
    uint32_t waves[kRegionSlots];
    m_riff.Seek(LONG(start), RIFF_SEEK_SET);
    if (!ReadLinks(format2, count, region->Dims, waves, dimCount))
        return false;
    // These bits are the instrument's own list of waves; CountWaveUses reads them to raise the use
    // counts.
    for (uint32_t i = 0; i < dimCount; ++i)
        if (waves[i] != kNoWave)
            SetWaveNeeded(rec, waves[i]);
    for (const tDimDef& d : region->Dims) {
        if (d.bType == kDimStereo && d.bBits)
            rec->wFlags |= kInstrStereoDim;
        if (d.bBits)
            InterlockedOr(reinterpret_cast<volatile LONG*>(&e->dwHostFlags), LONG(kHostFlagVoicePairs));
    }

    uint32_t made = 0;
    good = Child(start, kId3prg, TRUE);
    for (uint32_t i = 0; good && i < dimCount; ++i) {
        uint32_t lxlData = 0, lxlSize = 0;
        good = m_riff.Descend(kId3lxl, TRUE, &lxlSize, &lxlData);
        if (!good)
            break;
        tDimRegionRecord* dim = mem.AllocRegionParams(rec);
        if (!dim) {
            m_riff.Ascend();
            Fail(kEngineErrNoMemory);
            good = false;
            break;
        }
        // The record goes into its slot and is counted in made before anything else can fail, so
        // the cleanup below reaches each one. The second pointer is the translated address of the
        // same record, not another copy.
        region->Slots[i].pUser = dim;
        region->Slots[i].pKernel = static_cast<tDimRegionRecord*>(mem.TranslateAddress(dim));
        ++made;
        // Key range, velocity range, options and key group come from the region header, so all
        // dimension regions of a region carry the same values.
        dim->wKeyLow = rgnh.keyLow;
        dim->wKeyHigh = rgnh.keyHigh;
        dim->wVelLow = rgnh.velocityLow;
        dim->wVelHigh = rgnh.velocityHigh;
        dim->wOptions = rgnh.options;
        dim->wKeyGroup = rgnh.keyGroup;
        good = ReadLoops(dim, lxlData + kListTypeBytes, uint64_t(lxlData) + lxlSize);
        if (good) {
            rec->dwCacheSize += dim->pParams->dwLoopCount * kLoopBytes;
            const uint32_t imageBytes = RecordChunkSize(kId3lxa, format2);
            uint32_t lxaSize = 0;
            good = Child(lxlData + kListTypeBytes, kId3lxa, FALSE, &lxaSize) &&
                   ChunkHoldsRecord(kId3lxa, lxaSize, format2) &&
                   m_riff.Read(dim->pParams->Image, imageBytes);
            if (good) {
                CDimRegionParams::BoundTimes(dim->pParams->Image);
                m_riff.Ascend();
            }
        }
        if (good) {
            if (waves[i] == kNoWave) {
                dim->wFlags |= kDimNoWave;
            } else {
                // A link whose wave is not in the pool fails the region; leaving the dimension
                // region without a wave is allowed for kNoWave alone.
                tWaveRecord* wave =
                    m_pool && waves[i] < m_pool->dwPoolCount ? m_pool->pWaves[waves[i]].pWave : nullptr;
                good = wave && LinkWave(dim, wave);
            }
        }
        m_riff.Ascend(); // 3lxl
    }
    if (good)
        m_riff.Ascend(); // 3prg
    if (!good) {
        for (uint32_t i = 0; i < made; ++i)
            mem.FreeRegionParams(region->Slots[i].pUser);
        // Fail keeps an earlier code, so running out of memory is still reported as that and not
        // as a bad file.
        return Fail(kReadErrBadFile);
    }
    region->dwDimRegionCount = dimCount;
    m_riff.Ascend(); // rgn
    // Complete: the keys may name it now.
    for (uint32_t k = rgnh.keyLow; k <= rgnh.keyHigh; ++k) {
        rec->pKeyRegions[k] = region;
        rec->pKeyRegionsK[k] = static_cast<tRegionRecord*>(mem.TranslateAddress(region));
    }
    (void)count;
    return true;
}

// Fills the tuning, gain and loops of one dimension region from its wsmp chunk. The list's end is
// passed in so that a chunk reaching past its parent is refused. The reader returns to its old
// position in every case.
bool CFileHandler::ReadLoops(tDimRegionRecord* dim, uint32_t listStart, uint64_t listEnd)
{
    const LONG keep = m_riff.Tell();
    uint32_t size = 0;
    tParamBlock* params = dim->pParams;
    tWaveSampleHeader wsmp = {};
    uint32_t data = 0;
    bool good =
        Child(listStart, kIdWsmp, FALSE, &size, &data) && ReadWaveSampleHeader(data, size, listEnd, wsmp);
    if (good) {
        params->dwWsmpSize = wsmp.headerSize;
        params->wUnityNote = wsmp.unityNote;
        params->sFineTune = wsmp.fineTune;
        params->lGain = wsmp.attenuation;
        params->dwWsmpOptions = wsmp.options;
        params->dwLoopCount = wsmp.loopCount;
        if (wsmp.loopCount) {
            // The header may be longer than 20 bytes; the loops follow it.
            const uint32_t skip = wsmp.headerSize > sizeof(wsmp) && wsmp.headerSize <= size
                                      ? wsmp.headerSize - uint32_t(sizeof(wsmp))
                                      : 0;
            // The first check of the loop count assumed the short header. With a longer one the
            // loops start later, so the sum is tested again with the skipped bytes included,
            // before memory is taken for the loops.
            if (uint64_t(skip) + sizeof(wsmp) + uint64_t(wsmp.loopCount) * kLoopBytes > size ||
                !RestOfFileHolds(m_riff, uint64_t(skip) + uint64_t(wsmp.loopCount) * kLoopBytes))
                good = false;
            std::vector<uint8_t> pad(skip);
            if (good && skip)
                good = m_riff.Read(pad.data(), skip);
            auto* loops = good ? static_cast<tLoopRecord*>(
                                     CMemMgr(m_engine).Alloc(kMemHeapObject, wsmp.loopCount * kLoopBytes, 0))
                               : nullptr;
            good = good && loops && m_riff.Read(loops, wsmp.loopCount * kLoopBytes);
            if (good) {
                // The pointers are set after all loops have been read, so a failed read does not
                // leave the block naming half-filled records.
                params->pLoops = loops;
                params->pLoopsK = static_cast<tLoopRecord*>(CMemMgr(m_engine).TranslateAddress(loops));
            }
        }
        m_riff.Ascend();
    }
    m_riff.Seek(keep, RIFF_SEEK_SET);
    return good || Fail(kReadErrBadFile);
}

// Shared by the counting walk and by ReadLoops, so both accept the same chunks and the heap is
// sized for the loop count that is later loaded. On success the reader stands just behind the
// fixed part of the header.
bool CFileHandler::ReadWaveSampleHeader(uint32_t data, uint32_t size, uint64_t listEnd,
                                        tWaveSampleHeader& wsmp)
{
    // The chunk must lie inside its list; its counts are then checked against it.
    return ChunkFitsParent(data, size, listEnd) && ChunkHoldsRecord(kIdWsmp, size, false) &&
           m_riff.Read(&wsmp, sizeof(wsmp)) && wsmp.loopCount <= WaveSampleLoopRoom(size) &&
           RestOfFileHolds(m_riff, uint64_t(wsmp.loopCount) * kLoopBytes);
}

// Connects a dimension region to its wave and decides how its loop is played: from the head, as a
// short loop, or neither. The head must be filled already, because unrolling copies samples inside
// it.
bool CFileHandler::LinkWave(tDimRegionRecord* dim, tWaveRecord* wave)
{
    CMemMgr mem(m_engine);
    tParamBlock* params = dim->pParams;
    dim->pWave = wave;
    dim->pWaveK = static_cast<tWaveRecord*>(mem.TranslateAddress(wave));
    params->dwSampleRate = wave->dwSampleRate;
    const bool wide = wave->wFlags & kWave24Bit;
    const uint32_t b = wide ? 4 : 2;
    const uint32_t length = ChannelMemoryBytes(*wave);
    if (params->dwLoopCount && params->pLoops) {
        // Playback flags are taken from the first loop alone. Positions and lengths are in
        // samples, so they are compared with sample counts and not with the head's bytes.
        const tLoopRecord& loop = params->pLoops[0];
        // A loop of no samples would never advance; one past the end reads nothing.
        if (loop.dwLength == 0 || !LoopEndsWithin(loop.dwStart, loop.dwLength, SamplesPerChannel(*wave)))
            return Fail(kReadErrBadFile);
        dim->wFlags |= kDimHasLoop;
        const uint32_t headSamples = wave->dwHeadBytes / b;
        if (uint64_t(loop.dwStart) + loop.dwLength < headSamples) {
            // The loop plays from the head and never streams. The wave itself is not
            // marked as held whole: other dimension regions may play it unlooped.
            UnrollHeadLoop(wave, params);
            dim->wFlags |= kDimLoopInHead;
        } else if (loop.dwLength < m_engine->dwStreamRingBytes / (wide ? 8 : 4)) {
            // The limit depends on the sample width: with a ring of 65536 bytes a loop counts as
            // short below 16384 samples at 16 bits and below 8192 at 24 bits.
            dim->wFlags |= kDimShortLoop;
        }
    } else if (wave->wFlags & kWaveInHead) {
        // Silence after the sample for the interpolation kernels, inside the head.
        if (length < wave->dwHeadBytes) {
            const uint32_t n =
                wave->dwHeadBytes - length < kHeadGuardBytes ? wave->dwHeadBytes - length : kHeadGuardBytes;
            memset(wave->pHeadLeft + length, 0, n);
        }
    }
    return true;
}

// Reads the start of the wave, or all of it when the head is large enough, and marks the latter
// with kWaveInHead. LinkWave relies on that mark, so this must run before any region is linked.
bool CFileHandler::FillSampleHead(tWaveRecord* wave)
{
    if (m_cur)
        m_cur->wFlags |= (wave->wFlags & kWave24Bit) ? kInstrHas24Bit : kInstrHas16Bit;
    const LONG keep = MmioSeekHandle(wave->hFile, 0, SEEK_CUR);
    uint32_t amount = ChannelMemoryBytes(*wave);
    // HeadBytesPerChannel gives a head larger than the wave when the wave is to be held whole, and
    // a smaller one when the rest is to be streamed, so this comparison recovers that choice.
    if (wave->dwHeadBytes >= amount) {
        wave->wFlags |= kWaveInHead;
    } else {
        amount = wave->dwHeadBytes;
    }
    const bool good = MmioSeekHandle(wave->hFile, LONG(wave->dwReadPos), SEEK_SET) == LONG(wave->dwReadPos) &&
                      ReadHeadData(wave, amount);
    MmioSeekHandle(wave->hFile, keep, SEEK_SET);
    return good;
}

// A negative result from the reader is a failure; zero or more counts as success.
bool CFileHandler::ReadHeadData(tWaveRecord* wave, uint32_t bytesPerChannel)
{
    CStreamReader reader(m_engine);
    return reader.ReadHead(wave, wave->pHeadLeft, wave->pHeadRight, bytesPerChannel) >= 0;
}

// Repeats a short loop inside the head until it spans at least 256 samples, and puts 256 samples
// from the loop's start behind it. Reading that runs a little past the loop's end then meets the
// samples it would find after the jump back.
void CFileHandler::UnrollHeadLoop(tWaveRecord* wave, tParamBlock* params)
{
    tLoopRecord& loop = params->pLoops[0];
    const uint32_t b = (wave->wFlags & kWave24Bit) ? 4 : 2;
    const uint64_t s = loop.dwStart, L = loop.dwLength;
    const uint64_t headSamples = wave->dwHeadBytes / b;
    if (L == 0)
        return;
    // The number of passes is 256 / L rounded up: a loop of 100 samples needs (256 + 99) / 100 =
    // 3, while one of 256 or more stays a single pass.
    const uint64_t k = L >= 256 ? 1 : (256 + L - 1) / L;
    // If the copies do not fit, nothing is changed and the loop keeps its length. For a start of
    // 1000 and a length of 100 the head must hold 1000 + 100 + 300 + 256 = 1656 samples.
    if (L < 256 ? s + L + k * L + 256 > headSamples : s + L + 256 > headSamples)
        return;
    uint8_t* heads[2] = {wave->pHeadLeft, wave->pHeadRight};
    for (uint8_t* head : heads) {
        if (!head)
            continue;
        uint8_t* base = head + s * b;
        // The first pass is already in place, so copying starts at the second: for 3 passes,
        // copies 1 and 2 are written.
        for (uint64_t copy = 1; copy < k; ++copy)
            memcpy(base + copy * L * b, base, size_t(L * b));
        // The source is the first 256 samples of the unrolled loop, which is at least that long,
        // so source and target do not overlap as memcpy requires.
        memcpy(base + k * L * b, base, 256 * b);
    }
    // The new length is stored in the dimension region's loop record, so a loop of 100 samples is
    // played as one of 300 with the same sound.
    loop.dwLength = uint32_t(k * L);
}

// ---------------------------------------------------------------------------------
// Look-ups

tInstrumentRecord* CFileHandler::FindInstrumentById(const void* id) const
{
    // Either address of a record is accepted as its id, the translated one in pSelfK or the direct
    // one. A null id matches nothing.
    for (auto* r = static_cast<tInstrumentRecord*>(m_engine->pFirstInstrument); r; r = r->pNext)
        if (id && (r->pSelfK == id || r == id))
            return r;
    return nullptr;
}

// Reads the id of the instrument at a place in the file. True means the instrument exists; without
// an id chunk the result is true with the id left as zeros. It uses a reader of its own on the
// shared handle, so the chunk levels of m_riff are not disturbed, and its position is restored.
bool CFileHandler::ReadIdAt(uint32_t index, uint8_t id[16])
{
    const LONG keep = m_riff.Tell();
    const int depth = m_riff.GetDepth();
    (void)depth;
    memset(id, 0, 16);
    CRiffFile file;
    bool good = false;
    if (m_files && file.Attach(m_files[0].hFile)) {
        file.Rewind();
        if (file.Descend(kIdLins, TRUE)) {
            good = true;
            for (uint32_t i = 0; i < index && good; ++i)
                good = file.SkipList(kIdIns) != 0;
            uint32_t insData = 0;
            good = good && file.Descend(kIdIns, TRUE, nullptr, &insData);
            if (good && file.Descend(kIdDlid, FALSE))
                file.Read(id, 16);
        }
    }
    m_riff.Seek(keep, RIFF_SEEK_SET);
    return good;
}

// Looks for an instrument of the open file that is already in the engine, by its id. Can be called
// in the middle of a walk, since ReadIdAt puts the position back.
tInstrumentRecord* CFileHandler::FindLoadedInstrument(uint32_t index)
{
    uint8_t id[16];
    if (!ReadIdAt(index, id))
        return nullptr;
    static const uint8_t zero[16] = {};
    for (auto* r = static_cast<tInstrumentRecord*>(m_engine->pFirstInstrument); r; r = r->pNext) {
        if (r->wFlags & kInstrLoading)
            continue;
        // An instrument without an id reads as zeros, and two such instruments must not be taken
        // for the same one.
        if (memcmp(id, zero, 16) != 0 && memcmp(r->bId, id, 16) == 0)
            return r;
        // The path settles it when the file holds a single instrument; with several it could not
        // tell which of them is loaded.
        if (m_instrumentCount == 1 && !(r->wFlags & kInstrSingleWave) && lstrcmpiA(r->szPath, m_path) == 0)
            return r;
    }
    return nullptr;
}

// Single-wave records are passed over, so a hit is an instrument whose file table OpenFiles can
// copy. The comparison ignores case, as Windows file names do.
tInstrumentRecord* CFileHandler::FindInstrumentByPath(const char* path) const
{
    for (auto* r = static_cast<tInstrumentRecord*>(m_engine->pFirstInstrument); r; r = r->pNext)
        if (!(r->wFlags & kInstrSingleWave) && lstrcmpiA(r->szPath, path) == 0)
            return r;
    return nullptr;
}

// Unlike FindInstrumentByPath this counts single-wave records as well, and leaves out the record
// itself.
bool CFileHandler::HasPathTwin(const tInstrumentRecord* rec) const
{
    for (auto* r = static_cast<tInstrumentRecord*>(m_engine->pFirstInstrument); r; r = r->pNext)
        if (r != rec && lstrcmpiA(r->szPath, rec->szPath) == 0)
            return true;
    return false;
}

// The drum flag is masked out of the comparison: bank 5 with the flag and bank 5 without it clash
// if the programs are equal.
bool CFileHandler::BankProgramClash(const tInstrumentRecord* rec) const
{
    for (auto* r = static_cast<tInstrumentRecord*>(m_engine->pFirstInstrument); r; r = r->pNext)
        if (r != rec && ((r->dwBank ^ rec->dwBank) & ~kBankDrumFlag) == 0 && r->dwProgram == rec->dwProgram)
            return true;
    return false;
}

// Tries the programs of bank 0 first, then those of bank 1 and so on, and takes the first pair no
// other record uses. If all 128 * 128 pairs are taken, the record keeps its place.
void CFileHandler::FindFreeBankProgram(tInstrumentRecord* rec) const
{
    for (uint32_t bank = 0; bank < 128; ++bank) {
        for (uint32_t program = 0; program < 128; ++program) {
            bool used = false;
            for (auto* r = static_cast<tInstrumentRecord*>(m_engine->pFirstInstrument); r && !used;
                 r = r->pNext)
                used = r != rec && (r->dwBank & ~kBankDrumFlag) == bank && r->dwProgram == program;
            if (!used) {
                rec->dwBank = bank;
                rec->dwProgram = program;
                return;
            }
        }
    }
}

// Marks a wave in the record's own bitmap, or in the engine's mask when rec is null. Wave 19 is
// bit 3 of byte 2. An index outside the bitmap is ignored.
void CFileHandler::SetWaveNeeded(tInstrumentRecord* rec, uint32_t wave)
{
    if (rec) {
        if (wave < rec->dwPoolCount)
            rec->pPoolLinks[wave / 8] |= uint8_t(1u << (wave % 8));
    } else if (m_engine->pWaveMask && wave < m_engine->dwPoolCount) {
        m_engine->pWaveMask[wave / 8] |= uint8_t(1u << (wave % 8));
    }
}

// The counterpart of SetWaveNeeded with the same choice of bitmap; an index out of range is simply
// not needed.
bool CFileHandler::IsWaveNeeded(const tInstrumentRecord* rec, uint32_t wave) const
{
    if (rec)
        return wave < rec->dwPoolCount && (rec->pPoolLinks[wave / 8] & (1u << (wave % 8)));
    return m_engine->pWaveMask && wave < m_engine->dwPoolCount &&
           (m_engine->pWaveMask[wave / 8] & (1u << (wave % 8)));
}

// Raises the use count of each loaded wave the record has marked, and once the count of the pool.
// It must run once per record: a second run would count the same uses again.
void CFileHandler::CountWaveUses(tWavePoolFile* pool, tInstrumentRecord* rec)
{
    if (!pool)
        return;
    for (uint32_t i = 0; i < pool->dwPoolCount && i < rec->dwPoolCount; ++i) {
        if (IsWaveNeeded(rec, i) && pool->pWaves[i].pWave) {
            ++pool->pWaves[i].dwUseCount;
            ++rec->dwWaveUses;
        }
    }
    ++pool->wUseCount;
}

// Reads an id straight from a file, without an engine or a load in progress. Unlike ReadIdAt it
// returns false when the instrument has no id chunk.
bool CFileHandler::ReadInstrumentDlid(const char* path, uint8_t id[16], uint32_t index)
{
    memset(id, 0, 16);
    CRiffFile file;
    if (!file.Open(path, RIFF_FORM_DLS, RIFF_MODE_READ))
        return false;
    bool good = file.Descend(kIdLins, TRUE) != 0;
    for (uint32_t i = 0; i < index && good; ++i)
        good = file.SkipList(kIdIns) != 0;
    good = good && file.Descend(kIdIns, TRUE) && file.Descend(kIdDlid, FALSE) && file.Read(id, 16);
    file.Close();
    return good;
}
