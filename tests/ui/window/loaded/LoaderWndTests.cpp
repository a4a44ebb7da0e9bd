// The loaded-instruments window and its bank and patch dialog over a fake instrument
// list, driven as a user drives them: header clicks, right clicks, a drag started with
// the mouse, the dialog's fields and buttons; and their pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mfc/OleDataSource.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/WindowShot.h"
#include "tests/ui/window/EditorTestSupport.h"
#include "tests/ui/window/loaded/LoadedFakes.h"
#include "ui/window/loaded/BankPatchDlg.h"
#include "ui/window/loaded/LoaderWnd.h"
#include "ui/window/rack/DropPayloads.h"

namespace loadedtest {

using CLoaderOwner = edtest::CPopupOwner;
using CScopedTracker = edtest::CScopedMenuTracker;
using CScopedDrag = edtest::CScopedDragHook;
using edtest::MenuTexts;

// A captured picture's pixels, read once (top-down rows, RGB).
class CPixels
{
public:
    // Copies the bitmap into one DWORD per pixel, converting whatever depth it has, so later reads
    // need no GDI call. The caller keeps the bitmap and deletes it, and width and height must be
    // the bitmap's own for the rows to line up.
    CPixels(HBITMAP bitmap, int width, int height)
        : m_width(width), m_bits(static_cast<size_t>(width * height))
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        // The negative height asks GDI for top-down rows, so row y starts at y * width. With a
        // positive height row 0 would be the bottom of the picture, and checks placed by list
        // coordinates would read the wrong rows.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        // At 32 bits a row has no padding bytes, which is what lets the buffer be exactly width *
        // height entries long.
        info.bmiHeader.biBitCount = 32;
        HDC dc = ::GetDC(nullptr);
        ::GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), m_bits.data(), &info, DIB_RGB_COLORS);
        ::ReleaseDC(nullptr, dc);
    }
    // The coordinates are not checked: x must lie in 0 to width - 1 and y in 0 to height - 1.
    COLORREF At(int x, int y) const
    {
        // A DIB pixel holds red in bits 16 to 23 and blue in the lowest byte, while a COLORREF has
        // them the other way round. The list's background is read as 0x00506464 and returned as
        // RGB(0x50, 0x64, 0x64).
        const DWORD bgra = m_bits[static_cast<size_t>(y * m_width + x)];
        return RGB((bgra >> 16) & 0xFF, (bgra >> 8) & 0xFF, bgra & 0xFF);
    }

private:
    int m_width;
    std::vector<DWORD> m_bits;
};

