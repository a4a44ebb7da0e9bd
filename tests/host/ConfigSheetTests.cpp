// The configuration sheet in the host with the stand-in instrument and the test audio
// driver: each page shows what the host and the driver offer, Apply and OK store the
// settings, Cancel still has the driver list rebuilt, and a value that cannot be stored
// is reported. Screenshots under screenshots\config.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/AllSheets.h"
#include "host/ConfigChoices.h"
#include "host/GeneralPage.h"
#include "host/StandaloneHost.h"
#include "host/StandalonePage.h"
#include "host/TitleBar.h"
#include "plugin/VendorProtocol.h"
#include "tests/host/FakeKsDevice.h"
#include "tests/host/HostAsioFixture.h"
#include "tests/platform/mfc/MfcTestSupport.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"
#include "tests/support/WindowShot.h"
#include "utils/Settings.h"

namespace {

// Folder name passed to shot::SaveWindow, so the pictures saved by the tests here end up together.
constexpr const char* kShots = "config";

// The script of the run in progress. It points to a local of the test body, so a test sets it
// before it calls RunConfiguration: StartScript dereferences it without a null check as the sheet
// comes up. A test that opens the sheet twice has to point it at the second script before the
// second run.
mfctest::CModalScript* g_script = nullptr;
// The sheet the script steps work on, filled in by StartScript. It is not cleared when the sheet
// closes, so steps may use it while RunConfiguration is running, and results needed later are
// copied into locals of the test.
CPropertySheet* g_sheet = nullptr;

// Installed as the sheet's init hook in SetUp. The sheet is remembered before the script starts,
// because the steps reach their windows through g_sheet.
void StartScript(CPropertySheet* sheet)
{
    g_sheet = sheet;
    g_script->Start();
}

// Index 0 is the general page and index 1 the stand-alone page, the same numbers RunConfiguration
// takes as its start page. The result is null for a missing page and also for a page that has no
// window yet.
HWND Page(int index)
{
    CPropertyPage* page = g_sheet->GetPage(index);
    return page != nullptr ? page->m_hWnd : nullptr;
}

// Reads a control's text into a zeroed buffer, so a missing control gives an empty string rather
// than garbage. Text longer than 511 characters is cut. For a combo box this is the text shown as
// its selection.
std::string Text(HWND dialog, int id)
{
    char text[512] = {};
    ::GetDlgItemTextA(dialog, id, text, sizeof(text));
    return text;
}

// Returns the entries in list order, which the tests compare too. CB_GETLBTEXT takes no buffer
// size, so an entry has to fit in 255 characters and the terminator.
std::vector<std::string> ComboItems(HWND dialog, int id)
{
    std::vector<std::string> items;
    HWND combo = ::GetDlgItem(dialog, id);
    const LRESULT count = ::SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char text[256] = {};
        ::SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        items.emplace_back(text);
    }
    return items;
}

// The title bar as drawn: its background and white text pixels.
void ExpectTitleBarDrawn(HWND page, int id)
{
    HWND bar = ::GetDlgItem(page, id);
    // The bar is captured into a bitmap that this helper owns and deletes after counting. A failed
    // capture leaves the helper only; the calling step goes on.
    HBITMAP shot = shot::CaptureWindow(bar);
    ASSERT_NE(shot, nullptr);
    RECT r = {};
    ::GetClientRect(bar, &r);
    int background = 0;
    int white = 0;
    for (int y = 0; y < r.bottom; ++y) {
        for (int x = 0; x < r.right; ++x) {
            // Colours are compared exactly, so pixels blended at the edges of letters count
            // neither as background nor as text.
            const COLORREF c = shot::PixelAt(shot, x, y);
            background += c == kTitleBarBackground ? 1 : 0;
            white += c == kTitleBarText ? 1 : 0;
        }
    }
    ::DeleteObject(shot);
    // The background has to cover more than half of the client area, which leaves room for the
    // letters. An unpainted bar fails this count, and a bar filled without its text fails the next
    // one.
    const int area = r.right * r.bottom;
    EXPECT_GT(background, area / 2) << "title bar " << id << " filled with its colour";
    EXPECT_GT(white, 10) << "title bar " << id << " text drawn in white";
}

// TBM_SETPOS moves the thumb without telling the parent, so the page would not learn of the
// change. The WM_HSCROLL a user's drag would cause is therefore sent as well, with the position in
// its high word, which limits it to 16 bits.
void SetSliderPosition(HWND page, int id, int position)
{
    HWND slider = ::GetDlgItem(page, id);
    ::SendMessageA(slider, TBM_SETPOS, TRUE, position);
    ::SendMessageA(page, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position),
                   reinterpret_cast<LPARAM>(slider));
}

