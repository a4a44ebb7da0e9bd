// Faces that always draw: a named face the machine lacks gives way to an installed one,
// and text drawn with the face shows, with GDI+ and with GDI alike.
#include "ui/toolkit/Fonts.h"

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Dark pixels after drawing "Readable 123" in black on white with the face.
int GdiplusInk(const wchar_t* face)
{
    Gdiplus::Bitmap picture(120, 24, PixelFormat32bppARGB);
    int ink = 0;
    {
        Gdiplus::Graphics graphics(&picture);
        graphics.Clear(Gdiplus::Color(0xFFFFFFFF));
        const Gdiplus::Font font(face, 11.0F, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
        if (font.GetLastStatus() != Gdiplus::Ok)
            return 0;
        const Gdiplus::SolidBrush black{Gdiplus::Color(0xFF000000)};
        graphics.DrawString(L"Readable 123", -1, &font, Gdiplus::PointF(2.0F, 4.0F), &black);
    }
    for (UINT y = 0; y < picture.GetHeight(); ++y)
        for (UINT x = 0; x < picture.GetWidth(); ++x) {
            Gdiplus::Color c;
            picture.GetPixel(static_cast<INT>(x), static_cast<INT>(y), &c);
            ink += c.GetR() < 128 ? 1 : 0;
        }
    return ink;
}

// The face GDI chose for a font of the name, and the dark pixels of its text.
std::string GdiFace(const char* face, int* ink)
{
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 120, 24);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
    HFONT font = ::CreateFontA(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, face);
    HGDIOBJ oldFont = ::SelectObject(dc, font);
    char chosen[LF_FACESIZE] = {};
    ::GetTextFaceA(dc, LF_FACESIZE, chosen);
    RECT all = {0, 0, 120, 24};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    ::SetTextColor(dc, RGB(0, 0, 0));
    ::SetBkMode(dc, TRANSPARENT);
    ::TextOutA(dc, 2, 4, "Readable 123", 12);
    *ink = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 120; ++x)
            *ink += GetRValue(::GetPixel(dc, x, y)) < 128 ? 1 : 0;
    ::SelectObject(dc, oldFont);
    ::SelectObject(dc, oldBitmap);
    ::DeleteObject(font);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    return chosen;
}

TEST(Fonts, EveryAskedFaceGivesOneThatDraws)
{
    struct tCase
    {
        const wchar_t* wanted;
        const char* why;
    };
    const tCase cases[] = {
        {L"Arial", "the face the windows name"},
        {L"MS Sans Serif", "the status bar's face"},
        {L"No Such Face At All", "a face no machine has"},
        {L"", "an empty name"},
        {nullptr, "no name"},
    };
    for (const tCase& c : cases) {
        const wchar_t* face = toolkit::UsableFace(c.wanted);
        ASSERT_NE(nullptr, face) << c.why;
        EXPECT_NE(L'\0', face[0]) << c.why;
        EXPECT_EQ(Gdiplus::Ok, Gdiplus::FontFamily(face).GetLastStatus()) << c.why;
        EXPECT_GT(GdiplusInk(face), 40) << c.why;
        // Asked again, the same answer, at the same place.
        EXPECT_EQ(face, toolkit::UsableFace(c.wanted)) << c.why;
    }
}

TEST(Fonts, AnInstalledFaceIsKept)
{
    // Liberation Sans comes from the system's fonts in every prefix the tests use.
    EXPECT_EQ(std::wstring(L"Liberation Sans"), toolkit::UsableFace(L"Liberation Sans"));
    const std::wstring standIn = toolkit::UsableFace(L"No Such Face At All");
    EXPECT_NE(L"No Such Face At All", standIn);
}

TEST(Fonts, GdiFontsGetTheStandInFace)
{
    for (const char* wanted : {"Arial", "MS Sans Serif", "No Such Face At All"}) {
        const char* face = toolkit::UsableFaceA(wanted);
        ASSERT_NE(nullptr, face) << wanted;
        int ink = 0;
        const std::string chosen = GdiFace(face, &ink);
        EXPECT_GT(ink, 40) << wanted;
        if (std::string(wanted) != face) {
            EXPECT_STRCASEEQ(face, chosen.c_str()) << wanted << ": GDI took another face";
        }
    }
    EXPECT_STRNE("No Such Face At All", toolkit::UsableFaceA("No Such Face At All"));
}

} // namespace
