// The convolution effect's parameter model: the changed-id set, storing and applying
// values by id, routing cells, the input level linkage, placement slots and ranges.
#include <gtest/gtest.h>

#include "tests/fx/convolution/model/ModelTestRig.h"
#include "tests/support/MessageBoxRecorder.h"

// Names of its own: the sources of this program are compiled in batches.
namespace parammodeltest {

namespace {

using namespace vpid;

std::vector<int> Ids(std::initializer_list<int> ids)
{
    return std::vector<int>(ids);
}

TEST(ParamDirtySet, MarksBeforeSizingAreDroppedAndNextGivesIdsInOrder)
{
    CParamDirtySet set;
    set.Mark(5);
    EXPECT_EQ(set.Next(), -1);
    set.Assign(303, false);
    set.Rewind(303);
    EXPECT_EQ(set.Cursor(), 303);
    set.Mark(40);
    set.Mark(5);
    set.Mark(5);
    EXPECT_EQ(set.Cursor(), 5);
    set.Mark(302);
    set.Mark(303);
    set.Mark(-1);
    EXPECT_EQ(set.Next(), 5);
    EXPECT_EQ(set.Next(), 40);
    EXPECT_EQ(set.Next(), 302);
    EXPECT_EQ(set.Next(), -1);
    EXPECT_EQ(set.Cursor(), 303);
    // A mark below the cursor is found again after a rewind past it.
    set.Mark(7);
    set.Rewind(100);
    EXPECT_EQ(set.Cursor(), 7);
    EXPECT_EQ(set.Next(), 7);
    set.Assign(303, true);
    set.Rewind(0);
    int count = 0;
    while (set.Next() >= 0)
        ++count;
    EXPECT_EQ(count, 303);
}

TEST(ParamModel, BeforeTheFirstResetValuesAreStoredAndNothingIsMarked)
{
    tModelRig rig;
    rig.model = std::make_unique<CVPulseUIData>(&rig.engine);
    EXPECT_EQ(rig.Int(kBusCount), 7);
    rig.SetByte(kBypass, 1);
    EXPECT_EQ(rig.Byte(kBypass), 1);
    EXPECT_TRUE(rig.Logged("SetBypass 1"));
    EXPECT_TRUE(rig.Drain().empty());
    // Without a routing column count a routing write is dropped.
    rig.engine.log.clear();
    rig.SetByte(kRouting + 3, 1);
    EXPECT_TRUE(rig.engine.log.empty());
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST(ParamModel, ResetTwoMarksEveryIdResetOneNone)
{
    tModelRig rig;
    rig.Make(2);
    EXPECT_EQ(rig.Drain().size(), size_t(kCount));
    rig.Make(1);
    EXPECT_TRUE(rig.Drain().empty());
    EXPECT_EQ(rig.Int(kInputMaster), 95);
    EXPECT_EQ(rig.Int(kFirstBus), 4);
    // The range of the bus count reads 0 to 6 although the engine reports 7.
    tFXValue lo, hi;
    rig.model->GetRange(kBusCount, lo, hi);
    EXPECT_EQ(FxInt(lo), 0);
    EXPECT_EQ(FxInt(hi), 6);
    EXPECT_EQ(rig.Int(kBusCount), 7);
    rig.model->GetRange(kInputLeft, lo, hi);
    EXPECT_EQ(hi.value.f, 127.0f);
    rig.model->GetRange(kInputMode, lo, hi);
    EXPECT_EQ(FxInt(hi), 2);
}

TEST(ParamModel, RoutingCellsAreExclusivePerRow)
{
    tModelRig rig;
    rig.engine.columns = 3;
    for (int& r : rig.engine.routing)
        r = 1;
    CVPulseUIData& model = rig.Make();
    // Id 80 is microphone 2, bus 1 with three columns.
    rig.SetByte(80, 1);
    EXPECT_EQ(rig.Byte(79), 0);
    EXPECT_EQ(rig.Byte(80), 1);
    EXPECT_EQ(rig.Byte(81), 0);
    EXPECT_EQ(rig.Drain(), Ids({79, 80, 81}));
    EXPECT_EQ(rig.engine.log, std::vector<std::string>{"ToggleRouting 2 1"});
    // Clearing a cell changes nothing; choosing it again neither.
    rig.engine.log.clear();
    rig.SetByte(80, 0);
    rig.SetByte(80, 1, 0);
    EXPECT_EQ(rig.Byte(80), 1);
    EXPECT_TRUE(rig.engine.log.empty());
    EXPECT_EQ(rig.Drain(), Ids({80}));
    // Ids past the seven rows carry nothing.
    rig.SetByte(kRouting + 21, 1);
    EXPECT_TRUE(rig.engine.log.empty());
    (void)model;
}

TEST(ParamModel, SevenRoutingColumnsEndAt121AndTooManyAreRefused)
{
    tModelRig rig;
    rig.Make();
    rig.SetByte(121, 1); // microphone 6, bus 6
    EXPECT_TRUE(rig.Logged("ToggleRouting 6 6"));
    rig.Set(kInputMode, 0);
    EXPECT_EQ(rig.Int(kInputMode), 0);
    EXPECT_EQ(rig.Byte(121), 1);

    rig.engine.columns = 8;
    rig.model->RefreshFromEngine(0);
    rig.Drain();
    CMessageBoxRecorder::Reset();
    rig.SetByte(80, 1);
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text, "SCV: MIN=49, CID=0x50, COL=8");
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].caption, "VexaPulse");
    EXPECT_TRUE(rig.Drain().empty());
}