// The dialog this thread shows over the sheet (a folder browser, for one): a dialog
// window other than the sheet, which is disabled under it; null when there is none.
HWND DialogOverSheet()
{
    // The enumeration callback captures nothing, so it can serve as a plain function pointer; the
    // sheet to skip and the result travel through this struct by way of the LPARAM.
    struct tSearch
    {
        HWND sheet;
        HWND found;
    } search{g_sheet->m_hWnd, nullptr};
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND wnd, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<tSearch*>(data);
            char className[16] = {};
            ::GetClassNameA(wnd, className, sizeof(className));
            // "#32770" is the window class of system dialogs. The sheet may have that class too,
            // so it is excluded by handle, and a disabled dialog is passed over because another
            // modal window covers it.
            if (wnd == s->sheet || std::string(className) != "#32770" || !::IsWindowEnabled(wnd))
                return TRUE;
            s->found = wnd;
            // FALSE ends the enumeration at the first match.
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A left click at the middle of a dialog control, as the mouse gives it.
void ClickControl(HWND dialog, int id)
{
    // Press and release both fall inside the control, which a button needs to count them as a
    // click. The messages are sent, not posted, so the button has handled both when this returns.
    HWND control = ::GetDlgItem(dialog, id);
    RECT r = {};
    ::GetClientRect(control, &r);
    const LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
    ::SendMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageA(control, WM_LBUTTONUP, 0, at);
}

} // namespace

class ConfigSheetTest : public CHostAsioTest
{
protected:
    void SetUp() override
    {
        CHostAsioTest::SetUp();
        CMessageBoxRecorder::Reset();
        CPropertySheet::SetInitHook(&StartScript);
        // Loaded before the test body runs, so a test can still change the figures in m_log before
        // it creates the host.
        m_log = LoadFake();
        ASSERT_NE(m_log, nullptr);
    }
    void TearDown() override
    {
        // A test that ends early may leave its store hook in place, which would make settings fail
        // to store in the tests after it.
        CVexaPropertyPage::SetStoreHook(nullptr);
        CHostAsioTest::TearDown();
    }
};

