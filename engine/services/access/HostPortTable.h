// The engine client's view of the engine block's 64 host port entries: the rings
// through which the engine hands audio to the plug-in's outputs (output ports), to a
// driver (driver-side ports) or to an effects thread (effect rings).
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"

// Port kinds of a claim and the flags each gets.
enum : uint32_t
{
    kPortKindDriver = 0,     // flags 0x21
    kPortKindOutput = 1,     // flags 0x826
    kPortKindEffectRing = 2, // flags 0x860
};
constexpr uint32_t kPortNoOpen = 0x10;     // the entry is not opened by an open call
constexpr uint32_t kPortWidthBits = 0xE00; // bits 9 to 11, set with property mask 0x20

// Control operations.
enum : int
{
    kPortOpOpen = 0,
    kPortOpClose = 1,
    kPortOpReset = 2,
    kPortOpSetProperties = 3,
    kPortOpClaim = 4,
    kPortOpRelease = 5,
    kPortOpName = 6,
};

// Property record of kPortOpSetProperties: the mask says which values are taken.
enum : uint32_t
{
    kPropRingMask = 0x1, // value 1
    kPropFlags = 0x2,    // value 3 ORed into the flags
    kPropOwner = 0x4,    // value 2
    kPropChannels = 0x8, // values 4 and 5
    kPropLatency = 0x10, // value 6
    kPropWidth = 0x20,   // bits 9 to 11 of value 3
};
struct tHostPortProps
{
    uint32_t dwMask;
    uint32_t dwRingMask;
    int32_t lOwner;
    uint32_t dwFlags;
    uint32_t dwInChannels;
    uint32_t dwOutChannels;
    uint32_t dwLatency;
};

// Argument of kPortOpClaim: the kind in, the claimed index (-1 none) out.
struct tHostPortClaim
{
    int32_t lIndex;
    uint32_t dwKind;
};

// Argument of kPortOpName.
struct tHostPortName
{
    const char* pszName;
    uint32_t dwValue;
};

// Queries (the `what` of Query).
enum : int
{
    kPortQueryBuffer = 0,
    kPortQueryPosition = 1,
    kPortQueryValue52 = 2,
    kPortQueryRingBytes = 3,
    kPortQueryFlags = 4,
    kPortQueryBufferArray = 5,
    kPortQueryValue3 = 6,
    kPortQueryValue4 = 7,
    kPortQueryEntry = 8,
    kPortQueryName = 9,
};

class CHostPortTable
{
public:
    explicit CHostPortTable(tLumoraEngine* engine = nullptr) : m_engine(engine) {}

    void Attach(tLumoraEngine* engine) { m_engine = engine; }

    // Some entry in use has `channel` as its owner.
    bool IsChannelOwned(int32_t channel) const;
    // Over all entries with flags: 1 per driver-side flag (only with a non-zero mask),
    // per output flag and per effect-ring flag.
    int CountPorts(uint32_t mask) const;

    // Runs one operation on entry `index`; false when it failed or the index is not an
    // entry of the table.
    bool Control(int32_t index, int op, void* argument);
    // Writes one value of entry `index` into `out` (pointers pointer-sized, other
    // values 32-bit) and its size into *size. False for an index out of the table or
    // an `out` smaller than the value.
    bool Query(int32_t index, int what, void* out, uint32_t* size);
    // The value of a query as a number (0 when the query fails).
    uintptr_t GetValue(int32_t index, int what);

    int32_t ClaimPort(uint32_t kind);
    bool SetProperties(int32_t index, uint32_t mask, tHostPortProps* record);
    // A ring for an effect: claims, sizes (blocks x 16 bytes) and opens an effect-ring
    // entry; its index or -1.
    int32_t CreateEffectRing(uint32_t inChannels, uint32_t outChannels, uint32_t blocks);
    // Closes the entry when it is open, then releases it.
    void ReleasePort(int32_t index);

    tHostPortRecord* Entry(int32_t index) const;

private:
    bool AllocBuffers(tHostPortRecord& port, uint32_t extraBytes);
    void FreeBuffers(tHostPortRecord& port);
    void ResetEntry(tHostPortRecord& port);
    bool DriverCommand(uint16_t command, int32_t index);

    tLumoraEngine* m_engine;
};
