// The editor's dialogs, driven through the layer's dialog hook: the preset name dialog
// (its caption, the name it proposes and the 27-character limit, the factory box by the
// caller's flag) and the choice among an instrument's banks.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "fx/convolution/editor/PresetEditDlg.h"
#include "fx/convolution/editor/ValidBankSelectionDlg.h"
#include "fx/convolution/editor/VipModelUi.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/WindowShot.h"

namespace presetedit {

struct tShown
{
    std::string caption;
    std::string name;
    bool boxShown;
    int boxChecked;
    std::vector<std::string> clipped;
};

std::string ItemText(HWND dialog, int id)
{
    char text[128] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// Runs the dialog once: records what it shows, types `typed` into the name (one
// character at a time, as a user does) and presses OK (or Cancel).
tShown RunDialog(int mode, std::string* name, int32_t* flag, const std::string& typed, bool ok,
                 const char* shotName)
{
    tShown shown;
    const AfxDialogHook previous = AfxSetDialogHook([&](CDialog& dialog) {
        HWND wnd = dialog.m_hWnd;
        char caption[64] = {};
        GetWindowTextA(wnd, caption, sizeof caption);
        HWND box = GetDlgItem(wnd, CPresetEdit::kFactoryId);
        shown = {caption, ItemText(wnd, CPresetEdit::kNameId), IsWindowVisible(box) != FALSE,
                 int(SendMessageA(box, BM_GETCHECK, 0, 0)), shot::ClippedTexts(wnd)};
        EXPECT_TRUE(shot::SaveWindow("fx_convolution_editor", shotName, wnd));
        if (!typed.empty()) {
            HWND field = GetDlgItem(wnd, CPresetEdit::kNameId);
            SetWindowTextA(field, "");
            for (const char c : typed)
                SendMessageA(field, WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 0);
        }
        SendMessageA(wnd, WM_COMMAND, ok ? IDOK : IDCANCEL, 0);
    });
    CVipModelUi ui;
    const bool accepted = ui.EditPresetName(mode, name, flag);
    AfxSetDialogHook(previous);
    EXPECT_EQ(accepted, ok);
    return shown;
}

TEST(PresetEdit, TheNameIsLimitedAndTheFactoryBoxFollowsTheFlag)
{
    CMessageBoxRecorder::Reset();
    std::string name = "Warm Hall(2)";
    int32_t flag = 0;
    tShown shown = RunDialog(1, &name, &flag, std::string(30, 'y'), true, "preset_new");
    EXPECT_EQ(shown.caption, "New Preset");
    EXPECT_EQ(shown.name, "Warm Hall(2)");
    EXPECT_TRUE(shown.boxShown);
    EXPECT_EQ(shown.boxChecked, BST_UNCHECKED);
    EXPECT_TRUE(shown.clipped.empty()) << shown.clipped[0];
    // Typing stops at 27 characters.
    EXPECT_EQ(name, std::string(27, 'y'));
    EXPECT_EQ(flag, 0);

    // A bank file's preset starts as a factory preset; Cancel writes nothing back.
    name = "Hall";
    flag = 1;
    shown = RunDialog(0, &name, &flag, "Other", false, "preset_update");
    EXPECT_EQ(shown.caption, "Update Preset");
    EXPECT_EQ(shown.boxChecked, BST_CHECKED);
    EXPECT_EQ(name, "Hall");
    EXPECT_EQ(flag, 1);

    // A preset file has no factory presets: the box is hidden and the flag comes back 0.
    flag = -1;
    shown = RunDialog(1, &name, &flag, "", true, "preset_file");
    EXPECT_FALSE(shown.boxShown);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(name, "Hall");
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST(PresetEdit, ATooLongNameSetFromOutsideIsRefusedAndTheDialogStays)
{
    CMessageBoxRecorder::Reset();
    char buffer[CPresetEdit::kBufferChars] = "Hall";
    int32_t flag = 0;
    int presses = 0;
    const AfxDialogHook previous = AfxSetDialogHook([&](CDialog& dialog) {
        SetDlgItemTextA(dialog.m_hWnd, CPresetEdit::kNameId, std::string(30, 'z').c_str());
        SendMessageA(dialog.m_hWnd, WM_COMMAND, IDOK, 0);
        ++presses;
        EXPECT_TRUE(IsWindow(dialog.m_hWnd));
        SetDlgItemTextA(dialog.m_hWnd, CPresetEdit::kNameId, "Short");
        SendMessageA(dialog.m_hWnd, WM_COMMAND, IDOK, 0);
    });
    CPresetEdit dialog(1, buffer, &flag);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    AfxSetDialogHook(previous);
    EXPECT_EQ(presses, 1);
    EXPECT_STREQ(buffer, "Short");
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text, "Enter no more than 27 characters.");
}

TEST(ValidBankSelection, AChoiceIsRequiredBeforeTheDialogEnds)
{
    CMessageBoxRecorder::Reset();
    char names[3][CValidBankSelectionDlg::kNameBytes] = {"Room Effect", "Hall Effect", {}};
    memset(names[2], 'x', sizeof names[2]); // not terminated: cut at the field's end
    std::vector<std::string> listed;
    RECT placed{};
    std::vector<std::string> clipped;
    const AfxDialogHook previous = AfxSetDialogHook([&](CDialog& dialog) {
        HWND list = GetDlgItem(dialog.m_hWnd, CValidBankSelectionDlg::kListId);
        for (int i = 0; i < int(SendMessageA(list, LB_GETCOUNT, 0, 0)); ++i) {
            char text[300] = {};
            SendMessageA(list, LB_GETTEXT, WPARAM(i), LPARAM(text));
            listed.emplace_back(text);
        }
        GetWindowRect(dialog.m_hWnd, &placed);
        clipped = shot::ClippedTexts(dialog.m_hWnd);
        EXPECT_TRUE(shot::SaveWindow("fx_convolution_editor", "valid_bank_selection", dialog.m_hWnd));
        // Neither OK nor Escape ends it without a choice.
        SendMessageA(dialog.m_hWnd, WM_COMMAND, IDOK, 0);
        SendMessageA(dialog.m_hWnd, WM_COMMAND, IDCANCEL, 0);
        EXPECT_TRUE(IsWindowVisible(dialog.m_hWnd));
        SendMessageA(list, LB_SETCURSEL, 1, 0);
        SendMessageA(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(CValidBankSelectionDlg::kListId, LBN_DBLCLK),
                     LPARAM(list));
    });
    CValidBankSelectionDlg dialog(3, names[0]);
    EXPECT_EQ(dialog.DoModal(), 1);
    AfxSetDialogHook(previous);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], "Room Effect");
    EXPECT_EQ(listed[2], std::string(CValidBankSelectionDlg::kNameBytes, 'x'));
    EXPECT_EQ(placed.left, 0);
    EXPECT_EQ(placed.top, 0);
    EXPECT_TRUE(clipped.empty()) << clipped[0];
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].caption, "VexaPulse - Ambiguous Bank Choice");
}

