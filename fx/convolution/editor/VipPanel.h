// The panels of the convolution editor: framed toolkit groups that the editor window
// makes, places and tells about changed model values. Panels still to come stand at
// their places as captioned frames.
#pragma once

#include "fx/convolution/model/VexaFXData.h"
#include "ui/toolkit/controls/GroupControl.h"

#include <vector>

// Colours of the editor's panel frames and captions.
constexpr Gdiplus::ARGB kVipGroupText = 0xFFF0F0F0;
constexpr Gdiplus::ARGB kVipGroupFrame = 0xFF505860;
constexpr Gdiplus::ARGB kVipGroupActiveFrame = 0xFF707880;

class CVipPanel : public CGroupControl
{
public:
    CVipPanel(const tXS3WndStyle* style, int groupStyle, const wchar_t* caption, const Gdiplus::Font* font)
        : CGroupControl(style, groupStyle, caption, font, kVipGroupText, kVipGroupFrame, kVipGroupActiveFrame)
    {}
    // A model value changed: the model id, or the group parameter for the group panel.
    virtual void OnParamChanged(int id, const tFXValue& value, bool redraw) {}
};

// A panel not built yet: its frame and caption, and the values it was handed.
class CVipPlaceholderPanel : public CVipPanel
{
public:
    CVipPlaceholderPanel(const tXS3WndStyle* style, int groupStyle, const wchar_t* caption,
                         const Gdiplus::Font* font)
        : CVipPanel(style, groupStyle, caption, font), serial(++s_made)
    {}
    void OnParamChanged(int id, const tFXValue& value, bool redraw) override { received.push_back(id); }

    // Each placeholder made in the process has its own number.
    const int serial;
    std::vector<int> received;

protected:
    // A press on a drop-down caption asks the window for its menu.
    afx_msg void OnLButtonDown(UINT flags, CPoint point)
    {
        CGroupControl::OnLButtonDown(flags, point.x, point.y);
    }
    DECLARE_MESSAGE_MAP()

private:
    static inline int s_made = 0;
};
