// The editor's status bar as the user meets it: which panes show where, what they show
// during a load, the level bars, the port-link lights, the pause dialog, and the status
// thread stopping while an update waits for the loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/ports/MPort.h"
#include "platform/mfc/StatusBar.h"
#include "plugin/VexaPlugin.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/ui/window/EditorTestHost.h"
#include "tests/ui/window/EditorTestSupport.h"
#include "tests/ui/window/StatusFakes.h"
#include "ui/window/PluginEditorWnd.h"
#include "ui/window/StatusBarManager.h"
#include "utils/Settings.h"

namespace {

class StatusBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMessageBoxRecorder::Reset();
        ASSERT_TRUE(edtest::CreateFrame(frame, 866, 120));
        ASSERT_TRUE(bar.Create(&frame));
        frame.SendMessage(WM_SIZE, 0, MAKELPARAM(850, 80));
        bar.SendMessage(WM_SIZE, 0, 0);
    }
    void TearDown() override
    {
        manager.StopThread();
        frame.DestroyWindow();
        EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    }

    std::string PaneText(CProgressPane& pane)
    {
        char text[CBaseStatusPane::kTextSize];
        pane.GetText(text);
        return text;
    }

    CWnd frame;
    CStatusBar bar;
    CFakeStatusEngine engine;
    CFakeLoader loader;
    CStatusBarManager manager;
};

} // namespace

TEST_F(StatusBarTest, PaneMaskGivesThePanesInIndexOrderWithTheirWidths)
{
    manager.Attach(&bar, &engine, 0x90);
    EXPECT_EQ(manager.GetNormalMask(), 0x90u);
    EXPECT_EQ(manager.GetLoadingMask(), 0x83u);

    struct Case
    {
        uint32_t mask;
        std::vector<int> panes;
    };
    for (const Case& c :
         {Case{0x90, {4, 7}}, Case{0x1DC, {2, 3, 4, 6, 7, 8}}, Case{0x83, {0, 1, 7}}, Case{0x820, {5, 11}}}) {
        SCOPED_TRACE(c.mask);
        manager.ApplyPaneMask(c.mask);
        ASSERT_EQ(manager.GetShownCount(), int(c.panes.size()));
        ASSERT_EQ(bar.GetCount(), int(c.panes.size()));
        for (int position = 0; position < int(c.panes.size()); ++position) {
            const int index = c.panes[size_t(position)];
            EXPECT_EQ(manager.GetPaneAt(position), index);
            UINT id = 0, style = 0;
            int width = 0;
            bar.GetPaneInfo(position, id, style, width);
            CBaseStatusPane* pane = manager.GetPane(index);
            if (position == 0) {
                EXPECT_EQ(style, SBPS_STRETCH | SBPS_NOBORDERS);
                EXPECT_EQ(width, 100);
            } else {
                EXPECT_EQ(width, pane->GetWidth());
                EXPECT_EQ(id, index == 11 ? ID_INDICATOR_NUM : 0u);
                EXPECT_EQ(style, index == 11 ? SBPS_NORMAL : SBPS_DISABLED);
            }
            // Each shown pane's window lies over its item; the first at the item's right end.
            ASSERT_NE(pane->m_hWnd, nullptr);
            EXPECT_TRUE(pane->IsWindowVisible());
            CRect item, placed;
            bar.GetItemRect(position, &item);
            pane->GetWindowRect(&placed);
            bar.ScreenToClient(&placed);
            EXPECT_EQ(placed.right, item.right);
            EXPECT_EQ(placed.left,
                      position == 0 ? std::max(item.left, item.right - pane->GetWidth()) : item.left);
        }
        for (int index = 0; index < CStatusBarManager::kPanes; ++index) {
            if (!(c.mask & (1u << index)) && manager.GetPane(index)->m_hWnd != nullptr) {
                EXPECT_FALSE(manager.GetPane(index)->IsWindowVisible()) << "pane " << index;
            }
        }
    }
    // The voices meter takes the polyphony roof as its maximum and its two-value text.
    manager.ApplyPaneMask(0x10);
    EXPECT_EQ(manager.VoicesPane().GetMaximum(), 128);
    manager.Update();
    char text[CBaseStatusPane::kTextSize];
    manager.VoicesPane().FormatText(text);
    EXPECT_STREQ(text, "voices 12 - peak 40");
}

