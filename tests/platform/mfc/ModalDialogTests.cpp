// The modal loop of CDialog: the owner disabled while it runs, data exchange both ways,
// the filter chain from the focused child up to the dialog, and owner-drawn buttons
// drawing themselves through reflection.
#include <gtest/gtest.h>

#include "tests/platform/mfc/MfcTestSupport.h"

#include <string>

// Names of its own: the sources of this program are compiled in batches.
namespace modaldialogtest {

namespace {

constexpr UINT kEditId = 100;
constexpr UINT kComboId = 101;
constexpr UINT kButtonId = 103;
constexpr UINT kStripId = 300;

// Installs a dialog hook for the length of a test.
class ScopedDialogHook
{
public:
    explicit ScopedDialogHook(AfxDialogHook hook) : m_previous(AfxSetDialogHook(std::move(hook))) {}
    ~ScopedDialogHook() { AfxSetDialogHook(std::move(m_previous)); }
    ScopedDialogHook(const ScopedDialogHook&) = delete;
    ScopedDialogHook& operator=(const ScopedDialogHook&) = delete;

private:
    AfxDialogHook m_previous;
};

class CFieldsDialog : public CDialog
{
public:
    explicit CFieldsDialog(CWnd* parent) : CDialog(TEXT("IDD_FIELDS"), parent) {}
    CString m_name;
    CComboBox m_collections;
    int m_initCalls = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, kComboId, m_collections);
        DDX_Text(pDX, kEditId, m_name);
    }
    BOOL OnInitDialog() override
    {
        ++m_initCalls;
        CDialog::OnInitDialog();
        m_collections.AddString(TEXT("strings"));
        m_collections.AddString(TEXT("brass"));
        return TRUE;
    }
};

std::string TextOf(HWND hwnd)
{
    char text[128] = {};
    ::GetWindowTextA(hwnd, text, sizeof(text));
    return text;
}

} // namespace

