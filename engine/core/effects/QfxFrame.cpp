/*
 * Carries the steps that effect kernels share around their own processing: bypass, patch and
 * parameter changes, the input EQ, output smoothing and mixing. Most of them work on one raw state
 * block s, whose records, shadows and counters are found through a tQfxLayout. A difference
 * between a record and its shadow signals that a value must be taken, and applying a patch creates
 * such differences on purpose. FxTakeCommonParameters has to follow patch application, because the
 * copied working record would otherwise overwrite the shift word it updates. FxSmoothingShift
 * advances a counter on each call, so one result per sample serves FxSmoothWet for both channels.
 */
#include "engine/core/effects/QfxFrame.h"

#include <cstring>

#include "engine/core/base/EngineRecords.h"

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

namespace {

// The curves differ in how quickly the gain falls as the index rises: curve 0 keeps
// high gains longest, curve 15 falls in a straight line.
constexpr auto MakeGainCurves()
{
    struct tCurves
    {
        uint8_t b[16 * 128];
    } c{};
    // The numerator blends the index with its scaled square q, both 0-127, so the drop stays
    // within 0-49. At index 64, q is 32: curve 0 gives 125 - 12 = 113 and curve 15 gives 125 - 24
    // = 101.
    for (uint32_t k = 0; k < 16; ++k) {
        for (uint32_t i = 0; i < 128; ++i) {
            const uint32_t q = i * i / 127;
            c.b[k * 128 + i] = uint8_t(125 - 49 * (k * i + (15 - k) * q) / (15 * 127));
        }
    }
    return c;
}
constexpr auto kGainCurves = MakeGainCurves();

} // namespace

// Out-of-range arguments wrap rather than clamp: curve 16 reads curve 0.
uint8_t FxGainCurve(uint32_t curve, uint32_t index)
{
    return kGainCurves.b[(curve & 15) * 128 + (index & 127)];
}

uint32_t FxInputShift(uint32_t baseShift, uint32_t level)
{
    level &= 0x7F;
    // A base shift of 3 becomes 5 at level 64, 4 at level 80 and 1 at level 127.
    const int32_t adjust = level <= 64 ? 2 : level <= 80 ? 1 : level <= 96 ? 0 : level <= 112 ? -1 : -2;
    const int32_t s = int32_t(baseShift & 15) + adjust;
    // The shift has four bits in the shift word.
    return s < 0 ? 0u : s > 15 ? 15u : uint32_t(s);
}

// High is the step from the channel's previous input, low a leaky follower and mid the remainder,
// so the bands add up to x before the gains unless one saturates. A table word of 4096 is unity
// gain. The returned sum is not saturated and can exceed 32 bits.
int64_t FxContour(tQfxContour& c, uint32_t channel, int32_t x, uint32_t k, const int32_t g[3], bool& overload)
{
    const int32_t high = FxSaturate(int64_t(x) - c.lPrev[channel], overload);
    c.lPrev[channel] = x;
    // Each call closes 1/2^k of the gap and leaks 1/256 of the band, so with k = 8 a constant x
    // settles near x / 2. The mid band needs this new value, not the former one.
    const int64_t low = int64_t(c.lLow) + ((int64_t(x) - c.lLow) >> (k & 15)) - (c.lLow >> 8);
    c.lLow = FxSaturate(low, overload);
    const int32_t mid = FxSaturate(int64_t(x) - c.lLow - high, overload);
    const int64_t sum = int64_t(FxSaturate(FxBandProduct(high, g[0]), overload)) +
                        FxSaturate(FxBandProduct(mid, g[1]), overload) +
                        FxSaturate(FxBandProduct(c.lLow, g[2]), overload);
    return sum;
}

// Reports bypass as it was before or is after the change, so the block that switches it off is
// still left untouched and processing resumes one block later. Outside MIDI-control mode the
// result is false even with kFxBypassed set.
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
        uint8_t& shadow = FxShadows(s, l)[FxBypassShadow(l)];
        // Only a changed byte can move the flag, so a kFxBypassed bit set elsewhere stands until
        // the controller moves.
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

