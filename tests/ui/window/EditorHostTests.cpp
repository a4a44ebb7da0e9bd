// The editor as a VST 2 host meets it: its rectangle before the first open, open and
// close on the host's frame, a second open, the host's frames grown at the first idle,
// the save question on close, GDI+ kept for as long as any editor object exists, the
// loading progress window during a chunk restore until an editor was open, UI state from
// a chunk kept for the next open, and the library's own pictures inside a host whose
// resources carry the same names.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ui/window/EditorEntry.h"
#include "plugin/PluginEditor.h"
#include "plugin/VendorProtocol.h"
#include "plugin/VexaPlugin.h"
#include "platform/mfc/ModuleState.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/SoundFontBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/RiffBuilder.h"
#include "tests/ui/window/EditorTestHost.h"
#include "ui/toolkit/BitmapResLoader.h"
#include "ui/window/base/EditorTexture.h"
#include "ui/window/BrowserRequests.h"
#include "ui/window/HeaderWnd.h"
#include "ui/window/EditorHostFrames.h"
#include "ui/window/EditorViews.h"
#include "ui/window/PluginEditorWnd.h"

namespace {

// Whether the browser's client list names the window.
bool IsBrowserClient(HWND wnd)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Korvel\\Orbisk\\Clients", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return false;
    bool found = false;
    for (char letter = 'A'; letter <= 'Z' && !found; ++letter) {
        const char name[2] = {letter, 0};
        uint32_t handle = 0;
        DWORD size = sizeof(handle);
        if (::RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&handle), &size) ==
            ERROR_SUCCESS)
            found = handle == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(wnd));
    }
    ::RegCloseKey(key);
    return found;
}

class CEditorHostTest : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
    }
};

TEST_F(CEditorHostTest, RectangleBeforeOpenThenOpenCloseAndOpenAgain)
{
    CEditorTestHost host;
    ASSERT_NE(nullptr, host.Effect());
    EXPECT_NE(0, host.Effect()->flags & effFlagsHasEditor);
    ERect rect{};
    ASSERT_TRUE(host.GetRect(&rect));
    EXPECT_EQ(0, rect.top);
    EXPECT_EQ(0, rect.left);
    EXPECT_EQ(OpenEditorHeight(), rect.bottom) << "the size the window will have";
    EXPECT_EQ(850, rect.right);

    ASSERT_TRUE(host.Open());
    EXPECT_NE(nullptr, GetEditorTextureBrush()) << "no background tile among the pictures";
    const HWND first = host.Editor();
    char title[32] = {};
    ::GetWindowTextA(first, title, sizeof(title));
    EXPECT_STREQ("Vexa Vi", title);
    EXPECT_NE(0u, static_cast<UINT>(::GetWindowLongPtr(first, GWL_STYLE)) & WS_CHILD);
    RECT client;
    ::GetClientRect(first, &client);
    EXPECT_EQ(850, client.right);
    EXPECT_EQ(OpenEditorHeight(), client.bottom);
    host.Idle(3);
    EXPECT_EQ(3u, host.Window()->Frames().GetIdleCount());
    EXPECT_TRUE(IsBrowserClient(first)) << "the browser can find the open editor";

    host.Close();
    EXPECT_EQ(nullptr, host.Editor());
    EXPECT_FALSE(IsBrowserClient(first));
    EXPECT_FALSE(::IsWindow(first));
    EXPECT_EQ(nullptr, host.Plugin()->m_pEditorWnd);

    ASSERT_TRUE(host.Open());
    EXPECT_NE(nullptr, host.Editor());
    EXPECT_EQ(0u, host.Window()->Frames().GetIdleCount()) << "a new window counts from the start";
    ASSERT_TRUE(host.GetRect(&rect));
    EXPECT_EQ(OpenEditorHeight(), rect.bottom);
}

