// The convolution effect as an effect of the engine's effect host: its interface object,
// the proxy its editor reaches the host through, the calls that make and release an
// object, and the effect-table callbacks through which the engine sets an inserted
// instance up and runs it inside the render.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/effects/QfxFrame.h"
#include "engine/services/fxhost/QfxInterface.h"
#include "fx/convolution/ConvolutionExports.h"
#include "instfile/InstrFormat.h"
#include "fx/convolution/engine/VpEngDataIO.h"
#include "fx/convolution/engine/VpHostServices.h"

// The descriptor's values.
constexpr uint32_t kVPulseUniqueId = kQfxConvolutionTypeId;
constexpr uint32_t kVPulseKind = 12;
constexpr uint32_t kVPulseEngineStateSize = 492496;
constexpr uint32_t kVPulseSavedStateSize = 11232;
constexpr uint32_t kVPulseVersionFlags = 0x30000000;
constexpr const char* kVPulseName = "VexaPulse VIP";
constexpr const char* kVPulseCompanionFile = "UserModeVP-noKFilter";
constexpr int32_t kVPulseNotReady = 21;

// The base of the proxies through which effect editors call their host.
class CHostFXProxy
{
public:
    virtual ~CHostFXProxy() = default;
    virtual void CallHost() {}
};

class CVPulseInterface;
class CVPulseUIData;
class CVpModelEngineBinding;

class CQFXHostFXProxy : public CHostFXProxy
{
public:
    CQFXHostFXProxy(void* hostContext, CVPulseInterface* owner) : m_host(hostContext), m_owner(owner) {}
    void CallHost() override;

private:
    void* m_host;
    CVPulseInterface* m_owner;
};

// The effect's editor window as the interface drives it. The editor library makes it;
// a binary that carries the editor registers the maker once at start.
class IVpEditor
{
public:
    virtual ~IVpEditor() = default;
    // Makes the window inside `parent` (null: a window of its own); its handle, or null.
    virtual HWND Open(HWND parent) = 0;
    virtual void Close() = 0;
    virtual void Idle() = 0;
};
using PFN_VP_MAKE_EDITOR = IVpEditor* (*)(CVPulseUIData* model, CQFXHostFXProxy* proxy);
// The maker of editor windows; without one (the start) the effect has no editor.
void SetVPulseEditorMaker(PFN_VP_MAKE_EDITOR make);

class CVPulseInterface final : public CQFXInterface
{
public:
    // `state` is the engine state block of the slot the effect was inserted into (null
    // for the object that only describes the effect).
    CVPulseInterface(void* hostContext, QFXHostCallback callback, tVpEngState* state = nullptr);
    ~CVPulseInterface();
    CVPulseInterface(const CVPulseInterface&) = delete;
    CVPulseInterface& operator=(const CVPulseInterface&) = delete;

