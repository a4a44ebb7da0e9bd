// The built-in convolution effect's entry in the engine's effect-type table: the effect
// host adds it when it makes the effect's type record and takes it out again when that
// record goes.
#pragma once

#include "engine/core/kernel/EngineRecords.h"
#include "engine/services/QfxInterface.h"

// Fills `descriptor` from the effect and adds (or, when its id is there already,
// rewrites in place) the table entry: the descriptor's words from its kind to its output
// count, then the effect's init and process callbacks. False, with the table unchanged,
// when the table is full or the engine is missing.
bool RegisterVPulseEffect(tLumoraEngine* engine, FXDescriptor* descriptor);
// Takes the last entry off the table (nothing for a null engine or an empty table).
void RemoveLastFxTableEntry(tLumoraEngine* engine);
