/*
 * Turns channel-state bytes into stage delays, stage gains and ring delays while MIDI-control mode
 * is on. The row reads go through one change detector that keeps a shadow per row and channel in
 * the instance's state, so a byte acts once per change. Taking a change consumes it: a second
 * query of the same row and channel reports nothing new until the byte moves again.
 */
#include "engine/core/effects/QfxMidiControl.h"

#include "engine/core/effects/QfxStage.h"

namespace {

constexpr uint32_t kRowBytes = 16; // rows 0-24 of the channel-state block: a byte per channel
constexpr uint32_t kRvRingMask = 0xFFC;

// Shadow bytes of the channel-state bytes, past the records' and the bypass byte's:
// one per row (0-22) and channel (0-2).
constexpr uint32_t kFirstShadow = 26;
constexpr uint32_t kRows = 23;

uint32_t ShadowOf(uint32_t row, uint32_t channel)
{
    return kFirstShadow + channel * kRows + row;
}
static_assert(kFirstShadow + 3 * kRows <= kFxShadowBytes);

// Which rows set which lines: rows 8-11 lines 1-4, rows 14-17 lines 5-8, rows 6 and 7
// lines 9 and 10; the factor row of each line's lane-1 gain.
struct tLineRow
{
    uint8_t bLine, bRow, bFactorRow, bSamples;
};
constexpr tLineRow kLineRows[10] = {
    {1, 8, 18, 16},  {2, 9, 18, 16},  {3, 10, 19, 16}, {4, 11, 19, 16}, {5, 14, 20, 64},
    {6, 15, 20, 64}, {7, 16, 21, 64}, {8, 17, 21, 64}, {9, 6, 22, 64},  {10, 7, 22, 64},
};

} // namespace

bool QfxMidiByte(uint8_t* s, const tQfxLayout& l, uint32_t row, uint32_t channel, uint32_t& value)
{
    const uint8_t* cs = FxRuntime(s).pChannelState;
    if (!(FxFlags(s) & kFxMidiControl) || !cs)
        return false;
    const uint8_t v = cs[row * kRowBytes + channel] & 0x7F;
    // Row 8 of channel 1, for example, has its shadow at 26 + 23 + 8 = 57.
    uint8_t& shadow = FxShadows(s, l)[ShadowOf(row, channel)];
    if (v == shadow)
        return false;
    shadow = v;
    value = v;
    return true;
}

uint32_t QfxMidiLast(uint8_t* s, const tQfxLayout& l, uint32_t row, uint32_t channel)
{
    return FxShadows(s, l)[ShadowOf(row, channel)];
}

bool QfxMidiFactors(uint8_t* s, const tQfxLayout& l, uint32_t channel, uint32_t (&factor)[5])
{
    const uint8_t* cs = FxRuntime(s).pChannelState;
    const bool on = (FxFlags(s) & kFxMidiControl) && cs;
    bool changed = false;
    // No early exit: each of the five shadows must be brought up to date in one call.
    for (uint32_t i = 0; i < 5; ++i) {
        uint32_t v = 0;
        if (on && QfxMidiByte(s, l, 18 + i, channel, v))
            changed = true;
        factor[i] = on ? QfxMidiLast(s, l, 18 + i, channel) : 64;
    }
    return changed;
}

void QfxMidiStages(uint8_t* s, const tQfxLayout& l, uint32_t stagesWord, uint32_t targetsWord, bool reverb,
                   uint32_t ringsWord)
{
    if (!(FxFlags(s) & kFxMidiControl) || !FxRuntime(s).pChannelState)
        return;
    const uint8_t* cs = FxRuntime(s).pChannelState;
    for (const tLineRow& r : kLineRows) {
        // Skipped before the bytes are queried, so their shadows stay untouched.
        if (!reverb && (r.bLine == 6 || r.bLine == 7))
            continue;
        tQfxStage& st = QfxStageAt(s, stagesWord, r.bLine);
        uint32_t v = 0;
        if (QfxMidiByte(s, l, r.bRow, 0, v)) {
            st.dwRead = 0;
            st.dwWrite = (v * r.bSamples * 4) & kFxLineMask;
            FxWord(s, targetsWord + r.bLine - 1) = st.dwWrite;
        }
        if (QfxMidiByte(s, l, r.bRow, 1, v)) {
            const uint32_t f = cs[r.bFactorRow * kRowBytes + 1] & 0x7F;
            // Factor 64 is about unity: v = 64 gives 16 * 1024 = 16384, equal to lane 0. Larger
            // products are capped at 32512, lane 0's own maximum.
            const uint32_t g1 = ((v * f) >> 8) * 1024;
            st.lGain[0] = int32_t(256 * v);
            st.lGain[1] = int32_t(g1 >= 32768 ? 32512 : g1);
        }
    }
    if (!reverb)
        return;
    // The three small rings: v, 2v + 128 and 2v + 128 samples.
    const uint32_t rows[3] = {1, 2, 0};
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t v = 0;
        if (QfxMidiByte(s, l, rows[i], 0, v)) {
            const uint32_t samples = i == 0 ? v : 2 * v + 128;
            // Only the write position moves; the mask wraps it within the ring.
            FxWord(s, ringsWord + 2 * i) = (FxWord(s, ringsWord + 2 * i + 1) + samples * 4) & kRvRingMask;
        }
    }
}
