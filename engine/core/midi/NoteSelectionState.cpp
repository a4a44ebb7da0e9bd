/*
 * Keeps round-robin memory in a fixed table, looked up by port, channel and owner address. Find
 * returns the owner's entry, claims a free one or takes over one in use, so a region or instrument
 * that lost its entry begins again from zeros.
 */
#include "engine/core/midi/NoteSelectionState.h"

#include <cstring>

CNoteSelectionState::CNoteSelectionState()
{
    Clear();
}

void CNoteSelectionState::Clear()
{
    memset(m_channels, 0, sizeof(m_channels));
}

CNoteSelectionState::tEntry& CNoteSelectionState::Find(uint32_t port, uint32_t channel, const void* owner)
{
    // Port and channel wrap into the table: port 9 shares the entries of port 1.
    tChannel& c = m_channels[(port % kPorts) * kChannels + channel % kChannels];
    for (tEntry& e : c.Entries)
        if (e.pOwner == owner)
            return e;
    for (tEntry& e : c.Entries)
        if (!e.pOwner) {
            e.pOwner = owner;
            return e;
        }
    // More regions in play on one channel than entries: the oldest taken starts over.
    tEntry& e = c.Entries[c.dwNextVictim];
    c.dwNextVictim = (c.dwNextVictim + 1) % kEntries;
    memset(&e, 0, sizeof(e));
    e.pOwner = owner;
    return e;
}

uint8_t* CNoteSelectionState::RegionCounters(uint32_t port, uint32_t channel, const void* region)
{
    return Find(port, channel, region).bCounters;
}

CNoteSelectionState::tKeyboardStep& CNoteSelectionState::KeyboardStep(uint32_t port, uint32_t channel,
                                                                      const void* instrument)
{
    return Find(port, channel, instrument).Step;
}
