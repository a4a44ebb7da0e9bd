// A test program (with the main every test program has) whose tests end it in each way a
// run can end early; test-ends.sh runs them one by one through scripts/wine-run and reads
// what each end says. Not a test of its own: ctest does not run it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Runs `work` on a thread of its own and waits for it (a crash there is no test's).
void OnAThread(LPTHREAD_START_ROUTINE work)
{
    HANDLE thread = CreateThread(nullptr, 0, work, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

} // namespace

TEST(Ends, Pass)
{
    SUCCEED();
}

TEST(Ends, CrashOnAThread)
{
    OnAThread([](void*) -> DWORD {
        *static_cast<volatile int*>(nullptr) = 1;
        return 0;
    });
}

// What Wine raises when a program calls a function it does not implement.
TEST(Ends, UnimplementedInWine)
{
    OnAThread([](void*) -> DWORD {
        static const char library[] = "fake.dll", function[] = "Missing";
        const ULONG_PTR names[2] = {reinterpret_cast<ULONG_PTR>(library),
                                    reinterpret_cast<ULONG_PTR>(function)};
        RaiseException(0x80000100, EXCEPTION_NONCONTINUABLE, 2, names);
        return 0;
    });
}

TEST(Ends, ExitProcessWithOne)
{
    OnAThread([](void*) -> DWORD { ExitProcess(1); });
}

TEST(Ends, ExitWithOne)
{
    std::exit(1);
}

TEST(Ends, Abort)
{
    std::abort();
}

TEST(Ends, Hang)
{
    Sleep(INFINITE);
}

// Says that it runs, then waits for what ends it from outside.
TEST(Ends, Wait)
{
    std::printf("waiting\n");
    std::fflush(stdout);
    Sleep(120000);
}

// Shows a window (the program's X connection is open), says that it runs, then waits for
// its X server to end under it.
TEST(Ends, WaitWithAWindow)
{
    HWND window = CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    std::printf("waiting\n");
    std::fflush(stdout);
    const DWORD until = GetTickCount() + 120000;
    MSG message;
    while (GetTickCount() < until) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
    DestroyWindow(window);
}
