// The instrument's editor window: an 850-pixel-wide child of the window the host gives
// the plug-in's editor. It owns the edit model, lays out its children top to bottom
// (header, toolbar, one of four views, keyboard, status bar), switches the views, relays
// engine notifications to them, measures how often the host idles it, answers the
// sound-database browser's WM_COPYDATA requests and offers the operations the editor
// entry layer calls.
//
// The four views are the instrument rack, the edit page, the effects window and the host
// of the effects' own editors (CEffectHostWnd, as high as the open effect's editor). The
// rack, the toolbar and the effects window reach the engine and this window through the
// adapters beside it (RackAdapters.h, FxEngineAdapter.h, LoadedAdapter.h). The status bar
// is refreshed by its manager's thread while the window exists.
//
// The edit model is bound to the instrument the user selects; what the model and the
// edit views tell the window comes back to the edit page as its update codes.
//
// The window's UI state (selection, view, keyboard settings, the rack's stacks and
// slider assignments) travels in the plug-in's chunk, in performance files and in
// presets: the entry layer, the performance manager and the content manager's UI-state
// callback reach it through GetStateSize, SaveState and RestoreState.
//
// The class's methods are split by concern: PluginEditorWnd.cpp (children, views and
// window messages), PluginEditorWndHost.cpp (layout, host frames and idle),
// PluginEditorWndUiState.cpp (UI state and the performance as a document),
// PluginEditorWndEngine.cpp (engine relay, engine commands, the browser's requests),
// PluginEditorWndLoads.cpp (loads onto a channel, on the loader's thread),
// PluginEditorWndSelection.cpp (selection and the edit model) and
// PluginEditorWndFloating.cpp (floating windows).
//
// Everything here runs on the host's UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/mfc/Mfc.h"
#include "plugin/EditorWindowLink.h"
#include "plugin/PerformanceMgr.h"
#include "plugin/VendorProtocol.h"
#include "ui/window/StatusBarManager.h"
#include "ui/window/StatusSources.h"
#include "ui/window/rack/RackEngine.h"
#include "ui/instedit/editpage/EditSelectWnd.h"
#include "ui/instedit/model/EditModel.h"

class CEditorFloatingWindows;
class CEditorHostFrames;
class CEditorKeyboardSource;
class CEditorStateKeeper;
class CEditorRackLink;
class CEditorFxLink;
class CFxWnd;
class CQueuedInstrument;
class CContentManager;
class CInstrumentsWnd;
class CPluginToolbar;
class CPluginEditorEditPage;
class CEffectsPlugin;
class CHeaderWnd;
class CLXInstrument;
class CLoadProgressWnd;
class CPluginKeyboardWnd;
class CVexaUserInterface;
class CXSInstance;
struct tBrowserRequest;

