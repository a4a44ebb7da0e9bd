// Start-up of the application object: one running copy, the library from the command
// line or the registry, the browse offer, the product information, and the early exits
// with their messages. The program itself is started once as a second copy.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/HostResources.h"
#include "host/HostStrings.h"
#include "host/MainFrame.h"
#include "host/SplashWnd.h"
#include "host/SingleInstance.h"
#include "host/StandaloneHost.h"
#include "host/VexaRackApp.h"
#include "platform/mfc/FileDialog.h"
#include "tests/host/HostFixture.h"
#include "tests/platform/mfc/MfcTestSupport.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestFiles.h"
#include "utils/Settings.h"

namespace {

// A top-level window standing for a running copy's main window.
HWND MakeWindow(bool minimised)
{
    // STATIC is a system window class, so nothing has to be registered first. The tests start from
    // a minimised window because being restored is then easy to detect with IsIconic.
    HWND window = CreateWindowExA(0, "STATIC", "Running copy", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    ShowWindow(window, minimised ? SW_MINIMIZE : SW_SHOWNORMAL);
    return window;
}

// Start-up as on a machine with an audio device.
class CAppWithDevice : public CVexaRackApp
{
protected:
    // True once a host exists, so start-up gets past its last early exit without real hardware but
    // still has to load the instrument first.
    bool HasAudioDevice() const override { return GetHost() != nullptr; }
};

// Takes the quit message a closed main window leaves, so that no later test sees it.
void DrainQuit()
{
    MSG message;
    // Filters for WM_QUIT and leaves other messages queued. A quit message left behind would end
    // the next message loop of this thread, such as that of a dialog.
    while (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

void StoreImage(const std::string& key, const void* data, DWORD size)
{
    HKEY handle = nullptr;
    // In a helper, a failed ASSERT returns from the helper alone; the calling test goes on, with
    // the failure recorded.
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr),
        ERROR_SUCCESS);
    // The size comes from the caller, so a value can be stored without its terminator, or longer
    // than a path may be.
    RegSetValueExA(handle, "image", 0, REG_SZ, static_cast<const BYTE*>(data), size);
    RegCloseKey(handle);
}

} // namespace

class VexaRackAppTest : public CHostTest
{
protected:
    void TearDown() override
    {
        // A start-up that gets as far as the main window raises the process to high priority. That
        // would stay in force for the tests that follow in the same process.
        SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
        CHostTest::TearDown();
    }

    // Runs start-up with these arguments (the program path first) and shut-down after.
    BOOL Start(CVexaRackApp& app, std::vector<const char*> args)
    {
        // The array lives in the fixture because the application is given a pointer to it. The
        // strings belong to the caller; a temporary such as FakePath().c_str() lasts until Start
        // returns, which covers InitInstance.
        m_args = std::move(args);
        app.SetCommandLine(int(m_args.size()), m_args.data());
        // ExitInstance is left to the tests, which first look at the host, the boxes and the
        // splash that start-up left behind.
        return app.InitInstance();
    }

    std::vector<const char*> m_args;
};

TEST_F(VexaRackAppTest, NoLibraryAnywhereOffersTheBrowseAndEndsOnNo)
{
    // Queued before the start, because the box comes up inside InitInstance and is answered there.
    CMessageBoxRecorder::QueueAnswer(IDNO);
    CVexaRackApp app;
    EXPECT_FALSE(Start(app, {"C:\\Programs\\VXIx.exe"}));
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text, LoadHostString(IDS_NO_PLUGIN));
    EXPECT_NE(CMessageBoxRecorder::Boxes()[0].text.find("Usage: vexarack  -p<VSTi Plugin>"),
              std::string::npos);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].style & MB_TYPEMASK, UINT(MB_YESNO));
    EXPECT_EQ(app.GetHost(), nullptr);
    app.ExitInstance();
}

