// The interface between the effect host and an effect offered by a shared library
// (the built-in effects library, the convolution effect, third-party effect libraries
// of the same family): the abstract effect object, the host callback, the descriptor
// an effect fills for its host, the dispatch opcodes and the library's exports. The
// object's slot order and the descriptor's layout cross library boundaries.
#pragma once

#include <windows.h>
#include <cstddef>
#include <cstdint>

// The host's callback: (host context, code, a, b). The effect hands the context back
// unchanged.
typedef uint32_t (*QFXHostCallback)(void* context, uint32_t code, uint32_t a, uint32_t b);

#pragma pack(push, 1)
// Filled by the effect; the host clears it first, so what an effect leaves reads zero.
struct FXDescriptor
{
    char reserved[260];       // the host's own
    char companion[260];      // companion module's file name; the host puts its full path here
    uint32_t version;         // version and flags word
    uint32_t kind;            // bit 1 clear: needs its companion module; bit 2: channel-aware
    uint32_t engineStateSize; // bytes the engine allocates per inserted instance
    uint32_t stateSize;       // bytes SaveState writes and RestoreState reads
    char name[32];
    uint32_t word568;
    uint32_t typeId;
    uint32_t maxChannels;
    uint32_t inputs;
    uint32_t outputs;
    uint32_t hasEditor;
    int32_t editorWidth;
    int32_t editorHeight;
    uint32_t word600;
    uint32_t word604;
};
#pragma pack(pop)
static_assert(sizeof(FXDescriptor) == 608);
static_assert(offsetof(FXDescriptor, companion) == 260 && offsetof(FXDescriptor, version) == 520 &&
              offsetof(FXDescriptor, kind) == 524 && offsetof(FXDescriptor, stateSize) == 532 &&
              offsetof(FXDescriptor, name) == 536 && offsetof(FXDescriptor, typeId) == 572 &&
              offsetof(FXDescriptor, inputs) == 580 && offsetof(FXDescriptor, outputs) == 584 &&
              offsetof(FXDescriptor, hasEditor) == 588 && offsetof(FXDescriptor, editorWidth) == 592 &&
              offsetof(FXDescriptor, editorHeight) == 596);
constexpr uint32_t kFxKindHasCompanion = 0x2; // clear: the effect needs its companion module

// The effect object. The slot order is fixed; there is deliberately no virtual
// destructor (it would add slots), so an object is freed only by the release export of
// the library that made it.
class CQFXInterface
{
public:
    virtual HWND OpenEditor(HWND parent) = 0;
    virtual void CloseEditor() = 0;
    virtual int32_t ShowEditor(int32_t show) = 0;
    virtual void EditorIdle() = 0;
    virtual int32_t GetDescriptor(FXDescriptor* descriptor) = 0;
    virtual void AttachInstrument(void* instrument, void* effectEntry) = 0;
    virtual void Reserved() = 0;
    virtual uint32_t GetInfoValue() = 0;
    virtual int32_t GetParameterCount() = 0;
    virtual float GetParameter(int32_t index) = 0;
    virtual void SetParameter(int32_t index, float value) = 0;
    virtual int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* buffer, float option) = 0;
    virtual uint8_t* SaveState(uint8_t* destination, uint32_t length) = 0;
    virtual const uint8_t* RestoreState(const uint8_t* source, uint32_t length) = 0;
    virtual uint32_t CallHost(void* context, uint32_t code, uint32_t a, uint32_t b) = 0;

protected:
    CQFXInterface() = default;
    ~CQFXInterface() = default;
};

// Dispatch opcodes: 0 to 7 the program and parameter queries, bit 31 the bank and
// preset requests.
enum : int32_t
{
    kQfxOpNone = 0,
    kQfxOpProgramNameIndexed = 1,
    kQfxOpGetProgram = 2,
    kQfxOpSetProgram = 3,
    kQfxOpParamName = 4,
    kQfxOpParamLabel = 5,
    kQfxOpParamDisplay = 6,
    kQfxOpCanBeAutomated = 7,
    kQfxOpLegacyPresetCount = int32_t(0x80000008),
    kQfxOpLegacyPresetName = int32_t(0x80000009),
    kQfxOpLegacyPresetState = int32_t(0x8000000A),
    kQfxOpLegacyImportDone = int32_t(0x8000000B),
    kQfxOpBankCount = int32_t(0x8000000D),
    kQfxOpBankName = int32_t(0x8000000E),
    kQfxOpCurrentBank = int32_t(0x8000000F),
    kQfxOpSelectBank = int32_t(0x80000010),
    kQfxOpPresetCount = int32_t(0x80000011),
    kQfxOpPresetName = int32_t(0x80000012),
    kQfxOpSelectBankPreset = int32_t(0x80000013),
};

// The host's program and parameter opcodes (the VST 2 numbers) that the effect's
// opcodes 1 to 7 stand for, by effect opcode; entry 0 never matches.
constexpr int32_t kQfxHostOpcodes[8] = {-1, 29, 3, 2, 8, 6, 7, 26};

// The effect opcode for a host opcode: opcodes with bit 31 set pass unchanged; any
// other opcode not in the table gives -1 (the host answers 0 without calling the
// effect).
inline int32_t QfxTranslateHostOpcode(int32_t hostOpcode)
{
    if (hostOpcode < 0)
        return hostOpcode;
    for (int32_t i = 1; i < 8; ++i)
        if (kQfxHostOpcodes[i] == hostOpcode)
            return i;
    return -1;
}

// The library's exports, by these names.
typedef CQFXInterface* (*PFN_QFX_GET_INTERFACE)(void* host, QFXHostCallback callback);
typedef void (*PFN_QFX_RELEASE_INTERFACE)(CQFXInterface* effect);
typedef CQFXInterface* (*PFN_QFX_GET_INTERFACE_EX)(void* host, QFXHostCallback callback, uint32_t index);
typedef void (*PFN_QFX_RELEASE_INTERFACE_EX)(CQFXInterface* effect, uint32_t index);
constexpr const char* kQfxGetInterface = "QFXGetInterface";
constexpr const char* kQfxReleaseInterface = "QFXReleaseInterface";
constexpr const char* kQfxGetInterfaceEx = "QFXGetInterfaceEx";
constexpr const char* kQfxReleaseInterfaceEx = "QFXReleaseInterfaceEx";
