// The two-lane delay stage that the reverb and the chorus build their networks from.
// A stage owns one 64 KB line. Per sample it reads two neighbouring samples near its
// read position (lane 0 the older, lane 1 the newer), may damp them, and then
//
//   y = d0 + g0 x w_prev      (its output)
//   w = x  - g1 x d1          (what it writes at its write position)
//
// With equal gains g this is an allpass of the line's delay less one sample, followed by
// one sample of delay: a flat response whose impulse rings on at g per trip round the
// line. Gains are 16-bit with 1.0 = 32768 and go through the frame's gain product.
#pragma once

#include <cstdint>

#include "engine/core/effects/QfxFrame.h"

// One stage as it sits in a working record (eight words).
struct tQfxStage
{
    uint32_t dwRead; // byte offsets on the line
    uint32_t dwWrite;
    int32_t lState;       // the value written one sample earlier
    uint32_t dwDampShift; // 0: no damping
    int32_t lDamp[2];
    int32_t lGain[2];
};
static_assert(sizeof(tQfxStage) == 32);
constexpr uint32_t kQfxStageWords = 8;
// Stage gains are held below this magnitude, so that no stage rings on for ever.
constexpr int32_t kQfxMaxStageGain = 32112; // 0.98

// Stage `line` (1-10) of a working record whose stages start at word `firstWord`, and
// the base delay (write less read position) and gains of its algorithm record.
inline tQfxStage& QfxStageAt(uint8_t* s, uint32_t firstWord, uint32_t line)
{
    return *reinterpret_cast<tQfxStage*>(s + 4 * (firstWord + (line - 1) * kQfxStageWords));
}
inline uint32_t QfxBaseDelay(const uint32_t* algorithm, uint32_t firstWord, uint32_t line)
{
    const uint32_t* st = algorithm + firstWord + (line - 1) * kQfxStageWords;
    return (st[1] - st[0]) & kFxLineMask;
}
inline int32_t QfxAlgorithmGain(const uint32_t* algorithm, uint32_t firstWord, uint32_t line, uint32_t lane)
{
    return int32_t(algorithm[firstWord + (line - 1) * kQfxStageWords + 6 + lane]);
}
// A gain held within +-most.
inline int32_t QfxHeldGain(int64_t g, int32_t most = kQfxMaxStageGain)
{
    return int32_t(g > most ? most : g < -most ? -most : g);
}
// An LFO's whole-sample offset and 15-bit fraction at depth `depth`.
inline void QfxLfoOffset(const tFxLfo& lfo, int32_t depth, int32_t& offset, int32_t& weight)
{
    const int32_t v = FxLfoOutput(lfo.dwPhase, depth);
    offset = v >> 16;
    weight = (v & 0xFFFF) >> 1;
}

inline int32_t QfxLineSample(const uint8_t* line, uint32_t byteOffset)
{
    return *reinterpret_cast<const int32_t*>(line + (byteOffset & kFxLineMask));
}
inline int32_t& QfxLineSlot(uint8_t* line, uint32_t byteOffset)
{
    return *reinterpret_cast<int32_t*>(line + (byteOffset & kFxLineMask));
}

// Lane values read at the read position without interpolation.
inline void QfxStageReadPlain(const tQfxStage& st, const uint8_t* line, int32_t d[2])
{
    // The guard past the line's end holds the first samples again.
    const uint32_t p = st.dwRead & kFxLineMask;
    d[0] = *reinterpret_cast<const int32_t*>(line + p);
    d[1] = *reinterpret_cast<const int32_t*>(line + p + 4);
}

// Lane values read `ahead` samples after the read position plus a fraction `weight`
// (15 bits) of a sample: the delay shrinks as the offset grows.
inline void QfxStageReadAhead(const tQfxStage& st, const uint8_t* line, int32_t ahead, int32_t weight,
                              int32_t d[2])
{
    const uint32_t q = (st.dwRead + uint32_t(ahead) * 4) & kFxLineMask;
    const auto* x = reinterpret_cast<const int32_t*>(line + q);
    d[0] = int32_t(x[0] + ((int64_t(x[1]) - x[0]) * weight >> 15));
    d[1] = int32_t(x[1] + ((int64_t(x[2]) - x[1]) * weight >> 15));
}

