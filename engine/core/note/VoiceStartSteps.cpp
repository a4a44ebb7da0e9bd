// The voice start's tables and steps.
#include "engine/core/note/VoiceStartSteps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/midi/MidiProcessor.h"

namespace {

// Velocity curves, given at velocities 0, 16, ..., 112 and 127 and filled in between
// by straight lines.
const uint8_t kCurvePoints[16][9] = {
    {4, 5, 7, 13, 26, 45, 66, 104, 127},       {4, 5, 7, 11, 27, 43, 62, 94, 127},
    {4, 5, 7, 11, 34, 66, 95, 127, 127},       {24, 40, 56, 64, 72, 80, 127, 127, 127},
    {15, 25, 39, 54, 70, 80, 119, 127, 127},   {0, 16, 32, 48, 64, 80, 96, 112, 127},
    {20, 33, 47, 60, 74, 87, 101, 114, 127},   {45, 55, 66, 76, 86, 97, 107, 117, 127},
    {75, 82, 88, 95, 101, 108, 114, 121, 127}, {127, 127, 127, 127, 127, 127, 127, 127, 127},
    {0, 4, 12, 23, 35, 54, 77, 100, 127},      {0, 4, 11, 22, 37, 56, 78, 100, 127},
    {2, 4, 6, 7, 9, 11, 22, 116, 127},         {2, 4, 7, 12, 17, 25, 37, 89, 127},
    {1, 1, 1, 4, 19, 78, 127, 127, 127},       {32, 34, 37, 42, 47, 55, 67, 112, 127},
};
// Maps a level curve index to a row of kCurvePoints. The order is not straight: indices 3 and 4
// cross over, 14 goes back to row 0, and 15 and 16 reach rows 14 and 15.
const uint8_t kLevelIndex[17] = {0, 1, 2, 4, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 14, 15};
const uint8_t kTimeIndex[15] = {3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 3};

// Attenuation-controller curve, tenths of a dB.
const uint16_t kAttenuationCurve[128] = {
    960, 300, 278, 266, 256, 246, 236, 226, 216, 206, 197, 188, 180, 173, 166, 159, 153, 148, 142,
    137, 132, 128, 123, 119, 115, 111, 108, 104, 101, 97,  94,  91,  88,  85,  83,  80,  77,  75,
    73,  70,  68,  66,  64,  62,  60,  58,  56,  54,  52,  50,  49,  47,  46,  45,  44,  43,  42,
    41,  40,  39,  38,  37,  36,  36,  35,  34,  33,  33,  32,  31,  31,  30,  29,  29,  28,  28,
    27,  26,  26,  25,  25,  24,  24,  24,  23,  23,  22,  22,  22,  21,  21,  20,  20,  19,  19,
    19,  18,  18,  17,  17,  16,  16,  15,  14,  14,  13,  13,  12,  12,  11,  11,  10,  9,   9,
    8,   8,   7,   6,   6,   5,   5,   4,   3,   2,   1,   0,   0,   0};

// Damping, known at its low and high ends and filled in between by a straight line.
const uint16_t kDampingLow[16] = {883,  972,  1074, 1181, 1288, 1389, 1480, 1565,
                                  1648, 1738, 1838, 1947, 2063, 2183, 2306, 2425};
// These are the entries for 120..127; the constructor of tStartTables places them there, after the
// line that climbs from the last low entry.
const uint16_t kDampingHigh[8] = {10042, 10137, 10217, 10284, 10308, 10319, 10327, 10333};

// Tables computed once by the constructor, so that a voice start costs lookups rather than calls
// of pow. g_start is filled during static initialization, so a static object in another
// translation unit must not use VoiceMath from its own constructor.
struct tStartTables
{
    // Values run from 4096 at -1200 through 8192 at 0 to 16384 at 1200, so each fits 16 bits;
    // larger intervals are reached by shifting in Cents2Ratio.
    uint16_t Cents[2401]; // 8192 x 2^(i / 1200), i = -1200..1200
    uint8_t Curve[16][128];
    uint16_t Damping[128];
    uint16_t Track[128]; // 8 x 2^(i / 12), at most 65535

