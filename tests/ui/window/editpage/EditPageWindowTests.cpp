// The edit page inside the editor window, bound to the instrument the user selects: a
// knob dragged with the mouse edits the engine's live record of that instrument as one
// undo entry, and the selection bar's Undo and Redo buttons, clicked, put the value back
// into the record and take it out again. The wave view and the loop page show the
// selected wave and its loop; a packed wave is decoded on a click, its progress shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/instruments/LXInstrument.h"
#include "platform/mfc/Menu.h"
#include "tests/support/instrument/TestInstrument.h"
#include "tests/ui/window/editpage/EditPageWindowFixture.h"
#include "ui/instedit/editpage/EditPanel.h"
#include "ui/instedit/editpage/EditSelectWnd.h"
#include "ui/instedit/editpage/ParametersWnd.h"
#include "ui/instedit/editpage/PluginEditorEditPage.h"
#include "ui/instedit/wave/WaveControl.h"
#include "ui/instedit/editpage/WaveEditPanel.h"
#include "ui/instedit/wave/WaveWnd.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/EditTextControl.h"
#include "ui/toolkit/controls/KnobControl.h"
#include "ui/toolkit/controls/tabs/VexaTabCtrl.h"

namespace {

class CEditPageEditTest : public CEditPageWindowTest
{
protected:
    // The attack time as the engine's live record holds it, for the dimension region
    // the model shows.
    double RecordedAttack()
    {
        CEditModel& model = wnd->Selection().GetEditModel();
        IEditInstrument* bound = model.GetInstrument();
        tDimRegionRecord* records[kEditMaxDimRegions] = {};
        uint32_t count = kEditMaxDimRegions;
        const int key = model.GetRegionLowKey(model.GetCurrentRegion());
        const int current = model.GetCurrentDimRegion();
        if (bound == nullptr || !bound->GetDimensionRegions(key, &count, records) || current < 0 ||
            static_cast<uint32_t>(current) >= count) {
            ADD_FAILURE() << "no record for key " << key;
            return -1;
        }
        return model.GetDimRegionParam(kAttack, records[current]);
    }

    static constexpr int kAttack = kParamEg1Attack;
};

} // namespace

TEST_F(CEditPageEditTest, AKnobDragIsOneEditThatUndoAndRedoTakeBackAndReapply)
{
    CPluginEditorEditPage* page = wnd->Views().GetEditPage();
    ASSERT_NE(nullptr, page);
    EXPECT_TRUE(page->IsWindowVisible());
    CEditModel& model = wnd->Selection().GetEditModel();
    ASSERT_NE(nullptr, model.GetInstrument()) << "the selection binds the model to the engine's instrument";
    ASSERT_GT(model.GetRegionCount(), 0);
    CEditSelectWnd* bar = page->GetSelectBar();
    ASSERT_NE(nullptr, bar);
    EXPECT_TRUE(bar->GetUndoButton()->m_disabled);
    EXPECT_TRUE(bar->GetRedoButton()->m_disabled);
    CParametersWnd* parameters = page->GetParametersWnd();
    parameters->GetTabCtrl()->SelectTab(1);
    CEditPanel* panel = parameters->GetPanel(1);
    auto* knob = static_cast<CTaperedKnobControl*>(panel->FindControl(kRowKnob, kAttack));
    ASSERT_NE(nullptr, knob);
    wnd->OnIdle();
    const double before = RecordedAttack();

    // Drag the knob upwards with the mouse, as a user does.
    CRect rect;
    knob->GetClientRect(&rect);
    const int x = rect.Width() / 2;
    const int y = rect.Height() / 2;
    knob->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    for (int step = 1; step <= 6; ++step)
        knob->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y - 8 * step));
    knob->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y - 48));
    PumpMessages();
    const double dragged = knob->GetTaperedValue();
    ASSERT_GT(dragged, before);
    for (int tick = 0; tick < 4; ++tick)
        wnd->OnIdle();

    EXPECT_EQ(1, model.GetUndoCount());
    const double after = RecordedAttack();
    EXPECT_NEAR(dragged, after, 0.01 * dragged + 1e-3);
    PumpMessages(); // the model's history change reaches the bar through the window
    ASSERT_FALSE(bar->GetUndoButton()->m_disabled);
    EXPECT_TRUE(bar->GetRedoButton()->m_disabled);

    Click(bar->GetUndoButton());
    EXPECT_EQ(0, model.GetUndoCount());
    EXPECT_NEAR(before, RecordedAttack(), 1e-9);
    EXPECT_TRUE(bar->GetUndoButton()->m_disabled);
    ASSERT_FALSE(bar->GetRedoButton()->m_disabled);
    wnd->OnIdle();
    EXPECT_NEAR(before, knob->GetTaperedValue(), 1e-6); // the knob follows on idle

    Click(bar->GetRedoButton());
    EXPECT_EQ(1, model.GetUndoCount());
    EXPECT_NEAR(after, RecordedAttack(), 1e-9);
    EXPECT_FALSE(bar->GetUndoButton()->m_disabled);
    EXPECT_TRUE(bar->GetRedoButton()->m_disabled);
    wnd->OnIdle();
    EXPECT_NEAR(after, knob->GetTaperedValue(), 1e-6);
}

