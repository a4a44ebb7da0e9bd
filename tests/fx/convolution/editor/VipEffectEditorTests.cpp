// The convolution editor of a running effect, met as a user meets it: the effect made on
// its state block as the engine makes it, its editor opened through the effect's
// interface inside a host window and refreshed from the host's idle calls. The "File"
// button below the selectors opens the effect's file menu, whose rows open, save and
// import presets and banks; a bank of presets opened there, a preset chosen from the
// preset selector and a dropped bank are then what the effect plays, click by click; a
// bank saved beside a file of its set's name leaves that file alone.
// Screenshots go to screenshots\fx_convolution_editor.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "fx/convolution/editor/SpaceSelection.h"
#include "fx/convolution/editor/VipWnd.h"
#include "fx/convolution/engine/SignalDispatch.h"
#include "fx/convolution/engine/VPulseInterface.h"
#include "fx/convolution/engine/VpEngState.h"
#include "fx/convolution/files/FxBankFormat.h"
#include "fx/convolution/model/TessaroLibrary.h"
#include "fx/convolution/model/VPulsePresetRecord.h"
#include "fx/convolution/model/VPulseText.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/FileDialog.h"
#include "platform/mfc/Menu.h"
#include "tests/fx/convolution/engine/EngineTestSignals.h"
#include "tests/fx/convolution/files/IisTestSets.h"
#include "tests/fx/convolution/files/RoomSets.h"
#include "tests/platform/mfc/MfcTestSupport.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TextContrast.h"
#include "tests/support/WindowShot.h"
#include "tests/ui/toolkit/ToolkitTestSupport.h"
#include "ui/toolkit/Adornments.h"
#include "ui/toolkit/controls/ButtonControl.h"