    tStartTables()
    {
        for (int i = -1200; i <= 1200; ++i)
            Cents[i + 1200] = uint16_t(std::lround(8192.0 * std::pow(2.0, i / 1200.0)));
        const int at[9] = {0, 16, 32, 48, 64, 80, 96, 112, 127};
        // Each segment includes both its ends, so an inner point is written twice with the same
        // value. Division truncates: curve 0 at velocity 100 lies between 66 (at 96) and 104 (at
        // 112), giving 66 + 38 * 4 / 16 = 75.
        for (int c = 0; c < 16; ++c)
            for (int p = 0; p < 8; ++p)
                for (int v = at[p]; v <= at[p + 1]; ++v)
                    Curve[c][v] = uint8_t(kCurvePoints[c][p] + (kCurvePoints[c][p + 1] - kCurvePoints[c][p]) *
                                                                   (v - at[p]) / (at[p + 1] - at[p]));
        for (int i = 0; i < 16; ++i)
            Damping[i] = kDampingLow[i];
        for (int i = 0; i < 8; ++i)
            Damping[120 + i] = kDampingHigh[i];
        // The line starts from entry 15 (2425) and aims at entry 120 (10042), so 16 gets 2497 and
        // 119 gets 9969, and neither end shows a jump. The literals repeat the last low and the
        // first high table value and must change with them.
        for (int i = 16; i < 120; ++i)
            Damping[i] = uint16_t(2425 + (10042 - 2425) * (i - 15) / (120 - 15));
        for (int i = 0; i < 128; ++i)
            Track[i] = uint16_t(std::min(65535.0, std::round(8.0 * std::pow(2.0, i / 12.0))));
    }
};
const tStartTables g_start;

uint16_t Sat16(int64_t x)
{
    return x > 0xFFFF ? 0xFFFF : x < 0 ? 0 : uint16_t(x);
}

// For a packed wave the stored length is already a sample count; otherwise it is divided by the
// sample size, 3 bytes for 24 bits or 2. One nonzero bPacked byte out of the four is enough to
// count as packed.
uint32_t SamplesOf(const tWaveRecord& w)
{
    const bool packed = (w.bPacked[0] | w.bPacked[1] | w.bPacked[2] | w.bPacked[3]) != 0;
    if (packed)
        return w.dwLengthPerChannel;
    return w.dwLengthPerChannel / ((w.wFlags & kWave24Bit) ? 3 : 2);
}

} // namespace

// ---------------------------------------------------------------------------------

uint32_t VoiceMath::Cents2Ratio(int32_t x)
{
    uint32_t r;
    if (x > 1200) {
        // Rounds up to the number of octaves to take off so that the rest lands in the table's
        // range. For x = 3000, n is 2 and i is 600, so the result is 11585 << 2 = 46340.
        int32_t n = (x - 1200 + 1199) / 1200;
        if (n > 16)
            n = 16;
        int32_t i = x - 1200 * n;
        // Matters only once n has been held at 16: the rest may still be above the table, and the
        // result then stays at 16384 << 16 = 2^30, which fits 32 bits.
        if (i > 1200)
            i = 1200;
        r = uint32_t(g_start.Cents[i + 1200]) << n;
    } else if (x < -1200) {
        // The mirror case, shifting right: x = -3000 gives n = 2 and i = -600, so 5793 >> 2 =
        // 1448. The shift drops low bits, so precision falls as the interval grows.
        int32_t n = (-x - 1200 + 1199) / 1200;
        if (n > 16)
            n = 16;
        int32_t i = x + 1200 * n;
        if (i < -1200)
            i = -1200;
        r = uint32_t(g_start.Cents[i + 1200]) >> n;
    } else {
        r = g_start.Cents[x + 1200];
    }
    // Below -15600 cents the right shift leaves 0. Callers may divide by the ratio, as StageRate
    // does, so 1 is the floor.
    return r ? r : 1;
}

// The signed shift keeps negative cents negative. A time of 0 cents gives 0x4000000 / (8192 * 8) =
// 1024, and 1200 cents, twice the time, gives 512.
uint32_t VoiceMath::StageRate(uint32_t time)
{
    // The ratio reaches 2^30 for the longest times; times 8 it needs 64 bits (in 32 it
    // wraps to 0). A time too long for one step a second gives a rate of 0.
    return uint32_t(0x4000000ull / (uint64_t(Cents2Ratio(int32_t(time) >> 16)) * 8));
}

