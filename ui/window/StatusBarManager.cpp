/*
 * Lays out the status bar's panes from a bit mask and keeps their values fresh from a background
 * thread. Attach derives a normal and a loading mask, and ApplyPaneMask turns one of them into
 * status bar parts and pane windows. BeginLoading and EndLoading switch between the two, while
 * PumpMessages keeps the UI alive until the loading flag drops. A pause request is picked up by
 * Update on the status thread, which tells the loader and posts to the UI thread, where the
 * dialog's buttons then resume or stop the load.
 */
#include "ui/window/StatusBarManager.h"

#include <shlwapi.h>
#include <algorithm>
#include <cstdio>

#include "platform/mfc/StatusBar.h"

namespace {

constexpr uint32_t kProgressPanes = 0x3;
// Bits 0 to 4, the panes that give way to the two progress panes during a load.
constexpr uint32_t kLoadingRemoves = 0x1F;
constexpr int kStretchWidth = 100;
constexpr int kMaxRate = 100;
constexpr int kMinPeriod = 10;
constexpr int kPumpSleep = 100;

// A shared lock held for a scope.
class CUpdateLock
{
public:
    explicit CUpdateLock(SRWLOCK* lock) : m_lock(lock) { AcquireSRWLockExclusive(m_lock); }
    ~CUpdateLock() { ReleaseSRWLockExclusive(m_lock); }
    CUpdateLock(const CUpdateLock&) = delete;
    CUpdateLock& operator=(const CUpdateLock&) = delete;

private:
    SRWLOCK* m_lock;
};

} // namespace

// The order of this array is the pane numbering: mask bit i shows m_panes[i], so it must stay in
// step with the kPane constants.
CStatusBarManager::CStatusBarManager()
    : m_panes{&m_loadFile,   &m_loadItem, &m_statusText, &m_cpu,    &m_voices,  &m_ports,
              &m_singlePort, &m_memory,   &m_levels,     &m_blank9, &m_blank10, &m_blank11}
{
    m_updatesAllowed = ::CreateEvent(nullptr, TRUE, TRUE, nullptr);
    m_wake = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
}

CStatusBarManager::~CStatusBarManager()
{
    // The thread uses the panes and both events, so it has to end before any of them goes away.
    StopThread();
    if (m_pauseDlg.m_hWnd != nullptr)
        m_pauseDlg.DestroyWindow();
    if (m_updatesAllowed != nullptr)
        ::CloseHandle(m_updatesAllowed);
    if (m_wake != nullptr)
        ::CloseHandle(m_wake);
}

CBaseStatusPane* CStatusBarManager::GetPane(int index) const
{
    return index >= 0 && index < kPanes ? m_panes[index] : nullptr;
}

int CStatusBarManager::GetPaneAt(int position) const
{
    return position >= 0 && position < m_shownCount ? m_positions[position] : -1;
}

void CStatusBarManager::Attach(CStatusBar* statusBar, IStatusEngine* engine, uint32_t mask)
{
    m_statusBar = statusBar;
    m_engine = engine;
    m_normalMask = mask & ~kProgressPanes;
    // With mask 0x1FF the normal mask becomes 0x1FC and the loading mask 0x1E3: panes 0 and 1,
    // then 5 to 8.
    m_loadingMask = (mask & ~kLoadingRemoves) | kProgressPanes;
    ApplyPaneMask(m_normalMask);
}

void CStatusBarManager::SetPaneMask(uint32_t bits, bool on)
{
    m_normalMask = on ? (m_normalMask | bits) : (m_normalMask & ~bits);
    // During a load the change is only stored; EndLoading applies it.
    if (!m_loading)
        ApplyPaneMask(m_normalMask);
}

