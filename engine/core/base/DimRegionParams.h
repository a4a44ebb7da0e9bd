// The parameters of a dimension region as the engine plays them: a read-only view over
// the 148-byte parameter image of the playback reader's parameter block (the '3lxa'
// bytes as the file holds them; format 2 fills the first 140). Each accessor names
// what its bytes mean; the offsets and bit fields are those of the record's layout
// (engine/core/base/DimRegionLayout.h), which the file model and the editor read too.
//
// Times and frequencies are 32-bit words whose upper 16 bits are signed cents;
// kParamNone means none and, for the second decays, kParamInfinite infinite. Depths
// are 16.16 fixed-point cents of which the voice start reads the whole cents.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/base/EngineRecords.h"
#include "engine/core/base/DimRegionLayout.h"

constexpr int32_t kParamNone = int32_t(0x80000000u);
constexpr int32_t kParamInfinite = 0x7FFFFFFF;
// The longest second decay that runs out (60 s in cents x 65536); a longer one is
// infinite, whether it was stored as kParamInfinite or as its time (the editor keeps an
// infinite decay as 61 s).
constexpr int32_t kLongestFiniteDecay2 = 464536778;

// Time words (16.16 cents of a second) are kept to 2^-20 s .. 2^15 s (about nine hours)
// where they enter the engine; the special words for none and infinite stay as they are.
constexpr int32_t kShortestStageTimeCents = -24000;
constexpr int32_t kLongestStageTimeCents = 18000;

class CDimRegionParams
{
public:
    // Byte offsets of the record's words (DimRegionLayout::tWord), and the words the
    // engine names after what it does with them.
    using enum DimRegionLayout::tWord;
    enum : uint32_t
    {
        kLfo1DepthWord = kLfo1ExternalDepth, // upper half: the LFO1 controller depth
        kLfo2DepthWord = kLfo2ExternalDepth, // upper half: the LFO2 controller depth
        kLfoWord = kLfoFilterWord,
        kFilterWord = kFilterWord1,
        kResonanceWord = kFilterWord2,
        kImageBytes = kRecordBytes,
    };

    // Keeps the time and frequency words of a 148-byte image inside the bounds above, as
    // the image is read from a file or a saved edit block.
    static void BoundTimes(uint8_t* image);

    explicit CDimRegionParams(const uint8_t* image) : m_image(image) {}
    // The view of a dimension region's image; check Valid() before use.
    explicit CDimRegionParams(const tDimRegionRecord* dr)
        : m_image(dr && dr->pParams ? dr->pParams->Image : nullptr)
    {}
    bool Valid() const { return m_image != nullptr; }
    const uint8_t* Image() const { return m_image; }

    // Pitch LFO (LFO3) and pitch envelope (EG3).
    int32_t Lfo3Frequency() const { return I32(kLfo3Frequency); }
    int32_t Lfo3InternalDepth() const { return WholeCents(kLfo3InternalDepth); }
    int32_t Lfo3ControlDepth() const { return WholeCents(kLfo3ExternalDepth); }
    int32_t Eg3Attack() const { return I32(kEg3Attack); }
    // Cents in 12 bits: values above 2048 are negative (value - 4096), and 2048 itself
    // is +2048, as the editor and the file model read it.
    int32_t Eg3Depth() const
    {
        const int32_t d = int32_t(Field(DimRegionLayout::kEg3Depth));
        return d > DimRegionLayout::kEg3DepthHighest ? d - DimRegionLayout::kEg3DepthWrap : d;
    }

    // Amplitude LFO (LFO1) and filter LFO (LFO2).
    int32_t Lfo1Frequency() const { return I32(kLfo1Frequency); }
    int32_t Lfo1InternalDepth() const { return WholeCents(kLfo1InternalDepth); }
    int32_t Lfo1ControlDepth() const { return WholeCents(kLfo1ExternalDepth); }
    int32_t Lfo2Frequency() const { return I32(kLfo2Frequency); }
    int32_t Lfo2InternalDepth() const { return WholeCents(kLfo2InternalDepth); }
    int32_t Lfo2ControlDepth() const { return WholeCents(kLfo2ExternalDepth); }

