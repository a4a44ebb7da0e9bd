/*
 * Helpers that effect kernels run on an instance's state block: patch loading, parameter change
 * detection, controller bypass, overload expiry and the contour filter step. Parameters travel
 * through pairs of bytes, the value and a shadow of what was last taken. FxApplyPatch leaves the
 * two unequal on purpose, so that FxTakeChange reports each loaded parameter once.
 */
#include "engine/core/dsp/QfxFrame.h"

#include <cstring>

#include "engine/core/kernel/EngineRecords.h"

// The words rise with the index except at 77 and 78.
const uint16_t kQfxLevelTable[128] = {
    0,     15,    30,    60,    75,    82,    90,    98,    105,   112,   120,   128,   135,   142,   150,
    180,   195,   210,   225,   240,   255,   270,   300,   338,   375,   412,   450,   488,   525,   562,
    600,   638,   675,   712,   750,   788,   825,   900,   975,   1050,  1125,  1200,  1275,  1350,  1425,
    1500,  1575,  1875,  2000,  2300,  2600,  3000,  3300,  3600,  4000,  4300,  4600,  5000,  5300,  5600,
    6000,  6300,  6600,  7000,  7300,  7600,  8000,  8300,  8600,  9000,  9300,  9600,  10000, 10300, 10600,
    11000, 11200, 11800, 11400, 12000, 12309, 12570, 12831, 13092, 13353, 13614, 13875, 14136, 14397, 14658,
    14919, 15180, 15441, 15702, 15963, 16224, 16485, 16746, 17416, 18087, 18758, 19428, 20098, 20769, 21440,
    22110, 22780, 23451, 24122, 24792, 25462, 26133, 26804, 27474, 28144, 28815, 29486, 30156, 30826, 31497,
    32168, 32767, 32767, 32767, 32767, 32767, 32767, 32767,
};

// Quiet levels raise the shift by up to 2 and loud ones lower it by up to 2, clamped to 0..15. A
// base of 14 at level 10 would be 16 and becomes 15.
uint32_t FxInputShift(uint32_t baseShift, uint32_t level)
{
    level &= 0x7F;
    const int32_t adjust = level <= 64 ? 2 : level <= 80 ? 1 : level <= 96 ? 0 : level <= 112 ? -1 : -2;
    const int32_t s = int32_t(baseShift & 15) + adjust;
    // The shift has four bits in the shift word.
    return s < 0 ? 0u : s > 15 ? 15u : uint32_t(s);
}

// The mid band is what the other two leave over, so unless something saturates the bands add up to
// x. From a zero state with x = 1000 and k = 4, high is 1000, low 62 and mid -62. The low >> 8
// term is the leak that lets the low band decay once the input stops.
int64_t FxContour(tQfxContour& c, uint32_t channel, int32_t x, uint32_t k, const int32_t g[3], bool& overload)
{
    const int32_t high = FxSaturate(int64_t(x) - c.lPrev[channel], overload);
    c.lPrev[channel] = x;
    const int64_t low = int64_t(c.lLow) + ((int64_t(x) - c.lLow) >> (k & 15)) - (c.lLow >> 8);
    c.lLow = FxSaturate(low, overload);
    const int32_t mid = FxSaturate(int64_t(x) - c.lLow - high, overload);
    const int64_t sum = int64_t(FxSaturate(FxBandProduct(high, g[0]), overload)) +
                        FxSaturate(FxBandProduct(mid, g[1]), overload) +
                        FxSaturate(FxBandProduct(c.lLow, g[2]), overload);
    // Returned unclamped, since three saturated products can exceed 32 bits together; the caller
    // has to bring it into range.
    return sum;
}

// Only a change of the controller moves the bypass flag. The result also covers the state on
// entry, so a move from 100 to 20 clears the flag but still returns true for this call, and false
// comes with the next.
bool FxMidiBypass(uint8_t* s, const tQfxLayout& l)
{
    uint32_t& flags = FxFlags(s);
    if (!(flags & kFxMidiControl))
        return false;
    const bool was = (flags & kFxBypassed) != 0;
    const uint8_t* cs = FxRuntime(s).pChannelState;
    if (cs) {
        // Row 8 (controller 16), the fourth MIDI channel.
        const uint8_t v = cs[offsetof(tChannelRows, bGeneral1) + 3];
        uint8_t& shadow = FxShadows(s, l)[kFxBypassShadow];
        if (v != shadow) {
            shadow = v;
            if (was && v < 64)
                flags &= ~kFxBypassed;
            else if (!was && v >= 64)
                flags |= kFxBypassed;
        }
    }
    return was || (flags & kFxBypassed) != 0;
}

// The layout needs at least one patch and one algorithm, because out-of-range numbers fall back to
// entry 0.
void FxApplyPatch(uint8_t* s, const tQfxLayout& l, const uint8_t (&patchParams)[32])
{
    uint32_t& flags = FxFlags(s);
    flags |= kFxPatchApplied;
    uint32_t number = (flags & kFxPatchMask) >> kFxPatchShift;
    if (number >= l.dwPatchCount)
        number = 0;
    const tQfxPatch& patch = l.pPatches[number];
    // An algorithm number outside the effect's table takes its first record.
    const uint32_t algorithm = patch.bBytes[33] < l.dwAlgorithmCount ? patch.bBytes[33] : 0;
    // The copy starts at the second word, so the first word of the state survives a patch change.
    // dwWorkingWords must be at least 1 or the size wraps.
    memcpy(s + 4, &l.pAlgorithms[algorithm][1], (l.dwWorkingWords - 1) * 4);
    tEffectParam* params = FxParams(s, l);
    uint8_t* shadows = FxShadows(s, l);
    if (!(flags & kFxKeepParams)) {
        for (uint32_t b = 0; b < 32; ++b) {
            const uint32_t record = patchParams[b];
            if (record >= l.dwParamCount)
                continue;
            params[record].bValue = patch.bBytes[40 + b];
            // Value plus one, wrapped to 7 bits, never equals the value: 127 gives 0.
            shadows[record] = uint8_t((patch.bBytes[40 + b] + 1) & 0x7F);
        }
    }
    if (!(flags & kFxPatchFade)) {
        params[l.dwInputRecord + kFxPatchSelect].bValue = 0;
        shadows[l.dwInputRecord + kFxPatchSelect] = 1;
    }
}

// The count does not depend on when the overload bit was set, so a bit raised late in a span is
// cleared at that span's end.
void FxCountBlock(uint8_t* s, const tQfxLayout& l)
{
    tQfxCounters& c = FxCounters(s, l);
    if (++c.dwBlockCounter >= kFxBlocksPerOverloadSpan) {
        c.dwBlockCounter = 0;
        FxWord(s, 2) &= ~uint32_t(kFxStatusOverload);
    }
}

// The whole byte is compared but only its low 7 bits are handed out; value stays untouched when
// nothing changed.
bool FxTakeChange(uint8_t* s, const tQfxLayout& l, uint32_t record, uint32_t& value)
{
    const uint8_t v = FxParams(s, l)[record].bValue;
    uint8_t& shadow = FxShadows(s, l)[record];
    if (v == shadow)
        return false;
    shadow = v;
    value = v & 0x7Fu;
    return true;
}
