// The effects window and its bus strips over a fake mixer: buses added, scrolled and
// removed as a user does it, effects inserted from the "Add effect" menu into the slot
// the mixer expects, panels rebuilt from the mixer, the output menu, the confirmation
// questions and their "Don't ask" bits, the bar's thumb and arrows reaching the last bus,
// and screenshots with four and five buses, of the convolution list and of the
// confirmation dialog.
#include "tests/ui/window/effects/FxTestSupport.h"

#include <commctrl.h>

#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/WindowShot.h"
#include "ui/window/effects/FxSlotVPulseWnd.h"
#include "ui/window/effects/FxSlotWnd.h"
#include "ui/toolkit/controls/KnobControl.h"
#include "ui/toolkit/controls/VexaScrollBar.h"

namespace {

using fxtest::Click;

// A stand-in for the rack that counts the "outputs changed" messages it receives.
int gOutputsChanged = 0;
LRESULT CALLBACK CountOutputsChanged(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == UWM_OUTPUTS_CHANGED)
        ++gOutputsChanged;
    return ::DefWindowProcA(hwnd, message, wParam, lParam);
}
HWND MakeCountingRack()
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = CountOutputsChanged;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.lpszClassName = "FxTestRack";
    ::RegisterClassA(&wc);
    gOutputsChanged = 0;
    return ::CreateWindowA("FxTestRack", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

class FxWindow : public fxtest::CFxWindowTest
{
protected:
    CRect ButtonRect() const
    {
        CRect r;
        wnd->GetAddButton()->GetWindowRect(&r);
        wnd->ScreenToClient(&r);
        return r;
    }
    void AddBus() { Click(wnd->GetAddButton()); }
};

TEST_F(FxWindow, BusesGrowToSixteenWithTheButtonAndScrollBarFollowing)
{
    MakeWindow();
    ASSERT_EQ(1, wnd->GetStripCount());
    EXPECT_EQ(212, wnd->GetStripWidth());
    EXPECT_EQ(381, wnd->GetStripHeight());
    // Under the next free column while there is one.
    EXPECT_EQ(212 + (212 - 86) / 2, ButtonRect().left);
    EXPECT_EQ(381 + 2, ButtonRect().top);
    EXPECT_EQ(L"Add FX insert", wnd->GetAddButton()->GetCaption());

    for (int count = 2; count <= 16; ++count) {
        AddBus();
        ASSERT_EQ(count, wnd->GetStripCount());
        EXPECT_EQ(1000 + count - 1, Strip(count - 1)->GetDlgCtrlID());
        EXPECT_EQ(count >= 4 ? L"Add FX insert >" : L"Add FX insert", wnd->GetAddButton()->GetCaption())
            << count;
        if (count >= 4) {
            EXPECT_EQ(850 - 92, ButtonRect().left) << count;
        }
        // The scroll bar only from the fifth bus on; the newest bus is in view.
        EXPECT_EQ(count >= 5, wnd->IsScrollBarShown()) << count;
        EXPECT_EQ(count >= 5 ? count - 4 : 0, wnd->GetFirstVisible()) << count;
        SCROLLINFO info{};
        wnd->GetScrollBar()->GetScrollInfo(&info);
        if (count >= 5) {
            EXPECT_EQ(count - 4, info.nMax) << count;
        }
    }
    // The seventeenth click adds nothing.
    AddBus();
    EXPECT_EQ(16, wnd->GetStripCount());

    // Scrolling: codes move the first visible bus, clamped to 0 .. count - 4.
    struct tScroll
    {
        UINT code;
        UINT position;
        int first;
    };
    const tScroll scrolls[] = {{SB_LEFT, 0, 0},           {SB_LINELEFT, 0, 0},   {SB_LINERIGHT, 0, 1},
                               {SB_PAGERIGHT, 0, 5},      {SB_THUMBTRACK, 9, 9}, {SB_RIGHT, 0, 12},
                               {SB_PAGERIGHT, 0, 12},     {SB_PAGELEFT, 0, 8},   {SB_ENDSCROLL, 0, 8},
                               {SB_THUMBPOSITION, 40, 12}};
    for (const tScroll& s : scrolls) {
        wnd->SendMessage(WM_HSCROLL, MAKEWPARAM(s.code, s.position), 0);
        EXPECT_EQ(s.first, wnd->GetFirstVisible()) << s.code;
        CRect r;
        Strip(s.first)->GetWindowRect(&r);
        wnd->ScreenToClient(&r);
        EXPECT_EQ(0, r.left) << s.code << ": the first visible bus sits in the first column";
    }
}

TEST_F(FxWindow, OnlyTheLastEmptyBusCanBeRemoved)
{
    MakeWindow();
    WriteSettingDword(SettingId::VxiFlags, kVxiFlagNoAskRemoveBus);
    AddBus();
    AddBus();
    ASSERT_EQ(3, wnd->GetStripCount());
    EXPECT_FALSE(Strip(0)->IsRemoveShown());
    EXPECT_FALSE(Strip(1)->IsRemoveShown());
    EXPECT_TRUE(Strip(2)->IsRemoveShown());

    // A request for a bus that is not the last changes nothing.
    wnd->SendMessage(UWM_REMOVE_FX_BUS, reinterpret_cast<WPARAM>(Strip(1)), 1);
    wnd->SendMessage(UWM_REMOVE_FX_BUS, reinterpret_cast<WPARAM>(Strip(1)), 2);
    EXPECT_EQ(3, wnd->GetStripCount());

    // An effect on the last bus hides its remove button; removing the effect shows it.
    fxtest::CScopedDialogHook hook([](CDialog&) { ADD_FAILURE() << "no question with the bit set"; });
    WriteSettingDword(SettingId::VxiFlags, kVxiFlagNoAskRemoveBus | kVxiFlagNoAskRemoveEffect);
    AddEffect(2, "Reverb");
    ASSERT_EQ(1, Strip(2)->GetPanelCount());
    EXPECT_FALSE(Strip(2)->IsRemoveShown());
    Click(Strip(2)->GetPanel(0)->GetRemoveButton());
    EXPECT_EQ(0, Strip(2)->GetPanelCount());
    EXPECT_TRUE(Strip(2)->IsRemoveShown());

    // The remove button of the last bus, asked nothing with its bit set.
    Click(Strip(2)->GetRemoveButton());
    ASSERT_EQ(2, wnd->GetStripCount());
    EXPECT_TRUE(Strip(1)->IsRemoveShown());
    Click(Strip(1)->GetRemoveButton());
    Click(Strip(0)->GetRemoveButton());
    EXPECT_EQ(0, wnd->GetStripCount());
    // An empty window: the button under the first column.
    EXPECT_EQ((212 - 86) / 2, ButtonRect().left);
    EXPECT_EQ(L"Add FX insert", wnd->GetAddButton()->GetCaption());
}

TEST_F(FxWindow, TheScrollBarsThumbAndArrowReachTheLastBuses)
{
    MakeWindow();
    for (int i = 0; i < 5; ++i)
        AddBus();
    ASSERT_EQ(6, wnd->GetStripCount());
    wnd->SendMessage(WM_HSCROLL, SB_LEFT, 0);
    ASSERT_EQ(0, wnd->GetFirstVisible());
    CVexaScrollBar* bar = wnd->GetScrollBar();
    // The column of a strip in the window.
    const auto column = [this](int i) {
        CRect r;
        Strip(i)->GetWindowRect(&r);
        wnd->ScreenToClient(&r);
        return r.left / wnd->GetStripWidth();
    };
    // The thumb dragged past the right end: the last bus comes into the fourth column and
    // the thumb ends where the right arrow begins.
    edtest::DragScrollThumbPastEnd(bar);
    EXPECT_EQ(2, wnd->GetFirstVisible());
    EXPECT_EQ(3, column(5));
    EXPECT_TRUE(edtest::ScrollThumbAtEnd(bar)) << "the thumb stops short of the end";
    // From the left, the right arrow steps one bus at a time and stops at the last.
    wnd->SendMessage(WM_HSCROLL, SB_LEFT, 0);
    for (int step = 1; step <= 3; ++step) {
        edtest::ClickScrollPart(bar, CVexaScrollBar::kSecondArrow);
        EXPECT_EQ(std::min(step, 2), wnd->GetFirstVisible()) << step;
    }
    EXPECT_EQ(3, column(5));
}

TEST_F(FxWindow, RemovingAScrolledBusBringsTheLastFourIntoView)
{
    MakeWindow();
    WriteSettingDword(SettingId::VxiFlags, kVxiFlagNoAskRemoveBus);
    for (int i = 0; i < 5; ++i)
        AddBus();
    ASSERT_EQ(6, wnd->GetStripCount());
    ASSERT_EQ(2, wnd->GetFirstVisible());
    Click(Strip(5)->GetRemoveButton());
    EXPECT_EQ(5, wnd->GetStripCount());
    EXPECT_EQ(1, wnd->GetFirstVisible());
    EXPECT_TRUE(wnd->IsScrollBarShown());
    Click(Strip(4)->GetRemoveButton());
    EXPECT_EQ(0, wnd->GetFirstVisible());
    EXPECT_FALSE(wnd->IsScrollBarShown());
}

TEST_F(FxWindow, RefreshMakesABusForEveryInsertStripInUse)
{
    engine.strips[5].active = true; // bus 2's second strip
    MakeWindow();
    EXPECT_EQ(3, wnd->GetStripCount());
    // Other codes do nothing; 1 and 12 refresh.
    engine.strips[9].active = true;
    wnd->Refresh(2);
    EXPECT_EQ(3, wnd->GetStripCount());
    wnd->Refresh(12);
    EXPECT_EQ(5, wnd->GetStripCount());
    // Without a mixer the buses stay as they are.
    engine.mixer = false;
    engine.strips[31].active = true;
    wnd->Refresh(0);
    EXPECT_EQ(5, wnd->GetStripCount());
}

TEST_F(FxWindow, TheEffectsMenuOffersTheBuiltInsAndInsertsWhereTheMixerExpects)
{
    // An instrument brings a reverb onto bus 0; the bus has no effect of its own yet.
    tFakeFxEffect* brought = engine.MakeEffect(kQfxReverbTypeId, "Instrument reverb");
    engine.strips[0].instrumentEffects = {brought, brought};
    MakeWindow();
    ASSERT_EQ(1, Strip(0)->GetPanelCount()) << "an effect listed twice gets one panel";
    EXPECT_EQ(-1, Strip(0)->GetPanel(0)->GetInsertIndex());

    AddEffect(0, "Chorus");
    const std::vector<std::string> offered = {"Reverb", "Chorus", "Delay", "EQ"};
    EXPECT_EQ(offered, lastMenu) << "only the built-in effects, in the manager's order";
    ASSERT_EQ(1u, engine.inserts.size());
    // The mixer's own count of effects, not the panels (one of which is the instrument's).
    EXPECT_EQ(0, engine.inserts[0].slot);
    EXPECT_EQ(0, engine.inserts[0].strip);
    EXPECT_EQ(kQfxChorusTypeId, engine.inserts[0].type);
    ASSERT_EQ(2, Strip(0)->GetPanelCount());
    EXPECT_EQ(0, Strip(0)->GetPanel(1)->GetInsertIndex());
    EXPECT_EQ(kFxSlotChorus, Strip(0)->GetPanel(1)->GetKind());
    EXPECT_GE(engine.renderWaits, 1) << "the panel reads its block after the render took the effect";
    // Only the last panel offers removal; the instrument's never does.
    EXPECT_FALSE(Strip(0)->GetPanel(0)->IsLast());
    EXPECT_TRUE(Strip(0)->GetPanel(1)->IsLast());

    AddEffect(0, "Delay");
    AddEffect(0, "EQ");
    ASSERT_EQ(4, Strip(0)->GetPanelCount());
    EXPECT_EQ(2, engine.inserts.back().slot);
    // Four built-in panels: no "Add effect" button.
    EXPECT_FALSE(Strip(0)->GetAddButton()->IsWindowVisible());

    // A refused insert makes no panel.
    engine.refuseInserts = true;
    {
        const fxtest::CScopedMenuTracker tracker(
            [](HMENU menu, UINT, int, int, HWND) { return fxtest::MenuItem(menu, "Reverb"); });
        Strip(0)->OnAddEffect(0, 0);
    }
    EXPECT_EQ(4u, engine.inserts.size());
    EXPECT_EQ(3, engine.inserts.back().slot);
    EXPECT_EQ(4, Strip(0)->GetPanelCount());
}

// With no effect library found, "Add effect" says so and where effects are looked for,
// instead of a menu with nothing in it; nothing is inserted. A library whose effects are
// none of the built-ins counts as none found.
TEST_F(FxWindow, AddEffectWithNoEffectsFoundSaysWhereTheyAreLookedFor)
{
    engine.modules = {{0x20001, "Some VST effect"}};
    engine.folders = {"C:\\Korvel\\VXI\\Components", "C:\\Korvel\\VXI\\qfxplugins"};
    MakeWindow();
    const struct
    {
        std::vector<std::string> folders;
        const char* expected;
    } cases[] = {
        {engine.folders,
         "No effects were found. Effects are looked for in these folders:\r\nC:\\Korvel\\VXI\\Components"
         "\r\nC:\\Korvel\\VXI\\qfxplugins"},
        {{},
         "No effects were found: no installation folder is set, and effects are looked for only in its "
         "\"Components\" and \"qfxplugins\" folders."},
    };
    for (const auto& c : cases) {
        engine.folders = c.folders;
        CMessageBoxRecorder::Reset();
        int menus = 0;
        {
            const fxtest::CScopedMenuTracker tracker([&menus](HMENU, UINT, int, int, HWND) {
                ++menus;
                return 0;
            });
            fxtest::Click(Strip(0)->GetAddButton());
        }
        EXPECT_EQ(menus, 0) << "no empty menu";
        ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
        EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text, c.expected);
        EXPECT_TRUE(engine.inserts.empty());
        EXPECT_EQ(Strip(0)->GetPanelCount(), 0);
    }
}

