/*
 * Puts recorders in place of three GDI+ imports of the loaded modules and judges the recorded text
 * later. CreateFromHdc and DeleteGraphics keep a table from graphics to device context, by which
 * DrawString finds the bitmap behind a graphics. DrawString compares the pixels before and after
 * the real call and stores what the text covered, its ink and its contrast. TextContrastFaults
 * takes these records, drops those whose pixels have changed since, and reports the weak ones.
 * WatchText must find the real functions before it patches an import, because the recorders call
 * through them.
 */
#include "tests/support/TextContrast.h"

#include <gdiplus.h>
#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace shot {

namespace {

using CreateFromHdcFn = Gdiplus::GpStatus(WINGDIPAPI*)(HDC, Gdiplus::GpGraphics**);
using DeleteGraphicsFn = Gdiplus::GpStatus(WINGDIPAPI*)(Gdiplus::GpGraphics*);
using DrawStringFn = Gdiplus::GpStatus(WINGDIPAPI*)(Gdiplus::GpGraphics*, const WCHAR*, INT,
                                                    const Gdiplus::GpFont*, const Gdiplus::RectF*,
                                                    const Gdiplus::GpStringFormat*, const Gdiplus::GpBrush*);

// The real GDI+ functions, which the recorders call. g_drawString is also the sign that all three
// were found: while it is null, WatchText looks them up again.
CreateFromHdcFn g_createFromHdc = nullptr;
DeleteGraphicsFn g_deleteGraphics = nullptr;
DrawStringFn g_drawString = nullptr;

// Ties a graphics to the device context it was made on. Text drawn through a graphics that is not
// in the table is drawn as usual but not recorded.
struct tTarget
{
    Gdiplus::GpGraphics* graphics;
    HDC dc;
};

// One recorded text. `after` and `inked` have one entry for each pixel of the box, in the row
// order of Pixels, so one index means the same pixel in both.
struct tDrawn
{
    HBITMAP bitmap;
    // Kept beside the handle because Windows can give a deleted bitmap's handle to a new one; the
    // address of the pixels helps to tell them apart.
    const void* bits;
    RECT box;                    // in the bitmap, inside it
    std::vector<COLORREF> after; // the box's pixels just after the text was drawn
    std::vector<uint8_t> inked;  // the pixels the text changed
    COLORREF ink;                // the brush's colour over what was behind
    COLORREF behind;             // the median of the pixels the text covered, before it
    double ratio;
    std::wstring text;
};

// Guards g_targets and g_drawn. It cannot be locked twice by one thread, so the recorders hold it
// around their work on the lists and not while the real GDI+ function runs.
std::mutex g_lock;
std::vector<tTarget> g_targets; // graphics made on a device context
std::vector<tDrawn> g_drawn;
// Texts kept between two screenshots; a test that draws more without one keeps the newest.
constexpr size_t kMostDrawn = 2000;

double Luminance(COLORREF c);
COLORREF Over(Gdiplus::ARGB ink, COLORREF under);

// The pixels of a box inside a 32-bit DIB section, row by row from its top.
std::vector<COLORREF> Pixels(const DIBSECTION& section, const RECT& box)
{
    std::vector<COLORREF> pixels;
    const int height = std::abs(section.dsBm.bmHeight);
    const bool bottomUp = section.dsBm.bmHeight > 0;
    pixels.reserve(size_t(box.right - box.left) * size_t(box.bottom - box.top));
    for (int y = box.top; y < box.bottom; ++y) {
        // With a positive height the rows are taken as stored from the bottom up: of 100 rows, y 0
        // reads row 99 and y 99 reads row 0.
        const int row = bottomUp ? height - 1 - y : y;
        const BYTE* line =
            static_cast<const BYTE*>(section.dsBm.bmBits) + size_t(row) * size_t(section.dsBm.bmWidthBytes);
        for (int x = box.left; x < box.right; ++x) {
            const BYTE* p = line + size_t(x) * 4;
            // The bytes lie in the order blue, green, red. The fourth is left out, so a change in
            // it alone does not count as ink.
            pixels.push_back(RGB(p[2], p[1], p[0]));
        }
    }
    return pixels;
}

// The caller holds g_lock. Null when the graphics is not in the table.
HDC DcOf(Gdiplus::GpGraphics* graphics)
{
    for (const tTarget& t : g_targets)
        if (t.graphics == graphics)
            return t.dc;
    return nullptr;
}

Gdiplus::GpStatus WINGDIPAPI CreateFromHdc(HDC dc, Gdiplus::GpGraphics** graphics)
{
    const Gdiplus::GpStatus status = g_createFromHdc(dc, graphics);
    if (status == Gdiplus::Ok && graphics != nullptr && *graphics != nullptr) {
        const std::lock_guard<std::mutex> hold(g_lock);
        g_targets.push_back({*graphics, dc});
    }
    return status;
}

Gdiplus::GpStatus WINGDIPAPI DeleteGraphics(Gdiplus::GpGraphics* graphics)
{
    {
        // The entry goes before the graphics does: once it is deleted, another thread could get a
        // new graphics at the same address, and its fresh entry would be erased here.
        const std::lock_guard<std::mutex> hold(g_lock);
        g_targets.erase(std::remove_if(g_targets.begin(), g_targets.end(),
                                       [&](const tTarget& t) { return t.graphics == graphics; }),
                        g_targets.end());
    }
    return g_deleteGraphics(graphics);
}

// Where the text lands in the pixels of the bitmap selected into dc.
bool BoxInBitmap(Gdiplus::GpGraphics* graphics, HDC dc, const WCHAR* text, INT length,
                 const Gdiplus::GpFont* font, const Gdiplus::RectF* layout,
                 const Gdiplus::GpStringFormat* format, RECT* box)
{
    using namespace Gdiplus::DllExports;
    // Measured in world units, then cut by the layout box and the clip. Text of which nothing is
    // left has no box.
    Gdiplus::RectF bounds;
    if (GdipMeasureString(graphics, text, length, font, layout, format, &bounds, nullptr, nullptr) !=
        Gdiplus::Ok)
        return false;
    // Text is cut by its layout box when the box has a size.
    if (layout->Width > 0 && layout->Height > 0)
        Gdiplus::RectF::Intersect(bounds, bounds, *layout);
    Gdiplus::RectF visible;
    if (GdipGetVisibleClipBounds(graphics, &visible) == Gdiplus::Ok)
        Gdiplus::RectF::Intersect(bounds, bounds, visible);
    if (bounds.Width <= 0 || bounds.Height <= 0)
        return false;
    // Two opposite corners are enough for a box. The transform can swap them, as a mirrored one
    // does, hence the min and max below.
    Gdiplus::GpPointF corners[2] = {{bounds.X, bounds.Y},
                                    {bounds.X + bounds.Width, bounds.Y + bounds.Height}};
    if (GdipTransformPoints(graphics, Gdiplus::CoordinateSpaceDevice, Gdiplus::CoordinateSpaceWorld, corners,
                            2) != Gdiplus::Ok)
        return false;
    // The transformed points do not include the viewport origin of the device context, so it is
    // added to reach the bitmap's own pixels.
    POINT origin = {0, 0};
    ::GetViewportOrgEx(dc, &origin);
    // Rounded outwards so that no partly covered pixel is lost: 10.2 to 20.1 becomes 10 to 21.
    box->left = LONG(std::floor(std::min(corners[0].X, corners[1].X))) + origin.x;
    box->top = LONG(std::floor(std::min(corners[0].Y, corners[1].Y))) + origin.y;
    box->right = LONG(std::ceil(std::max(corners[0].X, corners[1].X))) + origin.x;
    box->bottom = LONG(std::ceil(std::max(corners[0].Y, corners[1].Y))) + origin.y;
    // A box less than 3 pixels wide or high is refused, and its text goes unrecorded.
    return box->right - box->left >= 3 && box->bottom - box->top >= 3;
}

// Each path through here makes the real call exactly once and returns its status; a text that
// cannot be recorded is simply drawn.
Gdiplus::GpStatus WINGDIPAPI DrawString(Gdiplus::GpGraphics* graphics, const WCHAR* text, INT length,
                                        const Gdiplus::GpFont* font, const Gdiplus::RectF* layout,
                                        const Gdiplus::GpStringFormat* format, const Gdiplus::GpBrush* brush)
{
    const auto draw = [&] { return g_drawString(graphics, text, length, font, layout, format, brush); };
    Gdiplus::BrushType type = Gdiplus::BrushTypeSolidColor;
    Gdiplus::ARGB ink = 0;
    // Only a solid brush has one ink colour to compare. The type is asked for before the cast to a
    // solid fill, which would be wrong for another brush.
    if (text == nullptr || layout == nullptr ||
        Gdiplus::DllExports::GdipGetBrushType(const_cast<Gdiplus::GpBrush*>(brush), &type) != Gdiplus::Ok ||
        type != Gdiplus::BrushTypeSolidColor ||
        Gdiplus::DllExports::GdipGetSolidFillColor(
            static_cast<Gdiplus::GpSolidFill*>(const_cast<Gdiplus::GpBrush*>(brush)), &ink) != Gdiplus::Ok)
        return draw();
    // A negative length means that the text ends at its null character.
    std::wstring shown(text, length < 0 ? wcslen(text) : size_t(length));
    // Blank text, and shadows and rims (faint inks under the text proper), have no
    // contrast of their own to keep.
    if (shown.find_first_not_of(L" \t\r\n") == std::wstring::npos || (ink >> 24) < 0x80)
        return draw();
    HDC dc = nullptr;
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        dc = DcOf(graphics);
    }
    HBITMAP bitmap = dc != nullptr ? static_cast<HBITMAP>(::GetCurrentObject(dc, OBJ_BITMAP)) : nullptr;
    DIBSECTION section{};
    RECT box;
    // GetObject fills a whole DIBSECTION only for a DIB section. Other bitmaps give a smaller size
    // and have no pixel memory to read here.
    if (bitmap == nullptr || ::GetObject(bitmap, sizeof(section), &section) != sizeof(section) ||
        section.dsBm.bmBits == nullptr || section.dsBm.bmBitsPixel != 32 ||
        !BoxInBitmap(graphics, dc, text, length, font, layout, format, &box))
        return draw();
    // Pixels does not check its box, so the part outside the bitmap is cut off first.
    const RECT all = {0, 0, section.dsBm.bmWidth, std::abs(section.dsBm.bmHeight)};
    if (!::IntersectRect(&box, &box, &all))
        return draw();
    // What the text covers is known exactly: the box before and after it is drawn.
    ::GdiFlush();
    // GDI may hold drawing calls back in a batch. The flushes before this read and after the draw
    // make the memory show what has been drawn.
    const std::vector<COLORREF> before = Pixels(section, box);
    const Gdiplus::GpStatus status = draw();
    ::GdiFlush();
    tDrawn drawn{bitmap, section.dsBm.bmBits, box, Pixels(section, box), {}, 0, 0, 0.0, std::move(shown)};
    std::vector<COLORREF> covered;
    drawn.inked.resize(before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        drawn.inked[i] = drawn.after[i] != before[i] ? 1 : 0;
        if (drawn.inked[i] != 0)
            covered.push_back(before[i]);
    }
    if (status != Gdiplus::Ok || covered.empty())
        return status; // nothing of it shows (clipped away)
    // The middle by luminance, found without a full sort: index 2 of 5 pixels, and also of 4. A
    // few stray pixels, such as a thin line behind the text, do not shift it much.
    const auto middle = covered.begin() + long(covered.size() / 2);
    std::nth_element(covered.begin(), middle, covered.end(),
                     [](COLORREF x, COLORREF y) { return Luminance(x) < Luminance(y); });
    drawn.behind = *middle;
    // The ink is blended with the background first, as a half-transparent ink shows less contrast
    // than its plain colour.
    drawn.ink = Over(ink, drawn.behind);
    drawn.ratio = ContrastRatio(drawn.ink, drawn.behind);
    const std::lock_guard<std::mutex> hold(g_lock);
    // The same text drawn again over the same place replaces the older record.
    g_drawn.erase(
        std::remove_if(g_drawn.begin(), g_drawn.end(),
                       [&](const tDrawn& d) {
                           // Overlap alone is not enough: the box or the text must be the same
                           // too. Another text that overlaps keeps its record, and
                           // TextContrastFaults judges by the pixels whether it still shows.
                           RECT meet;
                           return d.bitmap == bitmap && ::IntersectRect(&meet, &d.box, &drawn.box) != FALSE &&
                                  (::EqualRect(&d.box, &drawn.box) != FALSE || d.text == drawn.text);
                       }),
        g_drawn.end());
    // At 2000 records the oldest 1000 go at once, so the list stays bounded without moving its
    // contents at each new text.
    if (g_drawn.size() >= kMostDrawn)
        g_drawn.erase(g_drawn.begin(), g_drawn.begin() + long(kMostDrawn / 2));
    g_drawn.push_back(std::move(drawn));
    return status;
}

