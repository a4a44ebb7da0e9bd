/*
 * Converts single instrument parameters between the numbers an editor shows and the packed fields
 * the engine plays from. A caller asks FieldOf where an id lives, then uses the matching pair:
 * image, sample info, loop or instrument header. Image ids go through one table that pairs an id
 * with a bit field and a rule, and ReadImage and WriteImage both switch on that rule, so a new
 * rule needs a case in each. Nothing is kept between calls. Some ids share one stored field, so
 * writing one can change what another reads.
 */
#include "ui/instedit/model/EditParamCodec.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "instfile/InstrFormat.h"

namespace Dr = DimRegionLayout;

namespace {

// Picks the conversion for one table row. kTime, kDecay2, kPercent, kCents and kUnsigned32 use
// just the row's offset and take all 32 bits there; the other rules work on the named bits.
enum tRule : uint8_t
{
    kTime,        // log-cents word
    kDecay2,      // log-cents word; above 60 s is infinite, kept as 61 s
    kPercent,     // tenths of a percent x 65536
    kCents,       // cents x 65536
    kBits,        // an unsigned number in its field
    kFlag,        // one bit, set for a nonzero value
    kFlagOff,     // one bit, set for a zero value
    kPresent,     // a number in its field, or absent (-1): its present bit clear
    kCurve,       // curve x 5 + range in its field: the curve
    kCurveRange,  // ... the range
    kSigned12,    // 12-bit two's complement
    kPan,         // pan byte: 0..63 as is, -1..-64 as 64..127
    kUnsigned32,  // the whole word, unsigned
    kTurboLowPass // turning it on also turns the filter on as a low-pass
};

struct tImageField
{
    tInstrParamId id;
    tRule rule;
    Dr::tField field;
    Dr::tField present; // kPresent: the bit that says the number is there
};

// Searched by id, so the order of the rows is free. Each curve and its range name the same field,
// because both are packed into one number. An id missing here reads as 0 and ignores writes.
const tImageField kImageFields[] = {
    {kParamEg1PreAttack, kPercent, Dr::Word(Dr::kEg1PreAttack), {}},
    {kParamEg1Attack, kTime, Dr::Word(Dr::kEg1Attack), {}},
    {kParamEg1Decay1, kTime, Dr::Word(Dr::kEg1Decay1), {}},
    {kParamEg1Hold, kFlag, Dr::kEg1Hold, {}},
    {kParamEg1Sustain, kPercent, Dr::Word(Dr::kEg1Sustain), {}},
    {kParamEg1Decay2, kDecay2, Dr::Word(Dr::kEg1Decay2), {}},
    {kParamEg1Release, kTime, Dr::Word(Dr::kEg1Release), {}},
    {kParamEg2PreAttack, kPercent, Dr::Word(Dr::kEg2PreAttack), {}},
    {kParamEg2Attack, kTime, Dr::Word(Dr::kEg2Attack), {}},
    {kParamEg2Decay1, kTime, Dr::Word(Dr::kEg2Decay1), {}},
    {kParamEg2Sustain, kPercent, Dr::Word(Dr::kEg2Sustain), {}},
    {kParamEg2Decay2, kDecay2, Dr::Word(Dr::kEg2Decay2), {}},
    {kParamEg2Release, kTime, Dr::Word(Dr::kEg2Release), {}},
    {kParamEg3Depth, kSigned12, Dr::kEg3Depth, {}},
    {kParamEg3Attack, kTime, Dr::Word(Dr::kEg3Attack), {}},
    {kParamLfo1Frequency, kTime, Dr::Word(Dr::kLfo1Frequency), {}},
    {kParamLfo1InternalDepth, kCents, Dr::Word(Dr::kLfo1InternalDepth), {}},
    {kParamLfo1ExternalDepth, kCents, Dr::Word(Dr::kLfo1ExternalDepth), {}},
    {kParamLfo1ControlSource, kBits, Dr::kLfo1ControlSource, {}},
    {kParamLfo1PhaseFlip, kFlag, Dr::kLfo1PhaseFlip, {}},
    {kParamLfo1Synch, kFlag, Dr::kLfo1Synch, {}},
    {kParamLfo2Frequency, kTime, Dr::Word(Dr::kLfo2Frequency), {}},
    {kParamLfo2InternalDepth, kCents, Dr::Word(Dr::kLfo2InternalDepth), {}},
    {kParamLfo2ExternalDepth, kCents, Dr::Word(Dr::kLfo2ExternalDepth), {}},
    {kParamLfo2ControlSource, kBits, Dr::kLfo2ControlSource, {}},
    {kParamLfo2PhaseFlip, kFlag, Dr::kLfo2PhaseFlip, {}},
    {kParamLfo2Synch, kFlag, Dr::kLfo2Synch, {}},
    {kParamLfo3Frequency, kTime, Dr::Word(Dr::kLfo3Frequency), {}},
    {kParamLfo3InternalDepth, kCents, Dr::Word(Dr::kLfo3InternalDepth), {}},
    {kParamLfo3ExternalDepth, kCents, Dr::Word(Dr::kLfo3ExternalDepth), {}},
    {kParamLfo3ControlSource, kBits, Dr::kLfo3ControlSource, {}},
    {kParamLfo3Synch, kFlag, Dr::kLfo3Synch, {}},
    {kParamVelocityCurve, kCurve, Dr::kVelocityCurve, {}},
    {kParamVelocityCurveRange, kCurveRange, Dr::kVelocityCurve, {}},
    {kParamVelocityScaling, kBits, Dr::kVelocityScaling, {}},
    {kParamReleaseCurve, kCurve, Dr::kReleaseCurve, {}},
    {kParamReleaseCurveRange, kCurveRange, Dr::kReleaseCurve, {}},
    {kParamReleaseTriggerDecay, kBits, Dr::kReleaseTriggerDecay, {}},
    {kParamPan, kPan, Dr::kPanByte, {}},
    {kParamChannelOffset, kBits, Dr::kChannelOffset, {}},
    {kParamSampleStart, kUnsigned32, Dr::Word(Dr::kSampleStart), {}},
    {kParamPitchTracking, kBits, Dr::kPitchTracking, {}},
    {kParamDimensionBypass, kBits, Dr::kDimensionBypass, {}},
    {kParamAttenuationController, kPresent, Dr::kAttenuationController, Dr::kAttenuationControlPresent},
    {kParamAttenuationControlInvert, kFlag, Dr::kAttenuationControlInvert, {}},
    {kParamAttenuationThreshold, kBits, Dr::kAttenuationThreshold, {}},
    {kParamSelfMask, kFlag, Dr::kSelfMask, {}},
    {kParamSustainDefeat, kFlag, Dr::kSustainDefeat, {}},
    {kParamMidSideDecode, kFlag, Dr::kMidSideDecode, {}},
    {kParamFilterType, kPresent, Dr::kFilterType, Dr::kFilterEnabled},
    {kParamCutoffController, kPresent, Dr::kCutoffController, Dr::kCutoffControlPresent},
    {kParamFilterVelocityCurve, kCurve, Dr::kFilterVelocityCurve, {}},
    {kParamFilterVelocityRange, kCurveRange, Dr::kFilterVelocityCurve, {}},
    {kParamFilterCutoff, kBits, Dr::kCutoff, {}},
    {kParamFilterMinCutoff, kBits, Dr::kMinimumCutoff, {}},
    {kParamFilterResonance, kBits, Dr::kResonance, {}},
    {kParamFilterDynamicResonance, kFlagOff, Dr::kDynamicResonanceOff, {}},
    {kParamFilterKeyTracking, kFlag, Dr::kKeyTracking, {}},
    {kParamFilterKeyBreakpoint, kBits, Dr::kKeyTrackBreakpoint, {}},
    {kParamFilterTurboLowPass, kTurboLowPass, Dr::kFilterTurboLowPass, {}},
    {kParamResonanceController, kPresent, Dr::kResonanceController, Dr::kResonanceControlPresent},
    {kParamFilterControlInvert, kFlag, Dr::kFilterControlInvert, {}},
    {kParamEg1ModSource, kPresent, Dr::kEg1Control.source, Dr::kEg1Control.present},
    {kParamEg1ModInvert, kFlag, Dr::kEg1Control.invert, {}},
    {kParamEg1AttackModDepth, kBits, Dr::kEg1Control.attack, {}},
    {kParamEg1DecayModDepth, kBits, Dr::kEg1Control.decay, {}},
    {kParamEg1ReleaseModDepth, kBits, Dr::kEg1Control.release, {}},
    {kParamEg2ModSource, kPresent, Dr::kEg2Control.source, Dr::kEg2Control.present},
    {kParamEg2ModInvert, kFlag, Dr::kEg2Control.invert, {}},
    {kParamEg2AttackModDepth, kBits, Dr::kEg2Control.attack, {}},
    {kParamEg2DecayModDepth, kBits, Dr::kEg2Control.decay, {}},
    {kParamEg2ReleaseModDepth, kBits, Dr::kEg2Control.release, {}},
};

// The snap point of the second decay. Writing 75 stores the word for 61, and a word that decodes
// above 60 reads as exactly 61, so the truncation in WriteTime can't turn an infinite sustain into
// 60.99999.
constexpr uint32_t kLongestSustain = 60; // seconds; longer is infinite
constexpr double kInfiniteSustain = 61;

const tImageField* FindImageField(int id)
{
    for (const tImageField& f : kImageFields)
        if (f.id == id)
            return &f;
    return nullptr;
}

// The whole word that holds the field.
uint32_t ReadWord(const uint8_t* image, const tImageField& f)
{
    return Dr::Read(image, Dr::Word(f.field.offset));
}

void WriteWord(uint8_t* image, const tImageField& f, uint32_t v)
{
    Dr::Write(image, Dr::Word(f.field.offset), v);
}

// The largest number the field holds.
uint32_t Largest(Dr::tField f)
{
    // The mask moved down to bit 0 is the top value: three bits at shift 4 have the mask 0x70, and
    // 0x70 >> 4 is 7.
    return Dr::MaskOf(f) >> f.shift;
}

} // namespace

