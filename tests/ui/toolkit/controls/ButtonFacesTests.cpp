// Button faces: a face drawn on a window's DC gives byte for byte what its slices drawn
// one by one give (the shipped slices and hand-made ones with soft edges, at widths from
// caps alone to a long name), slices that cannot be joined exactly get no face, and the
// faces are shared, bounded and freed with their last user. Every test makes its slices
// before it becomes a user, so that their faces go before they do.
#include "ui/toolkit/BitmapResLoader.h"
#include "ui/toolkit/controls/ButtonFaces.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kCanvasWidth = 240;
constexpr int kCanvasHeight = 24;

// A 32-bit DIB section selected into a memory DC, as a window tree's back buffer is,
// filled with one opaque colour.
class CCanvas
{
public:
    CCanvas()
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = kCanvasWidth;
        info.bmiHeader.biHeight = -kCanvasHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        m_dc = ::CreateCompatibleDC(nullptr);
        m_bitmap = ::CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &m_bits, nullptr, 0);
        m_old = ::SelectObject(m_dc, m_bitmap);
        auto* pixels = static_cast<uint32_t*>(m_bits);
        for (int i = 0; i < kCanvasWidth * kCanvasHeight; ++i)
            pixels[i] = 0x00507090u + static_cast<uint32_t>(i % 37);
    }
    ~CCanvas()
    {
        ::SelectObject(m_dc, m_old);
        ::DeleteObject(m_bitmap);
        ::DeleteDC(m_dc);
    }
    CCanvas(const CCanvas&) = delete;
    CCanvas& operator=(const CCanvas&) = delete;

    HDC Dc() const { return m_dc; }
    std::vector<uint8_t> Bytes() const
    {
        ::GdiFlush();
        const auto* bytes = static_cast<const uint8_t*>(m_bits);
        return std::vector<uint8_t>(bytes, bytes + static_cast<size_t>(kCanvasWidth) * kCanvasHeight * 4);
    }

private:
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
    void* m_bits = nullptr;
};

// A slice with soft, coloured edges: every column and row differs, and the alpha runs
// from clear to opaque.
std::unique_ptr<Gdiplus::Bitmap> MakeSlice(int width, int height, uint32_t seed,
                                           Gdiplus::PixelFormat format = PixelFormat32bppARGB)
{
    auto slice = std::make_unique<Gdiplus::Bitmap>(width, height, format);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t alpha = (static_cast<uint32_t>(x * 53 + y * 29) + seed) % 256;
            const uint32_t rgb =
                (seed * 2654435761u + static_cast<uint32_t>(x * 40503 + y * 9973)) & 0xFFFFFFu;
            slice->SetPixel(x, y, Gdiplus::Color(alpha << 24 | rgb));
        }
    }
    return slice;
}

// What drawing gives at the button's place on the canvas, translated as a window tree
// translates its controls.
std::vector<uint8_t> DrawnSlices(Gdiplus::Bitmap* left, Gdiplus::Bitmap* middle, Gdiplus::Bitmap* right,
                                 int width)
{
    CCanvas canvas;
    {
        Gdiplus::Graphics graphics(canvas.Dc());
        graphics.TranslateTransform(3, 2);
        CButtonFaces::DrawSlices(&graphics, left, middle, right, width);
    }
    return canvas.Bytes();
}

std::vector<uint8_t> DrawnFace(Gdiplus::Bitmap* face)
{
    CCanvas canvas;
    {
        Gdiplus::Graphics graphics(canvas.Dc());
        graphics.TranslateTransform(3, 2);
        graphics.DrawImage(face, 0, 0, static_cast<int>(face->GetWidth()),
                           static_cast<int>(face->GetHeight()));
    }
    return canvas.Bytes();
}

// The first differing pixel, for the failure message.
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
        if (std::memcmp(&a[i], &b[i], 4) != 0)
            return "pixel " + std::to_string(i / 4 % kCanvasWidth) + "," +
                   std::to_string(i / 4 / kCanvasWidth);
    }
    return "none";
}

constexpr int kWidths[] = {16, 17, 18, 23, 24, 33, 62, 66, 200};

TEST(ButtonFaces, HandMadeFacesDrawWhatTheirSlicesDraw)
{
    const auto left = MakeSlice(4, 18, 11);
    const auto middle = MakeSlice(8, 18, 23);
    const auto right = MakeSlice(12, 18, 37);
    CButtonFacesUser user;
    for (int width : kWidths) {
        SCOPED_TRACE("width " + std::to_string(width));
        Gdiplus::Bitmap* face = CButtonFaces::Get(left.get(), middle.get(), right.get(), width);
        ASSERT_NE(nullptr, face);
        EXPECT_EQ(static_cast<UINT>(width), face->GetWidth());
        EXPECT_EQ(18u, face->GetHeight());
        const std::vector<uint8_t> slices = DrawnSlices(left.get(), middle.get(), right.get(), width);
        const std::vector<uint8_t> joined = DrawnFace(face);
        EXPECT_TRUE(slices == joined) << "first difference: " << FirstDifference(slices, joined);
    }
}