    // The editor opens once the effect is open; the same window while it is open.
    HWND OpenEditor(HWND parent) override;
    // Hides and destroys the window; the editor object stays for the next open.
    void CloseEditor() override;
    int32_t ShowEditor(int32_t show) override;
    void EditorIdle() override;
    HWND EditorWindow() const { return m_editorWindow; }
    int32_t GetDescriptor(FXDescriptor* descriptor) override;
    // Opens the effect for the instrument whose file the host named with
    // SetInstrumentPath (none on a mixer strip). An object an outside host made through
    // the export (no slot of the engine behind it) opens on a state block of its own,
    // for a stereo bus laid out as the engine's.
    void AttachInstrument(void* instrument, void* effectEntry) override;
    void Reserved() override {}
    uint32_t GetInfoValue() override { return 0; }
    int32_t GetParameterCount() override { return 0; }
    float GetParameter(int32_t index) override { return 0.0f; }
    void SetParameter(int32_t index, float value) override {}
    int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* buffer, float option) override;
    uint8_t* SaveState(uint8_t* destination, uint32_t length) override;
    const uint8_t* RestoreState(const uint8_t* source, uint32_t length) override;
    uint32_t CallHost(void* hostContext, uint32_t code, uint32_t a, uint32_t b) override;
    // One engine block in place on the bus channels from `input`: 21 before the effect
    // is open; the engine's result otherwise. Like the render's process call it asks
    // for the model's poll every tenth block.
    virtual int32_t Process(float* input, float* output, int32_t count);
    // The model's poll of the engine, when the render asked for it since the last
    // call; whether it ran. The effect's own timer calls it on the thread that opened
    // the effect, which is the UI thread.
    bool RunRequestedIdle();

    // The instrument's file, asked of the host before AttachInstrument.
    void SetInstrumentPath(const char* path) { m_instrumentPath = path ? path : ""; }
    // How the engine waits out the render before it frees what the render may read.
    void SetRenderFence(void (*wait)(void* context), void* context);
    // How the effect reaches its host effect (bypass, MIDI port and channel, name).
    void SetHostServices(const tVpHostServices& services);
    // Opens the effect: the extension file of the instrument's impulse sets, the engine
    // on the state block with the slot's setup, its parameter model, and the first
    // bank: the instrument's own set, or on a strip (no entry) the user's default bank
    // (without content the audio passes as it is until a set is loaded through the
    // model). 0; 87 when open already; 2 when the extension file is missing (with a
    // message); 21 without a state block; 1168 when no content is installed.
    int32_t OpenEffect(const InstrEffectEntry* entry, const char* instrumentPath,
                       const tVpEffectSetup& setup);
    bool IsOpen() const { return m_open; }
    CVpEngDataIO* Engine() const { return m_engine.get(); }
    // The parameter model; null until the effect has made its engine.
    CVPulseUIData* Model() const { return m_model.get(); }
    void* Instrument() const { return m_instrument; }
    // The extension file of an instrument for extension number `number`: the path with
    // ".vxNN" in place of its extension; "" when it would not fit a path.
    static std::string ExtensionFileName(const std::string& instrumentPath, uint32_t number);

private:
    // Takes the engine out of the render and frees the model, its binding and the
    // engine, in this order.
    void CloseEngine();
    // The timer that runs the requested polls, on a message-only window of the thread
    // that opened the effect.
    void StartIdleTimer();
    void StopIdleTimer();
    static LRESULT CALLBACK IdleWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    void* m_host;
    QFXHostCallback m_callback;
    void* m_instrument = nullptr;
    std::unique_ptr<CQFXHostFXProxy> m_proxy;
    tVpEffectSetup m_setup = {};
    tVpEngState* m_state; // the engine context: the slot's state block
    std::unique_ptr<CVpEngDataIO> m_engine;
    // The model reaches the engine through the binding; both go before the engine.
    std::unique_ptr<CVpModelEngineBinding> m_binding;
    std::unique_ptr<CVPulseUIData> m_model;
    // The editor shows the model: it goes before the model.
    std::unique_ptr<IVpEditor> m_editor;
    HWND m_editorWindow = nullptr;
    HWND m_idleWindow = nullptr;
    std::string m_instrumentPath;
    void (*m_fenceWait)(void*) = nullptr;
    void* m_fenceContext = nullptr;
    // The state block an object made for an outside host owns (null in a slot).
    void* m_ownState = nullptr;
    tVpHostServices m_services = {};
    bool m_open = false;
};

// Makes an interface object for a host; null without memory.
VXI_CONVOLUTION_API void* QFXGetInterface(void* hostContext, QFXHostCallback callback);
// Closes the object's editor and frees it.
VXI_CONVOLUTION_API void QFXReleaseInterface(void* object);
// An interface object for the instance inserted with `state`.
CVPulseInterface* CreateVPulseInterface(void* hostContext, QFXHostCallback callback, tVpEngState* state);

// Effect-table callbacks. Init keeps the slot's setup (five words) in the instance's
// state block; Process runs the engine's block processing on the state block in place
// (the bus channels from `in`); an instance whose effect is not open leaves the audio
// as it is.
void VPulseTableInit(void* unused, void* state, const void* setup);
void VPulseTableSpare();
void VPulseTableProcess(void* unused, void* state, float* in, float* out, uint32_t count);