namespace vipeffect {

constexpr const char* kShots = "fx_convolution_editor";
// Rooms of two lengths: the longer one rings on where the shorter one has ended.
constexpr uint32_t kShortRoom = 8192;
constexpr uint32_t kLongRoom = 16384;
// Silence before a click lets what played before die away; the click's blocks then
// hold the longer room whole, with the engine's latency.
constexpr int kQuietBlocks = (2 * kLongRoom) / kVpBlock;
constexpr int kClickBlocks = (2 * kLongRoom) / kVpBlock;

// --- The user's answers to the file dialogs: a path typed into the name field and OK,
// or Cancel (an empty answer); and the dialogs' titles in the order they opened.
std::deque<std::string> g_fileAnswers;
std::vector<std::string> g_fileTitles;

void AnswerFileDialog(CFileDialog* dialog)
{
    g_fileTitles.emplace_back(dialog->m_ofn.lpstrTitle != nullptr ? dialog->m_ofn.lpstrTitle : "");
    std::string answer;
    if (!g_fileAnswers.empty()) {
        answer = g_fileAnswers.front();
        g_fileAnswers.pop_front();
    }
    mfctest::AnswerFileDialog(dialog, answer);
}

HWND MakeHost()
{
    static bool registered = false;
    if (!registered) {
        WNDCLASSA cls{};
        cls.lpfnWndProc = DefWindowProcA;
        cls.hInstance = GetModuleHandleA(nullptr);
        cls.lpszClassName = "VipEffectTestHost";
        cls.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        RegisterClassA(&cls);
        registered = true;
    }
    return CreateWindowExA(0, "VipEffectTestHost", "host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 900,
                           450, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

RECT ChildRect(HWND parent, HWND child)
{
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

std::string Text(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// A press and release at the right end of a selector or menu button, where its arrow is.
void PressRightEnd(CButtonControl* button)
{
    RECT r{};
    button->GetClientRect(&r);
    const LPARAM at = MAKELPARAM(r.right - 3, r.bottom / 2);
    SendMessageA(button->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(button->m_hWnd, WM_LBUTTONUP, 0, at);
    tktest::Pump();
}

struct tMenuItem
{
    std::string text;
    bool separator = false;
    bool grayed = false;
    UINT id = 0;
};

std::vector<tMenuItem> MenuItems(HMENU menu)
{
    std::vector<tMenuItem> items;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        char text[160] = {};
        GetMenuStringA(menu, UINT(i), text, sizeof text, MF_BYPOSITION);
        const UINT state = GetMenuState(menu, UINT(i), MF_BYPOSITION);
        items.push_back(
            {text, (state & MF_SEPARATOR) != 0, (state & MF_GRAYED) != 0, GetMenuItemID(menu, i)});
    }
    return items;
}

// Two renders of one click agree sample by sample over the whole room.
void ExpectSoundsTheSame(const std::vector<float>& was, const std::vector<float>& now, const char* what)
{
    ASSERT_EQ(was.size(), now.size()) << what;
    double peak = 0;
    for (float x : was)
        peak = std::max(peak, std::fabs(double(x)));
    ASSERT_GT(peak, 0.01) << what << ": the reference is silent";
    double worst = 0;
    size_t at = 0;
    for (size_t n = 0; n < was.size(); ++n) {
        const double d = std::fabs(double(was[n]) - double(now[n]));
        if (d > worst) {
            worst = d;
            at = n;
        }
    }
    EXPECT_LT(worst, 1e-4 * peak) << what << ": first worst sample " << at;
}

// The energy of a stretch of samples.
double Energy(const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0;
    for (size_t n = from; n < std::min(to, v.size()); ++n)
        sum += double(v[n]) * double(v[n]);
    return sum;
}

class CVipOfEffect : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
        g_fileAnswers.clear();
        g_fileTitles.clear();
        memory = DspMalloc(int(sizeof(tVpEngState)));
        std::memset(memory, 0, sizeof(tVpEngState));
        state = static_cast<tVpEngState*>(memory);
        const uint32_t setup[5] = {9, 48000, 2080, 2, 0};
        VPulseTableInit(nullptr, state, setup);
        fx = CreateVPulseInterface(&context, nullptr, state);
        ASSERT_NE(fx, nullptr);
        fx->AttachInstrument(nullptr, nullptr);
        ASSERT_NE(fx->Model(), nullptr);
        ASSERT_NE(fx->Model()->Files(), nullptr);
        RegisterVipEditor();
        host = MakeHost();
        HWND editor = fx->OpenEditor(host);
        ASSERT_NE(editor, nullptr);
        wnd = dynamic_cast<CVipWnd*>(CWnd::FromHandlePermanent(editor));
        ASSERT_NE(wnd, nullptr);
        Idle();
        CFileDialog::SetInitDoneHook(&AnswerFileDialog);
        CMessageBoxRecorder::Reset();
    }
    void TearDown() override
    {
        CFileDialog::SetInitDoneHook(nullptr);
        AfxSetMenuTracker(nullptr);
        AfxSetDialogHook(AfxDialogHook());
        if (fx != nullptr)
            QFXReleaseInterface(fx);
        SetVPulseEditorMaker(nullptr);
        if (host != nullptr)
            DestroyWindow(host);
        DspFree(memory);
        CMessageBoxRecorder::Reset();
        CKorvelRegistryTest::TearDown();
    }

    CVPulseUIData& Model() const { return *fx->Model(); }
    CSpaceSelection* Space() const
    {
        return dynamic_cast<CSpaceSelection*>(wnd->GetPanel(CVipWnd::kSpaceId));
    }
    // The host's idle call, as a host makes it from its timer.
    void Idle()
    {
        fx->EditorIdle();
        tktest::Pump();
    }

    // Opens the "File" menu with the button's arrow, chooses the row of that text (none:
    // closes it) and answers what it listed.
    std::vector<tMenuItem> ChooseFromFileMenu(const std::string& row)
    {
        std::vector<tMenuItem> listed;
        const AfxMenuTracker previous = AfxSetMenuTracker([&](HMENU menu, UINT, int, int, HWND) {
            listed = MenuItems(menu);
            for (const tMenuItem& item : listed) {
                if (!item.separator && item.text == row)
                    return item.id;
            }
            return UINT(0);
        });
        CButtonControl* file = Space() != nullptr ? Space()->GetButton(CSpaceSelection::kFileId) : nullptr;
        EXPECT_NE(file, nullptr) << "no File button";
        if (file != nullptr)
            PressRightEnd(file);
        AfxSetMenuTracker(previous);
        Idle();
        return listed;
    }

    // A click through the effect as it plays now: the left output, over the whole room.
    std::vector<float> RenderClick() { return RenderEffectClick(*fx, *state, kQuietBlocks, kClickBlocks); }

    // The set loaded as its own bank and the state saved as a preset of it.
    std::vector<uint8_t> LoadSetAndSave(const std::string& set, const char* name)
    {
        const int bank = Model().Files()->AddBankFile(set);
        EXPECT_GE(bank, 0) << set;
        EXPECT_EQ(Model().SelectBank(bank, kFxMark, -1), 0) << set;
        Idle();
        std::vector<uint8_t> record(sizeof(VPulsePresetRecord), 0);
        Model().SaveState(reinterpret_cast<VPulsePresetRecord*>(record.data()), name, 0, true);
        return record;
    }

    // A bank file of the named presets, the one at `current` marked current.
    static void WriteBank(const std::string& path,
                          const std::vector<std::pair<std::string, std::vector<uint8_t>>>& presets,
                          uint32_t current)
    {
        tFxBank bank;
        bank.fxId = kVPulseUniqueId;
        bank.currentProgram = current;
        for (const auto& [name, record] : presets) {
            tFxProgram program;
            program.fxId = kVPulseUniqueId;
            program.name = name;
            program.data = record;
            bank.programs.push_back(program);
        }
        ASSERT_TRUE(WriteFxFile(path, SerializeFxBank(bank)));
    }

    void* memory = nullptr;
    tVpEngState* state = nullptr;
    int context = 0;
    CVPulseInterface* fx = nullptr;
    HWND host = nullptr;
    CVipWnd* wnd = nullptr;
};

TEST_F(CVipOfEffect, TheFileButtonBelowTheSelectorsOpensEveryRowOfTheFileMenu)
{
    CSpaceSelection* space = Space();
    ASSERT_NE(space, nullptr);
    CButtonControl* file = space->GetButton(CSpaceSelection::kFileId);
    ASSERT_NE(file, nullptr) << "the editor shows no File button";
    EXPECT_TRUE(IsWindowVisible(file->m_hWnd));
    // Left of the selectors, one row below the last one (the instrument's), whole inside
    // the panel's frame, and clear of every other control and label of the panel.
    const RECT at = ChildRect(space->m_hWnd, file->m_hWnd);
    const CButtonControl* instrument = space->GetButton(CSpaceSelection::kInstrumentId);
    ASSERT_NE(instrument, nullptr);
    const RECT last = ChildRect(space->m_hWnd, instrument->m_hWnd);
    EXPECT_EQ(at.left, 16) << Text(at);
    EXPECT_EQ(at.top, last.top + 16) << Text(at);
    EXPECT_LE(at.right, last.left) << Text(at);
    RECT client{};
    space->GetClientRect(&client);
    EXPECT_TRUE(at.left >= 2 && at.top >= 14 && at.right <= client.right - 2 &&
                at.bottom <= client.bottom - 2)
        << Text(at);
    for (HWND child = GetWindow(space->m_hWnd, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (child == file->m_hWnd || !IsWindowVisible(child))
            continue;
        const RECT r = ChildRect(space->m_hWnd, child);
        RECT met{};
        EXPECT_FALSE(IntersectRect(&met, &r, &at)) << "control " << GetDlgCtrlID(child) << " at " << Text(r);
        auto* control = dynamic_cast<CXS3BaseWnd*>(CWnd::FromHandlePermanent(child));
        if (control == nullptr)
            continue;
        for (CAdornment* label : control->m_underAdornments) {
            RECT bounds{};
            if (!label->GetBounds(&bounds) || IsRectEmpty(&bounds))
                continue;
            OffsetRect(&bounds, r.left, r.top);
            EXPECT_FALSE(IntersectRect(&met, &bounds, &at))
                << "the label of control " << GetDlgCtrlID(child) << " at " << Text(bounds);
        }
    }
    // As a person sees it: the button's caption can be read, as can every other text.
    wnd->RenderAll();
    wnd->Present();
    EXPECT_TRUE(shot::SaveWindow(kShots, "vip_file_button", wnd->m_hWnd));
    // Its caption is drawn: dark text on the light button.
    HBITMAP picture = shot::CaptureWindow(wnd->m_hWnd);
    ASSERT_NE(picture, nullptr);
    const RECT inEditor = ChildRect(wnd->m_hWnd, file->m_hWnd);
    int ink = 0;
    for (int y = inEditor.top + 2; y < inEditor.bottom - 2; ++y) {
        for (int x = inEditor.left + 4; x < inEditor.right - 16; ++x) {
            const COLORREF c = shot::PixelAt(picture, x, y);
            ink += GetRValue(c) + GetGValue(c) + GetBValue(c) < 200 ? 1 : 0;
        }
    }
    DeleteObject(picture);
    EXPECT_GT(ink, 8) << "the File button's caption is missing";

    // Its arrow opens the menu: every row of the model's table, in order, each enabled as
    // the model says; closing it runs nothing.
    const std::vector<tMenuItem> listed = ChooseFromFileMenu("");
    ASSERT_EQ(listed.size(), size_t(CVPulseUIData::kFileChoices));
    for (int i = 0; i < CVPulseUIData::kFileChoices; ++i) {
        bool enabled = false;
        const std::string text = Model().GetFileChoice(i, &enabled);
        if (CVPulseUIData::GetFileChoiceCommand(i) == 0) {
            EXPECT_TRUE(listed[size_t(i)].separator) << i;
            continue;
        }
        EXPECT_EQ(listed[size_t(i)].text, text) << i;
        EXPECT_EQ(listed[size_t(i)].grayed, !enabled) << text;
    }
    EXPECT_TRUE(g_fileTitles.empty());

    // Each row runs its command: the dialog it opens (cancelled here), or what it shows.
    std::vector<std::string> captions;
    AfxSetDialogHook([&](CDialog& dialog) {
        char caption[80] = {};
        GetWindowTextA(dialog.m_hWnd, caption, sizeof caption);
        captions.emplace_back(caption);
        SendMessageA(dialog.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    });
    struct tRow
    {
        const char* row;
        const char* fileDialog; // title of the file dialog it opens
        const char* dialog;     // or caption of the dialog it opens
        const char* box;        // or caption of the message it shows
    };
    const tRow rows[] = {
        {"Open Preset...", "Please specify a VexaPulse Preset File to Load...", nullptr, nullptr},
        {"Open Bank...", "Please specify a VexaPulse BankFile to Load...", nullptr, nullptr},
        {"Import Preset to the Current Bank (as new)...",
         "Please specify a VexaPulse Preset File to Import...", nullptr, nullptr},
        {"Save Preset Within Current Bank (as new)...", nullptr, "New Preset", nullptr},
        {"Save Preset Within Current Bank (overwrite)...", nullptr, "Update Preset", nullptr},
        {"Save Preset (.fxp)", "Please specify a File for your Instrument Impulse Preset...", nullptr,
         nullptr},
        {"Save Bank...", "Please specify a File for your VexaPulse Bank File...", nullptr, nullptr},
        {"About Preset", nullptr, nullptr, "About VexaPulse"},
        {"Import Wave Data...", "Please specify a Wave File to Import...", nullptr, nullptr},
    };
    for (const tRow& r : rows) {
        SCOPED_TRACE(r.row);
        g_fileTitles.clear();
        captions.clear();
        CMessageBoxRecorder::Reset();
        ChooseFromFileMenu(r.row);
        EXPECT_EQ(g_fileTitles, r.fileDialog != nullptr ? std::vector<std::string>{r.fileDialog}
                                                        : std::vector<std::string>{});
        EXPECT_EQ(captions,
                  r.dialog != nullptr ? std::vector<std::string>{r.dialog} : std::vector<std::string>{});
        if (r.box != nullptr) {
            ASSERT_FALSE(CMessageBoxRecorder::Boxes().empty());
            EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].caption, r.box);
        }
    }
}

TEST_F(CVipOfEffect, ABankOfPresetsAndAPresetChosenInTheEditorAreWhatTheEffectPlays)
{
    CTempDir dir;
    const std::string shortSet = WriteRoomSet(dir, "Short.iis", {kShortRoom, kShortRoom});
    const std::string longSet = WriteRoomSet(dir, "Long.iis", {kLongRoom, kLongRoom});
    // What each set sounds like loaded on its own, and a preset of each.
    const std::vector<uint8_t> shortPreset = LoadSetAndSave(shortSet, "Short room");
    RenderClick(); // the effect's first set takes a while to sound
    const std::vector<uint8_t> longPreset = LoadSetAndSave(longSet, "Long room");
    const std::vector<float> longRoom = RenderClick();
    LoadSetAndSave(shortSet, "Short room");
    const std::vector<float> shortRoom = RenderClick();
    // The two are told apart by ear: the long room rings on after the short one ended.
    const size_t ended = size_t(kShortRoom) + 4 * kVpBlock + 600;
    ASSERT_GT(Energy(shortRoom, 0, ended), 1e-3) << "the short room is silent";
    ASSERT_GT(Energy(longRoom, ended, longRoom.size()), 1000 * Energy(shortRoom, ended, shortRoom.size()));
    // A bank of both, the long room's marked current.
    const std::string bank = dir.File("Rooms.fxb");
    WriteBank(bank, {{"Short room", shortPreset}, {"Long room", longPreset}}, 1);

    // File > Open Bank...: the bank's current preset plays, and the captions name it.
    g_fileAnswers = {bank};
    CMessageBoxRecorder::Reset();
    ChooseFromFileMenu("Open Bank...");
    ASSERT_EQ(g_fileTitles, std::vector<std::string>{"Please specify a VexaPulse BankFile to Load..."});
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty()) << CMessageBoxRecorder::Boxes()[0].text;
    EXPECT_EQ(Model().GetCurrentPreset(), 1);
    ExpectSoundsTheSame(longRoom, RenderClick(), "the bank's current preset");
    Idle();
    CSpaceSelection* space = Space();
    ASSERT_NE(space, nullptr);
    EXPECT_NE(NarrowText(space->GetButton(CSpaceSelection::kBankId)->GetCaption()).find("Rooms"),
              std::string::npos);

    // The preset selector's menu lists the bank's presets; the first chosen plays.
    std::vector<tMenuItem> presets;
    AfxSetMenuTracker([&](HMENU menu, UINT, int, int, HWND) {
        presets = MenuItems(menu);
        return presets.empty() ? UINT(0) : presets[0].id;
    });
    PressRightEnd(space->GetButton(CSpaceSelection::kPresetId));
    AfxSetMenuTracker(nullptr);
    Idle();
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(Model().GetCurrentPreset(), 0);
    ExpectSoundsTheSame(shortRoom, RenderClick(), "the bank's first preset");

    // The bank dropped on the editor: again its current preset.
    const std::string files = bank + std::string(1, '\0') + std::string(1, '\0');
    HGLOBAL drop = GlobalAlloc(GHND, sizeof(DROPFILES) + files.size());
    auto* header = static_cast<DROPFILES*>(GlobalLock(drop));
    header->pFiles = sizeof(DROPFILES);
    memcpy(header + 1, files.data(), files.size());
    GlobalUnlock(drop);
    SendMessageA(wnd->m_hWnd, WM_DROPFILES, WPARAM(drop), 0);
    Idle();
    EXPECT_EQ(Model().GetCurrentPreset(), 1);
    ExpectSoundsTheSame(longRoom, RenderClick(), "the dropped bank's current preset");
}

// "New..." makes a set through the outside editing library and saves a bank for it
// wherever the user says, taking the set along. A file of the set's name already there
// is the user's: whether the bank is written or not, it keeps its bytes, and a failed
// save leaves every file that was there before it.
TEST_F(CVipOfEffect, ABankSavedBesideAFileOfItsSetsNameLeavesThatFileAlone)
{
    CTempDir tools;
    ASSERT_TRUE(CopyFileA(BinaryPath("TessaroStub.dll").c_str(),
                          tools.File(CTessaroLibrary::kFileName).c_str(), FALSE));
    Model().SetToolFolder(tools.Path());
    struct tCase
    {
        bool fileInTheWay;
        bool saveFails;
    };
    const tCase cases[] = {{true, false}, {true, true}, {false, true}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(std::string(c.fileInTheWay ? "a file in the way" : "no file in the way") +
                     (c.saveFails ? ", the save fails" : ", the save succeeds"));
        CTempDir made;
        CTempDir target;
        const std::string set = WriteRoomSet(made, "Made.IIS", {kShortRoom, kShortRoom});
        SetEnvironmentVariableA("VXI_TESSARO_RESULT", set.c_str());
        const std::string theirs = target.File("Moved.IIS");
        if (c.fileInTheWay)
            WriteAllBytes(theirs, {'m', 'i', 'n', 'e'});
        const std::string chosen = target.File("Moved.fxb");
        // The user types the bank's name, and OK in the name dialog; while that dialog is
        // open the bank's name is taken by a folder when the save is to fail.
        g_fileAnswers = {chosen};
        std::vector<std::string> captions;
        AfxSetDialogHook([&](CDialog& dialog) {
            char caption[80] = {};
            GetWindowTextA(dialog.m_hWnd, caption, sizeof caption);
            captions.emplace_back(caption);
            if (c.saveFails)
                CreateDirectoryA(chosen.c_str(), nullptr);
            SendMessageA(dialog.m_hWnd, WM_COMMAND, IDOK, 0);
        });
        CMessageBoxRecorder::Reset();
        ChooseFromFileMenu("New...");
        AfxSetDialogHook(AfxDialogHook());
        EXPECT_EQ(g_fileTitles.back(), "Please specify a File for your VexaPulse Bank File...");
        EXPECT_EQ(captions, std::vector<std::string>{"New Preset"});
        // The set made is where it was unless the bank took it along.
        const bool written = !c.saveFails;
        EXPECT_EQ(GetFileAttributesA(chosen.c_str()) != INVALID_FILE_ATTRIBUTES &&
                      (GetFileAttributesA(chosen.c_str()) & FILE_ATTRIBUTE_DIRECTORY) == 0,
                  written);
        EXPECT_NE(GetFileAttributesA(set.c_str()), INVALID_FILE_ATTRIBUTES) << "the set made is gone";
        if (c.fileInTheWay) {
            EXPECT_EQ(ReadAllBytes(theirs), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}))
                << "the user's file was replaced or removed";
        } else {
            EXPECT_EQ(GetFileAttributesA(theirs.c_str()), INVALID_FILE_ATTRIBUTES)
                << "a copy of the set is left behind by the failed save";
        }
        RemoveDirectoryA(chosen.c_str());
        g_fileTitles.clear();
    }
    SetEnvironmentVariableA("VXI_TESSARO_RESULT", nullptr);
}

} // namespace vipeffect
