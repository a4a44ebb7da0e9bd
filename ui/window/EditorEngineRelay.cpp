#include "ui/window/EditorEngineRelay.h"

#include <cstdio>
#include <string>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/ports/MPort.h"
#include "plugin/PerformanceMgr.h"
#include "ui/window/BrowserRequests.h"
#include "ui/window/EditorFloatingWindows.h"
#include "ui/window/EditorLoads.h"
#include "ui/window/rack/InstrumentsWnd.h"
#include "ui/window/rack/LevelMasks.h"
#include "utils/Settings.h"

namespace {

// Engine reset flags.
constexpr uint32_t kResetEverything = 0xFFFFFFFF;
constexpr uint32_t kResetControllers = 4;

} // namespace

CEditorEngineRelay::CEditorEngineRelay(IEditorRelayHost& host, const tRelayParts& parts,
                                       PFN_EDITOR_HOST_CALLBACK callback, CXSInstance* context)
    : m_host(host), m_parts(parts), m_callback(callback), m_context(context)
{
    m_showBuiltIns = static_cast<int>(ReadSettingDword(SettingId::ShowBuiltinInstruments, 1));
}

void CEditorEngineRelay::OnProgramsChanged()
{
    m_programsChangedPosted = false;
    if (m_parts.loads.IsPending())
        return;
    m_host.UpdateRack(kRackUpdateRelayout, 0);
    m_host.UpdateToolbarItems();
    m_parts.floating.RefreshLoaderWnd();
}

void CEditorEngineRelay::OnEngineNotify(int code, LPARAM argument)
{
    switch (code) {
    case kNotifyMidi:
        // A program change may put another instrument on its channel. The views catch
        // up after the notifications already queued: one relayout for a whole burst,
        // not a drawing of the rack for each channel's change.
        if ((static_cast<uint32_t>(argument) & 0xF0) == 0xC0 && !m_parts.loads.IsPending()) {
            m_host.SetModified(true);
            if (!m_programsChangedPosted)
                m_programsChangedPosted = m_host.Window().PostMessage(kMsgProgramsChanged) != FALSE;
        }
        break;
    case kNotifyIdsMarked:
    case kNotifyUnloaded:
    case kNotifyChannelInstrument:
        m_host.SetModified(true);
        // The rack shows what the channels hold now (it waits while a load runs); a load
        // of the editor's own is shown once, as it ends: a relayout draws every strip,
        // and a load of many files tells of each file.
        if (!m_parts.loads.IsPending()) {
            m_host.UpdateRack(kRackUpdateRelayout, 0);
            m_host.UpdateToolbarItems();
            m_parts.views.RefreshFxWnd(1);
            m_parts.floating.RefreshLoaderWnd();
            UpdateLevelMasks();
        }
        break;
    case kNotifyRegionEdit:
        m_host.SetModified(true);
        break;
    case kNotifyHostReady:
        m_host.UpdateRack(kRackUpdateOutputs, 0);
        m_host.RefreshStatusTexts();
        m_showBuiltIns = static_cast<int>(
            ReadSettingDword(SettingId::ShowBuiltinInstruments, static_cast<DWORD>(m_showBuiltIns)));
        m_host.ApplyRackAutoExpand(ReadSettingDword(SettingId::AutoExpandStacks, 1) != 0);
        m_parts.views.RefreshFxWnd(12);
        break;
    case kNotifyLoadEnded:
        m_parts.loads.LoadEnded();
        m_host.EndLoadingStatus();
        // The rack shows what the load left on the channels, before a performance's UI
        // state (its expanded stacks and assignments) applies.
        m_host.UpdateRack(kRackUpdateRelayout, 0);
        m_host.UpdateToolbarItems();
        if (CPerformanceMgr* manager = m_host.GetPerformanceMgr().get()) {
            manager->FinishRestoringPerformance();
            // A performance file's UI state applies once its instruments are there.
            m_parts.uiState.ApplyPerformanceUiState();
        }
        m_parts.views.RefreshFxWnd(1);
        m_parts.floating.RefreshLoaderWnd();
        UpdateLevelMasks();
        m_host.SetModified(true);
        break;
    case kNotifyBeforeUnload:
        m_host.UpdateRack(kRackUpdateBeforeUnload, static_cast<uint32_t>(argument));
        DropWhatGoes(static_cast<uint32_t>(argument));
        break;
    case kNotifyLoadStarted:
        if (CVexaUserInterface* client = m_host.GetEngineClient())
            m_host.BeginLoadingStatus(client->GetLoader());
        break;
    default:
        break;
    }
}

void CEditorEngineRelay::OnInstrumentsChanged()
{
    m_host.SetModified(true);
    m_host.UpdateRack(kRackUpdateRelayout, 0);
    m_host.UpdateToolbarItems();
    m_parts.views.RefreshFxWnd(1);
    m_parts.floating.RefreshLoaderWnd();
    UpdateLevelMasks();
}

