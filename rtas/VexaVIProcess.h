// One instance of the shell in the host's mixer, apart from how the host renders it:
// its controls and auxiliary output stems, the 'Samp' chunk that carries the
// instrument's saved state, the gain keys, and the editor view. The instrument wrapper
// is made on first need - a restored state or a view request - and owned here (never on
// the audio thread: a render before either is the silence of an empty instrument).
#pragma once

#include <cstdint>

#include "platform/rtas/PlugInProcess.h"
#include "rtas/VstProcess.h"

class CVstPlugin;
class CVstView;

constexpr OSType kSamplerStateChunk = PlugInFourCC("Samp");
constexpr const char kSamplerStateName[] = "SamplerState";
// The 'Samp' record's size field counts the instrument's bytes and this much more; the
// instrument's bytes start at kSampDataOffset.
constexpr int32_t kSampSizeExtra = 58;
constexpr int32_t kSampDataOffset = 56;
// Outputs of the multi-output type: main outputs and auxiliary stems up to this channel.
constexpr int32_t kMultiOutputChannels = 32;
// Control indexes.
constexpr int32_t kBypassControl = 1;
constexpr int32_t kGainControl = 2;
constexpr int32_t kDiscreteControl = 3;
// The gain keys: control-left and control-right arrow, a step of 0.02.
constexpr int16_t kKeyGainDown = 28;
constexpr int16_t kKeyGainUp = 29;
constexpr double kGainKeyStep = 0.02;
constexpr const char kNoUIViewText[] = "!NoUIView[('NoID')]";

class CVexaVIProcess : public CEffectProcessMIDI, public IVstProcess
{
public:
    explicit CVexaVIProcess(bool multiOutput);
    ~CVexaVIProcess() override;

    // Controls, then (multi-output type only) the auxiliary output stems.
    void CreateControlsAndStems();
    bool IsMultiOutput() const { return m_multiOutput; }
    CVstPlugin* GetPlugin() const { return m_plugin; }
    // Makes the wrapper when there is none yet.
    CVstPlugin* EnsurePlugin();

    // ---- Process operations ------------------------------------------------------------
    void GetViewRect(tPlugInRect* rect) override;
    CPlugInView* CreateView() override;
    void SetViewPort(const tPlatformWindow* window) override;
    void DoIdle() override;
    int32_t HandleKeystroke(const tPlugInKeyEvent* event) override;
    int32_t HandleViewEvent(int32_t type, int32_t x, int32_t y) override;
    int32_t QueryView(int32_t what) override;
    ComponentResult GetChunkSize(OSType id, int32_t* size) override;
    ComponentResult GetChunk(OSType id, tPlugInChunkHeader* record, int32_t capacity) override;
    ComponentResult SetChunk(OSType id, const tPlugInChunkHeader* record, int32_t length) override;
    int32_t SetOption(int32_t option, int32_t value) override;

    // ---- IVstProcess ----------------------------------------------------------------------
    ComponentResult SetControlValueByIndex(int32_t index, double value) override;
    ComponentResult GetControlValueByIndex(int32_t index, double* value) const override;
    ComponentResult GetControlDefaultByIndex(int32_t index, double* value) const override;
    void SetEditorWindow(HWND window) override { m_editorWindow = window; }
    bool GetControlNameByIndex(int32_t index, char* name, int32_t size) const override;
    bool IsControlAutomatable(int32_t index) const override;
    int32_t GetControlCount() const override { return GetNumControls(); }
    HINSTANCE GetModuleInstanceHandle() const override { return GetModuleInstance(); }
    int32_t GetMainOutputCount() const override { return GetMainOutputChannels(); }
    int32_t GetAuxStemCount() const override { return GetNumAuxStems(); }
    double GetProcessSampleRate() const override { return GetSampleRate(); }
    int32_t GetProcessBlockSize() const override { return GetBlockSize(); }
    int32_t GetTotalOutputCount() const override { return GetNumOutputs(); }

    // ---- Own operations ----------------------------------------------------------------
    // The activity value decays by 0.85 a call.
    void DecayActivity() { m_activity *= 0.85f; }
    float GetActivity() const { return m_activity; }
    // True when the host's tick value moved since the last check (and keeps it).
    bool CheckTick();
    virtual int32_t GetMeterValue(int32_t index) { return 0; }
    HWND GetEditorWindow() const { return m_editorWindow; }

private:
    CVstPlugin* m_plugin;
    bool m_multiOutput;
    int32_t m_chunkSize; // the instrument's chunk size when last asked
    float m_activity;
    uint32_t m_lastTick;
    HWND m_editorWindow;
    CVstView* m_view; // owned by the library's view
};
