// The editor's UI state as it travels: a view, a selection and the rack's stacks and
// slider assignments set in one instance's editor come back in the editor of another
// instance through the plug-in's chunk (the host keeps it while the editor is closed),
// through a performance file saved and loaded from the editor, and through a preset of
// the content manager. Records that come back hostile are clamped on the way in.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/content/ContentManager.h"
#include "engine/services/ports/MPort.h"
#include "plugin/PerformanceMgr.h"
#include "plugin/VendorProtocol.h"
#include "plugin/VexaPlugin.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/support/RiffBuilder.h"
#include "tests/ui/window/EditorTestHost.h"
#include "tests/ui/window/EditorTestSupport.h"
#include "ui/window/EditorLoads.h"
#include "ui/window/EditorSelection.h"
#include "ui/window/EditorStateKeeper.h"
#include "ui/window/EditorViews.h"
#include "ui/window/PluginEditorWnd.h"
#include "ui/window/PluginKeyboardWnd.h"
#include "ui/window/base/UiStateRecords.h"
#include "ui/window/rack/RecentInstruments.h"
#include "ui/toolkit/ToolkitMessages.h"
#include "utils/RiffFile.h"

// Names of its own: the sources of this program are compiled in batches.
namespace editorstatetest {

namespace {

constexpr int kChannel = 3;
constexpr int kCollapsedChannel = 5;
const tRackMemberKey kStrip = {};

class CEditorStateTest : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
        ASSERT_TRUE(WriteBytesToFile(dir.File("golden.vxa"), BuildGoldenInstrumentFile()));
    }

    // In the open editor of `host`: the golden instrument on the channel, selected and
    // shown in the edit page; one stack collapsed; slider rows stored for the strip.
    void MakeState(CEditorTestHost& host)
    {
        CPluginEditorWnd* wnd = host.Window();
        ASSERT_NE(nullptr, wnd);
        CMPort* port = host.Plugin()->GetEngineClient()->GetPort(0);
        ASSERT_TRUE(port->LoadOrAssign(dir.File("golden.vxa").c_str(), 0, kChannel, 0, 255, -1, nullptr));
        wnd->SendMessage(UWM_SELECT_INSTRUMENT, 0, kChannel);
        wnd->Views().ShowEditPage();
        ASSERT_EQ(CPluginEditorWnd::kViewEditPage, wnd->Views().GetView());
        wnd->State().SetStackExpanded(kCollapsedChannel, false);
        wnd->State().GetUiState().Rack().StoreAssignment(kChannel, kStrip, 1, 74, 10);
    }

    // What the editor of `host` shows of that state.
    static void ExpectState(CEditorTestHost& host, const int rows[3], const char* how)
    {
        CPluginEditorWnd* wnd = host.Window();
        ASSERT_NE(nullptr, wnd) << how;
        EXPECT_EQ(kChannel, wnd->Selection().GetSelectedChannel()) << how;
        EXPECT_NE(nullptr, wnd->Selection().GetSelectedInstrument()) << how;
        EXPECT_EQ(CPluginEditorWnd::kViewEditPage, wnd->Views().GetView()) << how;
        EXPECT_TRUE(::IsWindowVisible(wnd->GetChild(CPluginEditorWnd::kEditPageId)->m_hWnd)) << how;
        EXPECT_FALSE(wnd->State().IsStackExpanded(kCollapsedChannel)) << how;
        EXPECT_TRUE(wnd->State().IsStackExpanded(kCollapsedChannel + 1)) << how;
        const tSliderAssignment* assignment =
            wnd->State().GetUiState().Rack().FindAssignment(kChannel, kStrip);
        ASSERT_NE(nullptr, assignment) << how;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(rows[i], assignment->rows[i]) << how << " slider " << i;
    }

    CTempDir dir;
};

// Where the UI records start inside a chunk or file: three tagged records in a row.
size_t FindUiRecords(const std::vector<uint8_t>& bytes)
{
    auto tagAt = [&](size_t at) {
        uint32_t tag = 0;
        if (at + 4 > bytes.size())
            return false;
        std::memcpy(&tag, bytes.data() + at, 4);
        return tag == kUiRecordTag;
    };
    for (size_t at = 0; at + CEditorUiState::kFixedSize <= bytes.size(); ++at) {
        if (tagAt(at) && tagAt(at + sizeof(tEditorUiRecord)) &&
            tagAt(at + sizeof(tEditorUiRecord) + sizeof(tEditPageUiRecord)))
            return at;
    }
    return std::string::npos;
}

