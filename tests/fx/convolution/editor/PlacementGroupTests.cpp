// The placement panel over the model and the fake engine: single and multi-placement
// clicks, the colours the slots give the buttons, a rebuild after a microphone was
// switched off, the title and the number of placement buttons, and where the product
// picture goes. Screenshots go to screenshots\fx_convolution_editor.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>

#include "fx/convolution/editor/PlacementGroup.h"
#include "fx/convolution/model/VPulseText.h"
#include "tests/fx/convolution/editor/PanelTestSupport.h"
#include "tests/fx/convolution/model/ModelTestRig.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/WindowShot.h"
#include "ui/toolkit/controls/ButtonControl.h"

namespace placement {

using vippanel::CKeys;
using vippanel::Click;

constexpr const char* kShots = "fx_convolution_editor";
constexpr tXS3WndStyle kStyle = kBufferedWndStyle;
// Taller than in the editor, so that the title under the room shows.
constexpr RECT kPanelRect{5, 5, 453, 268};

class PlacementPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMessageBoxRecorder::Reset();
        // Placements along the back of the room, microphones spread along the front.
        for (int p = 0; p < 20; ++p) {
            const int row = p / 9;
            rig.files.placementPositions.push_back({8.0f + 40.0f * float(p % 9), 20.0f + 30.0f * float(row)});
        }
        for (int m = 0; m < 7; ++m)
            rig.files.micPositions.push_back({20.0f + 48.0f * float(m), 170.0f});
        root = tktest::MakeRoot<tktest::CRecordingWnd>(host, 0xFF5C6066, 460, 276);
        ASSERT_NE(root, nullptr);
        vippanel::FitHost(host, 460, 276);
    }
    void TearDown() override
    {
        panel.reset();
        root.reset();
        host.DestroyWindow();
    }
    // A model whose microphones all listen to placement 1, and the panel over it.
    CPlacementGroup& Make(uint32_t options)
    {
        rig.Make();
        rig.model->ApplyBankPlacements(0, false);
        rig.model->SelectPlacement(1, kFxMark, true, false);
        rig.engine.log.clear();
        panel = std::make_unique<CPlacementGroup>(&kStyle, 378, rig.model.get(), options, 0, nullptr);
        EXPECT_TRUE(panel->Create(&kPanelRect, root.get(), 1001, root.get(), false));
        root->RenderAll();
        return *panel;
    }
    // The face colour of a room button, left of its caption.
    DWORD Face(CWnd* button)
    {
        RECT r{};
        GetWindowRect(button->m_hWnd, &r);
        MapWindowPoints(nullptr, root->m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        return tktest::Probe(*root, r.left + 3, (r.top + r.bottom) / 2 + 3);
    }

    tModelRig rig;
    CWnd host;
    std::unique_ptr<tktest::CRecordingWnd> root;
    std::unique_ptr<CPlacementGroup> panel;
};

TEST_F(PlacementPanel, CtrlClickedMicrophonesShareTheSlotOfThePlacementClickedNext)
{
    CPlacementGroup& p = Make(CPlacementGroup::kProductPicture);
    ASSERT_EQ(p.MicButtonCount(), 7);
    ASSERT_EQ(p.PlacementButtonCount(), 5);
    for (int m = 0; m < 7; ++m)
        EXPECT_EQ(p.MicColour(m), 0) << m;
    EXPECT_EQ(p.PlacementColour(1), 0);
    EXPECT_EQ(p.PlacementColour(4), -1);
    {
        CKeys ctrl({VK_CONTROL});
        Click(p.GetMicButton(0));
        Click(p.GetMicButton(2));
    }
    EXPECT_EQ(p.Selection(), 0x5);
    EXPECT_EQ(rig.Byte(vpid::kMultiPlacement), 1);
    EXPECT_EQ(NarrowText(p.GetMicButton(2)->GetCaption()), "++");
    root->RenderAll();
    EXPECT_TRUE(shot::SaveWindow(kShots, "placement_selecting", p.m_hWnd));

    Click(p.GetPlacementButton(4));
    const int slot = rig.model->GetPlacementSlot(4);
    ASSERT_GT(slot, 0);
    EXPECT_EQ(rig.model->GetMicSlot(0), slot);
    EXPECT_EQ(rig.model->GetMicSlot(2), slot);
    EXPECT_EQ(rig.model->GetMicSlot(1), 0);
    EXPECT_EQ(p.MicColour(0), slot);
    EXPECT_EQ(p.MicColour(2), slot);
    EXPECT_EQ(p.PlacementColour(4), slot);
    EXPECT_EQ(p.MicColour(1), 0);
    EXPECT_EQ(p.Selection(), 0);
    EXPECT_EQ(NarrowText(p.GetMicButton(2)->GetCaption()), "2");
    // The engine has microphones 0 and 2 on placement 5 (1-based), the rest where they were.
    EXPECT_EQ(rig.engine.micPlacement[0], 5);
    EXPECT_EQ(rig.engine.micPlacement[2], 5);
    EXPECT_EQ(rig.engine.micPlacement[1], 2);
    root->RenderAll();
    // What the user sees: the two microphones in the colour of placement 5, another
    // colour than the microphones left on placement 1.
    EXPECT_EQ(Face(p.GetMicButton(0)), Face(p.GetPlacementButton(4)));
    EXPECT_EQ(Face(p.GetMicButton(2)), Face(p.GetPlacementButton(4)));
    EXPECT_NE(Face(p.GetMicButton(1)), Face(p.GetMicButton(0)));
    EXPECT_EQ(Face(p.GetMicButton(1)), Face(p.GetPlacementButton(1)));
    EXPECT_TRUE(shot::SaveWindow(kShots, "placement_two_slots", p.m_hWnd));
}

