// The edit page where its views meet the engine and the editor window: a Keyboard zone
// clicked in the dimensions editor sounds while the button is held and ends with it, and
// Undo and Redo choose it again without sounding it; a dragged knob's last value lands on
// the instrument, tab, history and zones it was dragged in, and on the instrument when
// the host closes the editor before it was written; keys struck from MIDI light and go
// out as the engine plays and releases them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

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
#include "ui/toolkit/keyboard/KeyboardSplitControl.h"
#include "ui/window/PluginKeyboardWnd.h"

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
    // low..high (36..83 unless given) and shows it: the row that edits it.
    int MakeKeyboardDimension(int low = 36, int high = 83)
    {
        CEditModel& model = wnd->Selection().GetEditModel();
        uint8_t* header = model.GetInstrument()->GetInstrumentHeader();
        constexpr size_t kKeyRangeAt = offsetof(InstrParams, keyRangeWord);
        uint16_t flags = 0;
        std::memcpy(&flags, header + kKeyRangeAt, 2);
        flags = static_cast<uint16_t>((flags & kKeyRangePianoRelease) | low << kKeyRangeLowShift |
                                      high << kKeyRangeHighShift);
        std::memcpy(header + kKeyRangeAt, &flags, 2);
        model.SetDimensionType(0, kDimTypeKeyboard);
        CDimensionsWnd* dimensions = wnd->Views().GetEditPage()->GetDimensionsWnd();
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
        return wnd->Selection().GetEditModel().GetDimRegionParam(kAttack, records[dimRegion]);
    }

    CLXInstrument* OnChannel(int channel) const
    {
        return host.Plugin()->GetEngineClient()->GetPort(0)->GetChannelInstrument(channel);
    }

    // The Amplitude/Pitch page's attack knob dragged with the mouse, up or down, with no
    // idle tick in between: the panel still holds the value back.
    CTaperedKnobControl* DragAttack(bool up)
    {
        CParametersWnd* parameters = wnd->Views().GetEditPage()->GetParametersWnd();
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

    // The EG1 attack of every dimension region of both regions of the golden instrument
    // (region 0 from key 0, region 1 from key 64), as the engine's live records hold them.
    std::vector<double> Attacks()
    {
        CEngineEditInstrument bound(host.Plugin()->GetEngineClient(), OnChannel(0));
        bound.EnsureEngineData();
        std::vector<double> all;
        for (int key : {0, 64}) {
            tDimRegionRecord* records[kEditMaxDimRegions] = {};
            uint32_t count = kEditMaxDimRegions;
            if (!bound.GetDimensionRegions(key, &count, records))
                ADD_FAILURE() << "no records for key " << key;
            for (uint32_t d = 0; d < count; ++d)
                all.push_back(wnd->Selection().GetEditModel().GetDimRegionParam(kAttack, records[d]));
        }
        return all;
    }

    void Ticks(int count)
    {
        for (int tick = 0; tick < count; ++tick)
            wnd->OnIdle();
        PumpMessages();
    }

    // A press and release at a value of a dimension split control, as the mouse makes it.
    static void ClickSplit(CDimensionSplitControl* split, int value)
    {
        CRect rect;
        split->GetClientRect(&rect);
        const LPARAM at =
            MAKELPARAM(CDimensionSplitControl::PixelOfValue(value, split->GetLength()), rect.Height() / 2);
        split->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
        split->SendMessage(WM_LBUTTONUP, 0, at);
        PumpMessages();
    }

    // The split control of the current region's dimension of this type; null when none.
    CDimensionSplitControl* SplitOf(int type)
    {
        CDimensionsWnd* dimensions = wnd->Views().GetEditPage()->GetDimensionsWnd();
        for (int row = 0; row < dimensions->GetRowCount(); ++row) {
            const int slot = dimensions->GetRowSlot(row);
            if (slot >= 0 && wnd->Selection().GetEditModel().GetDimensionType(slot) == type)
                return dimensions->GetSplit(row);
        }
        return nullptr;
    }

    // A click on the keyboard strip's zone bar over a key: the region there becomes the
    // current and only selected one.
    void ClickZoneBar(int key)
    {
        CKeyboardSplitControl* bar = wnd->GetKeyboard()->GetZoneBar();
        ASSERT_NE(nullptr, bar);
        ASSERT_TRUE(bar->IsWindowVisible()) << "the zone bar shows on the edit page";
        CRect rect;
        bar->GetClientRect(&rect);
        const LPARAM at = MAKELPARAM(bar->SpanStart(key) + 3, rect.Height() / 2);
        bar->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
        bar->SendMessage(WM_LBUTTONUP, 0, at);
        PumpMessages();
    }

    // The loudest sample of a rendered stretch, and its last third.
    static float Loudest(const std::vector<float>& wave, size_t from = 0)
    {
        float loudest = 0;
        for (size_t i = from; i < wave.size(); ++i)
            loudest = std::max(loudest, std::fabs(wave[i]));
        return loudest;
    }
    static float LoudestAtEnd(const std::vector<float>& wave) { return Loudest(wave, wave.size() * 2 / 3); }

    static constexpr int kAttack = kParamEg1Attack;
    // About 1.2 s of blocks of 256 samples at 44.1 kHz.
    static constexpr int kSecondAndAFifth = 207;
    static constexpr float kAudible = 0.01F;
    static constexpr float kSilent = 1e-4F;
};

} // namespace

