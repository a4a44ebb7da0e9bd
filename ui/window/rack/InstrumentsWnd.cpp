/*
 * Shows a row list of varying length through a fixed set of sixteen strip windows: the strips stay
 * where they are, and a scroll changes which row each one is bound to. WalkRows derives the rows
 * from the engine and the expanded flags, and Relayout binds them to the strips; ApplyScroll and
 * SetExpanded both lead there. m_firstRow and m_currentRow index that list, so they have to be
 * worked out again when it changes. Drops go to the strip under the pointer, and message boxes
 * raised meanwhile are posted back to the rack.
 */
#include "ui/window/rack/InstrumentsWnd.h"

#include "utils/MessageBox.h"

#include <algorithm>
#include <utility>

#include "ui/window/base/ControllerRows.h"
#include "ui/window/rack/DropPayloads.h"
#include "ui/window/rack/InstrumentStripWnd.h"
#include "ui/toolkit/controls/VexaScrollBar.h"
#include "utils/Settings.h"

namespace {

// Read anew at each layout, so a changed setting reaches the channels without a stack at the next
// Relayout.
bool AutoExpandSetting()
{
    return ReadSettingDword(SettingId::AutoExpandStacks, 1) != 0;
}

// Stands for the channel's own row when its slider assignment is looked up; member rows use the
// engine's key for the member.
const tRackMemberKey kChannelKey{};

} // namespace

// ---- Drop target -----------------------------------------------------------------------

