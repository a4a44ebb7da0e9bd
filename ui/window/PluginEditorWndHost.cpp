// CPluginEditorWnd and its host: the layout of the children top to bottom and the
// editor's size from it, fitting the host's frames to that size (and growing them once
// on the first idle), and the host's idle with the measure of how often it comes.
#include "ui/window/PluginEditorWnd.h"

#include <algorithm>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "ui/instedit/editpage/PluginEditorEditPage.h"
#include "ui/window/EditorViews.h"
#include "ui/window/HeaderWnd.h"
#include "ui/toolkit/keyboard/KeyboardWnd.h"
#include "ui/window/rack/PluginToolbar.h"
#include "ui/window/PluginKeyboardWnd.h"
#include "ui/window/rack/InstrumentsWnd.h"
#include "ui/window/rack/PluginToolbar.h"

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

int CPluginEditorWnd::KeyboardHeight() const
{
    if (m_keyboard == nullptr || m_keyboard->m_hWnd == nullptr)
        return kNoKeyboardHeight;
    CRect rc;
    m_keyboard->GetWindowRect(&rc);
    return rc.Height();
}

int CPluginEditorWnd::MeasureLayout() const
{
    int bottom = kViewTop + m_views->ViewHeight(m_views->GetView());
    if (m_keyboard != nullptr)
        bottom += KeyboardHeight();
    if (m_statusBar.m_hWnd != nullptr)
        bottom += kStatusBarHeight;
    return bottom;
}

int CPluginEditorWnd::OpeningHeight()
{
    return kViewTop + kRackHeight + CKeyboardWnd::GetKeyboardHeight(kKeyboardSizeStyle) + kStatusBarHeight;
}

int CPluginEditorWnd::LayoutChildren(bool resize)
{
    if (m_hWnd == nullptr)
        return OpeningHeight();
    CRect client;
    GetClientRect(&client);
    const int width = client.Width();
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (m_header != nullptr)
        m_header->SetWindowPos(nullptr, 0, 0, width, kHeaderHeight, flags);
    if (m_toolbar != nullptr)
        m_toolbar->SetWindowPos(nullptr, 0, kHeaderHeight, width, kToolbarHeight, flags);
    for (int view = kViewRack; view <= kViewEffectEditor; ++view) {
        if (CWnd* wnd = m_views->ViewWindow(view))
            wnd->SetWindowPos(nullptr, 0, kViewTop, width, m_views->ViewHeight(view), flags);
    }
    int bottom = kViewTop + m_views->ViewHeight(m_views->GetView());
    if (m_keyboard != nullptr) {
        const int keyboardHeight = KeyboardHeight();
        m_keyboard->SetWindowPos(nullptr, 0, bottom, width, keyboardHeight, flags);
        m_keyboard->Invalidate(FALSE);
        bottom += keyboardHeight;
    }
    if (m_statusBar.m_hWnd != nullptr) {
        m_statusBar.SetWindowPos(nullptr, 0, bottom, width, kStatusBarHeight, flags);
        m_statusMgr.PlacePanes();
        bottom += kStatusBarHeight;
    }
    if (resize)
        SetWindowPos(nullptr, 0, 0, width, bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return bottom;
}

void CPluginEditorWnd::GetEditorSize(int* width, int* height)
{
    if (width != nullptr)
        *width = kWidth;
    if (height != nullptr)
        *height = m_created ? MeasureLayout() : OpeningHeight();
}

void CPluginEditorWnd::FitHostFrames()
{
    if (!m_created)
        return;
    CRect client;
    GetClientRect(&client);
    int w = client.Width();
    int h = MeasureLayout();
    if (h == client.Height())
        return;
    if (m_callback != nullptr && m_callback(m_context, kEditorResize, nullptr, w, h) != 0) {
        ResizeNoMove(m_hWnd, w, h);
        return;
    }
    const int limit = CaptionBorderLimit();
    int dx = 0;
    int dy = 0;
    HWND wnd = m_hWnd;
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

void CPluginEditorWnd::AskHostForRoom()
{
    // A host that keeps its frames' sizes to itself sizes them when asked: the editor's
    // size through the host's callback, before any frame is grown here.
    HWND parent = ::GetParent(m_hWnd);
    if (parent == nullptr || m_callback == nullptr)
        return;
    RECT editor;
    ::GetWindowRect(m_hWnd, &editor);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&editor), 2);
    RECT room;
    ::GetClientRect(parent, &room);
    if (editor.right > room.right || editor.bottom > room.bottom)
        m_callback(m_context, kEditorResize, nullptr, RectWidth(editor), RectHeight(editor));
}

LRESULT CPluginEditorWnd::OnKeyboardSizeChanged(WPARAM wParam, LPARAM lParam)
{
    FitHostFrames();
    return 0;
}

void CPluginEditorWnd::OnIdle()
{
    if (!m_created)
        return;
    if (!m_grown) {
        m_grown = true;
        AskHostForRoom();
        GrowHostFrames(m_hWnd);
    }
    ++m_idleCount;
    // The views refresh themselves here, never while busy nor while the loader thread
    // loads (the rack's instruments may be half made): the engine's loading flag and the
    // status bar's loading mode both say so.
    if (m_busy != 0 || m_statusMgr.IsLoading())
        return;
    if (CVexaUserInterface* client = GetEngineClient(); client != nullptr && client->IsAudioRunning() != 0)
        return;
    const int view = m_views->GetView();
    if (view == kViewRack && m_rack != nullptr)
        m_rack->RefreshStrips();
    if (CPluginEditorEditPage* page = m_views->MadeEditPage(); view == kViewEditPage && page != nullptr)
        page->OnIdle();
    // An open effect's editor runs whichever view shows.
    if (CEffectsPlugin* open = m_views->GetOpenEffect();
        open != nullptr && static_cast<int32_t>(open->GetChannel()) >= 0)
        open->EditorIdle();
    if (m_keyboard != nullptr)
        m_keyboard->RefreshKeys();
}

void CPluginEditorWnd::OnTimer(UINT_PTR id)
{
    if (id == kIdleMarkTimer) {
        KillTimer(kIdleMarkTimer);
        m_idleMark = m_idleCount;
    } else if (id == kIdleRateTimer) {
        KillTimer(kIdleRateTimer);
        const uint32_t calls = m_idleCount - m_idleMark;
        m_idlePeriod = calls != 0 ? static_cast<int>(3000 / calls) : 0;
        if (m_keyboard != nullptr)
            m_keyboard->SetIdlePeriod(m_idlePeriod);
    }
}