// Compares the start of the module's path with the Windows folder, ignoring case.
bool IsSystemModule(HMODULE module)
{
    char path[MAX_PATH] = {};
    char windows[MAX_PATH] = {};
    ::GetModuleFileNameA(module, path, MAX_PATH);
    ::GetWindowsDirectoryA(windows, MAX_PATH);
    return _strnicmp(path, windows, strlen(windows)) == 0;
}

// Points the module's imports of the three calls at the recorders.
void Patch(HMODULE module)
{
    // A module handle is the address where the module is loaded, and the offsets in its headers
    // count from there.
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return;
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), "gdiplus.dll") != 0 ||
            entry->OriginalFirstThunk == 0)
            continue;
        // Two parallel lists: `names` still tells which function is meant, while the loader has
        // filled `slots` with the addresses the module calls. An entry without the first list was
        // skipped above, since its functions could not be told apart.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const char* name = reinterpret_cast<const char*>(
                reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name);
            void* hook = nullptr;
            if (strcmp(name, "GdipCreateFromHDC") == 0)
                hook = reinterpret_cast<void*>(&CreateFromHdc);
            else if (strcmp(name, "GdipDeleteGraphics") == 0)
                hook = reinterpret_cast<void*>(&DeleteGraphics);
            else if (strcmp(name, "GdipDrawString") == 0)
                hook = reinterpret_cast<void*>(&DrawString);
            // A slot that an earlier WatchText has already changed is left alone.
            if (hook == nullptr || reinterpret_cast<void*>(slots->u1.Function) == hook)
                continue;
            // The import slots can lie in read-only memory, so the page is made writable for this
            // one store and then gets its old protection back.
            DWORD old = 0;
            if (::VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &old)) {
                slots->u1.Function = reinterpret_cast<ULONG_PTR>(hook);
                ::VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), old, &old);
            }
        }
    }
}

