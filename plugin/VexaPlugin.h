// The VST 2 plug-in object of the instrument: one per plug-in instance. It starts its
// own engine and engine client, finds out which host it runs in (an ordinary host, the
// stand-alone host or the RTAS shell) and with it the number of outputs, forwards audio
// and MIDI to the engine client, names its outputs and MIDI programs, answers the
// private vendor protocol and owns the editor object and the chunk buffer.
//
// processReplacing, processEvents and the MIDI vendor indexes run on the host's audio
// or MIDI thread and only hand over to the engine client's lock-free rings; everything
// else runs on the host's UI thread.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"
#include "platform/vst2/AudioEffectX.h"
#include "plugin/VexaPresetPerformance.h"
#include "plugin/XSInstance.h"

class CVexaUserInterface;
class PluginEditor;

// The unique id the host files this instrument under.
constexpr VstInt32 kVexaUniqueId = VstFourCC('V', 'x', 'a', '4');
constexpr VstInt32 kVexaVendorVersion = 1000;
// Size of the output rings the engine renders into, per output channel.
constexpr int kOutputRingBytes = 65536;
constexpr int kStartSampleRate = 44100;
// The instance name the editor sets, terminating zero included.
constexpr int kInstanceNameLen = 260;
// Prefix of output pin labels and editor output names.
constexpr const char kOutputLabel[] = "VXI Out";

// One program record: a zero-terminated name.
struct tProgramRecord
{
    char szName[kVstMaxProgNameLen];
};
static_assert(sizeof(tProgramRecord) == 24);

class VexaPlugin : public AudioEffectX, public CXSInstance
{
public:
    explicit VexaPlugin(audioMasterCallback master);
    ~VexaPlugin() override;

    // ---- VST operations -------------------------------------------------------------
    void resume() override;
    void setSampleRate(float rate) override;
    void setBlockSize(VstInt32 frames) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void setProgram(VstInt32 program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    VstInt32 getChunk(void** data, bool isPreset = false) override;
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
    bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;
    VstInt32 processEvents(VstEvents* events) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override { return kVexaVendorVersion; }
    VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt) override;
    VstInt32 canDo(char* text) override;
    VstInt32 getMidiProgramName(VstInt32 channel, MidiProgramName* name) override;
    VstInt32 getCurrentMidiProgram(VstInt32 channel, MidiProgramName* current) override;
    VstInt32 getMidiProgramCategory(VstInt32 channel, MidiProgramCategory* category) override;
    bool hasMidiProgramsChanged(VstInt32 channel) override;
    bool getMidiKeyName(VstInt32 channel, MidiKeyName* keyName) override;

    // ---- Own operations ---------------------------------------------------------------
    // Starts this instance's engine and client, probes the host and starts audio. The
    // object comes up even when audio could not start (the client keeps the error).
    bool StartEngine(const tProductInfo* productInfo);
    void ShutdownEngine();
    // The engine's copy of the product information; null without an engine client.
    const tProductInfo* GetProductInfoBlock() const;
    // Size in bytes of the chunk the next getChunk hands out.
    VstInt32 GetChunkSize();
    // The editor window's requests (codes of EditorCallbackCode).
    int OnEditorCallback(int code, char* buffer, int a, int b);

    CVexaUserInterface* GetEngineClient() const;
    PluginEditor* GetPluginEditor() const { return m_pluginEditor; }
    bool IsStandAlone() const { return m_standAlone; }
    int GetOutputCount() const { return m_outputCount; }
    const char* GetInstanceName() const { return m_instanceName; }

private:
    // Takes the engine's output count (it refuses counts it cannot serve).
    void SetOutputCount(VstIntPtr count);
    void SetHostMode(uint32_t mode);
    VstIntPtr AskHost(const char* question);
    void ApplyVoiceSettings();

    bool m_standAlone;
    int m_outputCount;
    tProgramRecord* m_programs;
    MidiProgramName m_midiProgramName;
    bool m_midiProgramsChanged;
    uint8_t* m_chunk; // built by getChunk, owned here
    PluginEditor* m_pluginEditor;
    // The state the instance's presets carry, whether or not an editor is open.
    CVexaPresetPerformance m_presetPerformance;
    char m_instanceName[kInstanceNameLen];
    bool m_inResize; // the editor's resize request is being answered
};
