// The binary interface between a VST 2 host and a VST 2 plug-in: the effect record the
// plug-in hands out, the callbacks and opcodes of both directions, and the records that
// travel through them. Only what VXI, VXIx, the RTAS shell and the effect host use is
// here. Every field order, width, opcode number and flag bit is fixed by the interface
// that real hosts and plug-ins speak; the layout checks at the end keep it that way on
// both the shipped 32-bit build and the 64-bit test build.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int16_t VstInt16;
typedef int32_t VstInt32;
// Pointer-sized: values and results of the dispatcher and the host callback carry
// pointers as well as numbers.
typedef intptr_t VstIntPtr;

// Both directions use the C calling convention (cdecl on 32-bit Windows).
#define VSTCALLBACK __cdecl

struct AEffect;

// The host's callback, handed to the plug-in's entry.
typedef VstIntPtr(VSTCALLBACK* audioMasterCallback)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                    VstIntPtr value, void* ptr, float opt);
typedef VstIntPtr(VSTCALLBACK* AEffectDispatcherProc)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                      VstIntPtr value, void* ptr, float opt);
typedef void(VSTCALLBACK* AEffectProcessProc)(AEffect* effect, float** inputs, float** outputs,
                                              VstInt32 sampleFrames);
typedef void(VSTCALLBACK* AEffectProcessDoubleProc)(AEffect* effect, double** inputs, double** outputs,
                                                    VstInt32 sampleFrames);
typedef void(VSTCALLBACK* AEffectSetParameterProc)(AEffect* effect, VstInt32 index, float parameter);
typedef float(VSTCALLBACK* AEffectGetParameterProc)(AEffect* effect, VstInt32 index);

// The plug-in library's entry ("VSTPluginMain", or "main" in older libraries).
typedef AEffect*(VSTCALLBACK* VstPluginEntryProc)(audioMasterCallback audioMaster);

// Four-character codes keep their first character in the most significant byte.
constexpr VstInt32 VstFourCC(char a, char b, char c, char d)
{
    return VstInt32((uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
                    (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d)));
}

constexpr VstInt32 kEffectMagic = VstFourCC('V', 's', 't', 'P'); // 0x56737450
constexpr VstInt32 kVstVersion = 2400;

// The effect record. Natural alignment: all 4-byte fields on 32-bit Windows, the
// pointer-sized ones on 8-byte boundaries in 64-bit processes.
struct AEffect
{
    VstInt32 magic; // kEffectMagic
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process; // accumulating process of old hosts
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags;   // effFlags...
    VstIntPtr resvd1; // reserved for the host
    VstIntPtr resvd2; // reserved for the host
    VstInt32 initialDelay;
    VstInt32 realQualities;
    VstInt32 offQualities;
    float ioRatio;
    void* object; // the plug-in's own object
    void* user;   // free for the host
    VstInt32 uniqueID;
    VstInt32 version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    char future[56];
};

// AEffect::flags
enum
{
    effFlagsHasEditor = 1 << 0,
    effFlagsHasClip = 1 << 1,
    effFlagsHasVu = 1 << 2,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
};

// Host-to-plug-in opcodes (the dispatcher's opcode argument).
enum
{
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effGetProgramNameIndexed = 29,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,
    effGetMidiProgramName = 62,
    effGetCurrentMidiProgram = 63,
    effGetMidiProgramCategory = 64,
    effHasMidiProgramsChanged = 65,
    effGetMidiKeyName = 66,
    effShellGetNextPlugin = 70,
};

// Plug-in-to-host opcodes (the audioMaster callback's opcode argument).
enum
{
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterVendorSpecific = 35,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterUpdateDisplay = 42,
};

// Answers to audioMasterGetCurrentProcessLevel.
enum
{
    kVstProcessLevelUnknown = 0,
    kVstProcessLevelUser = 1,
    kVstProcessLevelRealtime = 2,
    kVstProcessLevelPrefetch = 3,
    kVstProcessLevelOffline = 4,
};

// Answers to effGetPlugCategory.
enum VstPlugCategory
{
    kPlugCategUnknown = 0,
    kPlugCategSynth = 2,
    kPlugCategShell = 10,
};

