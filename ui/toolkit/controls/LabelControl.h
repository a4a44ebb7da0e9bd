// A plain text label without images. It can also act as a push or toggle switch with the
// press protocol of a button: the parent hears UWM_BUTTON_STATE on every change of look
// (its reply can refuse the press) and UWM_CONTROL_CLICKED after a completed click.
#pragma once

#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

#include <string>

class CLabelControl : public CXS3BaseWnd
{
public:
    enum Behaviour
    {
        kPlain = 0,
        kPush = 1,
        kToggle = 2
    };
    // Option bits.
    static constexpr DWORD kOptionCrispText = 0x2; // single-bit text instead of anti-aliased
    static constexpr DWORD kOptionShadow = 0x4;    // a shadow under the text

    // The font is copied; null gives Arial bold, 8 pixels (9 when drawing fast).
    CLabelControl(const tXS3WndStyle* style, int width, int height, int behaviour, const wchar_t* text,
                  const Gdiplus::Font* font);
    ~CLabelControl() override;

    BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;
    bool IsDisabled() override { return m_disabled; }

    // These store without redrawing; the owner calls Redraw.
    void SetUp(bool up) { m_up = up; }
    void SetState(bool up, bool lit)
    {
        m_up = up;
        m_lit = lit;
    }
    void SetText(const wchar_t* text) { m_text = text != nullptr ? text : L""; }

    bool IsTracking() const { return m_tracking; }
    // The font the text is drawn in (a copy of the one given).
    const Gdiplus::Font* GetFont() const { return m_font; }

    // Written directly by the owners.
    std::wstring m_text;
    bool m_visible = true;
    bool m_disabled = false;
    DWORD m_options = 0;
    int m_behaviour = kPlain;
    bool m_up = true;
    bool m_lit = false;
    Gdiplus::StringAlignment m_alignment = Gdiplus::StringAlignmentCenter;
    Gdiplus::StringTrimming m_trimming = Gdiplus::StringTrimmingCharacter;
    Gdiplus::ARGB m_textColour = 0xFF161616;
    Gdiplus::ARGB m_shadowColour = 0x80000000;

protected:
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
    DECLARE_MESSAGE_MAP()

private:
    LPARAM StateParam() const;
    enum class Report
    {
        kGoesOn, // the parent let the press go on
        kEnded,  // a nonzero reply ended it (2 also put the state of its start back)
        kGone    // the parent deleted the label meanwhile: touch nothing
    };
    Report ReportState();
    void EndPress();
    bool IsInside(CPoint point) const;

    bool m_tracking = false;
    bool m_savedUp = true;
    bool m_savedLit = false;
    Gdiplus::Font* m_font = nullptr;
    Gdiplus::Font* m_fastFont = nullptr;
};
