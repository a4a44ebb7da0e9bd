/*
 * Exercises the host port table of a started engine: claiming entries by kind, running operations
 * on them, querying values and releasing them. A table object works on the engine block it is
 * given, so the tests act through the table and then read the engine's HostPorts array and list
 * heads directly. The index that a claim or CreateEffectRing returns is the handle for the later
 * calls, and an entry whose flags are zero is free again.
 */
#include <gtest/gtest.h>

#include "engine/core/base/MemMgr.h"
#include "engine/services/access/HostPortTable.h"
#include "tests/engine/services/EngineFixture.h"

namespace {

using CHostPortTableTest = CStartedEngineTest;

constexpr uint32_t kWire = MakeTag("Wire");

bool OnList(tHostPortRecord* head, const tHostPortRecord* port)
{
    // The step limit ends the walk even if a broken list links back to itself, so a fault shows as
    // a failed check and not as a hang.
    for (int n = 0; head && n < kHostPorts; head = head->pNextPort, ++n)
        if (head == port)
            return true;
    return false;
}

TEST_F(CHostPortTableTest, ClaimedKindsGetTheirFlagsAndList)
{
    CHostPortTable table(e);
    struct tCase
    {
        uint32_t kind;
        uint32_t flags;
        tHostPortRecord** list;
    };
    const tCase cases[] = {
        {kPortKindDriver, 0x21, &e->pTapList},
        {kPortKindOutput, 0x826, &e->pHostOutList},
        {kPortKindEffectRing, 0x860, &e->pFxRingList},
    };
    int32_t claimed[3];
    for (int i = 0; i < 3; ++i) {
        // Nothing is released between the claims, so the indexes must come out as 0, 1 and 2.
        claimed[i] = table.ClaimPort(cases[i].kind);
        ASSERT_EQ(i, claimed[i]) << "the first free entry";
        const tHostPortRecord& port = e->HostPorts[claimed[i]];
        EXPECT_EQ(cases[i].flags, port.dwFlags);
        EXPECT_EQ(-1, port.lOwner);
        EXPECT_EQ(1u, port.dwInChannels);
        EXPECT_EQ(1u, port.dwOutChannels);
        EXPECT_TRUE(OnList(*cases[i].list, &port));
    }
    // A kind that is not known takes no entry: entry 3, the next free one, keeps its zero flags.
    EXPECT_EQ(-1, table.ClaimPort(3));
    EXPECT_EQ(0u, e->HostPorts[3].dwFlags);
    EXPECT_EQ(3, table.CountPorts(1));
    EXPECT_EQ(2, table.CountPorts(0)) << "driver-side ports count only with a mask";

    // A driver-side port's open runs its command through the channel.
    EXPECT_TRUE(table.Control(claimed[0], kPortOpOpen, const_cast<char*>("Capture")));
    EXPECT_EQ(0u, e->dwCommand);

    for (int i = 0; i < 3; ++i) {
        table.ReleasePort(claimed[i]);
        EXPECT_EQ(0u, e->HostPorts[claimed[i]].dwFlags);
    }
    EXPECT_EQ(nullptr, e->pTapList);
    EXPECT_EQ(nullptr, e->pHostOutList);
    EXPECT_EQ(nullptr, e->pFxRingList);
}

TEST_F(CHostPortTableTest, EffectRingLifecycleAndQueries)
{
    CHostPortTable table(e);
    const int32_t index = table.CreateEffectRing(1, 2, 4);
    ASSERT_GE(index, 0);
    tHostPortRecord& port = e->HostPorts[index];
    EXPECT_EQ(0x860u | kPortOpen | kPortBuffers, port.dwFlags);
    EXPECT_EQ(63u, port.dwRingMask);
    EXPECT_EQ(4u, port.dwLatency);
    EXPECT_EQ(2u, CMemMgr(e).CountTags(kWire)) << "one buffer per channel of the wider side";
    ASSERT_NE(nullptr, port.pBuffer[1]);
    EXPECT_EQ(port.pBuffer[1], port.pBufferMapped[1]);

    struct tCase
    {
        int what;
        uintptr_t value;
    };
    // The address cases expect pointers into the engine's own entry, so a caller gets the live
    // buffers and record rather than copies.
    const tCase cases[] = {
        {kPortQueryBuffer, reinterpret_cast<uintptr_t>(port.pBuffer[0])},
        {kPortQueryPosition, 48},
        {kPortQueryValue52, 0},
        {kPortQueryRingBytes, 64},
        {kPortQueryFlags, port.dwFlags},
        {kPortQueryBufferArray, reinterpret_cast<uintptr_t>(port.pBuffer)},
        {kPortQueryValue3, 0},
        {kPortQueryValue4, 32},
        {kPortQueryEntry, reinterpret_cast<uintptr_t>(&port)},
    };
    for (const tCase& c : cases)
        EXPECT_EQ(c.value, table.GetValue(index, c.what)) << c.what;
    uint32_t value = 0, size = 4;
    EXPECT_FALSE(table.Query(kHostPorts, kPortQueryFlags, &value, &size));
    // The size passed in is the room at the destination in bytes; 2 bytes cannot hold the 32-bit
    // flags.
    size = 2;
    EXPECT_FALSE(table.Query(index, kPortQueryFlags, &value, &size)) << "the value does not fit";

    // The ring's size never changes under its buffers.
    tHostPortProps props{};
    props.dwRingMask = 4095;
    EXPECT_FALSE(table.SetProperties(index, kPropRingMask, &props));
    EXPECT_EQ(63u, port.dwRingMask);

    table.ReleasePort(index);
    EXPECT_EQ(0u, port.dwFlags);
    EXPECT_EQ(nullptr, port.pBuffer[0]);
    EXPECT_EQ(0u, CMemMgr(e).CountTags(kWire));
}

TEST_F(CHostPortTableTest, IndexesOutsideTheTableAreRefused)
{
    CHostPortTable table(e);
    // The two indexes are the nearest ones outside the table: one below 0 and one past the last
    // entry.
    for (int32_t index : {-1, kHostPorts})
        for (int op : {kPortOpOpen, kPortOpClose, kPortOpReset, kPortOpRelease, kPortOpName})
            EXPECT_FALSE(table.Control(index, op, nullptr)) << index << " " << op;
    EXPECT_FALSE(table.Control(0, kPortOpOpen, nullptr)) << "a free entry is not opened";
    EXPECT_EQ(0, table.CountPorts(1));
}

} // namespace
