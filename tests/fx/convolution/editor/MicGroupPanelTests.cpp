// The microphone group panel and its microphone model panels over the model and the fake
// engine: number fields as the user types into them, the layouts of the centre and the
// master group and of a pair with one microphone, a slider drag, right clicks, and the
// pattern and filter pictures and menus. Screenshots go to screenshots\fx_convolution_editor.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "fx/convolution/editor/MicControlsGroup.h"
#include "fx/convolution/editor/MicModelPanels.h"
#include "fx/convolution/model/VPulseText.h"
#include "platform/mfc/Menu.h"
#include "tests/fx/convolution/editor/PanelTestSupport.h"
#include "tests/fx/convolution/model/ModelTestRig.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/WindowShot.h"
#include "ui/toolkit/Adornments.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/EditTextControl.h"
#include "ui/toolkit/controls/SliderControl.h"

namespace micgroup {

using vippanel::Deliver;
using vippanel::RectIn;

constexpr const char* kShots = "fx_convolution_editor";
constexpr tXS3WndStyle kStyle = kBufferedWndStyle;
// The group panel's place in the 850 x 400 editor, moved to the test window's corner.
constexpr RECT kPanelRect{5, 5, 511, 134};
// Model panels are asked for in every test here, so a group that comes up without them, as the
// master group does, leaves them out because of its kind and not because of the options.
constexpr uint32_t kEditorOptions = CMicControlsGroup::kGroupName | CMicControlsGroup::kModelPanels;

// Every shown control lies inside the panel, and no two of them overlap.
void ExpectControlsInsideAndApart(HWND panel, const char* what)
{
    // Walks the panel's direct child windows and compares each with those accepted before it, so
    // every pair is checked once. Labels drawn as adornments are not windows and are not covered
    // here.
    RECT client{};
    GetClientRect(panel, &client);
    std::vector<RECT> shown;
    for (HWND child = GetWindow(panel, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        // IsWindowVisible is true only when the parents are visible too, so the panel and its host
        // must be shown for this check to look at anything.
        if (!IsWindowVisible(child))
            continue;
        const RECT r = RectIn(panel, child);
        // Right and bottom of a RECT are exclusive, so a control may end exactly on the client
        // edge. For the same reason two controls that merely touch, one ending at x 40 and the
        // next starting at 40, do not count as overlapping below.
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom)
            << what << ": control " << GetDlgCtrlID(child) << " leaves the panel";
        for (const RECT& other : shown) {
            RECT both{};
            EXPECT_FALSE(IntersectRect(&both, &r, &other))
                << what << ": control " << GetDlgCtrlID(child) << " overlaps another";
        }
        shown.push_back(r);
    }
}

// Fixture that puts one group panel at a time in a recording root window over the rig's model and
// fake engine. A test acts on the panel through window messages or OnParamChanged, then checks the
// model's value, the engine's log and what the controls show.
class MicGroupPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMessageBoxRecorder::Reset();
        root = tktest::MakeRoot<tktest::CRecordingWnd>(host, 0xFF5C6066, 516, 140);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use root
        // without checking it. TearDown still runs then, which is why it only does things that
        // work on null pointers.
        ASSERT_NE(root, nullptr);
        vippanel::FitHost(host, 516, 140);
    }
    void TearDown() override
    {
        // The tracker that the pattern test installs captures that test's locals by reference.
        // They are gone by the time TearDown runs, so it must not stay installed for the next
        // test.
        AfxSetMenuTracker(nullptr);
        // Windows go from the inside out: the panel is a child of the root, and the root lives in
        // the host.
        panel.reset();
        root.reset();
        host.DestroyWindow();
    }
    // Makes the panel for one group and leaves the engine's log empty, so that the log lines a
    // test finds come from its own actions. The returned reference is valid until the next Make or
    // TearDown, since both destroy the panel.
    CMicControlsGroup& Make(int group, uint32_t options = kEditorOptions)
    {
        // A test that needs other set files changes rig.files and calls rig.Make() itself first;
        // that model is kept here.
        if (rig.model == nullptr)
            rig.Make();
        // Assigning the make_unique result alone would run the new panel's constructor before the
        // old panel's destructor. Resetting first keeps two panels from being alive at once.
        panel.reset();
        panel = std::make_unique<CMicControlsGroup>(&kStyle, L"", group, rig.model.get(), 4, options, nullptr,
                                                    CGroupControl::kDropDown);
        EXPECT_TRUE(panel->Create(&kPanelRect, root.get(), 1004, root.get(), false));
        rig.model->Dirty().Rewind(rig.model->GetParameterCount());
        rig.Drain();
        rig.engine.log.clear();
        root->RenderAll();
        return *panel;
    }
    // Enters a number the way a user's finished edit arrives: the text goes into the field, the
    // panel gets the commit message with the field's id, and the changed values are handed back to
    // the panel. No editor window exists here to do that last step, and without it the field would
    // not be given the value the model really stored.
    void Commit(CMicControlsGroup& p, int column, int row, const wchar_t* text)
    {
        CEditTextControl* field = p.GetField(column, row);
        ASSERT_NE(field, nullptr);
        field->SetTextW(text);
        // SendMessage returns only after the panel has handled the commit, so the model is up to
        // date when Deliver reads it.
        SendMessageA(p.m_hWnd, UWM_TEXT_COMMITTED, WPARAM(field->GetDlgCtrlID()), 0);
        Deliver(*rig.model, p, p.GroupIndex());
    }

    tModelRig rig;
    CWnd host;
    std::unique_ptr<tktest::CRecordingWnd> root;
    std::unique_ptr<CMicControlsGroup> panel;
};

