/*
 * Lets a tree of windows draw into one back buffer, held by the buffer root that the m_owner links
 * lead to, and copies from it to the screen. Render draws one window, with or without its
 * children, while RenderRect passes the area up to the root, which draws its tree there. Neither
 * reaches the screen: Present, BlitToWindow and OnPaint do that. GetBackBufferDC moves the origin
 * of the shared DC, so RestoreViewport has to follow on the same window. A separate pacing thread
 * shares only a counted record with its window.
 */
#include "ui/toolkit/XS3BaseWnd.h"

#include <commctrl.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

// How long StopAnimation waits for the pacing thread.
constexpr DWORD kStopWaitMs = 10000;
// One value for all windows, read and written through interlocked calls.
volatile LONG g_stopWaitMs = kStopWaitMs;

// Rectangles that only touch do not meet: 0..10 and 10..20 share no pixel, as right and bottom
// edges are exclusive.
bool RectsMeet(RECT* out, const RECT& a, const RECT& b)
{
    return ::IntersectRect(out, &a, &b) != FALSE;
}

// UnionRect ignores an empty rectangle, so joining into an empty one gives just the other and does
// not stretch it to the point 0,0.
void JoinRect(RECT* inOut, const RECT& other)
{
    RECT joined;
    ::UnionRect(&joined, inOut, &other);
    *inOut = joined;
}

} // namespace

BEGIN_MESSAGE_MAP(CXS3BaseWnd, CWnd)
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_DESTROY()
ON_WM_KEYDOWN()
ON_WM_KILLFOCUS()
ON_WM_SETFOCUS()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONDBLCLK()
ON_WM_MOUSELEAVE()
// Private messages of children that go on up; UWM_HOVER and the editor's own messages
// (0xBAA5 to 0xBAAE, 0xBAB5 up) stop at the window they are sent to.
ON_MESSAGE(UWM_CONTROL_CLICKED, OnForwardToParent)
ON_MESSAGE(UWM_BUTTON_STATE, OnForwardToParent)
ON_MESSAGE(UWM_BUTTON_HIT, OnForwardToParent)
ON_MESSAGE(UWM_VALUE_EDIT_BEGIN, OnForwardToParent)
ON_MESSAGE(UWM_VALUE_EDIT_END, OnForwardToParent)
ON_MESSAGE(UWM_VALUE_CHANGED, OnForwardToParent)
ON_MESSAGE(0xBA9F, OnForwardToParent)
ON_MESSAGE(0xBAA1, OnForwardToParent)
ON_MESSAGE(0xBAA2, OnForwardToParent)
ON_MESSAGE(UWM_TEXT_COMMITTED, OnForwardToParent)
ON_MESSAGE(UWM_VIEW_RELAYOUT, OnForwardToParent)
ON_MESSAGE(UWM_NOTE_ON, OnForwardToParent)
ON_MESSAGE(UWM_NOTE_OFF, OnForwardToParent)
ON_MESSAGE(WM_WINDOWPOSCHANGED, OnPositionChanged)
END_MESSAGE_MAP()

CXS3BaseWnd::CXS3BaseWnd(const tXS3WndStyle* style)
{
    // With a size of 12 only the first three fields are copied; tick and threadPriority keep what
    // m_style held before.
    if (style != nullptr) {
        // The record says how much of it there is; a longer claim than the record we
        // know is read only as far as that record goes.
        const size_t size = std::min<size_t>(style->size, sizeof(tXS3WndStyle));
        std::memcpy(&m_style, style, size);
    }
}

CXS3BaseWnd::~CXS3BaseWnd()
{
    // The thread and the buffer go first. When DestroyWindow below leads to OnDestroy, both calls
    // are repeated there and find nothing left to do.
    StopAnimation();
    FreeBackBuffer();
    // The pacing event goes with the record once no thread holds it.
    ReleasePacing(m_pacing);
    m_pacing = nullptr;
    for (CAdornment* a : m_underAdornments)
        delete a;
    for (CAdornment* a : m_overAdornments)
        delete a;
    // The window owns its adornments. The lists are emptied because messages sent while the window
    // is being destroyed may still walk them.
    m_underAdornments.clear();
    m_overAdornments.clear();
    // The window goes while this class's parts still exist.
    if (m_hWnd != nullptr && FromHandlePermanent(m_hWnd) == this)
        ::DestroyWindow(m_hWnd);
}

