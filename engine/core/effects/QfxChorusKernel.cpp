#include <cstring>

#include "engine/core/effects/QfxKernels.h"
#include "engine/core/effects/QfxMidiControl.h"
#include "engine/core/effects/QfxStage.h"

namespace {

constexpr uint32_t kChPatchCount = 129;
constexpr uint32_t kChDistinctPatches = 16;
constexpr uint32_t kChAlgorithmCount = 65;
constexpr uint32_t kChLeftGlideShift = 31; // L1's bit; L2-L4 below it
constexpr uint32_t kChLeftGlideBits = 0xF0000000;
constexpr uint32_t kChRightGlideBits = 0x09C00000; // R1 27, R2 24, R3 23, R4 22
constexpr int32_t kChDepthStep = 128;
constexpr int32_t kChIncrementStep = 512;
constexpr uint32_t kOff = 31; // a shift that takes a path away

// The lines of the right stages and their glide bits.
constexpr uint32_t kRightLines[4] = {5, 8, 9, 10};
constexpr uint32_t kRightGlideShift[4] = {27, 24, 23, 22};

// ---------------------------------------------------------------------------------
// Algorithm records. A "+" stage reads K samples and the LFO's offset ahead of its read
// position; K follows the right delay scale (at most about twice) while the left stages
// follow the left one (at least half), so the left "+" stages are long enough to stay
// behind their write position at every setting. A stage whose damping shift is 31 passes only its lane-0 gain
// times the sample before (its line is out of the path): that turns a stage of a
// chain into a plain gain where an algorithm wants fewer modulated delays.

struct tChStage
{
    uint16_t wDelay; // samples
    int16_t iGain[2];
    uint8_t bDamp;
};

struct tChVoicing
{
    tChStage left[4];  // lines 1-4
    tChStage right[4]; // lines 5, 8, 9, 10
    uint16_t wK[2];    // K1, K2
    uint16_t wTapDistance;
    uint8_t bFollowerShift, bOutShift, bTapOutShift, bTapFilterShift;
    uint32_t dwShift, dwStatus;
    uint32_t dwLfoIncrement[2], dwLfoDepth[2];
    uint32_t dwWet, dwDry;
};

constexpr uint32_t kChorusShift = 0x047F5674;  // input shift 4, low band 7, delay knees 86 and 127, curve 4
constexpr uint32_t kChorusStatus = 0x00651C02; // gain knees 28 and 101, LFO law 2
constexpr uint32_t kNarrowStatus = 0x08651C02; // the same, LFO depths scaled to 1/16
constexpr uint32_t kRotaryStatus = 0x10651C02; // depths to 1/8

// A stereo chorus: the left chain mixes two pairs of voices swept against each other,
// the right one voice swept by LFO A (its other stages cancel LFO B's sweep).
constexpr tChVoicing kChorus = {
    {{400, {16384, 0}, 0}, {600, {0, 0}, 0}, {500, {16384, 0}, 0}, {700, {0, 0}, 0}},
    {{700, {0, 0}, 0}, {300, {32112, 0}, kOff}, {800, {0, 0}, 0}, {600, {0, 0}, 0}},
    {40, 30},
    120,
    kOff,
    0,
    kOff,
    4,
    kChorusShift,
    kChorusStatus,
    {146106, 170682},
    {12713984, 6356992},
    15441,
    3000,
};
// A richer chorus: the right chain feeds back a little and adds the tap of its first
// line.
constexpr tChVoicing kRichChorus = {
    {{430, {19661, 0}, 0}, {640, {8192, 0}, 0}, {530, {19661, 0}, 0}, {760, {8192, 0}, 0}},
    {{690, {0, 0}, 0}, {310, {29491, 0}, kOff}, {820, {9830, 0}, 0}, {610, {0, 0}, 0}},
    {40, 30},
    333,
    3,
    0,
    2,
    4,
    kChorusShift,
    kChorusStatus,
    {146106, 170682},
    {12713984, 6356992},
    15441,
    3000,
};
// Phasers: short allpass stages swept a few samples; the right chain resonates.
constexpr tChVoicing kPhaser = {
    {{47, {22938, 22938}, 0}, {49, {22938, 22938}, 0}, {53, {22938, 22938}, 0}, {55, {22938, 22938}, 0}},
    {{45, {19661, 19661}, 0}, {37, {19661, 19661}, 0}, {43, {19661, 19661}, 0}, {51, {19661, 19661}, 0}},
    {4, 3},
    17,
    2,
    0,
    3,
    3,
    kChorusShift,
    kNarrowStatus,
    {146106, 170682},
    {1048576, 524288},
    15441,
    0,
};
// Flanger and slaps: a short resonant comb swept on the left, slap echoes on the right.
constexpr tChVoicing kFlanger = {
    {{90, {22938, -19661}, 0}, {300, {0, 0}, 0}, {60, {16384, 0}, 0}, {560, {0, 0}, 0}},
    {{3000, {0, 0}, 0}, {2200, {11469, 11469}, 0}, {400, {0, 0}, 0}, {300, {0, 0}, 0}},
    {10, 12},
    900,
    2,
    0,
    2,
    4,
    kChorusShift,
    kChorusStatus,
    {146106, 170682},
    {6356992, 3178496},
    15441,
    3000,
};
// A rotating speaker: each side one voice swept by both LFOs, the sides against each
// other; the other stages are plain gains.
constexpr tChVoicing kRotary = {
    {{60, {0, 0}, 0}, {60, {32112, 0}, kOff}, {70, {0, 0}, 0}, {60, {32112, 0}, kOff}},
    {{90, {0, 0}, 0}, {60, {32112, 0}, kOff}, {90, {0, 0}, 0}, {60, {32112, 0}, kOff}},
    {20, 20},
    30,
    kOff,
    0,
    kOff,
    4,
    kChorusShift,
    kRotaryStatus,
    {146106, 170682},
    {1048576, 524288},
    15441,
    3000,
};

constexpr const tChVoicing* kRecipes[kChDistinctPatches] = {
    &kChorus,     &kRichChorus, &kPhaser, &kPhaser,     &kFlanger, &kRotary, &kRichChorus, &kChorus,
    &kRichChorus, &kRotary,     &kChorus, &kRichChorus, &kFlanger, &kChorus, &kRichChorus, &kFlanger,
};

constexpr void SetStage(uint32_t* a, uint32_t line, const tChStage& v, uint32_t variation)
{
    uint32_t* st = a + kChWordStages + (line - 1) * kQfxStageWords;
    const uint32_t samples = v.wDelay + variation * (v.wDelay / 32);
    st[0] = 0;
    st[1] = samples * 4;
    st[3] = v.bDamp;
    st[6] = uint32_t(int32_t(v.iGain[0]));
    st[7] = uint32_t(int32_t(v.iGain[1]));
    a[kChWordTargets + line - 1] = samples * 4;
}

constexpr auto MakeAlgorithms()
{
    struct tTable
    {
        uint32_t w[kChAlgorithmCount][kFxAlgorithmWords];
    } t{};
    for (uint32_t n = 0; n < kChAlgorithmCount; ++n) {
        const uint32_t distinct = n < kChDistinctPatches ? n : 0;
        const tChVoicing& v = *kRecipes[distinct];
        // Records sharing a voicing differ a little in their delays.
        const uint32_t variation = distinct % 4;
        uint32_t* a = t.w[n];
        a[1] = v.dwShift;
        a[2] = v.dwStatus;
        for (uint32_t i = 0; i < 4; ++i) {
            SetStage(a, 1 + i, v.left[i], variation);
            SetStage(a, kRightLines[i], v.right[i], variation);
        }
        for (uint32_t i = 0; i < 2; ++i) {
            a[kChWordLfoA + 6 * i + 1] = v.dwLfoIncrement[i];
            a[kChWordLfoA + 6 * i + 3] = v.dwLfoDepth[i];
            a[kChWordLfoA + 6 * i + 4] = v.dwLfoDepth[i];
            a[kChWordLfoA + 6 * i + 5] = v.dwLfoIncrement[i];
            a[kChWordK + i] = v.wK[i];
        }
        a[kChWordTapDistance] = v.wTapDistance * 4;
        a[kChWordShifts] = v.bFollowerShift;
        a[kChWordShifts + 1] = v.bOutShift;
        a[kChWordShifts + 2] = v.bTapOutShift;
        a[kChWordShifts + 3] = v.bTapFilterShift;
        a[kChWordWet] = a[kChWordWet + 1] = v.dwWet;
        a[kChWordWet + 2] = a[kChWordWet + 3] = v.dwDry;
        for (uint32_t b = 0; b < 6; ++b)
            a[kChWordEqGains + b] = 4600u << 16;
    }
    return t;
}
constexpr auto kAlgorithmTable = MakeAlgorithms();

// ---------------------------------------------------------------------------------
// Patches: 16 distinct, entry i repeats entry i mod 16.

constexpr tQfxPatchValues kDistinct[kChDistinctPatches] = {
    {"(0) Default Patch", 113, {0, 64, 0, 0, 55}, {122, 100, 99, 82}, {105, 15}},
    {"(1) Super Chorus", 92, {0, 127, 0, 0, 55}, {122, 72, 99, 82}, {127, 9}},
    {"(2) Resonant Phaser (set dry=0)", 110, {0, 127, 123, 93, 64}, {76, 61, 65, 43}, {127, 10}},
    {"(3) Phase Resonator", 108, {0, 127, 123, 93, 64}, {100, 90, 100, 43}, {127, 13}},
    {"(4) Stereo Slap + Long Flange", 110, {30, 64, 0, 0, 55}, {90, 72, 80, 82}, {127, 64}},
    {"(5) Rotary I (set wet/dry mix)", 127, {28, 30, 123, 93, 64}, {99, 71, 85, 100}, {127, 14}},
    {"(6) Chorus6", 92, {31, 0, 0, 0, 55}, {122, 72, 99, 82}, {127, 12}},
    {"(7) Chorus 7", 92, {31, 0, 0, 0, 55}, {122, 72, 99, 82}, {127, 12}},
    {"(8) Super Chorus 2", 92, {64, 127, 0, 0, 55}, {122, 72, 99, 82}, {127, 9}},
    {"(9) Rotary II (set wet/dry mix)", 127, {0, 0, 123, 93, 64}, {99, 67, 85, 43}, {101, 9}},
    {"(10)Chorus3", 92, {31, 0, 0, 0, 55}, {122, 72, 99, 82}, {127, 12}},
    {"(11)Chorus4", 92, {31, 0, 0, 0, 55}, {122, 72, 99, 82}, {127, 12}},
    {"(12)Slap Flange", 110, {30, 90, 0, 0, 55}, {90, 72, 80, 82}, {127, 27}},
    {"(13) Stereo Chorus (mix wet/dry)", 110, {0, 64, 0, 0, 55}, {122, 100, 99, 82}, {105, 15}},
    {"(14) Unknown", 118, {99, 0, 0, 0, 63}, {76, 59, 65, 64}, {44, 13}},
    {"(15) Unknown", 108, {0, 0, 123, 93, 64}, {76, 61, 65, 43}, {12, 0}},
};

constexpr tQfxPatch MakePatch(uint32_t entry)
{
    return FxMakePatch(kDistinct[entry % kChDistinctPatches], entry % kChDistinctPatches);
}
constexpr auto kPatchTable = FxMakePatchTable<kChPatchCount>(MakePatch);

// ---------------------------------------------------------------------------------
// The kernel.

tQfxStage& Stage(uint8_t* s, uint32_t line)
{
    return QfxStageAt(s, kChWordStages, line);
}

tFxLfo& Lfo(uint8_t* s, uint32_t which)
{
    return *reinterpret_cast<tFxLfo*>(s + 4 * (kChWordLfoA + 6 * which));
}

uint8_t Value(uint8_t* s, uint32_t record)
{
    return FxParams(s, kQfxChorusLayout)[record].bValue & 0x7F;
}

// Intensity: every stage's gains from the algorithm's through the gain-scale curve, in
// MIDI-control mode each further scaled by its factor byte: rows 18 R1, 19 and 20 lines
// 6 and 7, 21 R2, 22 R3, R4 and the left stages.
void ApplyIntensity(uint8_t* s, const uint32_t (&factor)[5])
{
    const uint32_t status = FxStatusWord(s);
    const uint32_t a = FxCurve(Value(s, kChIntensity), FxKnee1Of(status), FxKnee2Of(status));
    const int64_t f = int64_t((a + 2) >> 2) << 10;
    const uint32_t* alg = FxAlgorithm(s, kQfxChorusLayout);
    const uint8_t row[10] = {4, 4, 4, 4, 0, 1, 2, 3, 4, 4}; // factor of lines 1-10
    for (uint32_t line = 1; line <= 10; ++line)
        for (uint32_t lane = 0; lane < 2; ++lane)
            Stage(s, line).lGain[lane] = QfxHeldGain(
                (QfxAlgorithmGain(alg, kChWordStages, line, lane) * (f * factor[row[line - 1]] / 64)) >> 16);
}

// Resonance: the second right stage's damping, and the first right stage's gains and
// the third's recirculation through the resonance curve (the latter also scaled by the
// left delay scale: in proportion below 64, in inverse proportion above).
void ApplyResonance(uint8_t* s)
{
    const uint32_t v1 = 127 - Value(s, kChResonance);
    Stage(s, 8).dwDampShift = v1 < 64 ? (v1 / 2 > 1 ? v1 / 2 : 1) : 31;
    const uint32_t c = FxGainCurve(FxGainCurveOf(FxShiftWord(s)), v1);
    const uint32_t* alg = FxAlgorithm(s, kQfxChorusLayout);
    for (uint32_t lane = 0; lane < 2; ++lane)
        Stage(s, 5).lGain[lane] =
            QfxHeldGain((int64_t(QfxAlgorithmGain(alg, kChWordStages, 5, lane)) * c * 512) >> 16);
    const uint32_t d = Value(s, kChLeftScale);
    int64_t g = (int64_t(QfxAlgorithmGain(alg, kChWordStages, 9, 1)) * c * 512) >> 16;
    g = d < 64 ? g * d / 64 : g * 64 / d;
    Stage(s, 9).lGain[1] = QfxHeldGain(g);
}

void ApplyLfoDepth(uint8_t* s)
{
    const uint32_t status = FxStatusWord(s);
    const uint32_t law = status & kFxStatusLfoLaw;
    if (!law)
        return;
    uint32_t d = 4 * Value(s, kFxLfoDepth);
    const uint32_t scale = (status >> 24) & 0x7F;
    if (scale)
        d = (d * 4 * scale) >> 9;
    d += 2;
    d = FxLfoDepthAtRate(d, Value(s, kFxLfoRate));
    const uint32_t b = (law & 1) ? d << 19 : d << 14;
    FxWord(s, kChWordLfoB + 4) = b;
    FxWord(s, kChWordLfoA + 4) = 2 * b;
}

void ApplyLfoRate(uint8_t* s)
{
    FxLfoIncrements(FxStatusWord(s), Value(s, kFxLfoRate), FxWord(s, kChWordLfoA + 5),
                    FxWord(s, kChWordLfoB + 5));
}

// One glide step of each right stage toward its target; R1 and R3 average the sample
// at a new, earlier read position.
void StepRightGlides(uint8_t* s)
{
    uint32_t& flags = FxFlags(s);
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t line = kRightLines[i];
        const uint32_t bit = 1u << kRightGlideShift[i];
        if (QfxStageGlide(Stage(s, line), FxLine(s, line), FxWord(s, kChWordTargets + line - 1),
                          i == 0 || i == 2))
            flags |= bit;
        else
            flags &= ~bit;
    }
}