TEST_F(StatusBarTest, UpdateShowsTheLoadersProgress)
{
    manager.Attach(&bar, &engine, 0x90);
    struct Case
    {
        const char* file;
        int count;
        int index;
        uint32_t value;
        const char* fileText;
        int filePercent;
        const char* itemText;
        int itemPercent;
    };
    for (const Case& c :
         {Case{"C:\\Lib\\Grand Piano.VXA", 4, 1, 120, "Loading instrument...", 50, "(2/4) Grand Piano.VXA",
               60},
          Case{"C:\\Lib\\Strings.xsp", 3, 0, 200, "Loading Strings.xsp", 33, "(1/3) Grand Piano.VXA", 100},
          Case{"C:\\Lib\\Strings.xsp", 0, 2, 80, "Loading Strings.xsp", 0, "", 40}}) {
        SCOPED_TRACE(c.file);
        loader.filePath = c.file;
        loader.itemPath = "C:\\Lib\\Grand Piano.VXA";
        loader.count = c.count;
        loader.itemIndex = c.index;
        loader.progress = c.value;
        manager.BeginLoading(&loader);
        EXPECT_EQ(manager.GetCurrentMask(), 0x83u);
        EXPECT_EQ(PaneText(manager.FilePane()), "Loading instrument");
        manager.Update();
        EXPECT_EQ(PaneText(manager.FilePane()), c.fileText);
        EXPECT_EQ(manager.FilePane().GetPercent(), c.filePercent);
        EXPECT_EQ(PaneText(manager.ItemPane()), c.itemText);
        EXPECT_EQ(manager.ItemPane().GetPercent(), c.itemPercent);
        manager.EndLoading();
        EXPECT_EQ(manager.GetCurrentMask(), 0x90u);
        EXPECT_EQ(manager.FilePane().GetPercent(), 0);
    }
}

TEST_F(StatusBarTest, LevelsFallSlowlyAndBarsHaveTheirLength)
{
    CLevelsPane& levels = manager.LevelsPane();
    struct Step
    {
        int left, right, shownLeft, shownRight;
    };
    for (const Step& s :
         {Step{100, 50, 100, 50}, Step{0, 0, 96, 46}, Step{120, 3, 120, 42}, Step{500, -7, 127, 38}}) {
        levels.SetLevels(s.left, s.right);
        EXPECT_EQ(levels.GetLeft(), s.shownLeft);
        EXPECT_EQ(levels.GetRight(), s.shownRight);
    }
    EXPECT_EQ(CLevelsPane::BarLength(126, 119), 108);
    EXPECT_EQ(CLevelsPane::BarLength(127, 119), 119);
    EXPECT_EQ(CLevelsPane::BarLength(1, 119), 3);
    EXPECT_EQ(CLevelsPane::BarLength(0, 119), 0);
}

TEST_F(StatusBarTest, PortLinkClickedTwiceGivesTheMapBack)
{
    manager.Attach(&bar, &engine, 0x20);
    CPortStatusPane& ports = manager.PortsPane();
    ASSERT_NE(ports.m_hWnd, nullptr);
    uint8_t before[8];
    memcpy(before, engine.map, sizeof(before));
    auto click = [&](int x) {
        ports.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 6));
        ports.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, 6));
    };
    const int port3 = CPortStatusPane::kLightsX + 3 * CPortStatusPane::kLightStep + 6;
    click(port3);
    EXPECT_EQ(engine.map[3], 0x09);
    EXPECT_EQ(engine.map[0], 0x08);
    manager.Update();
    EXPECT_EQ(ports.LightRow(3), 0);
    click(port3);
    EXPECT_EQ(0, memcmp(engine.map, before, sizeof(before)));
    manager.Update();
    EXPECT_EQ(ports.LightRow(3), 3); // its own map, port closed
    EXPECT_EQ(ports.LightRow(1), 2); // its own map, port open

    // Port 0's light does nothing; left of the lights the inputs switch.
    click(CPortStatusPane::kLightsX + 4);
    EXPECT_EQ(0, memcmp(engine.map, before, sizeof(before)));
    click(20);
    EXPECT_FALSE(engine.inputsOpen);

    // Activity lights the port for ten updates.
    engine.activity[2] = 1;
    manager.Update();
    EXPECT_EQ(ports.LightRow(2), 1);
    for (int i = 0; i < 10; ++i)
        manager.Update();
    EXPECT_EQ(ports.LightRow(2), 3);
}

