/*
 * Runs a stereo pair in place through a three-band contour filter in fixed point, then applies an
 * output level. Each block first makes sure the patch has been applied, then turns changed
 * parameter values into shift counts and ramp targets. The sample loop works on local copies of
 * the filter memory, level and gains, moving level and gains toward their targets sample by
 * sample. These copies go back into the state block at the end, so the next block continues where
 * this one stopped.
 */
#include <cstring>

#include "engine/core/effects/QfxKernels.h"

namespace {

// The three doublings in Output() undo this shift, so the two must change together: 800 >> 3 is
// 100, and 100 x 8 is 800 again.
constexpr uint32_t kEqBaseShift = 3;
constexpr uint32_t kEqLowShift = 4;
constexpr int32_t kEqFlatGain = 4600 << 16; // band-gain index 64

// The one algorithm record: input shift 3 and low-band shift 4, the output at full
// level and the bands at the patch's flat gain, so that a new instance starts without a
// fade.
constexpr uint32_t kAlgorithms[1][kFxAlgorithmWords] = {{
    0,
    kEqBaseShift | kEqLowShift << 4,
    0,
    32767,
    32767,
    uint32_t(kEqFlatGain),
    uint32_t(kEqFlatGain),
    uint32_t(kEqFlatGain),
    uint32_t(kEqFlatGain),
    uint32_t(kEqFlatGain),
    uint32_t(kEqFlatGain),
}};

constexpr tQfxPatch MakePatch()
{
    tQfxPatch p{};
    // The trailing spaces pad the name to 32 characters. The patch is built at compile time, so a
    // name too short for the copy loop fails to compile.
    const char name[] = " EQ [stereo, low/mid sweep]     ";
    for (uint32_t i = 0; i < kFxPatchNameBytes; ++i)
        p.bBytes[i] = uint8_t(name[i]);
    p.bBytes[kFxPatchAlgorithm] = 8; // outside the one-record table: its first record
    p.bBytes[kFxPatchWet] = 127;
    p.bBytes[kFxPatchEq] = 64;      // high
    p.bBytes[kFxPatchEq + 1] = 64;  // mid
    p.bBytes[kFxPatchEq + 2] = 64;  // low
    p.bBytes[kFxPatchEq + 3] = 105; // corner
    return p;
}
constexpr tQfxPatch kPatches[1] = {MakePatch()};

int32_t& Word(uint8_t* s, uint32_t w)
{
    return reinterpret_cast<int32_t*>(s)[w];
}

// y = 8 x P(e, W): each doubling saturated.
int32_t Output(int32_t e, int32_t w, bool& overload)
{
    int32_t y = FxSaturate(FxGainProduct(e, w), overload);
    // Widening to 64 bits lets a doubling pass the 32-bit range before it is saturated, so a loud
    // sample clips instead of wrapping round.
    for (int i = 0; i < 3; ++i)
        y = FxSaturate(int64_t(y) * 2, overload);
    return y;
}

} // namespace

const tQfxLayout kQfxEqLayout = {
    .dwParamOffset = kFxParamOffset,
    .dwParamCount = kFxParamCount,
    .dwShadowOffset = kFxShadowOffset,
    .dwSavedSize = kFxSavedBytes,
    .dwInputRecord = 0,
    .dwWorkingWords = kFxWorkingWords,
    .pPatches = kPatches,
    .dwPatchCount = 1,
    .pAlgorithms = kAlgorithms,
    .dwAlgorithmCount = 1,
    .dwValueRecords = kFxParamCount,
};

