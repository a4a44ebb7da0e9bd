// The editor's layout, its host's frames and the host's idle, for the editor window.
#include "ui/window/EditorHostFrames.h"

#include <algorithm>

#include "ui/toolkit/keyboard/KeyboardWnd.h"
#include "ui/window/EditorConstants.h"

namespace {

// Frames wider than this around a child are not frames of the editor's host.
constexpr int kMaxFrameBorder = 80;
constexpr int kNoKeyboardHeight = 150;

// A window of another thread (or process) is not this editor's to size: a host that
// keeps its frames elsewhere sizes them itself.
bool IsOwnWindow(HWND wnd)
{
    return ::GetWindowThreadProcessId(wnd, nullptr) == ::GetCurrentThreadId();
}

bool IsMdiClient(HWND wnd)
{
    char name[32] = {};
    ::GetClassNameA(wnd, name, sizeof(name));
    return lstrcmpiA(name, "MDIClient") == 0;
}

int RectWidth(const RECT& rc)
{
    return rc.right - rc.left;
}
int RectHeight(const RECT& rc)
{
    return rc.bottom - rc.top;
}

void ResizeNoMove(HWND wnd, int width, int height)
{
    ::SetWindowPos(wnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int CaptionBorderLimit()
{
    return 2 * ::GetSystemMetrics(SM_CYDLGFRAME);
}

// First idle: frames too small for the editor grow until their client areas hold it, up
// the parent chain as far as frames go, and the outermost is kept on its monitor.
void GrowHostFrames(HWND editor)
{
    RECT client;
    ::GetClientRect(editor, &client);
    // The outer size the window being looked at needs: the editor's own client size
    // first, then for each frame what its client area needs to hold the window inside it
    // plus the frame's caption and borders.
    int w = client.right;
    int h = client.bottom;
    const int limit = CaptionBorderLimit();
    int previousBorder = 0;
    HWND wnd = editor;
    for (;;) {
        RECT rc;
        ::GetWindowRect(wnd, &rc);
        if (RectWidth(rc) < w || RectHeight(rc) < h) {
            ResizeNoMove(wnd, std::max(RectWidth(rc), w), std::max(RectHeight(rc), h));
            ::GetWindowRect(wnd, &rc);
        }
        HWND parent = ::GetParent(wnd);
        if (parent == nullptr || IsMdiClient(parent) || previousBorder == limit || !IsOwnWindow(parent))
            break;
        RECT outer;
        ::GetWindowRect(parent, &outer);
        const int bx = RectWidth(outer) - RectWidth(rc);
        const int by = RectHeight(outer) - RectHeight(rc);
        if (bx > kMaxFrameBorder || by > kMaxFrameBorder)
            break;
        previousBorder = bx;
        RECT inParent = rc;
        ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&inParent), 2);
        RECT parentClient;
        ::GetClientRect(parent, &parentClient);
        w = inParent.right + RectWidth(outer) - parentClient.right;
        h = inParent.bottom + RectHeight(outer) - parentClient.bottom;
        wnd = parent;
    }
    // Kept on its monitor: moved up by what hangs below the work area, never above it.
    RECT rc;
    ::GetWindowRect(wnd, &rc);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!::GetMonitorInfo(::MonitorFromWindow(wnd, MONITOR_DEFAULTTONEAREST), &info))
        return;
    if (rc.bottom <= info.rcWork.bottom)
        return;
    const int up = std::min<int>(rc.bottom - info.rcWork.bottom, rc.top - info.rcWork.top);
    if (up <= 0)
        return;
    POINT at{rc.left, rc.top - up};
    if (HWND parent = ::GetParent(wnd))
        ::ScreenToClient(parent, &at);
    ::SetWindowPos(wnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

CEditorHostFrames::CEditorHostFrames(IEditorFramesHost& editor, PFN_EDITOR_HOST_CALLBACK callback,
                                     CXSInstance* context)
    : m_editor(editor), m_callback(callback), m_context(context)
{}

int CEditorHostFrames::KeyboardHeight() const
{
    const CWnd* keyboard = m_editor.Keyboard();
    if (keyboard == nullptr || keyboard->m_hWnd == nullptr)
        return kNoKeyboardHeight;
    CRect rc;
    keyboard->GetWindowRect(&rc);
    return rc.Height();
}

int CEditorHostFrames::ShownViewHeight() const
{
    return m_views != nullptr ? m_views->ViewHeight(m_views->GetView()) : CEditorConstants::kRackHeight;
}

int CEditorHostFrames::MeasureLayout() const
{
    int bottom = CEditorConstants::kViewTop + ShownViewHeight();
    if (m_editor.Keyboard() != nullptr)
        bottom += KeyboardHeight();
    if (m_editor.Child(CEditorConstants::kStatusBarId)->m_hWnd != nullptr)
        bottom += CEditorConstants::kStatusBarHeight;
    return bottom;
}

int CEditorHostFrames::OpeningHeight()
{
    return CEditorConstants::kViewTop + CEditorConstants::kRackHeight +
           CKeyboardWnd::GetKeyboardHeight(CEditorConstants::kKeyboardSizeStyle) +
           CEditorConstants::kStatusBarHeight;
}

int CEditorHostFrames::LayoutChildren(bool resize)
{
    using W = CEditorConstants;
    CWnd& window = m_editor.Window();
    if (window.m_hWnd == nullptr)
        return OpeningHeight();
    CRect client;
    window.GetClientRect(&client);
    const int width = client.Width();
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (CWnd* header = m_editor.Child(W::kHeaderId))
        header->SetWindowPos(nullptr, 0, 0, width, W::kHeaderHeight, flags);
    if (CWnd* toolbar = m_editor.Child(W::kToolbarId))
        toolbar->SetWindowPos(nullptr, 0, W::kHeaderHeight, width, W::kToolbarHeight, flags);
    for (int view = W::kViewRack; m_views != nullptr && view <= W::kViewEffectEditor; ++view) {
        if (CWnd* wnd = m_views->ViewWindow(view))
            wnd->SetWindowPos(nullptr, 0, W::kViewTop, width, m_views->ViewHeight(view), flags);
    }
    int bottom = W::kViewTop + ShownViewHeight();
    if (CWnd* keyboard = m_editor.Keyboard()) {
        const int keyboardHeight = KeyboardHeight();
        keyboard->SetWindowPos(nullptr, 0, bottom, width, keyboardHeight, flags);
        keyboard->Invalidate(FALSE);
        bottom += keyboardHeight;
    }
    CWnd* statusBar = m_editor.Child(W::kStatusBarId);
    if (statusBar->m_hWnd != nullptr) {
        statusBar->SetWindowPos(nullptr, 0, bottom, width, W::kStatusBarHeight, flags);
        m_editor.PlaceStatusPanes();
        bottom += W::kStatusBarHeight;
    }
    if (resize)
        window.SetWindowPos(nullptr, 0, 0, width, bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return bottom;
}

void CEditorHostFrames::GetEditorSize(int* width, int* height)
{
    if (width != nullptr)
        *width = CEditorConstants::kWidth;
    if (height != nullptr)
        *height = m_editor.IsCreated() ? MeasureLayout() : OpeningHeight();
}

void CEditorHostFrames::FitHostFrames()
{
    if (!m_editor.IsCreated())
        return;
    CWnd& window = m_editor.Window();
    CRect client;
    window.GetClientRect(&client);
    int w = client.Width();
    int h = MeasureLayout();
    if (h == client.Height())
        return;
    if (m_callback != nullptr && m_callback(m_context, kEditorResize, nullptr, w, h) != 0) {
        ResizeNoMove(window.m_hWnd, w, h);
        return;
    }
    const int limit = CaptionBorderLimit();
    int dx = 0;
    int dy = 0;
    HWND wnd = window.m_hWnd;
    for (;;) {
        RECT remembered;
        ::GetWindowRect(wnd, &remembered);
        w += dx;
        h += dy;
        ResizeNoMove(wnd, w, h);
        HWND parent = ::GetParent(wnd);
        if (parent == nullptr || IsMdiClient(parent) || dx == limit || !IsOwnWindow(parent))
            break;
        RECT outer;
        ::GetWindowRect(parent, &outer);
        dx = RectWidth(outer) - RectWidth(remembered);
        dy = RectHeight(outer) - RectHeight(remembered);
        if (dx > kMaxFrameBorder || dy > kMaxFrameBorder)
            break;
        wnd = parent;
    }
}

void CEditorHostFrames::AskHostForRoom()
{
    // A host that keeps its frames' sizes to itself sizes them when asked: the editor's
    // size through the host's callback, before any frame is grown here.
    const HWND self = m_editor.Window().m_hWnd;
    HWND parent = ::GetParent(self);
    if (parent == nullptr || m_callback == nullptr)
        return;
    RECT editor;
    ::GetWindowRect(self, &editor);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&editor), 2);
    RECT room;
    ::GetClientRect(parent, &room);
    if (editor.right > room.right || editor.bottom > room.bottom)
        m_callback(m_context, kEditorResize, nullptr, RectWidth(editor), RectHeight(editor));
}

void CEditorHostFrames::CountIdle()
{
    if (!m_grown) {
        m_grown = true;
        AskHostForRoom();
        GrowHostFrames(m_editor.Window().m_hWnd);
    }
    ++m_idleCount;
}

void CEditorHostFrames::OnTimer(UINT_PTR id)
{
    if (id == CEditorConstants::kIdleMarkTimer) {
        m_editor.Window().KillTimer(CEditorConstants::kIdleMarkTimer);
        m_idleMark = m_idleCount;
    } else if (id == CEditorConstants::kIdleRateTimer) {
        m_editor.Window().KillTimer(CEditorConstants::kIdleRateTimer);
        const uint32_t calls = m_idleCount - m_idleMark;
        m_idlePeriod = calls != 0 ? static_cast<int>(3000 / calls) : 0;
        m_editor.SetKeyboardIdlePeriod(m_idlePeriod);
    }
}