// An index past the table falls back to entry 0, and the velocity is masked to 7 bits, so no
// argument can read outside the tables. TimeCurve does the same, but its entry 0 leads to curve 3.
uint8_t VoiceMath::LevelCurve(uint32_t index, uint32_t velocity)
{
    return g_start.Curve[kLevelIndex[index < 17 ? index : 0]][velocity & 0x7F];
}
uint8_t VoiceMath::TimeCurve(uint32_t index, uint32_t velocity)
{
    return g_start.Curve[kTimeIndex[index < 15 ? index : 0]][velocity & 0x7F];
}
uint16_t VoiceMath::AttenuationCurve(uint32_t d)
{
    return kAttenuationCurve[d & 0x7F];
}
uint16_t VoiceMath::Damping(uint32_t i)
{
    return g_start.Damping[i & 0x7F];
}
// Full gain up to a resonance of 50, then 522 less for each step: 51 gives 65013 and 127 gives
// 25341.
uint16_t VoiceMath::ResonanceGain(uint32_t r)
{
    r &= 0x7F;
    return r <= 50 ? 65535 : uint16_t(65535 - 522 * (r - 50));
}
uint32_t VoiceMath::CutoffTrack(uint32_t i)
{
    return g_start.Track[i & 0x7F];
}

uint32_t VoiceMath::DepthShift(int32_t d)
{
    // Zero has to leave here, because __builtin_clz is undefined for 0.
    if (d == 0)
        return 16;
    uint32_t a = uint32_t(d < 0 ? -d : d);
    int log = 31 - __builtin_clz(a);
    // Each doubling of the depth takes one off the shift: a depth of 100 has log 6 and gives 5,
    // while 2048 and above would reach 0 or less and are held at 1.
    int s = 11 - log;
    return uint32_t(s < 1 ? 1 : s > 16 ? 16 : s);
}

int32_t VoiceMath::LfoDepth(uint32_t mode, int32_t internal, int32_t control, uint32_t source)
{
    // Dividing by 128 means that a source of 127 stays just under the full depth: 1200 * 127 / 128
    // = 1190. Modes other than 0, 3 and 4 use this controller part alone.
    int32_t d = mode == 0 ? internal : control * int32_t(source) / 128;
    if (mode == 3 || mode == 4)
        d += internal;
    return d;
}

// ---------------------------------------------------------------------------------

VoiceStart::tVelocityScales VoiceStart::VelocityScales(const CDimRegionParams& p, uint32_t velocity)
{
    uint32_t m = VoiceMath::LevelCurve(p.VelocityCurve(), velocity);
    const uint32_t scaling = p.VelocityScaling();
    if (scaling) {
        uint32_t divisor = 20;
        // Below 20, the divisor slides from 20 at level 64 down to the scaling itself at 127, so
        // the loudest level is kept. With scaling 10, level 64 becomes 32, level 95 becomes 950 /
        // 16 = 59 and level 127 stays 127.
        if (m >= 64 && scaling < 20)
            divisor = 20 - (20 - scaling) * (m - 64) / 63;
        // A scaling above 20 raises the level, so it needs the cap: scaling 40 turns 50 into 100
        // and 80 into 127. A scaling of 0 leaves the curve's level as it is.
        m = m * scaling / divisor;
        if (m > 127)
            m = 127;
    }
    return {m, VoiceMath::TimeCurve(p.ReleaseCurve(), velocity)};
}

uint16_t VoiceStart::LfoRate(int32_t frequency)
{
    // kParamNone is tested on the whole word before the cents are taken from its upper half. A
    // frequency of 0 cents gives 8192 / 86 = 95.
    return frequency == kParamNone ? uint16_t(0) : uint16_t(VoiceMath::Cents2Ratio(frequency >> 16) / 86);
}

