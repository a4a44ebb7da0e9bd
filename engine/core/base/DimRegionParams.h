// The parameters of a dimension region as the engine plays them: a read-only view over
// the 148-byte parameter image of the playback reader's parameter block (the '3lxa'
// bytes as the file holds them; format 2 fills the first 140). Each accessor names
// what its bytes mean; the offsets live only here.
//
// Times and frequencies are 32-bit words whose upper 16 bits are signed cents;
// kParamNone means none and, for the second decays, kParamInfinite infinite. Depths
// are 16.16 fixed-point cents of which the voice start reads the whole cents.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/base/EngineRecords.h"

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
    // Byte offsets of the words that hold times and frequencies (kept in bounds when the
    // image is read from a file).
    enum : uint32_t
    {
        kLfo3Frequency = 4,
        kEg3Attack = 8,
        kLfo1DepthWord = 20, // upper half: the LFO1 controller depth
        kEg1Attack = 28,
        kEg1Decay1 = 32,
        kEg1Sustain = 36,
        kEg1Release = 40,
        kEnvelopeControls = 44, // EG1 word, then the EG2 word at 46
        kLfo1Frequency = 48,
        kEg2Attack = 52,
        kEg2Decay1 = 56,
        kEg2Sustain = 60,
        kEg2Release = 64,
        kLfo2DepthWord = 68, // upper half: the LFO2 controller depth
        kLfo2Frequency = 72,
        kEg1Decay2 = 80,
        kEg1PreAttack = 84,
        kEg2Decay2 = 88,
        kEg2PreAttack = 92,
        kLfoWord = 112,
        kFilterWord = 132,
        kResonanceWord = 136,
        kUpperLimits = 140, // one byte per dimension slot
        kImageBytes = 148,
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
    int32_t Lfo3InternalDepth() const { return I16(18); }
    int32_t Lfo3ControlDepth() const { return I16(26); }
    int32_t Eg3Attack() const { return I32(kEg3Attack); }
    // Cents in 12 bits: values above 2048 are negative (value - 4096), and 2048 itself
    // is +2048, as the editor and the file model read it.
    int32_t Eg3Depth() const
    {
        const int32_t d = int32_t(U32(116) & 0xFFF);
        return d > 2048 ? d - 4096 : d;
    }

    // Amplitude LFO (LFO1) and filter LFO (LFO2).
    int32_t Lfo1Frequency() const { return I32(kLfo1Frequency); }
    int32_t Lfo1InternalDepth() const { return I16(14); }
    int32_t Lfo1ControlDepth() const { return I16(22); }
    int32_t Lfo2Frequency() const { return I32(kLfo2Frequency); }
    int32_t Lfo2InternalDepth() const { return I16(78); }
    int32_t Lfo2ControlDepth() const { return I16(70); }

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
        env.dwPreAttack = U16((eg2 ? kEg2PreAttack : kEg1PreAttack) + 2);
        env.wControl = EnvelopeControl(eg2);
        return env;
    }
    uint32_t Eg1Sustain() const { return U32(kEg1Sustain); }
    uint32_t Eg2Sustain() const { return U32(kEg2Sustain); }
    // Envelope controller word: bit 0 follows a controller; bits 1-7 its channel-state
    // row (127 the velocity); bit 8 inverts; bits 9-10, 11-12, 13-14 the influence on
    // attack, decay and release.
    uint16_t EnvelopeControl(bool eg2) const { return U16(kEnvelopeControls + (eg2 ? 2 : 0)); }
    // Both controller words: EG1 in the lower half, EG2 in the upper.
    uint32_t EnvelopeControls() const { return U32(kEnvelopeControls); }

    // Velocity.
    uint8_t VelocityCurve() const { return m_image[96]; } // level curve index
    uint8_t ReleaseCurve() const { return m_image[97]; }  // time curve index
    uint8_t VelocityScaling() const { return m_image[98]; }
    uint8_t Eg2VelocityCurve() const { return m_image[138] & 0xF; }

    // Attenuation controller: 0 none, 0xFF the velocity, else a channel-state row
    // ((c & 0x3E) / 2); below the threshold the row counts as the threshold; the result
    // may be inverted.
    uint8_t AttenuationController() const { return m_image[113]; }
    uint32_t AttenuationThreshold() const { return m_image[99] & 0x7F; }
    bool AttenuationInverted() const { return (m_image[112] & 0x80) != 0; }

    // Sample start offset in frames (the voice plays its low 15 bits).
    uint32_t SampleStart() const { return U32(104); }

    // Tracking byte 108: bits 0-3 non-zero turn key tracking of the pitch off; bits 4-7
    // the controller gate of the choice (1 controller 94, 2 controller 95).
    bool KeyTracking() const { return (m_image[108] & 0xF) == 0; }
    uint32_t ControllerGate() const { return m_image[108] >> 4; }
    // Pan 0..127: 64 leaves the channel's pan (see the voice start).
    uint32_t Pan() const { return m_image[109] & 0x7F; }
    // A louder note of the same key releases the voice.
    bool SelfMask() const { return (U32(108) & 0x10000) != 0; }

    // LFO word 112: the controller modes of the three LFOs (0 internal depth alone; 1, 2
    // controller depth by its source; 3, 4 both), their start direction, sync and the
    // flip of a synced filter or amplitude LFO.
    uint32_t Lfo3Mode() const { return U32(kLfoWord) & 0xF; }
    bool Lfo3Sync() const { return (U32(kLfoWord) & 0x20) != 0; }
    bool TwoStageFilter() const { return (U32(kLfoWord) & 0x40) != 0; }
    uint32_t Lfo2Mode() const { return (U32(kLfoWord) >> 16) & 0xF; }
    bool Lfo2Sync() const { return (U32(kLfoWord) & 0x200000) != 0; }
    bool ResonanceByController() const { return (U32(kLfoWord) & 0x400000) != 0; }
    uint32_t Lfo2Flip() const { return U32(kLfoWord) & 0x800000; } // also its start direction
    uint32_t Lfo1Mode() const { return (U32(kLfoWord) >> 24) & 0xF; }
    // General purpose row that sets the resonance: 0..3 for controllers 3, 4, 5, 6.
    uint32_t ResonanceController() const { return (U32(kLfoWord) >> 28) & 3; }
    bool Lfo1Sync() const { return (U32(kLfoWord) & 0x40000000) != 0; }
    uint32_t Lfo1Flip() const { return U32(kLfoWord) & 0x80000000u; } // also its start direction

    // Channel word 120: the strip offset (bits 2-7), the sustain-pedal defeat and the
    // flag word the render pass reads.
    uint32_t ChannelWord() const { return U32(120); }
    uint32_t StripOffset() const { return (m_image[120] >> 2) & 0x3F; }
    bool SustainDefeat() const { return (U32(120) & 0x200) != 0; }

    // Format 2: upper velocity of the choice's zone (0 none).
    uint8_t VelocityLimitV2() const { return m_image[124]; }

    // Hold word 128: bit 31 holds the attack level until the loop; bits 0-3 the decay of
    // a release voice (how fast the note it answers counts as old).
    bool HoldAtLoop() const { return (U32(128) & 0x80000000u) != 0; }
    uint32_t ReleaseTriggerDecay() const { return m_image[128] & 0xF; }

    // Filter word 132: the cutoff byte (bit 7 filter on), the cutoff controller byte
    // (bit 7 active), the minimum byte (bit 7 inverts the controller value).
    uint32_t FilterWord() const { return U32(kFilterWord); }
    bool FilterOn() const { return (m_image[132] & 0x80) != 0; }
    uint32_t Cutoff() const { return m_image[132] & 0x7F; }
    bool CutoffControlled() const { return (m_image[133] & 0x80) != 0; }
    uint32_t CutoffController() const { return m_image[133] & 0x7F; }
    uint32_t CutoffMinimum() const { return m_image[134] & 0x7F; }
    bool CutoffInverted() const { return (m_image[134] & 0x80) != 0; }
    // Resonance word 136: resonance (bits 0-6; bit 7 drives the filter per block), key
    // tracking of the cutoff (bit 15, bits 8-14 the tracking key).
    uint8_t Resonance() const { return m_image[136]; }
    uint8_t ResonanceHigh() const { return m_image[137]; }
    uint16_t ResonanceWord() const { return U16(kResonanceWord); }
    uint32_t FilterType() const { return m_image[139] & 3; }

    // Upper limit of the choice's zone in dimension slot `slot` (0..7).
    uint8_t UpperLimit(uint32_t slot) const { return m_image[kUpperLimits + slot]; }

private:
    uint32_t U32(uint32_t offset) const
    {
        uint32_t v;
        memcpy(&v, m_image + offset, 4);
        return v;
    }
    int32_t I32(uint32_t offset) const { return int32_t(U32(offset)); }
    uint16_t U16(uint32_t offset) const
    {
        uint16_t v;
        memcpy(&v, m_image + offset, 2);
        return v;
    }
    int32_t I16(uint32_t offset) const { return int16_t(U16(offset)); }

    const uint8_t* m_image;
};
