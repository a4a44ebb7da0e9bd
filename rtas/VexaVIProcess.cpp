#include "rtas/VexaVIProcess.h"

#include <cstdio>
#include <cstring>

#include "rtas/VstPlugin.h"
#include "rtas/VstView.h"

CVexaVIProcess::CVexaVIProcess(bool multiOutput)
    : m_plugin(nullptr), m_multiOutput(multiOutput), m_chunkSize(0), m_activity(0.0f), m_lastTick(0),
      m_editorWindow(nullptr), m_view(nullptr)
{
    DefineChunk(kSamplerStateChunk, kSamplerStateName);
}

CVexaVIProcess::~CVexaVIProcess()
{
    // The view may still point at the wrapper; it goes with the process, but not first.
    if (m_view)
        m_view->SetPlugin(nullptr);
    delete m_plugin;
    m_plugin = nullptr;
}

void CVexaVIProcess::CreateControlsAndStems()
{
    AddControl(new COnOffControl("Master Bypass\nBypass", 0, 1));
    DefineMasterBypassControlIndex(kBypassControl);
    AddControl(new CLinearGainControl("Mono Gain\nGain\nGan", 0.0, 1.0, 0.1, 1.0, 1));
    if (!m_multiOutput)
        return;
    // Stereo stems over the channels after the main outputs, none past the last channel.
    for (int32_t c = GetMainOutputChannels() + 1; c + 1 <= kMultiOutputChannels; c += 2) {
        char name[32];
        snprintf(name, sizeof(name), "VXI %d,%d", int(c), int(c + 1));
        AddAuxOutputStem(1, c, name, 1);
    }
}

CVstPlugin* CVexaVIProcess::EnsurePlugin()
{
    if (m_plugin == nullptr) {
        m_plugin = new CVstPlugin(this);
        // A bypass set before the wrapper existed holds for it too.
        double bypass = 0.0;
        if (GetControlValue(kBypassControl, &bypass) == kPlugInNoErr && bypass >= 0.5)
            m_plugin->SetOption(kVstOptionBypass, 1);
    }
    return m_plugin;
}

// ---- Views ----------------------------------------------------------------------------

void CVexaVIProcess::GetViewRect(tPlugInRect* rect)
{
    EnsurePlugin();
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    m_plugin->GetEditorRect(&top, &left, &bottom, &right);
    *rect = tPlugInRect{top, left, bottom, right};
}

CPlugInView* CVexaVIProcess::CreateView()
{
    tPlugInRect rect;
    GetViewRect(&rect);
    CNoResourceView* view = new CNoResourceView(rect);
    view->AddStaticText(kNoUIViewText);
    m_view = dynamic_cast<CVstView*>(view->GetCustomView());
    if (m_view)
        m_view->SetPlugin(m_plugin);
    return view;
}

void CVexaVIProcess::SetViewPort(const tPlatformWindow* window)
{
    CEffectProcessMIDI::SetViewPort(window);
    CPlugInView* view = GetView();
    if (window == nullptr) {
        if (m_plugin)
            m_plugin->CloseEditor();
        SetEditorWindow(nullptr);
        if (view)
            view->SetVisible(false);
        return;
    }
    SetEditorWindow(DigiExtNativeWindow(window));
    EnsurePlugin()->OpenEditor(m_editorWindow);
    if (view)
        view->SetVisible(true);
    m_plugin->Invalidate(0, 0, kVstEditorWidth, kVstEditorHeight);
}

void CVexaVIProcess::DoIdle()
{
    CEffectProcessMIDI::DoIdle();
    if (CheckTick()) {
        RefreshViews();
        if (m_plugin)
            m_plugin->EditorIdle();
    }
}

bool CVexaVIProcess::CheckTick()
{
    const uint32_t tick = DigiExtTickValue();
    if (tick == m_lastTick)
        return false;
    m_lastTick = tick;
    return true;
}

int32_t CVexaVIProcess::HandleViewEvent(int32_t type, int32_t x, int32_t y)
{
    if (type == 2) {
        if (m_plugin)
            m_plugin->MouseNotify(x, y);
        return 0;
    }
    return CEffectProcessMIDI::HandleViewEvent(type, x, y);
}

int32_t CVexaVIProcess::QueryView(int32_t what)
{
    return m_plugin ? m_plugin->QueryView() : 0;
}

int32_t CVexaVIProcess::SetOption(int32_t option, int32_t value)
{
    return m_plugin ? m_plugin->SetOption(option, value) : 0;
}

