// Checks of a performance state buffer's bytes, kept apart from the objects that
// restore it: the container (count, header, configuration, component records) and the
// layouts of the components whose restore would otherwise change the engine part way
// before finding damage (instrument states, the MIDI ports' states, the routing
// state). Nothing here touches an engine; every function only reads inside the bytes
// it is given.
#pragma once

#include <cstdint>
#include <vector>

inline uint32_t PerfRead32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void PerfWrite32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// A piece of a buffer: where it starts and how long it is.
struct tPerfSpan
{
    uint32_t offset;
    uint32_t size;
};

// One component record of a state buffer.
struct tPerfRecordSpan
{
    uint32_t id;
    uint32_t offset; // of the data
    uint32_t size;
};

// The header's version word; 0 when the buffer holds no complete header.
uint32_t ReadPerfStateVersion(const uint8_t* buffer, uint32_t size);

// The container: count, header and configuration present, and every one of the
// counted records (id, size and data) inside the buffer. Bytes after the last record
// are allowed. False for anything else; `records` then holds nothing.
bool ParsePerfRecords(const uint8_t* buffer, uint32_t size, std::vector<tPerfRecordSpan>* records);

// The loader's instrument state buffer as its parser will walk it: 0 (kLoaderOk), or
// the loader's kLoaderBadBuffer or kLoaderUnsupportedVersion.
int CheckInstrumentStates(const uint8_t* data, uint32_t size);

// Major version of an instrument state buffer's version word (0x305 and 0x30005 are
// both 3).
uint32_t InstrumentStateMajor(uint32_t word);

// The MIDI ports' states of the current layout: a port count of at most 8, then each
// port's state (controller table, and rule block for the newest port-state version)
// complete inside the data. `ports` receives one span per counted port.
bool ParsePortStates(const uint8_t* data, uint32_t size, std::vector<tPerfSpan>* ports);

// The routing state: its header section, magic, total size and routing section as the
// router reads them.
bool CheckRoutingState(const uint8_t* data, uint32_t size);
