// What the wave ruler computes without a window: where a dragged marker may go, and the
// spacing, colour and label format of the time ticks.
#pragma once

#include <cstdint>

// Loop start, loop end and sample start offset in frames; a loop end of 0 means the
// wave has no loop.
struct tWaveMarkers
{
    int loopStart = -1;
    int loopEnd = -1;
    int offset = -1;

    bool operator==(const tWaveMarkers&) const = default;
};

// Ruler drag modes.
enum : int
{
    kRulerDragNone = 0,
    kRulerDragLoopStart = 1,
    kRulerDragLoopEnd = 2,
    kRulerDragLoop = 3, // the whole loop, with the right button
    kRulerDragOffset = 4,
};

// The markers after a drag from the ones at the press. value is the new frame of the
// dragged marker, or for the whole loop the shift in frames. The loop start stays in
// [offset, loop end - 1] and at least 0; the loop end in [loop start + 1, total]; a
// moved loop keeps its start at or after 0 and the offset and its end at or before the
// total; the offset stays in [0, maxOffset] and, with a loop, at or before the loop
// start.
tWaveMarkers ApplyMarkerDrag(int mode, const tWaveMarkers& atPress, long long value, int total,
                             int maxOffset);
// The parameter a drag mode reports: the loop start (also for the whole loop), the loop
// end or the sample start offset; 0 for none.
int MarkerDragParam(int mode);

// Tick layout of a ruler showing pixelsPerSecond.
struct tRulerTicks
{
    bool drawn = false;       // false outside 1e-7 .. 1e7 pixels per second
    double unit = 0.0;        // seconds between labelled ticks
    double minorPixels = 0.0; // pixels between minor ticks (unit / 10)
    uint32_t minorColour = 0; // ARGB
    char format[16] = {};     // printf format of a label
};
tRulerTicks ComputeRulerTicks(double pixelsPerSecond);
