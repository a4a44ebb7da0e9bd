// Pictures of controls kept as test artefacts for a person to look at: PNG files under
// "screenshots\toolkit" in the folder the test runs in (the build tree's bin folder).
// They are written, never compared.
#pragma once

#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

#include <string>

namespace tktest {

// Writes any picture as a PNG file.
bool SavePng(Gdiplus::Bitmap* image, const std::wstring& path);
// Writes the bitmap as <name>.png; false when the file could not be written.
bool SaveScreenshot(const char* name, HBITMAP bitmap);
// The whole back buffer of a buffer root.
bool SaveScreenshot(const char* name, const CXS3BaseWnd& root);

} // namespace tktest
