// The acoustic space panel: its selectors' captions and forms, the bank menu's choice of
// a damaged bank, the cascade switch, the input level field and the placement picture.
// Screenshots go to screenshots\fx_convolution_editor.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <initializer_list>
#include <memory>

#include "fx/convolution/editor/SpaceSelection.h"
#include "fx/convolution/model/VPulseText.h"
#include "platform/mfc/Menu.h"
#include "tests/fx/convolution/editor/PanelTestSupport.h"
#include "tests/fx/convolution/model/ModelTestRig.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TextContrast.h"
#include "tests/support/WindowShot.h"
#include "tests/ui/toolkit/ToolkitTestSupport.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/EditTextControl.h"

namespace space {

constexpr const char* kShots = "fx_convolution_editor";
constexpr tXS3WndStyle kStyle = kBufferedWndStyle;

using vippanel::CKeys;

// Packs the LPARAM of a button hit: the part of the button from bit 8 upwards and a 1 in the
// lowest byte. Press(2) is 0x201.
LPARAM Press(int part)
{
    return LPARAM(part << 8 | 1);
}

// The id must belong to a control that the panel's options ask for. GetButton returns null for the
// others, and the result is used here without a check.
std::string Caption(const CSpaceSelection& panel, UINT id)
{
    return NarrowText(panel.GetButton(id)->GetCaption());
}

// Each test fills the fakes in rig, builds the panel with Make and then sends it the messages its
// child controls would send, or calls OnParamChanged in place of the model's notices. The panel's
// captions and forms, the values in the model, the fake's records and the pixels drawn in root
// show the outcome.
class SpacePanel : public CKorvelRegistryTest
{
protected:
    // The registry fixture is set up before anything else and taken down after everything else, so
    // the panel lives entirely inside it.
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
        // The added bank ends up as number 2, which the tests select by that number. Its path, its
        // name and the path of its impulse set are the texts the selectors show in their different
        // forms.
        rig.files.banks.push_back({"C:\\banks\\Hall.FXB", "Hall bank", 3, "C:\\banks\\Hall.iis", 5, 7});
        root = tktest::MakeRoot<tktest::CRecordingWnd>(host, 0xFF8C8F8E, 330, 320);
        ASSERT_NE(root, nullptr);
        vippanel::FitHost(host, 330, 320);
    }
    // The tracker is removed first because it may refer to locals of a finished test. The panel
    // goes before its parent root, and root before the host.
    void TearDown() override
    {
        AfxSetMenuTracker(nullptr);
        panel.reset();
        root.reset();
        host.DestroyWindow();
        CKorvelRegistryTest::TearDown();
    }
    // The panel at (5, 5), as wide as in the editor; the input level knob and its field
    // sit below the selectors, so a panel with them is taller.
    CSpaceSelection& Make(uint32_t options, int height = 0, int logoOffset = 0)
    {
        rig.Make();
        panel = std::make_unique<CSpaceSelection>(&kStyle, rig.model.get(), options, nullptr, logoOffset);
        if (height == 0)
            height = (options & CSpaceSelection::kInputLevel) != 0 ? 312 : 243;
        // The corner at (5, 5) is why each probe in these tests adds 5 to a panel coordinate. A
        // RECT holds edges, so the panel is 319 wide and its bottom edge is 5 plus the height.
        const RECT rect{5, 5, 324, 5 + height};
        EXPECT_TRUE(panel->Create(&rect, root.get(), 1000, root.get(), false));
        root->RenderAll();
        return *panel;
    }

    tModelRig rig;
    CWnd host;
    std::unique_ptr<tktest::CRecordingWnd> root;
    std::unique_ptr<CSpaceSelection> panel;
};