TEST_F(CEditPageEditTest, TheSelectionBarOffersThePortZeroInstrumentsThatAreNoStacks)
{
    // Besides the selected instrument on channel 0: one on port 2 only, and a stack of
    // two members on channel 3 of port 0.
    CVexaUserInterface* client = host.Plugin()->GetEngineClient();
    ASSERT_TRUE(WriteBytesToFile(dir.File("port2.vxa"), GoldenTwin(0x52)));
    ASSERT_TRUE(client->GetPort(2)->LoadOrAssign(dir.File("port2.vxa").c_str(), 0, 0, 0, 255, -1, nullptr));
    ASSERT_TRUE(WriteBytesToFile(dir.File("first.vxa"), GoldenTwin(0x61)));
    ASSERT_TRUE(WriteBytesToFile(dir.File("second.vxa"), GoldenTwin(0x62)));
    CMPort* port = client->GetPort(0);
    ASSERT_TRUE(port->LoadOrAssign(dir.File("first.vxa").c_str(), 0, 3, 0, 255, -1, nullptr));
    ASSERT_TRUE(port->LoadToChannel(dir.File("second.vxa").c_str(), 3, 0, 0, 255, 1));
    ASSERT_TRUE(port->GetChannelInstrument(3) != nullptr && port->GetChannelInstrument(3)->IsStack());
    PumpMessages();

    // What the bar's instrument menu shows, read from the built menu.
    std::vector<std::string> items;
    std::vector<bool> checked;
    AfxMenuTracker previous = AfxSetMenuTracker([&](HMENU menu, UINT, int, int, HWND) -> UINT {
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
            char text[300] = {};
            ::GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
            items.emplace_back(text);
            checked.push_back((::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) != 0);
        }
        return 0;
    });
    CEditSelectWnd* bar = wnd->Views().GetEditPage()->GetSelectBar();
    EXPECT_FALSE(bar->ShowInstrumentMenu()); // the scripted answer chooses nothing
    AfxSetMenuTracker(std::move(previous));

    // The engine's list, numbered from 1: what the menu should hold.
    std::vector<std::string> expected;
    int stacks = 0;
    int port2Only = 0;
    int number = 0;
    CInstrumentList* list = client->GetInstrumentList();
    for (CLXInstrument* i = list->GetFirst(); i != nullptr; i = list->GetNext()) {
        ++number;
        stacks += i->IsStack() ? 1 : 0;
        port2Only += i->GetChannelMask(0) == 0 && i->GetChannelMask(2) != 0 ? 1 : 0;
        if (!i->IsStack() && i->GetChannelMask(0) != 0) {
            expected.push_back(std::to_string(number) + " - " + i->GetName());
            EXPECT_EQ(i == port->GetChannelInstrument(0),
                      checked.size() >= expected.size() && checked[expected.size() - 1])
                << "only the instrument being edited is checked";
        }
    }
    EXPECT_EQ(1, stacks);
    EXPECT_EQ(1, port2Only);
    EXPECT_EQ(3u, expected.size()) << "the selected instrument and the stack's two members";
    EXPECT_EQ(expected, items);
    // The bar names the instrument being edited.
    EXPECT_EQ(std::wstring(L"Golden Keys"), bar->GetInstrumentPopup()->GetCaption());
}