TEST_F(CEditorHostTest, CloseIsAllowedWithoutAWindowAndAsksOnlyWhenModifiedWithThePrompt)
{
    CEditorTestHost host;
    EXPECT_EQ(1, host.Dispatch(effVendorSpecific, kVendorQueryCloseEditor));
    EXPECT_TRUE(QueryCloseEditor(nullptr));
    ASSERT_TRUE(host.Open());
    host.Window()->SetModified(true);
    EXPECT_EQ(1, host.Dispatch(effVendorSpecific, kVendorQueryCloseEditor))
        << "no prompt in an ordinary host";
    SetEditorOptions(host.Plugin(), CPluginEditorWnd::kOptionStatusAndSavePrompt, 1);
    CMessageBoxRecorder::QueueAnswer(IDCANCEL);
    EXPECT_EQ(0, host.Dispatch(effVendorSpecific, kVendorQueryCloseEditor));
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_EQ("Do you want to save this performance?", CMessageBoxRecorder::Boxes()[0].text);
}

int g_startups = 0;
int g_shutdowns = 0;
bool CountStartup(ULONG_PTR* token)
{
    ++g_startups;
    *token = 77;
    return true;
}
void CountShutdown(ULONG_PTR token)
{
    EXPECT_EQ(77u, token);
    ++g_shutdowns;
}

TEST_F(CEditorHostTest, TwoInstancesStartAndStopGdiplusOnce)
{
    ASSERT_EQ(0, GetEditorUIUsers()) << "an editor object of another test is still alive";
    g_startups = g_shutdowns = 0;
    SetGdiplusCalls(&CountStartup, &CountShutdown);
    {
        auto first = std::make_unique<CEditorTestHost>();
        auto second = std::make_unique<CEditorTestHost>();
        EXPECT_EQ(1, g_startups);
        EXPECT_EQ(2, GetEditorUIUsers());
        second.reset();
        EXPECT_EQ(0, g_shutdowns) << "the first instance still needs GDI+";
        first.reset();
        EXPECT_EQ(1, g_shutdowns);
    }
    SetGdiplusCalls(nullptr, nullptr);
    EXPECT_EQ(1, g_startups);
}

class CCountedProgress : public ILoadingProgressWnd
{
public:
    static int made;
    static int stopped;
    void StopThread() override { ++stopped; }
};
int CCountedProgress::made = 0;
int CCountedProgress::stopped = 0;

ILoadingProgressWnd* MakeCountedProgress(CXSLoader* loader)
{
    ++CCountedProgress::made;
    return new CCountedProgress();
}

TEST_F(CEditorHostTest, NoLoadingProgressWindowOnceAnEditorWasOpen)
{
    const PFN_MAKE_PROGRESS_WND before = SetLoadingProgressMaker(&MakeCountedProgress);
    CCountedProgress::made = CCountedProgress::stopped = 0;
    CEditorTestHost host;
    ASSERT_TRUE(host.Open());
    host.Close();
    EXPECT_TRUE(WasEditorEverOpened());
    // The chunk restore's callback: phase 0 before the load, phase 1 after.
    PluginEditor* editor = host.Plugin()->GetPluginEditor();
    EXPECT_EQ(0, PluginEditor::ShowLoadingProgress(0, editor, nullptr));
    EXPECT_FALSE(IsLoadingProgressShown());
    ShowLoadingProgress(true, nullptr);
    EXPECT_FALSE(IsLoadingProgressShown());
    EXPECT_EQ(0, PluginEditor::ShowLoadingProgress(1, editor, nullptr));
    EXPECT_EQ(0, CCountedProgress::made);
    SetLoadingProgressMaker(before);
}

// The real loading progress window, seen while it exists: the maker of the entry layer
// is wrapped, so the window is looked for as soon as it was made.
PFN_MAKE_PROGRESS_WND g_realProgressMaker = nullptr;
int g_progressMade = 0;
HWND g_progressWnd = nullptr;
DWORD g_progressExStyle = 0;
bool g_progressVisible = false;

ILoadingProgressWnd* WatchProgressMaker(CXSLoader* loader)
{
    ++g_progressMade;
    ILoadingProgressWnd* made = g_realProgressMaker(loader);
    g_progressWnd = ::FindWindowA(nullptr, "VXI instrument loading...");
    if (g_progressWnd != nullptr) {
        g_progressExStyle = static_cast<DWORD>(::GetWindowLongPtr(g_progressWnd, GWL_EXSTYLE));
        g_progressVisible = ::IsWindowVisible(g_progressWnd) != FALSE;
    }
    return made;
}