TEST_F(SpacePanel, ModifierPressesStepTheCaptionFormsAndPlainOnesDoNothing)
{
    // The instrument selector is asked for so that all four selectors exist for the layout check
    // at the end.
    CSpaceSelection& p = Make(CSpaceSelection::kInstrumentSelector | CSpaceSelection::kNoProductLogo);
    rig.model->SelectBank(2, 0, -1);
    // Selecting a bank in the model is not enough here: the test passes on the notice itself, so
    // that the captions are up to date before they are read.
    p.OnParamChanged(vpid::kBankChanged, tFXValue::Int(0), true);
    int tracked = 0;
    // Counts the menus opened and answers 0, which picks nothing. The count has to stay 0 to the
    // end, as neither a plain press on this part nor one with Shift may open a menu.
    AfxSetMenuTracker([&](HMENU, UINT, int, int, HWND) {
        ++tracked;
        return UINT(0);
    });
    EXPECT_EQ(Caption(p, CSpaceSelection::kBankId), "Hall bank");
    // The answer 0 means the press did nothing, and the form is still 1, the starting one. The
    // presses with Shift below answer 2 and step the form from 1 to 2.
    EXPECT_EQ(SendMessageA(p.m_hWnd, UWM_BUTTON_HIT, CSpaceSelection::kBankId, Press(1)), 0);
    EXPECT_EQ(p.GetBankForm(), 1);
    EXPECT_EQ(tracked, 0);
    root->RenderAll();
    EXPECT_TRUE(shot::SaveWindow(kShots, "space_form1", p.m_hWnd));
    {
        // The key counts as held for the life of this object, so the block limits it to the three
        // presses.
        CKeys shift({VK_SHIFT});
        EXPECT_EQ(SendMessageA(p.m_hWnd, UWM_BUTTON_HIT, CSpaceSelection::kBankId, Press(1)), 2);
        EXPECT_EQ(SendMessageA(p.m_hWnd, UWM_BUTTON_HIT, CSpaceSelection::kPresetId, Press(0)), 2);
        EXPECT_EQ(SendMessageA(p.m_hWnd, UWM_BUTTON_HIT, CSpaceSelection::kImpulseSetId, Press(1)), 2);
    }
    EXPECT_EQ(p.GetBankForm(), 2);
    EXPECT_EQ(p.GetPresetForm(), 2);
    EXPECT_EQ(p.GetImpulseSetForm(), 2);
    // Stored without a change mark.
    EXPECT_EQ(rig.Int(0), 2);
    EXPECT_EQ(rig.Int(2), 2);
    EXPECT_EQ(Caption(p, CSpaceSelection::kBankId), "Hall bank Set");
    EXPECT_EQ(Caption(p, CSpaceSelection::kImpulseSetId), "Hall.iis");
    root->RenderAll();
    EXPECT_TRUE(shot::SaveWindow(kShots, "space_form2", p.m_hWnd));
    // Form 0 comes from the model's change notice.
    p.OnParamChanged(0, tFXValue::Int(0), true);
    p.OnParamChanged(1, tFXValue::Int(0), true);
    EXPECT_EQ(Caption(p, CSpaceSelection::kBankId), "C:\\banks\\Hall.FXB");
    EXPECT_EQ(Caption(p, CSpaceSelection::kImpulseSetId), "C:\\banks\\Hall.iis");
    root->RenderAll();
    EXPECT_TRUE(shot::SaveWindow(kShots, "space_form0", p.m_hWnd));
    // Every caption is laid out inside its selector, with its label on the panel.
    for (UINT id : {CSpaceSelection::kBankId, CSpaceSelection::kImpulseSetId, CSpaceSelection::kPresetId,
                    CSpaceSelection::kInstrumentId}) {
        CButtonControl* button = p.GetButton(id);
        ASSERT_NE(button, nullptr) << id;
        RECT r{};
        button->GetClientRect(&r);
        // A client rectangle starts at 0, so its right edge is the selector's width.
        EXPECT_LE(button->GetCaptionBox().Width, float(r.right)) << id;
        RECT label{};
        ASSERT_FALSE(button->m_underAdornments.empty()) << id;
        ASSERT_TRUE(button->m_underAdornments[0]->GetBounds(&label)) << id;
        // Label bounds are relative to the selector. The label stands to its left, so its right
        // edge may reach 0 at most. The selector starts at x 74 in the panel, which makes -74 the
        // panel's own left edge.
        EXPECT_LT(label.right, 1) << id << ": the label runs into its selector";
        EXPECT_GT(label.left, -74) << id << ": the label is cut off by the panel's edge";
    }
    EXPECT_EQ(tracked, 0);
}

