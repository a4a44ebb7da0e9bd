/*
 * Loads the processors with spinning threads from construction until the destructor sets the
 * shared stop word and waits for each thread.
 */
#include "tests/support/BusyCores.h"

#include <cstdint>

CBusyCores::CBusyCores(unsigned extra)
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const unsigned count = (info.dwNumberOfProcessors ? info.dwNumberOfProcessors : 1) + extra;
    // A thread that fails to start is skipped, so Threads() can be below count.
    for (unsigned i = 0; i < count; ++i)
        if (HANDLE t = CreateThread(nullptr, 0, Spin, this, 0, nullptr))
            m_threads.push_back(t);
}

CBusyCores::~CBusyCores()
{
    InterlockedExchange(&m_stop, 1);
    for (HANDLE t : m_threads) {
        // The threads read m_stop in this object, so they must end first.
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
    }
}

DWORD WINAPI CBusyCores::Spin(LPVOID self)
{
    auto* busy = static_cast<CBusyCores*>(self);
    // Arithmetic the compiler cannot drop, between looks at the stop word.
    volatile uint32_t x = 1;
    while (!busy->m_stop)
        for (int i = 0; i < 100000; ++i)
            x = x * 1664525u + 1013904223u;
    return 0;
}
