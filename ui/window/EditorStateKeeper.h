// The editor window's UI state and the performance as a document. The UI state
// (selection, view, keyboard settings, the rack's stacks and slider assignments) travels
// in the plug-in's chunk, in performance files and in presets: the entry layer, the
// performance manager and the content manager's UI-state callback reach it here. The
// performance is saved as a preset (the save question and the preset save dialog) or
// exported to a performance file, with the names the next preset save offers.
//
// The editor window owns this part and hands it out (CPluginEditorWnd::State()). Of the
// window it uses only what IEditorStateHost offers: the window (the selection message,
// the dialogs' owner), the keyboard, the engine client and content manager, the busy and
// modified flags and the save prompt, SavePreset (the window's seam) and the preset
// organiser told of a new preset. Of the choice it uses what IStateChoice offers (the
// edit model, the chosen instrument and channel), of the views what IStateViews offers
// (the view shown, the edit page once made) and of the layout what IEditorRelayout offers
// (after a new key size). It gives the choice and the views what ISelectionUiState and
// IViewsUiState ask.
// Everything runs on the UI thread.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/window/EditorSelection.h"
#include "ui/window/EditorUiState.h"
#include "ui/window/EditorViews.h"

class CContentManager;
class CMemoryReader;
class CPerformanceMgr;
class CPluginKeyboardWnd;
class CVexaUserInterface;

// What the state keeper uses of the editor window (CPluginEditorWnd supplies it).
class IEditorStateHost
{
public:
    // The editor as a window: a restored choice is sent to it as UWM_SELECT_INSTRUMENT;
    // it owns the preset save dialog and roots the export's file dialog.
    virtual CWnd& Window() = 0;
    // The keyboard whose velocity, key size and first key travel with the state; null
    // without one.
    virtual CPluginKeyboardWnd* Keyboard() = 0;
    // The engine client (its instrument list finds a restored choice) and the content
    // manager presets are saved to; null without them.
    virtual CVexaUserInterface* EngineClient() const = 0;
    virtual CContentManager* ContentManager() const = 0;
    // Stores the busy flag and returns the one before (a modal dialog holds it).
    virtual int SetBusy(int busy) = 0;
    // Whether the performance changed since it was saved, and its marking as saved.
    virtual bool IsModified() const = 0;
    virtual void SetModified(bool modified) = 0;
    // Whether the save question is asked before the work could be lost.
    virtual bool IsSavePromptOn() const = 0;
    // The preset save the question's Yes runs; true when the preset was written.
    virtual bool SavePreset() = 0;
    // A preset was saved: the preset organiser shows it.
    virtual void PresetsChanged() = 0;

protected:
    ~IEditorStateHost() = default;
};

class CEditorStateKeeper final : public ISelectionUiState, public IViewsUiState
{
public:
    // perfMgr: the instance's performance manager, null without an engine client.
    CEditorStateKeeper(IEditorStateHost& editor, IStateChoice& choice, IStateViews& views,
                       IEditorRelayout& layout, std::shared_ptr<CPerformanceMgr> perfMgr);
    CEditorStateKeeper(const CEditorStateKeeper&) = delete;
    CEditorStateKeeper& operator=(const CEditorStateKeeper&) = delete;

    // The UI state records: their size, a save of the window's state into the cursor and
    // a restore that checks every value before the window takes it.
    uint32_t GetStateSize();
    bool SaveState(CMemoryReader* cursor);
    bool RestoreState(CMemoryReader* cursor);
    // A performance file's UI state, kept by the performance manager after a load, is
    // applied and released.
    void ApplyPerformanceUiState();
    CEditorUiState& GetUiState() { return m_uiState; }
    // Whether the stack on a channel is shown expanded in the rack (the rack keeps it).
    bool IsStackExpanded(int channel) const override;
    int GetDimensionDisplay() override { return m_uiState.GetDimensionDisplay(); }
    void SetStackExpanded(int channel, bool expanded);

    // True unless the performance is modified, the save prompt is on and the user
    // cancels the question; Yes saves the preset first (IEditorStateHost::SavePreset),
    // and a save that was cancelled or failed answers false as a cancel does: the
    // program and the work stay.
    bool QuerySave();
    // The preset save dialog, offering the current preset and bank names; a saved preset
    // takes its names and the performance counts as saved. Nothing is saved without the
    // instance's content manager. True when the preset was written.
    bool SavePreset();
    // The names the next preset save offers (at most 63 characters of each).
    void SetPresetNames(const char* name, const char* bank);
    const char* GetPresetName() const { return m_presetName; }
    const char* GetBankName() const { return m_bankName; }
    // Saves the performance, with the window's UI state, to a file the user chooses in
    // the save dialog for instrument performances; the performance then counts as saved.
    void ExportPerformance();
    // Saves the performance with the window's UI state to `path`; false when the file
    // could not be written.
    bool SavePerformanceFile(const char* path);

    // The content manager's UI-state operations for the open window: the size of its UI
    // state, a save into the cursor or a restore from it (kUiStateSize, kUiStateSave,
    // kUiStateRestore); 0 for another operation or a missing cursor.
    int ServeUiState(int operation, CMemoryReader* cursor);

private:
    // The window's fields into the UI state model, before a save.
    void CollectUiState();
    void ApplyUiState(const tEditorUiApply& apply);

    IEditorStateHost& m_editor;
    IStateChoice& m_choice;
    IStateViews& m_views;
    IEditorRelayout& m_layout;
    std::shared_ptr<CPerformanceMgr> m_perfMgr;
    CEditorUiState m_uiState;
    char m_presetName[64] = {};
    char m_bankName[64] = {};
};
