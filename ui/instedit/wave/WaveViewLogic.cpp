/*
 * Holds the calculations of the wave view as functions without state: paging and zooming a frame
 * range, reading samples and column peaks from raw wave data, and mapping graph points to
 * parameters. For a dragged point, GraphPointUndoIds names the parameters concerned and
 * GraphPointWrites gives their new values. Both use the same id tables and must agree on which
 * parameters a point changes.
 */
#include "ui/instedit/wave/WaveViewLogic.h"

#include <algorithm>

#include "ui/instedit/model/InstrParamTable.h"

namespace {

constexpr int kMinZoomFrames = 10;
constexpr int kMiddleZoomFrames = 20;
constexpr int kPitchAttackId = kParamEg3Attack;

// The graph number indexes this table directly, so the rows must follow the order of the envelope
// graph constants. An id of -1 marks a stage the envelope does not have.
const tEnvelopeIds kEnvelopes[] = {
    {kParamEg1PreAttack, kParamEg1Attack, kParamEg1Decay1, kParamEg1Sustain, kParamEg1Decay2,
     kParamEg1Release}, // amplitude
    {kParamEg2PreAttack, kParamEg2Attack, kParamEg2Decay1, kParamEg2Sustain, kParamEg2Decay2,
     kParamEg2Release},                   // filter
    {-1, kPitchAttackId, -1, -1, -1, -1}, // pitch: only its attack
};
const int kLfoFrequency[] = {kParamLfo1Frequency, kParamLfo2Frequency, kParamLfo3Frequency};

} // namespace

tFrameRange PageOrZoom(int button, tFrameRange range, int frames)
{
    const int s = range.first;
    const int e = range.last;
    const int w = e - s;
    switch (button) {
    case kWaveButtonLeft: {
        // The step is cut at the wave's start so that the width stays the same: 30 to 130 becomes
        // 0 to 100.
        const int c = std::min(w / 2, s);
        return {s - c, e - c};
    }
    case kWaveButtonRight:
        return {s + w / 2, e + w / 2};
    case kWaveButtonIn:
        // A range at the wave's start keeps its start and halves its end, instead of closing in on
        // the middle.
        if (s == 0)
            return {0, std::max(e / 2, kMinZoomFrames)};
        // Taking a quarter off each side of at least 20 frames leaves at least 10. Shorter ranges
        // become exactly 10 frames around their middle.
        if (w >= kMiddleZoomFrames)
            return {s + w / 4, e - w / 4};
        return {(s + e) / 2 - kMinZoomFrames / 2, (s + e) / 2 + kMinZoomFrames / 2};
    case kWaveButtonOut: {
        tFrameRange out{s - w / 2, e + w / 2};
        if (out.last >= frames) {
            // Growth past one end is moved to the other. Of 1000 frames, 700 to 900 grows to 600
            // to 1000 and is shifted by 1 to 599 to 999.
            const int shift = out.last - (frames - 1);
            out.last -= shift;
            out.first = std::max(out.first - shift, 0);
        } else if (out.first < 0) {
            const int shift = -out.first;
            out.first = 0;
            out.last = std::min(out.last + shift, frames);
        }
        return out;
    }
    default:
        return range;
    }
}

