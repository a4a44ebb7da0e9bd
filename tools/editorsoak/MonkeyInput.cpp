#include "tools/editorsoak/MonkeyInput.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "platform/mfc/Wnd.h"

namespace {

LPARAM PointParam(POINT at)
{
    return MAKELPARAM(at.x, at.y);
}

bool IsMenuOrDialog(HWND wnd)
{
    char name[32] = {};
    ::GetClassNameA(wnd, name, sizeof(name));
    return std::strcmp(name, "#32768") == 0 || std::strcmp(name, "#32770") == 0;
}

struct tReach
{
    std::vector<HWND>* windows;
};

// Shown and enabled, and so is every window it lies in: a disabled parent keeps the
// pointer from its children, and EnumChildWindows walks them anyway.
bool CanBeReached(HWND wnd)
{
    if (!::IsWindowVisible(wnd))
        return false;
    for (HWND up = wnd; up != nullptr; up = ::GetParent(up)) {
        if (!::IsWindowEnabled(up))
            return false;
        if ((::GetWindowLongA(up, GWL_STYLE) & WS_CHILD) == 0)
            break;
    }
    return true;
}

BOOL CALLBACK AddDescendant(HWND wnd, LPARAM param)
{
    if (CanBeReached(wnd))
        reinterpret_cast<tReach*>(param)->windows->push_back(wnd);
    return TRUE;
}

void AddFamily(HWND top, std::vector<HWND>& windows)
{
    if (!CanBeReached(top))
        return;
    windows.push_back(top);
    tReach reach{&windows};
    ::EnumChildWindows(top, &AddDescendant, reinterpret_cast<LPARAM>(&reach));
}

struct tTopLevels
{
    HWND root;
    std::vector<HWND>* windows;
};

BOOL CALLBACK AddTopLevel(HWND wnd, LPARAM param)
{
    auto& tops = *reinterpret_cast<tTopLevels*>(param);
    if (wnd != tops.root && !IsMenuOrDialog(wnd))
        AddFamily(wnd, *tops.windows);
    return TRUE;
}

// The keys a user presses in the editor: moving, editing, confirming and cancelling,
// digits, letters and signs for the value fields.
constexpr UINT kKeys[] = {VK_LEFT, VK_RIGHT,  VK_UP,     VK_DOWN, VK_PRIOR,    VK_NEXT,      VK_HOME,
                          VK_END,  VK_RETURN, VK_ESCAPE, VK_TAB,  VK_SPACE,    VK_BACK,      VK_DELETE,
                          '0',     '1',       '5',       '9',     'A',         'C',          'V',
                          'X',     'Y',       'Z',       VK_ADD,  VK_SUBTRACT, VK_OEM_MINUS, VK_OEM_PERIOD,
                          VK_F1,   VK_F2,     VK_INSERT};

void PostMonkeyKey(HWND wnd, UINT key)
{
    const UINT scan = ::MapVirtualKeyA(key, MAPVK_VK_TO_VSC);
    ::PostMessageA(wnd, WM_KEYDOWN, key, static_cast<LPARAM>(1u | (scan << 16)));
    ::PostMessageA(wnd, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u | (scan << 16)));
}

} // namespace

std::vector<HWND> CMonkeyInput::Reachable(HWND root)
{
    std::vector<HWND> windows;
    if (root != nullptr)
        AddFamily(root, windows);
    tTopLevels tops{root, &windows};
    ::EnumThreadWindows(::GetCurrentThreadId(), &AddTopLevel, reinterpret_cast<LPARAM>(&tops));
    return windows;
}

std::string CMonkeyInput::Describe(HWND wnd, POINT at)
{
    // The object behind a window of our window layer (its class's C++ name), else the
    // window class's name up to its first colon (the window layer names its classes
    // "VxiWnd:<module>:<style>...").
    char name[96] = {};
    ::GetClassNameA(wnd, name, sizeof(name));
    if (char* colon = std::strchr(name, ':'))
        *colon = 0;
    if (CWnd* object = CWnd::FromHandlePermanent(wnd)) {
        int status = 0;
        char* readable = abi::__cxa_demangle(typeid(*object).name(), nullptr, nullptr, &status);
        if (status == 0 && readable != nullptr)
            std::snprintf(name, sizeof(name), "%s", readable);
        std::free(readable);
    }
    char text[160];
    std::snprintf(text, sizeof(text), "%s#%d (%ld,%ld)", name, int(::GetDlgCtrlID(wnd)), long(at.x),
                  long(at.y));
    return text;
}

