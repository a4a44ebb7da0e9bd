// The edit page where its views meet the engine and the editor window: a Keyboard zone
// clicked in the dimensions editor sounds while the button is held and ends with it; a
// dragged knob's last value lands on the instrument, tab and history it was dragged in,
// and on the instrument when the host closes the editor before it was written;
// keys struck from MIDI light and go out as the engine plays and releases them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

#include "engine/services/instruments/LXInstrument.h"
#include "instfile/InstrFormat.h"
#include "tests/ui/window/editpage/EditPageWindowFixture.h"
#include "ui/instedit/editpage/DimensionSplitControl.h"
#include "ui/instedit/editpage/DimensionsWnd.h"
#include "ui/instedit/editpage/EditPanel.h"
#include "ui/instedit/editpage/EditSelectWnd.h"
#include "ui/instedit/editpage/ParametersWnd.h"
#include "ui/instedit/editpage/PluginEditorEditPage.h"
#include "ui/instedit/model/EngineEditInstrument.h"
#include "ui/instedit/model/InstrParamTable.h"
#include "ui/instedit/model/UndoRecord.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/KnobControl.h"
#include "ui/toolkit/controls/tabs/VexaTabCtrl.h"

namespace {

class CEditPageSeamTest : public CEditPageWindowTest
{
protected:
    // The keys the engine holds down, as its key activity shows them: "" when none.
    std::string HeldKeys()
    {
        const uint8_t* velocities = host.Plugin()->GetEngineClient()->GetLearnArea();
        std::string held;
        for (int key = 0; velocities != nullptr && key < 128; ++key) {
            if (velocities[key] != 0)
                held += std::to_string(key) + " ";
        }
        return held;
    }

    // Turns the current region's first dimension into a Keyboard dimension over keys
    // 36..83 and shows it: the row that edits it.
    int MakeKeyboardDimension()
    {
        CEditModel& model = wnd->GetEditModel();
        uint8_t* header = model.GetInstrument()->GetInstrumentHeader();
        constexpr size_t kKeyRangeAt = offsetof(InstrParams, keyRangeWord);
        uint16_t flags = 0;
        std::memcpy(&flags, header + kKeyRangeAt, 2);
        flags = static_cast<uint16_t>((flags & kKeyRangePianoRelease) | 36 << kKeyRangeLowShift |
                                      83 << kKeyRangeHighShift);
        std::memcpy(header + kKeyRangeAt, &flags, 2);
        model.SetDimensionType(0, kDimTypeKeyboard);
        CDimensionsWnd* dimensions = wnd->GetEditPage()->GetDimensionsWnd();
        dimensions->Rebuild();
        for (int row = 0; row < dimensions->GetRowCount(); ++row) {
            if (dimensions->GetRowSlot(row) == 0)
                return row;
        }
        return -1;
    }

    // The EG1 attack of one dimension region of region 0 as the engine's live record of
    // an instrument holds it.
    double AttackOf(CLXInstrument* instrument, int dimRegion)
    {
        CEngineEditInstrument bound(host.Plugin()->GetEngineClient(), instrument);
        bound.EnsureEngineData();
        tDimRegionRecord* records[kEditMaxDimRegions] = {};
        uint32_t count = kEditMaxDimRegions;
        if (!bound.GetDimensionRegions(0, &count, records) || dimRegion < 0 ||
            static_cast<uint32_t>(dimRegion) >= count) {
            ADD_FAILURE() << "no record " << dimRegion;
            return -1;
        }
        return wnd->GetEditModel().GetDimRegionParam(kAttack, records[dimRegion]);
    }

    CLXInstrument* OnChannel(int channel) const
    {
        return host.Plugin()->GetEngineClient()->GetPort(0)->GetChannelInstrument(channel);
    }

    // The Amplitude/Pitch page's attack knob dragged with the mouse, up or down, with no
    // idle tick in between: the panel still holds the value back.
    CTaperedKnobControl* DragAttack(bool up)
    {
        CParametersWnd* parameters = wnd->GetEditPage()->GetParametersWnd();
        parameters->GetTabCtrl()->SelectTab(1);
        auto* knob =
            static_cast<CTaperedKnobControl*>(parameters->GetPanel(1)->FindControl(kRowKnob, kAttack));
        if (knob == nullptr)
            return nullptr;
        CRect rect;
        knob->GetClientRect(&rect);
        const int x = rect.Width() / 2;
        const int y = rect.Height() / 2;
        const int step = up ? -8 : 8;
        knob->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        for (int n = 1; n <= 6; ++n)
            knob->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y + step * n));
        knob->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y + step * 6));
        PumpMessages();
        return knob;
    }

    static constexpr int kAttack = kParamEg1Attack;
};

} // namespace

