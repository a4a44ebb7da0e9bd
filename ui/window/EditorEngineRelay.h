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
// Of the window it uses its children (rack, toolbar, the effects window while made),
// the open effect, the selection, the modified and busy flags, the status bar manager,
// the rack's view of the engine (for the level masks), the performance manager, the
// performance's UI state, the loaded-instruments window's refresh and its loads (the
// browser's load requests, and whether a load waits for its end).
#pragma once

#include <cstdint>
#include <string>

#include "platform/mfc/Mfc.h"
#include "plugin/VendorProtocol.h"

class CPluginEditorWnd;
struct tBrowserRequest;

class CEditorEngineRelay
{
public:
    // Posted to the window once for a burst of program changes.
    static constexpr UINT kMsgProgramsChanged = WM_APP + 0x0B83;

    CEditorEngineRelay(CPluginEditorWnd& editor, PFN_EDITOR_HOST_CALLBACK callback);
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
    // Toolbar update 1: its items follow the current instrument.
    void UpdateToolbar();
    // The effects window's update while it is made (1 instruments changed, 12 reset or
    // host ready).
    void UpdateFxWnd(int code);
    // An instrument is about to go (key: its handle's low 32 bits, 0 for all): a choice
    // that goes with it is dropped, and a view that shows it falls back to the rack.
    void DropWhatGoes(uint32_t key);

    CPluginEditorWnd& m_editor;
    PFN_EDITOR_HOST_CALLBACK m_callback;
    int m_showBuiltIns = 1;
    bool m_programsChangedPosted = false;
};