BOOL CXS3BaseWnd::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                         UINT id, CCreateContext* context, CXS3BaseWnd* owner)
{
    // Owner and parent are set before the window exists, since messages sent during creation, such
    // as WM_SIZE, already reach handlers that read them.
    m_owner = owner;
    m_parentWnd = dynamic_cast<CXS3BaseWnd*>(FromHandlePermanent(AfxHwndOf(parent)));
    // A name left in m_createName replaces the caller's for one creation only; the exchange clears
    // it even if creation then fails.
    if (m_createName != nullptr)
        windowName = std::exchange(m_createName, nullptr);
    if (!CWnd::Create(className, windowName, style, rect, parent, id, context))
        return FALSE;
    FinishCreate(rect);
    return TRUE;
}

BOOL CXS3BaseWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style,
                           const RECT& rect, CWnd* parent, UINT id, void* param, CXS3BaseWnd* owner)
{
    // Same order as in Create: the links have to be in place before the first message arrives.
    m_owner = owner;
    m_parentWnd = dynamic_cast<CXS3BaseWnd*>(FromHandlePermanent(AfxHwndOf(parent)));
    if (m_createName != nullptr)
        windowName = std::exchange(m_createName, nullptr);
    if (!CWnd::CreateEx(exStyle, className, windowName, style, rect, parent, id, param))
        return FALSE;
    FinishCreate(rect);
    return TRUE;
}

// Runs after the window exists. The size comes from the requested rectangle, and only a buffered
// window without an owner gets a buffer; owned ones draw into their root's.
void CXS3BaseWnd::FinishCreate(const RECT& rect)
{
    m_placement = rect;
    m_width = rect.right - rect.left;
    m_height = rect.bottom - rect.top;
    if (m_owner == nullptr && (m_style.windowFlags & kWndBuffered) != 0) {
        FreeBackBuffer();
        CreateBackBuffer(true);
    }
    if ((m_style.windowFlags & kWndAnimated) != 0)
        StartAnimation();
}

// Draws the new window into the shared buffer only, not to the screen. Without an owner, or
// outside the owner's client area, there is nothing to do; a missing buffer gives a null DC, which
// DrawToDC and RestoreViewport both accept.
void CXS3BaseWnd::DrawOnCreate()
{
    if (m_owner == nullptr || !m_owner->IsWindowInView(this))
        return;
    HDC dc = GetBackBufferDC();
    DrawToDC(dc, nullptr);
    RestoreViewport();
}

BOOL CXS3BaseWnd::CreateControl(LPCTSTR windowName, const RECT* rect, CWnd* parent, UINT id,
                                CXS3BaseWnd* owner, bool drawNow)
{
    if (!CreateEx(0, nullptr, windowName, WS_CHILD | WS_VISIBLE | WS_TABSTOP, *rect, parent, id, nullptr,
                  owner))
        return FALSE;
    if (drawNow)
        DrawOnCreate();
    return TRUE;
}

// Follows the owner links, not the Win32 parents. Every window on the way must be buffered: for a
// control owned by a panel owned by a frame, one unbuffered link makes the result null and the
// control draws nothing.
CXS3BaseWnd* CXS3BaseWnd::FindBufferRoot()
{
    CXS3BaseWnd* wnd = this;
    while (wnd != nullptr && (wnd->m_style.windowFlags & kWndBuffered) != 0) {
        if (wnd->m_owner == nullptr)
            return wnd;
        wnd = wnd->m_owner;
    }
    return nullptr;
}

// The root itself is not asked, so a tree can be drawn into the buffer before its root is first
// shown. Without a root the walk goes on up to the top-level window.
bool CXS3BaseWnd::LiesInHiddenTree()
{
    const CXS3BaseWnd* root = FindBufferRoot();
    for (HWND wnd = m_hWnd; wnd != nullptr && (root == nullptr || wnd != root->m_hWnd);
         wnd = ::GetParent(wnd)) {
        const LONG_PTR style = ::GetWindowLongPtr(wnd, GWL_STYLE);
        if ((style & WS_VISIBLE) == 0)
            return true;
        // For a window that is not a child, GetParent may answer its owner, whose visibility has
        // no bearing here, so the walk ends.
        if ((style & WS_CHILD) == 0)
            break;
    }
    return false;
}

