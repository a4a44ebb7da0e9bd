/*
 * Creates edit and scroll-bar child windows and wraps the calls whose parameters need preparing.
 * The window itself holds the selection and scroll state; nothing is cached here.
 */
#include "platform/mfc/Controls.h"

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, TEXT("EDIT"), nullptr, style | WS_CHILD, rect, parent, id);
}

void CEdit::SetSel(int start, int end, BOOL noScroll)
{
    SendMessage(EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
    // EM_SETSEL moves the selection without scrolling, so bringing the caret into view takes a
    // second message.
    if (!noScroll)
        SendMessage(EM_SCROLLCARET, 0, 0);
}

void CEdit::GetSel(int& start, int& end) const
{
    // Full 32-bit variables receive the positions, because the message's return value has only 16
    // bits for each.
    DWORD first = 0;
    DWORD last = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&first), reinterpret_cast<LPARAM>(&last));
    start = static_cast<int>(first);
    end = static_cast<int>(last);
}

BOOL CScrollBar::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, TEXT("SCROLLBAR"), nullptr, style | WS_CHILD, rect, parent, id);
}

BOOL CScrollBar::SetScrollInfo(LPSCROLLINFO info, BOOL redraw)
{
    info->cbSize = sizeof(SCROLLINFO);
    ::SetScrollInfo(m_hWnd, SB_CTL, info, redraw);
    // The system call answers the thumb position, where 0 is valid, so its result is not passed on
    // as success.
    return TRUE;
}

BOOL CScrollBar::GetScrollInfo(LPSCROLLINFO info, UINT mask)
{
    info->cbSize = sizeof(SCROLLINFO);
    info->fMask = mask;
    return ::GetScrollInfo(m_hWnd, SB_CTL, info);
}

CScrollBar* AfxScrollBarOf(HWND hwnd)
{
    // Null when the handle has no permanent object or that object is of another class.
    return dynamic_cast<CScrollBar*>(CWnd::FromHandlePermanent(hwnd));
}
