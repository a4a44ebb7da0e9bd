// The editor window's UI state and the performance as a document. The UI state
// (selection, view, keyboard settings, the rack's stacks and slider assignments) travels
// in the plug-in's chunk, in performance files and in presets: the entry layer, the
// performance manager and the content manager's UI-state callback reach it here. The
// performance is saved as a preset (the save question and the preset save dialog) or
// exported to a performance file, with the names the next preset save offers.
//
// The editor window owns this part and hands it out (CPluginEditorWnd::State()). The
// part uses of the window: the edit model, the keyboard, the edit page once made, the
// chosen instrument, channel and view, the engine client and content manager, the
// layout (after a new key size), the busy and modified flags and the save prompt, the
// selection message and the edit page's view, and SavePreset (the window's seam).
// Everything runs on the UI thread.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/window/EditorSelection.h"
#include "ui/window/EditorUiState.h"
#include "ui/window/EditorViews.h"

class CMemoryReader;
class CPerformanceMgr;
class CPluginEditorWnd;

class CEditorStateKeeper final : public ISelectionUiState, public IViewsUiState
{
public:
    // perfMgr: the instance's performance manager, null without an engine client.
    CEditorStateKeeper(CPluginEditorWnd& editor, std::shared_ptr<CPerformanceMgr> perfMgr);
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
    // cancels the question; Yes saves the preset first (CPluginEditorWnd::SavePreset),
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

    // The content manager's UI-state callback (context: the instance context): the size
    // of the open window's UI state, a save into the cursor or a restore from it; 0 while
    // no editor window is open.
    static int UiStateCallback(int operation, void* context, CMemoryReader* cursor);

private:
    // The window's fields into the UI state model, before a save.
    void CollectUiState();
    void ApplyUiState(const tEditorUiApply& apply);

    CPluginEditorWnd& m_editor;
    std::shared_ptr<CPerformanceMgr> m_perfMgr;
    CEditorUiState m_uiState;
    char m_presetName[64] = {};
    char m_bankName[64] = {};
};
