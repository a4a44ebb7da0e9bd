// Impulse resampling: the 32-tap polyphase resampler that brings an impulse from its
// recorded rate to the engine's, the rate-halving filter of the Turbo layout, and the
// coefficient tables both read from the program's resources.
#pragma once

#include <cstdint>

constexpr int kVpKernelPhases = 65536;
constexpr int kVpResampleTaps = 32;
constexpr int kVpResamplingTableId = 1019; // kVpKernelPhases x kVpResampleTaps floats
constexpr int kVpHalvingKernelId = 1020;   // kVpResampleTaps floats
constexpr int kVpHalvingDelay = 23;        // where in its window the halving filter's output lies
constexpr const char* kVpCoeffsType = "Coeffs";

// The tables in use; a table that is missing is null and the filters using it output
// silence.
struct tVpCoeffs
{
    const float* resampling;
    const float* halving;
};

// Resource `id` of `type` in the module: its bytes when it is exactly `size` bytes long,
// else null. Resources stay mapped as long as the module, so the tables are shared
// read-only by every engine of the process.
const void* LoadCoeffsResource(void* module, int id, const char* type, uint32_t size);
// Both tables from the module that holds this code.
tVpCoeffs VpLoadCoeffs();

// The 8.24 fixed-point step from source to destination rate (0 when the destination
// rate is 0).
uint32_t VpResampleStep(uint32_t sourceRate, uint32_t destinationRate);
// Resamples `length` samples of source (which must hold length + kVpResampleTaps samples)
// into destination: output j = sum kernel[phase][k] x source[position + k] along the
// fixed-point position; the outputs past the resampled length are zero. With phase 0
// the output is 1.0007 x source[j + 15]. Returns the resampled length. At equal rates
// every output takes phase 0: when that row of the kernel has a single non-zero tap and
// the source is finite, the one product is all the sum holds and is taken directly,
// with the same bits as the whole sum.
int VpResampleImpulse(float* destination, const float* source, int length, uint32_t sourceRate,
                      uint32_t destinationRate, const float* kernel);
// destination[i] = sum kernel[k] x source[i + k], for the outputs i = 0, stride,
// 2 x stride, ... below count (the others are not written).
void VpFilterUnityRate(float* destination, const float* source, int count, const float* kernel,
                       int stride = 1);
