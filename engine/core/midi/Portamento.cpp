/*
 * Resolves rule parameters once per note into voice-record state that a block-by-block step then
 * plays out. StartGlide and SetUpExpression walk the note's linked voices and leave steps,
 * targets, counters and flag bits in each record. UpdateVoiceExpression works from that record and
 * the live controller data alone, so it never reads the parameter block. dwExpressionFlags
 * connects the two sides: a bit set during set-up selects the work done per block, and finished
 * glides and ramps clear their own bits. Pitch is a fixed-point rate factor, with kRateFactorOne
 * meaning no transposition.
 */
#include "engine/core/midi/Portamento.h"

#include <algorithm>
#include <cmath>

#include "engine/core/dsp/VoiceKernels.h"
#include "engine/core/midi/MidiProcessor.h"
#include "engine/core/midi/RuleLayouts.h"

namespace {

// Used as a multiplier over 16384, so a curved glide runs at about 0.32 of its step at the ends
// and twice the step in the middle.
constexpr uint16_t kGlideRise[65] = {
    5194,  5346,  5502,  5663,  5828,  5998,  6174,  6354,  6539,  6730,  6927,  7129,  7337,
    7552,  7772,  7999,  8233,  8473,  8721,  8975,  9237,  9507,  9785,  10071, 10365, 10667,
    10979, 11299, 11629, 11969, 12318, 12678, 13048, 13429, 13822, 14225, 14641, 15068, 15508,
    15961, 16427, 16907, 17401, 17909, 18432, 18970, 19524, 20094, 20681, 21285, 21906, 22546,
    23204, 23882, 24579, 25297, 26036, 26796, 27578, 28384, 29212, 30065, 30943, 31847, 32767};

// Glide speed by velocity.
constexpr uint8_t kGlideVelocity[128] = {
    0,  1,  1,   1,   1,   1,   2,   2,   2,   3,   3,   3,   3,   3,   4,   4,   4,   5,  5,  6,  6,  7,
    7,  8,  8,   8,   8,   9,   9,   10,  11,  11,  12,  13,  13,  14,  15,  15,  15,  16, 16, 17, 18, 18,
    20, 20, 21,  22,  23,  23,  23,  24,  25,  27,  27,  28,  28,  30,  31,  32,  33,  33, 34, 35, 35, 36,
    38, 39, 41,  42,  43,  45,  46,  47,  48,  48,  49,  51,  53,  54,  54,  56,  57,  59, 61, 61, 61, 63,
    64, 65, 67,  68,  70,  71,  72,  74,  77,  77,  78,  80,  80,  84,  85,  85,  87,  90, 90, 92, 94, 95,
    95, 98, 100, 100, 102, 105, 108, 108, 109, 111, 115, 116, 117, 118, 121, 121, 123, 127};

constexpr int32_t kCrossfadeLevel = 0x58450000;
constexpr int32_t kLevelCeiling = 0x6FFF0000;

int32_t Clamp(int64_t v, int64_t low, int64_t high)
{
    return int32_t(std::min(high, std::max(low, v)));
}

// An interval folded into the semitone table's range.
int32_t Fold(int32_t x)
{
    // Whole octaves are dropped until the interval lies in 25..36: 37 gives 25, 48 gives 36 and 49
    // gives 25 again.
    if (x > 36)
        return (x - 37) % 12 + 25;
    while (x < -72)
        x += 12;
    return x;
}

// Expects a folded interval: adding 72 maps -72..36 to table indexes 0..108.
uint32_t Factor(int32_t semitones)
{
    return CMidiProcessor::Semitone(uint32_t(std::min(semitones + 72, 108))) * 1024u;
}

uint32_t Word(const uint8_t* params, uint32_t offset)
{
    return ReadU32(params, offset);
}

// The voices of a note: `voice`, then those linked after it, bounded by the table.
template <typename F> void ForNoteVoices(tLumoraEngine* e, int32_t voice, F f)
{
    // Counting the visited voices ends the walk even if the links form a loop.
    for (uint32_t n = 0; voice >= 0 && uint32_t(voice) < e->dwVoiceTableCount && n < e->dwVoiceTableCount;
         ++n) {
        tVoiceRecord& v = e->pVoiceTable[voice];
        f(v);
        voice = v.lNextLinkedVoice == kNoLinkedVoice ? -1 : v.lNextLinkedVoice;
    }
}

// Sets up the level crossfade towards `target` (a ramp over 128 or 16 blocks).
void RampLevel(tVoiceRecord& v, int32_t target)
{
    const int32_t level = v.lEg1Level;
    // The step is later subtracted, so a falling level has a positive one. A difference of 100 is
    // too small for 128 blocks and becomes 16 steps of 6; below 16 the level is set directly. The
    // shift rounds down, so a ramp stops on the target or slightly above it, by at most 127.
    const int32_t d = level - target;
    int32_t step = d >> 7;
    uint32_t blocks = 128;
    if (step == 0) {
        step = d >> 4;
        blocks = 16;
    }
    if (step == 0) {
        v.lEg1Level = target;
        return;
    }
    v.lLevelRampStep = step;
    v.dwLevelRampBlocks = blocks;
    v.dwLevelRampDone = 0;
    v.dwExpressionFlags |= kExprLevelRamp;
}

// The controller value that drives instance B: channel pressure (with its offset) for
// controller 125, else the port's controller table.
uint32_t SourceValue(const tLumoraEngine* e, const tVoiceRecord& v, uint32_t controller,
                     uint32_t pressureOffset)
{
    const uint32_t port = v.wPort & 7u, ch = v.wChannel & 15u;
    if (controller == 125) {
        const tChannelRows* rows = reinterpret_cast<const tChannelRows*>(e->Ports[port].pChannelBlock);
        return std::min<uint32_t>(127, pressureOffset + (rows ? rows->bPressure[ch] : 0u));
    }
    return e->Ports[port].bControllerTable[controller & 0x7F][ch];
}

int32_t EnvelopeTerm(const tVoiceRecord& v)
{
    // Maps the envelope to a signed offset: level 0 gives -6144, 0x30000000 gives 0, and the cap
    // gives 8191.
    const uint32_t sum = uint32_t(v.lEg2Level) + 0x10000000u;
    return int32_t(std::min<uint32_t>(sum, 0x7FFF0000u) >> 17) - 8192;
}

// A word packs four 7-bit values, lane 0 in the top byte. Lanes 0 to 2 give 1/128 to 1. Lane 3
// reaches 1 at 63 and continues from 1 at 64, up to 4.9375 for instance A and 7.3 for B.
float Lane(uint32_t word, uint32_t lane, bool instanceA)
{
    const uint32_t f = (word >> (24 - 8 * lane)) & 0x7F;
    if (lane < 3)
        return float(f + 1) / 128.0f;
    if (f >= 64)
        return instanceA ? float(int32_t(f) - 48) / 16.0f : float(int32_t(f) - 54) * 0.1f;
    return float(f + 1) / 64.0f;
}

constexpr float kNeutral[4] = {1.0f, 0.3203125f, 0.6953125f, 1.0f};

// Converts semitones to a frequency ratio: 0 stands for an octave (2.0 up, 0.5 down), 1 to 4 count
// as 5, and 31 is the limit.
float Breakpoint(uint32_t n, bool up)
{
    n &= 0x7F;
    if (n == 0)
        n = 12;
    else if (n <= 4)
        n = 5;
    else if (n > 31)
        n = 31;
    return float(std::pow(2.0, (up ? 1.0 : -1.0) * double(n) / 12.0));
}

} // namespace

