#include "platform/mfc/Wnd.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/ModuleState.h"
#include "platform/mfc/String.h"

#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The permanent map and the temporary wrappers. Windows are used from their own UI
// thread, but plug-in instances may run their editors on different threads, so the
// maps are shared under one lock.
struct WindowMaps
{
    SRWLOCK lock = SRWLOCK_INIT;
    std::unordered_map<HWND, CWnd*> permanent;
    std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;
};

WindowMaps& Maps()
{
    static WindowMaps maps;
    return maps;
}

class MapLock
{
public:
    MapLock() { AcquireSRWLockExclusive(&Maps().lock); }
    ~MapLock() { ReleaseSRWLockExclusive(&Maps().lock); }
    MapLock(const MapLock&) = delete;
    MapLock& operator=(const MapLock&) = delete;
};

// Temporary wrappers of windows that no longer exist are dropped once the map has grown.
constexpr size_t kTemporaryPruneSize = 64;

// The message the current handler runs for (Default() passes it on), and the object
// whose window is being created by this thread: its first message joins the two.
thread_local MSG* tCurrentMessage = nullptr;
thread_local CWnd* tCreating = nullptr;

} // namespace

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::~CWnd()
{
    if (m_hWnd != nullptr && FromHandlePermanent(m_hWnd) == this)
        ::DestroyWindow(m_hWnd);
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd)
{
    if (hwnd == nullptr)
        return nullptr;
    MapLock lock;
    auto found = Maps().permanent.find(hwnd);
    return found != Maps().permanent.end() ? found->second : nullptr;
}

CWnd* CWnd::FromHandle(HWND hwnd)
{
    if (hwnd == nullptr)
        return nullptr;
    // Wrappers that are let go are destroyed after the lock is released (declared before
    // it, they go after it): a wrapper's destructor looks its window up in the map itself,
    // and the lock is not recursive.
    std::vector<std::unique_ptr<CWnd>> dropped;
    MapLock lock;
    WindowMaps& maps = Maps();
    if (auto found = maps.permanent.find(hwnd); found != maps.permanent.end())
        return found->second;
    if (auto found = maps.temporary.find(hwnd); found != maps.temporary.end())
        return found->second.get();
    if (maps.temporary.size() >= kTemporaryPruneSize) {
        for (auto it = maps.temporary.begin(); it != maps.temporary.end();) {
            if (::IsWindow(it->first)) {
                ++it;
                continue;
            }
            dropped.push_back(std::move(it->second));
            it = maps.temporary.erase(it);
        }
    }
    auto wrapper = std::make_unique<CWnd>();
    wrapper->m_hWnd = hwnd;
    CWnd* result = wrapper.get();
    maps.temporary.emplace(hwnd, std::move(wrapper));
    return result;
}

void CWnd::AttachPermanent(HWND hwnd)
{
    m_hWnd = hwnd;
    // A temporary wrapper made before the window was joined would shadow nothing, but
    // it is no longer needed; it goes after the lock is released (see FromHandle).
    std::unique_ptr<CWnd> stale;
    MapLock lock;
    Maps().permanent[hwnd] = this;
    if (auto found = Maps().temporary.find(hwnd); found != Maps().temporary.end()) {
        stale = std::move(found->second);
        Maps().temporary.erase(found);
    }
}

void CWnd::DetachPermanent()
{
    if (m_hWnd == nullptr)
        return;
    MapLock lock;
    auto found = Maps().permanent.find(m_hWnd);
    if (found != Maps().permanent.end() && found->second == this)
        Maps().permanent.erase(found);
    m_hWnd = nullptr;
}

BOOL CWnd::Attach(HWND hwnd)
{
    if (hwnd == nullptr || m_hWnd != nullptr || FromHandlePermanent(hwnd) != nullptr)
        return FALSE;
    AttachPermanent(hwnd);
    return TRUE;
}

HWND CWnd::Detach()
{
    HWND hwnd = m_hWnd;
    if (m_pfnSuper != nullptr && hwnd != nullptr &&
        reinterpret_cast<WNDPROC>(::GetWindowLongPtr(hwnd, GWLP_WNDPROC)) == AfxWndProc) {
        ::SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    }
    m_pfnSuper = nullptr;
    DetachPermanent();
    return hwnd;
}

BOOL CWnd::SubclassWindow(HWND hwnd)
{
    if (!Attach(hwnd))
        return FALSE;
    auto previous = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    // A window of one of our own classes already runs through AfxWndProc.
    m_pfnSuper = previous != &AfxWndProc ? previous : nullptr;
    return TRUE;
}

BOOL CWnd::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  CCreateContext* context)
{
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, nullptr);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, LPVOID param)
{
    // The id travels as the menu handle of a child window.
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, AfxHwndOf(parent),
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU idOrMenu, LPVOID param)
{
    if (m_hWnd != nullptr)
        return FALSE;
    if (className == nullptr)
        className =
            AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, ::LoadCursor(nullptr, IDC_ARROW));
    CWnd* outer = tCreating;
    tCreating = this;
    HWND hwnd = ::CreateWindowEx(exStyle, className, windowName, style, x, y, width, height, parent, idOrMenu,
                                 AfxGetInstanceHandle(), param);
    // Windows of other classes (the system's controls) never passed through AfxWndProc
    // while being created: route them through it from now on.
    const bool joined = tCreating != this;
    tCreating = outer;
    if (hwnd == nullptr) {
        DetachPermanent();
        return FALSE;
    }
    if (!joined)
        return SubclassWindow(hwnd);
    return m_hWnd == hwnd;
}

