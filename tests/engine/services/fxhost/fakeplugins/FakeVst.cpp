// Test VST 2 effects, one source built into several libraries whose .def files choose
// the entry: a gain with one parameter and a chunk, a shell offering two effects, an
// instrument, an effect without a name, an entry that crashes, an effect that faults
// when asked its name, an entry that never returns and a gain whose processing never
// returns. Counters of entries and live effects stay in the library, so a test that
// keeps the library loaded sees every call the host made.
#include <windows.h>
#include <cstring>

#include "platform/vst2/VstAbi.h"

namespace {
LONG g_entries = 0;
LONG g_liveEffects = 0;
// Input count the next effect made reports instead of its own (0: its own).
LONG g_nextBadInputs = 0;
// Calls of processReplacing that started.
LONG g_processCalls = 0;

constexpr VstInt32 kGainId = VstFourCC('F', 'k', 'G', 'n');
constexpr VstInt32 kShellId = VstFourCC('F', 'k', 'S', 'h');
constexpr VstInt32 kSynthId = VstFourCC('F', 'k', 'S', 'y');
constexpr VstInt32 kNamelessId = VstFourCC('F', 'k', 'N', 'm');
constexpr VstInt32 kShellIds[2] = {VstFourCC('F', 'k', 'A', '1'), VstFourCC('F', 'k', 'B', '2')};
constexpr uint32_t kChunkMagic = 0x4E494147; // the gain's saved chunk starts with this word

enum eFakeKind
{
    kFakeGain,
    kFakeShell,
    kFakeShellMember,
    kFakeSynth,
    kFakeNameless,
    kFakeCrashLater,  // an effect whose name query faults
    kFakeHangProcess, // a gain whose processing never returns
};

struct tFakeEffect
{
    AEffect effect;
    eFakeKind kind;
    int member; // shell member 0 or 1
    int nextShellMember;
    float gain;
    uint8_t chunk[8];
    ERect rect;
};

tFakeEffect* Self(AEffect* e)
{
    return static_cast<tFakeEffect*>(e->object);
}

VstIntPtr VSTCALLBACK FakeDispatch(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float)
{
    tFakeEffect* self = Self(e);
    switch (opcode) {
    case effClose:
        InterlockedDecrement(&g_liveEffects);
        delete self;
        return 1;
    case effGetVstVersion:
        return kVstVersion;
    case effGetPlugCategory:
        return self->kind == kFakeShell ? kPlugCategShell : self->kind == kFakeSynth ? kPlugCategSynth : 1;
    case effShellGetNextPlugin:
        if (self->kind != kFakeShell || self->nextShellMember >= 2)
            return 0;
        strcpy(static_cast<char*>(ptr), self->nextShellMember == 0 ? "Shell A" : "Shell B");
        return kShellIds[self->nextShellMember++];
    case effGetEffectName:
        if (self->kind == kFakeCrashLater) {
            volatile int* nowhere = nullptr;
            *nowhere = 2;
        }
        if (self->kind == kFakeNameless)
            return 0;
        strcpy(static_cast<char*>(ptr), self->kind == kFakeShellMember
                                            ? (self->member ? "Shell B" : "Shell A")
                                        : self->kind == kFakeSynth ? "Fake Synth"
                                                                   : "Fake Gain");
        return 1;
    case effGetVendorString:
        if (self->kind == kFakeNameless)
            return 0;
        strcpy(static_cast<char*>(ptr),
               self->kind == kFakeShellMember ? (self->member ? "Maker B" : "Maker A") : "Test Works");
        return 1;
    case effEditGetRect:
        *static_cast<ERect**>(ptr) = &self->rect;
        return 1;
    case effGetChunk:
        memcpy(self->chunk, &kChunkMagic, 4);
        memcpy(self->chunk + 4, &self->gain, 4);
        *static_cast<void**>(ptr) = self->chunk;
        return sizeof(self->chunk);
    case effSetChunk:
        if (value == VstIntPtr(sizeof(self->chunk)) && memcmp(ptr, &kChunkMagic, 4) == 0) {
            memcpy(&self->gain, static_cast<const uint8_t*>(ptr) + 4, 4);
            return 1;
        }
        return 0;
    case effGetParamName:
        strcpy(static_cast<char*>(ptr), "Gain");
        return 0;
    case effSetProgram:
        return index;
    default:
        return 0;
    }
}

void VSTCALLBACK FakeSetParameter(AEffect* e, VstInt32 index, float value)
{
    if (index == 0)
        Self(e)->gain = value;
}

float VSTCALLBACK FakeGetParameter(AEffect* e, VstInt32 index)
{
    return index == 0 ? Self(e)->gain : 0.0f;
}

void VSTCALLBACK FakeProcess(AEffect* e, float** inputs, float** outputs, VstInt32 frames)
{
    InterlockedIncrement(&g_processCalls);
    if (Self(e)->kind == kFakeHangProcess)
        for (;;)
            Sleep(20);
    for (int c = 0; c < 2; ++c)
        for (VstInt32 i = 0; i < frames; ++i)
            outputs[c][i] = inputs[c][i] * Self(e)->gain;
}

AEffect* MakeEffect(eFakeKind kind, int member)
{
    InterlockedIncrement(&g_entries);
    auto* self = new tFakeEffect();
    self->kind = kind;
    self->member = member;
    self->gain = 0.5f;
    self->rect = {0, 0, 80, 120};
    AEffect& e = self->effect;
    e.magic = kEffectMagic;
    e.dispatcher = FakeDispatch;
    e.setParameter = FakeSetParameter;
    e.getParameter = FakeGetParameter;
    e.processReplacing = FakeProcess;
    e.numPrograms = 1;
    e.numParams = 1;
    e.numInputs = 2;
    e.numOutputs = 2;
    e.flags = effFlagsCanReplacing | effFlagsProgramChunks | effFlagsHasEditor;
    e.uniqueID = kGainId;
    e.object = self;
    if (kind == kFakeSynth) {
        e.flags = effFlagsCanReplacing | effFlagsIsSynth;
        e.numInputs = 0;
        e.uniqueID = kSynthId;
    }
    if (kind == kFakeNameless) {
        e.flags = effFlagsCanReplacing; // parameters, no chunk, no editor
        e.uniqueID = kNamelessId;
    }
    if (kind == kFakeShell)
        e.uniqueID = kShellId;
    if (kind == kFakeShellMember)
        e.uniqueID = kShellIds[member];
    if (LONG bad = InterlockedExchange(&g_nextBadInputs, 0))
        e.numInputs = VstInt32(bad);
    InterlockedIncrement(&g_liveEffects);
    return &e;
}
} // namespace

