// The editor's status bar: twelve panes over the status bar's parts, the status thread
// that refreshes them 20 times a second, the loading layout with its message pump, and
// the modeless dialog that pauses, resumes or cancels a load.
//
// Threads: the UI thread owns the windows, the masks and the loading state; the status
// thread runs Update, which reads the engine and the loader and sets pane values. Update
// and every change of the pane list or the loader (ApplyPaneMask, BeginLoading,
// EndLoading) hold one lock, so an update never overlaps a mask change. The status
// thread never calls a window function that sends a message: it invalidates panes and
// posts to the UI thread (the pause dialog is shown by the UI thread). StopThread waits
// until the thread has ended.
#pragma once

#include <windows.h>
#include <cstdint>

#include "ui/window/PauseDlg.h"
#include "ui/window/StatusPanes.h"
#include "ui/window/StatusSources.h"

class CStatusBar;
class CXSLoader;

class CStatusBarManager
{
public:
    static constexpr int kPanes = 12;
    // Pane indexes.
    enum : int
    {
        kPaneLoadFile = 0,
        kPaneLoadItem = 1,
        kPaneStatusText = 2,
        kPaneCpu = 3,
        kPaneVoices = 4,
        kPanePorts = 5,
        kPaneSinglePort = 6,
        kPaneMemory = 7,
        kPaneLevels = 8,
        kPaneIndicator = 11,
    };
    static constexpr int kDefaultPeriod = 50;

    CStatusBarManager();
    ~CStatusBarManager();
    CStatusBarManager(const CStatusBarManager&) = delete;
    CStatusBarManager& operator=(const CStatusBarManager&) = delete;

    // Normal mask = mask without the progress panes; loading mask = the mask without
    // panes 0 to 4, plus the two progress panes. Applies the normal mask. `engine` null
    // disables every update.
    void Attach(CStatusBar* statusBar, IStatusEngine* engine, uint32_t mask);
    // Sets or clears bits of the normal mask, applied unless loading.
    void SetPaneMask(uint32_t bits, bool on);
    void ApplyPaneMask(uint32_t mask);
    void PlacePanes();
    void RefreshStaticTexts();

    // Loading mode. The manager keeps the loader until EndLoading.
    void BeginLoading(ILoadProgress* loader);
    void BeginLoading(CXSLoader* loader);
    void EndLoading();
    // Dispatches the thread's messages while loading (the UI stays responsive during a
    // load started from it); returns when loading ends.
    void PumpMessages();

    // The status thread: rate updates a second (at most 100; a period of at least 10 ms).
    bool StartThread(int rate);
    void StopThread();
    bool IsThreadRunning() const { return m_thread != nullptr; }
    int GetPeriod() const { return m_period; }
    void Update();

    // The pause dialog (UI thread): shown after a pause request, and its two buttons.
    void ShowPauseDialog();
    void OnPauseResume();
    void OnPauseCancel();
    CPauseDlg& GetPauseDialog() { return m_pauseDlg; }

    // Which outputs and effect buses the levels pane shows.
    void SetLevelMasks(uint32_t outputs, uint32_t buses);

    IStatusEngine* GetEngine() const { return m_engine; }
    uint32_t GetCurrentMask() const { return m_currentMask; }
    uint32_t GetNormalMask() const { return m_normalMask; }
    uint32_t GetLoadingMask() const { return m_loadingMask; }
    int GetShownCount() const { return m_shownCount; }
    // The pane shown at a status-bar position, -1 beyond the shown ones.
    int GetPaneAt(int position) const;
    CBaseStatusPane* GetPane(int index) const;
    CProgressPane& FilePane() { return m_loadFile; }
    CProgressPane& ItemPane() { return m_loadItem; }
    CTextPane& StatusTextPane() { return m_statusText; }
    CMeterPane& CpuPane() { return m_cpu; }
    CMeterPane& VoicesPane() { return m_voices; }
    CMeterPane& MemoryPane() { return m_memory; }
    CLevelsPane& LevelsPane() { return m_levels; }
    CPortStatusPane& PortsPane() { return m_ports; }
    CSinglePortStatusPane& SinglePortPane() { return m_singlePort; }
    bool IsLoading() const { return m_loading != 0; }
    bool IsPaused() const { return m_paused != 0; }
    const char* GetItemName() const { return m_itemName; }

private:
    static DWORD WINAPI ThreadProc(LPVOID manager);
    void UpdateProgress(uint32_t mask);

    CStatusBar* m_statusBar = nullptr;
    IStatusEngine* m_engine = nullptr;
    ILoadProgress* m_loader = nullptr;
    CXSLoaderProgress m_ownLoader{nullptr};
    uint32_t m_currentMask = 0;
    uint32_t m_normalMask = 0;
    uint32_t m_loadingMask = 0;
    int m_shownCount = 0;
    int m_positions[kPanes] = {};

    CProgressPane m_loadFile;
    CProgressPane m_loadItem;
    CTextPane m_statusText{194};
    CMeterPane m_cpu;
    CMeterPane m_voices;
    CPortStatusPane m_ports;
    CSinglePortStatusPane m_singlePort;
    CMeterPane m_memory;
    CLevelsPane m_levels;
    CTextPane m_blank9{119};
    CTextPane m_blank10{119};
    CTextPane m_blank11{38};
    CBaseStatusPane* m_panes[kPanes];
    UINT m_indicatorIds[kPanes] = {};

    volatile LONG m_run = 0;
    HANDLE m_thread = nullptr;
    int m_period = kDefaultPeriod;
    HANDLE m_updatesAllowed = nullptr; // manual reset; signalled: updates may run
    HANDLE m_wake = nullptr;           // ends the thread's sleep at a stop
    SRWLOCK m_updateLock = SRWLOCK_INIT;

    int32_t m_index = -1;
    volatile LONG m_loading = 0;
    volatile LONG m_paused = 0;
    char m_itemName[MAX_PATH] = {};
    uint32_t m_outputMask = 0xFFFFFFFFu;
    uint32_t m_busMask = 0xFFFFFFFFu;
    CPauseDlg m_pauseDlg{this};
};
