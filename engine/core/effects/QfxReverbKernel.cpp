#include <cstring>

#include "engine/core/effects/QfxKernels.h"
#include "engine/core/effects/QfxMidiControl.h"
#include "engine/core/effects/QfxStage.h"

namespace {

constexpr uint32_t kRvPatchCount = 128;
constexpr uint32_t kRvDistinctPatches = 26;
constexpr uint32_t kRvAlgorithmCount = 65;
constexpr uint32_t kRvRingMask = 0xFFC;
constexpr uint32_t kRvRingBytes = 4096;
constexpr uint32_t kRvLines = 11;               // the pre-delay, then the ten stage lines
constexpr uint32_t kRvSizeGlideShift = 27;      // line 5's bit; lines 6-10 below it
constexpr uint32_t kRvDiffusionGlideShift = 31; // line 1's bit; lines 2-4 below it
constexpr uint32_t kRvSizeGlideBits = 0x0FC00000;
constexpr uint32_t kRvDiffusionGlideBits = 0xF0000000;
constexpr int32_t kRvDepthStep = 4096;
constexpr int32_t kRvMostDiffusionGain = 24576; // 0.75
constexpr int32_t kRvMostLoopGain = 30147;      // 0.92

// ---------------------------------------------------------------------------------
// Algorithm records. The network is the same in all of them; they differ in their
// delays, gains, modulation and levels. Delays are prime-ish numbers of samples far
// from simple ratios, so that the echoes of the stages do not line up.

struct tRvVoicing
{
    uint16_t wDiffusion[4]; // lines 1-4
    int16_t iDiffusionGain[4];
    uint16_t wLoop[4]; // lines 5-8
    int16_t iLoopGain[4];
    uint16_t wOut[2]; // lines 9 and 10
    int16_t iOutGain[2];
    uint16_t wTapDistance[4]; // from the read positions of lines 4-7
    uint8_t bTapShift[4];     // the fourth is also the loop follower's
    uint8_t bOutShift[4];     // t0-t3
    uint16_t wRing[3];
    uint32_t dwLfoIncrement[2];
    uint32_t dwLfoDepth[2];
};

// A large hall: long loop, the modulated first loop stage holding the decay.
constexpr tRvVoicing kHall = {
    {211, 159, 563, 411},
    {24576, 24576, 20480, 20480},
    {3001, 2213, 1613, 2647},
    {29330, 19661, 18022, 16384},
    {1171, 1493},
    {16384, 8192},
    {97, 1201, 661, 353},
    {6, 8, 4, 5},
    {1, 2, 2, 2},
    {59, 250, 310},
    {20011, 27011},
    {2u << 20, 1u << 20},
};
// A plate: short, dense, bright.
constexpr tRvVoicing kPlate = {
    {142, 107, 379, 277},
    {24576, 24576, 20480, 20480},
    {1523, 1171, 887, 1327},
    {30147, 20480, 19661, 18022},
    {617, 797},
    {18022, 9011},
    {61, 613, 331, 181},
    {6, 8, 4, 5},
    {1, 2, 2, 2},
    {43, 170, 229},
    {24007, 31013},
    {1u << 20, 1u << 19},
};
// A room-sized chamber: medium delays, more early reflections.
constexpr tRvVoicing kChamber = {
    {173, 131, 449, 331},
    {22938, 22938, 19661, 19661},
    {2053, 1499, 1109, 1789},
    {29491, 19661, 18022, 16384},
    {853, 1061},
    {16384, 8192},
    {79, 887, 449, 241},
    {6, 8, 4, 5},
    {1, 2, 2, 2},
    {71, 290, 356},
    {17011, 23011},
    {2u << 20, 1u << 20},
};
// Echoes: little diffusion, long loop stages that repeat what they are given.
constexpr tRvVoicing kEcho = {
    {113, 89, 199, 151}, {8192, 8192, 8192, 8192}, {11027, 331, 263, 7019}, {22938, 8192, 8192, 19661},
    {443, 571},          {12288, 12288},           {53, 3001, 149, 113},    {7, 8, 5, 3},
    {1, 3, 3, 3},        {31, 140, 180},           {40009, 52007},          {4u << 20, 2u << 20},
};

constexpr uint32_t kHallShift = 0x04603743;  // input shift 3, low band 4, delay knees 55 and 96, curve 4
constexpr uint32_t kHallStatus = 0x007F3700; // gain knees 55 and 127, no LFO law
constexpr uint32_t kLfoLaw2 = 2;
constexpr uint32_t kWetLevel = 17416;
constexpr uint32_t kEchoWet = 7000;
constexpr uint32_t kEchoDry = 7600;

struct tRvRecipe
{
    const tRvVoicing* pVoicing;
    uint32_t dwScale; // delays x scale / 256
    uint32_t dwShift;
    uint32_t dwStatus;
    uint32_t dwWet, dwDry;
};

// Records 0-25 in turn.
constexpr tRvRecipe kRecipes[kRvDistinctPatches] = {
    {&kHall, 256, kHallShift, kHallStatus, kWetLevel, 0},                  // 0 default
    {&kHall, 256, kHallShift, kHallStatus, kWetLevel, 0},                  // 1 hall large
    {&kHall, 200, kHallShift, kHallStatus, kWetLevel, 0},                  // 2 hall medium
    {&kHall, 150, kHallShift, kHallStatus, kWetLevel, 0},                  // 3 hall small
    {&kHall, 230, 0x04603733, kHallStatus, kWetLevel, 0},                  // 4 hall bright
    {&kHall, 200, kHallShift, kHallStatus | kLfoLaw2, kWetLevel, 0},       // 5 hall + chorus
    {&kHall, 150, kHallShift, kHallStatus | kLfoLaw2, kWetLevel, 0},       // 6
    {&kEcho, 256, kHallShift, kHallStatus | kLfoLaw2, kEchoWet, kEchoDry}, // 7 chorus + echo
    {&kEcho, 230, kHallShift, kHallStatus | 1, kWetLevel, 0},              // 8 flange + echo
    {&kPlate, 256, 0x02603743, 0, kWetLevel, 0},                           // 9 plates
    {&kPlate, 210, 0x02603743, 0, kWetLevel, 0},
    {&kPlate, 170, 0x02603743, 0, kWetLevel, 0},
    {&kPlate, 256, 0x02603733, 0, kWetLevel, 0},
    {&kPlate, 230, 0x02603743, kHallStatus | kLfoLaw2, kWetLevel, 0}, // 13 plate + chorus
    {&kPlate, 190, 0x02603743, kHallStatus | kLfoLaw2, kWetLevel, 0},
    {&kEcho, 256, kHallShift, kHallStatus | kLfoLaw2, kEchoWet, kEchoDry}, // 15 echo
    {&kEcho, 230, kHallShift, kHallStatus | 1, kWetLevel, 0},              // 16 flange + echo
    {&kChamber, 256, 0x06603743, 0, kWetLevel, 0},                         // 17 chambers
    {&kChamber, 220, 0x06603743, 0, kWetLevel, 0},
    {&kChamber, 190, 0x06603743, 0, kWetLevel, 0},
    {&kChamber, 256, 0x06603743, kHallStatus, kWetLevel, 0},
    {&kChamber, 160, 0x06603743, kHallStatus, kWetLevel, 0},
    {&kEcho, 180, kHallShift, kHallStatus, kEchoWet, kEchoDry},            // 22 physical extreme
    {&kEcho, 256, kHallShift, kHallStatus | kLfoLaw2, kEchoWet, kEchoDry}, // 23 chorus + echo
    {&kEcho, 230, kHallShift, kHallStatus | 1, kWetLevel, 0},              // 24 flange + echo
    {&kHall, 256, 0x0A603743, kHallStatus, kWetLevel, 0},                  // 25 mystery hall
};

constexpr uint32_t Scaled(uint32_t samples, uint32_t scale)
{
    return (samples * scale / 256) * 4; // bytes
}

constexpr void SetStage(uint32_t* a, uint32_t line, uint32_t bytes, int32_t gain0, int32_t gain1)
{
    uint32_t* st = a + kRvWordStages + (line - 1) * kQfxStageWords;
    st[0] = 0;     // read
    st[1] = bytes; // write
    st[6] = uint32_t(gain0);
    st[7] = uint32_t(gain1);
}

constexpr auto MakeAlgorithms()
{
    struct tTable
    {
        uint32_t w[kRvAlgorithmCount][kFxAlgorithmWords];
    } t{};
    for (uint32_t n = 0; n < kRvAlgorithmCount; ++n) {
        const tRvRecipe& r = kRecipes[n < kRvDistinctPatches ? n : 0];
        const tRvVoicing& v = *r.pVoicing;
        uint32_t* a = t.w[n];
        a[1] = r.dwShift;
        a[2] = r.dwStatus;
        for (uint32_t i = 0; i < 4; ++i)
            SetStage(a, 1 + i, Scaled(v.wDiffusion[i], 256), v.iDiffusionGain[i], v.iDiffusionGain[i]);
        for (uint32_t i = 0; i < 4; ++i)
            SetStage(a, 5 + i, Scaled(v.wLoop[i], r.dwScale), v.iLoopGain[i], v.iLoopGain[i]);
        for (uint32_t i = 0; i < 2; ++i)
            SetStage(a, 9 + i, Scaled(v.wOut[i], r.dwScale), v.iOutGain[i], v.iOutGain[i]);
        for (uint32_t i = 0; i < 3; ++i)
            a[kRvWordRings + 2 * i] = v.wRing[i] * 4; // write ahead of read by the ring's delay
        for (uint32_t i = 0; i < 2; ++i) {
            a[kRvWordLfoA + 5 * i + 1] = v.dwLfoIncrement[i];
            a[kRvWordLfoA + 5 * i + 3] = v.dwLfoDepth[i];
            a[kRvWordLfoA + 5 * i + 4] = v.dwLfoDepth[i];
        }
        for (uint32_t i = 0; i < 4; ++i) {
            a[kRvWordTapDistance + i] = v.wTapDistance[i] * 4;
            a[kRvWordTapShift + i] = v.bTapShift[i];
            a[kRvWordOutShift + i] = v.bOutShift[i];
        }
        a[kRvWordWet] = a[kRvWordWet + 1] = r.dwWet;
        a[kRvWordWet + 2] = a[kRvWordWet + 3] = r.dwDry;
        for (uint32_t b = 0; b < 6; ++b)
            a[kRvWordEqGains + b] = 4600u << 16;
        for (uint32_t i = 0; i < 10; ++i)
            a[kRvWordTargets + i] = a[kRvWordStages + i * kQfxStageWords + 1];
    }
    return t;
}
constexpr auto kAlgorithmTable = MakeAlgorithms();

// ---------------------------------------------------------------------------------
// Patches.

constexpr tQfxPatchValues kDistinct[kRvDistinctPatches + 2] = {
    {"(0) Default Patch", 63, {65, 7, 127, 93, 64}, {118, 84, 98, 82}, {0, 0}},
    {"(1) Hall 1 (large)", 63, {65, 7, 127, 93, 64}, {118, 84, 98, 82}, {0, 0}},
    {"(2) Hall 1 (medium)", 63, {25, 0, 127, 0, 63}, {118, 84, 98, 82}, {0, 0}},
    {"(3) Hall 1 (small)", 63, {64, 0, 127, 86, 64}, {0, 76, 115, 82}, {0, 0}},
    {"(4) Hall 1 (bright)", 98, {64, 0, 118, 0, 64}, {96, 64, 47, 64}, {0, 0}},
    {"(5) Hall1+Chorus1 (medium)", 82, {25, 0, 48, 0, 63}, {118, 84, 98, 82}, {15, 80}},
    {"(6) Hall1+Chorus2 (small)", 82, {31, 0, 0, 0, 55}, {122, 72, 99, 82}, {60, 9}},
    {"(7) Chorus1 + Echo", 98, {0, 0, 123, 93, 64}, {76, 61, 65, 43}, {53, 8}},
    {"(8)  Super Flange + Echo", 78, {64, 0, 123, 93, 64}, {76, 61, 65, 43}, {53, 13}},
    {"(9) Smooth Plate (large)", 98, {64, 0, 123, 93, 64}, {76, 61, 65, 43}, {0, 0}},
    {"(10) Smooth Plate (medium)", 98, {48, 0, 123, 93, 64}, {76, 61, 65, 43}, {0, 0}},
    {"(11) Smooth Plate (small)", 98, {16, 0, 123, 93, 64}, {76, 61, 65, 43}, {0, 0}},
    {"(12) Smooth Plate (bright)", 98, {64, 0, 123, 93, 64}, {82, 68, 65, 43}, {0, 0}},
    {"(13) Plate+Chorus1 (reflect)", 108, {0, 0, 0, 0, 63}, {76, 59, 65, 64}, {52, 55}},
    {"(14) Plate+Chorus2 (reflect)", 108, {99, 0, 0, 0, 63}, {76, 59, 65, 64}, {44, 13}},
    {"(15) Echo", 98, {0, 0, 123, 93, 64}, {76, 61, 65, 43}, {12, 0}},
    {"(16) Super Flange + Echo", 78, {64, 0, 123, 93, 64}, {76, 61, 65, 43}, {53, 13}},
    {"(17) Chamber 1", 98, {64, 0, 123, 93, 64}, {76, 61, 65, 43}, {0, 0}},
    {"(18) Chamber 2", 98, {64, 0, 123, 93, 64}, {76, 61, 65, 43}, {0, 0}},
    {"(19) Chamber 3", 98, {64, 0, 123, 93, 64}, {76, 61, 65, 43}, {0, 0}},
    {"(20) Chamber 4", 63, {65, 7, 127, 93, 64}, {118, 84, 98, 82}, {0, 0}},
    {"(21) Chamber 5", 98, {64, 0, 123, 93, 64}, {76, 61, 65, 43}, {0, 0}},
    {"(22) Physical Extreme", 88, {64, 0, 123, 93, 64}, {76, 61, 32, 43}, {0, 0}},
    {"(23) Chorus + Echo", 98, {0, 0, 123, 93, 64}, {76, 61, 65, 43}, {41, 17}},
    {"(24) Super Flange + Echo", 78, {64, 0, 123, 93, 64}, {76, 61, 65, 43}, {53, 13}},
    {"(25) Mystery Hall", 63, {65, 7, 127, 93, 64}, {118, 84, 98, 82}, {0, 0}},
    // The variants at entries 87 and 119, of records 23 and 7.
    {"(23) Chorus + Echo", 98, {0, 0, 123, 93, 64}, {76, 61, 65, 43}, {53, 8}},
    {"(7) Chorus1 + Echo", 98, {8, 0, 123, 93, 64}, {76, 61, 65, 43}, {53, 8}},
};

// Which distinct patch each entry repeats, with its algorithm record.
constexpr uint32_t kVariant87 = kRvDistinctPatches;
constexpr uint32_t kVariant119 = kRvDistinctPatches + 1;
constexpr void Source(uint32_t entry, uint32_t& values, uint32_t& algorithm)
{
    uint32_t n = entry;
    if (entry >= 26 && entry <= 48)
        n = entry - 24;
    else if (entry >= 49 && entry <= 64)
        n = entry - 48;
    else if (entry >= 65 && entry <= 86)
        n = entry - 64;
    else if (entry == 88 || entry == 112)
        n = 24;
    else if (entry >= 89 && entry <= 110)
        n = entry - 88;
    else if ((entry >= 113 && entry <= 118) || entry >= 120)
        n = entry - 112;
    if (entry == 87 || entry == 111) {
        values = kVariant87;
        algorithm = 23;
    } else if (entry == 119) {
        values = kVariant119;
        algorithm = 7;
    } else {
        values = n;
        algorithm = n;
    }
}

constexpr tQfxPatch MakePatch(uint32_t entry)
{
    uint32_t values = 0, algorithm = 0;
    Source(entry, values, algorithm);
    return FxMakePatch(kDistinct[values], algorithm);
}
constexpr auto kPatchTable = FxMakePatchTable<kRvPatchCount>(MakePatch);

// ---------------------------------------------------------------------------------
// The kernel.

tQfxStage& Stage(uint8_t* s, uint32_t line)
{
    return QfxStageAt(s, kRvWordStages, line);
}

tFxLfo& Lfo(uint8_t* s, uint32_t which)
{
    return *reinterpret_cast<tFxLfo*>(s + 4 * (kRvWordLfoA + 5 * which));
}

// The algorithm record the current patch was made from.
uint8_t Value(uint8_t* s, uint32_t record)
{
    return FxParams(s, kQfxReverbLayout)[record].bValue & 0x7F;
}

// A gain scaled by c / 128 (the decay curve's byte), held in range.
int32_t ScaleGain(int32_t gain, uint32_t c, int32_t most)
{
    const int64_t g = (int64_t(gain) * int64_t(c) * 512) >> 16;
    return int32_t(g > most ? most : g < -most ? -most : g);
}

// Decay: the gains of the modulated first loop stage and the recirculation of the left
// output stage through the decay curve, and the damping of the loop's last two stages.
void ApplyDecay(uint8_t* s)
{
    const uint32_t value = Value(s, kRvDecay);
    const uint32_t status = FxStatusWord(s);
    const uint32_t v2 = (FxCurve(value, FxKnee1Of(status), FxKnee2Of(status)) + 2) >> 2;
    const uint32_t v1 = v2 >= 127 ? 0 : 127 - v2;
    if (v1 < 64) {
        Stage(s, 8).dwDampShift = v1 / 2 > 1 ? v1 / 2 : 1;
        Stage(s, 7).dwDampShift = 1;
    } else {
        Stage(s, 8).dwDampShift = 31;
        const uint32_t h = (v1 - 63) / 2;
        Stage(s, 7).dwDampShift = h > 31 ? 31 : h;
    }
    const uint32_t curve = FxGainCurveOf(FxShiftWord(s));
    const uint32_t c = FxGainCurve(curve, 127 - value);
    const uint32_t* a = FxAlgorithm(s, kQfxReverbLayout);
    for (uint32_t lane = 0; lane < 2; ++lane)
        Stage(s, 5).lGain[lane] = ScaleGain(QfxAlgorithmGain(a, kRvWordStages, 5, lane), c, kRvMostLoopGain);
    // The diffusion scales the left output stage's recirculation: in proportion below
    // 64, in inverse proportion above.
    const uint32_t d = Value(s, kRvDiffusion);
    int64_t g = ScaleGain(QfxAlgorithmGain(a, kRvWordStages, 9, 1), c, kQfxMaxStageGain);
    g = d < 64 ? g * d / 64 : g * 64 / d;
    Stage(s, 9).lGain[1] = int32_t(g);
}

// LFO depth: law 1 moves far (echo sweeps), law 2 a few hundred samples at most.
void ApplyLfoDepth(uint8_t* s)
{
    const uint32_t law = FxStatusWord(s) & kFxStatusLfoLaw;
    if (!law)
        return;
    uint32_t d = Value(s, kFxLfoDepth);
    d = FxLfoDepthAtRate(d, Value(s, kFxLfoRate));
    const uint32_t b = (law & 1) ? d << 21 : d << 16;
    FxWord(s, kRvWordLfoB + 4) = b;
    FxWord(s, kRvWordLfoA + 4) = 2 * b;
}

void ApplyLfoRate(uint8_t* s)
{
    FxLfoIncrements(FxStatusWord(s), Value(s, kFxLfoRate), FxWord(s, kRvWordLfoA + 1),
                    FxWord(s, kRvWordLfoB + 1));
}

// Values a restored state may carry out of range are held to what keeps the network
// stable. The diffusion and loop stages are allpasses (equal gains), within 0.75 and
// 0.92; the first two tap filters, which feed the input back, keep shifts of at least 6
// and 8. Then the early feedback through the rings and the first stage gains at most
// 1/2 x 1/3 x 4 (its filter, the fourth stage's line) and 1/16 x 1/5 x 12.5 x 4/3 (the
// loop's first line): below unity at every frequency, and the loop's own feedback
// (a quarter) is below it too.
void HoldState(uint8_t* s)
{
    for (uint32_t line = 1; line <= 10; ++line) {
        tQfxStage& st = Stage(s, line);
        QfxStageHold(st);
        if (line <= 8) {
            const int32_t most = line <= 4 ? kRvMostDiffusionGain : kRvMostLoopGain;
            int32_t& g = st.lGain[1];
            g = g > most ? most : g < -most ? -most : g;
            st.lGain[0] = g;
        }
        FxWord(s, kRvWordTargets + line - 1) &= kFxLineMask;
    }
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t& h = FxWord(s, kRvWordTapShift + i);
        const uint32_t least = i == 0 ? 6 : i == 1 ? 8 : 1;
        h = h < least ? least : h > 31 ? 31 : h;
        uint32_t& t = FxWord(s, kRvWordOutShift + i);
        t = t > 31 ? 31 : t;
        FxWord(s, kRvWordTapDistance + i) &= kFxLineMask;
    }
    for (uint32_t w = 0; w < 4; ++w) {
        int32_t& level = FxSWord(s, kRvWordWet + w);
        level = level < 0 ? 0 : level > 32767 ? 32767 : level;
    }
    for (uint32_t i = 0; i < 6; ++i)
        FxWord(s, kRvWordRings + i) &= kRvRingMask;
    FxWord(s, kRvWordPreWrite) &= kFxLineMask;
    FxWord(s, kRvWordPreRead) &= kFxLineMask;
    FxWord(s, kRvWordPreTarget) &= kFxLineMask;
    for (uint32_t i = 0; i < 2; ++i) {
        tFxLfo& lfo = Lfo(s, i);
        lfo.dwIncrement &= 0x7FFFFFFF;
        // Depths within what law 1 can ask (twice 128 << 21), so offsets stay on the line.
        for (uint32_t w = 3; w < 5; ++w)
            FxWord(s, kRvWordLfoA + 5 * i + w) &= 0x3FFFFFFF;
    }
}

