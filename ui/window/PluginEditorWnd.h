// The instrument's editor window: an 850-pixel-wide child of the window the host gives
// the plug-in's editor. It makes its children top to bottom (header, toolbar, one of
// four views, keyboard, status bar), receives the window messages and offers the
// operations the editor entry layer calls. What it does is done by the parts it owns,
// one per concern, each reached through an accessor:
//   Selection()  the chosen channel and instrument, and the edit model bound to it
//                (EditorSelection.h)
//   Views()      the four views (the rack, the edit page, the effects window and the
//                host of the effects' own editors) and the open effect (EditorViews.h)
//   Relay()      engine notifications to the views, engine commands, the sound-database
//                browser's WM_COPYDATA requests (EditorEngineRelay.h)
//   Loads()      loads onto a channel on the loader's thread (EditorLoads.h)
//   State()      the UI state in the plug-in's chunk, performance files and presets;
//                the save question, preset saves and exports (EditorStateKeeper.h)
//   Frames()     the layout, the host's frames and idle (EditorHostFrames.h)
//   Floating()   the loaded-instruments window, the preset organiser, the about window
//                and the meter bridge (EditorFloatingWindows.h)
// The loads, the floating windows and the engine relay include neither this window nor
// one another: the window answers the interfaces each declares for what it uses of the
// window and of the parts beside it (PluginEditorWndParts.cpp).
// The window's message handlers are one-line calls into them. The parts die with the
// window: a part that runs a modal loop (a load, a dialog) checks afterwards, from its
// own locals, whether the window still exists.
//
// The rack, the toolbar and the effects window reach the engine and this window through
// the adapters beside it (RackAdapters.h, FxEngineAdapter.h, LoadedAdapter.h). The edit
// page updates its own views; it tells this window only of a new choice. The status bar
// is refreshed by its manager's thread while the window exists.
//
// Everything here runs on the host's UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/mfc/Mfc.h"
#include "plugin/EditorWindowLink.h"
#include "plugin/PerformanceMgr.h"
#include "plugin/VendorProtocol.h"
#include "ui/window/EditorConstants.h"
#include "ui/window/EditorEngineRelay.h"
#include "ui/window/EditorFloatingWindows.h"
#include "ui/window/EditorLoads.h"
#include "ui/window/StatusBarManager.h"
#include "ui/window/StatusSources.h"
#include "ui/window/rack/RackEngine.h"

class CEditorHostFrames;
class CEditorKeyboardSource;
class CEditorLoadedLink;
class CEditorSelection;
class CEditorStateKeeper;
class CEditorViews;
class CEditorRackLink;
class CEditorFxLink;
class CContentManager;
class CInstrumentsWnd;
class CPluginToolbar;
class CHeaderWnd;
class CPluginKeyboardWnd;
class CVexaUserInterface;
class CXSInstance;
class CMemoryReader;

