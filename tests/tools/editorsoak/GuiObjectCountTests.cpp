// The count of the process's GDI and USER objects: every object made shows in it, by
// kind, and every object freed leaves it.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "tests/support/GuiObjectCount.h"

namespace {

// Each test counts the process's objects, makes a known set, counts again and compares the
// differences, then frees the set and expects the first count back. Only differences can be
// checked, because the process owns objects before the test begins. Anything the system creates on
// first use therefore has to exist before the first count, which the fixture sees to. Where the
// count comes from the system itself (`fromSystem`), the comparisons by kind are left out.
constexpr const char* kCountClass = "VxiGuiCountTestWindow";

// Runs before each test. Registering the name a second time in one process fails, which does not
// matter: the class from the first time is still there, so the result is ignored.
void RegisterTestClass()
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = &DefWindowProcA;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.lpszClassName = kCountClass;
    ::RegisterClassA(&wc);
}

// `parent` decides the kind of window: null for a top-level one, HWND_MESSAGE for a message-only
// one, a window for a child when `style` has WS_CHILD.
HWND MakeWindow(HWND parent, DWORD style)
{
    return ::CreateWindowA(kCountClass, "", style, 0, 0, 100, 80, parent, nullptr,
                           ::GetModuleHandleA(nullptr), nullptr);
}

class CGuiObjectCountTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterTestClass();
        // The thread's first top-level window brings a window of the system's along, and
        // the first screen DC the system's own objects: both come before the first count.
        m_keep = MakeWindow(nullptr, WS_OVERLAPPEDWINDOW);
        HDC screen = ::GetDC(nullptr);
        ::ReleaseDC(nullptr, screen);
    }
    void TearDown() override { ::DestroyWindow(m_keep); }

    // Stays open for the whole test, so it is in every count and cancels out.
    HWND m_keep = nullptr;
};

TEST_F(CGuiObjectCountTest, EveryGdiObjectMadeCountsByKindAndLeavesWhenDeleted)
{
    const tGuiObjectCount before = CountGuiObjects();
    if (before.fromSystem)
        GTEST_SKIP() << "the system counts the objects itself here";
    EXPECT_GT(before.gdi, 0) << "the stock objects at least";

    HDC screen = ::GetDC(nullptr);
    std::vector<HGDIOBJ> objects = {
        ::CreateSolidBrush(RGB(1, 2, 3)),
        ::CreateSolidBrush(RGB(4, 5, 6)),
        ::CreatePen(PS_SOLID, 1, RGB(7, 8, 9)),
        ::CreateFontA(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial"),
        ::CreateCompatibleBitmap(screen, 16, 16),
        ::CreateCompatibleBitmap(screen, 8, 8),
        ::CreateRectRgn(0, 0, 10, 10),
    };
    ::ReleaseDC(nullptr, screen);
    // Kept out of the vector because a memory DC is freed with DeleteDC, not DeleteObject. The
    // screen DC has been given back by now and must not show in the next count.
    HDC memory = ::CreateCompatibleDC(nullptr);
    for (HGDIOBJ object : objects)
        ASSERT_NE(nullptr, object);
    ASSERT_NE(nullptr, memory);

    const tGuiObjectCount made = CountGuiObjects();
    // Seven objects in the vector and the memory DC.
    EXPECT_EQ(before.gdi + 8, made.gdi) << made.Describe();
    EXPECT_EQ(before.gdiByType[OBJ_BRUSH] + 2, made.gdiByType[OBJ_BRUSH]);
    EXPECT_EQ(before.gdiByType[OBJ_PEN] + 1, made.gdiByType[OBJ_PEN]);
    EXPECT_EQ(before.gdiByType[OBJ_FONT] + 1, made.gdiByType[OBJ_FONT]);
    EXPECT_EQ(before.gdiByType[OBJ_BITMAP] + 2, made.gdiByType[OBJ_BITMAP]);
    EXPECT_EQ(before.gdiByType[OBJ_REGION] + 1, made.gdiByType[OBJ_REGION]);
    EXPECT_EQ(before.gdiByType[OBJ_MEMDC] + 1, made.gdiByType[OBJ_MEMDC]);
    // The kinds come in the order of their OBJ_ constants (pen 1, brush 2, font 6), not in the
    // order of creation.
    EXPECT_EQ("pen +1, brush +2, font +1, bitmap +2, region +1, memory dc +1", made.GrowthSince(before));

    // One left behind shows; then none.
    for (size_t i = 1; i < objects.size(); ++i)
        ::DeleteObject(objects[i]);
    ::DeleteDC(memory);
    // The loop started at 1, so the first brush is still alive; kinds without a change are not
    // named.
    EXPECT_EQ("brush +1", CountGuiObjects().GrowthSince(before));
    ::DeleteObject(objects[0]);
    const tGuiObjectCount after = CountGuiObjects();
    EXPECT_EQ(before.gdi, after.gdi) << after.Describe();
    EXPECT_EQ("", after.GrowthSince(before));
}

TEST_F(CGuiObjectCountTest, WindowsOfEveryKindAndMenusCount)
{
    const tGuiObjectCount before = CountGuiObjects();
    // A window without a system menu: that would be two menus more.
    HWND top = MakeWindow(nullptr, WS_POPUP);
    HWND child = MakeWindow(top, WS_CHILD);
    HWND grandchild = MakeWindow(child, WS_CHILD);
    HWND hidden = MakeWindow(top, WS_CHILD); // never shown
    // EnumWindows does not list message-only windows, so a count built on it alone would miss this
    // one.
    HWND messageOnly = MakeWindow(HWND_MESSAGE, 0);
    HMENU bar = ::CreateMenu();
    HMENU popup = ::CreatePopupMenu();
    ASSERT_TRUE(top && child && grandchild && hidden && messageOnly && bar && popup);

    const tGuiObjectCount made = CountGuiObjects();
    EXPECT_EQ(before.windows + 5, made.windows) << made.Describe();
    if (!made.fromSystem) {
        EXPECT_EQ(before.menus + 2, made.menus) << made.Describe();
        // Five windows and two menus are seven USER objects.
        EXPECT_EQ(before.user + 7, made.user) << made.Describe();
        EXPECT_EQ("windows +5, menus +2", made.GrowthSince(before));
    }

    ::DestroyWindow(messageOnly);
    ::DestroyWindow(top); // its descendants with it
    ::DestroyMenu(bar);
    ::DestroyMenu(popup);
    const tGuiObjectCount after = CountGuiObjects();
    EXPECT_EQ(before.windows, after.windows) << after.Describe();
    EXPECT_EQ(before.user, after.user) << after.Describe();
    EXPECT_EQ("", after.GrowthSince(before));
}

} // namespace
