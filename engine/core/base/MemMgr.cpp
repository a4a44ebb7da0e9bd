/*
 * Hands out engine memory and keeps count of it. Tagged blocks sit at the bottom: each gets a node
 * on the engine's tag list and an entry in the address index, and the two must change together.
 * Object heaps are themselves tagged blocks, carved from front to back and released whole. The
 * accounting half weighs load requests and stream buffers against the limit. All state lives in
 * the engine block, so InitMemory has to run before the first allocation.
 */
#include "engine/core/base/MemMgr.h"

#include <windows.h>
#include <cstring>

#include "engine/core/base/AlignedAlloc.h"
#include "engine/core/base/RenderFence.h"
#include "engine/core/base/TagIndex.h"

namespace {

// A tagged block: one heap allocation holding the raw address just before the block,
// the block, its node directly after it and the node's links in the tag index after
// that. The block starts at raw + 16 rounded down to 16, so at most 16 bytes precede it.
constexpr size_t kTaggedExtra = 16 + sizeof(tMemTag) + 4 + kTagLinksRoom;

// The node's place depends on the block's size, so an address alone does not lead to it; that is
// what the index is for. Writing past the end of a block overwrites its node.
tMemTag* NodeOf(uint8_t* block, uint32_t size)
{
    return reinterpret_cast<tMemTag*>(block + size);
}

void ReleaseRaw(uint8_t* block)
{
    void* raw;
    memcpy(&raw, block - sizeof(void*), sizeof(void*));
    HeapFree(GetProcessHeap(), 0, raw);
}

} // namespace

// ---------------------------------------------------------------------------------
// Allocation kinds

void* CMemMgr::Alloc(int kind, uint32_t size, uint32_t tag)
{
    switch (kind) {
    case kMemGlobal: {
        HGLOBAL h = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size ? size : 1);
        if (!h)
            return nullptr;
        // For fixed memory the lock yields the block's own address, which stays valid after the
        // unlock.
        void* p = GlobalLock(h);
        GlobalUnlock(h);
        return p;
    }
    case kMemTagged:
        return AllocTagged(size, tag);
    case kMemNewHeap:
        // `size` is only the first object's size; the heap's own size comes from the engine's
        // dwHeapSize table.
        return StartHeap(size);
    case kMemHeapObject:
        return CarveObject(size);
    default:
        return nullptr;
    }
}

void CMemMgr::Free(int kind, void* p)
{
    if (!p)
        return;
    switch (kind) {
    case kMemGlobal:
        GlobalFree(GlobalHandle(p));
        break;
    case kMemTagged:
        FreeTagged(p);
        break;
    case kMemNewHeap: {
        // Only the first object of a heap on this engine's list releases it; any other
        // address would make the header 32 bytes before it up.
        for (tObjectHeapHeader* h = m_engine->pHeapList; h; h = h->pNextHeap) {
            if (h->pDataStart == p) {
                // The loop must stop here, because h is freed and its pNextHeap can no longer be
                // read.
                ReleaseHeap(h);
                break;
            }
        }
        break;
    }
    default:
        // Heap objects go with their heap.
        break;
    }
}

void* CMemMgr::AllocTagged(uint32_t size, uint32_t tag)
{
    void* block = AllocTaggedUncleared(size, tag);
    if (block)
        memset(block, 0, size);
    return block;
}

void* CMemMgr::AllocTaggedUncleared(uint32_t size, uint32_t tag)
{
    // The limit also keeps size + kTaggedExtra from wrapping in 32-bit arithmetic.
    if (size > kMaxEngineBlockBytes)
        return nullptr;
    uint8_t* raw = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, size + kTaggedExtra));
    if (!raw)
        return nullptr;
    // Adding 16 before rounding down leaves room for the raw pointer: raw 0x1008 gives block
    // 0x1010 with 8 bytes before it, raw 0x1000 gives 0x1010 with 16.
    uint8_t* block = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + 16) & ~uintptr_t(15));
    memcpy(block - sizeof(void*), &raw, sizeof(void*));

    tMemTag* node = NodeOf(block, size);
    node->uTag = tag;
    node->dwSize = size;
    node->pKernelAddress = ToKernelAddress(block);
    node->dwMemory = block;
    node->pNextTag = nullptr;

    // Appended at the end: the list runs in order of allocation.
    tLumoraEngine* e = m_engine;
    // pLastTag counts only while the list has a first node. The index is told the predecessor so
    // that a later free can unlink the node without walking the list.
    tMemTag* last = e->pFirstTag ? e->pLastTag : nullptr;
    CTagIndex(e).Add(node, last);
    (last ? last->pNextTag : e->pFirstTag) = node;
    e->pLastTag = node;
    return block;
}

