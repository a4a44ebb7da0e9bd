#include "fx/convolution/engine/VPulseInterface.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "fx/convolution/engine/SignalDispatch.h"
#include "fx/convolution/engine/VpEngDsp.h"
#include "fx/convolution/files/PresetRecord.h"
#include "fx/convolution/model/VPulsePresetRecord.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "fx/convolution/model/VpModelEngineBinding.h"
#include "utils/MessageBox.h"

namespace {

constexpr UINT kWarningStyle = MB_ICONWARNING | MB_TOPMOST | MB_TASKMODAL;
constexpr const char* kStartupCaption = "VexaPulse Startup Error";
constexpr const char* kMissingExtensionCaption = "VexaPulse Cannot Load Encoded Instrument Impulses";
constexpr const char* kMissingExtensionText =
    "The currently loading instrument from\t:    %s\r\nrequires an extension file\t\t:    %s\r\nwhich "
    "cannot be found.\r\n\r\nVexaPulse will not load.\r\n\r\nHelpful Hints:\r\n* Ensure all extension files "
    "are in the same directory as the .VXA file\r\n   (%s).\r\n* The extension file can usually be found on the "
    "original .VXA content media.\r\n* You can use the effect 'ByPass' to hear the raw instrument.";
constexpr uint32_t kFallbackExtension = 99;
// The set-up of an object made for an outside host: a channel-aware effect on a stereo
// input bus at the usual rate, its channels as far apart as the engine's buses'.
constexpr tVpEffectSetup kOwnSetup = {9, 44100, 2080, 2, 0};
// The editor's fixed size.
constexpr uint32_t kEditorWidth = 850;
constexpr uint32_t kEditorHeight = 400;

// Set once at start by a binary that carries the editor, read on the UI thread.
PFN_VP_MAKE_EDITOR g_makeEditor = nullptr;

bool FileExists(const std::string& path)
{
    return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Copies text into the caller's buffer of `size` bytes, always terminated within it.
void CopyText(void* buffer, const char* text, int size)
{
    if (buffer == nullptr || size <= 0)
        return;
    auto* out = static_cast<char*>(buffer);
    const size_t n = std::strlen(text);
    const size_t keep = n < size_t(size) ? n : size_t(size) - 1;
    std::memcpy(out, text, keep);
    out[keep] = '\0';
}

void Write32(void* buffer, int32_t value)
{
    std::memcpy(buffer, &value, sizeof value);
}

// The render asks for the model's poll every tenth block; the timer that answers looks
// somewhat more often than the ten blocks last at usual rates.
constexpr int32_t kIdleBlocks = 10;
constexpr UINT kIdleTimerMs = 20;
constexpr UINT_PTR kIdleTimerId = 1;
constexpr const char* kIdleWindowClass = "VexaPulseIdleWindow";

// Counts a processed block (audio thread): only a flag is raised.
void CountIdleBlock(tVpEngState& state)
{
    if (++state.idleCounter >= kIdleBlocks) {
        state.idleCounter = 0;
        state.idleDue.store(1, std::memory_order_release);
    }
}

// Whether a saved state of the current format names neither a bank nor an impulse set.
bool NamesNoSet(const uint8_t* record, uint32_t length)
{
    if (length < kPresetRecordSize || PresetWord(record, kPresetFormatOffset) != kPresetFormatCurrent)
        return false;
    uint16_t bank = 0;
    uint16_t impulses = 0;
    std::memcpy(&bank, record + offsetof(VPulsePresetRecord, bankPath), sizeof bank);
    std::memcpy(&impulses, record + offsetof(VPulsePresetRecord, impulsePath), sizeof impulses);
    return bank == 0 && impulses == 0;
}

HINSTANCE ThisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&CountIdleBlock), &module);
    return module;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

void SetVPulseEditorMaker(PFN_VP_MAKE_EDITOR make)
{
    g_makeEditor = make;
}

void CQFXHostFXProxy::CallHost()
{
    if (m_owner != nullptr)
        m_owner->CallHost(m_host, 0, 0, 0);
}

