// Click-to-edit fields on a real edit control: the box a click opens, Enter and Escape,
// losing the focus with and without the commit flag, read-only fields, the text limit,
// the editable popup's two halves, reading the caption back, and the box's colours.
#include "tests/ui/toolkit/ControlHost.h"
#include "tests/ui/toolkit/ScreenshotSupport.h"
#include "ui/toolkit/controls/EditTextControl.h"

#include <string>

// Names of its own: the sources of this program are compiled in batches.
namespace edittextcontroltest {

using tktest::ControlHost;
using tktest::Pump;
using tktest::Style;

namespace {

// The field's control id; a committed edit brings it back in wParam.
constexpr UINT kId = 21;
// The expected numbers below rest on this size: a box inset by 2 is (2, 2, 78, 18), the font is 20
// - 7 = 13 points, and the popup's 12-pixel arrow starts at column 80 - 12 = 68.
constexpr int kW = 80;
constexpr int kH = 20;

// Fixture of the field tests. The fields are children of root, which records the messages they
// send or post; other is a second window that can hold the focus.
class EditTextControl : public ControlHost
{
protected:
    // Creates a field of type T as a child of root. Further arguments go on to T's constructor, so
    // one helper serves the plain field with its type and the popup, which is given none. The
    // caller owns the result, and a local one is destroyed before TearDown runs.
    template <class T = CEditTextControl, class... Args>
    std::unique_ptr<T> Make(const wchar_t* caption, DWORD flags, int x = 10, int y = 10, Args... args)
    {
        const tXS3WndStyle style = Style(kWndBuffered);
        auto field = std::make_unique<T>(&style, kW, caption, nullptr, flags, args...);
        const CRect rect(x, y, x + kW, y + kH);
        // EXPECT, since the ASSERT macros return without a value and cannot stand in a function
        // that returns one.
        EXPECT_TRUE(field->Create(&rect, root.get(), kId, root.get(), true));
        return field;
    }

    // Something else to take the focus.
    void SetUp() override
    {
        ControlHost::SetUp();
        ASSERT_TRUE(other.Create(WS_VISIBLE, CRect(300, 200, 380, 220), root.get(), 99));
    }
    void TearDown() override
    {
        // other is a child of root, so it goes first, before the host is taken down.
        other.DestroyWindow();
        ControlHost::TearDown();
    }

    CEdit other;
};

// Finds the open box among the field's child windows by its id. Null means that no edit is open,
// so the tests use it for both outcomes.
HWND BoxOf(const CWnd& field)
{
    return ::GetDlgItem(field, CEditInPlace::kId);
}

std::string TextOf(HWND wnd)
{
    char text[256] = {};
    ::GetWindowTextA(wnd, text, sizeof(text));
    return text;
}

// Sends each character straight to the box as WM_CHAR. A freshly opened box has its whole text
// selected, so the first character replaces the old caption.
void Type(HWND box, const char* text)
{
    // Going through unsigned char keeps a character above 127 from being sign-extended into a huge
    // WPARAM.
    for (const char* c = text; *c != 0; ++c)
        ::SendMessage(box, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(*c)), 1);
}

// Sends the key-down alone, without the WM_CHAR a real key press would bring, so Enter and Escape
// have to be acted on at WM_KEYDOWN.
void Key(HWND box, UINT key)
{
    ::SendMessage(box, WM_KEYDOWN, key, 1);
}

} // namespace

