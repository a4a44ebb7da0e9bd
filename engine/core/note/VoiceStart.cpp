// Voice start: everything the render pass and the kernels need from a new note, the
// channel state and the dimension-region parameters.
#include "engine/core/note/NoteHandler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/voice/SharedVoiceWords.h"
#include "engine/core/stream/StreamAccess.h"
#include "engine/core/voice/VoiceRegionView.h"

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
// Maps a region's level curve number to a row of the curve table. Numbers 3 and 4 change places,
// and 14 shares row 0 with number 0; LevelCurve also sends numbers past the end to entry 0.
const uint8_t kLevelIndex[17] = {0, 1, 2, 4, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 14, 15};
// Maps a region's time curve number to a curve row. Numbers 0, 3 and 14 share row 3, and so does
// any number past the end, because TimeCurve falls back to entry 0.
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
const uint16_t kDampingHigh[8] = {10042, 10137, 10217, 10284, 10308, 10319, 10327, 10333};

// The tables are filled while static objects are constructed. The order of that between source
// files is not fixed, so VoiceMath must not be called from a static initializer in another file.
struct tStartTables
{
    uint16_t Cents[2401]; // 8192 x 2^(i / 1200), i = -1200..1200
    uint8_t Curve[16][128];
    uint16_t Damping[128];
    uint16_t Track[128]; // 8 x 2^(i / 12), at most 65535

    tStartTables()
    {
        // 8192 stands for a ratio of 1. One octave each way gives 4096 to 16384, which fits 16
        // bits; Cents2Ratio reaches further by shifting.
        for (int i = -1200; i <= 1200; ++i)
            Cents[i + 1200] = uint16_t(std::lround(8192.0 * std::pow(2.0, i / 1200.0)));
        // Neighbouring segments share their end point, and the last one is 15 wide instead of 16,
        // hence the division by the real distance. Curve 10 at velocity 24 lies between 4 (at 16)
        // and 12 (at 32): 4 + 8 * 8 / 16 = 8.
        const int at[9] = {0, 16, 32, 48, 64, 80, 96, 112, 127};
        for (int c = 0; c < 16; ++c)
            for (int p = 0; p < 8; ++p)
                for (int v = at[p]; v <= at[p + 1]; ++v)
                    Curve[c][v] = uint8_t(kCurvePoints[c][p] + (kCurvePoints[c][p + 1] - kCurvePoints[c][p]) *
                                                                   (v - at[p]) / (at[p + 1] - at[p]));
        for (int i = 0; i < 16; ++i)
            Damping[i] = kDampingLow[i];
        for (int i = 0; i < 8; ++i)
            Damping[120 + i] = kDampingHigh[i];
        // The line runs from entry 15 (2425) to entry 120 (10042), so those two numbers must stay
        // equal to the last low value and the first high value. Entry 50 gives 2425 + 7617 * 35 /
        // 105 = 4964.
        for (int i = 16; i < 120; ++i)
            Damping[i] = uint16_t(2425 + (10042 - 2425) * (i - 15) / (120 - 15));
        for (int i = 0; i < 128; ++i)
            Track[i] = uint16_t(std::min(65535.0, std::round(8.0 * std::pow(2.0, i / 12.0))));
    }
};
const tStartTables g_start;

// Marks a time that is not set. It is a reserved value and not a very short time, so code that
// handles times has to test for it before doing arithmetic.
constexpr int32_t kNone = int32_t(0x80000000u);
// A reserved value too, but honoured only for the second decay, where it gives a rate of 0 and the
// level holds.
constexpr int32_t kInfinite = 0x7FFFFFFF;

uint16_t Sat16(int64_t x)
{
    return x > 0xFFFF ? 0xFFFF : x < 0 ? 0 : uint16_t(x);
}

// Depth shift of an LFO or pitch envelope depth: 16 for none, else 11 - log2 |d|.
uint32_t DepthShift(int32_t d)
{
    // Zero has to leave first: __builtin_clz is undefined for it.
    if (d == 0)
        return 16;
    uint32_t a = uint32_t(d < 0 ? -d : d);
    int log = 31 - __builtin_clz(a);
    // A deeper modulation gets a smaller shift. A depth of 1200 has log 10 and gives 1; a depth of
    // 12 has log 3 and gives 8. Depths of 1024 and more all end at 1.
    int s = 11 - log;
    return uint32_t(s < 1 ? 1 : s > 16 ? 16 : s);
}

// LFO depth of a controller mode: 0 the internal depth alone; 1, 2 the controller depth
// scaled by its source; 3, 4 both.
int32_t LfoDepth(uint32_t mode, int32_t internal, int32_t control, uint32_t source)
{
    // A source of 127 falls just short of the full depth: a control depth of 100 gives 100 * 127 /
    // 128 = 99. Modes above 4 behave like 1 and 2, without the internal depth.
    int32_t d = mode == 0 ? internal : control * int32_t(source) / 128;
    if (mode == 3 || mode == 4)
        d += internal;
    return d;
}

uint32_t SamplesOf(const tWaveRecord& w)
{
    // For packed waves the length is taken as a sample count as it stands. Otherwise it is in
    // bytes and is divided by the sample size, 3 or 2.
    const bool packed = (w.bPacked[0] | w.bPacked[1] | w.bPacked[2] | w.bPacked[3]) != 0;
    if (packed)
        return w.dwLengthPerChannel;
    return w.dwLengthPerChannel / ((w.wFlags & kWave24Bit) ? 3 : 2);
}

} // namespace

// ---------------------------------------------------------------------------------

