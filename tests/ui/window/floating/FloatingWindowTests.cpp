// The about window and the meter bridge: the fade driven tick by tick, the close request
// on a click and on a focus loss, the text from a product block of the tests' own; the
// meter bridge's size, meters and labels, its close request and saved place, and the
// placement rule as a table; both opened in the editor of a test host as a user opens
// them, and their pictures; the meter bridge above the host's window and other windows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/base/EngineRecords.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/WindowShot.h"
#include "tests/ui/window/EditorTestHost.h"
#include "tests/ui/window/EditorTestSupport.h"
#include "ui/window/AboutWnd.h"
#include "ui/window/EditorFloatingWindows.h"
#include "ui/window/MeterBridgePlacement.h"
#include "ui/window/MeterBridgeWnd.h"
#include "ui/window/PluginEditorWnd.h"
#include "ui/window/StatusBarManager.h"
#include "ui/window/StatusPanes.h"
#include "ui/window/rack/PluginToolbar.h"
#include "ui/toolkit/ToolkitMessages.h"
#include "ui/toolkit/controls/MeterControl.h"
#include "utils/Settings.h"

namespace floattest {

// The editor's stand-in: a visible frame that records the floating windows' requests.
class COwnerFrame : public CWnd
{
public:
    std::vector<std::string> log;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == UWM_SHOW_ABOUT) {
            log.push_back("about " + std::to_string(wParam));
            return 0;
        }
        if (message == UWM_SHOW_METER_BRIDGE) {
            log.push_back("meters " + std::to_string(wParam));
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// A product block of the tests' own, handed out by a host callback of the tests' own.
tProductInfo gProduct{};
int gProductAsks = 0;

int __cdecl FakeHost(CXSInstance*, int code, char* buffer, int, int)
{
    if (code != kEditorGetProductInfo || buffer == nullptr)
        return 0;
    ++gProductAsks;
    // The buffer receives the block's address, as the plug-in's callback answers.
    const void* info = &gProduct;
    std::memcpy(buffer, &info, sizeof(info));
    return 0;
}

void SetProduct(const char* name, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    gProduct = tProductInfo{};
    std::memcpy(gProduct.szProductName, name, strnlen(name, sizeof(gProduct.szProductName) - 1));
    gProduct.dwEngineVersion[0] = a;
    gProduct.dwEngineVersion[1] = b;
    gProduct.dwEngineVersion[2] = c;
    gProduct.dwEngineVersion[3] = d;
}

int AlphaOf(HWND wnd)
{
    BYTE alpha = 0;
    COLORREF key = 0;
    DWORD flags = 0;
    if (!::GetLayeredWindowAttributes(wnd, &key, &alpha, &flags))
        return -1;
    return alpha;
}

std::string CWndText(const CWnd& wnd)
{
    char text[128] = {};
    ::GetWindowTextA(wnd.m_hWnd, text, sizeof(text));
    return text;
}

int ChannelSum(COLORREF c)
{
    return GetRValue(c) + GetGValue(c) + GetBValue(c);
}

// Pixels of a capture inside a rectangle whose channel sum lies below `below` (dark
// ink) or, with light set, above it (light ink).
int InkPixels(HBITMAP bitmap, const RECT& area, int limit, bool light)
{
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            const int sum = ChannelSum(edtest::PixelOf(bitmap, x, y));
            if (light ? sum > limit : sum < limit)
                ++count;
        }
    }
    return count;
}

int DarkPixels(HBITMAP bitmap, const RECT& area)
{
    return InkPixels(bitmap, area, 240, false);
}

class FloatingWindow : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        ASSERT_TRUE(edtest::CreateFrame(owner, 500, 300));
        SetProduct("VXI", 3, 54, 3, 74958);
        gProductAsks = 0;
    }

    COwnerFrame owner;
};

// ---- About window ---------------------------------------------------------------------------

