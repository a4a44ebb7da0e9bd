// The common frame of the built-in effect kernels. All four work on a stereo pair in
// place, in 32-bit fixed point with 1.0 = 2^28, from a state block laid out alike:
//
//   0     dwFxFlags (kFx* bits)
//   4     shift word: bits 0-3 input shift s, 4-7 contour low-band shift k, 8-14 and
//         16-22 the delay-time curve's knees, 24-27 the gain curve
//   8     status word: bits 0-1 LFO rate law, 2 second reverb core, 4 overload,
//         8-14 and 16-22 the gain-scale curve's knees, 24-30 LFO depth scale
//   12    the rest of the working record (words 3-158; 3-152 for the tap delay), which
//         a patch fills from its algorithm record
//   636   the parameter records (612 for the tap delay), 8 bytes each (kFxParamOffset)
//   888   the shadow bytes (1032 for the tap delay): one per parameter record, then
//         those of the channel-state bytes read in MIDI-control mode
//   +96   the frame's counters and last results (plain numbers)
//   1432  the runtime addresses (outside every effect's saved part)
//
// The saved part (1288 bytes, 1432 for the tap delay) is stored byte for byte in the
// mixer state and in presets, so it holds numbers only; the addresses an instance
// works with live after it and are set by the init callback.
//
// A kernel reads each parameter byte once per block and compares it with its shadow;
// only a difference makes it recompute what depends on it. A patch write sets the
// shadow to value + 1 (mod 128) so that the new value is applied in the same block.
#pragma once

#include <cstdint>

// Bits of dwFxFlags.
enum : uint32_t
{
    kFxPatchApplied = 0x2,
    kFxInitialised = 0x4,
    kFxKeepParams = 0x8,
    kFxPatchShift = 4,
    kFxPatchMask = 0x7F0,
    kFxWriteBack = 0x800,
    kFxBypassed = 0x1000,
    kFxSmoothing = 0x2000,
    kFxMidiControl = 0x4000,
    kFxPatchFade = 0x8000,
    kFxGlideBits = 0xFFC00000,
    kFxGlideInBlock = 0x0FC00000, // glides that also step within the block
};

// The frame's shared words at the head of every state block.
enum : uint32_t
{
    kFxWordFlags = 0,  // dwFxFlags
    kFxWordShift = 1,  // the shift word (FxInputShiftOf ... FxGainCurveOf)
    kFxWordStatus = 2, // the status word (kFxStatus* bits, knees of the gain scale)
};

// Bits of the status word.
enum : uint32_t
{
    kFxStatusLfoLaw = 0x3, // 1 or 2: the LFO rate law; 0: no LFO
    kFxStatusSecondCore = 0x4,
    kFxStatusOverload = 0x10,
};

// Channel bits of the channel records (input, wet, dry, active).
enum : uint8_t
{
    kFxLeft = 0x20,
    kFxRight = 0x40,
};

// The type ids of the built-in effects in the engine's effect-type table, in saved
// mixer states and presets, in the effects window and in the effect library; the
// convolution effect's is its plug-in id, which its preset records carry too.
enum : uint32_t
{
    kQfxReverbTypeId = 256,
    kQfxChorusTypeId = 257,
    kQfxTapDelayTypeId = 258,
    kQfxEqTypeId = 259,
    kQfxConvolutionTypeId = 0x10006,
};

// Where each effect keeps its records in its saved part: the common block of 18 records
// at 636 (the tap delay: its auto-pan switch at 612, the common block after it, 19
// bindable records in all), the shadow bytes after the records' 8 bytes each.
constexpr uint32_t kFxParamOffset = 636;
constexpr uint32_t kFxParamCount = 18;
constexpr uint32_t kFxShadowOffset = 888;
constexpr uint32_t kFxSavedBytes = 1288;
constexpr uint32_t kTapParamOffset = 612;
constexpr uint32_t kTapParamCount = 19;
constexpr uint32_t kTapShadowOffset = 1032;
constexpr uint32_t kTapSavedBytes = 1432;
// The whole state block of an instance, its delay lines included: the reverb's and the
// chorus's, the tap delay's, and the contour EQ's, which has none.
constexpr uint32_t kQfxBigStateBytes = 734756;
constexpr uint32_t kQfxTapStateBytes = 722548;
constexpr uint32_t kQfxEqStateBytes = 13772;

