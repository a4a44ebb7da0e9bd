/*
 * Exercises the engine's memory manager on a bare engine block: tagged blocks, global blocks,
 * object heaps, the memory budget, the voice table, stream buffers and the event ring. The state
 * lives in the block `e`, not in the manager, so a second CMemMgr made on the same block sees the
 * same tags and heaps, and the tests check the block's fields beside the manager's answers.
 * Resizing the voice table also queues an event, which stays in the ring until the kernel object
 * runs it. Tests that set an instrument count by hand put it back to 0 before they end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/stream/StreamAccess.h"
#include "engine/core/kernel/EngineKernel.h"
#include "tests/engine/core/EngineBlockFixture.h"

namespace {

// An engine block as CreateEngineBlock makes it, with the stream defaults, without
// the rest of the start-up.
class CMemMgrTest : public CEngineBlockTest
{
protected:
    // GoogleTest constructs the fixture before it calls SetUp, so the stage chosen here is in
    // place by the time set-up runs.
    CMemMgrTest() { stage = EStage::Defaults; }

    // Events pushed but not yet run, worked out from the ring's write and read positions; 0 once
    // RunQueuedEvents has drained it.
    uint32_t QueuedEvents() const { return RingWaiting(e->EventRing.dwWrite, e->EventRing.dwRead); }
};

} // namespace

TEST_F(CMemMgrTest, TaggedBlocksAreAlignedListedTranslatedAndFreed)
{
    CMemMgr mem(e);
    // No bytes, one byte, the sizes on both sides of the 16-byte alignment step, and a large block
    // whose inner addresses are looked up further down.
    const uint32_t sizes[] = {0, 1, 15, 16, 17, 4096};
    std::vector<uint8_t*> blocks;
    for (uint32_t size : sizes) {
        uint8_t* p = static_cast<uint8_t*>(mem.AllocTagged(size, MakeTag("Test")));
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 16);
        for (uint32_t i = 0; i < size; ++i)
            ASSERT_EQ(0, p[i]);
        // Fills the block to its last byte. The node begins at the very next byte, so the list
        // checks below also show that a fully used block leaves its own node intact.
        memset(p, 0xEE, size);
        blocks.push_back(p);
    }
    // The list runs in order of allocation; each node sits right after its block.
    tMemTag* node = e->pFirstTag;
    for (size_t i = 0; i < blocks.size(); ++i, node = node->pNextTag) {
        ASSERT_NE(nullptr, node);
        EXPECT_EQ(blocks[i], node->dwMemory);
        EXPECT_EQ(blocks[i], node->pKernelAddress);
        EXPECT_EQ(sizes[i], node->dwSize);
        EXPECT_EQ(MakeTag("Test"), node->uTag);
        // With size 0 the node has the block's own address; with size 17 it starts 17 bytes in, so
        // nodes do not share the 16-byte alignment of the blocks.
        EXPECT_EQ(reinterpret_cast<uint8_t*>(node), blocks[i] + sizes[i]);
    }
    EXPECT_EQ(nullptr, node);

    uint8_t* big = blocks.back();
    EXPECT_EQ(big + 100, mem.TranslateAddress(big + 100));
    EXPECT_EQ(big + 4095, mem.TranslateAddress(big + 4095));
    EXPECT_EQ(nullptr, mem.TranslateAddress(big + 4096)); // one past the end
    EXPECT_EQ(nullptr, mem.TranslateAddress(nullptr));
    // The manager object is on the stack: a valid address, but outside the tagged blocks.
    EXPECT_EQ(nullptr, mem.TranslateAddress(&mem));
    EXPECT_EQ(nullptr, mem.TranslateAddress(blocks[0])); // an empty block holds nothing

    // Only the start of a block frees it.
    mem.FreeTagged(big + 16);
    mem.FreeTagged(nullptr);
    EXPECT_EQ(6u, mem.CountTags());
    mem.FreeTagged(blocks[2]);
    EXPECT_EQ(5u, mem.CountTags());
    EXPECT_EQ(nullptr, mem.FindTag(blocks[2]));
    // Blocks 0 and 1 are still first and second, so the third node is now block 3: the list was
    // joined around the gap.
    EXPECT_EQ(blocks[3], e->pFirstTag->pNextTag->pNextTag->dwMemory);

    // Adding just 16 bytes for a node or for alignment would wrap this size to 0 in 32-bit
    // arithmetic and yield a tiny block. The request returns null instead and leaves the error
    // code at 0, so the pointer is what tells a caller of the failure.
    EXPECT_EQ(nullptr, mem.AllocTagged(0xFFFFFFF0u, MakeTag("Huge")));
    EXPECT_EQ(0, mem.GetError());
    // Given a null pointer, HeapValidate checks the whole process heap, which can show damage that
    // the list checks above cannot see.
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}

// Thousands of blocks, freed in a scattered order and added again: after every step the
// list runs in order of allocation and ends at the block added last, and every address
// of a block (its start, inside, one past its end) translates as the list says.
TEST_F(CMemMgrTest, ManyTaggedBlocksStayListedInOrderAndTranslated)
{
    CMemMgr mem(e);
    std::vector<uint8_t*> live; // in order of allocation
    uint32_t seed = 12345;
    auto next = [&seed]() {
        // A linear congruential generator modulo 2^32 from a fixed seed, so each run draws the
        // same sizes and the same blocks to free. Its lowest bits repeat after a few steps (the
        // last one just alternates), hence the shift by 8.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // ASSERT macros leave the enclosing function without a value, so this lambda has to return
    // void. A failure ends the lambda, not the test around it.
    auto allocate = [&](uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            // About a third of the blocks are empty; the others hold 1 to 5000 bytes.
            const uint32_t size = next() % 3 == 0 ? 0 : 1 + next() % 5000;
            uint8_t* p = static_cast<uint8_t*>(mem.AllocTagged(size, MakeTag("Many")));
            ASSERT_NE(nullptr, p);
            live.push_back(p);
        }
    };
    auto check = [&]() {
        size_t i = 0;
        tMemTag* last = nullptr;
        for (tMemTag* node = e->pFirstTag; node; node = node->pNextTag, ++i) {
            // Stops before `live` is read past its end if the list holds more nodes than it
            // should.
            ASSERT_LT(i, live.size());
            ASSERT_EQ(live[i], node->dwMemory);
            EXPECT_EQ(node, mem.FindTag(node->dwMemory));
            if (node->dwSize) {
                EXPECT_EQ(node->dwMemory, mem.TranslateAddress(node->dwMemory));
                // The first, last and middle byte are looked up. For a block of one byte the three
                // are the same address, since 1 - 1 and 1 / 2 are both 0.
                EXPECT_EQ(node->dwMemory + node->dwSize - 1,
                          mem.TranslateAddress(node->dwMemory + node->dwSize - 1));
                EXPECT_EQ(node->dwMemory + node->dwSize / 2,
                          mem.TranslateAddress(node->dwMemory + node->dwSize / 2));
            } else {
                EXPECT_EQ(nullptr, mem.TranslateAddress(node->dwMemory));
            }
            EXPECT_EQ(nullptr, mem.TranslateAddress(node->dwMemory + node->dwSize)); // its node
            // Blocks start at multiples of 16, so one byte further on cannot be the start of
            // another block. FindTag takes the exact start, where TranslateAddress takes an
            // address inside.
            EXPECT_EQ(nullptr, mem.FindTag(node->dwMemory + 1));
            last = node;
        }
        EXPECT_EQ(live.size(), i);
        // `last` stays null when the list is empty, so this covers that case too.
        EXPECT_EQ(last, e->pLastTag);
    };

    allocate(3000);
    check();
    // Each round frees about 1000 of some 3000 blocks and adds 1000, so the list keeps its length
    // while old and new blocks mix in memory.
    for (int round = 0; round < 4; ++round) {
        // Free a scattered third, the first and the last block among them.
        std::vector<uint8_t*> kept;
        for (size_t i = 0; i < live.size(); ++i) {
            // The first and last block are freed without a draw, because their removal has to move
            // pFirstTag and pLastTag as well as join neighbours.
            if (i == 0 || i + 1 == live.size() || next() % 3 == 0)
                mem.FreeTagged(live[i]);
            else
                kept.push_back(live[i]);
        }
        live = kept;
        check();
        allocate(1000);
        check();
    }
    // Freeing from the back removes the tail each time, down to the single block that is both head
    // and tail.
    while (!live.empty()) {
        mem.FreeTagged(live.back());
        live.pop_back();
    }
    EXPECT_EQ(nullptr, e->pFirstTag);
    EXPECT_EQ(nullptr, e->pLastTag);
    EXPECT_EQ(nullptr, e->pTagIndex);
    // An empty list takes blocks again from its head.
    uint8_t* again = static_cast<uint8_t*>(mem.AllocTagged(8, MakeTag("Many")));
    EXPECT_EQ(again, e->pFirstTag->dwMemory);
    EXPECT_EQ(again + 4, mem.TranslateAddress(again + 4));
    mem.FreeTagged(again);
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}

TEST_F(CMemMgrTest, GlobalBlocksAreZeroFilled)
{
    CMemMgr mem(e);
    uint8_t* p = static_cast<uint8_t*>(mem.Alloc(kMemGlobal, 64, MakeTag("GFtb")));
    ASSERT_NE(nullptr, p);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(0, p[i]);
    // A global block gets no node in the tag list, so the caller has to keep its pointer and free
    // it with the same kind.
    EXPECT_EQ(0u, mem.CountTags());
    mem.Free(kMemGlobal, p);
    mem.Free(kMemGlobal, nullptr);
}

TEST_F(CMemMgrTest, ObjectHeapsCarveInOrderAndGoWhole)
{
    CMemMgr mem(e);
    // Slot 0 holds the object bytes of the next heap; the header comes on top of them, as the
    // total below shows.
    e->dwHeapSize[0] = 100;
    uint8_t* first = static_cast<uint8_t*>(mem.Alloc(kMemNewHeap, 10, MakeTag("Heap")));
    ASSERT_NE(nullptr, first);
    tObjectHeapHeader* heap = e->pObjectHeap;
    ASSERT_NE(nullptr, heap);
    EXPECT_EQ(heap, e->pHeapList);
    EXPECT_EQ(MakeTag("IObj"), mem.FindTag(heap)->uTag);
    EXPECT_EQ(100u + sizeof(tObjectHeapHeader), heap->dwTotal);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(heap) + sizeof(tObjectHeapHeader), first);
    EXPECT_EQ(first, heap->pDataStart);
    // 100 bytes less the first object's 10. The header does not count against the free space.
    EXPECT_EQ(90u, heap->dwFree);

    uint8_t* second = static_cast<uint8_t*>(mem.Alloc(kMemHeapObject, 30, MakeTag("Parm")));
    // Objects follow one another without padding: after 10 bytes the next one starts at offset 10,
    // so no alignment is promised here.
    EXPECT_EQ(first + 10, second);
    mem.Free(kMemHeapObject, second); // objects go with their heap only
    EXPECT_EQ(60u, heap->dwFree);
    // 10 + 30 + 60 is exactly 100, so this object takes the last byte and the one-byte request
    // after it fails.
    EXPECT_EQ(first + 40, mem.Alloc(kMemHeapObject, 60, MakeTag("Rgn ")));
    EXPECT_EQ(nullptr, mem.Alloc(kMemHeapObject, 1, MakeTag("Rgn ")));

    // A heap too small for its first object is not kept.
    e->dwHeapSize[0] = 8;
    // Nine bytes do not fit in a heap of eight. The heap in use and the count of heap blocks must
    // be the same after the failure as before.
    EXPECT_EQ(nullptr, mem.Alloc(kMemNewHeap, 9, MakeTag("Heap")));
    EXPECT_EQ(heap, e->pObjectHeap);
    EXPECT_EQ(1u, mem.CountTags(MakeTag("IObj")));

    e->dwHeapSize[0] = 50;
    uint8_t* other = static_cast<uint8_t*>(mem.Alloc(kMemNewHeap, 5, MakeTag("Heap")));
    ASSERT_NE(nullptr, other);
    tObjectHeapHeader* heap2 = e->pObjectHeap;
    // A new heap is linked behind the existing one and becomes the heap that objects are carved
    // from.
    EXPECT_EQ(heap2, heap->pNextHeap);

    // A heap is released through the address of its first object. `second` lies 10 bytes into the
    // first heap, so this call changes nothing.
    mem.Free(kMemNewHeap, second); // not the first object of a heap
    EXPECT_EQ(2u, mem.CountTags(MakeTag("IObj")));
    mem.Free(kMemNewHeap, other);
    EXPECT_EQ(1u, mem.CountTags(MakeTag("IObj")));
    EXPECT_EQ(heap, e->pObjectHeap); // carving goes on in a heap that still exists
    EXPECT_EQ(nullptr, heap->pNextHeap);
    mem.Free(kMemNewHeap, first);
    EXPECT_EQ(nullptr, e->pObjectHeap);
    EXPECT_EQ(nullptr, e->pHeapList);
    EXPECT_EQ(nullptr, mem.Alloc(kMemHeapObject, 1, MakeTag("Parm")));
    EXPECT_EQ(0u, mem.CountTags());
}

TEST_F(CMemMgrTest, HeapCommandStartsAndReleasesHeaps)
{
    CMemMgr mem(e);
    EXPECT_TRUE(mem.ObjectHeapCommand(0, 1000));
    EXPECT_TRUE(mem.ObjectHeapCommand(0, 500));
    // 1000 + 500: the object bytes are counted and the headers are not.
    EXPECT_EQ(1500u, e->dwMemUsed);
    EXPECT_EQ(2u, mem.CountTags(MakeTag("IObj")));
    EXPECT_EQ(500u, e->dwHeapSize[0]);

    e->wInstrumentCount = 1; // open instruments keep their heaps
    // A manager of its own takes the refusal, so its error code stays apart from `mem`, which goes
    // on to release the heaps.
    CMemMgr refused(e);
    EXPECT_FALSE(refused.ObjectHeapCommand(1, 0));
    EXPECT_EQ(kEngineErrHeap, refused.GetError());
    EXPECT_EQ(2u, mem.CountTags(MakeTag("IObj")));
    e->wInstrumentCount = 0;

    void* other = mem.AllocTagged(32, MakeTag("Deck"));
    EXPECT_TRUE(mem.ObjectHeapCommand(1, 0));
    EXPECT_EQ(0u, mem.CountTags(MakeTag("IObj")));
    EXPECT_EQ(other, e->pFirstTag->dwMemory);
    // The 32-byte block is still allocated, yet the count is 0: this figure is not a sum over the
    // tag list.
    EXPECT_EQ(0u, e->dwMemUsed);
    EXPECT_EQ(100, e->bMemFreePct);
    EXPECT_EQ(nullptr, e->pObjectHeap);
}

TEST_F(CMemMgrTest, FreePercentAndBudgetAtTheirEdges)
{
    // The used share is rounded down before it is taken from 100: 1 of 1000 still reads 100, and
    // 999 of 1000 is 99 percent used and reads 1. Use above the limit reads 0. A limit of 0 reads
    // 100 with nothing used and 0 otherwise. In the last row, used times 100 does not fit in 32
    // bits.
    struct
    {
        uint32_t used, limit;
        uint8_t pct;
    } pcts[] = {
        {0, 1000, 100},  {1, 1000, 100},  {10, 1000, 99}, {500, 1000, 50}, {999, 1000, 1},
        {1000, 1000, 0}, {5000, 1000, 0}, {0, 0, 100},    {1, 0, 0},       {0xC0000000u, 0xFFFFFFFFu, 25},
    };
    for (const auto& c : pcts) {
        e->dwMemUsed = c.used;
        e->dwMemLimit = c.limit;
        CMemMgr(e).UpdateFreePercent();
        EXPECT_EQ(c.pct, e->bMemFreePct) << c.used << "/" << c.limit;
    }

    e->wVoiceCount = 64;
    const uint32_t streams = CMemMgr(e).StreamBufferBytes();
    // 64 voices at 131072 + 5248 bytes are 8724480, and the shared 262144 bring it to 8986624.
    EXPECT_EQ(64u * (0x20000u + 5248u) + 262144u, streams);

    // With no instrument open, the stream buffers still to come must fit beside the request, so
    // one byte less in the limit refuses it. In the last row 0xFFFFFF00 + 0x200 would wrap to
    // 0x100 and seem to fit.
    struct
    {
        uint16_t instruments;
        uint32_t used, limit, request;
        bool fits;
    } budget[] = {
        {0, 0, streams + 1000, 1000, true}, // exactly fits with the stream part
        {0, 0, streams + 999, 1000, false},
        {1, 0, 1000, 1000, true}, // stream buffers exist already
        {1, 1, 1000, 1000, false},
        {1, 2000, 1000, 1, false}, // already over the limit: no wrap
        {1, 0xFFFFFF00u, 0xFFFFFFFFu, 0x200, false},
    };
    for (const auto& c : budget) {
        e->wInstrumentCount = c.instruments;
        e->dwMemUsed = c.used;
        e->dwMemLimit = c.limit;
        CMemMgr mem(e);
        EXPECT_EQ(c.fits ? 0 : kEngineErrBudget, mem.CheckMemoryBudget(c.request));
        // An accepted request adds its own bytes but not the stream part it was checked with; a
        // refused one leaves the count alone.
        EXPECT_EQ(c.fits ? c.used + c.request : c.used, e->dwMemUsed);
    }
    e->wInstrumentCount = 0;
}

TEST_F(CMemMgrTest, RecordSizes)
{
    // Version 0 leaves the choice to the flag: set, kind 0 gives 2116 as in version 2; clear, its
    // part 1 gives 300 as in version 1. Unknown kinds, versions and parts give 0, which a caller
    // has to treat as no such record.
    struct
    {
        int kind, version, part;
        bool two;
        uint32_t size;
    } cases[] = {
        {0, 1, 0, false, 324}, {1, 1, 0, false, 148}, {2, 1, 0, false, 192},  {0, 1, 1, false, 300},
        {1, 1, 1, false, 140}, {2, 1, 1, false, 184}, {0, 2, 0, false, 2116}, {0, 2, 1, false, 2116},
        {2, 2, 1, false, 192}, {0, 0, 0, true, 2116}, {0, 0, 1, false, 300},  {3, 1, 0, false, 0},
        {0, 3, 0, false, 0},   {0, 1, 2, false, 0},   {-1, 1, 0, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.size, CMemMgr::RecordSize(c.kind, c.version, c.part, c.two))
            << c.kind << " " << c.version << " " << c.part;
}

TEST_F(CMemMgrTest, VoiceTableResizesAndPolyphonyFollows)
{
    CMemMgr mem(e);
    // More than the 256 records to come, so that the cut of all three counts shows.
    e->wVoiceCount = e->wVoiceCountReq = e->wVoiceCountAlloc = 300;
    mem.InitMemory(); // no roof setting: 256 records
    ASSERT_EQ(256u, e->dwVoiceTableCount);
    ASSERT_NE(nullptr, e->pVoiceTable);
    EXPECT_EQ(e->pVoiceTableUser, e->pVoiceTable);
    EXPECT_EQ(1u, mem.CountTags(MakeTag("Rtbl")));
    EXPECT_EQ(256u * sizeof(tVoiceRecord), mem.FindTag(e->pVoiceTableUser)->dwSize);
    EXPECT_EQ(256, e->wVoiceCount); // never above the table
    EXPECT_EQ(256, e->wVoiceCountReq);
    EXPECT_EQ(256, e->wVoiceCountAlloc);
    EXPECT_EQ(1u, QueuedEvents());
    for (uint32_t i = 0; i < 256; ++i) {
        ASSERT_EQ(kVoiceFree, uint16_t(e->pVoiceTable[i].wState));
        ASSERT_EQ(i, e->pVoiceTable[i].wVoiceIndex);
    }
    const tEngineEvent& ev = e->EventRing.Records[0];
    // The four fields joined by OR give 0 only if each of them is 0.
    EXPECT_EQ(0u, ev.dwType | ev.dwKind | ev.dwPort | ev.dwChannel);
    EXPECT_EQ(nullptr, ev.pInstrument);

    // The same count changes nothing and queues nothing.
    tVoiceRecord* table = e->pVoiceTable;
    EXPECT_EQ(256u, mem.SetVoiceCount(256));
    EXPECT_EQ(table, e->pVoiceTable);
    EXPECT_EQ(1u, QueuedEvents());

    // Polyphony and table sequences as the voice command runs them.
    struct
    {
        // 0xFFFFFFFF asks for the size from the roof setting, 256 without one, while 100000 is a
        // plain count cut to kMaxVoiceRecords. The row of 0 removes the table, and the next one
        // builds it again from nothing.
        uint32_t records, polyphony, wantRecords;
        uint16_t wantPolyphony;
    } steps[] = {
        {256, 1000, 256, 256},
        {128, 64, 128, 64},
        {32, 64, 32, 32},
        {64, 64, 64, 64},
        {0xFFFFFFFFu, 200, 256, 200},
        {100000, 5000, kMaxVoiceRecords, kMaxVoiceRecords},
        {0, 10, 0, 0},
        {16, 8, 16, 8},
    };
    for (const auto& s : steps) {
        CMemMgr step(e);
        EXPECT_EQ(s.wantRecords, step.SetVoiceCount(s.records));
        // The table is sized first because polyphony is cut to the records present: 64 voices on
        // 32 records give 32, and the next row gets its 64 once the table has grown.
        step.SetPolyphony(s.polyphony);
        EXPECT_EQ(s.wantRecords, e->dwVoiceTableCount) << s.records;
        EXPECT_EQ(s.wantPolyphony, e->wVoiceCount) << s.records;
        EXPECT_EQ(s.wantPolyphony, e->wVoiceCountReq);
        EXPECT_EQ(s.wantPolyphony, e->wVoiceCountAlloc);
        EXPECT_EQ(s.wantRecords ? 1u : 0u, step.CountTags(MakeTag("Rtbl")));
        EXPECT_EQ(0, step.GetError());
    }
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}

TEST_F(CMemMgrTest, RoofSettingBoundsTheTable)
{
    struct
    {
        // A roof of 0 counts as no setting and gives 256, not an empty table; a roof too large is
        // cut to kMaxVoiceRecords.
        bool present;
        DWORD roof;
        uint32_t records;
    } cases[] = {
        {false, 0, 256}, {true, 300, 300}, {true, 0, 256}, {true, 0xFFFFFFFFu, kMaxVoiceRecords},
        {true, 1, 1},
    };
    for (const auto& c : cases) {
        if (c.present)
            WriteSettingDword(1, c.roof);
        else
            DeleteSetting(1);
        CMemMgr mem(e);
        // Drops the table first, so the result comes from this case's setting and not from a table
        // the case before left.
        mem.SetVoiceCount(0);
        EXPECT_EQ(c.records, mem.SetVoiceCount(0xFFFFFFFFu)) << c.roof;
    }
}

TEST_F(CMemMgrTest, PolyphonyWithOpenInstrumentsRebuildsTheStreamBuffers)
{
    CMemMgr mem(e);
    e->wVoiceCount = 8;
    mem.InitMemory();
    e->wInstrumentCount = 1;
    CStreamAccess streams(e);
    ASSERT_TRUE(streams.AllocStreamBuffers());
    const uint32_t bytes8 = CMemMgr::StreamBufferBytesFor(e, 8);
    EXPECT_EQ(bytes8, e->dwMemUsed);
    EXPECT_EQ(8u, mem.CountTags(MakeTag("Strm")));
    EXPECT_EQ(8u, mem.CountTags(MakeTag("Left")));

    mem.SetPolyphony(4);
    EXPECT_EQ(4, e->wVoiceCount);
    EXPECT_EQ(4u, mem.CountTags(MakeTag("Strm")));
    EXPECT_EQ(4u, mem.CountTags(MakeTag("Left")));
    EXPECT_EQ(1u, mem.CountTags(MakeTag("stst")));
    EXPECT_EQ(1u, mem.CountTags(MakeTag("SWrk")));
    // The bytes of the eight old buffers have been taken off again; otherwise the count would hold
    // both sets.
    EXPECT_EQ(CMemMgr::StreamBufferBytesFor(e, 4), e->dwMemUsed);
    // The table may be longer than the polyphony: records below 4 are tied to the new buffers, and
    // those above must not keep a ring that was freed.
    for (uint32_t i = 0; i < e->dwVoiceTableCount; ++i) {
        const tVoiceRecord& v = e->pVoiceTable[i];
        ASSERT_EQ(kVoiceFree, uint16_t(v.wState));
        if (i < 4) {
            tStreamRecord* rec = e->pStreamRecs[i];
            EXPECT_EQ(rec->pRingKernel, v.pStreamRing);
            EXPECT_EQ(rec, v.pStreamRecordUser);
            EXPECT_EQ(0x20000u, v.dwRingBytes);
            EXPECT_EQ(e, v.pEngine);
            EXPECT_EQ(i, rec->wVoiceIndex);
            // The block is 1152 bytes longer than the ring size given to the voice, which leaves
            // them out.
            EXPECT_EQ(0x20000u + 1152u, mem.FindTag(rec->pRingUser)->dwSize);
        } else {
            EXPECT_EQ(nullptr, v.pStreamRing);
        }
    }

    streams.FreeStreamBuffers();
    EXPECT_EQ(0u, e->dwMemUsed);
    EXPECT_EQ(1u, mem.CountTags()); // the voice table alone
    e->wInstrumentCount = 0;
}

TEST_F(CMemMgrTest, EventRingRefusesWhenFullAndRunsInOrder)
{
    CMemMgr mem(e);
    e->wVoiceCount = 4;
    mem.SetVoiceCount(4);
    CEngineKernel* running = e->pKernel;
    // Runs the event that sizing the table queued, before the voices below are set up.
    running->RunQueuedEvents();
    EXPECT_EQ(0u, QueuedEvents());

    // Voices that events should and should not reset.
    int instrument = 0;
    // Puts a voice in a state other than free. The int above merely lends its address as an
    // instrument's identity.
    auto play = [&](int i, uint16_t port, uint16_t channel, void* inst) {
        e->pVoiceTable[i].wState = 0;
        e->pVoiceTable[i].wPort = port;
        e->pVoiceTable[i].wChannel = channel;
        e->pVoiceTable[i].pInstrument = inst;
    };
    // Voices 0 and 1 differ in instrument alone, voice 2 in its channel. Voice 3 sits on port 0,
    // channel 0, which the skipped event names, so it would be freed if the type were not looked
    // at.
    play(0, 1, 2, &instrument);
    play(1, 1, 2, nullptr);
    play(2, 1, 3, &instrument);
    play(3, 0, 0, nullptr);
    EXPECT_TRUE(PushEngineEvent(e, 1, kEventKindPortChannel, 0, 0, nullptr)); // skipped type
    // Port, channel and instrument all have to match: voice 1 has no instrument and voice 2 is on
    // channel 3, so voice 0 alone is freed.
    EXPECT_TRUE(PushEngineEvent(e, 0, kEventKindInstrument, 1, 2, &instrument));
    EXPECT_TRUE(PushEngineEvent(e, 0, 7, 1, 3, nullptr)); // unknown kind
    running->RunQueuedEvents();
    EXPECT_EQ(kVoiceFree, uint16_t(e->pVoiceTable[0].wState));
    EXPECT_EQ(0, e->pVoiceTable[1].wState);
    EXPECT_EQ(0, e->pVoiceTable[2].wState);
    EXPECT_EQ(0, e->pVoiceTable[3].wState);
    EXPECT_EQ(1, EngineControl(e, kCtlPushEvent, nullptr, 1, 1, 2)); // kind 1: port 1, channel 2
    running->RunQueuedEvents();
    EXPECT_EQ(kVoiceFree, uint16_t(e->pVoiceTable[1].wState));
    EXPECT_EQ(0, e->pVoiceTable[2].wState);

    // 1,023 records fill the ring; later ones are refused and counted, not overwritten.
    const LONG dropped = e->lEventRingDropped;
    // Type 1 events are skipped when run, so filling and draining the ring leaves the voices as
    // they are.
    for (int i = 0; i < 1023; ++i)
        ASSERT_TRUE(PushEngineEvent(e, 1, 0, uint32_t(i), 0, nullptr));
    EXPECT_FALSE(PushEngineEvent(e, 1, 0, 9999, 0, nullptr));
    EXPECT_FALSE(PushEngineEvent(e, 1, 0, 9999, 0, nullptr));
    EXPECT_EQ(1023u, QueuedEvents());
    EXPECT_EQ(dropped + 2, e->lEventRingDropped);
    running->RunQueuedEvents();
    EXPECT_EQ(0u, QueuedEvents());
    EXPECT_TRUE(PushEngineEvent(e, 1, 0, 0, 0, nullptr));
}

TEST_F(CMemMgrTest, FreeAllMemoryEmptiesTheTagList)
{
    CMemMgr mem(e);
    e->wVoiceCount = 2;
    mem.InitMemory();
    mem.ObjectHeapCommand(0, 256);
    mem.AllocTagged(10, MakeTag("Deck"));
    e->wInstrumentCount = 1;
    CStreamAccess(e).AllocStreamBuffers();
    e->wInstrumentCount = 0;
    // The voice table, the heap and the Deck block make three; the stream buffers of two voices
    // bring the rest.
    EXPECT_LT(5u, mem.CountTags());
    // The block's own pointers have to be cleared along with the memory, or later calls would
    // follow them into freed blocks.
    mem.FreeAllMemory();
    EXPECT_EQ(nullptr, e->pFirstTag);
    EXPECT_EQ(nullptr, e->pVoiceTable);
    EXPECT_EQ(0u, e->dwVoiceTableCount);
    EXPECT_EQ(nullptr, e->pHeapList);
    EXPECT_EQ(nullptr, e->pObjectHeap);
    EXPECT_EQ(nullptr, e->pStreamWork);
    EXPECT_EQ(nullptr, e->pLastTag);
    EXPECT_EQ(nullptr, e->pTagIndex);
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}