// Each number is followed through three places: the raw value in the model, the text the field
// shows afterwards and the slider's position. One panel serves all the cases, each of which uses a
// different field.
TEST_F(MicGroupPanel, TypedNumbersAreStoredOnTheGroupsScales)
{
    CMicControlsGroup& p = Make(kMicGroupFront);
    struct tCase
    {
        int column;
        int row;
        const wchar_t* typed;
        int stored;
        const char* shown;
    };
    // Worked values: 50 percent of 16383 is 8191.5, stored as 8192. Perspective is offset by 1024,
    // so 0 becomes 1024, and -2000 is held at -1024, which is stored as 0. Level 200 stops at 127.
    // A pre-delay of 10 is stored as 64 + 10 = 74.
    const tCase cases[] = {
        {2, 1, L"50", 8192, "50.0"},  // wet/dry: a percentage of 0 to 16383
        {1, 1, L"0", 1024, "0"},      // perspective: 0 is the middle
        {1, 2, L"-2000", 0, "-1024"}, // ... and the range holds
        {0, 1, L"200", 127, "127"},   // level
        {3, 2, L"10", 74, "10"},      // pre-delay: around 64
    };
    for (const tCase& c : cases) {
        Commit(p, c.column, c.row, c.typed);
        // The parameters run column by column with three rows each, so column 0, row 1 is kGpLevel
        // + 1 and column 1, row 2 is kGpLevel + 5.
        const int parameter = kGpLevel + 3 * c.column + c.row;
        EXPECT_EQ(rig.Int(GroupId(kMicGroupFront, parameter)), c.stored) << parameter;
        // The field must show the stored value and not the typed one: after "200" it reads "127".
        EXPECT_EQ(NarrowText(p.GetField(c.column, c.row)->GetCaption()), c.shown) << parameter;
        EXPECT_EQ(int(p.GetSlider(c.column, c.row)->GetValue()), c.stored) << parameter;
    }
}