TEST_F(ConfigSheetTest, PagesShowTheDriversFiguresAndApplyStoresTheSettings)
{
    // The driver is given figures that differ from the stored settings, so that a value shown or
    // stored can be traced to its source: 40 outputs against 32 channels in the host, and no 22050
    // Hz among its rates.
    tTestAsioSetup setup = TestAsioDefaultSetup();
    setup.outputs = 40; // more than the host has buffers for
    // Resetting the count drops the default rates; the two lines below then fill the list from its
    // start, leaving exactly 44100 and 96000.
    setup.rateCount = 0;
    setup.rates[setup.rateCount++] = 44100.0;
    setup.rates[setup.rateCount++] = 96000.0;
    m_asio.Setup(setup);
    WriteSettingDword(SettingId::InterfaceType, kInterfaceAsio);
    // A rate the driver does not offer. Apply has to replace it with one from the driver's list,
    // which the test sees as 44100 at the end.
    WriteSettingDword(SettingId::OutputSampleRateASIO, 22050);
    WriteSettingDword(SettingId::OutputSampleRate135, 48000);
    CStandaloneHost host(FakePath().c_str(), nullptr);
    host.SetMidiInDeviceNames({"Port A", "Keys"});
    WriteSettingString(SettingId::MidiInDriver, "Keys");

    // The steps copy what the page shows into these locals, because the page's windows are gone by
    // the time RunConfiguration returns and the values are compared.
    std::vector<std::string> drivers, asioRates, midi;
    std::string status, latency, caption;
    bool asioRadio = false;
    mfctest::CModalScript script({
        [&] {
            HWND page = Page(1);
            char text[128] = {};
            ::GetWindowTextA(g_sheet->m_hWnd, text, sizeof(text));
            caption = text;
            asioRadio = ::IsDlgButtonChecked(page, 1018) == BST_CHECKED;
            drivers = ComboItems(page, 1006);
            asioRates = ComboItems(page, 1009);
            midi = {Text(page, 1001)};
            status = Text(page, 1021);
            latency = Text(page, 1008);
            ExpectTitleBarDrawn(page, 1000);
            ExpectTitleBarDrawn(page, 1005);
            EXPECT_TRUE(shot::SaveWindow(kShots, "stand-alone-page", g_sheet->m_hWnd));
            EXPECT_EQ(shot::ClippedTexts(page), std::vector<std::string>{});
            // The slider counts blocks of 128 from zero: position 120 gives (120 + 1) * 128 =
            // 15488, the value expected in the settings below. It is moved after the screenshot
            // and the reads, so those show the page as it opened.
            SetSliderPosition(page, 1007, 120);
        },
        [&] { mfctest::PostClick(g_sheet->m_hWnd, kIdApplyNow); },
        [&] {
            // The general page, shown now for the first time.
            ::SendMessageA(g_sheet->m_hWnd, PSM_SETCURSEL, 0, 0);
        },
        [&] {
            HWND page = Page(0);
            ExpectTitleBarDrawn(page, 1014);
            ExpectTitleBarDrawn(page, 1009);
            EXPECT_TRUE(shot::SaveWindow(kShots, "general-page", g_sheet->m_hWnd));
            EXPECT_EQ(shot::ClippedTexts(page), std::vector<std::string>{});
            // OK follows an earlier Apply in the same run, so the instrument is asked for its
            // channels twice: once for each button.
            mfctest::PostClick(g_sheet->m_hWnd, IDOK);
        },
    });
    g_script = &script;
    // Counted just before the sheet opens, so requests made while the host was being created do
    // not enter the difference.
    const int requeriesBefore = CountCalls(effVendorSpecific, kVendorRequeryChannels);
    EXPECT_EQ(CAllSheets::RunConfiguration(&host, false, 1), IDOK);
    EXPECT_TRUE(script.Finished());

    EXPECT_EQ(caption, std::string(kFakeProductName) + " Configuration");
    EXPECT_TRUE(asioRadio);
    EXPECT_EQ(drivers, std::vector<std::string>{"VXI Test Driver"});
    EXPECT_EQ(asioRates, (std::vector<std::string>{"44100", "96000"}));
    EXPECT_EQ(midi, std::vector<std::string>{"Keys"});
    // The status text gives the driver's own 40 channels, not the 32 the host keeps. The latency
    // comes to two buffers of 256 samples: 512 / 44100 s = 11.61 ms.
    EXPECT_EQ(status,
              "40 chans @ 32 bits of resolution, with \r\nASIO Hardward buffers= 256 samples\r\nLatency = "
              "11.61 msec@44100 Hz");
    EXPECT_EQ(latency, "latency: not applicable");
    // Applied: block size from the slider, the driver and its rate; the channel count held
    // to the host's buffers.
    EXPECT_EQ(ReadSettingDword(SettingId::UserModePluginLatency, 0), 15488u);
    // The stored 22050 has given way to the driver's first rate.
    EXPECT_EQ(ReadSettingDword(SettingId::OutputSampleRateASIO, 0), 44100u);
    EXPECT_EQ(ReadSettingDword(SettingId::NumChannelsASIO, 0), 32u);
    EXPECT_EQ(host.GetChannelCount(), 32);
    EXPECT_EQ(CountCalls(effVendorSpecific, kVendorRequeryChannels), requeriesBefore + 2)
        << "after Apply and OK";
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

// With no usable device the rows split: device name and rate keep their stored values, while the
// MIDI port and the block size are still stored. The second half then runs the sheet again on the
// same host and cancels it.
TEST_F(ConfigSheetTest, UnusableDeviceKeepsTheDeviceRowsButStoresMidiAndBlockSizeAndCancelStillResets)
{
    WriteSettingDword(SettingId::InterfaceType, kInterfaceKernelStreaming);
    // A name and a rate that no listed device could supply, so finding them unchanged afterwards
    // shows that OK did not write these rows.
    WriteSettingString(SettingId::WaveOutDrv132, "Old Device");
    WriteSettingDword(SettingId::OutputSampleRate135, 32000);
    CStandaloneHost host(FakePath().c_str(), nullptr);
    host.SetKsRenderDevices({}); // no device offers a format
    host.SetMidiInDeviceNames({"Port A"});
    std::string deviceText;
    mfctest::CModalScript script({
        [&] {
            HWND page = Page(1);
            deviceText = Text(page, 1002);
            // Position 3 stands for (3 + 1) * 128 = 512 samples, the block size expected below.
            SetSliderPosition(page, 1007, 3);
            mfctest::PostClick(g_sheet->m_hWnd, IDOK);
        },
    });
    g_script = &script;
    // The sheet still closes with IDOK: the unusable device is reported in one message box but
    // does not hold the page open.
    EXPECT_EQ(CAllSheets::RunConfiguration(&host, true, 1), IDOK);
    EXPECT_EQ(deviceText, "No available audio hardware.");
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text,
              "Unable to configure the Audio hardware interface, because of an invalid setting.");
    char device[64] = {};
    DWORD size = sizeof(device);
    ReadSetting(SettingId::WaveOutDrv132, device, &size);
    EXPECT_STREQ(device, "Old Device");
    EXPECT_EQ(ReadSettingDword(SettingId::OutputSampleRate135, 0), 32000u);
    EXPECT_EQ(ReadSettingDword(SettingId::UserModePluginLatency, 0), 512u);
    char midi[64] = {};
    // The size is passed by pointer and the first read may have changed it, so it is set again to
    // the full buffer.
    size = sizeof(midi);
    ReadSetting(SettingId::MidiInDriver, midi, &size);
    // The one port on offer becomes the stored MIDI input.
    EXPECT_STREQ(midi, "Port A");

    // Cancel stores nothing but still rebuilds the driver list and asks the channels again.
    WriteSettingDword(SettingId::UserModePluginLatency, 2048);
    // Taken after the first run, so the OK above does not count towards the request expected from
    // Cancel.
    const int before = CountCalls(effVendorSpecific, kVendorRequeryChannels);
    mfctest::CModalScript cancel({
        [&] {
            // Position 50 would be stored as 51 * 128 = 6528. The setting still reading 2048 at
            // the end shows that Cancel dropped the move.
            SetSliderPosition(Page(1), 1007, 50);
            mfctest::PostClick(g_sheet->m_hWnd, IDCANCEL);
        },
    });
    g_script = &cancel;
    EXPECT_EQ(CAllSheets::RunConfiguration(&host, false, 1), IDCANCEL);
    EXPECT_EQ(CountCalls(effVendorSpecific, kVendorRequeryChannels), before + 1);
    EXPECT_EQ(ReadSettingDword(SettingId::UserModePluginLatency, 0), 2048u);
}

