#include "tests/ui/toolkit/ScreenshotSupport.h"

#include "tests/support/TextContrast.h"
#include "tests/support/WindowShot.h"
#include "tests/ui/toolkit/ToolkitTestSupport.h"

#include <gdiplus.h>

#include <string>
#include <vector>

namespace tktest {

namespace {

constexpr const char* kFolder = "screenshots\\toolkit";

// The file of a screenshot, with its folders made.
std::wstring PathOf(const char* name)
{
    ::CreateDirectoryA("screenshots", nullptr);
    ::CreateDirectoryA(kFolder, nullptr);
    wchar_t path[MAX_PATH];
    wsprintfW(path, L"%hs\\%hs.png", kFolder, name);
    return path;
}

} // namespace

bool SavePng(Gdiplus::Bitmap* image, const std::wstring& path)
{
    CLSID png;
    const bool saved = shot::FindPngEncoder(&png) && image->Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
    // Every picture kept is also a check that its text can be read.
    const std::string picture(path.begin(), path.end());
    const bool legible = shot::TextIsLegible(picture.c_str());
    shot::WatchText();
    return saved && legible;
}

bool SaveScreenshot(const char* name, HBITMAP bitmap)
{
    if (bitmap == nullptr)
        return false;
    Gdiplus::Bitmap image(bitmap, nullptr);
    return SavePng(&image, PathOf(name));
}

bool SaveScreenshot(const char* name, const CXS3BaseWnd& root)
{
    return SaveBackBuffer(root, PathOf(name));
}

} // namespace tktest