// Sets kFxPatchApplied without testing it, so the caller decides when to apply. Record numbers in
// patchParams count from the first record, not from dwInputRecord.
void FxApplyPatch(uint8_t* s, const tQfxLayout& l, const uint8_t (&patchParams)[kFxPatchValueCount])
{
    uint32_t& flags = FxFlags(s);
    flags |= kFxPatchApplied;
    uint32_t number = (flags & kFxPatchMask) >> kFxPatchShift;
    if (number >= l.dwPatchCount)
        number = 0;
    const tQfxPatch& patch = l.pPatches[number];
    // An algorithm number outside the effect's table takes its first record.
    const uint32_t algorithm =
        patch.bBytes[kFxPatchAlgorithm] < l.dwAlgorithmCount ? patch.bBytes[kFxPatchAlgorithm] : 0;
    // Word 0 holds the live flags, so the copy starts at word 1 on both sides.
    memcpy(s + 4, &FxAlgorithmTable(s, l)[algorithm][1], (l.dwWorkingWords - 1) * 4);
    tEffectParam* params = FxParams(s, l);
    uint8_t* shadows = FxShadows(s, l);
    if (!(flags & kFxKeepParams)) {
        for (uint32_t b = 0; b < kFxPatchValueCount; ++b) {
            const uint32_t record = patchParams[b];
            if (record >= l.dwValueRecords)
                continue;
            params[record].bValue = patch.bBytes[kFxPatchValues + b];
            // Value + 1 mod 128 never equals the value, so the next FxTakeChange reports the
            // record even if the patch repeats what was there; 127 gives shadow 0.
            shadows[record] = uint8_t((patch.bBytes[kFxPatchValues + b] + 1) & 0x7F);
        }
    }
    if (!(flags & kFxPatchFade)) {
        params[l.dwInputRecord + kFxPatchSelect].bValue = 0;
        shadows[l.dwInputRecord + kFxPatchSelect] = 1;
    }
}

namespace {

// Parameter bytes 40-71 of a reverb or chorus patch: the wet level, the effect's own
// records, the EQ and, where there is one, the LFO.
constexpr uint8_t kNo = 0xFF;
// The struct is needed because a function cannot return a bare array.
struct tPatchParamMap
{
    uint8_t b[kFxPatchValueCount];
};
// Entry i stands for patch byte 40 + i, so byte 47 is entry 7 and leads to record 12. Entries left
// at kNo are skipped by FxApplyPatch's range test. The numbers assume a common block that starts
// at record 0.
constexpr tPatchParamMap MakeValuesPatchParams(bool lfo)
{
    tPatchParamMap m{};
    for (uint8_t& b : m.b)
        b = kNo;
    m.b[kFxPatchWet - kFxPatchValues] = kFxWetLevel;
    for (uint32_t i = 0; i < kFxOwnCount; ++i)
        m.b[kFxPatchOwn - kFxPatchValues + i] = uint8_t(kFxOwnFirst + i);
    const uint8_t eq[4] = {kFxEqHigh, kFxEqMid, kFxEqLow, kFxEqCorner};
    for (uint32_t i = 0; i < 4; ++i)
        m.b[kFxPatchEq - kFxPatchValues + i] = eq[i];
    if (lfo) {
        m.b[kFxPatchLfo - kFxPatchValues] = kFxLfoDepth;
        m.b[kFxPatchLfo - kFxPatchValues + 1] = kFxLfoRate;
    }
    return m;
}
constexpr tPatchParamMap kValuesPatchParams[2] = {MakeValuesPatchParams(false), MakeValuesPatchParams(true)};

} // namespace

uint32_t FxPatchNumber(uint8_t* s, const tQfxLayout& l)
{
    const uint32_t n = (FxFlags(s) & kFxPatchMask) >> kFxPatchShift;
    return n < l.dwPatchCount ? n : 0;
}

// An engine table must hold at least dwAlgorithmCount records, since callers bound their index by
// that count alone.
const uint32_t (*FxAlgorithmTable(uint8_t* s, const tQfxLayout& l))[kFxAlgorithmWords]
{
    const uint32_t(*own)[kFxAlgorithmWords] = FxRuntime(s).pAlgorithms;
    return own ? own : l.pAlgorithms;
}

const uint32_t* FxAlgorithm(uint8_t* s, const tQfxLayout& l)
{
    const uint32_t a = l.pPatches[FxPatchNumber(s, l)].bBytes[kFxPatchAlgorithm];
    return FxAlgorithmTable(s, l)[a < l.dwAlgorithmCount ? a : 0];
}

void FxWriteBack(uint8_t* s, const tQfxLayout& l, uint32_t record)
{
    uint32_t& flags = FxFlags(s);
    if (!(flags & kFxWriteBack))
        return;
    // Cleared before the copy, so the bit does not end up in the record's word 0, and a request
    // that cannot be met is dropped rather than retried.
    flags &= ~uint32_t(kFxWriteBack);
    uint32_t(*own)[kFxAlgorithmWords] = FxRuntime(s).pAlgorithms;
    if (own && record < l.dwAlgorithmCount)
        memcpy(own[record], s, l.dwWorkingWords * 4);
}

