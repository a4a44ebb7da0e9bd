// The soak's user against real windows: input lands only on windows a user can reach, at
// points inside them, and the menus and dialogs a step opens are closed so the step ends,
// what they played named in the step's log.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tools/editorsoak/ModalWatch.h"
#include "tools/editorsoak/MonkeyInput.h"

namespace {

// The first half builds a small family of windows that record the button and wheel messages they
// get, lets CMonkeyInput act on it and checks where the input landed. The second half runs a
// CModalWatch while the test opens a real menu or dialog. Those calls have message loops of their
// own and return once the menu or dialog is gone, so the watch must be started before them and has
// to close what they open. Random choices come from fixed seeds, and the checks accept any outcome
// a user could cause.
constexpr const char* kMonkeyClass = "VxiMonkeyTestWindow";

// Every button press a window of the family gets, with where it landed.
struct tPress
{
    HWND wnd;
    POINT at;
};
// Filled by RecordingProc as messages are dispatched and emptied in SetUp, so a test sees its own
// presses.
std::vector<tPress> g_presses;

// Records the press and still hands the message on. DefWindowProc passes an unhandled wheel
// message to the parent window, so one turn of the wheel over a control can be recorded for the
// control, its panel and the frame.
LRESULT CALLBACK RecordingProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_LBUTTONDBLCLK ||
        message == WM_MOUSEWHEEL) {
        // The coordinates are signed 16-bit values: without the cast to short, -10 on a monitor
        // left of the main one would read as 65526.
        POINT at{short(LOWORD(lParam)), short(HIWORD(lParam))};
        // Wheel messages carry screen coordinates, button messages client ones; after this both
        // can be checked against the client area.
        if (message == WM_MOUSEWHEEL)
            ::ScreenToClient(wnd, &at);
        g_presses.push_back({wnd, at});
    }
    return ::DefWindowProcA(wnd, message, wParam, lParam);
}

// Empties the thread's queue without waiting for more, so input that was posted reaches its window
// before the test goes on.
void Pump()
{
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
}

class CMonkeyInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &RecordingProc;
        wc.hInstance = ::GetModuleHandleA(nullptr);
        wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = kMonkeyClass;
        ::RegisterClassA(&wc);
        g_presses.clear();
        // A frame with a panel of two controls, a disabled panel with a control, a hidden
        // control; a floating window beside it.
        frame = Make(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 10, 10, 400, 300);
        // The two controls cover just part of the panel, which leaves it area of its own to be
        // hit.
        panel = Make(frame, WS_CHILD | WS_VISIBLE, 0, 0, 200, 200);
        first = Make(panel, WS_CHILD | WS_VISIBLE, 10, 10, 60, 40);
        second = Make(panel, WS_CHILD | WS_VISIBLE, 100, 100, 60, 40);
        disabled = Make(frame, WS_CHILD | WS_VISIBLE | WS_DISABLED, 220, 0, 100, 100);
        // Enabled itself: it is out of reach only through its disabled parent, so a check of the
        // window's own style would let it pass.
        insideDisabled = Make(disabled, WS_CHILD | WS_VISIBLE, 10, 10, 50, 50);
        hidden = Make(frame, WS_CHILD, 220, 150, 50, 50);
        // Has neither parent nor owner, yet must be found when the search starts from the frame.
        floating = Make(nullptr, WS_POPUP | WS_VISIBLE | WS_BORDER, 500, 10, 120, 90);
        Pump();
    }
    void TearDown() override
    {
        ::DestroyWindow(floating);
        ::DestroyWindow(frame);
    }

    static HWND Make(HWND parent, DWORD style, int x, int y, int w, int h)
    {
        return ::CreateWindowA(kMonkeyClass, "", style, x, y, w, h, parent, nullptr,
                               ::GetModuleHandleA(nullptr), nullptr);
    }

    HWND frame = nullptr, panel = nullptr, first = nullptr, second = nullptr, disabled = nullptr;
    HWND insideDisabled = nullptr, hidden = nullptr, floating = nullptr;
};

TEST_F(CMonkeyInputTest, OnlyWindowsAUserCanReachAreTargets)
{
    std::vector<HWND> reachable = CMonkeyInput::Reachable(frame);
    // The order of the result does not matter, so both lists are sorted; a window listed twice
    // would still fail the comparison.
    std::sort(reachable.begin(), reachable.end());
    std::vector<HWND> expected = {frame, panel, first, second, floating};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, reachable);
}

