// The rack's still pictures kept as bitmaps: a row copied from its kept bitmap is the
// very picture GDI+ draws in its place (translucent shades and a texture over it, at any
// shift of the origin and inside any clip), each row is drawn once however often it is
// painted, and a graphics that turns or scales draws the row itself.
#include <gtest/gtest.h>

#include <windows.h>

#include <gdiplus.h>

#include <vector>

#include "ui/toolkit/OffscreenDib.h"
#include "ui/window/base/EditorBackdrops.h"

namespace {

constexpr int kWidth = 90;
constexpr int kHeight = 25;
constexpr int kRows = 4;

// A back buffer filled with a pattern, so that what is painted over it shows its edges.
class CBuffer
{
public:
    CBuffer()
    {
        m_dc = ::CreateCompatibleDC(nullptr);
        m_dib.Create(160, 80, 32, BI_RGB);
        m_previous = ::SelectObject(m_dc, m_dib.GetBitmap());
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 160; ++x)
                ::SetPixelV(m_dc, x, y, RGB(x * 3 % 256, y * 5 % 256, (x + y) % 256));
    }
    ~CBuffer()
    {
        ::SelectObject(m_dc, m_previous);
        ::DeleteDC(m_dc);
    }
    HDC DC() const { return m_dc; }
    std::vector<DWORD> Pixels() const
    {
        std::vector<DWORD> all;
        for (int y = 0; y < m_dib.GetHeight(); ++y)
            all.insert(all.end(), m_dib.GetRow(y), m_dib.GetRow(y) + m_dib.GetWidth());
        return all;
    }

private:
    HDC m_dc = nullptr;
    COffscreenDib m_dib;
    HGDIOBJ m_previous = nullptr;
};

// A 16 x 16 tile of varied opaque colours.
Gdiplus::Bitmap* Tile()
{
    static Gdiplus::Bitmap* tile = [] {
        auto* made = new Gdiplus::Bitmap(16, 16, PixelFormat32bppARGB);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                made->SetPixel(x, y, Gdiplus::Color(255, BYTE(x * 16), BYTE(y * 16), BYTE((x ^ y) * 16)));
        return made;
    }();
    return tile;
}

// A look with what a strip draws: a texture that runs on from row to row, translucent
// shades, lines and an opaque band.
void DrawLook(Gdiplus::Graphics* graphics, int row)
{
    const Gdiplus::Rect area(0, 0, kWidth, kHeight);
    Gdiplus::TextureBrush texture(Tile());
    texture.TranslateTransform(0.0f, static_cast<Gdiplus::REAL>(-row * kHeight));
    graphics->FillRectangle(&texture, area);
    Gdiplus::LinearGradientBrush shade(Gdiplus::Point(0, 0), Gdiplus::Point(0, kHeight),
                                       Gdiplus::Color(0x18505000), Gdiplus::Color(0x50181800));
    graphics->FillRectangle(&shade, area);
    Gdiplus::Pen light(Gdiplus::Color(0x40FFFFFF));
    graphics->DrawLine(&light, 0, 0, kWidth - 1, 0);
    Gdiplus::Pen dark(Gdiplus::Color(0x80000000));
    graphics->DrawLine(&dark, 0, kHeight - 1, kWidth - 1, kHeight - 1);
    Gdiplus::SolidBrush band(Gdiplus::Color(0xFF262626));
    graphics->FillRectangle(&band, 0, 0, 8, kHeight);
    Gdiplus::SolidBrush tint(Gdiplus::Color(0x50404058));
    graphics->FillRectangle(&tint, 8, 0, 21, kHeight);
}

struct tPaint
{
    const char* what;
    int dx, dy; // the origin's shift, as a parent's drawing of its tree sets it
    bool clipped;
    RECT clip; // in the row's coordinates
};