TEST_F(VexaRackAppTest, AMissingLibraryIsNamedInTheOffer)
{
    CMessageBoxRecorder::QueueAnswer(IDNO);
    CVexaRackApp app;
    EXPECT_FALSE(Start(app, {"VXIx.exe", "-p", "C:\\missing\\x.dll", "-load", "C:\\song.xsp"}));
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    // A search with rfind that starts at position 0 can match nowhere else, so a result of 0 means
    // that the text begins with this sentence.
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text.rfind("plugin C:\\missing\\x.dll was not found. \r\n", 0),
              0u)
        << CMessageBoxRecorder::Boxes()[0].text;
    // The load path is there although start-up failed on the library: both options are read before
    // the library is looked for.
    EXPECT_EQ(app.GetLoadPath(), "C:\\song.xsp");
    app.ExitInstance();
}

// The library path written on to its option, as the usage text shows it, is used; a path
// too long for a path, given with -p or -load, is refused with a message naming it.
TEST_F(VexaRackAppTest, PathsOnTheCommandLineAsTheUsageTextWritesThemOrTooLong)
{
    ASSERT_NE(LoadFake(), nullptr);
    {
        // Option and path form a single argument here, without a blank between them.
        const std::string attached = "-p" + FakePath();
        CVexaRackApp app;
        EXPECT_FALSE(Start(app, {"VXIx.exe", attached.c_str()})); // no device
        EXPECT_STREQ(app.GetLibraryPath(), FakePath().c_str());
        // InitInstance also returns false when the library is not found. The existing host and the
        // text of the box show that it got as far as the device check.
        ASSERT_NE(app.GetHost(), nullptr) << "the instrument was loaded";
        ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
        EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text, LoadHostString(IDS_NO_AUDIO_INTERFACE));
        app.ExitInstance();
    }
    // Clears the box of the first part, so that the count of two below refers to this start alone.
    CMessageBoxRecorder::Reset();
    {
        // The library: its cut would be the stand-in's own path.
        const std::string longLibrary = FakePath() + std::string(300, 'x');
        const std::string longLoad = "C:\\" + std::string(300, 'l') + ".xsp";
        // Two boxes need two answers, in the order in which they appear: first the message about
        // the load path, then the offer to browse.
        CMessageBoxRecorder::QueueAnswer(IDOK);
        CMessageBoxRecorder::QueueAnswer(IDNO);
        CVexaRackApp app;
        EXPECT_FALSE(Start(app, {"VXIx.exe", "-p", longLibrary.c_str(), "-load", longLoad.c_str()}));
        // The refused path leaves the field empty and is not shortened. The message still names it
        // in full.
        EXPECT_STREQ(app.GetLibraryPath(), "");
        EXPECT_EQ(app.GetLoadPath(), "");
        EXPECT_EQ(app.GetHost(), nullptr);
        ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 2u);
        EXPECT_NE(CMessageBoxRecorder::Boxes()[0].text.find(longLoad), std::string::npos);
        EXPECT_EQ(CMessageBoxRecorder::Boxes()[1].text.rfind("plugin " + longLibrary + " was not found.", 0),
                  0u)
            << CMessageBoxRecorder::Boxes()[1].text;
        app.ExitInstance();
    }
}

// Yes to the browse offer opens the file dialog; the library chosen in it is used.
TEST_F(VexaRackAppTest, TheBrowseOfferChoosesTheLibraryInTheFileDialog)
{
    ASSERT_NE(LoadFake(), nullptr);
    CMessageBoxRecorder::QueueAnswer(IDYES);
    // Static because the hook below is a lambda without captures, so it cannot reach the test's
    // local variables.
    static mfctest::CModalScript* s_script = nullptr;
    static CFileDialog* s_dialog = nullptr;
    const std::string chosen = FakePath();
    // The steps run while InitInstance is held in the dialog's own message loop: the first enters
    // the path as the file name, the second presses OK.
    mfctest::CModalScript script({
        [&] {
            s_dialog->SetControlText(mfctest::FileNameFieldId(s_dialog->GetExplorerWindow()), chosen.c_str());
        },
        [&] { mfctest::PostClick(s_dialog->GetExplorerWindow(), IDOK); },
    });
    s_script = &script;
    // The script starts when the dialog reports that it is initialised; before that there is no
    // field to fill in.
    CFileDialog::SetInitDoneHook([](CFileDialog* dialog) {
        s_dialog = dialog;
        s_script->Start();
    });
    CVexaRackApp app;
    EXPECT_FALSE(Start(app, {"VXIx.exe"})); // no device
    // Removed before the test ends, since the hook refers to the script, a local object.
    CFileDialog::SetInitDoneHook(nullptr);
    EXPECT_TRUE(script.Finished());
    // Compared without regard to case, because Windows file names do not depend on it.
    EXPECT_EQ(lstrcmpiA(app.GetLibraryPath(), chosen.c_str()), 0) << app.GetLibraryPath();
    EXPECT_NE(app.GetHost(), nullptr);
    app.ExitInstance();
}

