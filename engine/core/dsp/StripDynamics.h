// Conversions of the channel-strip compressor: its settings in the strip record become
// per-lane values in natural-logarithm units and one-pole coefficients. They run on
// the audio thread when a strip's packed settings change, and use tables only.
#pragma once

#include <cstdint>

// Mode word bits.
enum : uint32_t
{
    kDynCompressorOn = 0x40,
    kDynAutoMakeUp = 0x80,
};

constexpr uint32_t kDynThresholdTop = 60; // threshold slot value of 0 dB full scale
constexpr uint32_t kDynRatioMax = 127;    // infinite ratio
constexpr uint32_t kDynMakeUpZero = 8192; // make-up slot value of 0 dB

// ((value & 0xFF) - 60) dB in natural-log units.
float ThresholdToLog(uint32_t value);
// 1 / ratio for a ratio slot value (1.0 at 0, 0.0 at 127 and above).
float RatioToSlope(uint32_t value);
// One-pole coefficient for a time in ms at `rate` (0 ms counts as 0.1 ms).
float TimeToCoefficient(uint32_t ms, uint32_t rate);
// Linear amplitude of a level in dB, from -80 to +60 dB in whole dB (nearest entry).
float DbToLinear(float db);
