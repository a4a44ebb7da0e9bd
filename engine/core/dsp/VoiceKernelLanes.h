// The voice kernels' wide form: the interpolation and first filter stage of up to eight
// 16-bit voices of one filter type in the lanes of AVX2 vectors (VoiceKernelsAvx2.cpp),
// with the arithmetic of the SSE2 four-voice form, lane for lane, so that every result
// is the bits the SSE2 form gives. The render picks it per engine (tVoiceKernelState)
// from the process's SIMD level (utils/SimdLevel.h).
//
// This header is shared with the source compiled for AVX2: it holds plain records and
// declarations only, no inline code, so that nothing compiled for AVX2 can stand in
// for code of the SSE2 build.
#pragma once

#include <cstdint>

// Where a 16-bit voice reads through a block: the same fields as the kernels' reader.
struct tLaneReader
{
    const uint8_t* base;   // sample data (head or ring)
    const uint8_t* window; // the next sample's eight taps start here
    const int16_t* rows;   // the voice's interpolation table
    uint32_t phase;
    uint32_t inc;
    uint32_t mask;
};

// A filter stage's state: low, the low of the sample before, band.
struct tLaneFilter
{
    int32_t P, Q, B;
};

// Outputs a stage may select, as the kernels number them.
enum : int
{
    kLaneOutLow,
    kLaneOutBand,
    kLaneOutHigh,
    kLaneOutReject,
};

constexpr int kLaneBlock = 32;

// Runs the first stage of `voices` (4 or 8) voices through one 32-sample block: the
// interpolated sums >> 3 into the filter with output `out`, cutoff factors ramping down
// from c0[k] by cStep[k] per sample (>> 16), damping d[k]. Every cutoff factor and
// damping must lie in 0..0x7FFF (the exact range of the lane products): when one does
// not, nothing is changed and false is returned. Otherwise the readers and states end as
// the block leaves them and ys[k][i] holds voice k's output of sample i.
bool InterpStageLanesAvx2(int out, uint32_t voices, tLaneReader* readers, tLaneFilter* states,
                          int32_t* const* ys, const int32_t* c0, const uint32_t* cStep, const int32_t* d);

// The gain and both pan products of one filtered, panned block in one pass, with the
// SSE2 form's arithmetic (EmitPannedOneStage in VoiceKernels.cpp): y[i] becomes
// 2 x ((y[i] x factor[i]) >> 15), left[i] and right[i] 2 x ((y[i] x pan) >> 15) of that.
// Plain shifts give those doublings exactly only while every factor lies in 0..0x7FFF
// and every sample within +-2^29: when one does not, nothing is written and false is
// returned. The pan factors must lie in 0..0x7FFF.
bool ScalePannedBlockAvx2(int32_t* y, const int32_t* factor, int32_t panL, int32_t panR, int32_t* left,
                          int32_t* right);

// Adds a block of kLaneBlock values into the bus slots at `slots` (subtracts them with
// `subtract`), each addition saturating as the SSE2 form's does.
void AddBlockAvx2(uint8_t* slots, const int32_t* v, bool subtract);
