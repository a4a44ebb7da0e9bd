// Extended plug-in base: events, names, output pins, vendor-specific calls, can-do
// queries and MIDI program names, plus the host calls an instrument makes (MIDI wanted,
// window size, display update, vendor-specific questions).
#pragma once

#include "platform/vst2/AudioEffect.h"

class AudioEffectX : public AudioEffect
{
public:
    AudioEffectX(audioMasterCallback master, VstInt32 programCount, VstInt32 paramCount);

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    // ---- Called by the host through the dispatcher ------------------------------------
    // Events of the next block; the list is valid only during the call. Result 1: taken.
    virtual VstInt32 processEvents(VstEvents* events) { return 0; }
    virtual bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) { return false; }
    virtual bool getOutputProperties(VstInt32 index, VstPinProperties* properties) { return false; }
    // Text buffers: kVstMaxEffectNameLen, kVstMaxVendorStrLen, kVstMaxProductStrLen bytes.
    virtual bool getEffectName(char* name) { return false; }
    virtual bool getVendorString(char* text) { return false; }
    virtual bool getProductString(char* text) { return false; }
    virtual VstInt32 getVendorVersion() { return 0; }
    // Private protocol between a plug-in and hosts that know it; arguments pass unchanged.
    virtual VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt) { return 0; }
    // 1 can do, -1 cannot, 0 do not know.
    virtual VstInt32 canDo(char* text) { return 0; }
    virtual VstInt32 getVstVersion() { return kVstVersion; }
    virtual VstPlugCategory getPlugCategory();
    virtual VstInt32 getMidiProgramName(VstInt32 channel, MidiProgramName* name) { return 0; }
    virtual VstInt32 getCurrentMidiProgram(VstInt32 channel, MidiProgramName* current) { return -1; }
    virtual VstInt32 getMidiProgramCategory(VstInt32 channel, MidiProgramCategory* category) { return 0; }
    virtual bool hasMidiProgramsChanged(VstInt32 channel) { return false; }
    virtual bool getMidiKeyName(VstInt32 channel, MidiKeyName* keyName) { return false; }

    // ---- Set-up of the effect record ----------------------------------------------------
    void isSynth(bool state = true) { setFlag(effFlagsIsSynth, state); }

    // ---- Calls to the host (0 / false without a host callback) -------------------------
    // Asks for MIDI events (index 0, value = filter).
    void wantEvents(VstInt32 filter = 1);
    // The editor window changed its size.
    bool sizeWindow(VstInt32 width, VstInt32 height);
    bool updateDisplay();
    // How the host is running the plug-in now (kVstProcessLevelRealtime, ...Offline for
    // an export); 0 when the host does not say.
    VstInt32 getCurrentProcessLevel();
    VstIntPtr hostVendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt);
};
