// Pointing a dimension region of a loaded instrument at another wave of its file, for
// the instrument model's edits (the model links its dimension regions to the engine's
// records and changes a wave link).
//
// The work runs on the caller's thread while the render is held, so no note starts on a
// record half changed; voices already sounding keep the wave they started with (their
// streams hold it). The new wave must be loaded already (it is in the file's pool).
// Its use is counted for the instrument; the old wave stays loaded until the instrument
// is unloaded, since a voice may still be playing it.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"

enum : int
{
    kRelinkDone = 0,
    kRelinkNotLoaded = 1,   // the records belong to no loaded instrument
    kRelinkNoSuchWave = 2,  // the index names no wave the file's pool holds loaded
    kRelinkLoopPastEnd = 3, // the region's loop does not lie inside the new wave
    kRelinkLoopInHead = 4,  // the loop would play from the sample head (unrolled there, shared)
    kRelinkHeadInUse = 5,   // the wave's head guard holds another region's unrolled loop
};

// Links `dim` of the instrument to pool wave `poolIndex` (kNoWave, all ones: no wave):
// its wave, sample rate and loop flags, and the instrument's use of the wave. On any
// refusal nothing changes.
int RelinkDimRegionWave(tLumoraEngine* engine, tInstrumentRecord* instrument, tDimRegionRecord* dim,
                        uint32_t poolIndex);

// The same for records found by address in any live engine: `region` the region record
// that holds `dim`.
int RelinkLinkedDimRegion(void* region, void* dim, uint32_t poolIndex);

// Makes RelinkLinkedDimRegion the engine side of the model's wave links, and the
// engine's load-time bounds of envelope times and LFO rates those of the parameters the
// model pushes into loaded instruments.
void InstallWaveRelinkHandler();
