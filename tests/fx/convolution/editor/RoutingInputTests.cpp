// The routing panel and the input panel over the model and the fake engine: the bus
// labels, routes chosen and kept, the stereo fields, rows of missing microphones, the
// input mode menu, a channel without a microphone, and the input levels' scales.
// Screenshots go to screenshots\fx_convolution_editor.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "fx/convolution/editor/InputLevelsGroup.h"
#include "fx/convolution/editor/RoutingMatrix.h"
#include "fx/convolution/model/VPulseText.h"
#include "platform/mfc/Menu.h"
#include "tests/fx/convolution/editor/PanelTestSupport.h"
#include "tests/fx/convolution/model/ModelTestRig.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/WindowShot.h"
#include "ui/toolkit/Adornments.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/EditTextControl.h"
#include "ui/toolkit/controls/KnobControl.h"

namespace routing {

using vippanel::Click;
using vippanel::Deliver;

constexpr const char* kShots = "fx_convolution_editor";
// Both panel constructors get this object's address, so it lives at namespace scope and outlives
// every panel a test builds.
constexpr tXS3WndStyle kStyle = kBufferedWndStyle;

// Shown in its panel (the test's host window itself stays hidden).
bool Shown(CWnd* wnd)
{
    // The style bit is read instead of calling IsWindowVisible, which also asks the parents and
    // would say no for every control under the hidden host. A null window counts as not shown.
    return wnd != nullptr && (GetWindowLongA(wnd->m_hWnd, GWL_STYLE) & WS_VISIBLE) != 0;
}

// A test first sets up the fakes in rig, then builds one panel with MakeMatrix or MakeInput, acts
// on it with Click or Commit, and calls Deliver where the panel has to catch up with the model.
// Results are read in three places: the model's values, the fake engine's log, and the captions
// and lit cells of the panel.
class PanelTest : public ::testing::Test
{
protected:
    // The message box recorder is shared by all tests, so it is emptied first. If the root is
    // missing, the fatal check skips the test body, but TearDown still runs and must cope with
    // null pointers.
    void SetUp() override
    {
        CMessageBoxRecorder::Reset();
        root = tktest::MakeRoot<tktest::CRecordingWnd>(host, 0xFF5C6066, 280, 400);
        ASSERT_NE(root, nullptr);
        vippanel::FitHost(host, 280, 400);
    }
    // The menu tracker goes first, because a test's lambda captures locals by reference and they
    // are gone by now. Windows then go from the inside out: panels, their parent root, and the
    // host last.
    void TearDown() override
    {
        AfxSetMenuTracker(nullptr);
        matrix.reset();
        input.reset();
        root.reset();
        host.DestroyWindow();
    }
    // Settings on rig.engine and rig.files have to be made before this call, since rig.Make builds
    // the model from them.
    CRoutingMatrix& MakeMatrix()
    {
        rig.Make();
        matrix = std::make_unique<CRoutingMatrix>(&kStyle, L"MIC TO FX BUS ROUTING", rig.model.get(), nullptr,
                                                  true);
        const RECT rect{5, 5, 266, 134};
        // EXPECT rather than ASSERT, because a fatal check needs a function that returns void. The
        // same holds in MakeInput.
        EXPECT_TRUE(matrix->Create(&rect, root.get(), 1003, root.get(), false));
        // Whatever the start-up queued is worked off before the log is cleared, so that the log
        // then holds only what the test itself causes. Checks for an empty log depend on this
        // order.
        rig.Drain();
        rig.engine.log.clear();
        root->RenderAll();
        return *matrix;
    }
    CInputLevelsGroup& MakeInput(uint32_t options, const RECT& rect)
    {
        rig.Make();
        input = std::make_unique<CInputLevelsGroup>(&kStyle, L"INPUT", rig.model.get(), options, nullptr);
        EXPECT_TRUE(input->Create(&rect, root.get(), 1002, root.get(), false));
        rig.Drain();
        rig.engine.log.clear();
        root->RenderAll();
        return *input;
    }
    // Plays a user's entry: the text is put in the field, then the panel gets the commit message
    // with the field's id, by which it knows which value was typed. The closing Deliver brings the
    // accepted value back, so callers can read the clamped caption at once.
    void Commit(CVipPanel& panel, CEditTextControl* field, const wchar_t* text)
    {
        ASSERT_NE(field, nullptr);
        field->SetTextW(text);
        SendMessageA(panel.m_hWnd, UWM_TEXT_COMMITTED, WPARAM(field->GetDlgCtrlID()), 0);
        Deliver(*rig.model, panel);
    }

