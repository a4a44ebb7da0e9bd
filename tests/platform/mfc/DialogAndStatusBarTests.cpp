// Dialogs from templates (modeless and modal) and the status bar's panes.
#include <gtest/gtest.h>

#include "tests/platform/mfc/MfcTestSupport.h"

namespace {

// A modeless dialog that hides itself on OK instead of being destroyed.
class CHidingDialog : public CDialog
{
public:
    BOOL OnInitDialog() override
    {
        ++inits;
        return CDialog::OnInitDialog();
    }
    // The base version is left out on purpose: it would end the dialog, whereas here the window
    // must survive OK and only become invisible.
    void OnOK() override
    {
        ++oks;
        ShowWindow(SW_HIDE);
    }
    int inits = 0;
    int oks = 0;
};

// Presses the real button, so the command takes the same way as a user's click. The pump then
// handles whatever the click posted before the caller checks the result.
void Click(CWnd& dialog, int id)
{
    ::SendMessage(::GetDlgItem(dialog.m_hWnd, id), BM_CLICK, 0, 0);
    mfctest::Pump();
}

} // namespace

TEST(DialogTest, ModelessDialogRunsItsOverridesAndCancelDestroysIt)
{
    CWnd owner;
    ASSERT_TRUE(mfctest::CreateTopLevel(owner));
    CHidingDialog dialog;
    ASSERT_TRUE(dialog.Create(TEXT("IDD_TESTDIALOG"), &owner));
    EXPECT_EQ(dialog.inits, 1);
    // FromHandlePermanent finds only objects attached to a window, so this proves that Create tied
    // the handle to this very object.
    EXPECT_EQ(CWnd::FromHandlePermanent(dialog.m_hWnd), &dialog);
    char caption[32] = {};
    dialog.GetWindowText(caption, sizeof(caption));
    EXPECT_STREQ(caption, "Test dialog");
    dialog.ShowWindow(SW_SHOW);

    Click(dialog, IDOK);
    EXPECT_EQ(dialog.oks, 1);
    EXPECT_TRUE(::IsWindow(dialog.m_hWnd));
    EXPECT_FALSE(dialog.IsWindowVisible());

    // Kept aside because destroying the window clears m_hWnd, and the old handle is needed to ask
    // whether the window is gone.
    HWND hwnd = dialog.m_hWnd;
    Click(dialog, IDCANCEL);
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    owner.DestroyWindow();
}

TEST(DialogTest, ModalDialogEndsWithTheButtonsResult)
{
    // The button is pressed from inside the dialog's own loop.
    class CAutoCancel : public CDialog
    {
    public:
        CAutoCancel() : CDialog(TEXT("IDD_TESTDIALOG")) {}
        // The click is posted, not sent, so it waits in the queue until the modal loop runs. Sent
        // from here, it would arrive while the dialog was still being initialised.
        BOOL OnInitDialog() override
        {
            ::PostMessage(::GetDlgItem(m_hWnd, IDCANCEL), BM_CLICK, 0, 0);
            return TRUE;
        }
    } dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.m_hWnd, nullptr);

    CDialog missing(TEXT("IDD_NO_SUCH_TEMPLATE"));
    // A template that cannot be found gives -1, which no button returns, so callers can tell
    // failure from Cancel.
    EXPECT_EQ(missing.DoModal(), -1);
}

TEST(StatusBarTest, PanesTakeTheirWidthsAndTheStretchingPaneTheRest)
{
    CWnd frame;
    ASSERT_TRUE(mfctest::CreateTopLevel(frame, 850, 200));
    CStatusBar bar;
    ASSERT_TRUE(bar.Create(&frame));
    // Create was given no id, so this is the default one.
    EXPECT_EQ(bar.GetDlgCtrlID(), 0xE801);
    // A null array makes three panes without ids; the SetPaneInfo calls below then give each its
    // id, style and width.
    ASSERT_TRUE(bar.SetIndicators(nullptr, 3));
    bar.SetPaneInfo(0, 0, SBPS_STRETCH | SBPS_NOBORDERS, 100);
    bar.SetPaneInfo(1, 0, SBPS_DISABLED, 194);
    bar.SetPaneInfo(2, ID_INDICATOR_NUM, SBPS_NORMAL, 38);
    EXPECT_EQ(bar.GetCount(), 3);
    EXPECT_EQ(bar.GetItemID(2), ID_INDICATOR_NUM);
    UINT id = 0, style = 0;
    int width = 0;
    bar.GetPaneInfo(1, id, style, width);
    EXPECT_EQ(style, SBPS_DISABLED);
    EXPECT_EQ(width, 194);

    CRect client, r0, r1, r2;
    bar.GetClientRect(&client);
    bar.GetItemRect(0, &r0);
    bar.GetItemRect(1, &r1);
    bar.GetItemRect(2, &r2);
    // The control draws a border of a pixel or two around each part.
    EXPECT_NEAR(r1.Width(), 194, 4);
    EXPECT_NEAR(r2.Width(), 38, 4);
    // 232 is 194 + 38, the two fixed panes. The stretching pane gets what they leave, not the 100
    // it was given.
    EXPECT_NEAR(r0.Width(), client.Width() - 232, 4);
    EXPECT_LE(r0.right, r1.left);
    EXPECT_LE(r1.right, r2.left);
    EXPECT_GT(r0.Height(), 0);

    // The stretching pane follows the bar's width.
    frame.MoveWindow(0, 0, 650, 200);
    // The frame is a plain CWnd without layout code of its own, so the bar has to be told to fit
    // itself to the new width.
    bar.SendMessage(WM_SIZE, 0, 0);
    CRect after;
    bar.GetClientRect(&client);
    bar.GetItemRect(0, &after);
    EXPECT_NEAR(after.Width(), client.Width() - 232, 4);
    EXPECT_LT(after.Width(), r0.Width());

    CRect outside;
    // Panes are numbered 0 to 2, so 3 is the first index past the end and must yield an empty
    // rectangle.
    bar.GetItemRect(3, &outside);
    EXPECT_TRUE(outside.IsRectEmpty());
    frame.DestroyWindow();
}
