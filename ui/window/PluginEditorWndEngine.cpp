// CPluginEditorWnd and the engine: the engine's notifications relayed to the views,
// what goes when an instrument is unloaded, the engine commands the window runs (reset,
// notes to the host), and the sound-database browser's requests. Loads onto a channel
// are in PluginEditorWndLoads.cpp.
#include "ui/window/PluginEditorWnd.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/access/XSEngine.h"
#include "engine/services/content/ContentManager.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/loader/XSLoader.h"
#include "engine/services/ports/MPort.h"
#include "plugin/PerformanceMgr.h"
#include "plugin/XSInstance.h"
#include "ui/instedit/editpage/PluginEditorEditPage.h"
#include "ui/toolkit/ToolkitMessages.h"
#include "ui/window/BrowserRequests.h"
#include "ui/window/EditorFloatingWindows.h"
#include "ui/window/EditorStateKeeper.h"
#include "ui/window/EditorEntry.h"
#include "ui/window/InstrumentSelection.h"
#include "ui/window/PluginKeyboardWnd.h"
#include "ui/window/RackAdapters.h"
#include "ui/window/effects/FxWnd.h"
#include "ui/window/rack/InstrumentsWnd.h"
#include "ui/window/rack/LevelMasks.h"
#include "ui/window/rack/PluginToolbar.h"
#include "utils/MessageBox.h"
#include "utils/Settings.h"

namespace {

// Engine reset flags.
constexpr uint32_t kResetEverything = 0xFFFFFFFF;
constexpr uint32_t kResetControllers = 4;

// Whether `wanted` is `holder` or one of its stack members, by address only.
bool IsHeldBy(CLXInstrument* holder, const CLXInstrument* wanted)
{
    if (holder == wanted)
        return true;
    if (holder == nullptr || !holder->IsStack())
        return false;
    size_t it = 0;
    for (CLXInstrument* member = holder->GetFirstStackMember(&it); member != nullptr;
         member = holder->GetNextStackMember(&it)) {
        if (member == wanted)
            return true;
    }
    return false;
}

} // namespace

LRESULT CPluginEditorWnd::OnProgramsChanged(WPARAM, LPARAM)
{
    m_programsChangedPosted = false;
    if (m_loadPending)
        return 0;
    if (m_rack != nullptr)
        m_rack->Update(kRackUpdateRelayout, 0);
    UpdateToolbar();
    m_floating->RefreshLoaderWnd();
    return 0;
}

LRESULT CPluginEditorWnd::OnEngineNotify(WPARAM wParam, LPARAM lParam)
{
    switch (static_cast<int>(wParam)) {
    case kNotifyMidi:
        // A program change may put another instrument on its channel. The views catch
        // up after the notifications already queued: one relayout for a whole burst,
        // not a drawing of the rack for each channel's change.
        if ((static_cast<uint32_t>(lParam) & 0xF0) == 0xC0 && !m_loadPending) {
            m_modified = 1;
            if (!m_programsChangedPosted)
                m_programsChangedPosted = PostMessage(kMsgProgramsChanged) != FALSE;
        }
        break;
    case kNotifyIdsMarked:
    case kNotifyUnloaded:
    case kNotifyChannelInstrument:
        m_modified = 1;
        // The rack shows what the channels hold now (it waits while a load runs); a load
        // of this window's own is shown once, as it ends: a relayout draws every strip,
        // and a load of many files tells of each file.
        if (m_rack != nullptr && !m_loadPending)
            m_rack->Update(kRackUpdateRelayout, 0);
        if (!m_loadPending) {
            UpdateToolbar();
            UpdateFxWnd(1);
            m_floating->RefreshLoaderWnd();
            UpdateLevelMasks();
        }
        break;
    case kNotifyRegionEdit:
        m_modified = 1;
        break;
    case kNotifyHostReady:
        if (m_rack != nullptr)
            m_rack->Update(kRackUpdateOutputs, 0);
        m_statusMgr.RefreshStaticTexts();
        m_showBuiltIns = static_cast<int>(
            ReadSettingDword(SettingId::ShowBuiltinInstruments, static_cast<DWORD>(m_showBuiltIns)));
        if (m_rack != nullptr)
            m_rack->ApplyAutoExpand(ReadSettingDword(SettingId::AutoExpandStacks, 1) != 0);
        UpdateFxWnd(12);
        break;
    case kNotifyLoadEnded:
        m_loadPending = false;
        m_statusMgr.EndLoading();
        // The rack shows what the load left on the channels, before a performance's UI
        // state (its expanded stacks and assignments) applies.
        if (m_rack != nullptr)
            m_rack->Update(kRackUpdateRelayout, 0);
        UpdateToolbar();
        if (m_perfMgr) {
            m_perfMgr->FinishRestoringPerformance();
            // A performance file's UI state applies once its instruments are there.
            m_state->ApplyPerformanceUiState();
        }
        UpdateFxWnd(1);
        m_floating->RefreshLoaderWnd();
        UpdateLevelMasks();
        m_modified = 1;
        break;
    case kNotifyBeforeUnload:
        OnBeforeUnload(static_cast<uint32_t>(lParam));
        break;
    case kNotifyLoadStarted:
        if (CVexaUserInterface* client = GetEngineClient())
            m_statusMgr.BeginLoading(client->GetLoader());
        break;
    default:
        break;
    }
    return 0;
}