    // Members are destroyed in reverse order, so the rig and its model outlast the panels, which
    // were given a raw pointer to the model.
    tModelRig rig;
    CWnd host;
    std::unique_ptr<tktest::CRecordingWnd> root;
    std::unique_ptr<CRoutingMatrix> matrix;
    std::unique_ptr<CInputLevelsGroup> input;
};

TEST_F(PanelTest, BusPairsAreLabelledOverTheirFirstColumns)
{
    rig.engine.firstBus = 0;
    CRoutingMatrix& m = MakeMatrix();
    ASSERT_EQ(m.ColumnCount(), 7);
    // Two columns make one bus, and the label stands on the even one. Seven columns therefore end
    // with column 6 alone under FX4.
    EXPECT_EQ(m.ColumnLabels(), (std::vector<std::wstring>{L"FX1", L"", L"FX2", L"", L"FX3", L"", L"FX4"}));
    for (int r = 0; r < 7; ++r)
        EXPECT_EQ(NarrowText(m.GetRowLabel(r)->GetText()), std::to_string(r)) << r;
    EXPECT_TRUE(shot::SaveWindow(kShots, "routing_seven_channels", m.m_hWnd));
}

// On an instrument's effects bus the engine hands the effect the strip index of the bus's
// first channel (the effects buses' strips follow the instrument strips): the columns
// carry the buses' own numbers, not the strip's.
TEST_F(PanelTest, EffectsBusColumnsCarryTheBusesOwnNumbers)
{
    const struct
    {
        // Strips count single channels and labels count pairs: 4 strips further on is 2 buses
        // further on, so FX1 becomes FX3.
        int firstStrip;
        std::vector<std::wstring> labels;
    } cases[] = {
        {vpid::kEffectsBusFirstStrip, {L"FX1", L"", L"FX2", L"", L"FX3", L"", L"FX4"}},
        {vpid::kEffectsBusFirstStrip + 4, {L"FX3", L"", L"FX4", L"", L"FX5", L"", L"FX6"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstStrip);
        // The old panel points at the model of the previous round, so it has to go before
        // MakeMatrix makes the rig again.
        matrix.reset();
        rig.engine.firstBus = c.firstStrip;
        CRoutingMatrix& m = MakeMatrix();
        ASSERT_EQ(m.ColumnCount(), 7);
        EXPECT_EQ(m.ColumnLabels(), c.labels);
    }
}

// Routing values lie row by row, seven to a row, so row 0 column 3 is kRouting + 3. The first
// click hits the lit cell and must send nothing; the second must clear the old column as well as
// set the new one.
TEST_F(PanelTest, ALitCellStaysLitAndAnotherCellMovesTheRoute)
{
    CRoutingMatrix& m = MakeMatrix();
    ASSERT_TRUE(m.GetCell(0, 0)->m_lit);
    Click(m.GetCell(0, 0));
    EXPECT_TRUE(m.GetCell(0, 0)->m_lit);
    EXPECT_EQ(rig.Byte(vpid::kRouting), 1);
    EXPECT_TRUE(rig.engine.log.empty());
    Click(m.GetCell(0, 3));
    EXPECT_TRUE(rig.Logged("ToggleRouting 0 3"));
    Deliver(*rig.model, m);
    EXPECT_EQ(rig.Byte(vpid::kRouting), 0);
    EXPECT_EQ(rig.Byte(vpid::kRouting + 3), 1);
    EXPECT_FALSE(m.GetCell(0, 0)->m_lit);
    EXPECT_TRUE(m.GetCell(0, 3)->m_lit);
}

TEST_F(PanelTest, TheImageFieldCountsFromTheMiddle)
{
    struct tCase
    {
        const wchar_t* typed;
        int stored;
        const char* shown;
    };
    // The stored value is the typed one plus 64, held to 0..127. So 100 gives 164, is stored as
    // 127 and reads back as 63; -100 gives -36, is stored as 0 and reads back as -64. The three
    // stored values differ, so no case can pass on an earlier case's log entry.
    const tCase cases[] = {{L"0", 64, "0"}, {L"100", 127, "63"}, {L"-100", 0, "-64"}};
    CRoutingMatrix& m = MakeMatrix();
    for (const tCase& c : cases) {
        Commit(m, m.GetField(1), c.typed);
        EXPECT_EQ(rig.Int(vpid::kStereoImage), c.stored);
        EXPECT_EQ(NarrowText(m.GetField(1)->GetCaption()), c.shown);
        // The knob keeps the stored scale while the field shows the centred one: 64 on the knob is
        // 0 in the field.
        EXPECT_EQ(int(m.GetKnob(1)->GetValue()), c.stored);
        EXPECT_TRUE(rig.Logged("SetStereoImage " + std::to_string(c.stored)));
    }
}

TEST_F(PanelTest, RowsOfMissingMicrophonesAreHidden)
{
    // With five microphones, rows 0 to 4 stay and rows 5 and 6 lose both cell and label text. The
    // hidden cells still exist as objects, so they can be asked for.
    rig.files.micCount = 5;
    CRoutingMatrix& m = MakeMatrix();
    for (int r = 0; r < 7; ++r) {
        EXPECT_EQ(Shown(m.GetCell(r, 0)), r < 5) << r;
        EXPECT_EQ(m.GetRowLabel(r)->GetText().empty(), r >= 5) << r;
    }
}

TEST_F(PanelTest, LongMicrophoneNamesStayInsideThePanelLevelWithTheirRows)
{
    // The names end in an ellipsis short of the panel's frame; the whole name is kept.
    rig.files.micTextPrefix = "Microphone ";
    CRoutingMatrix& m = MakeMatrix();
    EXPECT_TRUE(shot::SaveWindow(kShots, "routing_long_names", m.m_hWnd));
    for (int r = 0; r < 7; ++r) {
        CLabelAdornment* label = m.GetRowLabel(r);
        ASSERT_NE(label, nullptr) << r;
        EXPECT_EQ(NarrowText(label->GetText()), "Microphone " + std::to_string(r));
        // GetText holds the whole name, GetShownText what fits. More than one character must be
        // left, or a bare ellipsis would pass.
        const std::wstring& shown = label->GetShownText();
        ASSERT_GT(shown.size(), 1u) << r;
        EXPECT_EQ(shown.back(), L'\x2026') << r;
        vippanel::ExpectLabelLeftOf(*root, m.m_hWnd, m.GetCell(r, 0)->m_hWnd, *label, 4,
                                    "row " + std::to_string(r));
    }
}

TEST_F(PanelTest, TheModeMenuShowsTheColumnsAndKnobsOfTheMode)
{
    CRoutingMatrix& m = MakeMatrix();
    ASSERT_EQ(rig.Int(vpid::kInputMode), 2);
    EXPECT_EQ(NarrowText(m.GetModeButton()->GetCaption()), "7-channel");
    // The tracker captures this by reference, so changing it later changes what the next menu
    // answers. Items count from 1 and modes from 0: item 3 is mode 2.
    UINT answer = 3;
    std::vector<std::string> items;
    // Takes the place of the popup menu: it notes the items with their check marks and returns the
    // command as if the user had picked it. The list is cleared on each call, so it describes the
    // last menu only.
    AfxSetMenuTracker([&](HMENU menu, UINT, int, int, HWND) {
        items.clear();
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            char text[64] = {};
            GetMenuStringA(menu, UINT(i), text, sizeof text, MF_BYPOSITION);
            const UINT state = GetMenuState(menu, UINT(i), MF_BYPOSITION);
            items.push_back(std::string(text) + ((state & MF_CHECKED) != 0 ? " [x]" : ""));
        }
        return answer;
    });
    // The mode in use: nothing happens.
    Click(m.GetModeButton());
    EXPECT_EQ(items, (std::vector<std::string>{"True Stereo", "Sim Stereo", "7-channel [x]"}));
    EXPECT_TRUE(rig.engine.log.empty());
    struct tCase
    {
        UINT item;
        int mode;
        const char* caption;
        bool columns;
        bool knobs;
    };
    // The order matters: from mode 2 the picks go to 1, 0 and back to 2, so each one is a real
    // change, and the last shows that hidden columns return. Columns 0 and 1 stay in every mode.
    for (const tCase& c : {tCase{2, 1, "Sim Stereo", false, true}, tCase{1, 0, "True Stereo", false, false},
                           tCase{3, 2, "7-channel", true, false}}) {
        answer = c.item;
        Click(m.GetModeButton());
        EXPECT_EQ(rig.Int(vpid::kInputMode), c.mode);
        EXPECT_EQ(NarrowText(m.GetModeButton()->GetCaption()), c.caption);
        for (int col = 0; col < 7; ++col)
            EXPECT_EQ(Shown(m.GetCell(0, col)), col < 2 || c.columns) << c.caption << " " << col;
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(Shown(m.GetKnob(k)), c.knobs) << c.caption;
            EXPECT_EQ(Shown(m.GetField(k)), c.knobs) << c.caption;
        }
        root->RenderAll();
        const std::string name = std::string("routing_mode_") + std::to_string(c.mode);
        EXPECT_TRUE(shot::SaveWindow(kShots, name.c_str(), m.m_hWnd));
    }
}

