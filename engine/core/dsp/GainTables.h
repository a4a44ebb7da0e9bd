// The mixer's static gain tables: the fader taper (1/384 dB per step above 1024), the
// near constant-power pan law and the output meter curve. Built once when the library
// loads and read-only afterwards, so every engine instance shares them.
#pragma once

#include <cstdint>

constexpr int kGainTableSize = 16384;
constexpr int kGainMax = 16383; // largest fader, level or pan value

// Q15 gain (32767 = 1.0) of a fader or level value; values above 16383 read 16383.
int32_t GainTaper(uint32_t value);
// Q15 gain of the right channel at `pan`; the left channel reads PanLaw(16383 - pan).
int32_t PanLaw(uint32_t pan);
// Meter byte of an output level 0..16.
uint8_t OutputMeterCurve(uint32_t level);