// Shifts the root's DC so that this window's 0,0 falls on its place in the buffer: for a control
// at 30,40 in the root, drawing at 5,5 lands at 35,45. The former origin is kept in m_savedOrigin,
// which holds just one value, so a second call on the same window before RestoreViewport would
// lose it.
HDC CXS3BaseWnd::GetBackBufferDC()
{
    CXS3BaseWnd* root = FindBufferRoot();
    if (root == nullptr || root->m_memDC == nullptr)
        return nullptr;
    POINT origin{0, 0};
    if (root != this)
        ::MapWindowPoints(m_hWnd, root->m_hWnd, &origin, 1);
    ::SetViewportOrgEx(root->m_memDC, origin.x, origin.y, &m_savedOrigin);
    return root->m_memDC;
}

void CXS3BaseWnd::RestoreViewport()
{
    CXS3BaseWnd* root = FindBufferRoot();
    if (root != nullptr && root->m_memDC != nullptr)
        ::SetViewportOrgEx(root->m_memDC, m_savedOrigin.x, m_savedOrigin.y, nullptr);
}

// Grows the given rectangle by the visible adornments that report bounds. The caller's starting
// value matters: Render passes an empty one to learn the adornments' extent alone,
// ClientWithAdornments the client area.
void CXS3BaseWnd::GetAdornmentBounds(RECT* inOut)
{
    for (const auto* list : {&m_underAdornments, &m_overAdornments}) {
        for (CAdornment* a : *list) {
            RECT bounds;
            if (a->IsVisible() && a->GetBounds(&bounds))
                JoinRect(inOut, bounds);
        }
    }
}

RECT CXS3BaseWnd::ClientWithAdornments()
{
    RECT rc;
    ::GetClientRect(m_hWnd, &rc);
    GetAdornmentBounds(&rc);
    return rc;
}

// Paints in layers: adornments below, the window's own Draw, adornments above. A null clip leaves
// the drawing uncut.
void CXS3BaseWnd::DrawSelf(Gdiplus::Graphics* graphics, const RECT* clip)
{
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    // A window's clip or transform ends with its own drawing: the windows drawn after it
    // share the graphics.
    const Gdiplus::GraphicsState state = graphics->Save();
    const auto setClip = [&] {
        if (clip != nullptr)
            graphics->SetClip(
                Gdiplus::Rect(clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top),
                Gdiplus::CombineModeReplace);
    };
    setClip();
    for (CAdornment* a : m_underAdornments) {
        if (a->IsVisible())
            a->Draw(graphics, &client, clip);
    }
    Draw(graphics, clip);
    // Set again because Draw may have changed the clip, which would cut the upper adornments.
    setClip();
    for (CAdornment* a : m_overAdornments) {
        if (a->IsVisible())
            a->Draw(graphics, &client, clip);
    }
    graphics->Restore(state);
}

void CXS3BaseWnd::DrawToDC(HDC dc, const RECT* clip)
{
    if (dc == nullptr)
        return;
    Gdiplus::Graphics graphics(dc);
    DrawSelf(&graphics, clip);
}

// Draws this window into the buffer without asking the root to draw the rest of the tree. The
// rectangle is in this window's client coordinates.
void CXS3BaseWnd::Render(bool withTree, const RECT* rect)
{
    // A control of a hidden page (a tab not chosen) changed: drawn now it would paint
    // over the page shown in its place, and its page is drawn whole when it is shown.
    if (LiesInHiddenTree())
        return;
    RECT bounds{};
    GetAdornmentBounds(&bounds);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    RECT inside;
    // True when an adornment reaches past the client area: with a client of 0..100 and bounds of
    // -5..50 the intersection is 0..50, which differs from the bounds.
    const bool overflow = !::IsRectEmpty(&bounds) &&
                          (!::IntersectRect(&inside, &bounds, &client) || !::EqualRect(&inside, &bounds));
    // The parent paints first, without its children, so that this window then lands on a fresh
    // background. The parent's own Render may pass the area further up in the same way.
    if (((m_style.behaviourFlags & kBehaveRenderThroughParent) != 0 || overflow) && m_parentWnd != nullptr) {
        RECT mapped = *rect;
        ::MapWindowPoints(m_hWnd, m_parentWnd->m_hWnd, reinterpret_cast<POINT*>(&mapped), 2);
        m_parentWnd->Render(false, &mapped);
    }
    HDC dc = GetBackBufferDC();
    if (dc == nullptr)
        return;
    {
        // The inner block ends the Graphics before the DC it draws on gets its old origin back.
        Gdiplus::Graphics graphics(dc);
        if (withTree)
            RenderTree(this, dc, &graphics, rect, true);
        else
            DrawSelf(&graphics, rect);
    }
    RestoreViewport();
}

void CXS3BaseWnd::RenderClient(bool withTree)
{
    RECT rc = ClientWithAdornments();
    Render(withTree, &rc);
}