TEST_F(EditTextControl, ClickOpensABoxOverTheFieldWithTheCaptionSelected)
{
    auto field = Make(L"440", 0);
    EXPECT_EQ(nullptr, BoxOf(*field));
    tktest::Press(*field, 30, 10);
    const HWND box = BoxOf(*field);
    ASSERT_NE(nullptr, box);
    EXPECT_TRUE(field->IsEditing());
    EXPECT_EQ("440", TextOf(box));
    EXPECT_EQ(box, ::GetFocus());
    // Starts at a wrong value, so the 0 expected below has to be written by EM_GETSEL.
    DWORD start = 99;
    DWORD end = 0;
    ::SendMessage(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(0u, start);
    EXPECT_EQ(3u, end);
    // Inside the field by 2 pixels, centred text, scrolling sideways, the field's font.
    CRect rc;
    ::GetWindowRect(box, &rc);
    field->ScreenToClient(&rc);
    EXPECT_EQ(CRect(2, 2, kW - 2, kH - 2), rc);
    const auto style = static_cast<DWORD>(::GetWindowLongPtr(box, GWL_STYLE));
    EXPECT_NE(0u, style & ES_CENTER);
    EXPECT_NE(0u, style & ES_AUTOHSCROLL);
    EXPECT_EQ(field->GetEditFont()->GetSafeHandle(),
              reinterpret_cast<HGDIOBJ>(::SendMessage(box, WM_GETFONT, 0, 0)));
    // Asking for all keys keeps a dialog's keyboard handling from taking Enter and Escape before
    // the box sees them.
    EXPECT_EQ(static_cast<LRESULT>(DLGC_WANTALLKEYS), ::SendMessage(box, WM_GETDLGCODE, 0, 0));
    // A press produces no button messages, and a second click does not open another box.
    EXPECT_TRUE(Params(UWM_BUTTON_STATE).empty());
    tktest::Press(*field, 30, 10);
    EXPECT_EQ(box, BoxOf(*field));
}

TEST_F(EditTextControl, EditFontIsArialSevenPointsBelowTheFieldsHeight)
{
    auto field = Make(L"", 0);
    LOGFONT font{};
    ASSERT_TRUE(::GetObject(field->GetEditFont()->GetSafeHandle(), sizeof(font), &font));
    EXPECT_STREQ("Arial", font.lfFaceName);
    CFont expected;
    // CreatePointFont takes tenths of a point: (20 - 7) * 10 = 130. Building the expected font the
    // same way makes lfHeight agree whatever the display's resolution.
    expected.CreatePointFont((kH - 7) * 10, TEXT("Arial"));
    LOGFONT wanted{};
    ::GetObject(expected.GetSafeHandle(), sizeof(wanted), &wanted);
    EXPECT_EQ(wanted.lfHeight, font.lfHeight);
}

TEST_F(EditTextControl, TypingAndEnterCommitsAndTellsTheParent)
{
    auto field = Make(L"0", 0);
    tktest::Press(*field, 30, 10);
    const HWND box = BoxOf(*field);
    Type(box, "12");
    Key(box, VK_RETURN);
    // The box is gone and the caption stored by the time the key message returns; only the notice
    // to the parent still waits in the queue.
    EXPECT_FALSE(::IsWindow(box));
    EXPECT_FALSE(field->IsEditing());
    EXPECT_EQ(L"12", field->GetCaption());
    EXPECT_EQ(12, field->GetInt());
    EXPECT_TRUE(Params(UWM_TEXT_COMMITTED).empty()); // posted, not sent
    Pump();
    const auto commits = root->Take(UWM_TEXT_COMMITTED);
    ASSERT_EQ(1u, commits.size());
    EXPECT_EQ(kId, commits[0].wParam);
    EXPECT_EQ(0, commits[0].lParam);
}

// Runs the ways of ending an edit against the commit flag. The flag decides the outcome when the
// focus goes elsewhere; Enter commits and Escape discards with or without it.
TEST_F(EditTextControl, FocusLossAndEscapeByFlag)
{
    enum class End
    {
        Enter,
        Escape,
        FocusElsewhere,
        CancelFromCode,
        EndFromCode
    };
    struct Case
    {
        const char* name;
        DWORD flags;
        End end;
        // True when the typed text must become the caption and one commit message must arrive,
        // false when neither may happen.
        bool commits;
    };
    const Case cases[] = {
        {"enter", 0, End::Enter, true},
        {"enter, commit flag", CEditTextControl::kEditCommitOnFocusLoss, End::Enter, true},
        {"escape", 0, End::Escape, false},
        // Closing the box makes it report the lost focus: that must not commit.
        {"escape, commit flag", CEditTextControl::kEditCommitOnFocusLoss, End::Escape, false},
        {"focus elsewhere", 0, End::FocusElsewhere, false},
        {"focus elsewhere, commit flag", CEditTextControl::kEditCommitOnFocusLoss, End::FocusElsewhere, true},
        {"cancel from code, commit flag", CEditTextControl::kEditCommitOnFocusLoss, End::CancelFromCode,
         false},
        {"end from code", 0, End::EndFromCode, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto field = Make(L"Piano", c.flags);
        // root outlives the cases, so what the previous one left in the record must not be counted
        // here.
        root->seen.clear();
        tktest::Press(*field, 30, 10);
        const HWND box = BoxOf(*field);
        ASSERT_NE(nullptr, box);
        Type(box, "Organ");
        switch (c.end) {
        case End::Enter:
            Key(box, VK_RETURN);
            break;
        case End::Escape:
            Key(box, VK_ESCAPE);
            break;
        case End::FocusElsewhere:
            // SetFocus delivers WM_KILLFOCUS to the box before it returns, so the window checks
            // below can come before the Pump.
            other.SetFocus();
            break;
        case End::CancelFromCode:
            field->CancelEdit();
            break;
        case End::EndFromCode:
            field->EndEdit();
            break;
        }
        EXPECT_FALSE(::IsWindow(box));
        EXPECT_FALSE(field->IsEditing());
        EXPECT_EQ(c.commits ? L"Organ" : L"Piano", field->GetCaption());
        Pump();
        // Enter with the commit flag must still give 1, not 2, although closing the box takes the
        // focus from it as well.
        EXPECT_EQ(c.commits ? 1u : 0u, root->Take(UWM_TEXT_COMMITTED).size());
    }
}

TEST_F(EditTextControl, ReadOnlyFieldOnlyTakesTheFocus)
{
    auto field = Make(L"44100", CEditTextControl::kEditReadOnly);
    // Takes the focus away first, so that finding it on the field shows that the press brought it
    // there.
    other.SetFocus();
    tktest::Press(*field, 30, 10);
    EXPECT_EQ(nullptr, BoxOf(*field));
    EXPECT_FALSE(field->IsEditing());
    EXPECT_EQ(field->m_hWnd, ::GetFocus());
    field->SetReadOnly(false);
    tktest::Press(*field, 30, 10);
    EXPECT_NE(nullptr, BoxOf(*field));
    field->CancelEdit();
    field->SetReadOnly(true);
    // Switching read-only on sets just its own bit; the next call adds the commit bit and leaves
    // this one standing.
    EXPECT_EQ(CEditTextControl::kEditReadOnly, field->m_editFlags);
    field->SetCommitOnKillFocus(true);
    EXPECT_EQ(CEditTextControl::kEditReadOnly | CEditTextControl::kEditCommitOnFocusLoss, field->m_editFlags);
}

TEST_F(EditTextControl, DisabledOrHiddenFieldsDoNotEdit)
{
    auto disabled = Make(L"a", 0);
    // Set on the object after Create, so the field has to look at the flag when the press arrives.
    disabled->m_disabled = true;
    tktest::Press(*disabled, 30, 10);
    EXPECT_EQ(nullptr, BoxOf(*disabled));
    auto hidden = Make(L"b", 0, 10, 40);
    hidden->m_visible = false;
    tktest::Press(*hidden, 30, 10);
    EXPECT_EQ(nullptr, BoxOf(*hidden));
}

TEST_F(EditTextControl, BoxTakesThirtyOneCharactersUnlessTheOwnerSaysOtherwise)
{
    struct Case
    {
        // A negative number leaves m_textLimit as a new field has it, which gives 31.
        int limit;
        size_t kept;
    };
    for (const Case c : {Case{-1, 31}, Case{5, 5}, Case{300, 300}}) {
        auto field = Make(L"", CEditTextControl::kEditLeftAligned);
        if (c.limit >= 0)
            field->m_textLimit = c.limit;
        tktest::Press(*field, 30, 10);
        const HWND box = BoxOf(*field);
        EXPECT_EQ(0u, static_cast<DWORD>(::GetWindowLongPtr(box, GWL_STYLE)) & ES_CENTER);
        // More characters than the largest limit, so in each case the limit does the cutting: 31,
        // 5 and 300 stay in the box, and the 300 shrink to 259 in the caption.
        Type(box, std::string(320, 'k').c_str());
        Key(box, VK_RETURN);
        // A committed text longer than a caption takes is cut to the caption's 259.
        EXPECT_EQ(std::min<size_t>(c.kept, 259), field->GetCaption().size()) << c.limit;
    }
}

TEST_F(EditTextControl, CaptionReadAsNumberOrNarrowText)
{
    auto field = Make(L"", 0);
    struct Case
    {
        const wchar_t* caption;
        int asInt;
        double asFloat;
    };
    // Reading skips leading spaces and stops at the first character that does not fit; text
    // without a leading number gives 0. An exponent counts only for the floating value, so "1e3"
    // is 1 as an int but 1000.0 as a double.
    const Case cases[] = {
        {L"12", 12, 12.0}, {L"3.25", 3, 3.25}, {L"-7", -7, -7.0},   {L"  42x", 42, 42.0},
        {L"abc", 0, 0.0},  {L"", 0, 0.0},      {L"1e3", 1, 1000.0}, {L"22050 Hz", 22050, 22050.0},
    };
    for (const Case& c : cases) {
        field->SetTextW(c.caption);
        EXPECT_EQ(c.asInt, field->GetInt()) << c.caption;
        EXPECT_DOUBLE_EQ(c.asFloat, field->GetFloat()) << c.caption;
    }
    // The space ends the hex escape, which would run on through any hex digits after it. As narrow
    // text the accented letter is the single byte 0xE9.
    field->SetTextW(L"Grand\x00e9 Piano");
    char big[32];
    field->GetTextA(big, sizeof(big));
    EXPECT_STREQ("Grand\xe9 Piano", big);
    // Room for three characters and the terminator: the text is cut but still ends in a null.
    char small[4];
    field->GetTextA(small, sizeof(small));
    EXPECT_STREQ("Gra", small);
}

TEST_F(EditTextControl, BoxIsPaleYellow)
{
    auto field = Make(L"x", 0);
    tktest::Press(*field, 30, 10);
    const HWND box = BoxOf(*field);
    // The background is made black first, so the yellow read back must come from the field's
    // handler.
    HDC dc = ::GetDC(box);
    ::SetBkColor(dc, RGB(0, 0, 0));
    // The returned brush fills the box while the context's background colour lies behind the
    // letters, so both need the same yellow or the text would stand on patches.
    const auto brush = reinterpret_cast<HBRUSH>(
        field->SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(box)));
    EXPECT_EQ(RGB(240, 240, 160), ::GetBkColor(dc));
    LOGBRUSH info{};
    ASSERT_TRUE(::GetObject(brush, sizeof(info), &info));
    EXPECT_EQ(static_cast<UINT>(BS_SOLID), info.lbStyle);
    EXPECT_EQ(RGB(240, 240, 160), info.lbColor);
    ::ReleaseDC(box, dc);
    field->CancelEdit();
}

TEST_F(EditTextControl, FieldsLookLikeStaticTextOfTheirType)
{
    // The type given to the constructor is not the image style: 0, 1 and 2 give 0, 2 and 1.
    EXPECT_EQ(0, Make(L"", 0)->GetImageStyle());
    EXPECT_EQ(2, Make(L"", 0, 10, 40, 1)->GetImageStyle());
    EXPECT_EQ(1, Make(L"", 0, 10, 70, 2)->GetImageStyle());
    auto popup = Make<CEditablePopupButtonControl>(L"", 0, 10, 100);
    EXPECT_EQ(17, popup->GetImageStyle());
    EXPECT_EQ(CButtonControl::kPlain, popup->m_behaviour);
}

TEST_F(EditTextControl, EditablePopupEditsOnItsTextAndAsksForTheMenuOnItsArrow)
{
    auto field = Make<CEditablePopupButtonControl>(L"48000", 0);
    // The arrow is the style's right cap, 12 pixels of the 80.
    tktest::Press(*field, 70, 10);
    EXPECT_EQ(nullptr, BoxOf(*field));
    EXPECT_EQ((std::vector<LPARAM>{1}), Params(UWM_BUTTON_STATE));
    // The part pressed sits in the second byte: 2 is the arrow, and the 1 << 8 further down is the
    // text.
    EXPECT_EQ((std::vector<LPARAM>{2 << 8}), Params(UWM_BUTTON_HIT));
    EXPECT_EQ(field->m_hWnd, ::GetFocus());
    // The press is over at once: no tracking or capture remains for a release to end.
    EXPECT_FALSE(field->IsTracking());
    EXPECT_EQ(nullptr, ::GetCapture());
    tktest::Press(*field, 68, 10); // the arrow's first column
    // Params does not empty the record, so this counts the first hit plus the new one.
    EXPECT_EQ(2u, Params(UWM_BUTTON_HIT).size());

    root->seen.clear();
    tktest::Press(*field, 67, 10); // the text's last column
    const HWND box = BoxOf(*field);
    ASSERT_NE(nullptr, box);
    EXPECT_TRUE(Params(UWM_BUTTON_STATE).empty());
    // A press on the arrow while editing drops the edit first.
    Type(box, "96000");
    tktest::Press(*field, 75, 5);
    EXPECT_FALSE(::IsWindow(box));
    // The arrow press cancels instead of committing: the typed 96000 is lost, and the menu is
    // still asked for.
    EXPECT_EQ(L"48000", field->GetCaption());
    EXPECT_EQ(1u, Params(UWM_BUTTON_HIT).size());
    Pump();
    EXPECT_TRUE(root->Take(UWM_TEXT_COMMITTED).empty());

    // Read-only, the field has nothing to edit: a press on its text asks for the menu as
    // well, with the part pressed.
    root->seen.clear();
    field->SetReadOnly(true);
    tktest::Press(*field, 30, 10);
    EXPECT_EQ(nullptr, BoxOf(*field));
    EXPECT_EQ((std::vector<LPARAM>{1 << 8}), Params(UWM_BUTTON_HIT));
}

// The commit flag and the changed text tempt the field to commit, since destroying the box takes
// the focus from it. A field being deleted must close the box and post nothing.
TEST_F(EditTextControl, DeletingAFieldWhileEditingClosesTheBox)
{
    auto field = Make(L"x", CEditTextControl::kEditCommitOnFocusLoss);
    tktest::Press(*field, 30, 10);
    const HWND box = BoxOf(*field);
    Type(box, "y");
    field.reset();
    EXPECT_FALSE(::IsWindow(box));
    Pump();
    EXPECT_TRUE(root->Take(UWM_TEXT_COMMITTED).empty());
}

TEST_F(EditTextControl, ScreenshotOfFields)
{
    auto plain = Make(L"Grand Piano", 0, 10, 10);
    auto yellow = Make(L"44100", 0, 10, 40, 1);
    auto yellow210 = Make(L"-12.5 dB", 0, 10, 70, 2);
    auto popup = Make<CEditablePopupButtonControl>(L"C3", 0, 10, 100);
    auto disabled = Make(L"Disabled", 0, 10, 130);
    disabled->m_disabled = true;
    root->RedrawAll();
    // The test asserts only what SaveScreenshot returns; it probes no pixels itself.
    EXPECT_TRUE(tktest::SaveScreenshot("edit_fields", *root));
}

} // namespace edittextcontroltest
