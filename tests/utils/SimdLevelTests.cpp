#include <gtest/gtest.h>

#include <cstdlib>

#include "utils/SimdLevel.h"

// The switch keeps the floor whatever the processor has; without it the processor
// decides, and nothing but "sse2" counts as the switch (a wider form is never forced
// onto a processor without it).
TEST(SimdLevel, TheProcessorDecidesUnlessTheSwitchKeepsTheFloor)
{
    struct
    {
        bool cpu;
        const char* forced;
        int level;
    } const cases[] = {
        {true, nullptr, kSimdAvx2}, {false, nullptr, kSimdSse2}, {true, "sse2", kSimdSse2},
        {false, "sse2", kSimdSse2}, {true, "", kSimdAvx2},       {false, "avx2", kSimdSse2},
        {true, "SSE2x", kSimdAvx2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.level, SimdLevelFor(c.cpu, c.forced))
            << c.cpu << " " << (c.forced ? c.forced : "(unset)");
    EXPECT_EQ(SimdLevelFor(CpuRunsAvx2Fma(), getenv("VXI_SIMD")), SimdLevel());
}
