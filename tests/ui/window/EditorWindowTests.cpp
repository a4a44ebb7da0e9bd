// The editor window opened in the test host: its size and the places of its children,
// the save question, selecting an instrument, the host's idle rate, floating-window
// rectangles, the browser's WM_COPYDATA records, fitting the host's frames, the status bar
// during a load, the four views as a person sees them, and the loaded-instruments window
// opened from the toolbar with its place kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/ports/MPort.h"
#include "ui/window/EditorEngineRelay.h"
#include "ui/window/EditorEntry.h"
#include "ui/window/EditorFloatingWindows.h"
#include "plugin/VexaPlugin.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/ui/window/EditorTestHost.h"
#include "tests/ui/window/EditorTestSupport.h"
#include "tests/ui/window/StatusFakes.h"
#include "ui/window/BrowserRequests.h"
#include "ui/window/EffectHostWnd.h"
#include "ui/window/HeaderWnd.h"
#include "ui/window/InstrumentSelection.h"
#include "ui/window/EditorHostFrames.h"
#include "ui/window/EditorSelection.h"
#include "ui/window/EditorStateKeeper.h"
#include "ui/window/EditorViews.h"
#include "ui/window/PluginEditorWnd.h"
#include "ui/window/PluginKeyboardWnd.h"
#include "ui/window/loaded/LoaderWnd.h"
#include "ui/window/rack/InstrumentStripWnd.h"
#include "ui/window/rack/InstrumentsWnd.h"
#include "ui/window/rack/PluginToolbar.h"
#include "ui/instedit/rules/KeymapWnd.h"
#include "ui/instedit/rules/RuleHostDlg.h"
#include "ui/toolkit/ToolkitMessages.h"
#include "ui/toolkit/keyboard/KeyboardWnd.h"
#include "utils/Settings.h"

namespace {

// The effects window's background right of its buses.
constexpr COLORREF kFxBackground = RGB(0x6C, 0x6C, 0x8A);

class CEditorWindowTest : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
        ASSERT_TRUE(host.Open());
        // The open editor is taller than the rectangle asked for before: the frame shows
        // all of it, as a host that asks again does.
        host.FitFrameToEditor();
        wnd = host.Window();
        ASSERT_NE(nullptr, wnd);
    }

    RECT ChildRect(UINT id) const
    {
        RECT rc{};
        HWND child = ::GetDlgItem(wnd->m_hWnd, static_cast<int>(id));
        ::GetWindowRect(child, &rc);
        ::MapWindowPoints(nullptr, wnd->m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
        return rc;
    }

    CMPort* Port() const { return host.Plugin()->GetEngineClient()->GetPort(0); }

    CEditorTestHost host;
    CPluginEditorWnd* wnd = nullptr;
};

// The keyboard and the toolbar as the open leaves them are what a full drawing gives:
// each drawn once, the keyboard in the editor's shades (a keyboard first drawn in the
// panel's own shades changed colour at its next redraw), the toolbar when the open has
// chosen its view. The rack opened again, its strips copied from the pictures kept from
// the first open, looks as it did the first time.
TEST_F(CEditorWindowTest, TheKeyboardIsOpenedInItsFinalShadesAndTheRackAlike)
{
    const auto pixels = [](const CXS3BaseWnd* root) {
        std::vector<DWORD> all;
        const COffscreenDib* buffer = root->GetBackBuffer();
        if (buffer == nullptr)
            return all;
        for (int y = 0; y < buffer->GetHeight(); ++y)
            all.insert(all.end(), buffer->GetRow(y), buffer->GetRow(y) + buffer->GetWidth());
        return all;
    };
    const auto changedByRedraw = [&](CXS3BaseWnd* root) {
        const std::vector<DWORD> before = pixels(root);
        root->RedrawAll();
        const std::vector<DWORD> after = pixels(root);
        size_t changed = 0;
        for (size_t i = 0; i < std::min(before.size(), after.size()); ++i)
            changed += before[i] != after[i] ? 1 : 0;
        return before.empty() || before.size() != after.size() ? size_t(-1) : changed;
    };
    std::vector<std::vector<DWORD>> racks;
    for (int open = 1; open <= 2; ++open) {
        SCOPED_TRACE(testing::Message() << "open " << open);
        if (open == 2) {
            host.Close();
            ASSERT_TRUE(host.Open());
            wnd = host.Window();
            ASSERT_NE(nullptr, wnd);
        }
        edtest::Pump();
        EXPECT_EQ(0U, changedByRedraw(wnd->GetKeyboard())) << "keyboard pixels unlike its full drawing";
        // The toolbar, drawn once at the end of the open, shows the open's view and items.
        auto* toolbar = dynamic_cast<CXS3BaseWnd*>(wnd->GetChild(CPluginEditorWnd::kToolbarId));
        ASSERT_NE(nullptr, toolbar);
        EXPECT_EQ(0U, changedByRedraw(toolbar)) << "toolbar pixels unlike its full drawing";
        auto* rack = dynamic_cast<CInstrumentsWnd*>(wnd->GetChild(CPluginEditorWnd::kRackId));
        ASSERT_NE(nullptr, rack);
        racks.push_back(pixels(rack));
    }
    // The second open copies the strips' pictures kept from the first.
    ASSERT_EQ(racks[0].size(), racks[1].size());
    EXPECT_FALSE(racks[0].empty());
    EXPECT_TRUE(racks[0] == racks[1]) << "the rack looks otherwise when opened again";
}

