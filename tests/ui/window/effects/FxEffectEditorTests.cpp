// The convolution effect's own editor opened from the instrument editor as a user opens
// it: the effects window's convolution panel lists the effect of a bus, "Edit" switches
// the editor to its effect-editor view, and the effect's 850 x 400 window shows inside
// the host window of that view.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/FxPluginManager.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/mixer/MixerStrip.h"
#include "fx/convolution/editor/VipWnd.h"
#include "fx/convolution/engine/VPulseInterface.h"
#include "plugin/VexaPlugin.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/ui/window/EditorTestHost.h"
#include "tests/ui/window/effects/FxTestSupport.h"
#include "ui/window/EditorEngineRelay.h"
#include "ui/window/EffectHostWnd.h"
#include "ui/window/EditorViews.h"
#include "ui/window/PluginEditorWnd.h"
#include "ui/window/effects/FxSlotVPulseWnd.h"
#include "ui/window/effects/FxStripWnd.h"
#include "ui/window/effects/FxWnd.h"
#include "ui/window/rack/PluginToolbar.h"

namespace {

// The first convolution panel of the effects window, null when there is none.
CFxSlotVPulseWnd* FindConvolutionPanel(CFxWnd* fx)
{
    for (int s = 0; s < fx->GetStripCount(); ++s) {
        CFxStripWnd* strip = fx->GetStrip(s);
        for (int p = 0; p < strip->GetPanelCount(); ++p) {
            if (auto* panel = dynamic_cast<CFxSlotVPulseWnd*>(strip->GetPanel(p)))
                return panel;
        }
    }
    return nullptr;
}

class CEffectEditorFromSlot : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
        // As the instrument library registers the editor when it loads: before the
        // plug-in's mixer describes the effect.
        RegisterVipEditor();
        hostOwner = std::make_unique<CEditorTestHost>();
        ASSERT_TRUE(host().Open());
        host().FitFrameToEditor();
        wnd = host().Window();
        ASSERT_NE(nullptr, wnd);
    }
    void TearDown() override
    {
        hostOwner.reset();
        SetVPulseEditorMaker(nullptr);
        CMessageBoxRecorder::Reset();
        CKorvelRegistryTest::TearDown();
    }
    CEditorTestHost& host() const { return *hostOwner; }
    CMixer* Mixer() const { return host().Plugin()->GetEngineClient()->GetMixer(); }

    std::unique_ptr<CEditorTestHost> hostOwner;
    CPluginEditorWnd* wnd = nullptr;
};

