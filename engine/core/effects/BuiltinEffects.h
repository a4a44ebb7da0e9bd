// The built-in effect types: reverb and multi-effect, chorus and modulation, tap delay
// with auto-pan, and the contour EQ. The kernel initialisation registers them in the
// engine's effect-type table; an instance is created into an insert slot with its
// state block, and the render runs it through the type's process callback.
#pragma once

#include <cstdint>

#include "engine/core/effects/QfxFrame.h"
#include "engine/core/base/EngineRecords.h"

class CVoiceMixer;

// The four types, in id order from kQfxReverbTypeId (QfxFrame.h).
constexpr uint32_t kQfxTypeCount = 4;

// The table entry of built-in type `index` (0 to 3, in id order).
tEffectType BuiltinQfxEffectType(uint32_t index);
// Where the saved part of built-in type `index` keeps its parameter records, and its
// patch count; null for an index that is none.
const tQfxLayout* BuiltinQfxLayout(uint32_t index);
// Index 0 to 3 of a built-in type id; -1 for any other id.
int32_t BuiltinQfxIndex(uint32_t typeId);

// The algorithm tables of one engine's reverb, chorus and tap delay instances: they
// start as the built-in tables, and an instance's write-back (dwFxFlags bit 11) copies
// its working record over one of its type's records, for the later patch applications
// of every instance of that engine. Another engine keeps its own.
struct tQfxAlgorithmTables
{
    uint32_t dwReverb[65][kFxAlgorithmWords];
    uint32_t dwChorus[65][kFxAlgorithmWords];
    uint32_t dwTapDelay[8][kFxAlgorithmWords];
};
void FreeBuiltinQfxTables(tQfxAlgorithmTables* tables);

// Adds the four entries to the mixer's effect-type table. An entry whose id is there
// already is written over in place, so that initialising the kernel again neither
// fills the table nor moves a type that slots refer to by index. The engine's algorithm
// tables are made at the first call.
void RegisterBuiltinQfxEffects(CVoiceMixer* mixer);

// Init callbacks: the first argument is the engine block the instance runs in (its
// MIDI port 0 is the one the effect reads in MIDI-control mode).
void QfxReverbInit(void* engine, void* state, const tEffectInit* init);
void QfxChorusInit(void* engine, void* state, const tEffectInit* init);
void QfxTapDelayInit(void* engine, void* state, const tEffectInit* init);
void QfxEqInit(void* engine, void* state, const tEffectInit* init);

// Process callbacks: the stereo pair at `in` (= `out`) in the strip bus, `count`
// samples, floats with 1.0 = full scale.
void QfxReverbProcess(void* unused, void* state, float* in, float* out, uint32_t count);
void QfxChorusProcess(void* unused, void* state, float* in, float* out, uint32_t count);
void QfxTapDelayProcess(void* unused, void* state, float* in, float* out, uint32_t count);
void QfxEqProcess(void* unused, void* state, float* in, float* out, uint32_t count);
