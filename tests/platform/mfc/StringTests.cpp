// CString, the placement helpers and AfxMessageBox's route.
#include <gtest/gtest.h>

#include "tests/platform/mfc/MfcTestSupport.h"
#include "tests/support/MessageBoxRecorder.h"

#include <cstring>

// Checks the string class and a few window helpers by comparing their results with fixed text and
// numbers. One test formats, compares, trims, searches and slices strings without a window.
// Another writes through the raw buffer, which has to be released before the string is read again,
// and then fills strings from a real window's caption. The last moves a window and sends a message
// box to a recorder whose answer must be queued beforehand.
TEST(StringTest, FormatCompareAndPieces)
{
    CString s;
    s.Format("%s %d-%03d", "keys", 7, 42);
    EXPECT_EQ(s, "keys 7-042");
    EXPECT_EQ(s.GetLength(), 10);
    s.AppendFormat("/%c", 'x');
    EXPECT_EQ(s, "keys 7-042/x");
    // Longer than any fixed buffer a formatter might use.
    CString longer;
    longer.Format("%s", std::string(3000, 'a').c_str());
    EXPECT_EQ(longer.GetLength(), 3000);

    const struct
    {
        const char* a;
        const char* b;
        int sign;
        int signNoCase;
    } compares[] = {{"abc", "abc", 0, 0}, {"abc", "ABC", 1, 0}, {"a", "b", -1, -1}, {"", "a", -1, -1}};
    for (const auto& c : compares) {
        CString a(c.a);
        // Only the sign of a comparison is checked: a result of 5 gives 1 - 0 = 1, and one of -5
        // gives 0 - 1 = -1.
        EXPECT_EQ((a.Compare(c.b) > 0) - (a.Compare(c.b) < 0), c.sign) << c.a << " " << c.b;
        EXPECT_EQ((a.CompareNoCase(c.b) > 0) - (a.CompareNoCase(c.b) < 0), c.signNoCase) << c.a << " " << c.b;
    }
    EXPECT_TRUE(CString("x") == "x");
    EXPECT_TRUE("y" != CString("x"));
    EXPECT_EQ(CString(nullptr), "");

    CString t("  Hello, World  ");
    t.Trim();
    EXPECT_EQ(t, "Hello, World");
    EXPECT_EQ(t.Left(5), "Hello");
    EXPECT_EQ(t.Right(5), "World");
    EXPECT_EQ(t.Mid(7), "World");
    EXPECT_EQ(t.Mid(7, 2), "Wo");
    EXPECT_EQ(t.Mid(50), "");
    EXPECT_EQ(t.Left(-1), "");
    EXPECT_EQ(t.Find(','), 5);
    EXPECT_EQ(t.Find("World"), 7);
    // The search starts at index 5, past the 'o' at 4, and the index returned still counts from
    // the start of the string.
    EXPECT_EQ(t.Find('o', 5), 8);
    EXPECT_EQ(t.Find('q'), -1);
    EXPECT_EQ(t.ReverseFind('o'), 8);
    // MakeUpper changes its object, so it runs on a copy and t keeps its case.
    EXPECT_EQ(CString(t).MakeUpper(), "HELLO, WORLD");
    EXPECT_EQ(t.GetAt(99), '\0');
    EXPECT_EQ(CString('-', 3) + "x" + CString("y"), "---xy");
}

TEST(StringTest, BufferWritesInPlaceAndReleaseSetsTheLength)
{
    CString s("old");
    char* buffer = s.GetBuffer(32);
    std::strcpy(buffer, "written in place");
    s.ReleaseBuffer();
    EXPECT_EQ(s, "written in place");
    EXPECT_EQ(s.GetLength(), 16);

    std::memcpy(s.GetBuffer(4), "abcdef", 6);
    // No terminator was copied, so the length is passed in, and the text ends after four
    // characters.
    s.ReleaseBuffer(4);
    EXPECT_EQ(s, "abcd");
    // A window's text through the buffer, as the data exchange reads it.
    CWnd wnd;
    ASSERT_TRUE(mfctest::CreateTopLevel(wnd));
    wnd.SetWindowText("caption text");
    CString caption;
    // GetBuffer counts characters without the terminator, GetWindowText's limit includes it: 12
    // and 13 here.
    wnd.GetWindowText(caption.GetBuffer(wnd.GetWindowTextLength()), wnd.GetWindowTextLength() + 1);
    caption.ReleaseBuffer();
    EXPECT_EQ(caption, "caption text");
    CString direct("old");
    wnd.GetWindowText(direct);
    EXPECT_EQ(direct, "caption text");
    wnd.DestroyWindow();
}

TEST(StringTest, WindowPlacementRoundTripsAndMessageBoxesAreRecorded)
{
    CWnd wnd;
    ASSERT_TRUE(mfctest::CreateTopLevel(wnd));
    WINDOWPLACEMENT placement{};
    ASSERT_TRUE(wnd.GetWindowPlacement(&placement));
    EXPECT_EQ(placement.length, sizeof(WINDOWPLACEMENT));
    placement.rcNormalPosition = CRect(40, 50, 340, 290);
    placement.showCmd = SW_SHOWNORMAL;
    ASSERT_TRUE(wnd.SetWindowPlacement(&placement));
    CRect rc;
    wnd.GetWindowRect(&rc);
    EXPECT_EQ(rc.Width(), 300);
    EXPECT_EQ(rc.Height(), 240);
    wnd.DestroyWindow();

    CMessageBoxRecorder::Reset();
    CMessageBoxRecorder::QueueAnswer(IDNO);
    EXPECT_EQ(AfxMessageBox("Delete it?", MB_YESNO), IDNO);
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text, "Delete it?");
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].style, static_cast<UINT>(MB_YESNO));
    CMessageBoxRecorder::Reset();
}