TEST_F(CEditPageSeamTest, AKeyboardZoneSoundsWhileHeldAndEndsWithTheButton)
{
    const int row = MakeKeyboardDimension();
    ASSERT_GE(row, 0);
    CDimensionSplitControl* split = wnd->Views().GetEditPage()->GetDimensionsWnd()->GetSplit(row);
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
    wnd->Selection().GetEditModel().SetInstrument(nullptr);
    RenderBlocks(2);
    EXPECT_EQ("", HeldKeys());
    ::ReleaseCapture();
}

// Undo and Redo of an edit made while a Keyboard zone was current choose that zone
// again without sounding it: a note-on sent for it would be released by nothing. As the
// host renders after each, the instrument falls silent and holds no key.
TEST_F(CEditPageSeamTest, UndoAndRedoOverAKeyboardZoneLeaveNoNoteSounding)
{
    // Every key of the Keyboard dimension plays region 0's looping wave: a note left on
    // sounds as long as it is held.
    const int row = MakeKeyboardDimension(36, 59);
    ASSERT_GE(row, 0);
    CDimensionSplitControl* split = wnd->Views().GetEditPage()->GetDimensionsWnd()->GetSplit(row);
    ASSERT_NE(nullptr, split);
    CRect rect;
    split->GetClientRect(&rect);
    const LPARAM zone =
        MAKELPARAM(CDimensionSplitControl::PixelOfValue(100, split->GetLength()), rect.Height() / 2);

    RenderBlocks(2);
    // The zone chosen as a user chooses it: it sounds while the button is held, and the
    // release dies away after the button is up.
    split->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, zone);
    PumpMessages();
    EXPECT_GT(Loudest(RenderBlocks(40)), kAudible) << "the zone's key sounds while held";
    split->SendMessage(WM_LBUTTONUP, 0, zone);
    PumpMessages();
    ASSERT_LT(LoudestAtEnd(RenderBlocks(kSecondAndAFifth)), kSilent)
        << "the zone's note ends with the button";
    CEditModel& model = wnd->Selection().GetEditModel();
    const int keyboardValue = model.GetControllerValue(kDimTypeKeyboard, false);
    ASSERT_GE(keyboardValue, 0);

    // An edit in that zone, written, then taken back and done again from the selection bar.
    Ticks(4);
    ASSERT_NE(nullptr, DragAttack(true));
    Ticks(4);
    ASSERT_EQ(1, model.GetUndoCount());
    CEditSelectWnd* bar = wnd->Views().GetEditPage()->GetSelectBar();
    const struct
    {
        const char* name;
        CButtonControl* button;
    } steps[] = {{"Undo", bar->GetUndoButton()}, {"Redo", bar->GetRedoButton()}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        Click(step.button);
        const std::vector<float> after = RenderBlocks(kSecondAndAFifth);
        EXPECT_LT(LoudestAtEnd(after), kSilent) << "a note sounds on, " << LoudestAtEnd(after);
        EXPECT_EQ("", HeldKeys()) << "the engine holds a key down";
        EXPECT_EQ(keyboardValue, model.GetControllerValue(kDimTypeKeyboard, false))
            << "the zone is current again";
    }
    EXPECT_EQ(1, model.GetUndoCount()) << "the edit was undone and redone";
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
    CEditModel& model = wnd->Selection().GetEditModel();
    CEditSelectWnd* bar = wnd->Views().GetEditPage()->GetSelectBar();
    CParametersWnd* parameters = wnd->Views().GetEditPage()->GetParametersWnd();

    struct Case
    {
        const char* what;
        std::function<void()> interrupt;
        bool undone; // the drag is taken back
    };
    const Case cases[] = {
        {"another tab", [&] { parameters->GetTabCtrl()->SelectTab(0); }, false},
        {"another view", [&] { wnd->Views().ShowRack(); }, false},
        {"Undo", [&] { Click(bar->GetUndoButton()); }, true},
        {"another instrument", [&] { wnd->SendMessage(UWM_SELECT_INSTRUMENT, 0, 1); }, false},
    };
    bool up = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wnd->SendMessage(UWM_SELECT_INSTRUMENT, 0, 0);
        wnd->Views().ShowEditPage();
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
            wnd->Views().ShowEditPage();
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
    const int dimRegion = wnd->Selection().GetEditModel().GetCurrentDimRegion();
    const double before = AttackOf(golden, dimRegion);
    CTaperedKnobControl* knob = DragAttack(true);
    ASSERT_NE(nullptr, knob);
    const double dragged = knob->GetTaperedValue();
    ASSERT_GT(std::abs(dragged - before), 1e-3) << "the drag moved the knob";
    // The drag is one entry of the history, named after the knob's parameter; the history
    // lives in the editor window and goes with it.
    const CEditModel& model = wnd->Selection().GetEditModel();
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
    wnd->Views().ShowEditPage();
    CParametersWnd* parameters = wnd->Views().GetEditPage()->GetParametersWnd();
    parameters->GetTabCtrl()->SelectTab(1);
    for (int tick = 0; tick < 4; ++tick)
        wnd->OnIdle();
    PumpMessages();
    auto* shown = static_cast<CTaperedKnobControl*>(parameters->GetPanel(1)->FindControl(kRowKnob, kAttack));
    ASSERT_NE(nullptr, shown);
    EXPECT_NEAR(dragged, shown->GetTaperedValue(), 1e-3 * std::abs(dragged) + 1e-6);
}

