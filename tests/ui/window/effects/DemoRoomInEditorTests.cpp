// The demo room instrument as a user meets it in the opened editor: the file the demo
// maker writes, loaded on a channel, brings the convolution effect; the toolbar's
// "VexaPulse" item, grey before, opens the effect's editor on the room's one impulse set
// ("Demo Room", one placement heard by two microphones), and the effect rings with the
// room: a click played through it still sounds half a second later, dying away.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/FxInstance.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/ports/MPort.h"
#include "fx/convolution/editor/RoutingMatrix.h"
#include "fx/convolution/editor/VipWnd.h"
#include "fx/convolution/engine/VPulseInterface.h"
#include "fx/convolution/engine/VpEngState.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "plugin/VexaPlugin.h"
#include "tests/fx/convolution/engine/EngineTestSignals.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/WindowShot.h"
#include "tests/ui/window/EditorTestHost.h"
#include "tests/ui/window/effects/FxTestSupport.h"
#include "tools/demo/room/DemoRoomInstrument.h"
#include "ui/window/EditorViews.h"
#include "ui/window/PluginEditorWnd.h"
#include "ui/window/rack/PluginToolbar.h"

namespace demoroomtest {

namespace {

constexpr int kChannel = 3;
constexpr int kVexaPulseItem = 1003;

// The root mean square of a stretch of samples.
double Rms(const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = from; i < to && i < v.size(); ++i, ++n)
        sum += double(v[i]) * double(v[i]);
    return n != 0 ? std::sqrt(sum / double(n)) : 0.0;
}

} // namespace

class CDemoRoomInEditor : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
        RegisterVipEditor();
        path = dir.File("demo-room.vxa");
        ASSERT_TRUE(MakeDemoRoomInstrument(path.c_str()));
        host = std::make_unique<CEditorTestHost>();
        ASSERT_TRUE(host->Open());
        host->FitFrameToEditor();
        wnd = host->Window();
        ASSERT_NE(nullptr, wnd);
    }
    void TearDown() override
    {
        host.reset();
        SetVPulseEditorMaker(nullptr);
        CMessageBoxRecorder::Reset();
        CKorvelRegistryTest::TearDown();
    }
    const tToolbarItem& Item(int id) const
    {
        CPluginToolbar* toolbar = wnd->GetToolbar();
        return toolbar->GetItem(toolbar->FindItem(id));
    }
    void ClickToolbarItem(int id)
    {
        const tToolbarItem& item = Item(id);
        CPluginToolbar* toolbar = wnd->GetToolbar();
        const LPARAM at = MAKELPARAM(item.x + item.width / 2, item.y + item.height / 2);
        toolbar->SendMessage(WM_MOUSEMOVE, 0, at);
        toolbar->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
        toolbar->SendMessage(WM_LBUTTONUP, 0, at);
        edtest::Pump();
    }

    CTempDir dir;
    std::string path;
    std::unique_ptr<CEditorTestHost> host;
    CPluginEditorWnd* wnd = nullptr;
};

TEST_F(CDemoRoomInEditor, TheRoomInstrumentBringsTheEffectAndItsEditorAndRings)
{
    wnd->SendMessage(UWM_SELECT_INSTRUMENT, 0, kChannel);
    edtest::Pump();
    EXPECT_FALSE(Item(kVexaPulseItem).enabled) << "an empty channel brings no effect";

    CMPort* port = host->Plugin()->GetEngineClient()->GetPort(0);
    ASSERT_TRUE(port->LoadOrAssign(path.c_str(), 0, kChannel, 0, 255, -1, nullptr));
    wnd->SendMessage(UWM_SELECT_INSTRUMENT, 0, kChannel);
    wnd->SendMessage(UWM_INSTRUMENTS_CHANGED, 0, 0);
    edtest::Pump();
    CLXInstrument* instrument = port->GetChannelInstrument(kChannel);
    ASSERT_NE(nullptr, instrument);
    CEffectsPlugin* effect = instrument->FindFirstEffect(-1, -1);
    ASSERT_NE(nullptr, effect) << "the instrument brought no effect";
    EXPECT_EQ(kVPulseUniqueId, effect->GetTypeId());
    EXPECT_TRUE(Item(kVexaPulseItem).enabled) << "\"VexaPulse\" stays grey";

    // The item opens the effect's editor on the room's set.
    ClickToolbarItem(kVexaPulseItem);
    ASSERT_EQ(CPluginEditorWnd::kViewEffectEditor, wnd->Views().GetView());
    ASSERT_EQ(effect, wnd->Views().GetOpenEffect());
    host->Idle(3);
    edtest::Pump();
    auto* fx =
        static_cast<CVPulseInterface*>(static_cast<CQFXInterface*>(effect->GetInstance()->GetObject()));
    ASSERT_NE(nullptr, fx);
    ASSERT_NE(nullptr, fx->Model());
    CVPulseUIData& model = *fx->Model();
    ASSERT_NE(nullptr, model.Files());
    EXPECT_EQ(1, model.Files()->GetBankCount());
    EXPECT_EQ(std::string(demoroom::kRoomSetName), model.Files()->GetBankDisplayName(0));
    EXPECT_EQ(demoroom::kRoomMics, model.GetMicCount());
    EXPECT_EQ(1, model.GetPlacementCount());
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty()) << CMessageBoxRecorder::Boxes()[0].text;
    // The effect sits on the instrument's first effects bus: its routing column is FX1.
    struct tFind
    {
        CRoutingMatrix* matrix;
    } find{nullptr};
    ::EnumChildWindows(
        host->Frame(),
        [](HWND h, LPARAM data) -> BOOL {
            auto* f = reinterpret_cast<tFind*>(data);
            if (::GetDlgCtrlID(h) == int(CVipWnd::kRoutingId))
                f->matrix = dynamic_cast<CRoutingMatrix*>(CWnd::FromHandlePermanent(h));
            return f->matrix == nullptr;
        },
        reinterpret_cast<LPARAM>(&find));
    ASSERT_NE(nullptr, find.matrix) << "no routing matrix in the effect's editor";
    ASSERT_FALSE(find.matrix->ColumnLabels().empty());
    EXPECT_EQ(L"FX1", find.matrix->ColumnLabels().front());
    ::RedrawWindow(host->Frame(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    edtest::Pump();
    HBITMAP shot = CaptureWindow(host->Frame());
    ASSERT_NE(nullptr, shot);
    EXPECT_TRUE(SaveEditorScreenshot("demo-room-convolution-editor", shot));
    ::DeleteObject(shot);

    // A click through the effect: the room answers, and its tail dies away.
    const auto* state = static_cast<const tVpEngState*>(effect->GetStateBlock());
    ASSERT_NE(nullptr, state);
    const int rate = state->setup.sampleRate;
    ASSERT_GT(rate, 0);
    const int blocks = int(1.2 * rate) / kVpBlock;
    RenderEffectClick(*fx, *state, blocks, blocks); // a set newly loaded takes a while to sound
    const std::vector<float> click = RenderEffectClick(*fx, *state, blocks, blocks);
    const size_t ms = size_t(rate) / 1000;
    const double early = Rms(click, 20 * ms, 120 * ms);
    const double middle = Rms(click, 400 * ms, 500 * ms);
    const double late = Rms(click, 1000 * ms, 1100 * ms);
    EXPECT_GT(early, 1e-3) << "the room does not answer";
    EXPECT_GT(middle, early / 100) << "the room does not ring";
    EXPECT_LT(middle, early) << "the room's tail does not die away";
    EXPECT_LT(late, middle) << "the room's tail does not die away";
}

} // namespace demoroomtest