// Values a restored state may carry out of range are held to a stable network. The
// right chain's loop (its first two stages and the quarter feedback) stays below unity
// when each of those stages gains at most 2 at any frequency, which holds while lane
// 1's gain lies within half a unit of lane 0's either way.
void HoldState(uint8_t* s)
{
    for (uint32_t line = 1; line <= 10; ++line) {
        tQfxStage& st = Stage(s, line);
        QfxStageHold(st);
        if (line == 5 || line == 8) {
            const int32_t lo = (st.lGain[0] - 32768) / 2, hi = (st.lGain[0] + 32768) / 2;
            st.lGain[1] = st.lGain[1] < lo ? lo : st.lGain[1] > hi ? hi : st.lGain[1];
        }
        FxWord(s, kChWordTargets + line - 1) &= kFxLineMask;
    }
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t& h = FxWord(s, kChWordShifts + i);
        h = h > 31 ? 31 : h;
    }
    FxWord(s, kChWordTapDistance) &= kFxLineMask;
    for (uint32_t i = 0; i < 2; ++i) {
        FxWord(s, kChWordK + i) &= kFxLineMask / 4;
        tFxLfo& lfo = Lfo(s, i);
        lfo.dwIncrement &= 0x7FFFFFFF;
        FxWord(s, kChWordLfoA + 6 * i + 5) &= 0x7FFFFFFF;
        for (uint32_t w = 3; w < 5; ++w)
            FxWord(s, kChWordLfoA + 6 * i + w) &= 0x3FFFFFFF;
    }
    for (uint32_t w = 0; w < 4; ++w) {
        int32_t& level = FxSWord(s, kChWordWet + w);
        level = level < 0 ? 0 : level > 32767 ? 32767 : level;
    }
}