TEST_F(FloatingWindow, AboutFadesInBy25EachTickAndStopsOpaqueOnTheEleventh)
{
    CAboutWnd about(&FakeHost, nullptr);
    ASSERT_TRUE(about.Create(CRect(60, 60, 491, 309), &owner));
    EXPECT_TRUE(about.IsWindowVisible());
    EXPECT_EQ(CAboutWnd::kWindowName, std::string(CWndText(about)));
    const auto exStyle = static_cast<DWORD>(::GetWindowLongPtr(about.m_hWnd, GWL_EXSTYLE));
    EXPECT_EQ(DWORD(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST),
              exStyle & (WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
    BYTE alpha = 1;
    COLORREF key = 0;
    DWORD flags = 0;
    ASSERT_TRUE(::GetLayeredWindowAttributes(about.m_hWnd, &key, &alpha, &flags));
    EXPECT_EQ(0, alpha);
    EXPECT_EQ(RGB(255, 0, 0), key);
    EXPECT_EQ(DWORD(LWA_ALPHA | LWA_COLORKEY), flags);

    // The ticks come as messages here, one at a time; nothing waits on the clock.
    std::vector<int> seen;
    for (int tick = 0; tick < 12; ++tick) {
        about.SendMessage(WM_TIMER, CAboutWnd::kFadeTimer, 0);
        seen.push_back(AlphaOf(about.m_hWnd));
    }
    EXPECT_EQ((std::vector<int>{25, 50, 75, 100, 125, 150, 175, 200, 225, 250, 255, 255}), seen);
    // The window stopped its timer at full opacity: there is none left to kill.
    EXPECT_FALSE(::KillTimer(about.m_hWnd, CAboutWnd::kFadeTimer));
    EXPECT_TRUE(owner.log.empty());
}

TEST_F(FloatingWindow, AboutAsksItsEditorOnceToCloseOnAClickOrAFocusLoss)
{
    struct Case
    {
        const char* name;
        std::function<void(CAboutWnd&)> first;
        std::function<void(CAboutWnd&)> second;
    };
    auto click = [](CAboutWnd& about) {
        about.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 120));
    };
    auto focusAway = [this](CAboutWnd& about) {
        ::SetFocus(about.m_hWnd);
        ASSERT_EQ(about.m_hWnd, ::GetFocus());
        ::SetFocus(owner.m_hWnd);
    };
    const Case cases[] = {
        {"click, then the focus goes", click, focusAway},
        {"the focus goes, then a click", focusAway, click},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.log.clear();
        CAboutWnd about(&FakeHost, nullptr);
        ASSERT_TRUE(about.Create(CRect(60, 60, 491, 309), &owner));
        c.first(about);
        edtest::Pump();
        EXPECT_EQ((std::vector<std::string>{"about 0"}), owner.log);
        c.second(about);
        edtest::Pump();
        EXPECT_EQ((std::vector<std::string>{"about 0"}), owner.log);
        // The window only asks: it is still there until its editor destroys it.
        EXPECT_TRUE(::IsWindow(about.m_hWnd));
        about.DestroyWindow();
        edtest::Pump();
        EXPECT_EQ(1U, owner.log.size());
    }
}

TEST_F(FloatingWindow, AboutTitleAndVersionComeFromTheProductBlock)
{
    struct Case
    {
        const char* name;
        std::string title;
    };
    const Case cases[] = {
        {"VXI", "VXI Software Sampler"},
        {"vXi", "VXI Software Sampler"},
        {"Other Sampler", "Other Sampler"},
        {"VXI 2", "VXI 2"},
    };
    for (const Case& c : cases) {
        SetProduct(c.name, 3, 54, 3, 74958);
        EXPECT_EQ(c.title, CAboutWnd::TitleOf(&gProduct)) << c.name;
    }
    // A name that fills its field without a terminating zero stays inside the field.
    std::memset(gProduct.szProductName, 'N', sizeof(gProduct.szProductName));
    gProduct.szManufacturer[0] = 'X';
    EXPECT_EQ(std::string(64, 'N'), CAboutWnd::TitleOf(&gProduct));

    SetProduct("VXI", 3, 54, 3, 74958);
    const std::string body = CAboutWnd::BodyOf(&gProduct);
    EXPECT_EQ(0U, body.find("VXI Engine version (3.54.3.74958)\n\n")) << body;
    EXPECT_NE(std::string::npos, body.find("Copyright (C) Korvel"));
    SetProduct("VXI", 4, 1, 0, 12);
    EXPECT_EQ(0U, CAboutWnd::BodyOf(&gProduct).find("VXI Engine version (4.1.0.12)"));
    // Without a block: no title and no version, the notices alone.
    EXPECT_EQ("", CAboutWnd::TitleOf(nullptr));
    EXPECT_EQ(0U, CAboutWnd::BodyOf(nullptr).find("Copyright (C) Korvel"));
}

