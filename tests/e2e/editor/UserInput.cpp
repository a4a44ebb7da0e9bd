/*
 * Plays a user's part on real windows by queuing mouse and key messages, then reads the windows'
 * state back to see what came of them. Posted input takes effect only when a loop on this thread
 * delivers it: Pump and WaitFor do so outside modal loops, and a menu's or dialog's own loop does
 * so inside them. A script lives on a thread timer, so it has to be started before the thread
 * blocks in a modal loop. Each tick tries the current step and moves on once it succeeds, and a
 * shared pointer tells the timer callback which script is playing.
 */
#include "tests/e2e/editor/UserInput.h"

#include <cstring>
#include <set>
#include <utility>

namespace e2e {

namespace {

constexpr UINT kTickMs = 50;

// The timer callback carries no user pointer, so it finds its script here. One script plays at a
// time, the last one started.
CUserScript* g_running = nullptr;

LPARAM PointParam(POINT at)
{
    return MAKELPARAM(at.x, at.y);
}

BOOL CALLBACK CollectWindow(HWND wnd, LPARAM param)
{
    auto* found = reinterpret_cast<std::pair<const char*, std::vector<HWND>*>*>(param);
    char name[32] = {};
    ::GetClassNameA(wnd, name, sizeof(name));
    if (std::strcmp(name, found->first) == 0 && ::IsWindowVisible(wnd))
        found->second->push_back(wnd);
    return TRUE;
}

std::string ItemText(HMENU menu, int position)
{
    char text[300] = {};
    ::GetMenuStringA(menu, static_cast<UINT>(position), text, sizeof(text), MF_BYPOSITION);
    return text;
}

// Moves the highlight one item down until the item shows highlighted; true then.
bool HighlightItem(const std::string& text, tOpenMenu* open)
{
    *open = FindOpenMenu(text);
    if (open->wnd == nullptr)
        return false;
    const int wanted = FindItem(open->menu, text);
    if (HighlightedItem(open->menu) == wanted)
        return true;
    // One arrow per call, since the highlight moves only after the menu's loop has handled the
    // key. From item 0 to item 3 with no separators between, three ticks move and the fourth finds
    // the highlight in place.
    PostKey(open->wnd, VK_DOWN);
    return false;
}

// A step that highlights the item and then presses the key on it.
tUserStep PressOnMenuItem(const std::string& text, UINT key)
{
    return tUserStep{"\"" + text + "\" to be highlighted in the open menu", [text, key] {
                         tOpenMenu open;
                         if (!HighlightItem(text, &open))
                             return false;
                         PostKey(open.wnd, key);
                         return true;
                     }};
}

} // namespace

void Pump()
{
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
}

bool WaitFor(const std::function<bool()>& done, const std::function<void()>& idle, DWORD ms)
{
    const DWORD start = ::GetTickCount();
    while (!done()) {
        // The unsigned difference stays right when the tick count wraps to zero.
        if (::GetTickCount() - start > ms)
            return false;
        Pump();
        if (idle)
            idle();
        ::Sleep(10);
    }
    return true;
}

POINT Centre(HWND wnd)
{
    RECT rect{};
    ::GetClientRect(wnd, &rect);
    return POINT{(rect.right - rect.left) / 2, (rect.bottom - rect.top) / 2};
}

void PostClick(HWND wnd, POINT at)
{
    ::PostMessageA(wnd, WM_MOUSEMOVE, 0, PointParam(at));
    ::PostMessageA(wnd, WM_LBUTTONDOWN, MK_LBUTTON, PointParam(at));
    ::PostMessageA(wnd, WM_LBUTTONUP, 0, PointParam(at));
}

void PostClickCentre(HWND wnd)
{
    PostClick(wnd, Centre(wnd));
}

void PostPress(HWND wnd, POINT at)
{
    ::PostMessageA(wnd, WM_MOUSEMOVE, 0, PointParam(at));
    ::PostMessageA(wnd, WM_LBUTTONDOWN, MK_LBUTTON, PointParam(at));
}

void PostRightClickCentre(HWND wnd)
{
    const POINT at = Centre(wnd);
    ::PostMessageA(wnd, WM_RBUTTONDOWN, MK_RBUTTON, PointParam(at));
    ::PostMessageA(wnd, WM_RBUTTONUP, 0, PointParam(at));
}

void PostDrag(HWND wnd, POINT from, int dx, int dy, int steps)
{
    ::PostMessageA(wnd, WM_LBUTTONDOWN, MK_LBUTTON, PointParam(from));
    POINT at = from;
    for (int step = 1; step <= steps; ++step) {
        // Multiplying before dividing makes the last move land exactly on the target: dx 10 in 4
        // steps gives 2, 5, 7, 10.
        at = POINT{from.x + dx * step / steps, from.y + dy * step / steps};
        ::PostMessageA(wnd, WM_MOUSEMOVE, MK_LBUTTON, PointParam(at));
    }
    ::PostMessageA(wnd, WM_LBUTTONUP, 0, PointParam(at));
}

void PostKey(HWND wnd, UINT key)
{
    // The scan code belongs in bits 16 to 23 above a repeat count of 1; the release also sets bits
    // 30 and 31, for a key that was down and is going up.
    const UINT scan = ::MapVirtualKeyA(key, MAPVK_VK_TO_VSC);
    ::PostMessageA(wnd, WM_KEYDOWN, key, static_cast<LPARAM>(1u | (scan << 16)));
    ::PostMessageA(wnd, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u | (scan << 16)));
}