// A drag's last value still held back when the selection changes (another zone clicked
// in the dimensions editor, another region on the keyboard strip's zone bar, a key played
// with follow key on) lands where it was dragged, as the panel's writing tick would have
// put it before the change: every dimension region of both regions ends as it does when
// the tick comes first, and nothing of the drag lands on the zone or region chosen after.
TEST_F(CEditPageSeamTest, ADraggedValueIsWrittenBeforeTheSelectionChanges)
{
    CEditModel& model = wnd->Selection().GetEditModel();
    CEditSelectWnd* bar = wnd->Views().GetEditPage()->GetSelectBar();
    CMPort* port = host.Plugin()->GetEngineClient()->GetPort(0);
    RenderBlocks(2);

    struct Case
    {
        const char* what;
        bool followKey;
        std::function<void()> interrupt;
    };
    const Case cases[] = {
        {"the hard zone clicked in the dimensions editor", false,
         [&] { ClickSplit(SplitOf(kDimTypeVelocity), 120); }},
        {"region 1 clicked on the keyboard strip's zone bar", false, [&] { ClickZoneBar(70); }},
        {"a key of region 1 played with follow key on", true,
         [&] {
             port->SendShortMessage(0x90, 70, 100, 0, 0);
             RenderBlocks(2);
             wnd->GetKeyboard()->RefreshKeys();
             PumpMessages();
             port->SendShortMessage(0x80, 70, 0, 0, 0);
             RenderBlocks(2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Region 0 current and its soft zone, follow key as the case has it.
        ClickZoneBar(30);
        ASSERT_EQ(0, model.GetCurrentRegion());
        ClickSplit(SplitOf(kDimTypeVelocity), 10);
        if (model.GetFollowKey() != c.followKey)
            Click(wnd->Views().GetEditPage()->GetDimensionsWnd()->GetMidiSelectButton());
        ASSERT_EQ(c.followKey, model.GetFollowKey());
        ASSERT_EQ(0, model.GetCurrentDimRegion());
        Ticks(4);
        const std::vector<double> before = Attacks();

        // What the drag writes when its tick comes before anything else, then taken back.
        ASSERT_NE(nullptr, DragAttack(true));
        Ticks(8);
        const std::vector<double> written = Attacks();
        ASSERT_NE(before, written) << "the drag changed nothing";
        Click(bar->GetUndoButton());
        Ticks(4);
        ASSERT_EQ(before, Attacks()) << "Undo did not take the drag back";

        // The same drag, and the selection changed before its tick.
        ASSERT_NE(nullptr, DragAttack(true));
        c.interrupt();
        Ticks(8);
        const std::vector<double> after = Attacks();
        ASSERT_EQ(written.size(), after.size());
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_NEAR(written[i], after[i], 1e-6)
                << "dimension region " << i << " (before " << before[i] << ")";

        Click(bar->GetUndoButton());
        Ticks(4);
        EXPECT_EQ(before, Attacks()) << "Undo did not take the drag back";
    }
}
