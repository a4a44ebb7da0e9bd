// "Browse..." of a strip's menu in the open editor, as a user meets it: the menu is
// answered through the menu tracker, the performance open dialog runs for real over the
// editor, starts in the last recent folder, and the file named in it is loaded onto the
// strip's channel and remembered; a cancelled dialog loads nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/ports/MPort.h"
#include "plugin/PerformanceMgr.h"
#include "plugin/VexaPlugin.h"
#include "plugin/dialogs/PerfDialogs.h"
#include "plugin/dialogs/PerformanceFileDialog.h"
#include "platform/mfc/FileDialog.h"
#include "platform/mfc/Menu.h"
#include "tests/platform/mfc/MfcTestSupport.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/ui/window/EditorTestHost.h"
#include "ui/window/PluginEditorWnd.h"
#include "ui/window/rack/InstrumentStripWnd.h"
#include "ui/window/rack/InstrumentsWnd.h"
#include "ui/window/rack/RecentInstruments.h"
#include "ui/toolkit/ToolkitMessages.h"
#include "utils/Settings.h"

// Names of its own: the sources of this program are compiled in batches.
namespace rackbrowsedialogtest {

namespace {

// The init-done hook is handed only the dialog, so the script reaches it through a global.
// `g_dialog` is set anew for each dialog that opens and is not cleared when one closes, so only
// the script's steps, which run while the dialog is up, may use it.
CFileDialog* g_dialog = nullptr;
mfctest::CModalScript* g_script = nullptr;

// The dialog is stored before the script starts, because the steps read `g_dialog`. With no script
// set, the dialog is left undriven.
void StartScript(CFileDialog* dialog)
{
    g_dialog = dialog;
    if (g_script != nullptr)
        g_script->Start();
}

class RackBrowseDialog : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
        g_dialog = nullptr;
        g_script = nullptr;
        CPerformanceMgr::SetDialogHandlers(&RunPerformanceFileDialog, &RunMissingItemsDialog);
        CFileDialog::SetInitDoneHook(&StartScript);
        ASSERT_TRUE(WriteBytesToFile(dir.File("golden.vxa"), BuildGoldenInstrumentFile()));
        // Seeded before the editor opens; the first test compares the dialog's starting folder
        // with this one.
        WriteSettingString(SettingId::RecentFolder, dir.Path().c_str(), " 0");
        ASSERT_TRUE(host.Open());
        // While this tracker is installed no menu waits for a user: whichever menu is tracked, the
        // answer is the browse command. The tracker it replaces is kept for TearDown.
        m_previousTracker =
            AfxSetMenuTracker([](HMENU, UINT, int, int, HWND) -> UINT { return kStripMenuBrowseLoad; });
    }
    void TearDown() override
    {
        // The tracker and the hook are process-wide, so both are undone here, or later tests would
        // run with this fixture's answers.
        AfxSetMenuTracker(std::move(m_previousTracker));
        CFileDialog::SetInitDoneHook(nullptr);
        host.Close();
        CKorvelRegistryTest::TearDown();
    }

    CMPort* Port() const { return host.Plugin()->GetEngineClient()->GetPort(0); }
    CInstrumentStripWnd* Strip(int position) const { return host.Window()->GetRack()->GetStrip(position); }

    // Chooses "Browse..." from the name menu of the strip at this position, with the
    // dialog driven by the script.
    void Browse(int position, mfctest::CModalScript& script)
    {
        // SendMessage returns only when the strip has handled the hit, with the menu and the modal
        // dialog inside that call. So the script can live on the test's stack, the checks can
        // follow Browse directly, and the pointer is dropped before the script goes out of scope.
        g_script = &script;
        Strip(position)->SendMessage(UWM_BUTTON_HIT, CInstrumentStripWnd::kNameId, 1);
        g_script = nullptr;
    }

    // Declared before the host so that it is destroyed after it: members go in reverse order, and
    // the folder outlives the editor that loaded files from it.
    CTempDir dir;
    CEditorTestHost host;
    AfxMenuTracker m_previousTracker;
};

