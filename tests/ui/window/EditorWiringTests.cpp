// The editor window's parts wired to one another inside the real plug-in: the engine's
// notifications reaching the toolbar and the rack, the idle refresh held back while the
// loader loads, the rack strips' accessible names and slider defaults, a drop whose load
// outlives the editor, and the names of the children a screen reader or a host sees.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/base/EngineRecords.h"
#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/ports/MPort.h"
#include "plugin/VexaPlugin.h"
#include "tests/support/FakeDataObject.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/ui/window/EditorTestHost.h"
#include "tests/ui/toolkit/ControlHost.h"
#include "tests/ui/window/EditorTestSupport.h"
#include "ui/toolkit/ToolkitMessages.h"
#include "ui/toolkit/controls/SliderControl.h"
#include "ui/window/PluginEditorWnd.h"
#include "ui/window/PluginKeyboardWnd.h"
#include "ui/window/rack/InstrumentStripWnd.h"
#include "ui/window/rack/InstrumentsWnd.h"
#include "ui/window/rack/PluginToolbar.h"
#include "utils/Settings.h"

namespace {

class CEditorWiringTest : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
        ASSERT_TRUE(WriteBytesToFile(dir.File("golden.vxa"), BuildGoldenInstrumentFile()));
        ASSERT_TRUE(host.Open());
        host.FitFrameToEditor();
        wnd = host.Window();
        ASSERT_NE(nullptr, wnd);
    }

    CVexaUserInterface* Client() const { return host.Plugin()->GetEngineClient(); }
    CMPort* Port() const { return Client()->GetPort(0); }
    bool Load(int channel) const
    {
        return Port()->LoadOrAssign(dir.File("golden.vxa").c_str(), 0, channel, 0, 255, -1, nullptr);
    }
    bool ItemEnabled(int id) const
    {
        CPluginToolbar* toolbar = wnd->GetToolbar();
        return toolbar->GetItem(toolbar->FindItem(id)).enabled;
    }
    // The engine's queued notifications delivered, as the host's idle does.
    void Settle() const
    {
        Client()->FlushNotifyQueue();
        PumpMessages();
    }

    CTempDir dir;
    CEditorTestHost host;
    CPluginEditorWnd* wnd = nullptr;
};

// The toolbar's Edit item (a file instrument on the selected channel) follows the engine
// as the instrument comes and goes by any road, not only when the user selects.
TEST_F(CEditorWiringTest, TheToolbarsEditItemFollowsTheSelectedChannelsInstrument)
{
    constexpr int kChannel = 3;
    wnd->SendMessage(UWM_SELECT_INSTRUMENT, 0, kChannel);
    ASSERT_FALSE(ItemEnabled(1001)) << "nothing on the channel yet";
    struct tStep
    {
        const char* what;
        std::function<void()> act;
        bool editable;
    };
    const tStep steps[] = {
        {"loaded from the host's side (the engine's channel notification)",
         [&] { ASSERT_TRUE(Load(kChannel)); }, true},
        {"unloaded from the host's side",
         [&] { Client()->GetInstrumentList()->UnloadInstrument(Port()->GetChannelInstrument(kChannel)); },
         false},
        {"loaded again, announced only by a strip (instruments changed)",
         [&] {
             ASSERT_TRUE(Load(kChannel));
             // The engine's own notifications of the load do not arrive.
             Client()->FlushNotifyQueue();
             MSG msg;
             while (::PeekMessage(&msg, wnd->m_hWnd, UWM_ENGINE_NOTIFY, UWM_ENGINE_NOTIFY, PM_REMOVE)) {
             }
             wnd->SendMessage(UWM_INSTRUMENTS_CHANGED, 0, 0);
         },
         true},
    };
    for (const tStep& step : steps) {
        step.act();
        Settle();
        EXPECT_EQ(step.editable, ItemEnabled(1001)) << step.what;
    }
}