uint32_t VoiceMath::Cents2Ratio(int32_t x)
{
    // The result has 8192 for a ratio of 1. The table covers one octave each way; beyond it, whole
    // octaves are taken off x and put back as a shift. For 1900 cents n is 1 and i is 700, so the
    // entry 12274 doubles to 24548. At most 16 octaves are taken off and the rest is clamped,
    // which limits the result to 2^30.
    uint32_t r;
    if (x > 1200) {
        int32_t n = (x - 1200 + 1199) / 1200;
        if (n > 16)
            n = 16;
        int32_t i = x - 1200 * n;
        if (i > 1200)
            i = 1200;
        r = uint32_t(g_start.Cents[i + 1200]) << n;
    } else if (x < -1200) {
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
    // Long right shifts reach 0, for example 4096 >> 13. StageRate divides by this result, so it
    // is kept at 1 or more.
    return r ? r : 1;
}

// The time is in cents with 16 fractional bits, which are dropped. Time 0 has the ratio 8192 and
// gives a rate of 1024; 1200 cents, twice as long, gives 512.
uint32_t VoiceMath::StageRate(uint32_t time)
{
    // The ratio reaches 2^30 for the longest times; times 8 it needs 64 bits (in 32 it
    // wraps to 0). A time too long for one step a second gives a rate of 0.
    return uint32_t(0x4000000ull / (uint64_t(Cents2Ratio(int32_t(time) >> 16)) * 8));
}

// Changes the image in place, so it is meant for a region's own writable parameter bytes. Each
// word is copied out and back with memcpy because the image is a plain byte array.
void VoiceMath::BoundImageTimes(uint8_t* image)
{
    // EG3 attack, EG1 and EG2 attack, decay 1 and release, both second decays, and the
    // three LFO frequencies.
    static const uint32_t kTimeWords[] = {8, 28, 32, 40, 52, 56, 64, 80, 88, 4, 48, 72};
    constexpr int32_t lowest = kShortestStageTimeCents * 65536, highest = kLongestStageTimeCents * 65536;
    for (uint32_t off : kTimeWords) {
        int32_t v;
        memcpy(&v, image + off, 4);
        // The reserved values must survive. Clamping would turn "not set" into the shortest time,
        // and Envelope would then run a stage that the region does not have. At offsets other than
        // 80 and 88 the infinite value is bounded like a normal time.
        if (v == kNone || ((off == 80 || off == 88) && v == kInfinite))
            continue;
        const int32_t bounded = v < lowest ? lowest : v > highest ? highest : v;
        memcpy(image + off, &bounded, 4);
    }
}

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
uint16_t VoiceMath::ResonanceGain(uint32_t r)
{
    r &= 0x7F;
    // Resonances up to 50 leave the gain alone; above that each step takes off 522. 51 gives 65013
    // and 127 gives 25341.
    return r <= 50 ? 65535 : uint16_t(65535 - 522 * (r - 50));
}
uint32_t VoiceMath::CutoffTrack(uint32_t i)
{
    return g_start.Track[i & 0x7F];
}

// ---------------------------------------------------------------------------------

uint32_t CNoteHandler::Scaled(uint64_t x) const
{
    // Rates are reckoned per sample at 44100 Hz. A faster output takes more samples for the same
    // time, so the step shrinks: 1000 becomes 918 at 48000 Hz. A result too large for 32 bits is
    // held at the maximum.
    const uint32_t rate = m_e->dwSampleRate;
    if (rate == 44100 || rate == 0)
        return uint32_t(x);
    const uint64_t y = x * 44100 / rate;
    return y > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(y);
}

// Adds the attenuation of the region's controller to a and returns the sum, in tenths of a dB with
// 16 fractional bits. Byte 113 of the image picks the source: 0 means none and returns a
// unchanged, 0xFF the note's velocity, anything else a channel row.
int32_t CNoteHandler::AttenuationControl(int32_t a, const tVoiceRecord& v, const tDimRegionRecord* dr) const
{
    const uint8_t* image = DimImage(dr);
    if (!image)
        return a;
    const uint32_t c = image[113];
    if (c == 0)
        return a;
    uint32_t value;
    if (c == 0xFF) {
        value = uint32_t(v.wVelocity) & 0x7F;
    } else {
        // Bit 0 does not take part in the row number: 6 and 7 both name row 3. The threshold below
        // applies to channel rows only, not to velocity.
        const uint32_t row = (c & 0x3E) / 2;
        value = ChannelRow(row);
        const uint32_t threshold = image[99] & 0x7F;
        if (value < threshold)
            value = threshold;
    }
    // Four 7-bit corners packed in one word shape a crossfade: a rise from inStart to inEnd, a
    // flat top up to outStart and a fall to outEnd. With 20, 60, 100 and 120, a value of 40 gives
    // 127 * 20 / 40 = 63 and 110 gives 127 - 63 = 64. The tests before each division make its
    // divisor positive. A word of 0 means no crossfade, and the value passes as it is.
    const uint32_t points = dr->pParams->dwWsmpOptions;
    const int32_t inStart = points & 0x7F, inEnd = (points >> 8) & 0x7F;
    const int32_t outStart = (points >> 16) & 0x7F, outEnd = (points >> 24) & 0x7F;
    int32_t d = int32_t(value);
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
        else if (x == outEnd)
            d = outStart == outEnd ? 127 : 0;
        else
            d = 0;
    }
    if (image[112] & 0x80)
        d = 127 - d;
    // The curve runs downwards: 127 adds nothing, while 0 adds 960 tenths, that is 96 dB.
    return a + int32_t(VoiceMath::AttenuationCurve(uint32_t(d))) * 65536;
}

// Slows an envelope rate by a controller or the velocity. Bit 0 of the influence word switches it
// on, bits 1 to 7 name the source, bit 8 inverts it, and three 2-bit fields give the strength for
// each kind of stage. Without an image, an enabled word or a known row the rate comes back
// unchanged.
int32_t CNoteHandler::RateInfluence(const tVoiceRecord& v, int32_t r, int32_t stage, bool isEg2) const
{
    const uint8_t* image = DimImage(static_cast<const tDimRegionRecord*>(v.pDimRegion));
    if (!image)
        return r;
    const uint16_t word = ImageU16(image, isEg2 ? 46 : 44);
    if (!(word & 1))
        return r;
    const uint32_t row = (word >> 1) & 0x7F;
    int64_t e;
    if (row == 127)
        e = v.wVelocity & 0x7F;
    else if (row <= 24)
        e = ChannelRow(row);
    else
        return r; // rows past the channel-state table name no controller
    if (word & 0x100)
        e = 127 - e;
    // The attack is passed as stage -1, whose bit 24 is set; stages 0, 1 and 2 have it clear.
    // Stage 2 has its own strength field, and stages 0 and 1 share one.
    const bool attack = (uint32_t(stage) & 0x1000000) != 0;
    const uint32_t i = attack ? (word >> 9) & 3 : stage == 2 ? (word >> 13) & 3 : (word >> 11) & 3;
    if (i == 0)
        e = 0;
    else if (i == 1)
        e *= attack ? 4 : 2;
    else
        e *= attack ? 16 : 4;
    // With no influence the divisor is 128 and cancels the shift by 7. A decay rate of 1000 at
    // velocity 64 and strength 2 has e = 256 and a divisor of 384, so it falls to 333; strength 3
    // has 640 and gives 200.
    const int64_t divisor = i == 3 ? 2 * e + 128 : e + 128;
    return int32_t((int64_t(r) << 7) / divisor);
}

