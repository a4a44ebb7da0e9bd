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
#include "ui/window/EditorSelection.h"
#include "ui/window/EditorStateKeeper.h"
#include "ui/window/EditorViews.h"
#include "ui/window/PluginEditorWnd.h"
#include "ui/window/RackAdapters.h"
#include "ui/window/effects/FxWnd.h"
#include "ui/window/rack/InstrumentsWnd.h"
#include "ui/window/rack/LevelMasks.h"
#include "ui/window/rack/PluginToolbar.h"
#include "utils/Settings.h"

namespace {

// Engine reset flags.
constexpr uint32_t kResetEverything = 0xFFFFFFFF;
constexpr uint32_t kResetControllers = 4;

} // namespace

CEditorEngineRelay::CEditorEngineRelay(CPluginEditorWnd& editor, PFN_EDITOR_HOST_CALLBACK callback)
    : m_editor(editor), m_callback(callback)
{
    m_showBuiltIns = static_cast<int>(ReadSettingDword(SettingId::ShowBuiltinInstruments, 1));
}

void CEditorEngineRelay::OnProgramsChanged()
{
    m_programsChangedPosted = false;
    if (m_editor.Loads().IsPending())
        return;
    if (CInstrumentsWnd* rack = m_editor.GetRack())
        rack->Update(kRackUpdateRelayout, 0);
    UpdateToolbar();
    m_editor.Floating().RefreshLoaderWnd();
}

void CEditorEngineRelay::OnEngineNotify(int code, LPARAM argument)
{
    CInstrumentsWnd* const rack = m_editor.GetRack();
    switch (code) {
    case kNotifyMidi:
        // A program change may put another instrument on its channel. The views catch
        // up after the notifications already queued: one relayout for a whole burst,
        // not a drawing of the rack for each channel's change.
        if ((static_cast<uint32_t>(argument) & 0xF0) == 0xC0 && !m_editor.Loads().IsPending()) {
            m_editor.SetModified(true);
            if (!m_programsChangedPosted)
                m_programsChangedPosted = m_editor.PostMessage(kMsgProgramsChanged) != FALSE;
        }
        break;
    case kNotifyIdsMarked:
    case kNotifyUnloaded:
    case kNotifyChannelInstrument:
        m_editor.SetModified(true);
        // The rack shows what the channels hold now (it waits while a load runs); a load
        // of the editor's own is shown once, as it ends: a relayout draws every strip,
        // and a load of many files tells of each file.
        if (rack != nullptr && !m_editor.Loads().IsPending())
            rack->Update(kRackUpdateRelayout, 0);
        if (!m_editor.Loads().IsPending()) {
            UpdateToolbar();
            UpdateFxWnd(1);
            m_editor.Floating().RefreshLoaderWnd();
            UpdateLevelMasks();
        }
        break;
    case kNotifyRegionEdit:
        m_editor.SetModified(true);
        break;
    case kNotifyHostReady:
        if (rack != nullptr)
            rack->Update(kRackUpdateOutputs, 0);
        m_editor.GetStatusBarManager().RefreshStaticTexts();
        m_showBuiltIns = static_cast<int>(
            ReadSettingDword(SettingId::ShowBuiltinInstruments, static_cast<DWORD>(m_showBuiltIns)));
        if (rack != nullptr)
            rack->ApplyAutoExpand(ReadSettingDword(SettingId::AutoExpandStacks, 1) != 0);
        UpdateFxWnd(12);
        break;
    case kNotifyLoadEnded:
        m_editor.Loads().LoadEnded();
        m_editor.GetStatusBarManager().EndLoading();
        // The rack shows what the load left on the channels, before a performance's UI
        // state (its expanded stacks and assignments) applies.
        if (rack != nullptr)
            rack->Update(kRackUpdateRelayout, 0);
        UpdateToolbar();
        if (CPerformanceMgr* manager = m_editor.GetPerformanceMgr().get()) {
            manager->FinishRestoringPerformance();
            // A performance file's UI state applies once its instruments are there.
            m_editor.State().ApplyPerformanceUiState();
        }
        UpdateFxWnd(1);
        m_editor.Floating().RefreshLoaderWnd();
        UpdateLevelMasks();
        m_editor.SetModified(true);
        break;
    case kNotifyBeforeUnload:
        if (rack != nullptr)
            rack->Update(kRackUpdateBeforeUnload, static_cast<uint32_t>(argument));
        DropWhatGoes(static_cast<uint32_t>(argument));
        break;
    case kNotifyLoadStarted:
        if (CVexaUserInterface* client = m_editor.GetEngineClient())
            m_editor.GetStatusBarManager().BeginLoading(client->GetLoader());
        break;
    default:
        break;
    }
}

void CEditorEngineRelay::OnInstrumentsChanged()
{
    m_editor.SetModified(true);
    if (CInstrumentsWnd* rack = m_editor.GetRack())
        rack->Update(kRackUpdateRelayout, 0);
    UpdateToolbar();
    UpdateFxWnd(1);
    m_editor.Floating().RefreshLoaderWnd();
    UpdateLevelMasks();
}