// The model asks its valid-bank question through the editor's dialogs: the dialog lists
// the banks offered and the index chosen comes back.
TEST(ValidBankSelection, TheModelsQuestionShowsTheDialogAndAnswersTheChoice)
{
    CMessageBoxRecorder::Reset();
    std::vector<std::string> listed;
    const AfxDialogHook previous = AfxSetDialogHook([&](CDialog& dialog) {
        HWND list = GetDlgItem(dialog.m_hWnd, CValidBankSelectionDlg::kListId);
        for (int i = 0; i < int(SendMessageA(list, LB_GETCOUNT, 0, 0)); ++i) {
            char text[300] = {};
            SendMessageA(list, LB_GETTEXT, WPARAM(i), LPARAM(text));
            listed.emplace_back(text);
        }
        SendMessageA(list, LB_SETCURSEL, 1, 0);
        SendMessageA(dialog.m_hWnd, WM_COMMAND, IDOK, 0);
    });
    CVipModelUi ui;
    EXPECT_EQ(ui.ChooseValidBank({"Bank 03 - Strings", "Bank 04 - Brass"}), 1);
    AfxSetDialogHook(previous);
    EXPECT_EQ(listed, (std::vector<std::string>{"Bank 03 - Strings", "Bank 04 - Brass"}));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

} // namespace presetedit
