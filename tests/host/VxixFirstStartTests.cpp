// VXIx.exe started as a newcomer starts it, as a program of its own with VXI.dll: the
// settings empty (a first start), no kernel-streaming device (as under Wine) and the test
// driver registered as the one ASIO driver. The configuration sheet comes up on its
// "Stand Alone Mode" page with the interface that has a device chosen, the test driver
// in its list; OK starts the audio through the driver, and a note played on the editor's
// keyboard with the demo instrument loaded reaches the driver as sound. The test reads
// the other process's windows as a user sees them and the driver's own record of what it
// was given.
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/StandaloneHost.h"
#include "tests/host/HostAsioFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WindowShot.h"
#include "tools/demo/DemoInstrument.h"
#include "ui/window/BrowserRequests.h"
#include "utils/Settings.h"

namespace vxix_first_start_tests {

namespace {

// The ids another program finds the editor's keyboard by: the keyboard panel among the
// editor's children, and its keys inside it.
constexpr int kEditorKeyboardId = 106;
constexpr int kKeyboardKeysId = 1000;

// Waits for `found` to give a window, pumping nothing (the windows are another
// process's); null after the bound.
template <typename Find> HWND WaitForWindow(Find found)
{
    for (int i = 0; i < 1500; ++i) {
        if (HWND wnd = found())
            return wnd;
        Sleep(20);
    }
    return nullptr;
}

struct tFind
{
    DWORD process;
    std::string title;
    HWND found;
};

BOOL CALLBACK FindTitled(HWND wnd, LPARAM param)
{
    auto* find = reinterpret_cast<tFind*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(wnd, &owner);
    char title[128] = {};
    GetWindowTextA(wnd, title, sizeof(title));
    if (owner == find->process && IsWindowVisible(wnd) && find->title == title) {
        find->found = wnd;
        return FALSE;
    }
    return TRUE;
}

// A visible top-level window of the process with this title.
HWND ProcessWindow(DWORD process, const char* title)
{
    tFind find = {process, title, nullptr};
    EnumWindows(FindTitled, reinterpret_cast<LPARAM>(&find));
    return find.found;
}

BOOL CALLBACK FindButton(HWND wnd, LPARAM param)
{
    auto* find = reinterpret_cast<tFind*>(param);
    char name[32] = {};
    GetClassNameA(wnd, name, sizeof(name));
    char text[64] = {};
    GetWindowTextA(wnd, text, sizeof(text));
    if (_stricmp(name, "Button") == 0 && find->title == text) {
        find->found = wnd;
        return FALSE;
    }
    return TRUE;
}

// A button of a window's tree by its caption.
HWND ButtonOf(HWND top, const char* caption)
{
    tFind find = {0, caption, nullptr};
    EnumChildWindows(top, FindButton, reinterpret_cast<LPARAM>(&find));
    return find.found;
}

std::string TextOf(HWND wnd)
{
    char text[256] = {};
    if (wnd != nullptr)
        SendMessageTimeoutA(wnd, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                            5000, nullptr);
    return text;
}

// The driver's record in the process that loaded it.
class CDriverRecord
{
public:
    explicit CDriverRecord(DWORD process)
    {
        const std::string name = kTestAsioPublishedName + std::to_string(process);
        for (int i = 0; i < 1500 && m_mapping == nullptr; ++i) {
            m_mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
            if (m_mapping == nullptr)
                Sleep(20);
        }
        if (m_mapping != nullptr)
            m_record = static_cast<const tTestAsioPublished*>(
                MapViewOfFile(m_mapping, FILE_MAP_READ, 0, 0, sizeof(tTestAsioPublished)));
    }
    ~CDriverRecord()
    {
        if (m_record != nullptr)
            UnmapViewOfFile(m_record);
        if (m_mapping != nullptr)
            CloseHandle(m_mapping);
    }
    CDriverRecord(const CDriverRecord&) = delete;
    CDriverRecord& operator=(const CDriverRecord&) = delete;
    const tTestAsioPublished* Get() const { return m_record; }

private:
    HANDLE m_mapping = nullptr;
    const tTestAsioPublished* m_record = nullptr;
};

// The pane of the editor's status bar that shows the audio status text: its leftmost
// shown pane.
HWND StatusTextPane(HWND main)
{
    constexpr int kStatusBarId = 0xE801;
    HWND editor = FindWindowExA(main, nullptr, nullptr, "Vexa Vi");
    HWND bar = editor != nullptr ? GetDlgItem(editor, kStatusBarId) : nullptr;
    HWND leftmost = nullptr;
    LONG left = LONG_MAX;
    for (HWND pane = bar != nullptr ? GetWindow(bar, GW_CHILD) : nullptr; pane != nullptr;
         pane = GetWindow(pane, GW_HWNDNEXT)) {
        RECT rect;
        if (IsWindowVisible(pane) && GetWindowRect(pane, &rect) && rect.left < left) {
            left = rect.left;
            leftmost = pane;
        }
    }
    return leftmost;
}

bool WaitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 1500; ++i) {
        if (done())
            return true;
        Sleep(20);
    }
    return false;
}

} // namespace

class VxixFirstStartTest : public CHostAsioTest
{
protected:
    void TearDown() override
    {
        if (m_process.hProcess != nullptr) {
            if (WaitForSingleObject(m_process.hProcess, 0) != WAIT_OBJECT_0)
                TerminateProcess(m_process.hProcess, 99);
            CloseHandle(m_process.hThread);
            CloseHandle(m_process.hProcess);
        }
        CHostAsioTest::TearDown();
    }
    bool StartVxix()
    {
        std::string command = "\"" + BinaryPath("VXIx.exe") + "\" \"-p" + BinaryPath("VXI.dll") + "\"";
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        return CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &m_process) != FALSE;
    }

    PROCESS_INFORMATION m_process = {};
};

