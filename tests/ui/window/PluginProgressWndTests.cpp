// The loading progress window: the bar's scale, its polling thread's life, and how it
// looks.
#include <gtest/gtest.h>

#include <thread>

#include "tests/ui/window/EditorTestSupport.h"
#include "tests/ui/window/StatusFakes.h"
#include "ui/window/PluginProgressWnd.h"

namespace {

constexpr COLORREF kBar = RGB(0x80, 0x80, 0xC4);

// The box painted at a value, as a bitmap of its size.
HBITMAP Paint(CPluginProgressWnd& window, uint32_t value)
{
    window.SetProgress(value);
    HDC screen = ::GetDC(nullptr);
    HBITMAP bitmap =
        ::CreateCompatibleBitmap(screen, CPluginProgressWnd::kWidth, CPluginProgressWnd::kHeight);
    ::ReleaseDC(nullptr, screen);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    HGDIOBJ old = dc.SelectObject(bitmap);
    window.PaintTo(dc);
    dc.SelectObject(old);
    return bitmap;
}

} // namespace

TEST(PluginProgressWndTest, BarFillsByTwoHundredthsAndNeverPastItsFrame)
{
    CPluginProgressWnd window(static_cast<ILoadProgress*>(nullptr));
    // The frame is (5, 23)-(175, 35); its inside is x 6 to 173.
    struct Case
    {
        uint32_t value;
        int lastFilled; // -1: none
    };
    for (const Case& c :
         {Case{0, -1}, Case{100, 6 + 84 - 1}, Case{200, 173}, Case{250, 173}, Case{0xFFFFFFFFu, 173}}) {
        SCOPED_TRACE(c.value);
        HBITMAP bitmap = Paint(window, c.value);
        EXPECT_LE(window.GetProgress(), 200u);
        if (c.lastFilled >= 0) {
            EXPECT_EQ(edtest::PixelOf(bitmap, c.lastFilled, 29), kBar);
        }
        EXPECT_NE(edtest::PixelOf(bitmap, c.lastFilled + 1, 29), kBar);
        // The frame and the box's edge stay drawn.
        EXPECT_EQ(edtest::PixelOf(bitmap, 174, 29), RGB(0, 0, 0x30));
        EXPECT_EQ(edtest::PixelOf(bitmap, 177, 29), RGB(0xE6, 0xE6, 0xF5));
        ::DeleteObject(bitmap);
    }
    EXPECT_EQ(CPluginProgressWnd::FilledWidth(168, 100), 84);
}

TEST(PluginProgressWndTest, StopAndDestroyDuringALoadLeaveNoThread)
{
    CFakeLoader loader;
    loader.progress = 60;
    {
        CPluginProgressWnd window(&loader);
        ASSERT_TRUE(window.Create());
        EXPECT_TRUE(window.IsPolling());
        EXPECT_TRUE(window.GetExStyle() & WS_EX_LAYERED);
        EXPECT_TRUE(window.GetExStyle() & WS_EX_TOPMOST);
        CRect rect;
        window.GetWindowRect(&rect);
        EXPECT_EQ(rect.Width(), 180);
        EXPECT_EQ(rect.Height(), 40);
        EXPECT_NE(::GetForegroundWindow(), window.m_hWnd);
        ASSERT_TRUE(edtest::PumpUntil([&] { return loader.calls >= 2; }));
        EXPECT_EQ(window.GetProgress(), 60u);
        window.StopThread();
        EXPECT_FALSE(window.IsPolling());
        window.DestroyWindow();
    }
    const LONG calls = loader.calls;
    ::Sleep(250);
    EXPECT_EQ(loader.calls, calls);

    // Destroyed while the poll waits for the loader: the window goes only after the
    // thread ended.
    CPluginProgressWnd* window = new CPluginProgressWnd(&loader);
    ASSERT_TRUE(window->Create());
    ASSERT_TRUE(edtest::PumpUntil([&] { return loader.calls > calls; }));
    loader.Block();
    // The poll thread paints the window between two queries: the wait serves this
    // thread's messages, as the window's own thread does, so that a paint that needs it
    // is not held up by the test.
    ASSERT_TRUE(
        edtest::PumpUntil([&] { return ::WaitForSingleObject(loader.entered, 0) == WAIT_OBJECT_0; }, 30000));
    std::thread later([&] {
        ::Sleep(200);
        loader.Release();
    });
    window->DestroyWindow();
    EXPECT_FALSE(window->IsPolling());
    later.join();
    delete window;
    const LONG after = loader.calls;
    ::Sleep(250);
    EXPECT_EQ(loader.calls, after);
}

TEST(PluginProgressWndTest, Screenshot)
{
    CPluginProgressWnd window(static_cast<ILoadProgress*>(nullptr));
    HBITMAP bitmap = Paint(window, 100);
    EXPECT_TRUE(edtest::SaveScreenshot("loading_progress", bitmap));
    // The text is drawn dark on the box's colour somewhere in its line.
    int dark = 0;
    for (int x = 20; x < 160; ++x) {
        for (int y = 4; y < 20; ++y)
            dark += GetRValue(edtest::PixelOf(bitmap, x, y)) < 0x80 ? 1 : 0;
    }
    EXPECT_GT(dark, 40);
    EXPECT_EQ(edtest::PixelOf(bitmap, 40, 29), kBar);
    EXPECT_NE(edtest::PixelOf(bitmap, 140, 29), kBar);
    ::DeleteObject(bitmap);
}