namespace {

// Cutoff from a 0-127 value with the resonance word's key tracking, then the damping and
// gain that the resonance gives at that cutoff.
void ApplyCutoff(uint32_t value, tVoiceRecord& v, uint16_t res)
{
    // With tracking (bit 15), the distance from the centre key in bits 8 to 14 scales the cutoff.
    // Track entry 0 is 8, so the centre key gives 64 * value just as without tracking; an octave
    // up gives 128 * value and an octave down 32 * value.
    uint32_t f;
    if (res & 0x8000) {
        const int32_t k = int32_t(v.wKey) - int32_t((res >> 8) & 0x7F);
        f = k >= 0 ? 8 * value * VoiceMath::CutoffTrack(uint32_t(k))
                   : 512 * value / VoiceMath::CutoffTrack(uint32_t(-k));
    } else {
        f = 64 * value;
    }
    // 8128 is 64 * 127, the highest cutoff without tracking. The cap also keeps the damping index
    // below within its table.
    v.wCutoff = uint16_t(f > 8128 ? 8128 : f);
    const uint32_t resonance = res & 0x7F;
    // Resonance blends from 0x7FFF, no resonance, towards the table's damping for this cutoff. A
    // cutoff of 4096 reads entry 64, which is 5979; with resonance 64 the result is 32767 - 13394
    // = 19373.
    v.lDamping = int32_t(0x7FFF - ((0x7FFF - VoiceMath::Damping((v.wCutoff >> 6) & 0xFE)) * resonance >> 7));
    v.wResonanceGain = resonance > 26 ? VoiceMath::ResonanceGain(resonance) : 0xFFFF;
    // wGainBase must hold this note's gain already, so StartOne sets the pan and gain before the
    // filter. The resonance gain is always taken from the base, so repeated controller changes do
    // not add up.
    v.wGain = uint16_t((uint32_t(v.wResonanceGain) * v.wGainBase) >> 16);
}

} // namespace

// For a new note the values in use are set along with the wanted ones, so the voice does not begin
// from what the record held before. The caller has already applied inversion and minimum to the
// value.
void CNoteHandler::SetCutoffAtStart(uint32_t value, tVoiceRecord& v, const tDimRegionRecord* dr) const
{
    const uint8_t* image = DimImage(dr);
    if (!image)
        return;
    ApplyCutoff(value, v, VoiceResonance(v, image));
    v.wCutoffNow = v.wCutoff;
    v.wDamping = uint16_t(v.lDamping);
    v.wVolume = v.wGain;
}

// For a voice that is already playing. Unlike SetCutoffAtStart it leaves wCutoffNow, wDamping and
// wVolume alone, and it does the inversion and minimum itself.
void CNoteHandler::SetCutoffFromController(uint32_t value, tVoiceRecord& v, const tDimRegionRecord* dr) const
{
    const uint8_t* image = DimImage(dr);
    if (!image)
        return;
    value &= 0x7F;
    if (image[134] & 0x80)
        value = 127 - value;
    // The minimum applies after the inversion: an inverted 120 becomes 7, and a minimum of 20 then
    // raises it to 20. StartOne uses the same order, so a note starts where the next controller
    // message would put it.
    const uint32_t minimum = image[134] & 0x7F;
    if (value < minimum)
        value = minimum;
    ApplyCutoff(value, v, VoiceResonance(v, image));
}

// Picks the strip of the voice from the channel, the layer and the region. Channel and layer
// numbers count pairs and are doubled, and the strip after the chosen one must exist too, hence
// the tests against strips - 1.
void CNoteHandler::SelectStrip(tVoiceRecord& v)
{
    tLumoraEngine* e = m_e;
    const tEnginePort* port = m_p->pPort;
    const uint32_t ch = m_p->bChannel;
    const int32_t strips = int32_t(e->dwStripCount ? e->dwStripCount : kInputStrips);
    int32_t base = port ? int32_t(port->bChannelStrip[ch]) * 2 : 0;
    if (base >= strips - 1)
        base = 0;
    int32_t index;
    const auto* layer = static_cast<const tStackMember*>(v.pLayer);
    if (layer) {
        // A layer either names its own pair, counted from strip 32, or an offset from the
        // channel's. An own value of 3 gives strip 38 in the first case and base + 6 in the
        // second.
        const int32_t own = int32_t(layer->dwValues[kMemberStrip] & 0xFF) * 2;
        index = (layer->dwValues[kMemberFlags] & kMemberOwnStrip) ? own + 32 : base + own;
    } else {
        index = base + ((port && (port->dwChannelSlotFlags[ch] & 0x10)) ? 32 : 0);
    }
    const uint8_t* image = DimImage(static_cast<const tDimRegionRecord*>(v.pDimRegion));
    if (image)
        index += (image[120] >> 2) & 0x3F;
    // The region's offset of up to 63 can lead past the last pair. The voice then falls back to
    // the channel's strip, which was checked above.
    if (index < 0 || index >= strips - 1)
        index = base;
    // The strip pointer and the bus offset come from the same index and have to change together.
    v.pStrip = &e->Strips[index];
    v.dwBusOffset = uint32_t(index) * 2080;
}

