/*
 * Turns a marker drag into a clamped set of markers, and a zoom level into a tick layout, without
 * keeping any state between calls. A drag result is computed from the markers at the press, so
 * clamping and rounding do not build up over a series of mouse moves. The same drag mode selects
 * the clamping rule and the parameter to report.
 */
#include "ui/instedit/wave/WaveRulerLogic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/instedit/model/InstrParamTable.h"

namespace {

constexpr double kLargestUnit = 1e6;
constexpr double kMajorPixels = 300.0;
constexpr double kMaxPixelsPerSecond = 10000000.0;
constexpr double kMinPixelsPerSecond = 0.0000001;
constexpr int kSmallestUnitPower = -12;

} // namespace

tWaveMarkers ApplyMarkerDrag(int mode, const tWaveMarkers& atPress, long long value, int total, int maxOffset)
{
    tWaveMarkers m = atPress;
    switch (mode) {
    case kRulerDragLoopStart: {
        long long start = std::max<long long>(value, 0);
        start = std::max<long long>(start, atPress.offset);
        // The upper bound is applied last and so wins over the others. With offset 50 and loop end
        // 200, a value of 30 gives 50 and a value of 500 gives 199.
        start = std::min<long long>(start, atPress.loopEnd - 1LL);
        m.loopStart = static_cast<int>(start);
        break;
    }
    case kRulerDragLoopEnd: {
        long long end = std::max<long long>(value, atPress.loopStart + 1LL);
        end = std::min<long long>(end, total);
        m.loopEnd = static_cast<int>(end);
        break;
    }
    case kRulerDragLoop: {
        long long shift = std::max<long long>(value, -static_cast<long long>(atPress.loopStart));
        // One shift moves both ends, which keeps the loop length. With a loop of 100 to 300 and
        // offset 40, a shift of -90 is held at -60.
        shift = std::max<long long>(shift, static_cast<long long>(atPress.offset) - atPress.loopStart);
        shift = std::min<long long>(shift, static_cast<long long>(total) - atPress.loopEnd);
        m.loopStart = static_cast<int>(atPress.loopStart + shift);
        m.loopEnd = static_cast<int>(atPress.loopEnd + shift);
        break;
    }
    case kRulerDragOffset: {
        long long offset = std::max<long long>(value, 0);
        if (atPress.loopEnd != 0)
            offset = std::min<long long>(offset, atPress.loopStart);
        offset = std::min<long long>(offset, maxOffset);
        m.offset = static_cast<int>(offset);
        break;
    }
    default:
        break;
    }
    return m;
}

int MarkerDragParam(int mode)
{
    switch (mode) {
    case kRulerDragLoopStart:
    case kRulerDragLoop:
        return kParamLoopStart;
    case kRulerDragLoopEnd:
        return kParamLoopEnd;
    case kRulerDragOffset:
        return kParamSampleStart;
    default:
        return 0;
    }
}

tRulerTicks ComputeRulerTicks(double pixelsPerSecond)
{
    tRulerTicks ticks;
    // The negated range test also rejects NaN.
    if (!(pixelsPerSecond <= kMaxPixelsPerSecond && pixelsPerSecond >= kMinPixelsPerSecond))
        return ticks;
    // The largest power of ten (from a million seconds down) whose ticks lie at most
    // 300 pixels apart.
    int power = 6;
    double unit = kLargestUnit;
    // At 5000 pixels per second, 0.1 s would take 500 pixels, so the unit becomes 0.01 s at 50
    // pixels.
    while (pixelsPerSecond * unit > kMajorPixels && power > kSmallestUnitPower) {
        --power;
        unit = std::pow(10.0, power);
    }
    ticks.drawn = true;
    ticks.unit = unit;
    ticks.minorPixels = pixelsPerSecond * unit / 10.0;
    const double e = ticks.minorPixels;
    if (e < 3.0)
        ticks.minorColour = 0xFF808080;
    else if (e > 6.0)
        ticks.minorColour = 0xFF404040;
    else
        ticks.minorColour = e == 6.0 ? 0xFF404040 : 0xFF808080;
    // Labels need the decimals of their unit: power -2 gives "%.2f".
    if (power >= -1)
        std::snprintf(ticks.format, sizeof ticks.format, "%%.1f");
    else
        std::snprintf(ticks.format, sizeof ticks.format, "%%.%df", -power);
    return ticks;
}
