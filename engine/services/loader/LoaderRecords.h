// Records of the instrument loading queue: the instrument state buffer (written by the
// loader's SaveStates, read by its ParseStateBuffer), the performance configuration the
// loader reads, queue requests and load targets. The buffer records are the bytes of
// saved states and are packed; they hold no pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Version word of the instrument state buffers the loader writes, and whether a stored
// version word can be read.
constexpr uint32_t kStateBufferVersion = 0x305;
bool IsStateBufferVersionSupported(uint32_t word);

// Load status words of a request to pause or stop a running load; 0 or positive while
// a load runs normally.
constexpr uint32_t kLoadPaused = 0x80000001u;
constexpr uint32_t kLoadStop = 0x80000002u;

// Load types.
enum LoadType : int32_t
{
    kInstrumentLoad = 0,
    kPerformanceLoad = 1,
    kPerformanceInstrumentLoad = 2,
    kStateBufferLoad = 3,
};

// Component groups of tPerfConfiguration::ulComponentConfig.
enum : uint32_t
{
    kInstrumentComponent = 0,
    kMidiChannelsPortsComponent = 1,
    kMixerComponent = 2,
    kVexaFrameWork = 3,
};

#pragma pack(push, 1)

struct tPerfConfiguration
{
    uint32_t ulSize;
    uint32_t bUseAsDefault;
    uint32_t ulComponentMasks; // 0xFFFFFFFF: everything
    uint32_t ulComponentConfig[31];
};
static_assert(sizeof(tPerfConfiguration) == 136, "performance configuration is 136 bytes");

// Header of a version 3 instrument state buffer.
struct tLoaderHeader
{
    uint32_t dwVer;
    uint32_t dwElements;        // instrument records
    uint32_t dwStackedElements; // stack records
    uint32_t dwSize;            // bytes of the whole buffer
    uint32_t dwBasePort;        // lowest port an item plays on, at most 4
    uint32_t dwBaseChan;        // lowest channel of port 0, 16 when none
};
static_assert(sizeof(tLoaderHeader) == 24, "loader header is 24 bytes");

// Header of a version 2 buffer.
struct tLoaderHeaderV2
{
    uint32_t dwVer;
    uint32_t dwElements;
    uint32_t dwSize;
};
static_assert(sizeof(tLoaderHeaderV2) == 12, "version 2 header is 12 bytes");

struct tStackRecord
{
    char szInstrumentName[260];
    uint8_t guid[16];
    uint32_t nChannelMask[8]; // per port; bit n = channel n
    uint32_t ulAssignedPatch;
    int32_t ulStateSize; // state bytes that follow
};
static_assert(sizeof(tStackRecord) == 316, "stack record is 316 bytes");
static_assert(offsetof(tStackRecord, guid) == 260 && offsetof(tStackRecord, nChannelMask) == 276 &&
                  offsetof(tStackRecord, ulAssignedPatch) == 308 &&
                  offsetof(tStackRecord, ulStateSize) == 312,
              "stack record offsets");

// One instrument of the state buffer (the engine's own instrument record is another).
struct tLoaderInstrumentRecord
{
    char szFilePath[260];
    char szInstrumentName[260];
    uint8_t guid[16];          // the instrument's 'dlid'
    int32_t nInstrumentOffset; // position in its file; -1 all instruments
    uint32_t nChannelMask[8];
    uint32_t ulBank;
    uint32_t ulAssignedPatch; // -1 for none
    int32_t ulStateSize;
};
static_assert(sizeof(tLoaderInstrumentRecord) == 584, "instrument record is 584 bytes");
static_assert(offsetof(tLoaderInstrumentRecord, guid) == 520 &&
                  offsetof(tLoaderInstrumentRecord, nInstrumentOffset) == 536 &&
                  offsetof(tLoaderInstrumentRecord, nChannelMask) == 540 &&
                  offsetof(tLoaderInstrumentRecord, ulBank) == 572 &&
                  offsetof(tLoaderInstrumentRecord, ulAssignedPatch) == 576 &&
                  offsetof(tLoaderInstrumentRecord, ulStateSize) == 580,
              "instrument record offsets");

// An instrument of a version 2 buffer; no state follows.
struct tLoaderInstrumentRecordV2
{
    char szFilePath[260];
    char szInstrumentName[260];
    uint8_t guid[16];
    int32_t nInstrumentOffset;
    uint32_t dwPort;
    uint32_t dwChannelMask;
    uint32_t ulBank;
};
static_assert(sizeof(tLoaderInstrumentRecordV2) == 552, "version 2 record is 552 bytes");
static_assert(offsetof(tLoaderInstrumentRecordV2, dwPort) == 540 &&
                  offsetof(tLoaderInstrumentRecordV2, dwChannelMask) == 544 &&
                  offsetof(tLoaderInstrumentRecordV2, ulBank) == 548,
              "version 2 record offsets");

#pragma pack(pop)

// Where one queued instrument goes.
struct tLoaderTarget
{
    int32_t port;     // 0 to 7
    int32_t channel;  // 0 to 15, or -1
    int32_t stackPos; // 1-based position in the channel's stack, or -1
};

struct QueueRequest
{
    const char* path;
    int32_t port;
    int32_t channel;  // -1 for none
    int32_t index;    // position in the file, -1 for all
    int32_t stackPos; // -1 for none
    uint32_t bank;
    uint32_t program; // -1 for none
    uint8_t generalMidi;
};

// Status words of queued items.
enum : uint32_t
{
    kReadyForDownload = 0,
    kAlreadyLoadedInMem = 1,
    kAlreadyInQueue = 2,
    kFoundOrigPath = 0x2000,
    kFoundInDbase = 0x4000,
    kFoundInSameFolder = 0x8000,
    kGuidChangedFromPerformance = 0x10000,
    kFoundInRelFolder = 0x20000,
    kFoundInCM = 0x40000,
    kNotFoundInCM = 0x80000,
    kStackNotAttached = 0x80000000u,
    kCouldNotFind = 0x80000001u,
};

// One queued instrument that did not load whole, as the loading warnings list it: a copy
// that stays true after the queue is gone.
struct tLoadProblem
{
    std::string name;    // the instrument's name as the queue saved it
    std::string path;    // the file's path as the queue saved it
    std::string details; // the description of its highest problem
};

// Problem bits of queued items.
enum : uint32_t
{
    kProblemStateNotRestored = 1,
    kProblemEffectMissing = 2,
    kProblemFileNotFound = 4,
    kProblemNotLoaded = 8, // the file is there, but the engine refused to load it
};

// Results of ParseStateBuffer and SaveStates.
enum : int
{
    kLoaderOk = 0,
    kLoaderBadBuffer = 1,
    kLoaderUnsupportedVersion = 2,
    kLoaderBufferTooSmall = 3,
    kLoaderNoEvent = 4,
    kLoaderNoThread = 5,
};
