// The effects buses in the instrument strips' output menus: a bus added in the effects
// window, and a bus the mixer uses beyond the window's, are offered with the output pair
// each plays to; a strip routed to one names it, and follows the bus's routing.
#include "tests/ui/window/effects/FxTestSupport.h"

#include <ole2.h>

#include <algorithm>

#include "tests/ui/window/rack/RackFakes.h"
#include "ui/window/base/RackState.h"
#include "ui/window/effects/FxBuses.h"
#include "ui/window/rack/InstrumentStripWnd.h"
#include "ui/window/rack/InstrumentsWnd.h"

namespace fxbuses {

// A rack engine whose buses are those of an effects window over the fake mixer, read as
// the editor's rack link reads them.
class CBusRackEngine : public CFakeRackEngine
{
public:
    int GetBusStripLimit() override { return CountOfferedBusStrips(fx, window); }
    int GetBusOutputPair(int bus) override { return ::GetBusOutputPair(fx, bus); }

    IFxEngine* fx = nullptr;
    const CFxWnd* window = nullptr;
};

class FxBusesInRack : public fxtest::CFxWindowTest
{
protected:
    void SetUp() override
    {
        fxtest::CFxWindowTest::SetUp();
        m_ole = ::OleInitialize(nullptr);
        rackEngine.fx = &engine;
        ASSERT_TRUE(rackHost.CreateEx(0, nullptr, TEXT("rack"), WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN,
                                      10, 10, 870, 450, nullptr, nullptr));
    }
    void TearDown() override
    {
        if (rack != nullptr) {
            rack->DestroyWindow();
            delete rack;
        }
        rackHost.DestroyWindow();
        if (SUCCEEDED(m_ole))
            ::OleUninitialize();
        fxtest::CFxWindowTest::TearDown();
    }
    void MakeRack()
    {
        rackEngine.window = wnd;
        const tXS3WndStyle style = kBufferedWndStyle;
        rack = new CInstrumentsWnd(&style, &rackEngine, &rackHost, &rackState);
        ASSERT_TRUE(rack->Create(CRect(0, 0, 850, 400), &rackHost, 102));
        edtest::Pump();
    }
    // Opens the output menu of strip 0 and keeps its texts; chooses the item with the
    // given text (none for an empty one).
    std::vector<std::string> OutputMenu(const std::string& choose = std::string())
    {
        std::vector<std::string> texts;
        const fxtest::CScopedMenuTracker tracker([&](HMENU menu, UINT, int, int, HWND) -> UINT {
            texts = fxtest::MenuTexts(menu);
            return choose.empty() ? 0U : fxtest::MenuItem(menu, choose);
        });
        rack->GetStrip(0)->SendMessage(UWM_BUTTON_HIT, CInstrumentStripWnd::kOutputId, 1);
        edtest::Pump();
        return texts;
    }

    CBusRackEngine rackEngine;
    CFakeRackHost rackHost{&rackEngine};
    CRackState rackState;
    CInstrumentsWnd* rack = nullptr;
    HRESULT m_ole = E_FAIL;
};

TEST_F(FxBusesInRack, ABusAddedInTheEffectsWindowIsOfferedWithItsOutputPair)
{
    rackEngine.Put(0, rackEngine.Add("Grand"));
    MakeWindow();
    MakeRack();
    using tTexts = std::vector<std::string>;
    // The window's one bus, playing to the first pair.
    EXPECT_EQ((tTexts{"Host 1/2", "Host 3/4", "", "FX1 (1,2)"}), OutputMenu());

    // A second bus, added as the user adds it and routed to the third pair.
    fxtest::Click(wnd->GetAddButton());
    ASSERT_EQ(2, wnd->GetStripCount());
    engine.strips[2].routing = 2;
    EXPECT_EQ((tTexts{"Host 1/2", "Host 3/4", "", "FX1 (1,2)", "FX2 (5,6)"}), OutputMenu("FX2 (5,6)"));
    int index = -1;
    int kind = -1;
    rackEngine.GetChannelOutput(0, nullptr, &index, &kind);
    EXPECT_EQ(1, index);
    EXPECT_EQ(kRackOutputBus, kind);
    EXPECT_EQ(L"FX2 (5,6)", rack->GetStrip(0)->GetOutputText());
    // The status bar's level pane is told to follow the new route.
    EXPECT_EQ(1, std::count(rackHost.log.begin(), rackHost.log.end(), "level masks"));

    // The bus rerouted in the effects window: the strip's label follows when the window
    // tells the rack.
    engine.strips[2].routing = 3;
    rack->SendMessage(UWM_OUTPUTS_CHANGED, 0, 0);
    EXPECT_EQ(L"FX2 (7,8)", rack->GetStrip(0)->GetOutputText());

    // A bus the mixer plays through beyond the window's (insert strip 7, the second of
    // bus 3) is offered too, with every bus below it.
    engine.strips[7].active = true;
    const tTexts offered = OutputMenu();
    EXPECT_EQ((tTexts{"Host 1/2", "Host 3/4", "", "FX1 (1,2)", "FX2 (7,8)", "FX3 (1,2)", "FX4 (1,2)"}),
              offered);
}

TEST_F(FxBusesInRack, TheBusCountWithoutAWindowOrAMixer)
{
    // Without an effects window: one bus, unless the mixer uses more.
    EXPECT_EQ(2, CountOfferedBusStrips(&engine, nullptr));
    engine.strips[4].slots[0] = engine.MakeEffect(kQfxReverbTypeId, "Reverb");
    EXPECT_EQ(5, CountOfferedBusStrips(&engine, nullptr));
    // The window's buses count even where the mixer uses fewer strips (the window opens
    // with the three buses the mixer uses, then five are added).
    MakeWindow();
    ASSERT_EQ(3, wnd->GetStripCount());
    for (int i = 0; i < 5; ++i)
        fxtest::Click(wnd->GetAddButton());
    EXPECT_EQ(16, CountOfferedBusStrips(&engine, wnd));
    // Without a mixer the window's buses are offered, without an output pair.
    engine.mixer = false;
    EXPECT_EQ(16, CountOfferedBusStrips(&engine, wnd));
    EXPECT_EQ(-1, GetBusOutputPair(&engine, 0));
    engine.mixer = true;
    EXPECT_EQ(-1, GetBusOutputPair(&engine, 16));
    EXPECT_EQ(-1, GetBusOutputPair(&engine, -1));

    rackEngine.Put(0, rackEngine.Add("Grand"));
    rackEngine.SetChannelOutput(0, nullptr, 1, kRackOutputBus);
    engine.mixer = false;
    MakeRack();
    EXPECT_EQ(L"FX2", rack->GetStrip(0)->GetOutputText());
}

} // namespace fxbuses
