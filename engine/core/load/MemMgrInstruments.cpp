// Memory of the playback reader's records: instrument records in their own object
// heaps, regions and dimension regions carved from them, wave heads in tagged blocks,
// and the lists through which the engine finds open instruments and wave pools.
#include "engine/core/base/MemMgr.h"

#include <cstring>

#include "engine/core/base/EngineControl.h"
#include "engine/core/base/RenderFence.h"
#include "engine/core/stream/StreamAccess.h"
#include "engine/core/voice/VoiceTable.h"

namespace {

// The counter stops at 0 instead of wrapping: taking 1,500 from 1,000 leaves 0, not a value near 4
// GB.
void SubtractUsed(tLumoraEngine* e, uint64_t bytes)
{
    e->dwMemUsed = e->dwMemUsed > bytes ? uint32_t(e->dwMemUsed - bytes) : 0;
}

} // namespace

// Makes the record in a heap of its own, gives it a link bitmap and a copy of the file table, and
// puts it at the end of the open list. On failure it returns null with m_error set and undoes its
// earlier allocations. It sets dwCacheSize but does not add it to dwMemUsed; that is left to the
// caller, as BuildWaveInstrument does.
tInstrumentRecord* CMemMgr::OpenInstrumentRecord(const tFileEntry* files, uint32_t fileCount,
                                                 uint32_t poolCount)
{
    tLumoraEngine* e = m_engine;
    // The record is the first object in the new heap, so a heap size too small for it is raised
    // before the heap is made.
    if (e->dwHeapSize[e->bHeapIndex % kHeapSizes] < sizeof(tInstrumentRecord))
        e->dwHeapSize[e->bHeapIndex % kHeapSizes] = uint32_t(sizeof(tInstrumentRecord));
    auto* rec = static_cast<tInstrumentRecord*>(
        Alloc(kMemNewHeap, uint32_t(sizeof(tInstrumentRecord)), MakeTag("Heap")));
    if (!rec) {
        m_error = kEngineErrNoMemory;
        return nullptr;
    }
    memset(rec, 0, sizeof(*rec));
    // Usage is counted with the fixed kInstrumentRecordBytes, not with this build's sizeof.
    rec->dwCacheSize = kInstrumentRecordBytes;
    rec->dwHeapBytes = e->dwHeapSize[e->bHeapIndex % kHeapSizes];
    rec->pSelf = rec;
    rec->pSelfK = static_cast<tInstrumentRecord*>(TranslateAddress(rec));

    // One bit per wave of the pool: 16 waves give 16 / 8 + 1 = 3 bytes, and a pool of 0 still gets
    // one byte.
    rec->pPoolLinks = static_cast<uint8_t*>(AllocTagged(poolCount / 8 + 1, MakeTag("PLnk")));
    rec->pFileTable =
        static_cast<tFileEntry*>(Alloc(kMemGlobal, uint32_t(fileCount * sizeof(tFileEntry)), 0));
    if (!rec->pPoolLinks || !rec->pFileTable) {
        FreeTagged(rec->pPoolLinks);
        Free(kMemGlobal, rec->pFileTable);
        Free(kMemNewHeap, rec);
        m_error = kEngineErrNoMemory;
        return nullptr;
    }
    rec->dwPoolCount = poolCount;
    if (fileCount)
        memcpy(rec->pFileTable, files, fileCount * sizeof(tFileEntry));
    rec->wFileCount = uint16_t(fileCount);

    // The stream buffers are shared by all instruments, so only the first one allocates them;
    // ReleaseInstrumentRecord frees them once the list is empty.
    if (e->wInstrumentCount == 0 && !e->pStreamWork) {
        CStreamAccess streams(e);
        if (!streams.AllocStreamBuffers()) {
            FreeTagged(rec->pPoolLinks);
            Free(kMemGlobal, rec->pFileTable);
            Free(kMemNewHeap, rec);
            m_error = kEngineErrNoMemory;
            return nullptr;
        }
    }
    // Linking comes after the last step that can fail, so no error path above has to take the
    // record out of the list again.
    AppendInstrument(rec);
    ++e->wInstrumentCount;
    return rec;
}

