// The built-in convolution effect's entry in the engine's effect-type table: the effect
// host adds it when it makes the effect's type record and takes it out again when that
// record goes.
#pragma once

#include "engine/core/base/EngineRecords.h"
#include "engine/services/fxhost/FxPluginModule.h"
#include "engine/services/fxhost/QfxInterface.h"

// Fills `descriptor` from the effect and adds (or, when its id is there already,
// rewrites in place) the table entry: the descriptor's words from its kind to its output
// count, then the effect's init and process callbacks. False, with the table unchanged,
// when the table is full or the engine is missing.
bool RegisterVPulseEffect(tLumoraEngine* engine, FXDescriptor* descriptor);
// Takes the convolution effect's entry off the table when it is the last one; any other
// last entry stays (nothing for a null engine or an empty table).
void RemoveLastFxTableEntry(tLumoraEngine* engine);

// The calls through which the effect host reaches the built-in convolution effect: the
// table entry above, and instances made for an inserted effect (`CEffectsPlugin`), each
// on its slot's state block, waiting out the engine's render before it frees what the
// render reads, opened for the file of the instrument it was inserted on and told how to
// reach its host effect. Give it to the plug-in manager before its scan.
const tFxBuiltinEffect* VPulseBuiltinEffect();