uint16_t VoiceStart::NoteResonance(const CDimRegionParams& p, const tNoteChannel& c)
{
    uint8_t resonance = p.Resonance();
    if (p.CutoffControlled())
        resonance &= 0x7F;
    if (p.ResonanceByController() && c.pRows) {
        const tChannelRows* rows = c.pRows;
        const uint32_t ch = c.dwChannel;
        const uint32_t sel = p.ResonanceController();
        const uint8_t value = sel == 0   ? rows->bGeneral1[2][ch]
                              : sel == 1 ? rows->bGeneral1[3][ch]
                              : sel == 2 ? rows->bGeneral5[0][ch]
                                         : rows->bGeneral5[1][ch];
        // The controller value is held to 7 bits so it cannot spill into bit 7, which keeps the
        // state set above.
        resonance = uint8_t((resonance & 0x80) | (value > 127 ? 127 : value));
    }
    return uint16_t(resonance | p.ResonanceHigh() << 8);
}

int32_t VoiceStart::AttenuationControl(int32_t a, const CDimRegionParams& p, uint32_t crossfade,
                                       uint32_t velocity, const tNoteChannel& c)
{
    const uint32_t controller = p.AttenuationController();
    if (controller == 0)
        return a;
    uint32_t value;
    if (controller == 0xFF) {
        // The velocity is used as it is; the region's threshold applies only to channel rows.
        value = velocity & 0x7F;
    } else {
        // Bits 1 to 5 of the controller number choose the row; a row above 24 reads as 0 and is
        // then raised to the threshold.
        value = c.Row((controller & 0x3E) / 2);
        if (value < p.AttenuationThreshold())
            value = p.AttenuationThreshold();
    }
    const uint32_t points = crossfade;
    const int32_t inStart = int32_t(points & 0x7F), inEnd = int32_t((points >> 8) & 0x7F);
    const int32_t outStart = int32_t((points >> 16) & 0x7F), outEnd = int32_t((points >> 24) & 0x7F);
    int32_t d = int32_t(value);
    // With no points the value passes straight through. The ramps divide only when their end lies
    // above their start, so equal points cannot divide by zero. With fade-in points 20 and 60, a
    // value of 30 gives 127 * 10 / 40 = 31.
    if (points) {
        const int32_t x = int32_t(value);
        if (x < inStart)
            d = 0;
        else if (x < inEnd)
            d = 127 * (x - inStart) / (inEnd - inStart);
        else if (x <= outStart)
            d = 127;
        else if (x < outEnd)
            d = 127 - 127 * (x - outStart) / (outEnd - outStart);
        else
            d = (x == outEnd && outStart == outEnd) ? 127 : 0;
    }
    if (p.AttenuationInverted())
        d = 127 - d;
    // The sum is kept in tenths of a dB times 65536. A d of 64 reads 35 from the curve and so adds
    // 3.5 dB; a d of 0 adds 96 dB.
    return a + int32_t(VoiceMath::AttenuationCurve(uint32_t(d))) * 65536;
}

int32_t VoiceStart::RateInfluence(uint16_t word, uint32_t velocity, const tNoteChannel& c, int32_t r,
                                  int32_t stage)
{
    if (!(word & 1))
        return r;
    // Word layout as read here: bit 0 enables, bits 1 to 7 choose the row (127 is the velocity),
    // bit 8 inverts, and three 2-bit strengths follow for the attack, the other stages and stage
    // 2.
    const uint32_t row = (word >> 1) & 0x7F;
    int64_t e;
    if (row == 127)
        e = velocity & 0x7F;
    else if (row <= 24)
        e = c.Row(row);
    else
        return r; // rows past the channel-state table name no controller
    if (word & 0x100)
        e = 127 - e;
    const bool attack = (uint32_t(stage) & 0x1000000) != 0;
    // The attack flag is tested first, so stage 2 has its own strength only when bit 24 is clear.
    const uint32_t i = attack ? (word >> 9) & 3 : stage == 2 ? (word >> 13) & 3 : (word >> 11) & 3;
    if (i == 0)
        e = 0;
    else if (i == 1)
        e *= attack ? 4 : 2;
    else
        e *= attack ? 16 : 4;
    // A larger value slows the stage. Outside the attack, velocity 64 at strength 1 gives e = 128
    // and a divisor of 256, which halves the rate; strength 0 leaves 128 and the rate unchanged.
    // Strength 3 uses the factor of strength 2 and then doubles e.
    const int64_t divisor = i == 3 ? 2 * e + 128 : e + 128;
    return int32_t((int64_t(r) << 7) / divisor);
}