void CEditorEngineRelay::DropWhatGoes(uint32_t key)
{
    IRelaySelection& selection = m_parts.selection;
    CLXInstrument* chosen = selection.BeforeUnload(key);
    // The edit page needs a file instrument, the effect editor an effect of the chosen
    // instrument on its channel.
    const bool editable = chosen != nullptr && chosen->GetType() == kInstrTypeNormal;
    const bool hasEffect = chosen != nullptr && chosen->CountEffects(0, selection.GetSelectedChannel()) != 0;
    IRelayViews& views = m_parts.views;
    if ((views.IsEditPageShown() && !editable) || (views.IsEffectEditorShown() && !hasEffect))
        views.ShowRack();
}

void CEditorEngineRelay::UpdateLevelMasks()
{
    IRackEngine* const engine = m_host.GetRackEngine();
    if (engine == nullptr)
        return;
    const tLevelMasks masks = ComputeLevelMasks(*engine);
    m_host.SetLevelMasks(masks.outputs, masks.buses);
}

void CEditorEngineRelay::ResetSampler()
{
    const int wasBusy = m_host.SetBusy(1);
    // A reset removes every effect: the open one's editor closes while it exists.
    m_parts.views.ForgetOpenEffect();
    if (CVexaUserInterface* client = m_host.GetEngineClient())
        client->Reset(kResetEverything);
    // The outputs may have been routed anew.
    m_host.UpdateRack(kRackUpdateOutputs, 0);
    m_parts.views.RefreshFxWnd(12);
    // Pending messages of the reset (unload notifications) are handled before the
    // performance counts as unmodified.
    m_host.RefreshStatusTexts();
    MSG msg;
    while (::PeekMessage(&msg, m_host.Window().m_hWnd, 0, 0, PM_REMOVE))
        ::DispatchMessage(&msg);
    m_host.SetModified(false);
    m_host.SetBusy(wasBusy);
}

void CEditorEngineRelay::ResetMidiControllers()
{
    const int wasBusy = m_host.SetBusy(1);
    if (CVexaUserInterface* client = m_host.GetEngineClient())
        client->Reset(kResetControllers);
    m_host.SetBusy(wasBusy);
}

void CEditorEngineRelay::SendNoteEvent(int note, int velocity, bool on)
{
    const int channel = m_parts.selection.GetSelectedChannel();
    if (m_callback == nullptr || m_context == nullptr || channel < 0)
        return;
    char bytes[3] = {static_cast<char>((on ? 0x90 : 0x80) | (channel & 15)), static_cast<char>(note & 0x7F),
                     static_cast<char>(velocity & 0x7F)};
    m_callback(m_context, kEditorSendMidi, bytes, 0, 0);
}

std::string CEditorEngineRelay::GetOutputName(int firstChannel)
{
    char name[kOutputNameLen + 1] = {};
    if (m_callback != nullptr && m_context != nullptr)
        m_callback(m_context, kEditorOutputName, name, firstChannel, 1);
    name[kOutputNameLen] = '\0';
    if (name[0] == '\0')
        std::snprintf(name, sizeof(name), "Out %d,%d", firstChannel + 1, firstChannel + 2);
    return name;
}

bool CEditorEngineRelay::IsChannelFreeForBrowser(int port, int channel)
{
    CVexaUserInterface* client = m_host.GetEngineClient();
    if (port != 0 || client == nullptr)
        return false;
    CMPort* first = client->GetPort(0);
    if (first == nullptr || !first->IsChannelFree(channel))
        return false;
    CPerformanceMgr* const manager = m_host.GetPerformanceMgr().get();
    return manager == nullptr || !manager->IsChannelMarkedForDownload(0, channel);
}

LRESULT CEditorEngineRelay::AnswerBrowser(const tBrowserRequest& request)
{
    switch (request.kind) {
    case BrowserRequest::ChannelFree:
        return IsChannelFreeForBrowser(request.port, request.channel) ? 1 : 0;
    case BrowserRequest::SelectedChannel:
        return m_parts.selection.GetSelectedChannel();
    case BrowserRequest::LoadFile:
        // The load may end the window, and this part with it: nothing is touched after.
        m_parts.loads.LoadFileOntoChannel(request.path, request.channel, request.index, request.stack,
                                          m_parts.selection.GetSelectedChannel());
        return 0;
    case BrowserRequest::Refused:
    default:
        return 0;
    }
}

LRESULT CEditorEngineRelay::OnCopyData(const COPYDATASTRUCT* data)
{
    // The record comes from any process: it is read into our own copy and checked first.
    const tBrowserRequest request = ParseBrowserRequest(data);
    return AnswerBrowser(request);
}