// A member of a stack chosen on the stack's channel opens in the edit page: the page edits
// the member, never the stack that plays it.
TEST_F(CEditPageEditTest, AChosenStackMemberOpensInTheEditPage)
{
    CVexaUserInterface* client = host.Plugin()->GetEngineClient();
    ASSERT_TRUE(WriteBytesToFile(dir.File("first.vxa"), GoldenTwin(0x61)));
    ASSERT_TRUE(WriteBytesToFile(dir.File("second.vxa"), GoldenTwin(0x62)));
    CMPort* port = client->GetPort(0);
    ASSERT_TRUE(port->LoadOrAssign(dir.File("first.vxa").c_str(), 0, 3, 0, 255, -1, nullptr));
    ASSERT_TRUE(port->LoadToChannel(dir.File("second.vxa").c_str(), 3, 0, 0, 255, 1));
    CLXInstrument* stack = port->GetChannelInstrument(3);
    ASSERT_TRUE(stack != nullptr && stack->IsStack());
    size_t it = 0;
    CLXInstrument* first = stack->GetFirstStackMember(&it);
    CLXInstrument* second = stack->GetNextStackMember(&it);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    PumpMessages();
    wnd->Views().ShowRack();

    // The stack itself is never edited.
    wnd->SendMessage(UWM_SELECT_INSTRUMENT, 0, 3);
    wnd->Views().ShowEditPage();
    EXPECT_EQ(CPluginEditorWnd::kViewRack, wnd->Views().GetView());
    // Its second member, chosen, is.
    wnd->SendMessage(UWM_SELECT_INSTRUMENT, reinterpret_cast<WPARAM>(second), 3);
    ASSERT_EQ(second, wnd->Selection().GetSelectedInstrument());
    ASSERT_EQ(1, wnd->Selection().GetSelectedMember());
    wnd->Views().ShowEditPage();
    EXPECT_EQ(CPluginEditorWnd::kViewEditPage, wnd->Views().GetView())
        << "the edit page did not open for the member";
    EXPECT_NE(nullptr, wnd->Selection().GetEditModel().GetInstrument());
}

namespace {

// Chooses the edit page's Loop tab as the user does: the loop page, null when it is not
// the page shown.
CWaveEditPanel* ChooseLoopTab(CEditorTestHost& host, CPluginEditorEditPage* page)
{
    CParametersWnd* parameters = page->GetParametersWnd();
    parameters->GetTabCtrl()->SelectTab(3);
    host.Idle();
    PumpMessages();
    CWaveEditPanel* loop = parameters->GetLoopPage();
    return loop != nullptr && loop == parameters->GetTabCtrl()->GetCurrentPage() ? loop : nullptr;
}

} // namespace

