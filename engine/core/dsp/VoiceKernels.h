// The voice kernels: one voice, one 32-sample block, added into the voice's strip bus.
// Each output sample is an 8-tap interpolation of the sample data at the voice's
// fractional position (13 fraction bits), optionally passed through the voice's
// state-variable filter (one or two stages), scaled by the amplitude envelope's gain
// ramp and added into one bus channel or, panned, into both channels of the pair.
// Strip buses hold fixed point with full scale 1.0 = 2^28; every addition saturates,
// so many loud voices on one strip clip instead of wrapping round.
//
// The render pass (VoiceRenderPass.h) moves the voice's pitch, envelopes and loop on
// before calling RenderVoice. RenderVoice uses SSE2 for the interpolation, the gain and
// pan products and the saturating bus additions; RenderVoiceReference is the plain form
// of the same arithmetic, kept for checks (the two agree to the bit).
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"
#include "engine/core/base/VoiceRegionView.h"

constexpr uint32_t kKernelBlock = 32;
constexpr uint32_t kPhaseOne = 8192;            // one sample of phase
constexpr uint32_t kOffsetMask16 = 0xFFFFE;     // byte offset of a 16-bit position
constexpr uint32_t kOffsetMaskFloat = 0x1FFFFC; // byte offset of a float position
constexpr uint32_t kRateFactorOne = 0x800000;   // dwRateFactor 1.0
constexpr uint32_t kStripBusFullScale = 1u << 28;

// The right channel of a pair lies one bus channel after the left.
constexpr uint32_t kPairChannelBytes = 2080;

// Fixed-point scales of float samples entering the filters, and of the unfiltered panned
// float path.
constexpr float kFloatFilterScale = 67108800.0f;
constexpr float kFloatPanScale = 1.0f / 8589934592.0f; // 2^-33

typedef void (*PFN_EXPRESSION_FILTER)(tVoiceRecord* voice, int32_t* scratch);

// One rendered block kept back from the bus: what the kernel would have added into the
// bus channel (and, panned, into the pair's right channel, subtracted when inverted).
struct tVoiceBlockOut
{
    alignas(16) int32_t lLeft[kKernelBlock];
    alignas(16) int32_t lRight[kKernelBlock];
    uint32_t dwPanned;     // 1: both channels of the pair
    uint32_t dwInvert;     // 1: the right channel is subtracted
    uint32_t dwNextOffset; // the kernel's return value
    uint32_t dwPhase;      // the phase it wrote back
};

// A voice whose block is rendered into a tVoiceBlockOut beside another voice's (see
// RenderVoiceGroup): its mode, start offset and phase in; its block out. The render pass
// keeps the control step's results here too while the voice waits for its turn.
struct tVoiceBlockJob
{
    tVoiceRecord* pVoice;
    uint32_t dwMode;
    uint32_t dwStart;
    uint32_t dwPhase;
    uint32_t dwStepped; // render pass: 1 while the step results wait
    uint32_t dwBusPos;  // render pass: the bus position the block was made for
    uint32_t dwHasView; // 1: View holds the region view the control step read
    tVoiceRegionView View;
    tVoiceBlockOut Out;
};

// Voices of one group that follow the voice the walk is at (VoiceRenderPass.cpp): a
// group of eight fills the AVX2 form's lanes.
constexpr uint32_t kMaxHeldVoices = 7;
struct tHeldVoices
{
    uint32_t dwCount; // voices held
    uint32_t dwNext;  // the first not yet reached by the walk
    tVoiceBlockJob Jobs[kMaxHeldVoices];
    // The region view the walk's control step read for the voice it is at, so that the
    // kernel need not read the dimension region a second time in the block.
    const tVoiceRecord* pSteppedVoice;
    tVoiceRegionView SteppedView;
};

// Kernel state of one engine: scratch block, noise register, the expression-filter
// stages, the voices held by the render pass and the vector forms its kernels run. Two
// engines rendering at the same time never share one.
struct tVoiceKernelState
{
    alignas(16) int32_t lScratch[kKernelBlock];
    uint32_t dwNoise;
    // The process's SIMD level (utils/SimdLevel.h) when made: with kSimdAvx2 the grouped
    // kernel runs its AVX2 form (VoiceKernelLanes.h); the results are the same bits.
    uint32_t dwSimdLevel;
    PFN_EXPRESSION_FILTER pfnExpressionA; // the expression filter's instances (ExpressionFilter.h)
    PFN_EXPRESSION_FILTER pfnExpressionB;
    tHeldVoices Held;
};
void InitVoiceKernelState(tVoiceKernelState* state);