// The interface buttons switch each other off and back, whichever was stored; the page
// follows the one checked and Apply stores it.
TEST_F(ConfigSheetTest, InterfaceButtonsSwitchEachOtherOffAndBack)
{
    CFakeKsFilter device;
    device.m_name = "Speakers";
    // The device needs a format it can offer; a list without one would put the page into the state
    // where no audio hardware is available.
    device.m_minRate = 44100, device.m_minBits = 16;
    WriteSettingDword(SettingId::InterfaceType, kInterfaceAsio);
    CStandaloneHost host(FakePath().c_str(), nullptr);
    host.SetKsRenderDevices({&device});
    // {windows, asio} checked after each click, and whether the device combo is enabled.
    struct tState
    {
        bool windows, asio, deviceEnabled;
    };
    // One entry per call of note: the state on opening, then the state after each of the three
    // clicks.
    std::vector<tState> states;
    // Looks the page up when the step runs, since there is no sheet yet when the lambda is
    // created. It serves directly as a script step and is also called from the last recording
    // step.
    const auto note = [&states] {
        HWND page = Page(1);
        states.push_back({::IsDlgButtonChecked(page, 1017) == BST_CHECKED,
                          ::IsDlgButtonChecked(page, 1018) == BST_CHECKED,
                          ::IsWindowEnabled(::GetDlgItem(page, 1002)) != FALSE});
    };
    mfctest::CModalScript script({
        note,
        [&] { ClickControl(Page(1), 1017); },
        note,
        [&] { ClickControl(Page(1), 1018); },
        note,
        [&] { ClickControl(Page(1), 1017); },
        [&] {
            note();
            EXPECT_TRUE(shot::SaveWindow(kShots, "interface-buttons", g_sheet->m_hWnd));
            mfctest::PostClick(g_sheet->m_hWnd, kIdApplyNow);
        },
        [&] { mfctest::PostClick(g_sheet->m_hWnd, IDCANCEL); },
    });
    g_script = &script;
    CAllSheets::RunConfiguration(&host, false, 1);
    ASSERT_TRUE(script.Finished());
    // Stops here on a wrong count, since the loop below indexes the four expected entries by the
    // same i.
    ASSERT_EQ(states.size(), 4u);
    // Entry 0 is the stored ASIO choice before a click. The device combo is enabled exactly when
    // the first button is checked.
    const tState expected[] = {
        {false, true, false}, {true, false, true}, {false, true, false}, {true, false, true}};
    for (size_t i = 0; i < states.size(); ++i) {
        EXPECT_EQ(states[i].windows, expected[i].windows) << "after click " << i;
        EXPECT_EQ(states[i].asio, expected[i].asio) << "after click " << i;
        EXPECT_EQ(states[i].deviceEnabled, expected[i].deviceEnabled) << "after click " << i;
    }
    EXPECT_EQ(host.GetInterfaceType(), kInterfaceKernelStreaming);
}