int64_t VoiceStart::RegionAttenuation(int16_t instrumentAttenuation, int32_t regionGain)
{
    int64_t a = int64_t(instrumentAttenuation) * 0xA0000;
    // An instrument attenuation of 0 is treated like a negative one: a negative region gain is
    // then dropped, not added. A positive attenuation takes the gain whatever its sign.
    if (a > 0 || regionGain >= 0)
        a += regionGain;
    return a;
}

uint16_t VoiceStart::VolumeGain(const tNoteChannel& c, int64_t attenuation, uint16_t masterAttenuation)
{
    uint32_t g = 0;
    if (c.pRows) {
        const uint32_t ch = c.dwChannel;
        // Adding 1 to the expression lets full expression pass the volume unchanged: 128 * 127 >>
        // 7 = 127. Expression 63 halves it, so volume 100 becomes 50.
        int32_t level = int32_t((uint32_t(c.pRows->wExpression[ch]) + 1) * c.pRows->wVolume[ch] >> 7);
        level = level < 0 ? 0 : level > 127 ? 127 : level;
        g = CMidiProcessor::VolumeCurve(uint32_t(level));
    }
    // One step of s is 8 tenths of a dB. The curve's 960 alone gives 120, which is silent, and the
    // limit keeps the table index within 0..118. A negative s skips the table, so a negative
    // attenuation never makes the voice louder.
    const int64_t s = attenuation >> 19;
    if (s >= 119)
        g = 0;
    else if (s >= 0)
        g = (g * CMidiProcessor::AttenuationGain(uint32_t(s))) >> 14;
    return uint16_t((g * CMidiProcessor::HeadroomGain(masterAttenuation)) >> 15);
}

VoiceStart::tVoiceEnd VoiceStart::VoiceEnd(const tWaveRecord* wave, const tParamBlock* params,
                                           uint16_t voiceFlags, uint32_t voiceFlags2, int32_t endOffset)
{
    tVoiceEnd end;
    const bool wide = (voiceFlags2 & kVf2Float) != 0;
    if (voiceFlags2 & kVf2OneShot) {
        // The head keeps silence after the sample, so the voice plays the sample to its
        // last sample; the render ends it earlier only where a fast block would read past
        // that silence.
        const int64_t last = wave ? int64_t(SamplesOf(*wave)) * (wide ? 4 : 2) : endOffset;
        end.lEndOffset = int32_t(last > 0 ? last : 0);
    } else {
        end.lEndOffset = 0x7FFFFFFF;
    }
    end.lLoopLength = 0;
    // With this flag the first loop replaces either end chosen above, and params must not be null.
    // A loop at 1000 of length 500 with 2-byte samples ends at 3000 and is 1000 bytes long.
    if ((voiceFlags & kVfNoRing) && params->dwLoopCount && params->pLoopsK) {
        const tLoopRecord& loop = params->pLoopsK[0];
        const uint32_t scale = wide ? 4 : 2;
        end.lEndOffset = int32_t((uint64_t(loop.dwStart) + loop.dwLength) * scale);
        end.lLoopLength = int32_t(uint64_t(loop.dwLength) * scale);
    }
    return end;
}

uint16_t VoiceStart::BasePitchRate(const CDimRegionParams& p, const tParamBlock* params,
                                   int16_t instrumentFine, uint32_t key, uint32_t engineRate)
{
    uint64_t ratio = VoiceMath::Cents2Ratio(int32_t(instrumentFine) + params->sFineTune);
    if (p.KeyTracking()) {
        // Key tracking covers 72 semitones below the unity note to 36 above it; a key outside that
        // span leaves the ratio at the fine tune alone.
        const int32_t i = int32_t(key) - int32_t(params->wUnityNote) + 72;
        if (i >= 0 && i <= 108)
            ratio = ratio * CMidiProcessor::Semitone(uint32_t(i)) >> 13;
    }
    // Ratios past 16 times the sample's speed would wrap: they saturate.
    if (ratio > 0x1FFFF)
        ratio = 0x1FFFF;
    const uint32_t sampleRate = params->dwSampleRate ? params->dwSampleRate : 44100;
    // The product needs 64 bits, as 0x1FFFF * 44100 already passes 32. At unison a 44100 Hz sample
    // on a 48000 Hz engine gives 8192 * 44100 / 48000 = 7526.
    const uint64_t base = ratio * sampleRate / (engineRate ? engineRate : 22050);
    return Sat16(int64_t(base > 0xFFFF ? 0xFFFF : base));
}

