// The "Add FX insert" button of the effects window as a user meets it in the opened
// editor: each click adds a bus and moves the button under the next free column, or to
// the right edge; the button must show at every place it moves to, looking as it did
// before, not only where it was first drawn.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/ui/window/EditorTestHost.h"
#include "tests/ui/window/effects/FxTestSupport.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/window/EditorViews.h"
#include "ui/window/PluginEditorWnd.h"
#include "ui/window/effects/FxWnd.h"

namespace {

// The button's rectangle in the effects window's client coordinates.
RECT ButtonRect(CFxWnd* fx)
{
    CRect r;
    fx->GetAddButton()->GetWindowRect(&r);
    fx->ScreenToClient(&r);
    return r;
}

// How many pixels of the button's area differ between two captures of the effects
// window, the area taken at `a` in the first and at `b` in the second.
int DifferingPixels(HBITMAP first, const RECT& a, HBITMAP second, const RECT& b)
{
    int differing = 0;
    for (int y = 0; y < a.bottom - a.top; ++y) {
        for (int x = 0; x < a.right - a.left; ++x) {
            if (PixelAt(first, a.left + x, a.top + y) != PixelAt(second, b.left + x, b.top + y))
                ++differing;
        }
    }
    return differing;
}

class CAddInsertInEditor : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
        host = std::make_unique<CEditorTestHost>();
        ASSERT_TRUE(host->Open());
        host->FitFrameToEditor();
        wnd = host->Window();
        ASSERT_NE(nullptr, wnd);
    }
    void TearDown() override
    {
        host.reset();
        CMessageBoxRecorder::Reset();
        CKorvelRegistryTest::TearDown();
    }
    // The effects window as it shows on the screen now.
    HBITMAP Capture(CFxWnd* fx) const
    {
        edtest::Pump();
        return CaptureWindow(fx->m_hWnd);
    }

    std::unique_ptr<CEditorTestHost> host;
    CPluginEditorWnd* wnd = nullptr;
};

TEST_F(CAddInsertInEditor, TheButtonShowsWhereverItMoves)
{
    wnd->Views().ShowFxWindow();
    host->Idle();
    CFxWnd* fx = wnd->Views().GetFxWnd();
    ASSERT_NE(nullptr, fx);
    ASSERT_EQ(1, fx->GetStripCount());
    RECT before = ButtonRect(fx);
    HBITMAP shot = Capture(fx);
    ASSERT_NE(nullptr, shot);
    // Two clicks keep the caption "Add FX insert" under the next free column; the third
    // moves "Add FX insert >" to the right edge.
    for (int click = 1; click <= 3; ++click) {
        const std::wstring caption = fx->GetAddButton()->GetCaption();
        fxtest::Click(fx->GetAddButton());
        ASSERT_EQ(click + 1, fx->GetStripCount()) << click;
        const RECT after = ButtonRect(fx);
        ASSERT_NE(before.left, after.left) << click << ": the button did not move";
        HBITMAP next = Capture(fx);
        ASSERT_NE(nullptr, next);
        const std::string name = "effects-add-insert-" + std::to_string(click);
        EXPECT_TRUE(SaveEditorScreenshot(name.c_str(), next)) << name;
        // The same caption looks the same at its new place; a changed one differs from the
        // window's background there in its letters at least.
        if (fx->GetAddButton()->GetCaption() == caption) {
            EXPECT_EQ(0, DifferingPixels(shot, before, next, after))
                << click << ": the button does not show at its new place";
        } else {
            HBITMAP blank = nullptr;
            // What lies under the button: the area with the button hidden for a moment.
            fx->GetAddButton()->ShowWindow(SW_HIDE);
            fx->Redraw(true);
            blank = Capture(fx);
            fx->GetAddButton()->ShowWindow(SW_SHOW);
            fx->GetAddButton()->Redraw(true);
            ASSERT_NE(nullptr, blank);
            EXPECT_GT(DifferingPixels(blank, after, next, after), (after.right - after.left) * 2)
                << click << ": the button does not show at its new place";
            ::DeleteObject(blank);
        }
        ::DeleteObject(shot);
        shot = next;
        before = after;
    }
    ::DeleteObject(shot);
}

} // namespace