TEST_F(StatusBarTest, PauseRequestShowsTheDialogWhoseButtonsResumeOrStop)
{
    manager.Attach(&bar, &engine, 0x90);
    loader.count = 2;
    manager.BeginLoading(&loader);
    CProgressPane& file = manager.FilePane();
    CPauseDlg& dialog = manager.GetPauseDialog();
    ASSERT_NE(dialog.m_hWnd, nullptr);
    EXPECT_FALSE(dialog.IsWindowVisible());
    char caption[64] = {};
    dialog.GetWindowText(caption, sizeof(caption));
    EXPECT_STREQ(caption, "Instrument loader paused");

    // A click right of the pause button is no request.
    file.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 6));
    EXPECT_FALSE(file.HasPauseRequest());
    for (int button : {IDOK, IDCANCEL}) {
        SCOPED_TRACE(button);
        file.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 6));
        EXPECT_TRUE(file.HasPauseRequest());
        loader.cancels.clear();
        manager.Update();
        EXPECT_TRUE(manager.IsPaused());
        ASSERT_EQ(loader.cancels, std::vector<uint32_t>{ILoadProgress::kLoaderPause});
        ASSERT_TRUE(edtest::PumpUntil([&] { return dialog.IsWindowVisible() != FALSE; }));
        ::SendMessage(::GetDlgItem(dialog.m_hWnd, button), BM_CLICK, 0, 0);
        EXPECT_FALSE(manager.IsPaused());
        EXPECT_FALSE(dialog.IsWindowVisible());
        EXPECT_EQ(loader.cancels.back(),
                  button == IDOK ? ILoadProgress::kLoaderResume : ILoadProgress::kLoaderStop);
        EXPECT_EQ(manager.IsLoading(), button == IDOK);
    }
    // Cancel ended the loading pump: it returns at once.
    manager.PumpMessages();
    manager.EndLoading();
}

TEST_F(StatusBarTest, StopWhileAnUpdateWaitsForTheLoaderEndsTheThreadCleanly)
{
    EXPECT_TRUE(manager.StartThread(500));
    EXPECT_EQ(manager.GetPeriod(), 10);
    manager.StopThread();
    EXPECT_TRUE(manager.StartThread(20));
    EXPECT_EQ(manager.GetPeriod(), 50);
    manager.StopThread();

    manager.Attach(&bar, &engine, 0x90);
    loader.count = 3;
    loader.itemPath = "C:\\Lib\\Organ.vxa";
    manager.BeginLoading(&loader);
    loader.Block();
    ASSERT_TRUE(manager.StartThread(20));
    ASSERT_EQ(::WaitForSingleObject(loader.entered, 5000), WAIT_OBJECT_0);
    // The worker is inside Update. The loader goes on a little later, from elsewhere; the
    // worker then finishes its update without waiting for this (blocked) thread.
    std::thread later([&] {
        ::Sleep(200);
        loader.Release();
    });
    manager.StopThread();
    later.join();
    EXPECT_FALSE(manager.IsThreadRunning());
    // The update that was under way finished.
    EXPECT_EQ(manager.ItemPane().GetPercent(), 0);
    char text[CBaseStatusPane::kTextSize];
    manager.ItemPane().GetText(text);
    EXPECT_STREQ(text, "(1/3) Organ.vxa");
    const LONG calls = loader.calls;
    bar.DestroyWindow();
    ::Sleep(100);
    EXPECT_EQ(loader.calls, calls);
}

