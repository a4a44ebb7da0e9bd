#include "ScreenshotSupport.h"

#include <gdiplus.h>

#include <vector>

namespace tktest {

namespace {

constexpr const char* kFolder = "screenshots\\toolkit";

bool FindPngEncoder(CLSID* out)
{
    UINT count = 0;
    UINT bytes = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0)
        return false;
    std::vector<BYTE> storage(bytes);
    auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(storage.data());
    if (Gdiplus::GetImageEncoders(count, bytes, encoders) != Gdiplus::Ok)
        return false;
    for (UINT i = 0; i < count; ++i) {
        if (lstrcmpiW(encoders[i].MimeType, L"image/png") == 0) {
            *out = encoders[i].Clsid;
            return true;
        }
    }
    return false;
}

bool Save(const char* name, Gdiplus::Bitmap* image)
{
    CLSID png;
    if (!FindPngEncoder(&png))
        return false;
    ::CreateDirectoryA("screenshots", nullptr);
    ::CreateDirectoryA(kFolder, nullptr);
    wchar_t path[MAX_PATH];
    wsprintfW(path, L"%hs\\%hs.png", kFolder, name);
    return image->Save(path, &png, nullptr) == Gdiplus::Ok;
}

} // namespace

bool SaveScreenshot(const char* name, HBITMAP bitmap)
{
    if (bitmap == nullptr)
        return false;
    Gdiplus::Bitmap image(bitmap, nullptr);
    return Save(name, &image);
}

bool SaveScreenshot(const char* name, const CXS3BaseWnd& root)
{
    const COffscreenDib* dib = root.GetBackBuffer();
    if (dib == nullptr || dib->GetHeight() < 2)
        return false;
    // Rows may run bottom-up: the stride is the distance from row 0 to row 1.
    const auto* first = reinterpret_cast<const BYTE*>(dib->GetRow(0));
    const auto* second = reinterpret_cast<const BYTE*>(dib->GetRow(1));
    Gdiplus::Bitmap image(dib->GetWidth(), dib->GetHeight(), static_cast<INT>(second - first),
                          PixelFormat32bppRGB, const_cast<BYTE*>(first));
    return Save(name, &image);
}

} // namespace tktest