uint16_t GlideCurve(uint32_t i)
{
    i &= 127;
    return i <= 64 ? kGlideRise[i] : kGlideRise[128 - i];
}

void StartGlide(CMidiProcessor* p, int32_t voice, uint8_t current, uint8_t origin, uint8_t target,
                uint8_t velocity, const uint8_t* x)
{
    using namespace ExpressionParams;
    tLumoraEngine* e = p->pEngine;
    if (!e->pVoiceTable)
        return;
    // Glide time 0..127.
    int64_t u;
    if (Word(x, kFlags) & 1) {
        const uint32_t value =
            p->pPort->bControllerTable[Word(x, kTimeController) & 0x7F][p->bChannel] & 0x7Fu;
        const int64_t low = int32_t(Word(x, kTimeAt0)), high = int32_t(Word(x, kTimeAt127));
        // Linear between the two end times: with 20 and 100, controller value 64 gives 20 + 5120 /
        // 127 = 60.
        u = low + int64_t(value) * (high - low) / 127;
    } else {
        u = ReadU16(x, kFixedTime) & 0x7F;
    }
    u = Clamp(u, 0, 127);
    const int32_t b = current, c = origin, d = target;
    const uint32_t o = Factor(Fold(d - b));
    const int32_t t = d - c;
    const int32_t mag = t < 0 ? -t : t;
    // Leaps of 60 semitones or more get a time of at least 32, before the per-key offset is added.
    if (u < 32 && mag > 59)
        u = 32;
    const bool up = Factor(Fold(t)) >= kRateFactorOne;
    // Entry 0 belongs to key 21. Leaving the current key picks the target's entry and returning to
    // it picks the origin's, so 60 to 64 and 64 back to 60 both use entry 43.
    const int32_t entry = Clamp(((up && d != b) || (!up && d < b)) ? d - 21 : c - 21, 0, kEntryCount - 1);
    const int32_t offset = int32_t(Word(x, kEntries + uint32_t(entry) * kEntryBytes));
    const int32_t glide = Clamp(u + int64_t(offset), 0, 127);
    const int32_t fade = Clamp(int32_t(Word(x, kCrossfade)), 0, 127);
    const int64_t speed = int32_t(Word(x, kVelocitySpeed));

    ForNoteVoices(e, voice, [&](tVoiceRecord& v) {
        v.wKey = uint16_t(d);
        uint32_t vel = velocity;
        // Level.
        v.dwExpressionFlags &= ~kExprLevelRamp;
        v.lLevelRampStep = 0;
        v.dwLevelRampBlocks = v.dwLevelRampDone = 0;
        if (velocity == 255) {
            vel = uint8_t(v.wVelocity);
        } else {
            const int32_t old = uint8_t(v.wVelocity);
            // Moves the velocity by the crossfade share: from 100 towards 40 with a fade of 64
            // gives 70. The high byte of wVelocity is preserved below.
            const int32_t now = std::min(127, old + (int32_t(velocity) - old) * fade / 127);
            v.wVelocity = int16_t((uint16_t(v.wVelocity) & 0xFF00u) | uint16_t(now & 0xFF));
            const int64_t level = v.lEg1Level;
            int64_t goal = level;
            if (fade) {
                // Blends the present level with kCrossfadeLevel, then scales by velocity. A table
                // value of 84 (velocity 101) makes the scale exactly 1 for any fade; harder notes
                // raise the goal, softer ones lower it.
                goal = ((127 - fade) * level / 127 + int64_t(fade + 64) * kCrossfadeLevel / 191) *
                       (int64_t(fade) * kGlideVelocity[velocity & 0x7F] / 42 + 48) / (2 * fade + 48);
            }
            // A goal above the ceiling is replaced by the ceiling, but a voice already at or above
            // it keeps its level.
            if (goal <= kLevelCeiling)
                RampLevel(v, int32_t(goal));
            else if (level < kLevelCeiling)
                RampLevel(v, kLevelCeiling);
        }
        // Pitch.
        v.dwGlideTarget = o;
        // Zero time jumps to the pitch at once and cancels any glide still running.
        if (glide == 0) {
            v.dwExpressionFlags &= ~kExprGlide;
            v.dwRateFactor = o;
            return;
        }
        // The step grows with the square of the remaining time range, so short times glide fast.
        // Below 32, intervals under 43 semitones get a further boost, from 4 times at time 1 down
        // to 1 at 31, where it joins the plain curve.
        const int64_t s = int64_t(128 - glide) * (128 - glide);
        int64_t r = (s / 15 + 6) * 161;
        if (glide < 32 && mag < 43)
            r = r * (41 - glide) / 10;
        v.dwGlidePeriod = 1;
        v.dwGlideCounter = 0;
        const int64_t z = int64_t(mag / 2 + 1) * e->dwSampleRate * (r / 6) / 44100;
        int64_t m;
        // Targets below the voice's own pitch take a negative step. Up to 17 semitones it is
        // enlarged by half, from 23 it is cut to 3/4 and from 30 to 9/16.
        if (o < kRateFactorOne) {
            m = -z / 4;
            if (mag <= 17)
                m = m + m / 2;
            else if (mag >= 23 && mag <= 29)
                m = m / 2 + m / 4;
            else if (mag >= 30)
                m = m * 9 / 16;
        } else if (d == b) {
            m = z / 3;
            if (mag <= 17)
                m = m + m / 2;
            if (mag > 22)
                m = m / 2 + m / 4;
            if (mag > 29) {
                m = m / 2;
                m = m + m / 2;
            }
            // Back to the voice's own key: from above the step goes down, or the
            // glide would end at once instead of gliding.
            if (v.dwRateFactor > o)
                m = -m;
        } else {
            m = z / 2;
            if (mag > 22)
                m = m + m / 2;
        }
        // Velocity 84 leaves the step unchanged whatever the speed parameter; with a speed of 64,
        // velocity 127 multiplies it by 257/192.
        v.lGlideStep = int32_t(m * (int64_t(vel & 0x7F) * speed / 42 + 64) / (2 * speed + 64));
        v.dwExpressionFlags |= kExprGlide;
    });
}