class CPluginEditorWnd : public CWnd, private IEditModelNotifier
{
public:
    // Child ids.
    enum : UINT
    {
        kStatusBarId = 0xE801,
        kHeaderId = 100,
        kToolbarId = 101,
        kRackId = 102,
        kEditPageId = 103,
        kFxWndId = 104,
        kEffectHostId = 105,
        kKeyboardId = 106,
        kLoaderWndId = 108,
        kPresetsWndId = 109,
    };
    enum View : int
    {
        kViewRack = 0,
        kViewEditPage = 1,
        kViewFx = 2,
        kViewEffectEditor = 3,
    };
    // The editor's width, the one the entry layer and the editor object read too.
    static constexpr int kWidth = kEditorWidth;
    // Channels of the first port.
    static constexpr int kChannels = 16;
    static constexpr int kHeaderHeight = 51;
    static constexpr int kToolbarHeight = 25;
    static constexpr int kViewTop = kHeaderHeight + kToolbarHeight; // 76
    static constexpr int kRackHeight = 400;
    static constexpr int kStatusBarHeight = 18;
    // The keyboard's key size until the editor's saved state gives one.
    static constexpr int kKeyboardSizeStyle = 9;
    // The editor's gradient over the texture, edges and centre: the keyboard panel's and
    // the edit page's panels'.
    static constexpr uint32_t kKeyboardEdgeColour = 0x50181800;
    static constexpr uint32_t kKeyboardCentreColour = 0x18505000;
    // The longest effect name the effect chooser shows.
    static constexpr uint32_t kMaxEffectName = 260;
    static constexpr UINT_PTR kIdleMarkTimer = 1000; // fires once after 1 s
    static constexpr UINT_PTR kIdleRateTimer = 1001; // fires once after 4 s
    // Option bit of SetOptions: the status flags panes and the save prompt.
    static constexpr uint32_t kOptionStatusAndSavePrompt = 0x1;
    // The status bar's panes: voices and memory; SetOptions adds or removes the status
    // text, the CPU meter, the MIDI light and the levels.
    static constexpr uint32_t kStatusPanes = 0x90;
    static constexpr uint32_t kOptionalStatusPanes = 0x14C;
    static constexpr int kStatusRate = 20; // updates a second
    // The browser's requests (WM_COPYDATA dwData).
    static constexpr ULONG_PTR kCopyChannelFree = 0xA711;
    static constexpr ULONG_PTR kCopySelectedChannel = 0xA712;
    static constexpr ULONG_PTR kCopyLoadFile = 0xA713;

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
    int SetBusy(int busy);
    void SetOptions(uint32_t mask, int value);
    void OnIdle();
    // The instrument on the selected channel of port 0, or null.
    CLXInstrument* GetCurrentInstrument() const;
    // Plays a note on the selected channel through the host.
    void SendNoteEvent(int note, int velocity, bool on);
    void ShowRack();
    void ShowEditPage();
    void ShowFxWindow();
    void ShowEffectEditor(CEffectsPlugin* effect);
    // The toolbar's effect item: the current instrument's effects on the selected
    // channel; one opens at once, several are offered in a menu at the screen point.
    void ChooseVPulseEditor(int x, int y);
    // The status bar's level pane reads the outputs and buses the first port's channels
    // play to; recomputed whenever what plays where may have changed.
    void UpdateLevelMasks();
    // Toolbar update 1: its items follow the current instrument.
    void UpdateToolbar();
    // The effects window's update (1 instruments changed, 12 reset or host ready).
    void UpdateFxWnd(int code);
    // Resets the whole sampler (every instrument unloaded); the performance then counts
    // as saved.
    void ResetSampler();
    // Resets the MIDI controllers of every channel.
    void ResetMidiControllers();

    // The performance open dialog over the host's window: true when closed with OK, with
    // the chosen path and instrument index.
    bool RunPerformanceOpenDialog(const char* startFolder, std::string* path, int* index);
    // The host's name of the output pair starting at `firstChannel`.
    std::string GetOutputName(int firstChannel);
    // The floating windows: the loaded-instruments window, the preset organiser, the
    // about window and the meter bridge.
    CEditorFloatingWindows& Floating() { return *m_floating; }
    // The UI state records and the performance as a document.
    CEditorStateKeeper& State() { return *m_state; }
    // The layout, the host's frames and the host's idle.
    CEditorHostFrames& Frames() { return *m_frames; }
    // The preset save (CEditorStateKeeper::SavePreset); the save question calls it here,
    // where a test can stand in for the dialog.
    virtual bool SavePreset();
    // The instance's content manager (presets), or null.
    CContentManager* GetContentManager() const;
    // Every strip's sliders back to volume, fine tune and pan.
    void ResetSliderAssignments();
    // The effect whose editor the effect-editor view holds, null once the plug-in
    // manager no longer holds it (a reset or a restored mixer from the host's side).
    CEffectsPlugin* GetOpenEffect();
    // Closes the open effect's editor while the effect still exists and forgets it:
    // every path that removes effects (an unload, a reset, the effects window) calls it
    // first, so that idle, the toolbar and destroy never reach a deleted effect.
    void ForgetOpenEffect();
    // Before an effect is removed: forgets it when it is the open one.
    void EffectRemoving(const CEffectsPlugin* effect);
    CPluginToolbar* GetToolbar() const { return m_toolbar; }
    bool ShowsBuiltIns() const { return m_showBuiltIns != 0; }
    CInstrumentsWnd* GetRack() const { return m_rack; }
    // The effects window, made hidden on first use when its view has not been chosen yet.
    CFxWnd* GetFxWnd();
    // The effects window's view of the mixer (the rack's output menus read its buses).
    CEditorFxLink* GetFxLink() const { return m_fxLink.get(); }
    // The rack's view of this window and its engine, with the seams for the strip menu's
    // dialogs.
    CEditorRackLink* GetRackLink() const { return m_rackLink.get(); }