TEST_F(PlacementPanel, EveryMicrophoneSelectedActsAsASinglePlacementChoice)
{
    CPlacementGroup& p = Make(CPlacementGroup::kProductPicture);
    {
        CKeys ctrl({VK_CONTROL});
        for (int m = 0; m < p.MicButtonCount(); ++m)
            Click(p.GetMicButton(m));
    }
    EXPECT_EQ(p.Selection(), 0x7F);
    Click(p.GetPlacementButton(3));
    EXPECT_EQ(p.Selection(), 0);
    EXPECT_EQ(rig.Byte(vpid::kMultiPlacement), 0);
    EXPECT_TRUE(rig.Logged("SelectPlacementAll 4 0"));
    for (int m = 0; m < 7; ++m) {
        EXPECT_EQ(rig.model->GetMicPlacement(m), 3) << m;
        EXPECT_EQ(p.MicColour(m), 0) << m;
        EXPECT_EQ(NarrowText(p.GetMicButton(m)->GetCaption()), std::to_string(m));
    }
    for (int q = 0; q < 5; ++q)
        EXPECT_EQ(p.PlacementColour(q), q == 3 ? 0 : -1) << q;
}

TEST_F(PlacementPanel, APlainClickMovesEveryMicrophoneAndTheCurrentOneStaysLit)
{
    CPlacementGroup& p = Make(CPlacementGroup::kProductPicture);
    Click(p.GetPlacementButton(1)); // the current one: lit again, nothing sent
    EXPECT_TRUE(p.GetPlacementButton(1)->m_lit);
    EXPECT_TRUE(rig.engine.log.empty());
    Click(p.GetPlacementButton(2));
    EXPECT_TRUE(rig.Logged("SelectPlacementAll 3 0"));
    EXPECT_EQ(rig.engine.currentPlacement, 3);
    EXPECT_EQ(p.PlacementColour(1), -1);
    EXPECT_EQ(p.PlacementColour(2), 0);
    EXPECT_FALSE(p.GetPlacementButton(1)->m_lit);
}

TEST_F(PlacementPanel, ARebuildTakesASwitchedOffMicrophoneOfTheShownGroupOffItsPlacement)
{
    rig.Make();
    ASSERT_EQ(rig.model->GetCurrentGroup(), kMicGroupFront);
    CPlacementGroup& p = Make(CPlacementGroup::kProductPicture);
    ASSERT_EQ(rig.model->GetMicSlot(1), 0);
    // The front right and the wide left microphones are switched off; the panel is made
    // again, as the editor does when the set or the group changes.
    rig.model->SetValue(GroupId(kMicGroupFront, kGpOn + 2), tFXValue::Byte(0), kFxMark);
    rig.model->SetValue(GroupId(kMicGroupWide, kGpOn + 1), tFXValue::Byte(0), kFxMark);
    panel = std::make_unique<CPlacementGroup>(&kStyle, 378, rig.model.get(), CPlacementGroup::kProductPicture,
                                              0, nullptr);
    ASSERT_TRUE(panel->Create(&kPanelRect, root.get(), 1001, root.get(), false));
    EXPECT_EQ(rig.model->GetMicSlot(1), -1);
    EXPECT_EQ(panel->MicColour(1), -1);
    EXPECT_FALSE(panel->GetMicButton(1)->m_lit);
    // Another group's microphone keeps its placement.
    EXPECT_EQ(rig.model->GetMicSlot(2), 0);
    EXPECT_EQ(panel->MicColour(2), 0);
    (void)p;
}