enum : uint32_t
{
    kRenderModeSingle = 0,
    kRenderModePanned = 1
};

// Renders one block of `voice` into `bus` (the channel base; a panned voice's right
// channel at bus + 2080) starting at ring slot byte offset `busPos`. `start` is the byte
// offset of the first window (from the render pass), `phase` the phase of the first
// sample; on return it holds the phase of the next block's first sample (also stored in
// dwPhase). Returns the byte offset of the next block's first window. `view`, when given,
// is the voice's region view as its control step read it in this block.
uint32_t RenderVoice(tVoiceKernelState* state, uint32_t mode, uint32_t busPos, uint32_t start,
                     tVoiceRecord* voice, uint8_t* bus, uint32_t* phase,
                     const tVoiceRegionView* view = nullptr);
uint32_t RenderVoiceReference(tVoiceKernelState* state, uint32_t mode, uint32_t busPos, uint32_t start,
                              tVoiceRecord* voice, uint8_t* bus, uint32_t* phase);
inline uint32_t RenderVoicePanned(tVoiceKernelState* state, uint32_t busPos, uint32_t start,
                                  tVoiceRecord* voice, uint8_t* bus, uint32_t* phase)
{
    return RenderVoice(state, kRenderModePanned, busPos, start, voice, bus, phase);
}

// Voices whose blocks take the grouped kernel: 16-bit samples through a one-stage
// filter. Their filter chains are serial per sample (each sample's band state waits on
// two dependent multiplies of the one before), so one voice leaves the core mostly idle;
// two or four interleaved in one loop run in about the time of one.
bool VoiceRendersPaired(const tVoiceRecord* voice);

// Renders one block of `first` into `bus` exactly as RenderVoice does, and one block of
// each of the `count` (at most kMaxHeldVoices) voices of `others` into its Out instead of
// a bus, with their filters run side by side: eight voices of one filter type together
// (AVX2 form), four (AVX2 or SSE2 form), else two by two; voices that do not take the
// grouped kernel are rendered one by one.
// Every result is the bits RenderVoice gives. The voices must be distinct. `view` is
// `first`'s region view as for RenderVoice; a job's View is taken where dwHasView is 1.
uint32_t RenderVoiceGroup(tVoiceKernelState* state, uint32_t mode, uint32_t busPos, uint32_t start,
                          tVoiceRecord* first, uint8_t* bus, uint32_t* phase, tVoiceBlockJob* others,
                          uint32_t count, const tVoiceRegionView* view = nullptr);
// Adds a kept block into `bus` at ring slot byte offset `busPos`, saturating as the kernel
// would have; `simd` is the kernel state's level (the same bits in every form).
void EmitVoiceBlock(const tVoiceBlockOut* out, uint8_t* bus, uint32_t busPos, uint32_t simd);

// Recomputes lDamping and the resonance gain correction for cutoff index 0..127 from the
// voice's resonance.
void UpdateFilterDamping(tVoiceRecord* voice, uint32_t cutoffIndex);
void UpdateFilterDamping(tVoiceRecord* voice, uint32_t cutoffIndex, uint32_t resonance);

// Layout descriptor: what the kernels were built for (words 2 and 7 are left alone).
constexpr int kDspLayoutWords = 9;
void GetDspLayout(uint32_t descriptor[kDspLayoutWords]);
bool DspLayoutMatches(const uint32_t descriptor[kDspLayoutWords]);

// Adds a small noise value (-128..127) to each of `count` scratch slots from the engine's
// own noise register; run before the expression filter.
void AddScratchNoise(tVoiceKernelState* state, int32_t* scratch, uint32_t count);

// Damping at full resonance by cutoff index, and the gain correction for resonance r.
uint16_t FilterDampingAtFullResonance(uint32_t cutoffIndex);
uint16_t ResonanceGain(uint32_t resonance);
