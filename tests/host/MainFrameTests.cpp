// The main window against the stand-in instrument: its style and size around the
// instrument's editor, the editor opened in it and idled by its timer, audio started and
// stopped with it, the error messages of the audio threads, and a close that waits for
// the instrument's consent.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/HostResources.h"
#include "host/HostStrings.h"
#include "host/MainFrame.h"
#include "host/StandaloneHost.h"
#include "plugin/VendorProtocol.h"
#include "tests/host/HostFixture.h"
#include "tests/support/MessageBoxRecorder.h"
#include "utils/Settings.h"

// Drives a real CMainFrame with window messages and reads the outcome from the log of calls the
// fake instrument received. Each test loads the fake, sets its flags and answers in m_log, builds
// the CStandaloneHost and then the window through Make, because the window acts on the host and
// the fake as it is created. SendMessageA returns only after the message is handled, so results
// are checked at once with no waiting. The frame deletes itself when its window goes, so the kept
// handle, not the frame pointer, tells whether it still lives.
class MainFrameTest : public CHostTest
{
protected:
    void TearDown() override
    {
        // Tests that close the window leave m_frame pointing at a deleted object; asking about the
        // handle first keeps that pointer from being used again.
        if (m_frame != nullptr && IsWindow(m_window))
            m_frame->DestroyWindow();
        // The base teardown comes last, so the window is gone before the fixture state beneath it
        // is taken down.
        CHostTest::TearDown();
    }

    // Callers must check for null with an ASSERT, because the tests go on to use m_frame and
    // m_window directly.
    CMainFrame* Make(CStandaloneHost* host)
    {
        m_frame = new CMainFrame(host);
        if (!m_frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW)) {
            delete m_frame;
            m_frame = nullptr;
            return nullptr;
        }
        m_window = m_frame->GetSafeHwnd();
        return m_frame;
    }

    CMainFrame* m_frame = nullptr; // deletes itself with its window
    // Copied while the frame exists, so it can be passed to IsWindow after the frame has deleted
    // itself.
    HWND m_window = nullptr;
};

TEST_F(MainFrameTest, WithoutAnEditorTheWindowKeepsTheDefaultSizeAndOpensNone)
{
    ASSERT_NE(LoadFake(), nullptr);
    CStandaloneHost host(FakePath().c_str(), nullptr);
    ASSERT_NE(Make(&host), nullptr);
    EXPECT_EQ(GetMainFrame(), m_frame);
    const DWORD style = DWORD(GetWindowLongPtrA(m_window, GWL_STYLE));
    // Make asks for WS_OVERLAPPEDWINDOW, which includes the sizing border and the maximize box, so
    // the frame has to strip both itself while keeping the caption.
    EXPECT_EQ(style & WS_THICKFRAME, 0u);
    EXPECT_EQ(style & WS_MAXIMIZEBOX, 0u);
    EXPECT_NE(style & WS_CAPTION, 0u);
    EXPECT_EQ(DWORD(GetWindowLongPtrA(m_window, GWL_EXSTYLE)) & WS_EX_CLIENTEDGE, 0u);
    EXPECT_EQ(CountCalls(effEditGetRect), 0);
    EXPECT_EQ(CountCalls(effEditOpen), 0);
    // The menu: "System" with the configuration command and Exit.
    HMENU menu = GetMenu(m_window);
    ASSERT_NE(menu, nullptr);
    char text[64] = {};
    GetMenuStringA(menu, 0, text, sizeof(text), MF_BYPOSITION);
    EXPECT_STREQ(text, "System");
    GetMenuStringA(GetSubMenu(menu, 0), ID_CONFIGURATION, text, sizeof(text), MF_BYCOMMAND);
    EXPECT_STREQ(text, "Configuration...");
    // Closing still stops audio; with no editor none is closed.
    m_frame->StartHost(true);
    SendMessageA(m_window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(m_window));
    EXPECT_EQ(GetMainFrame(), nullptr);
    EXPECT_EQ(CountCalls(effEditClose), 0);
}

