/*
 * Runs a four-tap delay over one stereo block in place, with the taps feeding back into a single
 * mono ring of 32-bit samples. The block head applies a pending patch, holds the gains in range
 * and turns parameter bytes into targets; one block in four also renews feedback, pan and LFO. The
 * sample loop then ramps gains and tones toward those targets, writes the input to the ring, and
 * reads, filters and mixes the taps. State lasting between blocks sits in the working record,
 * where a tap's ramped gain or tone lies four words below its target.
 */
#include <cstring>

#include "engine/core/effects/QfxKernels.h"
#include "engine/core/base/EngineRecords.h"

// Tables of the tap delay: the level table with a finer middle range, and the pan law.
const uint16_t kQfxTapLevelTable[128] = {
    0,     15,    30,    60,    75,    82,    90,    98,    105,   112,   120,   128,   135,   142,   150,
    180,   195,   210,   225,   240,   255,   270,   300,   338,   375,   412,   450,   488,   525,   562,
    600,   638,   675,   712,   750,   788,   825,   900,   975,   1050,  1125,  1200,  1275,  1350,  1425,
    1500,  1575,  1650,  1725,  1800,  1875,  2025,  2175,  2325,  2475,  2625,  2775,  2925,  3075,  3225,
    3450,  3750,  4050,  4350,  4650,  4950,  5250,  5550,  5850,  6150,  6600,  7200,  7800,  8400,  9000,
    9600,  10200, 10800, 11400, 12000, 12309, 12570, 12831, 13092, 13353, 13614, 13875, 14136, 14397, 14658,
    14919, 15180, 15441, 15702, 15963, 16174, 16386, 16656, 17416, 18087, 18758, 19428, 20098, 20769, 21440,
    22110, 22780, 23451, 24122, 24792, 25462, 26133, 26804, 27474, 28144, 28815, 29486, 30156, 30826, 31497,
    32168, 32767, 32767, 32767, 32767, 32767, 32767, 32767,
};

// Read at pan for the right channel and at 127 - pan for the left. The middle entries, 23220 at 63
// and 23478 at 64, are about 0.71 of full scale, so the summed power stays roughly level while a
// sound moves across.
const uint16_t kQfxPanLawTable[128] = {
    0,     774,   1290,  1806,  2322,  2838,  3354,  3870,  4386,  4902,  5418,  5934,  6450,  6966,  7482,
    7998,  8514,  9030,  9546,  10062, 10578, 11094, 11610, 12126, 12642, 13158, 13674, 14190, 14706, 15222,
    15738, 16254, 16512, 16770, 17028, 17286, 17544, 17635, 17802, 17893, 18060, 18151, 18318, 18576, 18667,
    18834, 19092, 19350, 19608, 19866, 19957, 20124, 20382, 20640, 20898, 21156, 21414, 21672, 21930, 22188,
    22446, 22704, 22962, 23220, 23478, 23736, 23994, 24252, 24510, 24768, 25026, 25284, 25542, 25800, 26058,
    26149, 26316, 26407, 26574, 26665, 26832, 26923, 27090, 27181, 27348, 27439, 27606, 27697, 27864, 27955,
    28122, 28213, 28380, 28471, 28638, 28729, 28896, 28987, 29154, 29245, 29412, 29503, 29670, 29761, 29928,
    30019, 30186, 30277, 30444, 30535, 30702, 30793, 30960, 31051, 31218, 31309, 31476, 31567, 31734, 31825,
    31992, 32083, 32250, 32341, 32508, 32569, 32628, 32766,
};