// The sheet opens centred on the window it belongs to, not at that window's corner over
// its caption.
TEST_F(ConfigSheetTest, OpensCentredOnItsOwner)
{
    CStandaloneHost host(FakePath().c_str(), nullptr);
    // At the requested place and size the owner's centre would be (120 + 450, 90 + 350) = (570,
    // 440), well away from its corner, so a sheet placed at the corner cannot pass.
    HWND ownerWnd = ::CreateWindowExA(0, "STATIC", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 120, 90, 900,
                                      700, nullptr, nullptr, ::GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(ownerWnd, nullptr);
    CWnd owner;
    ASSERT_TRUE(owner.Attach(ownerWnd));
    // Filled by the step while the sheet is open; after RunConfiguration its window can no longer
    // be measured.
    RECT sheet = {};
    mfctest::CModalScript script({
        [&] {
            ::GetWindowRect(g_sheet->m_hWnd, &sheet);
            mfctest::PostClick(g_sheet->m_hWnd, IDCANCEL);
        },
    });
    g_script = &script;
    EXPECT_EQ(CAllSheets::RunConfiguration(&host, false, 0, &owner), IDCANCEL);
    ASSERT_TRUE(script.Finished());
    // The owner's real rectangle is read back instead of trusting the numbers asked for, as the
    // window system may adjust them.
    RECT around = {};
    ::GetWindowRect(ownerWnd, &around);
    // Detached first, so that the CWnd no longer holds the handle when the window is destroyed.
    owner.Detach();
    ::DestroyWindow(ownerWnd);
    ASSERT_GT(sheet.right - sheet.left, 0);
    // Dividing by 2.0 keeps half pixels, and the tolerance of 3 allows for rounding when the sheet
    // is placed.
    EXPECT_NEAR((sheet.left + sheet.right) / 2.0, (around.left + around.right) / 2.0, 3);
    EXPECT_NEAR((sheet.top + sheet.bottom) / 2.0, (around.top + around.bottom) / 2.0, 3);
}

// Runs the sheet once for each stored name over the same three devices. An exact name has to win
// over an earlier entry that merely begins with it; otherwise the first entry that begins with the
// stored text is taken, and failing that the first entry.
TEST_F(ConfigSheetTest, StoredDeviceNameSelectsItselfBeforeALongerNameItBegins)
{
    CFakeKsFilter plain;
    CFakeKsFilter longer;
    CFakeKsFilter other;
    // Here `plain` holds the name with the "2" and `longer` the one without it.
    plain.m_name = "USB Audio 2";
    longer.m_name = "USB Audio";
    other.m_name = "Speakers";
    for (CFakeKsFilter* f : {&plain, &longer, &other})
        f->m_minRate = 44100, f->m_minBits = 16;
    WriteSettingDword(SettingId::InterfaceType, kInterfaceKernelStreaming);
    CStandaloneHost host(FakePath().c_str(), nullptr);
    // The order matters: "USB Audio 2" stands before "USB Audio", so a search by beginning alone
    // would stop at the wrong device for the stored name "USB Audio".
    host.SetKsRenderDevices({&other, &plain, &longer});
    std::vector<std::string> selected;
    for (const char* stored : {"USB Audio", "USB Audio 2", "usb", "Gone"}) {
        WriteSettingString(SettingId::WaveOutDrv132, stored);
        mfctest::CModalScript script({
            [&] {
                selected.push_back(Text(Page(1), 1002));
                mfctest::PostClick(g_sheet->m_hWnd, IDCANCEL);
            },
        });
        // The script is local to one pass of the loop, so the pointer has to be set anew before
        // each run.
        g_script = &script;
        CAllSheets::RunConfiguration(&host, false, 1);
    }
    // "usb" finds "USB Audio 2", the first entry that begins with it when case is ignored. "Gone"
    // matches nothing and falls back to "Speakers", the head of the list.
    EXPECT_EQ(selected, (std::vector<std::string>{"USB Audio", "USB Audio 2", "USB Audio 2", "Speakers"}));
}

TEST_F(ConfigSheetTest, GeneralPageRefusesATypedMaximumOutsideTheRangeAndReportsAFailedWrite)
{
    CStandaloneHost host(FakePath().c_str(), nullptr);
    // The stand-in reports no memory figure: the range is the smallest one, not inverted.
    int lower = 0, upper = 0;
    std::string maxLabel;
    mfctest::CModalScript script({
        [&] {
            HWND page = Page(0);
            ::SendDlgItemMessageA(page, 1025, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower),
                                  reinterpret_cast<LPARAM>(&upper));
            maxLabel = Text(page, 1012);
            ::SetDlgItemTextA(page, 1024, "33");
            // Enter in the field has the typed 33 checked at once. It is just above the 32 to 32
            // range, and gives the first message box.
            HWND edit = ::GetDlgItem(page, 1024);
            ::SetFocus(edit);
            ::SendMessageA(edit, WM_KEYDOWN, VK_RETURN, 0);
        },
        [&] {
            // Lets one setting fail and passes the others on to WriteSetting, so OK meets a single
            // failed write among ordinary ones. The lambda captures nothing and stays installed
            // until it is cleared.
            CVexaPropertyPage::SetStoreHook(
                [](int id, const void* data, DWORD size, const char* first) -> BOOL {
                    if (id == SettingId::MaxRecentVxas)
                        return FALSE;
                    return WriteSetting(id, data, size, first);
                });
            mfctest::PostClick(g_sheet->m_hWnd, IDOK);
        },
        [&] {
            // Still open: the value that was not stored keeps the page changed.
            EXPECT_TRUE(::IsWindow(g_sheet->m_hWnd));
            // Cleared before Cancel, so what the sheet does while closing writes normally again.
            CVexaPropertyPage::SetStoreHook(nullptr);
            mfctest::PostClick(g_sheet->m_hWnd, IDCANCEL);
        },
    });
    g_script = &script;
    // IDCANCEL shows that the earlier OK did not end the sheet; it took the Cancel of the last
    // step to close it.
    EXPECT_EQ(CAllSheets::RunConfiguration(&host, false, 0), IDCANCEL);
    EXPECT_EQ(lower, 32);
    EXPECT_EQ(upper, 32);
    EXPECT_EQ(maxLabel, "32");
    const auto& boxes = CMessageBoxRecorder::Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Invalid maximum polyphony setting.  The valid range is 32 to 32.");
    EXPECT_EQ(boxes[0].caption, "Invalid entry");
    EXPECT_NE(boxes[1].text.find("MaxRecentVxas"), std::string::npos) << boxes[1].text;
    // One request to apply the voice settings over the whole run, the refused OK and the Cancel
    // together.
    EXPECT_EQ(CountCalls(effVendorSpecific, kVendorApplyVoiceSettings), 1);
}