TEST_F(VexaRackAppTest, TheLibraryComesFromTheRegistryByProgramName)
{
    ASSERT_NE(LoadFake(), nullptr);
    const std::string path = FakePath();
    // Stored without its terminating zero.
    StoreImage(std::string(kInstrumentsKey) + "VXIx", path.data(), DWORD(path.size()));
    CVexaRackApp app;
    // The registry key is the program's name without folder and extension, VXIx. The dot in the
    // folder Tools.v2 must not be taken for the start of the extension, and a -p with nothing
    // after it must not block the registry.
    EXPECT_FALSE(Start(app, {"C:\\Tools.v2\\VXIx.exe", "-p"}));
    EXPECT_STREQ(app.GetLibraryPath(), path.c_str());
    ASSERT_NE(app.GetHost(), nullptr);
    EXPECT_EQ(m_log->entryUsed, kFakeEntryPluginMain);
    // The instrument's product block is the application's now, and its name the title.
    EXPECT_STREQ(app.GetProductInfo().szProductName, kFakeProductName);
    EXPECT_EQ(app.GetWindowTitle(), kFakeProductName);
    // No kernel-streaming device and no ASIO driver: the last early exit.
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text, LoadHostString(IDS_NO_AUDIO_INTERFACE));
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].caption, kFakeProductName);
    // The product's settings rows live under the instrument's own key.
    char key[kSettingLocationChars];
    char value[kSettingLocationChars];
    HKEY root = nullptr;
    // The location depends on the product name, so this is asked after start-up has loaded the
    // instrument and before ExitInstance.
    ASSERT_GE(GetSettingLocation(SettingId::InterfaceType, key, value, nullptr, nullptr, &root), 0);
    EXPECT_NE(std::string(key).find("Instruments\\FakeInst"), std::string::npos) << key;
    app.ExitInstance();
    // ExitInstance destroys the host, and with it go the effect and the global pointer to the
    // host.
    EXPECT_EQ(app.GetHost(), nullptr);
    EXPECT_EQ(m_log->liveEffects, 0);
    EXPECT_EQ(GetStandaloneHost(), nullptr);
}

TEST_F(VexaRackAppTest, AnImageValueTooLongForAPathIsNotRead)
{
    const std::string longPath(400, 'a');
    // 401 bytes with the terminator, more than a path of 260 can take. The value counts as absent:
    // the path stays empty and the offer is the one for no library at all.
    StoreImage(std::string(kInstrumentsKey) + "VXIx", longPath.c_str(), DWORD(longPath.size() + 1));
    CMessageBoxRecorder::QueueAnswer(IDNO);
    CVexaRackApp app;
    EXPECT_FALSE(Start(app, {"VXIx.exe"}));
    EXPECT_STREQ(app.GetLibraryPath(), "");
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text, LoadHostString(IDS_NO_PLUGIN));
    app.ExitInstance();
}

TEST_F(VexaRackAppTest, ALibraryThatGivesNoProductInformationIsRefused)
{
    ASSERT_NE(LoadFake(), nullptr);
    m_log->answerProductInfo = false;
    CVexaRackApp app;
    // The capital -P must work like -p; otherwise start-up would end at the offer to browse and
    // not at the check for compatibility.
    EXPECT_FALSE(Start(app, {"VXIx.exe", "-P", FakePath().c_str()}));
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text, LoadHostString(IDS_NOT_COMPATIBLE));
    // No product name was obtained that could head the box, so it carries a fixed caption.
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].caption, kIncompatibleCaption);
    app.ExitInstance();
    EXPECT_EQ(m_log->liveEffects, 0);
}