TEST(ParamModel, EngineCallsOfTheSwitchesAndModes)
{
    tModelRig rig;
    rig.Make();
    struct
    {
        int id, value;
        const char* call;
    } cases[] = {
        {kInputMode, 0, "SetInputMode 1"},
        {kInputMode, 1, "SetInputMode 0"},
        {kInputMode, 2, "SetInputMode 2"},
        {kCascade, 0, "SetCascade 0 0"},
        {kCascade, 1, "SetCascade 127 0"},
        {kCascade, 2, "SetCascade 127 1"},
        {kTurbo, 0, "SetTurbo 0"},
        {kStereoWidth, 30, "SetStereoWidth 30"},
        {kSourcePlacement + 4, 3, "MoveMicsToPlacement 8 5"},
    };
    for (const auto& c : cases) {
        rig.engine.log.clear();
        rig.Set(c.id, c.value);
        EXPECT_EQ(rig.engine.log, std::vector<std::string>{c.call}) << c.id << " " << c.value;
    }
    EXPECT_EQ(rig.Byte(kCascade), 1);
    // Other cascade values, store-only writes and microphone values out of range send
    // nothing.
    rig.engine.log.clear();
    rig.Set(kCascade, 3);
    rig.Set(kCascade, 0, kFxStoreOnly);
    rig.Set(kTurbo, 1, kFxStoreOnly);
    rig.Set(kSourcePlacement, 9);
    rig.Set(kSourcePlacement, -1);
    EXPECT_TRUE(rig.engine.log.empty());
    EXPECT_EQ(rig.Byte(kCascade), 1);
    EXPECT_EQ(rig.Byte(kTurbo), 1);
    // Read-only ids store nothing.
    rig.Set(kFirstBus, 99);
    rig.Set(kMeterLeft, 99);
    EXPECT_EQ(rig.Int(kFirstBus), 4);
    EXPECT_EQ(rig.Int(kMeterLeft), 0);
}

TEST(ParamModel, TailExtensionTakesTheEnginesAnswer)
{
    tModelRig rig;
    rig.Make();
    rig.SetByte(kTailEnable, 1);
    EXPECT_TRUE(rig.Logged("SetTailExtension 127 1"));
    EXPECT_EQ(rig.Byte(kTailEnable), 1);
    rig.engine.log.clear();
    rig.Set(kTailLevel, 45); // the engine holds it already
    rig.Set(kTailCutoff, 300);
    EXPECT_TRUE(rig.engine.log.empty());
    rig.Set(kTailOverlap, 60, 4);
    EXPECT_EQ(rig.engine.log, std::vector<std::string>{"SetTailExtensionValue 0 60 1"});
    EXPECT_EQ(rig.Drain(), Ids({kTailEnable, kTailOverlap, kTailLevel, kTailCutoff}));
}

TEST(ParamModel, InputLevelLinkage)
{
    tModelRig rig;
    CVPulseUIData& model = rig.Make();
    rig.Set(kInputLeft, 80);
    rig.Set(kInputRight, 70);
    EXPECT_EQ(rig.Int(kInputMaster), 80);
    EXPECT_EQ(model.InputExtendedCeiling(), 137);
    rig.Drain();
    rig.engine.log.clear();
    rig.Set(kInputMaster, 90);
    EXPECT_EQ(rig.Int(kInputLeft), 90);
    EXPECT_EQ(rig.Int(kInputRight), 80);
    EXPECT_EQ(rig.Int(kInputMaster), 90);
    EXPECT_EQ(model.InputExtendedCeiling(), 137);
    EXPECT_EQ(rig.Drain(), Ids({kInputMaster, kInputLeft, kInputRight}));
    const std::vector<std::string> calls = {"SetGroupValue 7 90 1 4", "SetGroupValue 0 90 0 4",
                                            "SetGroupValue 1 80 1 4"};
    EXPECT_EQ(rig.engine.log, calls);
    // The update option of the last call is cleared by flag 16; store-only does nothing.
    rig.engine.log.clear();
    rig.Set(kInputLeft, 60, kFxMark | kFxNoUpdate);
    EXPECT_EQ(rig.engine.log.back(), "SetGroupValue 7 80 0 4");
    rig.Set(kInputRight, 10, kFxStoreOnly);
    EXPECT_EQ(rig.Int(kInputRight), 80);
}

