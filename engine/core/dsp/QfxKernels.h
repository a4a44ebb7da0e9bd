// The built-in effect kernels. Each processes the stereo pair whose left channel is at
// `left` (the right channel one bus channel later) in place, in fixed point with
// 1.0 = 2^28, on the state block of its instance (QfxFrame.h).
#pragma once

#include <cstdint>

#include "engine/core/dsp/BusRoutines.h"
#include "engine/core/dsp/QfxFrame.h"

// The contour EQ: a low band (leaky one-pole low-pass with a sweepable corner), a high
// band (the first difference) and the mid band between them, each with its gain, the
// sum scaled by the output level. Equal band gains add back to the input exactly.
constexpr uint32_t kQfxEqStateBytes = 13772;
extern const tQfxLayout kQfxEqLayout;
void QfxEqKernel(uint8_t* state, int32_t* left, uint32_t count);

// Words of the contour EQ's working record.
enum : uint32_t
{
    kEqWordOutput = 3, // output level as ramped, then its target
    kEqWordOutputTarget = 4,
    kEqWordGains = 5,    // high, mid, low band gains (table word << 16): current, target
    kEqWordContour = 11, // the low band, then the previous input of each channel
};
