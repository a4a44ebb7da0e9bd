// The editor window's selection: the channel the user chose, the instrument (or stack)
// on it and the stack member chosen, and the edit model bound to that choice. The part
// answers UWM_SELECT_INSTRUMENT, reads the choice back from the engine (never from a
// pointer that may have gone), binds the edit model to the chosen file instrument and
// tells the views that follow the choice: the edit page, the keyboard, the toolbar and
// the rack's highlight.
//
// It is the edit model's notifier: a selection restored from the history comes back to
// the window as UWM_EDIT_SELECTION_CHANGED (the keyboard follows it too), a changed
// history goes to the edit page as UWM_EDIT_MODEL_CHANGED, and reading a file shows the
// wait cursor.
//
// Of the window it uses only what IEditorSelectionHost offers (the engine client, the
// window for the selection message, and the keyboard, toolbar and rack told of a new
// choice); it is given the views (ISelectionViews: the edit page and which view shows)
// and the UI state's stack expansion (ISelectionUiState), and gives the views what
// IViewsChoice asks and the state keeper what IStateChoice asks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/mfc/Mfc.h"
#include "ui/instedit/editpage/EditSelectWnd.h"
#include "ui/instedit/model/EditModel.h"
#include "ui/window/EditorViews.h"

class CLXInstrument;
class CVexaUserInterface;

// What the choice uses of the editor window (CPluginEditorWnd supplies it).
class IEditorSelectionHost
{
public:
    // The editor as a window: the edit model's restored selection comes back to it as
    // UWM_EDIT_SELECTION_CHANGED.
    virtual CWnd& Window() = 0;
    // The engine client the choice is read from, null without one.
    virtual CVexaUserInterface* EngineClient() const = 0;
    // The keyboard follows the choice: a CPluginKeyboardWnd update code (kUpdate...).
    virtual void UpdateKeyboard(int code) = 0;
    // The toolbar's items follow a new choice.
    virtual void UpdateToolbar() = 0;
    // The rack highlights the chosen row: channel | member << 16 (0xFFFF for none).
    virtual void SelectRackRow(uint32_t row) = 0;

protected:
    ~IEditorSelectionHost() = default;
};

// What the state keeper asks of the choice (CEditorSelection implements it): the choice
// and the edit model's modes are saved with the UI state, and restored into the model.
class IStateChoice
{
public:
    virtual CEditModel& GetEditModel() = 0;
    virtual int GetSelectedChannel() const = 0;
    // The live instrument of the current choice (channel, stack member), or null.
    virtual CLXInstrument* GetChosenInstrument() const = 0;

protected:
    ~IStateChoice() = default;
};

// What the selection asks of the UI state (CEditorStateKeeper implements it).
class ISelectionUiState
{
public:
    // Whether the rack shows the stack on a channel with its members.
    virtual bool IsStackExpanded(int channel) const = 0;

protected:
    ~ISelectionUiState() = default;
};

class CEditorSelection : private IEditModelNotifier, public IViewsChoice, public IStateChoice
{
public:
    explicit CEditorSelection(IEditorSelectionHost& editor);
    // The UI state whose stack expansion the choice follows; the views the choice tells
    // (the edit page, which view shows). Given before the window is created.
    void SetUiState(const ISelectionUiState* state) { m_uiState = state; }
    void SetViews(const ISelectionViews* views) { m_views = views; }
    ~CEditorSelection() override;
    CEditorSelection(const CEditorSelection&) = delete;
    CEditorSelection& operator=(const CEditorSelection&) = delete;

    CEditModel& GetEditModel() override { return m_editModel; }
    int GetSelectedChannel() const override { return m_selectedChannel; }
    // The instrument (or stack) chosen and the member index, -1 for none or the stack
    // itself; the pointer is compared, and read only while the engine still holds it.
    CLXInstrument* GetSelectedInstrument() const { return m_selectedInstrument; }
    int GetSelectedMember() const { return m_selectedMember; }
    // The instrument on the selected channel of port 0, or null.
    CLXInstrument* GetCurrentInstrument() const override;
    // The live instrument of the current choice (channel, stack member), or null.
    CLXInstrument* GetChosenInstrument() const override;
    // The engine's instruments as the edit page's selection bar lists them.
    std::vector<tEditableInstrument> ListEditableInstruments() const override;

    // UWM_SELECT_INSTRUMENT: the instrument (wParam) on a channel (lParam's low four bits,
    // with kSelectLastMember for a stack's last member) becomes the choice.
    void Select(WPARAM instrument, LPARAM channel);
    // UWM_EDIT_SELECTION_CHANGED: the edit page and the keyboard follow; a region of
    // another dimension layout (newLayout) drops the dimension regions chosen in the old.
    void EditSelectionChanged(bool newLayout);
    // The keyboard takes the instrument's colours anew: its type changed, or else the
    // stack's properties.
    void RecolourKeyboard(bool typeChanged);
    // Before the edit page shows: true when the chosen file instrument is the one the
    // model is bound to; its file is read now.
    bool ReadChosenForEditing() override;
    // An instrument is about to go (key: its handle's low 32 bits, 0 for all): a choice
    // that goes with it is dropped and the model lets go of it. Answers the choice left.
    CLXInstrument* BeforeUnload(uint32_t key);

private:
    // The edit model takes the chosen instrument (none for a stack or no choice); its
    // file is read now only when the edit page shows it.
    void BindEditModel();
    // The edit page's views follow an update code while the page shows.
    void UpdateEditPage(int code);

    void SelectionChanged() override;
    void ModelChanged(bool canUndo, bool canRedo) override;
    void BeginWait() override;
    void EndWait() override;

    // The stack of a channel shows its members (false before the UI state is given).
    bool IsStackExpanded(int channel) const;

    IEditorSelectionHost& m_editor;
    const ISelectionUiState* m_uiState = nullptr;
    const ISelectionViews* m_views = nullptr;
    CEditModel m_editModel;
    // The engine instrument the edit model edits, made for each choice.
    std::unique_ptr<IEditInstrument> m_editInstrument;
    CLXInstrument* m_boundInstrument = nullptr; // compared, never read, once it may have gone
    HCURSOR m_cursorBeforeWait = nullptr;
    int m_selectedChannel = -1;
    CLXInstrument* m_selectedInstrument = nullptr;
    int m_selectedMember = -1;
};
