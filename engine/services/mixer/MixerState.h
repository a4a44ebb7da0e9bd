// The saved mixer (the DSP component of a performance state): layout, version gate and
// the reader that checks a stored block whole before the mixer applies any of it. All
// integers are little-endian. Layout of the current version:
//   0 version, 4 and 8 the words 32 and 32, 12 strip count, 16 aux count (both ignored
//   on read), 20 the 128 strip entries, then 8 aux entries, then 32 group entries, then
//   the effects of every strip position, group and aux bus, then 65 reserved bytes, the
//   port count, 16 strip-pair bytes per port, the output count and per hardware output
//   its record head and its effects.
// The oldest layout (major version 2) after its 4-byte version and the two counts: 32
// strip entries of 125 bytes (the fader, pan and send slot heads and the send flags in
// the first 89, then four insert slot words each followed by 4 unused bytes, then the
// output destination) and 8 aux entries of 52 bytes (the left and right fader slot
// heads, the four slot words likewise, the destination); each saved effect's state
// without a head, its type and size given by the slot word's index into the engine's
// effect types; then one unused byte, the 64 hardware outputs' fader positions and the
// port rows. A block of minor version 0 ends after the effects as far as the reader goes.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

constexpr uint32_t kMixStateVersion = 0x51001;
constexpr uint32_t kMixStateHeaderBytes = 12;
constexpr uint32_t kMixStateOldHeaderBytes = 4;
constexpr uint32_t kMixStripEntryBytes = 1024;
constexpr uint32_t kMixStripHeadBytes = 329; // record bytes 0..328
constexpr uint32_t kMixStripTailBytes = 675; // record bytes 401..1075
constexpr uint32_t kMixStripTailRecord = 401;
constexpr uint32_t kMixEntrySlots = 329;       // the four slot flag words
constexpr uint32_t kMixEntryDestination = 345; // the output destination
constexpr uint32_t kMixEntryTail = 349;
constexpr uint32_t kMixEntrySource = 1015; // input source channel (record offset 1067)
constexpr uint32_t kMixAuxEntryBytes = 84;
constexpr uint32_t kMixAuxHeadBytes = 64;
constexpr uint32_t kMixStrips = 128;
constexpr uint32_t kMixGroups = 32;
constexpr uint32_t kMixAux = 8;
constexpr uint32_t kMixOutputs = 64;
constexpr uint32_t kMixOutputRecordBytes = 106;
constexpr uint32_t kMixOutputRestoredBytes = 100;
constexpr uint32_t kMixPortRows = 8;
constexpr uint32_t kMixReservedBytes = 65;
// A saved effect's head: its state's size (u32), module kind (u16), bypass (u16) and type
// id (u32); the state follows it.
constexpr uint32_t kMixEffectHeadSize = 0;
constexpr uint32_t kMixEffectHeadKind = 4;
constexpr uint32_t kMixEffectHeadBypass = 6;
constexpr uint32_t kMixEffectHeadType = 8;
constexpr uint32_t kMixEffectHeadBytes = 12;

// Offsets of the current version.
constexpr uint32_t kMixOffStrips = 20;
constexpr uint32_t kMixOffAux = kMixOffStrips + kMixStrips * kMixStripEntryBytes;
constexpr uint32_t kMixOffGroups = kMixOffAux + kMixAux * kMixAuxEntryBytes;
constexpr uint32_t kMixOffEffects = kMixOffGroups + kMixGroups * kMixStripEntryBytes;
static_assert(kMixOffAux == 131092 && kMixOffGroups == 131764 && kMixOffEffects == 164532);
static_assert(kMixEntryTail + kMixStripTailBytes == kMixStripEntryBytes);
// The size a save asks for besides the effects, and what it writes without effects.
constexpr uint32_t kMixStateFixedBytes = 165388 + 12 + 198 + kMixOutputs * kMixOutputRecordBytes;
constexpr uint32_t kMixStateWrittenBytes = kMixOffEffects + 198 + kMixOutputs * kMixOutputRecordBytes;

