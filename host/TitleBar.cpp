/*
 * Turns a dialog label into a title bar that paints its own background and bold caption.
 * AttachLabel takes over the existing control and creates the font; OnPaint then draws the
 * control's window text.
 */
#include "host/TitleBar.h"

BEGIN_MESSAGE_MAP(CTitleBar, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL CTitleBar::AttachLabel(UINT id, CWnd* page)
{
    if (!SubclassDlgItem(id, page))
        return FALSE;
    // The default GUI font, bold.
    LOGFONT description = {};
    ::GetObject(::GetStockObject(DEFAULT_GUI_FONT), sizeof(description), &description);
    description.lfWeight = FW_BOLD;
    // m_font keeps the handle, as OnPaint selects it each time; without one, OnPaint uses the
    // stock font.
    m_font.CreateFontIndirect(&description);
    return TRUE;
}

BOOL CTitleBar::OnEraseBkgnd(CDC* dc)
{
    (void)dc;
    return TRUE; // the whole bar is painted at once
}

void CTitleBar::OnPaint()
{
    // Constructed before any return, because BeginPaint validates the window; otherwise Windows
    // would keep sending WM_PAINT.
    CPaintDC screen(this);
    RECT client = {};
    GetClientRect(&client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    // Drawn off screen and copied in one go, so the bar never shows half drawn.
    CDC memory;
    CBitmap bitmap;
    if (!memory.CreateCompatibleDC(&screen) || !bitmap.CreateCompatibleBitmap(&screen, width, height))
        return;
    HGDIOBJ oldBitmap = memory.SelectObject(&bitmap);
    memory.FillSolidRect(&client, kTitleBarBackground);
    char text[256] = {};
    GetWindowText(text, sizeof(text));
    HGDIOBJ oldFont = memory.SelectObject(
        m_font.GetSafeHandle() != nullptr ? m_font.GetSafeHandle() : ::GetStockObject(DEFAULT_GUI_FONT));
    memory.SetBkMode(TRANSPARENT);
    memory.SetTextColor(kTitleBarText);
    RECT textRect = client;
    ::OffsetRect(&textRect, 8, 0);
    // DT_VCENTER works only with DT_SINGLELINE, and DT_NOPREFIX draws an ampersand as it is.
    memory.DrawText(text, -1, &textRect, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    screen.BitBlt(0, 0, width, height, &memory, 0, 0, SRCCOPY);
    // The old objects go back first, since `bitmap` is destroyed before `memory` and GDI does not
    // delete a bitmap that is still selected.
    memory.SelectObject(oldFont);
    memory.SelectObject(oldBitmap);
}