// Holds a real owner frame, a fake instrument list and the window under test. A test fills the
// list first and then calls Open; what it adds or removes afterwards reaches the rows through
// Refresh. The helpers send real messages to the controls, so the window's own handlers do the
// work.
class LoaderWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMessageBoxRecorder::Reset();
        ASSERT_TRUE(edtest::CreateFrame(owner, 850, 600));
    }
    void TearDown() override
    {
        // The window object frees itself when its window is destroyed, so a test that destroys or
        // closes it sets wnd to null. The window has to go here, before the list it was given a
        // pointer to is destructed with the fixture.
        if (wnd != nullptr && ::IsWindow(hwnd))
            wnd->DestroyWindow(); // it deletes itself
        owner.DestroyWindow();
    }

    // The window at its default place in the owner.
    void Open()
    {
        wnd = new CLoaderWnd(&list);
        ASSERT_TRUE(wnd->Create(CRect(355, 126, 745, 301), &owner, 108));
        // The handle is kept apart from the object so that a test can still ask IsWindow after the
        // object has deleted itself.
        hwnd = wnd->m_hWnd;
        edtest::Pump();
    }
    CListCtrl& List() { return wnd->GetList(); }
    std::vector<std::string> Column(int column)
    {
        std::vector<std::string> texts;
        for (int row = 0; row < List().GetItemCount(); ++row)
            texts.push_back(std::string(List().GetItemText(row, column)));
        return texts;
    }
    // Gives the image index of one cell, or -1 when the list control cannot supply the item, for
    // example for a row that does not exist.
    int Image(int row, int column)
    {
        LVITEM item{};
        item.mask = LVIF_IMAGE;
        item.iItem = row;
        item.iSubItem = column;
        return List().GetItem(&item) ? item.iImage : -1;
    }
    void Select(const std::vector<int>& rows)
    {
        // Index -1 addresses all rows at once, so the earlier selection is cleared before the
        // given rows are added. The focused row is left as it was.
        List().SetItemState(-1, 0, LVIS_SELECTED);
        for (int row : rows)
            List().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    }
    // Vertically the middle of the row, but horizontally a fixed 60 pixels from its left edge. The
    // result is in the list's client coordinates, as the mouse messages need it.
    CPoint RowCentre(int row)
    {
        CRect r;
        List().GetItemRect(row, &r, LVIR_BOUNDS);
        return CPoint(r.left + 60, (r.top + r.bottom) / 2);
    }
    // A click on a column's header, as the mouse gives it.
    void ClickHeader(int column)
    {
        // The header is a child window of the list with client coordinates of its own, so the
        // rectangle is asked of it and the messages go straight to it.
        HWND header = ListView_GetHeader(List().m_hWnd);
        RECT r{};
        ASSERT_TRUE(Header_GetItemRect(header, column, &r));
        // A press and a release at the same point make a click. The middle of the column keeps
        // clear of the dividers, where a press would start resizing instead.
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        ::SendMessage(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::SendMessage(header, WM_LBUTTONUP, 0, at);
        edtest::Pump();
    }
    // A right click: the release waits in the queue for the list's own tracking.
    void RightClick(CPoint at)
    {
        // The list control runs a message loop of its own inside the button-down and returns when
        // it finds the release. The release is therefore posted before the press is sent; in the
        // other order the send would wait for a message not yet queued.
        const LPARAM packed = MAKELPARAM(at.x, at.y);
        ::PostMessage(List().m_hWnd, WM_RBUTTONUP, 0, packed);
        ::SendMessage(List().m_hWnd, WM_RBUTTONDOWN, MK_RBUTTON, packed);
        edtest::Pump();
    }

    CLoaderOwner owner;
    CFakeLoadedList list;
    CLoaderWnd* wnd = nullptr;
    HWND hwnd = nullptr;
};

// ---- The list -------------------------------------------------------------------------------