    // Loads a file onto a channel of port 0 (as a new stack member with stack) and waits
    // for the load to end; false when nothing was loaded or the window went away
    // meanwhile. selectChannel is where the new member is selected afterwards. A path
    // longer than a load takes, and an instrument file the engine refuses, are reported.
    bool LoadFileOntoChannel(const char* path, int channel, int index, bool stack, int selectChannel);
    // Instrument files onto a channel of port 0 in one run of the loading queue (see
    // IRackHost::LoadFilesOntoChannel); selectChannel as above. `results` gets what became
    // of each file. False when the window went away meanwhile.
    bool LoadInstrumentFiles(const std::vector<tRackLoad>& loads, int channel, bool stackFirst,
                             int selectChannel, std::vector<tRackLoadResult>* results);
    // The loading warnings dialog over the host's window for the instruments a restored
    // project did not bring back; false (nothing shown) while the window is not created
    // or busy with a load or other work of its own.
    bool ShowRestoreWarnings(const std::vector<tLoadProblem>& problems, const std::string& logPath);
    // The progress box of the load that runs now; null between loads.
    CLoadProgressWnd* GetLoadProgressBox() const { return m_progressBox; }

    // ---- State read by the other editor parts and by tests -------------------------------
    int GetView() const { return m_view; }
    int GetSelectedChannel() const { return m_selectedChannel; }
    bool IsModified() const { return m_modified != 0; }
    void SetModified(bool modified) { m_modified = modified ? 1 : 0; }
    bool IsSavePromptOn() const { return m_savePrompt != 0; }
    bool IsBusy() const { return m_busy != 0; }
    bool IsCreated() const { return m_created; }
    CEditModel& GetEditModel() { return m_editModel; }
    CLXInstrument* GetSelectedInstrument() const { return m_selectedInstrument; }
    int GetSelectedMember() const { return m_selectedMember; }
    // The live instrument of the current choice (channel, stack member), or null.
    CLXInstrument* GetChosenInstrument() const;
    // The child with this id; a view not made yet is made hidden (GetEditPage, GetFxWnd).
    CWnd* GetChild(UINT id);
    // The edit page, made hidden on first use when its view has not been chosen yet.
    CPluginEditorEditPage* GetEditPage();
    // The edit page once made, else null (never makes it).
    CPluginEditorEditPage* GetEditPageIfMade() const { return m_editPage; }
    // A view's window once made, else null (never makes it).
    CWnd* ViewWindow(int view) const;
    // The open effect while the plug-in manager holds it, without forgetting one it no
    // longer holds (GetOpenEffect does).
    CEffectsPlugin* PeekOpenEffect() const { return IsEffectHeld(m_openEffect) ? m_openEffect : nullptr; }
    CPluginKeyboardWnd* GetKeyboard() const { return m_keyboard; }
    CStatusBarManager& GetStatusBarManager() { return m_statusMgr; }
    CVexaUserInterface* GetEngineClient() const;
    CXSInstance* GetContext() const { return m_context; }