// A maximum typed without Enter is not dropped: leaving the page or pressing OK with a
// value out of range says the range and keeps the page; a value in range is taken.
TEST_F(ConfigSheetTest, ATypedMaximumIsCheckedWhenThePageIsLeftOrOkIsPressed)
{
    // This entry sets the upper end of the range, giving 32 to 200 in the messages below. It is
    // set before the host exists, so the page opens with it.
    m_log->memoryStats[4] = 200;
    WriteSettingDword(SettingId::PolyphonyRoof, 128);
    CStandaloneHost host(FakePath().c_str(), nullptr);
    // The starting values cannot come from a step, so a step that did not run shows up as a failed
    // check.
    int activeAfterSwitch = -1, boxesAfterSwitch = -1, boxesAfterOk = -1;
    std::string fieldAfterSwitch;
    bool openAfterOk = false;
    mfctest::CModalScript script({
        [&] {
            ::SetDlgItemTextA(Page(0), 1024, "99999");
            ::SendMessageA(g_sheet->m_hWnd, PSM_SETCURSEL, 1, 0);
        },
        [&] {
            // Recorded in the step after the attempted switch. An index of 0 means the page
            // refused to be left.
            activeAfterSwitch = g_sheet->GetActiveIndex();
            boxesAfterSwitch = int(CMessageBoxRecorder::Boxes().size());
            // The refusal puts the stored 128 back in the field, so the wrong value has to be
            // typed again to test OK.
            fieldAfterSwitch = Text(Page(0), 1024);
            ::SetDlgItemTextA(Page(0), 1024, "99999");
            mfctest::PostClick(g_sheet->m_hWnd, IDOK);
        },
        [&] {
            openAfterOk = ::IsWindow(g_sheet->m_hWnd) != FALSE;
            boxesAfterOk = int(CMessageBoxRecorder::Boxes().size());
            ::SetDlgItemTextA(Page(0), 1024, "101");
            // 101 lies between 32 and 200 but is odd. It is accepted without a third box and
            // stored as 102.
            mfctest::PostClick(g_sheet->m_hWnd, IDOK);
        },
    });
    g_script = &script;
    EXPECT_EQ(CAllSheets::RunConfiguration(&host, false, 0), IDOK);
    EXPECT_EQ(activeAfterSwitch, 0) << "the page with the wrong value stays";
    EXPECT_EQ(boxesAfterSwitch, 1);
    EXPECT_EQ(fieldAfterSwitch, "128") << "the field shows the maximum again";
    EXPECT_TRUE(openAfterOk);
    EXPECT_EQ(boxesAfterOk, 2);
    const auto& boxes = CMessageBoxRecorder::Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes) {
        EXPECT_EQ(box.text, "Invalid maximum polyphony setting.  The valid range is 32 to 200.");
        EXPECT_EQ(box.caption, "Invalid entry");
    }
    EXPECT_EQ(ReadSettingDword(SettingId::PolyphonyRoof, 0), 102u) << "the typed value, raised to even";
}

