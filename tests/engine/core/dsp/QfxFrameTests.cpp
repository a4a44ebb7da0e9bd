/*
 * Checks the fixed-point effect helpers one at a time: table and index lookups, shift choices, the
 * gain product with its saturation, ramps, and the three-gain contour. No engine is set up; the
 * helpers get plain values, and only the contour state and the overload flag carry over between
 * calls. Lookups, shifts and ramps must match exactly, while products and the contour get a small
 * rounding tolerance.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/dsp/QfxFrame.h"

namespace {

TEST(QfxFrame, LevelTableRisesExceptAtSeventySeven)
{
    EXPECT_EQ(0, kQfxLevelTable[0]);
    EXPECT_EQ(4600, kQfxLevelTable[56]);
    EXPECT_EQ(11800, kQfxLevelTable[77]);
    EXPECT_EQ(11400, kQfxLevelTable[78]);
    for (uint32_t i = 1; i < 128; ++i) {
        // The step from 77 to 78 falls from 11800 to 11400, so it is left out. Equal neighbours
        // pass, as the flat run from 121 needs.
        if (i != 78) {
            EXPECT_LE(kQfxLevelTable[i - 1], kQfxLevelTable[i]) << i;
        }
    }
    for (uint32_t i = 121; i < 128; ++i)
        EXPECT_EQ(32767, kQfxLevelTable[i]) << i;
}

TEST(QfxFrame, BandGainIndexesCornersAndInputLevels)
{
    // A band-gain index takes word v up to 8 and word v - 8 above: 9 is smaller than 8.
    const struct
    {
        uint32_t index, word;
    } bands[] = {{0, 0}, {1, 15}, {8, 105}, {9, 15}, {10, 30}, {64, 4600}, {127, 31497}, {255, 31497}};
    for (const auto& b : bands)
        EXPECT_EQ(b.word, FxBandGainWord(b.index)) << b.index;
    // Index 64 reads word 56, and 4600 / 4096 = 1.123, so 4096 stands for a gain of one.
    EXPECT_NEAR(1.123, FxBandGainWord(64) / 4096.0, 5e-4);

    const struct
    {
        uint32_t corner, k;
    } corners[] = {{0, 0}, {1, 0}, {105, 9}, {127, 12}};
    for (const auto& c : corners)
        EXPECT_EQ(c.k, FxCornerShift(c.corner)) << c.corner;

    const struct
    {
        // The level moves the base by +2 up to 64, then one less per 16 levels, down to -2 from
        // 113. The result is held to 0..15: 1 - 2 gives 0, 14 + 2 gives 15.
        uint32_t base, level, shift;
    } levels[] = {{3, 0, 5},   {3, 64, 5},  {3, 65, 4},  {3, 80, 4},  {3, 81, 3},  {3, 96, 3},  {3, 97, 2},
                  {3, 112, 2}, {3, 113, 1}, {3, 127, 1}, {1, 127, 0}, {0, 113, 0}, {15, 0, 15}, {14, 64, 15}};
    for (const auto& l : levels)
        EXPECT_EQ(l.shift, FxInputShift(l.base, l.level)) << l.base << " " << l.level;
}

// The gain product is x * g / 32768 to within two units, at the ends of both ranges.
TEST(QfxFrame, GainProductAtItsExtremes)
{
    const int32_t xs[] = {0, 1, -1, 0xFFFF, 0x10000, 1 << 28, -(1 << 28), INT32_MAX, INT32_MIN, 0x12345678};
    const int32_t gs[] = {0, 1, -1, 16384, 32767, -32768, 12345};
    for (int32_t x : xs) {
        for (int32_t g : gs) {
            const double exact = double(x) * double(g) / 32768.0;
            EXPECT_NEAR(exact, double(FxGainProduct(x, g)), 2.0) << x << " x " << g;
        }
    }
    // Only full scale times -1.0 leaves the 32-bit range.
    bool overload = false;
    EXPECT_NEAR(-double(INT32_MAX), double(FxSaturate(FxGainProduct(INT32_MAX, -32768), overload)), 2.0);
    EXPECT_FALSE(overload);
    EXPECT_EQ(INT32_MAX, FxSaturate(FxGainProduct(INT32_MIN, -32768), overload));
    EXPECT_TRUE(overload);
}

TEST(QfxFrame, RampsStopAtTheirTarget)
{
    EXPECT_EQ(10, FxRamp(9, 10, 65536));
    EXPECT_EQ(-65536, FxRamp(0, -100000, 65536));
    EXPECT_EQ(5, FxRamp(5, 5, 1));
    int32_t w = 0;
    uint32_t steps = 0;
    // The step cap ends the loop if the ramp never lands exactly on its target.
    while (w != 4600 << 16 && steps < 10000) {
        w = FxRamp(w, 4600 << 16, 65536);
        ++steps;
    }
    EXPECT_EQ(4600u, steps);
}

// With equal band gains the bands add back to the input: the result is the input
// times the gain.
TEST(QfxFrame, ContourWithEqualBandsIsFlat)
{
    tQfxContour c{};
    const int32_t g[3] = {4096 << 16, 4096 << 16, 4096 << 16};
    bool overload = false;
    for (int32_t i = 0; i < 2000; ++i) {
        // Pseudo-random input within ±30,000,000, well inside 32 bits, so no overload may be
        // flagged.
        const int32_t x = int32_t((i * 7919) % 20001 - 10000) * 3000;
        const int64_t e = FxContour(c, uint32_t(i & 1), x, 9, g, overload);
        ASSERT_NEAR(double(x), double(e), 48.0) << i;
    }
    EXPECT_FALSE(overload);
}

} // namespace
