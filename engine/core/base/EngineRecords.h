// The engine's in-place records: the engine block of one instance and everything that
// lives inside it or is read through it by several threads (voice records, stream
// records, rings, tagged-memory nodes, the product-information block). Every engine
// file includes this header; none redefines these fields.
//
// The shipped engine is i686 and its records have fixed byte layouts there. Records
// that hold pointers grow on x86_64 (the test build), so their total sizes and
// offsets are asserted for i686 only; pointer-free records are asserted everywhere.
// The engine block's size is its layout version: compare it with sizeof at run time.
#pragma once

#include <windows.h>
#include <cstddef>
#include <cstdint>
#include <mmsystem.h>

#include "engine/core/base/DimRegionLayout.h"

class CEngineKernel;
class CEffectRecordMap;
class CMidiProcessor;
class CVoiceMixer;
struct tLumoraEngine;
struct tVoiceKernelState;
struct tVoiceStages;

#if defined(__i386__)
#define VXI_ASSERT_I686(cond, text) static_assert(cond, text)
#else
#define VXI_ASSERT_I686(cond, text) static_assert(true, text)
#endif

#pragma pack(push, 1)

// ---------------------------------------------------------------------------------
// Product information: the 4,096-byte block each instrument build carries.
struct tProductInfo
{
    uint8_t bIdentity[16];
    char szProductName[64];
    char szManufacturer[64];
    char szShortName[64]; // zero-terminated; names the instrument's settings key
    char szAlternateName[64];
    uint32_t dwMakerCode[2];     // four-character code, stored twice
    uint32_t dwProductCode[2];   // four-character code, stored twice
    uint32_t dwEngineVersion[4]; // words 1 and 2 (3 and 54) are compared on loads
    uint8_t bReserved[4096 - 304];
};
static_assert(sizeof(tProductInfo) == 4096);
static_assert(offsetof(tProductInfo, szProductName) == 16);
static_assert(offsetof(tProductInfo, szManufacturer) == 80);
static_assert(offsetof(tProductInfo, szShortName) == 144);
static_assert(offsetof(tProductInfo, szAlternateName) == 208);
static_assert(offsetof(tProductInfo, dwMakerCode) == 272);
static_assert(offsetof(tProductInfo, dwProductCode) == 280);
static_assert(offsetof(tProductInfo, dwEngineVersion) == 288);

// ---------------------------------------------------------------------------------
// Rings. 1,024 slots, index advance (i + 1) & 0x3FF; one slot always stays empty so
// that a full ring refuses a record instead of overwriting one not yet read.
constexpr uint32_t kRingSlots = 1024;
constexpr uint32_t kRingMask = kRingSlots - 1;

struct tMidiEventRecord
{
    uint8_t bStatus;
    uint8_t bData1;
    uint8_t bData2;
    uint8_t bPort;
    uint32_t dwTime;     // host ring: the engine sample clock at which it is due
    uint32_t dwTimeHigh; // host ring: 0
    uint32_t dwFlags;    // read by the MIDI processor
};
static_assert(sizeof(tMidiEventRecord) == 16);

struct tMidiRing
{
    volatile uint32_t dwWrite;
    volatile uint32_t dwRead;
    tMidiEventRecord Records[kRingSlots];
};
static_assert(sizeof(tMidiRing) == 8 + 16 * 1024);

// Engine event types and kinds.
enum : uint32_t
{
    kEngineEventResetVoices = 0,
    kEventKindPortChannel = 0, // 0 and 1: the voices of a port and channel
    kEventKindPortChannel2 = 1,
    kEventKindInstrument = 2, // also the instrument must match
};

struct tEngineEvent
{
    uint32_t dwType;
    uint32_t dwKind;
    uint32_t dwPort;
    uint32_t dwChannel;
    void* pInstrument; // engine instrument record, user-side address
    uint32_t dwReserved;
};
VXI_ASSERT_I686(sizeof(tEngineEvent) == 24, "engine event");

struct tEventRing
{
    volatile uint32_t dwWrite;
    volatile uint32_t dwRead;
    tEngineEvent Records[kRingSlots];
};

struct tNotifyRecord
{
    uint16_t wCode;
    uint32_t dwValue;
    uint16_t wPost;
    uint8_t bReserved[16];
};
static_assert(sizeof(tNotifyRecord) == 24);

struct tNotifyRing
{
    volatile uint32_t dwWrite;
    volatile uint32_t dwRead;
    tNotifyRecord Records[kRingSlots];
};
static_assert(sizeof(tNotifyRing) == 8 + 24 * 1024);

// Waiting records of a ring, (write - read) mod 1024.
inline uint32_t RingWaiting(uint32_t write, uint32_t read)
{
    return (write - read) & kRingMask;
}

// ---------------------------------------------------------------------------------
// Rule header: four per port and four per stack head. The data block is allocated with
// AllocRuleHeaderData and freed with FreeRuleHeaderData (RuleHeader.h).
constexpr uint32_t kRuleHeaderEmpty = 0x2000000;

struct tRuleHeader
{
    uint32_t dwRuleWord; // kRuleHeaderEmpty when free; low 16 bits the rule code
    uint32_t dwDataSize;
    void* pData;
    uint32_t dwSpare;
};
VXI_ASSERT_I686(sizeof(tRuleHeader) == 16, "rule header");

// ---------------------------------------------------------------------------------
// Engine port: one per MIDI port 0..7.
constexpr int kEnginePorts = 8;
constexpr int kMidiChannels = 16;
constexpr uint32_t kChannelBlockBytes = 896; // 16 channels of 56 bytes
constexpr int kBoundControllers = 124;       // controllers with binding chains
constexpr uint32_t kCcBindingSlots = kBoundControllers * kMidiChannels;
constexpr uint32_t kCcBindingBytes = kCcBindingSlots * 4; // 7,936
constexpr int kControllerRows = 128;                      // 0..119 controllers, 120 program,
                                                          // 121/122 fine/coarse tune, 123 wheel MSB

// Channel slot flags (dwChannelSlotFlags).
enum : uint32_t
{
    kSlotNotesMuted = 0x1,
    kSlotProgramLocked = 0x2,
    kSlotBankLocked = 0x4,
    kSlotHoldsStack = 0x8,
    kSlotOwnStrip = 0x10, // plays into an effect-insert strip pair
    kSlotOrderShift = 24, // bits 24-31: order of the single instrument
};

struct tEnginePort
{
    uint32_t dwOpenCount; // non-zero while the port is in use
    uint8_t bChannelStrip[kMidiChannels];
    uint8_t bChannelOutput[kMidiChannels];
    uint8_t* pChannelBlock; // channel-state block (tChannelRows)
    uint8_t bControllerTable[kControllerRows][kMidiChannels];
    void* pChannelInstrument[kMidiChannels]; // instrument record or stack head
    uint32_t dwChannelBank[kMidiChannels];   // MSB x 128 + LSB
    uint32_t dwChannelSlotFlags[kMidiChannels];
    // Controller binding chain heads, [controller][channel]: engine-block offsets of
    // the first bound parameter slot (0 none), never pointers (see ControllerBindings.h).
    uint32_t* pCcBindings;
    tRuleHeader RuleHeaders[4];
    uint8_t bChannelNoteInfo[kMidiChannels][6]; // effects-1 depth copy, LFO values
};
VXI_ASSERT_I686(sizeof(tEnginePort) == 2444, "engine port");
VXI_ASSERT_I686(offsetof(tEnginePort, bControllerTable) == 40, "port controllers");
static_assert(offsetof(tEnginePort, dwOpenCount) == 0);