TEST_F(MainFrameTest, TheWindowFitsTheEditorAndIsCentredInTheWorkArea)
{
    ASSERT_NE(LoadFake(), nullptr);
    m_log->flags |= effFlagsHasEditor;
    // The rectangle's order is top, left, bottom, right: 603 is the height and 850 the width, as
    // the sums below use them.
    m_log->editorRect = {0, 0, 603, 850};
    CStandaloneHost host(FakePath().c_str(), nullptr);
    ASSERT_NE(Make(&host), nullptr);
    RECT window = {};
    GetWindowRect(m_window, &window);
    // The window's outer size is the editor plus its borders: with a dialog frame 3 pixels wide, 2
    // * 3 + 850 = 856. The height adds the menu and caption bars as well.
    const int width = 2 * GetSystemMetrics(SM_CXDLGFRAME) + 850;
    const int height = 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYMENU) +
                       GetSystemMetrics(SM_CYCAPTION) + 603;
    EXPECT_EQ(window.right - window.left, width);
    EXPECT_EQ(window.bottom - window.top, height);
    RECT work = {};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    // Half the space left over goes on each side: a work area 1920 wide and a window of 856 give
    // 532. On a screen smaller than the window the difference is negative, and the position stops
    // at 0 so that the caption stays reachable.
    EXPECT_EQ(window.left, std::max(0L, (work.right - width - work.left) / 2));
    EXPECT_EQ(window.top, std::max(0L, (work.bottom - work.top - height) / 2));
    // The editor opened in it once it existed.
    const int open = FindCall(effEditOpen);
    ASSERT_GE(open, 0);
    // FindCall gives a position in the log, so a larger index means a later call: the size is
    // asked before the editor opens.
    EXPECT_GT(open, FindCall(effEditGetRect));
    EXPECT_TRUE(m_log->calls[open].hadPtr);
}

TEST_F(MainFrameTest, StartingRunsTheIdleTimerAndTheAudio)
{
    ASSERT_NE(LoadFake(), nullptr);
    m_log->flags |= effFlagsHasEditor;
    CStandaloneHost host(FakePath().c_str(), nullptr);
    ASSERT_NE(Make(&host), nullptr);
    m_frame->StartHost(true);
    EXPECT_EQ(CountCalls(effSetBlockSize), 1);
    // The timer exists (killing it succeeds); put it back as it was.
    EXPECT_TRUE(KillTimer(m_window, kEditorIdleTimer));
    // The check above removed the timer, and without this the last check of the test would pass
    // even if stopping failed to kill it.
    SetTimer(m_window, kEditorIdleTimer, kEditorIdleMs, nullptr);
    const int idles = CountCalls(effEditIdle);
    SendMessageA(m_window, WM_TIMER, kEditorIdleTimer, 0);
    // A timer id that is not the editor's must not idle it, hence one more idle for two messages.
    // No message loop runs here, so the real timer adds none to the count.
    SendMessageA(m_window, WM_TIMER, kEditorIdleTimer + 1, 0);
    EXPECT_EQ(CountCalls(effEditIdle), idles + 1);
    m_frame->StartHost(false);
    EXPECT_FALSE(KillTimer(m_window, kEditorIdleTimer));
}