TEST_F(SpacePanel, ADamagedBankIsReportedAndThePreviousBankAndPresetComeBack)
{
    CSpaceSelection& p = Make(CSpaceSelection::kInstrumentSelector);
    // The starting point to come back to: bank 2 with preset 1. Bank 1 is the one set to fail.
    rig.model->SelectBank(2, 0, -1);
    rig.files.currentPreset = 1;
    rig.model->SetValue(vpid::kCurrentPreset, tFXValue::Int(1), 0);
    rig.files.failingBank = 1;
    rig.files.refreshAnswer[0] = 3;
    rig.files.selectAnswer = 1207; // the preset is chosen again; nothing to apply in the fake
    // The numbers of the last two entries are bank numbers: 1 is the failing bank, 2 the current
    // one. The two entries with -1 must not turn up in the menu, as the expected items show.
    rig.files.entries = {{"00000001", -1},
                         {"00000000,00000002,C:\\banks", -1},
                         {"C:\\banks\\Room.iis", 1},
                         {"C:\\banks\\Hall.FXB", 2}};
    std::vector<std::string> items;
    AfxSetMenuTracker([&](HMENU menu, UINT, int, int, HWND) {
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            char text[128] = {};
            GetMenuStringA(menu, UINT(i), text, sizeof text, MF_BYPOSITION);
            items.emplace_back(text);
        }
        // Returning the id found at position 0 picks the first row whatever ids the panel gives
        // its items.
        return GetMenuItemID(menu, 0); // Room, which cannot be selected
    });
    // Cleared after the set-up, so that the list holds only the selections made by the failed
    // choice.
    rig.files.selectedPresets.clear();
    // This part of the button opens the menu, unlike part 1. SendMessage returns only after the
    // panel has handled the choice, so the message box and the return to the old bank can be
    // checked straight away.
    EXPECT_EQ(SendMessageA(p.m_hWnd, UWM_BUTTON_HIT, CSpaceSelection::kBankId, Press(2)), 2);
    EXPECT_EQ(items, (std::vector<std::string>{"C:\\banks\\Room.iis", "C:\\banks\\Hall.FXB"}));
    // Fatal, because the next check reads element 0.
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(
        CMessageBoxRecorder::Boxes()[0].text,
        "The specified Bank is corrupted or contains invalid data.\r\n\r\nThe Bank File was not loaded");
    // Model and bank files each keep a current bank. Both must be back at 2, or the caption and
    // the loaded bank would disagree.
    EXPECT_EQ(rig.model->GetCurrentBank(), 2);
    EXPECT_EQ(rig.files.currentBank, 2);
    EXPECT_EQ(Caption(p, CSpaceSelection::kBankId), "Hall bank");
    // The previous bank of presets plays its current preset again, then the one chosen
    // before.
    EXPECT_EQ(rig.files.selectedPresets, (std::vector<int>{-1, 1}));
}

// The three clicks build on each other: the first switches the cascade on in mode 0, Ctrl on the
// lit switch keeps 127 and moves to mode 1, and a plain click on the lit switch turns it off.
// Reordered, they would log other calls.
TEST_F(SpacePanel, CtrlOnALitCascadeSetsTheSecondModeAndTheLevelFieldIsClamped)
{
    CSpaceSelection& p = Make(CSpaceSelection::kCascadeSwitch | CSpaceSelection::kInputLevel);
    ASSERT_NE(p.GetButton(CSpaceSelection::kCascadeId), nullptr);
    SendMessageA(p.m_hWnd, UWM_CONTROL_CLICKED, CSpaceSelection::kCascadeId, LPARAM(1 << 16 | 1));
    EXPECT_TRUE(rig.Logged("SetCascade 127 0"));
    {
        // Ctrl must be released before the last click, hence the block.
        CKeys ctrl({VK_CONTROL});
        SendMessageA(p.m_hWnd, UWM_CONTROL_CLICKED, CSpaceSelection::kCascadeId, LPARAM(1));
    }
    EXPECT_TRUE(rig.Logged("SetCascade 127 1"));
    SendMessageA(p.m_hWnd, UWM_CONTROL_CLICKED, CSpaceSelection::kCascadeId, LPARAM(1));
    EXPECT_TRUE(rig.Logged("SetCascade 0 0"));

    ASSERT_NE(p.GetInputField(), nullptr);
    // 300 is above the range, so 127 has to arrive in the model and also replace the typed text in
    // the field.
    p.GetInputField()->SetTextW(L"300");
    SendMessageA(p.m_hWnd, UWM_TEXT_COMMITTED, CSpaceSelection::kInputLevelId, 0);
    EXPECT_EQ(rig.Int(vpid::kInputMaster), 127);
    EXPECT_EQ(NarrowText(p.GetInputField()->GetCaption()), "127");
    root->RenderAll();
    EXPECT_TRUE(shot::SaveWindow(kShots, "space_options", p.m_hWnd));
}

