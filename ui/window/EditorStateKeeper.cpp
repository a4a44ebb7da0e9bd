// The editor's UI state records and the performance as a document, for the editor window.
#include "ui/window/EditorStateKeeper.h"

#include <cstring>
#include <utility>
#include <vector>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/content/ContentManager.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/instruments/LXInstrument.h"
#include "plugin/PerformanceMgr.h"
#include "ui/instedit/editpage/PluginEditorEditPage.h"
#include "ui/toolkit/ToolkitMessages.h"
#include "ui/window/EditorConstants.h"
#include "ui/window/InstrumentListLookup.h"
#include "ui/window/PluginKeyboardWnd.h"
#include "ui/window/presets/PresetSaveDlg.h"
#include "ui/window/rack/RecentInstruments.h"
#include "utils/MemoryReader.h"
#include "utils/MessageBox.h"

namespace {

// One less than the 64-byte name fields, which leaves room for the terminating zero.
constexpr size_t kPresetNameLen = 63;

} // namespace

CEditorStateKeeper::CEditorStateKeeper(IEditorStateHost& editor, IStateChoice& choice, IStateViews& views,
                                       IEditorRelayout& layout, std::shared_ptr<CPerformanceMgr> perfMgr)
    : m_editor(editor), m_choice(choice), m_views(views), m_layout(layout), m_perfMgr(std::move(perfMgr))
{}

bool CEditorStateKeeper::QuerySave()
{
    // An unmodified performance, or a prompt that is switched off, lets the caller go on without a
    // question.
    if (!m_editor.IsModified() || !m_editor.IsSavePromptOn())
        return true;
    // Three outcomes: Cancel answers false, No answers true without saving, and Yes answers
    // whatever the save reports.
    const int answer = ShowMessageBox("Do you want to save this performance?", kEditorWindowName,
                                      MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL)
        return false;
    // A save the user cancelled, or one that wrote nothing, keeps the work: the close
    // would lose it.
    return answer != IDYES || m_editor.SavePreset();
}

bool CEditorStateKeeper::SavePreset()
{
    // Checked before the dialog opens, so the user is not asked for a name that could not be
    // stored.
    CContentManager* content = m_editor.ContentManager();
    if (content == nullptr)
        return false;
    CPresetSaveDlg dialog(content, &m_editor.Window());
    dialog.m_name = m_presetName;
    dialog.m_bank = m_bankName;
    if (dialog.DoModal() != IDOK || !dialog.m_saved)
        return false; // a save that failed leaves the performance unsaved
    m_editor.PresetsChanged();
    // The names are copied out while the dialog still exists, and become the ones offered next
    // time. Like the cleared modified flag, this is reached only after a confirmed write.
    SetPresetNames(dialog.m_name.c_str(), dialog.m_bank.c_str());
    m_editor.SetModified(false);
    return true;
}

void CEditorStateKeeper::SetPresetNames(const char* name, const char* bank)
{
    auto copy = [](char* field, const char* text) {
        // The length is capped while it is measured, so longer text is cut: 70 characters become
        // 63, with the zero at index 63. A null text counts as empty and clears the field.
        const size_t n = text != nullptr ? strnlen(text, kPresetNameLen) : 0;
        std::memcpy(field, text != nullptr ? text : "", n);
        field[n] = 0;
    };
    copy(m_presetName, name);
    copy(m_bankName, bank);
}

bool CEditorStateKeeper::SavePerformanceFile(const char* path)
{
    if (!m_perfMgr || path == nullptr || path[0] == 0)
        return false;
    // The records are the window's: attached for the save, detached after it.
    std::vector<uint8_t> records(GetStateSize());
    // The reader class serves here as a write cursor over the buffer, whose length was fixed
    // beforehand from GetStateSize.
    CMemoryReader cursor;
    cursor.Init(records.data(), static_cast<uint32_t>(records.size()));
    // If the records cannot be written the performance is still saved, only without this state.
    if (SaveState(&cursor))
        m_perfMgr->SetUIStateBuffer(records.data(), static_cast<uint32_t>(records.size()));
    const bool saved = m_perfMgr->OnSavePerformance(path);
    // Runs whether or not the save worked, because the buffer is a local that is freed on return
    // and the manager must not be left pointing at it.
    m_perfMgr->SetUIStateBuffer(nullptr, 0);
    if (saved)
        m_editor.SetModified(false);
    return saved;
}

