// Keeps every processor of the machine busy while a test runs, so that the test meets
// the machine a busy host meets: threads that spin on every core beside the code under
// test, which then gets its share of a processor like any other thread. Tests of code
// whose correctness must not depend on timing (a render and its disk worker) run under
// it instead of being run alone.
#pragma once

#include <windows.h>

#include <vector>

class CBusyCores
{
public:
    // One spinning thread per processor (`extra` more, to crowd the code under test).
    explicit CBusyCores(unsigned extra = 0);
    ~CBusyCores();
    CBusyCores(const CBusyCores&) = delete;
    CBusyCores& operator=(const CBusyCores&) = delete;

    size_t Threads() const { return m_threads.size(); }

private:
    static DWORD WINAPI Spin(LPVOID self);

    volatile LONG m_stop = 0;
    std::vector<HANDLE> m_threads;
};
