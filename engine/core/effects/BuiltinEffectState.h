// The saved part of a built-in effect instance: what the effects library's state calls
// and the mixer state store for it. A saved state is outside input: a restore checks
// every index, count and binding in it before it changes anything, and a damaged one
// leaves the instance as it was.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"

// Results of RestoreBuiltinEffectState.
enum class EFxStateResult : uint32_t
{
    Restored = 0,
    NoInstance, // the slot holds no built-in effect
    Short,      // fewer bytes than the effect saves
    BadPatch,   // a patch number outside the effect's patch table
    BadValue,   // a parameter value outside 0..127
    BadBinding, // a bound record naming no port, channel or controller, or a full slot
};

// Copies the saved part of the instance in `slot` (at most `length` bytes) to `dst`,
// with the records' chain links zeroed (they mean nothing in another engine); the
// bytes written, 0 when the slot holds no built-in effect.
uint32_t SaveBuiltinEffectState(tLumoraEngine* engine, tEffectSlot* slot, void* dst, uint32_t length);

// Checks a saved part of the built-in type `typeId` (at least as many bytes as the
// type saves; more are ignored) as a restore does, and makes the first saved-size bytes
// of `saved` ready to be copied into an instance: the write-back request dropped and the
// records' chain links zeroed. Nothing is changed unless the answer is Restored.
// NoInstance for a type id that is no built-in type.
EFxStateResult PrepareBuiltinEffectState(uint32_t typeId, uint8_t* saved, uint32_t length);

// Restores a saved part into the instance in `slot`: the records' bindings are removed,
// the saved bytes (as many as the effect saves; more are ignored) copied in while the
// render is held, and the records whose saved binding says so bound again. The
// write-back request of a restored state is dropped: restored bytes never reach the
// algorithm tables.
EFxStateResult RestoreBuiltinEffectState(tLumoraEngine* engine, tEffectSlot* slot, const void* src,
                                         uint32_t length);