TEST_F(FxWindow, PanelsAreRebuiltFromTheMixerAndConvolutionEffectsShareOnePanel)
{
    tFakeFxEffect* first = engine.MakeEffect(kQfxConvolutionTypeId, "Hall impulses");
    tFakeFxEffect* second = engine.MakeEffect(kQfxConvolutionTypeId, "Plate impulses");
    engine.strips[2].instrumentEffects = {first, second};
    engine.strips[2].slots[0] = engine.MakeEffect(kQfxTapDelayTypeId, "Delay");
    engine.strips[2].slots[1] = engine.MakeEffect(kQfxEqTypeId, "EQ");
    engine.strips[2].slots[2] = engine.MakeEffect(0x20001, "Some VST effect");
    MakeWindow();
    ASSERT_EQ(2, wnd->GetStripCount());
    CFxStripWnd* bus = Strip(1);
    // One convolution panel listing both, then the delay and the EQ; no panel for the
    // hosted effect.
    ASSERT_EQ(3, bus->GetPanelCount());
    auto* convolution = dynamic_cast<CFxSlotVPulseWnd*>(bus->GetPanel(0));
    ASSERT_NE(nullptr, convolution);
    ASSERT_EQ(2, convolution->GetList().GetItemCount());
    EXPECT_EQ(std::string("Plate impulses"),
              static_cast<const char*>(convolution->GetList().GetItemText(1, 0)));
    EXPECT_FALSE(convolution->GetRemoveButton()->IsWindowVisible());
    EXPECT_FALSE(convolution->GetOnOffButton()->IsWindowVisible());
    EXPECT_EQ(kFxSlotDelay, bus->GetPanel(1)->GetKind());
    EXPECT_EQ(1, bus->GetPanel(2)->GetInsertIndex());
    // Panels stack from the title band down, one panel height apart.
    for (int i = 0; i < bus->GetPanelCount(); ++i) {
        CRect r;
        bus->GetPanel(i)->GetWindowRect(&r);
        bus->ScreenToClient(&r);
        EXPECT_EQ(13 + i * bus->GetPanelHeight(), r.top) << i;
        EXPECT_EQ(bus->GetPanelHeight(), r.Height()) << i;
        EXPECT_EQ(UINT(103 + i), UINT(bus->GetPanel(i)->GetDlgCtrlID()));
    }
    EXPECT_EQ((381 - 28) / 5, bus->GetPanelHeight());

    // "Edit" opens the selected convolution effect's editor.
    convolution->GetList().SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    Click(convolution->GetEditButton());
    ASSERT_EQ(1u, engine.shownEditors.size());
    EXPECT_EQ(second, engine.shownEditors[0]);
    convolution->GetList().SetItemState(-1, 0, LVIS_SELECTED);
    Click(convolution->GetEditButton());
    EXPECT_EQ(1u, engine.shownEditors.size()) << "no selection, no editor";

    // With a convolution panel and four built-in effects the menu offers nothing more.
    engine.strips[2].slots[2] = engine.MakeEffect(kQfxReverbTypeId, "Reverb");
    engine.strips[2].slots[3] = engine.MakeEffect(kQfxChorusTypeId, "Chorus");
    wnd->Refresh(0);
    ASSERT_EQ(5, bus->GetPanelCount());
    bool shown = false;
    const fxtest::CScopedMenuTracker tracker([&shown](HMENU, UINT, int, int, HWND) {
        shown = true;
        return 0U;
    });
    bus->OnAddEffect(0, 0);
    EXPECT_FALSE(shown);
}

