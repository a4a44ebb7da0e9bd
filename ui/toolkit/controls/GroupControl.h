// A framed panel with a rounded caption bar. Effect editor panels derive from it and put
// their controls inside; editor pages place plain group boxes around related controls.
//
// Style 1 has a drop-down mark at the left of its caption, and a press on the caption
// acts like a button press: a derived panel calls OnLButtonDown (flags, x, y) from its own
// button-down handler; the group captures the mouse and sends UWM_BUTTON_STATE and
// UWM_BUTTON_HIT. Ending a press the parent accepted (releasing the capture) is the
// derived panel's part.
#pragma once

#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

#include <string>

class CGroupControl : public CXS3BaseWnd
{
public:
    enum GroupStyle
    {
        kFramed = 0,     // caption bar with rounded corners
        kDropDown = 1,   // caption press with a drop-down mark
        kPlainFrame = 2, // small corners, no caption bar
        kGroupStyleCount
    };

    // The font is copied; null gives Arial bold, 8 pixels.
    CGroupControl(const tXS3WndStyle* style, int groupStyle, const wchar_t* caption,
                  const Gdiplus::Font* font, Gdiplus::ARGB textColour, Gdiplus::ARGB frameColour,
                  Gdiplus::ARGB activeFrameColour);
    ~CGroupControl() override;

    // Derived panels' hook; empty here.
    virtual void Hook(int) {}
    virtual BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    int GetCaptionHeight() const;
    void SetCaption(const wchar_t* text) { m_caption = text != nullptr ? text : L""; }
    // The caption press, for derived panels' button-down handlers.
    void OnLButtonDown(UINT flags, int x, int y);

    std::wstring m_caption;
    Gdiplus::ARGB m_textColour;
    Gdiplus::ARGB m_frameColour;
    Gdiplus::ARGB m_activeFrameColour;
    // Given to the children's colour messages when set; a derived panel makes it, the
    // group deletes it.
    HBRUSH m_background = nullptr;
    bool m_tracking = false;
    bool m_savedFirst = false;
    bool m_savedSecond = false;
    // Reported like a button's lit and up; the derived panels give them their meaning.
    bool m_first = false;
    bool m_second = false;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type);
    DECLARE_MESSAGE_MAP()

private:
    void DrawDropDownMark(Gdiplus::Graphics* graphics, int captionHeight);

    int m_groupStyle;
    Gdiplus::Font* m_font = nullptr;
};