// Records of the common parameter block, counted from r (the input-channels record); a
// value is 0-127 unless said.
enum : uint32_t
{
    kFxInputs = 0, // input channels (kFxLeft, kFxRight)
    kFxWet = 1,    // wet channels; the contour EQ: active channels
    kFxDry = 2,    // dry channels
    kFxInputLevel = 3,
    kFxWetLevel = 4, // the contour EQ: output level
    kFxDryLevel = 5,
    kFxOwnFirst = 6, // records 6-10: the effect's own (below)
    kFxOwnCount = 5,
    kFxPatchSelect = 11, // a patch number + 1 applies that patch; 0 none
    kFxEqHigh = 12,
    kFxEqMid = 13,
    kFxEqLow = 14,
    kFxEqCorner = 15, // the low band's corner
    kFxLfoDepth = 16,
    kFxLfoRate = 17,
};

// The reverb's own records.
enum : uint32_t
{
    kRvSize = 6,     // the loop's and output stages' delay scale (room size)
    kRvPreDelay = 7, // 128 samples a step
    kRvDecay = 8,
    kRvDamping = 9,
    kRvDiffusion = 10, // also scales the left output stage's recirculation
};

// The chorus's own records; record 9 is not read.
enum : uint32_t
{
    kChRightScale = 6, // the right chain's delay scale (the window's "Delay")
    kChIntensity = 7,  // every stage's gains (the window's "Feedback")
    kChResonance = 8,
    kChLeftScale = 10, // the left chain's delay scale
};

// The tap delay's records: its auto-pan switch (kFxLeft pans the first tap, kFxRight the
// second, with the LFO), the common block from record 1, then five records per tap for
// four taps, the last 20 plain value bytes after the 19 bindable records.
constexpr uint32_t kTapAutoPan = 0;
constexpr uint32_t kTapCommon = 1; // r of the common block
constexpr uint32_t kTapFirstTap = 19;
constexpr uint32_t kTapRecordsPerTap = 5;
constexpr uint32_t kTapValueRecords = 39;
// A tap's records, counted from kTapFirstTap + tap x kTapRecordsPerTap.
constexpr uint32_t kTapTime = 0;
constexpr uint32_t kTapFeedback = 1;
constexpr uint32_t kTapTone = 2;
constexpr uint32_t kTapPan = 3;
constexpr uint32_t kTapLevel = 4;

constexpr uint32_t kFxWorkingWords = 159; // words 0-158 of an algorithm record
constexpr uint32_t kFxAlgorithmWords = 160;
constexpr uint32_t kFxShadowBytes = 96;
constexpr uint32_t kFxBypassShadow = 24; // shadow of the bypass byte, after the records'
                                         // (after the plain value bytes where there are more)
constexpr uint32_t kFxRuntimeOffset = 1432;
constexpr uint32_t kFxBlocksPerOverloadSpan = 5000;
constexpr uint32_t kFxPatchBytes = 72;
constexpr uint32_t kFxPatchNameBytes = 32;
// Bytes of a patch: its name, the algorithm record it starts from and, from byte 40, the
// values its parameter map puts into records: the wet level, the effect's own records
// (the tap delay's auto-pan switch at 43 and tap 4's level at 46), the input EQ, the LFO
// and the tap delay's taps.
constexpr uint32_t kFxPatchAlgorithm = 33;
constexpr uint32_t kFxPatchValues = 40;
constexpr uint32_t kFxPatchValueCount = 32;
constexpr uint32_t kFxPatchWet = 40;
constexpr uint32_t kFxPatchOwn = 41;
constexpr uint32_t kFxPatchEq = 47;
constexpr uint32_t kFxPatchLfo = 51;
constexpr uint32_t kFxPatchTaps = 53;
constexpr uint32_t kTapPatchAutoPan = 43;
constexpr uint32_t kTapPatchLastLevel = 46;