// The chunk of a fresh instance, as a host keeps it.
std::vector<uint8_t> ChunkOfANewInstance()
{
    CEditorTestHost source;
    return source.GetChunk();
}

// Runs one test of this program in a process of its own; its exit code.
DWORD RunTestAlone(const char* name)
{
    char exe[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string command = std::string("\"") + exe + "\" --gtest_filter=" + name;
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &process))
        return 0xFFFFFFFFu;
    DWORD code = 0xFFFFFFFEu;
    if (::WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0)
        ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return code;
}

TEST_F(CEditorHostTest, ChunkRestoreShowsTheProgressWindowOnlyUntilAnEditorWasOpen)
{
    const std::vector<uint8_t> chunk = ChunkOfANewInstance();
    ASSERT_GT(chunk.size(), 4100u);
    g_realProgressMaker = SetLoadingProgressMaker(&WatchProgressMaker);
    ASSERT_NE(nullptr, g_realProgressMaker) << "the entry layer makes the progress window";
    if (!WasEditorEverOpened()) {
        // A restore in a process that never showed an editor: the box is up during the
        // load and gone with it.
        g_progressMade = 0;
        g_progressWnd = nullptr;
        CEditorTestHost target;
        EXPECT_EQ(1, target.SetChunk(chunk));
        EXPECT_EQ(1, g_progressMade);
        ASSERT_NE(nullptr, g_progressWnd) << "no loading progress window during the restore";
        EXPECT_TRUE(g_progressVisible);
        EXPECT_EQ(static_cast<DWORD>(WS_EX_LAYERED | WS_EX_TOPMOST),
                  g_progressExStyle & (WS_EX_LAYERED | WS_EX_TOPMOST));
        EXPECT_FALSE(::IsWindow(g_progressWnd)) << "the box outlived the restore";
        EXPECT_FALSE(IsLoadingProgressShown());
    } else {
        // An editor was open in this process before: that half runs in a process of its own.
        SetLoadingProgressMaker(g_realProgressMaker);
        EXPECT_EQ(0u,
                  RunTestAlone("CEditorHostTest.ChunkRestoreShowsTheProgressWindowOnlyUntilAnEditorWasOpen"));
        SetLoadingProgressMaker(&WatchProgressMaker);
    }

    // Once an editor was open, later restores show no box.
    CEditorTestHost target;
    ASSERT_TRUE(target.Open());
    target.Close();
    g_progressMade = 0;
    g_progressWnd = nullptr;
    EXPECT_EQ(1, target.SetChunk(chunk));
    EXPECT_EQ(0, g_progressMade);
    EXPECT_EQ(nullptr, ::FindWindowA(nullptr, "VXI instrument loading..."));
    SetLoadingProgressMaker(g_realProgressMaker);
}