TEST_F(SpacePanel, ThePictureShowsOnlyWhileTheSetHasPlacements)
{
    // The image is 224 by 126, just the area inside the frame: x from 30 to 30 + 224 - 1 = 253 and
    // y from 22 to 22 + 126 - 1 = 147. Those are the corners probed below. One flat colour makes
    // each pixel comparable with 0x2040E0.
    const tktest::CLooseImage picture(tktest::ProgramFolder(), L"TestPlacement.png", 224, 126, 0xFF2040E0);
    ASSERT_TRUE(picture.Written());
    rig.files.pictureName = "res\\pngs\\TestPlacement.png";
    // A picture name alone must not be enough: the name is set, but without placements nothing may
    // be drawn.
    rig.files.placementCount = 0;
    CSpaceSelection& p = Make(CSpaceSelection::kNoProductLogo);
    root->RenderAll();
    EXPECT_FALSE(p.DrewPicture());
    const DWORD empty = tktest::Probe(*root, 5 + 140, 5 + 80);
    EXPECT_NE(empty, 0x2040E0u);
    // Only the frame, with its dark well inside.
    vippanel::ExpectPictureFrame(*root, POINT{5, 5}, "no placements");
    // Adds up the three colour channels; less than 0x60 (96) in total is nearly black. The grey
    // behind the panel, 0x8C8F8E, adds up to 425 and would fail.
    EXPECT_LT((empty & 0xFF) + ((empty >> 8) & 0xFF) + (empty >> 16), 0x60u) << std::hex << empty;
    EXPECT_TRUE(shot::SaveWindow(kShots, "space_frame_only", p.m_hWnd));

    rig.files.placementCount = 5;
    // The same panel is kept and only told of the reload, so this checks that it reads the
    // placements anew instead of keeping its first answer.
    p.OnParamChanged(vpid::kPlacementsReloaded, tFXValue::Int(0), true);
    root->RenderAll();
    EXPECT_TRUE(p.DrewPicture());
    EXPECT_EQ(tktest::Probe(*root, 5 + 140, 5 + 80), 0x2040E0u);
    // The picture fills the area inside the frame to its edges.
    for (POINT corner : {POINT{30, 22}, POINT{253, 22}, POINT{30, 147}, POINT{253, 147}})
        EXPECT_EQ(tktest::Probe(*root, 5 + corner.x, 5 + corner.y), 0x2040E0u) << corner.x << "," << corner.y;
    vippanel::ExpectPictureFrame(*root, POINT{5, 5}, "with the picture");
    EXPECT_TRUE(shot::SaveWindow(kShots, "space_picture", p.m_hWnd));
}

// The panel's children in panel pixels: the visible controls, and each one's label.
struct tPlaced
{
    // The control's id. The placement test also adds entries of its own with negative ids: -2 for
    // the product logo, -3 for the maker logo and -4 for the picture with its frame.
    int id;
    RECT rect;
    // True for a control's label, which carries the same id as the control.
    bool label;
};

// Names an entry in failure messages, for example "7 label (1,2,3,4)", with the edges as left,
// top, right, bottom.
std::string Text(const tPlaced& p)
{
    return std::to_string(p.id) + (p.label ? " label" : "") + " (" + std::to_string(p.rect.left) + "," +
           std::to_string(p.rect.top) + "," + std::to_string(p.rect.right) + "," +
           std::to_string(p.rect.bottom) + ")";
}