TEST_F(CEditorStateTest, ChunkCarriesTheEditorsStateToTheNextOpenOfAnotherInstance)
{
    std::vector<uint8_t> chunk;
    {
        CEditorTestHost source;
        ASSERT_TRUE(source.Open());
        MakeState(source);
        const uint32_t uiSize = source.Window()->State().GetStateSize();
        EXPECT_EQ(CEditorUiState::kFixedSize + sizeof(tRackUiEntry), uiSize);
        chunk = source.GetChunk();
        EXPECT_EQ(static_cast<VstIntPtr>(chunk.size()),
                  source.Dispatch(effVendorSpecific, kVendorGetChunkSize))
            << "the chunk size asked in advance counts the UI records";
        // Closed, the editor adds nothing to the chunk.
        source.Close();
        EXPECT_EQ(chunk.size() - uiSize, source.GetChunk().size());
    }
    const size_t at = FindUiRecords(chunk);
    ASSERT_NE(std::string::npos, at) << "no UI records in the chunk";

    const int kept[3] = {1, 74, 10};
    {
        // The host restores its project before it opens the editor.
        CEditorTestHost target;
        EXPECT_EQ(1, target.SetChunk(chunk));
        ASSERT_TRUE(target.Open());
        ExpectState(target, kept, "restored before the open");
        // With the editor open the records apply at once.
        target.Window()->Views().ShowRack();
        target.Window()->State().SetStackExpanded(kCollapsedChannel, true);
        EXPECT_EQ(1, target.SetChunk(chunk));
        ExpectState(target, kept, "restored into the open editor");
    }

    // The records come back from a project file: a row that the sliders do not offer (123
    // would be sent as All Notes Off) becomes the slider's default, an effects view is not
    // restored.
    std::vector<uint8_t> hostile = chunk;
    const size_t entry = at + CEditorUiState::kFixedSize;
    hostile[entry + offsetof(tRackUiEntry, bRows)] = 123;
    CEditorTestHost target;
    EXPECT_EQ(1, target.SetChunk(hostile));
    ASSERT_TRUE(target.Open());
    const int clamped[3] = {7, 74, 10};
    ExpectState(target, clamped, "hostile row");
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(CEditorStateTest, ChunkWithAWrongEditorTagIsReportedOnceAndChangesNothing)
{
    std::vector<uint8_t> chunk;
    {
        CEditorTestHost source;
        ASSERT_TRUE(source.Open());
        MakeState(source);
        chunk = source.GetChunk();
    }
    const size_t at = FindUiRecords(chunk);
    ASSERT_NE(std::string::npos, at);
    chunk[at] ^= 0xFF;
    CEditorTestHost target;
    ASSERT_TRUE(target.Open());
    EXPECT_EQ(1, target.SetChunk(chunk));
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_EQ(kEditorStateChangedText, CMessageBoxRecorder::Boxes()[0].text);
    EXPECT_EQ(CPluginEditorWnd::kViewRack, target.Window()->Views().GetView());
    EXPECT_TRUE(target.Window()->State().IsStackExpanded(kCollapsedChannel));
    EXPECT_EQ(nullptr, target.Window()->State().GetUiState().Rack().FindAssignment(kChannel, kStrip));
    // The refused records are not kept for the next open: no later open reports them again.
    for (int reopen = 1; reopen <= 2; ++reopen) {
        target.Close();
        ASSERT_TRUE(target.Open());
        EXPECT_EQ(1u, CMessageBoxRecorder::Boxes().size()) << "open " << reopen << " after the refusal";
        EXPECT_TRUE(target.Window()->State().IsStackExpanded(kCollapsedChannel));
    }
}

int KeyboardVelocity(CPluginEditorWnd* wnd)
{
    auto* keyboard = static_cast<CPluginKeyboardWnd*>(wnd->GetChild(CPluginEditorWnd::kKeyboardId));
    int velocity = 0;
    bool automatic = false;
    keyboard->GetVelocity(&velocity, &automatic);
    return velocity;
}

// A host switching projects with the editor closed restores one chunk after another and
// then opens the editor: the editor shows the state of the last project restored, and a
// project saved without UI records opens with the editor's own defaults.
TEST_F(CEditorStateTest, EachRestoreReplacesTheStateKeptForTheNextOpen)
{
    constexpr int kVelocity = 37;
    std::vector<uint8_t> withUi, withoutUi;
    int defaultVelocity = 0;
    {
        CEditorTestHost source;
        // Saved before any editor was open: no UI records.
        withoutUi = source.GetChunk();
        ASSERT_TRUE(source.Open());
        defaultVelocity = KeyboardVelocity(source.Window());
        ASSERT_NE(kVelocity, defaultVelocity);
        auto* keyboard =
            static_cast<CPluginKeyboardWnd*>(source.Window()->GetChild(CPluginEditorWnd::kKeyboardId));
        keyboard->SetVelocity(kVelocity, false);
        source.Window()->State().SetStackExpanded(kCollapsedChannel, false);
        withUi = source.GetChunk();
    }
    ASSERT_NE(std::string::npos, FindUiRecords(withUi));
    ASSERT_EQ(std::string::npos, FindUiRecords(withoutUi));

    struct tCase
    {
        const char* name;
        std::vector<const std::vector<uint8_t>*> restores;
        bool expectKept; // the velocity and the collapsed stack of the project with UI records
    };
    const tCase cases[] = {
        {"with UI records", {&withUi}, true},
        {"with, then without UI records", {&withUi, &withoutUi}, false},
        {"without, then with UI records", {&withoutUi, &withUi}, true},
    };
    for (const tCase& c : cases) {
        CEditorTestHost target;
        for (const std::vector<uint8_t>* chunk : c.restores)
            EXPECT_EQ(1, target.SetChunk(*chunk)) << c.name;
        ASSERT_TRUE(target.Open()) << c.name;
        EXPECT_EQ(c.expectKept ? kVelocity : defaultVelocity, KeyboardVelocity(target.Window())) << c.name;
        EXPECT_EQ(!c.expectKept, target.Window()->State().IsStackExpanded(kCollapsedChannel)) << c.name;
        EXPECT_TRUE(target.Window()->State().IsStackExpanded(kCollapsedChannel + 1)) << c.name;
    }
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

// The save dialog of the export, answered as a user would: OK with a file name.
std::string g_exportPath;
int AnswerSaveDialog(tPerfFileDialogRequest* request)
{
    if (!request->save)
        return IDCANCEL;
    lstrcpynA(request->path, g_exportPath.c_str(), MAX_PATH);
    return IDOK;
}

TEST_F(CEditorStateTest, PerformanceFileCarriesTheEditorsState)
{
    g_exportPath = dir.File("Piano.xsi");
    CPerformanceMgr::SetDialogHandlers(&AnswerSaveDialog, nullptr);
    {
        CEditorTestHost source;
        ASSERT_TRUE(source.Open());
        MakeState(source);
        source.Window()->SetModified(true);
        source.Window()->State().ExportPerformance();
        EXPECT_FALSE(source.Window()->IsModified()) << "the export counts as a save";
    }
    std::string recent;
    ASSERT_TRUE(ReadRecentEntry(1, &recent)) << "the exported file heads the recent list";
    EXPECT_EQ(lstrcmpiA(recent.c_str(), (g_exportPath + "|-1|").c_str()), 0) << recent;
    CPerformanceMgr::SetDialogHandlers(nullptr, nullptr);
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(g_exportPath.c_str()));

    // Another instance opens the file from its editor.
    CEditorTestHost target;
    ASSERT_TRUE(target.Open());
    EXPECT_TRUE(
        target.Window()->Loads().LoadFileOntoChannel(g_exportPath.c_str(), kChannel, -1, false, kChannel));
    const int kept[3] = {1, 74, 10};
    ExpectState(target, kept, "performance file");
    EXPECT_FALSE(target.Window()->GetStatusBarManager().IsLoading())
        << "the status bar left its loading mode";
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(CEditorStateTest, PresetsCarryTheStateOfTheOpenEditorOnly)
{
    CEditorTestHost host;
    CVexaUserInterface* client = host.Plugin()->GetEngineClient();
    CContentManager* content = client->GetContentManager();
    ASSERT_NE(nullptr, content);
    CXSInstance* instance = host.Plugin();
    EXPECT_EQ(0, CPluginEditorWnd::UiStateCallback(kUiStateSize, instance, nullptr)) << "no editor open";
    ASSERT_TRUE(host.Open());
    MakeState(host);
    EXPECT_EQ(static_cast<int>(host.Window()->State().GetStateSize()),
              CPluginEditorWnd::UiStateCallback(kUiStateSize, instance, nullptr));
    std::vector<uint8_t> preset;
    ASSERT_TRUE(content->BuildPresetBuffer(preset));
    ASSERT_NE(std::string::npos, FindUiRecords(preset));

    host.Window()->Views().ShowRack();
    host.Window()->State().SetStackExpanded(kCollapsedChannel, true);
    host.Window()->State().GetUiState().Rack().DropAssignments();
    PresetEditorResult editor = kPresetEditorNone;
    EXPECT_EQ(1, content->ApplyPreset(preset.data(), static_cast<uint32_t>(preset.size()), &editor));
    EXPECT_EQ(kPresetEditorRestored, editor);
    const int kept[3] = {1, 74, 10};
    ExpectState(host, kept, "preset");
}

TEST_F(CEditorStateTest, PresetsSaveAndApplyTheInstanceWithNoEditorOpen)
{
    CEditorTestHost host;
    CVexaUserInterface* client = host.Plugin()->GetEngineClient();
    CContentManager* content = client->GetContentManager();
    ASSERT_NE(nullptr, content);
    CMPort* port = client->GetPort(0);

    // Before any editor opened, and again after one opened and closed: a preset of the
    // loaded instrument builds, and applying it brings the instrument back.
    for (const char* how : {"never opened", "opened and closed"}) {
        if (std::string(how) == "opened and closed") {
            ASSERT_TRUE(host.Open());
            host.Close();
            ASSERT_EQ(nullptr, host.Window());
        }
        ASSERT_TRUE(port->LoadOrAssign(dir.File("golden.vxa").c_str(), 0, kChannel, 0, 255, -1, nullptr));
        std::vector<uint8_t> preset;
        ASSERT_TRUE(content->BuildPresetBuffer(preset)) << how;
        EXPECT_EQ(std::string::npos, FindUiRecords(preset)) << how << ": no editor, no records";

        client->Reset(0xFFFF);
        ASSERT_EQ(nullptr, port->GetChannelInstrument(kChannel)) << how;
        PresetEditorResult editor = kPresetEditorRestored;
        EXPECT_EQ(1, content->ApplyPreset(preset.data(), static_cast<uint32_t>(preset.size()), &editor))
            << how;
        EXPECT_EQ(kPresetEditorNone, editor) << how;
        EXPECT_NE(nullptr, port->GetChannelInstrument(kChannel)) << how;
        client->Reset(0xFFFF);
    }
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

// The golden instrument with an id of its own (its last byte changed by `mark`), written
// to `path`; then the chunk of an instance that plays the golden instrument on channel 0
// and that one on channel 1.
std::vector<uint8_t> ChunkWithGoldenAndAnother(const std::string& golden, const std::string& path,
                                               uint8_t mark)
{
    std::vector<uint8_t> other = BuildGoldenInstrumentFile();
    for (size_t at = 0; at + 16 <= other.size(); ++at)
        if (std::memcmp(other.data() + at, golden::kInstrumentGuid, 16) == 0)
            other[at + 15] ^= mark;
    if (!WriteBytesToFile(path, other))
        return {};
    CEditorTestHost first;
    CMPort* port = first.Plugin()->GetEngineClient()->GetPort(0);
    if (!port->LoadOrAssign(golden.c_str(), 0, 0, 0, 255, -1, nullptr) ||
        !port->LoadOrAssign(path.c_str(), 0, 1, 0, 255, -1, nullptr))
        return {};
    return first.GetChunk();
}

// The host's idles, with its messages between them.
void IdleAsAHost(CEditorTestHost& host)
{
    for (int i = 0; i < 3; ++i) {
        PumpMessages();
        host.Idle();
    }
}

// A project whose instrument file has gone restores without it, and its user learns
// which instrument did not come back, at the editor's first idles: in the loading
// warnings the performance loads use, over the host's window. Restored while the editor
// is closed, the warnings wait for it to open; restored while it is open, they come at
// the next idle. A project with everything in place says nothing.
TEST_F(CEditorStateTest, AProjectThatRestoresWithoutAnInstrumentSaysWhichAtTheFirstIdles)
{
    const std::string gone = dir.File("Gone Strings.vxa");
    // Another instrument (its own id), in a file that goes.
    const std::vector<uint8_t> chunk = ChunkWithGoldenAndAnother(dir.File("golden.vxa"), gone, 0x5A);
    ASSERT_FALSE(chunk.empty());
    const std::vector<uint8_t> other = ReadFileBytes(gone);
    ASSERT_TRUE(::DeleteFileA(gone.c_str()));

    struct tShown
    {
        std::string caption;
        std::vector<std::string> rows;
        std::string details;
        bool ownedByFrame = false;
        bool frameDisabled = false;
    };
    std::vector<tShown> shown;
    HWND frame = nullptr;
    const edtest::CScopedDialogHook hook([&](CDialog& dialog) {
        tShown seen;
        char caption[128] = {};
        ::GetWindowTextA(dialog.m_hWnd, caption, sizeof(caption));
        seen.caption = caption;
        HWND list = ::GetDlgItem(dialog.m_hWnd, 8124);
        const int rows = static_cast<int>(::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
        for (int r = 0; r < rows; ++r) {
            char name[300] = {};
            char file[300] = {};
            LVITEMA item{};
            item.iSubItem = 0;
            item.pszText = name;
            item.cchTextMax = sizeof(name);
            ::SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&item));
            item.iSubItem = 1;
            item.pszText = file;
            item.cchTextMax = sizeof(file);
            ::SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&item));
            seen.rows.push_back(std::string(name) + " | " + file);
        }
        // A click on the row gives its reason.
        LVITEMA select{};
        select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        select.state = LVIS_SELECTED | LVIS_FOCUSED;
        ::SendMessageA(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&select));
        char details[600] = {};
        ::GetDlgItemTextA(dialog.m_hWnd, 8130, details, sizeof(details));
        seen.details = details;
        seen.ownedByFrame = ::GetWindow(dialog.m_hWnd, GW_OWNER) == frame;
        seen.frameDisabled = !::IsWindowEnabled(frame);
        shown.push_back(seen);
        dialog.EndDialog(IDOK);
    });
    const auto expectOne = [&](const char* how) {
        ASSERT_EQ(1u, shown.size()) << how;
        EXPECT_EQ("Performance Loading Warnings", shown[0].caption) << how;
        EXPECT_EQ((std::vector<std::string>{"Golden Keys | Gone Strings.vxa"}), shown[0].rows) << how;
        EXPECT_NE(std::string::npos, shown[0].details.find("could not be found"))
            << how << ": " << shown[0].details;
        EXPECT_TRUE(shown[0].ownedByFrame) << how;
        EXPECT_TRUE(shown[0].frameDisabled) << how;
    };

    // Restored with the editor closed: told when it opens.
    {
        CEditorTestHost host;
        EXPECT_EQ(1, host.SetChunk(chunk));
        CMPort* port = host.Plugin()->GetEngineClient()->GetPort(0);
        EXPECT_FALSE(port->IsChannelFree(0)) << "the instrument whose file is there came back";
        EXPECT_TRUE(port->IsChannelFree(1));
        IdleAsAHost(host);
        EXPECT_TRUE(shown.empty()) << "told before the editor opened";
        ASSERT_TRUE(host.Open());
        frame = host.Frame();
        IdleAsAHost(host);
        expectOne("restored with the editor closed");
        // Told once.
        shown.clear();
        IdleAsAHost(host);
        host.Close();
        ASSERT_TRUE(host.Open());
        IdleAsAHost(host);
        EXPECT_TRUE(shown.empty()) << "told again";

        // Restored with the editor open: told at its next idles.
        EXPECT_EQ(1, host.SetChunk(chunk));
        IdleAsAHost(host);
        expectOne("restored with the editor open");
        shown.clear();

        // A project with everything in place says nothing.
        ASSERT_TRUE(WriteBytesToFile(gone, other));
        EXPECT_EQ(1, host.SetChunk(chunk));
        IdleAsAHost(host);
        EXPECT_TRUE(shown.empty());
        EXPECT_FALSE(port->IsChannelFree(1));
    }
}