TEST_F(MicGroupPanel, EachGroupHasTheRowsAndSwitchesItsMicrophonesNeed)
{
    struct tCase
    {
        const char* name;
        int group;
        // With one microphone a pair group keeps its three rows, but the right row reads
        // "Disabled" with an empty mute caption, the group lines go, and sum to mono takes the
        // place of mid/side.
        int mics;
        int rows;
        bool midSide;
        bool sumToMono;
        bool lines;
        bool modelPanels;
        // This and rightMute are compared only for groups with three rows; for the others the test
        // checks that there is no row 1 at all.
        const char* rightLabel; // row 2's label, "" without one
        const char* rightMute;
    };
    const tCase cases[] = {
        {"group_pair", kMicGroupFront, 7, 3, true, false, true, true, "R", "MUTE"},
        {"group_pair_one_mic", kMicGroupFront, 1, 3, false, true, false, true, "Disabled", ""},
        {"group_centre", kMicGroupCenter, 7, 1, false, true, false, true, "", ""},
        {"group_master", kMicGroupMaster, 7, 1, false, false, false, false, "", ""},
    };
    for (const tCase& c : cases) {
        // The count has to be set before rig.Make(), because Make(c.group) keeps a model that
        // already exists.
        rig.files.micCount = c.mics;
        rig.Make();
        CMicControlsGroup& p = Make(c.group);
        EXPECT_EQ(p.RowCount(), c.rows) << c.name;
        EXPECT_EQ(p.GetMidSide() != nullptr, c.midSide) << c.name;
        EXPECT_EQ(p.GetSumToMono() != nullptr, c.sumToMono) << c.name;
        EXPECT_EQ(p.DrawsGroupLines(), c.lines) << c.name;
        EXPECT_EQ(p.GetModelPair() != nullptr, c.modelPanels) << c.name;
        if (c.rows == 3) {
            ASSERT_NE(p.GetRowLabel(2), nullptr) << c.name;
            EXPECT_EQ(NarrowText(p.GetRowLabel(2)->GetText()), c.rightLabel) << c.name;
            EXPECT_EQ(NarrowText(p.GetMute(2)->GetCaption()), c.rightMute) << c.name;
        } else {
            EXPECT_EQ(p.GetRowLabel(1), nullptr) << c.name;
            EXPECT_EQ(p.GetSlider(0, 1), nullptr) << c.name;
        }
        ExpectControlsInsideAndApart(p.m_hWnd, c.name);
        root->RenderAll();
        EXPECT_TRUE(shot::SaveWindow(kShots, c.name, p.m_hWnd));
        rig.model.reset();
    }
}

// The prefix turns the label "L" into "Microphone L". With seven microphones the bracket leaves
// room only from x 42 and the text is cut; with one there is no bracket, the room starts at x 4
// and the same text fits whole.
TEST_F(MicGroupPanel, LongMicrophoneLabelsStayInsideThePanelLevelWithTheirRows)
{
    // Cut short of the bracket to the left and right rows where it is drawn (its arms
    // end at x 40), else of the frame.
    rig.files.micTextPrefix = "Microphone ";
    struct tCase
    {
        const char* name;
        int mics;
        int leftLimit;
        bool cut;
    };
    const tCase cases[] = {{"group_long_labels", 7, 42, true}, {"group_long_labels_one_mic", 1, 4, false}};
    for (const tCase& c : cases) {
        rig.files.micCount = c.mics;
        rig.Make();
        CMicControlsGroup& p = Make(kMicGroupFront);
        // The label checks below need a drawn panel: ExpectLabelLeftOf fails when a label has no
        // bounds yet, and it also looks for the ink in the rendered pixels.
        root->RenderAll();
        EXPECT_TRUE(shot::SaveWindow(kShots, c.name, p.m_hWnd));
        CLabelAdornment* left = p.GetRowLabel(1);
        ASSERT_NE(left, nullptr) << c.name;
        EXPECT_EQ(NarrowText(left->GetText()), "Microphone L") << c.name;
        // GetText keeps the full label even when it is cut; only GetShownText ends in the
        // ellipsis.
        EXPECT_EQ(left->GetShownText().back() == L'\x2026', c.cut) << c.name;
        for (int row : {1, 2}) {
            vippanel::ExpectLabelLeftOf(*root, p.m_hWnd, p.GetMute(row)->m_hWnd, *p.GetRowLabel(row),
                                        c.leftLimit, std::string(c.name) + " row " + std::to_string(row));
        }
        // This label is measured against the mid/side switch, so a panel that has the label must
        // have that switch as well. Its limit is the frame at x 4, even where rows 1 and 2 have to
        // stay clear of the bracket.
        if (p.GetBothLabel() != nullptr)
            vippanel::ExpectLabelLeftOf(*root, p.m_hWnd, p.GetMidSide()->m_hWnd, *p.GetBothLabel(), 4,
                                        std::string(c.name) + " Both");
        rig.model.reset();
    }
}

