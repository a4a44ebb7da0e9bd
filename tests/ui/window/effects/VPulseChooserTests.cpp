// The toolbar's "VexaPulse" item as a user meets it in the opened editor: the current
// instrument's convolution effects on its channel, one opened at once, several offered in
// a menu at the item; the chosen effect's editor inside the effect-editor host, which
// takes that editor's height, with the keyboard right below it; the open editor idled
// whichever view shows.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/FxPluginManager.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/ports/MPort.h"
#include "fx/convolution/editor/VipWnd.h"
#include "fx/convolution/engine/VPulseInterface.h"
#include "plugin/VexaPlugin.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/ui/window/EditorTestHost.h"
#include "tests/ui/window/effects/FxTestSupport.h"
#include "ui/toolkit/ToolkitMessages.h"
#include "ui/window/EffectHostWnd.h"
#include "ui/window/EditorViews.h"
#include "ui/window/PluginEditorWnd.h"
#include "ui/window/rack/PluginToolbar.h"

namespace {

class CVPulseChooser : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
        RegisterVipEditor();
        ASSERT_TRUE(WriteBytesToFile(dir.File("golden.vxa"), BuildGoldenInstrumentFile()));
        hostOwner = std::make_unique<CEditorTestHost>();
        ASSERT_TRUE(hostOwner->Open());
        hostOwner->FitFrameToEditor();
        wnd = hostOwner->Window();
        ASSERT_NE(nullptr, wnd);
        // A file instrument on channel 2, selected.
        CMPort* port = Client()->GetPort(0);
        ASSERT_TRUE(port->LoadOrAssign(dir.File("golden.vxa").c_str(), 0, kChannel, 0, 255, -1, nullptr));
        instrument = port->GetChannelInstrument(kChannel);
        ASSERT_NE(nullptr, instrument);
        wnd->SendMessage(UWM_SELECT_INSTRUMENT, 0, kChannel);
    }
    void TearDown() override
    {
        hostOwner.reset();
        SetVPulseEditorMaker(nullptr);
        CMessageBoxRecorder::Reset();
        CKorvelRegistryTest::TearDown();
    }
    CVexaUserInterface* Client() const { return hostOwner->Plugin()->GetEngineClient(); }
    // A convolution effect on the instrument's channel, announced as a strip's effects
    // menu announces a change.
    CEffectsPlugin* AddEffect()
    {
        CFxPluginManager* manager = Client()->GetMixer()->GetPluginManager();
        CFxPluginModule* module = manager->FindModuleByTypeId(kVPulseUniqueId, kFxListLibraries);
        if (module == nullptr)
            return nullptr;
        CEffectsPlugin* effect =
            manager->InsertEffectOnInstrument(module, instrument, nullptr, 0, kChannel, 0);
        wnd->SendMessage(UWM_INSTRUMENTS_CHANGED, 0, 0);
        return effect;
    }
    // A click on the toolbar's item, at its place, as the mouse gives it.
    void ClickItem(int id)
    {
        CPluginToolbar* toolbar = wnd->GetToolbar();
        const tToolbarItem& item = toolbar->GetItem(toolbar->FindItem(id));
        const LPARAM at = MAKELPARAM(item.x + item.width / 2, item.y + item.height / 2);
        toolbar->SendMessage(WM_MOUSEMOVE, 0, at);
        toolbar->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
        toolbar->SendMessage(WM_LBUTTONUP, 0, at);
        edtest::Pump();
    }
    RECT ChildRect(UINT id) const
    {
        RECT rc{};
        ::GetWindowRect(wnd->GetChild(id)->m_hWnd, &rc);
        ::MapWindowPoints(nullptr, wnd->m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
        return rc;
    }

    static constexpr int kChannel = 2;
    CTempDir dir;
    std::unique_ptr<CEditorTestHost> hostOwner;
    CPluginEditorWnd* wnd = nullptr;
    CLXInstrument* instrument = nullptr;
};

