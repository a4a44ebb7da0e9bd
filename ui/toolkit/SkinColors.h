// The colour scheme shared by the toolkit and the editor panels: twelve named colours
// and the drawing-quality switches. One per binary, made on first use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CSkinColors
{
public:
    enum
    {
        kStripsBackground = 0,
        kStripsBackgroundActive,
        kStripsShadowDark,
        kStripsShadowLight,
        kStripDefaultGradientStart,
        kStripDefaultGradientEnd,
        kStripDefaultSelGradientStart,
        kStripDefaultSelGradientEnd,
        kStripDefaultFocGradientStart,
        kStripDefaultFocGradientEnd,
        kStripTargetHighlight,
        kControlText,
        kColorCount
    };

    // GDI+ smoothing modes the controls ask for.
    static constexpr int kSmoothingHighSpeed = 1;
    static constexpr int kSmoothingAntiAlias = 4;

    CSkinColors();

    // 0 for an index outside the table.
    uint32_t GetColor(int index) const;
    void SetColor(int index, uint32_t argb);
    void SetColorName(int index, const wchar_t* name);
    const std::wstring& GetColorName(int index) const;
    // High speed whenever fast drawing is set, else the mode asked for.
    int GetSmoothingMode(int mode) const { return m_fastDrawing ? kSmoothingHighSpeed : mode; }

    // Draw plainly (high-speed shapes, no text smoothing) for slow machines.
    bool m_fastDrawing = false;
    // The parameter panels draw their background texture only while this is set.
    bool m_detailDrawing = true;

private:
    std::vector<uint32_t> m_colors;
    std::vector<std::wstring> m_names;
};

// The scheme, made on first use.
CSkinColors* GetSkinColors();
// Deleted when GDI+ shuts down; the next GetSkinColors makes a new one.
void DeleteSkinColors();