// While the button is down the engine must get the level with the update flag 0, and on release
// the final value once more with the flag 1. The log is therefore copied before the button goes
// up, and the two stages are judged apart.
TEST_F(MicGroupPanel, ASliderDragTellsTheEngineWithoutUpdatesUntilItIsLetGo)
{
    CMicControlsGroup& p = Make(kMicGroupFront);
    CSliderControl* slider = p.GetSlider(0, 1); // the left microphone's level
    ASSERT_NE(slider, nullptr);
    RECT r{};
    slider->GetClientRect(&r);
    const int y = r.bottom / 2;
    SendMessageA(slider->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.right / 2, y));
    tktest::Pump();
    // Moves from just right of the middle towards the right end in steps of 6 pixels, staying
    // inside the slider; a slider 60 pixels wide gets x 33, 39, 45, 51 and 57. Pumping after each
    // move lets posted messages arrive before the next one.
    for (int x = r.right / 2 + 3; x < r.right; x += 6) {
        SendMessageA(slider->m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y));
        tktest::Pump();
    }
    // Shows that the drag is still going on, so the log copied next holds only writes made before
    // the release.
    ASSERT_TRUE(slider->IsTracking());
    std::vector<std::string> during = rig.engine.log;
    SendMessageA(slider->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(r.right - 2, y));
    tktest::Pump();
    // Engine writes of the left microphone's level (mic 0, family 0): "SetGroupValue 0 v u 0".
    auto levelWrites = [](const std::vector<std::string>& log, int update) {
        // A line counts when it starts with the microphone's prefix and its last four characters
        // are the flag and the family. "SetGroupValue 0 90 0 0" ends in " 0 0" and counts for
        // update 0; "SetGroupValue 0 90 1 0" counts for update 1. The space that ends the prefix
        // keeps out microphones whose number merely begins with 0.
        int n = 0;
        for (const std::string& line : log) {
            if (line.rfind("SetGroupValue 0 ", 0) == 0 && line.size() > 4 &&
                line.substr(line.size() - 4) == (" " + std::to_string(update) + " 0"))
                ++n;
        }
        return n;
    };
    EXPECT_GT(levelWrites(during, 0), 0);
    EXPECT_EQ(levelWrites(during, 1), 0);
    // The last write of the microphone's level is the final value, with the update.
    std::string last;
    for (const std::string& line : rig.engine.log) {
        if (line.rfind("SetGroupValue 0 ", 0) == 0)
            last = line;
    }
    // The expected line is built from the model's own value, so model and engine must agree: with
    // 100 stored, the last write has to be "SetGroupValue 0 100 1 0".
    const int final = rig.Int(GroupId(kMicGroupFront, kGpLevel + 1));
    EXPECT_EQ(last, "SetGroupValue 0 " + std::to_string(final) + " 1 0");
}

