// The freed-memory quarantine: a ring of its own with a release that records what goes
// back to the heap, and the process-wide ring behind the test programs' operator delete
// (these need VXI_POISON=1, which ctest sets for this program).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/FreedMemoryQuarantine.h"

// Outside the anonymous namespace: a class the compiler cannot know every derived class
// of, so that it calls its virtual functions through the object's table.
namespace freedtest {
struct CShape
{
    virtual ~CShape() = default;
    virtual int Corners() const { return 0; }
};
struct CSquare : CShape
{
    int Corners() const override { return 4; }
};
} // namespace freedtest

namespace {

using freedtest::CShape;
using freedtest::CSquare;

std::vector<void*> g_released;

void RecordRelease(void* block)
{
    g_released.push_back(block);
    std::free(block);
}

bool AllPattern(const void* block, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(block);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != CFreedMemoryQuarantine::kPattern)
            return false;
    }
    return true;
}

class CQuarantineRing : public ::testing::Test
{
protected:
    void SetUp() override { g_released.clear(); }

    // A block of `size` bytes with something else than the pattern in it.
    static void* Block(size_t size)
    {
        void* block = std::malloc(size);
        std::memset(block, 0x5A, size);
        return block;
    }

    CFreedMemoryQuarantine::tEntry entries[4] = {};
};

TEST_F(CQuarantineRing, HeldBlocksArePoisonedAndGoBackOldestFirstWhenTheRingIsFull)
{
    CFreedMemoryQuarantine ring(entries, 4, 1 << 20, &RecordRelease);
    std::vector<void*> blocks;
    for (int i = 0; i < 4; ++i) {
        blocks.push_back(Block(48));
        ring.Hold(blocks.back(), 48);
        EXPECT_TRUE(AllPattern(blocks.back(), 48)) << "block " << i;
    }
    EXPECT_TRUE(g_released.empty()) << "a block went back to the heap before the ring was full";
    EXPECT_EQ(4u, ring.HeldBlocks());
    EXPECT_EQ(4u * 48u, ring.HeldBytes());

    // A fifth pushes out the first, and only the first.
    ring.Hold(Block(48), 48);
    ASSERT_EQ(1u, g_released.size());
    EXPECT_EQ(blocks[0], g_released[0]);
    ring.ReleaseAll();
    EXPECT_EQ(5u, g_released.size());
    EXPECT_EQ(0u, ring.HeldBlocks());
    EXPECT_EQ(0u, ring.Damaged());
}

TEST_F(CQuarantineRing, TheBytesHeldAreBoundedToo)
{
    CFreedMemoryQuarantine ring(entries, 4, 100, &RecordRelease);
    void* first = Block(60);
    ring.Hold(first, 60);
    ring.Hold(Block(60), 60);
    ASSERT_EQ(1u, g_released.size());
    EXPECT_EQ(first, g_released[0]);
    EXPECT_EQ(60u, ring.HeldBytes());
    // A block larger than the bound alone is still held (the ring empties for it).
    ring.Hold(Block(300), 300);
    EXPECT_EQ(1u, ring.HeldBlocks());
    ring.ReleaseAll();
}

TEST_F(CQuarantineRing, AWriteIntoAHeldBlockIsFoundByACheckAndWhenTheBlockLeaves)
{
    CFreedMemoryQuarantine ring(entries, 4, 1 << 20, &RecordRelease);
    auto* first = static_cast<uint8_t*>(Block(64));
    ring.Hold(first, 64);
    auto* second = static_cast<uint8_t*>(Block(64));
    ring.Hold(second, 64);
    EXPECT_TRUE(ring.CheckAll());

    // A write through a stale pointer, as a use after free makes it.
    second[17] = 1;
    EXPECT_FALSE(ring.CheckAll());
    EXPECT_EQ(1u, ring.Damaged());
    EXPECT_EQ(second, ring.FirstDamagedBlock());
    EXPECT_EQ(17u, ring.FirstDamagedOffset());
    // Reported once: the block is poisoned again.
    EXPECT_TRUE(ring.CheckAll());

    // Found on its way out without a check.
    first[3] = 0;
    for (int i = 0; i < 4; ++i)
        ring.Hold(Block(64), 64);
    EXPECT_EQ(2u, ring.Damaged());
    ring.ReleaseAll();
}

