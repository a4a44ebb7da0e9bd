// The performance file dialog and its companions as a user meets them: the real system
// dialog with the pane, driven by messages from inside its own loop, reached through
// the performance manager; screenshots under screenshots\perfdialogs.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/mfc/FileDialog.h"
#include "plugin/PerformanceFile.h"
#include "plugin/PerformanceMgr.h"
#include "plugin/dialogs/ConflictDialog.h"
#include "plugin/dialogs/CustomPerfDlg.h"
#include "plugin/dialogs/LoadingWarningsDlg.h"
#include "plugin/dialogs/PerfDialogIds.h"
#include "plugin/dialogs/PerfDialogs.h"
#include "plugin/dialogs/PerformanceFileDialog.h"
#include "tests/platform/mfc/MfcTestSupport.h"
#include "tests/plugin/dialogs/PerfConfigFixture.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/WindowShot.h"
#include "utils/Settings.h"

namespace {

// Opens the save, open and companion dialogs modally and works them through lists of steps,
// because the call that opens a dialog does not return until it closes. For the file dialog, a
// test points g_script at its script and calls the manager; the init-done hook then records the
// dialog in g_dialog and starts the steps. WithDialog does the same for the companions but finds
// the window by its caption. Steps copy what they see into the test's locals, and most comparisons
// follow once the dialog is gone. The helpers that use g_dialog work only inside a step.
constexpr const char* kShots = "perfdialogs";

CPerformanceFileDialog* g_dialog = nullptr;
// Borrowed from the test, whose script lives on its stack. It has to be set before a dialog opens,
// since StartScript calls through it.
mfctest::CModalScript* g_script = nullptr;

void StartScript(CFileDialog* dialog)
{
    // The hook hands over the base type. The cast relies on the file dialogs opened in these tests
    // being CPerformanceFileDialog objects.
    g_dialog = static_cast<CPerformanceFileDialog*>(dialog);
    g_script->Start();
}

HWND Explorer()
{
    return g_dialog->GetExplorerWindow();
}

HWND PaneItem(int id)
{
    // The dialog object's own window is the pane, a child of the explorer window. Pane controls
    // are therefore looked up here, and the standard ones under Explorer().
    return ::GetDlgItem(g_dialog->m_hWnd, id);
}

void TypeFileName(const char* name)
{
    // The file name field carries one of these two ids, so the one that exists in this dialog is
    // used.
    const int id = ::GetDlgItem(Explorer(), 1148) != nullptr ? 1148 : 1152;
    g_dialog->SetControlText(id, name);
}

RECT ScreenRect(HWND wnd)
{
    RECT r = {};
    ::GetWindowRect(wnd, &r);
    return r;
}

bool Overlap(HWND a, HWND b)
{
    RECT ra = ScreenRect(a);
    RECT rb = ScreenRect(b);
    RECT both = {};
    // IntersectRect reports an empty result for rectangles that merely touch. A control ending at
    // x = 100 does not overlap one that starts at 100.
    return ::IntersectRect(&both, &ra, &rb) != FALSE;
}

bool Inside(HWND child, HWND parent)
{
    RECT rc = ScreenRect(child);
    RECT rp = ScreenRect(parent);
    // Edges may coincide: a control flush with the dialog's border still counts as inside.
    return rc.left >= rp.left && rc.top >= rp.top && rc.right <= rp.right && rc.bottom <= rp.bottom;
}

// The pane's own controls lie inside the dialog and over none of the standard ones.
void ExpectPaneLaidOut(const std::vector<int>& paneIds)
{
    HWND explorer = Explorer();
    for (int id : paneIds) {
        HWND item = PaneItem(id);
        // A failed ASSERT leaves this helper but not the step that called it, so the remaining
        // steps still run and the dialog can be closed.
        ASSERT_NE(item, nullptr) << id;
        EXPECT_TRUE(Inside(item, explorer)) << "pane control " << id << " outside the dialog";
        for (HWND child = ::GetWindow(explorer, GW_CHILD); child != nullptr;
             child = ::GetWindow(child, GW_HWNDNEXT)) {
            // The pane is itself a child of the explorer and contains the item, so it would always
            // overlap. Hidden controls take no visible room and are passed over as well.
            if (child == g_dialog->m_hWnd || !::IsWindowVisible(child))
                continue;
            char className[64] = {};
            ::GetClassNameA(child, className, sizeof(className));
            EXPECT_FALSE(Overlap(item, child)) << "pane control " << id << " over standard control "
                                               << ::GetDlgCtrlID(child) << " " << className;
        }
    }
}

// Selects a file in the explorer's list as a click would; false when it is not listed.
bool SelectListedFile(const char* name)
{
    // The file list sits two levels down, inside the shell's view window. If either window is
    // absent the function reports false, and the test asserts on that later.
    HWND view = ::FindWindowExA(Explorer(), nullptr, "SHELLDLL_DefView", nullptr);
    HWND list = view != nullptr ? ::FindWindowExA(view, nullptr, WC_LISTVIEWA, nullptr) : nullptr;
    if (list == nullptr)
        return false;
    LVFINDINFOA find = {};
    find.flags = LVFI_STRING;
    find.psz = name;
    int item = ListView_FindItem(list, -1, &find);
    if (item < 0) {
        // Listed without its extension when the system hides known ones.
        std::string bare(name);
        // Cuts at the last dot, so live.xsp is looked up again as live. The string has to outlive
        // the search because find.psz points into it.
        bare = bare.substr(0, bare.rfind('.'));
        find.psz = bare.c_str();
        item = ListView_FindItem(list, -1, &find);
    }
    if (item < 0)
        return false;
    // Index -1 addresses every item. Clearing them first leaves one file selected, even when an
    // earlier step had picked another.
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_SetItemState(list, item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    return true;
}

// Chooses a file type as the user does from the list (the explorer acts on the end of
// the selection).
void ChooseFileType(int index)
{
    // CB_SETCURSEL changes the selection without telling the parent, so the two notifications a
    // user's choice would cause are sent by hand. The index counts from 0.
    HWND types = ::GetDlgItem(Explorer(), 1136);
    ::SendMessageA(types, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    for (WORD code : {WORD(CBN_SELCHANGE), WORD(CBN_SELENDOK)})
        ::SendMessageA(Explorer(), WM_COMMAND, MAKEWPARAM(1136, code), reinterpret_cast<LPARAM>(types));
}

void Click(HWND dialog, int id)
{
    ::SendMessageA(::GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

// A performance file written by the file object, with its configuration.
void WritePerformance(const std::string& path, const tPerfConfiguration& config)
{
    CPerformanceFile file;
    file.Init(kPerfFileCompound, path.c_str());
    // The configuration goes in when the file is opened for writing, and closing must succeed too
    // before the file is used by a test.
    ASSERT_TRUE(file.Open(true, &config));
    ASSERT_TRUE(file.Close(true));
}

std::vector<uint8_t> VxaWithNames(const std::vector<const char*>& names)
{
    CRiffBuilder riff("DLS ");
    // The first word is the version the preview shows as v3.2.
    riff.Chunk("vers", CByteWriter().U32(0x00030002).U32(0));
    riff.Chunk("colh", CByteWriter().U32(uint32_t(names.size())));
    riff.BeginList("lins");
    for (const char* name : names) {
        CByteWriter text;
        text.Chars(name).U8(0);
        riff.Raw(MakeList("ins ", {MakeList("INFO", {MakeChunk("INAM", text)})}));
    }
    riff.EndList();
    return riff.Finish();
}

std::string RecentFolder(int i)
{
    char text[MAX_PATH] = {};
    DWORD size = sizeof(text);
    ReadSetting(SettingId::RecentFolder, text, &size, (" " + std::to_string(i)).c_str());
    return text;
}

} // namespace

class PerformanceFileDialogTest : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
        // Connects the manager to the real dialogs, so DoModalDialogSave and DoModalDialogLoad in
        // the tests open the windows under test.
        CPerformanceMgr::SetDialogHandlers(&RunPerformanceFileDialog, &RunMissingItemsDialog);
        // The hook is the only place where a script gets started for the file dialog. Without it
        // the dialog would wait for a user.
        CFileDialog::SetInitDoneHook(&StartScript);
    }
    void TearDown() override
    {
        // Removed before the base is torn down. A hook left in place would start a script that
        // ended with its test.
        CFileDialog::SetInitDoneHook(nullptr);
        CKorvelRegistryTest::TearDown();
    }

    // The framework builds a new fixture object for each test, so files and recent folders of one
    // test do not show up in the next.
    CTempDir dir;
};

TEST_F(PerformanceFileDialogTest, SaveThroughTheRealDialogStoresPathConfigurationAndRecentFolder)
{
    CPerformanceMgr mgr(nullptr);
    // Mask 6 covers only some components, so the dialog has to open with the customized choice
    // selected and its button enabled.
    const tPerfConfiguration custom = MakeConfig(6, 3);
    mgr.SetConfig(&custom);
    bool customizedShown = false;
    bool customizeEnabled = false;
    int radioText = 0;
    mfctest::CModalScript script({
        [&] {
            customizedShown = ::IsDlgButtonChecked(g_dialog->m_hWnd, kIdcSaveCustomized) == BST_CHECKED;
            customizeEnabled = ::IsWindowEnabled(PaneItem(kIdcCustomize)) != FALSE;
            ExpectPaneLaidOut({kIdcRecent, kIdcRecentLabel, kIdcSaveAsDefault, kIdcSaveEntire,
                               kIdcSaveCustomized, kIdcCustomize});
            // Pixels and screenshots are taken inside the step because the windows no longer exist
            // once the call returns.
            radioText = shot::TextPixels(PaneItem(kIdcSaveEntire));
            EXPECT_TRUE(shot::SaveWindow(kShots, "save-dialog", Explorer()));
            EXPECT_EQ(shot::ClippedTexts(g_dialog->m_hWnd), std::vector<std::string>{});
        },
        [&] {
            Click(g_dialog->m_hWnd, kIdcSaveEntire);
            // Typed without an extension. The stored path checked below ends in .xsp, so the
            // dialog adds it.
            TypeFileName("song");
        },
        [&] { mfctest::PostClick(Explorer(), IDOK); },
    });
    // Has to come before the modal call, as the hook starts the script from within it.
    g_script = &script;
    ASSERT_EQ(mgr.DoModalDialogSave(2, dir.Path().c_str(), nullptr, nullptr), IDOK);
    EXPECT_TRUE(customizedShown) << "a partial configuration shows the customized choice";
    EXPECT_TRUE(customizeEnabled);
    EXPECT_GT(radioText, 20) << "the radio button's label is drawn";
    // Paths are compared without regard to case, since the system may spell a folder differently
    // from the way it was passed.
    EXPECT_EQ(lstrcmpiA(mgr.GetPathName(), dir.File("song.xsp").c_str()), 0) << mgr.GetPathName();
    EXPECT_EQ(mgr.GetConfig()->ulComponentMasks, 0xFFFFFFFFu);
    // An entire save fills group 3 with ones as well, although the starting configuration had 0
    // there.
    EXPECT_EQ(mgr.GetConfig()->ulComponentConfig[3], 0xFFFFFFFFu);
    EXPECT_EQ(lstrcmpiA(RecentFolder(0).c_str(), dir.Path().c_str()), 0) << RecentFolder(0);

    // The next save dialog shows the entire environment chosen.
    bool entireShown = false;
    // A second script is needed for the second dialog. The manager now holds the full mask from
    // the first save, which is what the opening state is derived from.
    mfctest::CModalScript again({
        [&] {
            entireShown = ::IsDlgButtonChecked(g_dialog->m_hWnd, kIdcSaveEntire) == BST_CHECKED;
            mfctest::PostClick(Explorer(), IDCANCEL);
        },
    });
    g_script = &again;
    EXPECT_EQ(mgr.DoModalDialogSave(2, dir.Path().c_str(), nullptr, nullptr), IDCANCEL);
    EXPECT_TRUE(entireShown);
    // Cancelling clears the path, so the name from the earlier save is not left behind as if it
    // had been chosen again.
    EXPECT_STREQ(mgr.GetPathName(), "");
}

TEST_F(PerformanceFileDialogTest, SavingAsInstrumentPerformanceStoresInstrumentsOnly)
{
    CPerformanceMgr mgr(nullptr);
    // Starts from a full configuration so that the reduction shows: the mask must fall from all
    // ones to 1, and groups 0 and 3 must drop to 0.
    const tPerfConfiguration everything = MakeConfig(0xFFFFFFFFu, 3, 0xFFFFFFFFu);
    mgr.SetConfig(&everything);
    bool choicesDisabled = false;
    mfctest::CModalScript script({
        [&] {
            // "Instrument Performances (*.xsi)" is the third file type of this kind.
            ChooseFileType(2);
        },
        [&] {
            // This type stores the instruments alone, so the scope choices and the default box
            // have nothing to decide and must be disabled.
            choicesDisabled = !::IsWindowEnabled(PaneItem(kIdcSaveEntire)) &&
                              !::IsWindowEnabled(PaneItem(kIdcSaveCustomized)) &&
                              !::IsWindowEnabled(PaneItem(kIdcCustomize)) &&
                              !::IsWindowEnabled(PaneItem(kIdcSaveAsDefault));
            TypeFileName("inst.xsi");
        },
        [&] { mfctest::PostClick(Explorer(), IDOK); },
    });
    g_script = &script;
    ASSERT_EQ(mgr.DoModalDialogSave(2, dir.Path().c_str(), nullptr, nullptr), IDOK);
    EXPECT_TRUE(choicesDisabled);
    EXPECT_EQ(mgr.GetConfig()->ulComponentMasks, 1u);
    EXPECT_EQ(mgr.GetConfig()->ulComponentConfig[0], 0u);
    EXPECT_EQ(mgr.GetConfig()->ulComponentConfig[3], 0u);
    EXPECT_EQ(mgr.GetConfig()->bUseAsDefault, 0u);
}

TEST_F(PerformanceFileDialogTest, OpenShowsPropertiesAndTheInstrumentsOfAFileAndLoadsTheOneDoubleClicked)
{
    // 5 is 1 + 4, instruments and the ZEZ Azavazo Mixer. Group value 2 keeps the port and leaves
    // existing instruments, which is the text expected after the dialog closes.
    WritePerformance(dir.File("live.xsp"), MakeConfig(5, 2));
    ASSERT_TRUE(WriteBytesToFile(dir.File("three.vxa"), VxaWithNames({"Piano", "Strings", "Choir"})));
    CPerformanceMgr mgr(nullptr);
    std::string fileText, versionText, componentsText;
    std::vector<std::string> items;
    bool listDisabledAtStart = false;
    // Starts as true and is combined with each selection. The call stands on the left of &&, so
    // the second file is tried even if the first was not found.
    bool selected = true;
    mfctest::CModalScript script({
        [&] {
            // Read before anything is selected: the instrument list has to stay disabled until an
            // instrument file fills it.
            listDisabledAtStart = !::IsWindowEnabled(PaneItem(kIdcInstrumentList));
            selected = SelectListedFile("live.xsp") && selected;
        },
        [&] {
            fileText = g_dialog->GetPropertyText(kIdcFileText);
            versionText = g_dialog->GetPropertyText(kIdcVersionText);
            componentsText = g_dialog->GetPropertyText(kIdcComponentsText);
            ExpectPaneLaidOut({kIdcRecent, kIdcRecentLabel, kIdcFileText, kIdcVersionText, kIdcComponentsText,
                               kIdcProjectManagement, kIdcInstrumentList});
            EXPECT_GT(shot::TextPixels(PaneItem(kIdcVersionText)), 10) << "the version is drawn";
            EXPECT_TRUE(shot::SaveWindow(kShots, "open-dialog-performance", Explorer()));
            EXPECT_EQ(shot::ClippedTexts(g_dialog->m_hWnd), std::vector<std::string>{});
            ChooseFileType(3); // "All Files (*.*)" lists the instrument file too
        },
        [&] { selected = SelectListedFile("three.vxa") && selected; },
        [&] {
            items = g_dialog->GetInstrumentItems();
            EXPECT_TRUE(shot::SaveWindow(kShots, "open-dialog-instruments", Explorer()));
            EXPECT_EQ(shot::ClippedTexts(g_dialog->m_hWnd), std::vector<std::string>{});
            // A double click on the second instrument (item 2).
            HWND list = PaneItem(kIdcInstrumentList);
            RECT item = {};
            // The rectangle is in the list's client coordinates, as the mouse messages below
            // expect, and its middle lies on the item's text.
            ListView_GetItemRect(list, 2, &item, LVIR_LABEL);
            // Row 2 is selected first, as the first press of a double click would do. The messages
            // then follow the system's order of down, up, double click, up.
            ListView_SetItemState(list, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            const LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
            ::SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
            ::SendMessageA(list, WM_LBUTTONUP, 0, at);
            ::SendMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
            ::SendMessageA(list, WM_LBUTTONUP, 0, at);
        },
    });
    g_script = &script;
    // No step presses OK. The double click has to close the dialog with IDOK by itself.
    const int result = mgr.DoModalDialogLoad(2, dir.Path().c_str(), nullptr, nullptr);
    ASSERT_TRUE(selected) << "the files were listed by the dialog";
    EXPECT_TRUE(listDisabledAtStart);
    EXPECT_EQ(fileText, "live.xsp");
    EXPECT_EQ(versionText, "v3.0.7");
    EXPECT_EQ(
        componentsText,
        "Partial Workspace : Instruments [Perserve original port and channel, leave existing instruments];ZEZ "
        "Azavazo Mixer; ");
    EXPECT_EQ(items, (std::vector<std::string>{"All instruments in vxa file", "Piano", "Strings", "Choir"}));
    EXPECT_EQ(result, IDOK);
    // Row 0 stands for all instruments, so the offset is the row less one: row 2, Strings, gives
    // 1.
    EXPECT_EQ(mgr.GetInstrumentOffset(), 1);
    EXPECT_EQ(lstrcmpiA(mgr.GetPathName(), dir.File("three.vxa").c_str()), 0) << mgr.GetPathName();
}

// Selects the file of this wide name in the explorer's list, as a click does.
static bool SelectListedFileWide(const std::wstring& name)
{
    HWND view = ::FindWindowExA(Explorer(), nullptr, "SHELLDLL_DefView", nullptr);
    HWND list = view != nullptr ? ::FindWindowExA(view, nullptr, WC_LISTVIEWA, nullptr) : nullptr;
    if (list == nullptr)
        return false;
    int item = -1;
    // Tries the full name first and then the name without its extension, which is how the list
    // shows files when known extensions are hidden.
    for (const std::wstring& shown : {name, name.substr(0, name.rfind(L'.'))}) {
        LVFINDINFOW find = {};
        find.flags = LVFI_STRING;
        find.psz = shown.c_str();
        // The message and structure are both the wide form. The narrow ones would squeeze the name
        // through the code page and match nothing. A start of -1 searches from the first item.
        item = static_cast<int>(
            ::SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
        if (item >= 0)
            break;
    }
    if (item < 0)
        return false;
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_SetItemState(list, item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    return true;
}

// The preview of an instrument file whose name the ANSI code page cannot spell shows its
// own name, its version and its instruments: it is read by the file's short name, where
// the '?' spelling once opened nothing ("??????.vxa v0.0", no list).
TEST_F(PerformanceFileDialogTest, OpenShowsTheRealNameAndInstrumentsOfAFileTheCodePageCannotSpell)
{
    // The letters are written as code points, so the name does not depend on the encoding of the
    // source file.
    const std::wstring name = L"\x0421\x043A\x0440\x0438\x043F\x043A\x0430.vxa";
    const std::wstring path = std::wstring(dir.Path().begin(), dir.Path().end()) + L"\\" + name;
    const std::vector<uint8_t> bytes = VxaWithNames({"Violin", "Viola"});
    // The wide call is needed to create this name at all. Share mode 0 locks others out while the
    // handle is open, so it has to be closed before the dialog reads the file.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ::CloseHandle(file);
    CPerformanceMgr mgr(nullptr);
    std::wstring fileText;
    std::string versionText;
    std::vector<std::string> items;
    bool selected = false;
    mfctest::CModalScript script({
        [&] { ChooseFileType(3); },
        [&] { selected = SelectListedFileWide(name); },
        [&] {
            items = g_dialog->GetInstrumentItems();
            // Read with the wide call, because GetPropertyText yields a narrow string that could
            // not carry these letters.
            wchar_t text[128] = {};
            ::GetDlgItemTextW(g_dialog->m_hWnd, kIdcFileText, text, 128);
            fileText = text;
            versionText = g_dialog->GetPropertyText(kIdcVersionText);
            EXPECT_TRUE(shot::SaveWindow(kShots, "open-dialog-unspelled-name", Explorer()));
            mfctest::PostClick(Explorer(), IDCANCEL);
        },
    });
    g_script = &script;
    mgr.DoModalDialogLoad(2, dir.Path().c_str(), nullptr, nullptr);
    ASSERT_TRUE(selected) << "the file was listed by the dialog";
    EXPECT_TRUE(fileText == name) << "the file's own name is shown";
    EXPECT_EQ(versionText, "v3.2");
    EXPECT_EQ(items, (std::vector<std::string>{"All instruments in vxa file", "Violin", "Viola"}));
}

TEST_F(PerformanceFileDialogTest, MissingRecentFolderIsReportedAndRemoved)
{
    WriteSettingDword(SettingId::NumberOfRecentFolders, 2);
    WriteSettingString(SettingId::RecentFolder, "C:\\no\\such\\folder", " 0");
    CPerformanceMgr mgr(nullptr);
    std::vector<std::string> before, after;
    mfctest::CModalScript script({
        [&] {
            // The folder passed to the dialog comes first and the stored one second, so the
            // missing folder is row 1.
            before = g_dialog->GetRecentFolders();
            HWND combo = PaneItem(kIdcRecent);
            ::SendMessageA(combo, CB_SETCURSEL, 1, 0);
            ::SendMessageA(g_dialog->m_hWnd, WM_COMMAND, MAKEWPARAM(kIdcRecent, CBN_SELCHANGE),
                           reinterpret_cast<LPARAM>(combo));
            // SendMessage returns after the pane has handled the choice, so the list already shows
            // the removal.
            after = g_dialog->GetRecentFolders();
            mfctest::PostClick(Explorer(), IDCANCEL);
        },
    });
    g_script = &script;
    EXPECT_EQ(mgr.DoModalDialogLoad(2, dir.Path().c_str(), nullptr, nullptr), IDCANCEL);
    // Asserted first because the lines below index both entries.
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[1], "C:\\no\\such\\folder");
    EXPECT_EQ(after, std::vector<std::string>{before[0]});
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text, "C:\\no\\such\\folder does not exist.");
}

// ---------------------------------------------------------------------------------
// The companions

namespace {

// Runs `steps` against the dialog captioned `caption` while `run` shows it modally.
template <typename Run>
auto WithDialog(const char* caption, std::vector<std::function<void(HWND)>> steps, Run run)
{
    // Kept outside the steps so that the lookup and the later steps share them. Both are reset on
    // each call, or a handle from an earlier dialog would pass for this one.
    static HWND found = nullptr;
    static std::string wanted;
    wanted = caption;
    found = nullptr;
    std::vector<std::function<void()>> wrapped;
    // Runs as the first step, when the dialog is already on screen. The steps after it receive the
    // handle found here and are skipped while it is null.
    wrapped.emplace_back([] { found = ::FindWindowA(nullptr, wanted.c_str()); });
    for (auto& step : steps)
        wrapped.emplace_back([step] {
            if (found != nullptr)
                step(found);
        });
    mfctest::CModalScript script(std::move(wrapped));
    // Started before run(), which blocks until the dialog closes, so a later start would come too
    // late.
    script.Start();
    auto result = run();
    EXPECT_NE(found, nullptr) << caption;
    return result;
}

} // namespace

TEST_F(PerformanceFileDialogTest, CustomSettingsShowTheConfigurationAndStoreTheBoxes)
{
    CPerformanceMgr mgr(nullptr);
    // Mask 1 with group value 2: instruments only, keeping ports but not resetting the sampler.
    // The boxes checked in the first step must show just that.
    const tPerfConfiguration start = MakeConfig(1, 2, 0);
    mgr.SetConfig(&start);
    // Each flag starts at the opposite of what is expected, so a step that never ran cannot pass
    // as a success.
    bool preserveChecked = false, resetChecked = true, windowsEnabled = true, resetEnabled = false;
    const INT_PTR result =
        WithDialog("Custom Performance Settings",
                   {
                       [&](HWND dlg) {
                           preserveChecked = ::IsDlgButtonChecked(dlg, kIdcPreservePorts) == BST_CHECKED;
                           resetChecked = ::IsDlgButtonChecked(dlg, kIdcResetSampler) == BST_CHECKED;
                           resetEnabled = ::IsWindowEnabled(::GetDlgItem(dlg, kIdcResetSampler)) != FALSE;
                           windowsEnabled =
                               ::IsWindowEnabled(::GetDlgItem(dlg, kIdcWindowPositions)) != FALSE;
                           EXPECT_GT(shot::TextPixels(::GetDlgItem(dlg, kIdcInterfaceSettings)), 20);
                           EXPECT_TRUE(shot::SaveWindow(kShots, "custom-performance-settings", dlg));
                           EXPECT_EQ(shot::ClippedTexts(dlg), std::vector<std::string>{});
                           Click(dlg, kIdcDefault);
                           Click(dlg, kIdcControllerValues); // off again
                       },
                       [&](HWND dlg) { mfctest::PostClick(dlg, IDOK); },
                   },
                   [&] {
                       // The dialog lives only inside this call. What OK stored is read afterwards
                       // from the manager, which outlives it.
                       CCustomPerfDlg dialog(&mgr, nullptr);
                       return dialog.DoModal();
                   });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(preserveChecked);
    EXPECT_FALSE(resetChecked);
    EXPECT_TRUE(resetEnabled) << "the instrument options follow the instruments box";
    EXPECT_FALSE(windowsEnabled) << "the window options follow the interface box";
    // 0xD is 1 + 4 + 8. The default button turns the components on, and the click after it takes
    // out the bit worth 2.
    EXPECT_EQ(mgr.GetConfig()->ulComponentMasks, 0xDu);
    EXPECT_EQ(mgr.GetConfig()->ulComponentConfig[0], 3u);
    EXPECT_EQ(mgr.GetConfig()->ulComponentConfig[1], 0u);
    // 0x3F is the six lowest bits, one by one, unlike the all-ones value an entire save puts in
    // this group.
    EXPECT_EQ(mgr.GetConfig()->ulComponentConfig[3], 0x3Fu);
}

TEST_F(PerformanceFileDialogTest, ConflictDialogSaysWhatOkDoesAndCancelAborts)
{
    std::string okText;
    const INT_PTR result =
        WithDialog("Performance Conflict",
                   {
                       [&](HWND dlg) {
                           char text[64] = {};
                           ::GetDlgItemTextA(dlg, IDOK, text, sizeof(text));
                           okText = text;
                           EXPECT_GT(shot::TextPixels(::GetDlgItem(dlg, IDCANCEL)), 20);
                           EXPECT_TRUE(shot::SaveWindow(kShots, "performance-conflict", dlg));
                           EXPECT_EQ(shot::ClippedTexts(dlg), std::vector<std::string>{});
                           mfctest::PostClick(dlg, IDCANCEL);
                       },
                   },
                   [&] { return RunMissingItemsDialog(nullptr, false); });
    // The false argument picks the conflict dialog, and the cancel must reach the caller unchanged
    // so that it can stop loading. The warnings test passes true.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(okText, "Continue loading");
}

TEST_F(PerformanceFileDialogTest, LoadingWarningsWithoutProblemsShowAnEmptyListAndThePrompt)
{
    // Starts at -1 because 0 is the expected row count and must come from the list itself.
    int rows = -1;
    int columns = 0;
    std::string details;
    const int result =
        WithDialog("Performance Loading Warnings",
                   {
                       [&](HWND dlg) {
                           HWND list = ::GetDlgItem(dlg, kIdcWarningsList);
                           rows = ListView_GetItemCount(list);
                           // A list view has no message for its column count, so the count is
                           // taken from its header control.
                           columns = Header_GetItemCount(ListView_GetHeader(list));
                           char text[256] = {};
                           ::GetDlgItemTextA(dlg, kIdcWarningsDetails, text, sizeof(text));
                           details = text;
                           EXPECT_GT(shot::TextPixels(::GetDlgItem(dlg, kIdcWarningsDetails)), 20);
                           EXPECT_TRUE(shot::SaveWindow(kShots, "loading-warnings", dlg));
                           EXPECT_EQ(shot::ClippedTexts(dlg), std::vector<std::string>{});
                           mfctest::PostClick(dlg, IDOK);
                       },
                   },
                   [&] { return RunMissingItemsDialog(nullptr, true); });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(details,
              "Select the instrument in the above list to see a complete description of the problem.");
}

TEST(LoadingWarningsLogTest, LogOpensInTheSystemsNotepadWithItsPathQuoted)
{
    std::string program, commandLine;
    ASSERT_TRUE(
        CLoadingWarningsDlg::BuildLogViewerCommand("C:\\My Songs\\load log.txt", program, commandLine));
    // The expected program is built from the system directory at run time, because its location
    // differs between machines.
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    EXPECT_EQ(program, std::string(system) + "\\notepad.exe")
        << "never a notepad found in the current folder";
    EXPECT_EQ(commandLine, "\"" + program + "\" \"C:\\My Songs\\load log.txt\"");
    EXPECT_FALSE(CLoadingWarningsDlg::BuildLogViewerCommand("", program, commandLine));
    // A path that contains a quote would end its own quoting early and turn the rest into further
    // arguments. Windows file names cannot hold one, so refusing it loses no real log.
    EXPECT_FALSE(CLoadingWarningsDlg::BuildLogViewerCommand("C:\\a\" & calc.exe", program, commandLine));
}