void QfxEqKernel(uint8_t* s, int32_t* left, uint32_t count)
{
    const tQfxLayout& l = kQfxEqLayout;
    if (FxMidiBypass(s, l))
        return;
    // One patch: the patch number is always 0.
    FxFlags(s) &= ~uint32_t(kFxPatchMask);
    // This comes before the change checks below, so that the patch's values take effect in the
    // same block.
    if (!(FxFlags(s) & kFxPatchApplied))
        FxApplyPatch(s, l, FxValuesPatchParams(false)); // the output level, records 6-10, the EQ
    FxShadows(s, l)[kFxPatchSelect] = FxParams(s, l)[kFxPatchSelect].bValue;

    uint32_t v = 0;
    uint32_t& shift = FxShiftWord(s);
    if (FxTakeChange(s, l, kFxInputLevel, v))
        shift = (shift & ~15u) | FxInputShift(kAlgorithms[0][1], v);
    if (FxTakeChange(s, l, kFxWetLevel, v))
        Word(s, kEqWordOutputTarget) = kQfxLevelTable[v];
    // Gains lie in pairs, current value then target: high at +0 and +1, mid at +2 and +3, low at
    // +4 and +5. Only the target is written here.
    for (uint32_t band = 0; band < 3; ++band)
        if (FxTakeChange(s, l, kFxEqHigh + band, v))
            Word(s, kEqWordGains + 2 * band + 1) = int32_t(FxBandGainWord(v) << 16);
    if (FxTakeChange(s, l, kFxEqCorner, v))
        shift = (shift & ~0xF0u) | FxCornerShift(v) << 4;

    const tEffectParam* params = FxParams(s, l);
    const uint8_t inputs = params[kFxInputs].bValue;
    const uint8_t active = params[kFxWet].bValue;
    const uint32_t sIn = shift & 15;
    const uint32_t k = (shift >> 4) & 15;
    tQfxContour contour;
    memcpy(&contour, &Word(s, kEqWordContour), sizeof(contour));
    int32_t w = Word(s, kEqWordOutput);
    const int32_t wTarget = Word(s, kEqWordOutputTarget);
    int32_t g[3], gTarget[3];
    for (uint32_t band = 0; band < 3; ++band) {
        g[band] = Word(s, kEqWordGains + 2 * band);
        gTarget[band] = Word(s, kEqWordGains + 2 * band + 1);
    }
    int32_t* right = left + kBusChannelSlots;
    bool overload = false;
    int32_t e[2] = {0, 0};
    for (uint32_t i = 0; i < count; ++i) {
        // The level moves one unit per sample, so a full fade from 32767 to 0 takes 32767 samples.
        w = FxRamp(w, wTarget, 1);
        for (uint32_t band = 0; band < 3; ++band)
            g[band] = FxRamp(g[band], gTarget[band], 65536);
        int32_t* ch[2] = {left + i, right + i};
        const uint8_t bit[2] = {kFxLeft, kFxRight};
        for (uint32_t c = 0; c < 2; ++c) {
            if (!(inputs & bit[c]))
                continue;
            const int32_t x = *ch[c] >> sIn;
            e[c] = (active & bit[c]) ? FxSaturate(FxContour(contour, c, x, k, g, overload), overload) : x;
        }
        // With one input selected, its result feeds both sides; with none, both are zero and the
        // active outputs fall silent.
        if (!(inputs & kFxLeft))
            e[0] = (inputs & kFxRight) ? e[1] : 0;
        if (!(inputs & kFxRight))
            e[1] = (inputs & kFxLeft) ? e[0] : 0;
        // An inactive channel is not written and keeps its input samples.
        for (uint32_t c = 0; c < 2; ++c)
            if (active & bit[c])
                *ch[c] = Output(e[c], w, overload);
    }
    memcpy(&Word(s, kEqWordContour), &contour, sizeof(contour));
    Word(s, kEqWordOutput) = w;
    for (uint32_t band = 0; band < 3; ++band)
        Word(s, kEqWordGains + 2 * band) = g[band];
    tQfxCounters& counters = FxCounters(s, l);
    counters.lResult[0] = e[0];
    counters.lResult[1] = e[1];
    if (overload)
        FxStatusWord(s) |= kFxStatusOverload;
    FxCountBlock(s, l);
}