TEST_F(LoaderWindow, OpensAsAToolWindowInsideItsOwnerWithEveryInstrument)
{
    // The last number is a mask with one bit per channel, counted from bit 0 as channel 1. 0x0203
    // has bits 0, 1 and 9 set and shows as "1, 2, 10"; 0x0010 shows as "5", and 0 as an empty
    // text.
    list.Add("Strings", 1, 0, 0x0203);
    list.Add("Choir", 0, 4, 0)->effects = true;
    list.Add("Layers", 0, 2, 0x0010, kRackItemStack);
    Open();
    EXPECT_EQ(owner.m_hWnd, ::GetParent(hwnd));
    EXPECT_EQ(108, ::GetDlgCtrlID(hwnd));
    char title[64] = {};
    ::GetWindowTextA(hwnd, title, sizeof(title));
    EXPECT_STREQ("Currently loaded instruments", title);
    EXPECT_NE(0, ::GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    CRect placed;
    wnd->GetWindowRect(&placed);
    // GetWindowRect answers in screen coordinates, while the rectangle given to Create was
    // relative to the owner's client area.
    owner.ScreenToClient(&placed);
    EXPECT_EQ(CRect(355, 126, 745, 301), placed);
    // The list fills the client area.
    CRect client;
    CRect listRect;
    wnd->GetClientRect(&client);
    List().GetWindowRect(&listRect);
    EXPECT_EQ(client.Size(), listRect.Size());
    EXPECT_EQ(RGB(0x50, 0x64, 0x64), List().GetBkColor());

    // Sorted by bank, then patch.
    EXPECT_EQ((std::vector<std::string>{"Layers", "Choir", "Strings"}), Column(kLoaderColumnName));
    EXPECT_EQ((std::vector<std::string>{"0", "0", "1"}), Column(kLoaderColumnBank));
    EXPECT_EQ((std::vector<std::string>{"2", "4", "0"}), Column(kLoaderColumnPatch));
    EXPECT_EQ((std::vector<std::string>{"5", "", "1, 2, 10"}), Column(kLoaderColumnChannel));
    EXPECT_EQ(kLoaderImageStack, Image(0, kLoaderColumnName));
    EXPECT_EQ(kLoaderImageInstrument, Image(1, kLoaderColumnName));
    EXPECT_EQ(kLoaderImageEffects, Image(1, kLoaderColumnFx));
    EXPECT_EQ(kLoaderImageNone, Image(2, kLoaderColumnFx));
}

TEST_F(LoaderWindow, HeaderClicksSortAndRefreshKeepsTheMode)
{
    // The masks stand for channel 3, none, channel 2, and channels 1 and 10. Sorting by channel
    // puts the instrument without one first and then goes by the lowest channel: Pad, Zither (1),
    // Organ (2), bass (3).
    list.Add("bass", 1, 5, 0x0004);
    list.Add("Pad", 0, 5, 0);
    list.Add("Organ", 2, 5, 0x0002);
    list.Add("Zither", 1, 2, 0x0201);
    Open();
    ClickHeader(kLoaderColumnChannel);
    EXPECT_EQ(kLoaderSortChannel, wnd->GetSortMode());
    EXPECT_EQ((std::vector<std::string>{"Pad", "Zither", "Organ", "bass"}), Column(kLoaderColumnName));
    ClickHeader(kLoaderColumnPatch);
    // Zither has patch 2 and the other three share patch 5, so their banks 0, 1 and 2 decide.
    // Keeping the order of the channel sort would have put Organ before bass.
    EXPECT_EQ((std::vector<std::string>{"Zither", "Pad", "bass", "Organ"}), Column(kLoaderColumnName));
    ClickHeader(kLoaderColumnName);
    // The comparison is case-sensitive: capitals come before small letters, so "bass" follows
    // "Zither".
    EXPECT_EQ((std::vector<std::string>{"Organ", "Pad", "Zither", "bass"}), Column(kLoaderColumnName));

    // A new instrument gets a row, sorted in by the same mode; a gone one loses its row.
    list.Add("Harp", 3, 3, 0);
    list.Remove(list.Find("Pad"));
    wnd->Refresh();
    EXPECT_EQ((std::vector<std::string>{"Harp", "Organ", "Zither", "bass"}), Column(kLoaderColumnName));
    // Without an engine the rows stay as they were.
    list.ready = false;
    list.Remove(list.Find("Harp"));
    wnd->Refresh();
    // Harp has left the list, yet its row is still counted. Had the refresh gone through, three
    // rows would remain.
    EXPECT_EQ(4, List().GetItemCount());
}

TEST_F(LoaderWindow, ResizingScalesTheColumnsBesideTheFxColumn)
{
    Open();
    CRect client;
    wnd->GetClientRect(&client);
    // The expected widths come from the layout functions themselves, so this test checks that the
    // window applies them, not the arithmetic inside them.
    const tLoaderWidths before = LoaderInitialWidths(client.Width());
    for (int c = 0; c < kLoaderColumns; ++c)
        EXPECT_EQ(before[static_cast<size_t>(c)], List().GetColumnWidth(c)) << c;
    CRect outer;
    wnd->GetWindowRect(&outer);
    owner.ScreenToClient(&outer);
    wnd->MoveWindow(outer.left, outer.top, outer.Width() + 200, outer.Height());
    CRect wider;
    wnd->GetClientRect(&wider);
    const tLoaderWidths after = LoaderScaledWidths(before, client.Width(), wider.Width());
    EXPECT_EQ(kLoaderFxColumnWidth, List().GetColumnWidth(kLoaderColumnFx));
    // The loop starts at column 1 because the FX column has a fixed width, checked against its
    // constant above; the others are scaled from the old client width to the new one.
    for (int c = 1; c < kLoaderColumns; ++c)
        EXPECT_EQ(after[static_cast<size_t>(c)], List().GetColumnWidth(c)) << c;
    EXPECT_GT(after[kLoaderColumnName], before[kLoaderColumnName]);
}

TEST_F(LoaderWindow, MovingStopsAtTheOwnersEdgeAndCloseReportsToTheOwner)
{
    Open();
    CRect ownerRect;
    owner.GetWindowRect(&ownerRect);
    // The rectangle is 390 wide and begins 50 pixels left of the owner. The WM_MOVING handler
    // corrects it in place, and the unchanged width below shows that both edges were shifted by
    // 50, not just the left one cut off.
    RECT moving{ownerRect.left - 50, ownerRect.top + 10, ownerRect.left + 340, ownerRect.top + 185};
    ::SendMessage(hwnd, WM_MOVING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&moving));
    EXPECT_EQ(ownerRect.left, moving.left);
    EXPECT_EQ(390, moving.right - moving.left);

    ::SendMessage(hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(::IsWindow(hwnd));
    ASSERT_EQ(1u, owner.closing.size());
    EXPECT_EQ(hwnd, owner.closing[0]);
    wnd = nullptr;
}

// ---- The context menu -----------------------------------------------------------------------

TEST_F(LoaderWindow, RightClicksOnARowOpenTheMenuAndBesideTheRowsNothing)
{
    list.Add("played", 0, 0, 0x0001);
    list.Add("idle", 0, 1, 0);
    list.Add("stack", 0, 2, 0, kRackItemStack);
    // Also without a channel, but of another kind than a file instrument: "Unload unused" leaves
    // it loaded, while "Unload all" takes it.
    list.Add("mapped", 0, 3, 0, kRackItemPlain);
    Open();
    std::vector<std::vector<std::string>> menus;
    // The hook captures this by reference, so each right click can choose another command. Zero is
    // what a menu dismissed without a choice returns.
    UINT answer = 0;
    CScopedTracker tracker([&](HMENU menu, UINT, int, int, HWND) {
        menus.push_back(MenuTexts(menu));
        return answer;
    });
    // Beside the rows: the selection goes and no menu opens.
    Select({0});
    RightClick(CPoint(60, RowCentre(3).y + 30));
    EXPECT_TRUE(menus.empty());
    EXPECT_EQ(0u, List().GetSelectedCount());

    // On a row: the row is selected and the menu opens.
    answer = kLoaderUnloadUnused;
    RightClick(RowCentre(1));
    ASSERT_EQ(1u, menus.size());
    EXPECT_EQ(
        (std::vector<std::string>{"Unload selected", "Unload all", "Unload unused", "", "Set bank/patch"}),
        menus[0]);
    // "Unload unused": the idle file instrument only; the played one and the stack stay.
    EXPECT_EQ((std::vector<std::string>{"idle"}), list.unloaded);

    wnd->Refresh();
    answer = kLoaderUnloadAll;
    RightClick(RowCentre(0));
    // "Unload all" as the toolbar's: everything but the stack, through one call.
    EXPECT_EQ(1, list.unloadAllCalls);
    // The record runs on through the whole test: "idle" is left from the earlier command, and this
    // one added "played" and "mapped".
    EXPECT_EQ((std::vector<std::string>{"idle", "played", "mapped"}), list.unloaded);
    wnd->Refresh();
    EXPECT_EQ((std::vector<std::string>{"stack"}), Column(kLoaderColumnName));
}

TEST_F(LoaderWindow, UnloadSelectedTakesTheSelectedRowsInRowOrder)
{
    list.Add("c", 0, 3);
    list.Add("a", 0, 1);
    list.Add("b", 0, 2);
    Open();
    // Sorting by patch gives the rows a, b, c, so these are a and c. Loading order would give c
    // before a. The right click lands on a row already selected, which keeps the whole selection.
    Select({0, 2});
    CScopedTracker tracker([&](HMENU, UINT, int, int, HWND) { return UINT(kLoaderUnloadSelected); });
    RightClick(RowCentre(2));
    EXPECT_EQ((std::vector<std::string>{"a", "c"}), list.unloaded);
}

TEST_F(LoaderWindow, UnloadSelectedPassesOverWhatAnEarlierUnloadTookAlong)
{
    // The member's unload takes its two-member stack with it; the stack's row was
    // selected too and must not be unloaded again (the object is gone).
    tFakeLoaded* member = list.Add("member", 0, 1);
    tFakeLoaded* stack = list.Add("stack", 0, 2, 0, kRackItemStack);
    list.Add("other", 0, 3);
    // Unloading the first of the pair removes the second too. Going down the rows, "member" goes
    // and takes "stack" along, row 1 then refers to nothing, and row 2 is still to be unloaded.
    list.takesAlong.emplace_back(member, stack);
    Open();
    Select({0, 1, 2});
    CScopedTracker tracker([&](HMENU, UINT, int, int, HWND) { return UINT(kLoaderUnloadSelected); });
    RightClick(RowCentre(0));
    EXPECT_EQ((std::vector<std::string>{"member", "other"}), list.unloaded);
}

// ---- Dragging -------------------------------------------------------------------------------

TEST_F(LoaderWindow, DraggingSelectedRowsOffersThemAsTheRackReadsThem)
{
    tFakeLoaded* first = list.Add("first", 0, 1);
    list.Add("middle", 0, 2);
    tFakeLoaded* last = list.Add("last", 0, 3);
    Open();
    Select({0, 2});
    std::vector<uint8_t> dragged;
    DWORD allowed = 0;
    CScopedDrag drag([&](IDataObject* data, DWORD effects) {
        allowed = effects;
        COleDataObject object;
        // FALSE leaves the data object with the drag's source, so this wrapper does not release it
        // at the end. The memory block fetched from it is the caller's own and is freed below.
        object.Attach(data, FALSE);
        HGLOBAL block =
            object.GetGlobalData(static_cast<CLIPFORMAT>(::RegisterClipboardFormatA(kInstrumentListFormat)));
        if (block != nullptr) {
            const auto* bytes = static_cast<const uint8_t*>(::GlobalLock(block));
            // GlobalSize may report more than was asked for at allocation, so the parser has to
            // accept extra bytes after the payload.
            dragged.assign(bytes, bytes + ::GlobalSize(block));
            ::GlobalUnlock(block);
            ::GlobalFree(block);
        }
        return DWORD(DROPEFFECT_COPY);
    });
    // Pressed on a selected row and moved away with the button held.
    const CPoint at = RowCentre(2);
    ::SendMessage(List().m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    ::SendMessage(List().m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x + 40, at.y + 40));
    ::SendMessage(List().m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(at.x + 40, at.y + 40));
    edtest::Pump();

    EXPECT_EQ(DWORD(DROPEFFECT_COPY | DROPEFFECT_MOVE), allowed);
    tInstrumentListDrop drop;
    ASSERT_TRUE(ParseInstrumentList(dragged.data(), dragged.size(), &drop));
    EXPECT_EQ(list.GetInstanceTag(), drop.owner);
    // The payload carries the instruments' addresses, not copies of them, in row order; the
    // unselected "middle" is absent.
    EXPECT_EQ((std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(first), reinterpret_cast<uintptr_t>(last)}),
              drop.instruments);
}