// A restore or a controller table changes every channel's program, several times over,
// and the engine tells of each change on its own: the rack is laid out and drawn once
// for the whole burst (each layout draws every strip; one for each change kept the
// editor busy for minutes), and then shows what the channels hold.
TEST_F(CEditorWiringTest, ABurstOfProgramChangesLaysTheRackOutOnce)
{
    ASSERT_TRUE(Load(0));
    Settle();
    CLXInstrument* golden = Port()->GetChannelInstrument(0);
    ASSERT_NE(nullptr, golden);
    const int program = static_cast<int>(golden->GetProgram());
    CInstrumentsWnd* rack = wnd->GetRack();
    const int before = rack->GetRelayoutCount();
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        Port()->ClearPrograms();
        for (int c = 0; c < 16; ++c) {
            Port()->SetChannelBank(c, golden->GetBank());
            ASSERT_TRUE(Port()->SendProgramChange(c, program, 5));
        }
    }
    Settle();
    PumpMessages();
    EXPECT_LE(rack->GetRelayoutCount() - before, 2) << "the rack was laid out for each change";
    for (int c = 0; c < 16; ++c) {
        ASSERT_EQ(golden, Port()->GetChannelInstrument(c)) << c;
        EXPECT_EQ(rack->GetStrip(0)->GetNameText(), rack->GetStrip(c)->GetNameText()) << "channel " << c + 1;
    }
    EXPECT_NE(std::wstring(L"Click to load..."), rack->GetStrip(15)->GetNameText());
}

// Notification 12 (the host is ready): the rack takes the "Auto expand stacks" setting
// for the channels that hold no stack, and the strips show their outputs anew.
TEST_F(CEditorWiringTest, HostReadyHandsAutoExpandToTheRackAndRefreshesTheOutputs)
{
    ASSERT_TRUE(Load(0));
    Settle();
    CInstrumentsWnd* rack = wnd->GetRack();
    ASSERT_TRUE(rack->IsExpanded(5));
    WriteSettingDword(SettingId::AutoExpandStacks, 0);
    // The channel plays to the second output pair; the rack has not been told.
    Port()->SetChannelMixerValue(0, 0, 1, nullptr);
    const std::wstring before = rack->GetStrip(0)->GetOutputText();
    wnd->SendMessage(UWM_ENGINE_NOTIFY, 12, 0);
    for (int c : {0, 5, 15})
        EXPECT_FALSE(rack->IsExpanded(c)) << "channel " << c;
    EXPECT_NE(before, rack->GetStrip(0)->GetOutputText());
    EXPECT_NE(std::wstring::npos, rack->GetStrip(0)->GetOutputText().find(L"3,4"));
}

// The idle refresh waits while the loader loads: neither the engine's loading flag nor
// the status bar's loading mode lets the rack read the channels meanwhile.
TEST_F(CEditorWiringTest, IdleLeavesTheRackAloneWhileTheLoaderLoads)
{
    ASSERT_TRUE(Load(0));
    Settle();
    host.Idle();
    CInstrumentStripWnd* strip = wnd->GetRack()->GetStrip(0);
    struct tGuard
    {
        const char* what;
        std::function<void(bool)> set;
    };
    const tGuard guards[] = {
        {"the status bar's loading mode",
         [&](bool on) { wnd->SendMessage(UWM_ENGINE_NOTIFY, on ? 23 : 21, 0); }},
        {"the engine's loading flag",
         [&](bool on) {
             uint32_t& flags = Client()->GetEngine()->dwHostFlags;
             flags = on ? flags | kHostFlagLoading : flags & ~kHostFlagLoading;
         }},
    };
    int value = 20;
    for (const tGuard& guard : guards) {
        const std::wstring shown = strip->GetValueText(0);
        guard.set(true);
        // Channel volume changes while the loader runs.
        value += 11;
        Port()->GetControllerTable()[7 * 16 + 0] = static_cast<uint8_t>(value);
        host.Idle(3);
        EXPECT_EQ(shown, strip->GetValueText(0)) << guard.what << ": the rack was refreshed during the load";
        guard.set(false);
        host.Idle(3);
        EXPECT_EQ(std::to_wstring(value), strip->GetValueText(0))
            << guard.what << ": no refresh after the load";
    }
}

