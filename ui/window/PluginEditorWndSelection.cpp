// CPluginEditorWnd's selection: the instrument chosen on a channel (or a member of its
// stack), the edit model bound to it, and the edit page's and keyboard's updates when
// the selection or the model changes.
#include "ui/window/PluginEditorWnd.h"

#include <vector>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/ports/MPort.h"
#include "ui/instedit/editpage/PluginEditorEditPage.h"
#include "ui/instedit/model/EngineEditInstrument.h"
#include "ui/toolkit/ToolkitMessages.h"
#include "ui/window/EditorStateKeeper.h"
#include "ui/window/InstrumentSelection.h"
#include "ui/window/PluginKeyboardWnd.h"
#include "ui/window/rack/InstrumentsWnd.h"
#include "ui/window/rack/PluginToolbar.h"

// Asks the engine anew on each call, so the answer follows loads and unloads. It is null without a
// client or a port 0, for an empty channel, and when the selected channel lies outside 0 to
// kChannels - 1.
CLXInstrument* CPluginEditorWnd::GetCurrentInstrument() const
{
    CVexaUserInterface* client = GetEngineClient();
    if (client == nullptr || m_selectedChannel < 0 || m_selectedChannel >= kChannels)
        return nullptr;
    CMPort* port = client->GetPort(0);
    return port != nullptr ? port->GetChannelInstrument(m_selectedChannel) : nullptr;
}

CLXInstrument* CPluginEditorWnd::GetChosenInstrument() const
{
    // Read from the engine, not from the pointer the selection kept: the instrument may
    // have been unloaded since.
    CLXInstrument* onChannel = GetCurrentInstrument();
    // With no member chosen, or no stack on the channel, the answer is whatever the channel holds
    // now. The kept pointer only tells that something was chosen; it is not dereferenced, since it
    // may be stale.
    if (onChannel == nullptr || m_selectedMember < 0 || !onChannel->IsStack())
        return m_selectedInstrument != nullptr ? onChannel : nullptr;
    size_t it = 0;
    int index = 0;
    for (CLXInstrument* member = onChannel->GetFirstStackMember(&it); member != nullptr;
         member = onChannel->GetNextStackMember(&it), ++index) {
        // Members are found by position: with m_selectedMember 2 the walk returns the third one.
        // If the stack has shrunk to two members meanwhile, the loop runs out and the result is
        // null.
        if (index == m_selectedMember)
            return member;
    }
    return nullptr;
}

// wParam is the address of the wanted instrument, and lParam holds the channel in its low four
// bits plus the kSelectLastMember flag. The selection fields are set first, because BindEditModel
// reads them through GetChosenInstrument; the page, keyboard and toolbar are told last, so that
// they find the new model bound.
LRESULT CPluginEditorWnd::OnSelectInstrument(WPARAM wParam, LPARAM lParam)
{
    m_selectedChannel = static_cast<int>(lParam & 15);
    CVexaUserInterface* client = GetEngineClient();
    CMPort* port = client != nullptr ? client->GetPort(0) : nullptr;
    CLXInstrument* onChannel = port != nullptr ? port->GetChannelInstrument(m_selectedChannel) : nullptr;
    std::vector<const void*> members;
    const bool isStack = onChannel != nullptr && onChannel->IsStack();
    if (isStack) {
        size_t it = 0;
        for (CLXInstrument* m = onChannel->GetFirstStackMember(&it); m != nullptr;
             m = onChannel->GetNextStackMember(&it))
            members.push_back(m);
    }
    // The members are passed in stack order, the same order in which GetChosenInstrument later
    // counts up to choice.member.
    const tInstrumentChoice choice =
        ChooseInstrument(onChannel, members, isStack, reinterpret_cast<const void*>(wParam),
                         (lParam & kSelectLastMember) != 0, m_state->IsStackExpanded(m_selectedChannel));
    m_selectedInstrument = static_cast<CLXInstrument*>(const_cast<void*>(choice.instrument));
    m_selectedMember = choice.member;
    BindEditModel();
    UpdateEditPage(CPluginEditorEditPage::kUpdateInstrument);
    if (m_keyboard != nullptr)
        m_keyboard->OnEditorUpdate(CPluginKeyboardWnd::kUpdateInstrumentChanged);
    if (m_toolbar != nullptr)
        m_toolbar->UpdateItems(1);
    // The rack highlights the choice: the member's row while the stack is expanded.
    if (m_rack != nullptr) {
        const int member = m_state->IsStackExpanded(m_selectedChannel) ? m_selectedMember : -1;
        // The argument packs the channel into the low 16 bits and the member into the high 16.
        // Channel 3 with member 2 gives 0x00020003; with no member to highlight it is 0xFFFF0003.
        m_rack->Update(kRackUpdateSelectRow,
                       static_cast<uint32_t>(m_selectedChannel) |
                           (member >= 0 ? static_cast<uint32_t>(member) << 16 : 0xFFFF0000u));
    }
    return 0;
}

// Wraps the chosen instrument for the edit model. The model gets a bare pointer while
// m_editInstrument owns the wrapper, so the wrapper has to live until the next binding.
void CPluginEditorWnd::BindEditModel()
{
    // The test is needed because GetChosenInstrument can still find a stack member by its index
    // when nothing is selected.
    CLXInstrument* chosen = m_selectedInstrument != nullptr ? GetChosenInstrument() : nullptr;
    // A stack is never edited itself; its members are, once chosen.
    if (chosen != nullptr && chosen->IsStack())
        chosen = nullptr;
    std::unique_ptr<IEditInstrument> bound;
    if (chosen != nullptr)
        bound = std::make_unique<CEngineEditInstrument>(GetEngineClient(), chosen);
    // The model lets go of the old instrument before it is freed.
    m_editModel.SetInstrument(bound.get(), m_view != kViewEditPage);
    m_editInstrument = std::move(bound);
    m_boundInstrument = chosen;
}

