// Base of a plug-in object. It owns the effect record that the host receives, points the
// record's callbacks at static functions that find the object again through
// AEffect::object, and turns the basic dispatcher opcodes into virtual calls. The
// extended opcodes are AudioEffectX's.
#pragma once

#include "platform/vst2/AEffEditor.h"
#include "platform/vst2/VstAbi.h"

class AudioEffect
{
public:
    AudioEffect(audioMasterCallback master, VstInt32 programCount, VstInt32 paramCount);
    // Deletes the editor object still set; a plug-in that deletes its editor itself
    // calls setEditor(nullptr) first.
    virtual ~AudioEffect();

    // ---- Called by the host through the dispatcher ------------------------------------
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}

    virtual void setProgram(VstInt32 program) { curProgram = program; }
    virtual VstInt32 getProgram() { return curProgram; }
    virtual void setProgramName(char* name) {}
    virtual void getProgramName(char* name) { *name = 0; }

    virtual void setParameter(VstInt32 index, float value) {}
    virtual float getParameter(VstInt32 index) { return 0.0f; }

    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(VstInt32 frames) { blockSize = frames; }

    // Programs as chunks: *data receives a block that stays owned by the plug-in;
    // the result is its size.
    virtual VstInt32 getChunk(void** data, bool isPreset = false) { return 0; }
    virtual VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false) { return 0; }

    // Writes sampleFrames samples into every output channel (replacing, not adding).
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;

    // ---- Set-up of the effect record ----------------------------------------------------
    AEffect* getAeffect() { return &cEffect; }
    void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
    void setNumInputs(VstInt32 inputs) { cEffect.numInputs = inputs; }
    void setNumOutputs(VstInt32 outputs) { cEffect.numOutputs = outputs; }
    // Samples by which the output lags the input and the events; hosts compensate it.
    void setInitialDelay(VstInt32 delay) { cEffect.initialDelay = delay; }
    void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
    void hasClip(bool state) { setFlag(effFlagsHasClip, state); }
    void hasVu(bool state) { setFlag(effFlagsHasVu, state); }
    // The editor is not copied; the record's has-editor flag follows it.
    void setEditor(AEffEditor* newEditor);
    AEffEditor* getEditor() { return editor; }

    float getSampleRate() const { return sampleRate; }
    VstInt32 getBlockSize() const { return blockSize; }
    audioMasterCallback getAudioMaster() const { return audioMaster; }

    // ---- Calls to the host (0 / false without a host callback) -------------------------
    // Any host opcode, with this effect's record as the effect argument.
    VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f);

protected:
    void setFlag(VstInt32 flag, bool state);

    audioMasterCallback audioMaster;
    AEffEditor* editor;
    float sampleRate;
    VstInt32 blockSize;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 curProgram;
    AEffect cEffect;

private:
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;
};
