// main() of every test executable: no message box ever blocks a test run, and a test
// that hangs is named before the run's time limit ends the process.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TextContrast.h"

namespace {

// ctest ends a test executable that outlives its time limit without showing anything it
// printed under --gtest_brief, so a hang would not say where it hung. The test command
// passes a deadline a little shorter than ctest's limit; when it passes, the test that is
// running is printed and the process ends as failed.
class CHangWatch : public ::testing::EmptyTestEventListener
{
public:
    static void Start(unsigned seconds)
    {
        InitializeCriticalSection(&s_lock);
        ::testing::UnitTest::GetInstance()->listeners().Append(new CHangWatch);
        HANDLE thread = CreateThread(nullptr, 0, &CHangWatch::Watch,
                                     reinterpret_cast<void*>(static_cast<ULONG_PTR>(seconds)), 0, nullptr);
        if (thread != nullptr)
            CloseHandle(thread);
    }

    void OnTestStart(const ::testing::TestInfo& info) override
    {
        EnterCriticalSection(&s_lock);
        std::snprintf(s_running, sizeof s_running, "%s.%s", info.test_suite_name(), info.name());
        LeaveCriticalSection(&s_lock);
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        EnterCriticalSection(&s_lock);
        std::strcpy(s_running, "(between tests)");
        LeaveCriticalSection(&s_lock);
    }

private:
    static DWORD WINAPI Watch(void* param)
    {
        const auto seconds = static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(param));
        Sleep(seconds * 1000U);
        EnterCriticalSection(&s_lock);
        // Put together by hand and written straight to the handle: a hang can be a thread
        // that holds the heap's lock, which the C library's formatting waits for too.
        char number[12];
        char* digits = number + sizeof number;
        *--digits = 0;
        unsigned rest = seconds;
        do {
            *--digits = char('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        char text[sizeof s_running + 80] = "\nThe run did not end within ";
        std::strcat(text, digits);
        std::strcat(text, " s; the test running: ");
        std::strcat(text, s_running);
        std::strcat(text, "\n");
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, DWORD(std::strlen(text)), &written, nullptr);
        TerminateProcess(GetCurrentProcess(), 3);
        return 0;
    }

    static CRITICAL_SECTION s_lock;
    static char s_running[512];
};

CRITICAL_SECTION CHangWatch::s_lock;
char CHangWatch::s_running[512] = "(before the first test)";

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    CMessageBoxRecorder::Install();
    // Text drawn from here on is checked for contrast by every screenshot.
    shot::WatchText();
    // Keep Windows' own error boxes (missing DLL, crash dialogs) from waiting for a click.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    if (const char* deadline = std::getenv("VXI_TEST_DEADLINE")) {
        const long seconds = std::strtol(deadline, nullptr, 10);
        if (seconds > 0)
            CHangWatch::Start(static_cast<unsigned>(seconds));
    }
    return RUN_ALL_TESTS();
}
