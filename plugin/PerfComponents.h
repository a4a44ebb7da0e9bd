// Records of the performance state: the header and the buffer layout that the VST
// chunk, the performance files and the user presets share, the in-memory component and
// the table of components with the configuration mask bit that selects each one.
//
// The state buffer (tPerfStateBuffer, little-endian):
//   0    u32 number of component records that follow
//   4    tPerfHeader, 320 bytes
//   324  tPerfConfiguration, 136 bytes (engine/services/loader/LoaderRecords.h)
//   460  component records: u32 id, u32 size, size bytes of data
#pragma once

#include <windows.h>
#include <cstddef>
#include <cstdint>

#include "engine/services/loader/LoaderRecords.h"

// Component ids, the row keys of the component table.
enum PerfComponentId : uint32_t
{
    kPerfHeader = 0x0000,
    kPerfConfig = 0x4000,
    kPerfHardware = 0x0500,
    kPerfMidiCtrlSurface = 0x0600,
    kPerfFaderCtrlSurface = 0x0700,
    kPerfFaderLabel2 = 0x1000,
    kPerfInstruments = 0x0100,
    kPerfPorts = 0x0200,
    kPerfMidi = 0x0300,
    kPerfDsp = 0x0400,
    kPerfVexaFrmwrk = 0x2000,
    kPerfMidiRouting = 0x8000,
};

// Configuration mask bit of the MIDI routing group (the other groups are in
// LoaderRecords.h).
constexpr uint32_t kMidiRoutingComponent = 4;

// Version of the state this build writes: major in the upper 16 bits.
constexpr uint32_t kPerfStateVersion = 0x30007;
constexpr uint32_t kPerfHeaderSize = 320;
constexpr uint32_t kPerfConfigSize = 136;
// Offset of the first component record.
constexpr uint32_t kPerfRecordsOffset = 4 + kPerfHeaderSize + kPerfConfigSize;
// Bytes of a component record before its data.
constexpr uint32_t kPerfRecordHeaderSize = 8;
// Row flag: a restore holds the component back until the instruments are loaded.
constexpr uint32_t kPerfRestoreLate = 0x1;

#pragma pack(push, 1)

struct tPerfHeader
{
    uint32_t ulSize;    // 320
    uint32_t ulVersion; // major << 16 | minor
    char szPath[260];   // the file's path when it was saved
    SYSTEMTIME stSaved; // UTC
    uint8_t bReserved1[16];
    SYSTEMTIME stModified; // UTC, shown as "Last Modified"
    uint32_t ulReserved2;
};
static_assert(sizeof(tPerfHeader) == kPerfHeaderSize, "performance header is 320 bytes");
static_assert(offsetof(tPerfHeader, ulVersion) == 4 && offsetof(tPerfHeader, szPath) == 8 &&
                  offsetof(tPerfHeader, stSaved) == 268 && offsetof(tPerfHeader, bReserved1) == 284 &&
                  offsetof(tPerfHeader, stModified) == 300 && offsetof(tPerfHeader, ulReserved2) == 316,
              "performance header offsets");
static_assert(sizeof(tPerfConfiguration) == kPerfConfigSize, "configuration is 136 bytes");

// The fixed start of a state buffer; the component records follow it.
struct tPerfStateBuffer
{
    uint32_t ulCount;
    tPerfHeader Header;
    tPerfConfiguration Config;
};
static_assert(sizeof(tPerfStateBuffer) == kPerfRecordsOffset, "state buffer records start at 460");
static_assert(offsetof(tPerfStateBuffer, Header) == 4 && offsetof(tPerfStateBuffer, Config) == 324,
              "state buffer offsets");

struct tPerfComponentRecord
{
    uint32_t ulId;
    uint32_t ulSize; // data bytes that follow
};
static_assert(sizeof(tPerfComponentRecord) == kPerfRecordHeaderSize, "record header is 8 bytes");

// One row of the component table.
typedef struct _tagPerfComponentProperty
{
    uint32_t ulId;
    uint32_t bSaveable;
    char szName[12];
    uint32_t bEnabled;
    uint32_t ulMaskBit; // bit of tPerfConfiguration::ulComponentMasks
    uint32_t ulFlags;   // kPerfRestoreLate
} tPerfComponentProperty;
static_assert(sizeof(tPerfComponentProperty) == 32, "component row is 32 bytes");
static_assert(offsetof(tPerfComponentProperty, szName) == 8 &&
                  offsetof(tPerfComponentProperty, bEnabled) == 20 &&
                  offsetof(tPerfComponentProperty, ulMaskBit) == 24 &&
                  offsetof(tPerfComponentProperty, ulFlags) == 28,
              "component row offsets");

#pragma pack(pop)

// One component in memory. Never written as it stands: the buffer carries only id,
// size and data.
struct _tagPerfComponent_;
typedef void (*PFN_PERF_COMPONENT_FREE)(_tagPerfComponent_* component);

typedef struct _tagPerfComponent_
{
    uint32_t ulId;
    uint32_t ulReserved1;
    void* pData;
    uint32_t ulSize;
    // PerfFreeNotOwned(): the data is someone else's; null: release it with free; else
    // a procedure that releases it.
    PFN_PERF_COMPONENT_FREE pfnFree;
    uint32_t ulReserved2;
} tPerfComponent;
#if defined(__i386__)
static_assert(sizeof(tPerfComponent) == 24, "component is 24 bytes");
static_assert(offsetof(tPerfComponent, pData) == 8 && offsetof(tPerfComponent, ulSize) == 12 &&
                  offsetof(tPerfComponent, pfnFree) == 16,
              "component offsets");
#endif

// The free procedure that marks data as not owned by the component (the value -1).
inline PFN_PERF_COMPONENT_FREE PerfFreeNotOwned()
{
    return reinterpret_cast<PFN_PERF_COMPONENT_FREE>(intptr_t(-1));
}

// Components whose loss would lose the instance's state: a failed save of one of them
// fails the whole save.
inline bool PerfComponentCarriesState(uint32_t id)
{
    return id == kPerfInstruments || id == kPerfPorts || id == kPerfMidi || id == kPerfMidiRouting;
}

// The component table, 12 rows in the order in which components are saved.
constexpr int kPerfComponentRows = 12;
extern const tPerfComponentProperty g_PerfComponentTable[kPerfComponentRows];
