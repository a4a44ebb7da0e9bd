// What the convolution effect asks of the host effect it is inserted as: its bypass, the
// MIDI port and channel it listens on, its display name, the instruments it serves and
// the mixer strips around it. The effect library knows nothing of the host's classes;
// the host fills this table when it makes the effect.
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

// One strip of the host's mixer as the effect reads it. Pan and level values are the
// mixer's 14-bit ones (0 to 16,383); -1 where the strip has no such value.
struct tVpStripMix
{
    int32_t kind;          // the strip's kind word (below)
    int32_t linked;        // 1 while stereo-linked with its partner
    int32_t inputChannel;  // the first hardware input channel it plays, -1 for none
    int32_t outputPair;    // its output routing, -1 for none
    int32_t mode;          // pan-link mode 0 to 2 of input, group and insert strips
    int32_t deviceChannel; // outputs: the device channel
    int32_t pan[2];        // the strip's and its partner's pan
    // Input, group and insert strips: the strip's and its partner's fader; aux buses:
    // their two send levels; outputs: the output's and its partner's level.
    int32_t level[2];
};

// Strip kind words.
enum : int32_t
{
    kVpStripKindInput = 1,
    kVpStripKindAux = 4,
    kVpStripKindGroup = 16,
    kVpStripKindOutput = 32,
    kVpStripKindInsert = 64,
};

// Which strip a strip query reads.
enum eVpStripQuery
{
    kVpStripOwn,    // the effect's strip (index 0), or the strip of its kind with that index
    kVpStripMixer,  // the mixer's input strip of that number
    kVpStripOutput, // the hardware output of that number
};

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
    // Reads a strip of the host's mixer (eVpStripQuery); 0, with `out` untouched, when
    // the effect sits on no strip or the strip asked for does not exist.
    int (*strip)(void* host, int which, int index, tVpStripMix* out);
};
