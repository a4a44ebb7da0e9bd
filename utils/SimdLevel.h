// Which vector forms of the hot kernels this process runs, chosen once: the SSE2 forms,
// which every processor the product runs on has (the floor), or the AVX2 forms with
// fused multiply-adds where the processor has AVX2 and FMA and the system saves the
// 256-bit registers. The environment variable VXI_SIMD=sse2 keeps the floor, to compare
// the forms or to rule the wider ones out.
//
// Header only, with no Windows header: the signal layer's native build uses it too.
// The first call probes; make it during start-up (the engine kernel and the column
// tables do), not on an audio thread.
#pragma once

#include <cpuid.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

enum eSimdLevel : int
{
    kSimdSse2 = 0,
    kSimdAvx2 = 1,
};

// Whether the processor has AVX2 and FMA and the system saves the YMM registers.
inline bool CpuRunsAvx2Fma()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    constexpr unsigned kFma = 1u << 12, kOsXsave = 1u << 27, kAvx = 1u << 28;
    if ((c & (kFma | kOsXsave | kAvx)) != (kFma | kOsXsave | kAvx))
        return false;
    uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6) != 6) // the XMM and YMM states
        return false;
    if (__get_cpuid_max(0, nullptr) < 7)
        return false;
    __cpuid_count(7, 0, a, b, c, d);
    constexpr unsigned kAvx2 = 1u << 5;
    return (b & kAvx2) != 0;
}

// The level for a processor with or without the wider forms and the switch's value
// (null when it is not set); any value but "sse2" leaves the choice to the processor.
inline int SimdLevelFor(bool cpuRunsAvx2, const char* forced)
{
    if (forced && strcmp(forced, "sse2") == 0)
        return kSimdSse2;
    return cpuRunsAvx2 ? kSimdAvx2 : kSimdSse2;
}

inline int SimdLevel()
{
    static const int level = SimdLevelFor(CpuRunsAvx2Fma(), getenv("VXI_SIMD"));
    return level;
}
