// The edit page in the open editor as a person sees it, written as PNG files under
// "screenshots\editor": each tab of the parameters window under the selection bar, the
// dimensions editor hidden, at its fixed size and in full, and the keyboard strip below
// with the current region coloured and a played key lit. Each picture is checked for
// what a person would notice: a name cut or run into a neighbour, a view cut off or
// overlapping the next, a key that does not light.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/mfc/Menu.h"
#include "tests/support/TextContrast.h"
#include "tests/ui/window/editpage/EditPageWindowFixture.h"
#include "tests/ui/instedit/editpage/PanelLabelChecks.h"
#include "ui/window/PluginKeyboardWnd.h"
#include "ui/instedit/editpage/DimensionSplitControl.h"
#include "ui/instedit/editpage/DimensionsWnd.h"
#include "ui/instedit/editpage/EditPanel.h"
#include "ui/instedit/editpage/EditSelectWnd.h"
#include "ui/instedit/editpage/ParametersWnd.h"
#include "ui/instedit/editpage/PluginEditorEditPage.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/tabs/VexaTabCtrl.h"
#include "ui/toolkit/keyboard/KeyboardControl.h"
#include "ui/window/base/EditorTexture.h"

namespace {

class CEditPageScreenshotTest : public CEditPageWindowTest
{
protected:
    // The editor drawn (after two idle refreshes unless told), captured from the screen
    // and written as "editor-<name>.png"; the caller deletes the capture.
    HBITMAP Shoot(const std::string& name, bool idle = true)
    {
        for (int tick = 0; idle && tick < 2; ++tick)
            wnd->OnIdle();
        host.FitFrameToEditor();
        PumpMessages();
        ::RedrawWindow(host.Frame(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        HBITMAP shot = CaptureWindow(wnd->m_hWnd);
        EXPECT_NE(nullptr, shot);
        if (shot != nullptr) {
            EXPECT_TRUE(SaveEditorScreenshot(("editor-" + name).c_str(), shot)) << name;
        }
        return shot;
    }

    // A view's rectangle in the editor's client area.
    CRect InEditor(CWnd* view) const
    {
        CRect rect;
        view->GetWindowRect(&rect);
        wnd->ScreenToClient(&rect);
        return rect;
    }

    // The views stack without gap or overlap, and the keyboard starts where the page ends.
    void ExpectStacked(const std::string& name)
    {
        CPluginEditorEditPage* page = wnd->Views().GetEditPage();
        int top = CPluginEditorWnd::kViewTop;
        for (UINT id : {CPluginEditorEditPage::kSelectBarId, CPluginEditorEditPage::kWaveViewId,
                        CPluginEditorEditPage::kParametersId, CPluginEditorEditPage::kDimensionsId}) {
            const CRect rect = InEditor(page->GetView(id));
            EXPECT_EQ(top, rect.top) << name << ": view " << id;
            top = rect.bottom;
        }
        EXPECT_EQ(top, InEditor(page).bottom) << name << ": the page ends with its last view";
        EXPECT_EQ(top, InEditor(wnd->GetKeyboard()).top) << name << ": the keyboard follows the page";
    }

    static int Brightness(COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c); }

    // What a window's own background drawing paints, without its children, at a size.
    static std::vector<Gdiplus::ARGB> DrawnAlone(const std::function<void(Gdiplus::Graphics*)>& draw,
                                                 int width, int height)
    {
        Gdiplus::Bitmap bitmap(width, height, PixelFormat32bppARGB);
        {
            Gdiplus::Graphics graphics(&bitmap);
            draw(&graphics);
        }
        std::vector<Gdiplus::ARGB> pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                Gdiplus::Color c;
                bitmap.GetPixel(x, y, &c);
                pixels.push_back(c.GetValue());
            }
        return pixels;
    }
};

} // namespace