// A project naming a file that has since become one crafted of tiny chunks (64 MB of
// chunks of size 0) restores without it after no more chunk headers than the readers'
// bounds let each read, where the host's effSetChunk once waited most of a minute.
TEST_F(CEditorStateTest, AProjectNamingAFileOfTinyChunksRestoresWithoutItAfterTheReadersBound)
{
    const std::string crafted = dir.File("Crafted.vxa");
    const std::vector<uint8_t> chunk = ChunkWithGoldenAndAnother(dir.File("golden.vxa"), crafted, 0x3C);
    ASSERT_FALSE(chunk.empty());
    ASSERT_TRUE(WriteBytesToFile(crafted, MakeTinyChunkForm("DLS ", 64u << 20)));

    CEditorTestHost host;
    const uint64_t before = CRiffFile::ChunkHeadersRead();
    EXPECT_EQ(1, host.SetChunk(chunk));
    EXPECT_LE(CRiffFile::ChunkHeadersRead() - before, uint64_t(4 * CRiffFile::kMaxChunksSkipped))
        << "the restore walked on into the tiny chunks";
    CMPort* port = host.Plugin()->GetEngineClient()->GetPort(0);
    EXPECT_FALSE(port->IsChannelFree(0)) << "the instrument whose file is whole came back";
    EXPECT_TRUE(port->IsChannelFree(1));
}

} // namespace

} // namespace editorstatetest