TEST_F(CEditPageSeamTest, AKeyboardZoneSoundsWhileHeldAndEndsWithTheButton)
{
    const int row = MakeKeyboardDimension();
    ASSERT_GE(row, 0);
    CDimensionSplitControl* split = wnd->GetEditPage()->GetDimensionsWnd()->GetSplit(row);
    ASSERT_NE(nullptr, split);
    CRect rect;
    split->GetClientRect(&rect);
    auto at = [&](int value) {
        return MAKELPARAM(CDimensionSplitControl::PixelOfValue(value, split->GetLength()), rect.Height() / 2);
    };
    RenderBlocks(2);
    ASSERT_EQ("", HeldKeys());

    // Pressed on a zone, the zone's key sounds; dragged into another zone, the note
    // moves there; released, nothing sounds any more.
    split->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(100));
    PumpMessages();
    RenderBlocks(2);
    const std::string first = HeldKeys();
    EXPECT_NE("", first) << "the clicked zone sounds";
    split->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, at(10));
    PumpMessages();
    RenderBlocks(2);
    const std::string second = HeldKeys();
    EXPECT_NE("", second) << "the zone dragged to sounds";
    EXPECT_NE(first, second) << "one key at a time: the first ends when the drag moves on";
    split->SendMessage(WM_LBUTTONUP, 0, at(10));
    PumpMessages();
    RenderBlocks(2);
    EXPECT_EQ("", HeldKeys()) << "a note hangs after the button is up";

    // A note still held when another instrument is chosen ends with its instrument.
    split->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(60));
    PumpMessages();
    RenderBlocks(2);
    EXPECT_NE("", HeldKeys());
    wnd->GetEditModel().SetInstrument(nullptr);
    RenderBlocks(2);
    EXPECT_EQ("", HeldKeys());
    ::ReleaseCapture();
}

// A drag's last value waits for the panel's next writing tick; a change of tab, of view,
// of instrument or an Undo in that time must not carry it onto whatever is current
// afterwards: it is written first, onto the instrument and into the history it was
// dragged in.
TEST_F(CEditPageSeamTest, ADraggedValueIsWrittenBeforeTheTabViewInstrumentOrHistoryChanges)
{
    ASSERT_TRUE(WriteBytesToFile(dir.File("twin.vxa"), GoldenTwin(0x71)));
    CMPort* port = host.Plugin()->GetEngineClient()->GetPort(0);
    ASSERT_TRUE(port->LoadOrAssign(dir.File("twin.vxa").c_str(), 0, 1, 0, 255, -1, nullptr));
    CLXInstrument* golden = OnChannel(0);
    CLXInstrument* twin = OnChannel(1);
    ASSERT_TRUE(golden != nullptr && twin != nullptr && golden != twin);
    CEditModel& model = wnd->GetEditModel();
    CEditSelectWnd* bar = wnd->GetEditPage()->GetSelectBar();
    CParametersWnd* parameters = wnd->GetEditPage()->GetParametersWnd();

    struct Case
    {
        const char* what;
        std::function<void()> interrupt;
        bool undone; // the drag is taken back
    };
    const Case cases[] = {
        {"another tab", [&] { parameters->GetTabCtrl()->SelectTab(0); }, false},
        {"another view", [&] { wnd->ShowRack(); }, false},
        {"Undo", [&] { Click(bar->GetUndoButton()); }, true},
        {"another instrument", [&] { wnd->SendMessage(UWM_SELECT_INSTRUMENT, 0, 1); }, false},
    };
    bool up = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wnd->SendMessage(UWM_SELECT_INSTRUMENT, 0, 0);
        wnd->ShowEditPage();
        ASSERT_NE(nullptr, model.GetInstrument());
        for (int tick = 0; tick < 4; ++tick)
            wnd->OnIdle();
        const int dimRegion = model.GetCurrentDimRegion();
        const double before = AttackOf(golden, dimRegion);
        const double twinBefore = AttackOf(twin, dimRegion);

        CTaperedKnobControl* knob = DragAttack(up);
        up = !up;
        ASSERT_NE(nullptr, knob);
        const double dragged = knob->GetTaperedValue();
        ASSERT_GT(std::abs(dragged - before), 1e-3) << "the drag moved the knob";
        const double expected = c.undone ? before : dragged;

        c.interrupt();
        EXPECT_NEAR(expected, AttackOf(golden, dimRegion), 1e-3 * std::abs(expected) + 1e-6)
            << "the value dragged is not where it belongs at once";
        // Back on the page and its tab, the ticks write nothing more.
        if (c.what != std::string("another instrument"))
            wnd->ShowEditPage();
        parameters->GetTabCtrl()->SelectTab(1);
        for (int tick = 0; tick < 8; ++tick)
            wnd->OnIdle();
        PumpMessages();
        EXPECT_NEAR(expected, AttackOf(golden, dimRegion), 1e-3 * std::abs(expected) + 1e-6)
            << "a later tick moved the dragged instrument's value";
        EXPECT_NEAR(twinBefore, AttackOf(twin, dimRegion), 1e-9) << "the drag landed on another instrument";
        if (c.undone) {
            EXPECT_EQ(0, model.GetUndoCount());
            Click(bar->GetRedoButton());
            EXPECT_NEAR(dragged, AttackOf(golden, dimRegion), 1e-3 * std::abs(dragged) + 1e-6)
                << "Redo brings the drag back";
        }
    }
}

