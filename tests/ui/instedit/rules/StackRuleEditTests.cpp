// The stack rule editor's edits over a record built here: the bytes it writes at the
// mode (8), members used (20), keyswitch range (32, 33) and controller (34, unaligned).
#include <gtest/gtest.h>

#include "ui/instedit/rules/RuleRecords.h"
#include "ui/instedit/rules/StackRuleEdit.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kEmpty = -1; // a learn slot after its reset

int32_t Note(int key)
{
    return (key << 8) | 100;
}

int32_t Control(int controller, int value)
{
    return (controller << 8) | value;
}

// The record as the rule model makes it for a stack of `members`.
std::vector<uint8_t> DefaultRecord(uint32_t members)
{
    std::vector<uint8_t> record(69276, 0);
    RuleRecords::WriteU32(record.data(), RuleRecords::kStackMemberCount, members);
    for (uint32_t i = 0; i < members; ++i)
        record[RuleRecords::kStackZones + 2 * i + 1] = 127;
    return record;
}

uint32_t U32At(const std::vector<uint8_t>& record, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, record.data() + at, 4);
    return value;
}

} // namespace

TEST(StackRuleEditTest, ModeMenuSetsMembersUsedAndAController)
{
    std::vector<uint8_t> record = DefaultRecord(4);
    CStackRuleEdit edit(record.data(), 4);
    edit.ChooseMode(2);
    EXPECT_EQ(U32At(record, 8), 1u);
    EXPECT_EQ(U32At(record, 20), 4u) << "leaving mode 0 makes every member take part";
    EXPECT_EQ(U32At(record, 34), 1u) << "a controller outside 1-119 becomes 1";
    EXPECT_TRUE(edit.ChooseMembersUsed(2));
    EXPECT_FALSE(edit.ChooseMembersUsed(5));
    EXPECT_FALSE(edit.ChooseMembersUsed(0));
    // From controller to keyswitch the count chosen stays; back to all members it goes.
    edit.ChooseMode(3);
    EXPECT_EQ(U32At(record, 8), 2u);
    EXPECT_EQ(U32At(record, 20), 2u);
    edit.ChooseMode(1);
    EXPECT_EQ(U32At(record, 8), 0u);
    EXPECT_EQ(U32At(record, 20), 4u);
    // A controller already set is kept.
    RuleRecords::WriteU32(record.data(), 34, 64);
    edit.ChooseMode(2);
    EXPECT_EQ(U32At(record, 34), 64u);
}

TEST(StackRuleEditTest, KeyswitchFieldsKeepLowAtOrBelowHigh)
{
    std::vector<uint8_t> record = DefaultRecord(2);
    CStackRuleEdit edit(record.data(), 2);
    const struct
    {
        bool high;
        const char* text;
        bool accepted;
        int low;
        int high_;
    } steps[] = {
        {false, "C3", true, 60, 60},                              // low above high moves high
        {true, "E3", true, 60, 64},   {true, "A2", true, 57, 57}, // high below low moves low
        {false, "x9", false, 57, 57}, // no note: nothing changes (the field shows the key again)
        {false, "C-2", true, 0, 57},  {true, "G8", true, 0, 127},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(edit.CommitSwitchKey(s.high, s.text, 3), s.accepted) << s.text;
        EXPECT_EQ(record[32], s.low) << s.text;
        EXPECT_EQ(record[33], s.high_) << s.text;
    }
}

TEST(StackRuleEditTest, LearningTakesAControllerOrAKeyswitchRangeFromTheSlots)
{
    std::vector<uint8_t> record = DefaultRecord(3);
    CStackRuleEdit edit(record.data(), 3);
    edit.ChooseMode(2);
    edit.StartLearn(nullptr);
    EXPECT_EQ(edit.LearnState(), CStackRuleEdit::kWaitController);
    EXPECT_STREQ(edit.Status(), "Waiting for controller...");
    const struct
    {
        int32_t controller;
        bool write;
    } controllerTicks[] = {
        {kEmpty, false}, {Control(0, 10), false}, {Control(120, 5), false}, {Control(11, 0), true}};
    for (const auto& t : controllerTicks)
        EXPECT_EQ(edit.OnTick(t.controller, kEmpty).write, t.write);
    EXPECT_EQ(U32At(record, 34), 11u);
    EXPECT_EQ(edit.LearnState(), CStackRuleEdit::kIdle);
    EXPECT_STREQ(edit.Status(), "");

    // Keyswitch: keys 60-72 belong to members; 24-35 are free.
    uint8_t free[128] = {};
    for (int key = 24; key <= 35; ++key)
        free[key] = 1;
    edit.ChooseMode(3);
    edit.StartLearn(free);
    EXPECT_STREQ(edit.Status(), "Waiting for 1st range key...");
    const struct
    {
        int32_t note;
        bool write;
        bool reset;
        const char* status;
        CStackRuleEdit::Learn state;
        int low;
        int high;
    } ticks[] = {
        {kEmpty, false, false, "Waiting for 1st range key...", CStackRuleEdit::kWaitFirstKey, 0, 0},
        {Note(60), false, false, "Must be an unused key!", CStackRuleEdit::kWaitFirstKey, 0, 0},
        {Note(30), true, true, "Waiting for 2nd range key...", CStackRuleEdit::kWaitSecondKey, 30, 30},
        {kEmpty, false, false, "Waiting for 2nd range key...", CStackRuleEdit::kWaitSecondKey, 30, 30},
        {Note(30), false, false, "Waiting for 2nd range key...", CStackRuleEdit::kWaitSecondKey, 30, 30},
        {Note(64), false, false, "Must be an unused key!", CStackRuleEdit::kWaitSecondKey, 30, 30},
        // A second key below the first: the first becomes the top of the range.
        {Note(26), true, false, "", CStackRuleEdit::kIdle, 26, 30},
    };
    for (const auto& t : ticks) {
        const CStackRuleEdit::Tick tick = edit.OnTick(kEmpty, t.note);
        EXPECT_EQ(tick.write, t.write) << t.note;
        EXPECT_EQ(tick.resetNoteSlot, t.reset) << t.note;
        EXPECT_STREQ(edit.Status(), t.status) << t.note;
        EXPECT_EQ(edit.LearnState(), t.state) << t.note;
        EXPECT_EQ(record[32], t.low) << t.note;
        EXPECT_EQ(record[33], t.high) << t.note;
    }
    // The controller at 34 (unaligned) was left alone, the mode at 8 too.
    EXPECT_EQ(U32At(record, 34), 11u);
    EXPECT_EQ(U32At(record, 8), 2u);
    // Mode 0 learns nothing; choosing a mode ends learning.
    edit.StartLearn(free);
    edit.ChooseMode(1);
    EXPECT_EQ(edit.LearnState(), CStackRuleEdit::kIdle);
    edit.StartLearn(free);
    EXPECT_EQ(edit.LearnState(), CStackRuleEdit::kIdle);
}
