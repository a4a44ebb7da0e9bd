/*
 * Takes a layered popup through a fixed sequence: create the window, set its translucency, measure
 * a text, move it into place and show it. SetText stores the text and its measured size in
 * m_textRect, which MoveTo uses as the window size and PaintTo as the area to fill and write in,
 * so a text has to be set before the tip is moved.
 */
#include "ui/toolkit/controls/VexaTooltip.h"

#include "ui/toolkit/Fonts.h"

#include <cstring>

namespace {

// Slightly off white, so that the colour key below does not make the tip's body transparent.
constexpr COLORREF kBackground = RGB(255, 255, 245);
constexpr COLORREF kTransparentKey = RGB(255, 255, 255);
constexpr DWORD kKeyAndAlpha = LWA_COLORKEY | LWA_ALPHA;
// Room left and right of the text, in pixels together.
constexpr int kTextPadding = 6;

} // namespace

BEGIN_MESSAGE_MAP(CVexaTooltip, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

CVexaTooltip::CVexaTooltip() : m_background(kBackground)
{
    m_font.CreatePointFont(90, toolkit::UsableFaceA("Arial"));
}

CVexaTooltip::~CVexaTooltip()
{
    m_background.DeleteObject();
    m_font.DeleteObject();
}

BOOL CVexaTooltip::CreateTip()
{
    LPCTSTR className = AfxRegisterWndClass(0);
    CreateEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW, className, TEXT(""), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr);
    return m_hWnd != nullptr;
}

CVexaTooltip::SetLayeredFn CVexaTooltip::FindSetLayered()
{
    HMODULE user = ::GetModuleHandle(TEXT("USER32.DLL"));
    if (user == nullptr)
        return nullptr;
    return reinterpret_cast<SetLayeredFn>(
        reinterpret_cast<void*>(::GetProcAddress(user, "SetLayeredWindowAttributes")));
}

void CVexaTooltip::SetAlpha(BYTE alpha)
{
    // SetLayeredWindowAttributes fails on a window without WS_EX_LAYERED, so the style goes on
    // first.
    ModifyStyleEx(0, WS_EX_LAYERED | WS_EX_TOPMOST);
    if (SetLayeredFn setLayered = FindSetLayered())
        setLayered(m_hWnd, kTransparentKey, alpha, kKeyAndAlpha);
}

void CVexaTooltip::SetText(const char* text)
{
    // A text of 70 bytes keeps 64 and its terminator lands in m_text[64], the last element; null
    // gives an empty text.
    const size_t length = text != nullptr ? ::strnlen(text, kMaxText) : 0;
    if (length != 0)
        std::memcpy(m_text, text, length);
    m_text[length] = '\0';

    // Measuring uses the window's own DC, so CreateTip has to come before this.
    CClientDC dc(this);
    HGDIOBJ previous = dc.SelectObject(&m_font);
    RECT measured{};
    ::DrawTextA(dc, m_text, -1, &measured, DT_SINGLELINE | DT_CALCRECT);
    dc.SelectObject(previous);
    // A text measured at 50 by 14 pixels gives a tip of 56 by 14.
    m_textRect.right = m_textRect.left + (measured.right - measured.left) + kTextPadding;
    m_textRect.bottom = m_textRect.top + (measured.bottom - measured.top);
    Invalidate(TRUE);
}

void CVexaTooltip::MoveTo(POINT screenPoint)
{
    MoveWindow(screenPoint.x, screenPoint.y, m_textRect.right - m_textRect.left,
               m_textRect.bottom - m_textRect.top, TRUE);
    Invalidate(TRUE);
}

void CVexaTooltip::ShowNoActivate()
{
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(SW_SHOWNOACTIVATE);
}

void CVexaTooltip::OnPaint()
{
    CPaintDC dc(this);
    PaintTo(dc);
}

void CVexaTooltip::PaintTo(HDC dc)
{
    const int saved = ::SaveDC(dc);
    ::FillRect(dc, &m_textRect, m_background);
    ::SelectObject(dc, m_font.GetSafeHandle());
    ::SetBkMode(dc, TRANSPARENT);
    RECT rect = m_textRect;
    ::DrawTextA(dc, m_text, -1, &rect, DT_CENTER);
    ::RestoreDC(dc, saved);
}