// ---- The bank and patch dialog ---------------------------------------------------------------

class BankPatchDialog : public LoaderWindow
{
protected:
    // Opens the dialog from the menu of a right click on `row`.
    void OpenDialog(int row)
    {
        // The menu hook lives just for this call. The dialog is modeless, so the right click
        // returns with it open and the test can go on using both the dialog and the list.
        CScopedTracker tracker([&](HMENU, UINT, int, int, HWND) { return UINT(kLoaderSetBankPatch); });
        RightClick(RowCentre(row));
        dlg = wnd->GetBankPatchDlg();
        ASSERT_NE(nullptr, dlg);
        ASSERT_TRUE(::IsWindowVisible(dlg->m_hWnd));
    }
    std::string Field(int id)
    {
        char text[32] = {};
        ::GetDlgItemTextA(dlg->m_hWnd, id, text, sizeof(text));
        return text;
    }
    // Sets the text without moving the keyboard focus, so a focus found in a field later was put
    // there by the dialog.
    void Type(int id, const char* text) { ::SetDlgItemTextA(dlg->m_hWnd, id, text); }
    void Press(int id)
    {
        ::SendMessage(::GetDlgItem(dlg->m_hWnd, id), BM_CLICK, 0, 0);
        edtest::Pump();
    }
    bool UndoEnabled()
    {
        return ::IsWindowEnabled(::GetDlgItem(dlg->m_hWnd, CBankPatchDlg::kUndoId)) != FALSE;
    }
    // Reads the location from the fake instrument itself, whereas Shown reads the texts of its
    // row; comparing both catches a row that was not updated. The name must be in the list, as the
    // result of Find is used unchecked.
    std::string Where(const char* name)
    {
        const tFakeLoaded* i = list.Find(name);
        return std::to_string(i->bank) + "/" + std::to_string(i->program);
    }
    // The bank and patch texts of an instrument's row.
    std::string Shown(const char* name)
    {
        // The row is looked up by instrument because a changed location can move it to another
        // place in the sort order.
        const int row = wnd->RowOf(LoadedItemOf(list.Find(name)));
        return std::string(List().GetItemText(row, kLoaderColumnBank)) + "/" +
               std::string(List().GetItemText(row, kLoaderColumnPatch));
    }

