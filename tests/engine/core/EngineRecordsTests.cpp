/*
 * Pins down the memory layout of the engine's records and the small helpers that work on them:
 * ring counting, voice reset and the free-voice test, aligned allocation and the render fence.
 * Layout is checked by writing raw bytes at fixed positions and reading them back through the
 * named fields, or by comparing sizes and distances. The tests that need an engine block allocate
 * a zero-filled one and set only the fields that the helper under test reads.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/base/AlignedAlloc.h"
#include "engine/core/base/EngineRecords.h"
#include "engine/core/base/RenderFence.h"
#include "engine/core/voice/VoiceTable.h"

// Byte positions that other programs and saved data rely on, independent of the build.
TEST(EngineRecords, PointerFreeRecordsKeepTheirBytes)
{
    tProductInfo info{};
    const char shortName[] = "Abc";
    // Writing at byte 144 and reading through the field fails if anything before the field changes
    // size.
    memcpy(reinterpret_cast<uint8_t*>(&info) + 144, shortName, sizeof(shortName));
    const uint32_t versions[2] = {3, 54};
    memcpy(reinterpret_cast<uint8_t*>(&info) + 288, versions, sizeof(versions));
    EXPECT_STREQ("Abc", info.szShortName);
    EXPECT_EQ(3u, info.dwEngineVersion[0]);
    EXPECT_EQ(54u, info.dwEngineVersion[1]);

    tMidiEventRecord rec{};
    // Numbers are stored low byte first: bytes 4 to 7 are 10 00 00 00 and must read as the time
    // 0x10.
    const uint8_t bytes[16] = {0x90, 60, 100, 2, 0x10, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0};
    memcpy(&rec, bytes, sizeof(bytes));
    EXPECT_EQ(0x90, rec.bStatus);
    EXPECT_EQ(2, rec.bPort);
    EXPECT_EQ(0x10u, rec.dwTime);
    EXPECT_EQ(0xFFFFFFFFu, rec.dwTimeHigh);
    EXPECT_EQ(1u, rec.dwFlags);

    // An 8-byte header and 1024 entries of 16 bytes, 16392 bytes in all; padding in either part
    // would change the sum.
    EXPECT_EQ(8u + 1024u * 16u, sizeof(tMidiRing));
    EXPECT_EQ(8u + 1024u * 24u, sizeof(tNotifyRing));
    // The first character lands in the lowest byte: R is 0x52 and l is 0x6C.
    EXPECT_EQ(0x6C627452u, MakeTag("Rtbl"));
}

TEST(EngineRecords, RingCountsWrapAround)
{
    struct
    {
        // Waiting is write minus read, modulo 1024: 2 - 5 gives 1021. Equal positions mean an
        // empty ring, so at most 1023 entries can wait.
        uint32_t write, read, waiting;
    } cases[] = {
        {0, 0, 0}, {5, 2, 3}, {2, 5, 1021}, {0, 1023, 1}, {1023, 0, 1023},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.waiting, RingWaiting(c.write, c.read)) << c.write << " " << c.read;
}

TEST(EngineRecords, VoiceRecordTailAndReset)
{
    // The pointer-free tail from lEndOffset on keeps the i686 distances on every build.
    EXPECT_EQ(944u - 912u, offsetof(tVoiceRecord, wState) - offsetof(tVoiceRecord, lEndOffset));
    // Distances are measured from lEndOffset because pointers before it change size with the
    // build; the tail itself stays 512 bytes.
    EXPECT_EQ(1424u - 912u, sizeof(tVoiceRecord) - offsetof(tVoiceRecord, lEndOffset));

    tLumoraEngine* e = static_cast<tLumoraEngine*>(AllocAligned("Test", sizeof(tLumoraEngine), true));
    ASSERT_NE(nullptr, e);
    tVoiceRecord voices[3];
    // The fill makes a field that the reset forgets show up as 0x5A bytes.
    memset(voices, 0x5A, sizeof(voices));
    e->pVoiceTable = e->pVoiceTableUser = voices;
    // The array has three records but the table counts two, so voices[2] is a guard just behind
    // the table.
    e->dwVoiceTableCount = 2;

    ResetVoiceRecord(e, 1);
    ResetVoiceRecord(e, 2); // outside the table: untouched
    const tVoiceRecord& v = voices[1];
    EXPECT_EQ(kVoiceFree, uint16_t(v.wState));
    EXPECT_EQ(1, v.wVoiceIndex);
    EXPECT_TRUE(IsVoiceFree(v));
    // Floats 0 to 15 and 16 to 31 hold the same starting state twice, followed by four 2s and four
    // 0.5s.
    const float expected[40] = {
        1.0f, 0.55f, 0,    0,     0.3203125f, 0.6953125f, 0,          0,          1.0f, 0,    0,    0,   0, 0,
        0,    0,     1.0f, 0.55f, 0,          0,          0.3203125f, 0.6953125f, 0,    0,    1.0f, 0,   0, 0,
        0,    0,     0,    0,     2,          2,          2,          2,          0.5f, 0.5f, 0.5f, 0.5f};
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(expected[i], v.fFilterState[i]) << i;
    EXPECT_EQ(nullptr, v.pStreamRing); // no stream buffers: no links
    EXPECT_EQ(nullptr, v.pEngine);
    EXPECT_EQ(0, v.bWorkArea[0]);
    EXPECT_EQ(0u, v.dwVoiceFlags2);
    EXPECT_EQ(0x5A, reinterpret_cast<const uint8_t*>(&voices[2])[0]);
    FreeAligned(e);
}

TEST(EngineRecords, FreeVoiceExcludesVoicesInSetUpHeldOrStolen)
{
    tVoiceRecord v{};
    v.wState = kVoiceFree;
    EXPECT_TRUE(IsVoiceFree(v));
    struct
    {
        // Three rows raise a single flag at state 3, and the last two have no flag but another
        // state, so flags and state are tested apart.
        uint16_t flags;
        uint32_t flags2;
        int16_t state;
    } notFree[] = {
        {0x0040, 0, 3}, {0, 0x40000, 3}, {0, 0x1, 3}, {0, 0, 2}, {0, 0, -1},
    };
    for (const auto& c : notFree) {
        v.wVoiceFlags = c.flags;
        v.dwVoiceFlags2 = c.flags2;
        v.wState = c.state;
        EXPECT_FALSE(IsVoiceFree(v)) << c.flags << " " << c.flags2 << " " << c.state;
    }
}

TEST(AlignedAlloc, SixteenByteAlignedZeroFilledAndFreed)
{
    // Sizes below, at and above the 16-byte alignment, since rounding mistakes show at 15 and 16.
    for (size_t bytes : {size_t(1), size_t(15), size_t(16), size_t(896), size_t(7936)}) {
        uint8_t* p = static_cast<uint8_t*>(AllocAligned("Glob", bytes, true));
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 16);
        for (size_t i = 0; i < bytes; ++i)
            ASSERT_EQ(0, p[i]);
        memset(p, 0xFF, bytes); // the whole block is ours: heap checks catch an overrun
        FreeAligned(p);
    }
    FreeAligned(nullptr);
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}

namespace {
DWORD WINAPI FenceThread(LPVOID engine)
{
    // The thread ends only when the fence lets it through, so its exit is the signal the test
    // waits for.
    WaitForRenderFence(static_cast<tLumoraEngine*>(engine));
    return 0;
}
} // namespace

TEST(RenderFence, PassesAtOnceBetweenTicksAndAfterARunningTickEnds)
{
    tLumoraEngine* e = static_cast<tLumoraEngine*>(AllocAligned("Test", sizeof(tLumoraEngine), true));
    ASSERT_NE(nullptr, e);
    WaitForRenderFence(e); // no tick: returns at once
    RenderSeqEnter(e);
    RenderSeqLeave(e);
    WaitForRenderFence(e);

    RenderSeqEnter(e); // a tick runs while the writer waits
    // The writer may reach the fence before or after the tick ends; the test fixes neither order,
    // and it must get through in both.
    HANDLE writer = CreateThread(nullptr, 0, FenceThread, e, 0, nullptr);
    ASSERT_NE(nullptr, writer);
    RenderSeqLeave(e);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(writer, INFINITE));
    CloseHandle(writer);
    // Freed only after the writer has exited, because that thread reads the block.
    FreeAligned(e);
}
