// Notification reflection: a control's WM_CTLCOLOR*, WM_COMMAND and WM_NOTIFY go to its
// parent, which offers them back to the control's own map first.
#include "MfcTestSupport.h"

#include <gtest/gtest.h>

// Names of its own: the sources of this program are compiled in batches.
namespace reflectiontest {

namespace {

constexpr UINT kEditId = 3000;
constexpr UINT kCommitCode = 0x8409;
constexpr COLORREF kFieldColour = RGB(240, 240, 160);

// An edit control that colours itself and takes some of its own notifications.
class CColourEdit : public CEdit
{
public:
    CBrush brush{kFieldColour};
    bool giveBrush = true;
    bool takeChange = true;
    int changes = 0;
    int commits = 0;
    UINT lastCtlType = 0xFFFF;

protected:
    afx_msg HBRUSH CtlColor(CDC* dc, UINT type)
    {
        lastCtlType = type;
        if (!giveBrush)
            return nullptr;
        dc->SetBkColor(kFieldColour);
        return brush;
    }
    afx_msg void OnChange() { ++changes; }
    afx_msg void OnCommitReflected(NMHDR* header, LRESULT* result)
    {
        ++commits;
        *result = 77;
    }
    afx_msg UINT OnGetDlgCode() { return DLGC_WANTALLKEYS; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CColourEdit, CEdit)
ON_WM_CTLCOLOR_REFLECT()
ON_CONTROL_REFLECT(EN_CHANGE, OnChange)
ON_NOTIFY_REFLECT(kCommitCode, OnCommitReflected)
ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

// A parent that handles the same notifications when the control leaves them.
class CFieldParent : public CWnd
{
public:
    int changes = 0;
    int commits = 0;
    int killFocus = 0;

protected:
    afx_msg void OnEditChange() { ++changes; }
    afx_msg void OnEditKillFocus() { ++killFocus; }
    afx_msg void OnCommit(NMHDR* header, LRESULT* result)
    {
        ++commits;
        *result = 5;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CFieldParent, CWnd)
ON_EN_CHANGE(kEditId, OnEditChange)
ON_EN_KILLFOCUS(kEditId, OnEditKillFocus)
ON_NOTIFY(kCommitCode, kEditId, OnCommit)
END_MESSAGE_MAP()

// A parent with its own colour handler, which decides before the control.
class CColourParent : public CWnd
{
public:
    CBrush own{RGB(1, 2, 3)};
    bool reflect = false;

protected:
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type)
    {
        if (reflect)
            return CWnd::OnCtlColor(dc, wnd, type);
        return own;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CColourParent, CWnd)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

LRESULT SendNotify(CWnd& parent, CWnd& from, UINT code)
{
    NMHDR header{from.m_hWnd, static_cast<UINT_PTR>(from.GetDlgCtrlID()), code};
    return parent.SendMessage(WM_NOTIFY, static_cast<WPARAM>(from.GetDlgCtrlID()),
                              reinterpret_cast<LPARAM>(&header));
}

// A parent with a colouring edit control as child 3000.
class ReflectionField : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mfctest::CreateTopLevel(parent));
        ASSERT_TRUE(edit.Create(WS_VISIBLE | ES_AUTOHSCROLL, CRect(5, 5, 105, 25), &parent, kEditId));
    }

    CFieldParent parent;
    CColourEdit edit;
};

} // namespace

TEST_F(ReflectionField, ColourMessageReachesTheControlsReflectHandler)
{
    HDC dc = ::GetDC(edit.m_hWnd);
    const LRESULT brush = parent.SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                                             reinterpret_cast<LPARAM>(edit.m_hWnd));
    EXPECT_EQ(reinterpret_cast<LRESULT>(static_cast<HBRUSH>(edit.brush)), brush);
    EXPECT_EQ(static_cast<UINT>(CTLCOLOR_EDIT), edit.lastCtlType);
    EXPECT_EQ(kFieldColour, ::GetBkColor(dc));

    // A control that gives no brush leaves the parent's default colours.
    edit.giveBrush = false;
    const LRESULT fallback = parent.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                reinterpret_cast<LPARAM>(edit.m_hWnd));
    EXPECT_NE(reinterpret_cast<LRESULT>(static_cast<HBRUSH>(edit.brush)), fallback);
    EXPECT_EQ(static_cast<UINT>(CTLCOLOR_STATIC), edit.lastCtlType);
    ::ReleaseDC(edit.m_hWnd, dc);
}