void CEditorStateKeeper::ExportPerformance()
{
    if (!m_perfMgr)
        return;
    // The current performance is offered only when it is an instrument performance.
    char name[MAX_PATH] = {};
    // The copy ends in a zero even when the path is cut to fit, so the search for the extension
    // stays within the buffer.
    lstrcpynA(name, m_perfMgr->GetCurPerformanceFile(), MAX_PATH);
    // The last dot decides and case is ignored: "Live.v2.XSI" is kept, while "Live" and "Live.abc"
    // clear the name and the dialog opens without one.
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr || lstrcmpiA(dot, ".xsi") != 0)
        name[0] = 0;
    // The earlier busy value is kept and put back at the end, also after a cancel, so an export
    // begun while the editor was already busy does not clear that state.
    const int wasBusy = m_editor.SetBusy(1);
    if (m_perfMgr->DoModalDialogSave(4, nullptr, name, ::GetAncestor(m_editor.Window().m_hWnd, GA_ROOT)) ==
        IDOK) {
        char path[MAX_PATH] = {};
        // A private copy of the chosen path, so it stays the same while the manager is used again
        // to save and when the recent list takes it afterwards.
        lstrcpynA(path, m_perfMgr->GetPathName(), MAX_PATH);
        // The saved file is offered again in the strips' recent lists; one that could not
        // be written is not.
        if (SavePerformanceFile(path))
            AddRecentInstrumentFile(path, -1);
    }
    m_editor.SetBusy(wasBusy);
}

void CEditorStateKeeper::ApplyPerformanceUiState()
{
    if (!m_perfMgr)
        return;
    void* records = m_perfMgr->GetUIStateBuffer();
    const uint32_t size = m_perfMgr->GetUIStateBufferSize();
    // A file without records leaves the window's present state alone.
    if (records != nullptr && size != 0) {
        CMemoryReader cursor;
        cursor.Init(records, size);
        RestoreState(&cursor);
    }
    // Released even when there was nothing to apply or the restore was refused, so the same
    // records are not applied a second time.
    m_perfMgr->ReleaseUIStateBuffer();
}

int CEditorStateKeeper::ServeUiState(int operation, CMemoryReader* cursor)
{
    switch (operation) {
    case kUiStateSize:
        // The size request needs no cursor; the two below answer 0 without one, the same as for a
        // failure.
        return static_cast<int>(GetStateSize());
    case kUiStateSave:
        return cursor != nullptr && SaveState(cursor) ? 1 : 0;
    case kUiStateRestore:
        return cursor != nullptr && RestoreState(cursor) ? 1 : 0;
    default:
        return 0;
    }
}

void CEditorStateKeeper::CollectUiState()
{
    // A reference into the UI state model, so each assignment below changes the record that
    // SaveState then writes.
    tEditorUiFields& fields = m_uiState.Editor();
    CEditModel& model = m_choice.GetEditModel();
    fields.followKey = model.GetFollowKey();
    fields.selectionMode = model.GetSelectMode();
    fields.selectionScope = model.GetSelectScope();
    // Without a keyboard control there is no size style or key.
    fields.sizeStyle = -1;
    fields.firstWhiteKey = -1;
    CPluginKeyboardWnd* keyboard = m_editor.Keyboard();
    if (keyboard != nullptr && keyboard->GetKeyboard() != nullptr) {
        keyboard->GetVelocity(&fields.velocity, &fields.autoVelocity);
        fields.sizeStyle = keyboard->GetKeyboard()->GetSizeStyle();
        fields.firstWhiteKey = keyboard->GetKeyboard()->GetFirstVisibleKey();
    }
    // Cleared first, so that with nothing chosen the id of an earlier choice is not saved.
    std::memset(fields.instrumentId, 0, sizeof(fields.instrumentId));
    if (CLXInstrument* chosen = m_choice.GetChosenInstrument())
        std::memcpy(fields.instrumentId, chosen->GetGuid(), sizeof(fields.instrumentId));
    fields.channel = m_choice.GetSelectedChannel();
    fields.view = m_views.GetView();
    // Until the edit page has been made, the display setting already in the model stays and is
    // saved unchanged.
    if (CPluginEditorEditPage* page = m_views.MadeEditPage())
        m_uiState.SetDimensionDisplay(page->GetDimensionDisplay());
}