// Builds one envelope, EG1 for loudness or EG2 for the filter, and decides in which stage it
// begins: -1 attack, 0 first decay, 1 second decay, 2 when there is no second decay either. m is
// the velocity's level and t its time scale. The gain (EG1) or cutoff (EG2) must be set before the
// call, since the level is scaled by it.
void CNoteHandler::Envelope(tVoiceRecord& v, const uint8_t* image, bool eg2, uint32_t m, uint32_t t)
{
    // Only the attack, first decay, sustain and release follow this offset. The second decay, the
    // pre-attack and the influence word lie elsewhere, so they are chosen one by one.
    const uint32_t o = eg2 ? 24 : 0; // EG2 times follow EG1's by 24 bytes
    const int32_t attack = int32_t(ImageU32(image, 28 + o));
    const int32_t decay1 = int32_t(ImageU32(image, 32 + o));
    const uint32_t sustain = ImageU32(image, 36 + o);
    const int32_t release = int32_t(ImageU32(image, 40 + o));
    const int32_t decay2 = int32_t(ImageU32(image, eg2 ? 88 : 80));
    const uint32_t preAttack = ImageU16(image, eg2 ? 94 : 86);
    const uint16_t word = ImageU16(image, eg2 ? 46 : 44);
    const uint32_t G = eg2 ? v.wCutoff : v.wGain;
    // With a sustain of 930 or more in its upper half the first decay is left out, as if its time
    // were not set.
    const bool hasDecay1 = decay1 != kNone && (sustain >> 16) < 930;

    // The level of an envelope that begins without an attack, near the top for its velocity: m =
    // 127 gives 0x7F800000.
    int32_t level = int32_t(((m | 1) << 24) | 0x800000);
    auto gainOf = [&](int32_t l) {
        const int64_t x = (int64_t(l) * G) >> 13;
        return int32_t(x > 0x7FFF0000 ? 0x7FFF0000 : x);
    };
    int32_t rate = 0;
    int32_t stage;
    uint16_t attackStep = 0, d1Rate = 0xFFFF;
    uint32_t n = 0;
    if (attack != kNone) {
        // The cap keeps the attack step within its signed 16 bits at 44100 Hz: 127 * 0x7F00 / 2 is
        // 2064512, about 8065 after the shift by 8.
        n = VoiceMath::StageRate(uint32_t(attack));
        if (n > 0x7F00)
            n = 0x7F00;
    } else if ((word & 1) && (word & 0x600)) {
        // No attack time is set, but the influence word gives the attack a strength. A source
        // above 10 then gets the fastest attack, which RateInfluence slows down; a lower one
        // leaves n at 0 and so no attack. A low byte of 0xFF means the velocity.
        const uint32_t row = (word >> 1) & 0x7F;
        uint32_t value = (word & 0xFF) == 0xFF ? (v.wVelocity & 0x7F) : row <= 24 ? ChannelRow(row) : 0;
        if (word & 0x100)
            value = 127 - value;
        if (value > 10)
            n = 0x7F00;
    }
    // The distance from the top, 0x3F20000 (1010 in the upper half), down to the sustain. The
    // inner cap stops the unsigned subtraction from wrapping. A sustain of 500 gives 510 * 64 =
    // 32640.
    const uint32_t sustainSpan = (0x3F20000u - (sustain > 0x3F20000u ? 0x3F20000u : sustain)) >> 10;
    // The level where the attack ends: 28447 for m = 127.
    const uint16_t peak = uint16_t(m * 0x6FFF >> 7);
    bool attacking = false;
    if (n) {
        const int32_t f = int32_t(Scaled(uint64_t(m) * n >> 1));
        attackStep = uint16_t(int16_t(-f >> 8));
        // Attack rates are negative, decay rates positive. The low bit keeps the rate from being 0
        // after RateInfluence has divided it.
        rate = RateInfluence(v, -f, -1, eg2) | 1;
        if (hasDecay1) {
            const uint32_t r16 = (VoiceMath::StageRate(uint32_t(decay1)) * t >> 7) & 0xFFFF;
            d1Rate = Sat16(Scaled((uint64_t(sustainSpan) * r16) >> 16));
        }
        // The pre-attack level, scaled by the time curve. An attack that would begin at or above
        // the peak has nothing to climb, so the envelope goes on to its decay instead. With m and
        // t at 127, a pre-attack of 1000 begins at 27781, below the peak of 28447.
        const uint32_t P = Scaled(uint64_t(t) * preAttack * 28 >> 7);
        if (P < peak) {
            level = int32_t(P << 16);
            stage = -1;
            attacking = true;
        }
    }
    if (!attacking) {
        if (hasDecay1) {
            // The running rate is 64 times the 16-bit decay rate: it shifts by 1 where the attack
            // branch above shifts by 7. d1Rate is therefore rate >> 6, saturated.
            const uint64_t x =
                ((uint64_t(VoiceMath::StageRate(uint32_t(decay1))) * t) >> 1) * sustainSpan >> 16;
            rate = RateInfluence(v, int32_t(Scaled(x)), 0, eg2);
            d1Rate = uint32_t(rate) >> 6 > 0xFFFF ? 0xFFFF : uint16_t(uint32_t(rate) >> 6);
            stage = 0;
        } else {
            d1Rate = 0xFFFF;
            stage = 1;
        }
    }
    uint16_t d2Rate;
    // Without a second decay the rate is the fastest, and an envelope that would begin there moves
    // on to stage 2. The infinite value does the opposite: a rate of 0 holds the level.
    if (decay2 == kNone) {
        d2Rate = 0xFFFF;
        if (stage == 1)
            stage = 2;
    } else if (decay2 == kInfinite) {
        d2Rate = 0;
    } else {
        const uint64_t x = uint64_t(VoiceMath::StageRate(uint32_t(decay2))) * t >> 6;
        d2Rate = Sat16(Scaled(x + x / 2));
    }
    // Neither attack nor first decay runs, so the first running rate comes from the second decay.
    // The stage is passed on because stages 1 and 2 read different strength fields.
    if (!attacking && !hasDecay1)
        rate = RateInfluence(v, int32_t(d2Rate) * 16, stage, eg2);
    const uint16_t releaseRate =
        release == kNone ? 0xFFFF : Sat16(Scaled(uint64_t(VoiceMath::StageRate(uint32_t(release))) * t >> 7));
    const uint16_t sustainLevel = uint16_t(m * (sustain >> 16) >> 2);
    // The same scaling as gainOf, so the stepped gain follows the stepped level.
    const int32_t step = int32_t((int64_t(rate) * G) >> 13);
    if (!eg2) {
        v.lEg1Level = level;
        v.lEg1Gain = gainOf(level);
        v.wEg1AttackStep = int16_t(attackStep);
        v.lEg1Rate = rate;
        v.wEg1Decay1Rate = d1Rate;
        v.wEg1Decay2Rate = d2Rate;
        v.wEg1ReleaseRate = releaseRate;
        v.wEg1Peak = peak;
        v.wEg1Sustain = sustainLevel;
        v.wKeyState = 1;
        v.lEg1GainStep = step;
        v.dwSamplesPlayed = 0;
        const auto* dr = static_cast<const tDimRegionRecord*>(v.pDimRegion);
        const tParamBlock* params = dr->pParamsK ? dr->pParamsK : dr->pParams;
        const bool loop = params->dwLoopCount && params->pLoopsK && params->pLoopsK[0].dwLength;
        // With this image bit and a usable loop, the envelope keeps its starting level instead of
        // decaying; an attack still runs. The flags change in one update, since a disk worker
        // visit may be changing the same word.
        if ((ImageU32(image, 128) & 0x80000000u) && loop) {
            SharedUpdate(v.wVoiceFlags, [](uint16_t f) { return uint16_t((f & ~0x2000) | 0x1000); });
            if (stage != -1)
                v.lEg1Rate = v.lEg1GainStep = 0;
        }
        v.wState = int16_t(stage);
    } else {
        v.lEg2Level = level;
        v.lEg2Gain = gainOf(level);
        v.wEg2AttackStep = int16_t(attackStep);
        v.lEg2Rate = rate;
        v.wEg2Decay1Rate = d1Rate;
        v.wEg2Decay2Rate = d2Rate;
        v.wEg2ReleaseRate = releaseRate;
        v.wEg2Peak = peak;
        v.wEg2Sustain = sustainLevel;
        v.lEg2GainStep = step;
        v.wEg2State = uint16_t(int16_t(stage));
    }
}

void CNoteHandler::StartVoice(uint16_t first, bool isReleaseVoice)
{
    // Starts the record `first` and the records linked behind it. `number` is the place in the
    // chain, which StartOne uses to tell the two sides of a split voice apart.
    if (!m_voices)
        return;
    const uint32_t limit = Limit();
    uint32_t number = 0;
    // The count is bounded as well as the index, so a chain that links back to itself ends after
    // `limit` steps.
    for (int32_t i = first; i >= 0 && uint32_t(i) < limit && number < limit; ++number) {
        tVoiceRecord& v = m_voices[i];
        StartOne(v, number, isReleaseVoice);
        i = v.lNextLinkedVoice == kNoLinkedVoice ? -1 : v.lNextLinkedVoice;
    }
    if (first < limit && m_voices[first].pLayer)
        m_p->RefreshLayerNote(first);
}