std::vector<tPlaced> PlacedControls(const CSpaceSelection& panel)
{
    std::vector<tPlaced> placed;
    // Walks the direct children only; windows inside a child are not visited.
    for (HWND child = GetWindow(panel.m_hWnd, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        // Reads the child's own style, since IsWindowVisible would also look at the hidden host.
        if ((GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE) == 0)
            continue;
        RECT r{};
        GetWindowRect(child, &r);
        // From screen to panel coordinates; a RECT is passed as its two corner points.
        MapWindowPoints(nullptr, panel.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        placed.push_back({GetDlgCtrlID(child), r, false});
        // FromHandlePermanent gives null for a window without a lasting CWnd object, and the cast
        // passes null through. Such a child keeps its entry but gets none for labels.
        auto* control = dynamic_cast<CXS3BaseWnd*>(CWnd::FromHandlePermanent(child));
        if (control == nullptr)
            continue;
        for (CAdornment* label : control->m_underAdornments) {
            RECT bounds{};
            if (label->GetBounds(&bounds) && IsRectEmpty(&bounds) == FALSE) {
                // Label bounds are relative to their control and are moved to panel coordinates
                // here, so that they can be compared with the other entries.
                OffsetRect(&bounds, r.left, r.top);
                placed.push_back({GetDlgCtrlID(child), bounds, true});
            }
        }
    }
    return placed;
}

// Pixels of a rectangle of the panel that the logos' colours paint: the product's blue
// accent, or the maker's light grey.
int LogoPixels(const CXS3BaseWnd& root, const RECT& r, DWORD colour)
{
    // The rectangle is in panel pixels, with right and bottom edges left out. An empty one counts
    // 0, so a logo without a place fails the check for more than 60 pixels.
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x)
            count += vippanel::Near(tktest::Probe(root, 5 + x, 5 + y), colour, 28) ? 1 : 0;
    }
    return count;
}

