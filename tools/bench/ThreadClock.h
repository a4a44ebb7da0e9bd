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

// CPU seconds per call of `body`, calling it until the thread clock has moved on by at
// least `leastCpu` seconds (and at least once). Wine's thread clock ticks in 10-15 ms
// steps: a figure taken over a second of CPU time is good to about one percent, one
// taken over 50 ms is not.
template <typename F> double CpuPerCall(F body, double leastCpu)
{
    const double start = ThreadSeconds();
    double now = start;
    long calls = 0;
    do {
        body();
        ++calls;
        now = ThreadSeconds();
    } while (now - start < leastCpu);
    return (now - start) / double(calls);
}