// The oldest layout.
constexpr uint32_t kMixOldMajor = 2;
constexpr uint32_t kMixOldStrips = 32;
constexpr uint32_t kMixOldStripEntryBytes = 125;
constexpr uint32_t kMixOldStripSlots = 89;
constexpr uint32_t kMixOldStripDestination = 121;
constexpr uint32_t kMixOldStripSends = 17;     // eight 8-byte send slot heads
constexpr uint32_t kMixOldStripSendFlags = 81; // record bytes 321..328
constexpr uint32_t kMixOldAuxEntryBytes = 52;
constexpr uint32_t kMixOldAuxSlots = 16;
constexpr uint32_t kMixOldAuxDestination = 48;
constexpr uint32_t kMixOldSlotStride = 8;
constexpr uint32_t kMixOldSlotHeadBytes = 8; // a parameter slot's first 8 bytes
constexpr uint32_t kMixOldFaders = 64;
static_assert(kMixOldStripSlots + 4 * kMixOldSlotStride + 4 == kMixOldStripEntryBytes);
static_assert(kMixOldAuxSlots + 4 * kMixOldSlotStride + 4 == kMixOldAuxEntryBytes);

// An effect type as an old block names it, by its index in the engine's type table.
struct tMixTypeInfo
{
    uint32_t typeId;
    uint32_t savedBytes;
};

// Module kinds of a saved effect.
enum : uint16_t
{
    kMixModuleLibrary = 0,
    kMixModuleVst = 1,
};

// Writes a saved effect's head at `at`; its state goes at `at + kMixEffectHeadBytes`.
inline void WriteMixEffectHead(uint8_t* at, uint32_t stateBytes, uint16_t moduleKind, uint16_t bypass,
                               uint32_t typeId)
{
    std::memcpy(at + kMixEffectHeadSize, &stateBytes, 4);
    std::memcpy(at + kMixEffectHeadKind, &moduleKind, 2);
    std::memcpy(at + kMixEffectHeadBypass, &bypass, 2);
    std::memcpy(at + kMixEffectHeadType, &typeId, 4);
}

// The version gate: null when a block of this version is read, else the text of the
// refusal. `beta` is set for a block whose output and port part is not read.
const char* MixerStateRefusal(uint32_t version, bool* beta);
extern const char* const kMixStateCaption;
extern const char* const kMixStateBetaText;

// One saved effect: where its state lies in the block.
struct tMixSavedEffect
{
    uint32_t position; // strip position 0..127, 128 + group, 160 + aux, 168 + output
    uint32_t slot;
    uint16_t moduleKind;
    uint16_t bypass;
    uint32_t typeId;
    uint32_t stateOffset;
    uint32_t stateBytes;
};

// A stored block, checked whole: the offsets of its parts. Nothing in the block is
// applied by the reader.
struct tMixStateLayout
{
    uint32_t version = 0;
    uint32_t major = 0;
    bool beta = false;
    bool old = false; // the oldest layout
    uint32_t stripsAt = 0;
    uint32_t stripTail = 0; // 0 when the strip entries carry no tail (group entries of major 3)
    uint32_t groupsAt = 0;
    uint32_t groupEntryBytes = 0;
    uint32_t auxAt = 0;
    uint32_t portCount = 0;
    uint32_t portsAt = 0;
    uint32_t outputsAt = 0; // 0 when no output entries are read
    uint32_t fadersAt = 0;  // old layout: the hardware output fader positions; 0 none
    uint32_t outputEntries[kMixOutputs] = {};
    std::vector<tMixSavedEffect> effects;
};

enum class EMixStateResult
{
    Ok,
    Refused, // a version the gate refuses (the text comes from MixerStateRefusal)
    Damaged, // a count, size or offset that does not fit the block
};

// `types` (count `typeCount`) are the engine's effect types, which an old block's
// effects are read by; an old effect whose type index is not among them makes the
// block unreadable.
EMixStateResult ParseMixerState(const uint8_t* data, uint32_t size, tMixStateLayout* out,
                                const tMixTypeInfo* types = nullptr, uint32_t typeCount = 0);