int32_t CEditParamCodec::RoundHalfAway(double value)
{
    const double r = std::round(value);
    // The negated test also catches NaN, which would pass a plain "less than" check and reach the
    // cast, where its conversion is undefined.
    if (!(r > -2147483648.0))
        return INT32_MIN;
    return r > 2147483647.0 ? INT32_MAX : int32_t(r);
}

// Undoes WriteTime: 78643200 is 1200 x 65536, so the exponent is 1 and the result 2. Field 0 gives
// 1, and negative fields give values below 1. The marker is caught first, or it would decode to a
// tiny positive number instead of 0.
double CEditParamCodec::ReadTime(int32_t field)
{
    return field == kNoTimeField ? 0 : std::exp2(double(field) / 65536.0 / 1200.0);
}

int32_t CEditParamCodec::WriteTime(double seconds)
{
    // Zero, negatives and NaN fail this test and take the marker, so log2 sees positive input.
    if (!(seconds >= 0.000001))
        return kNoTimeField;
    const double v = std::trunc(std::log2(seconds) * 1200.0 * 65536.0);
    // No lower limit is needed: a microsecond, the smallest value to get here, comes to about
    // -1.57 billion, still above INT32_MIN.
    return v > 2147483647.0 ? INT32_MAX : int32_t(v);
}