// Unlike Render, this redraws whatever the root's tree has in the area, including siblings and
// parents. It does nothing while drawing is off here or at the root.
void CXS3BaseWnd::RenderRect(const RECT* rect, bool clip)
{
    if (!m_drawingEnabled)
        return;
    CXS3BaseWnd* root = FindBufferRoot();
    if (root == nullptr)
        return;
    if (root != this) {
        RECT mapped = *rect;
        ::MapWindowPoints(m_hWnd, root->m_hWnd, reinterpret_cast<POINT*>(&mapped), 2);
        // Clipping is forced on once the area is passed up, or windows that merely meet it would
        // be drawn whole. A false clip therefore counts only when the call is made on the root.
        root->RenderRect(&mapped, true);
        return;
    }
    HDC dc = GetBackBufferDC();
    if (dc == nullptr)
        return;
    {
        Gdiplus::Graphics graphics(dc);
        RenderTree(this, dc, &graphics, rect, clip);
    }
    RestoreViewport();
}

void CXS3BaseWnd::RenderAll()
{
    RECT rc = ClientWithAdornments();
    RenderRect(&rc, false);
}

// The rectangle is in this window's coordinates, while the graphics stays in those of the origin
// window throughout the recursion.
void CXS3BaseWnd::RenderTree(CXS3BaseWnd* origin, HDC dc, Gdiplus::Graphics* graphics, const RECT* rect,
                             bool clip)
{
    POINT offset{0, 0};
    ::MapWindowPoints(m_hWnd, origin->m_hWnd, &offset, 1);
    const auto dx = static_cast<Gdiplus::REAL>(offset.x);
    const auto dy = static_cast<Gdiplus::REAL>(offset.y);
    // The offset is measured from the origin window and taken back after DrawSelf, so offsets do
    // not add up: a grandchild at 5,5 in a child at 10,20 is moved by 15,25 in one step.
    graphics->TranslateTransform(dx, dy, Gdiplus::MatrixOrderPrepend);
    DrawSelf(graphics, clip ? rect : nullptr);
    graphics->TranslateTransform(-dx, -dy, Gdiplus::MatrixOrderPrepend);

    // Children from the top of the Z order down. A hidden child draws nothing, as one
    // whose drawing is off: its own style is asked, not whether its ancestors are shown,
    // so that a tree is drawn before it is first shown.
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        auto* wnd = dynamic_cast<CXS3BaseWnd*>(FromHandlePermanent(child));
        if (wnd == nullptr || !wnd->m_drawingEnabled ||
            (::GetWindowLongPtr(child, GWL_STYLE) & WS_VISIBLE) == 0)
            continue;
        RECT mapped = *rect;
        ::MapWindowPoints(m_hWnd, child, reinterpret_cast<POINT*>(&mapped), 2);
        // Adornments count towards the child's area, so a child is drawn even when only its
        // adornment meets the rectangle.
        const RECT area = wnd->ClientWithAdornments();
        RECT met;
        if (!RectsMeet(&met, mapped, area))
            continue;
        // Without clipping the child passes on its whole area, so its own children are tested
        // against all of it and not just the part that met.
        const RECT childRect = clip ? met : area;
        wnd->RenderTree(origin, dc, graphics, &childRect, clip);
    }
}

LRESULT CXS3BaseWnd::OnPositionChanged(WPARAM, LPARAM lParam)
{
    // The default handling comes first so that OnSize has updated size and buffer before anything
    // is redrawn.
    const LRESULT result = Default(); // WM_SIZE and WM_MOVE come from here
    const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
    if (position != nullptr && (position->flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)) != 0)
        RedrawBehind();
    return result;
}

// Serves showing and hiding alike. A window just hidden has lost WS_VISIBLE, so RenderTree skips
// it and what lay behind is painted; one just shown is drawn in its place.
void CXS3BaseWnd::RedrawBehind()
{
    // A parent that is not on the screen (being destroyed, or not yet shown) draws its
    // tree again when it is shown.
    if (m_parentWnd == nullptr || !m_drawingEnabled || !::IsWindowVisible(m_parentWnd->m_hWnd))
        return;
    // Nor does a tree whose buffer root draws nothing for now (a panel making or laying
    // out its controls): it draws and shows itself whole when it draws again, and the
    // root's stale buffer would only be copied to the screen once per control shown.
    const CXS3BaseWnd* root = m_parentWnd->FindBufferRoot();
    if (root != nullptr && !root->m_drawingEnabled)
        return;
    RECT area = ClientWithAdornments();
    ::MapWindowPoints(m_hWnd, m_parentWnd->m_hWnd, reinterpret_cast<POINT*>(&area), 2);
    m_parentWnd->RenderRect(&area, true);
    m_parentWnd->BlitToWindow(&area);
}