TEST_F(VexaRackAppTest, ProductInformationDefaultsAndTheLibrarysBlock)
{
    ASSERT_NE(LoadFake("FakeMainOnly.dll"), nullptr);
    CVexaRackApp app;
    app.SetCommandLine(0, nullptr);
    {
        // A library without the export leaves the defaults, and the program's own splash.
        CMessageBoxRecorder::QueueAnswer(IDNO);
        const std::string path = FakePath("FakeMainOnly.dll");
        const char* args[] = {"VXIx.exe", "-p", path.c_str()};
        app.SetCommandLine(3, args);
        EXPECT_FALSE(app.InitInstance()); // no devices
        app.LoadProductInfo();
        // Looks at the raw bytes because the layout is the contract with the library. The name has
        // 32 characters and a terminator at offsets 16 to 48, the vendor 12 and a terminator at 80
        // to 92; the loop skips just these two ranges and requires zero elsewhere.
        const auto* bytes = reinterpret_cast<const uint8_t*>(&app.GetProductInfo());
        EXPECT_EQ(memcmp(bytes + 16, "VexaRack VST Hosting Application\0", 33), 0);
        EXPECT_EQ(memcmp(bytes + 80, "Korvel, Inc.\0", 13), 0);
        for (size_t i = 0; i < 4096; ++i) {
            if ((i >= 16 && i < 49) || (i >= 80 && i < 93))
                continue;
            ASSERT_EQ(bytes[i], 0) << i;
        }
        EXPECT_NE(app.GetSplashImage(), nullptr);
        app.ExitInstance();
    }
}

TEST_F(VexaRackAppTest, ASecondCopyBringsTheFirstForwardAndEnds)
{
    // Claims the place within this same process, so the application created below finds it taken
    // just as a second copy would.
    CSingleInstance first;
    ASSERT_TRUE(first.Claim());
    HWND window = MakeWindow(true);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(IsIconic(window));
    CSingleInstance::StoreWindow(window);
    EXPECT_EQ(CSingleInstance::ReadStoredWindow(), window);

    CVexaRackApp second;
    EXPECT_FALSE(Start(second, {"VXIx.exe", "-p", FakePath().c_str()}));
    // No box and no host: the check for another copy comes before the library is looked at.
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_EQ(second.GetHost(), nullptr);
    EXPECT_FALSE(IsIconic(window)) << "the first copy's window is restored";
    second.ExitInstance();

    // The first copy still holds the one place; once it ends the next copy starts.
    CSingleInstance third;
    // Also shows that the second copy's ExitInstance did not give up a place it had not obtained.
    EXPECT_FALSE(third.Claim());
    first.Release();
    EXPECT_TRUE(third.Claim());
    DestroyWindow(window);
}

TEST_F(VexaRackAppTest, TheOnlyCopyActivatesNoWindowFromAnEarlierRun)
{
    HWND window = MakeWindow(true);
    ASSERT_NE(window, nullptr);
    // A window left in the store must not matter by itself. It is brought forward when the claim
    // fails, and here the claim succeeds.
    CSingleInstance::StoreWindow(window);
    CMessageBoxRecorder::QueueAnswer(IDNO);
    CVexaRackApp app;
    EXPECT_FALSE(Start(app, {"VXIx.exe"}));
    EXPECT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_TRUE(IsIconic(window));
    app.ExitInstance();
    // Its place is free again for the next start.
    CSingleInstance next;
    EXPECT_TRUE(next.Claim());
    DestroyWindow(window);
}

TEST_F(VexaRackAppTest, TheProgramStartedAsASecondCopyEndsAtOnce)
{
    CSingleInstance first;
    ASSERT_TRUE(first.Claim());
    HWND window = MakeWindow(true);
    CSingleInstance::StoreWindow(window);
    std::string command = "\"";
    // The quotes keep a program path with blanks together as one argument.
    command.append(BinaryPath("VXIx.exe"));
    command.append("\" -p C:\\nothing.dll");
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    // A copy that did not see the first would stop at its offer to browse.
    const DWORD waited = WaitForSingleObject(process.hProcess, 30000);
    // A copy that is still running after 30 seconds is ended here, so that it does not outlive the
    // test with its box open.
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 99);
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    // Starts at a value other than 0, so that a failed query cannot pass for a clean exit.
    DWORD code = 99;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // This process's window belongs to another program: the copy leaves it alone.
    EXPECT_TRUE(IsIconic(window));
    DestroyWindow(window);
}