TEST_F(MainFrameTest, ACancelledCloseKeepsTheWindowAndTheAudio)
{
    ASSERT_NE(LoadFake(), nullptr);
    m_log->flags |= effFlagsHasEditor;
    // An answer of 0 is the instrument refusing the close; 1, set further down, is its consent.
    m_log->closeAnswer = 0;
    CStandaloneHost host(FakePath().c_str(), nullptr);
    ASSERT_NE(Make(&host), nullptr);
    m_frame->StartHost(true);
    SendMessageA(m_window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(m_window));
    EXPECT_EQ(CountCalls(effEditClose), 0);
    EXPECT_TRUE(KillTimer(m_window, kEditorIdleTimer)) << "the idle timer still runs";
    // Room for one block of 1024 stereo frames, interleaved.
    std::vector<int16_t> device(1024 * 2);
    // The test renders a block itself instead of relying on a device: processCount rises only if
    // the host still passes blocks to the instrument.
    host.RenderInterleaved(device.data());
    EXPECT_EQ(m_log->processCount, 1) << "the audio still runs";

    m_log->closeAnswer = 1;
    SendMessageA(m_window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(m_window));
    EXPECT_EQ(CountCalls(effEditClose), 1);
    // Rendering again after the close must leave the count at 1, which shows the instrument is no
    // longer processed.
    host.RenderInterleaved(device.data());
    EXPECT_EQ(m_log->processCount, 1) << "audio stopped before the editor closed";
}

// System > Exit closes the program as the close box does: the instrument is asked first,
// a cancel keeps everything, a consent stops audio and closes the editor and the window.
TEST_F(MainFrameTest, SystemExitClosesAsTheCloseBoxDoes)
{
    ASSERT_NE(LoadFake(), nullptr);
    m_log->flags |= effFlagsHasEditor;
    m_log->closeAnswer = 0;
    CStandaloneHost host(FakePath().c_str(), nullptr);
    ASSERT_NE(Make(&host), nullptr);
    m_frame->StartHost(true);
    // The command the menu sends: the id of the "System" menu's item "E&xit".
    HMENU system = GetSubMenu(GetMenu(m_window), 0);
    ASSERT_NE(system, nullptr);
    UINT exitId = 0;
    for (int i = 0; i < GetMenuItemCount(system); ++i) {
        char text[64] = {};
        GetMenuStringA(system, UINT(i), text, sizeof(text), MF_BYPOSITION);
        // GetMenuStringA returns the text with its mnemonic mark, so the ampersand is part of the
        // comparison. Looking the item up by text tests the id the menu really carries.
        if (std::string(text) == "E&xit")
            exitId = GetMenuItemID(system, i);
    }
    ASSERT_NE(exitId, 0u);
    // Counted beforehand so that the check after the command proves exactly one new question,
    // whatever was asked earlier.
    const int asked = CountCalls(effVendorSpecific, kVendorQueryCloseEditor);
    SendMessageA(m_window, WM_COMMAND, MAKEWPARAM(exitId, 0), 0);
    EXPECT_TRUE(IsWindow(m_window)) << "the instrument said no";
    EXPECT_EQ(CountCalls(effVendorSpecific, kVendorQueryCloseEditor), asked + 1);
    EXPECT_EQ(CountCalls(effEditClose), 0);
    std::vector<int16_t> device(1024 * 2);
    host.RenderInterleaved(device.data());
    EXPECT_EQ(m_log->processCount, 1) << "the audio still runs";

    m_log->closeAnswer = 1;
    SendMessageA(m_window, WM_COMMAND, MAKEWPARAM(exitId, 0), 0);
    EXPECT_FALSE(IsWindow(m_window));
    EXPECT_EQ(GetMainFrame(), nullptr);
    EXPECT_EQ(CountCalls(effEditClose), 1);
    host.RenderInterleaved(device.data());
    EXPECT_EQ(m_log->processCount, 1) << "audio stopped";
}

TEST_F(MainFrameTest, AudioThreadErrorsAreShownWithTheDeviceName)
{
    ASSERT_NE(LoadFake(), nullptr);
    // Both device names are stored before the host is built, and they differ so that the text of a
    // box shows which setting it came from.
    WriteSettingString(SettingId::WaveOutDrv132, "USB Speakers");
    WriteSettingString(SettingId::ActiveASIODriver, "Studio ASIO");
    CStandaloneHost host(FakePath().c_str(), nullptr);
    ASSERT_NE(Make(&host), nullptr);
    SendMessageA(m_window, WM_HOST_ERROR, 0, IDS_DEVICE_FAILED);
    SendMessageA(m_window, WM_HOST_ERROR, 1, IDS_DEVICE_FAILED);
    host.SetInterfaceType(kInterfaceAsio);
    SendMessageA(m_window, WM_HOST_ERROR, 0, IDS_DEVICE_FAILED);
    // Three errors were sent but two boxes are expected, so one must stay silent. The names follow
    // the interface in use: the wave device at first, the ASIO driver after SetInterfaceType.
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 2u);
    EXPECT_EQ(
        CMessageBoxRecorder::Boxes()[0].text,
        "Audio device: 'USB Speakers', failed to start. \r\n Hardware may be in use by another application.");
    EXPECT_EQ(
        CMessageBoxRecorder::Boxes()[1].text,
        "Audio device: 'Studio ASIO', failed to start. \r\n Hardware may be in use by another application.");
}