void StepSizeGlides(uint8_t* s);

// MIDI-control mode's gain scalers: the first one (controller 66) sets the gains of
// lines 5-10 from their algorithm gains, each further scaled by its factor byte (lines 9
// and 10 share one), and is applied again when a factor changes; the second
// (controller 67) sets those of lines 1-4.
void TakeMidiGains(uint8_t* s)
{
    const tQfxLayout& l = kQfxReverbLayout;
    uint32_t factor[5];
    const bool factors = QfxMidiFactors(s, l, 0, factor);
    const uint32_t* a = FxAlgorithm(s, l);
    uint32_t v = 0;
    if (QfxMidiByte(s, l, 13, 0, v) || factors) {
        v = QfxMidiLast(s, l, 13, 0);
        for (uint32_t i = 0; i < 6; ++i) {
            const int64_t f = (int64_t(v) << 10) * factor[i < 4 ? i : 4] / 64;
            for (uint32_t lane = 0; lane < 2; ++lane)
                Stage(s, 5 + i).lGain[lane] =
                    QfxHeldGain((QfxAlgorithmGain(a, kRvWordStages, 5 + i, lane) * f) >> 16);
        }
    }
    if (QfxMidiByte(s, l, 4, 0, v)) {
        for (uint32_t line = 1; line <= 4; ++line)
            for (uint32_t lane = 0; lane < 2; ++lane)
                Stage(s, line).lGain[lane] =
                    QfxHeldGain((QfxAlgorithmGain(a, kRvWordStages, line, lane) * (int64_t(v) << 10)) >> 16);
    }
}