TEST_F(VxixFirstStartTest, TheFirstStartChoosesTheDriverThereIsAndPlaysThroughIt)
{
    CTempDir dir;
    const std::string instrument = dir.File("Demo.vxa");
    ASSERT_TRUE(MakeDemoInstrument(instrument.c_str()));
    ASSERT_TRUE(StartVxix());
    const DWORD process = m_process.dwProcessId;

    // The sheet, on its audio page.
    HWND sheet = WaitForWindow([&] { return ProcessWindow(process, "VXI Configuration"); });
    ASSERT_NE(nullptr, sheet) << "no configuration sheet on the first start";
    HWND windowsRadio = WaitForWindow([&] { return ButtonOf(sheet, "Windows Driver"); });
    HWND asioRadio = ButtonOf(sheet, "ASIO Driver");
    ASSERT_NE(nullptr, windowsRadio);
    ASSERT_NE(nullptr, asioRadio);
    EXPECT_EQ(BST_CHECKED, SendMessageA(asioRadio, BM_GETCHECK, 0, 0)) << "the interface with a device";
    EXPECT_EQ(BST_UNCHECKED, SendMessageA(windowsRadio, BM_GETCHECK, 0, 0));
    HWND page = GetParent(asioRadio);
    EXPECT_EQ(kTestAsioDriverName, TextOf(GetDlgItem(page, 1006))) << "the driver chosen";
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1002))) << "the empty device list is not offered";
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, 1006)));
    RedrawWindow(sheet, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(200);
    HBITMAP picture = shot::CaptureWindow(sheet);
    ASSERT_NE(nullptr, picture);
    EXPECT_TRUE(shot::SavePng("host", "vxix-first-start-sheet", picture));
    DeleteObject(picture);

    // The main window behind the sheet: its status bar names no driver before one is
    // chosen.
    HWND behind = ProcessWindow(process, "VXI");
    ASSERT_NE(nullptr, behind) << "no main window behind the sheet";
    picture = shot::CaptureWindow(behind);
    ASSERT_NE(nullptr, picture);
    EXPECT_TRUE(shot::SavePng("host", "vxix-first-start-behind-sheet", picture));
    DeleteObject(picture);
    HWND statusText = StatusTextPane(behind);
    ASSERT_NE(nullptr, statusText);
    EXPECT_EQ(0, shot::TextPixels(statusText)) << "a status text before any driver is chosen";

    // OK: the settings name the driver and the audio runs through it.
    PostMessageA(sheet, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(sheet, IDOK)));
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(sheet); })) << "the sheet stays after OK";
    HWND main = WaitForWindow([&] { return ProcessWindow(process, "VXI"); });
    ASSERT_NE(nullptr, main) << "no main window after OK";
    SetSettingsProductName("Instruments\\VXI");
    EXPECT_EQ(DWORD(kInterfaceAsio), ReadSettingDword(SettingId::InterfaceType, 0));
    char chosen[64] = {};
    DWORD size = sizeof(chosen);
    ReadSetting(SettingId::ActiveASIODriver, chosen, &size);
    EXPECT_STREQ(kTestAsioDriverName, chosen);
    CDriverRecord driver(process);
    ASSERT_NE(nullptr, driver.Get()) << "the driver was never loaded";
    EXPECT_TRUE(WaitFor([&] { return driver.Get()->state.captured > 20; })) << "the audio does not run";
    EXPECT_TRUE(WaitFor([&] { return shot::TextPixels(StatusTextPane(main)) > 0; }))
        << "the status bar does not name the driver";
    EXPECT_EQ(0.0f, driver.Get()->peak) << "sound before any note";

    // The demo instrument loaded on the first channel as the sound-database browser loads
    // it, and a key of the editor's keyboard held down.
    HWND editor = FindWindowExA(main, nullptr, nullptr, "Vexa Vi");
    ASSERT_NE(nullptr, editor);
    tBrowserLoadRecord record = {};
    lstrcpynA(record.path, instrument.c_str(), sizeof(record.path));
    record.index = -1;
    record.channel = 0;
    COPYDATASTRUCT data = {0xA713, sizeof(record), &record};
    DWORD_PTR answer = 0;
    ASSERT_NE(0, SendMessageTimeoutA(editor, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                     SMTO_ABORTIFHUNG, 60000, &answer));
    HWND keys = GetDlgItem(GetDlgItem(editor, kEditorKeyboardId), kKeyboardKeysId);
    ASSERT_NE(nullptr, keys);
    RECT area;
    GetClientRect(keys, &area);
    const LPARAM at = MAKELPARAM(area.right / 2, area.bottom - 8);
    PostMessageA(keys, WM_LBUTTONDOWN, MK_LBUTTON, at);
    EXPECT_TRUE(WaitFor([&] { return driver.Get()->peak > 0.01f; })) << "the note was not heard";
    PostMessageA(keys, WM_LBUTTONUP, 0, at);
    RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300);
    picture = shot::CaptureWindow(main);
    ASSERT_NE(nullptr, picture);
    EXPECT_TRUE(shot::SavePng("host", "vxix-first-start-playing", picture));
    DeleteObject(picture);

    // The window closes as the close box closes it, after the question whether to save
    // the performance the load changed, answered No.
    PostMessageA(main, WM_CLOSE, 0, 0);
    HWND question = WaitForWindow([&] { return ProcessWindow(process, "Vexa Vi"); });
    ASSERT_NE(nullptr, question) << "no save question";
    PostMessageA(question, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(question, IDNO)));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_process.hProcess, 30000)) << "VXIx did not end";
}

} // namespace vxix_first_start_tests