// Builds the panel once for each option set and checks it in three steps: which controls exist and
// where the selectors stand, whether anything overlaps or leaves the frame, and whether the logos
// and the picture's frame are really painted. A new control has to find room in each of these
// sets.
TEST_F(SpacePanel, EachOptionSetPlacesItsControlsAndLogosApart)
{
    using S = CSpaceSelection;
    struct tCase
    {
        uint32_t options;
        int height;
        // Moves the product logo down by this many pixels: with 3 its top is at 228 + 3 = 231.
        int logoOffset;
        const char* shot;
    };
    const tCase cases[] = {
        {S::kInstrumentSelector | S::kNoProductLogo, 243, 0, "space_options_513"},
        {S::kMakerLogo | S::kInstrumentSelector, 270, 0, "space_options_maker_logo"},
        {S::kCompact | S::kInstrumentSelector | S::kFileButton, 160, 0, "space_options_compact"},
        {S::kCascadeSwitch | S::kInputLevel, 312, 3, "space_options_cascade_level"},
    };
    constexpr DWORD kProductAccent = 0x5AB4F0;
    constexpr DWORD kMakerInk = 0xC4CAD4;
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.shot);
        CSpaceSelection& p = Make(c.options, c.height, c.logoOffset);
        const bool compact = (c.options & S::kCompact) != 0;
        // The controls each option asks for, and only those.
        EXPECT_EQ(p.GetButton(S::kInstrumentId) != nullptr, (c.options & S::kInstrumentSelector) != 0);
        EXPECT_EQ(p.GetButton(S::kFileId) != nullptr, (c.options & S::kFileButton) != 0);
        EXPECT_EQ(p.GetButton(S::kCascadeId) != nullptr, (c.options & S::kCascadeSwitch) != 0);
        EXPECT_EQ(p.GetInputKnob() != nullptr, (c.options & S::kInputLevel) != 0);
        EXPECT_EQ(p.GetButton(S::kPictureSwitchId) != nullptr, (c.options & S::kNoPictureSwitch) == 0);
        // Selector rows: at the top in the compact form, below the picture otherwise.
        const UINT rows[4] = {S::kBankId, S::kImpulseSetId, S::kPresetId, S::kInstrumentId};
        for (int row = 0; row < 4; ++row) {
            // Null for the instrument row when its option is off, as in the last case; the other
            // rows keep their places.
            CButtonControl* selector = p.GetButton(rows[row]);
            if (selector == nullptr)
                continue;
            RECT r{};
            GetWindowRect(selector->m_hWnd, &r);
            MapWindowPoints(nullptr, p.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
            // Rows are 16 pixels apart. The fourth starts at 158 + 48 = 206 below the picture, or
            // at 17 + 48 = 65 in the compact form.
            EXPECT_EQ(r.top, (compact ? 17 : 158) + 16 * row) << "row " << row;
            EXPECT_EQ(r.left, 74);
        }
        root->RedrawAll();
        EXPECT_TRUE(shot::SaveWindow(kShots, c.shot, p.m_hWnd));

        // Nothing overlaps: controls, their labels and the logos stay apart and inside
        // the panel's frame, and off the picture's frame.
        RECT client{};
        p.GetClientRect(&client);
        // The area inside the panel's frame: 2 pixels in from the sides and the bottom, 14 from
        // the top.
        const RECT inner{2, 14, client.right - 2, client.bottom - 2};
        std::vector<tPlaced> placed = PlacedControls(p);
        const RECT product = p.ProductLogoRect();
        const RECT maker = p.MakerLogoRect();
        // The maker's rectangle is empty without its option, so emptiness serves as the test
        // below. For the product logo the option itself is asked.
        EXPECT_EQ(IsRectEmpty(&maker) == FALSE, (c.options & S::kMakerLogo) != 0);
        if ((c.options & S::kNoProductLogo) == 0)
            placed.push_back({-2, product, false});
        if (IsRectEmpty(&maker) == FALSE)
            placed.push_back({-3, maker, false});
        if (!compact)
            placed.push_back({-4, RECT{24, 16, 263, 154}, false}); // the picture and its frame
        for (size_t i = 0; i < placed.size(); ++i) {
            RECT inside{};
            // A rectangle lies wholly inside another exactly when their intersection equals it.
            IntersectRect(&inside, &placed[i].rect, &inner);
            EXPECT_TRUE(EqualRect(&inside, &placed[i].rect) != FALSE)
                << Text(placed[i]) << " leaves the panel";
            // Starting at i + 1 compares each pair once and nothing with itself.
            for (size_t j = i + 1; j < placed.size(); ++j) {
                RECT met{};
                // Compares the label flag too, so two controls sharing an id are not excused by
                // this rule.
                if (placed[i].id == placed[j].id && placed[i].label != placed[j].label)
                    continue; // a control and its own label
                if (placed[i].id == int(S::kInputLevelId) && placed[j].id == int(S::kInputLevelId))
                    continue; // the knob's label above it, the field below
                // Rectangles that only share an edge do not intersect, so controls may touch.
                EXPECT_FALSE(IntersectRect(&met, &placed[i].rect, &placed[j].rect))
                    << Text(placed[i]) << " overlaps " << Text(placed[j]);
            }
        }
        // The logos are painted where they are said to be.
        if ((c.options & S::kNoProductLogo) == 0) {
            EXPECT_GT(LogoPixels(*root, product, kProductAccent), 60) << "the product logo is missing";
        }
        if (IsRectEmpty(&maker) == FALSE) {
            EXPECT_GT(LogoPixels(*root, maker, kMakerInk), 60) << "the maker logo is missing";
        }
        if (compact) {
            // No picture area: no frame, and a click there changes nothing.
            EXPECT_EQ(tktest::Probe(*root, 5 + 27, 5 + 120), 0x8C8F8Eu);
            // The mode is compared with its value before the click, so the check does not depend
            // on which mode the panel starts in. The click falls where the other forms have their
            // picture.
            const bool mode = p.GetPictureMode();
            SendMessageA(p.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(140, 120));
            SendMessageA(p.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(140, 120));
            EXPECT_EQ(p.GetPictureMode(), mode);
        } else {
            vippanel::ExpectPictureFrame(*root, POINT{5, 5}, c.shot);
        }
        if (c.logoOffset != 0) {
            EXPECT_EQ(product.top, 228 + c.logoOffset);
        }
    }
}

} // namespace space
