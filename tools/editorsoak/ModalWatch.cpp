/*
 * Plays the user in menus and dialogs while their message loops hold up the caller. A windowless
 * timer, dispatched by those loops, calls Tick, which looks for a menu and then a dialog on the
 * current thread and posts random input or, after enough ticks, closing messages. A hook on sent
 * messages follows WM_MENUSELECT, so the journal can name the item the posted keys reached. Both
 * callbacks find their object through one global pointer, so only the watch started last gets
 * them. Start and Stop belong on the same thread, which owns the timer.
 */
#include "tools/editorsoak/ModalWatch.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr UINT kTickMs = 40;
// Ticks a menu or one of the product's dialogs stays up before it is closed, and ticks
// after which Cancel, then WM_CLOSE, follow Escape.
constexpr int kMenuTicks = 12;
constexpr int kDialogTicks = 15;
constexpr int kCancelAfter = 10;
constexpr int kCloseAfter = 20;

CModalWatch* g_watch = nullptr;

struct tFind
{
    const char* className;
    HWND found;
};

BOOL CALLBACK FindShown(HWND wnd, LPARAM param)
{
    auto& find = *reinterpret_cast<tFind*>(param);
    char name[32] = {};
    ::GetClassNameA(wnd, name, sizeof(name));
    // Of several, an enabled one: a dialog that opened another is disabled under it.
    if (std::strcmp(name, find.className) == 0 && ::IsWindowVisible(wnd) &&
        (find.found == nullptr || !::IsWindowEnabled(find.found)))
        find.found = wnd;
    return TRUE;
}

HWND FindThreadWindow(const char* className)
{
    tFind find{className, nullptr};
    ::EnumThreadWindows(::GetCurrentThreadId(), &FindShown, reinterpret_cast<LPARAM>(&find));
    return find.found;
}

BOOL CALLBACK FindSystemPart(HWND wnd, LPARAM param)
{
    char name[40] = {};
    ::GetClassNameA(wnd, name, sizeof(name));
    if (std::strcmp(name, "SHELLDLL_DefView") == 0 || std::strcmp(name, "SysTreeView32") == 0 ||
        std::strcmp(name, "ComboBoxEx32") == 0) {
        *reinterpret_cast<bool*>(param) = true;
        return FALSE;
    }
    return TRUE;
}

// The system's file and folder dialogs: closed at once (what is typed into them is not
// this soak's business).
bool IsSystemDialog(HWND dialog)
{
    bool system = false;
    ::EnumChildWindows(dialog, &FindSystemPart, reinterpret_cast<LPARAM>(&system));
    return system;
}

struct tControls
{
    std::vector<HWND>* found;
};

BOOL CALLBACK AddControl(HWND wnd, LPARAM param)
{
    if (::IsWindowVisible(wnd) && ::IsWindowEnabled(wnd))
        reinterpret_cast<tControls*>(param)->found->push_back(wnd);
    return TRUE;
}

// Posted, not sent, so the keys queue up in order for the modal loop to read. The low word is a
// repeat count of 1 and the scan code starts at bit 16; the release also sets bits 30 and 31.
// Enter, scan code 0x1C, gives 0x001C0001 and 0xC01C0001.
void PostKey(HWND wnd, UINT key)
{
    const UINT scan = ::MapVirtualKeyA(key, MAPVK_VK_TO_VSC);
    ::PostMessageA(wnd, WM_KEYDOWN, key, static_cast<LPARAM>(1u | (scan << 16)));
    ::PostMessageA(wnd, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u | (scan << 16)));
}

} // namespace

CModalWatch::CModalWatch(uint32_t seed) : m_rng(seed * 2654435761u + 17u) {}

CModalWatch::~CModalWatch()
{
    Stop();
}

void CModalWatch::Start()
{
    // Without this a second Start would overwrite the ids of a running timer and hook, and neither
    // could be removed.
    Stop();
    g_watch = this;
    m_timer = ::SetTimer(nullptr, 0, kTickMs, &CModalWatch::OnTimer);
    m_hook =
        ::SetWindowsHookExA(WH_CALLWNDPROC, &CModalWatch::OnSentMessage, nullptr, ::GetCurrentThreadId());
}

void CModalWatch::Stop()
{
    if (m_timer != 0)
        ::KillTimer(nullptr, m_timer);
    m_timer = 0;
    if (m_hook != nullptr)
        ::UnhookWindowsHookEx(m_hook);
    m_hook = nullptr;
    if (g_watch == this)
        g_watch = nullptr;
}

void CALLBACK CModalWatch::OnTimer(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_watch != nullptr)
        g_watch->Tick();
}