TEST_F(RackBrowseDialog, TheChosenFileIsLoadedOntoTheStripsChannelAndRemembered)
{
    const int channel = Strip(3)->GetChannel();
    ASSERT_GE(channel, 0);
    // The channel has to start free, or finding it taken after the load would prove nothing.
    ASSERT_TRUE(Port()->IsChannelFree(channel));
    bool performanceDialog = false;
    bool openMode = false;
    std::string folder;
    // The steps run inside Browse, so they only record what they see in locals, and the test
    // checks those once the dialog is gone.
    mfctest::CModalScript script({
        [&] {
            performanceDialog = dynamic_cast<CPerformanceFileDialog*>(g_dialog) != nullptr;
            openMode = g_dialog->IsOpenDialog();
            folder = g_dialog->GetFolderPath();
            const HWND explorer = g_dialog->GetExplorerWindow();
            // The name field has the id 1148 in some forms of the dialog and 1152 in others, so
            // the one that exists is picked at run time.
            g_dialog->SetControlText(::GetDlgItem(explorer, 1148) != nullptr ? 1148 : 1152, "golden.vxa");
        },
        [&] { mfctest::PostClick(g_dialog->GetExplorerWindow(), IDOK); },
    });
    Browse(3, script);
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(performanceDialog) << "the performance file dialog with its pane";
    EXPECT_TRUE(openMode);
    // Compared without regard to case, as Windows paths are; the dialog may spell the folder
    // differently from the setting.
    EXPECT_EQ(lstrcmpiA(folder.c_str(), dir.Path().c_str()), 0) << folder << " (the last recent folder)";
    EXPECT_FALSE(Port()->IsChannelFree(channel)) << "the chosen file was loaded onto the strip's channel";
    for (int other = 0; other < 16; ++other) {
        if (other != channel) {
            EXPECT_TRUE(Port()->IsChannelFree(other)) << other;
        }
    }
    std::string entry;
    ASSERT_TRUE(ReadRecentEntry(1, &entry));
    // An entry is the full path followed by "|-1|", so the whole string is compared and not just
    // the file name.
    EXPECT_EQ(lstrcmpiA(entry.c_str(), (dir.File("golden.vxa") + "|-1|").c_str()), 0) << entry;
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_FALSE(host.Window()->IsBusy());
}

TEST_F(RackBrowseDialog, ACancelledDialogLoadsNothing)
{
    // Guards against an empty pass: had no dialog opened, nothing would be loaded either and the
    // other checks would still hold.
    bool shown = false;
    mfctest::CModalScript script({
        [&] {
            shown = true;
            mfctest::PostClick(g_dialog->GetExplorerWindow(), IDCANCEL);
        },
    });
    Browse(0, script);
    EXPECT_TRUE(shown);
    for (int channel = 0; channel < 16; ++channel)
        EXPECT_TRUE(Port()->IsChannelFree(channel)) << channel;
    std::string entry;
    EXPECT_FALSE(ReadRecentEntry(1, &entry));
    EXPECT_FALSE(host.Window()->IsBusy());
}

TEST_F(RackBrowseDialog, AFileThatIsNoInstrumentIsRefusedWithAMessageAndNotRemembered)
{
    // Named as instruments, but plain text and an instrument file cut short.
    std::vector<uint8_t> cut = BuildGoldenInstrumentFile();
    // Keeping the first third leaves a file that begins like a real instrument and then breaks
    // off, unlike the plain text, which is wrong from its first byte.
    cut.resize(cut.size() / 3);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    } const cases[] = {
        {"Notes.vxa", {'t', 'e', 'x', 't', '\r', '\n'}},
        {"Cut short.vxa", cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that the count of one below belongs to this file alone.
        CMessageBoxRecorder::Reset();
        ASSERT_TRUE(WriteBytesToFile(dir.File(c.name), c.bytes));
        mfctest::CModalScript script({
            [&] {
                const HWND explorer = g_dialog->GetExplorerWindow();
                g_dialog->SetControlText(::GetDlgItem(explorer, 1148) != nullptr ? 1148 : 1152, c.name);
            },
            [&] { mfctest::PostClick(g_dialog->GetExplorerWindow(), IDOK); },
        });
        Browse(2, script);
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(1u, CMessageBoxRecorder::Boxes().size()) << "the refusal is said";
        // The count above is an EXPECT and lets the test go on, so the first box is read only if
        // there is one.
        if (!CMessageBoxRecorder::Boxes().empty()) {
            EXPECT_EQ(dir.File(c.name) +
                          "\r\ncould not be loaded: it is not an instrument file, or it is damaged.",
                      CMessageBoxRecorder::Boxes()[0].text);
        }
        EXPECT_TRUE(Port()->IsChannelFree(Strip(2)->GetChannel()));
        std::string entry;
        EXPECT_FALSE(ReadRecentEntry(1, &entry)) << "remembered: " << entry;
        EXPECT_FALSE(host.Window()->IsBusy());
    }
}

// The file-name field of the running dialog.
HWND NameField(HWND explorer)
{
    // The combo holds an edit child that takes the typed text, so that child is preferred, then
    // the combo itself. Without a combo the result is control 1152, or null if that is missing
    // too.
    if (HWND combo = ::GetDlgItem(explorer, 1148)) {
        if (HWND edit = ::FindWindowExA(combo, nullptr, "Edit", nullptr))
            return edit;
        return combo;
    }
    return ::GetDlgItem(explorer, 1152);
}

