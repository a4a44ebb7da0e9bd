// A thin bar (20 pixels high) over the top of an on-screen keyboard showing a caption
// and a low-to-high key range with two triangular handles the user drags. The owner
// gives it the keyboard's key positions.
//
// To the parent (wParam the bar's id): UWM_VALUE_CHANGED (sent) with lParam =
// high << 16 | low during a drag, UWM_VALUE_EDIT_END (posted, lParam 0) when a drag ends.
#pragma once

#include "ui/toolkit/SharedImages.h"
#include "ui/toolkit/XS3BaseWnd.h"
#include "ui/toolkit/keyboard/KeySpans.h"

#include <gdiplus.h>

#include <cstdint>
#include <string>

class CKeyboardRangeControl : public CXS3BaseWnd
{
public:
    static constexpr int kHeight = 20;
    enum Drag
    {
        kNoDrag = 0,
        kLowHandle = 1,
        kHighHandle = 2
    };

    CKeyboardRangeControl(const tXS3WndStyle* style, int width, const Gdiplus::Font* font);
    ~CKeyboardRangeControl() override;

    virtual BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    void SetKeyPositions(int count, const int32_t* positions) { m_spans.SetKeyPositions(count, positions); }
    // A null text clears the caption. No redraw.
    void SetText(const wchar_t* text);
    void SetTextA(const char* text);
    void SetFocusLook(bool on);

    // 0 left of the bar, 127 right of it, else the key under x or -1 in a gap.
    int KeyFromX(int x) const;
    // Where a handle stands for a key index (128: past the last key).
    int HandleX(int keyIndex) const;
    int GetDrag() const { return m_drag; }
    int GetHandleLine() const { return m_handleLine; }

    // Written by the owner, who then redraws.
    int32_t m_lowKey = 0;
    int32_t m_highKey = 127;
    bool m_showFocus = false;

protected:
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnSetFocus(CWnd* oldWnd);
    afx_msg void OnKillFocus(CWnd* newWnd);
    DECLARE_MESSAGE_MAP()

private:
    std::wstring m_caption;
    Gdiplus::Font* m_font = nullptr;
    Gdiplus::ARGB m_fillColour;
    Gdiplus::ARGB m_handleColour = 0xFF0000C0;
    int32_t m_handleLine = 0;
    int32_t m_width;
    CKeySpans m_spans;
    int32_t m_drag = kNoDrag;
    bool m_focusedLook = false;
    CSharedImagesUser m_images;
};