void TakeParameters(uint8_t* s)
{
    const tQfxLayout& l = kQfxChorusLayout;
    uint32_t v = 0;
    FxTakeCommonParameters(s, l, &FxSWord(s, kChWordWet), &FxSWord(s, kChWordEqGains));
    const uint32_t shift = FxShiftWord(s);

    const uint32_t* a = FxAlgorithm(s, kQfxChorusLayout);
    uint32_t& flags = FxFlags(s);
    // Right delay scale: the right stages glide in the block head and within the block;
    // K1 and K2 follow at once.
    // In MIDI-control mode each is scaled by its factor byte: rows 18 R1, 19 K1, 20 K2,
    // 21 R2, 22 R3 and R4.
    uint32_t delayFactor[5];
    const bool factors = QfxMidiFactors(s, l, 2, delayFactor);
    const bool right = FxTakeChange(s, l, kChRightScale, v) || factors;
    if (right || (flags & kChRightGlideBits)) {
        const uint32_t scale = FxCurve(Value(s, kChRightScale), FxKnee1Of(shift), FxKnee2Of(shift));
        const uint8_t row[4] = {0, 3, 4, 4}; // factor of R1-R4
        for (uint32_t i = 0; i < 4; ++i) {
            const uint64_t target = (uint64_t(scale) * QfxBaseDelay(a, kChWordStages, kRightLines[i])) >> 8;
            FxWord(s, kChWordTargets + kRightLines[i] - 1) =
                uint32_t(target * delayFactor[row[i]] / 64) & kFxLineMask;
        }
        if (right)
            for (uint32_t i = 0; i < 2; ++i)
                FxWord(s, kChWordK + i) =
                    uint32_t(((uint64_t(a[kChWordK + i]) * scale) >> 8) * delayFactor[1 + i] / 64) &
                    (kFxLineMask / 4);
        StepRightGlides(s);
    }
    // Left delay scale: one step per block until the stages are there.
    uint8_t& leftShadow = FxShadows(s, l)[kChLeftScale];
    const uint32_t leftScale = Value(s, kChLeftScale);
    bool resonance = FxTakeChange(s, l, kChResonance, v);
    if (leftShadow != leftScale || (flags & kChLeftGlideBits)) {
        resonance = resonance || leftShadow != leftScale;
        if (!QfxGlideScaledLines(s, a, kChWordStages, kChWordTargets, leftScale, kChLeftGlideShift, flags))
            leftShadow = uint8_t(leftScale);
    }
    uint32_t gainFactor[5];
    const bool gainFactors = QfxMidiFactors(s, l, 0, gainFactor);
    if (FxTakeChange(s, l, kChIntensity, v) || gainFactors)
        ApplyIntensity(s, gainFactor);
    if (resonance)
        ApplyResonance(s);
    if (FxTakeChange(s, l, kFxLfoDepth, v))
        ApplyLfoDepth(s);
    // A new rate applies the depth again in the next block, with the new rate.
    if (FxTakeChange(s, l, kFxLfoRate, v)) {
        ApplyLfoRate(s);
        FxShadows(s, l)[kFxLfoDepth] = uint8_t((Value(s, kFxLfoDepth) + 1) & 0x7F);
    }
    QfxMidiStages(s, l, kChWordStages, kChWordTargets, false, 0);
    for (uint32_t i = 0; i < 2; ++i) {
        tFxLfo& lfo = Lfo(s, i);
        lfo.dwIncrement = uint32_t(
            FxRamp(int32_t(lfo.dwIncrement), int32_t(FxWord(s, kChWordLfoA + 6 * i + 5)), kChIncrementStep));
    }
}

