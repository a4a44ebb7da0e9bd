// What the convolution effect asks of the host effect it is inserted as: its bypass, the
// MIDI port and channel it listens on, and its display name. The effect library knows
// nothing of the host's classes; the host fills this table when it makes the effect.
#pragma once

#include <cstdint>

// One instrument the effect serves: its name, its file and its MIDI channel.
#pragma pack(push, 1)
struct tVpInstrumentEntry
{
    char name[256];
    char path[260];
    int32_t channel; // 0-based, the first of a stereo pair
};
#pragma pack(pop)
static_assert(sizeof(tVpInstrumentEntry) == 520);

struct tVpHostServices
{
    void* host; // the host effect, handed back on every call; null: no host
    uint32_t (*isBypassed)(void* host);
    void (*setBypass)(void* host, int on);
    // The MIDI port x 256 + the MIDI channel.
    uint32_t (*portChannel)(void* host);
    // At most 63 characters are kept.
    void (*setName)(void* host, const char* name);
    // Controller bindings of the records of the parameter block: takes a record out of
    // the engine's controller tables, and (after the record's binding bytes were set)
    // puts it in again.
    void (*unbind)(void* host, void* record);
    void (*bind)(void* host, void* record);
    // The instruments the host effect serves, at most `capacity` into `out`; the count.
    int (*instruments)(void* host, tVpInstrumentEntry* out, int capacity);
};
