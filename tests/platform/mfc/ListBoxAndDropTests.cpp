// The list box wrapper over the system's list box, and files dropped from the shell on a
// window that accepts them, handed to its map's drop handler.
#include "MfcTestSupport.h"
#include "platform/mfc/DropFiles.h"
#include "platform/mfc/ListBox.h"

#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using mfctest::CallLog;

namespace {

// A parent that records the list box's notifications.
class CListParent : public CWnd
{
public:
    CallLog log;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        log.Add(std::to_string(LOWORD(wParam)) + ":" + std::to_string(HIWORD(wParam)));
        return TRUE;
    }
};

TEST(ListBox, KeepsItemDataAcrossItsSortedOrderAndTellsItsParentOfAClick)
{
    CListParent parent;
    ASSERT_TRUE(mfctest::CreateTopLevel(parent, 300, 240));
    parent.ShowWindow(SW_SHOWNOACTIVATE);
    CListBox list;
    ASSERT_TRUE(
        list.Create(WS_VISIBLE | WS_BORDER | LBS_SORT | LBS_NOTIFY, CRect(10, 10, 210, 150), &parent, 9));
    for (DWORD_PTR i = 0; const char* name : {"strings", "default", "brass"})
        EXPECT_NE(list.SetItemData(list.AddString(name), i++), LB_ERR) << name;
    ASSERT_EQ(list.GetCount(), 3);
    const char* order[] = {"brass", "default", "strings"};
    const DWORD_PTR data[] = {2, 1, 0};
    for (int i = 0; i < 3; ++i) {
        CString text;
        list.GetText(i, text);
        EXPECT_EQ(text, order[i]);
        EXPECT_EQ(list.GetTextLen(i), int(strlen(order[i])));
        EXPECT_EQ(list.GetItemData(i), data[i]);
    }
    // Out of range: an empty text and LB_ERR, never another item's.
    CString text = "kept?";
    list.GetText(3, text);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(list.GetTextLen(-1), LB_ERR);
    EXPECT_EQ(list.FindStringExact(-1, "DEFAULT"), 1);
    EXPECT_EQ(list.FindStringExact(-1, "def"), LB_ERR);

    // Nothing is selected until the user or the program selects.
    EXPECT_EQ(list.GetCurSel(), LB_ERR);
    EXPECT_EQ(list.SelectString(-1, "STR"), 2);
    EXPECT_EQ(list.GetCurSel(), 2);
    EXPECT_EQ(list.SetCurSel(-1), LB_ERR);
    EXPECT_EQ(list.GetCurSel(), LB_ERR);
    EXPECT_EQ(list.SetCurSel(7), LB_ERR);

    // A click on the second item selects it and tells the parent.
    RECT item{};
    ASSERT_NE(list.SendMessage(LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item)), LB_ERR);
    const LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    list.SendMessage(WM_LBUTTONUP, 0, at);
    mfctest::Pump();
    EXPECT_EQ(list.GetCurSel(), 1);
    ASSERT_FALSE(parent.log.calls.empty());
    EXPECT_EQ(parent.log.calls.back(), "9:" + std::to_string(LBN_SELCHANGE));

    // Inserting keeps the place asked for; deleting answers the count left.
    EXPECT_EQ(list.InsertString(0, "zither"), 0);
    EXPECT_EQ(list.DeleteString(1), 3);
    EXPECT_EQ(list.DeleteString(9), LB_ERR);
    list.ResetContent();
    EXPECT_EQ(list.GetCount(), 0);
    parent.DestroyWindow();
}

// A dropped-files list as the shell hands it over: the header, then the names, each
// terminated, and a final terminator.
HDROP MakeDrop(const std::vector<std::wstring>& files)
{
    size_t chars = 1;
    for (const std::wstring& f : files)
        chars += f.size() + 1;
    HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->pt = {12, 34}; // where the mouse let go, in the client area
    drop->fWide = TRUE;
    auto* at = reinterpret_cast<wchar_t*>(drop + 1);
    for (const std::wstring& f : files) {
        memcpy(at, f.c_str(), (f.size() + 1) * sizeof(wchar_t));
        at += f.size() + 1;
    }
    ::GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

class CDropTarget : public CWnd
{
public:
    std::vector<std::string> dropped;
    POINT where{-1, -1};
    bool inside = false;

protected:
    afx_msg void OnDropFiles(HDROP drop)
    {
        const UINT count = ::DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            char path[MAX_PATH] = {};
            if (::DragQueryFileA(drop, i, path, MAX_PATH) > 0)
                dropped.emplace_back(path);
        }
        inside = ::DragQueryPoint(drop, &where) != FALSE;
        ::DragFinish(drop);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDropTarget, CWnd)
ON_WM_DROPFILES()
END_MESSAGE_MAP()

TEST(DropFiles, AnAcceptingWindowHandsTheDroppedFilesToItsHandlerInOrder)
{
    CDropTarget target;
    ASSERT_TRUE(mfctest::CreateTopLevel(target));
    EXPECT_EQ(target.GetExStyle() & WS_EX_ACCEPTFILES, 0u);
    ::DragAcceptFiles(target.m_hWnd, TRUE);
    EXPECT_NE(target.GetExStyle() & WS_EX_ACCEPTFILES, 0u);

    HDROP drop = MakeDrop({L"C:\\banks\\Hall.fxb", L"C:\\presets\\Small Room.fxp", L"D:\\take.wav"});
    target.SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(drop));
    EXPECT_EQ(target.dropped, (std::vector<std::string>{"C:\\banks\\Hall.fxb", "C:\\presets\\Small Room.fxp",
                                                        "D:\\take.wav"}));
    EXPECT_TRUE(target.inside);
    EXPECT_EQ(target.where.x, 12);
    EXPECT_EQ(target.where.y, 34);

    ::DragAcceptFiles(target.m_hWnd, FALSE);
    EXPECT_EQ(target.GetExStyle() & WS_EX_ACCEPTFILES, 0u);
    target.DestroyWindow();
}

} // namespace