// "Add effect" on a bus restored with a gap between its effects: the new effect goes
// into the free slot, the effects around it stay, and the panels follow the slots.
TEST_F(FxWindow, AddEffectFillsTheGapOfARestoredBusAndOverwritesNothing)
{
    MakeWindow();
    tFakeFxEffect* first = engine.strips[0].slots[0] = engine.MakeEffect(kQfxReverbTypeId, "Reverb");
    tFakeFxEffect* third = engine.strips[0].slots[2] = engine.MakeEffect(kQfxTapDelayTypeId, "Delay");
    wnd->Refresh(0);
    ASSERT_EQ(2, Strip(0)->GetPanelCount());
    engine.inserts.clear();
    AddEffect(0, "Chorus");
    ASSERT_EQ(1u, engine.inserts.size());
    EXPECT_EQ(1, engine.inserts[0].slot) << "the effect was not put into the free slot";
    EXPECT_EQ(first, engine.strips[0].slots[0]);
    EXPECT_EQ(third, engine.strips[0].slots[2]) << "an occupied slot was written over";
    ASSERT_EQ(3, Strip(0)->GetPanelCount());
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(p, Strip(0)->GetPanel(p)->GetInsertIndex()) << "panel " << p;
}

TEST_F(FxWindow, TheOutputMenuRoutesTheBusAndTellsTheRack)
{
    HWND rack = MakeCountingRack();
    ASSERT_NE(nullptr, rack);
    engine.rackWnd = rack;
    engine.strips[0].routing = 1;
    MakeWindow();
    EXPECT_EQ(L"Out 3,4", Strip(0)->GetOutputButton()->GetCaption());
    ChooseFromMenu(Strip(0)->GetOutputButton(), "Host 5/6");
    const std::vector<std::string> pairs = {"Host 1/2", "Host 3/4", "Host 5/6", "Host 7/8"};
    EXPECT_EQ(pairs, lastMenu);
    const std::vector<bool> checked = {false, true, false, false};
    EXPECT_EQ(checked, lastChecked);
    EXPECT_EQ(std::vector<int>{2}, engine.routings);
    EXPECT_EQ(L"Out 5,6", Strip(0)->GetOutputButton()->GetCaption());
    edtest::Pump();
    EXPECT_EQ(1, gOutputsChanged);
    // The current pair again writes the same routing.
    ChooseFromMenu(Strip(0)->GetOutputButton(), "Host 5/6");
    EXPECT_EQ((std::vector<int>{2, 2}), engine.routings);
    // Without a mixer the menu does not open.
    engine.mixer = false;
    bool shown = false;
    const fxtest::CScopedMenuTracker tracker([&shown](HMENU, UINT, int, int, HWND) {
        shown = true;
        return 0U;
    });
    Strip(0)->ShowOutputMenu(0, 0);
    EXPECT_FALSE(shown);
    ::DestroyWindow(rack);
}