TEST(EditorBackdrops, ACopiedRowIsThePictureDrawnInItsPlace)
{
    FreeEditorBackdrops();
    const tPaint cases[] = {
        {"at the origin", 0, 0, false, {}},
        {"shifted", 37, 29, false, {}},
        {"clipped", 11, 40, true, {5, 3, 61, 19}},
        {"clipped past the row", 50, 2, true, {-10, -4, 200, 12}},
        {"clipped outside the row", 5, 5, true, {kWidth + 5, 0, kWidth + 30, 10}},
    };
    for (const tPaint& c : cases) {
        for (int row : {0, 2}) {
            SCOPED_TRACE(testing::Message() << c.what << ", row " << row);
            CBuffer drawn, copied;
            {
                Gdiplus::Graphics graphics(drawn.DC());
                graphics.TranslateTransform(float(c.dx), float(c.dy));
                if (c.clipped)
                    graphics.SetClip(Gdiplus::Rect(c.clip.left, c.clip.top, c.clip.right - c.clip.left,
                                                   c.clip.bottom - c.clip.top));
                DrawLook(&graphics, row);
            }
            {
                Gdiplus::Graphics graphics(copied.DC());
                graphics.TranslateTransform(float(c.dx), float(c.dy));
                if (c.clipped)
                    graphics.SetClip(Gdiplus::Rect(c.clip.left, c.clip.top, c.clip.right - c.clip.left,
                                                   c.clip.bottom - c.clip.top));
                ASSERT_TRUE(PaintEditorBackdrop(&graphics, c.clipped ? &c.clip : nullptr, 7, kWidth, kHeight,
                                                kRows, row, DrawLook));
            }
            const std::vector<DWORD> a = drawn.Pixels(), b = copied.Pixels();
            size_t differ = 0, first = 0;
            for (size_t i = 0; i < a.size(); ++i) {
                if ((a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF) && differ++ == 0)
                    first = i;
            }
            EXPECT_EQ(0U, differ) << "pixels unlike the drawn picture, the first at (" << first % 160 << ", "
                                  << first / 160 << "): " << std::hex << a[first] << " drawn, " << b[first]
                                  << " copied";
        }
    }
    FreeEditorBackdrops();
}

TEST(EditorBackdrops, EachRowIsDrawnOnceAndALookAtANewSizeReplacesItsBitmap)
{
    FreeEditorBackdrops();
    std::vector<int> drawnRows;
    const auto draw = [&](Gdiplus::Graphics* graphics, int row) {
        drawnRows.push_back(row);
        DrawLook(graphics, row);
    };
    CBuffer buffer;
    Gdiplus::Graphics graphics(buffer.DC());
    for (int pass = 0; pass < 3; ++pass)
        for (int row : {1, 3, 1})
            EXPECT_TRUE(PaintEditorBackdrop(&graphics, nullptr, 1, kWidth, kHeight, kRows, row, draw));
    EXPECT_EQ((std::vector<int>{1, 3}), drawnRows);
    EXPECT_EQ(1, CountEditorBackdrops());
    // Another look has a bitmap of its own; the same look at another width replaces its.
    EXPECT_TRUE(PaintEditorBackdrop(&graphics, nullptr, 2, kWidth, kHeight, kRows, 0, draw));
    EXPECT_EQ(2, CountEditorBackdrops());
    EXPECT_TRUE(PaintEditorBackdrop(&graphics, nullptr, 1, kWidth + 10, kHeight, kRows, 1, draw));
    EXPECT_EQ(2, CountEditorBackdrops());
    EXPECT_EQ((std::vector<int>{1, 3, 0, 1}), drawnRows);
    // Rows outside the bitmap are not painted.
    EXPECT_FALSE(PaintEditorBackdrop(&graphics, nullptr, 1, kWidth, kHeight, kRows, kRows, draw));
    EXPECT_FALSE(PaintEditorBackdrop(&graphics, nullptr, 1, kWidth, kHeight, kRows, -1, draw));
    FreeEditorBackdrops();
    EXPECT_EQ(0, CountEditorBackdrops());
}

TEST(EditorBackdrops, AGraphicsThatTurnsOrScalesDrawsTheRowItself)
{
    FreeEditorBackdrops();
    int draws = 0;
    const auto draw = [&](Gdiplus::Graphics* graphics, int row) {
        ++draws;
        DrawLook(graphics, row);
    };
    CBuffer buffer;
    {
        Gdiplus::Graphics graphics(buffer.DC());
        graphics.ScaleTransform(2.0f, 1.0f);
        EXPECT_FALSE(PaintEditorBackdrop(&graphics, nullptr, 1, kWidth, kHeight, kRows, 0, draw));
    }
    {
        Gdiplus::Graphics graphics(buffer.DC());
        graphics.RotateTransform(90.0f);
        EXPECT_FALSE(PaintEditorBackdrop(&graphics, nullptr, 1, kWidth, kHeight, kRows, 0, draw));
    }
    {
        Gdiplus::Graphics graphics(buffer.DC());
        graphics.TranslateTransform(0.5f, 0.0f);
        EXPECT_FALSE(PaintEditorBackdrop(&graphics, nullptr, 1, kWidth, kHeight, kRows, 0, draw));
    }
    {
        Gdiplus::Graphics graphics(buffer.DC());
        graphics.SetPageUnit(Gdiplus::UnitMillimeter);
        EXPECT_FALSE(PaintEditorBackdrop(&graphics, nullptr, 1, kWidth, kHeight, kRows, 0, draw));
    }
    EXPECT_EQ(0, draws);
    EXPECT_EQ(0, CountEditorBackdrops());
}

} // namespace
