// Shared by the benchmarks built natively beside a peer library (conv_bench, fft_bench):
// the clock and the CPU pin.
#pragma once

#include <sched.h>
#include <time.h>

namespace nativebench {

inline double Seconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The whole process, with every thread it starts later, runs on one CPU: the first of
// those it may use (taskset picks the set). The two sides of a comparison then meet the
// same core, the same caches and the same neighbours, and a peer's worker threads take
// their time from the core they would otherwise share with nobody. Returns the CPU.
inline int PinToOneCpu()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        return sched_setaffinity(0, sizeof one, &one) == 0 ? cpu : -1;
    }
    return -1;
}

} // namespace nativebench
