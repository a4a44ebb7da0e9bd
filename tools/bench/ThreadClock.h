// The CPU time the calling thread has used, in seconds (kernel and user time). Under
// Wine it ticks in 10-15 ms steps, so a benchmark times seconds of work at least.
#pragma once

#include <windows.h>

inline double ThreadSeconds()
{
    FILETIME create, exit, kernel, user;
    GetThreadTimes(GetCurrentThread(), &create, &exit, &kernel, &user);
    auto s = [](const FILETIME& f) {
        return (double(f.dwHighDateTime) * 4294967296.0 + f.dwLowDateTime) * 1e-7;
    };
    return s(kernel) + s(user);
}

// Wall-clock time in seconds, from the performance counter.
inline double WallSeconds()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / double(f.QuadPart);
}