TEST_F(PanelTest, ARowRoutesTheMicrophoneItShowsWhenAChannelHasNone)
{
    // Channel 1 holds no microphone: microphone 1 is on channel 2, and so on.
    rig.files.micCount = 6;
    // The index is the channel and the value its microphone, with -1 for none. Microphone 2
    // therefore sits on channel 3.
    rig.files.channelMics = {0, -1, 1, 2, 3, 4, 5};
    CRoutingMatrix& m = MakeMatrix();
    EXPECT_EQ(NarrowText(m.GetRowLabel(2)->GetText()), "2");
    ASSERT_TRUE(Shown(m.GetCell(2, 4)));
    Click(m.GetCell(2, 4));
    Deliver(*rig.model, m);
    // Microphone 2's route, on its channel 3 in the engine; microphone 3 keeps its own.
    EXPECT_EQ(rig.Byte(vpid::kRouting + 2 * 7 + 4), 1);
    // The model keeps the route by microphone, at 2 * 7 + 4 = 18, while the engine is addressed by
    // channel and gets 3.
    EXPECT_TRUE(rig.Logged("ToggleRouting 3 4"));
    EXPECT_TRUE(m.GetCell(2, 4)->m_lit);
    // Index 25 would be set if the channel number were mistaken for the row.
    EXPECT_EQ(rig.Byte(vpid::kRouting + 3 * 7 + 4), 0);
    EXPECT_FALSE(m.GetCell(3, 4)->m_lit);
}

