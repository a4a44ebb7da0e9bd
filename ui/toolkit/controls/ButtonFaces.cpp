/*
 * Joins the three slices of a button into one bitmap and keeps the result in a process-wide map.
 * Get answers from that map and calls Join on a miss, and Join copies the slices' pixel rows
 * through CopyColumns. The map works only while somebody is registered: AddRef must come before
 * the first Get, and the Release that takes the count to zero deletes the bitmaps. DrawSlices
 * paints the same layout straight to a graphics and touches no shared state.
 */
#include "ui/toolkit/controls/ButtonFaces.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <tuple>

namespace {

using tFaceKey = std::tuple<Gdiplus::Bitmap*, Gdiplus::Bitmap*, Gdiplus::Bitmap*, int>;

struct tFaces
{
    std::map<tFaceKey, Gdiplus::Bitmap*> faces; // null: the slices cannot be joined
    int users = 0;

    // Ends the life of the bitmaps Get has handed out, so a caller must not keep one across a
    // later Get or Release. Null entries go too, which lets their slices be tried again.
    void FreeAll()
    {
        for (auto& entry : faces)
            delete entry.second;
        faces.clear();
    }
};

tFaces& Faces()
{
    static tFaces faces;
    return faces;
}

int WidthOf(Gdiplus::Bitmap* image)
{
    return image != nullptr ? static_cast<int>(image->GetWidth()) : 0;
}

int HeightOf(Gdiplus::Bitmap* image)
{
    return image != nullptr ? static_cast<int>(image->GetHeight()) : 0;
}

// The middle slice is one colour across its width: laid side by side unscaled, without
// its last column, its pieces cover the span as a stretch does, but never sample past
// the slice's edge, where a stretch picks up its transparent surround (a dark seam
// beside the left cap).
int MiddleStep(Gdiplus::Bitmap* middle)
{
    // A slice 11 wide gives a step of 10. The lower bound of 1 keeps the loops that add this step
    // moving when the slice is a single column wide.
    return std::max(1, WidthOf(middle) - 1);
}

// Copies the columns [0, columns) of `slice` to column `x` of the locked face.
bool CopyColumns(Gdiplus::Bitmap* slice, int columns, const Gdiplus::BitmapData& face, int x)
{
    const int height = HeightOf(slice);
    Gdiplus::Rect area(0, 0, columns, height);
    Gdiplus::BitmapData source{};
    // Join has checked that the slice has the face's format, so the lock converts nothing and the
    // bytes arrive as stored.
    if (slice->LockBits(&area, Gdiplus::ImageLockModeRead, face.PixelFormat, &source) != Gdiplus::Ok)
        return false;
    for (int y = 0; y < height; ++y) {
        // The offset is signed because GDI+ gives a negative stride for a bottom-up bitmap.
        const auto* from =
            static_cast<const uint8_t*>(source.Scan0) + static_cast<ptrdiff_t>(y) * source.Stride;
        auto* to = static_cast<uint8_t*>(face.Scan0) + static_cast<ptrdiff_t>(y) * face.Stride +
                   static_cast<ptrdiff_t>(x) * 4;
        std::memcpy(to, from, static_cast<size_t>(columns) * 4);
    }
    slice->UnlockBits(&source);
    return true;
}

Gdiplus::Bitmap* Join(Gdiplus::Bitmap* left, Gdiplus::Bitmap* middle, Gdiplus::Bitmap* right, int width)
{
    const int height = HeightOf(left);
    const Gdiplus::PixelFormat format = left->GetPixelFormat();
    const bool sameLook = HeightOf(middle) == height && HeightOf(right) == height &&
                          middle->GetPixelFormat() == format && right->GetPixelFormat() == format;
    // CopyColumns counts four bytes to a pixel, so other formats are turned away here.
    const bool fourBytes = format == PixelFormat32bppARGB || format == PixelFormat32bppPARGB;
    // Width 100 with caps of 6 and 8 leaves a span of 86; a step of 10 then lays eight full pieces
    // and a last one of 6.
    const int span = width - WidthOf(left) - WidthOf(right);
    if (!sameLook || !fourBytes || span < 0 || height <= 0)
        return nullptr;
    auto* face = new Gdiplus::Bitmap(width, height, format);
    if (face->GetLastStatus() != Gdiplus::Ok) {
        delete face;
        return nullptr;
    }
    // Caps and span add up to the full width, so the copies below write each pixel of the locked
    // area.
    Gdiplus::Rect whole(0, 0, width, height);
    Gdiplus::BitmapData data{};
    if (face->LockBits(&whole, Gdiplus::ImageLockModeWrite, format, &data) != Gdiplus::Ok) {
        delete face;
        return nullptr;
    }
    bool copied = CopyColumns(left, WidthOf(left), data, 0);
    const int step = MiddleStep(middle);
    for (int x = 0; copied && x < span; x += step)
        copied = CopyColumns(middle, std::min(step, span - x), data, WidthOf(left) + x);
    copied = copied && CopyColumns(right, WidthOf(right), data, width - WidthOf(right));
    // The lock has to end on the failure path too, before the face is deleted.
    face->UnlockBits(&data);
    if (!copied) {
        delete face;
        return nullptr;
    }
    return face;
}

} // namespace