LRESULT CALLBACK CModalWatch::OnSentMessage(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && g_watch != nullptr) {
        const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (sent->message == WM_MENUSELECT)
            g_watch->OnMenuSelect(sent->wParam, sent->lParam);
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

void CModalWatch::OnMenuSelect(WPARAM wParam, LPARAM lParam)
{
    const UINT flags = HIWORD(wParam);
    auto* menu = reinterpret_cast<HMENU>(lParam);
    if (flags == 0xFFFF && menu == nullptr) {
        // The menu closed: after Enter, on the item it chose.
        if (m_choosing && !m_highlighted.empty())
            Note("menu item " + m_highlighted + " chosen");
        m_choosing = false;
        m_highlighted.clear();
        m_highlightedMenu = nullptr;
        return;
    }
    if (menu == nullptr)
        return;
    // For an item that opens a sub-menu the low word is its position, otherwise its command id,
    // hence the two kinds of lookup below.
    const UINT item = LOWORD(wParam);
    const bool popup = (flags & MF_POPUP) != 0;
    char text[96] = {};
    ::GetMenuStringA(menu, item, text, sizeof(text), popup ? MF_BYPOSITION : MF_BYCOMMAND);
    std::string name;
    if (text[0] != 0)
        name.append("\"").append(text).append("\"");
    else
        name.append("#").append(std::to_string(item));
    if ((flags & (MF_GRAYED | MF_DISABLED)) != 0)
        name += " (disabled)";
    // Has to come before the fields below are overwritten: they still describe the item
    // highlighted last, while this notice is already about the new menu.
    if (m_choosing && m_highlightedPopup && menu != m_highlightedMenu) {
        // Enter on an item with a sub-menu opened it, its first item highlighted.
        Note("sub-menu " + m_highlighted + " opened");
        m_choosing = false;
    }
    m_highlighted = name;
    m_highlightedMenu = menu;
    m_highlightedPopup = popup;
}

void CModalWatch::Note(const std::string& what)
{
    if (!m_journal.empty())
        m_journal += "; ";
    m_journal += what;
}

std::string CModalWatch::TakeJournal()
{
    std::string journal;
    journal.swap(m_journal);
    return journal;
}

bool CModalWatch::AnyOpen()
{
    return FindThreadWindow("#32768") != nullptr || FindThreadWindow("#32770") != nullptr;
}

void CModalWatch::Tick()
{
    // Tick is called both by the timer and directly, so a message loop run inside the handling
    // could lead back here; the inner call does nothing.
    if (m_inTick)
        return;
    m_inTick = true;
    // The menu goes first, since one opened from a dialog runs its loop on top of the dialog's.
    if (HWND menu = FindThreadWindow("#32768"))
        OnMenu(menu);
    else if (HWND dialog = FindThreadWindow("#32770"))
        OnDialog(dialog);
    m_inTick = false;
}

void CModalWatch::OnMenu(HWND menu)
{
    if (menu != m_menu) {
        m_menu = menu;
        m_menuTicks = 0;
        ++m_menusSeen;
    }
    // Ticks 1 to 12 play the menu; from the 13th, about half a second at 40 ms a tick, each one
    // ends it.
    if (++m_menuTicks > kMenuTicks) {
        ::EndMenu();
        return;
    }
    // Rolls 0 to 2 choose an item, 3 leaves the menu, and the other six let it stand for this
    // tick.
    const int roll = Random(10);
    if (roll < 3) {
        // An item: the highlight moved down a few items (the menu skips separators and
        // disabled items), then Enter, which opens a sub-menu or chooses the command.
        auto* handle = reinterpret_cast<HMENU>(::SendMessageA(menu, MN_GETHMENU, 0, 0));
        const int items = handle != nullptr ? ::GetMenuItemCount(handle) : 0;
        if (items <= 0)
            return;
        // With 5 items this is 1 to 5 presses, so Enter always follows at least one move.
        const int moves = 1 + Random(items);
        for (int i = 0; i < moves; ++i)
            PostKey(menu, VK_DOWN);
        PostKey(menu, VK_RETURN);
        // The keys are only queued so far, so the flag is set before their selection notices
        // arrive.
        m_choosing = true;
        // Counts each Enter sent, including one that opens a sub-menu.
        ++m_itemsChosen;
    } else if (roll == 3) {
        PostKey(menu, VK_ESCAPE);
    }
}

void CModalWatch::OnDialog(HWND dialog)
{
    if (dialog != m_dialog) {
        m_dialog = dialog;
        m_dialogTicks = 0;
        m_systemDialog = IsSystemDialog(dialog);
        ++m_dialogsSeen;
        char caption[128] = {};
        ::GetWindowTextA(dialog, caption, sizeof(caption));
        std::string text = caption[0] != 0 ? caption : "(no caption)";
        if (m_systemDialog)
            text += " (system dialog)";
        if (std::find(m_captions.begin(), m_captions.end(), text) == m_captions.end())
            m_captions.push_back(text);
        Note("dialog \"" + text + "\"");
    }
    const int ticks = ++m_dialogTicks;
    const int shown = m_systemDialog ? 0 : kDialogTicks;
    // Tested from the last stage back. A product dialog is played on ticks 1 to 15, gets Escape
    // once at 16, Cancel on each of 26 to 35 and WM_CLOSE on each from 36. A system dialog, with
    // shown at 0, gets them at 1, 11 to 20 and from 21.
    if (ticks > shown + kCloseAfter) {
        ::PostMessageA(dialog, WM_CLOSE, 0, 0);
    } else if (ticks > shown + kCancelAfter) {
        ::PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    } else if (ticks > shown) {
        if (ticks == shown + 1)
            PostKey(dialog, VK_ESCAPE);
    } else if (Random(4) == 0) {
        // A click on one of its controls, at a random point of it.
        std::vector<HWND> controls;
        tControls find{&controls};
        ::EnumChildWindows(dialog, &AddControl, reinterpret_cast<LPARAM>(&find));
        if (controls.empty())
            return;
        HWND control = controls[size_t(Random(int(controls.size())))];
        RECT client{};
        ::GetClientRect(control, &client);
        // In the control's client coordinates; an empty client area makes Random return 0, so the
        // click goes to (0,0).
        const LPARAM at = MAKELPARAM(Random(int(client.right)), Random(int(client.bottom)));
        ::PostMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::PostMessageA(control, WM_LBUTTONUP, 0, at);
        ++m_dialogActions;
    }
}
