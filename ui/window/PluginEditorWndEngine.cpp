// CPluginEditorWnd and the engine: the engine's notifications relayed to the views,
// what goes when an instrument is unloaded, the engine commands the window runs (reset,
// loading a file onto a channel, notes to the host), and the sound-database browser's
// requests.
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

// An instrument file by the end of its name, as the performance manager tells instrument
// files from performances.
bool IsInstrumentFilePath(const char* path)
{
    const size_t length = strlen(path);
    return length >= 3 &&
           (lstrcmpiA(path + length - 3, "vxa") == 0 || lstrcmpiA(path + length - 3, "vxi") == 0);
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
    RefreshLoaderWnd();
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
        // The rack shows what the channels hold now (it waits while a load runs).
        if (m_rack != nullptr)
            m_rack->Update(kRackUpdateRelayout, 0);
        if (!m_loadPending) {
            UpdateToolbar();
            UpdateFxWnd(1);
            RefreshLoaderWnd();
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
            ApplyPerformanceUiState();
        }
        UpdateFxWnd(1);
        RefreshLoaderWnd();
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
    RefreshLoaderWnd();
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

bool CPluginEditorWnd::LoadFileOntoChannel(const char* path, int channel, int index, bool stack,
                                           int selectChannel)
{
    if (!m_perfMgr || path == nullptr || channel < 0 || channel >= kChannels)
        return false;
    // One load at a time. The load and the manager's dialogs before and after it handle
    // this window's messages, the sound-database browser's requests among them; a second
    // load started there would set up the manager's load again under the running one.
    if (m_loadRunning)
        return false;
    // While the load runs every handler of this window can run, and one of them (a host
    // closing the editor while a dialog of the load is up) may end it: from here on only
    // locals tell whether it still exists. The manager is held here, so that the load and
    // its dialogs finish on a live one; the path may belong to a window that goes too.
    CXSInstance* const context = m_context;
    CPluginEditorWnd* const self = this;
    const HWND hwnd = m_hWnd;
    CVexaUserInterface* const client = GetEngineClient();
    const std::shared_ptr<CPerformanceMgr> manager = m_perfMgr;
    const std::string file = path;
    auto alive = [&] { return ::IsWindow(hwnd) && context->m_pEditorWnd == self; };
    // Without the window the performance's UI state has nothing to apply to: it goes with
    // the load.
    auto gone = [&] {
        manager->ReleaseUIStateBuffer();
        return false;
    };

    m_loadRunning = true;
    SetBusy(1);
    // A file that cannot be opened is refused (and said) before the status bar shows a
    // load: its loading layout stands only while a load runs.
    if (!CanRestorePerformance(*manager, file.c_str())) {
        if (!alive())
            return false;
        m_loadRunning = false;
        SetBusy(0);
        return false;
    }
    m_loadPending = true;
    if (client != nullptr)
        m_statusMgr.BeginLoading(client->GetLoader());
    // The dialogs about what did not load stand over the host's window, as the open dialog.
    CWnd* main = AfxGetMainWnd();
    manager->SetDialogOwner(main != nullptr ? main->m_hWnd : m_hWnd);
    const bool started =
        manager->OnRestorePerformance(file.c_str(), 0, channel, false, stack ? 0 : -1, index, false);
    if (!alive())
        return gone();
    if (!started)
        m_loadPending = false;

    // The load runs within the manager's call; its notifications (the end of the load
    // among them) wait in this thread's queue and are handled here.
    if (client != nullptr)
        client->FlushNotifyQueue();
    MSG msg;
    while (alive() && self->m_loadPending && ::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
    if (!alive())
        return gone();
    m_loadPending = false;
    m_loadRunning = false;
    if (m_statusMgr.IsLoading())
        m_statusMgr.EndLoading();
    ApplyPerformanceUiState();
    const CQueuedInstrument* refused =
        started && IsInstrumentFilePath(file.c_str()) ? FindRefusedInstrument() : nullptr;
    if (refused != nullptr) {
        // The file was taken for an instrument by its name, but the engine refused it: the
        // user learns why, and the caller keeps it out of the recent list.
        const std::string text =
            file + "\r\ncould not be loaded: " + CMPort::DescribeLoadError(refused->GetLoadResult()) + ".";
        SetBusy(0);
        // The product's own caption, as every box of the library given none.
        ShowMessageBoxStr(text, nullptr, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (started && m_callback != nullptr)
        m_callback(m_context, kEditorSetInstanceName, const_cast<char*>(file.c_str()), 0, 0);
    if (started && stack)
        SendMessage(UWM_SELECT_INSTRUMENT, 0, static_cast<LPARAM>((selectChannel & 15) | kSelectLastMember));
    SetBusy(0);
    return started;
}

const CQueuedInstrument* CPluginEditorWnd::FindRefusedInstrument() const
{
    CVexaUserInterface* client = GetEngineClient();
    CXSLoader* loader = client != nullptr ? client->GetLoader() : nullptr;
    for (CQueuedInstrument* item = loader != nullptr ? loader->FirstInstrument() : nullptr; item != nullptr;
         item = loader->NextInstrument()) {
        if ((item->GetProblems() & kProblemNotLoaded) != 0)
            return item;
    }
    return nullptr;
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