// The maximum polyphony's spin as a user handles it: a right-button click on an arrow
// steps by two, a drag with the left button moves a step per few pixels from where the
// press began, held to the range; the spin stays where it went and the labels and the
// slider's range follow; OK stores where the spin ended.
TEST_F(ConfigSheetTest, MaximumPolyphonySpinFollowsRightClicksAndDrags)
{
    m_log->memoryStats[4] = 200; // the memory figure: maxima up to 200
    WriteSettingDword(SettingId::PolyphonyRoof, 128);
    WriteSettingDword(SettingId::Polyphony, 64);
    CStandaloneHost host(FakePath().c_str(), nullptr);
    // What the page shows after one action. The spin, the edit field, the maximum label and the
    // slider's upper end have to agree; the label of the current polyphony is kept apart, as it
    // moves only when the maximum drops below it.
    struct tShown
    {
        int spin;
        std::string edit;
        std::string maximum;
        std::string current;
        int sliderTop;
    };
    std::vector<tShown> shown;
    mfctest::CModalScript script({
        [&] {
            HWND page = Page(0);
            HWND spin = ::GetDlgItem(page, 1025);
            RECT r = {};
            ::GetClientRect(spin, &r);
            const int x = r.right / 2;
            // A quarter and three quarters of the height fall in the middle of the up arrow and
            // the down arrow.
            const int upper = r.bottom / 4;
            const int lower = r.bottom * 3 / 4;
            const auto record = [&] {
                shown.push_back({static_cast<int>(::SendMessageA(spin, UDM_GETPOS32, 0, 0)), Text(page, 1024),
                                 Text(page, 1012), Text(page, 1013),
                                 static_cast<int>(::SendDlgItemMessageA(page, 1010, TBM_GETRANGEMAX, 0, 0))});
            };
            // Plays a whole left-button drag with sent messages, so each movement reaches the spin
            // and none are merged as queued mouse moves can be. A negative travel goes up.
            const auto drag = [&](int pressY, int travel) {
                ::SendMessageA(spin, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, pressY));
                for (int moved = 2; moved <= std::abs(travel); moved += 2) {
                    // An upward drag leaves the control and y turns negative. MAKELPARAM keeps the
                    // low 16 bits, which are read back as a signed coordinate.
                    const int y = pressY + (travel < 0 ? -moved : moved);
                    ::SendMessageA(spin, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y));
                }
                ::SendMessageA(spin, WM_LBUTTONUP, 0, MAKELPARAM(x, pressY + travel));
            };
            ::SendMessageA(spin, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(x, upper));
            ::SendMessageA(spin, WM_RBUTTONUP, 0, MAKELPARAM(x, upper));
            record();
            ::SendMessageA(spin, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(x, lower));
            ::SendMessageA(spin, WM_RBUTTONUP, 0, MAKELPARAM(x, lower));
            record();
            // At four pixels a step this is 100 steps of two, 200 below the 128 where the press
            // began; the range stops it at 32.
            drag(lower, 400); // far down: held to the smallest maximum
            record();
            // Starts from the 32 the last drag ended on, so it arrives at 32 + 10 * 2 = 52.
            drag(upper, -40); // up 40 pixels: ten steps of two
            record();
            mfctest::PostClick(g_sheet->m_hWnd, IDOK);
        },
    });
    g_script = &script;
    EXPECT_EQ(CAllSheets::RunConfiguration(&host, false, 0), IDOK);
    ASSERT_EQ(shown.size(), 4u);
    // From the stored 128: up to 130, back to 128, held at 32, then up to 52.
    const int expected[] = {130, 128, 32, 52};
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[i].spin, expected[i]) << "the spin stays where it went";
        EXPECT_EQ(shown[i].edit, std::to_string(expected[i]));
        EXPECT_EQ(shown[i].maximum, std::to_string(expected[i]));
        EXPECT_EQ(shown[i].sliderTop, expected[i]);
    }
    EXPECT_EQ(shown[2].current, "32") << "a maximum below the current polyphony takes it down";
    EXPECT_EQ(ReadSettingDword(SettingId::PolyphonyRoof, 0), 52u);
    // The current polyphony went from 64 to 32 with the maximum and stays there when the maximum
    // rises to 52 again.
    EXPECT_EQ(ReadSettingDword(SettingId::Polyphony, 0), 32u);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