// Channel-state block: rows of 16 bytes or 16 words, indexed by channel.
struct tChannelRows
{
    uint8_t bSustain[16];        // row 0, controller 64
    uint8_t bModWheel[16];       // 1, controller 1
    uint8_t bBreath[16];         // 2, controller 2
    uint8_t bFoot[16];           // 3, controller 4
    uint8_t bSoftPedal[16];      // 4, controller 67
    uint8_t bPortaTime[16];      // 5, controller 5
    uint8_t bEffectCtl[2][16];   // 6, 7: controllers 12, 13
    uint8_t bGeneral1[4][16];    // 8..11: controllers 16..19
    uint8_t bPortaOn[16];        // 12, controller 65
    uint8_t bSostenuto[16];      // 13, controller 66
    uint8_t bGeneral5[4][16];    // 14..17: controllers 80..83
    uint8_t bEffectDepth[5][16]; // 18..22: controllers 91..95
    uint8_t bPressure[16];       // 23
    uint8_t bKeyswitch[16];      // 24
    uint16_t wBendFactor[16];    // 25, 16384 = none
    int16_t sBendPosition[16];   // 26: the wheel's last position less 8192 (0: centred)
    uint16_t wReserved27[16];    // 27
    uint8_t bPan[16];            // 28, controller 10
    uint8_t bRenderGate[16];     // 29, copy of controller 91
    uint16_t wVolume[16];        // 30, controller 7
    uint16_t wReserved31[16];
    uint16_t wRpn[16];             // 32, selected registered parameter number
    uint16_t wBendRangeFactor[16]; // 33
    uint16_t wReserved34[16];
    uint16_t wExpression[16];    // 35, controller 11
    uint16_t wTuningFactor[16];  // 36, fine x coarse
    uint8_t bBendRange[16];      // 37, semitones
    uint8_t bFineTune[16];       // 38
    uint8_t bCoarseTune[16];     // 39
    uint16_t wFineFactor[16];    // 40
    uint16_t wCoarseFactor[16];  // 41
    uint8_t bProgramChanged[16]; // 42
    uint8_t bReserved43[16];     // 43
};
static_assert(sizeof(tChannelRows) == kChannelBlockBytes);
static_assert(offsetof(tChannelRows, bKeyswitch) == 24 * 16);
static_assert(offsetof(tChannelRows, wBendFactor) == 400);
static_assert(offsetof(tChannelRows, bPan) == 496);
static_assert(offsetof(tChannelRows, wVolume) == 528);
static_assert(offsetof(tChannelRows, bProgramChanged) == 864);

// ---------------------------------------------------------------------------------
// Mixer records. Strip, aux and output records travel in the mixer's saved state, so
// they hold no pointer-sized field: links are 32-bit slots that their owners fill.
struct tEffectInit;
typedef void (*PFN_EFFECT_INIT)(void* unused, void* state, const tEffectInit* init);
// Processes `count` samples of a stereo pair in place: `in` and `out` are the left
// channel's samples in a bus ring, the right channel follows one bus stride later.
typedef void (*PFN_EFFECT_PROCESS)(void* unused, void* state, float* in, float* out, uint32_t count);

// Effect type: one entry of the engine's effect-type table, copied in whole when a
// type registers.
struct tEffectType
{
    uint32_t dwKind;           // bit 2: multi-channel type
    uint32_t dwStateSize;      // bytes of state each instance gets
    uint32_t dwSavedStateSize; // bytes at the start of the state that are saved
    char szName[32];
    uint32_t dwFlags2;
    uint32_t dwTypeId; // the id the effect host asks for
    uint32_t dwMaxChannels;
    uint32_t dwInputs;
    uint32_t dwOutputs;
    PFN_EFFECT_INIT pfnInit;
    void* pfnSpare; // never called
    PFN_EFFECT_PROCESS pfnProcess;
};
VXI_ASSERT_I686(sizeof(tEffectType) == 76, "effect type entry");
static_assert(offsetof(tEffectType, dwTypeId) == 48);
constexpr uint32_t kEffectKindMultiChannel = 0x4;

// What an instance learns about its place when it is inserted.
struct tEffectInit
{
    uint32_t dwPlacement; // 1 strip, 4 aux bus; + 8 for a multi-channel type
    uint32_t dwSampleRate;
    uint32_t dwBusStride; // bytes between the buses of consecutive strips
    uint32_t dwChannels;
    uint32_t dwStrip;
};
static_assert(sizeof(tEffectInit) == 20);

// Controllable parameter slot: a controller binding header, the value and its range.
struct tParamSlot
{
    uint8_t bValue;   // 0..127 position of faders and sends
    uint8_t bBinding; // bit 7 bound, bit 6 full parameter slot, bits 0-5 port
    uint8_t bChannel;
    uint8_t bController;
    uint32_t dwLink;  // next record of the first controller chain
    uint32_t dwValue; // fader 0..16383, pan 0 (left)..16383 (right), send level
    uint8_t bSecondController;
    uint8_t bSecondPortChannel;
    uint16_t wSpare;
    uint32_t dwLink2; // next record of the second controller chain
    uint32_t dwMaximum;
    uint32_t dwMinimum;
    uint32_t dwSpare;
};
static_assert(sizeof(tParamSlot) == 32);
constexpr uint8_t kParamSlotFull = 0x40;
// Binding bits of a slot (ControllerBindings.h): byte 0 bit 3 of a full slot, also bound
// with the second key; byte 1 bit 7 bound, bits 0-5 the port.
enum : uint8_t
{
    kBindSecondKey = 0x08,
    kBindBound = 0x80,
    kBindPortMask = 0x3F,
};

// Insert slot: four fixed ones in each strip, group and aux record, and the chain
// slots of the slot pool. Slots travel in the mixer's saved state, so the instance and
// the chain link are 32-bit handles that the voice mixer resolves and checks (the
// slot's own number + 1, 0 for none), never pointers.
struct tEffectSlot
{
    uint32_t dwSlotFlags; // bits 0-15 type or host port, 0x20000 enabled, ...
    uint32_t dwInstance;  // handle of the effect instance, 0 none
    uint32_t dwReserved;  // kept 0
    uint32_t dwNextSlot;  // handle of the next chain slot, 0 last (chain slots only)
};
static_assert(sizeof(tEffectSlot) == 16);

enum : uint32_t
{
    kSlotTypeMask = 0xFFFF,
    kSlotHoldsEffect = 0x10000,
    kSlotEnabled = 0x20000,
    kSlotOnAux = 0x40000,
    kSlotHeldOut = 0x400000,
    kSlotMultiChannel = 0x800000,
    kSlotRingInsert = 0x1000000,
    kSlotOnGroup = 0x2000000,
};

// Strip record flags.
enum : uint32_t
{
    kStripNoDirectOut = 0x1,
    kStripMonoSource = 0x2,
    kStripToGroup = 0x4,
    kStripEqOn = 0x40, // the EQ section is switched on; when clear every band is off
    kStripLinked = 0x80,
    kStripInsertsBypassed = 0x100,
    kStripHasProcessing = 0x1000,
    kStripHasInput = 0x2000,
    kStripInputMissing = 0x4000,
    kStripInputOther = 0x8000, // an input source of another kind
};
// Send flag bytes.
enum : uint8_t
{
    kSendFromFader = 0x1,
    kSendOn = 0x2
};

// Input strip or group strip.
struct tStripRecord
{
    uint8_t bMeter; // 0..127, smoothed
    tParamSlot Fader;
    tParamSlot Pan;
    tParamSlot Sends[8];
    uint8_t bSendFlags[8];
    tEffectSlot Inserts[4];
    uint32_t dwDestination; // output pair, or group pair with kStripToGroup
    uint32_t dwInputSource;
    uint32_t dwFlags;
    uint8_t bLevelArea[4];
    tParamSlot DynamicsParams[5]; // threshold, ratio, attack, release, make-up
    uint8_t bEqBandType[4];       // bits 0-5 type, bit 6 or 7 band off
    tParamSlot EqParams[12];      // rows of four bands: gain, frequency, bandwidth
    uint32_t dwDynMode;           // compressor mode word: 0x40 on, 0x80 automatic make-up
    uint32_t dwChainHead;         // first slot of the strip's effect chain
    uint8_t bActive;              // something played into the strip this block
    uint16_t wDirectGain[4];      // current L, current R, target L, target R (Q14)
    uint16_t wSendGain[2][8];     // per send set: current 0..3, target 0..3 (Q13)
    float fDynMeter;              // smallest compressor gain of the last block (1.0 = none)
    uint8_t bDspBytes1010[56];
    uint8_t bMode;          // bits 0-1 pan-link mode, bit 7 muted
    uint32_t dwSavedSource; // 0 in memory; the input source in saved state
    uint8_t bReserved[5];
};
static_assert(sizeof(tStripRecord) == 1076);
static_assert(offsetof(tStripRecord, Fader) + offsetof(tParamSlot, dwValue) == 9);
static_assert(offsetof(tStripRecord, Pan) + offsetof(tParamSlot, dwValue) == 41);
static_assert(offsetof(tStripRecord, Sends) == 65);
static_assert(offsetof(tStripRecord, bSendFlags) == 321);
static_assert(offsetof(tStripRecord, Inserts) == 329);
static_assert(offsetof(tStripRecord, dwDestination) == 393);
static_assert(offsetof(tStripRecord, dwInputSource) == 397);
static_assert(offsetof(tStripRecord, dwFlags) == 401);
static_assert(offsetof(tStripRecord, bLevelArea) == 405);
static_assert(offsetof(tStripRecord, DynamicsParams) == 409);
static_assert(offsetof(tStripRecord, bEqBandType) == 569);
static_assert(offsetof(tStripRecord, EqParams) == 573);
static_assert(offsetof(tStripRecord, dwDynMode) == 957);
static_assert(offsetof(tStripRecord, fDynMeter) == 1006);
static_assert(offsetof(tStripRecord, dwChainHead) == 961);
static_assert(offsetof(tStripRecord, bMode) == 1066);
static_assert(offsetof(tStripRecord, dwSavedSource) == 1067);