double CEditParamCodec::ReadPercent(int32_t field)
{
    // WritePercent drops the fraction, so a value can decode slightly low; half a thousandth added
    // before the floor makes up for it. 33.33 is stored as 21843148, which decodes to 33.329999
    // and comes out as 33.33 again.
    return std::floor((double(field) / 10.0 / 65536.0 + 0.0005) * 1000.0) / 1000.0;
}

int32_t CEditParamCodec::WritePercent(double percent)
{
    const double v = std::trunc(percent * 10.0 * 65536.0);
    if (!(v > -2147483648.0))
        return INT32_MIN;
    return v > 2147483647.0 ? INT32_MAX : int32_t(v);
}

double CEditParamCodec::ReadCents(int32_t field)
{
    return std::round(double(field) / 65536.0);
}

int32_t CEditParamCodec::WriteCents(double cents)
{
    // -1200 cents becomes -78643200. The word reaches about 32768 cents either way, and anything
    // beyond is pinned to the nearer end.
    const double v = std::trunc(cents * 65536.0);
    if (!(v > -2147483648.0))
        return INT32_MIN;
    return v > 2147483647.0 ? INT32_MAX : int32_t(v);
}

CEditParamCodec::tFieldKind CEditParamCodec::FieldOf(int id)
{
    // The ids outside the image are tested by name and the table decides the rest, so a new row is
    // enough to make an id an image field.
    if (id == kParamAttenuation || id == kParamBoost6dB || id == kParamFineTuning || id == kParamVolume)
        return kSampleInfoField;
    if (id == kParamLoopStart || id == kParamLoopEnd)
        return kLoopField;
    if (id == kParamPitchBendRange || id == kParamPianoReleaseMode)
        return kInstrumentField;
    return FindImageField(id) ? kImageField : kNoField;
}