    CBankPatchDlg* dlg = nullptr;
};

TEST_F(BankPatchDialog, ApplyGivesConsecutiveLocationsMarksTheMovedAndUndoRestoresAll)
{
    list.Add("A", 0, 0);
    list.Add("B", 0, 1);
    list.Add("C", 0, 2);
    list.Add("D", 6, 0);
    list.Add("E", 7, 7);
    Open();
    Select({0, 1, 2});
    OpenDialog(0);
    // The fields start at the first selected instrument's location; nothing to undo.
    EXPECT_EQ("0", Field(CBankPatchDlg::kBankEditId));
    EXPECT_EQ("0", Field(CBankPatchDlg::kPatchEditId));
    EXPECT_FALSE(UndoEnabled());
    // Below the last visible row of the list, 80 pixels in.
    CRect placed;
    dlg->GetWindowRect(&placed);
    CRect lastRow;
    List().GetItemRect(4, &lastRow, LVIR_BOUNDS);
    CPoint wanted(80, lastRow.bottom + 5);
    List().ClientToScreen(&wanted);
    EXPECT_EQ(wanted, placed.TopLeft());

    Type(CBankPatchDlg::kBankEditId, "5");
    Type(CBankPatchDlg::kPatchEditId, "127");
    // Counting on from 5/127 carries into the next bank: A gets 5/127, B 6/0 and C 6/1. D stood on
    // 6/0 and gives way to the next free place, 6/2; E at 7/7 is not touched.
    Press(IDOK);
    EXPECT_TRUE(::IsWindowVisible(dlg->m_hWnd)) << "Apply keeps the dialog open";
    EXPECT_EQ("5/127", Where("A"));
    EXPECT_EQ("6/0", Where("B"));
    EXPECT_EQ("6/1", Where("C"));
    EXPECT_EQ("6/2", Where("D"));
    // The displaced instrument shows which of its numbers changed.
    EXPECT_EQ("6/2 *", Shown("D"));
    EXPECT_EQ("6/1", Shown("C"));
    EXPECT_EQ("7/7", Shown("E"));
    EXPECT_TRUE(UndoEnabled());

    Press(CBankPatchDlg::kUndoId);
    EXPECT_EQ("0/0", Where("A"));
    EXPECT_EQ("0/1", Where("B"));
    EXPECT_EQ("0/2", Where("C"));
    EXPECT_EQ("6/0", Where("D"));
    EXPECT_EQ("6/0", Shown("D"));
    EXPECT_FALSE(UndoEnabled());
}