void CStatusBarManager::ApplyPaneMask(uint32_t mask)
{
    ::ResetEvent(m_updatesAllowed);
    {
        // Resetting the event parks the thread at its next turn, but an update may already be
        // running; the lock waits for that one.
        CUpdateLock lock(&m_updateLock);
        m_currentMask = mask;
        m_shownCount = 0;
        // Packs the set bits into consecutive positions. Mask 0x1E3 gives panes 0, 1, 5, 6, 7, 8,
        // so position 2 holds pane 5.
        for (int i = 0; i < kPanes; ++i) {
            if (mask & (1u << i))
                m_positions[m_shownCount++] = i;
            else if (m_panes[i]->m_hWnd != nullptr)
                m_panes[i]->ShowWindow(SW_HIDE);
        }
        if (m_statusBar != nullptr && m_statusBar->m_hWnd != nullptr) {
            m_statusBar->SetIndicators(m_indicatorIds, m_shownCount);
            for (int position = 0; position < m_shownCount; ++position) {
                const int pane = m_positions[position];
                if (position == 0)
                    m_statusBar->SetPaneInfo(0, 0, SBPS_STRETCH | SBPS_NOBORDERS, kStretchWidth);
                else if (pane == kPaneIndicator)
                    m_statusBar->SetPaneInfo(position, ID_INDICATOR_NUM, SBPS_NORMAL,
                                             m_panes[pane]->GetWidth());
                else
                    m_statusBar->SetPaneInfo(position, 0, SBPS_DISABLED, m_panes[pane]->GetWidth());
            }
            // A second pass, because the first part stretches and the item rectangles are right
            // only once every part has its width.
            for (int position = 0; position < m_shownCount; ++position) {
                CBaseStatusPane* pane = m_panes[m_positions[position]];
                if (pane->m_hWnd != nullptr) {
                    pane->ShowWindow(pane->IsVisibleFlag() ? SW_SHOWNA : SW_HIDE);
                    pane->Invalidate(FALSE);
                } else {
                    CRect item;
                    m_statusBar->GetItemRect(position, &item);
                    pane->CreatePane(m_statusBar, item, this);
                }
            }
        }
        m_voices.SetFormat("voices %d - peak %d", 2);
        m_memory.SetFormat("memory %d%%", 1);
        m_loadFile.ClearPauseRequest();
    }
    // Both calls run with the lock released but the event still reset, so a thread waiting at the
    // top of its loop stays there until the layout is complete.
    RefreshStaticTexts();
    PlacePanes();
    ::SetEvent(m_updatesAllowed);
}

void CStatusBarManager::PlacePanes()
{
    if (m_statusBar == nullptr || m_statusBar->m_hWnd == nullptr)
        return;
    for (int position = 0; position < m_shownCount; ++position) {
        CBaseStatusPane* pane = m_panes[m_positions[position]];
        if (pane->m_hWnd == nullptr)
            continue;
        // If the first item spans 0 to 400 and its pane is 194 wide, the pane starts at 206; in an
        // item narrower than the pane it starts at the item's left edge.
        CRect item;
        m_statusBar->GetItemRect(position, &item);
        // The first pane keeps its own width at the right end of the stretching item.
        if (position == 0)
            item.left = std::max(item.left, item.right - pane->GetWidth());
        pane->MoveWindow(&item, TRUE);
    }
}

void CStatusBarManager::RefreshStaticTexts()
{
    if (m_engine == nullptr)
        return;
    if (m_currentMask & (1u << kPaneStatusText)) {
        char text[CBaseStatusPane::kTextSize];
        m_engine->GetStatusText(text, sizeof(text));
        m_statusText.SetText(text);
    }
    if (m_currentMask & (1u << kPaneVoices)) {
        const int roof = m_engine->GetPolyphonyRoof();
        if (roof > 0)
            m_voices.SetMaximum(roof);
    }
}

void CStatusBarManager::SetLevelMasks(uint32_t outputs, uint32_t buses)
{
    // Keeps Update from reading one new mask together with one old one.
    CUpdateLock lock(&m_updateLock);
    m_outputMask = outputs;
    m_busMask = buses;
}

// ---- Loading mode --------------------------------------------------------------------------

void CStatusBarManager::BeginLoading(CXSLoader* loader)
{
    if (m_loading)
        return;
    // The wrapper is a member because m_loader points to it until EndLoading. The check above
    // keeps a second call from overwriting it while the status thread may be using it.
    m_ownLoader = CXSLoaderProgress(loader);
    BeginLoading(loader != nullptr ? &m_ownLoader : nullptr);
}