int CButtonFaces::DrawSlices(Gdiplus::Graphics* graphics, Gdiplus::Bitmap* left, Gdiplus::Bitmap* middle,
                             Gdiplus::Bitmap* right, int width)
{
    graphics->DrawImage(left, 0, 0, WidthOf(left), HeightOf(left));
    if (middle != nullptr) {
        const int span = width - WidthOf(left) - WidthOf(right);
        const int step = MiddleStep(middle);
        // Source and target pieces have the same size, so nothing is scaled. A span of zero or
        // less draws no middle.
        for (int x = 0; x < span; x += step) {
            const int piece = std::min(step, span - x);
            graphics->DrawImage(middle, Gdiplus::Rect(WidthOf(left) + x, 0, piece, HeightOf(middle)), 0, 0,
                                piece, HeightOf(middle), Gdiplus::UnitPixel);
        }
    }
    if (right != nullptr)
        graphics->DrawImage(right, width - WidthOf(right), 0, WidthOf(right), HeightOf(right));
    return HeightOf(middle);
}

// The cache keeps ownership of the answer: the caller draws with it and must not delete it.
Gdiplus::Bitmap* CButtonFaces::Get(Gdiplus::Bitmap* left, Gdiplus::Bitmap* middle, Gdiplus::Bitmap* right,
                                   int width)
{
    tFaces& cache = Faces();
    // Without a user nothing would free the face.
    if (cache.users <= 0 || left == nullptr || middle == nullptr || right == nullptr || width <= 0)
        return nullptr;
    const tFaceKey key{left, middle, right, width};
    auto found = cache.faces.find(key);
    // A stored null is a hit as well, so slices that failed to join are not tried at each draw.
    if (found != cache.faces.end())
        return found->second;
    // Emptying comes before the insertion, so the new face survives it. Null entries count towards
    // this limit, though Count leaves them out.
    if (static_cast<int>(cache.faces.size()) >= kMaxFaces)
        cache.FreeAll();
    Gdiplus::Bitmap* face = Join(left, middle, right, width);
    cache.faces.emplace(key, face);
    return face;
}

int CButtonFaces::Count()
{
    int count = 0;
    for (const auto& entry : Faces().faces)
        count += entry.second != nullptr ? 1 : 0;
    return count;
}

int CButtonFaces::Users()
{
    return Faces().users;
}

void CButtonFaces::AddRef()
{
    ++Faces().users;
}

void CButtonFaces::Release()
{
    tFaces& cache = Faces();
    if (--cache.users <= 0) {
        // A surplus Release leaves the count at zero, so the next AddRef starts from one again.
        cache.users = 0;
        cache.FreeAll();
    }
}
