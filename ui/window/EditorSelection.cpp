/*
 * Keeps the choice as a channel, an instrument address and a member index, and resolves it again
 * through the engine whenever a live instrument is needed. Select stores a new choice, binds the
 * edit model to it and then tells the page, keyboard, toolbar and rack, in that order.
 * BeforeUnload has to run while the departing instrument still exists, because it compares
 * handles. Throughout, the edit model drops its pointer before the edit instrument behind it is
 * freed.
 */
#include "ui/window/EditorSelection.h"

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/ports/MPort.h"
#include "ui/instedit/editpage/PluginEditorEditPage.h"
#include "ui/instedit/model/EngineEditInstrument.h"
#include "ui/toolkit/ToolkitMessages.h"
#include "ui/window/EditorConstants.h"
#include "ui/window/InstrumentSelection.h"
#include "ui/window/PluginKeyboardWnd.h"

namespace {

// Whether `wanted` is `holder` or one of its stack members, by address only.
bool IsHeldBy(CLXInstrument* holder, const CLXInstrument* wanted)
{
    // The address test comes first, so a plain instrument matches without any stack walk, and
    // `wanted` is not dereferenced even if it has been freed.
    if (holder == wanted)
        return true;
    if (holder == nullptr || !holder->IsStack())
        return false;
    size_t it = 0;
    for (CLXInstrument* member = holder->GetFirstStackMember(&it); member != nullptr;
         member = holder->GetNextStackMember(&it)) {
        if (member == wanted)
            return true;
    }
    return false;
}

// Reads the handle, so the instrument must be live and not null. Only the low 32 bits count: a
// handle of 0x100002000 gives the key 0x2000.
uint32_t KeyOf(const CLXInstrument* instrument)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(instrument->GetHandle()));
}

} // namespace

CEditorSelection::CEditorSelection(IEditorSelectionHost& editor) : m_editor(editor)
{
    m_editModel.SetNotifier(this);
}

CEditorSelection::~CEditorSelection()
{
    // The notifier goes first, so nothing the model does while letting go can call back into an
    // object being destroyed. The model then drops its instrument before reset frees it.
    m_editModel.SetNotifier(nullptr);
    m_editModel.SetInstrument(nullptr);
    m_editInstrument.reset();
    m_boundInstrument = nullptr;
}

CLXInstrument* CEditorSelection::GetCurrentInstrument() const
{
    CVexaUserInterface* client = m_editor.EngineClient();
    // The channel is -1 until the first Select, so the range test also covers the time before any
    // choice.
    if (client == nullptr || m_selectedChannel < 0 || m_selectedChannel >= CEditorConstants::kChannels)
        return nullptr;
    CMPort* port = client->GetPort(0);
    return port != nullptr ? port->GetChannelInstrument(m_selectedChannel) : nullptr;
}

CLXInstrument* CEditorSelection::GetChosenInstrument() const
{
    // Read from the engine, not from the pointer the selection kept: the instrument may
    // have been unloaded since.
    CLXInstrument* onChannel = GetCurrentInstrument();
    // Without a member index, or on a channel that holds no stack, the answer is whatever the
    // channel holds now. The kept pointer is tested for null only, as the sign that a choice
    // exists.
    if (onChannel == nullptr || m_selectedMember < 0 || !onChannel->IsStack())
        return m_selectedInstrument != nullptr ? onChannel : nullptr;
    size_t it = 0;
    int index = 0;
    // Members are found by position, counted from 0. If the stack has shrunk, say to two members
    // while index 2 is chosen, the walk runs out and the answer is null rather than another
    // member.
    for (CLXInstrument* member = onChannel->GetFirstStackMember(&it); member != nullptr;
         member = onChannel->GetNextStackMember(&it), ++index) {
        if (index == m_selectedMember)
            return member;
    }
    return nullptr;
}

