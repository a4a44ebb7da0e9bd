// The process classes of the plug-in library: one process is one plug-in instance in
// the host's mixer.
//   CProcess            controls, chunks, views, idle and keys
//   CDSPProcess         sample rate, block size, main and auxiliary output stems
//   CEffectProcess      initialisation and the master bypass control
//   CEffectProcessMIDI  buffered MIDI input nodes
//   CEffectProcessRTAS  (mix-in) the render callback and the output meters
// The host reaches a process only through the library's host entries (PlugInHost.h),
// which call the operations below and catch what they throw.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtas/DigiExt.h"
#include "platform/rtas/MidiNode.h"
#include "platform/rtas/PlugInControl.h"
#include "platform/rtas/PlugInTypes.h"
#include "platform/rtas/PlugInView.h"

class CEffectType;

// Options of SetOption.
constexpr int32_t kProcessOptionBypass = 1;

// Channel counts of the stem formats the library knows.
int32_t StemFormatChannels(int32_t format);
enum : int32_t
{
    kStemFormatMono = 8,
    kStemFormatStereo = 45,
    kStemFormatStereoAux = 41,
};

class CProcess
{
public:
    CProcess();
    virtual ~CProcess();
    CProcess(const CProcess&) = delete;
    CProcess& operator=(const CProcess&) = delete;

    // ---- Controls (indexes from 1) ------------------------------------------------
    int32_t AddControl(CPlugInControl* control); // owned; answers its index
    int32_t GetNumControls() const { return int32_t(m_controls.size()); }
    CPlugInControl* GetControl(int32_t index) const;
    // Sets the value and tells the process (UpdateControlValue).
    ComponentResult SetControlValue(int32_t index, double value);
    ComponentResult GetControlValue(int32_t index, double* value) const;
    virtual void UpdateControlValue(int32_t index, double value) {}
    // The control that bypasses the process: when it changes, the process gets the
    // bypass option (SetOption) with 1 for on, 0 for off.
    void DefineMasterBypassControlIndex(int32_t index) { m_bypassIndex = index; }
    int32_t GetMasterBypassControlIndex() const { return m_bypassIndex; }
    virtual int32_t SetOption(int32_t option, int32_t value) { return 0; }

    // ---- Chunks ------------------------------------------------------------------------
    // Adds a chunk the process keeps; the host saves every defined chunk.
    void DefineChunk(OSType id, const char* name);
    int32_t GetNumChunks() const { return int32_t(m_chunks.size()); }
    bool GetChunkInfo(int32_t index, OSType* id, std::string* name) const;
    // Chunk ids the process does not keep answer kPlugInErrUnknownChunk. size: the
    // whole record the host is to provide. GetChunk writes at most capacity bytes of
    // record, header included; SetChunk gets the record the host stored and its length.
    virtual ComponentResult GetChunkSize(OSType id, int32_t* size);
    virtual ComponentResult GetChunk(OSType id, tPlugInChunkHeader* record, int32_t capacity);
    virtual ComponentResult SetChunk(OSType id, const tPlugInChunkHeader* record, int32_t length);

    // ---- Views -----------------------------------------------------------------------
    virtual void GetViewRect(tPlugInRect* rect);
    // Makes the process's view; the library owns it.
    virtual CPlugInView* CreateView() { return nullptr; }
    CPlugInView* GetView() const { return m_view.get(); }
    void SetView(CPlugInView* view) { m_view.reset(view); }
    // The host window the view is shown in; null when it is hidden.
    virtual void SetViewPort(const tPlatformWindow* window) { m_viewPort = window; }
    const tPlatformWindow* GetViewPort() const { return m_viewPort; }
    // The library's share of idle time; the process adds its own.
    virtual void DoIdle() {}
    // Redraws the view.
    void RefreshViews();
    // Answers 1 when the process took the key.
    virtual int32_t HandleKeystroke(const tPlugInKeyEvent* event) { return 0; }
    // Events of the view (1 a click, 2 a mouse movement); the library's own handling.
    virtual int32_t HandleViewEvent(int32_t type, int32_t x, int32_t y);
    virtual int32_t QueryView(int32_t what) { return 0; }

