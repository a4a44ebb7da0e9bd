// What note selection remembers between notes, per port and channel: the round-robin
// steps of a region's dimensions and of an instrument's keyboard. The engine owns it and
// only the audio thread (or a caller while the engine is paused) plays notes, so it needs
// no lock; the instrument's and regions' records, which the loader, the editor and a
// state save read, stay as they were loaded.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"

class CNoteSelectionState
{
public:
    CNoteSelectionState();

    // The round-robin counters of `region`'s dimension slots on a port and channel; new
    // (all 0) the first time the region plays there.
    uint8_t* RegionCounters(uint32_t port, uint32_t channel, const void* region);

    // The keyboard round robin of `instrument` on a port and channel: its step and the
    // sample time in ms of the last key down (0 none yet).
    struct tKeyboardStep
    {
        uint8_t bStep;
        uint32_t dwTime;
    };
    tKeyboardStep& KeyboardStep(uint32_t port, uint32_t channel, const void* instrument);

    // Forgets everything (a reset of all channels).
    void Clear();

private:
    static constexpr uint32_t kPorts = 8, kChannels = 16, kEntries = 16;
    struct tEntry
    {
        const void* pOwner; // the region or instrument; null unused
        uint8_t bCounters[kRegionDims];
        tKeyboardStep Step;
    };
    struct tChannel
    {
        tEntry Entries[kEntries];
        uint32_t dwNextVictim; // the entry a new owner takes when all are in use
    };
    tEntry& Find(uint32_t port, uint32_t channel, const void* owner);

    tChannel m_channels[kPorts * kChannels];
};