int SampleAt(const uint8_t* data, int bitsPerSample, bool stereo, int channel, int64_t frame)
{
    const int channels = stereo ? 2 : 1;
    const int bytes = bitsPerSample == 24 ? 3 : 2;
    // Channels are interleaved and samples are little-endian. Frame 10, channel 1 of 24-bit stereo
    // starts at byte 63. Nothing is checked here, so the caller must pass valid data and a frame
    // inside it.
    const uint8_t* p = data + (frame * channels + channel) * bytes;
    // Of a 24-bit sample the upper two bytes.
    if (bytes == 3)
        p += 1;
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

tColumnPeak ColumnPeak(const uint8_t* data, int bitsPerSample, bool stereo, int channel, int64_t frames,
                       int64_t first, int64_t count)
{
    tColumnPeak peak;
    // The column is clipped to the wave; if nothing remains, the default peak is returned.
    const int64_t begin = std::max<int64_t>(first, 0);
    const int64_t end = std::min(first + count, frames);
    if (data == nullptr || begin >= end)
        return peak;
    const int channels = stereo ? 2 : 1;
    const int bytes = bitsPerSample == 24 ? 3 : 2;
    const int64_t stride = static_cast<int64_t>(channels) * bytes;
    const uint8_t* p = data + begin * stride + static_cast<int64_t>(channel) * bytes + (bytes == 3 ? 1 : 0);
    // The limits start reversed so that the first sample replaces both.
    int lo = 32767;
    int hi = -32768;
    for (int64_t f = begin; f < end; ++f, p += stride) {
        const int v = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    peak.min = lo;
    peak.max = hi;
    return peak;
}

const tEnvelopeIds* EnvelopeIds(int graph)
{
    return graph >= kGraphAmpEnvelope && graph <= kGraphPitchEnvelope ? &kEnvelopes[graph] : nullptr;
}

int LfoFrequencyId(int graph)
{
    return graph >= kGraphAmpLfo && graph <= kGraphPitchLfo ? kLfoFrequency[graph - kGraphAmpLfo] : -1;
}

bool GraphPointUndoIds(int graph, int point, int* first, int* appended)
{
    *first = -1;
    *appended = -1;
    if (point < 0 || point >= 5)
        return false;
    if (graph == kGraphAmpEnvelope || graph == kGraphFilterEnvelope) {
        const tEnvelopeIds& ids = kEnvelopes[graph];
        const int byPoint[] = {ids.preAttack, ids.attack, ids.decay1, ids.decay2, ids.release};
        *first = byPoint[point];
        // Both decay points also set the sustain level, so a second parameter needs an undo
        // record.
        if (point == 2 || point == 3)
            *appended = ids.sustain;
        return true;
    }
    if (graph == kGraphPitchEnvelope) {
        if (point != 1)
            return false;
        *first = kPitchAttackId;
        return true;
    }
    *first = LfoFrequencyId(graph);
    return *first >= 0;
}

int GraphPointWrites(int graph, int point, double time, int level, const std::function<double(int)>& read,
                     tParamWrite out[2])
{
    if (graph == kGraphAmpEnvelope || graph == kGraphFilterEnvelope) {
        const tEnvelopeIds& ids = kEnvelopes[graph];
        const double attack = read(ids.attack);
        const double decay1 = read(ids.decay1);
        const double decay2 = read(ids.decay2);
        switch (point) {
        case 0:
            out[0] = {ids.preAttack, static_cast<double>(level)};
            return 1;
        case 1:
            out[0] = {ids.attack, time};
            return 1;
        case 2:
            // Times count from the graph's start, so the earlier stages are subtracted. With
            // attack 0.1, a point at 0.5 gives decay 0.4; a point dragged before the attack's end
            // gives 0.
            out[0] = {ids.decay1, std::max(0.0, time - attack)};
            out[1] = {ids.sustain, static_cast<double>(level)};
            return 2;
        case 3:
            out[0] = {ids.decay2, std::max(0.0, time - attack - decay1)};
            out[1] = {ids.sustain, static_cast<double>(level)};
            return 2;
        case 4:
            out[0] = {ids.release, std::max(0.0, time - attack - decay1 - decay2)};
            return 1;
        default:
            return 0;
        }
    }
    if (graph == kGraphPitchEnvelope) {
        if (point != 1)
            return 0;
        out[0] = {kPitchAttackId, time};
        return 1;
    }
    const int id = LfoFrequencyId(graph);
    if (id < 0)
        return 0;
    // A handle dragged onto or before the sample start has no period: the smallest one.
    const double period = std::max(time, kSmallestPointTime);
    // The handle's time is one period, so 0.25 gives a frequency of 4.
    out[0] = {id, 1.0 / period};
    return 1;
}