struct tAuxBusRecord
{
    tParamSlot Left;
    tParamSlot Right;
    tEffectSlot Inserts[4];
    uint32_t dwDestination;  // output pair
    uint32_t dwFlags;        // 0x100 inserts bypassed
    uint16_t wReturnGain[4]; // current R, current L, target R, target L (Q14)
    uint8_t bAfterReturn;
    uint8_t bReserved[15];
};
static_assert(sizeof(tAuxBusRecord) == 160);
static_assert(offsetof(tAuxBusRecord, Right) == 32);
static_assert(offsetof(tAuxBusRecord, Inserts) == 64);
static_assert(offsetof(tAuxBusRecord, dwDestination) == 128);
static_assert(offsetof(tAuxBusRecord, dwFlags) == 132);

struct tHwOutputRecord
{
    uint32_t dwFlags;
    tParamSlot Fader;
    uint8_t bMeter;
    uint8_t bReserved[64];
    uint32_t dwDeviceOffset; // device output: byte offset of the channel's data
    uint8_t bDeviceChannel;
};
static_assert(sizeof(tHwOutputRecord) == 106);
static_assert(offsetof(tHwOutputRecord, Fader) + offsetof(tParamSlot, dwValue) == 12);
static_assert(offsetof(tHwOutputRecord, bDeviceChannel) == 105);

// Device input channel: the byte offset of the channel's data in the device input
// buffer, where the output records keep theirs.
struct tHwInputRecord
{
    uint8_t bHead[101];
    uint32_t dwDeviceOffset;
    uint8_t bDeviceChannel;
};
static_assert(sizeof(tHwInputRecord) == 106);
static_assert(offsetof(tHwInputRecord, dwDeviceOffset) == offsetof(tHwOutputRecord, dwDeviceOffset));

// Host port entry: a ring through which the engine hands audio to its client (output
// ports), to a driver, or to an effects thread. Live only; never saved.
enum : uint32_t
{
    kPortDriverSide = 0x1,
    kPortOutput = 0x2,
    kPortFloat = 0x4,
    kPortOpen = 0x8,
    kPortInUse = 0x20,
    kPortEffectRing = 0x40,
    kPortBuffers = 0x80,
};

struct tHostPortRecord
{
    uint32_t dwFlags;
    uint32_t dwRingMask; // ring bytes - 1
    uint32_t dwPosition; // producer position
    uint32_t dwValue3;
    uint32_t dwValue4;
    uint32_t dwLatency;
    uint32_t dwInChannels;
    uint32_t dwOutChannels;
    uint8_t* pBuffer[2];
    uint8_t* pBufferMapped[2];  // the render side's addresses of the buffers
    uint32_t dwValue52;         // running byte total
    int32_t lOwner;             // output channel, -1 none
    tHostPortRecord* pNextPort; // link of the engine list the entry is in
    uint32_t dwSpare;
};
VXI_ASSERT_I686(sizeof(tHostPortRecord) == 64, "host port entry");

constexpr int kEffectTypes = 128;
constexpr int kInputStrips = 128;
constexpr int kGroupStrips = 32;
constexpr int kAuxBuses = 8;
constexpr int kHwOutputs = 64;
constexpr int kHwInputs = 64;
constexpr int kHostPorts = 64;
constexpr uint32_t kLoadRequestBytes = 820;

// ---------------------------------------------------------------------------------
// Tagged memory node, directly after each tagged block (see CMemMgr).
struct tMemTag
{
    uint32_t uTag;           // four-character code, first character in the low byte
    uint32_t dwSize;         // the block's size in bytes
    uint8_t* pKernelAddress; // the block as the render side addresses it
    uint8_t* dwMemory;       // the block as the user side addresses it
    tMemTag* pNextTag;
};
VXI_ASSERT_I686(sizeof(tMemTag) == 20, "tag node");

// Object-heap header, at the start of each "IObj" block.
struct tObjectHeapHeader
{
    uint32_t dwTotal;    // heap bytes including this header
    uint32_t dwFree;     // total less header less what was carved
    uint8_t* pDataStart; // just after the header
    uint32_t dwReserved0;
    uint32_t dwReserved1[2];
    tObjectHeapHeader* pNextSearch; // never set
    tObjectHeapHeader* pNextHeap;   // the engine's heap list
};
VXI_ASSERT_I686(sizeof(tObjectHeapHeader) == 32, "heap header");

