// The wrapper of one instance of the instrument library: creates the instrument through
// its VST 2 entry, answers its host callbacks, shows its editor in a child window of
// the host's plug-in window, and passes audio, MIDI and state through.
//
// Process runs on the host's render thread and allocates nothing; everything else runs
// on the host's main thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/vst2/VstAbi.h"
#include "rtas/VstProcess.h"

// Editor size of the instrument.
constexpr int kVstEditorWidth = 850;
constexpr int kVstEditorHeight = 603;
constexpr const char kVstEditorClass[] = "VexaVILocal";
constexpr const char kVstEditorWindowName[] = "TemplateCustomVexaVI";

class IVstPlugin
{
public:
    virtual ~IVstPlugin() = default;
    virtual bool RegisterEditorClass() = 0;
    virtual bool OpenEditor(HWND parent) = 0;
    virtual bool CloseEditor() = 0;
    virtual int32_t SetOption(int32_t option, int32_t value) = 0;
    virtual void EditorIdle() = 0;
    virtual void Invalidate(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    virtual const RECT* GetEditorRect(int32_t* top, int32_t* left, int32_t* bottom, int32_t* right) = 0;
    virtual int16_t QueryViewValue(int32_t a, int32_t b, int32_t c, int32_t d) = 0;
    virtual void MouseNotify(int32_t x, int32_t y) = 0;
    virtual int32_t QueryView() = 0;
    virtual void Process(float** inputs, float** outputs, int32_t frames, int32_t packetCount,
                         void* packets) = 0;
    virtual void SendMidiShort(const uint8_t* bytes) = 0;
    virtual int32_t GetChunkSize() = 0;
    // length: in the destination's size, out the chunk's size (0 without an
    // instrument). False when the chunk is larger than the destination: nothing is
    // copied.
    virtual bool GetChunk(void* destination, int32_t* length) = 0;
    // True when the instrument took the state; false without an instrument.
    virtual bool SetChunk(const void* data, int32_t size) = 0;
};

// The SetOption option that bypasses the instrument.
constexpr int32_t kVstOptionBypass = 1;

class CVstPlugin : public IVstPlugin
{
public:
    // Creates the instrument; throws the system error code (unsigned long) when the
    // editor window class cannot be registered.
    explicit CVstPlugin(IVstProcess* process);
    ~CVstPlugin() override;
    CVstPlugin(const CVstPlugin&) = delete;
    CVstPlugin& operator=(const CVstPlugin&) = delete;

    bool RegisterEditorClass() override;
    bool OpenEditor(HWND parent) override;
    bool CloseEditor() override;
    int32_t SetOption(int32_t option, int32_t value) override;
    void EditorIdle() override;
    void Invalidate(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    const RECT* GetEditorRect(int32_t* top, int32_t* left, int32_t* bottom, int32_t* right) override;
    int16_t QueryViewValue(int32_t a, int32_t b, int32_t c, int32_t d) override { return int16_t(d); }
    void MouseNotify(int32_t x, int32_t y) override {}
    int32_t QueryView() override { return 0; }
    void Process(float** inputs, float** outputs, int32_t frames, int32_t packetCount,
                 void* packets) override;
    void SendMidiShort(const uint8_t* bytes) override;
    int32_t GetChunkSize() override;
    bool GetChunk(void* destination, int32_t* length) override;
    bool SetChunk(const void* data, int32_t size) override;

    AEffect* GetEffect() const { return m_effect; }
    HWND GetEditorWindow() const { return m_child; }
    int32_t GetOutputCount() const { return m_outputCount; }
    bool IsBypassed() const { return m_bypass; }

    // The instrument's host callback.
    static VstIntPtr VSTCALLBACK ShellAudioMasterCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                          VstIntPtr value, void* ptr, float opt);

private:
    void LoadInstrument();
    void CloseInstrument();
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f);

    IVstProcess* m_process;
    HINSTANCE m_instance;
    HWND m_parent;
    HWND m_child;
    ATOM m_classAtom;
    WNDCLASSA m_class;
    RECT m_rect;
    bool m_bypass;
    AEffect* m_effect;
    HMODULE m_library;
    int32_t m_outputCount;
    double m_sampleRate;
    // The second output handed to an instrument that has one output of its own: the
    // instrument is always told an even count.
    std::vector<float> m_scratch;
    float* m_pair[3];
};
