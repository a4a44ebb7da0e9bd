// The slot panels against parameter blocks of the tests' own: each control writes its byte
// where the effect's processing reads it, the EQ's split frequency inverted, the delay's
// taps switched without writing, bypass both ways, and who may remove an effect.
#include "tests/ui/window/effects/FxTestSupport.h"

#include <cstring>

#include "ui/window/effects/FxSlotWnd.h"
#include "ui/toolkit/controls/KnobControl.h"
#include "ui/toolkit/controls/SliderControl.h"
#include "ui/toolkit/graphs/QfxEqGraph.h"

namespace {

using fxtest::Click;

class FxSlotPanel : public fxtest::CFxWindowTest
{
protected:
    // A bus holding one effect of each type in its slots, from slot 0.
    CFxStripWnd* MakeBus(std::initializer_list<uint32_t> types)
    {
        int slot = 0;
        for (uint32_t type : types)
            engine.strips[0].slots[slot++] = engine.MakeEffect(type, "effect");
        MakeWindow();
        return Strip(0);
    }
    // Moves a control as a drag ends: the value, then its message to the panel.
    static void Move(CFxSlotWnd* panel, UINT id, int value)
    {
        CWnd* control = panel->GetControl(id);
        if (auto* knob = dynamic_cast<CKnobControl*>(control))
            knob->SetValue(value);
        else if (auto* slider = dynamic_cast<CSliderControl*>(control))
            slider->SetValue(value);
        panel->SendMessage(UWM_VALUE_CHANGED, id, value);
    }
    static int Shown(CFxSlotWnd* panel, UINT id)
    {
        CWnd* control = panel->GetControl(id);
        if (auto* knob = dynamic_cast<CKnobControl*>(control))
            return int(knob->GetValue());
        return int(dynamic_cast<CSliderControl*>(control)->GetValue());
    }
};

// Where each control's byte lies in its effect's parameter block: the value byte of an
// 8-byte record, from 636 (612 for the delay); the delay's sliders act on tap 0.
struct tFieldCase
{
    uint32_t type;
    UINT control;
    int offset;
};
const tFieldCase kFields[] = {
    {kQfxReverbTypeId, kFxSlotEffectKnobId, 636 + 4 * 8},
    {kQfxReverbTypeId, kFxSlotDryKnobId, 636 + 5 * 8},
    {kQfxReverbTypeId, 102, 636 + 6 * 8},
    {kQfxReverbTypeId, 103, 636 + 7 * 8},
    {kQfxReverbTypeId, 104, 636 + 9 * 8},
    {kQfxReverbTypeId, 105, 636 + 8 * 8},
    {kQfxChorusTypeId, kFxSlotEffectKnobId, 636 + 4 * 8},
    {kQfxChorusTypeId, kFxSlotDryKnobId, 636 + 5 * 8},
    {kQfxChorusTypeId, 102, 636 + 17 * 8},
    {kQfxChorusTypeId, 103, 636 + 16 * 8},
    {kQfxChorusTypeId, 104, 636 + 7 * 8},
    {kQfxChorusTypeId, 105, 636 + 6 * 8},
    {kQfxTapDelayTypeId, kFxSlotEffectKnobId, 612 + 5 * 8},
    {kQfxTapDelayTypeId, kFxSlotDryKnobId, 612 + 6 * 8},
    {kQfxTapDelayTypeId, 102, 612 + 19 * 8},
    {kQfxTapDelayTypeId, 103, 612 + 20 * 8},
    {kQfxTapDelayTypeId, 104, 612 + 22 * 8},
    {kQfxTapDelayTypeId, 105, 612 + 23 * 8},
    {kQfxEqTypeId, 102, 636 + 12 * 8},
    {kQfxEqTypeId, 103, 636 + 13 * 8},
    {kQfxEqTypeId, 105, 636 + 14 * 8},
};

TEST_F(FxSlotPanel, EachControlWritesItsOwnByteAndRefreshReadsItBack)
{
    CFxStripWnd* bus = MakeBus({kQfxReverbTypeId, kQfxChorusTypeId, kQfxTapDelayTypeId, kQfxEqTypeId});
    ASSERT_EQ(4, bus->GetPanelCount());
    uint8_t value = 10;
    for (const tFieldCase& c : kFields) {
        CFxSlotWnd* panel = bus->GetPanel(FxSlotKindOfType(c.type));
        std::vector<uint8_t>& block = engine.Fake(panel->GetEffect())->block;
        const std::vector<uint8_t> before = block;
        Move(panel, c.control, value);
        for (size_t i = 0; i < block.size(); ++i)
            EXPECT_EQ(i == size_t(c.offset) ? value : before[i], block[i])
                << c.type << " control " << c.control << " byte " << i;
        // Another value in the block shows after a refresh.
        block[size_t(c.offset)] = uint8_t(value + 50);
        panel->Refresh();
        EXPECT_EQ(value + 50, Shown(panel, c.control)) << c.type << " control " << c.control;
        ++value;
    }
    // Ids the panel does not have write nothing.
    CFxSlotWnd* eq = bus->GetPanel(3);
    const std::vector<uint8_t> before = engine.Fake(eq->GetEffect())->block;
    eq->SendMessage(UWM_VALUE_CHANGED, kFxSlotEffectKnobId, 99);
    eq->SendMessage(UWM_VALUE_CHANGED, 150, 99);
    EXPECT_EQ(before, engine.Fake(eq->GetEffect())->block);
}

TEST_F(FxSlotPanel, TheEqSplitIsStoredInvertedAndTheGraphFollows)
{
    CFxStripWnd* bus = MakeBus({kQfxEqTypeId});
    auto* eq = dynamic_cast<CFxSlotEqWnd*>(bus->GetPanel(0));
    ASSERT_NE(nullptr, eq);
    std::vector<uint8_t>& block = engine.Fake(eq->GetEffect())->block;
    const size_t split = 636 + 15 * 8;
    Move(eq, 104, 0);
    EXPECT_EQ(127, block[split]);
    EXPECT_EQ(0, eq->GetGraph()->GetSplit());
    Move(eq, 104, 100);
    EXPECT_EQ(27, block[split]);
    EXPECT_EQ(100, eq->GetGraph()->GetSplit());
    block[split] = 127;
    eq->GetSlider(2)->SetValue(64);
    eq->Refresh();
    EXPECT_EQ(0, Shown(eq, 104));
    EXPECT_EQ(0, eq->GetGraph()->GetSplit());
    // The graph takes the three gains as they are written.
    Move(eq, 102, 20);
    Move(eq, 103, 30);
    Move(eq, 105, 40);
    EXPECT_EQ(20, eq->GetGraph()->GetHighGain());
    EXPECT_EQ(30, eq->GetGraph()->GetMidGain());
    EXPECT_EQ(40, eq->GetGraph()->GetLowGain());
}

TEST_F(FxSlotPanel, SwitchingTheDelayTapRereadsWithoutWriting)
{
    CFxStripWnd* bus = MakeBus({kQfxTapDelayTypeId});
    auto* delay = dynamic_cast<CFxSlotDelayWnd*>(bus->GetPanel(0));
    ASSERT_NE(nullptr, delay);
    std::vector<uint8_t>& block = engine.Fake(delay->GetEffect())->block;
    // Tap t's time, feedback, pan and level: records 19 + 5t, + 1, + 3, + 4.
    for (int t = 0; t < 4; ++t) {
        const size_t record = 612 + size_t(19 + 5 * t) * 8;
        block[record] = uint8_t(10 * t + 1);
        block[record + 8] = uint8_t(10 * t + 2);
        block[record + 24] = uint8_t(10 * t + 3);
        block[record + 32] = uint8_t(10 * t + 4);
    }
    const std::vector<uint8_t> before = block;
    for (int t : {3, 1, 1, 0}) {
        Click(delay->GetTapButton(t));
        EXPECT_EQ(t, delay->GetTap());
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(10 * t + s + 1, Shown(delay, 102 + UINT(s))) << "tap " << t << " slider " << s;
        for (int other = 0; other < 4; ++other) {
            bool up = true;
            bool lit = false;
            delay->GetTapButton(other)->GetStatePair(&up, &lit);
            EXPECT_EQ(other == t, lit) << "tap " << t << " button " << other;
        }
    }
    EXPECT_EQ(before, block) << "switching taps wrote into the block";
    // The sliders then write the chosen tap.
    Click(delay->GetTapButton(2));
    Move(delay, 104, 77);
    EXPECT_EQ(77, block[612 + size_t(19 + 10 + 3) * 8]);
    EXPECT_EQ(3, block[612 + size_t(19 + 3) * 8]) << "tap 0's pan stays";
}

TEST_F(FxSlotPanel, BypassFollowsTheButtonAndTheEffect)
{
    CFxStripWnd* bus = MakeBus({kQfxReverbTypeId});
    CFxSlotWnd* panel = bus->GetPanel(0);
    tFakeFxEffect* effect = engine.Fake(panel->GetEffect());
    EXPECT_EQ(L"ON", panel->GetOnOffButton()->GetCaption());
    Click(panel->GetOnOffButton());
    EXPECT_TRUE(effect->bypassed);
    EXPECT_EQ(L"OFF", panel->GetOnOffButton()->GetCaption());
    Click(panel->GetOnOffButton());
    EXPECT_FALSE(effect->bypassed);
    EXPECT_EQ(L"ON", panel->GetOnOffButton()->GetCaption());
    // Bypassed elsewhere: the next refresh shows it.
    effect->bypassed = true;
    panel->Refresh();
    bool up = true;
    bool lit = true;
    panel->GetOnOffButton()->GetStatePair(&up, &lit);
    EXPECT_FALSE(lit);
    EXPECT_EQ(L"OFF", panel->GetOnOffButton()->GetCaption());
}

TEST_F(FxSlotPanel, OnlyTheLastOwnEffectCanBeRemoved)
{
    tFakeFxEffect* brought = engine.MakeEffect(kQfxChorusTypeId, "Instrument chorus");
    engine.strips[0].instrumentEffects = {brought};
    CFxStripWnd* bus = MakeBus({kQfxReverbTypeId, kQfxEqTypeId});
    ASSERT_EQ(3, bus->GetPanelCount());
    EXPECT_FALSE(bus->GetPanel(0)->GetRemoveButton()->IsWindowVisible());
    EXPECT_FALSE(bus->GetPanel(1)->GetRemoveButton()->IsWindowVisible());
    EXPECT_TRUE(bus->GetPanel(2)->GetRemoveButton()->IsWindowVisible());

    fxtest::tConfirmAnswer answer;
    const fxtest::CScopedDialogHook hook(fxtest::AnswerConfirm(&answer));
    // An effect an instrument brings is never removed, nor asked about, even when its
    // panel is the last one.
    bus->GetPanel(0)->SetLast(true);
    bus->GetPanel(0)->SendMessage(UWM_CONTROL_CLICKED, kFxSlotRemoveId, 1);
    edtest::Pump();
    EXPECT_TRUE(answer.asked.empty());
    EXPECT_EQ(3, bus->GetPanelCount());
    // A request naming a panel that went with a rebuild is ignored.
    CFxSlotWnd* last = bus->GetPanel(2);
    bus->SendMessage(UWM_REMOVE_FX_SLOT, reinterpret_cast<WPARAM>(last), 0);
    EXPECT_EQ(3, bus->GetPanelCount()) << "the insert index does not match";
    EXPECT_TRUE(engine.removals.empty());

    // With bit 0 of the setting set nothing is asked.
    WriteSettingDword(SettingId::VxiFlags, kVxiFlagNoAskRemoveEffect);
    Click(last->GetRemoveButton());
    EXPECT_TRUE(answer.asked.empty());
    ASSERT_EQ(2, bus->GetPanelCount());
    ASSERT_EQ(1u, engine.removals.size());
    EXPECT_EQ(1, engine.removals[0].slot);
    EXPECT_TRUE(bus->GetPanel(1)->GetRemoveButton()->IsWindowVisible()) << "the new last panel";
    EXPECT_TRUE(bus->GetAddButton()->IsWindowVisible());
}

} // namespace