DROPEFFECT CPluginDropTarget::OnDragOver(CWnd*, COleDataObject* data, DWORD keyState, CPoint point)
{
    CInstrumentStripWnd* strip = m_rack->StripAt(point);
    // StripAt takes the rack's client coordinates, while the strip is handed screen coordinates,
    // so both forms are kept.
    CPoint screen = point;
    m_rack->ClientToScreen(&screen);
    if (strip == nullptr || !strip->CanAcceptDrop(data, screen))
        return DROPEFFECT_NONE;
    // Ctrl chooses the effect reported to the drag source; OnDrop ignores its effect argument and
    // loads the same way for both.
    return (keyState & MK_CONTROL) != 0 ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

BOOL CPluginDropTarget::OnDrop(CWnd*, COleDataObject* data, DROPEFFECT, CPoint point)
{
    CInstrumentStripWnd* strip = m_rack->StripAt(point);
    if (strip == nullptr)
        return FALSE;
    CPoint screen = point;
    m_rack->ClientToScreen(&screen);
    // Registering a name again returns the id it already has, so this serves as a lookup on each
    // drop.
    const auto format = [](const char* name) {
        return static_cast<CLIPFORMAT>(::RegisterClipboardFormatA(name));
    };
    // The drop's boxes are owned by the host's window and shown once the drop call has
    // returned (posted to the rack): inside it a box may get no input, and the drag
    // source waits. The load pumps messages, and may outlive the rack.
    const std::weak_ptr<void> life = m_rack->GetLifeToken();
    // A local copy, because this drop target is a member of the rack: if the load deletes the
    // rack, m_rack can no longer be read.
    CInstrumentsWnd* const rack = m_rack;
    CMessageBoxOwner owner(rack->GetSafeHwnd());
    CHeldMessageBoxes held;
    BOOL dropped = FALSE;
    // Data that offers several formats is taken as files or a download list first.
    if (data->IsDataAvailable(CF_HDROP) || data->IsDataAvailable(format(kDownloadListFormat)))
        dropped = strip->DropFiles(data, screen) ? TRUE : FALSE;
    else if (data->IsDataAvailable(format(kInstrumentListFormat)))
        dropped = strip->DropInstrumentList(data, screen) ? TRUE : FALSE;
    // Once the token has expired, the strip and the rack are gone and only the locals may be
    // touched; the result is still returned.
    if (!life.expired())
        rack->ShowAfterDrop(held.Take());
    return dropped;
}

// ---- Rack --------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CInstrumentsWnd, CXS3BaseWnd)
ON_WM_SIZE()
ON_WM_VSCROLL()
ON_WM_MOUSEWHEEL()
ON_WM_PARENTNOTIFY()
ON_WM_DESTROY()
ON_MESSAGE(UWM_OUTPUTS_CHANGED, OnOutputsChanged)
ON_MESSAGE(UWM_EXPAND_STACK, OnExpandStack)
ON_MESSAGE(UWM_SHOW_HELD_BOXES, OnShowHeldBoxes)
END_MESSAGE_MAP()

CInstrumentsWnd::CInstrumentsWnd(const tXS3WndStyle* style, IRackEngine* engine, IRackHost* host,
                                 CRackState* state)
    : CXS3BaseWnd(style), m_engine(engine), m_host(host), m_state(state), m_dropTarget(this)
{
    // Relayout brings only the channels without a stack to the setting, so the stack channels need
    // their starting value here.
    const bool expanded = AutoExpandSetting();
    for (int c = 0; c < kStripCount; ++c)
        m_state->SetExpanded(c, expanded);
}

// The strips and the scroll bar are deleted in OnDestroy, while their windows can still be
// destroyed in order.
CInstrumentsWnd::~CInstrumentsWnd() = default;

BOOL CInstrumentsWnd::Create(const RECT& rect, CWnd* parent, UINT id)
{
    if (!CXS3BaseWnd::Create(nullptr, TEXT("InstrumentsWnd"), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rect,
                             parent, id, nullptr, nullptr))
        return FALSE;
    // Needs the window made just above; OnDestroy revokes the registration before the window is
    // gone.
    m_dropTarget.Register(this);
    // One picture at the end instead of one per control and strip.
    m_drawingEnabled = false;
    const int width = rect.right - rect.left;
    // The strips are made as wide as the layout that follows leaves them: narrower by the
    // scroll bar only when the rows do not fit (or the layout must wait for the engine).
    // A strip made at another width would move most of its controls again at once.
    const bool laidOut = m_engine->IsReady() && !m_engine->IsLoading();
    // In a rack 400 pixels wide, 16 rows give strips of 400 pixels and 17 rows give strips of 381.
    const int stripWidth =
        laidOut && WalkRows().size() <= static_cast<size_t>(kStripCount) ? width : width - kScrollBarWidth;
    const tXS3WndStyle childStyle = kBufferedWndStyle;
    // Strip i covers y from 25 * i up to 25 * (i + 1) and has the id 1000 + i, so the ids end at
    // 1015, just before the scroll bar's 1016.
    for (int i = 0; i < kStripCount; ++i) {
        auto* strip = new CInstrumentStripWnd(&childStyle, this);
        strip->Create(CRect(0, kRowHeight * i, stripWidth, kRowHeight * (i + 1)), this,
                      kFirstStripId + static_cast<UINT>(i));
        m_strips[static_cast<size_t>(i)] = strip;
    }
    m_scrollBar = new CVexaScrollBar(&childStyle);
    const CRect barRect(width - kScrollBarWidth, 0, width, rect.bottom - rect.top);
    m_scrollBar->Create(&barRect, this, kScrollBarId, this, true);
    m_scrollBar->ShowWindow(SW_HIDE);
    m_scrollBar->m_drawingEnabled = false;
    // Switched on before the layout because Relayout puts back the value it finds. If the engine
    // is not ready or is loading, Relayout returns at once and the strips stay unbound until a
    // later call.
    m_drawingEnabled = true;
    Relayout();
    return TRUE;
}

// Null for a position outside 0 to 15, and also for a slot that Create has not filled yet or
// OnDestroy has cleared.
CInstrumentStripWnd* CInstrumentsWnd::GetStrip(int position) const
{
    return position >= 0 && position < kStripCount ? m_strips[static_cast<size_t>(position)] : nullptr;
}

CInstrumentStripWnd* CInstrumentsWnd::StripAt(CPoint point) const
{
    // Tested before the division: -10 / 25 truncates to 0 and would name the first strip.
    if (point.y < 0)
        return nullptr;
    const int position = point.y / kRowHeight;
    // With y = 60 the position is 2, and with m_firstRow at 3 that is row 5. Until the first
    // layout m_totalRows is 0, so no strip is found and drops are refused.
    if (position > kStripCount - 1 || m_firstRow + position >= m_totalRows)
        return nullptr;
    return GetStrip(position);
}

bool CInstrumentsWnd::IsExpanded(int channel) const
{
    return m_state->IsExpanded(channel);
}

void CInstrumentsWnd::SetExpanded(int channel, bool expanded)
{
    // An unchanged flag returns before the costly layout. On a channel without a stack the change
    // does not last, since Relayout sets such flags back to the setting.
    if (channel < 0 || channel >= kStripCount || m_state->IsExpanded(channel) == expanded)
        return;
    m_state->SetExpanded(channel, expanded);
    Relayout();
}

void CInstrumentsWnd::ApplyAutoExpand(bool expanded)
{
    if (!m_engine->IsReady())
        return;
    // Stacks keep the state they have. No layout is needed, because the flag of a channel without
    // a stack adds no rows.
    for (int c = 0; c < kStripCount; ++c) {
        tRackItem* item = m_engine->GetChannelItem(c);
        if (item == nullptr || m_engine->GetType(item) != kRackItemStack)
            m_state->SetExpanded(c, expanded);
    }
}

void CInstrumentsWnd::ResetSliderAssignments()
{
    for (CInstrumentStripWnd* strip : m_strips) {
        if (strip != nullptr)
            strip->ResetSelectors();
    }
    // The stored assignments have to go as well as the visible selectors, or the next Relayout
    // would apply them again.
    m_state->ResetAssignments();
}

const tSliderAssignment* CInstrumentsWnd::FindAssignment(int channel, const tRackMemberKey& key) const
{
    return m_state->FindAssignment(channel, key);
}

void CInstrumentsWnd::StoreAssignment(int channel, const tRackMemberKey& key, int row1, int row2, int row3)
{
    m_state->StoreAssignment(channel, key, row1, row2, row3);
}

std::vector<CInstrumentsWnd::tRow> CInstrumentsWnd::WalkRows() const
{
    std::vector<tRow> rows;
    // Each channel adds a row even when it is empty, so there are at least 16. An expanded stack
    // of three members on channel 0 makes 19 rows and moves channel 1 from row 1 to row 4.
    for (int c = 0; c < kStripCount; ++c) {
        tRackItem* item = m_engine->GetChannelItem(c);
        rows.push_back({c, item, nullptr, -1});
        if (item == nullptr || m_engine->GetType(item) != kRackItemStack || !m_state->IsExpanded(c))
            continue;
        int k = 0;
        for (tRackItem* member : m_engine->GetMembers(item))
            rows.push_back({c, member, item, k++});
    }
    return rows;
}

int CInstrumentsWnd::ClampFirstRow(int row) const
{
    // With 19 rows the last valid first row is 3. Before the first layout the inner limit is
    // negative, so the bound of 0 must be applied last.
    return std::max(0, std::min(row, m_totalRows - kStripCount));
}

void CInstrumentsWnd::Update(int code, uint32_t argument)
{
    switch (code) {
    case kRackUpdateRelayout:
        Relayout();
        break;
    case kRackUpdateSelectRow:
        // The low word is the channel and the high word the member, with 0xFFFF meaning the
        // channel's own row: 0x00020005 selects member 2 of channel 5, and 0xFFFF0005 selects
        // channel 5 itself.
        SelectRow(static_cast<int>(argument & 0xFFFF),
                  argument >= 0xFFFF0000u ? -1 : static_cast<int>(argument >> 16));
        break;
    case kRackUpdateBeforeUnload:
        for (CInstrumentStripWnd* strip : m_strips) {
            if (strip != nullptr)
                strip->BeforeUnload(argument);
        }
        break;
    case kRackUpdateOutputs:
        OnOutputsChanged(0, 0);
        break;
    default:
        break;
    }
}

void CInstrumentsWnd::RefreshStrips()
{
    // Only values are refreshed; the strips keep their rows, so a change in the row list still
    // needs Relayout.
    for (CInstrumentStripWnd* strip : m_strips) {
        if (strip != nullptr && strip->m_hWnd != nullptr)
            strip->RefreshValues();
    }
}

void CInstrumentsWnd::Relayout()
{
    // A request made during a load is dropped, not queued, so another has to follow once the load
    // is over.
    if (!m_engine->IsReady() || m_engine->IsLoading() || m_hWnd == nullptr)
        return;
    ++m_relayouts;
    // The former value is put back at the end instead of 0, so a layout run inside a caller's busy
    // section leaves that section busy.
    const int wasBusy = m_host->SetBusy(1);
    // The strips change many times over: they are drawn once, at the end.
    const bool couldDraw = std::exchange(m_drawingEnabled, false);
    const std::vector<tRow> rows = WalkRows();
    m_totalRows = static_cast<int>(rows.size());
    // Collapsing a stack can leave the old first row past the end: going from 19 rows to 16 brings
    // 3 back to 0. m_totalRows must be set by now, as the clamp uses it.
    m_firstRow = ClampFirstRow(m_firstRow);

    CRect client;
    GetClientRect(&client);
    m_scrollBarShown = m_totalRows > kStripCount;
    int stripWidth = client.Width();
    if (m_scrollBarShown) {
        ::SetWindowPos(m_scrollBar->m_hWnd, HWND_TOP, client.Width() - kScrollBarWidth, 0, kScrollBarWidth,
                       client.Height(), SWP_NOACTIVATE);
        // The range ends at the last valid first row, not at the last row: 3 for 19 rows.
        m_scrollBar->ShowPages(m_totalRows - kStripCount, kStripCount, m_firstRow);
        stripWidth -= kScrollBarWidth;
    } else {
        m_scrollBar->HidePages();
    }

    tRackItem* current = m_host->GetCurrentItem();
    const int selectedChannel = m_host->GetSelectedChannel();
    const bool autoExpand = AutoExpandSetting();
    m_currentRow = -1;
    for (int r = 0; r < m_totalRows; ++r) {
        const tRow& row = rows[static_cast<size_t>(r)];
        // The item alone would not tell apart two channels that hold the same one. Without a match
        // m_currentRow stays -1.
        if (row.item != nullptr && row.item == current && row.channel == selectedChannel)
            m_currentRow = r;
        // A stack loaded later on this channel then opens as the setting says. The rows walked
        // above stay valid, since these flags add none.
        if (row.member < 0 && (row.item == nullptr || m_engine->GetType(row.item) != kRackItemStack))
            m_state->SetExpanded(row.channel, autoExpand);
    }
    for (int p = 0; p < kStripCount; ++p) {
        CInstrumentStripWnd* strip = m_strips[static_cast<size_t>(p)];
        const int r = m_firstRow + p;
        CRect placed;
        strip->GetWindowRect(&placed);
        // Only the width is compared, so screen coordinates will do; a strip that already fits is
        // spared moving its controls.
        if (placed.Width() != stripWidth)
            strip->SetWindowPos(nullptr, 0, 0, stripWidth, kRowHeight,
                                SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (r >= m_totalRows) {
            strip->SetInstrument(nullptr, nullptr, -1, -1);
            strip->SetHighlight(false);
            continue;
        }
        const tRow& row = rows[static_cast<size_t>(r)];
        strip->SetInstrument(row.item, row.stack, row.channel, row.member);
        strip->SetHighlight(r == m_currentRow);
        // A member's assignment is found by its key and not by its row number, which shifts when
        // stacks above it open or close.
        const tRackMemberKey key = row.member >= 0 ? m_engine->GetMemberKey(row.item) : kChannelKey;
        const tSliderAssignment* assignment = m_state->FindAssignment(row.channel, key);
        // The strip may still carry the sliders of the row it showed before, so a row with nothing
        // stored is given the defaults explicitly.
        if (assignment != nullptr)
            strip->ApplyAssignment(assignment->rows[0], assignment->rows[1], assignment->rows[2]);
        else
            strip->ApplyAssignment(kDefaultSliderRows[0], kDefaultSliderRows[1], kDefaultSliderRows[2]);
        strip->RefreshValues();
    }
    PruneAssignments();

    // No row matches the host's selection: the editor is told so with a null item and the selected
    // channel, or channel 0 when that is negative.
    if (m_currentRow < 0) {
        CWnd* editor = m_host->GetEditorWnd();
        if (editor != nullptr && editor->m_hWnd != nullptr)
            editor->SendMessage(UWM_SELECT_INSTRUMENT, 0, std::max(0, selectedChannel));
    } else {
        // A current row scrolled out of view hands the focus to the first strip. The focus moves
        // only if it is already inside the rack's parent, so a layout does not take the keyboard
        // from another window.
        const int position = m_currentRow - m_firstRow;
        CInstrumentStripWnd* strip = GetStrip(position >= 0 && position < kStripCount ? position : 0);
        if (strip != nullptr && ::GetFocus() != nullptr && ::IsChild(::GetParent(m_hWnd), ::GetFocus()))
            strip->SetFocus();
    }
    // Put back before Redraw, so that the single picture can appear; when the caller had switched
    // drawing off, it stays off.
    m_drawingEnabled = couldDraw;
    Redraw(true);
    m_host->SetBusy(wasBusy);
}

void CInstrumentsWnd::SelectRow(int channel, int member)
{
    if (!m_engine->IsReady())
        return;
    const std::vector<tRow> rows = WalkRows();
    // Row 0 is the fallback when no row matches, as for a member of a collapsed stack.
    m_currentRow = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].channel == channel && rows[r].member == member) {
            m_currentRow = static_cast<int>(r);
            break;
        }
    }
    const bool couldDraw = std::exchange(m_drawingEnabled, false);
    // If the row is out of view this runs Relayout, which sets m_currentRow again from the host's
    // item and channel; HighlightCurrent then marks the row that gave.
    ScrollTo(m_currentRow);
    HighlightCurrent();
    m_drawingEnabled = couldDraw;
    Redraw(true);
}