TEST_F(FxWindow, TheBusAndEffectQuestionsKeepTheirOwnBits)
{
    MakeWindow();
    AddBus();
    fxtest::tConfirmAnswer answer;
    const fxtest::CScopedDialogHook hook(fxtest::AnswerConfirm(&answer));

    // The effect's bit set: removing the bus is still asked. No keeps the bus.
    WriteSettingDword(SettingId::VxiFlags, kVxiFlagNoAskRemoveEffect);
    answer.yes = false;
    Click(Strip(1)->GetRemoveButton());
    ASSERT_EQ(1u, answer.asked.size());
    EXPECT_EQ("Are you sure you want to remove this effects bus?", answer.asked[0]);
    EXPECT_EQ(2, wnd->GetStripCount());
    // Yes with the box ticked removes it and sets the bus bit beside the effect's.
    answer.yes = true;
    answer.tick = true;
    Click(Strip(1)->GetRemoveButton());
    EXPECT_EQ(1, wnd->GetStripCount());
    EXPECT_EQ(kVxiFlagNoAskRemoveEffect | kVxiFlagNoAskRemoveBus, fxtest::VxiFlags());

    // The bus's bit set: removing an effect is still asked.
    WriteSettingDword(SettingId::VxiFlags, kVxiFlagNoAskRemoveBus);
    AddEffect(0, "Delay");
    answer.asked.clear();
    answer.yes = false;
    answer.tick = false;
    Click(Strip(0)->GetPanel(0)->GetRemoveButton());
    ASSERT_EQ(1u, answer.asked.size());
    EXPECT_EQ("Are you sure you want to remove this effect?", answer.asked[0]);
    EXPECT_EQ(1, Strip(0)->GetPanelCount());
    EXPECT_TRUE(engine.removals.empty());
    // Yes without the box: removed, and the setting keeps only the bus bit.
    answer.yes = true;
    Click(Strip(0)->GetPanel(0)->GetRemoveButton());
    EXPECT_EQ(0, Strip(0)->GetPanelCount());
    ASSERT_EQ(1u, engine.removals.size());
    EXPECT_EQ(0, engine.removals[0].slot);
    EXPECT_EQ(kVxiFlagNoAskRemoveBus, fxtest::VxiFlags());
    EXPECT_EQ(nullptr, engine.strips[0].slots[0]);
}