// The host closes the editor (effEditClose) right after a drag, before the panel's writing
// tick: the value is written as the page goes, under the drag's undo entry, and the editor
// opened again shows the instrument with the dragged value.
TEST_F(CEditPageSeamTest, ADraggedValueIsWrittenWhenTheEditorClosesAtOnce)
{
    CLXInstrument* golden = OnChannel(0);
    ASSERT_NE(nullptr, golden);
    for (int tick = 0; tick < 4; ++tick)
        wnd->OnIdle();
    const int dimRegion = wnd->GetEditModel().GetCurrentDimRegion();
    const double before = AttackOf(golden, dimRegion);
    CTaperedKnobControl* knob = DragAttack(true);
    ASSERT_NE(nullptr, knob);
    const double dragged = knob->GetTaperedValue();
    ASSERT_GT(std::abs(dragged - before), 1e-3) << "the drag moved the knob";
    // The drag is one entry of the history, named after the knob's parameter; the history
    // lives in the editor window and goes with it.
    const CEditModel& model = wnd->GetEditModel();
    ASSERT_EQ(1, model.GetUndoCount());
    const CUndoRecord* entry = model.GetUndoEntry(-1);
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(kAttack, entry->paramId);
    EXPECT_STREQ(CInstrParamTable::GetName(kAttack), entry->name);
    ASSERT_NEAR(before, AttackOf(golden, dimRegion), 1e-9) << "the panel still holds the value back";

    host.Close();
    ASSERT_TRUE(host.Open());
    wnd = host.Window();
    ASSERT_NE(nullptr, wnd);
    EXPECT_NEAR(dragged, AttackOf(golden, dimRegion), 1e-3 * std::abs(dragged) + 1e-6)
        << "the value dragged was dropped when the editor closed";
    // As the user finds it: the instrument chosen again, its Amplitude/Pitch page shows
    // the dragged attack.
    wnd->SendMessage(UWM_SELECT_INSTRUMENT, 0, 0);
    wnd->ShowEditPage();
    CParametersWnd* parameters = wnd->GetEditPage()->GetParametersWnd();
    parameters->GetTabCtrl()->SelectTab(1);
    for (int tick = 0; tick < 4; ++tick)
        wnd->OnIdle();
    PumpMessages();
    auto* shown = static_cast<CTaperedKnobControl*>(parameters->GetPanel(1)->FindControl(kRowKnob, kAttack));
    ASSERT_NE(nullptr, shown);
    EXPECT_NEAR(dragged, shown->GetTaperedValue(), 1e-3 * std::abs(dragged) + 1e-6);
}