TEST_F(MicGroupPanel, ARightClickNamesTheControlUnderItAndNothingOnTheBackground)
{
    CMicControlsGroup& p = Make(kMicGroupFront);
    const RECT slider = RectIn(p.m_hWnd, p.GetSlider(0, 1)->m_hWnd);
    // WM_PARENTNOTIFY gives the panel a point in its own client coordinates and no child window,
    // so the panel has to find the control itself. RectIn already returns that kind of
    // coordinates.
    SendMessageA(p.m_hWnd, WM_PARENTNOTIFY, WM_RBUTTONDOWN,
                 MAKELPARAM((slider.left + slider.right) / 2, (slider.top + slider.bottom) / 2));
    ASSERT_EQ(rig.engine.log.size(), 1u);
    EXPECT_EQ(rig.engine.log[0].rfind("AssignController ", 0), 0u) << rig.engine.log[0];
    EXPECT_NE(rig.engine.log[0].find("Level Left"), std::string::npos) << rig.engine.log[0];
    // The row label left of the switches and the bare panel: no control, no parameter.
    const RECT mute = RectIn(p.m_hWnd, p.GetMute(1)->m_hWnd);
    for (POINT at : {POINT{mute.left - 10, (mute.top + mute.bottom) / 2}, POINT{3, 60}}) {
        SendMessageA(p.m_hWnd, WM_PARENTNOTIFY, WM_RBUTTONDOWN, MAKELPARAM(at.x, at.y));
        // The log is not cleared after the slider's click, so staying at one line means that these
        // clicks added nothing.
        EXPECT_EQ(rig.engine.log.size(), 1u) << at.x << "," << at.y;
    }
}

TEST_F(MicGroupPanel, PatternsShowTheTablesPicturesAndMenuNames)
{
    // The code is set before the panel is made, because the pictures are checked right after Make,
    // with no parameter change in between.
    rig.engine.attributeCode = 2;
    CMicControlsGroup& p = Make(kMicGroupWide);
    ASSERT_NE(p.GetModelPair(), nullptr);
    CMicModelGroup* original = p.GetModelPair()->GetOriginal();
    ASSERT_NE(original, nullptr);
    // Without this check a missing table picture would go unnoticed, since two null pointers
    // compare equal below.
    ASSERT_NE(CMicModelGroup::TablePicture(false, 2), nullptr);
    EXPECT_EQ(original->GetPatternButton()->GetImage(), CMicModelGroup::TablePicture(false, 2));
    EXPECT_EQ(original->GetFilterButton()->GetImage(), CMicModelGroup::TablePicture(true, 2));

    const int before = rig.Int(GroupId(kMicGroupWide, kGpOriginalModel + 1));
    std::vector<std::string> items;
    UINT answer = 0;
    // Stands in for the popup menu: it notes the item texts by position and returns `answer` as
    // the chosen command. 0 means closed without a choice. Because of the capture by reference, a
    // later change of `answer` steers the next menu.
    AfxSetMenuTracker([&](HMENU menu, UINT, int, int, HWND) {
        items.clear();
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            char text[64] = {};
            GetMenuStringA(menu, UINT(i), text, sizeof text, MF_BYPOSITION);
            items.emplace_back(text);
        }
        return answer;
    });
    vippanel::Click(original->GetPatternButton());
    // The wide group's original model has ten patterns; each answers code 2.
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[0], "Cardiod");
    EXPECT_EQ(items[9], "Cardiod");
    // Closed without a choice: nothing changes, the picture is the same.
    EXPECT_EQ(rig.Int(GroupId(kMicGroupWide, kGpOriginalModel + 1)), before);
    EXPECT_TRUE(rig.engine.log.empty());
    EXPECT_EQ(original->GetPatternButton()->GetImage(), CMicModelGroup::TablePicture(false, 2));
    // Command 4 selects index 3, as the stored value and the engine call below show. Commands are
    // one above the index, which leaves 0 free for a menu closed without a choice.
    answer = 4;
    vippanel::Click(original->GetFilterButton());
    EXPECT_EQ(items.size(), 110u); // the filters of the wide group's original model
    EXPECT_EQ(items[0], "Flat");
    EXPECT_EQ(rig.Int(GroupId(kMicGroupWide, kGpOriginalModel + 2)), 3);
    EXPECT_TRUE(rig.Logged("SetModelFilter 1 0 3"));

    // Each pattern's picture, as the user sees it on both sides.
    for (int code = 0; code < 5; ++code) {
        rig.engine.attributeCode = code;
        // A change of the model parameter itself must refresh the pattern picture too. The call
        // goes straight to the panel, so the model's values stay as they are and only the engine's
        // new code can change the picture.
        p.OnParamChanged(kGpOriginalModel, tFXValue::Int(0), true);
        p.OnParamChanged(kGpReplacementModel, tFXValue::Int(0), true);
        Gdiplus::Bitmap* picture = CMicModelGroup::TablePicture(false, code);
        ASSERT_NE(picture, nullptr) << code;
        EXPECT_EQ(original->GetPatternButton()->GetImage(), picture) << code;
        EXPECT_EQ(p.GetModelPair()->GetReplacement()->GetPatternButton()->GetImage(), picture) << code;
        root->RenderAll();
        const std::string name = "model_pattern_" + std::to_string(code);
        EXPECT_TRUE(shot::SaveWindow(kShots, name.c_str(), p.m_hWnd));
    }
}