// ---- Screenshots ------------------------------------------------------------------------

class FxWindowPictures : public FxWindow
{
protected:
    HBITMAP Shot(const char* name)
    {
        wnd->RedrawAll();
        edtest::Pump();
        HBITMAP bitmap = edtest::CaptureClient(wnd->m_hWnd);
        EXPECT_NE(nullptr, bitmap);
        if (bitmap != nullptr) {
            EXPECT_TRUE(edtest::SaveScreenshot(name, bitmap));
        }
        return bitmap;
    }
    // Each visible bus shows its dark title band across its column.
    void ExpectTitleBands(HBITMAP shot, int visible, const char* name)
    {
        for (int column = 0; column < visible; ++column)
            EXPECT_EQ(RGB(0x28, 0x32, 0x3C), edtest::PixelOf(shot, column * 212 + 20, 2))
                << name << ": the title band of column " << column;
    }
};

TEST_F(FxWindowPictures, FourAndFiveBusesWithEveryPanelKind)
{
    engine.strips[0].slots[0] = engine.MakeEffect(kQfxReverbTypeId, "Reverb");
    engine.strips[0].slots[1] = engine.MakeEffect(kQfxChorusTypeId, "Chorus");
    engine.strips[0].slots[2] = engine.MakeEffect(kQfxTapDelayTypeId, "Delay");
    engine.strips[0].slots[3] = engine.MakeEffect(kQfxEqTypeId, "EQ");
    engine.strips[2].instrumentEffects = {engine.MakeEffect(kQfxConvolutionTypeId, "Hall impulses"),
                                          engine.MakeEffect(kQfxConvolutionTypeId, "Plate impulses")};
    engine.strips[2].slots[0] = engine.MakeEffect(kQfxReverbTypeId, "Reverb");
    engine.strips[6].active = true;
    engine.effects[2]->bypassed = true; // the delay shows "OFF"
    MakeWindow();
    ASSERT_EQ(4, wnd->GetStripCount());
    HBITMAP four = Shot("effects-four-buses");
    ExpectTitleBands(four, 4, "four buses");
    // The bottom band: no scroll bar, the button at the right edge.
    EXPECT_FALSE(wnd->IsScrollBarShown());
    // Every control of a panel lies inside it.
    for (int bus = 0; bus < 2; ++bus) {
        for (int p = 0; p < Strip(bus)->GetPanelCount(); ++p) {
            CFxSlotWnd* panel = Strip(bus)->GetPanel(p);
            CRect outer;
            panel->GetWindowRect(&outer);
            for (HWND c = ::GetWindow(panel->m_hWnd, GW_CHILD); c != nullptr;
                 c = ::GetWindow(c, GW_HWNDNEXT)) {
                const int id = ::GetDlgCtrlID(c);
                if (!::IsWindowVisible(c) || id == int(kFxSlotOnOffId) || id == int(kFxSlotRemoveId))
                    continue; // those two sit on the panel's top edge on purpose
                RECT r;
                ::GetWindowRect(c, &r);
                EXPECT_TRUE(r.left >= outer.left && r.right <= outer.right && r.top >= outer.top &&
                            r.bottom <= outer.bottom)
                    << "bus " << bus << " panel " << p << " control " << id << " leaves its panel";
            }
        }
    }
    // The knobs' captions are clear of every other control of their panel.
    for (int p = 0; p < 3; ++p) {
        CFxSlotWnd* panel = Strip(0)->GetPanel(p);
        for (int k = 0; k < 2; ++k) {
            CKnobControl* knob = panel->GetKnob(k);
            ASSERT_NE(nullptr, knob);
            ASSERT_FALSE(knob->m_underAdornments.empty());
            RECT label{};
            ASSERT_TRUE(knob->m_underAdornments[0]->GetBounds(&label)) << "panel " << p << " knob " << k;
            CRect knobRect;
            knob->GetWindowRect(&knobRect);
            ::OffsetRect(&label, knobRect.left, knobRect.top);
            for (HWND c = ::GetWindow(panel->m_hWnd, GW_CHILD); c != nullptr;
                 c = ::GetWindow(c, GW_HWNDNEXT)) {
                RECT r;
                RECT overlap;
                ::GetWindowRect(c, &r);
                if (c != knob->m_hWnd && ::IsWindowVisible(c) && ::IntersectRect(&overlap, &r, &label))
                    ADD_FAILURE() << "panel " << p << ": the caption of knob " << k << " (" << label.top
                                  << ".." << label.bottom << ", " << label.left << ".." << label.right
                                  << ") lies under " << r.top << ".." << r.bottom << ", " << r.left << ".."
                                  << r.right << " control " << ::GetDlgCtrlID(c);
            }
        }
    }
    // The panels' title bands are lighter than the gradient beneath them, and each panel
    // starts one panel height below the last.
    const int h = Strip(0)->GetPanelHeight();
    for (int p = 0; p < 4; ++p) {
        const COLORREF band = edtest::PixelOf(four, 106, 13 + p * h + 6);
        const COLORREF body = edtest::PixelOf(four, 106, 13 + p * h + h - 4);
        EXPECT_GT(GetRValue(band) + GetGValue(band) + GetBValue(band),
                  GetRValue(body) + GetGValue(body) + GetBValue(body))
            << "panel " << p << ": its title band";
    }
    ::DeleteObject(four);

    Click(wnd->GetAddButton());
    ASSERT_EQ(5, wnd->GetStripCount());
    HBITMAP five = Shot("effects-five-buses");
    ExpectTitleBands(five, 4, "five buses");
    EXPECT_TRUE(wnd->IsScrollBarShown());
    // The scroll bar is drawn over the bottom band: its pixels differ from the band's.
    int differing = 0;
    for (int x = 30; x < 850 - 130; x += 10)
        differing += edtest::PixelOf(five, x, 381 + 9) != edtest::PixelOf(five, 850 - 95, 381 + 9) ? 1 : 0;
    EXPECT_GT(differing, 10) << "the scroll bar is not drawn";
    ::DeleteObject(five);
}