namespace {

constexpr uint32_t kTaps = 4;
constexpr uint32_t kTapBaseShift = 4;
constexpr uint32_t kTapLowShift = 7;
constexpr uint32_t kTapLfoLaw = 2;
constexpr uint32_t kTapAlgorithmCount = 8;
constexpr uint32_t kTapWorkingWords = 153;
constexpr uint32_t kTapPatchCount = 129;
constexpr uint32_t kTapDistinctPatches = 7;
constexpr uint32_t kTapGuardBytes = 16;
constexpr uint32_t kTapLfoTurns = 26;
constexpr uint32_t kTapGlideShift = 27; // tap 1's glide bit; taps 2-4 below it
// Bits 27 down to 24, one per tap. It must agree with kTapGlideShift and kTaps, because the sample
// loop tests this mask to learn whether glide steps are still due.
constexpr uint32_t kTapGlideBits = 0x0F000000;
constexpr uint32_t kFactorShadow = kTapValueRecords + 1; // after the bypass byte's
// Used both as the fully open coefficient and as the mask that clears the sign and the low 18 bits
// of a computed one.
constexpr int32_t kToneOpen = 0x7FFC0000;
constexpr int32_t kMaxOutputGain = 32767;

// Every algorithm record is the same: input shift 4, low-band shift 7, LFO law 2, every
// tap's base delay 52920 bytes, the default patch's wet and dry levels, open tones.
constexpr auto MakeTapAlgorithms()
{
    // The array is wrapped in a struct because a function cannot return a bare array.
    struct tTable
    {
        uint32_t w[kTapAlgorithmCount][kFxAlgorithmWords];
    } t{};
    for (auto& a : t.w) {
        // Gives 0x74: the sample loop takes the input shift from the low four bits and the band
        // shift from the next four.
        a[1] = kTapBaseShift | kTapLowShift << 4;
        a[2] = kTapLfoLaw;
        for (uint32_t i = 0; i < kTaps; ++i) {
            a[kTapWordBase + i] = kTapBaseDelayBytes;
            a[kTapWordTone + i] = uint32_t(kToneOpen);
            a[kTapWordTone + 4 + i] = uint32_t(kToneOpen);
        }
        // 18758 is entry 100 of the level table, 100 being the default patch's wet byte.
        a[kTapWordWet] = a[kTapWordWet + 1] = 18758;
        a[kTapWordWet + 2] = a[kTapWordWet + 3] = 7600;
        for (uint32_t b = 0; b < 6; ++b)
            a[kTapWordEqGains + b] = 4600u << 16;
    }
    return t;
}
constexpr auto kTapAlgorithmTable = MakeTapAlgorithms();

// One patch's values: wet level, auto-pan, EQ, LFO, then per tap time, feedback, tone,
// pan and level.
struct tTapPatchValues
{
    const char* pszName;
    uint8_t bWet, bAutoPan;
    uint8_t bEq[4];
    uint8_t bLfo[2];
    // The column order must be that of the tap parameter records, since MakeTapPatch copies by
    // index. {80, 0, 64, 0, 127} is time 80, no feedback, tone 64, pan 0 (hard left) and full
    // level.
    uint8_t bTap[kTaps][5];
};

constexpr tTapPatchValues kTapDistinct[kTapDistinctPatches] = {
    {"(0)   Default Patch",
     100,
     96,
     {122, 100, 99, 82},
     {127, 27},
     {{0, 16, 127, 16, 127}, {0, 0, 127, 127, 127}, {80, 0, 64, 0, 127}, {40, 15, 60, 127, 127}}},
    {"(1) Multi Tap Delay + Auto Pan",
     100,
     96,
     {122, 100, 99, 82},
     {127, 27},
     {{0, 16, 127, 16, 127}, {0, 0, 127, 127, 127}, {80, 0, 64, 0, 127}, {40, 15, 60, 127, 127}}},
    {"(2) Multi Tap 2 + Auto Pan",
     100,
     96,
     {122, 100, 99, 82},
     {127, 75},
     {{0, 0, 127, 0, 127}, {40, 22, 127, 127, 99}, {82, 20, 84, 0, 68}, {19, 127, 127, 127, 41}}},
    {"(3) Auto Pan (single)",
     127,
     96,
     {122, 100, 99, 82},
     {127, 44},
     {{0, 16, 127, 16, 127}, {0, 0, 127, 127, 0}, {80, 0, 64, 0, 0}, {40, 15, 60, 127, 0}}},
    {"(4) Auto Pan (LR double reverse)",
     100,
     96,
     {122, 100, 99, 82},
     {127, 13},
     {{0, 0, 127, 16, 127}, {0, 0, 127, 127, 127}, {80, 0, 64, 0, 0}, {40, 15, 60, 127, 0}}},
    {"(5) Tight Stereo Slaps",
     110,
     96,
     {122, 100, 99, 82},
     {127, 76},
     {{0, 16, 127, 16, 127}, {72, 127, 10, 127, 100}, {72, 0, 64, 0, 127}, {36, 15, 60, 127, 127}}},
    {"(6) LR Opposite Autopan+slaps",
     100,
     96,
     {122, 100, 99, 82},
     {127, 27},
     {{0, 0, 127, 16, 127}, {0, 0, 127, 127, 127}, {80, 35, 48, 127, 127}, {40, 7, 68, 0, 127}}},
};

// Entries from 7 on carry entry 0's data under their own number, "(n)" left-aligned in
// six characters.
constexpr tQfxPatch MakeTapPatch(uint32_t entry)
{
    tQfxPatch p{};
    const tTapPatchValues& v = kTapDistinct[entry < kTapDistinctPatches ? entry : 0];
    // The name field is padded with spaces and gets no terminating zero.
    for (uint32_t i = 0; i < kFxPatchNameBytes; ++i)
        p.bBytes[i] = ' ';
    uint32_t n = 0;
    if (entry < kTapDistinctPatches) {
        for (; v.pszName[n]; ++n)
            p.bBytes[n] = uint8_t(v.pszName[n]);
    } else {
        char number[8] = {'('};
        uint32_t len = 1;
        const uint32_t digits = entry >= 100 ? 3 : entry >= 10 ? 2 : 1;
        // Digits are filled from the last to the first: for entry 42, '2' goes to number[2] and
        // then '4' to number[1].
        for (uint32_t d = digits, x = entry; d > 0; --d, x /= 10)
            number[len + d - 1] = char('0' + x % 10);
        len += digits;
        number[len++] = ')';
        for (uint32_t i = 0; i < len; ++i)
            p.bBytes[i] = uint8_t(number[i]);
        const char rest[] = "Default Patch";
        for (uint32_t i = 0; rest[i]; ++i)
            p.bBytes[6 + i] = uint8_t(rest[i]);
    }
    p.bBytes[kFxPatchWet] = v.bWet;
    p.bBytes[kTapPatchAutoPan] = v.bAutoPan;
    // Tap 4's level has a byte of its own because the tap area at the end of the patch is one byte
    // short of the twenty tap values; the loop below stops just before it.
    p.bBytes[kTapPatchLastLevel] = v.bTap[3][kTapLevel];
    for (uint32_t i = 0; i < 4; ++i)
        p.bBytes[kFxPatchEq + i] = v.bEq[i];
    p.bBytes[kFxPatchLfo] = v.bLfo[0];
    p.bBytes[kFxPatchLfo + 1] = v.bLfo[1];
    for (uint32_t b = 0; b < kFxPatchBytes - kFxPatchTaps; ++b)
        p.bBytes[kFxPatchTaps + b] = v.bTap[b / kTapRecordsPerTap][b % kTapRecordsPerTap];
    return p;
}

constexpr auto kTapPatchTable = FxMakePatchTable<kTapPatchCount>(MakeTapPatch);

// Parameter bytes 40-71: byte 40 the wet level, 43 the auto-pan switch, 46 tap 4's
// level, 47-52 the EQ and the LFO, 53-71 the taps' records 19-37.
constexpr auto MakePatchParams()
{
    struct tMap
    {
        uint8_t b[32];
    } m{};
    for (auto& b : m.b)
        b = 0xFF;
    // These assignments must mirror the byte positions that MakeTapPatch fills, or a patch value
    // would land in another parameter's record.
    m.b[kFxPatchWet - kFxPatchValues] = kTapCommon + kFxWetLevel;
    m.b[kTapPatchAutoPan - kFxPatchValues] = kTapAutoPan;
    m.b[kTapPatchLastLevel - kFxPatchValues] = kTapFirstTap + 3 * kTapRecordsPerTap + kTapLevel;
    for (uint32_t i = 0; i < 6; ++i) // the EQ and the LFO
        m.b[kFxPatchEq - kFxPatchValues + i] = uint8_t(kTapCommon + kFxEqHigh + i);
    for (uint32_t i = 0; i < kFxPatchBytes - kFxPatchTaps; ++i)
        m.b[kFxPatchTaps - kFxPatchValues + i] = uint8_t(kTapFirstTap + i);
    return m;
}
constexpr auto kPatchParams = MakePatchParams();

int32_t& Word(uint8_t* s, uint32_t w)
{
    return reinterpret_cast<int32_t*>(s)[w];
}

uint32_t& UWord(uint8_t* s, uint32_t w)
{
    return reinterpret_cast<uint32_t*>(s)[w];
}

uint8_t TapValue(uint8_t* s, uint32_t record)
{
    // The mask keeps the value within 0-127, so it can index the 128-entry tables directly.
    return FxParams(s, kQfxTapDelayLayout)[record].bValue & 0x7F;
}

uint8_t TapValue(uint8_t* s, uint32_t tap, uint32_t field)
{
    return TapValue(s, kTapFirstTap + tap * kTapRecordsPerTap + field);
}

int32_t* Line(uint8_t* s, uint32_t byteOffset)
{
    return reinterpret_cast<int32_t*>(FxRuntime(s).pLines + (byteOffset & kTapRingMask));
}

// Feedback gains: each tap's share, the running sum held at the limit so that the loop
// gain stays below 1.
void FeedbackTargets(uint8_t* s)
{
    // Earlier taps have first claim on the limit: a tap that would pass it gets what is left, and
    // the taps after it get 0. As the sum never exceeds the limit, the unsigned subtraction cannot
    // wrap.
    uint32_t sum = 0;
    for (uint32_t t = 0; t < kTaps; ++t) {
        const uint32_t fb = TapValue(s, t, kTapFeedback) < 124 ? TapValue(s, t, kTapFeedback) : 124;
        // Feedback grows with the tap's level and is rounded down to a multiple of 16. Feedback 16
        // at level 127 gives 16 x 128 x 2 = 4096, an eighth of unity (32768); the cap of 124 gives
        // at most 31744.
        uint32_t g = (fb * (TapValue(s, t, kTapLevel) + 1u) * 2) & 0x7FF0;
        g = sum + g > kTapFeedbackLimit ? kTapFeedbackLimit - sum : g;
        sum += g;
        Word(s, kTapWordFeedback + 4 + t) = int32_t(g);
    }
}

// Output gains from the tap level and the pan (the LFO's for auto-panned taps).
void OutputTargets(uint8_t* s)
{
    const uint8_t autoPan = TapValue(s, kTapAutoPan);
    // This is the value left by the previous StepLfo call, since the kernel steps the LFO after
    // this function.
    const uint32_t lfo = UWord(s, kTapWordLfoValue);
    for (uint32_t t = 0; t < kTaps; ++t) {
        const uint32_t level = kQfxTapLevelTable[TapValue(s, t, kTapLevel)];
        uint32_t pan = TapValue(s, t, kTapPan);
        if (t == 0 && (autoPan & kFxLeft))
            pan = lfo & 127;
        else if (t == 1 && (autoPan & kFxRight))
            pan = (127 - lfo) & 127;
        // The low three bits are dropped. Level 127 at pan 64 gives left 23219, stored as 23216,
        // and right 23477, stored as 23472. Pan 0 gives 32760 on the left and 0 on the right.
        Word(s, kTapWordGainL + 4 + t) = int32_t(((level * kQfxPanLawTable[127 - pan]) >> 15) & 0x7FFF8);
        Word(s, kTapWordGainR + 4 + t) = int32_t(((level * kQfxPanLawTable[pan]) >> 15) & 0x7FFF8);
    }
}

// The LFO lingers at each end: a step that would leave the range turns back instead and
// is counted; after 26 such turns the direction changes.
void StepLfo(uint8_t* s)
{
    uint32_t& phase = UWord(s, kTapWordLfoPhase);
    const uint32_t inc = UWord(s, kTapWordLfoIncrement);
    uint32_t& falling = UWord(s, kTapWordLfoFalling);
    uint32_t& turns = UWord(s, kTapWordLfoTurns);
    // Testing before moving keeps the phase from wrapping past 0 or 0xFFFFFFFF. At an end it then
    // swings between two positions one increment apart, so 26 turns take 51 steps. An increment of
    // 0 leaves the phase where it is.
    const bool atEnd = falling ? phase < inc : phase > 0xFFFFFFFFu - inc;
    if (falling)
        phase = atEnd ? phase + inc : phase - inc;
    else
        phase = atEnd ? phase - inc : phase + inc;
    if (atEnd && ++turns >= kTapLfoTurns) {
        turns = 0;
        falling = falling ? 0 : 1;
    }
    // Scales the top 16 bits of the phase by the depth. Phase 0x80000000 at depth 127 gives 63,
    // which pans tap 1 to 63 and tap 2 to 64; the largest result is 126.
    UWord(s, kTapWordLfoValue) = ((phase >> 16) * uint32_t(TapValue(s, kTapCommon + kFxLfoDepth))) >> 16;
}

// Target distances of the taps from their time values, the delay curve of the shift
// word and, in MIDI-control mode, the factor byte.
void TimeTargets(uint8_t* s, uint32_t factor)
{
    const uint32_t shift = UWord(s, 1);
    for (uint32_t t = 0; t < kTaps; ++t) {
        uint64_t target = FxDelayTarget(TapValue(s, t, kTapTime), FxKnee1Of(shift), FxKnee2Of(shift),
                                        UWord(s, kTapWordBase + t));
        // A factor of 64 leaves the time as it is, 32 halves it and 127 nearly doubles it. The
        // product is formed in 64 bits before the mask folds it onto the ring.
        if (FxFlags(s) & kFxMidiControl)
            target = target * factor / 64;
        UWord(s, kTapWordTarget + t) = uint32_t(target) & kTapRingMask;
    }
}

// The sample at the new read position of a lengthened tap becomes the mean of it and
// the one at the old position.
void Average(uint8_t* s, uint32_t newRead, uint32_t oldRead)
{
    int32_t& a = *Line(s, newRead);
    // Halving both samples before adding keeps the sum within 32 bits. The mean is stored in the
    // ring itself, so another tap that reads this slot later gets it too.
    a = (a >> 1) + (*Line(s, oldRead) >> 1);
}

// One glide step of every tap toward its target; a tap's glide bit is set while it
// moves and cleared when it is found at its target.
void StepGlides(uint8_t* s)
{
    uint32_t& flags = FxFlags(s);
    uint32_t& w = UWord(s, kTapWordWrite);
    // Tap 1 must come first: when it moves the write position back, all distances shrink by one
    // sample, and the later taps see that in the same pass. One that was at its target now finds
    // itself a sample short and moves its read position back to make up for it.
    for (uint32_t t = 0; t < kTaps; ++t) {
        uint32_t& r = UWord(s, kTapWordRead + t);
        const uint32_t distance = (w - r) & kTapRingMask;
        const uint32_t target = UWord(s, kTapWordTarget + t);
        const uint32_t bit = 1u << (kTapGlideShift - t);
        if (distance == target) {
            flags &= ~bit;
            continue;
        }
        flags |= bit;
        if (distance < target) {
            const uint32_t old = r;
            r = (r - 4) & kTapRingMask;
            Average(s, r, old);
        } else if (t == 0) {
            w = (w - 4) & kTapRingMask; // the next sample written replaces the last one
        } else {
            // Skips one sample of the ring. Unlike tap 1, these taps leave the write position
            // alone, as moving it would change the other taps' delays.
            r = (r + 4) & kTapRingMask;
        }
    }
}

// A restored state may carry any gains: they are held to the ranges the parameters can
// give, so that the loop gain stays below 1 whatever the state said.
void ClampGains(uint8_t* s)
{
    // Set 0 is the ramped values and set 1 their targets. Each set is held to the feedback limit
    // on its own, with the same first-come sharing as in FeedbackTargets.
    for (uint32_t set = 0; set < 2; ++set) {
        uint32_t sum = 0;
        for (uint32_t t = 0; t < kTaps; ++t) {
            int32_t& g = Word(s, kTapWordFeedback + 4 * set + t);
            g = g < 0 ? 0 : g > int32_t(kTapFeedbackLimit - sum) ? int32_t(kTapFeedbackLimit - sum) : g;
            sum += uint32_t(g);
        }
        for (uint32_t t = 0; t < kTaps; ++t) {
            int32_t& l = Word(s, kTapWordGainL + 4 * set + t);
            int32_t& r = Word(s, kTapWordGainR + 4 * set + t);
            l = l < 0 ? 0 : l > kMaxOutputGain ? kMaxOutputGain : l;
            r = r < 0 ? 0 : r > kMaxOutputGain ? kMaxOutputGain : r;
            int32_t& c = Word(s, kTapWordTone + 4 * set + t);
            // A negative coefficient would drive the filter state away from the sample read
            // instead of toward it.
            c = c < 0 ? 0 : c;
        }
    }
    for (uint32_t w = 0; w < 4; ++w) {
        int32_t& level = Word(s, kTapWordWet + w);
        level = level < 0 ? 0 : level > kMaxOutputGain ? kMaxOutputGain : level;
    }
}

void ApplyPatch(uint8_t* s)
{
    const tQfxLayout& l = kQfxTapDelayLayout;
    // Taken before FxApplyPatch, so the test below goes by the flags as they stood on entry,
    // whatever the call does to them.
    const uint32_t flags = FxFlags(s);
    FxApplyPatch(s, l, kPatchParams.b);
    if (flags & kFxKeepParams)
        return;
    uint32_t number = (FxFlags(s) & kFxPatchMask) >> kFxPatchShift;
    // A patch number beyond the table falls back to entry 0.
    const tQfxPatch& p = l.pPatches[number < l.dwPatchCount ? number : 0];
    // An auto-panned first tap of time 0 is the dry signal moving: the dry path goes.
    if ((p.bBytes[kTapPatchAutoPan] & (kFxLeft | kFxRight)) &&
        (p.bBytes[kFxPatchTaps + kTapTime] == 0 ||
         p.bBytes[kFxPatchTaps + kTapRecordsPerTap + kTapTime] == 0)) {
        FxParams(s, l)[kTapCommon + kFxDryLevel].bValue = 0;
        // The shadow is made to differ from the value, so that the new dry level counts as a
        // change when the parameters are taken.
        FxShadows(s, l)[kTapCommon + kFxDryLevel] = 1;
    }
}

// Parameter handling of the block head.
void TakeTapParameters(uint8_t* s)
{
    const tQfxLayout& l = kQfxTapDelayLayout;
    const uint32_t r = l.dwInputRecord;
    uint32_t v = 0;
    FxTakeCommonParameters(s, l, &Word(s, kTapWordWet), &Word(s, kTapWordEqGains));
    FxTakeChange(s, l, r + kFxLfoDepth, v); // read where the LFO value is made
    if (FxTakeChange(s, l, r + kFxLfoRate, v)) {
        // Word 2 picks the rate law; with neither bit set the old target stays. Under the second
        // law, which the algorithm records' value 2 selects, rate 27 gives 28 x 0x2BCA00 =
        // 80353280, which a ramp from 0 reaches after 1227 blocks.
        const uint32_t status = UWord(s, 2);
        if (status & 1)
            UWord(s, kTapWordLfoTarget) = (v + 1) * 0x2800 + 0x1D800;
        else if (status & 2)
            UWord(s, kTapWordLfoTarget) = (v + 1) * 0x2BCA00;
    }
    // The coefficient halves in nine steps. Tones 116-127 shift by 0 and give 0x7FFC0000; tone 60
    // shifts by 4 and gives 0x07FC0000; tones 0-3 shift by 8 and give 0x007C0000.
    for (uint32_t t = 0; t < kTaps; ++t)
        if (FxTakeChange(s, l, kTapFirstTap + t * kTapRecordsPerTap + kTapTone, v))
            Word(s, kTapWordTone + 4 + t) =
                int32_t(uint32_t(0x7FFFFFFF >> ((((127 - v) >> 2) + 1) >> 2)) & kToneOpen);

    bool times = (FxFlags(s) & kFxGlideInBlock) != 0;
    // The call stands to the left of `|| times` so that it runs for all four taps; the other way
    // round, the first change found would skip the rest.
    for (uint32_t t = 0; t < kTaps; ++t)
        times = FxTakeChange(s, l, kTapFirstTap + t * kTapRecordsPerTap + kTapTime, v) || times;
    // The neutral factor, kept when there is no channel state to read one from.
    uint32_t factor = 64;
    const uint8_t* cs = FxRuntime(s).pChannelState;
    if ((FxFlags(s) & kFxMidiControl) && cs) {
        factor = cs[offsetof(tChannelRows, bEffectDepth) + 2] & 0x7Fu;
        uint8_t& shadow = FxShadows(s, l)[kFactorShadow];
        if (shadow != factor) {
            shadow = uint8_t(factor);
            times = true;
        }
    }
    if (times) {
        TimeTargets(s, factor);
        StepGlides(s);
    }

    // The increment moves toward its target by 65536 per block.
    int32_t& inc = Word(s, kTapWordLfoIncrement);
    int32_t& target = Word(s, kTapWordLfoTarget);
    // With the top bit clear, turning back in StepLfo cannot wrap: near the top the phase is at
    // least 0x80000000, more than any increment, and near the bottom twice the increment still
    // fits in 32 bits.
    inc &= 0x7FFFFFFF;
    target &= 0x7FFFFFFF;
    inc = FxRamp(inc, target, 65536);
}

// One tap's filtered read: s = s + 2 (read - s) c / 2^32 - s / 64.
int32_t ToneFilter(int32_t& state, int32_t read, int32_t c, bool& overload)
{
    // With a = c / 2^31, the state covers the fraction a of the gap to the sample and loses 1/64
    // of itself. A steady input therefore settles at a / (a + 1/64) of its value: about 0.98 when
    // fully open, but about 0.8 at c = 0x07FC0000, so darker tones are also quieter.
    const int64_t d = ((int64_t(read) - state) * c) >> 32;
    state = FxSaturate(int64_t(state) + 2 * d - (state >> 6), overload);
    return state;
}

} // namespace