double CEditParamCodec::ReadImage(const uint8_t* image, int id)
{
    const tImageField* f = FindImageField(id);
    if (!f || !image)
        return 0;
    const int32_t word = int32_t(ReadWord(image, *f));
    switch (f->rule) {
    case kTime:
        return ReadTime(word);
    case kDecay2: {
        const double t = ReadTime(word);
        return t > kLongestSustain ? kInfiniteSustain : t;
    }
    case kPercent:
        return ReadPercent(word);
    case kCents:
        return ReadCents(word);
    case kBits:
    case kFlag:
    case kTurboLowPass:
        return Dr::Read(image, f->field);
    case kFlagOff:
        return Dr::Read(image, f->field) ? 0 : 1;
    case kPresent:
        // The present bit outranks the number: when it is clear the answer is -1 whatever is left
        // in the field. The controller and filter type lists use that key for None.
        if (!Dr::Read(image, f->present))
            return -1;
        return Dr::Read(image, f->field);
    case kCurve: {
        // 13 is curve 2 with range 3, since 2 x 5 + 3 = 13. The split works as long as the range
        // stays below 5.
        const uint32_t curve = Dr::Read(image, f->field) / 5; // of curve x 5 + range
        return curve;
    }
    case kCurveRange:
        return Dr::Read(image, f->field) % 5;
    case kSigned12: {
        const int32_t v = int32_t(Dr::Read(image, f->field));
        return v > Dr::kEg3DepthHighest ? v - Dr::kEg3DepthWrap : v;
    }
    case kPan: {
        const uint32_t b = Dr::Read(image, f->field);
        // 64 gives -1 and 127 gives -64; a byte of 128 or more is outside the encoding and reads
        // as -64. The 63.0 makes this a floating-point subtraction, where an unsigned one would
        // wrap.
        return b < 64 ? double(b) : b < 128 ? 63.0 - b : -64.0;
    }
    case kUnsigned32:
        return uint32_t(word);
    }
    return 0;
}