TEST_F(BankPatchDialog, NumbersOutOfRangeAreRefusedWithTheFieldFocused)
{
    list.Add("A", 3, 3);
    Open();
    Select({0});
    OpenDialog(0);
    // The first two numbers lie one past the upper limits, and -1 lies below the lower one. "x7"
    // does not read as a number at all and so gets the message without a range.
    const struct
    {
        int field;
        const char* text;
        const char* message;
    } cases[] = {
        {CBankPatchDlg::kBankEditId, "16384", "Please enter an integer between 0 and 16383."},
        {CBankPatchDlg::kPatchEditId, "128", "Please enter an integer between 0 and 127."},
        {CBankPatchDlg::kBankEditId, "-1", "Please enter an integer between 0 and 16383."},
        {CBankPatchDlg::kPatchEditId, "x7", "Please enter an integer."},
    };
    for (const auto& c : cases) {
        CMessageBoxRecorder::Reset();
        // Both fields get a valid 9 first, so just the field under test is wrong. Since A stays at
        // 3/3, the valid half of a refused entry is not applied either.
        Type(CBankPatchDlg::kBankEditId, "9");
        Type(CBankPatchDlg::kPatchEditId, "9");
        Type(c.field, c.text);
        Press(IDOK);
        ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size()) << c.text;
        EXPECT_EQ(c.message, CMessageBoxRecorder::Boxes()[0].text);
        EXPECT_EQ(::GetDlgItem(dlg->m_hWnd, c.field), ::GetFocus()) << c.text;
        EXPECT_EQ("3/3", Where("A")) << c.text;
        EXPECT_FALSE(UndoEnabled());
    }
}