void CInstrumentsWnd::ScrollTo(int row)
{
    // Moves by the least that brings the row into view: from first row 0, row 18 gives 18 - 15 = 3
    // and lands on the last strip.
    int first = m_firstRow;
    if (row < first)
        first = row;
    else if (row >= first + kStripCount)
        first = row - (kStripCount - 1);
    first = ClampFirstRow(first);
    if (first != m_firstRow)
        ApplyScroll(first);
}

void CInstrumentsWnd::ApplyScroll(int firstRow)
{
    // Callers may pass a row beyond either end; it is limited here.
    m_firstRow = ClampFirstRow(firstRow);
    const bool couldDraw = std::exchange(m_drawingEnabled, false);
    if (m_scrollBar != nullptr)
        m_scrollBar->SetScrollPos(m_firstRow);
    HighlightCurrent();
    m_drawingEnabled = couldDraw;
    Relayout();
}

void CInstrumentsWnd::HighlightCurrent()
{
    for (int p = 0; p < kStripCount; ++p) {
        // With no current row the difference is negative and matches no strip, so all highlights
        // are cleared.
        if (m_strips[static_cast<size_t>(p)] != nullptr)
            m_strips[static_cast<size_t>(p)]->SetHighlight(m_currentRow - m_firstRow == p);
    }
}