// Parameter handling of the block head.
void TakeParameters(uint8_t* s)
{
    const tQfxLayout& l = kQfxReverbLayout;
    uint32_t v = 0;
    FxTakeCommonParameters(s, l, &FxSWord(s, kRvWordWet), &FxSWord(s, kRvWordEqGains));
    const uint32_t shift = FxShiftWord(s);

    const uint32_t* a = FxAlgorithm(s, kQfxReverbLayout);
    uint32_t& flags = FxFlags(s);
    // Size: lines 5-10 glide in the block head and within the block. In MIDI-control
    // mode each line's target is scaled by its factor byte (lines 9 and 10 share one).
    uint32_t delayFactor[5];
    const bool factors = QfxMidiFactors(s, l, 2, delayFactor);
    if (FxTakeChange(s, l, kRvSize, v) || factors || (flags & kRvSizeGlideBits)) {
        for (uint32_t i = 0; i < 6; ++i) {
            const uint64_t target = FxDelayTarget(Value(s, kRvSize), FxKnee1Of(shift), FxKnee2Of(shift),
                                                  QfxBaseDelay(a, kRvWordStages, 5 + i));
            FxWord(s, kRvWordTargets + 4 + i) =
                uint32_t(target * delayFactor[i < 4 ? i : 4] / 64) & kFxLineMask;
        }
        StepSizeGlides(s);
    }
    // Pre-delay: 128 samples a step.
    if (FxTakeChange(s, l, kRvPreDelay, v))
        FxWord(s, kRvWordPreTarget) = (v * 512) & kFxLineMask;
    bool decay = FxTakeChange(s, l, kRvDecay, v);
    if (FxTakeChange(s, l, kRvDamping, v))
        Stage(s, 6).dwDampShift = (127 - v) >> 2;
    // Diffusion: lines 1-4 one step per block; the handler runs again until they are
    // there (its shadow is left behind meanwhile).
    uint8_t& diffusionShadow = FxShadows(s, l)[kRvDiffusion];
    const uint32_t diffusion = Value(s, kRvDiffusion);
    if (diffusionShadow != diffusion || (flags & kRvDiffusionGlideBits)) {
        decay = true;
        if (!QfxGlideScaledLines(s, a, kRvWordStages, kRvWordTargets, diffusion, kRvDiffusionGlideShift,
                                 flags))
            diffusionShadow = uint8_t(diffusion);
    }
    if (decay)
        ApplyDecay(s);
    TakeMidiGains(s);
    QfxMidiStages(s, l, kRvWordStages, kRvWordTargets, true, kRvWordRings);
    const bool rate = FxTakeChange(s, l, kFxLfoRate, v);
    if (rate)
        ApplyLfoRate(s);
    if (FxTakeChange(s, l, kFxLfoDepth, v) || rate)
        ApplyLfoDepth(s);
}