// The first idle grows frames too small for the editor until their client areas hold it
// and keeps the outermost on its monitor; later idles leave the frames as the host sets
// them.
TEST_F(CEditorHostTest, FirstIdleGrowsTheHostsFrameAndKeepsItOnItsMonitor)
{
    CEditorTestHost host;
    ASSERT_TRUE(host.Open());
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(::GetMonitorInfo(::MonitorFromWindow(host.Frame(), MONITOR_DEFAULTTONEAREST), &monitor));
    const RECT work = monitor.rcWork;
    // The host made its frame too small, and low on the screen.
    ::SetWindowPos(host.Frame(), nullptr, 100, work.bottom - 200, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    host.Idle();
    // The host was asked first, through its callback, for the editor's size.
    ASSERT_EQ(1u, host.SizeAsks().size());
    EXPECT_EQ(850, host.SizeAsks()[0].cx);
    EXPECT_EQ(OpenEditorHeight(), host.SizeAsks()[0].cy);
    RECT frame;
    ::GetWindowRect(host.Frame(), &frame);
    // The frame's client area, inside its caption and borders, holds the whole editor.
    RECT inside;
    ::GetClientRect(host.Frame(), &inside);
    EXPECT_GE(inside.right, 850);
    EXPECT_GE(inside.bottom, OpenEditorHeight()) << "the editor's bottom is cut off by the frame";
    EXPECT_EQ(100, frame.left) << "moved up only";
    EXPECT_LE(frame.bottom, work.bottom) << "the grown frame hangs below the work area";
    EXPECT_GE(frame.top, work.top);
    RECT editor;
    ::GetClientRect(host.Editor(), &editor);
    EXPECT_EQ(850, editor.right);
    EXPECT_EQ(OpenEditorHeight(), editor.bottom);

    ::SetWindowPos(host.Frame(), nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    host.Idle(2);
    ::GetWindowRect(host.Frame(), &frame);
    EXPECT_EQ(400, frame.right - frame.left) << "only the first idle grows the frames";
}

// A host that makes its frame from the size asked before the open and sizes it only when
// the plug-in asks: the whole editor, its status bar too, shows in the frame, and when a
// view changes the editor's height the host is asked for the new size.
TEST_F(CEditorHostTest, AHostThatKeepsItsFrameSizeShowsTheWholeEditor)
{
    CEditorTestHost host;
    host.KeepFrameSize();
    ASSERT_TRUE(host.Open());
    host.Idle(2);
    EXPECT_TRUE(host.SizeAsks().empty()) << "the size given before the open was the size";
    CPluginEditorWnd* wnd = host.Window();
    ASSERT_NE(nullptr, wnd);
    // Where the status bar lies on the screen against the frame's client area.
    auto statusBarInside = [&] {
        RECT bar;
        ::GetWindowRect(wnd->GetChild(CPluginEditorWnd::kStatusBarId)->m_hWnd, &bar);
        RECT client;
        ::GetClientRect(host.Frame(), &client);
        ::MapWindowPoints(host.Frame(), nullptr, reinterpret_cast<POINT*>(&client), 2);
        return bar.top >= client.top && bar.bottom <= client.bottom && bar.right <= client.right;
    };
    EXPECT_TRUE(statusBarInside()) << "the frame cuts off the status bar";
    ::RedrawWindow(host.Frame(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HBITMAP shot = CaptureWindow(host.Frame());
    EXPECT_TRUE(SaveEditorScreenshot("editor-in-a-host-that-keeps-its-frame", shot));
    // The status bar's last row shows inside the frame: the bar's face, not the frame's
    // black background.
    RECT frameClient;
    ::GetClientRect(host.Frame(), &frameClient);
    EXPECT_NE(RGB(0, 0, 0), PixelAt(shot, 400, OpenEditorHeight() - 2)) << "nothing drawn at the bottom";
    ::DeleteObject(shot);

    // The effect-editor view without an effect has no view area: the editor shrinks and
    // asks the host; back in the rack it grows and asks again.
    wnd->Views().ShowEffectEditor(nullptr);
    host.Idle();
    const int shrunk = OpenEditorHeight() - CPluginEditorWnd::kRackHeight;
    ASSERT_FALSE(host.SizeAsks().empty()) << "the new size was not asked for";
    EXPECT_EQ(850, host.SizeAsks().back().cx);
    EXPECT_EQ(shrunk, host.SizeAsks().back().cy);
    ::GetClientRect(host.Frame(), &frameClient);
    EXPECT_EQ(shrunk, frameClient.bottom);
    wnd->Views().ShowRack();
    host.Idle();
    EXPECT_EQ(OpenEditorHeight(), host.SizeAsks().back().cy);
    ::GetClientRect(host.Frame(), &frameClient);
    EXPECT_EQ(OpenEditorHeight(), frameClient.bottom);
    EXPECT_TRUE(statusBarInside());
}

TEST_F(CEditorHostTest, UiStateFromAChunkWaitsForTheNextOpen)
{
    CEditorTestHost host;
    PluginEditor* editor = host.Plugin()->GetPluginEditor();
    const uint8_t records[8] = {6, 0, 0, 0xF0, 1, 2, 3, 4};
    EXPECT_TRUE(editor->KeepUIState(records, sizeof(records)));
    EXPECT_EQ(sizeof(records), editor->GetKeptUIState().size()) << "no window takes them while closed";
    ASSERT_TRUE(host.Open());
    EXPECT_TRUE(editor->GetKeptUIState().empty()) << "the open hands them to the window";
}

// The tests' own resources carry a header overlay of their own under the name the
// editor uses (a plain magenta picture): an editor of the linked library shows it, the
// editor of VXI.dll must not.
constexpr COLORREF kTestOverlay = RGB(255, 0, 255);

COLORREF HeaderPixel(HWND editor)
{
    ::RedrawWindow(editor, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HBITMAP shot = CaptureWindow(editor);
    const COLORREF pixel = PixelAt(shot, 400, 20);
    ::DeleteObject(shot);
    return pixel;
}

TEST_F(CEditorHostTest, TheLibrarysEditorTakesItsPicturesFromTheLibrary)
{
    {
        CEditorTestHost linked;
        ASSERT_TRUE(linked.Open());
        EXPECT_EQ(kTestOverlay, HeaderPixel(linked.Editor()))
            << "the linked editor reads this program's resources";
        // This program's product information names no product: the pictures come from
        // the module in force, found without a search of the library path.
        EXPECT_EQ(AfxGetResourceHandle(), GetResourceModule());
    }
    std::string error;
    std::unique_ptr<CEditorTestHost> host(CEditorTestHost::FromLibrary("VXI.dll", error));
    ASSERT_NE(nullptr, host) << error;
    ASSERT_TRUE(host->Open());
    host->Idle(2);
    HWND editor = host->Editor();
    ASSERT_NE(nullptr, editor);
    ::RedrawWindow(editor, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HBITMAP shot = CaptureWindow(host->Frame());
    EXPECT_TRUE(SaveEditorScreenshot("library-editor-in-test-host", shot));
    ::DeleteObject(shot);
    EXPECT_NE(kTestOverlay, HeaderPixel(editor));
    // The header shows the library's logo, not a flat fill: the light letters of the name
    // and the blue ring of the mark on the dark strip, and the overlay's sheen along the
    // top edge.
    ::RedrawWindow(editor, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HBITMAP header = CaptureWindow(editor);
    auto brightness = [](COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c); };
    const COLORREF letter = PixelAt(header, 153, 26); // the stroke of the "I"
    const COLORREF strip = PixelAt(header, 500, 26);
    const COLORREF ring = PixelAt(header, 56, 26);
    EXPECT_GT(brightness(letter), 3 * 190) << std::hex << letter;
    EXPECT_LT(brightness(strip), 3 * 70) << std::hex << strip;
    EXPECT_GT(GetBValue(ring), GetRValue(ring) + 80) << std::hex << ring;
    EXPECT_GT(brightness(PixelAt(header, 500, 0)), brightness(PixelAt(header, 500, 30)) + 3 * 25)
        << "no sheen over the header";
    ::DeleteObject(header);
    host->Close();
    EXPECT_EQ(nullptr, host->Editor());
}

// A real message box of the library, read and answered from another thread while the
// library's call that shows it runs on this one.
struct tSeenBox
{
    std::string caption;
    std::string text;
};

class CBoxAnswerer
{
public:
    explicit CBoxAnswerer(DWORD thread) : m_thread(thread)
    {
        m_stop = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_worker = ::CreateThread(nullptr, 0, &Run, this, 0, nullptr);
    }
    ~CBoxAnswerer()
    {
        ::SetEvent(m_stop);
        ::WaitForSingleObject(m_worker, INFINITE);
        ::CloseHandle(m_worker);
        ::CloseHandle(m_stop);
    }
    CBoxAnswerer(const CBoxAnswerer&) = delete;
    CBoxAnswerer& operator=(const CBoxAnswerer&) = delete;
    // The boxes seen and answered so far (read once the showing call has returned).
    const std::vector<tSeenBox>& Seen() const { return m_seen; }

private:
    static BOOL CALLBACK FindBox(HWND wnd, LPARAM found)
    {
        char name[16] = {};
        ::GetClassNameA(wnd, name, sizeof(name));
        if (strcmp(name, "#32770") == 0 && ::IsWindowVisible(wnd)) {
            *reinterpret_cast<HWND*>(found) = wnd;
            return FALSE;
        }
        return TRUE;
    }
    // The longest static text of the box: its message.
    static BOOL CALLBACK ReadText(HWND wnd, LPARAM text)
    {
        char name[16] = {};
        ::GetClassNameA(wnd, name, sizeof(name));
        char line[1024] = {};
        ::GetWindowTextA(wnd, line, sizeof(line));
        auto* longest = reinterpret_cast<std::string*>(text);
        if (_stricmp(name, "Static") == 0 && strlen(line) > longest->size())
            *longest = line;
        return TRUE;
    }
    static DWORD WINAPI Run(LPVOID self)
    {
        auto* answerer = static_cast<CBoxAnswerer*>(self);
        while (::WaitForSingleObject(answerer->m_stop, 20) == WAIT_TIMEOUT) {
            HWND box = nullptr;
            ::EnumThreadWindows(answerer->m_thread, &FindBox, reinterpret_cast<LPARAM>(&box));
            if (box == nullptr)
                continue;
            tSeenBox seen;
            char caption[256] = {};
            ::GetWindowTextA(box, caption, sizeof(caption));
            seen.caption = caption;
            ::EnumChildWindows(box, &ReadText, reinterpret_cast<LPARAM>(&seen.text));
            answerer->m_seen.push_back(seen);
            ::PostMessageA(box, WM_COMMAND, IDOK, 0);
            // Until it has gone.
            for (int i = 0; i < 250 && ::IsWindow(box) && ::IsWindowVisible(box); ++i)
                ::Sleep(20);
        }
        return 0;
    }

    DWORD m_thread;
    HANDLE m_stop = nullptr;
    HANDLE m_worker = nullptr;
    std::vector<tSeenBox> m_seen;
};

// The library as a host loads it, asked by the sound-database browser to load a file that
// is no instrument and no performance (a SoundFont bank): its box says that VXI does not
// open that kind of file, not that the file is damaged, and carries the library's own name
// as its caption, as every box of the library that names no caption of its own.
TEST_F(CEditorHostTest, TheLibraryTellsAFileOfAnotherKindUnderItsOwnName)
{
    CTempDir dir;
    CSoundFontBuilder bank;
    tSfTestSample sample;
    sample.name = "tone";
    sample.points.assign(100, 1000);
    bank.AddSample(sample);
    const std::string path = dir.File("Bank.sf2");
    ASSERT_TRUE(WriteBytesToFile(path, bank.Build()));
    std::string error;
    std::unique_ptr<CEditorTestHost> host(CEditorTestHost::FromLibrary("VXI.dll", error));
    ASSERT_NE(nullptr, host) << error;
    ASSERT_TRUE(host->Open());
    host->Idle(2);
    tBrowserLoadRecord record = {};
    lstrcpynA(record.path, path.c_str(), sizeof(record.path));
    record.index = -1;
    record.channel = 4;
    COPYDATASTRUCT data = {0xA713, sizeof(record), &record};
    std::vector<tSeenBox> seen;
    {
        CBoxAnswerer answerer(::GetCurrentThreadId());
        ::SendMessageA(host->Editor(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
        PumpMessages();
        seen = answerer.Seen();
    }
    ASSERT_EQ(1u, seen.size()) << "one box says why nothing was loaded";
    EXPECT_EQ("VXI", seen[0].caption);
    EXPECT_NE(std::string::npos, seen[0].text.find("VXI does not open this kind of file")) << seen[0].text;
    EXPECT_NE(std::string::npos, seen[0].text.find("Bank.sf2")) << seen[0].text;
    EXPECT_EQ(std::string::npos, seen[0].text.find("damaged")) << seen[0].text;
    host->Close();
}

} // namespace