void CInstrumentsWnd::PruneAssignments()
{
    for (int c = 0; c < kStripCount; ++c) {
        tRackItem* item = m_engine->GetChannelItem(c);
        // Members of a collapsed stack are listed too, so closing a stack does not lose its
        // assignments. A channel without a stack passes an empty list.
        std::vector<tRackMemberKey> live;
        if (item != nullptr && m_engine->GetType(item) == kRackItemStack) {
            for (tRackItem* member : m_engine->GetMembers(item))
                live.push_back(m_engine->GetMemberKey(member));
        }
        m_state->KeepAssignments(c, live);
    }
}

void CInstrumentsWnd::OnSize(UINT type, int cx, int cy)
{
    CXS3BaseWnd::OnSize(type, cx, cy);
    // A size message can arrive during creation, before the scroll bar exists. The strips take
    // their new width at the next Relayout.
    if (m_scrollBar != nullptr && m_scrollBar->m_hWnd != nullptr) {
        m_scrollBar->SetWindowPos(nullptr, cx - kScrollBarWidth, 0, kScrollBarWidth, cy,
                                  SWP_NOZORDER | SWP_NOACTIVATE);
        m_scrollBar->Redraw(false);
    }
}

void CInstrumentsWnd::OnVScroll(UINT code, UINT position, CScrollBar*)
{
    int first = m_firstRow;
    switch (code) {
    case SB_LINEUP:
        first -= 1;
        break;
    case SB_LINEDOWN:
        first += 1;
        break;
    case SB_PAGEUP:
        first -= 4;
        break;
    case SB_PAGEDOWN:
        first += 4;
        break;
    case SB_TOP:
        first = 0;
        break;
    case SB_BOTTOM:
        first = m_totalRows - kStripCount;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        first = static_cast<int>(position);
        break;
    // The row is unchanged, but ApplyScroll still runs and sets the bar to the row it stands for.
    case SB_ENDSCROLL:
        break;
    default:
        return;
    }
    ApplyScroll(first);
}

