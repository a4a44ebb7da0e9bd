// The built-in effect kernels. Each processes the stereo pair whose left channel is at
// `left` (the right channel one bus channel later) in place, in fixed point with
// 1.0 = 2^28, on the state block of its instance (QfxFrame.h).
#pragma once

#include <cstdint>

#include "engine/core/dsp/BusRoutines.h"
#include "engine/core/effects/QfxFrame.h"

// The contour EQ: a low band (leaky one-pole low-pass with a sweepable corner), a high
// band (the first difference) and the mid band between them, each with its gain, the
// sum scaled by the output level. Equal band gains add back to the input exactly.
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

// The reverb and multi-effect: a mono sum through early reflections fed back from the
// diffusion, a pre-delay, four diffusing allpass stages, a loop of four stages (the
// first and last modulated, the first holding the decay) with a leaky feedback path,
// and two output stages that decorrelate the left and right wet signals. Its 26
// algorithm records make halls, plates, chambers and chorus and echo combinations.
extern const tQfxLayout kQfxReverbLayout;
void QfxReverbKernel(uint8_t* state, int32_t* left, uint32_t count);

// The three small rings of the early reflections sit in the state block past the
// runtime addresses.
constexpr uint32_t kRvRingsOffset = 1472;

// Words of the reverb's working record.
enum : uint32_t
{
    kRvWordStages = 3,    // lines 1-10, eight words each (QfxStage.h)
    kRvWordPreWrite = 83, // the pre-delay's write and read positions and target
    kRvWordPreRead = 84,
    kRvWordPreTarget = 85,
    kRvWordRings = 86, // write and read position of each small ring
    kRvWordLfoA = 92,  // phase, increment, falling, depth, depth target
    kRvWordLfoB = 97,
    kRvWordTapFilter = 102, // the four tap filters (lines 4-7)
    kRvWordTapDistance = 106,
    kRvWordTapShift = 110, // the fourth also the loop follower's
    kRvWordLoopFeedback = 114,
    kRvWordLoopFollower = 115,
    kRvWordOutShift = 116, // t0-t3
    kRvWordWet = 120,      // wet, wet target, dry, dry target
    kRvWordEqGains = 124,  // high, mid, low: current, target
    kRvWordContour = 130,
    kRvWordTargets = 133, // delay targets of lines 1-10
    kRvWordCount = 143,
};

// The chorus and modulation effect: each channel through a chain of four modulated
// two-lane stages driven by two triangle LFOs in opposite senses; the right chain has a
// leaky feedback path and a filtered tap. Its 16 algorithm records make choruses,
// phasers, flangers with slap echoes and rotating-speaker sounds.
extern const tQfxLayout kQfxChorusLayout;
void QfxChorusKernel(uint8_t* state, int32_t* left, uint32_t count);

// Words of the chorus's working record.
enum : uint32_t
{
    kChWordStages = 3, // lines 1-10, eight words each (QfxStage.h); 6 and 7 unused
    kChWordLfoA = 83,  // phase, increment, falling, depth, depth target, increment target
    kChWordLfoB = 89,
    kChWordFeedback = 95, // the right chain's feedback value and its follower
    kChWordFollower = 96,
    kChWordTapFilter = 97, // three tap filters (the first used)
    kChWordK = 100,        // K1, K2 in samples
    kChWordTapDistance = 102,
    kChWordShifts = 103, // the follower's h0, t0, t1, the tap filter's shift
    kChWordWet = 107,    // wet, wet target, dry, dry target
    kChWordEqGains = 111,
    kChWordContour = 117,
    kChWordTargets = 120, // delay targets of lines 1-10
    kChWordCount = 130,
};

// The tap delay: four taps on one 512 KB ring, each with its time, feedback, tone, pan
// and level; an LFO that lingers at both ends can pan the first two taps against each
// other. Records 19-38 are plain value bytes after the 19 bindable records.
extern const tQfxLayout kQfxTapDelayLayout;
void QfxTapDelayKernel(uint8_t* state, int32_t* left, uint32_t count);

constexpr uint32_t kTapRingBytes = 524288;
constexpr uint32_t kTapRingMask = 0x7FFFC;
constexpr uint32_t kTapBaseDelayBytes = 52920;
// The feedback shares of the taps add up to at most this. An open tone filter lifts the
// highest frequencies by up to 1/64, so the limit sits 1/64 below unity gain, not just
// under it: the loop then loses level at every frequency and falls silent once the
// input stops.
constexpr uint32_t kTapFeedbackLimit = 0x7E00;

// Words of the tap delay's working record; the four-word groups are per tap.
enum : uint32_t
{
    kTapWordWrite = 3,
    kTapWordRead = 4,
    kTapWordFilter = 8,
    kTapWordFeedback = 12, // current, then the targets at +4
    kTapWordGainL = 20,    // current, then the targets at +4
    kTapWordGainR = 28,    // current, then the targets at +4
    kTapWordTone = 36,     // current, then the targets at +4
    kTapWordTarget = 44,   // target distance in bytes
    kTapWordBase = 48,     // base delay in bytes
    kTapWordLfoPhase = 52,
    kTapWordLfoIncrement = 53,
    kTapWordLfoFalling = 54,
    kTapWordLfoTurns = 55,
    kTapWordLfoValue = 56,
    kTapWordLfoTarget = 57,
    kTapWordBlock = 58,
    kTapWordWet = 59,     // wet, wet target, dry, dry target
    kTapWordEqGains = 63, // high, mid, low: current, target
    kTapWordContour = 69,
    kTapWordCount = 72,
};

// The tap level table and the pan law (gain of the side the pan moves toward).
extern const uint16_t kQfxTapLevelTable[128];
extern const uint16_t kQfxPanLawTable[128];
