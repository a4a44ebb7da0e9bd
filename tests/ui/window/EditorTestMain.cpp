// GDI+ for the tests' own drawing (the screenshots' encoder), apart from the editor's; and
// the editor window's calls handed to the plug-in's editor object, as VXI.dll hands them
// over when it loads.
#include <windows.h>

#include <gdiplus.h>
#include <gtest/gtest.h>

#include "ui/window/EditorEntry.h"

namespace {

class GdiplusEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&m_token, &input, nullptr));
    }
    void TearDown() override { Gdiplus::GdiplusShutdown(m_token); }

private:
    ULONG_PTR m_token = 0;
};

[[maybe_unused]] const bool gEditorWindow = (RegisterEditorWindow(), true);

[[maybe_unused]] ::testing::Environment* const gGdiplus =
    ::testing::AddGlobalTestEnvironment(new GdiplusEnvironment);

} // namespace