// One parameter record of a state block (a plain controller-binding record: the
// controller handler writes the 7-bit value into bValue).
#pragma pack(push, 1)
struct tEffectParam
{
    uint8_t bValue;
    uint8_t bBinding; // bit 7 bound, bit 6 clear (plain record), bits 0-5 port
    uint8_t bChannel;
    uint8_t bController;
    uint32_t dwNext; // binding chain link; meaningless in a saved state
};
#pragma pack(pop)
static_assert(sizeof(tEffectParam) == 8);

// A patch: a name, the algorithm record it starts from and its parameter bytes.
struct tQfxPatch
{
    uint8_t bBytes[kFxPatchBytes]; // kFxPatch*: 0-31 name, 33 algorithm, 40-71 parameters
};

// A constant patch table of n entries, entry i made by make(i).
template <uint32_t N, typename F> constexpr auto FxMakePatchTable(F make)
{
    struct tTable
    {
        tQfxPatch p[N];
    } t{};
    for (uint32_t i = 0; i < N; ++i)
        t.p[i] = make(i);
    return t;
}

// The values a reverb or chorus patch carries: its name, wet level, its own records
// (6-10), the input EQ and the LFO.
struct tQfxPatchValues
{
    const char* pszName;
    uint8_t bWet;
    uint8_t bEffect[kFxOwnCount];
    uint8_t bEq[4];
    uint8_t bLfo[2];
};

// The patch record of such values made from algorithm record `algorithm`.
constexpr tQfxPatch FxMakePatch(const tQfxPatchValues& v, uint32_t algorithm)
{
    tQfxPatch p{};
    for (uint32_t i = 0; i < kFxPatchNameBytes; ++i)
        p.bBytes[i] = ' ';
    for (uint32_t i = 0; v.pszName[i]; ++i)
        p.bBytes[i] = uint8_t(v.pszName[i]);
    p.bBytes[kFxPatchAlgorithm] = uint8_t(algorithm);
    p.bBytes[kFxPatchWet] = v.bWet;
    for (uint32_t i = 0; i < kFxOwnCount; ++i)
        p.bBytes[kFxPatchOwn + i] = v.bEffect[i];
    for (uint32_t i = 0; i < 4; ++i)
        p.bBytes[kFxPatchEq + i] = v.bEq[i];
    p.bBytes[kFxPatchLfo] = v.bLfo[0];
    p.bBytes[kFxPatchLfo + 1] = v.bLfo[1];
    return p;
}

// Where one effect keeps its frame in its state block, and its tables.
struct tQfxLayout
{
    uint32_t dwParamOffset;
    uint32_t dwParamCount;
    uint32_t dwShadowOffset;
    uint32_t dwSavedSize;
    uint32_t dwInputRecord;  // r
    uint32_t dwWorkingWords; // words 1 .. n - 1 of the algorithm record are copied
    const tQfxPatch* pPatches;
    uint32_t dwPatchCount;
    const uint32_t (*pAlgorithms)[kFxAlgorithmWords];
    uint32_t dwAlgorithmCount;
    uint32_t dwValueRecords; // the bindable records and the plain value bytes after them
};

// The shadow of the bypass byte of MIDI-control mode, past every record's.
inline uint32_t FxBypassShadow(const tQfxLayout& l)
{
    return l.dwValueRecords > kFxBypassShadow ? l.dwValueRecords : kFxBypassShadow;
}

// The frame's counters and last results, in the saved part after the shadows.
struct tQfxCounters
{
    uint32_t dwBlockCounter; // 0 .. 4999
    uint32_t dwSmoothCounter;
    uint32_t dwSmoothShift;
    int32_t lPrevWet[2];
    int32_t lResult[2];  // last left and right results of the input stage
    uint32_t dwCount[2]; // sample count of the current block (twice)
    uint32_t dwSamplesLeft;
};

// The runtime addresses, after every saved part.
struct tQfxRuntime
{
    const uint8_t* pChannelState; // port 0's channel-state block of the instance's engine
    int32_t* pLeft;               // left channel of the current block
    uint8_t* pLines;              // the first delay line of the effects that have them
    // The algorithm table of the instance's engine, which write-back changes; null: the
    // effect's built-in table, and no write-back.
    uint32_t (*pAlgorithms)[160];
};