uint32_t CEditorStateKeeper::GetStateSize()
{
    return m_uiState.GetStateSize();
}

bool CEditorStateKeeper::SaveState(CMemoryReader* cursor)
{
    if (cursor == nullptr)
        return false;
    // The fields are collected at the moment of saving, so changes in the window need not be
    // mirrored into the model as they happen.
    CollectUiState();
    return m_uiState.SaveState(*cursor);
}

bool CEditorStateKeeper::RestoreState(CMemoryReader* cursor)
{
    if (cursor == nullptr)
        return false;
    CVexaUserInterface* client = m_editor.EngineClient();
    CInstrumentList* list = client != nullptr ? client->GetInstrumentList() : nullptr;
    // The lookup may wrap a null list here, but it is handed on below only when the list exists;
    // otherwise the model gets null for both lookups.
    CInstrumentListLookup lookup(list);
    // The records are outside input: the model checks every value it takes.
    const tEditorUiApply apply = m_uiState.RestoreState(*cursor, list != nullptr ? &lookup : nullptr,
                                                        list != nullptr ? &lookup : nullptr);
    // Refused records end here, before the keyboard, layout or selection is touched.
    if (!apply.accepted)
        return false;
    ApplyUiState(apply);
    return true;
}

// Applies the restored fields in a fixed order: display and edit modes, then keyboard size and
// scroll, then the instrument, and the edit page last. The flags in `apply` say which of the
// optional steps the records support.
void CEditorStateKeeper::ApplyUiState(const tEditorUiApply& apply)
{
    const tEditorUiFields& fields = m_uiState.Editor();
    CEditModel& model = m_choice.GetEditModel();
    CPluginKeyboardWnd* keyboard = m_editor.Keyboard();
    if (CPluginEditorEditPage* page = m_views.MadeEditPage())
        page->SetDimensionDisplay(m_uiState.GetDimensionDisplay());
    if (apply.applyFollowKey) {
        model.SetFollowKey(fields.followKey);
        if (keyboard != nullptr)
            keyboard->SetVelocity(fields.velocity, fields.autoVelocity);
    }
    model.SetSelectMode(fields.selectionMode);
    model.SetSelectScope(fields.selectionScope);
    if (apply.applySizeStyle) {
        if (keyboard != nullptr)
            keyboard->SetSizeStyle(fields.sizeStyle, true);
        // Runs after the new key size is set, so the children are arranged around the keyboard as
        // it now is.
        m_layout.LayoutChildren(true);
    }
    // Scrolling comes after the size and layout steps, so the first key is set on the keyboard in
    // its final form.
    if (apply.scrollKeyboard && keyboard != nullptr && keyboard->GetKeyboard() != nullptr) {
        keyboard->GetKeyboard()->SetFirstVisibleKey(fields.firstWhiteKey);
        keyboard->RedrawAll();
    }
    // Without an instrument to select, the edit page is not reopened either, since that step lies
    // beyond this return and the next one.
    if (!apply.selectInstrument)
        return;
    CVexaUserInterface* client = m_editor.EngineClient();
    CInstrumentList* list = client != nullptr ? client->GetInstrumentList() : nullptr;
    // The records hold an id, not a pointer, so the live instrument is looked up here. If it is
    // not loaded, the settings applied so far stay and the current choice remains.
    CLXInstrument* instrument = list != nullptr ? list->FindByGuid(fields.instrumentId) : nullptr;
    if (instrument == nullptr)
        return;
    // Sent, not posted, so the choice is made and the edit model bound before the edit page is
    // shown below; a posted message would let the page open on the previous choice.
    m_editor.Window().SendMessage(UWM_SELECT_INSTRUMENT, reinterpret_cast<WPARAM>(instrument),
                                  static_cast<LPARAM>(fields.channel));
    // Only the edit page is shown again; the effects views open from the rack.
    if (apply.showEditPage)
        m_views.ShowEditPage();
}

bool CEditorStateKeeper::IsStackExpanded(int channel) const
{
    return m_uiState.Rack().IsExpanded(channel);
}

void CEditorStateKeeper::SetStackExpanded(int channel, bool expanded)
{
    // Changes only the stored flag; no view is told. The selection reads it through
    // IsStackExpanded at its next Select, when it works out the row to highlight.
    m_uiState.Rack().SetExpanded(channel, expanded);
}