TEST_F(FxWindowPictures, TheConvolutionListMarksEachEffectAndShowsTwoRows)
{
    engine.strips[0].instrumentEffects = {engine.MakeEffect(kQfxConvolutionTypeId, "Hall impulses"),
                                          engine.MakeEffect(kQfxConvolutionTypeId, "Plate impulses")};
    MakeWindow();
    auto* panel = dynamic_cast<CFxSlotVPulseWnd*>(Strip(0)->GetPanel(0));
    ASSERT_NE(nullptr, panel);
    CListCtrl& list = panel->GetList();
    ASSERT_EQ(2, list.GetItemCount());
    HIMAGELIST images = ListView_GetImageList(list.m_hWnd, LVSIL_SMALL);
    ASSERT_NE(nullptr, images) << "no image list from bitmap 152";
    int cx = 0;
    int cy = 0;
    ::ImageList_GetIconSize(images, &cx, &cy);
    EXPECT_EQ(CFxSlotVPulseWnd::kImageWidth, cx);

    wnd->RedrawAll();
    list.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    edtest::Pump();
    HBITMAP shot = edtest::CaptureClient(list.m_hWnd);
    ASSERT_NE(nullptr, shot);
    EXPECT_TRUE(edtest::SaveScreenshot("effects-convolution-list", shot));
    CRect client;
    list.GetClientRect(&client);
    for (int item = 0; item < 2; ++item) {
        CRect icon;
        CRect label;
        ASSERT_TRUE(list.GetItemRect(item, &icon, LVIR_ICON));
        ASSERT_TRUE(list.GetItemRect(item, &label, LVIR_LABEL));
        // Both rows show whole in the list's height.
        EXPECT_LE(label.bottom, client.bottom) << "row " << item << " is cut";
        // The mark: dark blue strokes in the icon's place, and the name's ink beside it.
        int mark = 0;
        int ink = 0;
        for (int y = icon.top; y < icon.bottom; ++y) {
            for (int x = icon.left; x < icon.right; ++x) {
                const COLORREF c = edtest::PixelOf(shot, x, y);
                mark += GetBValue(c) > 0x60 && GetRValue(c) < 0x50 && GetGValue(c) < 0x60 ? 1 : 0;
            }
            for (int x = label.left; x < label.right; ++x) {
                const COLORREF c = edtest::PixelOf(shot, x, y);
                ink += GetRValue(c) < 0x60 && GetGValue(c) < 0x60 ? 1 : 0;
            }
        }
        EXPECT_GE(mark, 12) << "row " << item << ": no mark";
        EXPECT_GE(ink, 20) << "row " << item << ": no name";
    }
    ::DeleteObject(shot);
}