TEST_F(MainFrameTest, MenuAnimationIsOffWhileTheWindowExists)
{
    BOOL before = FALSE;
    SystemParametersInfoA(SPI_GETMENUANIMATION, 0, &before, 0);
    // Switched on first, so that finding it off later is the window's doing. This action takes the
    // value itself in the pointer argument, not an address.
    SystemParametersInfoA(SPI_SETMENUANIMATION, 0, reinterpret_cast<PVOID>(TRUE), 0);
    ASSERT_NE(LoadFake(), nullptr);
    CStandaloneHost host(FakePath().c_str(), nullptr);
    ASSERT_NE(Make(&host), nullptr);
    // Starts as the opposite of what is expected, as `after` does below, so a query that fails
    // cannot pass for the right answer.
    BOOL during = TRUE;
    SystemParametersInfoA(SPI_GETMENUANIMATION, 0, &during, 0);
    EXPECT_FALSE(during);
    m_frame->DestroyWindow();
    BOOL after = FALSE;
    SystemParametersInfoA(SPI_GETMENUANIMATION, 0, &after, 0);
    EXPECT_TRUE(after);
    // The setting belongs to the whole desktop session, so the value found at the start is put
    // back.
    SystemParametersInfoA(SPI_SETMENUANIMATION, 0, reinterpret_cast<PVOID>(INT_PTR(before)), 0);
}

TEST_F(MainFrameTest, FirstRunAndAMissingDeviceShowTheConfigurationBeforeAudioStarts)
{
    ASSERT_NE(LoadFake(), nullptr);
    CStandaloneHost host(FakePath().c_str(), nullptr);
    // An empty device list makes kernel streaming an interface without a device, which the second
    // case relies on.
    host.SetKsRenderDevices({});
    ASSERT_NE(Make(&host), nullptr);
    struct Case
    {
        DWORD firstRun;
        DWORD interfaceType;
        int sheets;
        size_t boxes;
    } cases[] = {
        {1, kInterfaceKernelStreaming, 1, 1}, // first run: the message, then the sheet
        {0, kInterfaceKernelStreaming, 1, 0}, // no device of the chosen interface
        {0, 2, 0, 0},                         // no interface the host knows: nothing to ask
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstRun);
        // The sheet counter and the recorded boxes outlast a pass of the loop, so both are cleared
        // to make each case count only its own.
        s_sheetsShown = 0;
        CMessageBoxRecorder::Reset();
        WriteSettingDword(SettingId::CleanSystemInstall, c.firstRun);
        // The host already exists when the settings are written, so StartHost has to read them
        // afresh; the last two cases differ in this value alone.
        WriteSettingDword(SettingId::InterfaceType, c.interfaceType);
        m_frame->StartHost(true);
        m_frame->StartHost(false);
        EXPECT_EQ(s_sheetsShown, c.sheets);
        ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), c.boxes);
        if (c.boxes != 0) {
            EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text, LoadHostString(IDS_FIRST_RUN));
        }
        // The default of 7 tells a missing value from a stored 0. In the first case the start
        // itself must have turned the 1 into 0, so the first-run message does not come back.
        EXPECT_EQ(ReadSettingDword(SettingId::CleanSystemInstall, 7), 0u);
    }
}