// ---- Keys ------------------------------------------------------------------------------

int32_t CVexaVIProcess::HandleKeystroke(const tPlugInKeyEvent* event)
{
    if (event == nullptr || (event->fWhat != kKeyDownEvent && event->fWhat != kAutoKeyEvent) ||
        (event->fModifiers & kControlKeyModifier) == 0 ||
        (event->fCharCode != kKeyGainDown && event->fCharCode != kKeyGainUp))
        return 0;
    double gain = 0.0;
    GetControlValue(kGainControl, &gain);
    if (event->fCharCode == kKeyGainDown)
        gain = gain - kGainKeyStep < 0.0 ? 0.0 : gain - kGainKeyStep;
    else
        gain = gain + kGainKeyStep > 1.0 ? 1.0 : gain + kGainKeyStep;
    SetControlValue(kGainControl, gain);
    return 1;
}

// ---- The 'Samp' chunk --------------------------------------------------------------------

ComponentResult CVexaVIProcess::GetChunkSize(OSType id, int32_t* size)
{
    if (id != kSamplerStateChunk)
        return CEffectProcessMIDI::GetChunkSize(id, size);
    const int32_t n = m_plugin ? m_plugin->GetChunkSize() : 0;
    if (n > INT32_MAX - kSampSizeExtra)
        return kPlugInErrBadChunk;
    m_chunkSize = n;
    *size = n + kSampSizeExtra;
    return kPlugInNoErr;
}

ComponentResult CVexaVIProcess::GetChunk(OSType id, tPlugInChunkHeader* record, int32_t capacity)
{
    if (id != kSamplerStateChunk)
        return CEffectProcessMIDI::GetChunk(id, record, capacity);
    if (capacity - kSampSizeExtra < m_chunkSize)
        return kPlugInErrChunkTooSmall;
    record->fSize = m_chunkSize + kSampSizeExtra;
    if (m_plugin == nullptr)
        return kPlugInNoErr;
    int32_t length = m_chunkSize;
    if (!m_plugin->GetChunk(reinterpret_cast<uint8_t*>(record) + kSampDataOffset, &length))
        return -1;
    // The size field tells what was copied: a chunk that came out smaller than it was
    // measured is restored without the bytes it did not fill.
    record->fSize = length + kSampSizeExtra;
    return kPlugInNoErr;
}

ComponentResult CVexaVIProcess::SetChunk(OSType id, const tPlugInChunkHeader* record, int32_t length)
{
    if (id != kSamplerStateChunk)
        return CEffectProcessMIDI::SetChunk(id, record, length);
    // The size field comes from the host's stored bytes: it must cover the header and
    // lie within the record the host handed over.
    const int32_t size = record->fSize;
    if (size < kSampSizeExtra || size > length)
        return kPlugInErrBadChunk;
    // A host restores its session before it asks for any view: the instrument is made for
    // the state, which it keeps, plays and saves again. Without an instrument to take it
    // the restore fails rather than report a state kept that is not.
    if (!EnsurePlugin()->SetChunk(reinterpret_cast<const uint8_t*>(record) + kSampDataOffset,
                                  size - kSampSizeExtra))
        return kPlugInErrNotInitialized;
    return kPlugInNoErr;
}

// ---- IVstProcess ----------------------------------------------------------------------

ComponentResult CVexaVIProcess::SetControlValueByIndex(int32_t index, double value)
{
    return SetControlValue(index, value);
}

ComponentResult CVexaVIProcess::GetControlValueByIndex(int32_t index, double* value) const
{
    return GetControlValue(index, value);
}

ComponentResult CVexaVIProcess::GetControlDefaultByIndex(int32_t index, double* value) const
{
    const CPlugInControl* control = GetControl(index);
    if (control == nullptr || value == nullptr)
        return kPlugInErrBadParam;
    *value = control->GetDefault();
    return kPlugInNoErr;
}

bool CVexaVIProcess::GetControlNameByIndex(int32_t index, char* name, int32_t size) const
{
    const CPlugInControl* control = GetControl(index);
    if (control == nullptr || name == nullptr || size <= 0)
        return false;
    snprintf(name, size_t(size), "%s", control->GetName().c_str());
    return true;
}

bool CVexaVIProcess::IsControlAutomatable(int32_t index) const
{
    const CPlugInControl* control = GetControl(index);
    return control != nullptr && control->IsAutomatable();
}