TEST_F(FxWindowPictures, TheConfirmationDialogShowsItsQuestionWhole)
{
    bool asked = false;
    const fxtest::CScopedDialogHook hook([&asked](CDialog& dialog) {
        asked = true;
        dialog.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE | RDW_ALLCHILDREN);
        edtest::Pump();
        HBITMAP picture = edtest::CaptureClient(dialog.m_hWnd);
        EXPECT_NE(nullptr, picture);
        if (picture != nullptr) {
            EXPECT_TRUE(edtest::SaveScreenshot("effects-confirm-dialog", picture));
            ::DeleteObject(picture);
        }
        char caption[64] = {};
        dialog.GetWindowText(caption, sizeof(caption));
        EXPECT_STREQ("Confirm action", caption);
        // Every text whole, the question and both buttons readable.
        EXPECT_TRUE(shot::ClippedTexts(dialog.m_hWnd).empty());
        EXPECT_GT(shot::TextPixels(::GetDlgItem(dialog.m_hWnd, CConfirmDlg::kMessageId)), 60)
            << "the question";
        EXPECT_GT(shot::TextPixels(::GetDlgItem(dialog.m_hWnd, IDOK)), 0) << "Yes";
        EXPECT_GT(shot::TextPixels(::GetDlgItem(dialog.m_hWnd, IDCANCEL)), 0) << "No";
        // Controls inside the dialog, the buttons side by side below the box.
        CRect inside;
        dialog.GetClientRect(&inside);
        dialog.ClientToScreen(&inside);
        CRect box;
        CRect yes;
        CRect no;
        ::GetWindowRect(::GetDlgItem(dialog.m_hWnd, CConfirmDlg::kDontAskId), &box);
        ::GetWindowRect(::GetDlgItem(dialog.m_hWnd, IDOK), &yes);
        ::GetWindowRect(::GetDlgItem(dialog.m_hWnd, IDCANCEL), &no);
        for (const CRect* r : {&box, &yes, &no}) {
            EXPECT_TRUE(r->left >= inside.left && r->right <= inside.right && r->top >= inside.top &&
                        r->bottom <= inside.bottom)
                << "a control leaves the dialog";
        }
        EXPECT_LE(yes.right, no.left);
        EXPECT_GE(yes.top, box.bottom);
        ::SendMessage(dialog.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    });
    CConfirmDlg dialog("Are you sure you want to remove this effects bus?", &frame);
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_TRUE(asked);
}

} // namespace
