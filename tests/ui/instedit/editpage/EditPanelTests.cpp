// The parameter panels as a user drives them: real panels under Wine, given the messages
// their controls send (or real clicks), over the edit model on an instrument held in
// memory. What is checked is what the user would see and what the model holds.
#include "tests/ui/instedit/editpage/EditPageTestSupport.h"

#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/EditTextControl.h"
#include "ui/toolkit/controls/KnobControl.h"
#include "ui/toolkit/controls/LabelControl.h"
#include "ui/toolkit/graphs/FilterGraphControl.h"

#include <gtest/gtest.h>

// Names of its own: the sources of this program are compiled in batches.
namespace editpaneltest {

using editpagetest::PanelTest;

namespace {

// The cast is unchecked, so wnd must be a CButtonControl; the tests pass edit fields and the
// filter type pop-up. Each wide character is cut to one byte, so only ASCII captions such as
// "Infinite" come through whole.
std::string Caption(CXS3BaseWnd* wnd)
{
    std::string narrow;
    for (wchar_t c : static_cast<CButtonControl*>(wnd)->GetCaption())
        narrow += static_cast<char>(c);
    return narrow;
}

// The notifications these tests send to the panel name the control that changed by its child id in
// wParam.
WPARAM ChildId(CXS3BaseWnd* wnd)
{
    return static_cast<WPARAM>(wnd->GetDlgCtrlID());
}

// Presses and releases at the middle of the client area. Callers pump messages afterwards, before
// they look at the model.
void Click(CWnd* wnd)
{
    CRect rect;
    wnd->GetClientRect(&rect);
    tktest::Press(*wnd, rect.Width() / 2, rect.Height() / 2);
    tktest::Release(*wnd, rect.Width() / 2, rect.Height() / 2);
}

} // namespace

TEST_F(PanelTest, ADragIsOneUndoEntryAndWritesOnEveryFourthIdleTick)
{
    Open(kAmplitudePanelTable);
    constexpr int kAttack = kParamEg1Attack;
    auto* knob = static_cast<CTaperedKnobControl*>(panel->FindControl(kRowKnob, kAttack));
    ASSERT_NE(nullptr, knob);
    // Read before the edit begins, since this is the value that undo has to bring back.
    const double before = model.GetParamValue(kAttack);
    // One begin message covers the whole drag; the eight changes that follow must add no further
    // undo entries.
    panel->SendMessage(UWM_VALUE_EDIT_BEGIN, ChildId(knob), 0);
    std::vector<size_t> writesAfterTick;
    for (int step = 1; step <= 8; ++step) {
        knob->SetTaperedValue(0.1 * step);
        panel->SendMessage(UWM_VALUE_CHANGED, ChildId(knob), 0);
        panel->Refresh();
        // Counts the notifications the owner has received so far, so a rise between two entries
        // marks the tick on which the panel wrote.
        writesAfterTick.push_back(owner.Values().size());
    }
    EXPECT_EQ(1, model.GetUndoCount());
    // Create refreshed once, so the fourth and eighth of these ticks are 4 and 8.
    EXPECT_EQ((std::vector<size_t>{0, 0, 1, 1, 1, 1, 2, 2}), writesAfterTick);
    // With the refresh made by Create as tick 1, step 3 falls on tick 4 and step 7 on tick 8. Step
    // 7 set 0.7; the 0.8 of step 8 came one tick later and has not reached the model.
    EXPECT_NEAR(0.7, model.GetParamValue(kAttack), 0.01); // the value queued by tick 8's commit
    for (LPARAM graph : owner.Values())
        EXPECT_EQ(0, graph); // the amplitude envelope
    // Undo answers the id of the parameter it restored, and a single call takes back the whole
    // drag.
    EXPECT_EQ(kAttack, model.Undo());
    EXPECT_NEAR(before, model.GetParamValue(kAttack), 1e-9);
}

TEST_F(PanelTest, TypedTextIsStoredClampedAndShownEverywhere)
{
    Open(kAmplitudePanelTable);
    constexpr int kDecay2 = kParamEg1Decay2;
    CXS3BaseWnd* field = panel->FindControl(kRowEditText, kDecay2);
    auto* knob = static_cast<CTaperedKnobControl*>(panel->FindControl(kRowKnob, kDecay2));
    ASSERT_NE(nullptr, field);
    ASSERT_NE(nullptr, knob);

    // Setting the text alone stores nothing; the commit message below makes the panel read the
    // field. The typed 75 ends up as 61, which the field shows as "Infinite".
    static_cast<CEditTextControl*>(field)->SetTextW(L"75");
    panel->SendMessage(UWM_TEXT_COMMITTED, ChildId(field), 0);
    EXPECT_EQ("Infinite", Caption(field));
    EXPECT_NEAR(61.0, model.GetParamValue(kDecay2), 1e-6);
    // No Refresh runs after the commit, so the panel has to bring the knob up to date while
    // handling the message.
    EXPECT_NEAR(61.0, knob->GetTaperedValue(), 1e-6);
    EXPECT_EQ(1, model.GetUndoCount());
    EXPECT_EQ((std::vector<LPARAM>{0}), owner.Values());

    // Text that is no number writes nothing and records nothing; the field shows the
    // stored value again.
    for (const wchar_t* text : {L"abc", L"", L"12x", L"1e999"}) {
        // "12x" starts with a valid number and "1e999" is beyond the range of a double; both must
        // be refused as a whole, just like the empty text.
        static_cast<CEditTextControl*>(field)->SetTextW(text);
        panel->SendMessage(UWM_TEXT_COMMITTED, ChildId(field), 0);
        EXPECT_EQ("Infinite", Caption(field));
        EXPECT_NEAR(61.0, model.GetParamValue(kDecay2), 1e-6);
    }
    // Still the one entry and the one notification from the accepted 75, after four refused texts.
    EXPECT_EQ(1, model.GetUndoCount());
    EXPECT_EQ(1u, owner.Values().size());
}

TEST_F(PanelTest, TypingIntoPanShowsOnThePanKnobAtOnce)
{
    Open(kGeneralPanelTable);
    constexpr int kPan = kParamPan;
    CXS3BaseWnd* field = panel->FindControl(kRowEditText, kPan);
    auto* knob = static_cast<CTaperedKnobControl*>(panel->FindControl(kRowKnob, kPan));
    ASSERT_NE(nullptr, knob);
    // Blanks around the number are accepted: " -20 " is stored as -20.
    static_cast<CEditTextControl*>(field)->SetTextW(L" -20 ");
    panel->SendMessage(UWM_TEXT_COMMITTED, ChildId(field), 0);
    EXPECT_NEAR(-20.0, knob->GetTaperedValue(), 1e-6);
    EXPECT_NEAR(-20.0, model.GetParamValue(kPan), 1e-6);
}

TEST_F(PanelTest, ClickingAButtonOrItsTextTogglesTheParameter)
{
    Open(kGeneralPanelTable);
    constexpr int kSustainDefeat = kParamSustainDefeat;
    auto* button = static_cast<CButtonControl*>(panel->FindControl(kRowButton, kSustainDefeat));
    CXS3BaseWnd* text = panel->FindControl(kRowLabel, kSustainDefeat);
    ASSERT_NE(nullptr, button);
    ASSERT_NE(nullptr, text);
    // The steps below expect 1, 0, 1, 0 and so depend on starting from 0.
    ASSERT_EQ(0.0, model.GetParamValue(kSustainDefeat));

    struct Step
    {
        CWnd* clicked;
        double expected;
    };
    for (const Step& step : {Step{text, 1.0}, Step{text, 0.0}, Step{button, 1.0}, Step{text, 0.0}}) {
        Click(step.clicked);
        tktest::Pump();
        EXPECT_EQ(step.expected, model.GetParamValue(kSustainDefeat));
        EXPECT_EQ(step.expected != 0.0, button->m_lit); // the button shows the value
    }
    // Each click is an edit of its own, unlike the steps of a drag.
    EXPECT_EQ(4, model.GetUndoCount());
}

TEST_F(PanelTest, PopupChoiceStoresTheListKeyOfThePosition)
{
    Open(kFilterPanelTable);
    constexpr int kFilterType = kParamFilterType;
    CXS3BaseWnd* popup = panel->FindControl(kRowPopup, kFilterType);
    // The graph is looked up with -1 in place of a parameter id.
    auto* graph = static_cast<CFilterGraphControl*>(panel->FindControl(kRowFilterGraph, -1));
    ASSERT_NE(nullptr, popup);
    ASSERT_NE(nullptr, graph);
    CRect rect;
    popup->GetClientRect(&rect);
    // The menu is expected to open at the pop-up's top right corner, in screen coordinates.
    CPoint corner(rect.right, rect.top);
    popup->ClientToScreen(&corner);

    // Turns the stored key into its position in the list, because the menu numbers its items by
    // position and not by key.
    const int before = CInstrParamTable::GetListPosition(
        kFilterType, static_cast<int32_t>(model.GetParamValue(kFilterType)));
    ASSERT_GE(before, 0);
    std::vector<std::string> items;
    UINT defaultItem = 0;
    POINT at{};
    // Must be in place before the click that opens the menu. The lambda fills the locals above by
    // reference, so they have to outlive it.
    editpagetest::ScopedMenuChoice choice([&](HMENU menu, UINT flags, int x, int y, HWND) -> UINT {
        UINT bandpass = 0;
        // Finds the item by its text and answers its id. If the text is missing the answer stays
        // 0, which counts as a dismissed menu.
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
            char text[64] = {};
            ::GetMenuStringA(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
            items.emplace_back(text);
            if (items.back() == "3 - Bandpass")
                bandpass = ::GetMenuItemID(menu, i);
        }
        // FALSE asks for the default item's id rather than its position.
        defaultItem = ::GetMenuDefaultItem(menu, FALSE, 0);
        at = {x, y};
        EXPECT_NE(0u, flags & TPM_RETURNCMD);
        return bandpass;
    });
    Click(popup);
    tktest::Pump();

    ASSERT_GE(items.size(), 4u);
    EXPECT_EQ("3 - Bandpass", items[3]);                   // position 3 of the list holds key 1
    EXPECT_EQ(static_cast<UINT>(before + 1), defaultItem); // item n + 1 for position n
    EXPECT_EQ(corner.x, at.x);
    EXPECT_EQ(corner.y, at.y);
    // The model must hold the key 1, not the position 3 or the menu id.
    EXPECT_EQ(1.0, model.GetParamValue(kFilterType));
    EXPECT_EQ("3 - Bandpass", Caption(popup));
    EXPECT_EQ(CFilterGraphControl::kBandPass, graph->m_filterType);
    EXPECT_EQ(1, model.GetUndoCount());

    // A dismissed menu changes nothing.
    editpagetest::ScopedMenuChoice cancel([](HMENU, UINT, int, int, HWND) -> UINT { return 0; });
    // From here cancel answers in place of choice. Locals are destroyed in reverse order, so each
    // hands back the tracker it replaced.
    Click(popup);
    tktest::Pump();
    EXPECT_EQ(1.0, model.GetParamValue(kFilterType));
    EXPECT_EQ(1, model.GetUndoCount());
}

TEST_F(PanelTest, ShortNamesAndUnitsInTheFields)
{
    Open(kGeneralPanelTable);
    constexpr int kVelocityRange = kParamVelocityCurveRange;
    model.SetParamValue(kVelocityRange, 1.0);
    // The value was set directly on the model, so the field shows it only after a refresh.
    panel->Refresh();
    EXPECT_EQ("Med high", Caption(panel->FindControl(kRowEditText, kVelocityRange)));

    // Open destroys the previous panel, so no control pointer from it may be used after this.
    Open(kAmplitudePanelTable);
    constexpr int kAmpLfoFreq = kParamLfo1Frequency;
    const std::string text = Caption(panel->FindControl(kRowEditText, kAmpLfoFreq));
    // Guards the subtraction below: with fewer than three characters the unsigned size would wrap
    // and substr would throw.
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(" Hz", text.substr(text.size() - 3));
}

TEST_F(PanelTest, WithoutAnInstrumentNothingChanges)
{
    Open(kAmplitudePanelTable);
    // Taken away after Open, so the controls exist and can still send their messages.
    model.SetInstrument(nullptr);
    CXS3BaseWnd* field = panel->FindControl(kRowEditText, kParamEg1Decay2);
    auto* knob = panel->FindControl(kRowKnob, kParamEg1Attack);
    static_cast<CEditTextControl*>(field)->SetTextW(L"30");
    panel->SendMessage(UWM_TEXT_COMMITTED, ChildId(field), 0);
    panel->SendMessage(UWM_VALUE_EDIT_BEGIN, ChildId(knob), 0);
    panel->SendMessage(UWM_VALUE_CHANGED, ChildId(knob), 0);
    // Eight ticks span two of the panel's write ticks, so a change queued by mistake would have
    // come out by now.
    for (int i = 0; i < 8; ++i)
        panel->Refresh();
    EXPECT_EQ(0, panel->GetPendingCount());
    EXPECT_TRUE(owner.Values().empty());
    EXPECT_EQ(0, model.GetUndoCount());
}

TEST(EditPanelGraph, EachParameterNamesItsGraph)
{
    struct Case
    {
        int graph;
        std::vector<int> ids;
    };
    // The codes are those the owner window receives in lParam; -1 stands for a parameter that has
    // no graph, such as the volume.
    const Case cases[] = {
        {0,
         {kParamEg1PreAttack, kParamEg1Attack, kParamEg1Decay1, kParamEg1Sustain, kParamEg1Decay2,
          kParamEg1Release}},
        {1,
         {kParamEg2PreAttack, kParamEg2Attack, kParamEg2Decay1, kParamEg2Sustain, kParamEg2Decay2,
          kParamEg2Release}},
        {2, {kParamEg3Depth, kParamEg3Attack}},
        {3, {kParamLfo1Frequency, kParamLfo1InternalDepth, kParamLfo1ExternalDepth}},
        {4, {kParamLfo2Frequency, kParamLfo2InternalDepth, kParamLfo2ExternalDepth}},
        {5, {kParamLfo3Frequency, kParamLfo3InternalDepth, kParamLfo3ExternalDepth}},
        {-1,
         {kParamEg1Hold, kParamEg1SustainInfinite, kParamEg2SustainInfinite, kParamLfo1ControlSource,
          kParamLfo1Synch, kParamLfo2ControlSource, kParamLfo3ControlSource, kParamFilterType,
          kParamFilterCutoff, kParamVolume, kParamPitchBendRange, kParamPianoReleaseMode}},
    };
    for (const Case& c : cases) {
        for (int id : c.ids)
            EXPECT_EQ(c.graph, GetParamGraph(id)) << "id " << id;
    }
}

TEST(EditPanelTables, RowsAndHeights)
{
    struct Case
    {
        const tEditLayoutRow* table;
        int rows;
        int contentHeight;
    };
    for (const Case& c : {Case{kGeneralPanelTable, 28, 169}, Case{kAmplitudePanelTable, 47, 169},
                          Case{kFilterPanelTable, 53, 169}}) {
        // Counts the rows up to the kRowEnd marker, which is not included.
        int rows = 0;
        while (c.table[rows].kind != kRowEnd)
            ++rows;
        EXPECT_EQ(c.rows, rows);
        // All three tables give 169, the height PanelTest::Open uses for its panel.
        EXPECT_EQ(c.contentHeight, GetEditTableContentHeight(c.table));
    }
}

} // namespace editpaneltest