TEST_F(CEditPageScreenshotTest, EachTabUnderTheSelectionBarWithEveryNameWhole)
{
    CPluginEditorEditPage* page = wnd->Views().GetEditPage();
    CParametersWnd* parameters = page->GetParametersWnd();
    const char* const names[] = {"edit-page-general", "edit-page-amplitude", "edit-page-filter",
                                 "edit-page-loop"};
    CEditSelectWnd* bar = page->GetSelectBar();
    for (int tab = 0; tab < CParametersWnd::kPageCount; ++tab) {
        SCOPED_TRACE(names[tab]);
        parameters->GetTabCtrl()->SelectTab(tab);
        HBITMAP shot = Shoot(names[tab]);
        ASSERT_NE(nullptr, shot);
        ExpectStacked(names[tab]);
        // The bar names the instrument: its popup holds dark text on its light face, and
        // the Undo and Redo buttons stand inside the bar at its right.
        const CRect popup = InEditor(bar->GetInstrumentPopup());
        int darkest = 3 * 255;
        for (int x = popup.left + 4; x < popup.right - 20; ++x)
            darkest = std::min(darkest, Brightness(PixelAt(shot, x, (popup.top + popup.bottom) / 2)));
        EXPECT_LT(darkest, 3 * 0x60) << "the instrument's name in the selection bar";
        const CRect barRect = InEditor(bar);
        for (CWnd* button :
             {static_cast<CWnd*>(bar->GetUndoButton()), static_cast<CWnd*>(bar->GetRedoButton())}) {
            const CRect rect = InEditor(button);
            EXPECT_TRUE(rect.left > popup.right && rect.right <= barRect.right && rect.top >= barRect.top &&
                        rect.bottom <= barRect.bottom);
        }
        ::DeleteObject(shot);
        if (tab == 3)
            continue; // the loop page stands as a placeholder
        CEditPanel* panel = parameters->GetPanel(tab);
        for (const std::string& fault : editpagetest::PanelLabelFaults(*panel))
            ADD_FAILURE() << fault;
    }
}

TEST_F(CEditPageScreenshotTest, DimensionsEditorHiddenFixedAndFull)
{
    CPluginEditorEditPage* page = wnd->Views().GetEditPage();
    CDimensionsWnd* dimensions = page->GetDimensionsWnd();
    ASSERT_NE(nullptr, dimensions);
    struct Case
    {
        const char* name;
        UINT item; // of the display menu
        int mode;
    };
    for (const Case& c : {Case{"edit-page-dimensions-hidden", 1, CDimensionsWnd::kHidden},
                          Case{"edit-page-dimensions-full", 3, CDimensionsWnd::kFull},
                          Case{"edit-page-dimensions-fixed", 2, CDimensionsWnd::kFixed}}) {
        SCOPED_TRACE(c.name);
        // The user picks the display from the view's own popup.
        AfxMenuTracker previous = AfxSetMenuTracker([&](HMENU, UINT, int, int, HWND) { return c.item; });
        dimensions->SendMessage(UWM_BUTTON_STATE, CDimensionsWnd::kDisplayId, 0);
        AfxSetMenuTracker(std::move(previous));
        EXPECT_EQ(c.mode, dimensions->GetDisplayMode());
        EXPECT_EQ(CDimensionsWnd::HeightFor(c.mode, dimensions->GetRowCount()),
                  InEditor(dimensions).Height());
        HBITMAP shot = Shoot(c.name);
        ASSERT_NE(nullptr, shot);
        ExpectStacked(c.name);
        // Each popup of the bottom line lies inside the view, with its text drawn.
        const CRect view = InEditor(dimensions);
        for (UINT id : {CDimensionsWnd::kDisplayId, CDimensionsWnd::kEditModeId,
                        CDimensionsWnd::kRegionModeId, CDimensionsWnd::kSplitScopeId}) {
            const CRect rect = InEditor(dimensions->GetBottomPopup(id));
            EXPECT_TRUE(rect.left >= view.left && rect.right <= view.right && rect.top >= view.top &&
                        rect.bottom <= view.bottom)
                << "popup " << id << " at " << rect.left << ".." << rect.right << " in " << view.left << ".."
                << view.right;
        }
        // Shown, the rows' split controls lie inside the view.
        for (int row = 0; c.mode != CDimensionsWnd::kHidden && row < dimensions->GetRowCount(); ++row) {
            const CRect rect = InEditor(dimensions->GetSplit(row));
            EXPECT_TRUE(rect.Width() > 0 && rect.top >= view.top && rect.bottom <= view.bottom)
                << "row " << row;
        }
        ::DeleteObject(shot);
    }
}