// One glide step of each of lines 5-10 toward its size target; lines 5, 6, 7 and 9
// average the sample at a new, earlier read position.
void StepSizeGlides(uint8_t* s)
{
    uint32_t& flags = FxFlags(s);
    for (uint32_t i = 0; i < 6; ++i) {
        const uint32_t line = 5 + i;
        const bool average = line != 8 && line != 10;
        const uint32_t bit = 1u << (kRvSizeGlideShift - i);
        if (QfxStageGlide(Stage(s, line), FxLine(s, line), FxWord(s, kRvWordTargets + 4 + i), average))
            flags |= bit;
        else
            flags &= ~bit;
    }
}

// The pre-delay moves one sample toward its target: shorter by moving the write
// position back, longer by moving the read position back.
void StepPreDelay(uint8_t* s)
{
    uint32_t& w = FxWord(s, kRvWordPreWrite);
    uint32_t& r = FxWord(s, kRvWordPreRead);
    const uint32_t distance = (w - r) & kFxLineMask;
    const uint32_t target = FxWord(s, kRvWordPreTarget);
    if (distance < target)
        r = (r - 4) & kFxLineMask;
    else if (distance > target)
        w = (w - 4) & kFxLineMask;
}

// A leaky one-pole filter: z + (x - z) >> h - z >> leak.
int32_t TapFilter(int32_t& z, int32_t x, uint32_t h, uint32_t leak, bool& overload)
{
    z = FxSaturate(int64_t(z) + ((int64_t(x) - z) >> h) - (z >> leak), overload);
    return z;
}

} // namespace