TEST_F(CMonkeyInputTest, EveryKindOfInputLandsInsideAReachableWindow)
{
    std::mt19937 rng(5);
    CMonkeyInput input(rng);
    std::map<HWND, int> landed;
    // Sixty rounds of each of the five kinds.
    for (int i = 0; i < 300; ++i) {
        switch (i % 5) {
        case 0:
            input.Click(frame);
            break;
        case 1:
            input.DoubleClick(frame);
            break;
        case 2:
            input.RightClick(frame);
            break;
        case 3:
            input.Drag(frame);
            break;
        default:
            input.Wheel(frame);
            break;
        }
        Pump();
    }
    ASSERT_FALSE(g_presses.empty());
    for (const tPress& press : g_presses) {
        EXPECT_TRUE(press.wnd != disabled && press.wnd != insideDisabled && press.wnd != hidden)
            << "input reached a window a user cannot reach";
        RECT client{};
        ::GetClientRect(press.wnd, &client);
        // PtInRect leaves out the right and bottom edges: in a control of 60 by 40, x may be 0 to
        // 59 and y 0 to 39.
        EXPECT_TRUE(::PtInRect(&client, press.at)) << press.at.x << "," << press.at.y;
        // A window that was not hit has no entry and reads as 0 in the check below.
        ++landed[press.wnd];
    }
    // The controls over the panel take its points where they lie: every window is hit.
    for (HWND wnd : {frame, panel, first, second, floating})
        EXPECT_GT(landed[wnd], 0);
}

TEST_F(CMonkeyInputTest, KeysGoToTheWindowTheyFocus)
{
    std::mt19937 rng(9);
    CMonkeyInput input(rng);
    for (int i = 0; i < 20; ++i) {
        const std::string what = input.Key(frame);
        HWND focus = ::GetFocus();
        EXPECT_TRUE(focus == frame || focus == panel || focus == first || focus == second ||
                    focus == floating)
            << what;
    }
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    // The high bit of a key's state means it is down. A modifier left down would turn later keys
    // into shortcuts.
    EXPECT_EQ(0, keys[VK_CONTROL] & 0x80) << "Ctrl was left held";
    EXPECT_EQ(0, keys[VK_SHIFT] & 0x80) << "Shift was left held";
}

// ---- Menus and dialogs --------------------------------------------------------------------

// A shown top-level window in the foreground, to own the menus the tests track.
HWND MakeMenuOwner()
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = &DefWindowProcA;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.lpszClassName = "VxiModalWatchOwner";
    ::RegisterClassA(&wc);
    // A popup menu does not close on a click elsewhere unless its owner is in the foreground. The
    // caller destroys the window.
    HWND owner = ::CreateWindowA("VxiModalWatchOwner", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 200,
                                 nullptr, nullptr, ::GetModuleHandleA(nullptr), nullptr);
    ::SetForegroundWindow(owner);
    return owner;
}

TEST(CModalWatchTest, AMenuAStepOpensIsPlayedAndClosed)
{
    CModalWatch watch(3);
    watch.Start();
    HMENU menu = ::CreatePopupMenu();
    for (UINT id = 1; id <= 5; ++id)
        ::AppendMenuA(menu, MF_STRING, id, "Item");
    HWND owner = MakeMenuOwner();
    const DWORD start = ::GetTickCount();
    // Returns once the menu has been closed or an item chosen.
    ::TrackPopupMenu(menu, TPM_RETURNCMD, 20, 20, 0, owner, nullptr);
    // Unsigned subtraction keeps the elapsed time right even if the tick counter wraps in between.
    EXPECT_LT(::GetTickCount() - start, 5000u);
    EXPECT_EQ(1u, watch.MenusSeen());
    EXPECT_FALSE(CModalWatch::AnyOpen());
    ::DestroyMenu(menu);
    ::DestroyWindow(owner);
}

