// The effects window after the mixer changed under it, in the real plug-in with its
// editor open as a host opens it: every way an effect goes (removed from the host's
// side, a reset from the editor or from the engine, a mixer restored from a chunk)
// leaves the effects window either rebuilt or with panels that no longer reach the
// effect, so that a user's drag of a knob, a click on the on/off switch or on the
// convolution panel's "Edit" touches nothing that is gone. The test programs run with
// freed memory poisoned: a write through a deleted effect fails here, not by luck later.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/FxPluginManager.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/mixer/MixerStrip.h"
#include "fx/convolution/editor/VipWnd.h"
#include "fx/convolution/engine/VPulseInterface.h"
#include "plugin/VexaPlugin.h"
#include "tests/support/KeptSetting.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TempDir.h"
#include "tests/ui/window/EditorTestHost.h"
#include "tests/ui/window/effects/FxTestSupport.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/KnobControl.h"
#include "ui/window/EditorEngineRelay.h"
#include "ui/window/EditorViews.h"
#include "ui/window/PluginEditorWnd.h"
#include "ui/window/effects/FxSlotVPulseWnd.h"
#include "ui/window/effects/FxSlotWnd.h"
#include "ui/window/effects/FxStripWnd.h"
#include "ui/window/effects/FxWnd.h"
#include "utils/Settings.h"