// Gives an empty list without a client or an instrument list. Stacks are listed too, marked as
// such, and numbers count from 1 in list order. When a stack member is chosen, that member is the
// current item, not its stack.
std::vector<tEditableInstrument> CPluginEditorWnd::ListEditableInstruments() const
{
    std::vector<tEditableInstrument> listed;
    CVexaUserInterface* client = GetEngineClient();
    CInstrumentList* list = client != nullptr ? client->GetInstrumentList() : nullptr;
    if (list == nullptr)
        return listed;
    const CLXInstrument* current = GetChosenInstrument();
    int number = 0;
    // GetNext takes no position, so the list keeps the place itself: another walk of the same list
    // started inside this loop would disturb this one.
    for (CLXInstrument* instrument = list->GetFirst(); instrument != nullptr; instrument = list->GetNext()) {
        tEditableInstrument item;
        item.instrument = instrument;
        item.number = ++number;
        item.name = instrument->GetName() != nullptr ? instrument->GetName() : "";
        item.stack = instrument->IsStack();
        item.port0Channels = instrument->GetChannelMask(0);
        item.current = instrument == current;
        listed.push_back(std::move(item));
    }
    return listed;
}

// Updates are dropped, not kept for later, while another view shows.
void CPluginEditorWnd::UpdateEditPage(int code, int argument)
{
    if (m_view == kViewEditPage && m_editPage != nullptr)
        m_editPage->BroadcastUpdate(code, argument);
}

// A nonzero lParam says the dimension layout differs. The reset comes before the two updates, so
// that neither the page nor the keyboard shows the old choice.
LRESULT CPluginEditorWnd::OnEditSelectionChanged(WPARAM wParam, LPARAM lParam)
{
    // A region of another dimension layout became current: the dimension regions chosen
    // for the old one mean nothing in it.
    if (lParam != 0)
        m_editModel.ResetDimRegionSelection();
    UpdateEditPage(CPluginEditorEditPage::kUpdateSelection);
    if (m_keyboard != nullptr)
        m_keyboard->OnEditorUpdate(CPluginKeyboardWnd::kUpdateSelectionChanged);
    return 0;
}

LRESULT CPluginEditorWnd::OnDimensionChanged(WPARAM wParam, LPARAM lParam)
{
    UpdateEditPage(CPluginEditorEditPage::kUpdateDimension);
    return 0;
}

LRESULT CPluginEditorWnd::OnParamValueChanged(WPARAM wParam, LPARAM lParam)
{
    // The wave view's graph drags name themselves in wParam; the panels catch up with
    // them on idle.
    if (wParam == 0)
        UpdateEditPage(CPluginEditorEditPage::kUpdateParamValue, static_cast<int>(lParam));
    return 0;
}

LRESULT CPluginEditorWnd::OnLoopChanged(WPARAM wParam, LPARAM lParam)
{
    UpdateEditPage(CPluginEditorEditPage::kUpdateLoop);
    return 0;
}

// Unlike the handlers that use UpdateEditPage, this one reaches the page even while it is hidden.
// lParam passes on the undo and redo bits packed by ModelChanged.
LRESULT CPluginEditorWnd::OnEditModelChanged(WPARAM wParam, LPARAM lParam)
{
    if (m_editPage != nullptr)
        m_editPage->BroadcastUpdate(CPluginEditorEditPage::kUpdateModel, static_cast<int>(lParam));
    return 0;
}

// Sent, so the page and keyboard are up to date on return. The zero lParam keeps the chosen
// dimension regions.
void CPluginEditorWnd::SelectionChanged()
{
    if (m_hWnd != nullptr)
        SendMessage(UWM_EDIT_SELECTION_CHANGED, 0, 0);
}

// Posted, so the caller finishes its change before the page reacts. Bit 0 stands for undo and bit
// 16 for redo: both together give 0x10001, redo alone 0x10000.
void CPluginEditorWnd::ModelChanged(bool canUndo, bool canRedo)
{
    if (m_hWnd != nullptr)
        PostMessage(UWM_EDIT_MODEL_CHANGED, 0, (canUndo ? 1 : 0) | (canRedo ? 1 << 16 : 0));
}

// A single field holds the earlier cursor, so each call is paired with EndWait and pairs do not
// nest.
void CPluginEditorWnd::BeginWait()
{
    m_cursorBeforeWait = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
}

void CPluginEditorWnd::EndWait()
{
    ::SetCursor(m_cursorBeforeWait);
    m_cursorBeforeWait = nullptr;
}

// Serves two messages and tells them apart by the message being handled; whatever is not
// UWM_KEYBOARD_RECOLOUR counts as a stack change.
LRESULT CPluginEditorWnd::OnKeyboardRecolour(WPARAM wParam, LPARAM lParam)
{
    if (m_keyboard != nullptr)
        m_keyboard->OnEditorUpdate(GetCurrentMessage()->message == UWM_KEYBOARD_RECOLOUR
                                       ? CPluginKeyboardWnd::kUpdateTypeChanged
                                       : CPluginKeyboardWnd::kUpdateStackChanged);
    return 0;
}