const uint8_t (&FxValuesPatchParams(bool lfo))[kFxPatchValueCount]
{
    return kValuesPatchParams[lfo ? 1 : 0].b;
}

void FxApplyValuesPatch(uint8_t* s, const tQfxLayout& l)
{
    const uint32_t flags = FxFlags(s);
    // Taken from the algorithm record because the status word in s is not replaced until
    // FxApplyPatch copies the new one.
    const bool lfo = (FxAlgorithm(s, l)[2] & 3) != 0;
    FxApplyPatch(s, l, FxValuesPatchParams(lfo));
    if (!(flags & kFxKeepParams)) {
        const uint32_t dry = l.dwInputRecord + kFxDryLevel;
        FxShadows(s, l)[dry] = uint8_t((FxParams(s, l)[dry].bValue + 1) & 0x7F);
    }
}

// Levels and band gains get only new targets here, which FxRampLevels then approaches; the input
// shift and the corner change at once.
void FxTakeCommonParameters(uint8_t* s, const tQfxLayout& l, int32_t* levels, int32_t* eqGains)
{
    const uint32_t r = l.dwInputRecord;
    uint32_t v = 0;
    uint32_t& shift = FxShiftWord(s);
    if (FxTakeChange(s, l, r + kFxInputLevel, v))
        shift = (shift & ~15u) | FxInputShift(FxAlgorithm(s, l)[1], v);
    if (FxTakeChange(s, l, r + kFxWetLevel, v))
        levels[1] = kQfxLevelTable[v];
    if (FxTakeChange(s, l, r + kFxDryLevel, v))
        levels[3] = kQfxLevelTable[v];
    // The highest reachable word is 31497 at index 119, so shifted by 16 it stays positive in 32
    // bits.
    for (uint32_t band = 0; band < 3; ++band)
        if (FxTakeChange(s, l, r + kFxEqHigh + band, v))
            eqGains[2 * band + 1] = int32_t(FxBandGainWord(v) << 16);
    if (FxTakeChange(s, l, r + kFxEqCorner, v))
        shift = (shift & ~0xF0u) | FxCornerShift(v) << 4;
}

void FxFinishBlock(uint8_t* s, const tQfxLayout& l, int32_t* contourWords, const tQfxContour& c,
                   const int32_t e[2], bool overload)
{
    memcpy(contourWords, &c, sizeof(c));
    tQfxCounters& counters = FxCounters(s, l);
    counters.lResult[0] = e[0];
    counters.lResult[1] = e[1];
    counters.dwSamplesLeft = 0;
    if (overload)
        FxStatusWord(s) |= kFxStatusOverload;
    FxCountBlock(s, l);
}

// The span runs from one clearing to the next, not from the overload itself.
void FxCountBlock(uint8_t* s, const tQfxLayout& l)
{
    tQfxCounters& c = FxCounters(s, l);
    if (++c.dwBlockCounter >= kFxBlocksPerOverloadSpan) {
        c.dwBlockCounter = 0;
        FxStatusWord(s) &= ~uint32_t(kFxStatusOverload);
    }
}

// A change can be taken only once, since the shadow is updated here. Without a change, value keeps
// its former content.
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

void FxSelectPatch(uint8_t* s, const tQfxLayout& l)
{
    uint32_t v = 0;
    if (!FxTakeChange(s, l, l.dwInputRecord + kFxPatchSelect, v))
        return;
    // 70 selects patch 6, the same as 6 does.
    const uint32_t patch = v < 64 ? v : v - 64;
    uint32_t& flags = FxFlags(s);
    flags = (flags & ~uint32_t(kFxPatchMask | kFxPatchApplied)) | patch << kFxPatchShift | kFxPatchFade;
    FxCounters(s, l).dwSmoothCounter = 0;
}

