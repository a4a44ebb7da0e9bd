// Every way a test program can end before its run has ended is named on the error
// handle, with the test that was running, so that no run ends without a word:
//   - a hang: shortly before the test command's time limit (the deadline it passes);
//   - a crash in any thread: the exception, where, and on which thread (Wine's debugger
//     is off; without it Wine says only that an exception happened, and the process ends
//     with the low byte of the exception code as its status, or with status 1 for Wine's
//     own exceptions: an unimplemented function (0x80000100), an assertion inside Wine
//     (0x80000101));
//   - abort();
//   - exit, _exit or ExitProcess called by anything while tests run (told by the small
//     library TestEndWatch.dll at its process detach: the program itself is not told).
//     Nothing else says a word about these: an exit(1) is a run that ends with status 1
//     and prints nothing.
// An end from outside (another process, a Wine server that ends: the program then ends
// with status 0) cannot be seen from in here; scripts/wine-run names those, from the
// file TestEndWatch.dll keeps of whether the program ended through its own exit.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

class CTestEndWatch : public ::testing::EmptyTestEventListener
{
public:
    // Installs the watches; `deadlineSeconds` 0 starts no hang watch.
    static void Start(unsigned deadlineSeconds);
    // The run has ended: what ends the program now is its own end.
    static void RunEnded();

    void OnTestStart(const ::testing::TestInfo& info) override;
    void OnTestEnd(const ::testing::TestInfo& info) override;

    // Writes `parts` (null-terminated list) and the running test's name straight to the
    // error handle: a crash or hang can hold the heap's lock, which the C library's
    // formatting and streams may wait for.
    static void Name(const char* const* parts);

private:
    static DWORD WINAPI WatchForHang(void* seconds);
    static LONG WINAPI OnCrash(EXCEPTION_POINTERS* info);
    static void OnAbort(int signal);

    // 0 while tests run, 1 once the run has ended, 2 once an end has been named.
    static volatile LONG s_state;
    static CRITICAL_SECTION s_lock;
    static char s_running[512];
    static LPTOP_LEVEL_EXCEPTION_FILTER s_previousFilter;
};
