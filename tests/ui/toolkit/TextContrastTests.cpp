// The screenshots' text check: text drawn with GDI+ into a window tree's kind of back
// buffer (a 32-bit DIB section in a memory DC, with the viewport moved to a child and the
// world moved as trees are drawn) is found where it shows, and text too close to what is
// behind it is named.
#include "tests/support/TextContrast.h"

#include "ui/toolkit/Fonts.h"

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class BackBuffer
{
public:
    BackBuffer()
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = 200;
        info.bmiHeader.biHeight = 100;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HDC screen = ::GetDC(nullptr);
        dc = ::CreateCompatibleDC(screen);
        bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ::ReleaseDC(nullptr, screen);
        old = ::SelectObject(dc, bitmap);
    }
    ~BackBuffer()
    {
        ::SelectObject(dc, old);
        ::DeleteObject(bitmap);
        ::DeleteDC(dc);
    }
    BackBuffer(const BackBuffer&) = delete;
    BackBuffer& operator=(const BackBuffer&) = delete;

    // Fills the buffer, then draws the text at (x, y) of a child whose origin is at
    // (childX, childY) of the buffer, as the toolkit draws a tree.
    void Draw(Gdiplus::ARGB fill, Gdiplus::ARGB ink, const wchar_t* text, int childX, int childY, float x,
              float y)
    {
        {
            Gdiplus::Graphics whole(dc);
            whole.Clear(Gdiplus::Color(fill));
        }
        POINT saved;
        // Half the child's offset from the viewport's origin, the rest from the transform.
        const int originX = childX / 2;
        const int originY = childY / 2;
        ::SetViewportOrgEx(dc, originX, originY, &saved);
        {
            Gdiplus::Graphics graphics(dc);
            graphics.TranslateTransform(float(childX - originX), float(childY - originY));
            const Gdiplus::Font font(toolkit::UsableFace(L"Arial"), 11.0F, Gdiplus::FontStyleBold,
                                     Gdiplus::UnitPixel);
            const Gdiplus::SolidBrush brush{Gdiplus::Color(ink)};
            graphics.DrawString(text, -1, &font, Gdiplus::RectF(x, y, 120.0F, 16.0F), nullptr, &brush);
        }
        ::SetViewportOrgEx(dc, saved.x, saved.y, nullptr);
    }

    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
};

TEST(TextContrast, NamesTextThatCannotBeRead)
{
    shot::WatchText();
    shot::TextContrastFaults(); // what earlier tests drew
    struct tCase
    {
        Gdiplus::ARGB fill;
        Gdiplus::ARGB ink;
        bool readable;
        const char* what;
    };
    const tCase cases[] = {
        {0xFF2A2A2A, 0xFF101010, false, "near-black on a dark panel"},
        {0xFF2A2A2A, 0xFF6A6A6A, false, "mid grey on a dark panel"},
        {0xFFD0D0D0, 0xFFFFFFFF, false, "white on light grey"},
        {0xFF2A2A2A, 0xFFF0F0F0, true, "near-white on a dark panel"},
        {0xFFE0E0E0, 0xFF000000, true, "black on light grey"},
    };
    BackBuffer buffer;
    for (const tCase& c : cases) {
        buffer.Draw(c.fill, c.ink, L"Loop start", 40, 30, 6.0F, 8.0F);
        const std::vector<std::string> faults = shot::TextContrastFaults();
        if (c.readable) {
            EXPECT_TRUE(faults.empty()) << c.what << ": " << (faults.empty() ? "" : faults[0]);
            continue;
        }
        ASSERT_EQ(1u, faults.size()) << c.what;
        EXPECT_NE(std::string::npos, faults[0].find("\"Loop start\"")) << faults[0];
        // Found where it shows: the child's origin plus the text's place in it.
        EXPECT_NE(std::string::npos, faults[0].find("at (4")) << c.what << ": " << faults[0];
    }
}

TEST(TextContrast, TextDrawnOverSinceIsPassedBy)
{
    shot::WatchText();
    shot::TextContrastFaults();
    BackBuffer buffer;
    buffer.Draw(0xFF2A2A2A, 0xFF101010, L"Offset", 0, 0, 4.0F, 4.0F);
    {
        Gdiplus::Graphics graphics(buffer.dc);
        graphics.Clear(Gdiplus::Color(0xFFFFFFFF));
    }
    EXPECT_TRUE(shot::TextContrastFaults().empty());
}

TEST(TextContrast, RatioOfColours)
{
    EXPECT_NEAR(21.0, shot::ContrastRatio(RGB(0, 0, 0), RGB(255, 255, 255)), 0.01);
    EXPECT_NEAR(1.0, shot::ContrastRatio(RGB(90, 90, 90), RGB(90, 90, 90)), 0.01);
    // The threshold's own example: #767676 on white is just above 4.5:1.
    EXPECT_GT(shot::ContrastRatio(RGB(0x76, 0x76, 0x76), RGB(255, 255, 255)), 4.5);
    EXPECT_LT(shot::ContrastRatio(RGB(0x78, 0x78, 0x78), RGB(255, 255, 255)), 4.5);
}

} // namespace