TEST(ParamModel, PlacementSlots)
{
    tModelRig rig;
    CVPulseUIData& model = rig.Make();
    model.SelectPlacement(2, kFxMark, true, false);
    EXPECT_TRUE(rig.Logged("SelectPlacementAll 3 0"));
    EXPECT_EQ(model.SlotCount(), 7);
    for (int m = 0; m < 7; ++m)
        EXPECT_EQ(rig.Int(kMicPlacement + m), 0) << m;
    EXPECT_EQ(rig.Int(kSourcePlacement + 2), 0);
    EXPECT_EQ(rig.Int(kSourcePlacement + 1), -1);
    rig.Drain();
    // Microphone 6 moves to placement 4: a free slot (1) takes it.
    EXPECT_EQ(model.AssignMicToPlacement(6, 4, kFxMark), 1);
    EXPECT_EQ(model.GetMicPlacement(6), 4);
    EXPECT_EQ(rig.Int(kSourcePlacement + 4), 1);
    EXPECT_TRUE(rig.Logged("MoveMicsToPlacement 64 5"));
    // Alone in its slot, it reports its old placement empty and takes the first empty
    // slot, which has the lower index.
    rig.engine.log.clear();
    EXPECT_EQ(model.AssignMicToPlacement(6, 1, kFxMark), 1);
    EXPECT_EQ(rig.Int(kSourcePlacement + 4), -1);
    EXPECT_EQ(rig.Int(kSourcePlacement + 1), 1);
    EXPECT_EQ(rig.engine.log, std::vector<std::string>{"MoveMicsToPlacement 64 2"});
    model.RemoveMicFromPlacement(6, 1);
    EXPECT_EQ(model.GetMicSlot(6), -1);
}

TEST(ParamModel, PerMicrophoneSelectionLeavesADisabledMicrophoneOut)
{
    tModelRig rig;
    CVPulseUIData& model = rig.Make();
    rig.SetByte(GroupId(kMicGroupWide, kGpOn + 2), 0); // microphone 3
    model.SelectPlacement(1, 0, true, false);
    EXPECT_EQ(model.GetMicSlot(3), -1);
    EXPECT_EQ(model.GetMicPlacement(3), -1);
    EXPECT_EQ(model.GetMicPlacement(2), 1);
    tFXValue v;
    EXPECT_EQ(model.SlotCount(), 7);
    model.GetValue(kMicPlacement + 3, v);
    EXPECT_EQ(FxInt(v), -1);
}

TEST(ParamModel, SlotsAreAddedRatherThanWrittenPastTheArray)
{
    tModelRig rig;
    rig.model = std::make_unique<CVPulseUIData>(&rig.engine);
    CVPulseUIData& model = *rig.model;
    // No slots yet: a plain selection makes slot 0, an assignment a slot of its own.
    model.SelectPlacement(3, 0, false, false);
    EXPECT_EQ(model.SlotCount(), 1);
    EXPECT_EQ(model.AssignMicToPlacement(1, 5, 0), 0);
    EXPECT_EQ(model.AssignMicToPlacement(2, 6, 0), 1);
    EXPECT_EQ(model.SlotCount(), 2);
    // A placement past the 18 the ids name is kept in its slot but touches no id.
    rig.engine.log.clear();
    EXPECT_EQ(model.AssignMicToPlacement(4, 20, 0), 2);
    EXPECT_EQ(model.GetMicPlacement(4), 20);
    EXPECT_TRUE(rig.engine.log.empty());
    EXPECT_EQ(model.AssignMicToPlacement(9, 1, 0), -1);
}

TEST(ParamModel, ManyPlacementsKeepTheMicrophonePositions)
{
    tModelRig rig;
    rig.files.placementCount = 25;
    CVPulseUIData& model = rig.Make();
    model.ApplyBankPlacements(0, false);
    tFXValue v;
    model.GetValue(kSourcePosition + 17, v);
    EXPECT_EQ(v.value.f, 170.0f);
    for (int m = 0; m < 7; ++m) {
        model.GetValue(kMicPosition + m, v);
        EXPECT_EQ(v.value.f, 20.0f + float(m)) << m;
        EXPECT_EQ(v.y, 150.0f) << m;
    }
}

} // namespace

} // namespace parammodeltest