// Carves a zeroed parameter block and dimension region from the instrument's heap and joins them.
// If one of the two allocations fails, the other is not handed back singly; it goes with the heap.
tDimRegionRecord* CMemMgr::AllocRegionParams(tInstrumentRecord* record)
{
    auto* params = static_cast<tParamBlock*>(Alloc(kMemHeapObject, uint32_t(sizeof(tParamBlock)), 0));
    auto* dim = static_cast<tDimRegionRecord*>(Alloc(kMemHeapObject, uint32_t(sizeof(tDimRegionRecord)), 0));
    if (!params || !dim)
        return nullptr;
    memset(params, 0, sizeof(*params));
    memset(dim, 0, sizeof(*dim));
    dim->pParams = params;
    dim->pParamsK = static_cast<tParamBlock*>(TranslateAddress(params));
    record->dwCacheSize += kDimRegionBytes;
    return dim;
}

void CMemMgr::FreeRegionParams(tDimRegionRecord* dim)
{
    if (!dim)
        return;
    // The loop array, the parameter block and the record are carved from the
    // instrument's heap and go with it; only the links are cleared here.
    if (dim->pParams)
        dim->pParams->pLoops = dim->pParams->pLoopsK = nullptr;
    dim->pParams = dim->pParamsK = nullptr;
}

// A size of 0, or one above the full record, means the full record. A smaller size makes a short
// format-2 record, of which only `bytes` bytes exist, so its later slots must not be touched.
tRegionRecord* CMemMgr::AllocDimRegion(tInstrumentRecord* record, uint32_t bytes)
{
    if (bytes == 0 || bytes > sizeof(tRegionRecord))
        bytes = uint32_t(sizeof(tRegionRecord));
    auto* region = static_cast<tRegionRecord*>(Alloc(kMemHeapObject, bytes, 0));
    if (!region)
        return nullptr;
    memset(region, 0, bytes);
    record->dwCacheSize += bytes == sizeof(tRegionRecord) ? kRegionRecordBytes : kRegionRecordBytesV2;
    return region;
}

void CMemMgr::ReleaseWave(tWaveRecord* wave)
{
    if (!wave)
        return;
    // Counts the same amount MakeKeyWave added: one head, or two for a stereo wave, plus the fixed
    // record size. The stereo flag must therefore still tell how many heads the block holds.
    const uint64_t heads = uint64_t(wave->dwHeadBytes) * ((wave->wFlags & kWaveStereo) ? 2 : 1);
    SubtractUsed(m_engine, heads + kWaveRecordBytes);
    // The block starts with the left head.
    FreeTagged(wave->pHeadLeft);
}