TEST_F(CQuarantineRing, ACheckOfTheBlocksHeldSinceAMarkLooksAtThoseOnly)
{
    CFreedMemoryQuarantine ring(entries, 4, 1 << 20, &RecordRelease);
    auto* before = static_cast<uint8_t*>(Block(32));
    ring.Hold(before, 32);
    const uint64_t mark = ring.HoldCount();
    auto* after = static_cast<uint8_t*>(Block(32));
    ring.Hold(after, 32);
    EXPECT_EQ(mark + 1, ring.HoldCount());

    before[0] = 1;
    after[31] = 1;
    EXPECT_FALSE(ring.CheckHeldSince(mark));
    EXPECT_EQ(1u, ring.Damaged());
    EXPECT_EQ(after, ring.FirstDamagedBlock());
    EXPECT_EQ(31u, ring.FirstDamagedOffset());
    // The older block's damage waits for a check of everything.
    EXPECT_TRUE(ring.CheckHeldSince(mark));
    EXPECT_FALSE(ring.CheckAll());
    EXPECT_EQ(2u, ring.Damaged());

    // More blocks held since the mark than the ring holds: every one it still holds is
    // looked at, the oldest too.
    std::vector<uint8_t*> more;
    for (int i = 0; i < 6; ++i) {
        more.push_back(static_cast<uint8_t*>(Block(32)));
        ring.Hold(more.back(), 32);
    }
    ASSERT_EQ(4u, ring.HeldBlocks());
    more[2][5] = 1;
    EXPECT_FALSE(ring.CheckHeldSince(mark));
    EXPECT_EQ(3u, ring.Damaged());
    ring.ReleaseAll();
}

TEST_F(CQuarantineRing, ALargeBufferIsPoisonedAtItsStartOnly)
{
    CFreedMemoryQuarantine ring(entries, 4, size_t(16) << 20, &RecordRelease);
    const size_t size = CFreedMemoryQuarantine::kFillLimit + 4096;
    auto* block = static_cast<uint8_t*>(Block(size));
    ring.Hold(block, size);
    EXPECT_TRUE(AllPattern(block, CFreedMemoryQuarantine::kFillLimit));
    EXPECT_EQ(0x5A, block[CFreedMemoryQuarantine::kFillLimit]);
    EXPECT_EQ(0x5A, block[size - 1]);
    ring.ReleaseAll();
}

// ---- The process-wide ring behind operator delete ------------------------------------------

struct tRecord
{
    uint64_t words[6];
};

// A pointer the compiler can no longer follow: it neither sees the object's type at a
// call through it nor drops a use of it after the delete (which it may, the use being
// undefined).
template <typename T> T* Hidden(T* pointer)
{
    asm volatile("" : "+r"(pointer)::"memory");
    return pointer;
}

[[gnu::noinline]] int CornersOfTheFreedShape()
{
    CShape* shape = Hidden<CShape>(new CSquare);
    delete shape;
    return Hidden(shape)->Corners();
}

class CPoisonedDelete : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!CFreedMemoryQuarantine::IsOn())
            GTEST_SKIP() << "freed-memory poisoning is off (VXI_POISON is not 1)";
    }
};

TEST_F(CPoisonedDelete, ADeletedObjectIsPoisonedAndItsBlockIsNotHandedOutAgainSoon)
{
    auto* record = new tRecord{{1, 2, 3, 4, 5, 6}};
    const void* block = record;
    delete record;
    EXPECT_TRUE(AllPattern(block, sizeof(tRecord)));
    // Blocks of the same size come from elsewhere for a while.
    std::vector<tRecord*> later;
    for (int i = 0; i < 1000; ++i) {
        later.push_back(new tRecord{});
        EXPECT_NE(block, static_cast<const void*>(later.back()));
    }
    for (tRecord* r : later)
        delete r;
}

TEST_F(CPoisonedDelete, AVirtualCallThroughADeletedObjectFails)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::printf("%d\n", CornersOfTheFreedShape()), "");
}

// Run only by the next test, in a process of its own: a write into a deleted object.
TEST(FreedMemoryWrite, DISABLED_WritesIntoADeletedRecord)
{
    auto* record = Hidden(new tRecord{});
    delete record;
    Hidden(record)->words[2] = 7;
}

TEST_F(CPoisonedDelete, ATestThatWritesIntoFreedMemoryFails)
{
    char program[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string command =
        std::string("\"") + program + "\" --gtest_also_run_disabled_tests --gtest_filter=FreedMemoryWrite.*";
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION child{};
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    ASSERT_TRUE(::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                 &child));
    ::CloseHandle(writeEnd);
    std::string output;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        output.append(buffer, got);
    ::CloseHandle(readEnd);
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(child.hProcess, 60000));
    DWORD exitCode = 0;
    ::GetExitCodeProcess(child.hProcess, &exitCode);
    ::CloseHandle(child.hProcess);
    ::CloseHandle(child.hThread);
    EXPECT_NE(0u, exitCode) << output;
    EXPECT_NE(std::string::npos, output.find("freed memory written after it was freed")) << output;
    EXPECT_NE(std::string::npos, output.find("FreedMemoryWrite.DISABLED_WritesIntoADeletedRecord")) << output;
}

} // namespace