void SetUpExpression(CMidiProcessor* p, int32_t voice, uint8_t key, const uint8_t* x)
{
    using namespace ExpressionParams;
    tLumoraEngine* e = p->pEngine;
    if (!e->pVoiceTable)
        return;
    const int32_t index = Clamp(int64_t(int32_t(Word(x, kKeyOffset))) + key - 21, 0, kEntryCount - 1);
    // Word 0 of an entry is the glide offset read by StartGlide, words 1 to 4 hold instance A's
    // sets and words 5 to 7 instance B's.
    const uint8_t* entry = x + kEntries + uint32_t(index) * kEntryBytes;
    const uint32_t instances = Word(x, kInstances) & 0x7F;
    ForNoteVoices(e, voice, [&](tVoiceRecord& v) {
        uint32_t& f = v.dwExpressionFlags;
        f = (Word(x, kGlideShape) & 0x7F) == 0 ? f | kExprCurvedGlide : f & ~kExprCurvedGlide;
        // The glide shape is set before this exit because it applies even without a filter.
        if (!(instances & 3)) {
            f &= ~(kExprFilterA | kExprFilterB);
            return;
        }
        f = (Word(x, kControllerMode) & 0x7F) == 1 ? f | kExprControllerMode : f & ~kExprControllerMode;
        if (instances & 1) {
            f |= kExprFilterA;
            v.fBpHigh = Breakpoint(Word(x, kUpperBreak), true);
            v.fBpLow = Breakpoint(Word(x, kLowerBreak), false);
            const uint32_t sensitivity = Word(x, kSensitivityA) & 0x7F;
            // Sensitivity 0 always gives a full blend; 127 makes it (velocity + 1) / 128. At 126,
            // velocity 31 gives 0.5.
            const float blend =
                float(std::min<uint32_t>(128, (128 - sensitivity) * (uint32_t(uint8_t(v.wVelocity)) + 1))) /
                128.0f;
            // A blend of 0 leaves the neutral set, 1 the entry's own values. Instance A fills
            // slots 0 to 15, B the 12 after them.
            for (uint32_t s = 0; s < 4; ++s)
                for (uint32_t lane = 0; lane < 4; ++lane)
                    v.fExpression[4 * s + lane] =
                        kNeutral[lane] +
                        (Lane(ReadU32(entry, 4 * (1 + s)), lane, true) - kNeutral[lane]) * blend;
        }
        if (instances & 2) {
            f |= kExprFilterB;
            const uint32_t controller = Word(x, kControllerB) & 0x7F;
            const uint32_t pressure = Word(x, kPressureOffset) & 0x7F;
            v.dwDefController = controller;
            v.dwDefPressureOffset = pressure;
            const int32_t value = int32_t(SourceValue(e, v, controller, pressure));
            const int32_t vel = uint8_t(v.wVelocity) & 0x7F;
            int32_t a;
            // Both source bits are cleared first so that at most one is set; with neither, the
            // controller alone drives the filter.
            f &= ~(kExprSourceVelocity | kExprSourceBoth);
            switch (Word(x, kSourceB) & 3) {
            case 1:
                a = vel;
                f |= kExprSourceVelocity;
                break;
            case 2:
                // The controller shifts velocity by half its distance from 64: velocity 100 with
                // value 24 gives 80.
                a = Clamp(vel + (value - 64) / 2, 0, 127);
                f |= kExprSourceBoth;
                break;
            default:
                a = value;
                break;
            }
            int32_t target = a * 128;
            if (Word(x, kFollowEg2) & 0x7F) {
                f |= kExprUsesEg2;
                target = Clamp(int64_t(target) + EnvelopeTerm(v), 0, 16383);
            } else {
                f &= ~kExprUsesEg2;
            }
            // Setting all three alike starts the filter at its target instead of moving from a
            // value left by an earlier note.
            v.dwDefGlideTarget = v.dwDefGlideNow = v.dwDefGlideLast = uint32_t(target);
            for (uint32_t s = 0; s < 3; ++s)
                for (uint32_t lane = 0; lane < 4; ++lane)
                    v.fExpression[16 + 4 * s + lane] = Lane(ReadU32(entry, 4 * (5 + s)), lane, false);
        } else {
            f &= ~kExprFilterB;
        }
    });
}