    // Windows that currently hold the shared background texture.
    static int GetEditorWindowCount();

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
    afx_msg LRESULT OnDimensionChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnParamValueChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnLoopChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnEditModelChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPopupClosing(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnShowAbout(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnShowMeterBridge(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void CreateChildren();
    // Puts a view made after the open where it would have been had it been made then.
    void PlaceBelowRack(CWnd* view);
    int ClientWidth() const;
    void SwitchView(int view);
    // Whether the plug-in manager still holds the effect (compared, never read).
    bool IsEffectHeld(const CEffectsPlugin* effect) const;
    LRESULT AnswerBrowser(const tBrowserRequest& request);
    // Whether the window `self` with the handle `hwnd` is still the instance's open editor:
    // read from the caller's copies only, after a loop that may have ended it.
    static bool IsStillOpen(CXSInstance* context, const CPluginEditorWnd* self, HWND hwnd);
    // Starts a load with `start` (true when the loader runs on its thread) and serves this
    // thread's messages until the load has ended, under the progress box (shown before
    // `start` with boxFirst, else after it: a performance's questions come first), which
    // counts `files` and has a Cancel when `cancellable`. `started` gets what `start`
    // answered. False when the window went away meanwhile: nothing of it may be touched.
    bool RunLoadOnThread(const std::function<bool()>& start, size_t files, bool cancellable, bool boxFirst,
                         bool* started);
    bool IsChannelFreeForBrowser(int port, int channel);
    // An instrument is about to go (key: its handle's low 32 bits, 0 for all): a choice
    // that goes with it is dropped, and a view that shows it falls back to the rack.
    void OnBeforeUnload(uint32_t key);
    // The edit model takes the chosen instrument (none for a stack or no choice); its
    // file is read now only when the edit page shows it.
    void BindEditModel();
    // The engine's instruments as the edit page's selection bar lists them.
    std::vector<tEditableInstrument> ListEditableInstruments() const;
    // An update code for the edit page, while it is the view shown.
    void UpdateEditPage(int code, int argument = 0);

    // IEditModelNotifier: the model's history and selection changes come back as messages.
    void SelectionChanged() override;
    void ModelChanged(bool canUndo, bool canRedo) override;
    void BeginWait() override;
    void EndWait() override;

    CEditModel m_editModel;
    // The engine instrument the edit model edits, made for each choice.
    std::unique_ptr<IEditInstrument> m_editInstrument;
    CLXInstrument* m_boundInstrument = nullptr; // compared, never read, once it may have gone
    HCURSOR m_cursorBeforeWait = nullptr;
    int m_selectedChannel = -1;
    PFN_EDITOR_HOST_CALLBACK m_callback;
    CXSInstance* m_context;
    // Made when the instance has an engine client; shared with a running load, which may
    // outlive the window (a host can close the editor while a dialog of the load is up).
    std::shared_ptr<CPerformanceMgr> m_perfMgr;
    bool m_created = false;
    bool m_destroying = false;
    int m_busy = 1;
    int m_savePrompt = 0;
    int m_showBuiltIns = 1;
    int m_modified = 0;

    CHeaderWnd* m_header = nullptr;
    CPluginToolbar* m_toolbar = nullptr;
    CInstrumentsWnd* m_rack = nullptr;
    std::unique_ptr<CEditorRackLink> m_rackLink;
    bool m_oleInitialized = false;
    CPluginEditorEditPage* m_editPage = nullptr;
    std::unique_ptr<CEditorFxLink> m_fxLink;
    CFxWnd* m_fxWnd = nullptr;
    CWnd* m_effectHost = nullptr;
    std::unique_ptr<CEditorFloatingWindows> m_floating;
    std::unique_ptr<CEditorHostFrames> m_frames;
    std::unique_ptr<CEditorKeyboardSource> m_keyboardSource;
    CPluginKeyboardWnd* m_keyboard = nullptr;
    CStatusBar m_statusBar;
    // The engine's figures as the status bar reads them; made with the engine client.
    std::optional<CXSEngineStatus> m_engineStatus;
    CStatusBarManager m_statusMgr;
    std::unique_ptr<CEditorStateKeeper> m_state;

    int m_view = kViewRack;
    CEffectsPlugin* m_openEffect = nullptr;
    // Selection made by UWM_SELECT_INSTRUMENT: the instrument (or stack) and the member
    // index, -1 for none or the stack itself.
    CLXInstrument* m_selectedInstrument = nullptr;
    int m_selectedMember = -1;
    // A load started by LoadFileOntoChannel is waiting for the engine's end of load.
    bool m_loadPending = false;
    CLoadProgressWnd* m_progressBox = nullptr;
    // A load is running (LoadFileOntoChannel or LoadInstrumentFiles: its dialogs, the load,
    // the wait for its end); another asked meanwhile is refused.
    bool m_loadRunning = false;
    // The engine tells of each channel's program change on its own, and a restore or a
    // controller table changes every channel's program several times over: the rack and
    // the views that follow the channels' instruments catch up once, after the burst.
    static constexpr UINT kMsgProgramsChanged = WM_APP + 0x0B83;
    bool m_programsChangedPosted = false;
};
