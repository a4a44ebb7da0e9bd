// The editor's engine relay built alone over fakes of the window and of the parts beside
// it: each engine notification becomes the calls the views need (and only those while a
// load of the editor's own waits for its end), a burst of program changes is caught up
// once, a view that shows what is about to go falls back to the rack, a reset handles
// what waits for the window before the performance counts as saved, and the browser's
// requests and the notes reach the selection, the loads and the host.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/services/access/XSEngine.h"
#include "plugin/XSInstance.h"
#include "tests/support/KeptSetting.h"
#include "tests/ui/window/EditorTestSupport.h"
#include "ui/window/BrowserRequests.h"
#include "ui/window/EditorEngineRelay.h"
#include "ui/window/EditorFloatingWindows.h"
#include "ui/window/EditorLoads.h"
#include "ui/window/rack/InstrumentsWnd.h"
#include "utils/Settings.h"

namespace relaytest {

using tLog = std::vector<std::string>;

// A message of the tests' own, waiting for the window when the relay runs.
constexpr UINT kMsgWaiting = WM_APP + 0x0777;

// The window: it logs the waiting message when it is handled.
class CLoggingFrame : public CWnd
{
public:
    tLog* log = nullptr;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == kMsgWaiting && log != nullptr) {
            log->emplace_back("waiting message");
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Every call of the relay on the window and on its sibling parts, in order, in one log.
class CFakeRelayWorld : public IEditorRelayHost,
                        public IRelaySelection,
                        public IRelayViews,
                        public IRelayUiState,
                        public IEditorLoading,
                        public IFloatingRefresh
{
public:
    virtual ~CFakeRelayWorld() = default;

    // The window.
    CWnd& Window() override { return frame; }
    CVexaUserInterface* GetEngineClient() const override { return nullptr; }
    const std::shared_ptr<CPerformanceMgr>& GetPerformanceMgr() const override { return manager; }
    void SetModified(bool value) override { Say("modified " + std::to_string(value ? 1 : 0)); }
    int SetBusy(int value) override
    {
        const int was = busy;
        busy = value;
        Say("busy " + std::to_string(value));
        return was;
    }
    void UpdateRack(int code, uint32_t argument) override
    {
        Say("rack " + std::to_string(code) + " " + std::to_string(argument));
    }
    void ApplyRackAutoExpand(bool expanded) override { Say("expand " + std::to_string(expanded ? 1 : 0)); }
    void UpdateToolbarItems() override { Say("toolbar"); }
    void BeginLoadingStatus(CXSLoader*) override { Say("status loading"); }
    void EndLoadingStatus() override { Say("status end"); }
    void RefreshStatusTexts() override { Say("status texts"); }
    void SetLevelMasks(uint32_t, uint32_t) override { Say("levels"); }
    IRackEngine* GetRackEngine() override { return nullptr; }
    // The selection.
    int GetSelectedChannel() const override { return selectedChannel; }
    CLXInstrument* BeforeUnload(uint32_t key) override
    {
        Say("selection drops " + std::to_string(key));
        return nullptr;
    }
    // The views.
    bool IsEditPageShown() const override { return view == "edit page"; }
    bool IsEffectEditorShown() const override { return view == "effect editor"; }
    void ShowRack() override
    {
        view = "rack";
        Say("show rack");
    }
    void ForgetOpenEffect() override { Say("forget effect"); }
    void RefreshFxWnd(int code) override { Say("fx " + std::to_string(code)); }
    // The state keeper.
    void ApplyPerformanceUiState() override { Say("ui state"); }
    // The loads.
    bool IsPending() const override { return pending; }
    void LoadEnded() override
    {
        pending = false;
        Say("load ended");
    }
    bool LoadFileOntoChannel(const char* path, int channel, int index, bool stack, int selectChannel) override
    {
        Say(std::string("load ") + path + " " + std::to_string(channel) + " " + std::to_string(index) + " " +
            std::to_string(stack ? 1 : 0) + " " + std::to_string(selectChannel));
        return true;
    }
    // The floating windows.
    void RefreshLoaderWnd() override { Say("loader"); }

    void Say(const std::string& what) { log.push_back(what); }
    tLog Take()
    {
        tLog taken;
        taken.swap(log);
        return taken;
    }

    CLoggingFrame frame;
    std::shared_ptr<CPerformanceMgr> manager;
    int busy = 0;
    int selectedChannel = 3;
    std::string view = "rack";
    bool pending = false;
    tLog log;
};

// The host's side of the editor's callback: what it was asked, and the output names.
std::vector<std::string> gHostCalls;

int __cdecl RecordingHost(CXSInstance*, int code, char* buffer, int a, int b)
{
    if (code == kEditorSendMidi) {
        char bytes[16];
        std::snprintf(bytes, sizeof(bytes), "midi %02X %02X %02X", static_cast<unsigned char>(buffer[0]),
                      static_cast<unsigned char>(buffer[1]), static_cast<unsigned char>(buffer[2]));
        gHostCalls.emplace_back(bytes);
    } else if (code == kEditorOutputName) {
        gHostCalls.push_back("name " + std::to_string(a) + " " + std::to_string(b));
        if (a == 0)
            std::strcpy(buffer, "Main L/R");
    }
    return 0;
}

class EditorEngineRelayAlone : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gHostCalls.clear();
        ASSERT_TRUE(edtest::CreateFrame(world.frame, 300, 200));
        world.frame.log = &world.log;
    }
    void TearDown() override
    {
        if (world.frame.m_hWnd != nullptr)
            world.frame.DestroyWindow();
    }

