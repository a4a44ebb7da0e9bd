#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "utils/MemoryReader.h"

namespace {

enum eOp
{
    OP_WRITE,
    OP_READ,
    OP_SKIP,
    OP_READDWORD
};

struct tStep
{
    eOp op;
    int32_t arg;        // byte count or skip offset
    int returned;       // offset of the returned position (OP_READDWORD: the value)
    uint32_t remaining; // after the step
};

} // namespace

// One cursor over a 10-byte block walked through a row of steps; every step that does
// not fit must leave the cursor where it was and copy nothing.
TEST(MemoryReader, MovesOnlyWhenTheWholeStepFits)
{
    uint8_t storage[14];
    memset(storage, 0xEE, sizeof(storage));
    uint8_t* block = storage + 2; // two guard bytes either side
    CMemoryReader cursor;
    cursor.Init(block, 10);

    const uint8_t source[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint8_t destination[12];
    memset(destination, 0xAA, sizeof(destination));

    const tStep steps[] = {
        {OP_WRITE, 8, 8, 2},                              // fits
        {OP_WRITE, 4, 8, 2},                              // does not fit: nothing moves
        {OP_READ, 3, 8, 2},         {OP_SKIP, -8, 8, 10}, // back to the start; returns where it was
        {OP_SKIP, -1, 0, 10},                             // nothing consumed yet
        {OP_SKIP, 0, 0, 10},        {OP_READ, 8, 8, 2},   // reads back what was written
        {OP_SKIP, -9, 8, 2},                              // only 8 consumed
        {OP_SKIP, 3, 8, 2},                               // only 2 left
        {OP_SKIP, INT32_MIN, 8, 2}, {OP_WRITE, 2, 10, 0}, // exactly fills the block
        {OP_SKIP, -4, 10, 4},       {OP_READDWORD, 0, 0x0201'0807, 0}, // exactly 4 left: bytes 7, 8 then 1, 2
        {OP_READDWORD, 0, 0, 0},                                       // none left: 0 and no move
        {OP_SKIP, 1, 10, 0},        {OP_SKIP, -10, 10, 10},
        {OP_SKIP, 10, 0, 0},        {OP_WRITE, 0, 10, 0},
        {OP_SKIP, -2, 10, 2},       {OP_READDWORD, 0, 0, 2}, // 2 left: 0 and no move
    };
    int index = 0;
    for (const tStep& step : steps) {
        uint8_t* returned = nullptr;
        uint32_t value = 0;
        switch (step.op) {
        case OP_WRITE:
            returned = cursor.Write(source, uint32_t(step.arg));
            break;
        case OP_READ:
            returned = cursor.Read(destination, uint32_t(step.arg));
            break;
        case OP_SKIP:
            returned = cursor.Skip(step.arg);
            break;
        case OP_READDWORD:
            value = cursor.ReadDword();
            break;
        }
        if (step.op == OP_READDWORD)
            EXPECT_EQ(uint32_t(step.returned), value) << "step " << index;
        else
            EXPECT_EQ(block + step.returned, returned) << "step " << index;
        EXPECT_EQ(step.remaining, cursor.m_nRemaining) << "step " << index;
        EXPECT_EQ(block + (10 - step.remaining), cursor.m_pPosition) << "step " << index;
        EXPECT_EQ(block, cursor.m_pBase);
        EXPECT_EQ(10u, cursor.m_nSize);
        index++;
    }

    const uint8_t expectedBlock[10] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2};
    EXPECT_EQ(0, memcmp(expectedBlock, block, 10));
    const uint8_t guard[2] = {0xEE, 0xEE};
    EXPECT_EQ(0, memcmp(guard, storage, 2));
    EXPECT_EQ(0, memcmp(guard, storage + 12, 2));
    const uint8_t expectedRead[12] = {1, 2, 3, 4, 5, 6, 7, 8, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(0, memcmp(expectedRead, destination, 12));
}