    // The amplitude (EG1) or filter (EG2) envelope.
    struct tEnvelope
    {
        int32_t lAttack;
        int32_t lDecay1;
        uint32_t dwSustain; // level in the upper 16 bits
        int32_t lRelease;
        int32_t lDecay2;
        uint32_t dwPreAttack; // whole percent
        uint16_t wControl;    // controller word, below
    };
    tEnvelope Envelope(bool eg2) const
    {
        tEnvelope env;
        env.lAttack = I32(eg2 ? kEg2Attack : kEg1Attack);
        env.lDecay1 = I32(eg2 ? kEg2Decay1 : kEg1Decay1);
        env.dwSustain = U32(eg2 ? kEg2Sustain : kEg1Sustain);
        env.lRelease = I32(eg2 ? kEg2Release : kEg1Release);
        env.lDecay2 = I32(eg2 ? kEg2Decay2 : kEg1Decay2);
        env.dwPreAttack = U32(eg2 ? kEg2PreAttack : kEg1PreAttack) >> 16;
        env.wControl = EnvelopeControl(eg2);
        return env;
    }
    uint32_t Eg1Sustain() const { return U32(kEg1Sustain); }
    uint32_t Eg2Sustain() const { return U32(kEg2Sustain); }
    // Envelope controller word (DimRegionLayout::tEnvelopeControl): bit 0 follows a
    // controller; bits 1-7 its channel-state row (127 the velocity); bit 8 inverts; bits
    // 9-10, 11-12, 13-14 the influence on attack, decay and release.
    uint16_t EnvelopeControl(bool eg2) const
    {
        return uint16_t(EnvelopeControls() >> (eg2 ? DimRegionLayout::kEnvelopeControlBits : 0));
    }
    // Both controller words: EG1 in the lower half, EG2 in the upper.
    uint32_t EnvelopeControls() const { return U32(kEnvelopeControls); }

    // Velocity: the level's curve index, the time's curve index, the scaling.
    uint8_t VelocityCurve() const { return uint8_t(Field(DimRegionLayout::kVelocityCurve)); }
    uint8_t ReleaseCurve() const { return uint8_t(Field(DimRegionLayout::kReleaseCurve)); }
    uint8_t VelocityScaling() const { return uint8_t(Field(DimRegionLayout::kVelocityScaling)); }
    uint8_t Eg2VelocityCurve() const { return uint8_t(Field(DimRegionLayout::kFilterVelocityCurve)); }

    // Attenuation controller: 0 none, 0xFF the velocity, else a channel-state row
    // ((c & 0x3E) / 2); below the threshold the row counts as the threshold; the result
    // may be inverted.
    uint8_t AttenuationController() const { return uint8_t(Field(DimRegionLayout::kAttenuationControl)); }
    uint32_t AttenuationThreshold() const { return Field(DimRegionLayout::kAttenuationThreshold); }
    bool AttenuationInverted() const { return Field(DimRegionLayout::kAttenuationControlInvert) != 0; }

    // Sample start offset in frames (the voice plays its low 15 bits).
    uint32_t SampleStart() const { return U32(kSampleStart); }

    // Tracking word: a non-zero pitch tracking turns key tracking of the pitch off; the
    // controller gate of the choice (1 controller 94, 2 controller 95).
    bool KeyTracking() const { return Field(DimRegionLayout::kPitchTracking) == 0; }
    uint32_t ControllerGate() const { return Field(DimRegionLayout::kDimensionBypass); }
    // Pan 0..127: 64 leaves the channel's pan (see the voice start).
    uint32_t Pan() const { return Field(DimRegionLayout::kPanByte) & 0x7F; }
    // A louder note of the same key releases the voice.
    bool SelfMask() const { return Field(DimRegionLayout::kSelfMask) != 0; }

