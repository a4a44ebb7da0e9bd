// A small translucent popup showing one line of text near the mouse. It is a plain
// window painted with GDI, not a toolkit window: its owner creates it hidden, makes it
// translucent, and on hover sets the text, moves it and shows it without activating it.
#pragma once

#include "platform/mfc/Mfc.h"

class CVexaTooltip : public CWnd
{
public:
    // The longest text kept, in bytes without the terminator.
    static constexpr int kMaxText = 64;

    CVexaTooltip();
    ~CVexaTooltip() override;

    // A hidden layered tool window without parent; false when it could not be made.
    BOOL CreateTip();
    // White pixels become fully transparent, the rest shows at alpha / 255; without the
    // system call the tip stays opaque.
    void SetAlpha(BYTE alpha);
    // Keeps at most kMaxText bytes of the text and sizes the tip around it.
    void SetText(const char* text);
    void MoveTo(POINT screenPoint);
    void ShowNoActivate();

    const char* GetText() const { return m_text; }
    const RECT& GetTextRect() const { return m_textRect; }

protected:
    using SetLayeredFn = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);
    // The system's layered-window call, looked up when used (older systems lack it).
    virtual SetLayeredFn FindSetLayered();
    // The tip's picture on any DC (the paint handler gives its own).
    void PaintTo(HDC dc);

    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()

private:
    char m_text[kMaxText + 1] = {};
    RECT m_textRect{};
    CFont m_font;
    CBrush m_background;
};
