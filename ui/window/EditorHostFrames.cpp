// The editor's layout, its host's frames and the host's idle, for the editor window.
#include "ui/window/EditorHostFrames.h"

#include <algorithm>

#include "engine/services/fxhost/EffectsPlugin.h"
#include "ui/instedit/editpage/PluginEditorEditPage.h"
#include "ui/toolkit/keyboard/KeyboardWnd.h"
#include "ui/window/PluginEditorWnd.h"
#include "ui/window/PluginKeyboardWnd.h"
#include "ui/window/rack/InstrumentsWnd.h"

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

CEditorHostFrames::CEditorHostFrames(CPluginEditorWnd& editor, PFN_EDITOR_HOST_CALLBACK callback,
                                     CXSInstance* context)
    : m_editor(editor), m_callback(callback), m_context(context)
{}

int CEditorHostFrames::KeyboardHeight() const
{
    const CPluginKeyboardWnd* keyboard = m_editor.GetKeyboard();
    if (keyboard == nullptr || keyboard->m_hWnd == nullptr)
        return kNoKeyboardHeight;
    CRect rc;
    keyboard->GetWindowRect(&rc);
    return rc.Height();
}

int CEditorHostFrames::ShownViewHeight() const
{
    return m_views != nullptr ? m_views->ViewHeight(m_views->GetView()) : CPluginEditorWnd::kRackHeight;
}

int CEditorHostFrames::MeasureLayout() const
{
    int bottom = CPluginEditorWnd::kViewTop + ShownViewHeight();
    if (m_editor.GetKeyboard() != nullptr)
        bottom += KeyboardHeight();
    if (m_editor.GetChild(CPluginEditorWnd::kStatusBarId)->m_hWnd != nullptr)
        bottom += CPluginEditorWnd::kStatusBarHeight;
    return bottom;
}

int CEditorHostFrames::OpeningHeight()
{
    return CPluginEditorWnd::kViewTop + CPluginEditorWnd::kRackHeight +
           CKeyboardWnd::GetKeyboardHeight(CPluginEditorWnd::kKeyboardSizeStyle) +
           CPluginEditorWnd::kStatusBarHeight;
}

int CEditorHostFrames::LayoutChildren(bool resize)
{
    using W = CPluginEditorWnd;
    if (m_editor.m_hWnd == nullptr)
        return OpeningHeight();
    CRect client;
    m_editor.GetClientRect(&client);
    const int width = client.Width();
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (CWnd* header = m_editor.GetChild(W::kHeaderId))
        header->SetWindowPos(nullptr, 0, 0, width, W::kHeaderHeight, flags);
    if (CWnd* toolbar = m_editor.GetChild(W::kToolbarId))
        toolbar->SetWindowPos(nullptr, 0, W::kHeaderHeight, width, W::kToolbarHeight, flags);
    for (int view = W::kViewRack; m_views != nullptr && view <= W::kViewEffectEditor; ++view) {
        if (CWnd* wnd = m_views->ViewWindow(view))
            wnd->SetWindowPos(nullptr, 0, W::kViewTop, width, m_views->ViewHeight(view), flags);
    }
    int bottom = W::kViewTop + ShownViewHeight();
    if (CPluginKeyboardWnd* keyboard = m_editor.GetKeyboard()) {
        const int keyboardHeight = KeyboardHeight();
        keyboard->SetWindowPos(nullptr, 0, bottom, width, keyboardHeight, flags);
        keyboard->Invalidate(FALSE);
        bottom += keyboardHeight;
    }
    CWnd* statusBar = m_editor.GetChild(W::kStatusBarId);
    if (statusBar->m_hWnd != nullptr) {
        statusBar->SetWindowPos(nullptr, 0, bottom, width, W::kStatusBarHeight, flags);
        m_editor.GetStatusBarManager().PlacePanes();
        bottom += W::kStatusBarHeight;
    }
    if (resize)
        m_editor.SetWindowPos(nullptr, 0, 0, width, bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return bottom;
}

void CEditorHostFrames::GetEditorSize(int* width, int* height)
{
    if (width != nullptr)
        *width = CPluginEditorWnd::kWidth;
    if (height != nullptr)
        *height = m_editor.IsCreated() ? MeasureLayout() : OpeningHeight();
}

void CEditorHostFrames::FitHostFrames()
{
    if (!m_editor.IsCreated())
        return;
    CRect client;
    m_editor.GetClientRect(&client);
    int w = client.Width();
    int h = MeasureLayout();
    if (h == client.Height())
        return;
    if (m_callback != nullptr && m_callback(m_context, kEditorResize, nullptr, w, h) != 0) {
        ResizeNoMove(m_editor.m_hWnd, w, h);
        return;
    }
    const int limit = CaptionBorderLimit();
    int dx = 0;
    int dy = 0;
    HWND wnd = m_editor.m_hWnd;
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
    HWND parent = ::GetParent(m_editor.m_hWnd);
    if (parent == nullptr || m_callback == nullptr)
        return;
    RECT editor;
    ::GetWindowRect(m_editor.m_hWnd, &editor);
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
        GrowHostFrames(m_editor.m_hWnd);
    }
    ++m_idleCount;
}

void CEditorHostFrames::OnTimer(UINT_PTR id)
{
    if (id == CPluginEditorWnd::kIdleMarkTimer) {
        m_editor.KillTimer(CPluginEditorWnd::kIdleMarkTimer);
        m_idleMark = m_idleCount;
    } else if (id == CPluginEditorWnd::kIdleRateTimer) {
        m_editor.KillTimer(CPluginEditorWnd::kIdleRateTimer);
        const uint32_t calls = m_idleCount - m_idleMark;
        m_idlePeriod = calls != 0 ? static_cast<int>(3000 / calls) : 0;
        if (CPluginKeyboardWnd* keyboard = m_editor.GetKeyboard())
            keyboard->SetIdlePeriod(m_idlePeriod);
    }
}