namespace {

constexpr uint32_t kResetEverything = 0xFFFFFFFF;

// A press at the control's centre, a drag of 30 pixels up and the release, as the mouse
// gives them, then the posted messages.
void DragUp(HWND control)
{
    RECT r{};
    ::GetClientRect(control, &r);
    const int x = r.right / 2;
    const int y = r.bottom / 2;
    ::SendMessage(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    for (int step = 1; step <= 3; ++step)
        ::SendMessage(control, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y - 10 * step));
    ::SendMessage(control, WM_LBUTTONUP, 0, MAKELPARAM(x, y - 30));
    edtest::Pump();
}

void ClickAt(HWND control)
{
    RECT r{};
    ::GetClientRect(control, &r);
    const LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
    ::SendMessage(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessage(control, WM_LBUTTONUP, 0, at);
    edtest::Pump();
}

// The built-in effects library beside the test program.
std::string EffectsLibrary()
{
    char program[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string path(program);
    path.resize(path.find_last_of("\\/") + 1);
    return path + "QFX.dll";
}

class CFxAfterEngineChange : public CKorvelRegistryTest
{
public:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
        RegisterVipEditor();
        // The first instance moves the settings to the plug-in's own key; the built-in
        // effects library is then installed where the next instance looks for it.
        {
            CEditorTestHost first;
        }
        ASSERT_TRUE(::CreateDirectoryA(install.File("qfxplugins").c_str(), nullptr));
        ASSERT_TRUE(
            ::CopyFileA(EffectsLibrary().c_str(), (install.File("qfxplugins") + "\\QFX.dll").c_str(), FALSE));
        kept = std::make_unique<CKeptSetting>(SettingId::InstallDirectory18);
        WriteSettingString(SettingId::InstallDirectory18, install.Path().c_str());
        hostOwner = std::make_unique<CEditorTestHost>();
        ASSERT_TRUE(host().Open());
        host().FitFrameToEditor();
        wnd = host().Window();
        ASSERT_NE(nullptr, wnd);
    }
    void TearDown() override
    {
        hostOwner.reset();
        kept.reset();
        SetVPulseEditorMaker(nullptr);
        CMessageBoxRecorder::Reset();
        CKorvelRegistryTest::TearDown();
    }
    CEditorTestHost& host() const { return *hostOwner; }
    CMixer* Mixer() const { return host().Plugin()->GetEngineClient()->GetMixer(); }
    CMixerStrip* Bus1() const { return Mixer()->GetFxInsertStrip(0); }
    CFxPluginModule* Module(uint32_t type) const
    {
        return Mixer()->GetPluginManager()->FindModuleByTypeId(type, kFxListLibraries);
    }
    // Bus 1's panel of the effects window, null when it shows none.
    CFxSlotWnd* Panel(int index) const
    {
        CFxWnd* fx = wnd->Views().GetFxWnd();
        if (fx == nullptr || fx->GetStripCount() == 0 || fx->GetStrip(0)->GetPanelCount() <= index)
            return nullptr;
        return fx->GetStrip(0)->GetPanel(index);
    }

    CTempDir install;
    std::unique_ptr<CKeptSetting> kept;
    std::unique_ptr<CEditorTestHost> hostOwner;
    CPluginEditorWnd* wnd = nullptr;
};

struct tTakeAway
{
    const char* path;
    // Whether the editor is told, so that the effects window must show the bus empty.
    bool told;
    std::function<void(CFxAfterEngineChange&, const std::vector<uint8_t>& before)> run;
};

const tTakeAway kTakeAways[] = {
    {"removed from the host's side", false,
     [](CFxAfterEngineChange& t, const std::vector<uint8_t>&) {
         ASSERT_EQ(1, t.Mixer()->GetFxInsertStrip(0)->RemoveEffect(0));
     }},
    {"a reset from the editor", true,
     [](CFxAfterEngineChange& t, const std::vector<uint8_t>&) { t.wnd->Relay().ResetSampler(); }},
    {"a reset from the engine", false,
     [](CFxAfterEngineChange& t, const std::vector<uint8_t>&) {
         t.host().Plugin()->GetEngineClient()->Reset(kResetEverything);
     }},
    {"a mixer restored from the host's chunk", false,
     [](CFxAfterEngineChange& t, const std::vector<uint8_t>& before) { t.host().SetChunk(before); }},
};

// A reverb's knob dragged and its on/off switch clicked after the effect went; then a
// new effect in the same slot is neither written by the old panel nor switched off.
TEST_F(CFxAfterEngineChange, KnobsAndSwitchOfAPanelWhoseEffectWentReachNothing)
{
    ASSERT_NE(nullptr, Module(kQfxReverbTypeId)) << "the built-in effects library was not found";
    const std::vector<uint8_t> before = host().GetChunk();
    ASSERT_FALSE(before.empty());
    for (const tTakeAway& c : kTakeAways) {
        SCOPED_TRACE(c.path);
        ASSERT_NE(nullptr, Bus1()->InsertEffect(Module(kQfxReverbTypeId), 0));
        wnd->Views().ShowFxWindow();
        edtest::Pump();
        CFxSlotWnd* panel = Panel(0);
        ASSERT_NE(nullptr, panel);
        const HWND knob = panel->GetKnob(0)->m_hWnd;
        const HWND onOff = panel->GetOnOffButton()->m_hWnd;

        c.run(*this, before);
        edtest::Pump();
        host().Idle();
        if (c.told) {
            EXPECT_EQ(nullptr, Panel(0)) << "the effects window still shows the effect";
        }
        // Whatever the window shows now, as a user meets it: the old panel's controls
        // while they are still there, then the current ones.
        if (::IsWindow(knob)) {
            DragUp(knob);
            ClickAt(onOff);
        }
        host().Idle();

        // A new reverb in the same slot: the window is rebuilt and its panel drives it.
        CEffectsPlugin* fresh = Bus1()->InsertEffect(Module(kQfxReverbTypeId), 0);
        ASSERT_NE(nullptr, fresh);
        EXPECT_EQ(0u, fresh->IsBypassed(nullptr));
        wnd->Views().ShowFxWindow();
        edtest::Pump();
        ASSERT_NE(nullptr, Panel(0));
        const auto* block = static_cast<const uint8_t*>(fresh->GetStateBlock());
        ASSERT_NE(nullptr, block);
        const std::vector<uint8_t> untouched(block, block + 1024);
        DragUp(Panel(0)->GetKnob(0)->m_hWnd);
        EXPECT_NE(untouched, std::vector<uint8_t>(block, block + 1024))
            << "the rebuilt panel's knob wrote nothing";
        ClickAt(Panel(0)->GetOnOffButton()->m_hWnd);
        EXPECT_NE(0u, fresh->IsBypassed(nullptr))
            << "the rebuilt panel's switch did not switch the effect off";
        ASSERT_EQ(1, Bus1()->RemoveEffect(0));
        wnd->Views().ShowFxWindow();
        edtest::Pump();
    }
}

// The convolution panel's "Edit" after its effect went opens no editor of an effect
// that is gone.
TEST_F(CFxAfterEngineChange, EditOnAConvolutionPanelWhoseEffectWentOpensNothing)
{
    ASSERT_NE(nullptr, Module(kVPulseUniqueId));
    const std::vector<uint8_t> before = host().GetChunk();
    ASSERT_FALSE(before.empty());
    CWnd* effectHost = wnd->GetChild(CPluginEditorWnd::kEffectHostId);
    ASSERT_NE(nullptr, effectHost);
    for (const tTakeAway& c : kTakeAways) {
        SCOPED_TRACE(c.path);
        ASSERT_NE(nullptr, Bus1()->InsertEffect(Module(kVPulseUniqueId), 0));
        wnd->Views().ShowFxWindow();
        edtest::Pump();
        auto* panel = dynamic_cast<CFxSlotVPulseWnd*>(Panel(0));
        ASSERT_NE(nullptr, panel);
        const HWND edit = panel->GetEditButton()->m_hWnd;

        c.run(*this, before);
        edtest::Pump();
        host().Idle();
        if (c.told) {
            EXPECT_EQ(nullptr, Panel(0)) << "the effects window still shows the effect";
        }
        if (::IsWindow(edit))
            ClickAt(edit);
        host().Idle();
        EXPECT_EQ(nullptr, wnd->Views().GetOpenEffect());
        EXPECT_EQ(nullptr, ::GetWindow(effectHost->m_hWnd, GW_CHILD)) << "an effect editor opened";
        EXPECT_NE(CPluginEditorWnd::kViewEffectEditor, wnd->Views().GetView());
        if (Bus1()->GetEffect(0) != nullptr)
            Bus1()->RemoveEffect(0);
        wnd->Views().ShowFxWindow();
        edtest::Pump();
    }
}

} // namespace