uint16_t VoiceStart::RenderCode(bool channelPair, uint32_t number, const tNoteChannel& c)
{
    uint16_t code = kRenderCodePanned;
    // In a channel pair only records 0 and 1 are sides; higher numbers are panned like the records
    // of a single voice.
    if (channelPair)
        code = number == 0 ? kRenderCodeLeft : number == 1 ? kRenderCodeRight : kRenderCodePanned;
    if (c.pRows && c.pRows->bRenderGate[c.dwChannel] < 15)
        code += kRenderCodeSilent;
    return code;
}

uint32_t VoiceStart::PanPosition(uint32_t channelPan, uint32_t regionPan)
{
    int32_t p = int32_t(channelPan);
    const int32_t q = int32_t(regionPan);
    // The region values 127 and 63 are tested before the ranges they belong to, because they
    // double the channel pan instead of shifting it: under 127 a pan of 100 becomes 73, and under
    // 63 a pan of 32 becomes 64. Region pans 0 and 64 leave the channel pan alone.
    if (q == 127)
        p = std::max(0, std::min(127, 2 * p - 127));
    else if (q == 63)
        p = std::min(127, 2 * p);
    else if (q < 64)
        p = std::min(127, p + q);
    else
        p = p - q + 64 >= 0 ? p - q + 64 : 0;
    return uint32_t(p);
}

uint16_t VoiceStart::StartGain(uint16_t volumeGain, bool channelPair, uint32_t number, uint16_t panLeft,
                               uint16_t panRight)
{
    uint32_t gain = int16_t(volumeGain) < 0 ? 0x7FFF : volumeGain;
    if (channelPair) {
        // Even records take the left gain and odd ones the right. A pan gain of 16384 is unity,
        // and larger ones can pass 0x7FFF, hence the second cap. Without a pair the pan gains are
        // not applied here.
        gain = (gain * ((number & 1) ? panRight : panLeft)) >> 14;
        if (gain > 0x7FFF)
            gain = 0x7FFF;
    }
    return uint16_t(gain);
}

VoiceStart::tCutoffControl VoiceStart::CutoffControl(const CDimRegionParams& p, const tNoteChannel& c,
                                                     uint32_t pressure)
{
    const uint32_t controller = p.CutoffController();
    int row = -1;
    switch (controller) {
    case 1:
        row = 1;
        break;
    case 2:
        row = 2;
        break;
    case 4:
        row = 3;
        break;
    case 12:
        row = 6;
        break;
    case 13:
        row = 7;
        break;
    case 64:
        row = 0;
        break;
    case 67:
        row = 4;
        break;
    case 82:
        row = 16;
        break;
    case 83:
        row = 17;
        break;
    default:
        break;
    }
    tCutoffControl control;
    // A controller without a row stores kVf2CutoffController itself instead of a shifted number,
    // and its value then comes from the channel pressure.
    control.dwFlags = row >= 0 ? (controller << kVf2CutoffControllerShift) : uint32_t(kVf2CutoffController);
    uint32_t value = row >= 0 ? c.Row(uint32_t(row)) : pressure;
    if (p.CutoffInverted())
        value = 127 - value;
    // The minimum comes after the inversion, so it limits the final value: an inverted 127 becomes
    // 0 and is then raised to a minimum of 30.
    if (value < p.CutoffMinimum())
        value = p.CutoffMinimum();
    control.dwValue = value;
    return control;
}

uint32_t VoiceStart::Eg2Level(const CDimRegionParams& p, uint32_t velocity)
{
    uint32_t m2 = VoiceMath::LevelCurve(p.Eg2VelocityCurve(), velocity);
    if (!p.CutoffControlled()) {
        // A minimum of 20 is neutral here: 40 doubles the level up to the cap of 127, and 0
        // silences it.
        m2 = m2 * p.CutoffMinimum() / 20;
        if (m2 > 127)
            m2 = 127;
    }
    return m2;
}
