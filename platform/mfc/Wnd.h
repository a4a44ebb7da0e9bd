// CWnd: a window object joined to one HWND.
//
// Windows made by Create/CreateEx, or attached or subclassed, are permanent: the
// process-wide window map finds the object from the handle, and their messages run
// through the object's message map (WindowProc -> OnWndMsg). FromHandle on any other
// handle gives a temporary wrapper that only carries the handle; it stays valid while
// its window exists.
//
// A child control's WM_COMMAND, WM_NOTIFY and WM_CTLCOLOR* go to its parent, which first
// offers them back to the control (reflection: ON_CONTROL_REFLECT, ON_NOTIFY_REFLECT,
// ON_WM_CTLCOLOR_REFLECT) and then routes them through OnCmdMsg.
#pragma once

#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Gdi.h"

class CScrollBar;
class CString;
struct CCreateContext; // carried through Create for callers that pass one; unused

// All WM_CTLCOLOR* messages are matched in the maps under this one number, with the
// control type passed to the handler.
constexpr UINT kAfxCtlColor = 0x0019;

// What a WM_CTLCOLOR* entry receives (through wParam).
struct AfxCtlColorArgs
{
    HDC dc;
    HWND control;
    UINT type; // CTLCOLOR_EDIT, CTLCOLOR_STATIC, ...
};

class CWnd;
// The handle of a window object that may be null (the desktop, no parent).
HWND AfxHwndOf(const CWnd* wnd);

class CWnd : public CCmdTarget
{
public:
    CWnd() = default;
    // Destroys the window if this object still owns one.
    ~CWnd() override;

    HWND m_hWnd = nullptr;

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The permanent object of a handle, or null.
    static CWnd* FromHandlePermanent(HWND hwnd);
    // The permanent object, or a temporary wrapper; null for a null handle.
    static CWnd* FromHandle(HWND hwnd);

    // A null class name gives the default child class: double clicks, redraw on resize,
    // arrow cursor, no background brush.
    virtual BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                        UINT id, CCreateContext* context = nullptr);
    BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, LPVOID param = nullptr);
    BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y, int width,
                  int height, HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
    virtual BOOL DestroyWindow();

    // Joins an existing window to this object without taking over its procedure.
    BOOL Attach(HWND hwnd);
    HWND Detach();
    // Joins an existing window and routes its messages through this object's map; the
    // window's own procedure does the default handling.
    BOOL SubclassWindow(HWND hwnd);
    // SubclassWindow on the parent's control `id`.
    BOOL SubclassDlgItem(UINT id, CWnd* parent)
    {
        HWND control = parent != nullptr ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
        return control != nullptr && SubclassWindow(control);
    }

    // The message being handled, given to the window's default procedure.
    LRESULT Default();
    // The message this thread's innermost handler runs for; null outside handlers.
    static const MSG* GetCurrentMessage();
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Looks the message up in the map; false sends it to the default procedure.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    // A message the parent reflected back; true when this control's map handled it.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    static BOOL ReflectChildNotify(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // Called after the window's last message; windows that delete themselves override it.
    virtual void PostNcDestroy() {}
    // A message about to be dispatched inside a modal dialog's loop, offered to each
    // window from its target up to the dialog; true when this window used it up.
    virtual BOOL PreTranslateMessage(MSG* msg) { return FALSE; }

    // Relations and placement.
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    CWnd* SetParent(CWnd* parent) { return FromHandle(::SetParent(m_hWnd, AfxHwndOf(parent))); }
    CWnd* GetWindow(UINT relation) const { return FromHandle(::GetWindow(m_hWnd, relation)); }
    CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
    // The child holding a point of the client area (this window when none does, null
    // outside it); flags are the CWP_ skips.
    CWnd* ChildWindowFromPoint(POINT point) const
    {
        return FromHandle(::ChildWindowFromPoint(m_hWnd, point));
    }
    CWnd* ChildWindowFromPoint(POINT point, UINT flags) const
    {
        return FromHandle(::ChildWindowFromPointEx(m_hWnd, point, flags));
    }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    void GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
    void GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
    void ClientToScreen(LPPOINT point) const { ::ClientToScreen(m_hWnd, point); }
    void ScreenToClient(LPPOINT point) const { ::ScreenToClient(m_hWnd, point); }
    void ClientToScreen(LPRECT rect) const;
    void ScreenToClient(LPRECT rect) const;
    void MapWindowPoints(CWnd* to, LPPOINT points, UINT count) const
    {
        ::MapWindowPoints(m_hWnd, AfxHwndOf(to), points, count);
    }
    void MapWindowPoints(CWnd* to, LPRECT rect) const
    {
        ::MapWindowPoints(m_hWnd, AfxHwndOf(to), reinterpret_cast<LPPOINT>(rect), 2);
    }
    BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags)
    {
        return ::SetWindowPos(m_hWnd, after != nullptr ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
    }
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE)
    {
        ::MoveWindow(m_hWnd, x, y, width, height, repaint);
    }
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE)
    {
        MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
    }
    // The normal, minimised and maximised placement; the length field is filled in.
    BOOL GetWindowPlacement(WINDOWPLACEMENT* placement) const
    {
        placement->length = sizeof(WINDOWPLACEMENT);
        return ::GetWindowPlacement(m_hWnd, placement);
    }
    BOOL SetWindowPlacement(const WINDOWPLACEMENT* placement)
    {
        return ::SetWindowPlacement(m_hWnd, placement);
    }
    BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE)); }
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
    // Centres the window over its owner (for a child: its parent), or over the given
    // window; a window without either is centred on its monitor's work area.
    void CenterWindow(CWnd* alternateOwner = nullptr);
    // A modal dialog of this window's family is about to run or has ended: the window
    // stops or resumes taking input. Windows that own others pass it on.
    virtual void BeginModalState() { ::EnableWindow(m_hWnd, FALSE); }
    virtual void EndModalState() { ::EnableWindow(m_hWnd, TRUE); }
    // Flashes the caption (and taskbar button) count times, timeout ms apart.
    BOOL FlashWindowEx(DWORD flags, UINT count, DWORD timeout);
    // Colour key and overall opacity of a window with WS_EX_LAYERED.
    BOOL SetLayeredWindowAttributes(COLORREF key, BYTE alpha, DWORD flags)
    {
        return ::SetLayeredWindowAttributes(m_hWnd, key, alpha, flags);
    }

    // Painting.
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void InvalidateRect(LPCRECT rect, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, rect, erase); }
    void ValidateRect(LPCRECT rect) { ::ValidateRect(m_hWnd, rect); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    BOOL RedrawWindow(LPCRECT rect = nullptr, HRGN region = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE)
    {
        return ::RedrawWindow(m_hWnd, rect, region, flags);
    }
    HDC GetDC() { return ::GetDC(m_hWnd); }
    int ReleaseDC(HDC dc) { return ::ReleaseDC(m_hWnd, dc); }

    // Input.
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
    CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
    static CWnd* GetCapture() { return FromHandle(::GetCapture()); }
    // Whichever window of this thread holds the mouse lets it go.
    static BOOL ReleaseCapture() { return ::ReleaseCapture(); }

    // Messages, timers, text.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::SendMessage(m_hWnd, message, wParam, lParam);
    }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::PostMessage(m_hWnd, message, wParam, lParam);
    }
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr)
    {
        return ::SetTimer(m_hWnd, id, elapse, proc);
    }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    void SetWindowText(LPCTSTR text) { ::SetWindowText(m_hWnd, text); }
    int GetWindowText(LPTSTR text, int capacity) const { return ::GetWindowText(m_hWnd, text, capacity); }
    int GetWindowTextLength() const { return ::GetWindowTextLength(m_hWnd); }
    void GetWindowText(CString& text) const;
    void SetFont(CFont* font, BOOL redraw = TRUE)
    {
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font->GetSafeHandle()), redraw);
    }