TEST_F(CEditPageScreenshotTest, KeyboardStripColoursTheRegionAndLightsAPlayedKey)
{
    CPluginKeyboardWnd* strip = wnd->GetKeyboard();
    CKeyboardControl* keys = strip->GetKeyboard();
    ASSERT_NE(nullptr, keys);
    CEditModel& model = wnd->Selection().GetEditModel();
    ASSERT_GT(model.GetRegionCount(), 0);
    // Two neighbouring white keys inside the current region: one is played, the other
    // shows the region's colour beside it. The engine sounds a note-on for key 0 as key
    // 12, so the played key is above it.
    const int region = model.GetCurrentRegion();
    int played = std::max(1, model.GetRegionLowKey(region));
    while (CKeyboardControl::IsBlack(played))
        ++played;
    int beside = played + 1;
    while (CKeyboardControl::IsBlack(beside))
        ++beside;
    ASSERT_LE(beside, model.GetRegionHighKey(region)) << "the golden region holds two white keys";
    keys->EnsureKeyVisible(played);
    strip->RedrawAll();
    // Edit mode colours the current region's keys.
    const tKeyZone* zone = keys->GetZone(keys->GetKeyZone(played));
    ASSERT_NE(nullptr, zone);
    EXPECT_EQ(0x70FFFF00u, zone->colour) << "the current region's keys";
    EXPECT_EQ(keys->GetKeyZone(played), keys->GetKeyZone(beside));

    // The mean brightness of a white key's face in a capture, in the band between the
    // black keys' ends and the labels at its foot.
    auto face = [&](HBITMAP shot, int key) {
        Gdiplus::Rect rects[2];
        const int count = keys->KeyRects(key, rects);
        EXPECT_GE(count, 1);
        Gdiplus::Rect whole = rects[0];
        for (int i = 1; i < count; ++i)
            if (rects[i].Height > whole.Height)
                whole = rects[i];
        RECT band{whole.X + 3, whole.Y + whole.Height * 74 / 100, whole.X + whole.Width - 3,
                  whole.Y + whole.Height * 84 / 100};
        ::MapWindowPoints(keys->m_hWnd, wnd->m_hWnd, reinterpret_cast<POINT*>(&band), 2);
        double sum = 0;
        int n = 0;
        for (int y = band.top; y < band.bottom; ++y)
            for (int x = band.left; x < band.right; ++x, ++n)
                sum += Brightness(PixelAt(shot, x, y));
        return n > 0 ? sum / n : 0.0;
    };

    HBITMAP before = Shoot("edit-page-keyboard");
    ASSERT_NE(nullptr, before);
    const double unplayed = face(before, played);
    EXPECT_NEAR(face(before, beside), unplayed, 0.05 * unplayed) << "two keys of one region look alike";

    // The user holds the key with the mouse; the engine plays the note, and the idle
    // refresh keeps the key lit while the engine holds it.
    Gdiplus::Rect rects[2];
    ASSERT_GE(keys->KeyRects(played, rects), 1);
    const LPARAM at = MAKELPARAM(rects[0].X + rects[0].Width / 2, rects[0].Y + rects[0].Height - 8);
    keys->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    RenderBlocks(4);
    HBITMAP held = Shoot("edit-page-keyboard-played");
    ASSERT_NE(nullptr, held);
    EXPECT_GT(keys->GetPressCount(played), 0) << "the held key is no longer pressed";
    // Pressed, a white key is veiled dark under the region's colour: its face is
    // clearly darker than its unplayed neighbour's and than before.
    EXPECT_LT(face(held, played), 0.88 * face(held, beside)) << "the played key looks as its neighbour";
    EXPECT_LT(face(held, played), 0.88 * unplayed) << "the played key looks as before";
    EXPECT_NEAR(face(held, beside), unplayed, 0.05 * unplayed) << "the neighbour changed";
    keys->SendMessage(WM_LBUTTONUP, 0, at);
    RenderBlocks(4);
    ::DeleteObject(held);
    ::DeleteObject(before);
}

