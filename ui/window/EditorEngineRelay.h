// The editor's link with the engine: the engine's notifications (UWM_ENGINE_NOTIFY,
// UWM_INSTRUMENTS_CHANGED) relayed to the rack, the toolbar, the effects window, the
// loaded-instruments window and the status bar's level pane; the engine commands the
// editor runs (a reset of the sampler or of the MIDI controllers, notes and output names
// through the host); and the sound-database browser's WM_COPYDATA requests.
//
// The engine tells of each channel's program change on its own, and a restore or a
// controller table changes every channel's program several times over: the views that
// follow the channels' instruments catch up once, after the burst (kMsgProgramsChanged,
// posted to the window). While a load of the editor's own runs, the views wait for its
// end instead.
//
// Of the window it uses what IEditorRelayHost declares: the window itself (the posted
// kMsgProgramsChanged, the reset's pending messages), the engine client, the performance
// manager, the modified and busy flags, the rack's and the toolbar's updates, the status
// bar (its loading layout, static texts and level masks) and the rack's view of the
// engine (for the level masks). Of its sibling parts it uses the selection
// (IRelaySelection), the views (IRelayViews), the state keeper (IRelayUiState), the loads
// (IEditorLoading) and the loaded-instruments window's refresh (IFloatingRefresh). The
// host callback and the instance come with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/mfc/Mfc.h"
#include "plugin/VendorProtocol.h"

class CLXInstrument;
class CPerformanceMgr;
class CVexaUserInterface;
class CXSInstance;
class CXSLoader;
class IEditorLoading;
class IFloatingRefresh;
class IRackEngine;
struct tBrowserRequest;

// What the engine relay uses of the editor window.
class IEditorRelayHost
{
public:
    // The editor window: kMsgProgramsChanged is posted to it, and a reset handles the
    // messages waiting for it.
    virtual CWnd& Window() = 0;
    // The instance's engine client, or null.
    virtual CVexaUserInterface* GetEngineClient() const = 0;
    // The performance manager, null without an engine client.
    virtual const std::shared_ptr<CPerformanceMgr>& GetPerformanceMgr() const = 0;
    // The performance counts as changed (or, after a reset, as saved).
    virtual void SetModified(bool modified) = 0;
    // Stores the window's busy flag and returns the one before.
    virtual int SetBusy(int busy) = 0;
    // The rack's update `code` (kRackUpdate...) with its argument, while the rack is made.
    virtual void UpdateRack(int code, uint32_t argument) = 0;
    // The rack expands its stacks or not, as the setting says.
    virtual void ApplyRackAutoExpand(bool expanded) = 0;
    // The toolbar's Edit and effect items follow the current instrument.
    virtual void UpdateToolbarItems() = 0;
    // The status bar: its loading layout for the loader, its end, the static texts read
    // again, and the outputs and buses its level pane reads.
    virtual void BeginLoadingStatus(CXSLoader* loader) = 0;
    virtual void EndLoadingStatus() = 0;
    virtual void RefreshStatusTexts() = 0;
    virtual void SetLevelMasks(uint32_t outputs, uint32_t buses) = 0;
    // The rack's view of the engine (the channels' outputs), null while there is none.
    virtual IRackEngine* GetRackEngine() = 0;

protected:
    ~IEditorRelayHost() = default;
};

// What the engine relay uses of the selection.
class IRelaySelection
{
public:
    // The chosen channel of the first port, or -1.
    virtual int GetSelectedChannel() const = 0;
    // An instrument is about to go (key: its handle's low 32 bits, 0 for all): a choice
    // that goes with it is dropped. Returns the chosen instrument after it, or null.
    virtual CLXInstrument* BeforeUnload(uint32_t key) = 0;

protected:
    ~IRelaySelection() = default;
};

// What the engine relay uses of the views.
class IRelayViews
{
public:
    // Whether the edit page, or the open effect's editor, is the view shown.
    virtual bool IsEditPageShown() const = 0;
    virtual bool IsEffectEditorShown() const = 0;
    // The rack becomes the view shown.
    virtual void ShowRack() = 0;
    // The open effect goes (a reset removes every effect): its editor closes.
    virtual void ForgetOpenEffect() = 0;
    // The effects window, while made (shown or not), updates for `code` (1 instruments
    // changed, 12 reset or host ready).
    virtual void RefreshFxWnd(int code) = 0;

protected:
    ~IRelayViews() = default;
};

// What the engine relay uses of the state keeper.
class IRelayUiState
{
public:
    // A performance file's UI state applies once its instruments are there.
    virtual void ApplyPerformanceUiState() = 0;

protected:
    ~IRelayUiState() = default;
};

// The sibling parts the relay tells and asks.
struct tRelayParts
{
    IRelaySelection& selection;
    IRelayViews& views;
    IRelayUiState& uiState;
    IEditorLoading& loads;
    IFloatingRefresh& floating;
};

class CEditorEngineRelay
{
public:
    // Posted to the window once for a burst of program changes.
    static constexpr UINT kMsgProgramsChanged = WM_APP + 0x0B83;

    CEditorEngineRelay(IEditorRelayHost& host, const tRelayParts& parts, PFN_EDITOR_HOST_CALLBACK callback,
                       CXSInstance* context);
    CEditorEngineRelay(const CEditorEngineRelay&) = delete;
    CEditorEngineRelay& operator=(const CEditorEngineRelay&) = delete;

    // ---- The window's messages --------------------------------------------------------
    // UWM_ENGINE_NOTIFY: the engine's notification `code` with its argument.
    void OnEngineNotify(int code, LPARAM argument);
    // kMsgProgramsChanged: the channels' programs changed.
    void OnProgramsChanged();
    // UWM_INSTRUMENTS_CHANGED: the instruments changed from the editor's side.
    void OnInstrumentsChanged();
    // WM_COPYDATA: a request of the sound-database browser, from any process.
    LRESULT OnCopyData(const COPYDATASTRUCT* data);

    // ---- Engine commands --------------------------------------------------------------
    // Resets the whole sampler (every instrument unloaded); the performance then counts
    // as saved.
    void ResetSampler();
    // Resets the MIDI controllers of every channel.
    void ResetMidiControllers();
    // Plays a note on the selected channel through the host.
    void SendNoteEvent(int note, int velocity, bool on);
    // The host's name of the output pair starting at `firstChannel`.
    std::string GetOutputName(int firstChannel);
    // The status bar's level pane reads the outputs and buses the first port's channels
    // play to; recomputed whenever what plays where may have changed.
    void UpdateLevelMasks();
    // Whether the rack offers the built-in instruments (the setting, read again when the
    // host is ready).
    bool ShowsBuiltIns() const { return m_showBuiltIns != 0; }

private:
    LRESULT AnswerBrowser(const tBrowserRequest& request);
    bool IsChannelFreeForBrowser(int port, int channel);
    // An instrument is about to go (key: its handle's low 32 bits, 0 for all): a choice
    // that goes with it is dropped, and a view that shows it falls back to the rack.
    void DropWhatGoes(uint32_t key);

    IEditorRelayHost& m_host;
    tRelayParts m_parts;
    PFN_EDITOR_HOST_CALLBACK m_callback;
    CXSInstance* m_context;
    int m_showBuiltIns = 1;
    bool m_programsChangedPosted = false;
};