TEST_F(BankPatchDialog, ResolveMovesTheFirstOfASharedLocationAndWithoutOneLeavesUndoOff)
{
    list.Add("A", 1, 1);
    list.Add("B", 2, 2);
    Open();
    Select({0});
    OpenDialog(0);
    Press(CBankPatchDlg::kResolveId);
    EXPECT_EQ("1/1", Where("A"));
    EXPECT_FALSE(UndoEnabled());

    // An instrument loaded onto B's location: the list refreshes (a new snapshot) and
    // resolving moves the first of the two.
    list.Add("C", 2, 2);
    // Adding to the fake does not tell the window, so the refresh is what makes C known to the
    // list and to the dialog.
    wnd->Refresh();
    Press(CBankPatchDlg::kResolveId);
    // B and C share 2/2; B is the first of them and moves to the next free patch, while C keeps
    // its place.
    EXPECT_EQ("2/3", Where("B"));
    EXPECT_EQ("2/3 *", Shown("B"));
    EXPECT_TRUE(UndoEnabled());
    // Undo goes back to the snapshot the refresh took, with C already there.
    Press(CBankPatchDlg::kUndoId);
    EXPECT_EQ("2/2", Where("B"));
    EXPECT_EQ("2/2", Where("C"));
}

TEST_F(BankPatchDialog, FocusingARowFillsTheFieldsAndShowingAgainKeepsOneDialog)
{
    list.Add("A", 1, 1);
    list.Add("B", 40, 99);
    Open();
    Select({0});
    OpenDialog(0);
    EXPECT_EQ("1", Field(CBankPatchDlg::kBankEditId));
    // Just the focus moves to B; A stays the selected row. The fields therefore follow the focused
    // row, not the selection.
    List().SetItemState(1, LVIS_FOCUSED, LVIS_FOCUSED);
    edtest::Pump();
    EXPECT_EQ("40", Field(CBankPatchDlg::kBankEditId));
    EXPECT_EQ("99", Field(CBankPatchDlg::kPatchEditId));

    ::SendMessage(dlg->m_hWnd, WM_CLOSE, 0, 0);
    edtest::Pump();
    EXPECT_FALSE(::IsWindowVisible(dlg->m_hWnd)) << "closing only hides it";
    // OpenDialog overwrites dlg, so the earlier pointer is kept to show that the hidden dialog is
    // shown again and no second one is made.
    CBankPatchDlg* first = dlg;
    OpenDialog(1);
    EXPECT_EQ(first, dlg);
    // The dialog goes with the window.
    const HWND dialogWindow = dlg->m_hWnd;
    wnd->DestroyWindow();
    wnd = nullptr;
    EXPECT_FALSE(::IsWindow(dialogWindow));
}

// ---- Pictures -----------------------------------------------------------------------------