BOOL CWnd::DestroyWindow()
{
    // A permanent object lets go of the handle on the window's last message.
    if (m_hWnd == nullptr)
        return FALSE;
    return ::DestroyWindow(m_hWnd);
}

// A top-level window is also kept inside its monitor's work area: a dialog centred over a
// small owner near the screen's corner would otherwise lose its caption off the screen.
void CWnd::CenterWindow(CWnd* alternateOwner)
{
    HWND over = alternateOwner != nullptr ? alternateOwner->m_hWnd : nullptr;
    if (over == nullptr)
        over = (GetStyle() & WS_CHILD) != 0 ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
    RECT self;
    ::GetWindowRect(m_hWnd, &self);
    RECT area;
    if (over != nullptr && ::IsWindowVisible(over)) {
        ::GetWindowRect(over, &area);
    } else {
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        ::GetMonitorInfo(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &info);
        area = info.rcWork;
    }
    const int width = self.right - self.left;
    const int height = self.bottom - self.top;
    POINT at{area.left + (area.right - area.left - width) / 2,
             area.top + (area.bottom - area.top - height) / 2};
    // A top-level window stays on its monitor's work area: a small owner near the screen's
    // edge would otherwise push the caption out of reach.
    if ((GetStyle() & WS_CHILD) == 0) {
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        if (::GetMonitorInfo(::MonitorFromRect(&area, MONITOR_DEFAULTTOPRIMARY), &info)) {
            const RECT& work = info.rcWork;
            at.x = at.x + width > work.right ? work.right - width : at.x;
            at.y = at.y + height > work.bottom ? work.bottom - height : at.y;
            at.x = at.x < work.left ? work.left : at.x;
            at.y = at.y < work.top ? work.top : at.y;
        }
    }
    // A child is placed in its parent's client coordinates.
    if ((GetStyle() & WS_CHILD) != 0)
        ::ScreenToClient(::GetParent(m_hWnd), &at);
    ::SetWindowPos(m_hWnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CWnd::FlashWindowEx(DWORD flags, UINT count, DWORD timeout)
{
    FLASHWINFO info{};
    info.cbSize = sizeof(info);
    info.hwnd = m_hWnd;
    info.dwFlags = flags;
    info.uCount = count;
    info.dwTimeout = timeout;
    return ::FlashWindowEx(&info);
}

void CWnd::GetWindowText(CString& text) const
{
    const int length = ::GetWindowTextLength(m_hWnd);
    ::GetWindowText(m_hWnd, text.GetBuffer(length), length + 1);
    text.ReleaseBuffer();
}

void CWnd::ClientToScreen(LPRECT rect) const
{
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(rect), 2);
}

void CWnd::ScreenToClient(LPRECT rect) const
{
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(rect), 2);
}

namespace {

// Changes the style bits in one window long and lets the frame catch up when asked.
BOOL ModifyStyleLong(HWND hwnd, int index, DWORD remove, DWORD add, UINT flags)
{
    const auto style = static_cast<DWORD>(::GetWindowLongPtr(hwnd, index));
    const DWORD changed = (style & ~remove) | add;
    if (changed == style)
        return FALSE;
    ::SetWindowLongPtr(hwnd, index, static_cast<LONG_PTR>(changed));
    if (flags != 0)
        ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

} // namespace

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags)
{
    return ModifyStyleLong(m_hWnd, GWL_STYLE, remove, add, flags);
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags)
{
    return ModifyStyleLong(m_hWnd, GWL_EXSTYLE, remove, add, flags);
}

LRESULT CWnd::Default()
{
    if (tCurrentMessage == nullptr)
        return 0;
    return DefWindowProc(tCurrentMessage->message, tCurrentMessage->wParam, tCurrentMessage->lParam);
}

const MSG* CWnd::GetCurrentMessage()
{
    return tCurrentMessage;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_pfnSuper != nullptr)
        return ::CallWindowProc(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (OnWndMsg(message, wParam, lParam, &result))
        return result;
    return DefWindowProc(message, wParam, lParam);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case WM_COMMAND:
        if (!OnCommand(wParam, lParam))
            return FALSE;
        *result = 0;
        return TRUE;
    case WM_NOTIFY:
        return OnNotify(wParam, lParam, result);
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return DispatchCtlColor(message, wParam, lParam, result);
    case WM_DRAWITEM: {
        // An owner-drawn control draws itself unless its parent's map takes the message.
        if (const AfxMapEntry* entry = FindMapEntry(AfxMapKind::Message, message, 0, 0))
            return entry->invoke(this, wParam, lParam, result);
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        return item != nullptr && item->CtlType != ODT_MENU &&
               ReflectChildNotify(item->hwndItem, message, wParam, lParam, result);
    }
    default:
        break;
    }
    const AfxMapEntry* entry = FindMapEntry(AfxMapKind::Message, message, 0, 0);
    return entry != nullptr && entry->invoke(this, wParam, lParam, result);
}