int32_t FxSmoothingShift(uint8_t* s, const tQfxLayout& l)
{
    uint32_t& flags = FxFlags(s);
    if (!(flags & (kFxSmoothing | kFxPatchFade | kFxGlideInBlock)))
        return -1;
    flags |= kFxSmoothing;
    tQfxCounters& c = FxCounters(s, l);
    // A glide holds the counter at 1, so the course proper starts only when the glide ends;
    // kFxSmoothing then keeps it running.
    if (flags & kFxGlideInBlock)
        c.dwSmoothCounter = 0;
    ++c.dwSmoothCounter;
    int32_t shift;
    if ((flags & kFxPatchFade) && c.dwSmoothCounter < 20000) {
        shift = 6;
    } else if (c.dwSmoothCounter < 14000) {
        shift = 2;
    } else {
        shift = 1;
    }
    // The last kFxSmoothHandOver samples of the course hand the output over to the plain
    // wet signal, which it is wholly at the last one.
    const uint32_t end = (flags & kFxPatchFade) ? 20000 : 16000;
    // The hand-over starts after sample 15904 of a fade, otherwise after 11904. At count 12000
    // without a fade it is 96, and the result is 2 | 96 << 8 = 24578.
    uint32_t handOver = 0;
    if (c.dwSmoothCounter > end - kFxSmoothHandOver) {
        handOver = c.dwSmoothCounter - (end - kFxSmoothHandOver);
        if (handOver >= kFxSmoothHandOver) {
            handOver = kFxSmoothHandOver;
            flags &= ~uint32_t(kFxSmoothing | kFxPatchFade);
        }
    }
    c.dwSmoothShift = uint32_t(shift);
    return shift | int32_t(handOver << 8);
}

int32_t FxSmoothWet(tQfxCounters& c, uint32_t channel, int32_t wet, int32_t shift)
{
    int32_t& p = c.lPrevWet[channel & 1];
    if (shift < 0) {
        // Following the plain signal while idle lets later smoothing start without a jump.
        p = wet;
        return wet;
    }
    bool ignored = false;
    // The p >> 6 leak makes a constant input settle at about half its level with shift 6 and 16/17
    // of it with shift 2. The mask drops the hand-over bits.
    p = FxSaturate(int64_t(p) + ((int64_t(wet) - p) >> (shift & 31)) - (p >> 6), ignored);
    const uint32_t handOver = uint32_t(shift) >> 8;
    if (!handOver)
        return p;
    const int64_t weight = handOver < kFxSmoothHandOver ? handOver : kFxSmoothHandOver;
    // The blend is not stored in p; at full weight it equals wet exactly.
    return int32_t(p + (((int64_t(wet) - p) * weight) >> kFxSmoothHandOverBits));
}

// Since the dry signal is halved, one doubling brings it back to about full level at the top dry
// setting.
int32_t FxOutputSample(int32_t input, int32_t wet, bool wetOn, bool dryOn, int32_t wetLevel, int32_t dryLevel,
                       uint32_t doublings, bool doubleWet, bool& overload)
{
    int64_t w = wetOn ? FxGainProduct(wet, wetLevel) : 0;
    if (doubleWet)
        w = FxSaturate(2 * w, overload);
    const int64_t d = dryOn ? FxGainProduct(input / 2, dryLevel) : 0;
    int32_t y = FxSaturate(w + d, overload);
    for (uint32_t i = 0; i < doublings; ++i)
        y = FxSaturate(int64_t(y) * 2, overload);
    return y;
}

// The limit is tested before the phase moves, so it cannot wrap; at a turn it stays put for one
// step and only the direction changes.
void FxLfoStep(tFxLfo& lfo)
{
    if (!lfo.dwFalling) {
        if (lfo.dwPhase > 0xFFFFFFFFu - lfo.dwIncrement)
            lfo.dwFalling = 1;
        else
            lfo.dwPhase += lfo.dwIncrement;
    } else {
        if (lfo.dwPhase < lfo.dwIncrement)
            lfo.dwFalling = 0;
        else
            lfo.dwPhase -= lfo.dwIncrement;
    }
}

// 256 stands for 1.0 and is reached at v = 64 whatever the knees. With knees 32 and 96, v = 0
// gives 128 instead of 0 and v = 96 gives 320 instead of 384.
uint32_t FxCurve(uint32_t v, uint32_t knee1, uint32_t knee2)
{
    const int64_t a = 4 * int64_t(v & 0x7F);
    if (knee2 == 0)
        return uint32_t(a);
    if (a <= 256)
        return uint32_t(256 - (((256 - a) * (256 - int64_t(knee1 & 0x7F) * 4)) >> 8));
    return uint32_t(256 + (((a - 256) * (int64_t(knee2 & 0x7F) * 4 - 256)) >> 8));
}

// The 64-bit product keeps large base delays from overflowing. Without knees, v = 127 and base
// 1000 give 508000 >> 8 = 1984.
uint32_t FxDelayTarget(uint32_t v, uint32_t knee1, uint32_t knee2, uint32_t baseDelay)
{
    return uint32_t((uint64_t(FxCurve(v, knee1, knee2)) * baseDelay) >> 8);
}