void CStatusBarManager::BeginLoading(ILoadProgress* loader)
{
    if (m_loading)
        return;
    {
        // The loader is set before the loading panes appear, and the scope ends before
        // ApplyPaneMask, which takes the same lock.
        CUpdateLock lock(&m_updateLock);
        m_loader = loader;
        m_index = -1;
        m_itemName[0] = 0;
    }
    ApplyPaneMask(loader != nullptr ? m_loadingMask : m_normalMask);
    InterlockedExchange(&m_loading, 1);
    m_loadFile.SetText("Loading instrument", true);
    m_loadFile.SetPercent(0, true);
    m_loadItem.SetPercent(0, true);
    if (m_pauseDlg.m_hWnd == nullptr && m_statusBar != nullptr)
        m_pauseDlg.CreateHidden(m_statusBar);
}

void CStatusBarManager::EndLoading()
{
    {
        // Once this block is left, Update can no longer reach the loader. There is no test of
        // m_loading, because OnPauseCancel clears that flag early and the normal layout must still
        // be restored.
        CUpdateLock lock(&m_updateLock);
        m_loader = nullptr;
    }
    if (m_pauseDlg.m_hWnd != nullptr)
        m_pauseDlg.ShowWindow(SW_HIDE);
    ApplyPaneMask(m_normalMask);
    m_loadFile.SetPercent(0, false);
    m_loadItem.SetPercent(0, false);
    m_index = -1;
    InterlockedExchange(&m_loading, 0);
    InterlockedExchange(&m_paused, 0);
}

void CStatusBarManager::PumpMessages()
{
    while (m_loading) {
        MSG msg;
        // The flag is tested again for each message, since a dispatched one may end the load, as
        // the dialog's cancel does.
        while (m_loading && ::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The host's own loop must see it.
                ::PostQuitMessage(int(msg.wParam));
                return;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessage(&msg);
        }
        // Clearing the flag does not wake this wait, so the 100 ms timeout bounds how long the end
        // of a load can go unnoticed.
        if (m_loading)
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, kPumpSleep, QS_ALLINPUT);
    }
}

void CStatusBarManager::ShowPauseDialog()
{
    // The request arrives as a posted message, so the pause may already be over by now.
    if (m_pauseDlg.m_hWnd != nullptr && m_paused)
        m_pauseDlg.ShowWindow(SW_SHOW);
}

void CStatusBarManager::OnPauseResume()
{
    {
        CUpdateLock lock(&m_updateLock);
        if (m_loader != nullptr)
            m_loader->Cancel(ILoadProgress::kLoaderResume);
    }
    InterlockedExchange(&m_paused, 0);
    m_pauseDlg.ShowWindow(SW_HIDE);
}

void CStatusBarManager::OnPauseCancel()
{
    // Lets PumpMessages return; the loader pointer and the loading layout stay until EndLoading.
    InterlockedExchange(&m_loading, 0);
    {
        CUpdateLock lock(&m_updateLock);
        if (m_loader != nullptr)
            m_loader->Cancel(ILoadProgress::kLoaderStop);
    }
    InterlockedExchange(&m_paused, 0);
    m_pauseDlg.ShowWindow(SW_HIDE);
}

// ---- The status thread ---------------------------------------------------------------------

bool CStatusBarManager::StartThread(int rate)
{
    if (m_thread != nullptr)
        return true;
    rate = std::clamp(rate, 1, kMaxRate);
    // A rate of 20 gives 50 ms; 0 is raised to 1 and gives 1000 ms.
    m_period = std::max(1000 / rate, kMinPeriod);
    ::SetEvent(m_updatesAllowed);
    ::ResetEvent(m_wake);
    // Set before the thread exists, or its loop could see 0 and end at once. The wake event is
    // reset above because a stop leaves it signalled, which would make the loop run without
    // sleeping.
    InterlockedExchange(&m_run, 1);
    m_thread = ::CreateThread(nullptr, 0, &ThreadProc, this, 0, nullptr);
    if (m_thread == nullptr)
        InterlockedExchange(&m_run, 0);
    return m_thread != nullptr;
}

void CStatusBarManager::StopThread()
{
    if (m_thread == nullptr)
        return;
    // The flag must drop before the events are set, so that the thread finds it cleared whichever
    // wait it leaves.
    InterlockedExchange(&m_run, 0);
    ::SetEvent(m_updatesAllowed);
    ::SetEvent(m_wake);
    // The thread only invalidates and posts, so waiting here cannot hold it up; it may
    // still be inside an update that waits for the loader, and the panes must outlive it.
    ::WaitForSingleObject(m_thread, INFINITE);
    ::CloseHandle(m_thread);
    m_thread = nullptr;
}