TEST_F(VexaRackAppTest, WithADeviceTheMainWindowOpensTheEditorAndStartsAudio)
{
    ASSERT_NE(LoadFake(), nullptr);
    m_log->flags |= effFlagsHasEditor;
    CAppWithDevice app;
    ASSERT_TRUE(Start(app, {"VXIx.exe", "-p", FakePath().c_str()}));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    CMainFrame* frame = GetMainFrame();
    ASSERT_NE(frame, nullptr);
    const HWND window = frame->GetSafeHwnd();
    EXPECT_EQ(AfxGetMainWnd(), frame);
    EXPECT_EQ(CSingleInstance::ReadStoredWindow(), window);
    char title[128] = {};
    GetWindowTextA(window, title, sizeof(title));
    EXPECT_STREQ(title, kFakeProductName);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(CSplashWnd::GetSplash(), nullptr) << "the splash goes when the window is up";
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), DWORD(HIGH_PRIORITY_CLASS));
    EXPECT_EQ(CountCalls(effEditOpen), 1);
    // The log is in the order of the calls, so a larger index means a later call.
    EXPECT_GT(FindCall(effSetBlockSize), FindCall(effEditOpen)) << "audio starts after the editor is open";

    // Sent and not posted, so the window has handled the close by the time the call returns.
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    DrainQuit();
    app.ExitInstance();
    EXPECT_EQ(CountCalls(effEditClose), 1);
    EXPECT_EQ(CountCalls(effClose), 1);
    // The editor's close was counted just above, so it came earlier: the effect itself must be the
    // last thing to end.
    EXPECT_EQ(m_log->calls[m_log->callCount - 1].opcode, effClose);
}

TEST_F(VexaRackAppTest, ConfigurationOnlyShowsTheSheetButNoSplashAndStartsNothing)
{
    ASSERT_NE(LoadFake(), nullptr);
    CAppWithDevice app;
    // False although nothing failed: this mode is finished once the sheet has been closed. The
    // -config option takes no value, so the -p after it is read as an option of its own.
    EXPECT_FALSE(Start(app, {"VXIx.exe", "-config", "-p", FakePath().c_str()}));
    EXPECT_EQ(s_sheetsShown, 1);
    EXPECT_TRUE(app.IsConfigOnly());
    EXPECT_EQ(CSplashWnd::GetSplash(), nullptr);
    EXPECT_EQ(GetMainFrame(), nullptr);
    EXPECT_EQ(CountCalls(effSetBlockSize), 0);
    // The instrument is already closed here, before ExitInstance has been called.
    EXPECT_EQ(CountCalls(effClose), 1);
    app.ExitInstance();
}

TEST_F(VexaRackAppTest, TheSplashShowsDuringStartUpUntilTheProgramEnds)
{
    ASSERT_NE(LoadFake(), nullptr);
    CVexaRackApp app;
    EXPECT_FALSE(Start(app, {"VXIx.exe", "-p", FakePath().c_str()})); // no device
    // An early exit does not take the splash down. That is left to ExitInstance, as the last check
    // shows.
    CSplashWnd* splash = CSplashWnd::GetSplash();
    ASSERT_NE(splash, nullptr);
    RECT rect = {};
    GetWindowRect(splash->GetSafeHwnd(), &rect);
    BITMAP image = {};
    GetObjectA(app.GetSplashImage(), sizeof(image), &image);
    // The outer size of the window equals the bitmap's, which leaves no room for a border or a
    // title bar.
    EXPECT_EQ(rect.right - rect.left, image.bmWidth);
    EXPECT_EQ(rect.bottom - rect.top, image.bmHeight);
    EXPECT_EQ(GetWindowTextLengthA(splash->GetSafeHwnd()), 0);
    app.ExitInstance();
    EXPECT_EQ(CSplashWnd::GetSplash(), nullptr);
}
