/*
 * Converts one dimension region between the packed record and tDimParams, in both directions.
 * UnpackDimParams first copies the valid bytes into a zeroed local record and decodes from that
 * copy; PackDimParams zeroes the target and encodes into it. Plain members go through the unit
 * conversions, while values that share a word go through RecordField and SetRecordField, which
 * address bits by a Dr::tField. The two directions are not exact mirrors: reading applies limits
 * and defaults that writing does not, and writing produces the version 3 layout whatever was read.
 */
#include "instfile/DimParams.h"

#include <cstring>

#include "instfile/UnitConversions.h"

namespace Dr = DimRegionLayout;

namespace {
// A bit field of the record.
uint32_t RecordField(const DimRegionParams& r, Dr::tField f)
{
    // The field descriptors work on the record's raw bytes, so the struct is passed as a byte
    // image; C++ allows such access through a byte pointer.
    return Dr::Read(reinterpret_cast<const uint8_t*>(&r), f);
}

void SetRecordField(DimRegionParams& r, Dr::tField f, uint32_t value)
{
    Dr::Write(reinterpret_cast<uint8_t*>(&r), f, value);
}

// A source is reported only when the present bit is set; otherwise it is -1, whatever the source
// bits hold. Inversion and the three depths are read either way.
tEnvControl UnpackEnvControl(const DimRegionParams& r, const Dr::tEnvelopeControl& f)
{
    tEnvControl c;
    c.source = RecordField(r, f.present) ? int(RecordField(r, f.source)) : -1;
    c.invert = RecordField(r, f.invert) != 0;
    c.attackDepth = int(RecordField(r, f.attack));
    c.decayDepth = int(RecordField(r, f.decay));
    c.releaseDepth = int(RecordField(r, f.release));
    return c;
}

// The counterpart of UnpackEnvControl. With source -1 neither the present bit nor the source is
// written, so the record must already be zeroed, as PackDimParams does; in a used record an old
// present bit would stay set. Inversion and depths are written even without a source, so they
// survive a round trip.
void PackEnvControl(const tEnvControl& c, const Dr::tEnvelopeControl& f, DimRegionParams& r)
{
    if (c.source >= 0) {
        SetRecordField(r, f.present, 1);
        SetRecordField(r, f.source, uint32_t(c.source));
    }
    SetRecordField(r, f.invert, c.invert);
    SetRecordField(r, f.attack, uint32_t(c.attackDepth));
    SetRecordField(r, f.decay, uint32_t(c.decayDepth));
    SetRecordField(r, f.release, uint32_t(c.releaseDepth));
}

// Second decay times: 0x7FFFFFFF is infinite; every value above 60 s reads as 61.
double ReadDecay2(int32_t v)
{
    // The infinite marker is tested on the raw value, before it could be converted as an ordinary
    // time.
    double s = v == kDecayInfinite ? 61.0 : TimeCentsToSeconds(v);
    // Folding long times into 61 gives infinity a single editor value: 75 s reads as 61, and
    // WriteDecay2 then stores it as infinite. Exactly 60 s stays a finite time.
    return s > 60.0 ? 61.0 : s;
}

// The inverse of ReadDecay2: the 61 it returns is above 60 and becomes the marker again, while
// 60.0 or less is converted as a normal time.
int32_t WriteDecay2(double seconds)
{
    return seconds > 60.0 ? kDecayInfinite : SecondsToTimeCents(seconds);
}

// First decays have a floor of 5 ms when read: 0.002 s becomes 0.005. Packing has no such floor
// and writes the value it is given.
double ReadDecay1(int32_t v)
{
    double s = TimeCentsToSeconds(v);
    return s < 0.005 ? 0.005 : s;
}

// LFO1 and LFO2: a frequency that reads as 0 is the default 3 Hz.
double ReadLfoFrequency(int32_t v)
{
    // Frequencies use the same logarithmic scale as times, so the time conversion serves here and
    // its result is taken as Hz. LFO3 is read without this default, so a 0 stays 0 there.
    double f = TimeCentsToSeconds(v);
    return f == 0.0 ? 3.0 : f;
}

// Depths are whole numbers in the editor, so a fraction in the stored fixed-point value is rounded
// away and does not come back on packing.
int ReadDepth(int32_t v)
{
    return int(FixedToRoundedInt(v));
}
}