void CEditParamCodec::WriteImage(uint8_t* image, int id, double value)
{
    const tImageField* f = FindImageField(id);
    if (!f || !image)
        return;
    // For the integer rules; the time, level and cent rules take the unrounded value, so that
    // fractions survive.
    const int32_t n = RoundHalfAway(value);
    switch (f->rule) {
    case kTime:
        WriteWord(image, *f, uint32_t(WriteTime(value)));
        return;
    case kDecay2:
        WriteWord(image, *f, uint32_t(WriteTime(value > kLongestSustain ? kInfiniteSustain : value)));
        return;
    case kPercent:
        WriteWord(image, *f, uint32_t(WritePercent(value)));
        return;
    case kCents:
        WriteWord(image, *f, uint32_t(WriteCents(value)));
        return;
    case kBits:
    case kSigned12:
        // As uint32_t, -1 is all ones, and its low twelve bits are the two's complement form that
        // ReadImage turns back into -1.
        Dr::Write(image, f->field, uint32_t(n));
        return;
    case kFlag:
        Dr::Write(image, f->field, n != 0);
        return;
    case kFlagOff:
        Dr::Write(image, f->field, n == 0);
        return;
    case kPresent:
        // Any negative number means absent. The old number stays in its field, where ReadImage no
        // longer looks at it.
        if (n < 0) {
            Dr::Write(image, f->present, 0);
            return;
        }
        // The value first, so the controller never reads as present with an old number.
        Dr::Write(image, f->field, uint32_t(n));
        Dr::Write(image, f->present, 1);
        return;
    case kCurve: {
        const uint32_t old = Dr::Read(image, f->field);
        // Changes the curve and keeps the range: with 13 stored (curve 2, range 3), writing curve
        // 1 gives 1 x 5 + 3 = 8.
        Dr::Write(image, f->field, uint32_t(n) * 5 + old % 5);
        return;
    }
    case kCurveRange: {
        // A stored curve too large for the new range to fit beside it (a damaged record)
        // gives way to the largest that does.
        const uint32_t range = uint32_t(n), top = Largest(f->field);
        uint32_t curve = Dr::Read(image, f->field) / 5;
        // Suppose the field can hold 255 and does, which is curve 51 with range 0. Range 3 would
        // make 258, so the curve drops to (255 - 3) / 5 = 50 and 253 is written.
        if (curve * 5 + range > top)
            curve = range <= top ? (top - range) / 5 : 0;
        Dr::Write(image, f->field, curve * 5 + range);
        return;
    }
    case kPan: {
        // Clamps to -64..63 while encoding: 70 becomes 63, -1 becomes 64, -64 becomes 127, and
        // anything lower is 127 too.
        const int32_t b = n >= 64 ? 63 : n >= 0 ? n : n >= -64 ? 63 - n : 127;
        Dr::Write(image, f->field, uint32_t(b));
        return;
    }
    case kUnsigned32:
        WriteWord(image, *f, uint32_t(n < 0 ? 0 : n));
        return;
    case kTurboLowPass:
        if (n != 0) {
            // Low-pass first, then the filter on, then the second stage: each store
            // leaves a filter the engine can play.
            Dr::Write(image, Dr::kFilterType, Dr::kFilterLowPass);
            Dr::Write(image, Dr::kFilterEnabled, 1);
        }
        // For a zero value this is the one store made, so turning turbo off leaves the filter's
        // type and enable bit as they are.
        Dr::Write(image, f->field, n != 0);
        return;
    }
}

// Attenuation, boost and volume are three views of one word: 3932160 reads as attenuation 6, boost
// 0 and volume -6, while -3932160 reads as attenuation -6, boost 1 and volume 6. A null pointer
// reads as 0.
double CEditParamCodec::ReadSampleInfo(const tSampleInfoFields& info, int id)
{
    switch (id) {
    case kParamAttenuation:
        return info.attenuation ? ReadPercent(*info.attenuation) : 0;
    case kParamBoost6dB:
        return info.attenuation && *info.attenuation < 0 ? 1 : 0;
    case kParamFineTuning:
        return info.fineTune ? *info.fineTune : 0;
    case kParamVolume: {
        const double v = info.attenuation ? -ReadPercent(*info.attenuation) : 0;
        // Negating a zero attenuation gives minus zero, which equals 0 but can print as -0.0; this
        // swaps it for a plain zero.
        return v == 0 ? 0 : v;
    }
    default:
        return 0;
    }
}

