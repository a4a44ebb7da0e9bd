// Fixed tables and small formulas of the convolution engine: the level table, the
// Turbo rate kernels, the anti-denormal block, the per-block ramp steps and the
// perspective shaping of an impulse's start.
#pragma once

#include <cstdint>

// Level table: 128 16-bit gains (0.4 dB steps, 127 is +12 dB); a gain is used as
// entry x kVpLevelScale.
constexpr float kVpLevelScale = 0.00012207f;
uint16_t VpLevelEntry(int level); // level clipped to 0..127
float VpLevelGain(int level);

// Turbo kernels, 28 taps each: decimation D (64 full-rate samples to 16 half-rate ones)
// and interpolation E (even full-rate outputs) and F (odd).
constexpr int kVpKernelTaps = 28;
extern const float kVpDecimate[kVpKernelTaps];
extern const float kVpInterpEven[kVpKernelTaps];
extern const float kVpInterpOdd[kVpKernelTaps];
// out[i] = sum D[k] w[2i + k], i < 16, from a 64-sample window w.
void VpDecimate(const float* window, float* out);
// out[j] += sum K[k] v[j/2 + k], j < 32, K = E for even j and F for odd j.
void VpInterpolateAdd(const float* halfRate, float* out);

// The anti-denormal block: 32 tiny random values (about 1e-20) from a multiplicative
// generator whose state the caller keeps (1 at the start).
void VpMakeAntiDenormal(uint32_t* seed, float* block);

// The per-block ramp step towards target from current. A rise covers about half the
// distance per block; a fall about 9.5 % (microphone 1 about 10 %).
float VpRampStep(float current, float target, bool mic1);

// The perspective table: entry i = 10^(1.8 i / 1020), 1,024 entries.
constexpr int kVpPerspectiveEntries = 1024;
float VpPerspectiveEntry(int index);
// Shapings of the kVpPerspectiveRegion samples at region, each returning the
// perspective gain e that then scales the microphone's level target.
float VpShapeCloser(float* region, int index); // index 0..1023
float VpShapeFarther(float* region, float x);  // x 64..128
float VpShapeNeutral(float* region);
// The run-time scale: v 0..2047, neutral at 1,024 (closer index v, farther x = v/16).
float VpShapePerspective(float* region, int value);
// The scale used at load: p = DSP value / 128 (0..127), neutral at 64 (closer index
// 16p, farther x = p).
float VpShapePerspectiveAtLoad(float* region, int dspValue);
