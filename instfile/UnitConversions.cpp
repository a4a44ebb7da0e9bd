/*
 * Scales stored fixed-point words to real values and back, keeping no state. Results for reading
 * are rounded, and results for storing are truncated by one saturating helper, so a word read and
 * written back can come out different.
 */
#include "instfile/UnitConversions.h"

#include <cmath>

#include "instfile/InstrFormat.h"

namespace {
// Truncates toward zero into the signed 32-bit range; NaN becomes 0.
int32_t TruncateToInt32(double x)
{
    if (!(x == x))
        return 0;
    if (x >= 2147483647.0)
        return 0x7FFFFFFF;
    if (x <= -2147483648.0)
        return int32_t(0x80000000);
    return int32_t(x);
}

// Each 1200 cents double the time, so 78643200 is 2 seconds.
constexpr double kCentsScale = 1200.0 * 65536.0;
}

double RoundToThousandths(double x)
{
    return std::floor((x + 0.0005) * 1000.0) / 1000.0;
}

double TimeCentsToSeconds(int32_t timeCents)
{
    if (timeCents == kLogCentsZero)
        return 0.0;
    return RoundToThousandths(std::exp2(double(timeCents) / kCentsScale));
}

int32_t SecondsToTimeCents(double seconds)
{
    // The logarithm has no finite value at zero, so times below a microsecond take the zero
    // marker.
    if (!(seconds >= 0.000001)) // also NaN
        return kLogCentsZero;
    return TruncateToInt32(std::log2(seconds) * kCentsScale);
}

double PitchCentsToHertz(int32_t pitchCents)
{
    return RoundToThousandths(440.0 * std::exp2((double(pitchCents) / 65536.0 - 6900.0) / 1200.0));
}

double DlsPercentToValue(int32_t tenths)
{
    return RoundToThousandths(double(tenths) / 10.0 / 65536.0);
}

int32_t ValueToDlsPercent(double value)
{
    return TruncateToInt32(value * 10.0 * 65536.0);
}

double FixedToRoundedInt(int32_t fixed)
{
    return std::round(double(fixed) / 65536.0);
}

int32_t ValueToFixed16(double value)
{
    return TruncateToInt32(value * 65536.0);
}