TEST_F(StatusBarTest, ScreenshotDuringALoad)
{
    manager.Attach(&bar, &engine, 0x90);
    manager.SetPaneMask(0x14C, true);
    engine.levelLeft = 100;
    engine.levelRight = 60;
    loader.filePath = "C:\\Lib\\Strings.xsp";
    loader.itemPath = "C:\\Lib\\Violins.vxa";
    loader.count = 4;
    loader.itemIndex = 1;
    loader.progress = 100;
    manager.BeginLoading(&loader);
    manager.Update();
    frame.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    edtest::Pump();

    // The bar as the user sees it.
    HBITMAP shot = edtest::CaptureClient(bar.m_hWnd);
    EXPECT_TRUE(edtest::SaveScreenshot("status_bar_loading", shot));
    CRect client;
    bar.GetClientRect(&client);
    auto placeOf = [&](CWnd& pane) {
        CRect rect;
        pane.GetWindowRect(&rect);
        bar.ScreenToClient(&rect);
        // Every pane lies inside the bar.
        EXPECT_GE(rect.top, client.top);
        EXPECT_LE(rect.bottom, client.bottom);
        EXPECT_LE(rect.right, client.right);
        return rect;
    };
    // Pane 0 is half full: the bar's colour left of its middle, the empty panel right of it.
    const CRect file = placeOf(manager.FilePane());
    const COLORREF filled = edtest::PixelOf(shot, file.left + file.Width() / 4, file.top + file.Height() / 2);
    const COLORREF empty =
        edtest::PixelOf(shot, file.left + 3 * file.Width() / 4, file.top + file.Height() / 2);
    EXPECT_GT(GetBValue(filled), GetBValue(empty) + 40) << std::hex << filled << " " << empty;
    // The memory meter is 30 % filled with its green bar.
    const CRect memory = placeOf(manager.MemoryPane());
    const COLORREF meter = edtest::PixelOf(shot, memory.left + 10, memory.top + memory.Height() / 2);
    EXPECT_GT(GetGValue(meter), GetRValue(meter) + 30) << std::hex << meter;
    const COLORREF rest = edtest::PixelOf(shot, memory.right - 10, memory.top + memory.Height() / 2);
    EXPECT_LT(GetGValue(rest), GetGValue(meter)) << std::hex << rest;
    ::DeleteObject(shot);
    manager.EndLoading();
}

