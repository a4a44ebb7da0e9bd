// What the wave view computes without a window: paging and zoom of the shown range, the
// smallest and largest sample of a pixel column, and the parameters an overlay graph's
// point edits (for its undo record and when it is dragged).
#pragma once

#include <cstdint>
#include <functional>

// The overlay graphs, in the order of the graph strip.
enum : int
{
    kGraphAmpEnvelope = 0,
    kGraphFilterEnvelope = 1,
    kGraphPitchEnvelope = 2,
    kGraphAmpLfo = 3,
    kGraphFilterLfo = 4,
    kGraphPitchLfo = 5,
    kGraphCount = 6,
};

// The wave view's buttons.
enum : int
{
    kWaveButtonLeft = 3,  // "<"
    kWaveButtonIn = 4,    // "+"
    kWaveButtonOut = 5,   // "-"
    kWaveButtonRight = 6, // ">"
};

struct tFrameRange
{
    int first = 0;
    int last = 0;

    bool operator==(const tFrameRange&) const = default;
};

// The range after a button on [first, last] of a wave of `frames` frames: "<" pages
// left by half its width but not before frame 0; ">" pages right by half its width
// (past the end too); "+" halves the end when the range starts at 0 (keeping at least
// 10 frames), else takes the middle half, or 10 frames around the middle below 20; "-"
// doubles around the middle, moved back inside the wave when it crosses either end.
tFrameRange PageOrZoom(int button, tFrameRange range, int frames);

// The smallest and largest sample of one channel over count frames from first, as
// 16-bit values (of 24-bit samples the upper two bytes). Frames past `frames` are not
// read; with none to read both are 0.
struct tColumnPeak
{
    int min = 0;
    int max = 0;
};
tColumnPeak ColumnPeak(const uint8_t* data, int bitsPerSample, bool stereo, int channel, int64_t frames,
                       int64_t first, int64_t count);
// One sample as a 16-bit value.
int SampleAt(const uint8_t* data, int bitsPerSample, bool stereo, int channel, int64_t frame);

// The parameter ids a graph point's drag edits: the one recorded first and the one
// appended to the same undo entry (-1 for none). False for a point that edits nothing.
bool GraphPointUndoIds(int graph, int point, int* first, int* appended);

// A dragged point's new parameter values. time is the point's time in seconds from the
// sample start, level its level in percent; read gives the current value of a parameter.
// Envelope times after the first point are the lengths of their segments (never
// below 0); an LFO handle gives the period, and one at or before the sample start is
// taken as the smallest positive time (a millisecond). Answers the number of writes.
struct tParamWrite
{
    int id;
    double value;
};
int GraphPointWrites(int graph, int point, double time, int level, const std::function<double(int)>& read,
                     tParamWrite out[2]);

// The parameters of an envelope graph (0, 1): pre-attack level, attack, decay 1,
// sustain, decay 2, release; of graph 2 only the attack. The LFO frequency of 3 to 5.
struct tEnvelopeIds
{
    int preAttack, attack, decay1, sustain, decay2, release;
};
const tEnvelopeIds* EnvelopeIds(int graph);
int LfoFrequencyId(int graph);
// The smallest positive time of a dragged point, in seconds.
constexpr double kSmallestPointTime = 0.001;