extern "C" {
AEffect* GainMain(audioMasterCallback)
{
    return MakeEffect(kFakeGain, 0);
}
AEffect* SynthMain(audioMasterCallback)
{
    return MakeEffect(kFakeSynth, 0);
}
AEffect* NamelessMain(audioMasterCallback)
{
    return MakeEffect(kFakeNameless, 0);
}
// A shell answers with itself unless the host names one of its members as the current id.
AEffect* ShellMain(audioMasterCallback host)
{
    VstIntPtr id = host ? host(nullptr, audioMasterCurrentId, 0, 0, nullptr, 0.0f) : 0;
    for (int i = 0; i < 2; ++i)
        if (id == kShellIds[i])
            return MakeEffect(kFakeShellMember, i);
    return MakeEffect(kFakeShell, 0);
}
AEffect* HangProcessMain(audioMasterCallback)
{
    return MakeEffect(kFakeHangProcess, 0);
}
AEffect* CrashLaterMain(audioMasterCallback)
{
    return MakeEffect(kFakeCrashLater, 0);
}
AEffect* CrashMain(audioMasterCallback)
{
    InterlockedIncrement(&g_entries);
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return nullptr;
}
AEffect* HangMain(audioMasterCallback)
{
    InterlockedIncrement(&g_entries);
    for (;;)
        Sleep(20);
}
LONG FakeVstEntries()
{
    return g_entries;
}
LONG FakeVstLiveEffects()
{
    return g_liveEffects;
}
LONG FakeVstProcessCalls()
{
    return g_processCalls;
}
void FakeVstNextInputs(LONG inputs)
{
    InterlockedExchange(&g_nextBadInputs, inputs);
}
}