BOOL CInstrumentsWnd::OnMouseWheel(UINT, short delta, CPoint)
{
    // Fine wheels send less than a full notch, so the rest is carried over: three deltas of 50 add
    // up to 150, which gives one step and leaves 30. A positive delta scrolls towards the first
    // row.
    m_wheelRemainder += delta;
    const int steps = m_wheelRemainder / WHEEL_DELTA;
    m_wheelRemainder -= steps * WHEEL_DELTA;
    if (steps != 0)
        ApplyScroll(m_firstRow - steps);
    return TRUE;
}

void CInstrumentsWnd::OnParentNotify(UINT message, LPARAM lParam)
{
    // Clicks land on the strips' child windows; the system reports them to the parent through this
    // message, so the strips need not pass them on.
    if (message != WM_LBUTTONDOWN && message != WM_RBUTTONDOWN)
        return;
    if (m_engine->IsLoading() || m_host->IsBusy())
        return;
    // Read as signed words, so that a point left of or above the client area stays negative.
    const int x = static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam)));
    const int y = static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lParam)));
    if (y < 0 || y / kRowHeight > kStripCount - 1)
        return;
    const int position = y / kRowHeight;
    if (m_scrollBarShown) {
        // Clicks on the scroll bar are reported in the same way and must not select the row beside
        // it. The bar's rectangle is in screen coordinates until it is mapped.
        RECT bar{0, 0, 0, 0};
        ::GetWindowRect(m_scrollBar->m_hWnd, &bar);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&bar), 2);
        const POINT point{x, y};
        if (::PtInRect(&bar, point))
            return;
    }
    const int row = m_firstRow + position;
    if (row == m_currentRow || row >= m_totalRows)
        return;
    // Recorded before the editor is told, so a repeated click on this row stops at the test above.
    // The highlight is not moved here.
    m_currentRow = row;
    CInstrumentStripWnd* strip = GetStrip(position);
    CWnd* editor = m_host->GetEditorWnd();
    if (editor != nullptr && editor->m_hWnd != nullptr)
        editor->SendMessage(UWM_SELECT_INSTRUMENT, reinterpret_cast<WPARAM>(strip->GetItem()),
                            strip->GetChannel());
}