    // The module of the plug-in file.
    static HINSTANCE GetModuleInstance();

private:
    struct tChunkEntry
    {
        OSType id;
        std::string name;
    };
    std::vector<std::unique_ptr<CPlugInControl>> m_controls;
    int32_t m_bypassIndex = 0;
    std::vector<tChunkEntry> m_chunks;
    std::unique_ptr<CPlugInView> m_view;
    const tPlatformWindow* m_viewPort = nullptr;
};

class CDSPProcess : public CProcess
{
public:
    // The host's figures, given before the initialisation.
    void SetHostFigures(double sampleRate, int32_t blockSize);
    double GetSampleRate() const { return m_sampleRate; }
    int32_t GetBlockSize() const { return m_blockSize; }

    // Stem formats of the type the process was made from.
    void SetStemFormats(int32_t inputFormat, int32_t outputFormat);
    int32_t GetNumInputs() const { return StemFormatChannels(m_inputFormat); }
    int32_t GetMainOutputChannels() const { return StemFormatChannels(m_outputFormat); }
    // A stem of two channels from channel (1-based, counting all outputs); kind 1 is an
    // output stem. visible: shown in the host's output menu.
    void AddAuxOutputStem(int32_t kind, int32_t channel, const char* name, int32_t visible);
    int32_t GetNumAuxStems() const { return int32_t(m_stems.size()); }
    bool GetAuxStem(int32_t index, int32_t* channel, std::string* name) const;
    // Main outputs and every auxiliary stem's channels.
    int32_t GetNumOutputs() const { return GetMainOutputChannels() + 2 * GetNumAuxStems(); }

private:
    struct tStem
    {
        int32_t channel;
        std::string name;
    };
    double m_sampleRate = 44100.0;
    int32_t m_blockSize = 512;
    int32_t m_inputFormat = 0;
    int32_t m_outputFormat = kStemFormatStereo;
    std::vector<tStem> m_stems;
};

class CEffectProcess : public CDSPProcess
{
public:
    // The library's initialisation: checks the figures and marks the process ready.
    virtual ComponentResult EffectInit();
    bool IsInitialized() const { return m_initialized; }
    // The process's processing mode value (as the type declares its stem layout).
    void SetProcessingMode(int32_t mode) { m_processingMode = mode; }
    int32_t GetProcessingMode() const { return m_processingMode; }
    void SetType(const CEffectType* type) { m_type = type; }
    const CEffectType* GetType() const { return m_type; }

private:
    bool m_initialized = false;
    int32_t m_processingMode = 0;
    const CEffectType* m_type = nullptr;
};

class CEffectProcessMIDI : public CEffectProcess
{
public:
    ~CEffectProcessMIDI() override;
    // The node is owned by the process until removed.
    void AddMidiNode(CBufferedMidiNode* node);
    void RemoveMidiNode(CBufferedMidiNode* node);
    int32_t GetNumMidiNodes() const { return int32_t(m_nodes.size()); }
    CBufferedMidiNode* GetMidiNode(int32_t index) const;

private:
    std::vector<CBufferedMidiNode*> m_nodes;
};

// The render side of a process. The library calls RenderAudio on the host's render
// thread for every block; GetWindowStart is the host's sample time of the block.
class CEffectProcessRTAS
{
public:
    virtual ~CEffectProcessRTAS() = default;
    virtual void RenderAudio(float** inputs, float** outputs, int32_t frames) = 0;
    // Meter of an output channel (from 1), as a fraction of full scale times 2^31.
    virtual int32_t GetMeterValue(int32_t index) { return 0; }
    uint64_t GetWindowStart() const { return m_windowStart; }
    void AdvanceWindow(int32_t frames) { m_windowStart += uint64_t(frames); }

private:
    uint64_t m_windowStart = 0;
};
