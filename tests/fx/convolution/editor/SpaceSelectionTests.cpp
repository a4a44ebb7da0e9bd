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
#include "tests/support/WindowShot.h"
#include "tests/ui/toolkit/ToolkitTestSupport.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/EditTextControl.h"

namespace space {

constexpr const char* kShots = "fx_convolution_editor";
constexpr tXS3WndStyle kStyle{20, 1, 0, 25, 0};

using vippanel::CKeys;

LPARAM Press(int part)
{
    return LPARAM(part << 8 | 1);
}

std::string Caption(const CSpaceSelection& panel, UINT id)
{
    return NarrowText(panel.GetButton(id)->GetCaption());
}

class SpacePanel : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
        rig.files.banks.push_back({"C:\\banks\\Hall.FXB", "Hall bank", 3, "C:\\banks\\Hall.iis", 5, 7});
        root = tktest::MakeRoot<tktest::CRecordingWnd>(host, 0xFF8C8F8E, 330, 320);
        ASSERT_NE(root, nullptr);
    }
    void TearDown() override
    {
        AfxSetMenuTracker(nullptr);
        panel.reset();
        root.reset();
        host.DestroyWindow();
        CKorvelRegistryTest::TearDown();
    }
    CSpaceSelection& Make(uint32_t options)
    {
        rig.Make();
        panel = std::make_unique<CSpaceSelection>(&kStyle, rig.model.get(), options, nullptr, 0);
        // The input level knob and its field sit below the selectors.
        const RECT rect{5, 5, 324, (options & CSpaceSelection::kInputLevel) != 0 ? 310 : 248};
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
    CSpaceSelection& p = Make(CSpaceSelection::kInstrumentSelector | CSpaceSelection::kNoProductLogo);
    rig.model->SelectBank(2, 0, -1);
    p.OnParamChanged(vpid::kBankChanged, tFXValue::Int(0), true);
    int tracked = 0;
    AfxSetMenuTracker([&](HMENU, UINT, int, int, HWND) {
        ++tracked;
        return UINT(0);
    });
    EXPECT_EQ(Caption(p, CSpaceSelection::kBankId), "Hall bank");
    EXPECT_EQ(SendMessageA(p.m_hWnd, UWM_BUTTON_HIT, CSpaceSelection::kBankId, Press(1)), 0);
    EXPECT_EQ(p.GetBankForm(), 1);
    EXPECT_EQ(tracked, 0);
    root->RenderAll();
    EXPECT_TRUE(shot::SaveWindow(kShots, "space_form1", p.m_hWnd));
    {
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
        EXPECT_LE(button->GetCaptionBox().Width, float(r.right)) << id;
        RECT label{};
        ASSERT_FALSE(button->m_underAdornments.empty()) << id;
        ASSERT_TRUE(button->m_underAdornments[0]->GetBounds(&label)) << id;
        EXPECT_LT(label.right, 1) << id << ": the label runs into its selector";
        EXPECT_GT(label.left, -74) << id << ": the label is cut off by the panel's edge";
    }
    EXPECT_EQ(tracked, 0);
}

TEST_F(SpacePanel, ADamagedBankIsReportedAndThePreviousBankAndPresetComeBack)
{
    CSpaceSelection& p = Make(CSpaceSelection::kInstrumentSelector);
    rig.model->SelectBank(2, 0, -1);
    rig.files.currentPreset = 1;
    rig.model->SetValue(vpid::kCurrentPreset, tFXValue::Int(1), 0);
    rig.files.failingBank = 1;
    rig.files.refreshAnswer[0] = 3;
    rig.files.selectAnswer = 1207; // the preset is chosen again; nothing to apply in the fake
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
        return GetMenuItemID(menu, 0); // Room, which cannot be selected
    });
    EXPECT_EQ(SendMessageA(p.m_hWnd, UWM_BUTTON_HIT, CSpaceSelection::kBankId, Press(2)), 2);
    EXPECT_EQ(items, (std::vector<std::string>{"C:\\banks\\Room.iis", "C:\\banks\\Hall.FXB"}));
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(
        CMessageBoxRecorder::Boxes()[0].text,
        "The specified Bank is corrupted or contains invalid data.\r\n\r\nThe Bank File was not loaded");
    EXPECT_EQ(rig.model->GetCurrentBank(), 2);
    EXPECT_EQ(rig.files.currentBank, 2);
    EXPECT_EQ(Caption(p, CSpaceSelection::kBankId), "Hall bank");
    EXPECT_EQ(rig.files.selectedPresets, std::vector<int>{1});
}

TEST_F(SpacePanel, CtrlOnALitCascadeSetsTheSecondModeAndTheLevelFieldIsClamped)
{
    CSpaceSelection& p = Make(CSpaceSelection::kCascadeSwitch | CSpaceSelection::kInputLevel);
    ASSERT_NE(p.GetButton(CSpaceSelection::kCascadeId), nullptr);
    SendMessageA(p.m_hWnd, UWM_CONTROL_CLICKED, CSpaceSelection::kCascadeId, LPARAM(1 << 16 | 1));
    EXPECT_TRUE(rig.Logged("SetCascade 127 0"));
    {
        CKeys ctrl({VK_CONTROL});
        SendMessageA(p.m_hWnd, UWM_CONTROL_CLICKED, CSpaceSelection::kCascadeId, LPARAM(1));
    }
    EXPECT_TRUE(rig.Logged("SetCascade 127 1"));
    SendMessageA(p.m_hWnd, UWM_CONTROL_CLICKED, CSpaceSelection::kCascadeId, LPARAM(1));
    EXPECT_TRUE(rig.Logged("SetCascade 0 0"));

    ASSERT_NE(p.GetInputField(), nullptr);
    p.GetInputField()->SetTextW(L"300");
    SendMessageA(p.m_hWnd, UWM_TEXT_COMMITTED, CSpaceSelection::kInputLevelId, 0);
    EXPECT_EQ(rig.Int(vpid::kInputMaster), 127);
    EXPECT_EQ(NarrowText(p.GetInputField()->GetCaption()), "127");
    root->RenderAll();
    EXPECT_TRUE(shot::SaveWindow(kShots, "space_options", p.m_hWnd));
}

TEST_F(SpacePanel, ThePictureShowsOnlyWhileTheSetHasPlacements)
{
    const tktest::CLooseImage picture(tktest::ProgramFolder(), L"TestPlacement.png", 224, 126, 0xFF2040E0);
    ASSERT_TRUE(picture.Written());
    rig.files.pictureName = "res\\pngs\\TestPlacement.png";
    rig.files.placementCount = 0;
    CSpaceSelection& p = Make(CSpaceSelection::kNoProductLogo);
    root->RenderAll();
    EXPECT_FALSE(p.DrewPicture());
    const DWORD empty = tktest::Probe(*root, 5 + 140, 5 + 80);
    EXPECT_NE(empty, 0x2040E0u);

    rig.files.placementCount = 5;
    p.OnParamChanged(vpid::kPlacementsReloaded, tFXValue::Int(0), true);
    root->RenderAll();
    EXPECT_TRUE(p.DrewPicture());
    EXPECT_EQ(tktest::Probe(*root, 5 + 140, 5 + 80), 0x2040E0u);
    EXPECT_TRUE(shot::SaveWindow(kShots, "space_picture", p.m_hWnd));
}

} // namespace space