TEST_F(CVPulseChooser, TheItemOpensTheOnlyEffectOrTheOneChosenFromTheMenuInItsOwnHost)
{
    CPluginToolbar* toolbar = wnd->GetToolbar();
    EXPECT_FALSE(toolbar->GetItem(toolbar->FindItem(1003)).enabled) << "no effect yet";
    CEffectsPlugin* first = AddEffect();
    ASSERT_NE(nullptr, first);
    ASSERT_TRUE(toolbar->GetItem(toolbar->FindItem(1003)).enabled)
        << "the item did not follow the instrument";

    // One effect: no menu, its editor opens.
    int menus = 0;
    std::vector<std::string> offered;
    UINT answer = 0;
    fxtest::CScopedMenuTracker tracker([&](HMENU menu, UINT, int, int, HWND) {
        ++menus;
        offered = edtest::MenuTexts(menu);
        return answer;
    });
    ClickItem(1003);
    EXPECT_EQ(0, menus);
    EXPECT_EQ(first, wnd->Views().GetOpenEffect());
    EXPECT_EQ(CPluginEditorWnd::kViewEffectEditor, wnd->Views().GetView());
    wnd->Views().ShowRack();

    // Two: a menu of both at the item, and the second chosen.
    CEffectsPlugin* second = AddEffect();
    ASSERT_NE(nullptr, second);
    answer = 2;
    ClickItem(1003);
    ASSERT_EQ(1, menus);
    char name[CPluginEditorWnd::kMaxEffectName + 1] = {};
    uint32_t size = CPluginEditorWnd::kMaxEffectName;
    ASSERT_NE(0, second->GetProgramName(name, size));
    EXPECT_EQ((std::vector<std::string>{name, name}), offered);
    EXPECT_EQ(second, wnd->Views().GetOpenEffect());
    EXPECT_EQ(CPluginEditorWnd::kViewEffectEditor, wnd->Views().GetView());

    // The host is a window of its own class, as high as the effect's editor, with the
    // editor inside it and the keyboard right below.
    CWnd* effectHost = wnd->GetChild(CPluginEditorWnd::kEffectHostId);
    char className[64] = {};
    ::GetClassNameA(effectHost->m_hWnd, className, sizeof(className));
    EXPECT_STREQ("VexaPluginVPulseWnd", className);
    int width = 0;
    int height = 0;
    second->GetEditorSize(width, height);
    const RECT hostRect = ChildRect(CPluginEditorWnd::kEffectHostId);
    EXPECT_EQ(CPluginEditorWnd::kViewTop, hostRect.top);
    EXPECT_EQ(height, hostRect.bottom - hostRect.top);
    EXPECT_EQ(hostRect.bottom, ChildRect(CPluginEditorWnd::kKeyboardId).top);
    HWND editor = ::GetWindow(effectHost->m_hWnd, GW_CHILD);
    ASSERT_NE(nullptr, editor);
    EXPECT_NE(nullptr, dynamic_cast<CVipWnd*>(CWnd::FromHandlePermanent(editor)));
    RECT editorRect{};
    ::GetClientRect(editor, &editorRect);
    EXPECT_EQ(height, editorRect.bottom);

    // As a person sees it: the editor over the whole host, no host fill showing below it.
    hostOwner->Idle();
    hostOwner->FitFrameToEditor();
    edtest::Pump();
    ::RedrawWindow(hostOwner->Frame(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HBITMAP shot = CaptureWindow(wnd->m_hWnd);
    ASSERT_NE(nullptr, shot);
    EXPECT_TRUE(SaveEditorScreenshot("vpulse-chosen-from-the-toolbar", shot));
    int hostFill = 0;
    for (int y = hostRect.top + 2; y < hostRect.bottom; y += 8)
        hostFill += PixelAt(shot, 425, y) == CEffectHostWnd::kFill ? 1 : 0;
    EXPECT_EQ(0, hostFill) << "the host's fill shows where the editor should be";
    ::DeleteObject(shot);

    // Dismissing the menu changes nothing.
    answer = 0;
    wnd->Views().ShowRack();
    ClickItem(1003);
    EXPECT_EQ(2, menus);
    EXPECT_EQ(CPluginEditorWnd::kViewRack, wnd->Views().GetView());
}

} // namespace