// One stage of the chain, read ahead ("+": the delay shrinks as the LFO rises, from K
// samples less) or behind ("-": the delay grows).
int32_t Plus(uint8_t* s, uint32_t line, int32_t k, int32_t offset, int32_t weight, int32_t x, bool& overload)
{
    int32_t d[2];
    QfxStageReadAhead(Stage(s, line), FxLine(s, line), k + offset, weight, d);
    return QfxStageRun(Stage(s, line), FxLine(s, line), d, x, overload);
}

int32_t Minus(uint8_t* s, uint32_t line, int32_t offset, int32_t weight, int32_t x, bool& overload)
{
    int32_t d[2];
    QfxStageReadBehind(Stage(s, line), FxLine(s, line), offset, weight, d);
    return QfxStageRun(Stage(s, line), FxLine(s, line), d, x, overload);
}

} // namespace

const tQfxLayout kQfxChorusLayout = {
    .dwParamOffset = kFxParamOffset,
    .dwParamCount = kFxParamCount,
    .dwShadowOffset = kFxShadowOffset,
    .dwSavedSize = kFxSavedBytes,
    .dwInputRecord = 0,
    .dwWorkingWords = kFxWorkingWords,
    .pPatches = kPatchTable.p,
    .dwPatchCount = kChPatchCount,
    .pAlgorithms = kAlgorithmTable.w,
    .dwAlgorithmCount = kChAlgorithmCount,
    .dwValueRecords = kFxParamCount,
};

