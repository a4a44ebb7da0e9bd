#include "platform/vst2/AudioEffect.h"

#include <windows.h>

#include <cstring>

namespace {

// A call the host made that ended in a C++ exception inside the plug-in: it is refused,
// and the debugger output (the host's log) says which. Nothing here may allocate.
void ReportRefusedCall(const char* call)
{
    char line[96] = "VST plug-in: an exception in ";
    strncat(line, call, sizeof(line) - strlen(line) - 2);
    strcat(line, "\n");
    OutputDebugStringA(line);
}

AudioEffect* ObjectOf(AEffect* effect)
{
    return effect != nullptr ? static_cast<AudioEffect*>(effect->object) : nullptr;
}

// The record's callbacks. The host calls them with the record it received; they find the
// object through AEffect::object.
VstIntPtr VSTCALLBACK DispatchEffectClass(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                          void* ptr, float opt)
{
    AudioEffect* object = ObjectOf(effect);
    if (object == nullptr)
        return 0;
    // No C++ exception may reach the host: a call that throws (a failed allocation deep
    // in a state restore, say) is refused with 0 instead.
    try {
        if (opcode == effClose) {
            // The host gives the plug-in up: close it, then free it. The record lives
            // inside the object, so the host must not touch it afterwards.
            try {
                object->dispatcher(opcode, index, value, ptr, opt);
            } catch (...) {
                ReportRefusedCall("effClose");
            }
            delete object;
            return 1;
        }
        return object->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        ReportRefusedCall("dispatcher");
        return 0;
    }
}

// Old hosts without replacing process call the accumulating slot; these plug-ins only
// replace, so it leaves the outputs alone.
void VSTCALLBACK ProcessClass(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames) {}

void VSTCALLBACK ProcessReplacingClass(AEffect* effect, float** inputs, float** outputs,
                                       VstInt32 sampleFrames)
{
    AudioEffect* object = ObjectOf(effect);
    if (object == nullptr)
        return;
    try {
        object->processReplacing(inputs, outputs, sampleFrames);
    } catch (...) {
        ReportRefusedCall("processReplacing");
    }
}

void VSTCALLBACK SetParameterClass(AEffect* effect, VstInt32 index, float value)
{
    AudioEffect* object = ObjectOf(effect);
    if (object == nullptr)
        return;
    try {
        object->setParameter(index, value);
    } catch (...) {
        ReportRefusedCall("setParameter");
    }
}

float VSTCALLBACK GetParameterClass(AEffect* effect, VstInt32 index)
{
    AudioEffect* object = ObjectOf(effect);
    try {
        return object != nullptr ? object->getParameter(index) : 0.0f;
    } catch (...) {
        ReportRefusedCall("getParameter");
        return 0.0f;
    }
}

// Opcodes whose pointer argument the plug-in reads or writes; a host that passes none
// gets 0 instead of a crash.
bool NeedsPointer(VstInt32 opcode)
{
    switch (opcode) {
    case effSetProgramName:
    case effGetProgramName:
    case effEditGetRect:
    case effGetChunk:
        return true;
    default:
        return false;
    }
}

} // namespace

AudioEffect::AudioEffect(audioMasterCallback master, VstInt32 programCount, VstInt32 paramCount)
    : audioMaster(master), editor(nullptr), sampleRate(44100.0f), blockSize(1024), numPrograms(programCount),
      numParams(paramCount), curProgram(0)
{
    std::memset(&cEffect, 0, sizeof(cEffect));
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = DispatchEffectClass;
    cEffect.process = ProcessClass;
    cEffect.setParameter = SetParameterClass;
    cEffect.getParameter = GetParameterClass;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    cEffect.object = this;
    cEffect.uniqueID = VstFourCC('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = ProcessReplacingClass;
}

AudioEffect::~AudioEffect()
{
    delete editor;
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    if (ptr == nullptr && NeedsPointer(opcode))
        return 0;

    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        return 0;
    case effSetProgram:
        if (value >= 0 && value < numPrograms)
            setProgram(VstInt32(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        setProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetProgramName:
        getProgramName(static_cast<char*>(ptr));
        return 0;
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(VstInt32(value));
        return 0;
    case effMainsChanged:
        if (value == 0)
            suspend();
        else
            resume();
        return 0;
    case effEditGetRect:
        return editor != nullptr && editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effEditOpen:
        return editor != nullptr && editor->open(ptr) ? 1 : 0;
    case effEditClose:
        if (editor != nullptr)
            editor->close();
        return 0;
    case effEditIdle:
        if (editor != nullptr)
            editor->idle();
        return 0;
    case effGetChunk:
        return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk:
        return setChunk(ptr, VstInt32(value), index != 0);
    default:
        return 0;
    }
}

void AudioEffect::setEditor(AEffEditor* newEditor)
{
    editor = newEditor;
    setFlag(effFlagsHasEditor, newEditor != nullptr);
}

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    if (audioMaster == nullptr)
        return 0;
    return audioMaster(&cEffect, opcode, index, value, ptr, opt);
}

void AudioEffect::setFlag(VstInt32 flag, bool state)
{
    if (state)
        cEffect.flags |= flag;
    else
        cEffect.flags &= ~flag;
}