int DecodePanByte(uint8_t panByte)
{
    // Only the low seven bits carry the pan; a set top bit is ignored.
    panByte &= 0x7F;
    // The negative side counts away from the centre: 64 gives 63 - 64 = -1, and 127 gives 63 - 127
    // = -64.
    return panByte < 64 ? int(panByte) : 63 - int(panByte);
}

// Inverse of DecodePanByte for -64..63. Values outside are clamped first, so 100 is stored as 63
// and -100 as the byte for -64.
uint8_t EncodePan(int pan)
{
    if (pan > 63)
        pan = 63;
    if (pan < -64)
        pan = -64;
    // For negative pans the subtraction mirrors the decoding: -1 gives 64 and -64 gives 127, so
    // the result stays within seven bits.
    return uint8_t(pan >= 0 ? pan : 63 - pan);
}

// Overwrites every member of p, so the defaults in tDimParams do not survive the call. A null
// record is decoded as if all its bytes were zero, which is not the same as those defaults.
void UnpackDimParams(const void* record, uint32_t size, tDimParams& p)
{
    DimRegionParams r;
    // Must come before the copy: a record shorter than the struct leaves its tail untouched, and
    // that tail has to read as zero.
    memset(&r, 0, sizeof(r));
    // The length is capped at the struct's size, so a larger `size` cannot overrun the local copy.
    // Copying also means the source needs no particular alignment.
    if (record)
        memcpy(&r, record, size < sizeof(r) ? size : sizeof(r));

    // Encoded fields, with the read rules of each.
    p.lfo3Frequency = TimeCentsToSeconds(r.lfo3Frequency);
    p.eg3Attack = TimeCentsToSeconds(r.eg3Attack);
    // The cap applies to reading only: a 12 s attack packs as 12 s and reads back as 10.
    if (p.eg3Attack > 10.0)
        p.eg3Attack = 10.0;
    p.lfo1InternalDepth = ReadDepth(r.lfo1InternalDepth);
    p.lfo3InternalDepth = ReadDepth(r.lfo3InternalDepth);
    p.lfo1ExternalDepth = ReadDepth(r.lfo1ExternalDepth);
    p.lfo3ExternalDepth = ReadDepth(r.lfo3ExternalDepth);
    p.eg1Attack = TimeCentsToSeconds(r.eg1Attack);
    p.eg1Decay1 = ReadDecay1(r.eg1Decay1);
    p.eg1Sustain = DlsPercentToValue(r.eg1Sustain);
    p.eg1Release = TimeCentsToSeconds(r.eg1Release);
    p.eg1Control = UnpackEnvControl(r, Dr::kEg1Control);
    p.eg2Control = UnpackEnvControl(r, Dr::kEg2Control);
    p.lfo1Frequency = ReadLfoFrequency(r.lfo1Frequency);
    p.eg2Attack = TimeCentsToSeconds(r.eg2Attack);
    p.eg2Decay1 = ReadDecay1(r.eg2Decay1);
    p.eg2Sustain = DlsPercentToValue(r.eg2Sustain);
    p.eg2Release = TimeCentsToSeconds(r.eg2Release);
    // This depth has a special raw value that means no depth, and it must be caught before the
    // fixed-point conversion. Packing does not restore it; the depth goes back as a converted 0.
    p.lfo2ExternalDepth = r.lfo2ExternalDepth == kLogCentsZero ? 0 : ReadDepth(r.lfo2ExternalDepth);
    p.lfo2Frequency = ReadLfoFrequency(r.lfo2Frequency);
    p.lfo2InternalDepth = ReadDepth(r.lfo2InternalDepth);
    p.eg1Decay2 = ReadDecay2(r.eg1Decay2);
    p.eg1PreAttack = DlsPercentToValue(r.eg1PreAttack);
    p.eg2Decay2 = ReadDecay2(r.eg2Decay2);
    p.eg2PreAttack = DlsPercentToValue(r.eg2PreAttack);

    // Bytes and bit words.
    p.velocityCurve = r.velocityCurve;
    p.releaseCurve = r.releaseCurve;
    p.velocityScaling = r.velocityScaling;
    p.attenuationThreshold = uint8_t(RecordField(r, Dr::kAttenuationThreshold));
    p.keptValue100 = r.keptValue100;
    p.sampleStart = r.sampleStart;

    p.pitchTracking = int(RecordField(r, Dr::kPitchTracking));
    p.dimensionBypass = int(RecordField(r, Dr::kDimensionBypass));
    p.panByte = uint8_t(RecordField(r, Dr::kPanByte));
    p.selfMask = RecordField(r, Dr::kSelfMask) != 0;

    p.lfo3ControlSource = int(RecordField(r, Dr::kLfo3ControlSource));
    p.lfo3Synch = RecordField(r, Dr::kLfo3Synch) != 0;
    p.filterTurboLowPass = RecordField(r, Dr::kFilterTurboLowPass) != 0;
    p.attenuationControlInvert = RecordField(r, Dr::kAttenuationControlInvert) != 0;
    p.attenuationControlPresent = RecordField(r, Dr::kAttenuationControlPresent) != 0;
    // Controller bits left in a record without the present flag are dropped here. The cutoff and
    // resonance controllers are kept regardless of their flags, and CDimRegion::GetParam hides
    // them instead.
    p.attenuationController =
        p.attenuationControlPresent ? int(RecordField(r, Dr::kAttenuationController)) : 0;
    p.lfo2ControlSource = int(RecordField(r, Dr::kLfo2ControlSource));
    p.lfo2Synch = RecordField(r, Dr::kLfo2Synch) != 0;
    p.resonanceControlPresent = RecordField(r, Dr::kResonanceControlPresent) != 0;
    p.lfo2PhaseFlip = RecordField(r, Dr::kLfo2PhaseFlip) != 0;
    p.lfo1ControlSource = int(RecordField(r, Dr::kLfo1ControlSource));
    p.resonanceController = int(RecordField(r, Dr::kResonanceController));
    p.lfo1Synch = RecordField(r, Dr::kLfo1Synch) != 0;
    p.lfo1PhaseFlip = RecordField(r, Dr::kLfo1PhaseFlip) != 0;

    const int depth = int(RecordField(r, Dr::kEg3Depth));
    // The field is read as unsigned, so its upper half stands for negative depths. With a range of
    // -2048..2047, a raw 4095 becomes -1 and 2047 stays as it is.
    p.eg3Depth = depth > Dr::kEg3DepthHighest ? depth - Dr::kEg3DepthWrap : depth;

    // These bits are masked but not shifted, so they keep their place in the word and
    // PackDimParams can put them straight back.
    p.channelKeptBits = r.channelWord & Dr::kChannelKeptBits;
    p.channelOffset = int(RecordField(r, Dr::kChannelOffset));
    p.midSideDecode = RecordField(r, Dr::kMidSideDecode) != 0;
    p.sustainDefeat = RecordField(r, Dr::kSustainDefeat) != 0;
    p.reserved = uint16_t(RecordField(r, Dr::kChannelReserved));

    p.velocityLimitV2 = r.velocityLimitV2;
    p.eg1Hold = RecordField(r, Dr::kEg1Hold) != 0;
    p.releaseTriggerDecay = int(RecordField(r, Dr::kReleaseTriggerDecay));

    p.cutoff = int(RecordField(r, Dr::kCutoff));
    p.filterEnabled = RecordField(r, Dr::kFilterEnabled) != 0;
    p.cutoffController = int(RecordField(r, Dr::kCutoffController));
    p.cutoffControlPresent = RecordField(r, Dr::kCutoffControlPresent) != 0;
    p.minimumCutoff = int(RecordField(r, Dr::kMinimumCutoff));
    p.filterControlInvert = RecordField(r, Dr::kFilterControlInvert) != 0;

    p.resonance = int(RecordField(r, Dr::kResonance));
    // The record stores this flag inverted: a clear bit means dynamic resonance is on, so an
    // all-zero record reads as on.
    p.dynamicResonance = RecordField(r, Dr::kDynamicResonanceOff) == 0;
    p.keyTrackBreakpoint = int(RecordField(r, Dr::kKeyTrackBreakpoint));
    p.keyTracking = RecordField(r, Dr::kKeyTracking) != 0;
    p.filterVelocityCurve = uint8_t(RecordField(r, Dr::kFilterVelocityCurve));
    p.filterType = uint8_t(RecordField(r, Dr::kFilterType));

    memcpy(p.upperLimits, r.upperLimits, sizeof(p.upperLimits));
}