void CEditorSelection::Select(WPARAM instrument, LPARAM channel)
{
    // The mask keeps the channel within 0 to 15 and strips the flag bits, so 0x13 selects channel
    // 3.
    m_selectedChannel = static_cast<int>(channel & 15);
    CVexaUserInterface* client = m_editor.EngineClient();
    CMPort* port = client != nullptr ? client->GetPort(0) : nullptr;
    CLXInstrument* onChannel = port != nullptr ? port->GetChannelInstrument(m_selectedChannel) : nullptr;
    // The members are gathered as bare addresses in stack order, so the index that comes back in
    // the choice counts the same way as the walk in GetChosenInstrument.
    std::vector<const void*> members;
    const bool isStack = onChannel != nullptr && onChannel->IsStack();
    if (isStack) {
        size_t it = 0;
        for (CLXInstrument* m = onChannel->GetFirstStackMember(&it); m != nullptr;
             m = onChannel->GetNextStackMember(&it))
            members.push_back(m);
    }
    const tInstrumentChoice choice =
        ChooseInstrument(onChannel, members, isStack, reinterpret_cast<const void*>(instrument),
                         (channel & kSelectLastMember) != 0, IsStackExpanded(m_selectedChannel));
    m_selectedInstrument = static_cast<CLXInstrument*>(const_cast<void*>(choice.instrument));
    m_selectedMember = choice.member;
    // Binding reads the three selection fields, so they are set before it. The page and keyboard
    // are told after it, so that they find the model already on the new instrument.
    BindEditModel();
    UpdateEditPage(kUpdateInstrument);
    m_editor.UpdateKeyboard(CPluginKeyboardWnd::kUpdateInstrumentChanged);
    m_editor.UpdateToolbar();
    // The rack highlights the choice: the member's row while the stack is expanded.
    const int member = IsStackExpanded(m_selectedChannel) ? m_selectedMember : -1;
    // The row packs the channel in the low half and the member in the high half: channel 2 with
    // member 1 is 0x00010002, and channel 2 without a member is 0xFFFF0002.
    m_editor.SelectRackRow(static_cast<uint32_t>(m_selectedChannel) |
                           (member >= 0 ? static_cast<uint32_t>(member) << 16 : 0xFFFF0000u));
}

void CEditorSelection::BindEditModel()
{
    CLXInstrument* chosen = m_selectedInstrument != nullptr ? GetChosenInstrument() : nullptr;
    // A stack is never edited itself; its members are, once chosen.
    if (chosen != nullptr && chosen->IsStack())
        chosen = nullptr;
    // The new edit instrument is built beside the old one, so both exist while the model switches
    // over. With no choice, or a stack chosen, it stays null and the model is left without an
    // instrument.
    std::unique_ptr<IEditInstrument> bound;
    if (chosen != nullptr)
        bound = std::make_unique<CEngineEditInstrument>(m_editor.EngineClient(), chosen);
    // The model lets go of the old instrument before it is freed.
    m_editModel.SetInstrument(bound.get(),
                              m_views == nullptr || m_views->GetView() != CEditorConstants::kViewEditPage);
    // Frees the previous edit instrument. Moving the owner does not move the object, so the
    // address the model was just given stays valid.
    m_editInstrument = std::move(bound);
    m_boundInstrument = chosen;
}

bool CEditorSelection::ReadChosenForEditing()
{
    // The instrument the edit model edits: on a stack's channel, the chosen member.
    CLXInstrument* current = m_editModel.GetInstrument() != nullptr ? GetChosenInstrument() : nullptr;
    // The live choice must still be the instrument that was bound, compared by address, before the
    // model may read a file for it. On a mismatch or another instrument type the model is left as
    // it was.
    if (current == nullptr || current != m_boundInstrument || current->GetType() != kInstrTypeNormal)
        return false;
    m_editModel.LoadInstrumentFile();
    return true;
}

// Works in two steps: first the kept choice is dropped if it is leaving or can no longer be found,
// then the binding is dropped if it no longer matches what is left. Key 0 drops both.
CLXInstrument* CEditorSelection::BeforeUnload(uint32_t key)
{
    if (m_selectedInstrument != nullptr) {
        CVexaUserInterface* client = m_editor.EngineClient();
        CInstrumentList* list = client != nullptr ? client->GetInstrumentList() : nullptr;
        // The kept pointer is looked at only while the list still holds it.
        const bool listed = list != nullptr && (list->Contains(m_selectedInstrument) ||
                                                IsHeldBy(GetCurrentInstrument(), m_selectedInstrument));
        // The order of these tests matters: KeyOf reads the instrument, and it is reached only
        // when `listed` has shown the pointer to be live.
        if (key == 0 || !listed || KeyOf(m_selectedInstrument) == key) {
            m_selectedInstrument = nullptr;
            m_selectedMember = -1;
        }
    }
    // Null once the choice was dropped above. The next test relies on its order too: a null
    // `chosen` differs from the non-null bound instrument, so KeyOf is not called on null.
    CLXInstrument* chosen = m_selectedInstrument != nullptr ? GetChosenInstrument() : nullptr;
    // The edit model lets go of an instrument that goes or is no longer the choice.
    if (m_boundInstrument != nullptr && (key == 0 || chosen != m_boundInstrument || KeyOf(chosen) == key)) {
        m_editModel.SetInstrument(nullptr);
        m_editInstrument.reset();
        m_boundInstrument = nullptr;
        // Told last, so that the page and keyboard redraw from a model that has already let go.
        UpdateEditPage(kUpdateInstrument);
        m_editor.UpdateKeyboard(CPluginKeyboardWnd::kUpdateInstrumentChanged);
    }
    return chosen;
}