TEST_F(FloatingWindow, AboutPictureShowsItsTextInsideTheMarginsOverALightBackground)
{
    CAboutWnd about(&FakeHost, nullptr);
    ASSERT_TRUE(about.Create(CRect(60, 60, 491, 309), &owner));
    EXPECT_TRUE(about.HasBackground());
    EXPECT_TRUE(about.HasOverlay());
    for (int tick = 0; tick < 11; ++tick)
        about.SendMessage(WM_TIMER, CAboutWnd::kFadeTimer, 0);
    ::RedrawWindow(about.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    edtest::Pump();
    EXPECT_GT(gProductAsks, 0);
    HBITMAP shot = edtest::CaptureClient(about.m_hWnd);
    ASSERT_NE(nullptr, shot);
    EXPECT_TRUE(edtest::SaveScreenshot("about_window", shot));
    // The title line and the body carry dark text...
    EXPECT_GT(DarkPixels(shot, RECT{20, 15, 411, 35}), 60);
    EXPECT_GT(DarkPixels(shot, RECT{20, 45, 411, 200}), 400);
    // ...on a light ground (the middle of a gap between lines is bright)...
    EXPECT_GT(ChannelSum(edtest::PixelOf(shot, 215, 238)), 550);
    // ...and never in the side margins.
    EXPECT_EQ(0, DarkPixels(shot, RECT{2, 15, 19, 200}));
    EXPECT_EQ(0, DarkPixels(shot, RECT{412, 15, 429, 200}));
    // The maker's mark sits in the bottom-right corner: its ring is blue.
    bool ring = false;
    for (int y = 249 - 36; y < 249 && !ring; ++y) {
        for (int x = 431 - 48; x < 431 && !ring; ++x) {
            const COLORREF c = edtest::PixelOf(shot, x, y);
            ring = GetBValue(c) > 180 && GetRValue(c) < 120;
        }
    }
    EXPECT_TRUE(ring);
    ::DeleteObject(shot);
}

// ---- Meter bridge: placement ----------------------------------------------------------------

TEST(MeterBridgePlacement, SavedCornerPacksIntoSixteenBitHalvesBothWays)
{
    const POINT corners[] = {{0, 0}, {355, 126}, {1919, 1079}, {-1280, 40}, {-5, -300}};
    for (const POINT& p : corners) {
        const POINT back = UnpackMeterWndPos(PackMeterWndPos(p));
        EXPECT_EQ(p.x, back.x);
        EXPECT_EQ(p.y, back.y);
    }
    // Non-negative corners pack as top << 16 plus left.
    EXPECT_EQ(DWORD((126U << 16) + 355U), PackMeterWndPos(POINT{355, 126}));
}

TEST(MeterBridgePlacement, TableOfSavedValuesAndRoomAroundTheEditor)
{
    const RECT screen{0, 0, 1280, 1024};
    const SIZE size{516, 170};
    auto saved = [](int x, int y) { return std::optional<DWORD>(PackMeterWndPos(POINT{x, y})); };
    struct Case
    {
        const char* name;
        std::optional<DWORD> saved;
        RECT editor;
        POINT expected;
    };
    const Case cases[] = {
        {"nothing saved: above the editor", std::nullopt, {200, 300, 1050, 900}, {200, 130}},
        {"a good saved place", saved(700, 800), {200, 300, 1050, 900}, {700, 800}},
        {"saved on the screen's last pixels", saved(764, 854), {200, 300, 1050, 900}, {764, 854}},
        {"saved one pixel over the right edge", saved(765, 10), {200, 300, 1050, 900}, {200, 130}},
        {"saved off every monitor", saved(3000, 2000), {200, 300, 1050, 900}, {200, 130}},
        {"saved left of the screen", saved(-600, 10), {200, 300, 1050, 900}, {200, 130}},
        {"no room above: below", std::nullopt, {200, 100, 1050, 700}, {200, 700}},
        {"no room above or below: left", std::nullopt, {600, 100, 1050, 900}, {84, 100}},
        {"only room to the right", std::nullopt, {100, 100, 700, 900}, {700, 100}},
        {"no room anywhere", std::nullopt, {0, 100, 1000, 900}, {100, 200}},
    };
    for (const Case& c : cases) {
        const POINT at = ChooseMeterBridgePos(c.saved, size, screen, c.editor);
        EXPECT_EQ(c.expected.x, at.x) << c.name;
        EXPECT_EQ(c.expected.y, at.y) << c.name;
    }
    // A screen that starts left of the primary monitor takes a negative saved place.
    const RECT wide{-1280, 0, 1280, 1024};
    const POINT left = ChooseMeterBridgePos(saved(-1000, 50), size, wide, RECT{200, 300, 1050, 900});
    EXPECT_EQ(-1000, left.x);
    EXPECT_EQ(50, left.y);
}

class MeterBridgeSetting : public CKorvelRegistryTest
{};

TEST_F(MeterBridgeSetting, OnlyAFourByteDwordCountsAsASavedPlace)
{
    EXPECT_FALSE(ReadMeterWndPos().has_value()); // nothing stored
    char keyPath[kSettingLocationChars] = {};
    char valueName[kSettingLocationChars] = {};
    HKEY root = nullptr;
    ASSERT_GE(GetSettingLocation(SettingId::MeterWndPos, keyPath, valueName, nullptr, nullptr, &root), 0);
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              ::RegCreateKeyExA(root, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    struct Case
    {
        const char* name;
        DWORD type;
        std::vector<BYTE> bytes;
        bool counts;
    };
    const Case cases[] = {
        {"two bytes", REG_BINARY, {0x10, 0x00}, false},
        {"four bytes of binary", REG_BINARY, {0x10, 0x00, 0x20, 0x00}, false},
        {"eight bytes", REG_QWORD, {0x10, 0x00, 0x20, 0x00, 0, 0, 0, 0}, false},
        {"a text", REG_SZ, {'1', '2', 0}, false},
        {"a DWORD", REG_DWORD, {0x10, 0x00, 0x20, 0x00}, true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExA(key, valueName, 0, c.type, c.bytes.data(),
                                                  static_cast<DWORD>(c.bytes.size())));
        const std::optional<DWORD> value = ReadMeterWndPos();
        EXPECT_EQ(c.counts, value.has_value()) << c.name;
        if (value) {
            EXPECT_EQ(DWORD(0x00200010), *value) << c.name;
        }
    }
    ::RegCloseKey(key);
    WriteMeterWndPos(POINT{-20, 300});
    ASSERT_TRUE(ReadMeterWndPos().has_value());
    EXPECT_EQ(-20, UnpackMeterWndPos(*ReadMeterWndPos()).x);
    EXPECT_EQ(300, UnpackMeterWndPos(*ReadMeterWndPos()).y);
}

// ---- Meter bridge: the window ---------------------------------------------------------------

TEST_F(FloatingWindow, MeterBridgeOf16PairsIs510WideInsideItsFramesWithMetersInPlace)
{
    CMeterBridgeWnd bridge(nullptr, 16);
    int width = 0;
    int height = 0;
    bridge.GetWindowSize(&width, &height);
    EXPECT_EQ(510 + 2 * ::GetSystemMetrics(SM_CXDLGFRAME), width);
    EXPECT_EQ(148 + ::GetSystemMetrics(SM_CYSMCAPTION) + ::GetSystemMetrics(SM_CYDLGFRAME), height);
    ASSERT_TRUE(bridge.Create(CRect(40, 40, 40 + width, 40 + height), &owner));
    EXPECT_TRUE(bridge.IsWindowVisible());
    EXPECT_EQ(std::string("Output levels"), CWndText(bridge));
    RECT client{0, 0, 0, 0};
    bridge.GetClientRect(&client);
    EXPECT_EQ(510, client.right);

    // The control covers the client area; the meters stand in pairs around 30 + 30 i.
    CMeterBridgeControl* control = bridge.GetControl();
    ASSERT_NE(nullptr, control);
    EXPECT_EQ(control->m_hWnd, ::GetDlgItem(bridge.m_hWnd, 1000));
    RECT area{0, 0, 0, 0};
    control->GetClientRect(&area);
    EXPECT_EQ(client.right, area.right);
    EXPECT_EQ(client.bottom, area.bottom);
    EXPECT_EQ(16, control->GetPairCount());
    EXPECT_EQ(nullptr, control->GetMeter(32));
    for (int i = 0; i < 32; ++i) {
        CMeterControl* meter = control->GetMeter(i);
        ASSERT_NE(nullptr, meter) << i;
        EXPECT_EQ(1000 + i, meter->GetDlgCtrlID());
        EXPECT_FLOAT_EQ(127.0F, meter->m_maximum);
        EXPECT_FLOAT_EQ(0.0F, meter->GetLevel());
        RECT place{0, 0, 0, 0};
        meter->GetWindowRect(&place);
        ::MapWindowPoints(nullptr, control->m_hWnd, reinterpret_cast<POINT*>(&place), 2);
        const int centre = 30 + 30 * (i / 2);
        EXPECT_EQ(centre - 7 + 8 * (i % 2), place.left) << i;
        EXPECT_EQ(10, place.top) << i;
        EXPECT_EQ(7, place.right - place.left) << i;
        EXPECT_EQ(112, place.bottom - place.top) << i;
    }
}

TEST_F(FloatingWindow, MeterBridgeCloseAsksTheEditorAndDestroySavesItsPlace)
{
    auto* bridge = new CMeterBridgeWnd(nullptr, 4);
    int width = 0;
    int height = 0;
    bridge->GetWindowSize(&width, &height);
    ASSERT_TRUE(bridge->Create(CRect(123, 77, 123 + width, 77 + height), &owner));
    // The close button: the window stays until the editor destroys it.
    bridge->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    edtest::Pump();
    EXPECT_EQ((std::vector<std::string>{"meters 0"}), owner.log);
    EXPECT_TRUE(::IsWindow(bridge->m_hWnd));
    EXPECT_FALSE(ReadMeterWndPos().has_value());
    bridge->DestroyWindow();
    delete bridge;
    ASSERT_TRUE(ReadMeterWndPos().has_value());
    EXPECT_EQ(DWORD((77U << 16) + 123U), *ReadMeterWndPos());
}

TEST_F(FloatingWindow, MeterBridgePictureShowsEveryPairLabelledWithItsLevels)
{
    CMeterBridgeWnd bridge(nullptr, 8);
    int width = 0;
    int height = 0;
    bridge.GetWindowSize(&width, &height);
    ASSERT_TRUE(bridge.Create(CRect(40, 40, 40 + width, 40 + height), &owner));
    CMeterBridgeControl* control = bridge.GetControl();
    ASSERT_NE(nullptr, control);
    // A level source of the tests' own: pair i's left meter at 16 i, its right one full
    // on odd pairs. Nothing in the product feeds them.
    for (int pair = 0; pair < 8; ++pair) {
        control->GetMeter(2 * pair)->SetLevel(static_cast<float>(16 * pair));
        control->GetMeter(2 * pair + 1)->SetLevel(pair % 2 != 0 ? 127.0F : 0.0F);
    }
    control->Redraw(true);
    edtest::Pump();
    HBITMAP shot = edtest::CaptureClient(control->m_hWnd);
    ASSERT_NE(nullptr, shot);
    EXPECT_TRUE(edtest::SaveScreenshot("meter_bridge", shot));
    RECT client{0, 0, 0, 0};
    control->GetClientRect(&client);

    // A full meter and an empty one differ along the scale; equal levels look alike.
    const int row = 10 + 59; // a segment of the scale, not a gap between two
    const COLORREF fullRight = edtest::PixelOf(shot, 30 + 30 * 1 + 1 + 3, row);
    const COLORREF emptyRight = edtest::PixelOf(shot, 30 + 30 * 0 + 1 + 3, row);
    EXPECT_NE(fullRight, emptyRight);
    EXPECT_EQ(fullRight, edtest::PixelOf(shot, 30 + 30 * 7 + 1 + 3, row));
    EXPECT_EQ(emptyRight, edtest::PixelOf(shot, 30 + 30 * 6 + 1 + 3, row));
    // Pair 0's left meter is empty and pair 7's left one (112 of 127) lit at that row.
    EXPECT_EQ(emptyRight, edtest::PixelOf(shot, 30 - 7 + 3, row));
    EXPECT_EQ(fullRight, edtest::PixelOf(shot, 30 + 30 * 7 - 7 + 3, row));

    // Each pair's label is light text inside its own box under the meters (the ground
    // is the editor's dark texture), with a clear column between two labels.
    const RECT band{0, client.bottom - 20, client.right, client.bottom};
    for (int pair = 0; pair < 8; ++pair) {
        const int c = 30 + 30 * pair;
        EXPECT_GT(InkPixels(shot, RECT{c - 15, band.top, c + 15, band.bottom}, 450, true), 8) << pair;
        EXPECT_EQ(0, InkPixels(shot, RECT{c + 15, band.top, c + 16, band.bottom}, 450, true)) << pair;
    }
    // No gaps: the band above the meters and the strips between pairs are painted (no
    // unpainted black and no stray white) across the whole width.
    for (int x = 0; x < client.right; ++x) {
        const int sum = ChannelSum(edtest::PixelOf(shot, x, 4));
        EXPECT_GT(sum, 60) << x;
        EXPECT_LT(sum, 700) << x;
    }
    ::DeleteObject(shot);
    HBITMAP whole = shot::CaptureWindow(bridge.m_hWnd);
    ASSERT_NE(nullptr, whole);
    EXPECT_TRUE(shot::SavePng("editor", "meter_bridge_window", whole));
    ::DeleteObject(whole);
}

// ---- In the editor --------------------------------------------------------------------------

class FloatingInEditor : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        ASSERT_TRUE(host.Open());
        host.FitFrameToEditor();
        wnd = host.Window();
        ASSERT_NE(nullptr, wnd);
    }

    CEditorTestHost host;
    CPluginEditorWnd* wnd = nullptr;
};

