// How the built-in effects reach the inserted effect that hosts them (the host context
// they were made with): its live block in engine memory and the engine's controller
// links of the parameter records inside that block. The operations are a table so that
// the layer can run against any host effect object; until one is installed, effects
// have no engine block and their state calls skip the data.
#pragma once

#include <cstdint>

struct tQfxHostOps
{
    // The effect's live engine block (the descriptor's engine state size), or null.
    uint8_t* (*GetEngineBlock)(void* host);
    // Non-zero when the 8-byte record is linked to its MIDI controller.
    int (*IsRecordLinked)(void* host, uint8_t* record);
    // Unlinks the record from its controller.
    void (*UnlinkRecord)(void* host, uint8_t* record);
    // Links a record marked as assigned; answers the engine's answer word.
    uint32_t (*PutRecord)(void* host, uint8_t* record);
    // Copies `length` bytes over the start of the live block while the engine renders
    // nothing, so that no block runs on half an old and half a new state.
    void (*WriteEngineBlock)(void* host, const uint8_t* bytes, uint32_t length);
};

// The table in use (never null); SetQfxHostOps(nullptr) goes back to the empty one.
const tQfxHostOps& GetQfxHostOps();
void SetQfxHostOps(const tQfxHostOps* ops);