TEST_F(CEffectEditorFromSlot, EditOnTheConvolutionPanelOpensTheEditorInTheEffectHostWindow)
{
    // A convolution effect on the first insert bus, as the mixer holds it.
    CMixer* mixer = Mixer();
    ASSERT_NE(nullptr, mixer);
    CFxPluginModule* module =
        mixer->GetPluginManager()->FindModuleByTypeId(kVPulseUniqueId, kFxListLibraries);
    ASSERT_NE(nullptr, module);
    CEffectsPlugin* effect = mixer->GetFxInsertStrip(0)->InsertEffect(module, 0);
    ASSERT_NE(nullptr, effect);

    wnd->Views().ShowFxWindow();
    edtest::Pump();
    ASSERT_EQ(CPluginEditorWnd::kViewFx, wnd->Views().GetView());
    CFxSlotVPulseWnd* panel = FindConvolutionPanel(wnd->Views().GetFxWnd());
    ASSERT_NE(nullptr, panel) << "the bus shows no convolution panel";
    ASSERT_EQ(1, panel->GetList().GetItemCount());

    fxtest::Click(panel->GetEditButton());
    EXPECT_EQ(CPluginEditorWnd::kViewEffectEditor, wnd->Views().GetView());
    CWnd* effectHost = wnd->GetChild(CPluginEditorWnd::kEffectHostId);
    ASSERT_NE(nullptr, effectHost);
    EXPECT_TRUE(effectHost->IsWindowVisible());
    // The effect's editor is a child of the host window, 850 x 400, shown.
    HWND editor = ::GetWindow(effectHost->m_hWnd, GW_CHILD);
    ASSERT_NE(nullptr, editor) << "nothing opened inside the effect-editor host window";
    CWnd* editorWnd = CWnd::FromHandlePermanent(editor);
    EXPECT_NE(nullptr, dynamic_cast<CVipWnd*>(editorWnd)) << "another window than the effect's editor";
    EXPECT_TRUE(::IsWindowVisible(editor));
    RECT client{};
    ::GetClientRect(editor, &client);
    EXPECT_EQ(CVipWnd::kWidth, client.right);
    EXPECT_EQ(CVipWnd::kHeight, client.bottom);
    const auto style = DWORD(::GetWindowLongA(editor, GWL_STYLE));
    EXPECT_NE(0u, style & WS_CHILD);

    // As a person sees it: the editor's panels inside the editor window's view area,
    // not the host window's own fill.
    host().Idle();
    PumpMessages();
    ::RedrawWindow(host().Frame(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    PumpMessages();
    HBITMAP shot = CaptureWindow(wnd->m_hWnd);
    ASSERT_NE(nullptr, shot);
    EXPECT_TRUE(SaveEditorScreenshot("convolution-editor-in-effect-host", shot));
    RECT inEditor{};
    ::GetWindowRect(editor, &inEditor);
    ::MapWindowPoints(nullptr, wnd->m_hWnd, reinterpret_cast<POINT*>(&inEditor), 2);
    int hostFill = 0;
    for (int y = inEditor.top + 5; y < inEditor.bottom - 5; y += 20) {
        for (int x = inEditor.left + 5; x < inEditor.right - 5; x += 20) {
            if (PixelAt(shot, x, y) == CEffectHostWnd::kFill)
                ++hostFill;
        }
    }
    EXPECT_EQ(0, hostFill) << "the host window's fill shows through the effect's editor";
    ::DeleteObject(shot);

    // Back to the effects window and "Edit" again: the same editor shows again.
    wnd->Views().ShowFxWindow();
    edtest::Pump();
    panel = FindConvolutionPanel(wnd->Views().GetFxWnd());
    ASSERT_NE(nullptr, panel);
    fxtest::Click(panel->GetEditButton());
    EXPECT_EQ(CPluginEditorWnd::kViewEffectEditor, wnd->Views().GetView());
    EXPECT_EQ(editor, ::GetWindow(effectHost->m_hWnd, GW_CHILD));
    EXPECT_TRUE(::IsWindowVisible(editor));
}

} // namespace

namespace {

// The toolbar's button for the effect-editor view.
constexpr int kEffectViewItem = 1003;

// A press and a release of the mouse at the centre of a toolbar item.
void ClickToolbarItem(CPluginEditorWnd* editor, int id)
{
    CPluginToolbar* toolbar = editor->GetToolbar();
    ASSERT_NE(nullptr, toolbar);
    const int index = toolbar->FindItem(id);
    ASSERT_GE(index, 0);
    const tToolbarItem& item = toolbar->GetItem(index);
    const LPARAM at = MAKELPARAM(item.x + item.width / 2, item.y + item.height / 2);
    toolbar->SendMessage(WM_MOUSEMOVE, 0, at);
    toolbar->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    toolbar->SendMessage(WM_LBUTTONUP, 0, at);
    edtest::Pump();
}

// The open effect's editor on every path that takes its effect away: the editor closes
// while the effect exists, the window lets go of it, and idle, the toolbar's effect view
// and closing the editor then touch nothing that is gone.
TEST_F(CEffectEditorFromSlot, EveryPathThatTakesTheEffectAwayClosesItsEditorFirst)
{
    struct tCase
    {
        const char* path;
        std::function<void(CPluginEditorWnd*, CEffectsPlugin*)> takeAway;
    };
    const tCase cases[] = {
        {"the bus removed in the effects window",
         [](CPluginEditorWnd* editor, CEffectsPlugin*) {
             CFxWnd* fx = editor->Views().GetFxWnd();
             ASSERT_EQ(1, fx->GetStripCount());
             fx->SendMessage(UWM_REMOVE_FX_BUS, reinterpret_cast<WPARAM>(fx->GetStrip(0)), 0);
         }},
        {"its last instrument unloaded",
         [](CPluginEditorWnd* editor, CEffectsPlugin* effect) {
             // The engine tells the window that holds the effect's editor.
             const HWND holder = ::GetParent(effect->GetEditorParent());
             ASSERT_EQ(editor->m_hWnd, holder);
             ::SendMessageA(holder, kMsgFxEditorOrphaned, 0, 0);
         }},
        {"a reset of the sampler",
         [](CPluginEditorWnd* editor, CEffectsPlugin*) { editor->Relay().ResetSampler(); }},
    };
    CFxPluginModule* module =
        Mixer()->GetPluginManager()->FindModuleByTypeId(kVPulseUniqueId, kFxListLibraries);
    ASSERT_NE(nullptr, module);
    CWnd* effectHost = wnd->GetChild(CPluginEditorWnd::kEffectHostId);
    ASSERT_NE(nullptr, effectHost);
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.path);
        CEffectsPlugin* effect = Mixer()->GetFxInsertStrip(0)->InsertEffect(module, 0);
        ASSERT_NE(nullptr, effect);
        wnd->Views().ShowFxWindow();
        edtest::Pump();
        CFxSlotVPulseWnd* panel = FindConvolutionPanel(wnd->Views().GetFxWnd());
        ASSERT_NE(nullptr, panel);
        fxtest::Click(panel->GetEditButton());
        ASSERT_EQ(effect, wnd->Views().GetOpenEffect());
        ASSERT_NE(nullptr, ::GetWindow(effectHost->m_hWnd, GW_CHILD));

        c.takeAway(wnd, effect);
        edtest::Pump();
        EXPECT_EQ(nullptr, wnd->Views().GetOpenEffect()) << "the window still holds the effect";
        EXPECT_EQ(nullptr, ::GetWindow(effectHost->m_hWnd, GW_CHILD)) << "the effect's editor stayed open";
        EXPECT_NE(CPluginEditorWnd::kViewEffectEditor, wnd->Views().GetView());
        // Idle and the toolbar's effect view as a user meets them next.
        host().Idle();
        ClickToolbarItem(wnd, kEffectViewItem);
        EXPECT_EQ(nullptr, wnd->Views().GetOpenEffect());
        host().Idle();
        EXPECT_EQ(nullptr, ::GetWindow(effectHost->m_hWnd, GW_CHILD));
        // Whatever is left on the bus goes before the next path.
        if (Mixer()->GetFxInsertStrip(0)->GetEffect(0) != nullptr)
            Mixer()->GetFxInsertStrip(0)->RemoveEffect(0);
    }
    // Closing the editor afterwards closes no effect's editor that is gone.
    hostOwner.reset();
}

} // namespace