TEST_F(PanelTest, TheMasterLevelShowsOnTheScaleOfOneSide)
{
    CInputLevelsGroup& p =
        MakeInput(CInputLevelsGroup::kKnobs | CInputLevelsGroup::kLiveBypass | CInputLevelsGroup::kCentred,
                  RECT{5, 5, 72, 381});
    // The values go straight into the model, past the fields, so this checks the way from model to
    // panel.
    rig.model->SetValue(vpid::kInputLeft, tFXValue::Int(100), kFxMark);
    rig.model->SetValue(vpid::kInputRight, tFXValue::Int(60), kFxMark);
    rig.model->SetValue(vpid::kInputMaster, tFXValue::Int(100), kFxMark);
    Deliver(*rig.model, p);
    // The numbers fit together: 167 is 127 plus the 40 between left and right, and 100 * 127 / 167
    // is 76.05, shown as 76. The knob keeps the extended range, the field the scale up to 127.
    EXPECT_EQ(rig.model->InputExtendedCeiling(), 167);
    EXPECT_EQ(NarrowText(p.GetField(0)->GetCaption()), "76");
    EXPECT_EQ(p.GetKnob(0)->GetMinimum(), 0.0);
    EXPECT_EQ(p.GetKnob(0)->GetMaximum(), 167.0);
    EXPECT_EQ(NarrowText(p.GetField(1)->GetCaption()), "100");
    EXPECT_EQ(NarrowText(p.GetField(2)->GetCaption()), "60");
    // The bypass switch is live.
    Click(p.GetBypass());
    EXPECT_TRUE(rig.Logged("SetBypass 1"));
    root->RenderAll();
    EXPECT_TRUE(shot::SaveWindow(kShots, "input_levels", p.m_hWnd));
}

TEST_F(PanelTest, InputFieldsClampAndTheImageFieldCountsFromTheMiddle)
{
    // The engine numbers the modes differently from the model, where "Sim Stereo" is 1. It must be
    // set before the panel is made.
    rig.engine.inputMode = 0; // the model's "Sim Stereo"
    CInputLevelsGroup& p =
        MakeInput(CInputLevelsGroup::kKnobs | CInputLevelsGroup::kLiveBypass | CInputLevelsGroup::kSimStereo,
                  RECT{5, 5, 270, 160});
    ASSERT_NE(p.GetSimStereo(), nullptr);
    EXPECT_TRUE(p.GetSimStereo()->m_lit);
    EXPECT_TRUE(Shown(p.GetStereoKnob(1)));
    Commit(p, p.GetField(1), L"200");
    EXPECT_EQ(rig.Int(vpid::kInputLeft), 127);
    EXPECT_EQ(NarrowText(p.GetField(1)->GetCaption()), "127");
    // 0 is the middle here as in the routing panel, so 64 is stored.
    Commit(p, p.GetStereoField(1), L"0");
    EXPECT_EQ(rig.Int(vpid::kStereoImage), 64);
    EXPECT_EQ(NarrowText(p.GetStereoField(1)->GetCaption()), "0");
    // Asks the panel which parameter belongs to a control id; the image field must answer with the
    // stereo image.
    EXPECT_EQ(SendMessageA(p.m_hWnd, UWM_CONTROL_PARAM, 0, CInputLevelsGroup::kImageFieldId),
              vpid::kStereoImage);
    root->RenderAll();
    EXPECT_TRUE(shot::SaveWindow(kShots, "input_sim_stereo", p.m_hWnd));
    // "SIM STEREO" off: true stereo, and the stereo knobs go.
    Click(p.GetSimStereo());
    EXPECT_EQ(rig.Int(vpid::kInputMode), 0);
    EXPECT_FALSE(Shown(p.GetStereoKnob(1)));
}

} // namespace routing