void QfxChorusKernel(uint8_t* s, int32_t* left, uint32_t count)
{
    const tQfxLayout& l = kQfxChorusLayout;
    if (FxMidiBypass(s, l))
        return;
    for (uint32_t line = 1; line <= 10; ++line)
        memcpy(FxLine(s, line) + 65536, FxLine(s, line), 8);
    if (!(FxFlags(s) & kFxPatchApplied))
        FxApplyValuesPatch(s, l);
    FxWriteBack(s, l, (FxFlags(s) & kFxPatchMask) >> kFxPatchShift);
    FxSelectPatch(s, l);
    TakeParameters(s);
    HoldState(s);

    const tEffectParam* params = FxParams(s, l);
    const uint8_t inputs = params[kFxInputs].bValue;
    const uint8_t wetBits = params[kFxWet].bValue;
    const uint8_t dryBits = params[kFxDry].bValue;
    const uint8_t bit[2] = {kFxLeft, kFxRight};
    tQfxCounters& counters = FxCounters(s, l);
    tQfxContour contour;
    memcpy(&contour, &FxSWord(s, kChWordContour), sizeof(contour));
    int32_t* right = left + kBusChannelSlots;
    bool overload = false;
    int32_t e[2] = {counters.lResult[0], counters.lResult[1]};
    const int32_t k1 = FxSWord(s, kChWordK), k2 = FxSWord(s, kChWordK + 1);
    const uint32_t* shifts = &FxWord(s, kChWordShifts);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t samplesLeft = count - i;
        counters.dwSamplesLeft = samplesLeft;
        if (i && (samplesLeft & 7) == 0 && (FxFlags(s) & kFxInitialised) && (FxFlags(s) & kChRightGlideBits))
            StepRightGlides(s);

        int32_t g[3];
        FxRampLevels(&FxSWord(s, kChWordWet), &FxSWord(s, kChWordEqGains), g);
        for (uint32_t w = 0; w < 2; ++w) {
            int32_t& depth = FxSWord(s, kChWordLfoA + 6 * w + 3);
            depth = FxRamp(depth, FxSWord(s, kChWordLfoA + 6 * w + 4), kChDepthStep);
        }

        // Input stage: each channel halved, shifted and through the contour EQ.
        const uint32_t sIn = FxInputShiftOf(FxShiftWord(s));
        const uint32_t k = FxContourShiftOf(FxShiftWord(s));
        int32_t* ch[2] = {left + i, right + i};
        const int32_t in[2] = {*ch[0], *ch[1]};
        for (uint32_t c = 0; c < 2; ++c)
            if (inputs & bit[c])
                e[c] = FxSaturate(FxContour(contour, c, (in[c] / 2) >> sIn, k, g, overload), overload);
        if (!(inputs & kFxLeft))
            e[0] = (inputs & kFxRight) ? e[1] : 0;
        if (!(inputs & kFxRight))
            e[1] = (inputs & kFxLeft) ? e[0] : 0;
        FxLfoStep(Lfo(s, 0));
        FxLfoStep(Lfo(s, 1));
        int32_t offA = 0, weightA = 0, offB = 0, weightB = 0;
        QfxLfoOffset(Lfo(s, 0), FxSWord(s, kChWordLfoA + 3), offA, weightA);
        QfxLfoOffset(Lfo(s, 1), FxSWord(s, kChWordLfoB + 3), offB, weightB);

        int32_t wet[2] = {0, 0};
        if (wetBits & kFxLeft) {
            int32_t v = Minus(s, 1, offB, weightB, e[0], overload);
            v = Plus(s, 2, k2, offB, weightB, v, overload);
            v = Minus(s, 3, offA, weightA, v, overload);
            wet[0] = Plus(s, 4, k1, offA, weightA, v, overload);
        }
        if (wetBits & kFxRight) {
            int32_t& z = FxSWord(s, kChWordFollower);
            z = FxSaturate(int64_t(z) + ((int64_t(FxSWord(s, kChWordFeedback)) - z) >> shifts[0]) - (z >> 6),
                           overload);
            const int32_t tap =
                QfxLineSample(FxLine(s, 5), Stage(s, 5).dwRead + FxWord(s, kChWordTapDistance));
            int32_t v = Plus(s, 5, k1, offA, weightA, FxSaturate(int64_t(e[1]) - z, overload), overload);
            const int32_t o = Minus(s, 8, offA, weightA, v, overload);
            FxSWord(s, kChWordFeedback) = o >> 2;
            int32_t& tf = FxSWord(s, kChWordTapFilter);
            tf = FxSaturate(int64_t(tf) + ((int64_t(tap) - tf) >> shifts[3]) - (tf >> 6), overload);
            v = FxSaturate(int64_t(o >> shifts[1]) + (tf >> shifts[2]), overload);
            v = Plus(s, 9, k2, offB, weightB, v, overload);
            wet[1] = Minus(s, 10, offB, weightB, v, overload);
        }

        const int32_t shift = FxSmoothingShift(s, l);
        for (uint32_t c = 0; c < 2; ++c) {
            const int32_t w = FxSmoothWet(counters, c, wet[c], shift);
            *ch[c] = FxOutputSample(in[c], w, (wetBits & bit[c]) != 0, (dryBits & bit[c]) != 0,
                                    FxSWord(s, kChWordWet), FxSWord(s, kChWordWet + 2), 4, false, overload);
        }
    }
    FxFinishBlock(s, l, &FxSWord(s, kChWordContour), contour, e, overload);
}