std::vector<tEditableInstrument> CEditorSelection::ListEditableInstruments() const
{
    std::vector<tEditableInstrument> listed;
    CVexaUserInterface* client = m_editor.EngineClient();
    CInstrumentList* list = client != nullptr ? client->GetInstrumentList() : nullptr;
    if (list == nullptr)
        return listed;
    // Compared by address with each entry below. A chosen stack member marks an entry only if the
    // list holds that member itself.
    const CLXInstrument* current = GetChosenInstrument();
    int number = 0;
    for (CLXInstrument* instrument = list->GetFirst(); instrument != nullptr; instrument = list->GetNext()) {
        tEditableInstrument item;
        item.instrument = instrument;
        // Numbers start at 1 and follow the list's own order.
        item.number = ++number;
        item.name = instrument->GetName() != nullptr ? instrument->GetName() : "";
        item.stack = instrument->IsStack();
        item.port0Channels = instrument->GetChannelMask(0);
        item.current = instrument == current;
        listed.push_back(std::move(item));
    }
    return listed;
}

void CEditorSelection::UpdateEditPage(int code)
{
    // Does nothing until the edit page has been made, so callers need no check of their own.
    if (CPluginEditorEditPage* page = m_views != nullptr ? m_views->MadeEditPage() : nullptr)
        page->UpdateShown(code);
}

void CEditorSelection::EditSelectionChanged(bool newLayout)
{
    // A region of another dimension layout became current: the dimension regions chosen
    // for the old one mean nothing in it.
    if (newLayout)
        m_editModel.ResetDimRegionSelection();
    // Comes after the reset, so that the page and keyboard do not show dimension regions of the
    // old layout.
    UpdateEditPage(kUpdateSelection);
    m_editor.UpdateKeyboard(CPluginKeyboardWnd::kUpdateSelectionChanged);
}

void CEditorSelection::RecolourKeyboard(bool typeChanged)
{
    m_editor.UpdateKeyboard(typeChanged ? CPluginKeyboardWnd::kUpdateTypeChanged
                                        : CPluginKeyboardWnd::kUpdateStackChanged);
}

void CEditorSelection::SelectionChanged()
{
    // Sent, not posted: the window has handled the restored selection by the time the model
    // continues. Before the window exists the notice is dropped.
    if (CWnd& window = m_editor.Window(); window.m_hWnd != nullptr)
        window.SendMessage(UWM_EDIT_SELECTION_CHANGED, 0, 0);
}

void CEditorSelection::ModelChanged(bool canUndo, bool canRedo)
{
    // The page's selection bar shows the history; a page made later reads it then.
    CPluginEditorEditPage* page = m_views != nullptr ? m_views->MadeEditPage() : nullptr;
    // Bit 0 carries undo and bit 16 redo, so both together are 0x10001 and redo alone is 0x10000.
    // The message is posted, so the page handles it later from the message loop, not inside the
    // model's change.
    if (m_editor.Window().m_hWnd != nullptr && page != nullptr && page->m_hWnd != nullptr)
        page->PostMessage(UWM_EDIT_MODEL_CHANGED, 0, (canUndo ? 1 : 0) | (canRedo ? 1 << 16 : 0));
}

void CEditorSelection::BeginWait()
{
    // One cursor is kept, so each wait has to end before another begins; a nested one would store
    // the wait cursor as the one to return to.
    m_cursorBeforeWait = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
}

void CEditorSelection::EndWait()
{
    ::SetCursor(m_cursorBeforeWait);
    m_cursorBeforeWait = nullptr;
}

bool CEditorSelection::IsStackExpanded(int channel) const
{
    return m_uiState != nullptr && m_uiState->IsStackExpanded(channel);
}