CVPulseInterface::CVPulseInterface(void* hostContext, QFXHostCallback callback, tVpEngState* state)
    : m_host(hostContext), m_callback(callback),
      m_proxy(std::make_unique<CQFXHostFXProxy>(hostContext, this)), m_state(state)
{
    if (state != nullptr && state->setupValid)
        m_setup = state->setup;
}

CVPulseInterface::~CVPulseInterface()
{
    // The editor holds the proxy.
    CloseEditor();
    m_editor.reset();
    m_proxy.reset();
    CloseEngine();
    if (m_ownState != nullptr)
        DspFree(m_ownState);
}

void CVPulseInterface::CloseEngine()
{
    StopIdleTimer();
    if (m_state != nullptr && m_engine != nullptr) {
        // Out of the render first; the engine then frees its buffers after the fence.
        m_state->ready.store(0, std::memory_order_release);
        if (m_fenceWait != nullptr)
            m_fenceWait(m_fenceContext);
    }
    CloseEditor();
    m_editor.reset();
    m_model.reset();
    m_binding.reset();
    m_engine.reset();
}

HWND CVPulseInterface::OpenEditor(HWND parent)
{
    if (m_editorWindow != nullptr && ::IsWindow(m_editorWindow))
        return m_editorWindow;
    // A window its host destroyed with itself is closed here first.
    if (m_editorWindow != nullptr) {
        m_editor->Close();
        m_editorWindow = nullptr;
    }
    if (m_editor == nullptr && m_model != nullptr && g_makeEditor != nullptr)
        m_editor.reset(g_makeEditor(m_model.get(), m_proxy.get()));
    if (m_editor != nullptr)
        m_editorWindow = m_editor->Open(parent);
    // A binary without the editor, or an effect not open: the host is told.
    if (m_editorWindow == nullptr)
        ShowMessageBox("Unable to open/show the Effect", kStartupCaption, kWarningStyle);
    return m_editorWindow;
}

void CVPulseInterface::CloseEditor()
{
    if (m_editor == nullptr || m_editorWindow == nullptr)
        return;
    if (::IsWindow(m_editorWindow))
        ::ShowWindow(m_editorWindow, SW_HIDE);
    m_editor->Close();
    m_editorWindow = nullptr;
}

void CVPulseInterface::EditorIdle()
{
    if (m_editor != nullptr && m_editorWindow != nullptr && ::IsWindow(m_editorWindow))
        m_editor->Idle();
}

int32_t CVPulseInterface::ShowEditor(int32_t show)
{
    return 1;
}

int32_t CVPulseInterface::GetDescriptor(FXDescriptor* d)
{
    if (d == nullptr)
        return 0;
    std::snprintf(d->companion, sizeof d->companion, "%s", kVPulseCompanionFile);
    d->version = kVPulseVersionFlags;
    d->kind = kVPulseKind;
    d->engineStateSize = kVPulseEngineStateSize;
    d->stateSize = kVPulseSavedStateSize;
    std::snprintf(d->name, sizeof d->name, "%s", kVPulseName);
    d->word568 = 0;
    d->typeId = kVPulseUniqueId;
    d->maxChannels = 2;
    d->inputs = 2;
    d->outputs = 2;
    // Only a binary that carries the editor has one.
    d->hasEditor = g_makeEditor != nullptr ? 1 : 0;
    d->editorWidth = kEditorWidth;
    d->editorHeight = kEditorHeight;
    d->word600 = 1;
    return 1;
}

void CVPulseInterface::AttachInstrument(void* instrument, void* effectEntry)
{
    m_instrument = instrument;
    if (m_state == nullptr && m_host != nullptr && m_ownState == nullptr) {
        // Made through the export: no slot hands this object a state block.
        m_ownState = DspMalloc(int(sizeof(tVpEngState)));
        if (m_ownState != nullptr) {
            std::memset(m_ownState, 0, sizeof(tVpEngState));
            m_state = static_cast<tVpEngState*>(m_ownState);
            VPulseTableInit(nullptr, m_state, &kOwnSetup);
            m_setup = kOwnSetup;
        }
    }
    if (m_state == nullptr)
        return;
    OpenEffect(static_cast<const InstrEffectEntry*>(effectEntry),
               instrument != nullptr && !m_instrumentPath.empty() ? m_instrumentPath.c_str() : nullptr,
               m_setup);
}