// The voice carries its set-up bit until the end, so the disk worker begins no visit on
// it; a visit begun before the note-on took the record may still be running, so the
// voice's two flag words change only by interlocked updates here.
void CNoteHandler::StartOne(tVoiceRecord& v, uint32_t number, bool isReleaseVoice)
{
    tLumoraEngine* e = m_e;
    const auto* dr = static_cast<tDimRegionRecord*>(v.pDimRegion);
    const auto* instrument = static_cast<const tInstrumentRecord*>(v.pInstrument);
    const auto* region = static_cast<const tRegionRecord*>(v.pRegion);
    // A record without region parameters or instrument cannot be started. Its set-up bit is still
    // cleared, or the record would stay in set-up and the steal scans would pass it over.
    if (!dr || !dr->pParams || !instrument) {
        SharedAnd(v.wVoiceFlags, uint16_t(~0x40));
        return;
    }
    uint8_t* image = dr->pParams->Image;
    // The image is always read from pParams, while loops, tuning and gain come from pParamsK when
    // there is one.
    const tParamBlock* params = dr->pParamsK ? dr->pParamsK : dr->pParams;
    tChannelRows* rows = m_p->Rows();
    const uint32_t ch = m_p->bChannel;
    const uint32_t flagWord = ImageU32(image, 112);
    // Key and velocity come from the message the processor holds, not from the record, so a voice
    // must be started while its note message is still in hand.
    const uint32_t key = m_p->Message.bData1 & 0x7F;
    const uint32_t velocity = m_p->Message.bData2 & 0x7F;

    // 1. Identity
    SharedAnd(v.dwVoiceFlags2, uint32_t(~(0x200000u | 0x2u)));
    if (flagWord & 0x40)
        SharedOr(v.dwVoiceFlags2, uint32_t(0x200000));
    // This flag marks a split voice: record 0 of the chain is treated as the left side and record
    // 1 as the right in steps 14 and 15.
    if (region && region->Dims[0].bType == 0x80 && region->Dims[0].bBits)
        SharedOr(v.dwVoiceFlags2, uint32_t(0x2));
    v.wChannel = uint16_t(ch);
    v.wKey = uint16_t(key);
    // The top bit makes the velocity of a release voice negative. PreStealVictim finds such voices
    // by that sign, and the readers here mask it off with 0x7F.
    v.wVelocity = int16_t(velocity | (isReleaseVoice ? 0x8000 : 0));
    v.pChannelBlock = m_p->pChannelBlock;
    v.dwSampleRate = e->dwSampleRate;

    // 2. Velocity values
    uint32_t m = VoiceMath::LevelCurve(image[96], velocity);
    const uint32_t scaling = image[98];
    if (scaling) {
        // 20 is neutral. Below 20, levels from 64 up are reduced less and less, so full velocity
        // stays full: with a scaling of 10, 32 becomes 16, but at 127 the divisor has also fallen
        // to 10 and 127 stays. A scaling of 0 skips the step.
        uint32_t divisor = 20;
        if (m >= 64 && scaling < 20)
            divisor = 20 - (20 - scaling) * (m - 64) / 63;
        m = m * scaling / divisor;
        if (m > 127)
            m = 127;
    }
    const uint32_t t = VoiceMath::TimeCurve(image[97], velocity);

    // 3, 4. Strip and the channel's note record
    SelectStrip(v);
    if (m_p->pPort) {
        uint8_t* info = m_p->pPort->bChannelNoteInfo[ch];
        const uint16_t words[2] = {10, 6};
        memcpy(info, words, 4);
    }

    // 5, 6. Pitch LFO and pitch envelope
    const uint32_t k = flagWord & 0xF;
    const uint32_t modWheel = rows ? rows->bModWheel[ch] : 0;
    const uint32_t pressure = rows ? rows->bPressure[ch] : 0;
    // The frequency is in cents with 16 fractional bits; one that is not set gives a rate of 0.
    auto lfoRate = [&](uint32_t frequency) {
        return int32_t(frequency) == kNone ? uint16_t(0)
                                           : uint16_t(VoiceMath::Cents2Ratio(int32_t(frequency) >> 16) / 86);
    };
    v.wLfo3Controller = k == 1 ? 4 : k == 2 ? 3 : 0;
    v.wLfo3Rate = v.wLfo3RateStart = lfoRate(ImageU32(image, 4));
    const int32_t d3 = LfoDepth(k, int16_t(ImageU16(image, 18)), int16_t(ImageU16(image, 26)),
                                (k == 1 || k == 3) ? modWheel : pressure);
    const uint32_t shift3 = DepthShift(d3);
    v.wLfo3ByController = k != 0;
    v.wLfo3Shift = uint16_t(shift3);
    v.bLfo3ShiftTarget = uint8_t(shift3);
    v.bLfo3Direction = 1;
    v.wLfo3Phase = 0x7FFF;
    const int32_t eg3Attack = int32_t(ImageU32(image, 8));
    // The depth is a signed 12-bit number: 4000 means -96.
    int32_t eg3Depth = int32_t(ImageU32(image, 116) & 0xFFF);
    if (eg3Depth >= 2048)
        eg3Depth -= 4096;
    // The pitch envelope borrows the working fields of the pitch LFO and begins at one end of its
    // range, chosen by the sign of the depth. The LFO's own rate and depth stay in wLfo3RateStart
    // and bLfo3ShiftTarget.
    if (eg3Attack != kNone && eg3Depth) {
        if (eg3Depth < 0) {
            v.bLfo3Direction = 0;
            v.wLfo3Phase = int16_t(0x8001);
        }
        v.wLfo3Shift = uint16_t(DepthShift(eg3Depth));
        v.wLfo3Rate = uint16_t(VoiceMath::StageRate(uint32_t(eg3Attack)) * 12 / 256);
    }
    // Finds the first other live voice of this channel that the test accepts, so that a new note
    // can join its LFO. Voices still in set-up are skipped, because their LFO fields may not be
    // written yet.
    auto sameChannelOther = [&](auto accept) -> const tVoiceRecord* {
        for (uint32_t i = 0; i < Limit(); ++i) {
            const tVoiceRecord& o = m_voices[i];
            if (&o != &v && o.wState != int16_t(kVoiceFree) && !(o.wVoiceFlags & 0x40) && o.wChannel == ch &&
                o.pChannelBlock == m_p->pChannelBlock && accept(o))
                return &o;
        }
        return nullptr;
    };
    if (flagWord & 0x20) {
        if (const tVoiceRecord* o = sameChannelOther([](const tVoiceRecord&) { return true; })) {
            v.wLfo3Phase = o->wLfo3Phase;
            v.bLfo3Direction = o->bLfo3Direction;
        }
    }

    // 8. Resonance: a cutoff controller makes the resonance static; a resonance
    // controller sets it from a general purpose row. It is this note's: the voice keeps
    // it, the region's image stays as loaded.
    const uint32_t filterWord1 = ImageU32(image, 132);
    const bool cutoffController = (filterWord1 & 0x8000) != 0;
    uint8_t resonance = image[136];
    if (cutoffController)
        resonance &= 0x7F;
    if ((flagWord & 0x400000) && rows) {
        // Two bits choose one of four general purpose rows. Bit 7 of the resonance is kept, since
        // step 17 turns it into a voice flag.
        const uint32_t sel = (flagWord >> 28) & 3;
        const uint8_t value = sel == 0   ? rows->bGeneral1[2][ch]
                              : sel == 1 ? rows->bGeneral1[3][ch]
                              : sel == 2 ? rows->bGeneral5[0][ch]
                                         : rows->bGeneral5[1][ch];
        resonance = uint8_t((resonance & 0x80) | (value > 127 ? 127 : value));
    }
    // The low byte is the resonance, the high byte the key tracking switch and centre key that
    // ApplyCutoff reads.
    const uint16_t resonanceWord = uint16_t(resonance | image[137] << 8);
    SetVoiceResonance(v, resonanceWord);

    // 9. Filter LFO
    const uint32_t mode2 = (flagWord >> 16) & 0xF;
    const int32_t internal2 = int16_t(ImageU16(image, 78));
    SharedAnd(v.dwVoiceFlags2, uint32_t(~(0x80000u | 0x100000u)));
    v.wLfo2Controller = mode2 == 1 ? 4 : mode2 == 2 ? 3 : 0;
    v.wLfo2Rate = v.wLfo2RateStart = lfoRate(ImageU32(image, 72));
    v.bLfo2Direction = uint8_t((flagWord >> 23) & 1);
    v.wLfo2Phase = 0;
    // The LFO is off only when neither a controller nor an internal depth can move it. With a
    // controller mode it stays on even at depth 0, because ControllerDepths skips an LFO that was
    // off at the start.
    if (mode2 == 0 && internal2 == 0) {
        v.wLfo2On = 0;
    } else {
        v.wLfo2On = 1;
        SharedOr(v.dwVoiceFlags2, uint32_t(0x80000));
        const uint32_t foot = rows ? rows->bFoot[ch] : 0;
        const int32_t d2 = LfoDepth(mode2, internal2, int16_t(ImageU16(image, 70)),
                                    (mode2 == 1 || mode2 == 3) ? modWheel : foot);
        v.wLfo2Shift = uint16_t(DepthShift(d2));
        v.bLfo2ShiftTarget = uint8_t(v.wLfo2Shift);
        if (flagWord & 0x200000) {
            // Joins the phase of a voice already playing. If just one of the two regions inverts
            // its LFO, phase and direction are mirrored: 5000 in the other voice becomes -5000
            // here.
            const uint32_t flip = flagWord & 0x800000;
            if (const tVoiceRecord* o =
                    sameChannelOther([](const tVoiceRecord& x) { return x.wLfo2On != 0; })) {
                const auto* odr = static_cast<const tDimRegionRecord*>(o->pDimRegion);
                const uint32_t oflip = DimImage(odr) ? ImageU32(DimImage(odr), 112) & 0x800000 : 0;
                v.wLfo2Phase = flip != oflip ? int16_t(-o->wLfo2Phase) : o->wLfo2Phase;
                v.bLfo2Direction = flip != oflip ? uint8_t(!o->bLfo2Direction) : o->bLfo2Direction;
            }
        }
    }

    // 10. Amplitude LFO
    const uint32_t mode1 = (flagWord >> 24) & 0xF;
    const int32_t internal1 = int16_t(ImageU16(image, 14));
    v.wLfo1Controller = mode1 == 1 ? 4 : mode1 == 2 ? 3 : 0;
    v.wLfo1ByController = mode1 != 0;
    v.wLfo1Rate = v.wLfo1RateStart = lfoRate(ImageU32(image, 48));
    v.bLfo1Direction = uint8_t((flagWord >> 31) & 1);
    v.wLfo1Phase = 0;
    // The same rule as for the filter LFO, with the breath row in place of the foot row.
    if (mode1 == 0 && internal1 == 0) {
        v.wLfo1On = 0;
    } else {
        v.wLfo1On = 1;
        SharedOr(v.dwVoiceFlags2, uint32_t(0x100000));
        const uint32_t breath = rows ? rows->bBreath[ch] : 0;
        const int32_t d1 = LfoDepth(mode1, internal1, int16_t(ImageU16(image, 22)),
                                    (mode1 == 1 || mode1 == 3) ? modWheel : breath);
        v.wLfo1Shift = uint16_t(DepthShift(d1));
        v.bLfo1ShiftTarget = uint8_t(v.wLfo1Shift);
        if (flagWord & 0x40000000) {
            // Synchronised and mirrored as in step 9, but with the inversion bit of the amplitude
            // LFO.
            const uint32_t flip = flagWord & 0x80000000u;
            if (const tVoiceRecord* o =
                    sameChannelOther([](const tVoiceRecord& x) { return x.wLfo1On != 0; })) {
                const auto* odr = static_cast<const tDimRegionRecord*>(o->pDimRegion);
                const uint32_t oflip = DimImage(odr) ? ImageU32(DimImage(odr), 112) & 0x80000000u : 0;
                v.wLfo1Phase = flip != oflip ? int16_t(-o->wLfo1Phase) : o->wLfo1Phase;
                v.bLfo1Direction = flip != oflip ? uint8_t(!o->bLfo1Direction) : o->bLfo1Direction;
            }
        }
    }

    // 11. Gain
    uint32_t g = 0;
    if (rows) {
        rows->wReserved31[ch] = 0;
        // The added 1 makes full expression neutral: 128 * 100 >> 7 leaves a volume of 100 as it
        // is.
        int32_t level = int32_t((uint32_t(rows->wExpression[ch]) + 1) * rows->wVolume[ch] >> 7);
        level = level < 0 ? 0 : level > 127 ? 127 : level;
        g = CMidiProcessor::VolumeCurve(uint32_t(level));
    }
    int16_t instrumentAttenuation;
    memcpy(&instrumentAttenuation, instrument->Params + 2, 2);
    // The factor is ten times 65536, which brings the instrument's value to tenths of a dB with 16
    // fractional bits, the unit of AttenuationControl.
    int64_t a = int64_t(instrumentAttenuation) * 0xA0000;
    if (a > 0 || params->lGain >= 0)
        a += params->lGain;
    a = AttenuationControl(int32_t(a + 0x3C0000), v, dr);
    // One step of s is 8 tenths of a dB. An instrument value of 6 and the fixed 60 tenths make
    // 120, so s is 15. From 119 on the voice is silent; a negative s leaves the gain as it is.
    const int64_t s = a >> 19;
    if (s >= 119)
        g = 0;
    else if (s >= 0)
        g = (g * CMidiProcessor::AttenuationGain(uint32_t(s))) >> 14;
    v.wVolumeGain = uint16_t((g * CMidiProcessor::HeadroomGain(e->wMasterAttn)) >> 15);
    v.wGlideActive = 0;
    v.wEg2AttackStep = 0;

    // 12. End and loop
    const tWaveRecord* wave = dr->pWaveK ? dr->pWaveK : dr->pWave;
    const bool wide = (v.dwVoiceFlags2 & 0x800000) != 0;
    if (v.dwVoiceFlags2 & 0x20000) {
        // The head keeps silence after the sample, so the voice plays the sample to its
        // last sample; the render ends it earlier only where a fast block would read past
        // that silence.
        const int64_t end = wave ? int64_t(SamplesOf(*wave)) * (wide ? 4 : 2) : v.lEndOffset;
        v.lEndOffset = int32_t(end > 0 ? end : 0);
    } else {
        v.lEndOffset = 0x7FFFFFFF;
    }
    v.lLoopLength = 0;
    // A loop replaces the end set above with the end of the loop. A start of 1000 and a length of
    // 500 in 16-bit samples give an end of 3000 bytes and a loop of 1000 bytes. The 64-bit sums
    // keep the scaling from wrapping before the cast.
    if ((v.wVoiceFlags & 0x800) && params->dwLoopCount && params->pLoopsK) {
        const tLoopRecord& loop = params->pLoopsK[0];
        const uint32_t scale = wide ? 4 : 2;
        v.lEndOffset = int32_t((uint64_t(loop.dwStart) + loop.dwLength) * scale);
        v.lLoopLength = int32_t(uint64_t(loop.dwLength) * scale);
    }

    // 13. Base pitch
    int16_t instrumentFine;
    memcpy(&instrumentFine, instrument->Params + 6, 2);
    uint64_t ratio = VoiceMath::Cents2Ratio(int32_t(instrumentFine) + params->sFineTune);
    // The pitch follows the key only when these four bits are 0. Index 72 is the unity note, so
    // the table reaches 72 semitones down and 36 up; a key outside that range leaves the ratio
    // unchanged.
    if ((image[108] & 0xF) == 0) {
        const int32_t i = int32_t(key) - int32_t(params->wUnityNote) + 72;
        if (i >= 0 && i <= 108)
            ratio = ratio * CMidiProcessor::Semitone(uint32_t(i)) >> 13;
    }
    // Ratios past 16 times the sample's speed would wrap: they saturate.
    if (ratio > 0x1FFFF)
        ratio = 0x1FFFF;
    const uint32_t sampleRate = params->dwSampleRate ? params->dwSampleRate : 44100;
    // 8192 means one sample of the wave for each output sample, so a 44100 Hz wave in a 44100 Hz
    // engine at its unity note gets 8192.
    const uint64_t base = ratio * sampleRate / (e->dwSampleRate ? e->dwSampleRate : 22050);
    v.wBasePitchRate = Sat16(int64_t(base > 0xFFFF ? 0xFFFF : base));
    if (rows) {
        const uint64_t factor = (uint64_t(rows->wTuningFactor[ch]) * rows->wBendFactor[ch]) >> 14;
        v.dwPitchRate = v.dwPitchRateOut = uint32_t((uint64_t(v.wBasePitchRate) * factor) >> 14);
    } else {
        v.dwPitchRate = v.dwPitchRateOut = v.wBasePitchRate;
    }

    // 14. Render code
    uint16_t code = 240;
    if (v.dwVoiceFlags2 & 0x2)
        code += number == 0 ? 4 : number == 1 ? 8 : 0;
    if (rows && rows->bRenderGate[ch] < 15)
        code += 12;
    v.wRenderCode = code;
    if (rows)
        rows->bProgramChanged[ch] = 0;

    // 15. Pan and gain
    int32_t p = rows ? rows->bPan[ch] : 64;
    const int32_t q = image[109] & 0x7F;
    // The region's pan shifts the channel's pan: values below 64 add themselves, values from 64 up
    // subtract their distance from 64. At channel pan 64, 10 gives 74 and 74 gives 54, while 0 and
    // 64 change nothing. The end values 63 and 127 double the channel's pan instead, from either
    // end.
    if (q == 127)
        p = std::max(0, std::min(127, 2 * p - 127));
    else if (q == 63)
        p = std::min(127, 2 * p);
    else if (q < 64)
        p = std::min(127, p + q);
    else
        p = p - q + 64 >= 0 ? p - q + 64 : 0;
    v.wPanRight = v.wPanRightNow = CMidiProcessor::PanGain(uint32_t(p));
    v.wPanLeft = v.wPanLeftNow = CMidiProcessor::PanGain(uint32_t(127 - p));
    // A gain of 0x8000 or more reads as negative in 16 bits and is held at 0x7FFF.
    uint32_t gain = int16_t(v.wVolumeGain) < 0 ? 0x7FFF : v.wVolumeGain;
    if (v.dwVoiceFlags2 & 0x2) {
        // Each record of a split voice carries one side, so its pan gain goes into the gain
        // itself: even records take the left one, odd records the right.
        gain = (gain * ((number & 1) ? v.wPanRight : v.wPanLeft)) >> 14;
        if (gain > 0x7FFF)
            gain = 0x7FFF;
    }
    // Must precede both the envelope, which scales its level by wGain, and the filter, which
    // derives wGain from wGainBase.
    v.wGainBase = v.wVolume = v.wGain = uint16_t(gain);

    // 16. Amplitude envelope. Its stage makes the voice live; it is stored last, below.
    Envelope(v, image, false, m, t);
    const int16_t liveState = v.wState;
    v.wState = int16_t(kVoiceFree);

    // 17. Filter
    SharedAnd(v.dwVoiceFlags2, uint32_t(~0x7F0u));
    v.wResonanceGain = 0xFFFF;
    if (filterWord1 & 0x80) {
        // Old filter flags go first, as the record may have served another note. Of the four bits
        // from 0x800 up exactly one is set, chosen by the low two bits of byte 139.
        SharedAnd(v.dwVoiceFlags2, uint32_t(~(0x4u | 0x8u | 0x7800u)));
        SharedOr(v.dwVoiceFlags2,
                 uint32_t(0x4 | ((resonance & 0x80) ? 0x8 : 0) | (0x800u << (image[139] & 3))));
        uint32_t value;
        if (cutoffController) {
            const uint32_t c = (filterWord1 >> 8) & 0x7F;
            // Translates the controller number to a channel row. For an unknown number the row
            // stays -1: the cutoff then follows pressure, and the controller field gets all its
            // bits, the form HookVoiceController compares with.
            int row = -1;
            switch (c) {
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
            SharedOr(v.dwVoiceFlags2, uint32_t(row >= 0 ? (c << 4) : 0x7F0u));
            value = row >= 0 ? ChannelRow(uint32_t(row)) : pressure;
            if (filterWord1 & 0x800000)
                value = 127 - value;
            const uint32_t minimum = (filterWord1 >> 16) & 0x7F;
            if (value < minimum)
                value = minimum;
        } else {
            value = filterWord1 & 0x7F;
        }
        SetCutoffAtStart(value, v, dr);
    } else {
        SharedAnd(v.dwVoiceFlags2, uint32_t(~(0x4u | 0x8u | 0x7F0u | 0x7800u)));
    }

    // 18. Kernel state
    v.qwLowPrev = v.qwBand = v.qwLow = 0;
    v.qwLowPrev2 = v.qwBand2 = v.qwLow2 = 0;
    v.lEg2GainStep = 0;
    v.qwGainStep = v.qwCutoffStep = 0;
    v.qwPanMask = 0xFFFF0000FFFF0000ull;
    v.qwLaneMask = 0x00000000FFFFFFFFull;

    // 19. Filter envelope
    uint32_t m2 = VoiceMath::LevelCurve(image[138] & 0xF, velocity);
    // Without a cutoff controller these seven bits scale the velocity's effect, with 20 as
    // neutral. With one, the same bits are the cutoff's minimum, so they must not be used here.
    if (!cutoffController) {
        m2 = m2 * ((filterWord1 >> 16) & 0x7F) / 20;
        if (m2 > 127)
            m2 = 127;
    }
    // Runs after step 17 because the filter envelope scales its level by wCutoff.
    Envelope(v, image, true, m2, t);

    // 20, 21. Self mask, the instrument's bend range
    const uint32_t selfMask = ImageU32(image, 108) & 0x10000;
    SharedUpdate(v.dwVoiceFlags2, [selfMask](uint32_t f) { return (f & ~0x10000u) | selfMask; });
    uint16_t bend;
    memcpy(&bend, instrument->Params + 8, 2);
    // Bend ranges of 13 and more are ignored and the channel keeps its own. A range of 2 gives a
    // factor of 259 / 6 = 43, and 12 gives 256.
    if (bend < 13 && rows) {
        rows->bBendRange[ch] = uint8_t(bend);
        rows->wBendRangeFactor[ch] = uint16_t((bend * 128 + 3) / 6);
    }

    // 22. Render bookkeeping; the set-up bit goes last.
    v.dwExpressionFlags &= ~0x67u;
    v.dwRateFactor = 0x800000;
    memset(v.bWorkArea, 0, sizeof(v.bWorkArea));
    SetVoiceResonance(v, resonanceWord);
    // The mask works only when the ring size is a power of two.
    v.dwRingMask = v.dwRingBytes - 1;
    // The phase has 13 fractional bits. A 16-bit ring of n bytes holds n / 2 samples, so it wraps
    // at n * 4096; with 4-byte samples at n * 2048.
    v.dwPhaseMask = v.dwRingBytes * (wide ? 2048 : 4096) - 1;
    v.dwRefillMark = (v.wVoiceFlags & 0x80) ? v.dwRingBytes / 4 - 2 : HeadSwitchOffset(v.dwHeadBytes, wave);
    // The region's start offset, at most 32767 samples, placed above the 13 fractional bits of the
    // phase.
    v.dwPhase = (ImageU32(image, 104) & 0x7FFF) << 13;
    SharedAnd(v.wVoiceFlags, uint16_t(~0x40));
    // Everything the render and the disk worker read is in place before they see the
    // voice live.
    MemoryBarrier();
    v.wState = liveState;
}

// Recomputes the LFO depths of a playing voice after a controller change, with the same modes and
// image fields as StartOne. The rows are read for the voice's own channel.
void CNoteHandler::ControllerDepths(tVoiceRecord& v, uint32_t controller) const
{
    const uint8_t* image = DimImage(static_cast<const tDimRegionRecord*>(v.pDimRegion));
    const tChannelRows* rows = m_p->Rows();
    if (!image || !rows)
        return;
    const uint32_t ch = v.wChannel & 0xF;
    const uint32_t flagWord = ImageU32(image, 112);
    const uint32_t modWheel = rows->bModWheel[ch];
    // While a pitch envelope holds the pitch LFO's fields, its depth must not be overwritten. The
    // test matches the one in StartOne's step for the envelope.
    const bool pitchEnvelope = int32_t(ImageU32(image, 8)) != kNone && (ImageU32(image, 116) & 0xFFF);
    const uint32_t k = flagWord & 0xF;
    const bool pitchByWheel = controller == 1 && (k == 1 || k == 3);
    const bool pitchByPressure = controller == 0x7F0 && (k == 2 || k == 4);
    if (!pitchEnvelope && (pitchByWheel || pitchByPressure)) {
        const uint32_t shift =
            DepthShift(LfoDepth(k, int16_t(ImageU16(image, 18)), int16_t(ImageU16(image, 26)),
                                pitchByWheel ? modWheel : rows->bPressure[ch]));
        // The target always follows the controller, but the shift in use changes only while the
        // voice's flag for this LFO is set.
        v.bLfo3ShiftTarget = uint8_t(shift);
        if (v.dwVoiceFlags2 & 0x8000)
            v.wLfo3Shift = uint16_t(shift);
    }
    const uint32_t mode2 = (flagWord >> 16) & 0xF;
    // The wheel acts in modes 1 and 3 and the foot controller in 2 and 4. Modes 3 and 4 add the
    // internal depth, so there a controller at 0 leaves that depth in place.
    if (v.wLfo2On && ((controller == 1 && (mode2 == 1 || mode2 == 3)) ||
                      (controller == 4 && (mode2 == 2 || mode2 == 4)))) {
        const uint32_t shift =
            DepthShift(LfoDepth(mode2, int16_t(ImageU16(image, 78)), int16_t(ImageU16(image, 70)),
                                controller == 1 ? modWheel : rows->bFoot[ch]));
        v.bLfo2ShiftTarget = uint8_t(shift);
        if (v.dwVoiceFlags2 & 0x80000)
            v.wLfo2Shift = uint16_t(shift);
    }
    const uint32_t mode1 = (flagWord >> 24) & 0xF;
    // As for the filter LFO, with breath as the second controller. An LFO that StartOne left off
    // stays off for the whole note.
    if (v.wLfo1On && ((controller == 1 && (mode1 == 1 || mode1 == 3)) ||
                      (controller == 2 && (mode1 == 2 || mode1 == 4)))) {
        const uint32_t shift =
            DepthShift(LfoDepth(mode1, int16_t(ImageU16(image, 14)), int16_t(ImageU16(image, 22)),
                                controller == 1 ? modWheel : rows->bBreath[ch]));
        v.bLfo1ShiftTarget = uint8_t(shift);
        if (v.dwVoiceFlags2 & 0x100000)
            v.wLfo1Shift = uint16_t(shift);
    }
}