// Draws through Render, so neighbours lying over this window are not drawn again; RedrawAll goes
// through the root and includes them.
void CXS3BaseWnd::Redraw(bool withTree)
{
    if (!m_drawingEnabled)
        return;
    RenderClient(withTree);
    Present();
}

void CXS3BaseWnd::RedrawAll()
{
    if (!m_drawingEnabled)
        return;
    RenderAll();
    Present();
}

void CXS3BaseWnd::Present()
{
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    RECT joined = client;
    GetAdornmentBounds(&joined);
    // BlitBackground cuts to the client area of the window it is called on, so adornments reaching
    // outside can only be copied through the parent's window.
    if (::EqualRect(&joined, &client) || m_parentWnd == nullptr) {
        BlitToWindow(&joined);
        return;
    }
    ::MapWindowPoints(m_hWnd, m_parentWnd->m_hWnd, reinterpret_cast<POINT*>(&joined), 2);
    m_parentWnd->BlitToWindow(&joined);
}

void CXS3BaseWnd::BlitToWindow(const RECT* rect)
{
    HDC dc = ::GetDC(m_hWnd);
    BlitBackground(dc, rect);
    ::ReleaseDC(m_hWnd, dc);
}

// Copies part of the root's buffer to this window's DC, cut first to this window and then to the
// root. For a window at 30,40 in a root 60 wide, the area 0,0..50,20 becomes source 30,40..60,60
// and target 0,0..30,20.
void CXS3BaseWnd::BlitBackground(HDC dc, const RECT* rect)
{
    if (dc == nullptr || (m_style.windowFlags & kWndBuffered) == 0)
        return;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    RECT area;
    if (!RectsMeet(&area, *rect, client))
        return;
    CXS3BaseWnd* root = FindBufferRoot();
    if (root == nullptr || root->m_memDC == nullptr)
        return;
    ::MapWindowPoints(m_hWnd, root->m_hWnd, reinterpret_cast<POINT*>(&area), 2);
    RECT rootClient;
    ::GetClientRect(root->m_hWnd, &rootClient);
    RECT source;
    if (!RectsMeet(&source, area, rootClient))
        return;
    RECT target = source;
    ::MapWindowPoints(root->m_hWnd, m_hWnd, reinterpret_cast<POINT*>(&target), 2);
    // The source is given in buffer coordinates, so the origin has to be 0,0 for the copy; a
    // drawing in progress may have moved it and gets its own back.
    POINT saved;
    ::SetViewportOrgEx(root->m_memDC, 0, 0, &saved);
    ::BitBlt(dc, target.left, target.top, source.right - source.left, source.bottom - source.top,
             root->m_memDC, source.left, source.top, SRCCOPY);
    ::SetViewportOrgEx(root->m_memDC, saved.x, saved.y, nullptr);
}

// Cuts the window loose from its owner and gives it its own buffer. The parent is read again from
// Win32, as it may have changed. Nothing needs copying into the new buffer, since RedrawAll fills
// it.
void CXS3BaseWnd::BecomeBufferRoot()
{
    m_owner = nullptr;
    m_parentWnd = dynamic_cast<CXS3BaseWnd*>(FromHandlePermanent(::GetParent(m_hWnd)));
    if ((m_style.windowFlags & kWndBuffered) == 0 || m_hWnd == nullptr)
        return;
    FreeBackBuffer();
    CreateBackBuffer(true);
    RedrawAll();
}

void CXS3BaseWnd::OnPaint()
{
    // Made before any return, as its BeginPaint validates the area; otherwise Windows would keep
    // sending WM_PAINT.
    CPaintDC dc(this);
    if ((m_style.windowFlags & kWndBuffered) == 0)
        return;
    CXS3BaseWnd* root = FindBufferRoot();
    if (root == nullptr)
        return;
    // Without WS_CLIPCHILDREN the root's own copy already covers its children, so they copy for
    // themselves only when the root leaves them out.
    if (root == this || (root->GetStyle() & WS_CLIPCHILDREN) != 0)
        BlitBackground(dc, &dc.m_ps.rcPaint);
}