std::string CVPulseInterface::ExtensionFileName(const std::string& instrumentPath, uint32_t number)
{
    const size_t slash = instrumentPath.find_last_of("\\/");
    const size_t dot = instrumentPath.find_last_of('.');
    // A path without an extension gets one.
    const size_t cut =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : instrumentPath.size();
    char extension[16];
    std::snprintf(extension, sizeof extension, ".vx%02u", number % 100);
    std::string name = instrumentPath.substr(0, cut) + extension;
    return name.size() < MAX_PATH ? name : std::string();
}

int32_t CVPulseInterface::OpenEffect(const InstrEffectEntry* entry, const char* instrumentPath,
                                     const tVpEffectSetup& setup)
{
    if (m_open)
        return kVpInvalidParameter;
    if (m_state == nullptr)
        return kVPulseNotReady;
    const std::string path = instrumentPath ? instrumentPath : "";
    if (entry != nullptr) {
        std::string extension = ExtensionFileName(path, entry->value180);
        if (!FileExists(extension) && entry->value180 != kFallbackExtension)
            extension = ExtensionFileName(path, kFallbackExtension);
        if (!FileExists(extension)) {
            char text[2048];
            std::snprintf(text, sizeof text, kMissingExtensionText, NameOf(path).c_str(),
                          NameOf(ExtensionFileName(path, entry->value180)).c_str(), FolderOf(path).c_str());
            ShowMessageBox(text, kMissingExtensionCaption, kWarningStyle);
            return 2;
        }
    }
    // A failed open before may have left its engine: it goes (after the render) first.
    CloseEngine();
    m_engine.reset(new (std::nothrow) CVpEngDataIO());
    if (m_engine == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (m_engine->Init(setup, m_state) != 0) {
        m_engine.reset();
        ShowMessageBox("Unable to open/init the Effect", kStartupCaption, kWarningStyle);
        return kDspFailed;
    }
    m_engine->SetRenderFence(m_fenceWait, m_fenceContext);
    m_engine->SetHostServices(m_services);
    m_binding.reset(new (std::nothrow) CVpModelEngineBinding(*m_engine));
    if (m_binding != nullptr)
        m_model.reset(new (std::nothrow) CVPulseUIData(m_binding.get()));
    if (m_model == nullptr) {
        // Without its model the effect could be neither saved nor set: it does not open.
        CloseEngine();
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (entry != nullptr && m_services.setName != nullptr) {
        // The entry's name field need not be terminated.
        char name[sizeof entry->name + 1] = {};
        std::memcpy(name, entry->name, sizeof entry->name);
        m_services.setName(m_services.host, name);
    }
    int32_t result = m_engine->BindInstrument(entry, instrumentPath);
    // The model binds the engine's file layer and loads the first bank: the
    // instrument's own set, or on a strip the user's default bank.
    if (result == 0)
        result = m_model->AttachFileManager(entry, instrumentPath);
    // The model starts from what the engine holds now, with or without a set; its polls
    // start only then (the boxes of the open above run message loops).
    m_model->Reset(1);
    StartIdleTimer();
    if (entry == nullptr) {
        // A strip effect has no set of its own: it is open with the user's default bank,
        // or without content with its audio passing as it is until a set is loaded
        // through the model. A missing-content answer was told to the user already.
        m_open = true;
        if (result != 0 && result != 1168)
            ShowMessageBox("Unable to open/init the Effect", kStartupCaption, kWarningStyle);
        return result;
    }
    if (result == 0) {
        m_open = true;
        // The other microphones play; those whose impulse did not load stay silent.
        if (const uint32_t failed = m_engine->FailedMics()) {
            char text[160];
            int n = std::snprintf(text, sizeof text,
                                  "These microphones could not load their impulse and stay silent:");
            for (int m = 0; m < kVpMaxMics && n > 0 && size_t(n) < sizeof text; ++m)
                if ((failed >> m) & 1u)
                    n += std::snprintf(text + n, sizeof text - size_t(n), " %d", m + 1);
            ShowMessageBox(text, "VexaPulse", kWarningStyle);
        }
        return 0;
    }
    if (result != 1168)
        ShowMessageBox("Unable to open/init the Effect", kStartupCaption, kWarningStyle);
    return result;
}

void CVPulseInterface::SetRenderFence(void (*wait)(void* context), void* context)
{
    m_fenceWait = wait;
    m_fenceContext = context;
    if (m_engine != nullptr)
        m_engine->SetRenderFence(wait, context);
}

void CVPulseInterface::SetHostServices(const tVpHostServices& services)
{
    m_services = services;
    if (m_engine != nullptr)
        m_engine->SetHostServices(services);
}

int32_t CVPulseInterface::Dispatch(int32_t opcode, int32_t index, int32_t value, void* buffer, float option)
{
    const int size = option > 0.0f && option < 65536.0f ? int(option) : 0;
    switch (opcode) {
    case kQfxOpProgramNameIndexed:
        CopyText(buffer, "Generic", 8);
        return 0;
    case kQfxOpGetProgram:
        return m_model != nullptr ? m_model->GetCurrentPreset() : 0;
    case kQfxOpParamName:
        CopyText(buffer, "Generic Param1", 15);
        return 0;
    case kQfxOpParamLabel:
    case kQfxOpParamDisplay:
        CopyText(buffer, "dbs", 4);
        return 0;
    case kQfxOpCanBeAutomated:
        return 1;
    // Banks and presets are the parameter model's; an effect that never opened has none.
    case kQfxOpBankCount:
    case kQfxOpCurrentBank:
    case kQfxOpPresetCount: {
        if (buffer == nullptr)
            return 13;
        int32_t answer = opcode == kQfxOpCurrentBank ? -1 : 0;
        if (m_model != nullptr)
            answer = opcode == kQfxOpBankCount     ? m_model->RefreshBankList(1, 0)
                     : opcode == kQfxOpCurrentBank ? m_model->GetCurrentBank()
                                                   : m_model->GetPresetCount();
        Write32(buffer, answer);
        return 0;
    }
    case kQfxOpBankName:
    case kQfxOpPresetName:
        // A preset is named by its bank's text.
        if (buffer == nullptr)
            return 13;
        CopyText(buffer, m_model != nullptr ? m_model->GetBankText(index, 1).c_str() : "", size);
        return 0;
    case kQfxOpSelectBank:
        return m_model != nullptr ? m_model->SelectBank(index, kFxMark, -1) : ERROR_NOT_FOUND;
    case kQfxOpSelectBankPreset: {
        if (m_model == nullptr)
            return ERROR_NOT_FOUND;
        const int result = m_model->SelectBank(index, kFxMark, -1);
        if (result != 0)
            return result;
        // Loading a preset of a bank file is not offered yet: only the preset the bank
        // opened with is there to choose.
        return value < 0 || value == m_model->GetCurrentPreset() ? 0 : ERROR_NOT_SUPPORTED;
    }
    default:
        return 0;
    }
}

uint8_t* CVPulseInterface::SaveState(uint8_t* destination, uint32_t length)
{
    if (destination == nullptr)
        return nullptr;
    // The model writes its record only into a buffer of exactly the record's size; an
    // effect that never opened leaves the host's bytes as they are.
    if (m_model != nullptr) {
        // The model learns what the engine changed at its next poll; a state asked for
        // before then (right after a bank was loaded) must carry what plays now.
        m_model->Idle(0);
        m_model->GetStateBlock(destination, length, false);
    }
    return destination + length;
}

const uint8_t* CVPulseInterface::RestoreState(const uint8_t* source, uint32_t length)
{
    if (source == nullptr)
        return nullptr;
    if (m_host == nullptr || m_model == nullptr)
        return source + length;
    // The state of an effect that never had a set names none: there is nothing to bring
    // back, and the effect stays as it is without asking the user for a bank.
    if (NamesNoSet(source, length))
        return source + length;
    // The model checks the record whole first; one it refuses is reported to the user
    // and leaves the effect as it was. It answers how many bytes the record took.
    uint32_t consumed = length;
    m_model->RestoreStateBlock(source, &consumed, false);
    return source + consumed;
}

uint32_t CVPulseInterface::CallHost(void* hostContext, uint32_t code, uint32_t a, uint32_t b)
{
    return m_callback != nullptr ? m_callback(hostContext, code, a, b) : 0;
}

int32_t CVPulseInterface::Process(float* input, float* output, int32_t count)
{
    if (m_engine == nullptr || m_host == nullptr || !m_open)
        return kVPulseNotReady;
    m_engine->ProcessBlock(m_state, input, nullptr, count);
    CountIdleBlock(*m_state);
    return 0;
}

bool CVPulseInterface::RunRequestedIdle()
{
    if (m_model == nullptr || m_state == nullptr ||
        m_state->idleDue.exchange(0, std::memory_order_acq_rel) == 0)
        return false;
    m_model->Idle(0);
    return true;
}

void CVPulseInterface::StartIdleTimer()
{
    if (m_idleWindow != nullptr || m_state == nullptr)
        return;
    const HINSTANCE module = ThisModule();
    WNDCLASSEXA type = {};
    type.cbSize = sizeof type;
    if (!GetClassInfoExA(module, kIdleWindowClass, &type)) {
        type = {};
        type.cbSize = sizeof type;
        type.lpfnWndProc = &CVPulseInterface::IdleWindowProc;
        type.hInstance = module;
        type.lpszClassName = kIdleWindowClass;
        RegisterClassExA(&type);
    }
    m_idleWindow =
        CreateWindowExA(0, kIdleWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
    if (m_idleWindow == nullptr)
        return;
    SetWindowLongPtrA(m_idleWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetTimer(m_idleWindow, kIdleTimerId, kIdleTimerMs, nullptr);
}

void CVPulseInterface::StopIdleTimer()
{
    if (m_idleWindow == nullptr)
        return;
    // The window forgets the effect first: a timer message still queued finds nothing.
    SetWindowLongPtrA(m_idleWindow, GWLP_USERDATA, 0);
    if (GetWindowThreadProcessId(m_idleWindow, nullptr) == GetCurrentThreadId()) {
        KillTimer(m_idleWindow, kIdleTimerId);
        DestroyWindow(m_idleWindow);
    } else {
        // Released on another thread: the thread that owns the window closes it.
        PostMessageA(m_idleWindow, WM_CLOSE, 0, 0);
    }
    m_idleWindow = nullptr;
}

LRESULT CALLBACK CVPulseInterface::IdleWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER && wParam == kIdleTimerId) {
        auto* effect = reinterpret_cast<CVPulseInterface*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (effect != nullptr)
            effect->RunRequestedIdle();
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void* QFXGetInterface(void* hostContext, QFXHostCallback callback)
{
    return new (std::nothrow) CVPulseInterface(hostContext, callback);
}

void QFXReleaseInterface(void* object)
{
    auto* effect = static_cast<CVPulseInterface*>(object);
    if (effect == nullptr)
        return;
    effect->CloseEditor();
    delete effect;
}

CVPulseInterface* CreateVPulseInterface(void* hostContext, QFXHostCallback callback, tVpEngState* state)
{
    return new (std::nothrow) CVPulseInterface(hostContext, callback, state);
}

void VPulseTableInit(void* unused, void* state, const void* setup)
{
    if (state == nullptr || setup == nullptr)
        return;
    auto* s = static_cast<tVpEngState*>(state);
    std::memcpy(&s->setup, setup, sizeof s->setup);
    s->setupValid = 1;
}

void VPulseTableSpare() {}

void VPulseTableProcess(void* unused, void* state, float* in, float* out, uint32_t count)
{
    auto* s = static_cast<tVpEngState*>(state);
    if (s == nullptr || s->ready.load(std::memory_order_acquire) == 0)
        return;
    CVpEngDsp(*s).ProcessBlock(in, int(count));
    CountIdleBlock(*s);
}
