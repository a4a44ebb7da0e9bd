// Portamento glides and the per-voice set-up of the expression filter, both driven by
// the expression parameters of a rule (the block at data offset 42 of "Mono Mode" and
// of "Dynamic Expression Filter"). StartGlide moves a sounding mono voice to a new key
// and crossfades its level; SetUpExpression gives a starting voice its filter
// coefficient sets and controller source; UpdateVoiceExpression is the per-block step
// of both, run for every voice with expression flags before it renders. Integer
// arithmetic with 64-bit intermediates; glides and ramps advance once per block.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"

class CMidiProcessor;

// dwExpressionFlags bits beyond those the voice start clears.
enum : uint32_t
{
    kExprControllerMode = 0x8,
    kExprCurvedGlide = 0x10,
    kExprSourceVelocity = 0x80,
    kExprSourceBoth = 0x100,
};

// Glides `voice` (and the voices linked after it) from `current` towards `target`;
// `origin` is the key the legato line started from; a velocity of 255 keeps the voice's.
void StartGlide(CMidiProcessor* p, int32_t voice, uint8_t current, uint8_t origin, uint8_t target,
                uint8_t velocity, const uint8_t* params);
// The expression filter's sets and source for `voice` (and its linked voices) at `key`.
void SetUpExpression(CMidiProcessor* p, int32_t voice, uint8_t key, const uint8_t* params);
// Audio thread, once per voice and block while its expression flags are non-zero.
void UpdateVoiceExpression(tLumoraEngine* engine, tVoiceRecord* v);

// The glide curve: G[0..64] rise by about a quarter tone a step to 32767, mirrored above.
uint16_t GlideCurve(uint32_t i);