TEST_F(PlacementPanel, TheTitleAndThePlacementButtonsFollowTheSet)
{
    struct tCase
    {
        int placements;
        int buttons;
        const char* title;
    };
    const tCase cases[] = {
        {0, 0, "No Placements Available"},
        {5, 5, "1"},
        // More than the panel's 18 ids: the first 18, and the title keeps its id.
        {20, 18, "1"},
    };
    for (const tCase& c : cases) {
        rig.files.placementCount = c.placements;
        CPlacementGroup& p = Make(0);
        EXPECT_EQ(p.PlacementButtonCount(), c.buttons) << c.placements;
        ASSERT_NE(p.GetTitle(), nullptr);
        EXPECT_EQ(NarrowText(p.GetTitle()->GetCaption()), c.title) << c.placements;
        EXPECT_EQ(GetDlgItem(p.m_hWnd, CPlacementGroup::kTitleId), p.GetTitle()->m_hWnd) << c.placements;
        if (c.buttons > 0) {
            EXPECT_EQ(GetDlgItem(p.m_hWnd, CPlacementGroup::kFirstPlacementId + c.buttons - 1),
                      p.GetPlacementButton(c.buttons - 1)->m_hWnd);
        }
        ASSERT_NE(p.GetTextButton(CPlacementGroup::kMultiId), nullptr);
        if (c.placements == 20) {
            root->RenderAll();
            // The room's floor runs from the frame's left end to its right end, and the
            // title under it can be read.
            EXPECT_EQ(tktest::Probe(*root, kPanelRect.left + 388, kPanelRect.top + 120),
                      tktest::Probe(*root, kPanelRect.left + 30, kPanelRect.top + 120));
            EXPECT_GT(shot::TextPixels(p.GetTitle()->m_hWnd), 5);
            EXPECT_TRUE(shot::SaveWindow(kShots, "placement_twenty", p.m_hWnd));
        }
    }
    // A name as long as a set file holds is cut to the caption's room.
    rig.files.placementCount = 5;
    rig.files.placementNames = {std::string(259, 'x'), std::string(259, 'y')};
    CPlacementGroup& p = Make(0);
    EXPECT_EQ(p.GetPlacementButton(1)->GetCaption(), std::wstring(CPlacementGroup::kMaxCaption, L'y'));
    EXPECT_EQ(p.GetTitle()->GetCaption().size(), CPlacementGroup::kMaxCaption);
}

TEST_F(PlacementPanel, TheProductPictureEndsWhereTheFirstButtonBeside)
{
    const tktest::CLooseImage room(tktest::ProgramFolder(), L"TestRoom.png", 368, 207, 0xFF305830);
    ASSERT_TRUE(room.Written());
    rig.files.pictureName = "res\\pngs\\TestRoom.png";
    for (bool help : {false, true}) {
        rig.files.helpFile = help;
        CPlacementGroup& p = Make(CPlacementGroup::kProductPicture);
        const RECT area = p.ProductPictureArea();
        EXPECT_EQ(area.bottom, help ? 165 : 191) << help;
        EXPECT_EQ(area.left, 398);
        EXPECT_EQ(area.top, 17);
        CTextButtonControl* helpButton = p.GetTextButton(CPlacementGroup::kHelpId);
        ASSERT_NE(helpButton, nullptr);
        EXPECT_EQ((GetWindowLongA(helpButton->m_hWnd, GWL_STYLE) & WS_VISIBLE) != 0, help);
        EXPECT_EQ(p.GetTextButton(CPlacementGroup::kMultiId), nullptr);
        EXPECT_EQ(p.GetTitle(), nullptr);
        // The room's picture shows inside the frame.
        ASSERT_TRUE(p.HasBackground());
        EXPECT_EQ(tktest::Probe(*root, kPanelRect.left + 200, kPanelRect.top + 100), 0x305830u);
        // The product's word mark stands upright beside the room: its blue accent is
        // found inside the area only, in a band taller than it is wide, above the
        // buttons beside the room.
        RECT mark{kPanelRect.right, kPanelRect.bottom, kPanelRect.left, kPanelRect.top};
        int inside = 0;
        int outside = 0;
        for (int y = kPanelRect.top; y < kPanelRect.bottom; ++y) {
            for (int x = kPanelRect.left + 380; x < kPanelRect.right; ++x) {
                if (!vippanel::Near(tktest::Probe(*root, x, y), 0x5AB4F0, 28))
                    continue;
                const POINT at{x - kPanelRect.left, y - kPanelRect.top};
                if (PtInRect(&area, at) == FALSE) {
                    ++outside;
                    continue;
                }
                ++inside;
                mark = RECT{std::min(mark.left, at.x), std::min(mark.top, at.y),
                            std::max(mark.right, at.x + 1), std::max(mark.bottom, at.y + 1)};
            }
        }
        EXPECT_GT(inside, 60) << "the product picture is missing";
        EXPECT_EQ(outside, 0);
        EXPECT_GT(mark.bottom - mark.top, 2 * (mark.right - mark.left))
            << "the product picture is not turned";
        if (help) {
            EXPECT_TRUE(shot::SaveWindow(kShots, "placement_room", p.m_hWnd));
        }
    }
}

} // namespace placement