// The edit page as the user sees it with the Loop tab chosen: the wave view shows the
// selected instrument's wave with its loop markers where its loop lies (frames 100 to
// 900 of 1000), and the loop page that loop in its fields, with its two groups drawn.
TEST_F(CEditPageWindowTest, TheWaveViewAndTheLoopPageShowTheSelectedWavesLoop)
{
    auto* page = static_cast<CPluginEditorEditPage*>(wnd->GetChild(CPluginEditorWnd::kEditPageId));
    ASSERT_NE(nullptr, page);
    CWaveEditPanel* loop = ChooseLoopTab(host, page);
    ASSERT_NE(nullptr, loop) << "the Loop tab does not show the loop page";
    EXPECT_TRUE(loop->AreLoopControlsEnabled());
    EXPECT_EQ(100, loop->GetField(CWaveEditPanel::kLoopStartFieldId)->GetInt());
    EXPECT_EQ(900, loop->GetField(CWaveEditPanel::kLoopEndFieldId)->GetInt());
    auto* view = static_cast<CWaveWnd*>(page->GetView(CPluginEditorEditPage::kWaveViewId));
    ASSERT_NE(nullptr, view);
    CWaveControl* wave = view->GetWaveControl();
    EXPECT_EQ(1000, wave->GetFrames());

    ::RedrawWindow(host.Frame(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HBITMAP shot = CaptureWindow(wnd->m_hWnd);
    ASSERT_NE(nullptr, shot);
    EXPECT_TRUE(SaveEditorScreenshot("edit-page-wave-and-loop", shot));
    // Where a point of a child lies in the editor window.
    auto at = [&](CWnd* child, int x, int y) {
        POINT p{x, y};
        ::MapWindowPoints(child->m_hWnd, wnd->m_hWnd, &p, 1);
        return p;
    };
    // The loop markers: dotted green at the loop start, dotted red at the loop end, over
    // the waveform's height below its name.
    struct Marker
    {
        int frame;
        bool green;
    };
    for (const Marker& m : {Marker{100, true}, Marker{900, false}}) {
        int lit = 0;
        for (int y = 20; y < 78; ++y) {
            const POINT p = at(wave, wave->XOfFrame(m.frame), y);
            const COLORREF c = PixelAt(shot, p.x, p.y);
            const int mine = m.green ? GetGValue(c) : GetRValue(c);
            const int other = m.green ? GetRValue(c) : GetGValue(c);
            lit += mine > 0x80 && other < 0x60 && GetBValue(c) < 0x60 ? 1 : 0;
        }
        EXPECT_GT(lit, 10) << "the loop marker at frame " << m.frame;
    }
    // Each group's caption bar stands out from the page just above it.
    for (UINT id : {CWaveEditPanel::kStartGroupId, CWaveEditPanel::kLoopGroupId}) {
        CWnd* group = loop->GetDlgItem(static_cast<int>(id));
        ASSERT_NE(nullptr, group);
        CRect rect;
        group->GetClientRect(&rect);
        const POINT caption = at(group, rect.Width() / 2, 3);
        const COLORREF bar = PixelAt(shot, caption.x, caption.y);
        const COLORREF above = PixelAt(shot, caption.x, caption.y - 5);
        EXPECT_GT(std::abs(GetRValue(bar) - GetRValue(above)) + std::abs(GetGValue(bar) - GetGValue(above)) +
                      std::abs(GetBValue(bar) - GetBValue(above)),
                  24)
            << "group " << id;
    }
    // The loop start field, enabled: light inside, with its number drawn dark.
    CWnd* field = loop->GetField(CWaveEditPanel::kLoopStartFieldId);
    CRect fieldRect;
    field->GetClientRect(&fieldRect);
    int light = 0;
    int dark = 0;
    for (int y = 2; y < fieldRect.Height() - 2; ++y) {
        for (int x = 2; x < fieldRect.Width() - 2; ++x) {
            const POINT p = at(field, x, y);
            const COLORREF c = PixelAt(shot, p.x, p.y);
            const int sum = GetRValue(c) + GetGValue(c) + GetBValue(c);
            light += sum > 600 ? 1 : 0;
            dark += sum < 200 ? 1 : 0;
        }
    }
    EXPECT_GT(light, 50) << "the field's ground";
    EXPECT_GT(dark, 5) << "the field's number";
    ::DeleteObject(shot);
    // Drawing the page again takes the wave's picture from the cache.
    const int renders = wave->GetRenderCount();
    EXPECT_GE(renders, 1);
    page->RedrawAll();
    ::RedrawWindow(host.Frame(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    PumpMessages();
    EXPECT_EQ(renders, wave->GetRenderCount());
}

namespace {

// Loads an instrument whose one wave is `frames` frames of a steady tone at half scale
// stored packed (coded by our own sample codec) onto channel 1, selects it and shows the
// edit page on it.
void LoadPackedInstrument(CEditorTestHost& host, CPluginEditorWnd* wnd, CTempDir& dir, uint32_t frames)
{
    const std::vector<uint8_t> bytes =
        CTestInstrument().Name("Packed").Sine(441.0, frames, 0.5).Packed().Build();
    ASSERT_FALSE(bytes.empty()) << "the packed instrument cannot be written";
    ASSERT_TRUE(WriteBytesToFile(dir.File("packed.vxi"), bytes));
    CMPort* port = host.Plugin()->GetEngineClient()->GetPort(0);
    ASSERT_TRUE(port->LoadOrAssign(dir.File("packed.vxi").c_str(), 0, 1, 0, 255, -1, nullptr));
    wnd->SendMessage(UWM_SELECT_INSTRUMENT, 0, 1);
    wnd->Views().ShowEditPage();
    host.Idle();
    PumpMessages();
}

} // namespace

// An instrument whose wave is stored packed (coded by our own sample codec), loaded and
// selected: the edit page's wave view offers it with its message and no picture; a click
// on the view decodes it, the message counting "Working... n%" up to 100 as the decode
// goes, and then the decoded wave is drawn across the view where the message was.
TEST_F(CEditPageWindowTest, APackedWaveClickedInTheWaveViewIsDecodedWithProgressAndDrawn)
{
    // A steady tone at half scale, long enough for the decode to report several times.
    constexpr uint32_t kFrames = 100000;
    ASSERT_NO_FATAL_FAILURE(LoadPackedInstrument(host, wnd, dir, kFrames));
    CPluginEditorEditPage* page = wnd->Views().GetEditPage();
    ASSERT_NE(nullptr, page);
    auto* view = static_cast<CWaveWnd*>(page->GetView(CPluginEditorEditPage::kWaveViewId));
    ASSERT_NE(nullptr, view);
    CWaveControl* wave = view->GetWaveControl();
    ASSERT_STREQ(L"Accelerated wave - click to display", wave->GetMessageText())
        << "the edit page does not show the packed wave";
    EXPECT_EQ(static_cast<int>(kFrames), wave->GetFrames());

    // The light ink in the pictures, column by column over the wave's area (below its
    // name, left of the graph strip): how many columns carry any, and the highest and
    // lowest row it reaches.
    CRect area;
    wave->GetClientRect(&area);
    const int right = area.Width() - CWaveControl::kGraphStripWidth - 4;
    struct tInk
    {
        int columns = 0;    // columns with ink
        int rightmost = -1; // the last column with ink
        int top = INT_MAX;
        int bottom = -1;
    };
    int columns = 0;
    auto inkOf = [&](const char* name) {
        tInk ink;
        ::RedrawWindow(host.Frame(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        PumpMessages();
        HBITMAP shot = CaptureWindow(wnd->m_hWnd);
        EXPECT_NE(nullptr, shot);
        if (shot == nullptr)
            return ink;
        EXPECT_TRUE(SaveEditorScreenshot(name, shot));
        columns = 0;
        for (int x = 4; x < right; x += 10, ++columns) {
            bool any = false;
            for (int y = 14; y < area.Height() - 3; ++y) {
                POINT p{x, y};
                ::MapWindowPoints(wave->m_hWnd, wnd->m_hWnd, &p, 1);
                const COLORREF c = PixelAt(shot, p.x, p.y);
                if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 450)
                    continue;
                any = true;
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
            ink.columns += any ? 1 : 0;
            ink.rightmost = any ? x : ink.rightmost;
        }
        ::DeleteObject(shot);
        return ink;
    };
    // Before the click: the message on the left, no wave drawn across the view.
    const tInk before = inkOf("edit-page-packed-wave");
    EXPECT_LT(before.rightmost, right * 2 / 3) << "something is drawn across the view before the decode";

    // A click on the view, where the user sees the message.
    const LPARAM at = MAKELPARAM(area.Width() / 2, area.Height() / 2);
    wave->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    wave->SendMessage(WM_LBUTTONUP, 0, at);
    PumpMessages();
    const std::vector<int>& shown = view->GetDecodeProgressShown();
    ASSERT_GE(shown.size(), 2u) << "the decode showed no progress";
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_GT(shown.front(), 0);
    EXPECT_LT(shown.front(), 100);
    EXPECT_EQ(100, shown.back());
    EXPECT_STREQ(L"", wave->GetMessageText());
    EXPECT_EQ(static_cast<int>(kFrames), wave->GetFrames());
    // The tone drawn across the whole view, from a quarter of its height to three
    // quarters: half scale either way of the middle.
    const tInk after = inkOf("edit-page-packed-wave-decoded");
    EXPECT_GE(after.columns, columns - 1) << "the decoded wave is not drawn across the view";
    EXPECT_NEAR(area.Height() / 4.0, after.top, 6.0);
    EXPECT_NEAR(area.Height() * 3 / 4.0, after.bottom, 6.0);
}

// The Loop tab of a packed wave without a loop shows the whole wave as its loop, frame 0
// to the last frame the wave decodes to, before the wave is decoded for the view as
// after: its coded stream's length is no frame count (100,000 frames once showed 51,144,
// which also kept the loop knobs short of the wave's end).
TEST_F(CEditPageWindowTest, APackedWavesLoopPageShowsTheFramesItDecodesToBeforeAndAfterTheDecode)
{
    constexpr uint32_t kFrames = 100000;
    ASSERT_NO_FATAL_FAILURE(LoadPackedInstrument(host, wnd, dir, kFrames));
    auto* page = static_cast<CPluginEditorEditPage*>(wnd->GetChild(CPluginEditorWnd::kEditPageId));
    ASSERT_NE(nullptr, page);
    CWaveEditPanel* loop = ChooseLoopTab(host, page);
    ASSERT_NE(nullptr, loop) << "the Loop tab does not show the loop page";
    auto* view = static_cast<CWaveWnd*>(page->GetView(CPluginEditorEditPage::kWaveViewId));
    ASSERT_NE(nullptr, view);
    CWaveControl* wave = view->GetWaveControl();
    ASSERT_STREQ(L"Accelerated wave - click to display", wave->GetMessageText());

    const auto expectWholeWave = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_FALSE(loop->AreLoopControlsEnabled()) << "the wave has no loop";
        EXPECT_EQ(0, loop->GetField(CWaveEditPanel::kLoopStartFieldId)->GetInt());
        EXPECT_EQ(static_cast<int>(kFrames), loop->GetField(CWaveEditPanel::kLoopEndFieldId)->GetInt());
        EXPECT_EQ(static_cast<double>(kFrames),
                  loop->GetKnob(CWaveEditPanel::kLoopEndKnobId)->GetTaperedValue());
        ::RedrawWindow(host.Frame(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        HBITMAP shot = CaptureWindow(wnd->m_hWnd);
        ASSERT_NE(nullptr, shot);
        EXPECT_TRUE(SaveEditorScreenshot(step, shot));
        ::DeleteObject(shot);
    };
    expectWholeWave("edit-page-packed-wave-loop");
    // The user clicks the wave view, which decodes the wave.
    Click(wave);
    ASSERT_STREQ(L"", wave->GetMessageText()) << "the wave was not decoded";
    expectWholeWave("edit-page-packed-wave-loop-decoded");
}