void CPluginEditorWnd::OnBeforeUnload(uint32_t key)
{
    if (m_rack != nullptr)
        m_rack->Update(kRackUpdateBeforeUnload, key);
    if (m_selectedInstrument != nullptr) {
        CVexaUserInterface* client = GetEngineClient();
        CInstrumentList* list = client != nullptr ? client->GetInstrumentList() : nullptr;
        // The kept pointer is looked at only while the list still holds it.
        const bool listed = list != nullptr && (list->Contains(m_selectedInstrument) ||
                                                IsHeldBy(GetCurrentInstrument(), m_selectedInstrument));
        if (key == 0 || !listed ||
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_selectedInstrument->GetHandle())) == key) {
            m_selectedInstrument = nullptr;
            m_selectedMember = -1;
        }
    }
    // The edit page needs a file instrument, the effect editor an effect of the chosen
    // instrument on its channel.
    CLXInstrument* chosen = m_selectedInstrument != nullptr ? GetChosenInstrument() : nullptr;
    // The edit model lets go of an instrument that goes or is no longer the choice.
    if (m_boundInstrument != nullptr &&
        (key == 0 || chosen != m_boundInstrument ||
         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(chosen->GetHandle())) == key)) {
        m_editModel.SetInstrument(nullptr);
        m_editInstrument.reset();
        m_boundInstrument = nullptr;
        UpdateEditPage(CPluginEditorEditPage::kUpdateInstrument);
        if (m_keyboard != nullptr)
            m_keyboard->OnEditorUpdate(CPluginKeyboardWnd::kUpdateInstrumentChanged);
    }
    const bool editable = chosen != nullptr && chosen->GetType() == kInstrTypeNormal;
    const bool hasEffect = chosen != nullptr && chosen->CountEffects(0, m_selectedChannel) != 0;
    if ((m_view == kViewEditPage && !editable) || (m_view == kViewEffectEditor && !hasEffect))
        ShowRack();
}

LRESULT CPluginEditorWnd::OnInstrumentsChanged(WPARAM wParam, LPARAM lParam)
{
    m_modified = 1;
    if (m_rack != nullptr)
        m_rack->Update(kRackUpdateRelayout, 0);
    UpdateToolbar();
    UpdateFxWnd(1);
    m_floating->RefreshLoaderWnd();
    UpdateLevelMasks();
    return 0;
}

void CPluginEditorWnd::UpdateToolbar()
{
    // The Edit and effect items follow what the current instrument now is.
    if (m_toolbar != nullptr)
        m_toolbar->UpdateItems(1);
}

void CPluginEditorWnd::UpdateFxWnd(int code)
{
    // Shown or not: its panels let go of effects the change took away.
    if (m_fxWnd != nullptr && m_fxWnd->m_hWnd != nullptr)
        m_fxWnd->Refresh(code);
}

void CPluginEditorWnd::UpdateLevelMasks()
{
    if (m_rackLink == nullptr)
        return;
    const tLevelMasks masks = ComputeLevelMasks(*m_rackLink);
    m_statusMgr.SetLevelMasks(masks.outputs, masks.buses);
}

LRESULT CPluginEditorWnd::OnSetModified(WPARAM wParam, LPARAM lParam)
{
    m_modified = wParam != 0 ? 1 : 0;
    return 0;
}

