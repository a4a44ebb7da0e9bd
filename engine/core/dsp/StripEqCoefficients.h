// Coefficients of the channel-strip EQ bands. Each band type is the bilinear transform
// of an analogue prototype whose corner is prewarped, so the digital response at the
// band's frequency is exactly the prototype's there. Everything is single precision
// and comes from tables built once at start-up: the audio thread, which computes
// coefficients while it renders, never calls a transcendental function.
#pragma once

#include <cstdint>

// One second-order section: (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2), with
// the sample rate it was computed for. The field order is the scratch record's.
struct tBiquadCoefficients
{
    uint32_t dwSampleRate;
    float b2;
    float b1;
    float b0;
    float a2;
    float a1;
};

// Band type, bits 0-5 of a band type byte.
enum : uint8_t
{
    kEqBandPeaking = 1,   // bell: frequency, gain, bandwidth
    kEqBandNotch = 2,     // band reject: frequency, bandwidth
    kEqBandLowPass = 3,   // second order, Q 0.7071: frequency
    kEqBandHighPass = 4,  // second order, Q 0.7071: frequency
    kEqBandLowShelf = 5,  // first order, gain below the corner: frequency, gain
    kEqBandHighShelf = 6, // first order, gain above the corner: frequency, gain
};

constexpr uint32_t kEqGainZero = 8192;     // gain slot value of 0 dB (tenths of a dB)
constexpr int32_t kEqGainLimit = 150;      // +/- 15.0 dB
constexpr uint32_t kEqFreqIndexMax = 136;  // highest prewarped frequency entry
constexpr uint32_t kEqFreqNoteOffset = 12; // a frequency slot value n plays index n + 12
constexpr uint32_t kEqBandwidthMin = 1;    // sixths of an octave
constexpr uint32_t kEqBandwidthMax = 36;
constexpr uint32_t kEqRateSetSplit = 46050; // from here up the 48 kHz prewarp set is used

// A band type byte names an active band only for 1..63; 0 and anything with bit 6 or
// bit 7 set is off.
inline bool EqBandTypeActive(uint32_t t)
{
    return t >= 1 && t <= 63;
}

// The band parameters packed as the updater compares and the coefficient code reads
// them: frequency << 24 + gain << 8 + bandwidth.
inline uint32_t EqBandKey(uint32_t freq, uint32_t gain, uint32_t bandwidth)
{
    return ((freq & 0xFF) << 24) + ((gain & 0xFFFF) << 8) + (bandwidth & 0xFF);
}

// Table lookups: prewarped angular frequency of index i for a rate (i clamped to 136),
// Q of a bandwidth in sixths of an octave (clamped to 1..36), linear amplitude of a
// gain in tenths of a dB (clamped to +/-15 dB).
float EqPrewarpedFrequency(uint32_t index, uint32_t sampleRate);
float EqBandwidthQ(uint32_t bandwidth);
float EqGainAmplitude(int32_t tenthsDb);

// Fills `c` for a band of type `type` (bits 0-5) with the packed key; c.dwSampleRate
// must hold the rate. Types other than 1-6 give the identity.
void ComputeBandCoefficients(tBiquadCoefficients& c, uint32_t type, uint32_t key);
void ResetBiquadCoefficients(tBiquadCoefficients& c);

// The band formulas: w prewarped corner, Q, A linear gain (A > 1 boosts).
void ComputePeakingEqCoefficients(tBiquadCoefficients& c, float w, float q, float a);
void ComputeNotchCoefficients(tBiquadCoefficients& c, float w, float q);
void ComputeLowPassCoefficients(tBiquadCoefficients& c, float w);
void ComputeHighPassCoefficients(tBiquadCoefficients& c, float w);
void ComputeLowShelfCoefficients(tBiquadCoefficients& c, float w, float a);
void ComputeHighShelfCoefficients(tBiquadCoefficients& c, float w, float a);