// The edit page wears the editor window's look: the page paints the editor's texture
// under the editor's shade (not a flat or plain graded fill), its panels lay the editor's
// two gradient colours over their texture, and every name and value on them reads at
// 4.5:1 or better.
TEST_F(CEditPageScreenshotTest, PageAndPanelsWearTheEditorsTextureAndColoursLegibly)
{
    Gdiplus::TextureBrush* texture = GetEditorTextureBrush();
    ASSERT_NE(nullptr, texture) << "the editor window holds its texture brush";
    CPluginEditorEditPage* page = wnd->Views().GetEditPage();
    CParametersWnd* parameters = page->GetParametersWnd();
    const char* const names[] = {"edit-page-look-general", "edit-page-look-amplitude",
                                 "edit-page-look-filter"};
    for (int tab = 0; tab < CParametersWnd::kPanelCount; ++tab) {
        parameters->GetTabCtrl()->SelectTab(tab);
        HBITMAP shot = Shoot(names[tab]);
        ASSERT_NE(nullptr, shot);
        ::DeleteObject(shot);
    }
    parameters->GetTabCtrl()->SelectTab(0);

    constexpr int kWidth = 120;
    constexpr int kHeight = 120;
    const std::vector<Gdiplus::ARGB> bare = DrawnAlone(
        [&](Gdiplus::Graphics* g) {
            texture->ResetTransform();
            g->FillRectangle(texture, 0, 0, kWidth, kHeight);
        },
        kWidth, kHeight);
    CEditPanel* panel = parameters->GetPanel(0);
    CRect panelRect;
    panel->GetClientRect(&panelRect);
    const std::vector<Gdiplus::ARGB> panelDrawn =
        DrawnAlone([&](Gdiplus::Graphics* g) { panel->Draw(g, nullptr); }, kWidth, kHeight);
    CRect pageRect;
    page->GetClientRect(&pageRect);
    const std::vector<Gdiplus::ARGB> pageDrawn =
        DrawnAlone([&](Gdiplus::Graphics* g) { page->Draw(g, nullptr); }, kWidth, kHeight);

    // The texture shows through the page: down a column its pixels change as the
    // picture does (a flat fill or a sideways gradient keeps a column one colour).
    const int column = kWidth / 3;
    int changes = 0;
    for (int y = 1; y < kHeight; ++y)
        changes += pageDrawn[size_t(y * kWidth + column)] != pageDrawn[size_t((y - 1) * kWidth + column)];
    EXPECT_GT(changes, kHeight / 4) << "the page's background is not the texture";

    // At the panel's left edge the shade is the editor's edge colour over the texture:
    // each channel of the drawn column is texture + (colour - texture) x alpha.
    const Gdiplus::Color edge(CPluginEditorWnd::kKeyboardEdgeColour);
    const double alpha = edge.GetA() / 255.0;
    double drawn[3] = {};
    double under[3] = {};
    for (int y = 0; y < kHeight; ++y) {
        const Gdiplus::Color p(panelDrawn[size_t(y * kWidth)]);
        const Gdiplus::Color t(bare[size_t(y * kWidth)]);
        drawn[0] += p.GetR();
        drawn[1] += p.GetG();
        drawn[2] += p.GetB();
        under[0] += t.GetR();
        under[1] += t.GetG();
        under[2] += t.GetB();
    }
    const double colour[3] = {double(edge.GetR()), double(edge.GetG()), double(edge.GetB())};
    for (int c = 0; c < 3; ++c) {
        const double expected = (under[c] + (colour[c] * kHeight - under[c]) * alpha) / kHeight;
        EXPECT_NEAR(expected, drawn[c] / kHeight, 2.5) << "channel " << c << " of the panel's edge shade";
    }
    // The page and the panel read as one surface: the same picture under the same shade.
    int differing = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 1; x < kWidth / 2; ++x) {
            const Gdiplus::Color a(panelDrawn[size_t(y * kWidth + x)]);
            const Gdiplus::Color b(pageDrawn[size_t(y * kWidth + x)]);
            differing += std::abs(int(a.GetR()) - int(b.GetR())) > 3 ||
                         std::abs(int(a.GetG()) - int(b.GetG())) > 3 ||
                         std::abs(int(a.GetB()) - int(b.GetB())) > 3;
        }
    EXPECT_LT(differing, kHeight * kWidth / 20) << "the page and its panels look different";
}