// Nothing here waits for a render tick, so a caller whose block the audio thread may still read
// must unlink it and pass the render fence first.
void CMemMgr::FreeTagged(void* p)
{
    if (!p)
        return;
    tLumoraEngine* e = m_engine;
    CTagIndex index(e);
    tMemTag* prev = nullptr;
    tMemTag* node = index.Remove(p, &prev);
    if (!node)
        return;
    // The node lies inside the allocation being freed, so its link is read and the neighbours are
    // joined before ReleaseRaw.
    tMemTag* next = node->pNextTag;
    (prev ? prev->pNextTag : e->pFirstTag) = next;
    if (next)
        CTagIndex::SetPrevious(next, prev);
    else
        e->pLastTag = prev;
    ReleaseRaw(node->dwMemory);
}

tMemTag* CMemMgr::FindTag(const void* p) const
{
    return p ? CTagIndex(m_engine).Heading(p) : nullptr;
}

void* CMemMgr::TranslateAddress(const void* p) const
{
    if (!p)
        return nullptr;
    const tMemTag* node = CTagIndex(m_engine).Holding(p);
    // The offset into the block carries over: with the block at 0x5000 and its kernel address
    // 0x9000, p = 0x5010 gives 0x9010.
    return node ? node->pKernelAddress + (static_cast<const uint8_t*>(p) - node->dwMemory) : nullptr;
}

uint32_t CMemMgr::CountTags(uint32_t tag) const
{
    uint32_t n = 0;
    // Tag 0 matches every block, so blocks tagged 0 cannot be counted on their own.
    for (tMemTag* node = m_engine->pFirstTag; node; node = node->pNextTag)
        if (!tag || node->uTag == tag)
            ++n;
    return n;
}

// ---------------------------------------------------------------------------------
// Object heaps

void* CMemMgr::StartHeap(uint32_t size)
{
    tLumoraEngine* e = m_engine;
    const uint32_t body = e->dwHeapSize[e->bHeapIndex % kHeapSizes];
    // The header size is subtracted from the constant, not added to body, so a huge configured
    // size cannot wrap past the test.
    if (body > kMaxEngineBlockBytes - sizeof(tObjectHeapHeader))
        return nullptr;
    const uint32_t total = body + uint32_t(sizeof(tObjectHeapHeader));
    uint8_t* block = static_cast<uint8_t*>(AllocTagged(total, MakeTag("IObj")));
    if (!block)
        return nullptr;
    tObjectHeapHeader* heap = reinterpret_cast<tObjectHeapHeader*>(block);
    heap->dwTotal = total;
    heap->dwFree = body;
    heap->pDataStart = block + sizeof(tObjectHeapHeader);

    // Appending at the tail keeps the list running from oldest to newest, which ReleaseHeap relies
    // on to choose the next current heap.
    tObjectHeapHeader** link = &e->pHeapList;
    while (*link)
        link = &(*link)->pNextHeap;
    *link = heap;
    e->pObjectHeap = heap;

    void* object = CarveObject(size);
    if (!object) {
        // A heap too small for its first object is of no use to anyone.
        ReleaseHeap(heap);
        return nullptr;
    }
    return object;
}

void* CMemMgr::CarveObject(uint32_t size)
{
    for (tObjectHeapHeader* h = m_engine->pObjectHeap; h; h = h->pNextSearch) {
        if (h->dwFree >= size) {
            const uint32_t before = h->dwFree;
            h->dwFree -= size;
            // The bytes free before this carve, counted back from the heap's end, mark the
            // object's start. With a 1000-byte body, a first object of 100 bytes starts at the
            // body's offset 0 and the next at 1000 - 900 = 100.
            return reinterpret_cast<uint8_t*>(h) + h->dwTotal - before;
        }
    }
    return nullptr;
}

void CMemMgr::ReleaseHeap(tObjectHeapHeader* heap)
{
    tLumoraEngine* e = m_engine;
    tObjectHeapHeader* last = nullptr;
    for (tObjectHeapHeader** link = &e->pHeapList; *link;) {
        if (*link == heap) {
            *link = heap->pNextHeap;
            // The link already points at the successor, so it must not advance. When the walk
            // ends, `last` is the tail of what remains, or null.
            continue;
        }
        last = *link;
        link = &(*link)->pNextHeap;
    }
    // Carving never goes on in a released heap: the newest remaining heap takes over.
    if (e->pObjectHeap == heap)
        e->pObjectHeap = last;
    FreeTagged(heap);
}

