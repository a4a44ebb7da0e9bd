// main() of every test executable: no message box ever blocks a test run, and a run
// that ends before its tests do (a hang, a crash, an exit) names how and in which test
// (TestEndWatch.h).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/DrawnWait.h"
#include "tests/support/FreedMemoryQuarantine.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEndWatch.h"
#include "tests/support/TextContrast.h"

namespace {

// With freed-memory poisoning on (VXI_POISON=1), a test that wrote into a block after it
// was freed fails: the blocks the test itself freed are checked when it ends (checking
// every held block after every test would cost each test the whole quarantine), and an
// older block is checked when it leaves the quarantine and when the program ends.
class CFreedMemoryWatch : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        CFreedMemoryQuarantine& quarantine = CFreedMemoryQuarantine::Process();
        m_damaged = quarantine.Damaged();
        m_mark = quarantine.HoldCount();
    }
    // Listeners hear the end of a test in reverse order: this one before the printer, so
    // the failure shows in the test's own result.
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        CFreedMemoryQuarantine& quarantine = CFreedMemoryQuarantine::Process();
        quarantine.CheckHeldSince(m_mark);
        if (quarantine.Damaged() != m_damaged)
            ADD_FAILURE() << "freed memory was written after it was freed during this test (see the "
                             "message above: the block and the first changed byte)";
    }

private:
    size_t m_damaged = 0;
    uint64_t m_mark = 0;
};

// A test program run as one of several shards (vxi_test's SHARDS: GTEST_TOTAL_SHARDS and
// GTEST_SHARD_INDEX) has chosen its tests by the time the program starts its run. A test
// that runs this program again as a child, with a filter of its own, means the whole
// program: the shard variables leave the environment the child inherits, or the child
// would run only its shard's part of what the filter names (often nothing).
class CShardVariablesDrop : public ::testing::EmptyTestEventListener
{
public:
    void OnTestProgramStart(const ::testing::UnitTest&) override
    {
        SetEnvironmentVariableA("GTEST_TOTAL_SHARDS", nullptr);
        SetEnvironmentVariableA("GTEST_SHARD_INDEX", nullptr);
    }
};

// A window or the screen read before it was drawn in time fails the test that reads.
void FailNotDrawn(const char* why)
{
    ADD_FAILURE() << "a picture was read before it was drawn: " << why;
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    CMessageBoxRecorder::Install();
    // Text drawn from here on is checked for contrast by every screenshot.
    shot::WatchText();
    shot::SetDrawnWaitReport(FailNotDrawn);
    ::testing::UnitTest::GetInstance()->listeners().Append(new CShardVariablesDrop);
    if (CFreedMemoryQuarantine::IsOn())
        ::testing::UnitTest::GetInstance()->listeners().Append(new CFreedMemoryWatch);
    // Keep Windows' own error boxes (missing DLL, crash dialogs) from waiting for a click.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // ctest ends a test executable that outlives its time limit without showing anything
    // it printed under --gtest_brief: the test command passes a deadline a little shorter
    // than ctest's limit, at which the hang watch names the test that runs.
    long deadline = 0;
    if (const char* text = std::getenv("VXI_TEST_DEADLINE"))
        deadline = std::strtol(text, nullptr, 10);
    CTestEndWatch::Start(deadline > 0 ? static_cast<unsigned>(deadline) : 0U);
    const int result = RUN_ALL_TESTS();
    CTestEndWatch::RunEnded();
    // A write into a block freed before the test that made it.
    if (CFreedMemoryQuarantine::IsOn() && !CFreedMemoryQuarantine::Process().CheckAll()) {
        std::fprintf(stderr, "freed memory was written after it was freed (see the message above)\n");
        return 1;
    }
    return result;
}