// Text buffer sizes the host provides, terminating zero included.
enum
{
    kVstMaxProgNameLen = 24,
    kVstMaxEffectNameLen = 32,
    kVstMaxVendorStrLen = 64,
    kVstMaxProductStrLen = 64,
    kVstMaxNameLen = 64,
    kVstMaxLabelLen = 64,
    kVstMaxShortLabelLen = 8,
};

// Editor rectangle (effEditGetRect hands out a pointer to one).
struct ERect
{
    VstInt16 top;
    VstInt16 left;
    VstInt16 bottom;
    VstInt16 right;
};

// Key of effEditKeyDown / effEditKeyUp, rebuilt from the dispatcher arguments.
struct VstKeyCode
{
    VstInt32 character;
    unsigned char virt;
    unsigned char modifier;
};

// Events of effProcessEvents. Every event starts with the common header.
enum
{
    kVstMidiType = 1,
};

struct VstEvent
{
    VstInt32 type;
    VstInt32 byteSize;    // size of the event after this field
    VstInt32 deltaFrames; // position within the current block
    VstInt32 flags;
    char data[16];
};

struct VstMidiEvent
{
    VstInt32 type; // kVstMidiType
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 noteLength;
    VstInt32 noteOffset;
    char midiData[4]; // status, data 1, data 2, unused
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// The list of event pointers; the array really holds numEvents entries.
struct VstEvents
{
    VstInt32 numEvents;
    VstIntPtr reserved;
    VstEvent* events[2];
};

// A list with room for N event pointers, laid out as VstEvents, for code that builds
// event lists of its own (hosts, tools, tests).
template <int N> struct tVstEventBlock
{
    VstInt32 numEvents;
    VstIntPtr reserved;
    VstEvent* events[N];

    VstEvents* AsEvents() { return reinterpret_cast<VstEvents*>(this); }
};

// Output pin description (effGetOutputProperties).
enum
{
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,
};

struct VstPinProperties
{
    char label[kVstMaxLabelLen];
    VstInt32 flags; // kVstPin...
    VstInt32 arrangementType;
    char shortLabel[kVstMaxShortLabelLen];
    char future[48];
};

// MIDI program names (effGetMidiProgramName and its companions).
struct MidiProgramName
{
    VstInt32 thisProgramIndex;
    char name[kVstMaxNameLen];
    char midiProgram; // -1: none
    char midiBankMsb; // -1: none
    char midiBankLsb; // -1: none
    char reserved;
    VstInt32 parentCategoryIndex; // -1: none
    VstInt32 flags;
};

struct MidiProgramCategory
{
    VstInt32 thisCategoryIndex;
    char name[kVstMaxNameLen];
    VstInt32 parentCategoryIndex;
    VstInt32 flags;
};

struct MidiKeyName
{
    VstInt32 thisProgramIndex;
    VstInt32 thisKeyNumber;
    char keyName[kVstMaxNameLen];
    VstInt32 reserved;
    VstInt32 flags;
};

// Bounded text helpers for the host's fixed buffers: copy or append at most
// maxLen characters and always terminate (the buffer holds maxLen + 1 bytes).
char* vst_strncpy(char* dst, const char* src, size_t maxLen);
char* vst_strncat(char* dst, const char* src, size_t maxLen);

// Calls an effect's dispatcher; 0 when there is no effect or no dispatcher, so that a
// host can keep an absent or failed plug-in without testing at every call.
inline VstIntPtr VstDispatch(AEffect* effect, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                             void* ptr = nullptr, float opt = 0.0f)
{
    if (effect == nullptr || effect->dispatcher == nullptr)
        return 0;
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

// An effect record handed out by a plug-in's entry is only used when its magic is right.
inline bool IsVstEffect(const AEffect* effect)
{
    return effect != nullptr && effect->magic == kEffectMagic && effect->dispatcher != nullptr;
}

// ---- Layout checks --------------------------------------------------------------------
// Records without pointers are the same on both builds.
static_assert(sizeof(ERect) == 8 && offsetof(ERect, left) == 2 && offsetof(ERect, right) == 6);
static_assert(sizeof(VstKeyCode) == 8);
static_assert(sizeof(VstEvent) == 32 && offsetof(VstEvent, data) == 16);
static_assert(sizeof(VstMidiEvent) == 32 && offsetof(VstMidiEvent, deltaFrames) == 8 &&
              offsetof(VstMidiEvent, noteLength) == 16 && offsetof(VstMidiEvent, midiData) == 24 &&
              offsetof(VstMidiEvent, detune) == 28 && offsetof(VstMidiEvent, reserved2) == 31);
static_assert(sizeof(VstPinProperties) == 128 && offsetof(VstPinProperties, flags) == 64 &&
              offsetof(VstPinProperties, arrangementType) == 68 &&
              offsetof(VstPinProperties, shortLabel) == 72 && offsetof(VstPinProperties, future) == 80);
static_assert(sizeof(MidiProgramName) == 80 && offsetof(MidiProgramName, name) == 4 &&
              offsetof(MidiProgramName, midiProgram) == 68 && offsetof(MidiProgramName, reserved) == 71 &&
              offsetof(MidiProgramName, parentCategoryIndex) == 72 && offsetof(MidiProgramName, flags) == 76);
static_assert(sizeof(MidiProgramCategory) == 76 && offsetof(MidiProgramCategory, parentCategoryIndex) == 68);
static_assert(sizeof(MidiKeyName) == 80 && offsetof(MidiKeyName, keyName) == 8 &&
              offsetof(MidiKeyName, reserved) == 72 && offsetof(MidiKeyName, flags) == 76);
static_assert(offsetof(tVstEventBlock<8>, events) == offsetof(VstEvents, events));

#if defined(__i386__)
static_assert(sizeof(VstIntPtr) == 4 && sizeof(void*) == 4);
static_assert(sizeof(AEffect) == 144);
static_assert(offsetof(AEffect, dispatcher) == 4 && offsetof(AEffect, process) == 8 &&
              offsetof(AEffect, setParameter) == 12 && offsetof(AEffect, getParameter) == 16 &&
              offsetof(AEffect, numPrograms) == 20 && offsetof(AEffect, numParams) == 24 &&
              offsetof(AEffect, numInputs) == 28 && offsetof(AEffect, numOutputs) == 32 &&
              offsetof(AEffect, flags) == 36 && offsetof(AEffect, resvd1) == 40 &&
              offsetof(AEffect, resvd2) == 44 && offsetof(AEffect, initialDelay) == 48 &&
              offsetof(AEffect, realQualities) == 52 && offsetof(AEffect, offQualities) == 56 &&
              offsetof(AEffect, ioRatio) == 60 && offsetof(AEffect, object) == 64 &&
              offsetof(AEffect, user) == 68 && offsetof(AEffect, uniqueID) == 72 &&
              offsetof(AEffect, version) == 76 && offsetof(AEffect, processReplacing) == 80 &&
              offsetof(AEffect, processDoubleReplacing) == 84 && offsetof(AEffect, future) == 88);
static_assert(sizeof(VstEvents) == 16 && offsetof(VstEvents, reserved) == 4 &&
              offsetof(VstEvents, events) == 8);
#elif defined(__x86_64__)
static_assert(sizeof(VstIntPtr) == 8 && sizeof(void*) == 8);
static_assert(sizeof(AEffect) == 192);
static_assert(offsetof(AEffect, dispatcher) == 8 && offsetof(AEffect, numPrograms) == 40 &&
              offsetof(AEffect, flags) == 56 && offsetof(AEffect, resvd1) == 64 &&
              offsetof(AEffect, initialDelay) == 80 && offsetof(AEffect, ioRatio) == 92 &&
              offsetof(AEffect, object) == 96 && offsetof(AEffect, uniqueID) == 112 &&
              offsetof(AEffect, processReplacing) == 120 && offsetof(AEffect, future) == 136);
static_assert(sizeof(VstEvents) == 32 && offsetof(VstEvents, reserved) == 8 &&
              offsetof(VstEvents, events) == 16);
#endif