// The delay lines of the effects that have them follow each other: eleven lines of
// 64 KB, each with an 8-byte guard past its end (the tap delay's one ring spans them).
constexpr uint32_t kFxDelayLines = 11;
constexpr uint32_t kFxDelayLineBytes = 65544;
constexpr uint32_t kFxLineMask = 0xFFFC; // byte offsets on a 64 KB line

// Level table: output and band-gain words by 7-bit index.
extern const uint16_t kQfxLevelTable[128];

// Accessors of a state block.
inline uint32_t& FxFlags(uint8_t* s)
{
    return *reinterpret_cast<uint32_t*>(s);
}
inline uint32_t& FxWord(uint8_t* s, uint32_t word)
{
    return reinterpret_cast<uint32_t*>(s)[word];
}
inline int32_t& FxSWord(uint8_t* s, uint32_t word)
{
    return reinterpret_cast<int32_t*>(s)[word];
}
inline uint32_t& FxShiftWord(uint8_t* s)
{
    return FxWord(s, kFxWordShift);
}
inline uint32_t& FxStatusWord(uint8_t* s)
{
    return FxWord(s, kFxWordStatus);
}
// Fields of the shift word: the input shift, the contour EQ's low-band shift and the
// gain curve; the delay-time curve's knees are FxKnee1Of and FxKnee2Of of it.
inline uint32_t FxInputShiftOf(uint32_t shift)
{
    return shift & 15;
}
inline uint32_t FxContourShiftOf(uint32_t shift)
{
    return (shift >> 4) & 15;
}
inline uint32_t FxGainCurveOf(uint32_t shift)
{
    return (shift >> 24) & 15;
}
// The two knees of a curve: of the delay-time curve in the shift word, of the
// gain-scale curve in the status word.
inline uint32_t FxKnee1Of(uint32_t word)
{
    return (word >> 8) & 0x7F;
}
inline uint32_t FxKnee2Of(uint32_t word)
{
    return (word >> 16) & 0x7F;
}
inline tEffectParam* FxParams(uint8_t* s, const tQfxLayout& l)
{
    return reinterpret_cast<tEffectParam*>(s + l.dwParamOffset);
}
inline uint8_t* FxShadows(uint8_t* s, const tQfxLayout& l)
{
    return s + l.dwShadowOffset;
}
inline tQfxCounters& FxCounters(uint8_t* s, const tQfxLayout& l)
{
    return *reinterpret_cast<tQfxCounters*>(s + l.dwShadowOffset + kFxShadowBytes);
}
inline tQfxRuntime& FxRuntime(uint8_t* s)
{
    return *reinterpret_cast<tQfxRuntime*>(s + kFxRuntimeOffset);
}
inline uint8_t* FxLine(uint8_t* s, uint32_t line)
{
    return FxRuntime(s).pLines + line * kFxDelayLineBytes;
}

// Saturation to 32 bits; `overload` is set when it clamps.
inline int32_t FxSaturate(int64_t v, bool& overload)
{
    if (v > INT32_MAX) {
        overload = true;
        return INT32_MAX;
    }
    if (v < INT32_MIN) {
        overload = true;
        return INT32_MIN;
    }
    return int32_t(v);
}

// The gain product of a sample and a gain with 1.0 = 32768: about x * g / 32768, from
// the signed upper half and the halved lower half of x.
inline int64_t FxGainProduct(int32_t x, int32_t g)
{
    const int64_t hi = int64_t(x >> 16) * g;
    const int64_t lo = (int64_t((uint32_t(x) & 0xFFFF) >> 1) * g) >> 15;
    return 2 * (hi + lo);
}

// The band product of the contour EQ: the upper 32 bits of b x G, times 16.
inline int64_t FxBandProduct(int32_t b, int32_t g)
{
    return ((int64_t(b) * int64_t(g)) >> 32) * 16;
}

// The table word of a band-gain index: word v up to 8, word v - 8 above.
inline uint32_t FxBandGainWord(uint32_t v)
{
    v &= 0x7F;
    return kQfxLevelTable[v <= 8 ? v : v - 8];
}

// The low-band shift of a corner value.
inline uint32_t FxCornerShift(uint32_t v)
{
    return (kQfxLevelTable[((v & 0x7F) >> 1) + 48] >> 11) & 15;
}

