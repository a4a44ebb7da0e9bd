// main() of every test executable: no message box ever blocks a test run, and a run
// that ends before its tests do (a hang, a crash, an exit) names how and in which test
// (TestEndWatch.h).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEndWatch.h"
#include "tests/support/TextContrast.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    CMessageBoxRecorder::Install();
    // Text drawn from here on is checked for contrast by every screenshot.
    shot::WatchText();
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
    return result;
}
