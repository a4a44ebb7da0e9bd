// Stand-in for the colour scheme's drawing switches until the scheme itself is merged
// in; the merge replaces this file.
#pragma once
class CSkinColors
{
public:
    static constexpr int kSmoothingHighSpeed = 1;
    static constexpr int kSmoothingAntiAlias = 4;
    int GetSmoothingMode(int mode) const { return m_fastDrawing ? kSmoothingHighSpeed : mode; }
    bool m_fastDrawing = false;
    bool m_detailDrawing = true;
};
CSkinColors* GetSkinColors();