// Takes an instrument out of use and then frees what it owned. Channels, the list and the voices
// let go of it first, then regions, files and waves are released, and the heap with the record
// goes last because the steps before still read its fields. A pointer that is not in the open list
// is ignored, so a second release does nothing.
void CMemMgr::ReleaseInstrumentRecord(tInstrumentRecord* rec)
{
    tLumoraEngine* e = m_engine;
    if (!rec || !IsOpenInstrument(rec))
        return;

    // The render holds while no channel names the instrument any more and the voices
    // that still play it are reset: a tick that took the record before ends first, and
    // no tick touches the channels or the voices meanwhile.
    CRenderHold hold(e);
    if (e->pKernel)
        EngineCoreCall(e, kCtlRemoveInstrument, nullptr, rec->pSelfK);
    for (tEnginePort& port : e->Ports)
        for (int c = 0; c < kMidiChannels; ++c)
            if (port.pChannelInstrument[c] == rec || port.pChannelInstrument[c] == rec->pSelfK)
                port.pChannelInstrument[c] = nullptr;
    RemoveInstrument(rec);
    if (e->wInstrumentCount)
        --e->wInstrumentCount;
    for (uint32_t i = 0; e->pVoiceTableUser && i < e->dwVoiceTableCount; ++i) {
        const void* owner = e->pVoiceTableUser[i].pInstrument;
        if (owner && (owner == rec || owner == rec->pSelfK))
            ResetVoiceRecord(e, i, e->wBufVoiceCount);
    }

    // Regions appear under several keys; each goes once.
    for (int k = 0; k < 128; ++k) {
        tRegionRecord* region = rec->pKeyRegions[k];
        if (!region)
            continue;
        for (int j = k; j < 128; ++j)
            if (rec->pKeyRegions[j] == region)
                rec->pKeyRegions[j] = rec->pKeyRegionsK[j] = nullptr;
        const int slots = (rec->wFlags & kInstrCurrentFormat) ? kRegionSlots : kRegionSlotsV2;
        // The stored count may exceed the slots a record has: 40 in a format-2 record is cut to
        // 32, as reading on would leave the record.
        const uint32_t count = region->dwDimRegionCount > uint32_t(slots) ? slots : region->dwDimRegionCount;
        for (uint32_t i = 0; i < count; ++i) {
            tDimRegionRecord* dim = region->Slots[i].pUser;
            if (!dim)
                continue;
            for (uint32_t j = i; j < count; ++j)
                if (region->Slots[j].pUser == dim)
                    region->Slots[j].pUser = region->Slots[j].pKernel = nullptr;
            FreeRegionParams(dim);
        }
    }

    // File handles belong to the path: the last record of it closes them.
    bool twin = false;
    // Paths are compared without regard to case. The record itself has left the list by now; the
    // test against `rec` holds even if that order changes.
    for (auto* r = static_cast<tInstrumentRecord*>(e->pFirstInstrument); r; r = r->pNext)
        if (r != rec && lstrcmpiA(r->szPath, rec->szPath) == 0)
            twin = true;
    if (!twin)
        for (uint32_t i = 0; i < rec->wFileCount; ++i)
            if (rec->pFileTable[i].hFile)
                mmioClose(rec->pFileTable[i].hFile, 0);
    Free(kMemGlobal, rec->pFileTable);
    rec->pFileTable = nullptr;

    // A record whose load did not complete never counted its uses.
    tWavePoolFile* pool = rec->pPool;
    const bool counted = !(rec->wFlags & kInstrLoading);
    if (pool && pool->pWaves) {
        // Bit i of the bitmap says that this instrument uses wave i: i = 13 is bit 5 of byte 1. A
        // wave is freed when its last user goes, and the index stays below both the pool's count
        // and the record's.
        for (uint32_t i = 0; counted && i < pool->dwPoolCount && i < rec->dwPoolCount; ++i) {
            if (!(rec->pPoolLinks[i / 8] & (1u << (i % 8))))
                continue;
            tWaveSlot& slot = pool->pWaves[i];
            if (slot.dwUseCount && --slot.dwUseCount == 0 && slot.pWave) {
                ReleaseWave(slot.pWave);
                slot.pWave = nullptr;
            }
        }
        if (counted && pool->wUseCount)
            --pool->wUseCount;
        // With no instrument left on the pool, waves that still hold memory go too, whatever their
        // use count says. The pool is unlinked before it is freed, so the list never names freed
        // memory.
        if (pool->wUseCount == 0) {
            for (uint32_t i = 0; i < pool->dwPoolCount; ++i) {
                if (pool->pWaves[i].pWave)
                    ReleaseWave(pool->pWaves[i].pWave);
                pool->pWaves[i].pWave = nullptr;
            }
            SubtractUsed(e, pool->dwTableBytes);
            UnlinkWaveFile(pool);
            FreeTagged(pool->pWaves);
            FreeTagged(pool);
        }
    }

    FreeTagged(rec->pPoolLinks);
    SubtractUsed(e, rec->dwCacheSize);
    if (!e->pFirstInstrument)
        CStreamAccess(e).FreeStreamBuffers();
    Free(kMemNewHeap, rec);
    UpdateFreePercent();
}