const tQfxLayout kQfxReverbLayout = {
    .dwParamOffset = kFxParamOffset,
    .dwParamCount = kFxParamCount,
    .dwShadowOffset = kFxShadowOffset,
    .dwSavedSize = kFxSavedBytes,
    .dwInputRecord = 0,
    .dwWorkingWords = kFxWorkingWords,
    .pPatches = kPatchTable.p,
    .dwPatchCount = kRvPatchCount,
    .pAlgorithms = kAlgorithmTable.w,
    .dwAlgorithmCount = kRvAlgorithmCount,
    .dwValueRecords = kFxParamCount,
};

void QfxReverbKernel(uint8_t* s, int32_t* left, uint32_t count)
{
    const tQfxLayout& l = kQfxReverbLayout;
    if (FxMidiBypass(s, l))
        return;
    for (uint32_t line = 0; line < kRvLines; ++line)
        memcpy(FxLine(s, line) + 65536, FxLine(s, line), 8);
    if (!(FxFlags(s) & kFxPatchApplied))
        FxApplyValuesPatch(s, l);
    FxWriteBack(s, l, 0);
    FxSelectPatch(s, l);
    TakeParameters(s);
    HoldState(s);
    StepPreDelay(s);

    const tEffectParam* params = FxParams(s, l);
    const uint8_t inputs = params[kFxInputs].bValue;
    const uint8_t wetBits = params[kFxWet].bValue;
    const uint8_t dryBits = params[kFxDry].bValue;
    const bool secondCore = (FxStatusWord(s) & kFxStatusSecondCore) != 0;
    tQfxCounters& counters = FxCounters(s, l);
    tQfxContour contour;
    memcpy(&contour, &FxSWord(s, kRvWordContour), sizeof(contour));
    uint8_t* rings = s + kRvRingsOffset;
    uint8_t* pre = FxLine(s, 0);
    int32_t* right = left + kBusChannelSlots;
    bool overload = false;
    int32_t* tf = &FxSWord(s, kRvWordTapFilter);
    const uint32_t* tapShift = &FxWord(s, kRvWordTapShift);
    const uint32_t* outShift = &FxWord(s, kRvWordOutShift);
    const uint32_t* tapDistance = &FxWord(s, kRvWordTapDistance);
    int32_t results[2] = {counters.lResult[0], counters.lResult[1]};
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t left_ = count - i;
        counters.dwSamplesLeft = left_;
        if (i && (FxFlags(s) & kFxInitialised)) {
            if ((left_ & 7) == 0 && (FxFlags(s) & kRvSizeGlideBits))
                StepSizeGlides(s);
            if ((left_ & 3) == 0)
                StepPreDelay(s);
        }

        // Ramps.
        int32_t g[3];
        FxRampLevels(&FxSWord(s, kRvWordWet), &FxSWord(s, kRvWordEqGains), g);
        for (uint32_t w = 0; w < 2; ++w) {
            int32_t& depth = FxSWord(s, kRvWordLfoA + 5 * w + 3);
            depth = FxRamp(depth, FxSWord(s, kRvWordLfoA + 5 * w + 4), kRvDepthStep);
        }

        // Input stage: the halves of the channels taken in, summed to one.
        const uint32_t sIn = FxInputShiftOf(FxShiftWord(s));
        const uint32_t k = FxContourShiftOf(FxShiftWord(s));
        int32_t* ch[2] = {left + i, right + i};
        const int32_t in[2] = {*ch[0], *ch[1]};
        int64_t x = 0;
        if (inputs & kFxLeft)
            x += in[0] / 2;
        if (inputs & kFxRight)
            x += in[1] / 2;
        int32_t e = FxSaturate(FxContour(contour, 0, int32_t(x >> sIn), k, g, overload), overload);
        FxLfoStep(Lfo(s, 0));
        FxLfoStep(Lfo(s, 1));

        int32_t wet[2];
        if (secondCore) {
            wet[0] = wet[1] = e;
        } else {
            // Early diffusion: the first tap filter through three rings in cascade.
            const int32_t t = tf[0] >> 3;
            int64_t c = t;
            int32_t ringIn = t;
            for (uint32_t r = 0; r < 3; ++r) {
                uint32_t& rw = FxWord(s, kRvWordRings + 2 * r);
                uint32_t& rr = FxWord(s, kRvWordRings + 2 * r + 1);
                uint8_t* ring = rings + r * kRvRingBytes;
                *reinterpret_cast<int32_t*>(ring + rw) = ringIn;
                ringIn = *reinterpret_cast<const int32_t*>(ring + rr);
                c += ringIn;
                rw = (rw + 4) & kRvRingMask;
                rr = (rr + 4) & kRvRingMask;
            }
            e = FxSaturate(int64_t(e) - c, overload);

            // Pre-delay.
            uint32_t& pw = FxWord(s, kRvWordPreWrite);
            uint32_t& pr = FxWord(s, kRvWordPreRead);
            QfxLineSlot(pre, pw) = e;
            int32_t v = QfxLineSample(pre, pr);
            pw = (pw + 4) & kFxLineMask;
            pr = (pr + 4) & kFxLineMask;

            // Diffusion.
            int32_t d[2];
            for (uint32_t line = 1; line <= 4; ++line) {
                tQfxStage& st = Stage(s, line);
                QfxStageReadPlain(st, FxLine(s, line), d);
                v = QfxStageRun(st, FxLine(s, line), d, v, overload);
                if (line == 1)
                    v = FxSaturate(int64_t(v) - (tf[1] >> 4) - (tf[0] >> 4), overload);
            }

            // The loop, fed back through its leaky follower.
            int32_t& z = FxSWord(s, kRvWordLoopFollower);
            z = TapFilter(z, FxSWord(s, kRvWordLoopFeedback), tapShift[3], 6, overload);
            v = FxSaturate(int64_t(v) - z, overload);
            int32_t offset = 0, weight = 0;
            const tFxLfo& lfoA = Lfo(s, 0);
            QfxLfoOffset(lfoA, FxSWord(s, kRvWordLfoA + 3), offset, weight);
            QfxStageReadAhead(Stage(s, 5), FxLine(s, 5), offset, weight, d);
            // The taps are read before the stages move on.
            int32_t taps[4];
            for (uint32_t t4 = 0; t4 < 4; ++t4)
                taps[t4] = QfxLineSample(FxLine(s, 4 + t4), Stage(s, 4 + t4).dwRead + tapDistance[t4]);
            v = QfxStageRun(Stage(s, 5), FxLine(s, 5), d, v, overload);
            for (uint32_t line = 6; line <= 7; ++line) {
                QfxStageReadPlain(Stage(s, line), FxLine(s, line), d);
                v = QfxStageRun(Stage(s, line), FxLine(s, line), d, v, overload);
            }
            QfxStageReadBehind(Stage(s, 8), FxLine(s, 8), offset, weight, d);
            const int32_t o = QfxStageRun(Stage(s, 8), FxLine(s, 8), d, v, overload);
            FxSWord(s, kRvWordLoopFeedback) = o >> 2;

            // Tap filters.
            TapFilter(tf[0], taps[0], tapShift[0], 5, overload);
            for (uint32_t t4 = 1; t4 < 4; ++t4)
                TapFilter(tf[t4], taps[t4], tapShift[t4], 6, overload);

            int64_t y = int64_t(o >> outShift[0]) + (tf[1] >> outShift[1]) + (tf[2] >> outShift[2]) +
                        (tf[3] >> outShift[3]);
            const tFxLfo& lfoB = Lfo(s, 1);
            QfxLfoOffset(lfoB, FxSWord(s, kRvWordLfoB + 3), offset, weight);
            QfxStageReadAhead(Stage(s, 9), FxLine(s, 9), offset, weight, d);
            wet[0] = QfxStageRun(Stage(s, 9), FxLine(s, 9), d, FxSaturate(y, overload), overload);
            wet[1] = 0; // made from the smoothed left value below
        }

        // Output: the right wet value is the smoothed left one through line 10.
        const int32_t shift = FxSmoothingShift(s, l);
        const int32_t wl = FxSmoothWet(counters, 0, wet[0], shift);
        int32_t wr = wet[1];
        if (!secondCore) {
            int32_t offset = 0, weight = 0, d[2];
            QfxLfoOffset(Lfo(s, 1), FxSWord(s, kRvWordLfoB + 3), offset, weight);
            QfxStageReadBehind(Stage(s, 10), FxLine(s, 10), offset, weight, d);
            wr = QfxStageRun(Stage(s, 10), FxLine(s, 10), d, wl, overload);
        }
        wr = FxSmoothWet(counters, 1, wr, shift);
        const int32_t out[2] = {wl, wr};
        const uint8_t bit[2] = {kFxLeft, kFxRight};
        for (uint32_t c = 0; c < 2; ++c)
            *ch[c] = FxOutputSample(in[c], out[c], (wetBits & bit[c]) != 0, (dryBits & bit[c]) != 0,
                                    FxSWord(s, kRvWordWet), FxSWord(s, kRvWordWet + 2), 3, false, overload);
        results[0] = results[1] = e;
    }
    FxFinishBlock(s, l, &FxSWord(s, kRvWordContour), contour, results, overload);
}
