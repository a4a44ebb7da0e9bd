// The two kinds of adornment: a filled rectangle (a separator line, a strip's shade) and
// a text label placed above, below or beside its window. Panels make them with new and
// hand them to a window's adornment lists; the window deletes them.
#pragma once

#include "ui/toolkit/Adornment.h"

#include <gdiplus.h>

#include <cstdint>
#include <string>

class CAdornmentFillRect : public CAdornment
{
public:
    void Draw(Gdiplus::Graphics* graphics, const RECT* clientRect, const RECT* clipRect) override;
    // The rectangle, also while hidden (the window skips hidden adornments).
    bool GetBounds(RECT* out) override;

    // Client coordinates of the window.
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    Gdiplus::ARGB colour = 0;
};

class CLabelAdornment : public CAdornment
{
public:
    // Where the anchor point sits on the window's client rectangle.
    enum : uint32_t
    {
        kAnchorRight = 0x01,   // x at the right edge (else the left, unless centred)
        kAnchorBottom = 0x02,  // y at the bottom edge (else the top, unless centred)
        kAnchorCentreX = 0x04, // x at the horizontal centre
        kAnchorCentreY = 0x08, // y at the vertical centre
        kOutside = 0x10,       // set the text off the window by a line height and the gaps
    };

    // Outside the window, aligned by the placement.
    CLabelAdornment(const wchar_t* text, uint32_t flags, const Gdiplus::Color& colour,
                    const Gdiplus::Font* font = nullptr, bool antiAliased = true);
    CLabelAdornment(const wchar_t* text, const Gdiplus::PointF& offset, uint32_t flags,
                    const Gdiplus::Color& colour, const Gdiplus::Font* font = nullptr,
                    bool antiAliased = true);
    // Placement and alignment exactly as given.
    CLabelAdornment(const wchar_t* text, const Gdiplus::PointF& offset, uint32_t flags,
                    Gdiplus::StringAlignment alignment, const Gdiplus::Color& colour,
                    const Gdiplus::Font* font = nullptr, bool antiAliased = true);
    ~CLabelAdornment() override;
    CLabelAdornment(const CLabelAdornment&) = delete;
    CLabelAdornment& operator=(const CLabelAdornment&) = delete;

    // Marks the label for measuring when the text changes; the owner redraws.
    void SetText(const wchar_t* text);
    const std::wstring& GetText() const { return m_text; }
    // A label in a narrow place: wider text is cut and ends in an ellipsis, so that it
    // keeps within `pixels` of its anchor (0, the default, draws the text whole).
    void SetMaxWidth(int pixels);
    // The text as drawn: the text, or its cut form under a maximum width.
    const std::wstring& GetShownText() const { return m_shown; }
    void Draw(Gdiplus::Graphics* graphics, const RECT* clientRect, const RECT* clipRect) override;
    // False until first measured. After the text shrank, the larger bounds of before
    // once, so that the old text's area is drawn over and shown.
    bool GetBounds(RECT* out) override;

    uint32_t GetFlags() const { return m_flags; }
    Gdiplus::StringAlignment GetAlignment() const { return m_alignment; }
    Gdiplus::PointF GetOrigin() const { return {m_originX, m_originY}; }
    bool IsDirty() const { return m_dirty; }
    // The line height used to set the label off its window: the font's line spacing in
    // the font's own unit.
    static float LineHeight(const Gdiplus::Font& font);
    // The alignment that goes with a placement: right of the window grows rightwards,
    // centred grows both ways, left ends at the anchor.
    static Gdiplus::StringAlignment AlignmentFor(uint32_t flags);

private:
    void Init(const wchar_t* text, const Gdiplus::PointF& offset, uint32_t flags,
              Gdiplus::StringAlignment alignment, const Gdiplus::Color& colour, const Gdiplus::Font* font,
              bool antiAliased);
    void Measure(Gdiplus::Graphics* graphics, const RECT& client, const Gdiplus::StringFormat& format);
    float TextWidth(Gdiplus::Graphics* graphics, const std::wstring& text) const;
    // m_shown from m_text: the longest start of it that fits the maximum width with
    // the ellipsis after it.
    void FitText(Gdiplus::Graphics* graphics);

    std::wstring m_text;
    std::wstring m_shown;
    int32_t m_maxWidth = 0;
    float m_offsetX = 0;
    float m_offsetY = 0;
    uint32_t m_flags = 0;
    Gdiplus::StringAlignment m_alignment = Gdiplus::StringAlignmentNear;
    Gdiplus::ARGB m_colour = 0xFF000000;
    Gdiplus::Font* m_font = nullptr;
    bool m_antiAliased = false;
    RECT m_bounds{};
    RECT m_previousBounds{};
    float m_originX = 0;
    float m_originY = 0;
    bool m_measured = false;
    bool m_dirty = false;
    bool m_shrunk = false;
    int32_t m_horizontalGap = 2;
    int32_t m_verticalGap = 2;
};