// Each control of a strip has the name a screen reader announces, and each slider goes
// back to the engine's default for its controller on a Ctrl-click.
TEST_F(CEditorWiringTest, StripControlsCarryTheirNamesAndSlidersTheirControllersDefaults)
{
    CInstrumentStripWnd* strip = wnd->GetRack()->GetStrip(0);
    const struct
    {
        UINT id;
        const char* name;
    } names[] = {
        {101, "Expand strip button"},
        {102, "Instrument button"},
        {104, "Mute button"},
        {105, "Solo button"},
        {106, "Edit button"},
        {107, "Effects button"},
        {108, "First controller selector"},
        {109, "First controller slider"},
        {110, "First controller value"},
        {111, "Second controller selector"},
        {112, "Second controller slider"},
        {113, "Second controller value"},
        {114, "Third controller selector"},
        {115, "Third controller slider"},
        {116, "Third controller value"},
        {117, "Channel assign button"},
    };
    for (const auto& n : names) {
        char text[64] = {};
        ::GetWindowTextA(strip->GetControl(n.id)->m_hWnd, text, sizeof(text));
        EXPECT_STREQ(n.name, text) << n.id;
    }
    // Volume, fine tune and pan: a Ctrl-click at the slider's low end gives the default.
    const struct
    {
        UINT id;
        double value;
    } defaults[] = {{109, 127.0}, {112, 64.0}, {115, 64.0}};
    for (const auto& d : defaults) {
        auto* slider = static_cast<CSliderControl*>(strip->GetControl(d.id));
        CRect rc;
        slider->GetClientRect(&rc);
        const LPARAM at = MAKELPARAM(1, rc.Height() / 2);
        const tktest::CKeyHeld ctrl(VK_CONTROL);
        slider->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, at);
        slider->SendMessage(WM_LBUTTONUP, MK_CONTROL, at);
        PumpMessages();
        EXPECT_EQ(d.value, slider->GetValue()) << d.id;
    }
}

// A file dropped on a strip loads while the editor pumps messages; the host closes the
// editor meanwhile. The drop returns through nothing that went with the editor.
TEST_F(CEditorWiringTest, ADropWhoseLoadOutlivesTheEditorTouchesNothingThatWentWithIt)
{
    const std::string path = dir.File("golden.vxa");
    std::vector<uint8_t> bytes(sizeof(DROPFILES), 0);
    DROPFILES header{};
    header.pFiles = sizeof(DROPFILES);
    std::memcpy(bytes.data(), &header, sizeof(header));
    for (int n = 0; n < 2; ++n)
        bytes.insert(bytes.end(), path.c_str(), path.c_str() + path.size() + 1);
    bytes.push_back(0);
    CFakeDataObject data;
    data.Offer(CF_HDROP, bytes);
    CInstrumentStripWnd* strip = wnd->GetRack()->GetStrip(0);
    CRect name;
    strip->GetControl(CInstrumentStripWnd::kNameId)->GetWindowRect(&name);
    const POINTL at{(name.left + name.right) / 2, (name.top + name.bottom) / 2};
    IDropTarget* target = wnd->GetRack()->GetDropTarget().GetInterface();
    target->AddRef();
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    target->DragEnter(&data, MK_LBUTTON, at, &effect);
    // The editor closes while the first file loads.
    const HWND editor = wnd->m_hWnd;
    ::PostMessage(editor, WM_CLOSE, 0, 0);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    target->Drop(&data, MK_LBUTTON, at, &effect);
    target->Release();
    EXPECT_FALSE(::IsWindow(editor));
    EXPECT_EQ(nullptr, host.Plugin()->m_pEditorWnd);
    EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_NONE), effect);
    // The plug-in goes on: the editor opens again over what the load left.
    host.Close();
    ASSERT_TRUE(host.Open());
    EXPECT_NE(nullptr, host.Window());
}

// What the window gives its children at creation: the header's name, the keyboard's two
// gradient colours.
TEST_F(CEditorWiringTest, HeaderIsNamedAndTheKeyboardTakesTheEditorsColours)
{
    char text[32] = {};
    ::GetWindowTextA(wnd->GetChild(CPluginEditorWnd::kHeaderId)->m_hWnd, text, sizeof(text));
    EXPECT_STREQ("HeaderWnd", text);
    EXPECT_EQ(CPluginEditorWnd::kKeyboardEdgeColour, wnd->GetKeyboard()->m_gradientEdge);
    EXPECT_EQ(CPluginEditorWnd::kKeyboardCentreColour, wnd->GetKeyboard()->m_gradientCentre);
}

} // namespace