// The shared Fx helpers are handed this layout on each call, so its offsets and counts must agree
// with the words and records that the functions here address directly.
const tQfxLayout kQfxTapDelayLayout = {
    .dwParamOffset = kTapParamOffset,
    .dwParamCount = kTapParamCount,
    .dwShadowOffset = kTapShadowOffset,
    .dwSavedSize = kTapSavedBytes,
    .dwInputRecord = kTapCommon,
    .dwWorkingWords = kTapWorkingWords,
    .pPatches = kTapPatchTable.p,
    .dwPatchCount = kTapPatchCount,
    .pAlgorithms = kTapAlgorithmTable.w,
    .dwAlgorithmCount = kTapAlgorithmCount,
    .dwValueRecords = kTapValueRecords,
};

// `left` holds the left channel, with the right one kBusChannelSlots further on; both are
// overwritten with the result. When FxMidiBypass returns true the block is left before the ring or
// any tap state is touched here.
void QfxTapDelayKernel(uint8_t* s, int32_t* left, uint32_t count)
{
    const tQfxLayout& l = kQfxTapDelayLayout;
    if (FxMidiBypass(s, l))
        return;
    uint8_t* ring = FxRuntime(s).pLines;
    // Repeats the ring's first four samples just past its end, so the line's memory must reach
    // kTapGuardBytes beyond kTapRingBytes.
    memcpy(ring + kTapRingBytes, ring, kTapGuardBytes);
    if (!(FxFlags(s) & kFxPatchApplied))
        ApplyPatch(s);
    FxWriteBack(s, l, (FxFlags(s) & kFxPatchMask) >> kFxPatchShift);
    FxSelectPatch(s, l);
    // Must come before the parameters are taken and the loop runs, since both go on from the gains
    // in the record.
    ClampGains(s);
    TakeTapParameters(s);
    uint32_t& block = UWord(s, kTapWordBlock);
    // Feedback, level and pan changes may thus wait up to three blocks before they reach their
    // targets.
    if ((block & 3) == 0) {
        FeedbackTargets(s);
        OutputTargets(s);
        StepLfo(s);
    }
    block = (block + 1) & 3;

    const uint32_t r = l.dwInputRecord;
    const tEffectParam* params = FxParams(s, l);
    const uint8_t inputs = params[r + kFxInputs].bValue;
    const uint8_t wetBits = params[r + kFxWet].bValue;
    const uint8_t dryBits = params[r + kFxDry].bValue;
    const uint8_t autoPan = params[kTapAutoPan].bValue;
    const uint8_t bit[2] = {kFxLeft, kFxRight};
    tQfxCounters& counters = FxCounters(s, l);
    tQfxContour contour;
    // The loop works on a local copy of the contour state; FxFinishBlock receives it at the end
    // together with its place in the record.
    memcpy(&contour, &Word(s, kTapWordContour), sizeof(contour));
    int32_t* right = left + kBusChannelSlots;
    bool overload = false;
    // Each pass of the loop sets both entries afresh, so these starting values matter only when
    // count is 0: FxFinishBlock then gets the previous results back.
    int32_t e[2] = {counters.lResult[0], counters.lResult[1]};
    for (uint32_t i = 0; i < count; ++i) {
        counters.dwSamplesLeft = count - i;
        // One glide step per four samples, so a delay changes gradually. Sample 0 is left out
        // because the block head has its own step. A block of 64 samples has 15 steps here, at i =
        // 4 to 60.
        if (i && (counters.dwSamplesLeft & 3) == 0 && (FxFlags(s) & kFxInitialised) &&
            (FxFlags(s) & kTapGlideBits))
            StepGlides(s);

        // Ramps.
        for (uint32_t t = 0; t < kTaps; ++t) {
            // Taps 1 and 2, the ones auto-pan can move, ramp twice as fast: 0 to 32760 takes them
            // 8190 samples, the others 16380.
            const int32_t step = t < 2 ? 4 : 2;
            Word(s, kTapWordGainL + t) =
                FxRamp(Word(s, kTapWordGainL + t), Word(s, kTapWordGainL + 4 + t), step);
            Word(s, kTapWordGainR + t) =
                FxRamp(Word(s, kTapWordGainR + t), Word(s, kTapWordGainR + 4 + t), step);
            Word(s, kTapWordFeedback + t) =
                FxRamp(Word(s, kTapWordFeedback + t), Word(s, kTapWordFeedback + 4 + t), 2);
            Word(s, kTapWordTone + t) =
                FxRamp(Word(s, kTapWordTone + t), Word(s, kTapWordTone + 4 + t), 65536);
        }
        int32_t g[3];
        FxRampLevels(&Word(s, kTapWordWet), &Word(s, kTapWordEqGains), g);

        // Input stage.
        const uint32_t sIn = UWord(s, 1) & 15;
        const uint32_t k = (UWord(s, 1) >> 4) & 15;
        int32_t* ch[2] = {left + i, right + i};
        // The input is kept aside because the output overwrites the same slots, and the dry path
        // still needs it.
        const int32_t in[2] = {*ch[0], *ch[1]};
        for (uint32_t c = 0; c < 2; ++c)
            if (inputs & bit[c])
                e[c] = FxSaturate(FxContour(contour, c, in[c] >> sIn, k, g, overload), overload);
        // A channel that is not selected borrows the other one, or is silent if neither is. Only
        // e[0] enters the ring, so without this a right-only input would never reach the delayed
        // taps.
        if (!(inputs & kFxLeft))
            e[0] = (inputs & kFxRight) ? e[1] : 0;
        if (!(inputs & kFxRight))
            e[1] = (inputs & kFxLeft) ? e[0] : 0;

        // The taps.
        const uint32_t w = UWord(s, kTapWordWrite) & kTapRingMask;
        int32_t& head = *Line(s, w);
        // Written before the taps are read, so that a tap at distance 0 hears the current sample.
        // Feedback is then added to this same slot, tap by tap.
        head = e[0];
        int64_t out[2] = {0, 0};
        for (uint32_t t = 0; t < kTaps; ++t) {
            uint32_t& rd = UWord(s, kTapWordRead + t);
            const uint32_t at = rd & kTapRingMask;
            // Advanced before the silent-tap test below; a skipped tap would otherwise fall behind
            // the write position and its delay would grow.
            rd = (at + 4) & kTapRingMask;
            const int32_t gl = Word(s, kTapWordGainL + t);
            const int32_t gr = Word(s, kTapWordGainR + t);
            // A tap with both gains at 0 also adds no feedback, and its filter state stands still
            // until it is heard again.
            if (gl == 0 && gr == 0)
                continue;
            const int32_t filtered =
                ToneFilter(Word(s, kTapWordFilter + t), *Line(s, at), Word(s, kTapWordTone + t), overload);
            // Feedback is taken after the tone filter, so each trip round the ring is filtered
            // once more.
            head = FxSaturate(int64_t(head) + ((int64_t(filtered) * Word(s, kTapWordFeedback + t)) >> 15),
                              overload);
            int32_t signal = filtered;
            // At distance 0 an auto-panned tap passes its own channel's input, unfiltered: tap 1
            // the left and tap 2 the right, which the mono ring does not hold separately. Its
            // feedback still comes from the filtered ring sample.
            if (t < 2 && (autoPan & bit[t]) && at == w)
                signal = e[t];
            // Saturating after each tap keeps the running sum within 32 bits, which the cast in
            // the output step relies on.
            out[0] = FxSaturate(out[0] + ((int64_t(signal) * gl) >> 15), overload);
            out[1] = FxSaturate(out[1] + ((int64_t(signal) * gr) >> 15), overload);
        }
        UWord(s, kTapWordWrite) = (w + 4) & kTapRingMask;

        // Output.
        const int32_t shift = FxSmoothingShift(s, l);
        // The wet signal is smoothed for both channels even when a channel's wet bit is off; the
        // bit is handed on to FxOutputSample.
        for (uint32_t c = 0; c < 2; ++c) {
            const int32_t wet = FxSmoothWet(counters, c, int32_t(out[c]), shift);
            *ch[c] = FxOutputSample(in[c], wet, (wetBits & bit[c]) != 0, (dryBits & bit[c]) != 0,
                                    Word(s, kTapWordWet), Word(s, kTapWordWet + 2), 3, true, overload);
        }
    }
    FxFinishBlock(s, l, &Word(s, kTapWordContour), contour, e, overload);
}
