/*
 * Keeps each look of the rack as one tall bitmap, its rows stacked from top to bottom, and paints
 * a row by copying a rectangle out of it. PaintEditorBackdrop first makes sure the target can take
 * a pixel-for-pixel copy, then gets the bitmap from FindOrMake, has the caller's callback draw the
 * row if it is not there yet, and blits it. The bitmaps sit in one list for the whole process,
 * with at most one per look, until FreeEditorBackdrops empties it.
 */
#include "ui/window/base/EditorBackdrops.h"

#include <gdiplus.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "ui/toolkit/OffscreenDib.h"

namespace {

struct tBackdrop
{
    int look = 0;
    int width = 0;
    int height = 0;
    int rows = 0;
    COffscreenDib bitmap;
    std::vector<bool> drawn; // per row
};

std::vector<std::unique_ptr<tBackdrop>>& Backdrops()
{
    static std::vector<std::unique_ptr<tBackdrop>> backdrops;
    return backdrops;
}

// The list holds pointers, so the returned address survives growth of the list, but not a request
// for the same look at another size or FreeEditorBackdrops. When the bitmap cannot be made nothing
// is stored, and the next paint tries again.
tBackdrop* FindOrMake(int look, int width, int height, int rows)
{
    auto& all = Backdrops();
    for (auto& b : all) {
        if (b->look == look && b->width == width && b->height == height && b->rows == rows)
            return b.get();
    }
    // A look drawn at another size replaces its old bitmap (the rack was resized).
    all.erase(std::remove_if(all.begin(), all.end(), [&](const auto& b) { return b->look == look; }),
              all.end());
    auto made = std::make_unique<tBackdrop>();
    if (!made->bitmap.Create(width, height * rows, 32, BI_RGB))
        return nullptr;
    made->look = look;
    made->width = width;
    made->height = height;
    made->rows = rows;
    // A new bitmap has no valid rows yet; each is drawn when it is first painted.
    made->drawn.assign(static_cast<size_t>(rows), false);
    all.push_back(std::move(made));
    return all.back().get();
}

} // namespace

bool PaintEditorBackdrop(Gdiplus::Graphics* graphics, const RECT* clip, int look, int width, int height,
                         int rows, int row, const tBackdropDraw& draw)
{
    if (width <= 0 || height <= 0 || row < 0 || row >= rows)
        return false;
    // Only a plain shift of the origin maps the bitmap's pixels one to one.
    Gdiplus::Matrix transform;
    // BitBlt counts in device pixels, so page units other than unscaled pixels are refused.
    const Gdiplus::Unit unit = graphics->GetPageUnit();
    if (graphics->GetTransform(&transform) != Gdiplus::Ok ||
        (unit != Gdiplus::UnitPixel && unit != Gdiplus::UnitDisplay) || graphics->GetPageScale() != 1.0f)
        return false;
    Gdiplus::REAL m[6] = {};
    transform.GetElements(m);
    const auto dx = static_cast<int>(m[4]);
    const auto dy = static_cast<int>(m[5]);
    // The casts cut off fractions, so comparing back finds them: a shift of 10.5 gives dx 10,
    // which differs, and the caller draws the row itself.
    if (m[0] != 1.0f || m[1] != 0.0f || m[2] != 0.0f || m[3] != 1.0f ||
        static_cast<Gdiplus::REAL>(dx) != m[4] || static_cast<Gdiplus::REAL>(dy) != m[5])
        return false;
    RECT part{0, 0, width, height};
    if (clip != nullptr && !::IntersectRect(&part, &part, clip))
        return true; // nothing of the row to paint
    tBackdrop* backdrop = FindOrMake(look, width, height, rows);
    if (backdrop == nullptr)
        return false;
    HDC source = ::CreateCompatibleDC(nullptr);
    if (source == nullptr)
        return false;
    const HGDIOBJ previous = ::SelectObject(source, backdrop->bitmap.GetBitmap());
    const auto index = static_cast<size_t>(row);
    // The row is drawn whole, whatever the clip, because later paints may copy other parts of it.
    if (!backdrop->drawn[index]) {
        Gdiplus::Graphics cache(source);
        // Row 2 of a look 100 pixels high starts at y 200 in the bitmap.
        cache.TranslateTransform(0.0f, static_cast<Gdiplus::REAL>(row * height));
        draw(&cache, row);
        backdrop->drawn[index] = true;
    }
    // GDI does not apply the GDI+ transform, hence dx and dy in the copy. The graphics cannot be
    // used again until ReleaseHDC.
    HDC target = graphics->GetHDC();
    bool copied = false;
    if (target != nullptr) {
        copied =
            ::BitBlt(target, dx + part.left, dy + part.top, part.right - part.left, part.bottom - part.top,
                     source, part.left, row * height + part.top, SRCCOPY) != FALSE;
        graphics->ReleaseHDC(target);
    }
    ::SelectObject(source, previous);
    ::DeleteDC(source);
    return copied;
}

void FreeEditorBackdrops()
{
    Backdrops().clear();
}

int CountEditorBackdrops()
{
    return static_cast<int>(Backdrops().size());
}