namespace {

// The editor opened by a host, with the golden instrument on channel 0 and the engine
// rendering as the host drives it: the status bar as the user meets it while notes sound.
class StatusBarInPluginTest : public CKorvelRegistryTest
{
protected:
    static constexpr int kBlock = 256;
    static constexpr int kRoof = 16;
    static constexpr int kMaxNotes = 16;

    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
        // A small ceiling, so that a few voices fill a visible part of the voices meter.
        ASSERT_TRUE(WriteSettingDword(SettingId::PolyphonyRoof, kRoof));
        ASSERT_TRUE(host.Open());
        ASSERT_TRUE(WriteBytesToFile(dir.File("golden.vxa"), BuildGoldenInstrumentFile()));
        ASSERT_TRUE(
            Client()->GetPort(0)->LoadOrAssign(dir.File("golden.vxa").c_str(), 0, 0, 0, 255, -1, nullptr));
        host.Dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0F);
        host.Dispatch(effSetBlockSize, 0, kBlock);
        host.Dispatch(effMainsChanged, 0, 1);
    }
    void TearDown() override
    {
        host.Dispatch(effMainsChanged, 0, 0);
        host.Close();
        EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
        CKorvelRegistryTest::TearDown();
    }

    CVexaUserInterface* Client() const { return host.Plugin()->GetEngineClient(); }
    CStatusBarManager& Status() const { return host.Window()->GetStatusBarManager(); }

    // Note-ons of `keys` (the instrument's looped region holds them) and blocks rendered.
    void Play(const std::vector<int>& keys, int blocks)
    {
        std::vector<VstMidiEvent> notes(keys.size());
        std::vector<VstEvent*> pointers;
        for (size_t i = 0; i < keys.size(); ++i) {
            notes[i].type = kVstMidiType;
            notes[i].byteSize = static_cast<VstInt32>(sizeof(VstMidiEvent));
            notes[i].midiData[0] = static_cast<char>(0x90);
            notes[i].midiData[1] = static_cast<char>(keys[i]);
            notes[i].midiData[2] = 100;
            pointers.push_back(reinterpret_cast<VstEvent*>(&notes[i]));
        }
        // The event list as a host lays it out, its array running on past the two
        // entries the list declares.
        struct
        {
            VstInt32 numEvents;
            VstIntPtr reserved;
            VstEvent* events[kMaxNotes];
        } list{};
        EXPECT_LE(pointers.size(), static_cast<size_t>(kMaxNotes));
        list.numEvents = static_cast<VstInt32>(std::min(pointers.size(), static_cast<size_t>(kMaxNotes)));
        std::copy(pointers.begin(), pointers.begin() + list.numEvents, list.events);
        auto* events = reinterpret_cast<VstEvents*>(&list);
        AEffect* effect = host.Effect();
        std::vector<std::vector<float>> memory(static_cast<size_t>(effect->numOutputs),
                                               std::vector<float>(kBlock));
        std::vector<float*> outputs;
        for (auto& channel : memory)
            outputs.push_back(channel.data());
        for (int n = 0; n < blocks; ++n) {
            if (n == 0 && !pointers.empty())
                host.Dispatch(effProcessEvents, 0, 0, events);
            effect->processReplacing(effect, nullptr, outputs.data(), kBlock);
        }
    }

    // The status bar drawn and captured as the user sees it.
    HBITMAP Shoot(const char* name)
    {
        Status().Update();
        host.Idle(2);
        CWnd* bar = host.Window()->GetChild(CPluginEditorWnd::kStatusBarId);
        bar->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        PumpMessages();
        HBITMAP shot = edtest::CaptureClient(bar->m_hWnd);
        EXPECT_TRUE(edtest::SaveScreenshot(name, shot)) << name;
        return shot;
    }

    CTempDir dir;
    CEditorTestHost host;
};

} // namespace

// The fake that the status bar's other tests use answers GetCpuLoad as the real client's
// figures do: with figures, whatever the client's own call returns.
TEST_F(StatusBarInPluginTest, FakeEngineAnswersTheLoadCallAsTheRealClient)
{
    Play({40, 43, 47}, 8);
    CXSEngineStatus real(Client());
    const tLumoraEngine* block = Client()->GetEngine();
    CFakeStatusEngine fake;
    fake.peak = static_cast<int>(block->dwPeakVoices);
    fake.active = static_cast<int>(block->wActiveVoices);
    tEngineCpuLoad load{};
    Client()->GetCpuLoad(&load);
    fake.cpu = static_cast<int>(load.fLoad);

    int realFigures[3] = {-1, -1, -1};
    int fakeFigures[3] = {-1, -1, -1};
    const bool realAnswer = real.GetCpuLoad(&realFigures[0], &realFigures[1], &realFigures[2]);
    const bool fakeAnswer = fake.GetCpuLoad(&fakeFigures[0], &fakeFigures[1], &fakeFigures[2]);
    EXPECT_EQ(fakeAnswer, realAnswer);
    EXPECT_EQ(fakeFigures[1], realFigures[1]) << "peak voices";
    EXPECT_EQ(fakeFigures[2], realFigures[2]) << "voices";
    EXPECT_EQ(3, realFigures[2]) << "three held notes";
    EXPECT_NEAR(fakeFigures[0], realFigures[0], 1) << "CPU percent";
    EXPECT_EQ(fake.GetFreeMemoryPercent() >= 0, real.GetFreeMemoryPercent() >= 0);
}