std::vector<HWND> CMonkeyInput::Children(HWND parent)
{
    std::vector<HWND> children;
    for (HWND child = ::GetWindow(parent, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (CanBeReached(child))
            children.push_back(child);
    }
    return children;
}

HWND CMonkeyInput::Choose()
{
    // Down the window tree from a top-level window, a random child at each level: every
    // part of the editor gets its share (a toolbar of a few buttons as much as a rack of
    // many strips), and within a part every control.
    std::vector<HWND> tops;
    for (HWND wnd : m_reachable) {
        if ((::GetWindowLongA(wnd, GWL_STYLE) & WS_CHILD) == 0)
            tops.push_back(wnd);
    }
    if (tops.empty())
        return nullptr;
    HWND chosen = tops[size_t(Random(int(tops.size())))];
    for (;;) {
        const std::vector<HWND> children = Children(chosen);
        if (children.empty() || Random(5) == 0)
            return chosen;
        chosen = children[size_t(Random(int(children.size())))];
    }
}

bool CMonkeyInput::Pick(HWND root, HWND* wnd, POINT* at)
{
    m_reachable = Reachable(root);
    for (int attempt = 0; attempt < 8; ++attempt) {
        HWND chosen = Choose();
        if (chosen == nullptr)
            return false;
        RECT client{};
        if (!::GetClientRect(chosen, &client) || client.right <= 0 || client.bottom <= 0)
            continue;
        POINT point{Random(client.right), Random(client.bottom)};
        POINT screen = point;
        ::ClientToScreen(chosen, &screen);
        // Where the system would send a real pointer at that place.
        HWND under = ::WindowFromPoint(screen);
        if (under != nullptr && ::GetWindowThreadProcessId(under, nullptr) == ::GetCurrentThreadId() &&
            !IsMenuOrDialog(under)) {
            chosen = under;
            point = screen;
            ::ScreenToClient(chosen, &point);
        }
        *wnd = chosen;
        *at = point;
        return true;
    }
    return false;
}

std::string CMonkeyInput::Click(HWND root)
{
    HWND wnd = nullptr;
    POINT at{};
    if (!Pick(root, &wnd, &at))
        return "no window";
    ::PostMessageA(wnd, WM_MOUSEMOVE, 0, PointParam(at));
    ::PostMessageA(wnd, WM_LBUTTONDOWN, MK_LBUTTON, PointParam(at));
    ::PostMessageA(wnd, WM_LBUTTONUP, 0, PointParam(at));
    return Describe(wnd, at);
}

std::string CMonkeyInput::DoubleClick(HWND root)
{
    HWND wnd = nullptr;
    POINT at{};
    if (!Pick(root, &wnd, &at))
        return "no window";
    const bool doubleClicks = (::GetClassLongPtrA(wnd, GCL_STYLE) & CS_DBLCLKS) != 0;
    ::PostMessageA(wnd, WM_MOUSEMOVE, 0, PointParam(at));
    ::PostMessageA(wnd, WM_LBUTTONDOWN, MK_LBUTTON, PointParam(at));
    ::PostMessageA(wnd, WM_LBUTTONUP, 0, PointParam(at));
    // As the system makes it: a window without the class style gets a second press.
    ::PostMessageA(wnd, doubleClicks ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, MK_LBUTTON, PointParam(at));
    ::PostMessageA(wnd, WM_LBUTTONUP, 0, PointParam(at));
    return Describe(wnd, at);
}

std::string CMonkeyInput::RightClick(HWND root)
{
    HWND wnd = nullptr;
    POINT at{};
    if (!Pick(root, &wnd, &at))
        return "no window";
    ::PostMessageA(wnd, WM_MOUSEMOVE, 0, PointParam(at));
    ::PostMessageA(wnd, WM_RBUTTONDOWN, MK_RBUTTON, PointParam(at));
    // The window's default handling of the release asks for its context menu.
    ::PostMessageA(wnd, WM_RBUTTONUP, 0, PointParam(at));
    return Describe(wnd, at);
}

std::string CMonkeyInput::Drag(HWND root)
{
    HWND wnd = nullptr;
    POINT at{};
    if (!Pick(root, &wnd, &at))
        return "no window";
    const POINT from = at;
    ::PostMessageA(wnd, WM_MOUSEMOVE, 0, PointParam(at));
    ::PostMessageA(wnd, WM_LBUTTONDOWN, MK_LBUTTON, PointParam(at));
    const int moves = 2 + Random(8);
    for (int i = 0; i < moves; ++i) {
        at.x += Random(121) - 60;
        at.y += Random(121) - 60;
        ::PostMessageA(wnd, WM_MOUSEMOVE, MK_LBUTTON, PointParam(at));
    }
    ::PostMessageA(wnd, WM_LBUTTONUP, 0, PointParam(at));
    char to[48];
    std::snprintf(to, sizeof(to), " to (%ld,%ld)", long(at.x), long(at.y));
    return Describe(wnd, from) + to;
}

std::string CMonkeyInput::Wheel(HWND root)
{
    HWND wnd = nullptr;
    POINT at{};
    if (!Pick(root, &wnd, &at))
        return "no window";
    POINT screen = at;
    ::ClientToScreen(wnd, &screen);
    const int notches = (1 + Random(3)) * (Random(2) == 0 ? 1 : -1);
    ::PostMessageA(wnd, WM_MOUSEMOVE, 0, PointParam(at));
    ::PostMessageA(wnd, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA * notches), PointParam(screen));
    char turn[32];
    std::snprintf(turn, sizeof(turn), " %+d", notches);
    return Describe(wnd, at) + turn;
}

std::string CMonkeyInput::Key(HWND root)
{
    HWND wnd = nullptr;
    POINT at{};
    if (!Pick(root, &wnd, &at))
        return "no window";
    const UINT key = kKeys[Random(int(sizeof(kKeys) / sizeof(kKeys[0])))];
    const int modifier = Random(5); // 0 Ctrl, 1 Shift, else none
    ::SetFocus(wnd);
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    const UINT held = modifier == 0 ? VK_CONTROL : modifier == 1 ? VK_SHIFT : 0;
    if (held != 0) {
        keys[held] |= 0x80;
        ::SetKeyboardState(keys);
    }
    PostMonkeyKey(wnd, key);
    // The modifier is let go once the key's messages have been handled.
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    if (held != 0) {
        ::GetKeyboardState(keys);
        keys[held] &= 0x7F;
        ::SetKeyboardState(keys);
    }
    char text[48];
    std::snprintf(text, sizeof(text), " key %#x%s", key,
                  held == VK_CONTROL ? " with Ctrl"
                  : held == VK_SHIFT ? " with Shift"
                                     : "");
    return Describe(wnd, at) + text;
}