// The rack's picture as the open leaves it is the picture every later drawing of it gives:
// a full drawing of its tree, the editor hidden and shown, the host's frame invalidated.
// A strip's controls once had windows shorter than their pictures: the open cut each at
// its window's lower edge (a slider's fill, a button's lower rim) and a full drawing showed
// it whole, past that edge, so the rack changed under the user's eyes when it was drawn
// again. Each picture is kept, and where it differs a picture of the difference.
TEST_F(CEditorWindowTest, TheRackAsOpenedIsTheRackEveryRedrawShows)
{
    // Opened on a rack with an instrument on the second strip: its name, lit Edit button
    // and output label are in the picture too.
    CTempDir dir;
    ASSERT_TRUE(WriteBytesToFile(dir.File("golden.vxa"), BuildGoldenInstrumentFile()));
    ASSERT_TRUE(Port()->LoadOrAssign(dir.File("golden.vxa").c_str(), 0, 1, 0, 255, -1, nullptr));
    host.Close();
    ASSERT_TRUE(host.Open());
    host.FitFrameToEditor();
    wnd = host.Window();
    ASSERT_NE(nullptr, wnd);
    host.Idle(2);
    edtest::Pump();
    auto* rack = dynamic_cast<CInstrumentsWnd*>(wnd->GetChild(CPluginEditorWnd::kRackId));
    ASSERT_NE(nullptr, rack);
    ASSERT_NE(L"Click to load...", rack->GetStrip(1)->GetNameText());

    // A capture's pixels, row by row (a 32-bit top-down section).
    const auto pixels = [](HBITMAP picture, int* width) {
        DIBSECTION section{};
        std::vector<DWORD> all;
        if (picture == nullptr || ::GetObject(picture, sizeof(section), &section) != sizeof(section) ||
            section.dsBm.bmBitsPixel != 32 || section.dsBm.bmBits == nullptr)
            return all;
        *width = section.dsBm.bmWidth;
        const auto* bits = static_cast<const DWORD*>(section.dsBm.bmBits);
        all.assign(bits, bits + static_cast<size_t>(section.dsBm.bmWidth) * std::abs(section.dsBm.bmHeight));
        return all;
    };
    // The first picture in grey with every pixel that differs in magenta.
    const auto difference = [](const std::vector<DWORD>& a, const std::vector<DWORD>& b, int width) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -static_cast<LONG>(a.size() / static_cast<size_t>(width));
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP picture = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (picture == nullptr)
            return picture;
        auto* out = static_cast<DWORD*>(bits);
        for (size_t i = 0; i < a.size(); ++i) {
            const DWORD grey = ((a[i] & 0xFF) + ((a[i] >> 8) & 0xFF) + ((a[i] >> 16) & 0xFF)) / 6;
            out[i] = a[i] != b[i] ? 0x00FF00FFu : (grey << 16) | (grey << 8) | grey;
        }
        return picture;
    };

    int width = 0;
    HBITMAP opened = CaptureWindow(rack->m_hWnd);
    const std::vector<DWORD> first = pixels(opened, &width);
    EXPECT_TRUE(SaveEditorScreenshot("rack-as-opened", opened));
    ::DeleteObject(opened);
    ASSERT_FALSE(first.empty());

    const struct
    {
        const char* name;
        std::function<void()> redraw;
    } ways[] = {
        {"rack-frame-invalidated",
         [&] {
             ::RedrawWindow(host.Frame(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
         }},
        {"rack-editor-hidden-and-shown",
         [&] {
             ::ShowWindow(host.Editor(), SW_HIDE);
             edtest::Pump();
             ::ShowWindow(host.Editor(), SW_SHOW);
         }},
        {"rack-drawn-whole", [&] { rack->RedrawAll(); }},
    };
    for (const auto& way : ways) {
        way.redraw();
        edtest::Pump();
        HBITMAP again = CaptureWindow(rack->m_hWnd);
        int againWidth = 0;
        const std::vector<DWORD> now = pixels(again, &againWidth);
        EXPECT_TRUE(SaveEditorScreenshot(way.name, again)) << way.name;
        ::DeleteObject(again);
        ASSERT_EQ(first.size(), now.size()) << way.name;
        ASSERT_EQ(width, againWidth) << way.name;
        size_t changed = 0;
        size_t at = first.size();
        for (size_t i = 0; i < first.size(); ++i) {
            if (first[i] != now[i]) {
                at = std::min(at, i);
                ++changed;
            }
        }
        EXPECT_EQ(0U, changed) << way.name << ": pixels unlike the rack as opened, the first at x "
                               << at % static_cast<size_t>(width) << ", y "
                               << at / static_cast<size_t>(width);
        if (changed != 0) {
            HBITMAP marked = difference(first, now, width);
            SaveEditorScreenshot((std::string(way.name) + "-difference").c_str(), marked);
            ::DeleteObject(marked);
        }
    }
}

TEST_F(CEditorWindowTest, SizeIsTheLayoutsAndDefaultBeforeCreation)
{
    int width = 0;
    int height = 0;
    wnd->Frames().GetEditorSize(&width, &height);
    EXPECT_EQ(850, width);
    EXPECT_EQ(OpenEditorHeight(), height);
    CPluginEditorWnd uncreated(nullptr, host.Plugin());
    width = height = 0;
    uncreated.Frames().GetEditorSize(&width, &height);
    EXPECT_EQ(850, width);
    // Before the window exists, the size it will have: a host makes its frame from it.
    EXPECT_EQ(OpenEditorHeight(), height);
}

TEST_F(CEditorWindowTest, ChildrenSitAtTheirIdsAndRows)
{
    struct Case
    {
        UINT id;
        int top;
        int height;
        bool visible;
    };
    const Case cases[] = {
        {CPluginEditorWnd::kHeaderId, 0, 51, true},
        {CPluginEditorWnd::kToolbarId, 51, 25, true},
        {CPluginEditorWnd::kRackId, 76, 400, true},
        // The effects' editors' host takes the open editor's height: none is open.
        {CPluginEditorWnd::kEffectHostId, 76, 0, false},
        {CPluginEditorWnd::kKeyboardId, 476,
         CKeyboardWnd::GetKeyboardHeight(CPluginEditorWnd::kKeyboardSizeStyle), true},
        {CPluginEditorWnd::kStatusBarId, OpenEditorHeight() - 18, 18, true},
    };
    for (const Case& c : cases) {
        HWND child = ::GetDlgItem(wnd->m_hWnd, static_cast<int>(c.id));
        ASSERT_NE(nullptr, child) << c.id;
        const RECT rc = ChildRect(c.id);
        EXPECT_EQ(0, rc.left) << c.id;
        EXPECT_EQ(850, rc.right) << c.id;
        EXPECT_EQ(c.top, rc.top) << c.id;
        EXPECT_EQ(c.height, rc.bottom - rc.top) << c.id;
        EXPECT_EQ(c.visible, ::IsWindowVisible(child) != FALSE) << c.id;
    }
    // The status bar's bottom is the editor's.
    EXPECT_EQ(OpenEditorHeight(), ChildRect(CPluginEditorWnd::kStatusBarId).bottom);

    // Each child lies below the ones made before it. The edit page and the effects window
    // are not made at the open; asked for, each is made hidden at the rack's row, just
    // below the rack and any view made before it.
    const auto zOrder = [&] {
        std::vector<int> order;
        for (HWND child = ::GetWindow(wnd->m_hWnd, GW_CHILD); child != nullptr;
             child = ::GetWindow(child, GW_HWNDNEXT))
            order.push_back(::GetDlgCtrlID(child));
        return order;
    };
    EXPECT_EQ((std::vector<int>{0xE801, 100, 101, 102, 105, 106}), zOrder());
    for (UINT id : {CPluginEditorWnd::kFxWndId, CPluginEditorWnd::kEditPageId}) {
        EXPECT_EQ(nullptr, ::GetDlgItem(wnd->m_hWnd, static_cast<int>(id))) << id << " made at the open";
        ASSERT_NE(nullptr, wnd->GetChild(id)) << id;
        const RECT rc = ChildRect(id);
        EXPECT_EQ(0, rc.left) << id;
        EXPECT_EQ(850, rc.right) << id;
        EXPECT_EQ(76, rc.top) << id;
        EXPECT_EQ(400, rc.bottom - rc.top) << id;
        EXPECT_FALSE(::IsWindowVisible(wnd->GetChild(id)->m_hWnd)) << id;
    }
    EXPECT_EQ((std::vector<int>{0xE801, 100, 101, 102, 104, 103, 105, 106}), zOrder());
    ::RedrawWindow(wnd->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HBITMAP shot = CaptureWindow(wnd->m_hWnd);
    // Right of its one bus the effects window would show its plain background.
    EXPECT_NE(kFxBackground, PixelAt(shot, 600, 276)) << "the rack is on top at first";
    ::DeleteObject(shot);
    EXPECT_NE(0u, static_cast<UINT>(::GetWindowLongPtr(wnd->m_hWnd, GWL_STYLE)) & WS_CLIPCHILDREN);
}

// QuerySave with the prompt and modified flags and each answer; Yes saves first, and a
// save that did not happen (cancelled or failed) keeps the editor as a cancel does.
class CCountingEditorWnd : public CPluginEditorWnd
{
public:
    using CPluginEditorWnd::CPluginEditorWnd;
    bool SavePreset() override
    {
        ++saves;
        return saved;
    }
    int saves = 0;
    bool saved = true;
};

TEST_F(CEditorWindowTest, QuerySaveAsksOnlyWhenModifiedWithThePromptOn)
{
    for (int prompt = 0; prompt < 2; ++prompt) {
        for (int modified = 0; modified < 2; ++modified) {
            for (int answer : {IDYES, IDNO, IDCANCEL}) {
                for (bool saved : {true, false}) {
                    CMessageBoxRecorder::Reset();
                    CCountingEditorWnd editor(nullptr, host.Plugin());
                    editor.saved = saved;
                    editor.SetOptions(CPluginEditorWnd::kOptionStatusAndSavePrompt, prompt);
                    editor.SetModified(modified != 0);
                    CMessageBoxRecorder::QueueAnswer(answer);
                    const bool asks = prompt != 0 && modified != 0;
                    const std::string what = "prompt " + std::to_string(prompt) + " modified " +
                                             std::to_string(modified) + " answer " + std::to_string(answer) +
                                             (saved ? " saved" : " not saved");
                    const bool keeps = asks && (answer == IDCANCEL || (answer == IDYES && !saved));
                    EXPECT_EQ(!keeps, editor.State().QuerySave()) << what;
                    EXPECT_EQ(asks ? 1u : 0u, CMessageBoxRecorder::Boxes().size()) << what;
                    EXPECT_EQ(asks && answer == IDYES ? 1 : 0, editor.saves) << what;
                    if (asks) {
                        EXPECT_EQ("Vexa Vi", CMessageBoxRecorder::Boxes()[0].caption);
                        EXPECT_EQ(static_cast<UINT>(MB_YESNOCANCEL),
                                  CMessageBoxRecorder::Boxes()[0].style & 0xF);
                    }
                }
            }
        }
    }
}

TEST(InstrumentSelection, ChoiceByChannelContentRequestAndStackState)
{
    int a = 0, b = 0, c = 0, plain = 0, stranger = 0;
    const void* stack = &a;
    const std::vector<const void*> members = {&b, &c};
    struct Case
    {
        const char* what;
        const void* onChannel;
        bool isStack;
        const void* requested;
        bool last;
        bool expanded;
        const void* instrument;
        int member;
    };
    const Case cases[] = {
        {"empty channel", nullptr, false, nullptr, true, true, nullptr, -1},
        {"plain instrument", &plain, false, nullptr, true, true, &plain, -1},
        {"plain, any request", &plain, false, &stranger, false, false, &plain, -1},
        {"stack member by name", stack, true, &c, false, false, &c, 1},
        {"no member of this stack", stack, true, &stranger, false, true, nullptr, -1},
        {"stack itself requested", stack, true, stack, false, true, stack, -1},
        {"last member, expanded", stack, true, nullptr, true, true, &c, 1},
        {"last member, collapsed", stack, true, nullptr, true, false, stack, -1},
        {"expanded, no flag", stack, true, nullptr, false, true, stack, -1},
    };
    for (const Case& k : cases) {
        const tInstrumentChoice choice =
            ChooseInstrument(k.onChannel, k.isStack ? members : std::vector<const void*>{}, k.isStack,
                             k.requested, k.last, k.expanded);
        EXPECT_EQ(k.instrument, choice.instrument) << k.what;
        EXPECT_EQ(k.member, choice.member) << k.what;
    }
}

TEST_F(CEditorWindowTest, SelectMessageTakesTheChannelsInstrument)
{
    CTempDir dir;
    ASSERT_TRUE(WriteBytesToFile(dir.File("golden.vxa"), BuildGoldenInstrumentFile()));
    ASSERT_TRUE(Port()->LoadOrAssign(dir.File("golden.vxa").c_str(), 0, 2, 0, 255, -1, nullptr));
    wnd->SendMessage(UWM_SELECT_INSTRUMENT, 0, 2 | kSelectLastMember);
    EXPECT_EQ(2, wnd->Selection().GetSelectedChannel());
    EXPECT_EQ(Port()->GetChannelInstrument(2), wnd->Selection().GetSelectedInstrument());
    EXPECT_NE(nullptr, wnd->Selection().GetSelectedInstrument());
    EXPECT_EQ(-1, wnd->Selection().GetSelectedMember());
    EXPECT_EQ(wnd->Selection().GetSelectedInstrument(), wnd->Selection().GetCurrentInstrument());
    // Bits above the channel and the flag do not pick another channel.
    wnd->SendMessage(UWM_SELECT_INSTRUMENT, 0, 0x100 | 5);
    EXPECT_EQ(5, wnd->Selection().GetSelectedChannel());
    EXPECT_EQ(nullptr, wnd->Selection().GetSelectedInstrument());
}

TEST_F(CEditorWindowTest, IdlePeriodIsThreeSecondsOverTheIdleCalls)
{
    wnd->SendMessage(WM_TIMER, CPluginEditorWnd::kIdleMarkTimer);
    host.Idle(6);
    wnd->SendMessage(WM_TIMER, CPluginEditorWnd::kIdleRateTimer);
    EXPECT_EQ(500, wnd->Frames().GetIdlePeriod());

    wnd->SendMessage(WM_TIMER, CPluginEditorWnd::kIdleMarkTimer);
    wnd->SendMessage(WM_TIMER, CPluginEditorWnd::kIdleRateTimer);
    EXPECT_EQ(0, wnd->Frames().GetIdlePeriod()) << "no idle call between the timers";
}

TEST(FloatingWindows, SavedRectangleOutsideTheClientFallsBackToTheDefault)
{
    const CRect client(0, 0, 850, 603);
    const CRect fallback(355, 126, 745, 301);
    const int caption = 16;
    struct Case
    {
        const char* what;
        CRect saved;
        bool kept;
    };
    const Case cases[] = {
        {"inside", CRect(100, 100, 400, 300), true},
        {"empty", CRect(), false},
        {"far right", CRect(900, 100, 1200, 300), false},
        {"above, caption off the top", CRect(100, -200, 400, -20), false},
        {"caption just inside the bottom", CRect(100, 603 - caption, 400, 800), true},
        {"caption band cut short at the bottom", CRect(100, 603 - caption + 1, 400, 800), false},
        {"only a sliver on the left", CRect(-290, 100, 10, 300), false},
    };
    for (const Case& c : cases) {
        const CRect chosen = CEditorFloatingWindows::ChooseFloatingRect(c.saved, client, fallback, caption);
        EXPECT_EQ(c.kept ? c.saved : fallback, chosen) << c.what;
    }
}

// WM_COPYDATA from the sound-database browser, well-formed and hostile.
LRESULT SendCopyData(HWND wnd, ULONG_PTR code, const void* data, DWORD size)
{
    COPYDATASTRUCT copy{code, size, const_cast<void*>(data)};
    return ::SendMessage(wnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
}

TEST_F(CEditorWindowTest, BrowserChannelQueriesAreCheckedBeforeTheEngine)
{
    CTempDir dir;
    ASSERT_TRUE(WriteBytesToFile(dir.File("golden.vxa"), BuildGoldenInstrumentFile()));
    ASSERT_TRUE(Port()->LoadOrAssign(dir.File("golden.vxa").c_str(), 0, 1, 0, 255, -1, nullptr));
    struct Case
    {
        const char* what;
        int32_t record[3];
        DWORD size;
        LRESULT answer;
    };
    const Case cases[] = {
        {"free channel", {0, 4, 0}, 8, 1},
        {"occupied channel", {0, 1, 0}, 8, 0},
        {"port 1", {1, 4, 0}, 8, 0},
        {"channel 16", {0, 16, 0}, 8, 0},
        {"negative channel", {0, -1, 0}, 8, 0},
        {"port 99", {99, 4, 0}, 8, 0},
        {"short record", {0, 4, 0}, 7, 0},
        {"long record", {0, 4, 0}, 12, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.answer, SendCopyData(wnd->m_hWnd, 0xA711, c.record, c.size)) << c.what;

    // The rack's first layout finds no current row and selects the first channel.
    EXPECT_EQ(0, SendCopyData(wnd->m_hWnd, 0xA712, nullptr, 0)) << "the rack selects channel 1";
    wnd->SendMessage(UWM_SELECT_INSTRUMENT, 0, 7);
    EXPECT_EQ(7, SendCopyData(wnd->m_hWnd, 0xA712, nullptr, 0));
    EXPECT_EQ(0, SendCopyData(wnd->m_hWnd, 0xA714, nullptr, 0)) << "unknown code";
}

tBrowserLoadRecord LoadRecord(const std::string& path, int channel, int index = -1, int stack = 0)
{
    tBrowserLoadRecord record{};
    std::strncpy(record.path, path.c_str(), sizeof(record.path) - 1);
    record.index = index;
    record.channel = channel;
    record.stack = stack;
    return record;
}

TEST_F(CEditorWindowTest, BrowserLoadRequestsLoadOnlyWhenWellFormed)
{
    CTempDir dir;
    const std::string path = dir.File("golden.vxa");
    ASSERT_TRUE(WriteBytesToFile(path, BuildGoldenInstrumentFile()));

    tBrowserLoadRecord unterminated = LoadRecord(path, 5);
    std::memset(unterminated.path, 'A', sizeof(unterminated.path));
    struct Case
    {
        const char* what;
        tBrowserLoadRecord record;
        DWORD size;
        int channel;
    };
    const Case hostile[] = {
        {"short record", LoadRecord(path, 3), sizeof(tBrowserLoadRecord) - 1, 3},
        {"long record", LoadRecord(path, 4), sizeof(tBrowserLoadRecord) + 4, 4},
        {"channel 16", LoadRecord(path, 16), sizeof(tBrowserLoadRecord), 0},
        {"negative channel", LoadRecord(path, -3), sizeof(tBrowserLoadRecord), 0},
        {"index below -1", LoadRecord(path, 6, -2), sizeof(tBrowserLoadRecord), 6},
        {"unterminated path", unterminated, sizeof(tBrowserLoadRecord), 5},
    };
    for (const Case& c : hostile) {
        std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(&c.record),
                                   reinterpret_cast<const uint8_t*>(&c.record) + sizeof(c.record));
        bytes.resize(c.size);
        EXPECT_EQ(0, SendCopyData(wnd->m_hWnd, 0xA713, bytes.data(), static_cast<DWORD>(bytes.size())))
            << c.what;
        EXPECT_TRUE(Port()->IsChannelFree(c.channel)) << c.what;
    }
    for (int channel = 0; channel < 16; ++channel)
        EXPECT_TRUE(Port()->IsChannelFree(channel)) << "nothing was loaded anywhere: " << channel;

    const tBrowserLoadRecord good = LoadRecord(path, 9);
    EXPECT_EQ(0, SendCopyData(wnd->m_hWnd, 0xA713, &good, sizeof(good)));
    EXPECT_FALSE(Port()->IsChannelFree(9)) << "the well-formed request loads onto its channel";
    EXPECT_FALSE(wnd->IsBusy());
    EXPECT_STREQ(path.c_str(), host.Plugin()->GetInstanceName()) << "the host is told the file's name";
}

// A load record's path of 259 characters (the longest path) is read whole into a copy; one
// of 260 characters, not ended inside its field, is refused rather than cut into the name
// of another file.
TEST(BrowserRequests, RecordsAreReadIntoACopyAndPathsNotEndedInTheirFieldAreRefused)
{
    tBrowserLoadRecord record{};
    std::memset(record.path, 'x', sizeof(record.path));
    record.path[259] = 0;
    record.channel = 15;
    record.index = 2;
    record.stack = 7;
    COPYDATASTRUCT data{0xA713, sizeof(record), &record};
    const tBrowserRequest request = ParseBrowserRequest(&data);
    ASSERT_EQ(BrowserRequest::LoadFile, request.kind);
    EXPECT_EQ(259u, std::strlen(request.path));
    EXPECT_EQ(15, request.channel);
    EXPECT_EQ(2, request.index);
    EXPECT_TRUE(request.stack);
    record.path[259] = 'x';
    EXPECT_EQ(BrowserRequest::Refused, ParseBrowserRequest(&data).kind) << "260 characters";
    EXPECT_EQ('x', record.path[259]) << "the sender's bytes are left as they were";

    COPYDATASTRUCT nothing{0xA713, sizeof(record), nullptr};
    EXPECT_EQ(BrowserRequest::Refused, ParseBrowserRequest(&nothing).kind);
    EXPECT_EQ(BrowserRequest::Refused, ParseBrowserRequest(nullptr).kind);
}

// FitHostFrames: the host's frame grows with the editor; a frame of another thread is
// not this editor's to size.
TEST_F(CEditorWindowTest, FitHostFramesGrowsOwnFramesAndStopsAtOthers)
{
    host.FitFrameToEditor();
    RECT frameBefore;
    ::GetWindowRect(host.Frame(), &frameBefore);
    ::SetWindowPos(wnd->m_hWnd, nullptr, 0, 0, 850, 500, SWP_NOMOVE | SWP_NOZORDER);
    ::SetWindowPos(host.Frame(), nullptr, 0, 0, frameBefore.right - frameBefore.left,
                   frameBefore.bottom - frameBefore.top - (OpenEditorHeight() - 500),
                   SWP_NOMOVE | SWP_NOZORDER);
    wnd->Frames().FitHostFrames();
    RECT editor;
    ::GetClientRect(wnd->m_hWnd, &editor);
    EXPECT_EQ(OpenEditorHeight(), editor.bottom);
    RECT frameAfter;
    ::GetWindowRect(host.Frame(), &frameAfter);
    EXPECT_EQ(frameBefore.bottom - frameBefore.top, frameAfter.bottom - frameAfter.top)
        << "the frame grew back";

    // A frame made by another thread: the editor resizes itself only.
    HWND foreign = nullptr;
    HANDLE made = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE ended = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread owner([&] {
        foreign = ::CreateWindowA("STATIC", "foreign frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 400,
                                  nullptr, nullptr, nullptr, nullptr);
        ::SetEvent(made);
        while (::MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
            MSG msg;
            while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
                ::DispatchMessage(&msg);
        }
        ::DestroyWindow(foreign);
        ::SetEvent(ended);
    });
    // Showing the frame moves the activation away from the editor's thread, which may
    // send to it: this thread serves its queue while it waits, as below.
    while (::MsgWaitForMultipleObjects(1, &made, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0)
        PumpMessages();
    ASSERT_NE(nullptr, foreign);
    RECT foreignBefore;
    ::GetWindowRect(foreign, &foreignBefore);
    ::SetParent(wnd->m_hWnd, foreign);
    ::SetWindowPos(wnd->m_hWnd, nullptr, 0, 0, 850, 500, SWP_NOMOVE | SWP_NOZORDER);
    wnd->Frames().FitHostFrames();
    ::GetClientRect(wnd->m_hWnd, &editor);
    EXPECT_EQ(OpenEditorHeight(), editor.bottom);
    RECT foreignAfter;
    ::GetWindowRect(foreign, &foreignAfter);
    EXPECT_EQ(foreignBefore.bottom - foreignBefore.top, foreignAfter.bottom - foreignAfter.top);
    EXPECT_EQ(foreignBefore.right - foreignBefore.left, foreignAfter.right - foreignAfter.left);
    ::SetParent(wnd->m_hWnd, host.Frame());
    ::SetEvent(done);
    // Destroying the frame may still send to the editor's thread (focus leaving it): this
    // thread keeps its queue served until the other one ends.
    while (::MsgWaitForMultipleObjects(1, &ended, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0)
        PumpMessages();
    owner.join();
    ::CloseHandle(made);
    ::CloseHandle(done);
    ::CloseHandle(ended);
}

// The four views as a person sees them: the view area shows the view's window, and from
// the header down to the status bar no row shows the editor's bare background (a gap).
struct tViewCase
{
    const char* name;
    int view;
    UINT id;
};

TEST_F(CEditorWindowTest, EachViewFillsTheViewAreaWithoutGaps)
{
    CTempDir dir;
    ASSERT_TRUE(WriteBytesToFile(dir.File("golden.vxa"), BuildGoldenInstrumentFile()));
    ASSERT_TRUE(Port()->LoadOrAssign(dir.File("golden.vxa").c_str(), 0, 0, 0, 255, -1, nullptr));
    wnd->SendMessage(UWM_SELECT_INSTRUMENT, 0, 0);
    const tViewCase views[] = {
        {"editor-view-rack", CPluginEditorWnd::kViewRack, CPluginEditorWnd::kRackId},
        {"editor-view-edit-page", CPluginEditorWnd::kViewEditPage, CPluginEditorWnd::kEditPageId},
        {"editor-view-effects", CPluginEditorWnd::kViewFx, CPluginEditorWnd::kFxWndId},
        {"editor-view-effect-editor", CPluginEditorWnd::kViewEffectEditor, CPluginEditorWnd::kEffectHostId},
    };
    for (const tViewCase& v : views) {
        switch (v.view) {
        case CPluginEditorWnd::kViewRack:
            wnd->Views().ShowRack();
            break;
        case CPluginEditorWnd::kViewEditPage:
            wnd->Views().ShowEditPage();
            break;
        case CPluginEditorWnd::kViewFx:
            wnd->Views().ShowFxWindow();
            break;
        default:
            wnd->Views().ShowEffectEditor(nullptr);
            break;
        }
        EXPECT_EQ(v.view, wnd->Views().GetView()) << v.name;
        host.Idle();
        host.FitFrameToEditor();
        PumpMessages();
        ::RedrawWindow(host.Frame(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        HBITMAP shot = CaptureWindow(wnd->m_hWnd);
        ASSERT_NE(nullptr, shot);
        EXPECT_TRUE(SaveEditorScreenshot(v.name, shot)) << v.name;
        if (v.view == CPluginEditorWnd::kViewEditPage) {
            // The edit page's wave view under its selection bar: the scroll bar's handle
            // over the whole wave, and the waveform's frame, dark above and light below.
            const int waveTop = 76 + 22;
            EXPECT_EQ(RGB(0x50, 0x40, 0x80), PixelAt(shot, 300, waveTop + 7))
                << v.name << ": the wave view's scroll bar";
            EXPECT_EQ(RGB(0x40, 0x40, 0x40), PixelAt(shot, 300, waveTop + 36))
                << v.name << ": the waveform's top edge";
            EXPECT_EQ(RGB(0xC0, 0xC0, 0xC0), PixelAt(shot, 300, waveTop + 115))
                << v.name << ": the waveform's bottom edge";
        } else if (v.view == CPluginEditorWnd::kViewRack) {
            // The rack's strips, not another view.
            EXPECT_NE(CEffectHostWnd::kFill, PixelAt(shot, 20, 76 + 200)) << v.name << ": another view shows";
            EXPECT_NE(kFxBackground, PixelAt(shot, 600, 76 + 200)) << v.name << ": the effects window shows";
            EXPECT_NE(RGB(20, 20, 24), PixelAt(shot, 420, 76 + 390)) << v.name << ": the last strip is drawn";
        } else if (v.view == CPluginEditorWnd::kViewFx) {
            // The effects window: its first bus's dark title band, and its background
            // right of the bus.
            EXPECT_EQ(RGB(0x28, 0x32, 0x3C), PixelAt(shot, 20, 76 + 2)) << v.name << ": the bus's title band";
            EXPECT_EQ(kFxBackground, PixelAt(shot, 600, 76 + 200)) << v.name << ": the window's background";
        } else {
            // No effect editor is open: the host takes no room and the keyboard follows
            // the toolbar, with no gap and no other view between.
            char className[64] = {};
            ::GetClassNameA(wnd->GetChild(v.id)->m_hWnd, className, sizeof(className));
            EXPECT_STREQ("VexaPluginVPulseWnd", className);
            EXPECT_EQ(76, ChildRect(CPluginEditorWnd::kKeyboardId).top) << v.name;
        }
        // Below the view the keyboard's white keys (light, greyed or not) show.
        const COLORREF key = PixelAt(shot, 425, ChildRect(CPluginEditorWnd::kKeyboardId).top + 110);
        EXPECT_GT(GetRValue(key) + GetGValue(key) + GetBValue(key), 400) << v.name << ": the keyboard's keys";
        for (int y = 0; y < OpenEditorHeight(); ++y) {
            if (PixelAt(shot, 3, y) == RGB(20, 20, 24) || PixelAt(shot, 3, y) == RGB(0, 0, 0)) {
                ADD_FAILURE() << v.name << ": bare background or nothing at row " << y;
                break;
            }
        }
        EXPECT_EQ(CHeaderWnd::kLineColour, PixelAt(shot, 300, 50)) << v.name << ": the header's bottom line";
        ::DeleteObject(shot);
        // Only the current view's window is shown.
        for (UINT id : {CPluginEditorWnd::kRackId, CPluginEditorWnd::kEditPageId, CPluginEditorWnd::kFxWndId,
                        CPluginEditorWnd::kEffectHostId})
            EXPECT_EQ(id == v.id, ::IsWindowVisible(wnd->GetChild(id)->m_hWnd) != FALSE)
                << v.name << " " << id;
    }
}

// The status bar of the open editor: the real control along the bottom, its thread
// refreshing the panes, the option that adds four panes, the loading layout during a
// load with its pause dialog, and the thread ended with the window.
TEST_F(CEditorWindowTest, StatusBarRefreshesWhileOpenAndShowsALoad)
{
    HWND bar = ::GetDlgItem(wnd->m_hWnd, static_cast<int>(CPluginEditorWnd::kStatusBarId));
    ASSERT_NE(nullptr, bar);
    char name[64] = {};
    ::GetClassNameA(bar, name, sizeof(name));
    EXPECT_STREQ(STATUSCLASSNAMEA, name);
    CStatusBarManager& status = wnd->GetStatusBarManager();
    EXPECT_TRUE(status.IsThreadRunning());
    EXPECT_EQ(CPluginEditorWnd::kStatusPanes, status.GetCurrentMask());
    EXPECT_EQ(bar, ::GetParent(status.MemoryPane().m_hWnd));

    // The engine's own load notifications switch the layout.
    wnd->SendMessage(UWM_ENGINE_NOTIFY, 23, 0);
    EXPECT_TRUE(status.IsLoading());
    EXPECT_EQ(0x83u, status.GetCurrentMask());
    wnd->SendMessage(UWM_ENGINE_NOTIFY, 21, 0);
    EXPECT_FALSE(status.IsLoading());
    EXPECT_EQ(0x90u, status.GetCurrentMask());
    // The stand-alone host's option adds the status text, CPU, MIDI light and levels.
    SetEditorOptions(host.Plugin(), CPluginEditorWnd::kOptionStatusAndSavePrompt, 1);
    EXPECT_EQ(0x1DCu, status.GetCurrentMask());
    EXPECT_EQ(6, status.GetShownCount());
    SetEditorOptions(host.Plugin(), CPluginEditorWnd::kOptionStatusAndSavePrompt, 0);
    EXPECT_EQ(0x90u, status.GetCurrentMask());

    // A load as the worker sees it: the second of four items, half done.
    CFakeLoader loader;
    loader.filePath = "C:\\Lib\\Strings.xsp";
    loader.itemPath = "C:\\Lib\\Violins.vxa";
    loader.count = 4;
    loader.itemIndex = 1;
    loader.progress = 100;
    status.BeginLoading(&loader);
    ASSERT_TRUE(edtest::PumpUntil([&] { return status.FilePane().GetPercent() == 50; }))
        << "the status thread does not refresh the panes";
    ASSERT_TRUE(edtest::PumpUntil([&] { return status.ItemPane().GetPercent() == 50; }));
    ::RedrawWindow(wnd->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    edtest::Pump();
    HBITMAP shot = CaptureWindow(wnd->m_hWnd);
    ASSERT_NE(nullptr, shot);
    EXPECT_TRUE(SaveEditorScreenshot("editor-status-bar-loading", shot));
    auto placeOf = [&](CWnd& pane) {
        CRect rect;
        pane.GetWindowRect(&rect);
        wnd->ScreenToClient(&rect);
        // Every pane lies inside the bar, which is the editor's last 18 rows.
        EXPECT_GE(rect.top, OpenEditorHeight() - 18);
        EXPECT_LE(rect.bottom, OpenEditorHeight());
        EXPECT_LE(rect.right, 850);
        return rect;
    };
    const CRect file = placeOf(status.FilePane());
    const CRect item = placeOf(status.ItemPane());
    EXPECT_LE(file.right, item.left) << "the two progress panes overlap";
    // Half full: the bar's colour left of the middle, the empty panel right of it.
    for (const CRect& pane : {file, item}) {
        const int y = pane.top + pane.Height() / 2;
        const COLORREF filled = PixelAt(shot, pane.left + pane.Width() / 4, y);
        const COLORREF empty = PixelAt(shot, pane.left + 3 * pane.Width() / 4, y);
        EXPECT_GT(GetBValue(filled), GetBValue(empty) + 40) << std::hex << filled << " " << empty;
    }
    ::DeleteObject(shot);

    // The pause button left in the first pane: the dialog comes up over the host's frame,
    // and Resume lets the load go on.
    status.FilePane().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 6));
    CPauseDlg& dialog = status.GetPauseDialog();
    ASSERT_TRUE(
        edtest::PumpUntil([&] { return dialog.m_hWnd != nullptr && dialog.IsWindowVisible() != FALSE; }));
    EXPECT_EQ(host.Frame(), ::GetWindow(dialog.m_hWnd, GW_OWNER));
    ::SendMessage(::GetDlgItem(dialog.m_hWnd, IDOK), BM_CLICK, 0, 0);
    ASSERT_GE(loader.cancels.size(), 2u);
    EXPECT_EQ(ILoadProgress::kLoaderPause, loader.cancels[loader.cancels.size() - 2]);
    EXPECT_EQ(ILoadProgress::kLoaderResume, loader.cancels.back());
    EXPECT_FALSE(dialog.IsWindowVisible());

    // Closed during the load: the thread has ended with the window and asks no more.
    host.Close();
    const LONG calls = loader.calls;
    ::Sleep(200);
    EXPECT_EQ(calls, loader.calls);
}

// An instrument about to be unloaded: a choice that goes with it is dropped (no pointer to
// a freed instrument is kept) and the edit page falls back to the rack.
TEST_F(CEditorWindowTest, UnloadingTheChosenInstrumentDropsTheChoiceAndLeavesTheEditPage)
{
    CTempDir dir;
    ASSERT_TRUE(WriteBytesToFile(dir.File("golden.vxa"), BuildGoldenInstrumentFile()));
    ASSERT_TRUE(Port()->LoadOrAssign(dir.File("golden.vxa").c_str(), 0, 2, 0, 255, -1, nullptr));
    wnd->SendMessage(UWM_SELECT_INSTRUMENT, 0, 2);
    wnd->Views().ShowEditPage();
    ASSERT_EQ(CPluginEditorWnd::kViewEditPage, wnd->Views().GetView());
    // Another instrument goes: the choice and the view stay.
    wnd->SendMessage(UWM_ENGINE_NOTIFY, 22, 0x1234);
    EXPECT_NE(nullptr, wnd->Selection().GetSelectedInstrument());
    EXPECT_EQ(CPluginEditorWnd::kViewEditPage, wnd->Views().GetView());

    CInstrumentList* list = host.Plugin()->GetEngineClient()->GetInstrumentList();
    list->UnloadInstrument(Port()->GetChannelInstrument(2));
    host.Idle();
    PumpMessages();
    EXPECT_EQ(nullptr, wnd->Selection().GetSelectedInstrument());
    EXPECT_EQ(-1, wnd->Selection().GetSelectedMember());
    EXPECT_EQ(CPluginEditorWnd::kViewRack, wnd->Views().GetView());
    EXPECT_TRUE(::IsWindowVisible(wnd->GetChild(CPluginEditorWnd::kRackId)->m_hWnd));
}

TEST_F(CEditorWindowTest, EditPageNeedsAFileInstrumentAndShowRackMessageReturnsToTheRack)
{
    wnd->Views().ShowEditPage();
    EXPECT_EQ(CPluginEditorWnd::kViewRack, wnd->Views().GetView()) << "no instrument selected";
    wnd->Views().ShowFxWindow();
    wnd->SendMessage(UWM_SHOW_RACK, 1);
    EXPECT_EQ(CPluginEditorWnd::kViewRack, wnd->Views().GetView());
    EXPECT_FALSE(wnd->IsBusy());
}

TEST_F(CEditorWindowTest, ClosingItselfLeavesTheInstanceWithoutAWindow)
{
    const HWND editor = wnd->m_hWnd;
    ::SendMessage(editor, WM_CLOSE, 0, 0);
    EXPECT_FALSE(::IsWindow(editor));
    EXPECT_EQ(nullptr, host.Plugin()->m_pEditorWnd);
    EXPECT_TRUE(QueryCloseEditor(host.Plugin()));
    host.Close();
}

} // namespace

namespace {

TEST_F(CEditorWindowTest, ResetSamplerUnloadsAndTheNamesAreCut)
{
    CTempDir dir;
    ASSERT_TRUE(WriteBytesToFile(dir.File("golden.vxa"), BuildGoldenInstrumentFile()));
    ASSERT_TRUE(Port()->LoadOrAssign(dir.File("golden.vxa").c_str(), 0, 0, 0, 255, -1, nullptr));
    wnd->SetModified(true);
    wnd->Relay().ResetSampler();
    EXPECT_TRUE(Port()->IsChannelFree(0));
    EXPECT_FALSE(wnd->IsModified());
    EXPECT_FALSE(wnd->IsBusy());

    const std::string longName(70, 'n');
    wnd->State().SetPresetNames(longName.c_str(), nullptr);
    EXPECT_EQ(std::string(63, 'n'), wnd->State().GetPresetName());
    EXPECT_STREQ("", wnd->State().GetBankName());
}

} // namespace

namespace {

// The strip menu's "Channel properties..." and "Stack properties..." open the rule host
// dialog on the key map of the strip's channel or on the stack; OK marks the performance
// modified.
TEST_F(CEditorWindowTest, StripPropertiesOpenTheRuleDialogsAndOkMarksThePerformanceModified)
{
    CTempDir dir;
    ASSERT_TRUE(WriteBytesToFile(dir.File("golden.vxa"), BuildGoldenInstrumentFile()));
    ASSERT_TRUE(Port()->LoadOrAssign(dir.File("golden.vxa").c_str(), 0, 0, 0, 255, -1, nullptr));
    wnd->SendMessage(UWM_INSTRUMENTS_CHANGED, 0, 0);
    PumpMessages();
    auto* rack = dynamic_cast<CInstrumentsWnd*>(wnd->GetChild(CPluginEditorWnd::kRackId));
    ASSERT_NE(nullptr, rack);
    CInstrumentStripWnd* strip = rack->GetStrip(0);
    ASSERT_NE(nullptr, strip);
    ASSERT_EQ(0, strip->GetChannel());

    UINT choice = 0;
    std::vector<std::string> items;
    const AfxMenuTracker previousTracker = AfxSetMenuTracker([&](HMENU menu, UINT, int, int, HWND) -> UINT {
        char text[64] = {};
        items.clear();
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
            ::GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
            items.emplace_back(text);
        }
        return choice;
    });
    std::string caption;
    bool keyMapPanel = false;
    int closeWith = IDOK;
    const AfxDialogHook previousHook = AfxSetDialogHook([&](CDialog& dialog) {
        char text[64] = {};
        ::GetWindowTextA(dialog.m_hWnd, text, sizeof(text));
        caption = text;
        auto* rules = dynamic_cast<CRuleHostDlg*>(&dialog);
        keyMapPanel = rules != nullptr && dynamic_cast<CRXKeymapWnd*>(rules->Editor()) != nullptr;
        dialog.PostMessage(WM_COMMAND, static_cast<WPARAM>(closeWith));
    });

    // Cancel leaves the performance as it was; OK marks it modified.
    for (const int button : {IDCANCEL, IDOK}) {
        wnd->SetModified(false);
        choice = kStripMenuChannelProperties;
        closeWith = button;
        caption.clear();
        strip->SendMessage(UWM_BUTTON_HIT, CInstrumentStripWnd::kNameId, 1);
        PumpMessages();
        EXPECT_EQ("Channel properties", caption);
        EXPECT_TRUE(keyMapPanel) << "the key map editor fills the dialog";
        EXPECT_EQ(button == IDOK, wnd->IsModified());
    }
    EXPECT_NE(std::find(items.begin(), items.end(), "Channel properties..."), items.end());
    // A plain instrument has no stack properties: the item is there, greyed, and opens
    // nothing.
    caption.clear();
    choice = kStripMenuStackProperties;
    strip->SendMessage(UWM_BUTTON_HIT, CInstrumentStripWnd::kNameId, 1);
    PumpMessages();
    EXPECT_TRUE(caption.empty());

    AfxSetDialogHook(previousHook);
    AfxSetMenuTracker(previousTracker);
}

} // namespace

namespace {

// The loaded-instruments window in the opened editor: the toolbar opens it at its default
// place over the rack, it follows the engine's instruments, and its place is kept across
// closing it, closing the editor (in the settings) and opening again.
CRect LoaderPlace(CPluginEditorWnd* wnd)
{
    CRect rect;
    wnd->Floating().GetLoaderWnd()->GetWindowRect(&rect);
    wnd->ScreenToClient(&rect);
    return rect;
}

TEST_F(CEditorWindowTest, LoaderWindowOpensFromTheToolbarOverTheRackAndFollowsTheInstruments)
{
    CTempDir dir;
    ASSERT_TRUE(WriteBytesToFile(dir.File("golden.vxa"), BuildGoldenInstrumentFile()));
    ASSERT_TRUE(Port()->LoadOrAssign(dir.File("golden.vxa").c_str(), 0, 2, 0, 255, -1, nullptr));
    host.Idle();
    PumpMessages();

    wnd->GetToolbar()->OnItemClick(1007, 0, 0);
    CLoaderWnd* loader = wnd->Floating().GetLoaderWnd();
    ASSERT_NE(nullptr, loader);
    EXPECT_EQ(loader->m_hWnd, ::GetDlgItem(wnd->m_hWnd, CPluginEditorWnd::kLoaderWndId));
    EXPECT_EQ(CEditorFloatingWindows::kDefaultLoaderRect, LoaderPlace(wnd));
    ASSERT_EQ(1, loader->GetList().GetItemCount());
    EXPECT_EQ("3", std::string(loader->GetList().GetItemText(0, kLoaderColumnChannel)));

    // Seen over the rack: the list's background shows where the window lies, after the
    // rack below it has repainted.
    wnd->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE | RDW_ALLCHILDREN);
    PumpMessages();
    HBITMAP shot = edtest::CaptureClient(wnd->m_hWnd);
    ASSERT_NE(nullptr, shot);
    EXPECT_TRUE(edtest::SaveScreenshot("editor-with-loaded-instruments", shot));
    CRect listRect;
    loader->GetList().GetWindowRect(&listRect);
    wnd->ScreenToClient(&listRect);
    EXPECT_EQ(CLoaderWnd::kListBackground,
              edtest::PixelOf(shot, (listRect.left + listRect.right) / 2, listRect.bottom - 6))
        << "the rack paints over the window";
    ::DeleteObject(shot);

    // A second press only brings it forward.
    wnd->GetToolbar()->OnItemClick(1007, 0, 0);
    EXPECT_EQ(loader, wnd->Floating().GetLoaderWnd());

    // The instrument goes: the engine's notification refreshes the list.
    CInstrumentList* list = host.Plugin()->GetEngineClient()->GetInstrumentList();
    list->UnloadInstrument(Port()->GetChannelInstrument(2));
    host.Idle();
    PumpMessages();
    EXPECT_EQ(0, loader->GetList().GetItemCount());
}

TEST_F(CEditorWindowTest, LoaderWindowKeepsItsPlaceAcrossClosingItAndTheEditor)
{
    wnd->Floating().ShowLoaderWnd();
    ASSERT_NE(nullptr, wnd->Floating().GetLoaderWnd());
    wnd->Floating().GetLoaderWnd()->MoveWindow(100, 200, 300, 150);
    ::SendMessage(wnd->Floating().GetLoaderWnd()->m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(nullptr, wnd->Floating().GetLoaderWnd());
    EXPECT_EQ(CRect(100, 200, 400, 350), wnd->Floating().GetSavedLoaderRect());

    wnd->Floating().ShowLoaderWnd();
    ASSERT_NE(nullptr, wnd->Floating().GetLoaderWnd());
    EXPECT_EQ(CRect(100, 200, 400, 350), LoaderPlace(wnd));

    // Closing the editor writes the place; the next editor opens it there.
    host.Close();
    RECT stored{};
    DWORD size = sizeof(stored);
    ASSERT_TRUE(ReadSetting(SettingId::LoaderWndPos, &stored, &size));
    EXPECT_EQ(sizeof(RECT), size);
    EXPECT_EQ(CRect(100, 200, 400, 350), CRect(stored));
    ASSERT_TRUE(host.Open());
    wnd = host.Window();
    wnd->Floating().ShowLoaderWnd();
    ASSERT_NE(nullptr, wnd->Floating().GetLoaderWnd());
    EXPECT_EQ(CRect(100, 200, 400, 350), LoaderPlace(wnd));

    // A stored place whose caption lies outside the editor, or that is no rectangle at
    // all, gives way to the default.
    host.Close();
    const RECT outside{2000, 2000, 2300, 2150};
    WriteSetting(SettingId::LoaderWndPos, &outside, sizeof(outside));
    ASSERT_TRUE(host.Open());
    wnd = host.Window();
    wnd->Floating().ShowLoaderWnd();
    EXPECT_EQ(CEditorFloatingWindows::kDefaultLoaderRect, LoaderPlace(wnd));
    host.Close();
    const uint8_t shortValue[8] = {100, 0, 0, 0, 100, 0, 0, 0};
    WriteSetting(SettingId::LoaderWndPos, shortValue, sizeof(shortValue));
    ASSERT_TRUE(host.Open());
    wnd = host.Window();
    wnd->Floating().ShowLoaderWnd();
    EXPECT_EQ(CEditorFloatingWindows::kDefaultLoaderRect, LoaderPlace(wnd));
}

} // namespace