// The new DC and bitmap are complete before the old ones are freed, so a failure returns false
// with the old buffer still usable. With noCopy set the old picture is dropped, which suits
// callers that redraw everything.
bool CXS3BaseWnd::CreateBackBuffer(bool noCopy)
{
    HDC windowDC = ::GetDC(m_hWnd);
    if (windowDC == nullptr)
        return false;
    HDC memDC = ::CreateCompatibleDC(windowDC);
    auto* dib = new COffscreenDib;
    // At least 1 by 1, so that a window of zero width or height still gets a bitmap.
    if (memDC == nullptr || !dib->Create(std::max(m_width, 1), std::max(m_height, 1), 32, BI_RGB)) {
        if (memDC != nullptr)
            ::DeleteDC(memDC);
        delete dib;
        ::ReleaseDC(m_hWnd, windowDC);
        return false;
    }
    HGDIOBJ previous = ::SelectObject(memDC, dib->GetBitmap());
    if (!noCopy && m_backBuffer != nullptr && m_memDC != nullptr) {
        POINT saved;
        ::SetViewportOrgEx(m_memDC, 0, 0, &saved);
        ::BitBlt(memDC, 0, 0, m_backBuffer->GetWidth(), m_backBuffer->GetHeight(), m_memDC, 0, 0, SRCCOPY);
    }
    // Comes before the assignments because it sets all three members to null.
    FreeBackBuffer();
    m_memDC = memDC;
    m_backBuffer = dib;
    m_previousBitmap = previous;
    ::ReleaseDC(m_hWnd, windowDC);
    return true;
}

void CXS3BaseWnd::FreeBackBuffer()
{
    // The bitmap is taken out of the DC before either goes, since GDI does not delete a bitmap
    // that is still selected. Repeated calls are harmless, as the members end up null.
    if (m_memDC != nullptr) {
        ::SelectObject(m_memDC, m_previousBitmap);
        ::DeleteDC(m_memDC);
    }
    m_memDC = nullptr;
    m_previousBitmap = nullptr;
    delete m_backBuffer;
    m_backBuffer = nullptr;
}

void CXS3BaseWnd::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    // The buffer only ever grows here; a smaller window keeps the larger one.
    const bool grow =
        m_backBuffer == nullptr || m_backBuffer->GetWidth() < cx || m_backBuffer->GetHeight() < cy;
    // The old size is kept for the comparisons and strips below, as the members are overwritten
    // next.
    const int oldWidth = m_width;
    const int oldHeight = m_height;
    m_placement.right = m_placement.left + cx;
    m_placement.bottom = m_placement.top + cy;
    m_width = cx;
    m_height = cy;
    const bool full = ((m_style.behaviourFlags & kBehaveFullRedrawOnWidth) != 0 && cx != oldWidth) ||
                      ((m_style.behaviourFlags & kBehaveFullRedrawOnHeight) != 0 && cy != oldHeight);
    if (m_owner != nullptr || (m_style.windowFlags & kWndBuffered) == 0)
        return;
    // The buffer keeps up with the window while drawing is off too: the drawing that
    // follows fills the whole window.
    if (grow)
        CreateBackBuffer(full);
    if (!m_drawingEnabled)
        return;
    if (full) {
        RenderAll();
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        return;
    }
    // Only the uncovered parts are drawn. Going from 100x50 to 120x80 gives a right strip
    // 100,0..120,80 and a bottom strip 0,50..100,80, which do not overlap.
    if (cx > oldWidth) {
        RECT strip{oldWidth, 0, cx, cy};
        RenderRect(&strip, true);
    }
    // With an old width of 0 the right strip has already covered the whole window.
    if (oldWidth > 0 && cy > oldHeight) {
        RECT strip{0, oldHeight, std::min(cx, oldWidth), cy};
        RenderRect(&strip, true);
    }
}

void CXS3BaseWnd::OnDestroy()
{
    CWnd::OnDestroy();
    StopAnimation();
    FreeBackBuffer();
}

void CXS3BaseWnd::NotifyParent(int code)
{
    CWnd* parent = GetParent();
    if (parent == nullptr)
        return;
    // The header can live on the stack because SendMessage returns only after the parent has
    // handled it.
    NMHDR header{m_hWnd, static_cast<UINT_PTR>(GetDlgCtrlID()), static_cast<UINT>(code)};
    parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&header));
}