void CPluginEditorWnd::ResetSampler()
{
    const int wasBusy = SetBusy(1);
    // A reset removes every effect: the open one's editor closes while it exists.
    ForgetOpenEffect();
    if (CVexaUserInterface* client = GetEngineClient())
        client->Reset(kResetEverything);
    // The outputs may have been routed anew.
    if (m_rack != nullptr)
        m_rack->Update(kRackUpdateOutputs, 0);
    UpdateFxWnd(12);
    // Pending messages of the reset (unload notifications) are handled before the
    // performance counts as unmodified.
    m_statusMgr.RefreshStaticTexts();
    MSG msg;
    while (::PeekMessage(&msg, m_hWnd, 0, 0, PM_REMOVE))
        ::DispatchMessage(&msg);
    m_modified = 0;
    SetBusy(wasBusy);
}

void CPluginEditorWnd::ResetMidiControllers()
{
    const int wasBusy = SetBusy(1);
    if (CVexaUserInterface* client = GetEngineClient())
        client->Reset(kResetControllers);
    SetBusy(wasBusy);
}

void CPluginEditorWnd::SendNoteEvent(int note, int velocity, bool on)
{
    if (m_callback == nullptr || m_context == nullptr || m_selectedChannel < 0)
        return;
    char bytes[3] = {static_cast<char>((on ? 0x90 : 0x80) | (m_selectedChannel & 15)),
                     static_cast<char>(note & 0x7F), static_cast<char>(velocity & 0x7F)};
    m_callback(m_context, kEditorSendMidi, bytes, 0, 0);
}

bool CPluginEditorWnd::RunPerformanceOpenDialog(const char* startFolder, std::string* path, int* index)
{
    if (!m_perfMgr)
        return false;
    CWnd* main = AfxGetMainWnd();
    const int answer =
        m_perfMgr->DoModalDialogLoad(1, startFolder, nullptr, main != nullptr ? main->m_hWnd : m_hWnd);
    if (answer != IDOK || m_perfMgr->GetPathName() == nullptr || m_perfMgr->GetPathName()[0] == '\0')
        return false;
    *path = m_perfMgr->GetPathName();
    *index = m_perfMgr->GetInstrumentOffset();
    return true;
}

std::string CPluginEditorWnd::GetOutputName(int firstChannel)
{
    char name[kOutputNameLen + 1] = {};
    if (m_callback != nullptr && m_context != nullptr)
        m_callback(m_context, kEditorOutputName, name, firstChannel, 1);
    name[kOutputNameLen] = '\0';
    if (name[0] == '\0')
        std::snprintf(name, sizeof(name), "Out %d,%d", firstChannel + 1, firstChannel + 2);
    return name;
}

CContentManager* CPluginEditorWnd::GetContentManager() const
{
    CVexaUserInterface* client = GetEngineClient();
    return client != nullptr ? client->GetContentManager() : nullptr;
}

bool CPluginEditorWnd::IsChannelFreeForBrowser(int port, int channel)
{
    CVexaUserInterface* client = GetEngineClient();
    if (port != 0 || client == nullptr)
        return false;
    CMPort* first = client->GetPort(0);
    if (first == nullptr || !first->IsChannelFree(channel))
        return false;
    return !m_perfMgr || !m_perfMgr->IsChannelMarkedForDownload(0, channel);
}

LRESULT CPluginEditorWnd::AnswerBrowser(const tBrowserRequest& request)
{
    switch (request.kind) {
    case BrowserRequest::ChannelFree:
        return IsChannelFreeForBrowser(request.port, request.channel) ? 1 : 0;
    case BrowserRequest::SelectedChannel:
        return m_selectedChannel;
    case BrowserRequest::LoadFile:
        LoadFileOntoChannel(request.path, request.channel, request.index, request.stack, m_selectedChannel);
        return 0;
    case BrowserRequest::Refused:
    default:
        return 0;
    }
}

BOOL CPluginEditorWnd::OnCopyData(CWnd* sender, COPYDATASTRUCT* data)
{
    // The record comes from any process: it is read into our own copy and checked first.
    const tBrowserRequest request = ParseBrowserRequest(data);
    return static_cast<BOOL>(AnswerBrowser(request));
}
