// The layout of a dimension region's parameter record ('3lxa', 148 bytes; format 2
// stores the first 140), named once: the byte offset of every word and every bit field
// of the bit words, with its unit and range. The three readers of the record take their
// offsets and bits from here: the file model's packing (instfile/DimParams.cpp), the
// editor's codec that writes into the engine's copy (ui/instedit/model/EditParamCodec.cpp)
// and the engine's view that plays it (DimRegionParams.h beside this file). It sits on
// the engine's floor so that each of them may include it. DimRegionParams in
// instfile/InstrFormat.h, the record as a struct, checks its field offsets against these.
//
// Encodings: log-cents = log2(x) x 1200 x 65536 (0x80000000 for none); DLS percent =
// x x 655360; fixed 16.16 = x x 65536, its upper 16 bits the whole number; a curve byte
// is the curve type x 5 + its range (types 0-2, ranges 0-4).
#pragma once

#include <cstdint>
#include <cstring>

namespace DimRegionLayout {

// Byte offsets of the words, 32-bit unless said.
enum tWord : uint32_t
{
    kSize = 0,               // 148 (140 in format 2)
    kLfo3Frequency = 4,      // pitch LFO: log-cents Hz
    kEg3Attack = 8,          // pitch envelope: log-cents s
    kLfo1InternalDepth = 12, // amplitude LFO: fixed 16.16 cents
    kLfo3InternalDepth = 16, // fixed 16.16 cents
    kLfo1ExternalDepth = 20, // fixed 16.16 cents, the depth the LFO's controller gives
    kLfo3ExternalDepth = 24, // fixed 16.16 cents
    kEg1Attack = 28,         // amplitude envelope: log-cents s
    kEg1Decay1 = 32,         // log-cents s
    kEg1Sustain = 36,        // DLS percent
    kEg1Release = 40,        // log-cents s
    kEnvelopeControls = 44,  // EG1's 16-bit controller word, then EG2's at 46 (fields below)
    kEg2ControlWord = 46,
    kLfo1Frequency = 48,     // log-cents Hz
    kEg2Attack = 52,         // filter envelope: log-cents s
    kEg2Decay1 = 56,         // log-cents s
    kEg2Sustain = 60,        // DLS percent
    kEg2Release = 64,        // log-cents s
    kLfo2ExternalDepth = 68, // filter LFO: fixed 16.16 cents
    kLfo2Frequency = 72,     // log-cents Hz
    kLfo2InternalDepth = 76, // fixed 16.16 cents
    kEg1Decay2 = 80,         // log-cents s; 0x7FFFFFFF never ends
    kEg1PreAttack = 84,      // DLS percent
    kEg2Decay2 = 88,         // as kEg1Decay2
    kEg2PreAttack = 92,      // DLS percent
    kCurveWord = 96,         // the two curve bytes, the velocity scaling, the threshold (fields below)
    kKeptValue100 = 100,     // carried unchanged
    kSampleStart = 104,      // frames, unsigned
    kTrackingWord = 108,     // fields below
    kLfoFilterWord = 112,    // fields below
    kEg3DepthWord = 116,     // field below
    kChannelWord = 120,      // fields below
    kVelocityLimitV2 = 124,  // format 2: the velocity zone's upper limit (its low byte); else 0
    kHoldWord = 128,         // fields below
    kFilterWord1 = 132,      // fields below
    kFilterWord2 = 136,      // fields below
    kUpperLimits = 140,      // 8 bytes: a zone's upper limit (0-127) per dimension slot 0-7
    kRecordBytes = 148,
    kRecordBytesV2 = 140,
};
constexpr uint32_t kUpperLimitCount = 8;

// A bit field: the byte offset of the 32-bit word that holds it, its lowest bit and its
// width in bits.
struct tField
{
    uint8_t offset;
    uint8_t shift;
    uint8_t width;
};

// A whole word as a field.
constexpr tField Word(uint32_t offset)
{
    return {uint8_t(offset), 0, 32};
}
// The field's bits in its word.
constexpr uint32_t MaskOf(tField f)
{
    return (f.width >= 32 ? 0xFFFFFFFFu : (1u << f.width) - 1) << f.shift;
}
// The field's value in `word`, and `value` cut to the field's width in its place.
constexpr uint32_t Get(uint32_t word, tField f)
{
    return (word & MaskOf(f)) >> f.shift;
}
constexpr uint32_t Put(tField f, uint32_t value)
{
    return (value << f.shift) & MaskOf(f);
}
// A field of a record's bytes, its word read whole whatever its alignment; Write changes
// only the field's bits of the word.
inline uint32_t Read(const uint8_t* record, tField f)
{
    uint32_t word;
    memcpy(&word, record + f.offset, sizeof(word));
    return Get(word, f);
}
inline void Write(uint8_t* record, tField f, uint32_t value)
{
    uint32_t word;
    memcpy(&word, record + f.offset, sizeof(word));
    word = (word & ~MaskOf(f)) | Put(f, value);
    memcpy(record + f.offset, &word, sizeof(word));
}

// The controller word of an envelope (EG1's in bits 0-15 of the word at 44, EG2's in bits
// 16-31), one table shared with the engine's voice start.
struct tEnvelopeControl
{
    tField present; // the envelope follows a controller
    tField source;  // 0-127: a channel-state controller row (0-24), or 127 the velocity
    tField invert;  // the source value is inverted
    tField attack;  // influence on the attack, 0-3
    tField decay;   // on the decay, 0-3
    tField release; // on the release, 0-3
};
constexpr tEnvelopeControl kEg1Control = {{kEnvelopeControls, 0, 1},  {kEnvelopeControls, 1, 7},
                                          {kEnvelopeControls, 8, 1},  {kEnvelopeControls, 9, 2},
                                          {kEnvelopeControls, 11, 2}, {kEnvelopeControls, 13, 2}};
constexpr tEnvelopeControl kEg2Control = {{kEnvelopeControls, 16, 1}, {kEnvelopeControls, 17, 7},
                                          {kEnvelopeControls, 24, 1}, {kEnvelopeControls, 25, 2},
                                          {kEnvelopeControls, 27, 2}, {kEnvelopeControls, 29, 2}};
// Bit 15 of each half is zero.
constexpr uint32_t kEnvelopeControlBits = 16;

// The curve word (96).
constexpr tField kVelocityCurve = {kCurveWord, 0, 8};         // curve byte of the level's velocity response
constexpr tField kReleaseCurve = {kCurveWord, 8, 8};          // curve byte of the release time's
constexpr tField kVelocityScaling = {kCurveWord, 16, 8};      // 0-127
constexpr tField kAttenuationThreshold = {kCurveWord, 24, 7}; // 0-127; bit 31 zero

// The tracking word (108); bits 17-31 zero.
constexpr tField kPitchTracking = {kTrackingWord, 0, 4}; // 0-15; non-zero: the pitch does not follow the key
constexpr tField kDimensionBypass = {kTrackingWord, 4, 4}; // 0 none, 1 controller 94, 2 controller 95
constexpr tField kPanByte = {kTrackingWord, 8, 8};         // 0-63 for 0..+63, 64-127 for -1..-64
constexpr tField kSelfMask = {kTrackingWord, 16, 1};       // a louder note of the key releases the voice

// The LFO and filter-control word (112); bits 4 and 20 zero. A control source is 0 the
// LFO's internal depth alone, 1-2 the controller's depth, 3-4 both.
constexpr tField kLfo3ControlSource = {kLfoFilterWord, 0, 4}; // 0-4
constexpr tField kLfo3Synch = {kLfoFilterWord, 5, 1};
constexpr tField kFilterTurboLowPass = {kLfoFilterWord, 6, 1}; // the filter's second stage
constexpr tField kAttenuationControlInvert = {kLfoFilterWord, 7, 1};
constexpr tField kAttenuationControlPresent = {kLfoFilterWord, 8, 1};
constexpr tField kAttenuationController = {kLfoFilterWord, 9, 7}; // 0 when not present
// Bits 8-15 as the engine reads them: 0 none, 0xFF the velocity, else present + row x 2.
constexpr tField kAttenuationControl = {kLfoFilterWord, 8, 8};
constexpr tField kLfo2ControlSource = {kLfoFilterWord, 16, 4}; // 0-4
constexpr tField kLfo2Synch = {kLfoFilterWord, 21, 1};
constexpr tField kResonanceControlPresent = {kLfoFilterWord, 22, 1};
constexpr tField kLfo2PhaseFlip = {kLfoFilterWord, 23, 1};       // also its start direction
constexpr tField kLfo1ControlSource = {kLfoFilterWord, 24, 4};   // 0-4
constexpr tField kResonanceController = {kLfoFilterWord, 28, 2}; // controller 3, 4, 5 or 6
constexpr tField kLfo1Synch = {kLfoFilterWord, 30, 1};
constexpr tField kLfo1PhaseFlip = {kLfoFilterWord, 31, 1}; // also its start direction

// The EG3 depth word (116): cents, 12-bit two's complement (a value above 2048 reads as
// value - 4096); bits 12-31 zero.
constexpr tField kEg3Depth = {kEg3DepthWord, 0, 12};
constexpr int32_t kEg3DepthWrap = 4096;
constexpr int32_t kEg3DepthHighest = 2048;

// The channel word (120): bits 0-1 and 10-15 carried unchanged.
constexpr uint32_t kChannelKeptBits = 0x0000FC03;
constexpr tField kChannelOffset = {kChannelWord, 2, 6}; // 0-63: the strip offset
constexpr tField kMidSideDecode = {kChannelWord, 8, 1};
constexpr tField kSustainDefeat = {kChannelWord, 9, 1};
constexpr tField kChannelReserved = {kChannelWord, 16, 16}; // shown as "Reserved"

// The hold word (128); other bits zero.
constexpr tField kReleaseTriggerDecay = {kHoldWord, 0, 4}; // 0-15: how fast a release note counts as old
constexpr tField kEg1Hold = {kHoldWord, 31, 1};            // EG1 holds the attack level until the loop

// Filter word 1 (132); bits 24-31 zero.
constexpr tField kCutoff = {kFilterWord1, 0, 7};           // 0-127
constexpr tField kFilterEnabled = {kFilterWord1, 7, 1};    // the filter type counts only when set
constexpr tField kCutoffController = {kFilterWord1, 8, 7}; // MIDI controller, 0 the channel aftertouch
constexpr tField kCutoffControlPresent = {kFilterWord1, 15, 1};
constexpr tField kMinimumCutoff = {kFilterWord1, 16, 7};       // 0-127
constexpr tField kFilterControlInvert = {kFilterWord1, 23, 1}; // the controller value is inverted

// Filter word 2 (136); bits 20-23 zero.
constexpr tField kResonance = {kFilterWord2, 0, 7};            // 0-127
constexpr tField kDynamicResonanceOff = {kFilterWord2, 7, 1};  // set when dynamic resonance is off
constexpr tField kKeyTrackBreakpoint = {kFilterWord2, 8, 7};   // key 0-127
constexpr tField kKeyTracking = {kFilterWord2, 15, 1};         // the cutoff follows the key
constexpr tField kFilterVelocityCurve = {kFilterWord2, 16, 4}; // curve byte of the cutoff's velocity response
constexpr tField kFilterType = {kFilterWord2, 24, 8};          // below
// The low two bytes as the voice start reads them: the resonance with the bit above it,
// and the key-tracking breakpoint with its switch.
constexpr tField kResonanceByte = {kFilterWord2, 0, 8};
constexpr tField kKeyTrackByte = {kFilterWord2, 8, 8};

// The filter types.
enum : uint32_t
{
    kFilterLowPass = 0,
    kFilterBandPass = 1,
    kFilterHighPass = 2,
    kFilterBandReject = 3,
};

} // namespace DimRegionLayout