TEST_F(FloatingInEditor, HelpMenusAboutOpensTheWindowCentredAndAClickClosesIt)
{
    edtest::CScopedMenuTracker tracker([](HMENU, UINT, int, int, HWND) -> UINT { return kToolbarAbout; });
    CWnd* toolbar = wnd->GetChild(CPluginEditorWnd::kToolbarId);
    ASSERT_NE(nullptr, toolbar);
    // The Help item (807, 1, 35 x 22).
    toolbar->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(824, 12));
    toolbar->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(824, 12));
    edtest::Pump();
    CAboutWnd* about = wnd->Floating().GetAboutWnd();
    ASSERT_NE(nullptr, about);
    RECT editor{0, 0, 0, 0};
    wnd->GetWindowRect(&editor);
    RECT place{0, 0, 0, 0};
    about->GetWindowRect(&place);
    EXPECT_EQ(431, place.right - place.left);
    EXPECT_EQ(249, place.bottom - place.top);
    EXPECT_LE(std::abs((place.left + place.right) - (editor.left + editor.right)), 1);
    EXPECT_LE(std::abs((place.top + place.bottom) - (editor.top + editor.bottom)), 1);
    // Asking again keeps the one window.
    wnd->SendMessage(UWM_SHOW_ABOUT, 1, 0);
    EXPECT_EQ(about, wnd->Floating().GetAboutWnd());

    // The picture with the product's own block, once faded in.
    for (int tick = 0; tick < 11; ++tick)
        about->SendMessage(WM_TIMER, CAboutWnd::kFadeTimer, 0);
    ::RedrawWindow(about->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HBITMAP shot = edtest::CaptureClient(about->m_hWnd);
    ASSERT_NE(nullptr, shot);
    EXPECT_TRUE(edtest::SaveScreenshot("about_window_in_editor", shot));
    // The engine's version line from the instance's own block (the test library's block
    // carries no product name, so its title line stays empty).
    EXPECT_GT(DarkPixels(shot, RECT{20, 45, 411, 58}), 60);
    ::DeleteObject(shot);

    about->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100));
    edtest::Pump();
    EXPECT_EQ(nullptr, wnd->Floating().GetAboutWnd());
}