// Values are encoded as given, without range checks, so callers must keep them within the ranges
// noted in tDimParams.
void PackDimParams(const tDimParams& p, DimRegionParams& r)
{
    // Fields that are skipped below, such as an absent envelope source or attenuation controller,
    // rely on this to read as zero.
    memset(&r, 0, sizeof(r));
    // The size is fixed, so parameters read from a 140-byte record are written as the full version
    // 3 layout.
    r.size = kSize3lxaV3;
    r.lfo3Frequency = SecondsToTimeCents(p.lfo3Frequency);
    r.eg3Attack = SecondsToTimeCents(p.eg3Attack);
    r.lfo1InternalDepth = ValueToFixed16(p.lfo1InternalDepth);
    r.lfo3InternalDepth = ValueToFixed16(p.lfo3InternalDepth);
    r.lfo1ExternalDepth = ValueToFixed16(p.lfo1ExternalDepth);
    r.lfo3ExternalDepth = ValueToFixed16(p.lfo3ExternalDepth);
    r.eg1Attack = SecondsToTimeCents(p.eg1Attack);
    r.eg1Decay1 = SecondsToTimeCents(p.eg1Decay1);
    r.eg1Sustain = ValueToDlsPercent(p.eg1Sustain);
    r.eg1Release = SecondsToTimeCents(p.eg1Release);
    PackEnvControl(p.eg1Control, Dr::kEg1Control, r);
    PackEnvControl(p.eg2Control, Dr::kEg2Control, r);
    r.lfo1Frequency = SecondsToTimeCents(p.lfo1Frequency);
    r.eg2Attack = SecondsToTimeCents(p.eg2Attack);
    r.eg2Decay1 = SecondsToTimeCents(p.eg2Decay1);
    r.eg2Sustain = ValueToDlsPercent(p.eg2Sustain);
    r.eg2Release = SecondsToTimeCents(p.eg2Release);
    r.lfo2ExternalDepth = ValueToFixed16(p.lfo2ExternalDepth);
    r.lfo2Frequency = SecondsToTimeCents(p.lfo2Frequency);
    r.lfo2InternalDepth = ValueToFixed16(p.lfo2InternalDepth);
    r.eg1Decay2 = WriteDecay2(p.eg1Decay2);
    r.eg1PreAttack = ValueToDlsPercent(p.eg1PreAttack);
    r.eg2Decay2 = WriteDecay2(p.eg2Decay2);
    r.eg2PreAttack = ValueToDlsPercent(p.eg2PreAttack);

    r.velocityCurve = p.velocityCurve;
    r.releaseCurve = p.releaseCurve;
    r.velocityScaling = p.velocityScaling;
    SetRecordField(r, Dr::kAttenuationThreshold, p.attenuationThreshold);
    r.keptValue100 = p.keptValue100;
    r.sampleStart = p.sampleStart;

    SetRecordField(r, Dr::kPitchTracking, uint32_t(p.pitchTracking));
    SetRecordField(r, Dr::kDimensionBypass, uint32_t(p.dimensionBypass));
    SetRecordField(r, Dr::kPanByte, p.panByte);
    SetRecordField(r, Dr::kSelfMask, p.selfMask);

    SetRecordField(r, Dr::kLfo3ControlSource, uint32_t(p.lfo3ControlSource));
    SetRecordField(r, Dr::kLfo3Synch, p.lfo3Synch);
    SetRecordField(r, Dr::kFilterTurboLowPass, p.filterTurboLowPass);
    SetRecordField(r, Dr::kAttenuationControlInvert, p.attenuationControlInvert);
    SetRecordField(r, Dr::kAttenuationControlPresent, p.attenuationControlPresent);
    // Matches the reading side: without the present flag the controller bits stay zero, even if
    // the member holds a value.
    if (p.attenuationControlPresent)
        SetRecordField(r, Dr::kAttenuationController, uint32_t(p.attenuationController));
    SetRecordField(r, Dr::kLfo2ControlSource, uint32_t(p.lfo2ControlSource));
    SetRecordField(r, Dr::kLfo2Synch, p.lfo2Synch);
    SetRecordField(r, Dr::kResonanceControlPresent, p.resonanceControlPresent);
    SetRecordField(r, Dr::kLfo2PhaseFlip, p.lfo2PhaseFlip);
    SetRecordField(r, Dr::kLfo1ControlSource, uint32_t(p.lfo1ControlSource));
    SetRecordField(r, Dr::kResonanceController, uint32_t(p.resonanceController));
    SetRecordField(r, Dr::kLfo1Synch, p.lfo1Synch);
    SetRecordField(r, Dr::kLfo1PhaseFlip, p.lfo1PhaseFlip);

    // A negative depth is passed as its two's complement pattern: the low 12 bits of -1 are 4095,
    // which UnpackDimParams turns back into -1.
    SetRecordField(r, Dr::kEg3Depth, uint32_t(p.eg3Depth));

    // This assigns the whole word, so it must precede the channel fields below or it would erase
    // them. Masking again keeps stray bits in the member out of those fields.
    r.channelWord = p.channelKeptBits & Dr::kChannelKeptBits;
    SetRecordField(r, Dr::kChannelOffset, uint32_t(p.channelOffset));
    SetRecordField(r, Dr::kMidSideDecode, p.midSideDecode);
    SetRecordField(r, Dr::kSustainDefeat, p.sustainDefeat);
    SetRecordField(r, Dr::kChannelReserved, p.reserved);

    // A limit that was read from a format 2 record stays in the parameters but is not carried into
    // the written one.
    r.velocityLimitV2 = 0;
    SetRecordField(r, Dr::kEg1Hold, p.eg1Hold);
    SetRecordField(r, Dr::kReleaseTriggerDecay, uint32_t(p.releaseTriggerDecay));

    SetRecordField(r, Dr::kCutoff, uint32_t(p.cutoff));
    SetRecordField(r, Dr::kFilterEnabled, p.filterEnabled);
    SetRecordField(r, Dr::kCutoffController, uint32_t(p.cutoffController));
    SetRecordField(r, Dr::kCutoffControlPresent, p.cutoffControlPresent);
    SetRecordField(r, Dr::kMinimumCutoff, uint32_t(p.minimumCutoff));
    SetRecordField(r, Dr::kFilterControlInvert, p.filterControlInvert);
    SetRecordField(r, Dr::kResonance, uint32_t(p.resonance));
    // Negated because the stored bit means off; see the matching test in UnpackDimParams.
    SetRecordField(r, Dr::kDynamicResonanceOff, !p.dynamicResonance);
    SetRecordField(r, Dr::kKeyTrackBreakpoint, uint32_t(p.keyTrackBreakpoint));
    SetRecordField(r, Dr::kKeyTracking, p.keyTracking);
    SetRecordField(r, Dr::kFilterVelocityCurve, p.filterVelocityCurve);
    SetRecordField(r, Dr::kFilterType, p.filterType);

    memcpy(r.upperLimits, p.upperLimits, sizeof(r.upperLimits));
}