// Turns an sRGB channel into linear light, 0 to 1. Dark values take the straight part: 10 (0.0392)
// still does, 11 (0.0431) takes the curve.
double Channel(BYTE value)
{
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white gives 1.
double Luminance(COLORREF c)
{
    return 0.2126 * Channel(GetRValue(c)) + 0.7152 * Channel(GetGValue(c)) + 0.0722 * Channel(GetBValue(c));
}

// Black ink with alpha 128 over white gives (0 * 128 + 255 * 127) / 255 = 127 in each channel.
// ARGB has red above blue and COLORREF has it below, so the channels are taken one by one.
COLORREF Over(Gdiplus::ARGB ink, COLORREF under)
{
    const int alpha = int(ink >> 24);
    const auto mix = [&](int top, int bottom) { return BYTE((top * alpha + bottom * (255 - alpha)) / 255); };
    return RGB(mix(int((ink >> 16) & 0xFF), GetRValue(under)), mix(int((ink >> 8) & 0xFF), GetGValue(under)),
               mix(int(ink & 0xFF), GetBValue(under)));
}

// One character out for each one in; whatever is not printable ASCII becomes a question mark.
std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += c >= 32 && c < 127 ? char(c) : '?';
    return out;
}

} // namespace

void WatchText()
{
    const std::lock_guard<std::mutex> hold(g_lock);
    // This does not load GDI+. While it is absent nothing is patched, and a later call can still
    // start the watch.
    HMODULE gdiplus = ::GetModuleHandleA("gdiplus.dll");
    if (gdiplus == nullptr)
        return;
    if (g_drawString == nullptr) {
        g_createFromHdc = reinterpret_cast<CreateFromHdcFn>(
            reinterpret_cast<void*>(::GetProcAddress(gdiplus, "GdipCreateFromHDC")));
        g_deleteGraphics = reinterpret_cast<DeleteGraphicsFn>(
            reinterpret_cast<void*>(::GetProcAddress(gdiplus, "GdipDeleteGraphics")));
        g_drawString = reinterpret_cast<DrawStringFn>(
            reinterpret_cast<void*>(::GetProcAddress(gdiplus, "GdipDrawString")));
        if (g_createFromHdc == nullptr || g_deleteGraphics == nullptr || g_drawString == nullptr) {
            // With one of the three missing nothing is patched, and the next call tries again.
            g_drawString = nullptr;
            return;
        }
    }
    HMODULE modules[1024];
    DWORD bytes = 0;
    if (!::EnumProcessModules(::GetCurrentProcess(), modules, sizeof(modules), &bytes))
        return;
    // `bytes` is the size needed for all modules, which can be more than the array holds, hence
    // the second limit.
    for (DWORD i = 0; i < bytes / sizeof(HMODULE) && i < 1024; ++i)
        if (!IsSystemModule(modules[i]))
            Patch(modules[i]);
}

