// The microphone groups: family, mute and on linkage, engine calls, controller names,
// the group selection of the model, Idle and the restore of a group's block.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/fx/convolution/model/ModelTestRig.h"

namespace {

using namespace vpid;

std::vector<int> Ids(std::initializer_list<int> ids)
{
    return std::vector<int>(ids);
}

// The pair's master value shows the louder side, here 40 of 40 and 30. Moving it to 50 shifts both
// sides by the same 10, so the sides become 50 and 40 and keep their distance.
TEST(MicGroup, PairLevelMasterMovesBothSides)
{
    tModelRig rig;
    rig.Make();
    const int front = GroupId(kMicGroupFront, 0);
    rig.Set(front + kGpLevel + 1, 40);
    rig.Set(front + kGpLevel + 2, 30);
    EXPECT_EQ(rig.Int(front + kGpLevel), 40);
    // Drops the marks and engine calls of the setup, so that the checks below see only the
    // master's move.
    rig.Drain();
    rig.engine.log.clear();
    rig.Set(front + kGpLevel, 50);
    EXPECT_EQ(rig.Int(front + kGpLevel + 1), 50);
    EXPECT_EQ(rig.Int(front + kGpLevel + 2), 40);
    // The master group's level is marked as well, although its value stays at 100.
    EXPECT_EQ(rig.Drain(), Ids({front + kGpLevel, front + kGpLevel + 1, front + kGpLevel + 2,
                                GroupId(kMicGroupMaster, kGpLevel)}));
    // The engine gets both sides, then the master group's family master (the loudest
    // microphone of the set, the wide pair's 100) on the summed channel.
    const std::vector<std::string> calls = {"SetGroupValue 0 50 1 0", "SetGroupValue 1 40 1 0",
                                            "SetGroupValue 7 100 1 0"};
    EXPECT_EQ(rig.engine.log, calls);
}

// Setting a side raises the pair's master to the larger side. The ceiling grows by the gap between
// the sides: with 60 and 100 it is 2047 + 40 for perspective and 127 + 40 = 167 for level.
TEST(MicGroup, SideValueSetsTheMasterAndWidensTheCeiling)
{
    tModelRig rig;
    CVPulseUIData& model = rig.Make();
    const int surround = GroupId(kMicGroupSurround, 0);
    rig.Set(surround + kGpPerspective + 2, 60);
    rig.Set(surround + kGpPerspective + 1, 100);
    EXPECT_EQ(rig.Int(surround + kGpPerspective), 100);
    EXPECT_EQ(model.GetGroup(kMicGroupSurround)->ExtendedCeiling(1), 2047 + 40);
    rig.Set(surround + kGpLevel + 2, 60);
    rig.Set(surround + kGpLevel + 1, 100);
    EXPECT_EQ(model.GetGroup(kMicGroupSurround)->ExtendedCeiling(0), 167);
    // The pre-delay family goes to the engine as kind 2, wet/dry as kind 3.
    rig.engine.log.clear();
    rig.Set(surround + kGpPreDelay + 1, 70);
    rig.Set(surround + kGpWetDry + 1, 9000);
    // Channel 4 is the left surround microphone. The last number in the call is the family.
    EXPECT_TRUE(rig.Logged("SetGroupValue 4 70 1 2"));
    EXPECT_TRUE(rig.Logged("SetGroupValue 4 9000 1 3"));
}

// The master group shows the loudest level of all groups and moves them by its own change. From
// 100 to 110 is +10, so the centre, lowered to 90 first, ends at 100 while the others reach 110.
TEST(MicGroup, MasterGroupFamilyMovesEveryGroup)
{
    tModelRig rig;
    rig.Make();
    const int master = GroupId(kMicGroupMaster, 0);
    EXPECT_EQ(rig.Int(master + kGpLevel), 100);
    rig.Set(GroupId(kMicGroupCenter, kGpLevel), 90);
    rig.Drain();
    rig.engine.log.clear();
    rig.Set(master + kGpLevel, 110);
    EXPECT_EQ(rig.Int(GroupId(kMicGroupFront, kGpLevel + 1)), 110);
    EXPECT_EQ(rig.Int(GroupId(kMicGroupWide, kGpLevel + 2)), 110);
    EXPECT_EQ(rig.Int(GroupId(kMicGroupCenter, kGpLevel)), 100);
    EXPECT_EQ(rig.Int(master + kGpLevel), 110);
    EXPECT_TRUE(rig.Logged("SetGroupValue 6 100 1 0"));
    EXPECT_TRUE(rig.Logged("SetGroupValue 5 110 1 0"));
    // The summed channel, 7, gets its value last, after the microphones.
    EXPECT_EQ(rig.engine.log.back(), "SetGroupValue 7 110 1 0");
    // Moving only the master's left side moves no group.
    rig.engine.log.clear();
    rig.Set(master + kGpLevel + 1, 20);
    EXPECT_EQ(rig.Int(GroupId(kMicGroupFront, kGpLevel + 1)), 110);
}

// A pair's mute byte is 1 only when both sides are muted, and the master group's only when all
// four groups are. Muting through a group's own byte mutes its microphones too, as the engine
// check at the end shows.
TEST(MicGroup, MutesLinkUpToTheMasterGroup)
{
    tModelRig rig;
    rig.Make();
    const int front = GroupId(kMicGroupFront, 0);
    const int master = GroupId(kMicGroupMaster, 0);
    rig.SetByte(front + kGpMute + 1, 1);
    EXPECT_EQ(rig.Byte(front + kGpMute), 0);
    rig.SetByte(front + kGpMute + 2, 1);
    EXPECT_EQ(rig.Byte(front + kGpMute), 1);
    EXPECT_EQ(rig.Byte(master + kGpMute), 0);
    EXPECT_TRUE(rig.Logged("SetMute 0 127"));
    EXPECT_TRUE(rig.Logged("SetMute 1 127"));
    rig.SetByte(GroupId(kMicGroupWide, kGpMute), 1);
    rig.SetByte(GroupId(kMicGroupSurround, kGpMute), 1);
    EXPECT_EQ(rig.Byte(master + kGpMute), 0);
    rig.Drain();
    rig.SetByte(GroupId(kMicGroupCenter, kGpMute), 1);
    EXPECT_EQ(rig.Byte(master + kGpMute), 1);
    // Only the last group to be muted changes the master's byte, so that byte is marked along with
    // the centre's.
    EXPECT_EQ(rig.Drain(), Ids({GroupId(kMicGroupCenter, kGpMute), master + kGpMute}));
    // Covers the seven microphones; channel 7, the summed channel, is left out here.
    for (int m = 0; m < 7; ++m)
        EXPECT_EQ(rig.engine.mute[m], 127) << m;
}

// Here the link runs downwards: the master's byte sets all four groups and their sides. The
// master's own byte must still be 1 afterwards, so the groups' changes on the way must not leave
// it cleared.
TEST(MicGroup, MutingTheMasterGroupMutesEveryGroupWithoutPassingBack)
{
    tModelRig rig;
    rig.Make();
    const int master = GroupId(kMicGroupMaster, 0);
    rig.engine.log.clear();
    rig.SetByte(master + kGpMute, 1);
    EXPECT_EQ(rig.Byte(master + kGpMute), 1);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(rig.Byte(GroupId(k, kGpMute)), 1) << k;
    EXPECT_EQ(rig.Byte(GroupId(kMicGroupWide, kGpMute + 2)), 1);
    // Eight channels this time, because muting the master group also mutes the summed channel.
    for (int m = 0; m < 8; ++m)
        EXPECT_EQ(rig.engine.mute[m], 127) << m;
    // Switching one group off again clears the master's byte.
    rig.SetByte(GroupId(kMicGroupCenter, kGpMute), 0);
    EXPECT_EQ(rig.Byte(master + kGpMute), 0);
    EXPECT_EQ(rig.Byte(GroupId(kMicGroupFront, kGpMute)), 1);
}

TEST(MicGroup, OnSwitchesReachTheEngine)
{
    tModelRig rig;
    rig.Make();
    rig.engine.log.clear();
    // Side 1 of the wide pair is its left microphone, channel 2. The other side stays on, but the
    // pair's and the master's on bytes need every side on, so both fall to 0.
    rig.SetByte(GroupId(kMicGroupWide, kGpOn + 1), 0);
    // The master group's on switch follows (all groups on no longer holds) and goes to
    // the summed channel before the microphone's own switch.
    const std::vector<std::string> calls = {"SetMicSwitch 7 0", "EnableMic 7 0", "SetMicSwitch 2 0",
                                            "EnableMic 2 0"};
    EXPECT_EQ(rig.engine.log, calls);
    EXPECT_EQ(rig.Byte(GroupId(kMicGroupWide, kGpOn)), 0);
    EXPECT_EQ(rig.Byte(GroupId(kMicGroupMaster, kGpOn)), 0);
}

TEST(MicGroup, PercentageModelsAndSwitches)
{
    tModelRig rig;
    rig.Make();
    const int wide = GroupId(kMicGroupWide, 0);
    EXPECT_EQ(rig.Int(wide + kGpWetDryPercent), 80); // the set's default
    // Values above 100 are limited to 100, for the pair's value and both sides alike.
    rig.Set(wide + kGpWetDryPercent, 250);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(rig.Int(wide + kGpWetDryPercent + p), 100);
    EXPECT_EQ(rig.Drain(), Ids({wide + 24, wide + 25, wide + 26}));
    rig.engine.log.clear();
    rig.Set(wide + kGpOriginalModel, 3);
    // Choosing the same model again must not reach the engine: the expected calls hold a single
    // SelectModel.
    rig.Set(wide + kGpOriginalModel, 3);
    rig.Set(wide + kGpReplacementModel + 1, 2);
    rig.Set(wide + kGpReplacementModel + 2, 4);
    rig.SetByte(wide + kGpMidSide, 1);
    rig.SetByte(wide + kGpSumToMono, 1);
    // In the model calls the first number is the group, 1 for wide, and the second is 0 for the
    // original and 1 for the replacement model. Offsets 1 and 2 from the model's id are its
    // pattern and filter. Switches are sent as 127 rather than 1.
    const std::vector<std::string> calls = {"SelectModel 1 0 3", "SetModelPattern 1 1 2",
                                            "SetModelFilter 1 1 4", "SetMidSide 1 127", "SetSumToMono 1 127"};
    EXPECT_EQ(rig.engine.log, calls);
    tFXValue lo, hi;
    rig.model->GetRange(wide + kGpPerspective, lo, hi);
    EXPECT_EQ(hi.value.f, 2047.0f);
    rig.model->GetRange(wide + kGpOriginalModel, lo, hi);
    EXPECT_EQ(FxInt(hi), 9999);
}

// A controller can be assigned to a side of a pair or to the master value of the master group. The
// two opposite cases, a side of the master group and the master value of a pair, must make no
// engine call.
TEST(MicGroup, ControllerNames)
{
    tModelRig rig;
    CVPulseUIData& model = rig.Make();
    model.GetGroup(kMicGroupMaster)->OnControlRightClick(kGpLevel + 1, 3, 4);
    model.GetGroup(kMicGroupSurround)->OnControlRightClick(kGpLevel, 3, 4);
    EXPECT_TRUE(rig.engine.log.empty());
    model.GetGroup(kMicGroupSurround)->OnControlRightClick(kGpLevel + 1, 3, 4);
    model.GetGroup(kMicGroupMaster)->OnControlRightClick(kGpWetDry, 3, 4);
    model.GetGroup(kMicGroupWide)->OnControlRightClick(kGpPreDelay + 2, 3, 4);
    // The two numbers are the engine channel and the family: 4 is surround left, 3 is wide right
    // and 7 the summed channel.
    const std::vector<std::string> calls = {"AssignController 4 0 Surr Mic Group Level Left",
                                            "AssignController 7 3 Master Mic Group WetDry Master",
                                            "AssignController 3 2 Wide Mic Group PreDelay Right"};
    EXPECT_EQ(rig.engine.log, calls);
}

TEST(MicGroup, GroupSelection)
{
    tModelRig rig;
    rig.files.micCount = 4; // front and wide only
    rig.files.groupNames[1] = "Near & Far";
    CVPulseUIData& model = rig.Make();
    bool active = false, current = false;
    EXPECT_EQ(model.GetGroupMenuText(kMicGroupMaster, &active, &current), "MASTER MIC GROUP");
    EXPECT_TRUE(active);
    // The ampersand is doubled because a single one in menu text marks the next letter as the
    // access key.
    EXPECT_EQ(model.GetGroupMenuText(kMicGroupWide, &active, &current), "Near && Far");
    EXPECT_TRUE(active);
    EXPECT_FALSE(current);
    EXPECT_FALSE(model.IsGroupActive(kMicGroupSurround));
    EXPECT_FALSE(model.IsGroupActive(kMicGroupCenter));
    EXPECT_FALSE(model.IsGroupActive(-1));
    // Surround has no microphones in this set, so the selection falls back instead of landing on
    // an inactive group.
    model.SelectGroup(kMicGroupSurround, kFxMark);
    EXPECT_EQ(model.GetCurrentGroup(), kMicGroupMaster); // the last active group
    model.ChooseGroup(kMicGroupWide);
    EXPECT_EQ(model.GetCurrentGroup(), kMicGroupWide);
    // After both selections kGroupChanged is waiting just once.
    EXPECT_EQ(rig.Drain(), Ids({kGroupChanged}));
    // The wide pair holds microphones 2 and 3, the front pair 0 and 1.
    EXPECT_TRUE(model.IsMicInCurrentGroup(3));
    EXPECT_FALSE(model.IsMicInCurrentGroup(0));
    // The first group with a switched-on microphone.
    rig.engine.presence[0] = rig.engine.presence[1] = 0;
    EXPECT_EQ(model.GetFirstActiveGroup(), kMicGroupWide);
}

// Idle compares the engine's state with the model, takes over what differs and marks it. The first
// call settles the starting state; then engine values are changed behind the model's back.
TEST(MicGroup, IdleMarksAnEngineChangeOnce)
{
    tModelRig rig;
    CVPulseUIData& model = rig.Make();
    model.Idle(kFxMark);
    rig.Drain();
    // The first index is the channel and the second the family, so this is the level of microphone
    // 1.
    rig.engine.values[1][0] = 70; // front right level
    rig.engine.mute[4] = 127;     // surround left mute
    rig.engine.inputMode = 0;     // simulated stereo
    rig.engine.values[0][4] = 60; // input left
    rig.engine.bypass = true;
    rig.engine.sumToMono[2] = 127;
    model.Idle(kFxMark);
    const int front = GroupId(kMicGroupFront, 0);
    const int surround = GroupId(kMicGroupSurround, 0);
    EXPECT_EQ(rig.Int(front + kGpLevel + 2), 70);
    EXPECT_EQ(rig.Byte(surround + kGpMute + 1), 1);
    // The engine and the model number the input modes differently: the engine's 0 appears as 1 in
    // the model.
    EXPECT_EQ(rig.Int(kInputMode), 1);
    EXPECT_EQ(rig.Int(kInputLeft), 60);
    EXPECT_EQ(rig.Byte(kBypass), 1);
    EXPECT_EQ(rig.Byte(surround + kGpSumToMono), 1);
    const std::vector<int> marked = rig.Drain();
    // Looks for each expected id without comparing the whole list, so linked values may be marked
    // as well.
    for (int id : {front + kGpLevel + 2, surround + kGpMute + 1, kInputMode, kInputLeft, kBypass,
                   surround + kGpSumToMono}) {
        EXPECT_NE(std::find(marked.begin(), marked.end(), id), marked.end()) << id;
    }
    // With the engine unchanged a second pass must mark nothing, or the display would be refreshed
    // on every idle call.
    model.Idle(kFxMark);
    EXPECT_TRUE(rig.Drain().empty());
}

TEST(MicGroup, IdleReportsAPlacementTheEngineDropped)
{
    tModelRig rig;
    CVPulseUIData& model = rig.Make();
    model.Idle(kFxMark);
    rig.Drain();
    ASSERT_EQ(model.GetMicPlacement(5), 0);
    // Zero in the engine means that no placement is loaded. In the model placement 0 is a real
    // one, as the assertion above shows, and an empty microphone has slot -1.
    rig.engine.micPlacement[5] = 0;
    model.Idle(kFxMark);
    EXPECT_EQ(model.GetMicSlot(5), -1);
    EXPECT_EQ(rig.Drain(), Ids({kSourcePlacement + 0, kMicPlacement + 5}));
    model.Idle(kFxMark);
    EXPECT_TRUE(rig.Drain().empty());
}

TEST(MicGroup, RestoreFromBlock)
{
    tModelRig rig;
    CVPulseUIData& model = rig.Make();
    auto record = std::make_unique<VPulsePresetRecord>();
    memset(record.get(), 0, sizeof *record);
    for (int k = 0; k < 4; ++k) {
        tMicGroupBlock& b = record->groups[k];
        for (int i = 0; i < 3; ++i) {
            // The values tell group and position apart: wide (k = 1) gets 11, 12 and 13, the
            // centre (k = 3) gets 31, 32 and 33.
            b.level[i] = 10 * k + i + 1;
            b.perspective[i] = 500 + i;
            b.preDelay[i] = 30 + i;
            b.wetDry[i] = 4000 + i;
        }
        b.on[0] = b.on[1] = b.on[2] = 1;
    }
    record->groups[kMicGroupWide].originalNumber = 3;
    PutRecordText(record->groups[kMicGroupWide].originalFile, "C:\\models\\original.mms");
    record->groups[kMicGroupWide].originalPattern = 2;
    record->groups[kMicGroupFront].replacementNumber = 2;
    // Because this path is relative, the replacement model is not taken over and its number is
    // expected to be 0 below, despite the 2 in the block.
    PutRecordText(record->groups[kMicGroupFront].replacementFile, "models\\replace.mms"); // not absolute
    const int center = GroupId(kMicGroupCenter, 0);
    const int wide = GroupId(kMicGroupWide, 0);
    // These values differ from the block, so the checks can tell what a restore replaces from what
    // it keeps.
    rig.Set(center + kGpLevel + 1, 77, 0);
    rig.Set(wide + kGpLevel, 90, 0);
    rig.SetByte(wide + kGpSumToMono, 1, 0);
    for (int k = 0; k < kMicGroupKinds; ++k) {
        std::string error;
        EXPECT_EQ(model.GetGroup(k)->RestoreFromBlock(record.get(), &error, 0, "test"), 0) << k;
    }
    // The centre takes its master values and keeps its sides; the pairs take their sides.
    EXPECT_EQ(rig.Int(center + kGpLevel), 31);
    EXPECT_EQ(rig.Int(center + kGpLevel + 1), 77);
    EXPECT_EQ(rig.Int(wide + kGpLevel + 1), 12);
    EXPECT_EQ(rig.Int(wide + kGpLevel + 2), 13);
    // The pair's level is the larger side, max(12, 13) = 13, and not the 11 that the block holds
    // for it.
    EXPECT_EQ(rig.Int(wide + kGpLevel), 13);
    EXPECT_EQ(rig.Int(wide + kGpPreDelay + 2), 32);
    // Sum to mono is 1 for the centre and 0 for the others whatever the block holds.
    EXPECT_EQ(rig.Byte(center + kGpSumToMono), 1);
    EXPECT_EQ(rig.Byte(wide + kGpSumToMono), 0);
    EXPECT_EQ(rig.Int(wide + kGpOriginalModel), 3);
    EXPECT_EQ(rig.Int(wide + kGpOriginalModel + 1), 2);
    EXPECT_EQ(rig.Int(GroupId(kMicGroupFront, kGpReplacementModel)), 0);
    EXPECT_EQ(rig.files.recordsSet, 5);
    EXPECT_EQ(model.GetCurrentGroup(), 0);

    std::string error;
    // Without a record the restore returns 13, and the message names the group by its number, 2
    // for surround.
    EXPECT_EQ(model.GetGroup(kMicGroupSurround)->RestoreFromBlock(nullptr, &error, 0, "test"), 13);
    EXPECT_EQ(error, "Internal Error: MicGrp2 Restore");
}

} // namespace
