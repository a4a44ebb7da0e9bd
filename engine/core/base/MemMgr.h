// The engine's memory manager: a thin accessor over one engine block. It hands out
// engine memory in four kinds, keeps tagged blocks on the block's tag list so that a
// user-side address can be translated to the render side's, counts sample memory
// against the limit, and builds the voice table. The list keeps the order of
// allocation; its index (CTagIndex) finds a block by address, so that neither an
// allocation, a free nor a translation walks the list.
//
// The tag list, its index, the heap list and the counters change only on the thread
// that runs engine commands and loads; TranslateAddress may run on any thread while no
// block is being added or removed.
#pragma once

#include "engine/core/base/EngineAccess.h"
#include "engine/core/base/EngineRecords.h"

// Allocation kinds of Alloc and Free.
enum : int
{
    kMemGlobal = 0,     // zero-filled fixed global memory; tag ignored
    kMemTagged = 1,     // tagged block on the tag list
    kMemNewHeap = 2,    // start a new object heap ("IObj"), carve the object from it
    kMemHeapObject = 3, // carve from the current object heap; freed with its heap
};

// Most records a voice table holds: voice indices are 16-bit and each voice's stream
// buffers take 133 KB, so larger settings are brought down to this.
constexpr uint32_t kMaxVoiceRecords = 4096;
constexpr uint32_t kDefaultVoiceRecords = 256;
// Largest single block the manager hands out.
constexpr uint32_t kMaxEngineBlockBytes = 0x7FFF0000;

class CMemMgr : public CEngineAccess
{
public:
    explicit CMemMgr(tLumoraEngine* engine) : CEngineAccess(engine) {}

    void* Alloc(int kind, uint32_t size, uint32_t tag);
    void Free(int kind, void* p);

    // Tagged block of `size` zero-filled bytes, 16-byte aligned; null when refused.
    void* AllocTagged(uint32_t size, uint32_t tag);
    // The same without the zero fill, for blocks whose every byte is written before it
    // is read (the stream rings): large blocks come from the system untouched, and
    // thousands of them are not paged in at start.
    void* AllocTaggedUncleared(uint32_t size, uint32_t tag);
    // Frees the block that starts at p; a p that starts no tagged block does nothing.
    void FreeTagged(void* p);
    // Kernel-side address of a user-side address inside a tagged block, else null.
    void* TranslateAddress(const void* p) const;
    // Node of the tagged block that starts at p, or null.
    tMemTag* FindTag(const void* p) const;
    // Tagged blocks on the list, all of them or those with one tag.
    uint32_t CountTags(uint32_t tag = 0) const;

    // Bytes the stream buffers count for at the current polyphony.
    uint32_t StreamBufferBytes() const;
    static uint32_t StreamBufferBytesFor(const tLumoraEngine* engine, uint32_t voices);
    void UpdateFreePercent();
    // Refuses (error 0x1004) a load of `requestBytes` that does not fit the limit; with
    // no instrument open the stream buffers it would build count in the need too, but
    // only the request is added to the bytes in use. Returns the error.
    uint16_t CheckMemoryBudget(uint32_t requestBytes);

    // Rebuilds the voice table with `count` records (-1: setting 1 "PolyphonyRoof") and
    // returns the records it holds. The polyphony is brought down to the new table.
    uint32_t SetVoiceCount(uint32_t count);
    // Sets the polyphony, limited to the voice table.
    void SetPolyphony(uint32_t count);

    void InitMemory();
    void FreeAllMemory();
    // Mode 0: start a heap of `size` bytes; mode 1: release every object heap.
    bool ObjectHeapCommand(uint16_t mode, uint32_t size);

    // Records of the playback reader. The instrument record starts its own object heap
    // of dwHeapSize[bHeapIndex] bytes, in which its regions and dimension regions are
    // carved; the first open instrument builds the stream buffers (error 5 when they
    // cannot be had, and no record). Records join the open list complete.
    tInstrumentRecord* OpenInstrumentRecord(const tFileEntry* files, uint32_t fileCount, uint32_t poolCount);
    // Stops the instrument's voices, takes it off every channel and the open list, and
    // releases its regions, waves no other instrument uses, its pool when unused, its
    // file handles when no other record of its path is open, and its heap.
    void ReleaseInstrumentRecord(tInstrumentRecord* record);
    tDimRegionRecord* AllocRegionParams(tInstrumentRecord* record);
    void FreeRegionParams(tDimRegionRecord* dim);
    // Region record of `bytes` (the full record, or the format-2 one with 32 slots).
    tRegionRecord* AllocDimRegion(tInstrumentRecord* record, uint32_t bytes);

    // Open-record lists.
    void AppendInstrument(tInstrumentRecord* record);
    void RemoveInstrument(tInstrumentRecord* record);
    void AppendWaveFile(tWavePoolFile* pool);
    void UnlinkWaveFile(tWavePoolFile* pool);
    tWavePoolFile* FindWaveFileByArray(const tWaveSlot* waves) const;
    tWavePoolFile* FindWaveFileByPath(const char* path) const;
    bool IsOpenInstrument(const tInstrumentRecord* record) const;
    // Frees a wave's "Deck" block and takes it out of the bytes in use.
    void ReleaseWave(tWaveRecord* wave);

    // Sizes of the playback reader's records; 0 for an unknown kind, version or part.
    static uint32_t RecordSize(int kind, int version, int part, bool twoFormat);

private:
    void* StartHeap(uint32_t size);
    void* CarveObject(uint32_t size);
    void ReleaseHeap(tObjectHeapHeader* heap);
    // Publishes the counts of a polyphony change (and rebuilds the stream buffers when
    // instruments are open).
    void ApplyPolyphony(uint16_t count);
};