// The order of the colours does not matter. Black and white give 1.05 / 0.05 = 21, equal colours
// give 1.
double ContrastRatio(COLORREF a, COLORREF b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::vector<std::string> TextContrastFaults()
{
    std::vector<tDrawn> drawn;
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        // Takes all records and leaves the list empty, so the pixels can be read below without
        // holding up the recorders.
        drawn.swap(g_drawn);
    }
    std::vector<std::string> faults;
    for (const tDrawn& d : drawn) {
        DIBSECTION section{};
        // The handle must still name the same pixel memory, and the box must still fit, before
        // Pixels may read it.
        if (::GetObject(d.bitmap, sizeof(section), &section) != sizeof(section) ||
            section.dsBm.bmBits != d.bits || section.dsBm.bmBitsPixel != 32 ||
            d.box.right > section.dsBm.bmWidth || d.box.bottom > std::abs(section.dsBm.bmHeight))
            continue; // the window and its buffer are gone
        // Text drawn over since (moved, covered, its window hidden) is not in the picture.
        const std::vector<COLORREF> now = Pixels(section, d.box);
        size_t inked = 0;
        size_t still = 0;
        for (size_t i = 0; i < now.size() && i < d.after.size(); ++i) {
            inked += d.inked[i];
            still += d.inked[i] != 0 && now[i] == d.after[i] ? 1 : 0;
        }
        // At least nine tenths of the text's pixels must be unchanged for it to count as visible:
        // of 100, 90 are enough and 89 are not.
        if (still * 10 < inked * 9 || d.ratio >= kLeastTextContrast)
            continue;
        // COLORREF keeps red in the lowest byte; this puts it first, as in #RRGGBB.
        const auto hex = [](COLORREF c) {
            return static_cast<unsigned long>((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
        };
        char line[300];
        std::snprintf(line, sizeof line,
                      "\"%s\" at (%ld, %ld) %ldx%ld of a %ldx%ld buffer: %.2f:1 (ink #%06lX on #%06lX)",
                      Narrow(d.text).c_str(), d.box.left, d.box.top, d.box.right - d.box.left,
                      d.box.bottom - d.box.top, section.dsBm.bmWidth, std::abs(section.dsBm.bmHeight),
                      d.ratio, hex(d.ink), hex(d.behind));
        faults.emplace_back(line);
    }
    return faults;
}

bool TextIsLegible(const char* picture)
{
    // This empties the records, so a second call with no text drawn in between returns true.
    const std::vector<std::string> faults = TextContrastFaults();
    for (const std::string& fault : faults)
        std::printf("%s: text below %.1f:1 against what is behind it: %s\n", picture, kLeastTextContrast,
                    fault.c_str());
    std::fflush(stdout);
    return faults.empty();
}

} // namespace shot