bool CMemMgr::ObjectHeapCommand(uint16_t mode, uint32_t size)
{
    tLumoraEngine* e = m_engine;
    if (mode == 0) {
        e->bHeapIndex = 0;
        e->dwHeapSize[0] = size;
        // The one-byte object only serves to start the heap, whose size was just stored in
        // dwHeapSize[0].
        if (!Alloc(kMemNewHeap, 1, MakeTag("Heap")))
            m_error = kEngineErrHeap;
        else
            e->dwMemUsed =
                uint32_t(uint64_t(e->dwMemUsed) + size > 0xFFFFFFFFu ? 0xFFFFFFFFu : e->dwMemUsed + size);
        UpdateFreePercent();
    } else if (mode == 1) {
        // Open instruments keep their records and regions in object heaps.
        if (e->wInstrumentCount) {
            m_error = kEngineErrHeap;
        } else {
            while (e->pHeapList)
                ReleaseHeap(e->pHeapList);
            e->pObjectHeap = nullptr;
            e->dwMemUsed = 0;
            UpdateFreePercent();
        }
    }
    return m_error == 0;
}

// ---------------------------------------------------------------------------------
// Memory accounting

uint32_t CMemMgr::StreamBufferBytesFor(const tLumoraEngine* engine, uint32_t voices)
{
    // Worked out in 64 bits and capped on return. For 256 voices with 131072-byte rings it is 256
    // * 136320 + 262144 = 35160064 bytes.
    const uint64_t bytes = uint64_t(voices) * (uint64_t(engine->dwStreamRingBytes) + 5248) + 262144;
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(bytes);
}

uint32_t CMemMgr::StreamBufferBytes() const
{
    return StreamBufferBytesFor(m_engine, m_engine->wVoiceCount);
}

void CMemMgr::UpdateFreePercent()
{
    tLumoraEngine* e = m_engine;
    if (e->dwMemLimit == 0) {
        e->bMemFreePct = e->dwMemUsed ? 0 : 100;
        return;
    }
    double usedPct = double(e->dwMemUsed) * 100.0 / double(e->dwMemLimit);
    if (usedPct > 100.0)
        usedPct = 100.0;
    // Dropping the fraction of the used share rounds the free share up: 25.5 percent used shows 75
    // free, and 0 appears only once the limit is reached.
    e->bMemFreePct = uint8_t(100 - int(usedPct));
}

uint16_t CMemMgr::CheckMemoryBudget(uint32_t requestBytes)
{
    tLumoraEngine* e = m_engine;
    uint64_t need = requestBytes;
    if (e->wInstrumentCount == 0)
        need += StreamBufferBytes();
    const uint64_t room = e->dwMemLimit > e->dwMemUsed ? e->dwMemLimit - e->dwMemUsed : 0;
    if (room < need) {
        m_error = kEngineErrBudget;
        return m_error;
    }
    // Cannot overflow: the request fitted into the room, so the sum stays within dwMemLimit.
    e->dwMemUsed += requestBytes;
    UpdateFreePercent();
    return m_error;
}

void CMemMgr::InitMemory()
{
    tLumoraEngine* e = m_engine;
    // The old list is forgotten, not freed, and must be empty before SetVoiceCount rebuilds the
    // voice table.
    e->pFirstTag = e->pLastTag = nullptr;
    CTagIndex(e).Clear();
    SetVoiceCount(0xFFFFFFFFu);
    e->dwMemUsed = 0;
    e->bMemFreePct = 100;
}

void CMemMgr::FreeAllMemory()
{
    tLumoraEngine* e = m_engine;
    SetVoiceCount(0);
    // Each pass frees the head, which ends the loop only while list and index agree. Object heaps
    // go here too, hence the cleared heap pointers below.
    while (e->pFirstTag)
        FreeTagged(e->pFirstTag->dwMemory);
    e->pHeapList = nullptr;
    e->pObjectHeap = nullptr;
    e->pStreamWork = nullptr;
    e->pStreamRecs = e->pStreamRecsK = nullptr;
    e->wBufVoiceCount = 0;
}

uint32_t CMemMgr::RecordSize(int kind, int version, int part, bool twoFormat)
{
    // Version 0 lets twoFormat choose. Part matters only for version 1: kind 1 is 148 bytes in
    // part 0 and 140 in part 1, but 148 in both parts of version 2.
    if (version == 0)
        version = twoFormat ? 2 : 1;
    static const uint32_t kSizes[3][3] = {
        {324, 148, 192},  // version 1, part 0
        {300, 140, 184},  // version 1, part 1
        {2116, 148, 192}, // version 2, parts 0 and 1
    };
    if (kind < 0 || kind > 2 || part < 0 || part > 1)
        return 0;
    if (version == 1)
        return kSizes[part][kind];
    if (version == 2)
        return kSizes[2][kind];
    return 0;
}