    // LFO word: the controller modes of the three LFOs (0 internal depth alone; 1, 2
    // controller depth by its source; 3, 4 both), their start direction, sync and the
    // flip of a synced filter or amplitude LFO.
    uint32_t Lfo3Mode() const { return Field(DimRegionLayout::kLfo3ControlSource); }
    bool Lfo3Sync() const { return Field(DimRegionLayout::kLfo3Synch) != 0; }
    bool TwoStageFilter() const { return Field(DimRegionLayout::kFilterTurboLowPass) != 0; }
    uint32_t Lfo2Mode() const { return Field(DimRegionLayout::kLfo2ControlSource); }
    bool Lfo2Sync() const { return Field(DimRegionLayout::kLfo2Synch) != 0; }
    bool ResonanceByController() const { return Field(DimRegionLayout::kResonanceControlPresent) != 0; }
    // The flip bit in its place (also the start direction).
    uint32_t Lfo2Flip() const { return InPlace(DimRegionLayout::kLfo2PhaseFlip); }
    uint32_t Lfo1Mode() const { return Field(DimRegionLayout::kLfo1ControlSource); }
    // General purpose row that sets the resonance: 0..3 for controllers 3, 4, 5, 6.
    uint32_t ResonanceController() const { return Field(DimRegionLayout::kResonanceController); }
    bool Lfo1Sync() const { return Field(DimRegionLayout::kLfo1Synch) != 0; }
    uint32_t Lfo1Flip() const { return InPlace(DimRegionLayout::kLfo1PhaseFlip); }

    // Channel word: the strip offset, the sustain-pedal defeat and the flag word the
    // render pass reads.
    uint32_t ChannelWord() const { return U32(kChannelWord); }
    uint32_t StripOffset() const { return Field(DimRegionLayout::kChannelOffset); }
    bool SustainDefeat() const { return Field(DimRegionLayout::kSustainDefeat) != 0; }

    // Format 2: upper velocity of the choice's zone (0 none).
    uint8_t VelocityLimitV2() const { return m_image[kVelocityLimitV2]; }

    // Hold word: EG1 holds the attack level until the loop; the decay of a release voice
    // (how fast the note it answers counts as old).
    bool HoldAtLoop() const { return Field(DimRegionLayout::kEg1Hold) != 0; }
    uint32_t ReleaseTriggerDecay() const { return Field(DimRegionLayout::kReleaseTriggerDecay); }

    // Filter word 1: the cutoff and the filter switch, the cutoff controller and its
    // switch, the minimum cutoff and the controller value's inversion.
    uint32_t FilterWord() const { return U32(kFilterWord1); }
    bool FilterOn() const { return Field(DimRegionLayout::kFilterEnabled) != 0; }
    uint32_t Cutoff() const { return Field(DimRegionLayout::kCutoff); }
    bool CutoffControlled() const { return Field(DimRegionLayout::kCutoffControlPresent) != 0; }
    uint32_t CutoffController() const { return Field(DimRegionLayout::kCutoffController); }
    uint32_t CutoffMinimum() const { return Field(DimRegionLayout::kMinimumCutoff); }
    bool CutoffInverted() const { return Field(DimRegionLayout::kFilterControlInvert) != 0; }
    // Filter word 2: the resonance byte (bit 7 drives the filter per block), the key
    // tracking byte of the cutoff (bit 7 on, bits 0-6 the tracking key).
    uint8_t Resonance() const { return uint8_t(Field(DimRegionLayout::kResonanceByte)); }
    uint8_t ResonanceHigh() const { return uint8_t(Field(DimRegionLayout::kKeyTrackByte)); }
    uint16_t ResonanceWord() const { return uint16_t(U32(kFilterWord2)); }
    uint32_t FilterType() const { return Field(DimRegionLayout::kFilterType) & 3; }

    // Upper limit of the choice's zone in dimension slot `slot` (0..7).
    uint8_t UpperLimit(uint32_t slot) const { return m_image[kUpperLimits + slot]; }

private:
    uint32_t U32(uint32_t offset) const
    {
        return DimRegionLayout::Read(m_image, DimRegionLayout::Word(offset));
    }
    int32_t I32(uint32_t offset) const { return int32_t(U32(offset)); }
    // The whole cents of a fixed 16.16 word: its upper half.
    int32_t WholeCents(uint32_t offset) const { return int16_t(U32(offset) >> 16); }
    uint32_t Field(DimRegionLayout::tField f) const { return DimRegionLayout::Read(m_image, f); }
    // A field's bits where its word holds them.
    uint32_t InPlace(DimRegionLayout::tField f) const { return U32(f.offset) & DimRegionLayout::MaskOf(f); }

    const uint8_t* m_image;
};
