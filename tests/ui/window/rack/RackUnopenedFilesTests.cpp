// Files the editor does not load, as a user meets them from a strip's name menu in the
// open editor: a recent entry whose file is gone, a file of a kind VXI does not open (a
// SoundFont bank, a text) and a damaged performance. Each is said in a box that carries
// the application's name, as every box of the library that names no caption of its own;
// the file of another kind is not called damaged; and the status bar shows the load's
// text only while that load runs.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/ports/MPort.h"
#include "plugin/PerformanceMgr.h"
#include "plugin/VexaPlugin.h"
#include "plugin/XsDllApp.h"
#include "plugin/dialogs/PerfDialogs.h"
#include "platform/mfc/FileDialog.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/ModuleState.h"
#include "tests/platform/mfc/MfcTestSupport.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/SoundFontBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/ui/window/EditorTestHost.h"
#include "ui/window/PluginEditorWnd.h"
#include "ui/window/StatusBarManager.h"
#include "ui/window/rack/InstrumentStripWnd.h"
#include "ui/window/rack/InstrumentsWnd.h"
#include "ui/window/rack/RecentInstruments.h"
#include "ui/toolkit/ToolkitMessages.h"
#include "utils/MessageBox.h"
#include "utils/Settings.h"

// Names of its own: the sources of this program are compiled in batches.
namespace rackunopenedfilestest {

namespace {

CFileDialog* g_dialog = nullptr;
mfctest::CModalScript* g_script = nullptr;
CStatusBarManager* g_status = nullptr;

void StartScript(CFileDialog* dialog)
{
    g_dialog = dialog;
    if (g_script != nullptr)
        g_script->Start();
}

// What a box showed, and what the status bar's load pane said while it was up.
struct tBox
{
    std::string text;
    std::string caption;
    bool loading = false;
    bool loadPaneShown = false;
    std::string loadPaneText;
};
std::vector<tBox> g_boxes;

int RecordBox(const char* text, const char* caption, UINT)
{
    tBox box{text, caption};
    if (g_status != nullptr) {
        // The panes as the status thread leaves them at its next update.
        g_status->Update();
        box.loading = g_status->IsLoading();
        CProgressPane& pane = g_status->FilePane();
        box.loadPaneShown = pane.m_hWnd != nullptr && ::IsWindowVisible(pane.m_hWnd) != FALSE;
        char shown[CBaseStatusPane::kTextSize] = {};
        pane.GetText(shown);
        box.loadPaneText = shown;
    }
    g_boxes.push_back(box);
    return IDOK;
}

class RackUnopenedFiles : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
        g_boxes.clear();
        g_dialog = nullptr;
        g_script = nullptr;
        m_previousBox = SetMessageBoxHandler(&RecordBox);
        CPerformanceMgr::SetDialogHandlers(&RunPerformanceFileDialog, &RunMissingItemsDialog);
        CFileDialog::SetInitDoneHook(&StartScript);
        WriteSettingString(SettingId::RecentFolder, dir.Path().c_str(), " 0");
        ASSERT_TRUE(host.Open());
        g_status = &host.Window()->GetStatusBarManager();
    }
    void TearDown() override
    {
        g_status = nullptr;
        AfxSetMenuTracker(nullptr);
        CFileDialog::SetInitDoneHook(nullptr);
        host.Close();
        SetMessageBoxHandler(m_previousBox);
        CKorvelRegistryTest::TearDown();
    }

    CInstrumentStripWnd* Strip(int position) const { return host.Window()->GetRack()->GetStrip(position); }
    CMPort* Port() const { return host.Plugin()->GetEngineClient()->GetPort(0); }

    // Chooses the menu entry with this command from the name menu of the strip at this
    // position; a file dialog it opens gets `name` typed in and OK.
    void Choose(int position, UINT command, const std::string& name = std::string())
    {
        AfxSetMenuTracker([command](HMENU, UINT, int, int, HWND) -> UINT { return command; });
        mfctest::CModalScript script({
            [&] {
                const HWND explorer = g_dialog->GetExplorerWindow();
                g_dialog->SetControlText(::GetDlgItem(explorer, 1148) != nullptr ? 1148 : 1152, name.c_str());
            },
            [&] { mfctest::PostClick(g_dialog->GetExplorerWindow(), IDOK); },
        });
        g_script = &script;
        Strip(position)->SendMessage(UWM_BUTTON_HIT, CInstrumentStripWnd::kNameId, 1);
        g_script = nullptr;
        AfxSetMenuTracker(nullptr);
    }

    CTempDir dir;
    CEditorTestHost host;
    PFN_MESSAGEBOX_HANDLER m_previousBox = nullptr;
};

TEST_F(RackUnopenedFiles, EachRefusalSaysWhyUnderTheApplicationsNameWhileNoLoadShows)
{
    // The library's application object, named as VXI.dll's is when the library starts.
    CXsDllApp app;
    AfxWinInit(AfxGetInstanceHandle());
    const std::string appName = app.m_pszAppName != nullptr ? app.m_pszAppName : "";
    EXPECT_FALSE(appName.empty()) << "the application has no name";

    CSoundFontBuilder bank;
    tSfTestSample sample;
    sample.name = "tone";
    sample.points.assign(100, 1000);
    bank.AddSample(sample);
    ASSERT_TRUE(WriteBytesToFile(dir.File("Bank.sf2"), bank.Build()));
    ASSERT_TRUE(WriteBytesToFile(dir.File("Notes.txt"), {'n', 'o', 't', 'e', 's'}));
    ASSERT_TRUE(WriteBytesToFile(dir.File("Song.xsp"), std::vector<uint8_t>(4096, 0x5A)));
    AddRecentInstrumentFile(dir.File("Gone.vxa").c_str(), -1);

    const struct
    {
        const char* name; // typed into the file dialog; null: the first recent entry
        std::string said;
        const char* notSaid;
    } cases[] = {
        {nullptr, "The file could not be found: " + dir.File("Gone.vxa"), nullptr},
        {"Bank.sf2", "VXI does not open this kind of file: " + dir.File("Bank.sf2"), "damaged"},
        {"Notes.txt", "VXI does not open this kind of file: " + dir.File("Notes.txt"), "damaged"},
        {"Song.xsp", "The performance " + dir.File("Song.xsp") + " is damaged (it is not a compound file)",
         "does not open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "recent entry");
        g_boxes.clear();
        if (c.name == nullptr)
            Choose(2, kStripMenuRecentLoad);
        else
            Choose(2, kStripMenuBrowseLoad, c.name);
        ASSERT_EQ(1u, g_boxes.size());
        const tBox& box = g_boxes[0];
        EXPECT_EQ(0u, box.text.find(c.said)) << box.text;
        if (c.notSaid != nullptr) {
            EXPECT_EQ(std::string::npos, box.text.find(c.notSaid)) << box.text;
        }
        EXPECT_EQ(appName, box.caption);
        // No load runs while the box says why none could: the status bar shows none.
        EXPECT_FALSE(box.loading);
        EXPECT_FALSE(box.loadPaneShown) << "the status bar says \"" << box.loadPaneText << "\"";
        EXPECT_TRUE(Port()->IsChannelFree(Strip(2)->GetChannel()));
        EXPECT_FALSE(host.Window()->IsBusy());
        // After the box the status bar shows no load at all.
        EXPECT_FALSE(host.Window()->GetStatusBarManager().IsLoading());
        EXPECT_FALSE(::IsWindowVisible(host.Window()->GetStatusBarManager().FilePane().m_hWnd));
    }
}

} // namespace

} // namespace rackunopenedfilestest