TEST_F(ReflectionField, EditPaintingAsksItsParentAndGetsItsOwnBrush)
{
    // The real control sends WM_CTLCOLOREDIT to its parent while it paints.
    parent.ShowWindow(SW_SHOWNOACTIVATE);
    edit.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    EXPECT_EQ(static_cast<UINT>(CTLCOLOR_EDIT), edit.lastCtlType);
}

TEST(Reflection, ParentsOwnColourHandlerDecidesFirstAndMayReflect)
{
    CColourParent parent;
    ASSERT_TRUE(mfctest::CreateTopLevel(parent));
    CColourEdit edit;
    ASSERT_TRUE(edit.Create(0, CRect(0, 0, 50, 20), &parent, kEditId));
    HDC dc = ::GetDC(edit.m_hWnd);
    const auto send = [&] {
        return parent.SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                                  reinterpret_cast<LPARAM>(edit.m_hWnd));
    };
    EXPECT_EQ(reinterpret_cast<LRESULT>(static_cast<HBRUSH>(parent.own)), send());
    EXPECT_EQ(0xFFFFu, edit.lastCtlType);
    parent.reflect = true;
    EXPECT_EQ(reinterpret_cast<LRESULT>(static_cast<HBRUSH>(edit.brush)), send());
    ::ReleaseDC(edit.m_hWnd, dc);
}

TEST_F(ReflectionField, ControlCommandGoesToTheControlBeforeItsParent)
{
    // Setting the text makes the real control send EN_CHANGE to its parent.
    edit.SetWindowText(TEXT("12"));
    EXPECT_EQ(1, edit.changes);
    EXPECT_EQ(0, parent.changes);
    // Without a reflect entry the parent's own entry runs (a plain CEdit has none).
    CEdit plain;
    ASSERT_TRUE(plain.Create(0, CRect(0, 30, 50, 50), &parent, kEditId));
    plain.SetWindowText(TEXT("34"));
    EXPECT_EQ(1, parent.changes);
    char text[8] = {};
    plain.GetWindowText(text, 8);
    EXPECT_STREQ("34", text);
}

TEST_F(ReflectionField, KillFocusOfARealEditReachesTheParentsEntry)
{
    parent.ShowWindow(SW_SHOW);
    edit.SetFocus();
    ASSERT_EQ(&edit, CWnd::GetFocus());
    parent.SetFocus();
    EXPECT_EQ(1, parent.killFocus);
}

TEST_F(ReflectionField, NotificationGoesToTheControlBeforeItsParent)
{
    EXPECT_EQ(77, SendNotify(parent, edit, kCommitCode));
    EXPECT_EQ(1, edit.commits);
    EXPECT_EQ(0, parent.commits);

    CEdit plain;
    ASSERT_TRUE(plain.Create(0, CRect(0, 30, 50, 50), &parent, kEditId));
    EXPECT_EQ(5, SendNotify(parent, plain, kCommitCode));
    EXPECT_EQ(1, parent.commits);
    // Another code or another id finds no entry and gets the default answer.
    EXPECT_EQ(0, SendNotify(parent, plain, 0x8408));
    EXPECT_EQ(1, parent.commits);
}

TEST_F(ReflectionField, SubclassedEditKeepsItsOwnBehaviour)
{
    edit.LimitText(3);
    for (char c : std::string("12345"))
        edit.SendMessage(WM_CHAR, static_cast<WPARAM>(c), 1);
    char text[8] = {};
    edit.GetWindowText(text, 8);
    EXPECT_STREQ("123", text);
    edit.SetSel(0, -1);
    int start = -1;
    int end = -1;
    edit.GetSel(start, end);
    EXPECT_EQ(0, start);
    EXPECT_EQ(3, end);
    EXPECT_EQ(DLGC_WANTALLKEYS, edit.SendMessage(WM_GETDLGCODE));
}

} // namespace reflectiontest
