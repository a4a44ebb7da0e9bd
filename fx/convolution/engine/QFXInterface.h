// The contract between the engine's effect host and an effect: the interface class whose
// operations both sides call by position, the host callback, the descriptor record an
// effect fills for its host, the Dispatch opcodes and the host's opcode translation.
// The record and the opcodes cross module boundaries: their layout and numbers are
// fixed.
#pragma once

#include <windows.h>
#include <cstddef>
#include <cstdint>

#include "instfile/InstrFormat.h"

typedef uint32_t (*QFXHostCallback)(void* hostContext, uint32_t code, uint32_t a, uint32_t b);

// What an effect tells its host about itself (608 bytes, cleared by the host first).
#pragma pack(push, 1)
struct FXDescriptor
{
    char hostReserved[260];
    char companionFile[260]; // a file the host looks for beside the effect's library
    uint32_t versionFlags;
    uint32_t kind; // bit value 4: channel-aware process setup
    uint32_t engineStateSize;
    uint32_t savedStateSize;
    char name[32];
    uint32_t word568;
    uint32_t uniqueId;
    uint32_t maxChannels;
    uint32_t inputs;
    uint32_t outputs;
    uint32_t hasEditor;
    uint32_t editorWidth;
    uint32_t editorHeight;
    uint32_t word600;
    uint32_t word604;
};
#pragma pack(pop)
static_assert(sizeof(FXDescriptor) == 608);
static_assert(offsetof(FXDescriptor, companionFile) == 260);
static_assert(offsetof(FXDescriptor, versionFlags) == 520);
static_assert(offsetof(FXDescriptor, kind) == 524);
static_assert(offsetof(FXDescriptor, name) == 536);
static_assert(offsetof(FXDescriptor, word568) == 568);
static_assert(offsetof(FXDescriptor, uniqueId) == 572);
static_assert(offsetof(FXDescriptor, maxChannels) == 576);
static_assert(offsetof(FXDescriptor, hasEditor) == 588);
static_assert(offsetof(FXDescriptor, word600) == 600);

// Dispatch opcodes: 0 to 7 the program and parameter queries, bit 31 bank and preset
// requests.
enum : int32_t
{
    kQfxOpNone = 0,
    kQfxOpProgramName = 1,
    kQfxOpCurrentProgram = 2,
    kQfxOpSelectProgram = 3,
    kQfxOpParamName = 4,
    kQfxOpParamLabel = 5,
    kQfxOpParamDisplay = 6,
    kQfxOpCanAutomate = 7,
    kQfxOpLegacyCount = int32_t(0x80000008),
    kQfxOpLegacyName = int32_t(0x80000009),
    kQfxOpLegacyState = int32_t(0x8000000A),
    kQfxOpLegacyDone = int32_t(0x8000000B),
    kQfxOpBankCount = int32_t(0x8000000D),
    kQfxOpBankName = int32_t(0x8000000E),
    kQfxOpCurrentBank = int32_t(0x8000000F),
    kQfxOpSelectBank = int32_t(0x80000010),
    kQfxOpPresetCount = int32_t(0x80000011),
    kQfxOpPresetName = int32_t(0x80000012),
    kQfxOpSelectBankPreset = int32_t(0x80000013),
};

// The host's translation: index = interface opcode, value = the host opcode it stands
// for (-1 never matches).
constexpr int32_t kQfxHostOpcodes[8] = {-1, 29, 3, 2, 8, 6, 7, 26};
// The interface opcode for a host opcode: opcodes with bit 31 set pass unchanged; a
// non-negative one is looked up, and -1 is answered when it is not in the table (the
// host then answers 0 without calling the effect).
int32_t QfxTranslateHostOpcode(int32_t hostOpcode);

// The operations of an effect, in the order both sides call them. There is no virtual
// destructor: an object is destroyed only by the release call of the module that made
// it.
class CQFXInterface
{
public:
    virtual HWND OpenEditor(HWND parent) = 0;
    virtual void CloseEditor() = 0;
    virtual int32_t ShowEditor(int32_t show) = 0;
    virtual void EditorIdle() = 0;
    virtual int32_t GetDescriptor(FXDescriptor* descriptor) = 0;
    virtual void AttachInstrument(void* instrument, const InstrEffectEntry* entry) = 0;
    virtual void Reserved() = 0;
    virtual int32_t GetInfoValue() = 0;
    virtual int32_t GetParameterCount() = 0;
    virtual float GetParameter(int32_t index) = 0;
    virtual void SetParameter(int32_t index, float value) = 0;
    virtual int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* buffer, float option) = 0;
    virtual uint8_t* SaveState(uint8_t* destination, uint32_t length) = 0;
    virtual const uint8_t* RestoreState(const uint8_t* source, uint32_t length) = 0;
    virtual uint32_t CallHost(void* hostContext, uint32_t code, uint32_t a, uint32_t b) = 0;

protected:
    ~CQFXInterface() = default;
};