void UpdateVoiceExpression(tLumoraEngine* e, tVoiceRecord* v)
{
    uint32_t& f = v->dwExpressionFlags;
    if (++v->dwGlideCounter >= v->dwGlidePeriod) {
        v->dwGlideCounter = 0;
        if (f & kExprGlide) {
            int64_t g = v->lGlideStep;
            const int64_t now = v->dwRateFactor, target = v->dwGlideTarget;
            if (f & kExprCurvedGlide) {
                const int64_t remaining = target > now ? target - now : now - target;
                // Progress is measured against the target's distance from unity, not from the
                // glide's start. The minimum of 1 prevents a division by zero when the target is
                // unity, and pos is capped because the remaining distance can exceed it.
                const int64_t whole = std::max<int64_t>(1, target > kRateFactorOne ? target - kRateFactorOne
                                                                                   : kRateFactorOne - target);
                const int64_t pos = std::min<int64_t>(127, 127 * remaining / whole);
                g = g * GlideCurve(uint32_t(127 - pos)) / 16384;
                // A step scaled down to zero would never arrive, so it keeps a size of 1 in its
                // original direction.
                if (g == 0)
                    g = v->lGlideStep < 0 ? -1 : 1;
            }
            const int64_t next = now + g;
            // The step's sign decides which side counts as arrival, and the factor lands exactly
            // on the target rather than overshooting.
            if ((g >= 0 && next >= target) || (g < 0 && next <= target)) {
                v->dwRateFactor = uint32_t(target);
                f &= ~kExprGlide;
            } else {
                v->dwRateFactor = uint32_t(std::max<int64_t>(next, 1));
            }
        }
    }
    // The flag outlives the last step by one call, which then clears it.
    if (v->dwLevelRampDone < v->dwLevelRampBlocks) {
        f |= kExprLevelRamp;
        ++v->dwLevelRampDone;
        v->lEg1Level -= v->lLevelRampStep;
    } else {
        f &= ~kExprLevelRamp;
    }
    // Recomputed from live controller, velocity and envelope values, so a velocity changed by
    // StartGlide also moves the filter. The rules must match those in SetUpExpression, or the
    // target would jump on the first block.
    if (f & kExprFilterB) {
        const int32_t value = int32_t(SourceValue(e, *v, v->dwDefController, v->dwDefPressureOffset));
        const int32_t vel = uint8_t(v->wVelocity) & 0x7F;
        int32_t a = value;
        if (f & kExprSourceBoth)
            a = Clamp(vel + (value - 64) / 2, 0, 127);
        if (f & kExprSourceVelocity)
            a = vel;
        int32_t target = a * 128;
        if (f & kExprUsesEg2)
            target = Clamp(int64_t(target) + EnvelopeTerm(*v), 0, 16383);
        v->dwDefGlideTarget = uint32_t(target);
    }
}