// While notes sound, the voices pane counts them and its meter fills; the CPU pane shows
// the engine's load.
TEST_F(StatusBarInPluginTest, VoicesAndCpuPanesFollowTheNotesTheEnginePlays)
{
    Status().ApplyPaneMask(Status().GetNormalMask() | (1u << CStatusBarManager::kPaneCpu));
    Play({}, 4);
    HBITMAP silent = Shoot("status_bar_silent");
    ASSERT_NE(nullptr, silent);
    char text[CBaseStatusPane::kTextSize];
    Status().VoicesPane().FormatText(text);
    EXPECT_STREQ("voices 0 - peak 0", text);

    const std::vector<int> keys = {36, 38, 40, 41, 43, 45, 47, 48, 50, 52, 53, 55};
    Play(keys, 16);
    HBITMAP playing = Shoot("status_bar_playing");
    ASSERT_NE(nullptr, playing);
    Status().VoicesPane().FormatText(text);
    EXPECT_STREQ("voices 12 - peak 12", text);
    tEngineCpuLoad load{};
    Client()->GetCpuLoad(&load);
    EXPECT_EQ(static_cast<int>(load.fLoad), Status().CpuPane().GetValue()) << "the CPU pane's percent";

    // The voices meter fills with its green bar, which the silent meter did not show: along
    // a row above the text, most of the pane is green now and none of it was before.
    CWnd* bar = host.Window()->GetChild(CPluginEditorWnd::kStatusBarId);
    CRect pane;
    Status().VoicesPane().GetWindowRect(&pane);
    bar->ScreenToClient(&pane);
    auto greenPixels = [&](HBITMAP shot) {
        int green = 0;
        for (int x = pane.left + 2; x < pane.right - 2; ++x) {
            const COLORREF c = edtest::PixelOf(shot, x, pane.top + 3);
            green += GetGValue(c) > GetRValue(c) + 30 && GetGValue(c) > GetBValue(c) + 30 ? 1 : 0;
        }
        return green;
    };
    EXPECT_EQ(0, greenPixels(silent)) << "the silent meter";
    EXPECT_GT(greenPixels(playing), pane.Width() / 2) << "the meter of twelve voices";
    ::DeleteObject(playing);
    ::DeleteObject(silent);
}

// With the instrument loaded the memory pane shows its share of the sample memory pool,
// rounded up to whole percent: a few megabytes in a pool of gigabytes read "memory 1%",
// and the pane differs from the one of an empty pool.
TEST_F(StatusBarInPluginTest, MemoryPaneCountsTheLoadedInstrument)
{
    // The figures are taken here only, so the pane holds what this test sets.
    Status().StopThread();
    const tLumoraEngine* block = Client()->GetEngine();
    ASSERT_GT(block->dwMemUsed, 0u) << "the loaded instrument takes no memory";
    ASSERT_GT(block->dwMemLimit, block->dwMemUsed);
    const uint64_t limit = block->dwMemLimit;
    const int inUse = static_cast<int>((uint64_t(block->dwMemUsed) * 100 + limit - 1) / limit);
    CXSEngineStatus real(Client());
    EXPECT_EQ(100 - inUse, real.GetFreeMemoryPercent());

    HBITMAP loaded = Shoot("status_bar_memory");
    ASSERT_NE(nullptr, loaded);
    char text[CBaseStatusPane::kTextSize];
    Status().MemoryPane().FormatText(text);
    EXPECT_EQ("memory " + std::to_string(inUse) + "%", std::string(text));

    // The pane as it reads with nothing in use.
    Status().MemoryPane().SetValue(0);
    CWnd* bar = host.Window()->GetChild(CPluginEditorWnd::kStatusBarId);
    bar->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpMessages();
    HBITMAP empty = edtest::CaptureClient(bar->m_hWnd);
    ASSERT_NE(nullptr, empty);
    CRect pane;
    Status().MemoryPane().GetWindowRect(&pane);
    bar->ScreenToClient(&pane);
    int differing = 0;
    for (int y = pane.top; y < pane.bottom; ++y) {
        for (int x = pane.left; x < pane.right; ++x)
            differing += edtest::PixelOf(loaded, x, y) != edtest::PixelOf(empty, x, y) ? 1 : 0;
    }
    EXPECT_GT(differing, 8) << "the memory pane looks as it does with nothing in use";
    ::DeleteObject(loaded);
    ::DeleteObject(empty);
}