void CEditorEngineRelay::UpdateToolbar()
{
    // The Edit and effect items follow what the current instrument now is.
    if (CPluginToolbar* toolbar = m_editor.GetToolbar())
        toolbar->UpdateItems(1);
}

void CEditorEngineRelay::DropWhatGoes(uint32_t key)
{
    CEditorSelection& selection = m_editor.Selection();
    CLXInstrument* chosen = selection.BeforeUnload(key);
    // The edit page needs a file instrument, the effect editor an effect of the chosen
    // instrument on its channel.
    const bool editable = chosen != nullptr && chosen->GetType() == kInstrTypeNormal;
    const bool hasEffect = chosen != nullptr && chosen->CountEffects(0, selection.GetSelectedChannel()) != 0;
    CEditorViews& views = m_editor.Views();
    const int view = views.GetView();
    if ((view == CPluginEditorWnd::kViewEditPage && !editable) ||
        (view == CPluginEditorWnd::kViewEffectEditor && !hasEffect))
        views.ShowRack();
}

void CEditorEngineRelay::UpdateFxWnd(int code)
{
    // Shown or not: its panels let go of effects the change took away.
    CFxWnd* const fx = m_editor.Views().MadeFxWnd();
    if (fx != nullptr && fx->m_hWnd != nullptr)
        fx->Refresh(code);
}

void CEditorEngineRelay::UpdateLevelMasks()
{
    CEditorRackLink* const link = m_editor.GetRackLink();
    if (link == nullptr)
        return;
    const tLevelMasks masks = ComputeLevelMasks(*link);
    m_editor.GetStatusBarManager().SetLevelMasks(masks.outputs, masks.buses);
}

void CEditorEngineRelay::ResetSampler()
{
    const int wasBusy = m_editor.SetBusy(1);
    // A reset removes every effect: the open one's editor closes while it exists.
    m_editor.Views().ForgetOpenEffect();
    if (CVexaUserInterface* client = m_editor.GetEngineClient())
        client->Reset(kResetEverything);
    // The outputs may have been routed anew.
    if (CInstrumentsWnd* rack = m_editor.GetRack())
        rack->Update(kRackUpdateOutputs, 0);
    UpdateFxWnd(12);
    // Pending messages of the reset (unload notifications) are handled before the
    // performance counts as unmodified.
    m_editor.GetStatusBarManager().RefreshStaticTexts();
    MSG msg;
    while (::PeekMessage(&msg, m_editor.m_hWnd, 0, 0, PM_REMOVE))
        ::DispatchMessage(&msg);
    m_editor.SetModified(false);
    m_editor.SetBusy(wasBusy);
}

void CEditorEngineRelay::ResetMidiControllers()
{
    const int wasBusy = m_editor.SetBusy(1);
    if (CVexaUserInterface* client = m_editor.GetEngineClient())
        client->Reset(kResetControllers);
    m_editor.SetBusy(wasBusy);
}

void CEditorEngineRelay::SendNoteEvent(int note, int velocity, bool on)
{
    const int channel = m_editor.Selection().GetSelectedChannel();
    if (m_callback == nullptr || m_editor.GetContext() == nullptr || channel < 0)
        return;
    char bytes[3] = {static_cast<char>((on ? 0x90 : 0x80) | (channel & 15)), static_cast<char>(note & 0x7F),
                     static_cast<char>(velocity & 0x7F)};
    m_callback(m_editor.GetContext(), kEditorSendMidi, bytes, 0, 0);
}

std::string CEditorEngineRelay::GetOutputName(int firstChannel)
{
    char name[kOutputNameLen + 1] = {};
    if (m_callback != nullptr && m_editor.GetContext() != nullptr)
        m_callback(m_editor.GetContext(), kEditorOutputName, name, firstChannel, 1);
    name[kOutputNameLen] = '\0';
    if (name[0] == '\0')
        std::snprintf(name, sizeof(name), "Out %d,%d", firstChannel + 1, firstChannel + 2);
    return name;
}

bool CEditorEngineRelay::IsChannelFreeForBrowser(int port, int channel)
{
    CVexaUserInterface* client = m_editor.GetEngineClient();
    if (port != 0 || client == nullptr)
        return false;
    CMPort* first = client->GetPort(0);
    if (first == nullptr || !first->IsChannelFree(channel))
        return false;
    CPerformanceMgr* const manager = m_editor.GetPerformanceMgr().get();
    return manager == nullptr || !manager->IsChannelMarkedForDownload(0, channel);
}

LRESULT CEditorEngineRelay::AnswerBrowser(const tBrowserRequest& request)
{
    switch (request.kind) {
    case BrowserRequest::ChannelFree:
        return IsChannelFreeForBrowser(request.port, request.channel) ? 1 : 0;
    case BrowserRequest::SelectedChannel:
        return m_editor.Selection().GetSelectedChannel();
    case BrowserRequest::LoadFile:
        // The load may end the window, and this part with it: nothing is touched after.
        m_editor.Loads().LoadFileOntoChannel(request.path, request.channel, request.index, request.stack,
                                             m_editor.Selection().GetSelectedChannel());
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