// "Browse" opens the system's folder browser over the sheet, titled for the content; the
// folder chosen in it replaces the text and OK stores it (with the note that it takes
// effect at the next start). (Wine's browser does not take the start folder it is given
// while it starts up, so where it opens is not checked here.)
TEST_F(ConfigSheetTest, BrowseChoosesTheContentFolderInTheSystemsFolderBrowser)
{
    CTempDir dir;
    // Two different folders, so the text can end up as the chosen one only if the browser's result
    // was taken over.
    const std::string start = dir.File("Library");
    const std::string chosen = dir.File("Other Library");
    ASSERT_TRUE(::CreateDirectoryA(start.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryA(chosen.c_str(), nullptr));
    CStandaloneHost host(FakePath().c_str(), nullptr);
    bool titled = false;
    bool owned = false;
    std::string folderText;
    mfctest::CModalScript script({
        [&] {
            ::SetDlgItemTextA(Page(0), 1029, start.c_str());
            mfctest::PostClick(Page(0), 1030);
        },
        [&] {
            HWND browser = DialogOverSheet();
            // A failed assertion leaves this step alone, and the steps after it are separate
            // functions; the checks at the end of the test still run on what was recorded.
            ASSERT_NE(browser, nullptr) << "the folder browser is open over the sheet";
            owned = ::GetWindow(browser, GW_OWNER) == g_sheet->m_hWnd;
            titled = ::FindWindowExA(browser, nullptr, "Static", "Locate instrument content") != nullptr;
            ::SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(chosen.c_str()));
            mfctest::PostClick(browser, IDOK);
        },
        [&] {
            folderText = Text(Page(0), 1029);
            mfctest::PostClick(g_sheet->m_hWnd, IDOK);
        },
    });
    g_script = &script;
    EXPECT_EQ(CAllSheets::RunConfiguration(&host, false, 0), IDOK);
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(titled);
    EXPECT_TRUE(owned) << "the browser belongs to the sheet";
    // Compared without regard to case, as Windows paths may come back from the browser in
    // different letters.
    EXPECT_EQ(lstrcmpiA(folderText.c_str(), chosen.c_str()), 0) << folderText;
    EXPECT_EQ(lstrcmpiA(ReadSettingText(SettingId::VxaDir21).c_str(), chosen.c_str()), 0);
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].caption, "Restart needed");
}

// "ASIO control panel ...": the note first, then the selected driver's own panel; when
// the driver has none, the user is told.
TEST_F(ConfigSheetTest, AsioControlPanelButtonOpensTheDriversPanelOrSaysThereIsNone)
{
    WriteSettingDword(SettingId::InterfaceType, kInterfaceAsio);
    const std::string note = "NOTE: If you change settings from the ASIO control panel but this application "
                             "does\r\nnot reflect the changes, then please try closing down and restarting "
                             "this application";
    // One case per outcome. The note is expected in both, and the second box follows it when the
    // driver has no panel.
    struct Case
    {
        bool noPanel;
        std::vector<std::string> boxes;
    } cases[] = {
        {false, {note}},
        {true, {note, "Driver \"VXI Test Driver\" does not have a control panel."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.noPanel);
        tTestAsioSetup setup = TestAsioDefaultSetup();
        setup.noControlPanel = c.noPanel;
        // The driver is set up before the host is created and the sheet opened, so this run meets
        // the wanted kind of driver.
        m_asio.Setup(setup);
        CMessageBoxRecorder::Reset();
        CStandaloneHost host(FakePath().c_str(), nullptr);
        // The driver's counter is not reset between cases, so the check takes the difference over
        // this run.
        const long before = m_asio.State().controlPanelCalls;
        bool enabled = false;
        mfctest::CModalScript script({
            [&] {
                // Read before the click: the button is enabled even for the driver without a
                // panel, so the user learns of its absence from the message.
                enabled = ::IsWindowEnabled(::GetDlgItem(Page(1), 1019)) != FALSE;
                mfctest::PostClick(Page(1), 1019);
            },
            [&] { mfctest::PostClick(g_sheet->m_hWnd, IDCANCEL); },
        });
        g_script = &script;
        EXPECT_EQ(CAllSheets::RunConfiguration(&host, false, 1), IDCANCEL);
        EXPECT_TRUE(enabled);
        EXPECT_EQ(m_asio.State().controlPanelCalls - before, 1) << "the selected driver was asked";
        std::vector<std::string> boxes;
        for (const auto& box : CMessageBoxRecorder::Boxes())
            boxes.push_back(box.text);
        // Comparing the whole list checks the order and the number of boxes as well as their
        // texts.
        EXPECT_EQ(boxes, c.boxes);
    }
}