TEST_F(LoaderWindow, PictureShowsRowsIconsAndTheBackgroundWithoutTheMaskColour)
{
    // The locations are already in sort order, so this is row 0 and "Spare strings" is row 3. It
    // is the one row with effects, which the icon check at the end relies on.
    list.Add("Concert grand", 0, 0, 0x0001)->effects = true;
    list.Add("Layered pads", 0, 1, 0x0006, kRackItemStack);
    list.Add("Upright bass", 1, 0, 0x0200);
    list.Add("Spare strings", 2, 5, 0);
    Open();
    // Paints the window and its child list at once, so the capture does not depend on a paint
    // message still waiting.
    wnd->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE | RDW_ALLCHILDREN);
    edtest::Pump();
    HBITMAP shot = edtest::CaptureClient(List().m_hWnd);
    ASSERT_NE(nullptr, shot);
    EXPECT_TRUE(edtest::SaveScreenshot("loaded-instruments", shot));
    CRect client;
    List().GetClientRect(&client);
    const CPixels pixels(shot, client.Width(), client.Height());
    CRect lastRow;
    List().GetItemRect(3, &lastRow, LVIR_BOUNDS);
    // Below the rows: the list's own background.
    EXPECT_EQ(RGB(0x50, 0x64, 0x64), pixels.At(client.Width() / 2, lastRow.bottom + 10));
    // The images' green is transparent everywhere.
    int green = 0;
    int white = 0;
    for (int y = 0; y < client.Height(); ++y) {
        for (int x = 0; x < client.Width(); ++x) {
            const COLORREF c = pixels.At(x, y);
            green += c == RGB(0, 255, 0) ? 1 : 0;
        }
    }
    EXPECT_EQ(0, green);
    // The names are light text on the background, inside their column (right of where
    // the instrument's icon may be).
    RECT name{};
    // LVM_GETSUBITEMRECT takes its input in the rectangle it fills: the column goes in top and the
    // wanted part in left. The message then overwrites all four sides.
    name.top = kLoaderColumnName;
    name.left = LVIR_BOUNDS;
    ::SendMessage(List().m_hWnd, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&name));
    for (int y = name.top; y < name.bottom; ++y) {
        for (int x = name.left + CLoaderWnd::kImageWidth + 4; x < name.right; ++x) {
            const COLORREF c = pixels.At(x, y);
            // Light and nearly neutral pixels count: red and blue above 160, and red less than 30
            // above blue. The background, with red 80 and blue 100, fails.
            white += GetRValue(c) > 160 && GetBValue(c) > 160 && GetRValue(c) - GetBValue(c) < 30 ? 1 : 0;
        }
    }
    EXPECT_GT(white, 20) << "the first row's name";
    // The first row's FX icon: the red knob inside the "FX" column.
    CRect row;
    List().GetItemRect(0, &row, LVIR_BOUNDS);
    int red = 0;
    for (int y = row.top; y < row.bottom; ++y) {
        for (int x = row.left; x < row.left + kLoaderFxColumnWidth; ++x) {
            const COLORREF c = pixels.At(x, y);
            // Strong red with little green counts. The background's red of 80 is too low, and
            // white has too much green.
            red += GetRValue(c) > 150 && GetGValue(c) < 100 ? 1 : 0;
        }
    }
    EXPECT_GT(red, 30) << "the effects icon";
    ::DeleteObject(shot);
}

TEST_F(BankPatchDialog, PictureShowsEveryTextWhole)
{
    list.Add("A", 5, 9);
    Open();
    Select({0});
    OpenDialog(0);
    dlg->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE | RDW_ALLCHILDREN);
    edtest::Pump();
    HBITMAP picture = shot::CaptureWindow(dlg->m_hWnd);
    ASSERT_NE(nullptr, picture);
    EXPECT_TRUE(edtest::SaveScreenshot("bank-patch-dialog", picture));
    ::DeleteObject(picture);
    EXPECT_TRUE(shot::ClippedTexts(dlg->m_hWnd).empty());
    // Each up-down control sits right of its field, inside the dialog.
    CRect client;
    // Despite its name this is the whole dialog window in screen coordinates, the same system as
    // the rectangles of the fields and up-down controls compared with it.
    dlg->GetWindowRect(&client);
    // Pair 0 is the bank and pair 1 the patch. Adding the index works as long as the patch
    // controls' ids directly follow those of the bank.
    for (int pair = 0; pair < 2; ++pair) {
        CRect edit;
        CRect spin;
        ::GetWindowRect(::GetDlgItem(dlg->m_hWnd, CBankPatchDlg::kBankEditId + pair), &edit);
        ::GetWindowRect(::GetDlgItem(dlg->m_hWnd, CBankPatchDlg::kBankSpinId + pair), &spin);
        // Aligned to the field's right edge, which it may overlap by its border.
        EXPECT_GE(spin.left, edit.right - 2) << pair;
        EXPECT_LE(spin.right, client.right) << pair;
    }
    EXPECT_EQ("5", Field(CBankPatchDlg::kBankEditId));
    EXPECT_GT(shot::TextPixels(::GetDlgItem(dlg->m_hWnd, IDOK)), 0);
}

} // namespace loadedtest