// Four-character tag from a string literal ("Rtbl").
constexpr uint32_t MakeTag(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

// ---------------------------------------------------------------------------------
// Stream record: one per voice in the "stst" table.
struct tStreamRecord
{
    uint32_t dwStreamFlags;
    tStreamRecord* pSelfUser;
    tStreamRecord* pSelfKernel;
    uint32_t dwDataOffset;
    uint32_t dwFilePos;
    uint32_t dwBytesLeft;
    uint32_t dwLoopSegBytes;
    uint32_t dwLoopSegCount;
    uint32_t dwFilled;
    uint8_t* pRingUser;
    uint8_t* pRingKernel;
    // Packed-wave decoder of the stream and the loop fields of the stream reads.
    uint8_t bDecoder[26]; // a tDecoderState
    uint32_t dwBlocksLeft;
    uint32_t dwBlocksLeft2;
    int16_t wUnpackWords[8];  // packed: [0] samples of the current block already read
    uint32_t dwLoopLength;    // samples
    uint32_t dwLoopCount;     // samples to the loop start, then to the loop end
    uint32_t dwLoopStartPos;  // file position of the loop start
    uint32_t dwLoopBlock;     // packed: blocks left at the loop start (0 not found yet)
    uint8_t* pLoopSource;     // during a capture: the loop's first pass in the ring
    uint32_t dwLoopMark;      // capture: ring offset of the loop end (0 none);
                              // packed: file position of the loop-start block
    uint8_t bLoopDecoder[26]; // packed: decoder state before the loop-start block
    uint32_t dwDataEnd;       // with kStreamDataEnd: ring offset just past the last
                              // sample of the wave
    // What the ring holds for the render (StreamWindow.h): the bytes the disk side has
    // put into it since the first fill of the note whose take count is dwFedTake (the
    // ring offset of byte n is n masked with the ring's mask), and, with kStreamDataEnd,
    // where in that count the wave's last sample ends.
    uint32_t dwFedBytes;
    uint32_t dwFedTake;
    uint32_t dwDataEndFed;
    uint8_t* pSideBuffer;
    uint16_t wVoiceIndex;
    tStreamRecord* pPartner;
    struct tWaveRecord* pWave;
    HMMIO hFile;
};
VXI_ASSERT_I686(sizeof(tStreamRecord) == 178, "stream record");
VXI_ASSERT_I686(offsetof(tStreamRecord, pRingUser) == 36, "stream ring");
VXI_ASSERT_I686(offsetof(tStreamRecord, pSideBuffer) == 160, "stream side buffer");

// Stream flags.
enum : uint32_t
{
    kStreamFilled = 0x2,
    kStreamRestarted = 0x4,
    kStreamRepositioned = 0x8,
    kStreamStereo = 0x10,
    kStreamLoops = 0x20,
    kStreamLoopReached = 0x40,
    kStreamShortLoop = 0x80,
    kStreamNoFileData = 0x100,
    kStreamCapturing = 0x200,
    kStreamExhausted = 0x400,
    kStreamLoopPending = 0x800,
    kStreamBusy = 0x1000,
    kStreamFirstFill = 0x2000,
    kStreamLoopEndPending = 0x4000,
    kStreamKeyMapped = 0x8000, // the wave of a key-mapped wave instrument
    kStreamWide = 0x10000,
    kStreamReadFailed = 0x20000,
    kStreamDataEnd = 0x40000, // the wave's last sample is in the ring at dwDataEnd
};

// Stream buffer sizes.
constexpr uint32_t kStreamWorkBytes = 0x80000;
constexpr uint32_t kStreamRingGuard = 1152;
constexpr uint32_t kStreamSideBytes = 4096;

// ---------------------------------------------------------------------------------
// Voice record: one sounding sample channel.
constexpr uint16_t kVoiceFree = 3;
constexpr int32_t kNoLinkedVoice = int32_t(0x80000000u);

// Envelope stages of wState (EG1) and wEg2State (EG2). EG1 done is the free record.
enum : int16_t
{
    kEgAttack = -1,
    kEgDecay1 = 0,
    kEgDecay2 = 1,
    kEgRelease = 2,
    kEgDone = 3,
};
static_assert(kEgDone == int16_t(kVoiceFree));

// wRenderCode: which channels of its strip bus pair the voice walk renders a voice into.
// A code with kRenderCodeSilent added (the channel's render gate is closed) is rendered
// nowhere.
enum : uint16_t
{
    kRenderCodePanned = 240, // both channels, panned
    kRenderCodeLeft = 244,   // the first channel only
    kRenderCodeRight = 248,  // the second channel only
    kRenderCodeSilent = 12,
};

// wVoiceFlags bits. The note-on sets the stage bits, the disk worker and the render pass
// move them on.
enum : uint16_t
{
    kVfStreams = 0x1,          // the voice streams from disk
    kVfHeadStage = 0x2,        // plays from the sample head, before its ring
    kVfEndOneLeft = 0x4,       // the stream reached its end with one segment left (a one-shot
                               // wave held in memory starts so)
    kVfLastSegment = 0x8,      // the last segment plays
    kVfNew = 0x10,             // first channel of a new note: its ring has had no first fill
    kVfPanMoves = 0x20,        // the pan glides to its new value
    kVfSettingUp = 0x40,       // a note-on is writing the voice and its stream: never stolen,
                               // never visited by the disk worker
    kVfDoubleSegment = 0x80,   // two segments per refill
    kVfSwitchPrepared = 0x100, // the head-to-ring switch is prepared
    kVfTripleRefill = 0x200,   // a third segment may be refilled
    kVfRightChannel = 0x400,   // right channel of a stereo wave: the right pan side; the
                               // left channel's voice counts the segments (a wave that
                               // loops in memory sets it with kVfNoRing)
    kVfNoRing = 0x800,         // the wave loops in memory: no ring stage
    kVfHoldAttack = 0x1000,    // the attack level holds until the loop start is passed
    kVfHoldReleased = 0x2000,  // ... and was passed
    kVfSecondLoopEnd = 0x4000, // a wave with a loop that ends on release
    kVfSecondLoopOn = 0x8000,  // the voice passed the loop start: lLoopEnd2 applies
};

// dwVoiceFlags2 bits.
enum : uint32_t
{
    kVf2FastRelease = 0x1, // fast release under way (a stolen voice, or EG2 ended it);
                           // never stolen again
    kVf2ChannelPair = 0x2, // the region's first dimension splits a stereo sample: each
                           // channel is a record of a pair (the even one first) and takes
                           // one side of the pan
    kVf2Filter = 0x4,
    kVf2SteadyDamping = 0x8,      // damping follows the cutoff only with a fast filter LFO
    kVf2CutoffController = 0x7F0, // the controller that drives the cutoff, number << 4;
                                  // all bits: channel pressure
    kVf2CutoffControllerShift = 4,
    kVf2LowPass = 0x800, // filter type 0..3: kVf2LowPass << type
    kVf2BandPass = 0x1000,
    kVf2HighPass = 0x2000,
    kVf2BandReject = 0x4000,
    kVf2FilterTypes = 0x7800,
    kVf2Lfo3Running = 0x8000, // the pitch LFO left its start phase
    kVf2SelfMask = 0x10000,   // a louder note of the same key releases this voice
    kVf2OneShot = 0x20000,    // ends at lEndOffset: a wave's end, not a loop
    kVf2Held = 0x40000,       // the disk side is filling the voice now (the bit a MIDI rule
                              // holds a voice by): never handed out or stolen, and kept
                              // when the voice ends
    kVf2Lfo2Running = 0x80000,
    kVf2Lfo1Running = 0x100000,
    kVf2TwoStage = 0x200000,   // two-pass filter
    kVf2SecondHalf = 0x400000, // second half of a stereo note in pair mode
    kVf2Float = 0x800000,      // 32-bit float samples (a wave of more than 16 bits)
    kVf2Starved = 0x1000000,   // this block's stream data have not arrived: the voice plays
                               // silence and moves on, keeping its place in the wave
    kVf2SideLocked = 0x2000000,
};

// dwExpressionFlags bits (the Dynamic Expression Filter and the glide).
enum : uint32_t
{
    kExprGlide = 0x1,     // a pitch glide runs
    kExprLevelRamp = 0x2, // a level crossfade runs
    kExprFilterA = 0x4,
    kExprFilterB = 0x20,
    kExprUsesEg2 = 0x40, // filter B follows the filter envelope
};

struct tVoiceRecord
{
    uint8_t bWorkArea[512];
    float fExpression[28];
    float fFilterState[40]; // two 16-value channel groups, then 4 x 2.0, 4 x 0.5
    uint8_t* pSampleBase;
    uint8_t* pStreamRing;
    tStreamRecord* pStreamRecordUser;
    uint32_t dwInstrumentSerial;
    tStreamRecord* pStreamRecord;
    void* pInstrument;
    void* pDimRegion;
    void* pInstrumentParams;
    void* pRegion;
    void* pInstrumentParams2;
    void* pLayer;
    uint8_t* pChannelBlock;
    void* pStrip;
    tLumoraEngine* pEngine;
    // Kernel working fields: the interpolation table of the current block, then words
    // the kernels keep for themselves (72 bytes in all on the shipped build).
    const void* pInterpTable;
    // The render's place in the stream of a voice that plays its ring (StreamWindow.h):
    // the stream byte at the ring's offset 0 in the lap the voice reads, the stream byte
    // where the wave ends (0: it loops), the end of the silence the render put after the
    // wave's last sample (0: none yet), and how far the render last saw the ring filled
    // for the voice's note.
    uint32_t dwStreamLapBase;
    uint32_t dwStreamEnd;
    uint32_t dwStreamSilentEnd;
    uint32_t dwStreamFedSeen;
    uint8_t bKernelWork[72 - 4 - 16];
    int32_t lEndOffset;
    int32_t lLoopLength;
    uint32_t dwPhase;
    uint32_t dwPitchRate;
    int32_t lEg1Level;
    int32_t lEg1Rate;
    int32_t lEg1Gain;
    int32_t lEg1GainStep;
    int16_t wState; // -1 attack, 0 decay 1, 1 decay 2, 2 release, 3 free
    uint16_t wEg1Sustain;
    uint16_t wEg1Peak;
    int16_t wEg1AttackStep;
    uint16_t wEg1Decay1Rate;
    uint16_t wEg1Decay2Rate;
    uint16_t wEg1ReleaseRate;
    int16_t wKeyState;
    uint16_t wChannel;
    uint16_t wKey;
    uint16_t wPort;
    uint16_t wBasePitchRate;
    uint16_t wGlideActive;
    uint32_t dwPitchRateOut;
    uint16_t wLfo3Shift;
    uint16_t wLfo3ByController;
    uint16_t wLfo3Controller;
    uint16_t wGain;
    uint16_t wRenderCode;
    int16_t wEg2AttackStep;
    uint16_t wVoiceIndex;
    uint32_t dwSamplesPlayed;
    uint32_t dwRingMask;
    uint32_t dwPhaseMask;
    uint32_t dwRefillMark;
    uint32_t dwHeadBytes;
    uint32_t dwRenderPass;
    uint16_t wVoiceFlags;
    uint16_t wEmptySegments;
    uint32_t dwRingBytes;
    int32_t lNextLinkedVoice;
    uint16_t wStreamWork[2];
    int32_t lLoopEnd2;
    uint32_t dwVoiceFlags2;
    uint16_t wVolume;
    uint16_t wVolumePrev;
    // Counts the note-ons that took the record; the disk worker compares it to tell a
    // voice it chose from a note that took the voice since.
    uint32_t dwTakeCount;
    uint16_t wPanLeft;
    uint16_t wPanLeftNow;
    uint16_t wPanRight;
    uint16_t wPanRightNow;
    uint16_t wVolumeGain;
    int16_t wVelocity;
    uint32_t dwBusOffset;
    uint64_t qwPanMask;
    uint64_t qwLaneMask;
    uint64_t qwGainStep;
    uint64_t qwCutoffStep;
    uint16_t wDamping;
    uint8_t bRenderWork2[6];
    uint64_t qwLowPrev;
    uint64_t qwBand;
    uint64_t qwLow;
    int32_t lEg2Level;
    int32_t lEg2Rate;
    int32_t lEg2Gain;
    int32_t lEg2GainStep;
    uint16_t wEg2State;
    uint16_t wEg2Sustain;
    uint16_t wEg2Peak;
    uint16_t wEg2Decay1Rate;
    uint16_t wEg2Decay2Rate;
    uint16_t wEg2ReleaseRate;
    uint16_t wCutoff;
    uint16_t wCutoffNow;
    uint16_t wResonanceGain;
    uint16_t wGainBase;
    int32_t lDamping;
    uint16_t wLfo3Rate;
    int16_t wLfo3Phase;
    uint8_t bLfo3Direction;
    uint8_t bLfo3ShiftTarget;
    uint16_t wLfo3RateStart;
    uint32_t dwKeyGroup;
    uint16_t wVolumeTarget;
    uint16_t wCutoffTarget;
    uint16_t wLfo2Shift;
    uint16_t wRenderWork3;
    uint16_t wLfo2Controller;
    uint16_t wLfo2Rate;
    int16_t wLfo2Phase;
    uint8_t bLfo2Direction;
    uint8_t bLfo2ShiftTarget;
    uint16_t wLfo2RateStart;
    int16_t wLfo2On;
    uint16_t wLfo1Shift;
    uint16_t wLfo1ByController;
    uint16_t wLfo1Controller;
    uint16_t wLfo1Rate;
    int16_t wLfo1Phase;
    uint8_t bLfo1Direction;
    uint8_t bLfo1ShiftTarget;
    uint16_t wLfo1RateStart;
    int16_t wLfo1On;
    uint64_t qwLowPrev2;
    uint64_t qwBand2;
    uint64_t qwLow2;
    // Render working fields.
    uint32_t dwMeterLevel;
    uint32_t dwMeterSum;
    uint32_t dwMeterCount;
    uint32_t dwPhaseInc;
    float fBpHigh;
    float fBpLow;
    uint32_t dwGlideTarget;
    uint32_t dwDefPressureOffset;
    int32_t lGlideStep;
    uint32_t dwExpressionFlags;
    uint32_t dwDefGlideLast;
    uint32_t dwDefGlideNow;
    uint32_t dwDefGlideTarget;
    uint32_t dwDefController;
    int32_t lLevelRampStep;
    uint32_t dwLevelRampBlocks;
    uint32_t dwLevelRampDone;
    uint32_t dwRateFactor; // 2^23 = 1.0
    uint32_t dwGlidePeriod;
    uint32_t dwGlideCounter;
    uint8_t bFilterVectors[84];
    uint32_t dwBlockLeft;
    uint64_t qwGainSave;
    uint32_t dwRateIndex2;
    float fSampleScale;
    uint32_t dwSampleRate;
};
constexpr size_t kVoiceRecordBytesI686 = 1424;
VXI_ASSERT_I686(sizeof(tVoiceRecord) == kVoiceRecordBytesI686, "voice record");
static_assert(offsetof(tVoiceRecord, fExpression) == 512);
static_assert(offsetof(tVoiceRecord, fFilterState) == 624);
static_assert(offsetof(tVoiceRecord, pSampleBase) == 784);
VXI_ASSERT_I686(offsetof(tVoiceRecord, pEngine) == 836, "voice pEngine");
VXI_ASSERT_I686(offsetof(tVoiceRecord, lEndOffset) == 912, "voice lEndOffset");
VXI_ASSERT_I686(offsetof(tVoiceRecord, wState) == 944, "voice wState");
VXI_ASSERT_I686(offsetof(tVoiceRecord, wChannel) == 960, "voice wChannel");
VXI_ASSERT_I686(offsetof(tVoiceRecord, wRenderCode) == 982, "voice wRenderCode");
VXI_ASSERT_I686(offsetof(tVoiceRecord, wVoiceIndex) == 986, "voice wVoiceIndex");
VXI_ASSERT_I686(offsetof(tVoiceRecord, wVoiceFlags) == 1012, "voice wVoiceFlags");
VXI_ASSERT_I686(offsetof(tVoiceRecord, dwVoiceFlags2) == 1032, "voice dwVoiceFlags2");
VXI_ASSERT_I686(offsetof(tVoiceRecord, dwTakeCount) == 1040, "voice dwTakeCount");
VXI_ASSERT_I686(offsetof(tVoiceRecord, qwPanMask) == 1060, "voice qwPanMask");
VXI_ASSERT_I686(offsetof(tVoiceRecord, lEg2Level) == 1124, "voice lEg2Level");
VXI_ASSERT_I686(offsetof(tVoiceRecord, qwLowPrev2) == 1212, "voice qwLowPrev2");
VXI_ASSERT_I686(offsetof(tVoiceRecord, dwMeterLevel) == 1236, "voice render fields");
// The pointer-free tail keeps its size on every build.
static_assert(sizeof(tVoiceRecord) - offsetof(tVoiceRecord, lEndOffset) == 1424 - 912);

// ---------------------------------------------------------------------------------
// Flag words of the engine block.

// Option bit of wOptions that keeps channel pressure, general purpose 3/4 and the effect
// controllers away from the voices' filters.
constexpr uint16_t kOptionNoControllerFilter = 0x1000;
enum : uint16_t
{
    kEngineFlagStart10 = 0x10,
    kEngineFlagMmx = 0x20,
    kEngineFlagNoDither = 0x80,
    kEngineFlagDitherType = 0x100,
    kEngineFlagStart200 = 0x200,
    kEngineFlagStreamVisits = 0x400,
};

enum : uint32_t
{
    kStateRunning = 0x1,
    kStateDiskWorker = 0x8,
    kStateRenderingBlock = 0x10,
    kStateMixer20 = 0x20,
    kStateFxThread = 0x40,
    kStateSse = 0x80,
    kState3DNow = 0x100,
    kStateNeedStreamData = 0x400,
    kStateMixerEnd = 0x1000,
    kStateMixerEndSeen = 0x2000,
};

enum : uint32_t
{
    kHostOptMultiCpu = 0x40,
    kHostOptInProcess = 0x100,
    kHostOptFloatOut = 0x200,
    kHostOptStart400 = 0x400,
};

enum : uint32_t
{
    kHostFlagStart = 0x1,
    kHostFlagNotify = 0x10,
    kHostFlagAdaptiveLimit = 0x80,
    kHostFlagVoicePairs = 0x100,
    kHostFlagSkipStreamVisits = 0x400,
    kHostFlagMidiPause = 0x10000,
    kHostFlagMidiBusy = 0x20000,
};

enum : uint32_t
{
    kThreadFlagStreamMgr = 0x1,
    kThreadFlagStreamsPaused = 0x2,
};

constexpr int kNotifyWindows = 5;
constexpr int kHeapSizes = 128;
constexpr uint32_t kMidiProcessorStateBytes = 1024;
constexpr uint32_t kMidiDeviceConfigBytes = 565;
constexpr uint32_t kMidiDeviceConfigStored = 557; // the part kept in settings 14/15

// What the MIDI processor leaves for the monitors of the engine services.
struct tMidiMonitor
{
    uint8_t bLastStatus[kEnginePorts];
    uint32_t dwLastController; // port << 24 | channel << 16 | data 1 << 8 | data 2
    uint32_t dwLastNoteOn;     // packed the same way
    uint8_t bKeyVelocity[128]; // last note-on velocity per key
    uint8_t bKeyNoteOns[128];  // note-ons per key
    uint8_t bNotesHeld[kEnginePorts][kMidiChannels];
    uint8_t bLoudest[kEnginePorts][kMidiChannels]; // 254, 255: reset
    uint8_t bAllReleased[kEnginePorts][kMidiChannels];
    uint8_t bActivity[kEnginePorts][kMidiChannels];
    uint8_t bNewActivity[kEnginePorts][kMidiChannels];
    uint8_t bReserved[kMidiProcessorStateBytes - 912];
};
static_assert(sizeof(tMidiMonitor) == kMidiProcessorStateBytes);

// MIDI input or output configuration: the first 557 bytes are kept in the settings.
struct tMidiDeviceConfig
{
    uint32_t dwCount; // inputs (or output ports) in use, at most 8
    uint8_t bClosed;  // non-zero keeps the inputs closed
    uint32_t dwDeviceId[kEnginePorts];
    char szName[kEnginePorts][64];
    uint8_t bPortMap[kEnginePorts];   // per engine port: the input slot feeding it, 255
    uint8_t bSlotState[kEnginePorts]; // 0 closed, 2 opened, 1 started, 255 failed
};
static_assert(sizeof(tMidiDeviceConfig) == kMidiDeviceConfigBytes);
static_assert(offsetof(tMidiDeviceConfig, bSlotState) == kMidiDeviceConfigStored);

// Item pools of engine-control and engine commands.
constexpr int kLargeItems = 4;
constexpr int kLargeItemBytes = 128;
constexpr int kSmallItems = 32;
constexpr int kSmallItemBytes = 16;

typedef void (*PFN_ENGINE_DISPATCH)(tLumoraEngine* engine, uint16_t command, uint16_t a, uint32_t b);

// ---------------------------------------------------------------------------------
// The engine block. Fields in groups; the size is the layout version.
constexpr size_t kEngineBlockBytesI686 = 328272;
constexpr size_t kEngineReserveBytes = 15990 - 16 - 8 * (2444 - 472) - 8 - 42;

struct tLumoraEngine
{
    // 1. Identity and flags
    uint32_t dwSize;
    tLumoraEngine* pKernelBase;
    tLumoraEngine* pUserBase;
    uint16_t wEngineFlags;
    uint32_t dwStateFlags;
    uint32_t dwContentFlags;
    uint16_t wRenderHold;
    tVoiceRecord* pVoiceTable;
    tVoiceRecord* pVoiceTableUser;
    uint16_t wMasterAttn;
    uint16_t wVoiceCount;
    uint16_t wTransitionVoices;
    uint16_t wVoiceCountReq;
    uint16_t wVoiceLimitHold;
    uint16_t wVoiceCountAlloc;
    uint16_t wTransitionVoicesMax;
    uint16_t wActiveVoices;
    uint32_t dwVoiceTableCount;
    uint32_t dwStackedBank;
    uint32_t dwHostFlags;
    uint16_t wInstrumentCount;
    uint16_t wStreamBusy;
    uint8_t bInstrumentIds[128];
    void* pFirstInstrument;
    void* pFirstInstrumentK;
    void* pFirstWaveFile;
    HWND hNotifyWnd[kNotifyWindows];
    uint32_t dwSampleHeadBytes;
    uint32_t dwStreamSegBytes;
    uint32_t dwStreamQuantum;
    uint32_t dwStreamQuantumShift;
    uint32_t dwStreamRingBytes;
    uint16_t wOptions;
    uint32_t dwTotalPhys;
    uint32_t dwMemLimit;
    uint32_t dwMemUsed;
    uint8_t bMemFreePct;
    uint32_t dwBufSegBytes;
    uint32_t dwBufRingBytes;
    uint32_t dwBufRingMask;
    tStreamRecord** pStreamRecs;
    tStreamRecord** pStreamRecsK;
    uint8_t* pStreamWork;
    tObjectHeapHeader* pObjectHeap;
    tMemTag* pFirstTag;
    uint32_t dwHeapSize[kHeapSizes];
    uint8_t bHeapIndex;
    uint8_t LoadRequest[kLoadRequestBytes];
    uint8_t bPortBit[kEnginePorts];
    uint32_t dwPortCount;

    // 2. Ports
    tEnginePort Ports[kEnginePorts];

    // 3. Command channel
    uint32_t dwHostOptions;
    PFN_ENGINE_DISPATCH pfnDispatch;
    volatile uint32_t dwCommand;
    uint32_t dwCommandResult;
    uint16_t wCommandArg;
    uint16_t wAlign3; // keeps the words the threads share 4-byte aligned
    uint32_t dwCommandArg;
    tMidiRing ExportMidiRing;

    // 4. MIDI processor state, laid out by the MIDI processor
    tMidiMonitor MidiMonitor;

    // 5. Threads and events
    HANDLE hDriverCmdEvent;
    HANDLE hDriverAckEvent;
    HANDLE hEventThread;
    HANDLE hMidiCmdEvent;
    HANDLE hMidiAckEvent;
    HANDLE hMidiLoopThread;
    uint32_t dwMidiLoopThreadId;
    HANDLE hStreamMgrThread;
    volatile uint32_t dwStreamMgrThreadId;
    uint32_t dwThreadFlags;
    volatile uint32_t dwDiskCommand;
    HANDLE hDiskEngineThread;
    HANDLE hDiskInitEvent;
    HANDLE hDiskCmdEvent;
    HANDLE hDiskAckEvent;
    uint32_t dwDiskEngineThreadId;
    uint32_t dwTraceLevelUser;
    uint32_t dwTraceLevelKernel;
    uint32_t dwBreakpointsUser;
    uint32_t dwBreakpointsKernel;
    uint32_t dwDebugFlags;
    uint32_t dwLoggingFlags;
    uint32_t dwStartDebugWords[5];

    // 6. Effect types
    uint32_t dwEffectTypeCount;
    tEffectType EffectTypes[kEffectTypes];

    // 7. Mixing
    tStripRecord Strips[kInputStrips + kGroupStrips];
    tAuxBusRecord AuxBuses[kAuxBuses];
    uint32_t dwStripCount;
    uint32_t dwAuxCount;
    uint32_t dwGroupCount;
    uint32_t dwSampleRate;
    uint32_t dwSampleRate2;
    uint32_t dwBlockShift;
    uint32_t dwOutputLayout;
    uint32_t dwOutputBits;
    uint32_t dwOutputPairs;
    uint32_t dwOutputPosMask;
    tHwOutputRecord HwOutputs[kHwOutputs];
    uint32_t dwInputPairs;
    tHwInputRecord HwInputs[kHwInputs];

    // 8. MIDI device state
    tMidiDeviceConfig MidiInConfig;
    tMidiDeviceConfig MidiOutConfig;
    uint8_t bPortRouting[kEnginePorts];
    uint16_t wAlign8;

    // 9. Host ports, then the item pools
    tHostPortRecord HostPorts[kHostPorts];
    volatile LONG lLargeItemUsed[kLargeItems];
    uint8_t LargeItems[kLargeItems][kLargeItemBytes];
    volatile LONG lSmallItemUsed[kSmallItems];
    uint8_t SmallItems[kSmallItems][kSmallItemBytes];

    // 10. Render clock
    uint32_t dwRenderCyclesAvg;
    uint32_t dwRenderCyclesAvg2;
    uint32_t dwRenderSamples;
    uint32_t dwRenderCountdown;
    uint64_t qwCycleSum[2];
    uint32_t dwPeakVoices;
    uint32_t dwSampleClock;     // samples rendered; advanced per 32-sample block
    uint32_t dwBlockStartClock; // the clock of the first sample of the host's block
    uint32_t dwBlockOffset;     // position in a timed event list
    uint32_t dwHostMidiTaken;   // host MIDI records handed to the processor

    // 11. Kernel and identity
    CEngineKernel* pKernel;
    uint32_t dwInstance;
    tProductInfo ProductInfo;

    // 12. Rings
    tMidiRing HostMidiRing;
    tMidiRing MessageRing;
    tEventRing EventRing;
    tNotifyRing NotifyRing;

    // 13. Engine bookkeeping that no outside reader depends on.
    tObjectHeapHeader* pHeapList;    // all object heaps, in order of creation
    uint32_t dwInitValue;            // the start-up's value argument, kept unread
    volatile LONG lRenderSeq;        // odd while a render tick runs (render fence)
    volatile LONG lEventRingLock;    // event-ring writers take turns through it
    volatile LONG lEventRingDropped; // events refused by a full ring
    volatile LONG lMidiRingDropped;  // MIDI records refused by a full ring
    volatile LONG lItemPoolRefused;  // item allocations refused by a full pool
    volatile LONG lExportRingLock;   // MIDI export ring writers take turns through it
    volatile LONG lMessageRingLock;  // untimed message ring writers, likewise
    tHostPortRecord* pTapList;       // host port lists: driver-side taps,
    tHostPortRecord* pHostOutList;   // output ports,
    tHostPortRecord* pFxRingList;    // effect rings
    uint16_t wBufVoiceCount;         // voices the stream buffers were built for
    uint16_t wAlign14;               // keeps the words below 4-byte aligned

    // 14. Playback reader and disk engine
    uint32_t dwLastError;       // error word of the last load command, 0 on success
    uint32_t dwPoolHeaderBytes; // pool table of the file in hand (one command only)
    uint32_t dwPoolCount;
    struct tPoolCue* pPoolTable;
    uint8_t* pWaveMask;        // waves the load needs, one bit per pool wave
    uint32_t dwDiskStatus;     // 0 running, 18 the worker could not make its events
    uint16_t wLastPickedVoice; // refill scheduler: last voice chosen and tie toggle
    uint16_t wPickToggle;
    volatile LONG lStreamReadFailures; // refills abandoned after a failed read
    struct tCaptureRecord* pCapture;   // output capture in progress, or null
    volatile LONG lCaptureLock;        // the disk side and a stop take turns on pCapture
    uint16_t wLastAllocVoice;          // voice allocation: the record handed out last
    uint16_t wAlign15;

    // 15. Words of the kernel that the engine's lower folders read and write, so that
    // they reach the kernel's parts without the kernel; the kernel sets them up when it
    // is made and they mean nothing without one.
    // The disk worker's stop, a word of its own: the render's refill requests share the
    // command word and must not be able to overwrite a stop.
    volatile LONG lDiskStop;
    volatile LONG lRenderHolds;    // threads holding the render for a moment (CRenderHold)
    volatile DWORD dwRenderThread; // the thread inside a render, 0 outside
    // Set by the stream manager once it runs its own loop: before that it is inside the
    // system's thread start-up, where a suspend would leave the heap's lock held.
    volatile LONG lStreamMgrLooping;
    struct tStackHead* pStackHeads; // the kernel's kStackHeads stack heads
    CVoiceMixer* pVoiceMixer;       // the kernel's voice mixer; null when it had no memory
    CMidiProcessor* pMidiProcessor; // the kernel's MIDI processor, likewise
    // The voice mixer's map of the parameter records inside effect instances, which the
    // controller bindings follow (EffectRecordMap.h).
    CEffectRecordMap* pEffectRecords;
    tVoiceStages* pVoiceStages;      // the render tick's stages (VoiceStages.h)
    tVoiceKernelState* pKernelState; // the voice kernels' scratch, noise and held voices
    volatile LONG lBoundLinks;       // links the controller binds made into their chains
    // Note-ons the engine could not play: refused by a full ring, dropped while MIDI was
    // paused, or discarded when a reset emptied the rings.
    volatile LONG lNoteOnsDropped;

    // 16. The memory manager's look-ups: the last node of the tag list, and the index of
    // the tagged blocks by address (CTagIndex), so that neither an allocation nor an
    // address look-up walks the list.
    tMemTag* pLastTag;
    void* pTagIndex;
    // 17. The records of the voice table that may sound, one bit each (LiveVoices.h):
    // made with the table, walked by the render instead of the whole table.
    struct tLiveVoices* pLiveVoices;
    // 18. Streaming against the clock. The host renders offline (an export or bounce):
    // the render waits for the disk worker's data before each block instead of playing
    // silence where data is missing.
    volatile LONG lOfflineRender;
    volatile LONG lStreamUnderruns;     // voice blocks played silent for want of disk data
    volatile LONG lOfflineWaitTimeouts; // offline waits that gave up on the disk worker
    // A pause before every refill visit, for tests that starve the streams on purpose
    // (the environment variable VXI_TEST_DISK_DELAY_MS sets it when the worker starts).
    volatile LONG lDiskVisitDelayMs;
    uint8_t bReserved[kEngineReserveBytes - 28 - 9 * sizeof(void*) - 16];
};
VXI_ASSERT_I686(sizeof(tLumoraEngine) == kEngineBlockBytesI686, "engine block layout");
// The kernel's words took room from the reserve at its end: every offset before it stays.
VXI_ASSERT_I686(offsetof(tLumoraEngine, pStackHeads) == kEngineBlockBytesI686 - 128, "kernel words");
// Words that threads hand over through interlocked or plain whole-word access.
static_assert(offsetof(tLumoraEngine, dwCommand) % 4 == 0);
static_assert(offsetof(tLumoraEngine, dwHostFlags) % 4 == 0); // MIDI busy bit
static_assert(offsetof(tLumoraEngine, ExportMidiRing) % 4 == 0);
static_assert(offsetof(tLumoraEngine, dwStreamMgrThreadId) % 4 == 0);
static_assert(offsetof(tLumoraEngine, lLargeItemUsed) % 4 == 0);
static_assert(offsetof(tLumoraEngine, lSmallItemUsed) % 4 == 0);
static_assert(offsetof(tLumoraEngine, HostMidiRing) % 4 == 0);
static_assert(offsetof(tLumoraEngine, MessageRing) % 4 == 0);
static_assert(offsetof(tLumoraEngine, EventRing) % 4 == 0);
static_assert(offsetof(tLumoraEngine, NotifyRing) % 4 == 0);
static_assert(offsetof(tLumoraEngine, lRenderSeq) % 4 == 0);
static_assert(offsetof(tLumoraEngine, lEventRingLock) % 4 == 0);
static_assert(offsetof(tLumoraEngine, lItemPoolRefused) % 4 == 0);
static_assert(offsetof(tLumoraEngine, lMessageRingLock) % 4 == 0);
static_assert(offsetof(tLumoraEngine, lCaptureLock) % 4 == 0);
static_assert(offsetof(tLumoraEngine, lStreamReadFailures) % 4 == 0);
static_assert(offsetof(tLumoraEngine, lStreamMgrLooping) % 4 == 0);
static_assert(offsetof(tLumoraEngine, lBoundLinks) % 4 == 0);
static_assert(offsetof(tLumoraEngine, lNoteOnsDropped) % 4 == 0);
static_assert(offsetof(tLumoraEngine, lOfflineRender) % 4 == 0);

// ---------------------------------------------------------------------------------
// Records of loaded instruments, built by the playback reader (CFileHandler) and read
// in place by the voice, render and stream code. Sizes in comments are the i686 ones;
// the reader counts memory with those figures on every build.

// Load request: the 820 bytes an engine client writes before command 0x8005. Pointer
// slots of the reader's own are 32-bit words kept zero: the reader holds the pointers.
struct tLoadRequest
{
    uint32_t dwSize;
    uint32_t dwLoadFlags;
    uint32_t dwPort;  // wave-file commands: the pool-wave index
    uint8_t bChannel; // wave-file commands: the key
    uint8_t bIndex;   // instrument in the file when kLoadAll is clear
    uint8_t bPatch;   // 255 keeps the file's program
    uint8_t bBank;
    char szPath[256];           // at most 255 characters
    uint32_t dwLoadReqSlot;     // 272
    uint32_t dwRegionRecBytes;  // 276
    uint32_t dwDimParamBytes;   // 280
    uint32_t dwSourceFileCount; // 284
    uint32_t dwSourceFileSlot;  // 288
    uint32_t dwAttachOrder;     // 292: stack position with kLoadStackAttach
    uint32_t dwLoadProgress;    // 296
    uint32_t dwReserved300;
    uint32_t dwWaveInstrumentId; // 304
    uint32_t dwLoadedIds[128];   // 308: instruments made by the last load (32-bit ids)
};
static_assert(sizeof(tLoadRequest) == kLoadRequestBytes);
static_assert(offsetof(tLoadRequest, szPath) == 16);
static_assert(offsetof(tLoadRequest, dwLoadReqSlot) == 272);
static_assert(offsetof(tLoadRequest, dwAttachOrder) == 292);
static_assert(offsetof(tLoadRequest, dwLoadProgress) == 296);
static_assert(offsetof(tLoadRequest, dwWaveInstrumentId) == 304);
static_assert(offsetof(tLoadRequest, dwLoadedIds) == 308);

enum : uint32_t
{
    kLoadAll = 0x1,
    kLoadCurrentFormat = 0x40,
    kLoadStackAttach = 0x400,
    kLoadFormat2 = 0x1000,
    kLoadForPlayback = 0x2000,
};

// Loading requirements: 48 bytes in memory and in the 'einf' chunk, then the wave bitmap.
struct tLoadReqRecord
{
    uint32_t dwRecordSize; // 48 + bitmap bytes
    uint32_t dwChannels;
    uint32_t dwWaves;
    uint32_t dwInstruments;
    uint32_t dwRegions;
    uint32_t dwDimRegions;
    uint32_t dwLoops;
    uint32_t dwHeadBytes;
    uint32_t dwTotalBytes;
    int32_t lIndex; // -1 for the whole file
    uint32_t dwPoolCount;
    uint32_t dwBitmapSlot; // bitmap address on i686 callers; never followed on disk
};
static_assert(sizeof(tLoadReqRecord) == 48);
static_assert(offsetof(tLoadReqRecord, dwTotalBytes) == 32);
static_assert(offsetof(tLoadReqRecord, dwPoolCount) == 40);

// Byte figures the loading requirements count (the i686 record sizes).
constexpr uint32_t kInstrumentRecordBytes = 18317;
constexpr uint32_t kRegionRecordBytes = 2116;
constexpr uint32_t kRegionRecordBytesV2 = 324;
constexpr uint32_t kDimRegionBytes = 222; // dimension-region record + parameter block
constexpr uint32_t kLoopBytes = 16;
constexpr uint32_t kWaveRecordBytes = 130;
constexpr uint32_t kPoolRecordBytes = 290;
constexpr uint32_t kKeyWaveNameBytes = 260; // a key's WAVE file path in a key-mapped instrument
constexpr uint32_t kHeadGuardBytes = 1152;  // past a head: unrolled loops, kernel reads
constexpr uint32_t kHeadGuardBytesV2 = 1024;
constexpr uint32_t kStreamOverlapBytes = 4096;
// The stream ring every voice gets: four segments, the whole refilled a quarter at a time.
constexpr uint32_t kStreamRingBytes = 0x20000;
constexpr uint32_t kStreamSegmentBytes = kStreamRingBytes / 4;

// One open file of an instrument: entry 0 the main file, n the n-th extension file.
struct tFileEntry
{
    HMMIO hFile;
    uint32_t dwBaseOffset; // the first wave list's data offset inside 'wvpl'
};
VXI_ASSERT_I686(sizeof(tFileEntry) == 8, "file table entry");

// Decoder state of a packed wave (26 bytes).
struct tDecoderState
{
    uint8_t bLeftType;
    uint8_t bRightType;
    int32_t lLeftLow;
    int32_t lLeftLowPrev;
    int32_t lRightLow;
    int32_t lRightLowPrev;
    uint32_t dwAddMode;
    uint32_t dwFillShift; // 0, 4, 6 or 8
};
static_assert(sizeof(tDecoderState) == 26);

enum : uint16_t
{
    kWaveStereo = 0x1,
    kWaveInHead = 0x2, // the whole sample is in the head
    kWave24Bit = 0x4,
};

// Wave record: at the end of its "Deck" block, after the head buffers.
struct tWaveRecord
{
    uint16_t wFlags;
    uint32_t dwSampleRate;
    uint32_t dwDataBytes;
    uint32_t dwLengthPerChannel; // PCM: file bytes per channel; packed: samples
    uint32_t dwDataOffset;
    uint32_t dwReadPos;
    uint32_t dwPackedStart;
    uint32_t dwOverlapBytes;
    uint8_t bPacked[36]; // 'lxav' bytes 0-35; loop words as blocks left
    tDecoderState Decoder;
    uint32_t dwBlocksLeft;
    uint32_t dwHeadBytes; // per channel
    uint8_t* pHeadLeft;
    uint8_t* pHeadLeftK;
    uint8_t* pHeadRight;
    uint8_t* pHeadRightK;
    HMMIO hFile;
    uint16_t wReserved;
    uint32_t dwPoolIndex;
    uint32_t dwLastFrames; // packed: frames of the final block (0 to a block)
};
VXI_ASSERT_I686(sizeof(tWaveRecord) == kWaveRecordBytes, "wave record");
static_assert(offsetof(tWaveRecord, bPacked) == 30);
static_assert(offsetof(tWaveRecord, Decoder) == 66);

// Frames in one channel of a wave: a packed wave counts its decoded samples, a PCM wave
// its data bytes per channel.
inline uint32_t WaveFramesPerChannel(const tWaveRecord& w)
{
    const bool packed = w.bPacked[0] | w.bPacked[1] | w.bPacked[2] | w.bPacked[3];
    return packed ? w.dwLengthPerChannel : w.dwLengthPerChannel / ((w.wFlags & kWave24Bit) ? 3 : 2);
}

struct tWaveSlot
{
    uint32_t dwUseCount;
    tWaveRecord* pWave;
};

// Wave-pool file record "PTbl": one per open file set.
struct tWavePoolFile
{
    char szPath[260];
    uint32_t dwTableBytes; // pool count x 8 + 290
    uint32_t dwWaveMemory; // waves x 130 + head bytes
    uint16_t wUseCount;    // instruments that use the pool
    uint32_t dwChannels;
    uint32_t dwWavesLoaded;
    uint32_t dwPoolCount;
    tWaveSlot* pWaves;
    tWavePoolFile* pNext;
};
VXI_ASSERT_I686(sizeof(tWavePoolFile) == kPoolRecordBytes, "pool file record");

enum : uint16_t
{
    kDimHasLoop = 0x1,
    kDimLoopInHead = 0x2,
    kDimShortLoop = 0x4,
    kDimNoWave = 0x8,
};

// Parameter block "Parm": the sample-information head, then the '3lxa' image.
struct tLoopRecord
{
    uint32_t dwSize;
    uint32_t dwType;
    uint32_t dwStart;  // samples
    uint32_t dwLength; // samples
};
static_assert(sizeof(tLoopRecord) == 16);

struct tParamBlock
{
    uint32_t dwWsmpSize;
    uint16_t wUnityNote;
    int16_t sFineTune;
    int32_t lGain;
    uint32_t dwWsmpOptions;
    uint32_t dwLoopCount;
    tLoopRecord* pLoops;
    tLoopRecord* pLoopsK;
    uint8_t bReserved[12];
    uint32_t dwSampleRate;
    uint8_t Image[DimRegionLayout::kRecordBytes]; // kRecordBytesV2 used in format 2
};
VXI_ASSERT_I686(sizeof(tParamBlock) == 192, "parameter block");
VXI_ASSERT_I686(offsetof(tParamBlock, dwSampleRate) == 40, "parameter head");

struct tDimRegionRecord
{
    uint16_t wFlags;
    tParamBlock* pParams;
    tParamBlock* pParamsK;
    uint16_t wKeyLow;
    uint16_t wKeyHigh;
    uint16_t wVelLow;
    uint16_t wVelHigh;
    uint16_t wOptions;
    uint16_t wKeyGroup;
    tWaveRecord* pWave;
    tWaveRecord* pWaveK;
};
VXI_ASSERT_I686(sizeof(tDimRegionRecord) == 30, "dimension-region record");

struct tDimDef
{
    uint8_t bType;
    uint8_t bBits;
    uint8_t bKept[6];
};
static_assert(sizeof(tDimDef) == 8);

struct tDimSlot
{
    tDimRegionRecord* pUser;
    tDimRegionRecord* pKernel;
};

// Region record "Dim": format-2 records hold only the first 32 slots.
constexpr int kRegionDims = 8;
constexpr int kRegionSlots = 256;
constexpr int kRegionSlotsV2 = 32;
struct tRegionRecord
{
    uint32_t dwDimRegionCount;
    tDimDef Dims[kRegionDims];
    tDimSlot Slots[kRegionSlots];
};
VXI_ASSERT_I686(sizeof(tRegionRecord) == kRegionRecordBytes, "region record");
VXI_ASSERT_I686(offsetof(tRegionRecord, Slots) + kRegionSlotsV2 * sizeof(tDimSlot) == kRegionRecordBytesV2,
                "format-2 region record");

enum : uint16_t
{
    kInstrCreated = 0x1,
    kInstrListRead = 0x2,
    kInstrDoubleSegment = 0x4, // its voices refill two segments at a time
    kInstrTripleRefill = 0x8,  // ... and may refill a third
    kInstrStereoDim = 0x20,
    kInstrKeyMapped = 0x80,
    kInstrLoading = 0x100,
    kInstrCurrentFormat = 0x200,
    kInstrSingleWave = 0x400,
    kInstrHasEffects = 0x1000, // one of dwEffectSlots holds a channel effect
    kInstrHas24Bit = 0x2000,
    kInstrHas16Bit = 0x4000,
};

struct tInstrumentRecord
{
    uint16_t wFlags;
    char szName[256];
    char szPath[256];
    uint8_t bId[16];
    uint8_t bWaveFileBytes[2];
    uint16_t wFileCount;
    tFileEntry* pFileTable;
    uint32_t dwCacheSize;
    uint32_t dwWaveUses;
    tWaveSlot* pWaves;
    uint32_t dwRegionCount; // 'insh'
    uint32_t dwBank;
    uint32_t dwProgram;
    uint8_t Params[16416]; // '3lxg'
    tRegionRecord* pKeyRegions[128];
    tRegionRecord* pKeyRegionsK[128];
    uint8_t bIndexInFile;
    tInstrumentRecord* pSelfK; // the instrument's id
    tInstrumentRecord* pSelf;
    tInstrumentRecord* pNext;
    tInstrumentRecord* pNextK;
    uint8_t* pPoolLinks;  // one bit per pool wave this instrument uses
    uint32_t dwHeapBytes; // the object heap the record was made in
    tWavePoolFile* pPool;
    uint32_t dwPoolCount;   // bits of pPoolLinks
    uint32_t dwNotifyValue; // lParam of the end-of-stream message (flag 0x400)
    HWND hNotifyWnd;
    // Note selection state: the current key switch and the round robin that runs
    // across the keyboard (its counter and the time of its last step, ms).
    uint8_t bKeySwitch;
    uint8_t bRoundRobin;
    uint32_t dwRoundRobinTime;
    // The chain slots of the instrument's channel effects, as slot handles (the slot's
    // number in its mixer + 1, 0 for a free word).
    uint32_t dwEffectSlots[4];
    // Wave-file instruments (kInstrSingleWave, kInstrKeyMapped): the WAVE file opened
    // last, the single-wave instrument's state word and, while an instrument file is its
    // wave source, that file's pool table (its file table is pFileTable).
    HMMIO hWaveFile;
    uint32_t dwWaveState;
    uint32_t dwSourcePoolCount;
    struct tPoolCue* pSourcePool;
    // A key-mapped instrument: the path of the WAVE file each key plays (empty for a key
    // without one), kKeyWaveNameBytes a key; null for every other instrument.
    char* pKeyWaveNames;
    uint8_t bReserved[274 - 6 - 16 - 16 - 4];
};
VXI_ASSERT_I686(sizeof(tInstrumentRecord) == kInstrumentRecordBytes, "instrument record");
VXI_ASSERT_I686(offsetof(tInstrumentRecord, Params) == 562, "instrument parameters");

#pragma pack(pop)