DWORD WINAPI CStatusBarManager::ThreadProc(LPVOID manager)
{
    auto* self = static_cast<CStatusBarManager*>(manager);
    while (self->m_run) {
        ::WaitForSingleObject(self->m_updatesAllowed, INFINITE);
        if (!self->m_run)
            break;
        self->Update();
        ::WaitForSingleObject(self->m_wake, DWORD(self->m_period));
    }
    return 0;
}

// Needs a loader and the update lock, both provided by Update. When GetProgress returns false the
// panes keep their last contents.
void CStatusBarManager::UpdateProgress(uint32_t mask)
{
    char name[MAX_PATH] = "";
    int32_t index = m_index;
    uint32_t value = 0;
    if (!m_loader->GetProgress(name, &index, &value))
        return;
    const int count = m_loader->GetQueuedCount();
    m_index = index;
    if (mask & (1u << kPaneLoadFile)) {
        const char* path = m_loader->GetFilePath();
        if (path != nullptr && path[0]) {
            const char* file = ::PathFindFileNameA(path);
            char text[CBaseStatusPane::kTextSize];
            if (lstrcmpiA(::PathFindExtensionA(file), ".vxa") == 0)
                lstrcpynA(text, "Loading instrument...", sizeof(text));
            else
                snprintf(text, sizeof(text), "Loading %s", file);
            m_loadFile.SetText(text, true);
        }
        // The index counts from 0: index 2 of 8 gives 3 * 100 / 8 = 37. The 64-bit product cannot
        // overflow, and an empty queue shows 0.
        m_loadFile.SetPercent(count > 0 ? int((int64_t(index) + 1) * 100 / count) : 0, true);
    }
    if (mask & (1u << kPaneLoadItem)) {
        // An empty name keeps the previous one, so the text does not lose its item between
        // reports.
        if (name[0])
            lstrcpynA(m_itemName, ::PathFindFileNameA(name), sizeof(m_itemName));
        char text[CBaseStatusPane::kTextSize] = "";
        if (index >= 0 && count > 0)
            snprintf(text, sizeof(text), "(%d/%d) %s", int(index) + 1, count, m_itemName);
        m_loadItem.SetText(text, true);
        // The value runs to 200 and is halved: 150 shows 75, and anything above 200 shows 100.
        m_loadItem.SetPercent(int(std::min<uint32_t>(value, 200) / 2), true);
    }
}

void CStatusBarManager::Update()
{
    if (m_engine == nullptr)
        return;
    CUpdateLock lock(&m_updateLock);
    const uint32_t mask = m_currentMask;
    if ((mask & kProgressPanes) && m_loader != nullptr)
        UpdateProgress(mask);
    // The request is taken before the loader is tested, so the call is made even with no load
    // running.
    if (m_loadFile.TakePauseRequest() && m_loader != nullptr) {
        m_loader->Cancel(ILoadProgress::kLoaderPause);
        // Set before the message is posted, because ShowPauseDialog does nothing unless m_paused
        // is set.
        InterlockedExchange(&m_paused, 1);
        // The dialog is the UI thread's: ask it to show it.
        if (m_loadFile.m_hWnd != nullptr)
            ::PostMessage(m_loadFile.m_hWnd, kStatusShowPauseDialog, 0, 0);
    }
    if (mask & ((1u << kPaneCpu) | (1u << kPaneVoices))) {
        int cpu = 0, peak = 0, voices = 0;
        if (m_engine->GetCpuLoad(&cpu, &peak, &voices)) {
            m_cpu.SetValue(cpu);
            m_voices.SetValues(voices, peak);
        }
    }
    if (mask & (1u << kPanePorts))
        m_ports.Refresh(m_engine);
    if (mask & (1u << kPaneSinglePort))
        m_singlePort.Refresh(m_engine);
    // The pane shows memory in use: 35 percent free gives 65.
    if (mask & (1u << kPaneMemory))
        m_memory.SetValue(100 - (m_engine->GetFreeMemoryPercent() & 0xFF));
    if (mask & (1u << kPaneLevels)) {
        int left = 0, right = 0;
        m_engine->GetLevels(m_outputMask, m_busMask, &left, &right);
        m_levels.SetLevels(left, right);
    }
}