BOOL CWnd::DispatchCtlColor(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    AfxCtlColorArgs args{reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam),
                         message - WM_CTLCOLORMSGBOX};
    if (const AfxMapEntry* entry = FindMapEntry(AfxMapKind::Message, kAfxCtlColor, 0, 0))
        return entry->invoke(this, reinterpret_cast<WPARAM>(&args), 0, result);
    CDC dc;
    dc.Attach(args.dc);
    HBRUSH brush = OnCtlColor(&dc, FromHandle(args.control), args.type);
    dc.Detach();
    if (brush == nullptr)
        return FALSE;
    *result = reinterpret_cast<LRESULT>(brush);
    return TRUE;
}

HBRUSH CWnd::OnCtlColor(CDC* dc, CWnd* wnd, UINT type)
{
    // The control's own reflected handler decides first; null leaves the default colours.
    LRESULT brush = 0;
    if (wnd != nullptr) {
        AfxCtlColorArgs args{dc->m_hDC, wnd->m_hWnd, type};
        if (ReflectChildNotify(wnd->m_hWnd, kAfxCtlColor, reinterpret_cast<WPARAM>(&args), 0, &brush))
            return reinterpret_cast<HBRUSH>(brush);
    }
    return nullptr;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    auto control = reinterpret_cast<HWND>(lParam);
    if (control != nullptr) {
        LRESULT ignored = 0;
        if (ReflectChildNotify(control, WM_COMMAND, wParam, lParam, &ignored))
            return TRUE;
    }
    return OnCmdMsg(id, code, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header == nullptr)
        return FALSE;
    if (header->hwndFrom != nullptr &&
        ReflectChildNotify(header->hwndFrom, WM_NOTIFY, wParam, lParam, result))
        return TRUE;
    AfxNotifyInfo info{header, result};
    return OnCmdMsg(static_cast<UINT>(header->idFrom), AfxNotifyCode(header->code), &info, nullptr);
}

BOOL CWnd::ReflectChildNotify(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    CWnd* control = FromHandlePermanent(child);
    return control != nullptr && control->OnChildNotify(message, wParam, lParam, result);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const AfxMapEntry* entry = nullptr;
    WPARAM passed = wParam;
    if (message == WM_COMMAND) {
        entry = FindMapEntry(AfxMapKind::ReflectCommand, 0, HIWORD(wParam), 0);
    } else if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        entry = FindMapEntry(AfxMapKind::ReflectNotify, 0, header->code, 0);
        passed = reinterpret_cast<WPARAM>(header);
    } else {
        entry = FindMapEntry(AfxMapKind::ReflectMessage, message, 0, 0);
    }
    return entry != nullptr && entry->invoke(this, passed, lParam, result);
}

LRESULT AfxCallWndProc(CWnd* wnd, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG current{hwnd, message, wParam, lParam, 0, {}};
    MSG* outer = tCurrentMessage;
    tCurrentMessage = &current;
    LRESULT result = wnd->WindowProc(message, wParam, lParam);
    tCurrentMessage = outer;
    if (message == WM_NCDESTROY) {
        // The window's last message: the object lets go of the handle, then may delete
        // itself.
        wnd->m_pfnSuper = nullptr;
        wnd->DetachPermanent();
        wnd->PostNcDestroy();
    }
    return result;
}

LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    if (wnd == nullptr && tCreating != nullptr && tCreating->m_hWnd == nullptr) {
        // The first message of a window this thread is creating.
        wnd = tCreating;
        tCreating = nullptr;
        wnd->AttachPermanent(hwnd);
    }
    if (wnd == nullptr)
        return ::DefWindowProc(hwnd, message, wParam, lParam);
    return AfxCallWndProc(wnd, hwnd, message, wParam, lParam);
}

LPCTSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon)
{
    HINSTANCE instance = AfxGetInstanceHandle();
    char name[128];
    wsprintfA(name, "VxiWnd:%p:%x:%p:%p:%p", static_cast<void*>(instance), classStyle,
              static_cast<void*>(cursor), static_cast<void*>(background), static_cast<void*>(icon));
    // Names handed out stay valid: the set never removes one.
    static SRWLOCK lock = SRWLOCK_INIT;
    static std::set<std::string> names;
    AcquireSRWLockExclusive(&lock);
    auto [it, added] = names.insert(name);
    ReleaseSRWLockExclusive(&lock);
    WNDCLASS wc{};
    if (!::GetClassInfo(instance, it->c_str(), &wc)) {
        wc.style = classStyle;
        wc.lpfnWndProc = &AfxWndProc;
        wc.hInstance = instance;
        wc.hCursor = cursor;
        wc.hbrBackground = background;
        wc.hIcon = icon;
        wc.lpszClassName = it->c_str();
        ::RegisterClass(&wc);
    }
    return it->c_str();
}
