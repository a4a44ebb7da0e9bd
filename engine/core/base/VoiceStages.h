// The stages of the render tick that a benchmark or test may put its own function in
// place of, to watch or skip one. The kernel owns them (tLumoraEngine::pVoiceStages
// points at them) and starts with the engine's own: the voice render pass
// (InstallVoiceRenderStages), the stream bookkeeping and the MIDI processor.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"

struct tVoiceStages
{
    // Once per tick, before the first block.
    void (*pfnPrepareVoiceBlock)(tLumoraEngine* e, uint32_t blocks);
    // Dynamic Expression Filter step of a voice with expression flags, before its
    // control step; null runs none.
    void (*pfnExpressionStep)(tLumoraEngine* e, tVoiceRecord* v);
    // Control step of one block: returns the start offset; may free the voice.
    uint32_t (*pfnStepVoiceControls)(tLumoraEngine* e, tVoiceRecord* v, uint32_t* phase);
    // Adds one block of the voice into `bus` (mode 1 panned into the pair, 0 into one
    // channel); returns the read position.
    uint32_t (*pfnRenderVoice)(tLumoraEngine* e, uint32_t ringPos, uint32_t start, tVoiceRecord* v,
                               uint8_t* bus, uint32_t phase, int mode);
    void (*pfnAdvanceStream)(tLumoraEngine* e, tVoiceRecord* v, uint32_t readPos, uint32_t phase);
    // Offline, before each block: waits for the disk's data the block reads (null: the
    // block never waits, which only a benchmark of the wait's cost asks for).
    void (*pfnAwaitBlockData)(tLumoraEngine* e);
    // The MIDI processor's entry: takes one record; false leaves it in its ring for a
    // later block (the processor was busy with a record from another thread).
    bool (*pfnProcessMessageNow)(tLumoraEngine* e, const tMidiEventRecord* rec);
};