void CEditParamCodec::WriteSampleInfo(const tSampleInfoFields& info, int id, double value)
{
    switch (id) {
    case kParamAttenuation:
        if (info.attenuation)
            *info.attenuation = WritePercent(value);
        return;
    case kParamBoost6dB:
        // On stores an attenuation of -6 dB and off stores 0. Either one replaces the attenuation
        // or volume set before, as they live in the same word.
        if (info.attenuation)
            *info.attenuation = RoundHalfAway(value) != 0 ? WritePercent(-6) : 0;
        return;
    case kParamFineTuning:
        if (info.fineTune)
            *info.fineTune = int16_t(RoundHalfAway(value));
        return;
    case kParamVolume:
        if (info.attenuation)
            *info.attenuation = WritePercent(-value);
        return;
    default:
        return;
    }
}

double CEditParamCodec::ReadLoop(const tLoopFields& loop, int id)
{
    if (id == kParamLoopStart)
        return loop.start;
    // Added as doubles, so a sum past 32 bits gives the true end instead of a wrapped one.
    if (id == kParamLoopEnd)
        return double(loop.start) + loop.length;
    return 0;
}

// Moving the start keeps the length and carries the end along: start 100 with length 50 ends at
// 150, and after a start of 120 it ends at 170. To set both, write the start first and then the
// end, which is measured from the start stored at that moment.
void CEditParamCodec::WriteLoop(tLoopFields* loop, int id, double value)
{
    const double v = std::trunc(value);
    const uint32_t frame = v <= 0 ? 0 : v >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(v);
    if (id == kParamLoopStart)
        loop->start = frame;
    else if (id == kParamLoopEnd) // an end before the start leaves an empty loop, not a wrapped length
        loop->length = frame > loop->start ? frame - loop->start : 0;
}

namespace {
constexpr size_t kBendRangeAt = offsetof(InstrParams, pitchBendRange);
constexpr size_t kKeyRangeWordAt = offsetof(InstrParams, keyRangeWord);

uint16_t HeaderWord(const uint8_t* header, size_t at)
{
    // A null header leaves 0, so KeyDimLow and KeyDimHigh answer 0 for it without a check of their
    // own.
    uint16_t w = 0;
    if (header)
        memcpy(&w, header + at, sizeof(w));
    return w;
}
} // namespace

double CEditParamCodec::ReadInstrument(const uint8_t* header, int id)
{
    if (!header)
        return 0;
    if (id == kParamPitchBendRange)
        return HeaderWord(header, kBendRangeAt);
    if (id == kParamPianoReleaseMode)
        return HeaderWord(header, kKeyRangeWordAt) & kKeyRangePianoRelease;
    return 0;
}

void CEditParamCodec::WriteInstrument(uint8_t* header, int id, double value)
{
    if (!header)
        return;
    if (id == kParamPitchBendRange) {
        const auto w = uint16_t(int16_t(std::trunc(value)));
        memcpy(header + kBendRangeAt, &w, sizeof(w));
    } else if (id == kParamPianoReleaseMode) {
        // Read, change one bit, write back: the keyboard dimension's low and high key share this
        // word and have to survive the edit.
        uint16_t w = HeaderWord(header, kKeyRangeWordAt);
        w = uint16_t(RoundHalfAway(value) != 0 ? (w | kKeyRangePianoRelease)
                                               : (w & ~uint32_t(kKeyRangePianoRelease)));
        memcpy(header + kKeyRangeWordAt, &w, sizeof(w));
    }
}

int CEditParamCodec::KeyDimLow(const uint8_t* header)
{
    return (HeaderWord(header, kKeyRangeWordAt) >> kKeyRangeLowShift) & kKeyRangeKeyMask;
}

int CEditParamCodec::KeyDimHigh(const uint8_t* header)
{
    return (HeaderWord(header, kKeyRangeWordAt) >> kKeyRangeHighShift) & kKeyRangeKeyMask;
}