// Adds the record at the tail of two parallel chains, pNext with plain addresses and pNextK with
// the translated ones. The record's own links are cleared first, and the barrier makes the
// translated link visible before the plain one. pSelfK must already be set.
void CMemMgr::AppendInstrument(tInstrumentRecord* rec)
{
    tLumoraEngine* e = m_engine;
    rec->pNext = rec->pNextK = nullptr;
    auto* last = static_cast<tInstrumentRecord*>(e->pFirstInstrument);
    if (!last) {
        e->pFirstInstrumentK = rec->pSelfK;
        MemoryBarrier();
        e->pFirstInstrument = rec;
        return;
    }
    while (last->pNext)
        last = last->pNext;
    last->pNextK = rec->pSelfK;
    MemoryBarrier();
    last->pNext = rec;
}

// Takes the record out of both chains and does nothing if it is not there. It has no barrier of
// its own; ReleaseInstrumentRecord calls it while the render is held.
void CMemMgr::RemoveInstrument(tInstrumentRecord* rec)
{
    tLumoraEngine* e = m_engine;
    tInstrumentRecord* prev = nullptr;
    for (auto* r = static_cast<tInstrumentRecord*>(e->pFirstInstrument); r; prev = r, r = r->pNext) {
        if (r != rec)
            continue;
        if (prev) {
            prev->pNext = r->pNext;
            prev->pNextK = r->pNextK;
        } else {
            e->pFirstInstrument = r->pNext;
            e->pFirstInstrumentK = r->pNextK;
        }
        return;
    }
}

// Compares addresses only and never reads through `rec`, so it can also be asked about a record
// that is already gone.
bool CMemMgr::IsOpenInstrument(const tInstrumentRecord* rec) const
{
    for (auto* r = static_cast<tInstrumentRecord*>(m_engine->pFirstInstrument); r; r = r->pNext)
        if (r == rec)
            return true;
    return false;
}

void CMemMgr::AppendWaveFile(tWavePoolFile* pool)
{
    pool->pNext = nullptr;
    auto* last = static_cast<tWavePoolFile*>(m_engine->pFirstWaveFile);
    if (!last) {
        m_engine->pFirstWaveFile = pool;
        return;
    }
    while (last->pNext)
        last = last->pNext;
    last->pNext = pool;
}

// Only unlinks: the pool and its wave array remain allocated, and the caller frees them.
void CMemMgr::UnlinkWaveFile(tWavePoolFile* pool)
{
    tWavePoolFile* prev = nullptr;
    for (auto* p = static_cast<tWavePoolFile*>(m_engine->pFirstWaveFile); p; prev = p, p = p->pNext) {
        if (p != pool)
            continue;
        if (prev)
            prev->pNext = p->pNext;
        else
            m_engine->pFirstWaveFile = p->pNext;
        return;
    }
}

// Matches the address of the wave array itself, which tells pools apart even when they have no
// path.
tWavePoolFile* CMemMgr::FindWaveFileByArray(const tWaveSlot* waves) const
{
    for (auto* p = static_cast<tWavePoolFile*>(m_engine->pFirstWaveFile); p; p = p->pNext)
        if (p->pWaves == waves)
            return p;
    return nullptr;
}

// Ignores case and returns the first match in list order, or null.
tWavePoolFile* CMemMgr::FindWaveFileByPath(const char* path) const
{
    for (auto* p = static_cast<tWavePoolFile*>(m_engine->pFirstWaveFile); p; p = p->pNext)
        if (lstrcmpiA(p->szPath, path) == 0)
            return p;
    return nullptr;
}