// A path of 256 to 259 characters fits the system's buffers but not a load: the dialog
// refuses it when OK is pressed, says why, and stays open; nothing is loaded.
TEST_F(RackBrowseDialog, APathLongerThanALoadTakesIsRefusedInTheDialog)
{
    // 256 is the first length over the limit of 255, and 259 is the longest that fits a MAX_PATH
    // buffer of 260 with its terminating null.
    for (size_t length : {256u, 259u}) {
        SCOPED_TRACE(length);
        CMessageBoxRecorder::Reset();
        // The 5 stands for the separator and ".vxa". With a folder path of 40 characters and a
        // length of 256, the name gets 211 letters: 40 + 1 + 211 + 4 = 256. The folder path must
        // be shorter than the length less 5, or the unsigned subtraction wraps.
        const std::string name = std::string(length - dir.Path().size() - 5, 'n') + ".vxa";
        const std::string path = dir.File(name);
        ASSERT_EQ(length, path.size());
        ASSERT_TRUE(WriteBytesToFile(path, BuildGoldenInstrumentFile()));
        bool stillOpen = false;
        mfctest::CModalScript script({
            [&] { ::SetWindowTextA(NameField(g_dialog->GetExplorerWindow()), path.c_str()); },
            [&] { mfctest::PostClick(g_dialog->GetExplorerWindow(), IDOK); },
            [&] {
                // This step runs after OK was pressed, so a visible window means the name was
                // refused without closing the dialog. Cancel then ends the modal loop; without it
                // Browse would not return.
                stillOpen = ::IsWindowVisible(g_dialog->GetExplorerWindow()) != FALSE;
                mfctest::PostClick(g_dialog->GetExplorerWindow(), IDCANCEL);
            },
        });
        Browse(1, script);
        EXPECT_TRUE(script.Finished());
        EXPECT_TRUE(stillOpen) << "the dialog closed on the refused name";
        ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
        EXPECT_EQ("The file name is too long: a file's full path may have at most 255 characters.\r\n"
                  "Choose a shorter name or a folder nearer the top of the drive.",
                  CMessageBoxRecorder::Boxes()[0].text);
        EXPECT_TRUE(Port()->IsChannelFree(Strip(1)->GetChannel()));
        EXPECT_FALSE(host.Window()->IsBusy());
        ::DeleteFileA(path.c_str());
    }
}

// A file whose name the ANSI code page cannot spell is listed by the dialog and, chosen,
// is opened through its short name, never as "C:\...\??????.vxa", which is no file.
TEST_F(RackBrowseDialog, AFileNamedOutsideTheCodePageIsOpenedByItsShortName)
{
    // "Violin-01.vxa" in Cyrillic letters.
    const std::wstring name = L"\x0421\x043A\x0440\x0438\x043F\x043A\x0430-01.vxa";
    // Each byte is widened on its own, which gives the right characters only while the temporary
    // folder's path is plain ASCII.
    const std::wstring path = std::wstring(dir.Path().begin(), dir.Path().end()) + L"\\" + name;
    const std::vector<uint8_t> bytes = BuildGoldenInstrumentFile();
    // Made through the wide call because a narrow path cannot carry this name. The share mode of 0
    // keeps others from opening the file, so the handle is closed before the dialog runs.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ::CloseHandle(file);
    mfctest::CModalScript script({
        [&] { ::SetWindowTextW(NameField(g_dialog->GetExplorerWindow()), name.c_str()); },
        [&] { mfctest::PostClick(g_dialog->GetExplorerWindow(), IDOK); },
    });
    Browse(4, script);
    EXPECT_TRUE(script.Finished());
    // The streamed text is evaluated only when the check fails, so `front()` is not called on an
    // empty list.
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty()) << CMessageBoxRecorder::Boxes().front().text;
    EXPECT_FALSE(Port()->IsChannelFree(Strip(4)->GetChannel())) << "the file was not loaded";
    std::string entry;
    ASSERT_TRUE(ReadRecentEntry(1, &entry));
    // A question mark is what a letter outside the code page turns into when converted, and a
    // tilde is the mark of a generated short name such as "ABCDEF~1.VXA". The test therefore needs
    // a temporary folder on a volume that creates short names.
    EXPECT_EQ(std::string::npos, entry.find('?')) << entry;
    EXPECT_NE(std::string::npos, entry.find('~')) << entry;
}

} // namespace

} // namespace rackbrowsedialogtest