// Gives the replacement side's filter and pattern buttons first a red and then a blue picture from
// a file, with the same code both times, so that only the file name tells the panel to load
// another one.
TEST_F(MicGroupPanel, AModelsOwnPictureReplacesTheOneBefore)
{
    const tktest::CLooseImage red(tktest::ProgramFolder(), L"OwnRed.png", 16, 16, 0xFFE02020);
    const tktest::CLooseImage blue(tktest::ProgramFolder(), L"OwnBlue.png", 16, 16, 0xFF2020E0);
    ASSERT_TRUE(red.Written() && blue.Written());
    CMicControlsGroup& p = Make(kMicGroupFront);
    CMicModelGroup* side = p.GetModelPair()->GetReplacement();
    struct tCase
    {
        bool filter;
        int code;
    };
    // Filters bring their own pictures with code 7, patterns with code 6.
    for (const tCase& c : {tCase{true, 7}, tCase{false, 6}}) {
        CButtonControl* button = c.filter ? side->GetFilterButton() : side->GetPatternButton();
        // Within a model's block of parameters, + 1 is the pattern and + 2 the filter.
        const int parameter = kGpReplacementModel + (c.filter ? 2 : 1);
        rig.engine.attributeCode = c.code;
        rig.engine.attributeText = "res\\pngs\\OwnRed.png";
        p.OnParamChanged(parameter, tFXValue::Int(0), true);
        Gdiplus::Bitmap* first = side->OwnPicture(c.filter);
        // Must be fatal when null, as the comparison after it would also hold for a button without
        // any image.
        ASSERT_NE(first, nullptr) << c.code;
        EXPECT_EQ(button->GetImage(), first);
        root->RenderAll();
        const RECT r = RectIn(root->m_hWnd, button->m_hWnd);
        const int cx = (r.left + r.right) / 2 - 7;
        const int cy = (r.top + r.bottom) / 2;
        // The probe returns the colour without alpha, so the file's 0xFFE02020 reads as 0xE02020.
        EXPECT_EQ(tktest::Probe(*root, cx, cy), 0xE02020u) << c.code;
        rig.engine.attributeText = "res\\pngs\\OwnBlue.png";
        p.OnParamChanged(parameter, tFXValue::Int(0), true);
        // The new pointer is not compared with `first`: once a bitmap is freed, another may get
        // the same address, so equal pointers would prove nothing. The blue pixel below shows that
        // the picture was really replaced.
        EXPECT_NE(side->OwnPicture(c.filter), nullptr);
        EXPECT_EQ(button->GetImage(), side->OwnPicture(c.filter));
        root->RenderAll();
        EXPECT_EQ(tktest::Probe(*root, cx, cy), 0x2020E0u) << c.code;
        // A code of the other kind is no picture of this button's: nothing changes.
        rig.engine.attributeCode = c.filter ? 6 : 7;
        p.OnParamChanged(parameter, tFXValue::Int(0), true);
        EXPECT_EQ(button->GetImage(), side->OwnPicture(c.filter));
    }
    EXPECT_TRUE(shot::SaveWindow(kShots, "model_own_pictures", p.m_hWnd));
}

} // namespace micgroup
