// main() of every test executable: no message box ever blocks a test run.
#include <gtest/gtest.h>

#include "tests/support/MessageBoxRecorder.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    CMessageBoxRecorder::Install();
    // Keep Windows' own error boxes (missing DLL, crash dialogs) from waiting for a click.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    return RUN_ALL_TESTS();
}