// Tests position only, against this window's client area; whether either window is visible is not
// asked.
bool CXS3BaseWnd::IsWindowInView(CXS3BaseWnd* wnd)
{
    RECT rc;
    ::GetClientRect(wnd->m_hWnd, &rc);
    ::MapWindowPoints(wnd->m_hWnd, m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    RECT met;
    return RectsMeet(&met, rc, client);
}

// One handler serves all forwarded numbers, so the number is taken from the message being
// dispatched. The parent's answer goes back to the sender.
LRESULT CXS3BaseWnd::OnForwardToParent(WPARAM wParam, LPARAM lParam)
{
    HWND parent = ::GetParent(m_hWnd);
    const MSG* current = GetCurrentMessage();
    if (parent == nullptr || current == nullptr)
        return 0;
    return ::SendMessage(parent, current->message, wParam, lParam);
}

void CXS3BaseWnd::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    CWnd* parent = GetParent();
    if ((m_style.behaviourFlags & kBehavePassKeyDown) != 0 && parent != nullptr) {
        // Rebuilds the key's lParam from its halves: repeat 1 and flags 0x1E give 0x001E0001. The
        // key is then not handled here.
        parent->PostMessage(WM_KEYDOWN, key, static_cast<LPARAM>((flags << 16) | repeat));
        return;
    }
    CWnd::OnKeyDown(key, repeat, flags);
}

void CXS3BaseWnd::OnKillFocus(CWnd* newWnd)
{
    CWnd::OnKillFocus(newWnd);
    NotifyParent(NM_KILLFOCUS);
}

void CXS3BaseWnd::OnSetFocus(CWnd* oldWnd)
{
    CWnd::OnSetFocus(oldWnd);
    NotifyParent(NM_SETFOCUS);
}

void CXS3BaseWnd::OnLButtonDown(UINT flags, CPoint point)
{
    // If the focus moves here, the parent gets NM_SETFOCUS before NM_CLICK.
    SetFocus();
    NotifyParent(NM_CLICK);
    CWnd* parent = GetParent();
    if ((m_style.behaviourFlags & kBehavePassButtonDown) != 0 && parent != nullptr) {
        ::MapWindowPoints(m_hWnd, parent->m_hWnd, &point, 1);
        // The point was mapped to the parent's client area, as the parent will read it as its own
        // click.
        parent->PostMessage(WM_LBUTTONDOWN, flags, MAKELPARAM(point.x, point.y));
        return;
    }
    CWnd::OnLButtonDown(flags, point);
}

// Windows sends a double click in place of the second button press. Unless the parent wants it as
// a message, it is turned back into a press, so fast clicking on a control loses none.
void CXS3BaseWnd::OnLButtonDblClk(UINT flags, CPoint point)
{
    NotifyParent(NM_DBLCLK);
    CWnd* parent = GetParent();
    if (parent == nullptr)
        return;
    if ((m_style.behaviourFlags & kBehaveDblClkMessage) != 0)
        parent->PostMessage(UWM_CONTROL_DBLCLK, static_cast<WPARAM>(GetDlgCtrlID()),
                            MAKELPARAM(point.x, point.y));
    else
        PostMessage(WM_LBUTTONDOWN, flags, MAKELPARAM(point.x, point.y));
}

void CXS3BaseWnd::OnRButtonDown(UINT flags, CPoint point)
{
    NotifyParent(NM_RCLICK);
    CWnd::OnRButtonDown(flags, point);
}

void CXS3BaseWnd::OnRButtonDblClk(UINT flags, CPoint point)
{
    NotifyParent(NM_RDBLCLK);
    CWnd::OnRButtonDblClk(flags, point);
}

void CXS3BaseWnd::OnMouseMove(UINT flags, CPoint point)
{
    CWnd* parent = GetParent();
    if ((m_style.behaviourFlags & kBehaveHover) != 0 && !m_hovering && parent != nullptr) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
        // Set only if tracking was really started, because OnMouseLeave relies on WM_MOUSELEAVE
        // coming; after a failure the next move tries again. While it is set, the parent hears of
        // the entry just once.
        m_hovering = ::TrackMouseEvent(&track) != FALSE;
        if (m_hovering)
            parent->PostMessage(UWM_HOVER, static_cast<WPARAM>(GetDlgCtrlID()), 1);
    }
    CWnd::OnMouseMove(flags, point);
}

void CXS3BaseWnd::OnMouseLeave()
{
    if (!m_hovering)
        return;
    // Leave tracking ends with this message, so clearing the flag lets the next move ask for it
    // again.
    m_hovering = false;
    CWnd* parent = GetParent();
    if (parent != nullptr)
        parent->SendMessage(UWM_HOVER, static_cast<WPARAM>(GetDlgCtrlID()), 0);
}