TEST(ButtonFaces, ShippedSlicesDrawTheSameJoined)
{
    const wchar_t* const sets[] = {L"PopupButtonM", L"ButtonMOff", L"ButtonMGreen", L"StaticTextM"};
    const wchar_t* const suffixes[3] = {L"UB", L"UM", L"UE"};
    constexpr size_t kSets = sizeof(sets) / sizeof(sets[0]);
    CBitmapResLoader loaders[kSets][3];
    for (size_t n = 0; n < kSets; ++n) {
        for (int i = 0; i < 3; ++i) {
            const std::wstring name = std::wstring(L"res\\pngs\\") + sets[n] + suffixes[i] + L".PNG";
            ASSERT_TRUE(loaders[n][i].LoadFromModule(name.c_str(), L"PNG", true));
        }
    }
    CButtonFacesUser user;
    for (size_t n = 0; n < kSets; ++n) {
        SCOPED_TRACE(std::string(sets[n], sets[n] + std::wcslen(sets[n])));
        Gdiplus::Bitmap* left = loaders[n][0].GetImage();
        Gdiplus::Bitmap* middle = loaders[n][1].GetImage();
        Gdiplus::Bitmap* right = loaders[n][2].GetImage();
        for (int width : kWidths) {
            if (width < static_cast<int>(left->GetWidth() + right->GetWidth()))
                continue;
            SCOPED_TRACE("width " + std::to_string(width));
            Gdiplus::Bitmap* face = CButtonFaces::Get(left, middle, right, width);
            ASSERT_NE(nullptr, face);
            const std::vector<uint8_t> slices = DrawnSlices(left, middle, right, width);
            const std::vector<uint8_t> joined = DrawnFace(face);
            EXPECT_TRUE(slices == joined) << "first difference: " << FirstDifference(slices, joined);
        }
    }
}

TEST(ButtonFaces, SlicesThatCannotBeJoinedExactlyHaveNoFace)
{
    const auto left = MakeSlice(4, 18, 1);
    const auto middle = MakeSlice(8, 18, 2);
    const auto right = MakeSlice(12, 18, 3);
    const auto shortMiddle = MakeSlice(8, 17, 4);
    const auto opaqueRight = MakeSlice(12, 18, 5, PixelFormat24bppRGB);
    const auto opaqueLeft = MakeSlice(4, 18, 6, PixelFormat24bppRGB);
    const auto opaqueMiddle = MakeSlice(8, 18, 10, PixelFormat24bppRGB);
    struct tCase
    {
        const char* what;
        Gdiplus::Bitmap* left;
        Gdiplus::Bitmap* middle;
        Gdiplus::Bitmap* right;
        int width;
    };
    const tCase cases[] = {
        {"caps wider than the button", left.get(), middle.get(), right.get(), 15},
        {"no width", left.get(), middle.get(), right.get(), 0},
        {"a middle of another height", left.get(), shortMiddle.get(), right.get(), 40},
        {"a cap of another pixel format", left.get(), middle.get(), opaqueRight.get(), 40},
        {"slices of three bytes a pixel", opaqueLeft.get(), opaqueMiddle.get(), opaqueRight.get(), 40},
        {"no middle", left.get(), nullptr, right.get(), 40},
        {"no right cap", left.get(), middle.get(), nullptr, 40},
        {"no left cap", nullptr, middle.get(), right.get(), 40},
    };
    CButtonFacesUser user;
    const int before = CButtonFaces::Count();
    for (const tCase& c : cases)
        EXPECT_EQ(nullptr, CButtonFaces::Get(c.left, c.middle, c.right, c.width)) << c.what;
    EXPECT_EQ(before, CButtonFaces::Count());
}

TEST(ButtonFaces, FacesAreSharedBoundedAndFreedWithTheirLastUser)
{
    const auto left = MakeSlice(4, 18, 7);
    const auto middle = MakeSlice(8, 18, 8);
    const auto right = MakeSlice(12, 18, 9);
    // Buttons of other tests of this process may still be there.
    const bool alone = CButtonFaces::Users() == 0;
    if (alone) {
        // Without a user nothing would free a face: none is made.
        EXPECT_EQ(nullptr, CButtonFaces::Get(left.get(), middle.get(), right.get(), 40));
        EXPECT_EQ(0, CButtonFaces::Count());
    }
    {
        CButtonFacesUser first;
        Gdiplus::Bitmap* face = CButtonFaces::Get(left.get(), middle.get(), right.get(), 40);
        ASSERT_NE(nullptr, face);
        {
            CButtonFacesUser second;
            EXPECT_EQ(face, CButtonFaces::Get(left.get(), middle.get(), right.get(), 40));
        }
        // One user left: the face stays.
        EXPECT_EQ(face, CButtonFaces::Get(left.get(), middle.get(), right.get(), 40));
        // A rack resized through many widths keeps no more than the bound.
        for (int width = 16; width < 16 + 2 * CButtonFaces::kMaxFaces; ++width) {
            ASSERT_NE(nullptr, CButtonFaces::Get(left.get(), middle.get(), right.get(), width));
            ASSERT_LE(CButtonFaces::Count(), CButtonFaces::kMaxFaces);
        }
    }
    if (alone) {
        EXPECT_EQ(0, CButtonFaces::Count());
    }
}

} // namespace