TEST(ModalDialog, DisablesItsOwnerAndExchangesTheFieldsBothWays)
{
    CWnd owner;
    ASSERT_TRUE(mfctest::CreateTopLevel(owner));
    owner.ShowWindow(SW_SHOWNA);
    CFieldsDialog dialog(&owner);
    dialog.m_name = "first name";
    int hookCalls = 0;
    ScopedDialogHook hook([&](CDialog& shown) {
        ++hookCalls;
        EXPECT_EQ(&shown, &dialog);
        EXPECT_TRUE(shown.IsWindowVisible());
        EXPECT_FALSE(owner.IsWindowEnabled());
        // The members went into the controls; the combo box is joined to its object.
        EXPECT_EQ(TextOf(::GetDlgItem(shown.m_hWnd, kEditId)), "first name");
        EXPECT_EQ(CWnd::FromHandlePermanent(::GetDlgItem(shown.m_hWnd, kComboId)), &dialog.m_collections);
        EXPECT_EQ(dialog.m_collections.GetCount(), 2);
        ::SetWindowTextA(::GetDlgItem(shown.m_hWnd, kEditId), "typed name");
        ::SendMessage(::GetDlgItem(shown.m_hWnd, IDOK), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(dialog.m_initCalls, 1);
    EXPECT_EQ(dialog.m_name, "typed name");
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    EXPECT_EQ(dialog.m_collections.m_hWnd, nullptr);
    EXPECT_TRUE(owner.IsWindowEnabled());

    // Cancel leaves the members as they were; a dialog runs again from its template.
    ScopedDialogHook cancel([](CDialog& shown) {
        ::SetWindowTextA(::GetDlgItem(shown.m_hWnd, kEditId), "dropped");
        shown.PostMessage(WM_COMMAND, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.m_name, "typed name");
    EXPECT_TRUE(owner.IsWindowEnabled());
    owner.DestroyWindow();
}

TEST(ModalDialog, MissingControlFailsTheExchangeAndOkStaysOpen)
{
    class CMissingField : public CDialog
    {
    public:
        CMissingField() : CDialog(TEXT("IDD_FIELDS")) {}
        CString m_text;
        int m_oks = 0;

    protected:
        void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, 999, m_text); }
        void OnOK() override
        {
            ++m_oks;
            CDialog::OnOK();
        }
    } dialog;
    ScopedDialogHook hook([&](CDialog& shown) {
        EXPECT_FALSE(shown.UpdateData(TRUE));
        ::SendMessage(shown.m_hWnd, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(::IsWindowVisible(shown.m_hWnd)); // still open
        shown.EndDialog(7);
    });
    EXPECT_EQ(dialog.DoModal(), 7);
    EXPECT_EQ(dialog.m_oks, 1);
}

namespace {

// A child that takes the up and down arrows for itself, as a list of rows does.
class CArrowPanel : public CWnd
{
public:
    BOOL PreTranslateMessage(MSG* msg) override
    {
        if (msg->message == WM_KEYDOWN && (msg->wParam == VK_UP || msg->wParam == VK_DOWN)) {
            keys += msg->wParam == VK_UP ? 'U' : 'D';
            return TRUE;
        }
        return FALSE;
    }
    std::string keys;
};

class CPanelDialog : public CDialog
{
public:
    CPanelDialog() : CDialog(TEXT("IDD_FIELDS")) {}
    CArrowPanel m_panel;
    std::string m_dialogSaw;

    BOOL PreTranslateMessage(MSG* msg) override
    {
        if (msg->message == WM_KEYDOWN)
            m_dialogSaw += static_cast<char>(msg->wParam);
        return FALSE;
    }

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // The panel has a child of its own that holds the focus: the walk goes up from it.
        m_panel.Create(nullptr, TEXT("panel"), WS_VISIBLE | WS_TABSTOP, CRect(10, 150, 200, 200), this, 500);
        m_inner.Create(TEXT("EDIT"), nullptr, WS_VISIBLE | WS_CHILD, CRect(0, 0, 50, 20), &m_panel, 501);
        return TRUE;
    }

public:
    CWnd m_inner;
};

} // namespace

TEST(ModalDialog, ArrowKeysReachAChildsFilterBeforeTheDialogsKeyboardHandling)
{
    CPanelDialog dialog;
    ScopedDialogHook hook([&](CDialog& shown) {
        HWND inner = dialog.m_inner.m_hWnd;
        ::SetFocus(inner);
        ::PostMessage(inner, WM_KEYDOWN, VK_DOWN, 1);
        ::PostMessage(inner, WM_KEYDOWN, VK_UP, 1);
        ::PostMessage(inner, WM_KEYDOWN, VK_DOWN, 1);
        // Escape is nobody's: the dialog's keyboard handling turns it into IDCANCEL.
        ::PostMessage(inner, WM_KEYDOWN, VK_ESCAPE, 1);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.m_panel.keys, "DUD");
    // The dialog's own filter saw only what the panel left: the Escape key.
    EXPECT_EQ(dialog.m_dialogSaw, std::string(1, static_cast<char>(VK_ESCAPE)));
}

TEST(ModalDialog, BitmapButtonDrawsItselfThroughReflectionAndSizesToItsImage)
{
    CWnd parent;
    ASSERT_TRUE(mfctest::CreateTopLevel(parent));
    CBitmapButton button;
    ASSERT_TRUE(button.Create(TEXT(""), WS_VISIBLE | BS_OWNERDRAW, CRect(5, 5, 40, 40), &parent, kButtonId));
    ASSERT_TRUE(button.LoadBitmaps(kStripId));
    EXPECT_FALSE(button.LoadBitmaps(999));
    ASSERT_TRUE(button.LoadBitmaps(kStripId));
    button.SizeToContent();
    CRect rc;
    button.GetClientRect(&rc);
    EXPECT_EQ(rc.Width(), 64);
    EXPECT_EQ(rc.Height(), 16);

    // The button paints into a memory DC: its parent receives WM_DRAWITEM and hands it
    // back to the button, which copies its bitmap.
    CClientDC screen(&parent);
    CDC memory;
    ASSERT_TRUE(memory.CreateCompatibleDC(&screen));
    CBitmap canvas;
    ASSERT_TRUE(canvas.CreateCompatibleBitmap(&screen, 64, 16));
    HGDIOBJ old = memory.SelectObject(&canvas);
    memory.FillSolidRect(0, 0, 64, 16, RGB(1, 2, 3));
    button.SendMessage(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory.m_hDC), PRF_CLIENT);
    EXPECT_EQ(memory.GetPixel(8, 8), RGB(255, 0, 0));
    EXPECT_EQ(memory.GetPixel(40, 8), RGB(0, 0, 255));
    memory.SelectObject(old);
    parent.DestroyWindow();
}

TEST(ModalDialog, AListViewDestroysItsImageListUnlessItSharesIt)
{
    CWnd parent;
    ASSERT_TRUE(mfctest::CreateTopLevel(parent, 400, 300));
    // Not in the import library: taken from the common controls by name.
    typedef HRESULT(WINAPI * PFN_QUERY)(HIMAGELIST, REFIID, void**);
    const auto queryInterface = reinterpret_cast<PFN_QUERY>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleA("comctl32.dll"), "HIMAGELIST_QueryInterface")));
    for (const bool shared : {false, true}) {
        CImageList images;
        ASSERT_TRUE(images.Create(kStripId, 16, 5, RGB(255, 255, 255)));
        // A reference of the test's own: what is left of it after the list view has gone
        // tells whether the list view released the image list.
        IUnknown* counted = nullptr;
        ASSERT_NE(nullptr, queryInterface);
        ASSERT_TRUE(SUCCEEDED(queryInterface(images, IID_IUnknown, reinterpret_cast<void**>(&counted))));
        {
            CListCtrl list;
            ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT | (shared ? LVS_SHAREIMAGELISTS : 0),
                                    CRect(0, 0, 300, 200), &parent, 7));
            EXPECT_EQ(nullptr, list.SetImageList(&images, LVSIL_SMALL));
            if (!shared)
                images.Detach(); // the list view took it over
            list.DestroyWindow();
        }
        // Shared: the CImageList still holds its reference; taken over: none is left.
        EXPECT_EQ(shared ? 1u : 0u, counted->Release()) << (shared ? "shared" : "taken over");
        if (shared) {
            EXPECT_EQ(4, images.GetImageCount());
        }
    }
}