// Held apart from the window so that a thread outliving the wait in StopAnimation never reads a
// window that is gone.
struct CXS3BaseWnd::tPacing
{
    volatile LONG references; // the window's and the running thread's
    volatile LONG runCounter;
    HANDLE event; // manual reset
    DWORD tick;
};

// Answers the previous wait, so a caller can put it back later.
DWORD CXS3BaseWnd::SetAnimationStopWait(DWORD ms)
{
    return static_cast<DWORD>(::InterlockedExchange(&g_stopWaitMs, static_cast<LONG>(ms)));
}

// Whoever drops the last reference, window or thread, closes the event and frees the record.
void CXS3BaseWnd::ReleasePacing(tPacing* pacing)
{
    if (pacing == nullptr || ::InterlockedDecrement(&pacing->references) != 0)
        return;
    if (pacing->event != nullptr)
        ::CloseHandle(pacing->event);
    delete pacing;
}

// Does nothing if a thread is already attached. The record starts with one reference for the
// window; the thread's makes it 2, counted before the thread can run and drop it.
void CXS3BaseWnd::StartAnimation()
{
    if ((m_style.windowFlags & kWndAnimated) == 0 || m_thread != nullptr)
        return;
    if (m_pacing == nullptr) {
        m_pacing =
            new (std::nothrow) tPacing{1, 0, ::CreateEvent(nullptr, TRUE, FALSE, nullptr), m_style.tick};
        if (m_pacing == nullptr)
            return;
    }
    ::InterlockedIncrement(&m_pacing->runCounter);
    ::InterlockedIncrement(&m_pacing->references); // the thread's, dropped as it ends
    // Created suspended so that auto-delete is off before it runs; otherwise the thread object
    // could delete itself while StopAnimation still needs its handle.
    m_thread = AfxBeginThread(&PacingThread, m_pacing, m_style.threadPriority, 0, CREATE_SUSPENDED);
    if (m_thread == nullptr) {
        ::InterlockedDecrement(&m_pacing->runCounter);
        ::InterlockedDecrement(&m_pacing->references);
        return;
    }
    m_thread->m_bAutoDelete = FALSE;
    m_thread->ResumeThread();
}

// Each pass waits until the event is set, then sleeps one tick. The exchange of 0 for 0 is just an
// atomic read of the counter.
UINT __cdecl CXS3BaseWnd::PacingThread(LPVOID pacing)
{
    auto* p = static_cast<tPacing*>(pacing);
    while (::InterlockedCompareExchange(&p->runCounter, 0, 0) != 0) {
        ::WaitForSingleObject(p->event, INFINITE);
        ::Sleep(p->tick);
    }
    ReleasePacing(p);
    return 0;
}

// The event is manual reset, so it stays set and the thread keeps passing, one tick apart, until
// PauseAnimation.
void CXS3BaseWnd::ResumeAnimation()
{
    if ((m_style.windowFlags & kWndAnimated) != 0 && m_pacing != nullptr)
        ::SetEvent(m_pacing->event);
}

// A thread already in its sleep finishes it and then halts at the wait.
void CXS3BaseWnd::PauseAnimation()
{
    if ((m_style.windowFlags & kWndAnimated) != 0 && m_pacing != nullptr)
        ::ResetEvent(m_pacing->event);
}

// The counter must reach 0 and the event be set: a paused thread waits without limit and would
// never look at the counter. With a tick of 25 ms it then ends after about one sleep, well within
// the default 10000 ms.
void CXS3BaseWnd::StopAnimation()
{
    if ((m_style.windowFlags & kWndAnimated) == 0 || m_thread == nullptr)
        return;
    ::ResetEvent(m_pacing->event);
    ::InterlockedDecrement(&m_pacing->runCounter);
    ::SetEvent(m_pacing->event);
    const DWORD wait = static_cast<DWORD>(::InterlockedCompareExchange(&g_stopWaitMs, 0, 0));
    if (::WaitForSingleObject(m_thread->m_hThread, wait) == WAIT_OBJECT_0) {
        // The thread has dropped its reference by now, so the record stays with the window and
        // serves the next StartAnimation.
        delete m_thread;
    } else {
        // The thread is still in its tick; it ends on its next pass, as the counter is
        // 0. It reads only the pacing record, which it now owns and frees as it ends;
        // the window takes a new one if it starts again. Its thread object stays
        // behind: the thread's start routine reads it once more as it ends.
        ReleasePacing(m_pacing);
        m_pacing = nullptr;
    }
    m_thread = nullptr;
}