void PostText(HWND wnd, const std::string& text)
{
    // Through unsigned char, a byte such as 0xE9 arrives as 0xE9 and is not sign-extended.
    for (const char c : text)
        ::PostMessageA(wnd, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), 1);
}

std::string WindowText(HWND wnd)
{
    char text[MAX_PATH * 2] = {};
    ::SendMessageA(wnd, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text));
    return text;
}

std::vector<HWND> ThreadWindows(const char* className)
{
    std::vector<HWND> windows;
    std::pair<const char*, std::vector<HWND>*> found{className, &windows};
    ::EnumThreadWindows(::GetCurrentThreadId(), &CollectWindow, reinterpret_cast<LPARAM>(&found));
    return windows;
}

tOpenMenu FindOpenMenu(const std::string& itemText)
{
    for (HWND wnd : ThreadWindows("#32768")) {
        auto* menu = reinterpret_cast<HMENU>(::SendMessageA(wnd, MN_GETHMENU, 0, 0));
        if (menu != nullptr && FindItem(menu, itemText) >= 0)
            return tOpenMenu{wnd, menu};
    }
    return tOpenMenu{};
}

int FindItem(HMENU menu, const std::string& text)
{
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        if (ItemText(menu, i) == text)
            return i;
    }
    return -1;
}

int HighlightedItem(HMENU menu)
{
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        if ((::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_HILITE) != 0)
            return i;
    }
    return -1;
}

RECT UnionOf(const std::vector<HWND>& windows)
{
    // UnionRect ignores an empty rectangle, so starting from zeros does not pull the area to the
    // origin.
    RECT area{};
    for (HWND wnd : windows) {
        RECT rect{};
        if (wnd != nullptr && ::GetWindowRect(wnd, &rect))
            ::UnionRect(&area, &area, &rect);
    }
    if (area.left < 0)
        area.left = 0;
    if (area.top < 0)
        area.top = 0;
    return area;
}

int ColourCount(HBITMAP bitmap)
{
    DIBSECTION dib{};
    // Only a DIB section fills the whole structure; a plain bitmap returns a smaller size and
    // counts as 0 colours. The pixels are read as 32-bit values, so the picture must have that
    // depth.
    if (bitmap == nullptr || ::GetObjectA(bitmap, sizeof(dib), &dib) != sizeof(dib) ||
        dib.dsBm.bmBits == nullptr)
        return 0;
    std::set<uint32_t> colours;
    const auto* pixels = static_cast<const uint32_t*>(dib.dsBm.bmBits);
    const size_t count = static_cast<size_t>(dib.dsBm.bmWidth) * static_cast<size_t>(dib.dsBm.bmHeight);
    // Counting stops at 1000 colours, enough to tell a painted picture from a blank one.
    for (size_t i = 0; i < count && colours.size() < 1000; ++i)
        colours.insert(pixels[i] & 0xFFFFFFu);
    return static_cast<int>(colours.size());
}

// ---- The script ------------------------------------------------------------------------

CUserScript::CUserScript(std::vector<tUserStep> steps, DWORD limitMs)
    : m_steps(std::move(steps)), m_limit(limitMs)
{}

CUserScript::~CUserScript()
{
    Stop();
}

void CUserScript::Start()
{
    Stop();
    m_next = 0;
    m_failure.clear();
    m_stepStart = ::GetTickCount();
    g_running = this;
    // With no window the timer's messages go to the thread, so whichever loop is running, a menu's
    // included, dispatches them to Tick.
    m_timer = ::SetTimer(nullptr, 0, kTickMs, &CUserScript::Tick);
}

void CUserScript::Stop()
{
    if (m_timer != 0)
        ::KillTimer(nullptr, m_timer);
    m_timer = 0;
    // Another script may have taken over since; stopping this one must not silence it.
    if (g_running == this)
        g_running = nullptr;
}

void CALLBACK CUserScript::Tick(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_running != nullptr)
        g_running->OnTick();
}

void CUserScript::OnTick()
{
    // A step can itself let messages through, and a tick arriving then would run the same step a
    // second time.
    if (m_inTick)
        return;
    m_inTick = true;
    if (Finished()) {
        Stop();
    } else if (m_steps[m_next].act()) {
        ++m_next;
        m_stepStart = ::GetTickCount();
        if (Finished())
            Stop();
    } else if (::GetTickCount() - m_stepStart > m_limit) {
        // Reached only after the step has just failed again, so it gets a last try past the limit.
        GiveUp();
    }
    m_inTick = false;
}

void CUserScript::GiveUp()
{
    // The step index stays put, so Finished() remains false after giving up. Closing the menus and
    // dialogs lets the modal call return to its caller.
    m_failure = "gave up waiting for " + m_steps[m_next].what;
    Stop();
    ::EndMenu();
    for (HWND dialog : ThreadWindows("#32770"))
        ::PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
}

tUserStep ChooseMenuItem(const std::string& text)
{
    return PressOnMenuItem(text, VK_RETURN);
}

tUserStep OpenSubMenu(const std::string& text)
{
    return PressOnMenuItem(text, VK_RIGHT);
}

} // namespace e2e