protected:
    static const AfxMessageMap* GetThisMessageMap();
    const AfxMessageMap* GetMessageMap() const override;

    // Default handlers: each gives the message to the default procedure, so a derived
    // handler may end with the base's.
    afx_msg void OnPaint() { Default(); }
    afx_msg void OnSize(UINT type, int cx, int cy) { Default(); }
    afx_msg BOOL OnEraseBkgnd(CDC* dc) { return static_cast<BOOL>(Default()); }
    afx_msg int OnCreate(LPCREATESTRUCT create) { return static_cast<int>(Default()); }
    afx_msg void OnDestroy() { Default(); }
    afx_msg void OnClose() { Default(); }
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags) { Default(); }
    afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags) { Default(); }
    afx_msg void OnChar(UINT key, UINT repeat, UINT flags) { Default(); }
    afx_msg void OnSetFocus(CWnd* oldWnd) { Default(); }
    afx_msg void OnKillFocus(CWnd* newWnd) { Default(); }
    afx_msg void OnLButtonDown(UINT flags, CPoint point) { Default(); }
    afx_msg void OnLButtonUp(UINT flags, CPoint point) { Default(); }
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point) { Default(); }
    afx_msg void OnRButtonDown(UINT flags, CPoint point) { Default(); }
    afx_msg void OnRButtonUp(UINT flags, CPoint point) { Default(); }
    afx_msg void OnRButtonDblClk(UINT flags, CPoint point) { Default(); }
    afx_msg void OnMouseMove(UINT flags, CPoint point) { Default(); }
    afx_msg void OnMouseLeave() { Default(); }
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point) { return static_cast<BOOL>(Default()); }
    afx_msg void OnTimer(UINT_PTR id) { Default(); }
    afx_msg BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data) { return static_cast<BOOL>(Default()); }
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar) { Default(); }
    afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar) { Default(); }
    afx_msg UINT OnGetDlgCode() { return static_cast<UINT>(Default()); }
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* info) { Default(); }
    // A child was created or destroyed, or was clicked: the event (WM_CREATE,
    // WM_LBUTTONDOWN, ...) and what the message carries for it.
    afx_msg void OnParentNotify(UINT message, LPARAM lParam) { Default(); }
    // The window under the mouse, the hit-test code and the mouse message; TRUE when the
    // handler set the cursor.
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) { return static_cast<BOOL>(Default()); }
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type);

private:
    friend LRESULT AfxCallWndProc(CWnd* wnd, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    friend LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void AttachPermanent(HWND hwnd);
    void DetachPermanent();
    // Handles a WM_CTLCOLOR*: this window's handler, else reflection to the control.
    BOOL DispatchCtlColor(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    WNDPROC m_pfnSuper = nullptr; // the procedure of a subclassed window
};

// The procedure of every class the layer registers.
LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The permanent scroll-bar object of a handle, or null (WM_HSCROLL from a window's own
// scroll bars carries no handle).
CScrollBar* AfxScrollBarOf(HWND hwnd);

inline HWND AfxHwndOf(const CWnd* wnd)
{
    return wnd != nullptr ? wnd->m_hWnd : nullptr;
}

// Registers (once) a window class of this module with the layer's procedure and returns
// its name, which stays valid for the life of the process.
LPCTSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                            HICON icon = nullptr);