TEST(ModalDialog, ListAndComboKeepItemDataAcrossTheirSortedOrder)
{
    CWnd parent;
    ASSERT_TRUE(mfctest::CreateTopLevel(parent, 400, 300));
    CImageList images;
    ASSERT_TRUE(images.Create(kStripId, 16, 5, RGB(255, 255, 255)));
    EXPECT_EQ(images.GetImageCount(), 4);

    CListCtrl list; // shares the image list: `images` destroys it
    ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_SORTASCENDING | LVS_SHAREIMAGELISTS,
                            CRect(0, 0, 300, 200), &parent, 7));
    list.SetImageList(&images, LVSIL_SMALL);
    EXPECT_EQ(list.InsertColumn(0, TEXT("Name"), LVCFMT_LEFT, 100), 0);
    EXPECT_EQ(list.InsertColumn(1, TEXT("Description"), LVCFMT_LEFT, 150), 1);
    EXPECT_EQ(list.GetColumnWidth(1), 150);
    // Sorted: "bass" lands before "pads" whatever the insertion order.
    const struct
    {
        const char* name;
        const char* description;
        int image;
        DWORD_PTR data;
    } rows[] = {{"pads", "warm", 2, 10}, {"bass", "deep", 0, 11}, {"keys", "", 3, 12}};
    for (const auto& row : rows) {
        const int at = list.InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, list.GetItemCount(), row.name, 0,
                                       0, row.image, static_cast<LPARAM>(row.data));
        ASSERT_GE(at, 0);
        list.SetItemText(at, 1, row.description);
    }
    ASSERT_EQ(list.GetItemCount(), 3);
    const char* order[] = {"bass", "keys", "pads"};
    const DWORD_PTR data[] = {11, 12, 10};
    const int image[] = {0, 3, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list.GetItemText(i, 0), order[i]);
        EXPECT_EQ(list.GetItemData(i), data[i]);
        EXPECT_EQ(list.GetItemImage(i), image[i]);
    }
    EXPECT_EQ(list.GetItemText(2, 1), "warm");
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1);
    list.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_EQ(list.GetItemState(1, LVIS_FOCUSED), static_cast<UINT>(LVIS_FOCUSED));
    EXPECT_EQ(list.GetNextItem(1, LVNI_SELECTED), -1);
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);

    CComboBox combo;
    ASSERT_TRUE(combo.Create(WS_VISIBLE | CBS_DROPDOWN | CBS_SORT, CRect(0, 210, 200, 300), &parent, 8));
    for (DWORD_PTR i = 0; const char* name : {"strings", "default", "brass"})
        combo.SetItemData(combo.AddString(name), i++);
    CString text;
    combo.GetLBText(0, text);
    EXPECT_EQ(text, "brass");
    EXPECT_EQ(combo.GetItemData(0), 2u);
    EXPECT_EQ(combo.FindStringExact(-1, "DEFAULT"), 1);
    EXPECT_EQ(combo.FindStringExact(-1, "def"), CB_ERR);
    EXPECT_EQ(combo.GetCurSel(), CB_ERR);
    combo.SetCurSel(2);
    EXPECT_EQ(combo.GetItemData(combo.GetCurSel()), 0u);
    combo.GetLBText(7, text);
    EXPECT_TRUE(text.IsEmpty());
    parent.DestroyWindow();
}

} // namespace modaldialogtest