// The input shift: the algorithm's base shift adjusted by the input level, not below 0.
uint32_t FxInputShift(uint32_t baseShift, uint32_t level);

// Moves `current` one step toward `target`, never past it.
inline int32_t FxRamp(int32_t current, int32_t target, int32_t step)
{
    if (current < target)
        return target - current > step ? current + step : target;
    if (current > target)
        return current - target > step ? current - step : target;
    return current;
}

// The frame's ramps of one sample: `levels` holds the wet level, its target, the dry
// level and its target, which move by 1; `eqGains` the current and target gain of each
// band, which move by one table unit. The band gains of this sample go to `g`.
inline void FxRampLevels(int32_t* levels, int32_t* eqGains, int32_t g[3])
{
    levels[0] = FxRamp(levels[0], levels[1], 1);
    levels[2] = FxRamp(levels[2], levels[3], 1);
    for (uint32_t band = 0; band < 3; ++band) {
        eqGains[2 * band] = FxRamp(eqGains[2 * band], eqGains[2 * band + 1], 65536);
        g[band] = eqGains[2 * band];
    }
}

// The state of the contour EQ of the input stage.
struct tQfxContour
{
    int32_t lLow;     // the low band, shared by both channels
    int32_t lPrev[2]; // previous input per channel
};

// One channel's sample through the contour EQ: the sum of the three bands with gains
// `g` (high, mid, low; table word << 16). Each band and band product is saturated.
int64_t FxContour(tQfxContour& c, uint32_t channel, int32_t x, uint32_t k, const int32_t g[3],
                  bool& overload);

// Block head steps shared by the kernels. Each returns what the kernel must do next.
// MIDI-control mode: takes a change of the bypass byte (row 8, channel 3 of port 0);
// true when the block is to be left untouched.
bool FxMidiBypass(uint8_t* s, const tQfxLayout& l);
// Applies the current patch when its bit is clear: copies the working record from its
// algorithm record and (unless kept) writes the patch's parameters. `patchParams` maps
// parameter bytes 40-71 to records (0xFF: not used).
void FxApplyPatch(uint8_t* s, const tQfxLayout& l, const uint8_t (&patchParams)[kFxPatchValueCount]);
// The map of a patch of values (tQfxPatchValues): the wet level, the effect's own
// records and the EQ, and with `lfo` the LFO.
const uint8_t (&FxValuesPatchParams(bool lfo))[kFxPatchValueCount];
// The reverb's and the chorus's patch application: the LFO bytes only for algorithms
// with an LFO law; a patch leaves the dry level alone, so the dry record's level is
// taken again over the algorithm's (a strip insert keeps its dry signal).
void FxApplyValuesPatch(uint8_t* s, const tQfxLayout& l);
// The number of the current patch (0 when out of the table) and the algorithm record
// it was made from.
uint32_t FxPatchNumber(uint8_t* s, const tQfxLayout& l);
const uint32_t* FxAlgorithm(uint8_t* s, const tQfxLayout& l);
// The common parameters' changes: input level (on the algorithm's base shift), wet and
// dry level targets in `levels` (wet, target, dry, target), band gain targets in
// `eqGains` (current, target per band), the EQ corner.
void FxTakeCommonParameters(uint8_t* s, const tQfxLayout& l, int32_t* levels, int32_t* eqGains);
// Write-back (bit 11): copies the working record (words 0 to the layout's count) over
// record `record` of the engine's algorithm table, which later patch applications of
// its instances take; the bit is cleared. Nothing is copied without an engine table or
// past its end.
void FxWriteBack(uint8_t* s, const tQfxLayout& l, uint32_t record);
// The algorithm table an instance reads: its engine's, else the built-in one.
const uint32_t (*FxAlgorithmTable(uint8_t* s, const tQfxLayout& l))[kFxAlgorithmWords];
// The block counter: every 5000 blocks the overload indicator clears.
void FxCountBlock(uint8_t* s, const tQfxLayout& l);
// True (and the shadow updated) when record `record` differs from its shadow; its
// value in `value`.
bool FxTakeChange(uint8_t* s, const tQfxLayout& l, uint32_t record, uint32_t& value);