void CInstrumentsWnd::OnDestroy()
{
    m_dropTarget.Revoke();
    // Taken by reference so that each slot becomes null: messages that arrive during the teardown
    // then find no strip instead of a deleted one.
    for (CInstrumentStripWnd*& strip : m_strips) {
        if (strip != nullptr) {
            strip->DestroyWindow();
            delete strip;
            strip = nullptr;
        }
    }
    if (m_scrollBar != nullptr) {
        m_scrollBar->DestroyWindow();
        delete m_scrollBar;
        m_scrollBar = nullptr;
    }
    CXS3BaseWnd::OnDestroy();
}

LRESULT CInstrumentsWnd::OnOutputsChanged(WPARAM, LPARAM)
{
    for (CInstrumentStripWnd* strip : m_strips) {
        if (strip != nullptr)
            strip->RefreshOutputLabel();
    }
    return 0;
}

LRESULT CInstrumentsWnd::OnExpandStack(WPARAM wParam, LPARAM lParam)
{
    // The channel arrives unchecked; SetExpanded ignores one that is out of range.
    SetExpanded(static_cast<int>(wParam), lParam != 0);
    return 0;
}

void CInstrumentsWnd::ShowAfterDrop(std::vector<tHeldMessageBox> boxes)
{
    if (boxes.empty())
        return;
    // Appended, because a second drop may come before the message is handled; the first message
    // then shows all boxes and the second finds none.
    m_heldBoxes.insert(m_heldBoxes.end(), boxes.begin(), boxes.end());
    PostMessage(UWM_SHOW_HELD_BOXES, 0, 0);
}

LRESULT CInstrumentsWnd::OnShowHeldBoxes(WPARAM, LPARAM)
{
    std::vector<tHeldMessageBox> boxes;
    // Emptied before anything is shown: boxes run a message loop, in which another drop may add to
    // m_heldBoxes.
    boxes.swap(m_heldBoxes);
    CMessageBoxOwner owner(m_hWnd);
    ShowHeldMessageBoxes(boxes);
    return 0;
}
