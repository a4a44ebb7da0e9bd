/*
 * Runs tables of stored values and editor values through the conversion functions, one table for
 * reading and one for writing. Each row holds a function pointer, so a new case needs no new code.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "instfile/UnitConversions.h"

TEST(UnitConversions, ReadingConversionsGiveTheEditorValues)
{
    // Stored values carry 16 fraction bits: 98304 / 65536 = 1.5 rounds to 2, and -1.5 to -2, so
    // halves go away from zero.
    struct
    {
        double (*fn)(int32_t);
        int32_t stored;
        double expected;
    } cases[] = {
        {TimeCentsToSeconds, 0, 1.0},
        {TimeCentsToSeconds, 1200 * 65536, 2.0},
        {TimeCentsToSeconds, -1200 * 65536, 0.5},
        {TimeCentsToSeconds, int32_t(0x80000000), 0.0},
        {PitchCentsToHertz, 6900 * 65536, 440.0},
        {PitchCentsToHertz, 0, 8.176},
        {DlsPercentToValue, 655360, 1.0},
        {FixedToRoundedInt, 98304, 2.0},
        {FixedToRoundedInt, -98304, -2.0},
        {FixedToRoundedInt, 32767, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.expected, c.fn(c.stored)) << "stored " << c.stored;
}

TEST(UnitConversions, WritingConversionsTruncateAndSaturate)
{
    // One octave of time cents is 1200 * 65536 = 78643200, hence 2 s. Zero, negative and tiny
    // times have no usable logarithm and give the lowest int32.
    struct
    {
        int32_t (*fn)(double);
        double value;
        int32_t expected;
    } cases[] = {
        {SecondsToTimeCents, 0.0000005, int32_t(0x80000000)},
        {SecondsToTimeCents, 0.0, int32_t(0x80000000)},
        {SecondsToTimeCents, -3.0, int32_t(0x80000000)},
        {SecondsToTimeCents, 1.0, 0},
        {SecondsToTimeCents, 2.0, 78643200},
        {SecondsToTimeCents, 0.5, -78643200},
        {ValueToDlsPercent, 1.0, 655360},
        {ValueToDlsPercent, -1.0, -655360},
        {ValueToDlsPercent, 1e9, 0x7FFFFFFF},
        {ValueToFixed16, 1.5, 98304},
        {ValueToFixed16, -1.5, -98304},
        {ValueToFixed16, -1e12, int32_t(0x80000000)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, c.fn(c.value)) << "value " << c.value;
}