// Patch select (record r+11): a change selects patch v (0-63) or v - 64 (64-127), to be
// applied at the next block, starts the patch-change fade and restarts the output
// smoothing.
void FxSelectPatch(uint8_t* s, const tQfxLayout& l);

// Output smoothing, once per sample: the shift of this sample's smoothing, or -1 when
// none runs. It runs while a fade, a glide or the smoothing itself is under way. Over
// the last kFxSmoothHandOver samples of its course the output is handed back to the
// plain wet signal step by step rather than at once (a switch from the smoothed signal,
// which lags and is quieter, to the plain one is heard as a click): then bits 8 and up
// hold how far the hand-over has come, 1 .. kFxSmoothHandOver.
constexpr uint32_t kFxSmoothHandOverBits = 12;
constexpr uint32_t kFxSmoothHandOver = 1u << kFxSmoothHandOverBits;
int32_t FxSmoothingShift(uint8_t* s, const tQfxLayout& l);
// One channel's wet output through smoothing of shift `shift` (-1: none), blended
// toward the plain wet signal during the hand-over; the smoothing's own state is kept
// either way.
int32_t FxSmoothWet(tQfxCounters& c, uint32_t channel, int32_t wet, int32_t shift);

// The output stage of one channel: the dry signal (half the input) when `dryOn`, the
// wet one when `wetOn`, y = 2^doublings x (P(wet, W) [doubled when `doubleWet`] +
// P(dry, D)), every doubling and the sum saturated.
int32_t FxOutputSample(int32_t input, int32_t wet, bool wetOn, bool dryOn, int32_t wetLevel, int32_t dryLevel,
                       uint32_t doublings, bool doubleWet, bool& overload);

// Triangle LFO: the phase rises by the increment until it would wrap, then falls until
// it would go below zero.
struct tFxLfo
{
    uint32_t dwPhase;
    uint32_t dwIncrement;
    uint32_t dwFalling;
};
void FxLfoStep(tFxLfo& lfo);
// Its output: the upper 32 bits of phase x depth, or the 16-bit form.
inline int32_t FxLfoOutput(uint32_t phase, int32_t depth)
{
    return int32_t((int64_t(phase) * depth) >> 32);
}
inline int32_t FxLfoOutput16(uint32_t phase, int32_t depth)
{
    return int32_t((int64_t(phase >> 16) * depth) >> 16);
}

// The gain curves of the reverb's decay and the chorus's resonance: byte `index` of
// curve `curve` (0-15), from 125 at index 0 down to 76 at 127; a gain scales by
// byte / 128.
uint8_t FxGainCurve(uint32_t curve, uint32_t index);

// An LFO depth d at rate `rate`: above 12 it shrinks to max(127 - (rate - 12), 40) / 128
// of itself, plus 1, so fast sweeps stay gentle.
inline uint32_t FxLfoDepthAtRate(uint32_t d, uint32_t rate)
{
    if (rate <= 12)
        return d;
    const uint32_t f = 127 - (rate - 12) > 40 ? 127 - (rate - 12) : 40;
    return ((d * f) >> 7) + 1;
}
// The increments of LFOs A and B at rate value v under rate law 1 or 2 (status bits 0
// and 1); false, and nothing set, under neither.
inline bool FxLfoIncrements(uint32_t status, uint32_t v, uint32_t& a, uint32_t& b)
{
    if (status & 1) {
        a = (v + 1) * 80 + 944;
        b = (v + 1) * 80;
        return true;
    }
    if (status & 2) {
        a = (v + 1) * 11210;
        b = a + 24576;
        return true;
    }
    return false;
}

// The end of a block: the contour EQ's state back into its words, the last input-stage
// results, the overload indicator and the block counter.
void FxFinishBlock(uint8_t* s, const tQfxLayout& l, int32_t* contourWords, const tQfxContour& c,
                   const int32_t e[2], bool overload);

// The curve of a time or scale value v (0-127): a = 4v, bent at 256 by the two knees
// when the second is set; a delay target is (a x base) >> 8 samples.
uint32_t FxCurve(uint32_t v, uint32_t knee1, uint32_t knee2);
uint32_t FxDelayTarget(uint32_t v, uint32_t knee1, uint32_t knee2, uint32_t baseDelay);