TEST_F(FloatingInEditor, MeterBridgeShows16PairsFor32OutputsAndReopensWhereItWasClosed)
{
    // The levels pane of the status bar opens it.
    wnd->SetOptions(CPluginEditorWnd::kOptionStatusAndSavePrompt, 1);
    CBaseStatusPane* levels = wnd->GetStatusBarManager().GetPane(CStatusBarManager::kPaneLevels);
    ASSERT_NE(nullptr, levels);
    ASSERT_NE(nullptr, levels->m_hWnd);
    levels->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 8));
    edtest::Pump();
    CMeterBridgeWnd* bridge = wnd->Floating().GetMeterBridge();
    ASSERT_NE(nullptr, bridge);
    EXPECT_EQ(16, bridge->GetPairCount());
    RECT place{0, 0, 0, 0};
    bridge->GetWindowRect(&place);
    EXPECT_EQ(510 + 2 * ::GetSystemMetrics(SM_CXDLGFRAME), place.right - place.left);
    // Nothing saved yet: the rule places it beside the editor, on the screen.
    RECT editor{0, 0, 0, 0};
    wnd->GetWindowRect(&editor);
    const SIZE size{place.right - place.left, place.bottom - place.top};
    const POINT expected = ChooseMeterBridgePos(std::nullopt, size, GetVirtualScreenRect(), editor);
    EXPECT_EQ(expected.x, place.left);
    EXPECT_EQ(expected.y, place.top);

    // The user moves it and closes it with its close button; it opens there again.
    bridge->SetWindowPos(nullptr, 37, 21, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    bridge->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    edtest::Pump();
    EXPECT_EQ(nullptr, wnd->Floating().GetMeterBridge());
    wnd->SendMessage(UWM_SHOW_METER_BRIDGE, 1, 0);
    bridge = wnd->Floating().GetMeterBridge();
    ASSERT_NE(nullptr, bridge);
    bridge->GetWindowRect(&place);
    EXPECT_EQ(37, place.left);
    EXPECT_EQ(21, place.top);
    // It goes with the editor, keeping its place.
    bridge->SetWindowPos(nullptr, 52, 33, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    host.Close();
    ASSERT_TRUE(ReadMeterWndPos().has_value());
    EXPECT_EQ(DWORD((33U << 16) + 52U), *ReadMeterWndPos());
}

// Where a window stands among the top-level windows: 0 on top, -1 when not there.
int ZPlace(HWND wnd)
{
    int place = 0;
    for (HWND w = ::GetTopWindow(nullptr); w != nullptr; w = ::GetWindow(w, GW_HWNDNEXT), ++place)
        if (w == wnd)
            return place;
    return -1;
}

TEST_F(FloatingInEditor, MeterBridgeStaysAboveTheHostWindowWhenTheHostOrAnotherWindowIsActivated)
{
    // A topmost tool window owned by the host's frame: a click on the host, or on another
    // program's window, leaves the levels in sight.
    wnd->SendMessage(UWM_SHOW_METER_BRIDGE, 1, 0);
    edtest::Pump();
    CMeterBridgeWnd* bridge = wnd->Floating().GetMeterBridge();
    ASSERT_NE(nullptr, bridge);
    HWND frame = host.Frame();
    EXPECT_EQ(frame, ::GetWindow(bridge->m_hWnd, GW_OWNER));
    const LONG_PTR extended = ::GetWindowLongPtr(bridge->m_hWnd, GWL_EXSTYLE);
    EXPECT_NE(0, extended & WS_EX_TOPMOST);
    EXPECT_NE(0, extended & WS_EX_TOOLWINDOW);

    ::SetForegroundWindow(frame);
    ::SetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    edtest::Pump();
    EXPECT_EQ(frame, ::GetActiveWindow());
    EXPECT_LT(ZPlace(bridge->m_hWnd), ZPlace(frame));

    HWND other = ::CreateWindowExA(0, "STATIC", "another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                   400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, other);
    ::SetForegroundWindow(other);
    ::SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    edtest::Pump();
    EXPECT_GE(ZPlace(other), 0);
    EXPECT_LT(ZPlace(bridge->m_hWnd), ZPlace(other));
    EXPECT_LT(ZPlace(other), ZPlace(frame));
    ::DestroyWindow(other);
}

} // namespace floattest