// A step's log names the item a menu choice landed on, as the menu's owner was told of it,
// and the sub-menu Enter opened on the way.
TEST(CModalWatchTest, TheItemAMenuChoiceLandsOnIsLogged)
{
    HMENU menu = ::CreatePopupMenu();
    HMENU more = ::CreatePopupMenu();
    // Indexed by command id, so names[chosen] is the item's text. Index 0 is a filler, since
    // TrackPopupMenu returns 0 when nothing was chosen.
    const char* const names[] = {"", "One", "Two", "Three", "Four", "Deep one", "Deep two"};
    for (UINT id = 1; id <= 4; ++id)
        ::AppendMenuA(menu, MF_STRING, id, names[id]);
    ::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(more), "More");
    // Ids 5 and 6 lie in the sub-menu. It belongs to `menu` once appended, and destroying that one
    // destroys both.
    for (UINT id = 5; id <= 6; ++id)
        ::AppendMenuA(more, MF_STRING, id, names[id]);
    HWND owner = MakeMenuOwner();
    CModalWatch watch(11);
    watch.Start();
    // The watch chooses at random: the menu is opened until a choice ended it.
    int chosen = 0;
    std::string journal;
    for (int run = 0; run < 20 && chosen == 0; ++run) {
        // Clears out what is left from before, so the journal taken after the menu tells of this
        // run alone.
        watch.TakeJournal();
        chosen = ::TrackPopupMenu(menu, TPM_RETURNCMD, 20, 20, 0, owner, nullptr);
        journal = watch.TakeJournal();
        if (chosen == 0) {
            EXPECT_EQ(std::string::npos, journal.find("chosen")) << journal;
        }
    }
    watch.Stop();
    ASSERT_GT(chosen, 0) << "no item was chosen in twenty menus";
    const std::string expected = std::string("menu item \"") + names[chosen] + "\" chosen";
    // Without this check, a journal shorter than the expected text would make the subtraction wrap
    // and substr throw.
    ASSERT_GE(journal.size(), expected.size());
    EXPECT_EQ(expected, journal.substr(journal.size() - expected.size())) << journal;
    // These items can be reached only through "More", so its opening must be in the log as well.
    if (chosen >= 5) {
        EXPECT_NE(std::string::npos, journal.find("sub-menu \"More\" opened")) << journal;
    }
    ::DestroyMenu(menu);
    ::DestroyWindow(owner);
}

// The id given to EndDialog becomes the result of the dialog call. IDCANCEL arrives although there
// is no such button: the dialog manager sends it for Esc and for the close box.
INT_PTR CALLBACK TestDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message == WM_COMMAND && (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK)) {
        ::EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

TEST(CModalWatchTest, AModalDialogAStepOpensIsClosed)
{
    // A dialog template in memory: a caption and one button.
    struct alignas(4) tTemplate
    {
        DLGTEMPLATE dialog;
        WORD menu, windowClass;
        wchar_t caption[12];
        // Item templates must start on a 4-byte boundary. The header takes 18 bytes, the two words
        // 4 and the caption 24, together 46; this word brings the item to 48. A caption of another
        // length may need different padding.
        WORD pad;
        DLGITEMTEMPLATE item;
        WORD buttonClass[2];
        wchar_t text[3];
        WORD extra;
    } t{};
    t.dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
    // Must match the number of item templates that follow.
    t.dialog.cdit = 1;
    t.dialog.cx = 120;
    t.dialog.cy = 60;
    std::copy_n(L"Test dialog", 12, t.caption);
    t.item.style = WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON;
    t.item.x = 10;
    t.item.y = 10;
    t.item.cx = 40;
    t.item.cy = 14;
    t.item.id = IDOK;
    // 0xFFFF announces a predefined class by number instead of a name; 0x0080 is the button class.
    t.buttonClass[0] = 0xFFFF;
    t.buttonClass[1] = 0x0080;
    std::copy_n(L"OK", 3, t.text);

    CModalWatch watch(4);
    watch.Start();
    const DWORD start = ::GetTickCount();
    const INT_PTR result =
        ::DialogBoxIndirectParamA(::GetModuleHandleA(nullptr), &t.dialog, nullptr, &TestDialogProc, 0);
    // Also catches a dialog that could not be created, for which the call returns -1.
    EXPECT_TRUE(result == IDOK || result == IDCANCEL) << result;
    EXPECT_LT(::GetTickCount() - start, 10000u);
    EXPECT_EQ(1u, watch.DialogsSeen());
    // An ASSERT, because the next check reads the first caption.
    ASSERT_EQ(1u, watch.DialogCaptions().size());
    EXPECT_EQ("Test dialog", watch.DialogCaptions()[0]);
    EXPECT_EQ("dialog \"Test dialog\"", watch.TakeJournal());
}

} // namespace