    // The program-change catch-ups posted to the window (and taken from its queue).
    int TakeProgramsChangedPosts()
    {
        int posts = 0;
        MSG msg;
        while (::PeekMessage(&msg, world.frame.m_hWnd, CEditorEngineRelay::kMsgProgramsChanged,
                             CEditorEngineRelay::kMsgProgramsChanged, PM_REMOVE))
            ++posts;
        return posts;
    }

    CFakeRelayWorld world;
    CXSInstance instance;
    CEditorEngineRelay relay{world, tRelayParts{world, world, world, world, world}, &RecordingHost,
                             &instance};
};

TEST_F(EditorEngineRelayAlone, EachNotificationBecomesTheViewsUpdates)
{
    const std::string relayout = "rack " + std::to_string(kRackUpdateRelayout) + " 0";
    const std::string outputs = "rack " + std::to_string(kRackUpdateOutputs) + " 0";
    struct tCase
    {
        const char* what;
        int code;
        LPARAM argument;
        bool pending; // a load of the editor's own waits for its end
        tLog expected;
    };
    const tCase cases[] = {
        {"a channel's instrument changed",
         kNotifyChannelInstrument,
         0,
         false,
         {"modified 1", relayout, "toolbar", "fx 1", "loader"}},
        {"a channel's instrument changed under the editor's own load",
         kNotifyChannelInstrument,
         0,
         true,
         {"modified 1"}},
        {"instruments unloaded",
         kNotifyUnloaded,
         0,
         false,
         {"modified 1", relayout, "toolbar", "fx 1", "loader"}},
        {"an instrument's region edited", kNotifyRegionEdit, 0, false, {"modified 1"}},
        {"the end of a load",
         kNotifyLoadEnded,
         0,
         true,
         {"load ended", "status end", relayout, "toolbar", "fx 1", "loader", "modified 1"}},
        {"a note played", kNotifyMidi, 0x90, false, {}},
        {"a state the relay does not follow", kNotifyHostMode, 0, false, {}},
        {"a load started without an engine client", kNotifyLoadStarted, 0, false, {}},
    };
    for (const tCase& c : cases) {
        world.pending = c.pending;
        relay.OnEngineNotify(c.code, c.argument);
        EXPECT_EQ(c.expected, world.Take()) << c.what;
        EXPECT_EQ(0, TakeProgramsChangedPosts()) << c.what;
    }
    // The host became ready: the outputs and the status texts are read again, and the
    // rack expands its stacks as the setting says.
    const CKeptSetting keptExpand(SettingId::AutoExpandStacks);
    ASSERT_TRUE(WriteSettingDword(SettingId::AutoExpandStacks, 0));
    world.pending = false;
    relay.OnEngineNotify(kNotifyHostReady, 0);
    EXPECT_EQ((tLog{outputs, "status texts", "expand 0", "fx 12"}), world.Take());
    // The instruments changed from the editor's side.
    relay.OnInstrumentsChanged();
    EXPECT_EQ((tLog{"modified 1", relayout, "toolbar", "fx 1", "loader"}), world.Take());
}