class CPluginEditorWnd : public CWnd,
                         public CEditorConstants,
                         // What the loads, the floating windows and the engine relay use.
                         public IEditorLoadsHost,
                         public ILoadsUiState,
                         public IFloatingWindowsHost,
                         public IEditorRelayHost,
                         public IRelaySelection,
                         public IRelayViews,
                         public IRelayUiState
{
public:
    CPluginEditorWnd(PFN_EDITOR_HOST_CALLBACK callback, CXSInstance* context);
    ~CPluginEditorWnd() override;
    CPluginEditorWnd(const CPluginEditorWnd&) = delete;
    CPluginEditorWnd& operator=(const CPluginEditorWnd&) = delete;

    void BeginModalState() override;
    void EndModalState() override;
    using CWnd::Create;
    // Makes the window (with WS_CLIPCHILDREN), its children and its timers.
    virtual BOOL Create(LPCTSTR title, DWORD style, const RECT& rect, CWnd* parent);

    // ---- Entry operations -------------------------------------------------------------
    // Stores the busy flag and returns the one before.
    int SetBusy(int busy) override;
    void SetOptions(uint32_t mask, int value);
    void OnIdle();
    // The preset save (CEditorStateKeeper::SavePreset); the save question calls it here,
    // where a test can stand in for the dialog.
    virtual bool SavePreset();

    // The floating windows: the loaded-instruments window, the preset organiser, the
    // about window and the meter bridge.
    CEditorFloatingWindows& Floating() { return *m_floating; }
    // The UI state records and the performance as a document.
    CEditorStateKeeper& State() { return *m_state; }
    // The layout, the host's frames and the host's idle.
    CEditorHostFrames& Frames() { return *m_frames; }
    // The instance's content manager (presets), or null.
    CContentManager* GetContentManager() const override;
    // Every strip's sliders back to volume, fine tune and pan.
    void ResetSliderAssignments();
    CPluginToolbar* GetToolbar() const { return m_toolbar; }
    CInstrumentsWnd* GetRack() const { return m_rack; }
    // The effects window's view of the mixer (the rack's output menus read its buses).
    CEditorFxLink* GetFxLink() const { return m_fxLink.get(); }
    // The rack's view of this window and its engine, with the seams for the strip menu's
    // dialogs.
    CEditorRackLink* GetRackLink() const { return m_rackLink.get(); }

    // ---- Loads and the engine relay (EditorLoads.h, EditorEngineRelay.h) ----------------
    CEditorLoads& Loads() { return *m_loads; }
    CEditorEngineRelay& Relay() { return *m_relay; }
    // The performance manager, made when the instance has an engine client.
    const std::shared_ptr<CPerformanceMgr>& GetPerformanceMgr() const override { return m_perfMgr; }

    // ---- State read by the other editor parts and by tests -------------------------------
    bool IsModified() const { return m_modified != 0; }
    void SetModified(bool modified) override { m_modified = modified ? 1 : 0; }
    bool IsSavePromptOn() const { return m_savePrompt != 0; }
    bool IsBusy() const override { return m_busy != 0; }
    bool IsCreated() const override { return m_created; }
    // The child with this id; a view not made yet is made hidden (see CEditorViews).
    CWnd* GetChild(UINT id);
    CPluginKeyboardWnd* GetKeyboard() const { return m_keyboard; }
    CStatusBarManager& GetStatusBarManager() { return m_statusMgr; }
    CVexaUserInterface* GetEngineClient() const override;
    CXSInstance* GetContext() const { return m_context; }

    // The selection and the edit model bound to it; the views and the open effect's editor.
    CEditorSelection& Selection() { return *m_selection; }
    CEditorViews& Views() { return *m_views; }

    // Windows that currently hold the shared background texture.
    static int GetEditorWindowCount();

    // ---- The UI state for the content manager -------------------------------------------
    // The content manager's UI-state callback (context: the instance context): the size
    // of the open window's UI state, a save into the cursor or a restore from it
    // (CEditorStateKeeper::ServeUiState); 0 while no editor window is open.
    static int UiStateCallback(int operation, void* context, CMemoryReader* cursor);

protected:
    afx_msg void OnSize(UINT type, int cx, int cy) {}
    afx_msg void OnDestroy();
    afx_msg void OnClose();
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data);
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg LRESULT OnSelectInstrument(WPARAM wParam, LPARAM lParam);
    // The open effect's last instrument went: its editor closes.
    afx_msg LRESULT OnFxEditorOrphaned(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnInstrumentsChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSetModified(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnShowRackMessage(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnKeyboardSizeChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnEngineNotify(WPARAM wParam, LPARAM lParam);
    // The channels' programs changed (posted once for a burst of program changes).
    afx_msg LRESULT OnProgramsChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnEditSelectionChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnKeyboardRecolour(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPopupClosing(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnShowAbout(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnShowMeterBridge(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void CreateChildren();

    // What the layout, the choice, the state keeper, the views and the keyboard source use
    // of this window (IEditorFramesHost, IEditorSelectionHost, IEditorStateHost,
    // IEditorViewsHost, IKeyboardSourceHost): adapters over it, made before the parts and
    // gone after them.
    class CFramesHost;
    class CSelectionHost;
    class CStateHost;
    class CViewsHost;
    class CKeyboardSourceHost;
    std::unique_ptr<CFramesHost> m_framesHost;
    std::unique_ptr<CSelectionHost> m_selectionHost;
    std::unique_ptr<CStateHost> m_stateHost;
    std::unique_ptr<CViewsHost> m_viewsHost;
    std::unique_ptr<CKeyboardSourceHost> m_keyboardSourceHost;

    // ---- The loads, the floating windows and the engine relay (PluginEditorWndParts.cpp) --
    // What more than one of them asks (with GetEngineClient, GetPerformanceMgr, SetBusy).
    CWnd& Window() override;
    void BeginLoadingStatus(CXSLoader* loader) override;
    void EndLoadingStatus() override;
    void ApplyPerformanceUiState() override;
    // The loads (with IsCreated and IsBusy).
    bool IsLoadingStatus() const override;
    void RelayoutRack() override;
    // The floating windows (with GetContentManager).
    ILoadedInstruments* GetLoadedInstruments() override;
    // The engine relay (with SetModified).
    void UpdateRack(int code, uint32_t argument) override;
    void ApplyRackAutoExpand(bool expanded) override;
    void UpdateToolbarItems() override;
    void RefreshStatusTexts() override;
    void SetLevelMasks(uint32_t outputs, uint32_t buses) override;
    IRackEngine* GetRackEngine() override;
    int GetSelectedChannel() const override;
    CLXInstrument* BeforeUnload(uint32_t key) override;
    bool IsEditPageShown() const override;
    bool IsEffectEditorShown() const override;
    void ShowRack() override;
    void ForgetOpenEffect() override;
    void RefreshFxWnd(int code) override;
    // The loaded-instruments window's view of the engine, made with the rack's link the
    // first time the window opens.
    std::unique_ptr<CEditorLoadedLink> m_loadedLink;

    std::unique_ptr<CEditorSelection> m_selection;
    std::unique_ptr<CEditorViews> m_views;
    PFN_EDITOR_HOST_CALLBACK m_callback;
    CXSInstance* m_context;
    // Made when the instance has an engine client; shared with a running load, which may
    // outlive the window (a host can close the editor while a dialog of the load is up).
    std::shared_ptr<CPerformanceMgr> m_perfMgr;
    bool m_created = false;
    int m_busy = 1;
    int m_savePrompt = 0;
    int m_modified = 0;

    CHeaderWnd* m_header = nullptr;
    CPluginToolbar* m_toolbar = nullptr;
    CInstrumentsWnd* m_rack = nullptr;
    std::unique_ptr<CEditorRackLink> m_rackLink;
    bool m_oleInitialized = false;
    std::unique_ptr<CEditorFxLink> m_fxLink;
    std::unique_ptr<CEditorFloatingWindows> m_floating;
    std::unique_ptr<CEditorHostFrames> m_frames;
    std::unique_ptr<CEditorKeyboardSource> m_keyboardSource;
    CPluginKeyboardWnd* m_keyboard = nullptr;
    CStatusBar m_statusBar;
    // The engine's figures as the status bar reads them; made with the engine client.
    std::optional<CXSEngineStatus> m_engineStatus;
    CStatusBarManager m_statusMgr;
    std::unique_ptr<CEditorStateKeeper> m_state;

    std::unique_ptr<CEditorLoads> m_loads;
    std::unique_ptr<CEditorEngineRelay> m_relay;
};