// Lane values read `behind` samples and a fraction `weight` (15 bits) before the read
// position: the delay grows with the offset.
inline void QfxStageReadBehind(const tQfxStage& st, const uint8_t* line, int32_t behind, int32_t weight,
                               int32_t d[2])
{
    QfxStageReadAhead(st, line, -behind - 1, 32768 - weight, d);
}

// The rest of a stage's sample once its lanes are read: damping, output and write.
inline int32_t QfxStageRun(tQfxStage& st, uint8_t* line, int32_t d[2], int32_t x, bool& overload)
{
    const uint32_t h = st.dwDampShift;
    if (h) {
        for (uint32_t lane = 0; lane < 2; ++lane) {
            int32_t& z = st.lDamp[lane];
            z = FxSaturate(int64_t(z) + ((int64_t(d[lane]) - z) >> h) - (z >> 8), overload);
            d[lane] = z;
        }
    }
    const int32_t y = FxSaturate(int64_t(d[0]) + FxGainProduct(st.lState, st.lGain[0]), overload);
    const int32_t w = FxSaturate(int64_t(x) - FxGainProduct(d[1], st.lGain[1]), overload);
    QfxLineSlot(line, st.dwWrite) = w;
    st.lState = w;
    st.dwRead = (st.dwRead + 4) & kFxLineMask;
    st.dwWrite = (st.dwWrite + 4) & kFxLineMask;
    return y;
}

// One step of a stage's delay (bytes from its read back to its write position) toward
// `target`: a longer delay moves the read position back (and with `average` the sample
// found there becomes the mean of it and the one at the old position); a shorter one
// moves the write position back, so the next sample written replaces the last. True
// while it moves.
inline bool QfxStageGlide(tQfxStage& st, uint8_t* line, uint32_t target, bool average)
{
    const uint32_t distance = (st.dwWrite - st.dwRead) & kFxLineMask;
    target &= kFxLineMask;
    if (distance == target)
        return false;
    if (distance < target) {
        const uint32_t old = st.dwRead & kFxLineMask;
        st.dwRead = (old - 4) & kFxLineMask;
        if (average) {
            int32_t& a = QfxLineSlot(line, st.dwRead);
            a = (a >> 1) + (QfxLineSample(line, old) >> 1);
        }
    } else {
        st.dwWrite = (st.dwWrite - 4) & kFxLineMask;
    }
    return true;
}

// One glide step of lines 1-4 toward their base delays scaled by a record value
// (128 + 2 * value, in 256ths; values 0 and 1 both give 130/256). Each line's target is
// stored at `firstTargetWord` + line - 1, and its bit in `flags` (`glideShift` for line
// 1, one lower for each later line) tells whether it still moves. True while any moves.
inline bool QfxGlideScaledLines(uint8_t* s, const uint32_t* algorithm, uint32_t firstStageWord,
                                uint32_t firstTargetWord, uint32_t value, uint32_t glideShift,
                                uint32_t& flags)
{
    const uint32_t scale = 128 + 2 * (value > 1 ? value : 1);
    bool moving = false;
    for (uint32_t line = 1; line <= 4; ++line) {
        const uint32_t target =
            uint32_t((uint64_t(scale) * QfxBaseDelay(algorithm, firstStageWord, line)) >> 8) & kFxLineMask;
        FxWord(s, firstTargetWord + line - 1) = target;
        const uint32_t bit = 1u << (glideShift - (line - 1));
        if (QfxStageGlide(QfxStageAt(s, firstStageWord, line), FxLine(s, line), target, false)) {
            flags |= bit;
            moving = true;
        } else {
            flags &= ~bit;
        }
    }
    return moving;
}

// Holds a stage restored from outside in range: positions on the line, a damping shift
// that the arithmetic can take, 16-bit gains, and a recirculation (lane 1) that lets it
// ring out.
inline void QfxStageHold(tQfxStage& st)
{
    st.dwRead &= kFxLineMask;
    st.dwWrite &= kFxLineMask;
    if (st.dwDampShift > 31)
        st.dwDampShift = 31;
    int32_t& g0 = st.lGain[0];
    g0 = g0 > 32767 ? 32767 : g0 < -32768 ? -32768 : g0;
    int32_t& g1 = st.lGain[1];
    g1 = g1 > kQfxMaxStageGain ? kQfxMaxStageGain : g1 < -kQfxMaxStageGain ? -kQfxMaxStageGain : g1;
}