TEST_F(EditorEngineRelayAlone, ABurstOfProgramChangesIsCaughtUpOnce)
{
    const std::string relayout = "rack " + std::to_string(kRackUpdateRelayout) + " 0";
    for (int channel = 0; channel < 3; ++channel)
        relay.OnEngineNotify(kNotifyMidi, 0xC0 | channel);
    EXPECT_EQ((tLog{"modified 1", "modified 1", "modified 1"}), world.Take());
    EXPECT_EQ(1, TakeProgramsChangedPosts());
    relay.OnProgramsChanged();
    EXPECT_EQ((tLog{relayout, "toolbar", "loader"}), world.Take());
    // The next burst is caught up again.
    relay.OnEngineNotify(kNotifyMidi, 0xC5);
    EXPECT_EQ(1, TakeProgramsChangedPosts());
    world.Take();
    // While a load of the editor's own runs nothing is posted, and a catch-up waits for
    // the load's end.
    world.pending = true;
    relay.OnProgramsChanged();
    relay.OnEngineNotify(kNotifyMidi, 0xC1);
    EXPECT_TRUE(world.Take().empty());
    EXPECT_EQ(0, TakeProgramsChangedPosts());
}

TEST_F(EditorEngineRelayAlone, AViewShowingWhatGoesFallsBackToTheRack)
{
    const std::string beforeUnload = "rack " + std::to_string(kRackUpdateBeforeUnload) + " 77";
    struct tCase
    {
        const char* view;
        tLog expected;
    };
    const tCase cases[] = {
        {"rack", {beforeUnload, "selection drops 77"}},
        {"edit page", {beforeUnload, "selection drops 77", "show rack"}},
        {"effect editor", {beforeUnload, "selection drops 77", "show rack"}},
        {"effects window", {beforeUnload, "selection drops 77"}},
    };
    for (const tCase& c : cases) {
        world.view = c.view;
        relay.OnEngineNotify(kNotifyBeforeUnload, 77);
        EXPECT_EQ(c.expected, world.Take()) << c.view;
    }
}

TEST_F(EditorEngineRelayAlone, TheBrowsersRequestsReachTheSelectionAndTheLoads)
{
    COPYDATASTRUCT data{};
    data.dwData = 0xA712;
    EXPECT_EQ(3, relay.OnCopyData(&data));

    tBrowserLoadRecord record{};
    std::strcpy(record.path, "C:\\Sounds\\Grand.vxa");
    record.index = 2;
    record.channel = 5;
    record.stack = 1;
    data.dwData = 0xA713;
    data.cbData = sizeof(record);
    data.lpData = &record;
    EXPECT_EQ(0, relay.OnCopyData(&data));
    EXPECT_EQ((tLog{"load C:\\Sounds\\Grand.vxa 5 2 1 3"}), world.Take());

    // Without an engine client no channel is free; a malformed record is refused.
    tBrowserChannelRecord channel{0, 4};
    data.dwData = 0xA711;
    data.cbData = sizeof(channel);
    data.lpData = &channel;
    EXPECT_EQ(0, relay.OnCopyData(&data));
    data.dwData = 0xA713;
    data.cbData = sizeof(record) - 1;
    data.lpData = &record;
    EXPECT_EQ(0, relay.OnCopyData(&data));
    EXPECT_TRUE(world.Take().empty());
}

TEST_F(EditorEngineRelayAlone, AResetHandlesWhatWaitsBeforeThePerformanceCountsAsSaved)
{
    // The reset's own notifications wait for the window as the reset returns: they are
    // handled before the performance counts as unmodified, and the busy flag comes back.
    world.busy = 0;
    ASSERT_TRUE(world.frame.PostMessage(kMsgWaiting));
    relay.ResetSampler();
    EXPECT_EQ((tLog{"busy 1", "forget effect", "rack " + std::to_string(kRackUpdateOutputs) + " 0", "fx 12",
                    "status texts", "waiting message", "modified 0", "busy 0"}),
              world.Take());
}

TEST_F(EditorEngineRelayAlone, NotesAndOutputNamesGoThroughTheHost)
{
    relay.SendNoteEvent(60, 100, true);
    relay.SendNoteEvent(60 + 128, 0, false);
    EXPECT_EQ((std::vector<std::string>{"midi 93 3C 64", "midi 83 3C 00"}), gHostCalls);
    // Without a chosen channel no note is sent.
    world.selectedChannel = -1;
    relay.SendNoteEvent(60, 100, true);
    EXPECT_EQ(2u, gHostCalls.size());
    // The host's name of a pair, else one of the editor's own.
    EXPECT_EQ("Main L/R", relay.GetOutputName(0));
    EXPECT_EQ("Out 3,4", relay.GetOutputName(2));
    // A reset of the MIDI controllers holds the window busy while it runs.
    gHostCalls.clear();
    relay.ResetMidiControllers();
    EXPECT_EQ((tLog{"busy 1", "busy 0"}), world.Take());
}

} // namespace relaytest
