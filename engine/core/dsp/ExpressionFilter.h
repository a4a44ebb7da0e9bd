// The Dynamic Expression Filter: a per-voice filter in the float path of the voice
// kernels, processing the 32-slot scratch block (fixed point, full scale 2^28) in place.
// Two instances per voice: A moves its coefficient vector with the voice's playback
// transposition, B with a controller position that glides; either can take its four
// coefficients from four controllers instead. Each is a four-lane network of leaky
// one-pole sections, four chained second-order all-pass sections and, when both
// instances run, a pair of low-pass poles.
//
// The coefficient target is computed once per block and reached by a linear ramp over
// the block. ExpressionFilterA/B use SSE2 for the four-lane arithmetic; the reference
// forms do the same operations one lane at a time (the two agree to the bit).
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"

// Working state of one instance inside the voice's work area (A at byte 0, B at 256):
// the vectors in this order, then the last output's lane 0.
struct tExpressionState
{
    float vPole1[4], vPole2[4], vLowA[4], vPole3[4], vPole4[4], vInput[4], vInputDiff[4];
    float vAp1[4], vAp2[4], vApOut[4], vSpare[2][4], vLowB[4], vCoef[4], vEcho[4];
    float fOut;
};
static_assert(sizeof(tExpressionState) == 244);

// The positions the instances used last and the glide of instance B between blocks,
// kept in the voice's filter-vector bytes (read and written whole with memcpy).
struct tExpressionGlide
{
    uint32_t dwDefIndexA; // the position instance A used last (8192 = neutral)
    uint32_t dwDefIndexB;
    uint32_t dwDefGlideCount; // blocks left
    int32_t lDefGlideStep;
};

tExpressionState* ExpressionState(tVoiceRecord* v, int instance);

// The coefficient vector the block moves to. B's also advances its controller glide,
// so it is taken once per block.
void ExpressionTargetA(tVoiceRecord* v, float target[4]);
void ExpressionTargetB(tVoiceRecord* v, float target[4]);

void ExpressionFilterA(tVoiceRecord* v, int32_t* scratch);
void ExpressionFilterB(tVoiceRecord* v, int32_t* scratch);
void ExpressionFilterAReference(tVoiceRecord* v, int32_t* scratch);
void ExpressionFilterBReference(tVoiceRecord* v, int32_t* scratch);
