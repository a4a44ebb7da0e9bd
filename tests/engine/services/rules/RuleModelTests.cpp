// The rule model on a started engine: rules added to the golden instrument, a stack and a
// port through CRXRule, checked, walked by name, saved and restored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/base/DimRegionParams.h"
#include "engine/core/base/EngineRecords.h"
#include "engine/core/midi/RuleLayouts.h"
#include "engine/services/access/XSEngine.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/ports/MPort.h"
#include "engine/services/rules/RXRule.h"
#include "engine/services/rules/RuleTypes.h"
#include "tests/engine/services/EngineFixture.h"
#include "tests/engine/services/rules/RuleModelFixture.h"
#include "tests/support/MessageBoxRecorder.h"
#include "utils/MemoryReader.h"

namespace {

using CRuleModelTest = CRuleTargetTest;

TEST(RuleTypes, TableLookups)
{
    tRuleType t{};
    ASSERT_EQ(1, GetRuleType(260, &t));
    EXPECT_EQ(0x15u, t.dwFlags);
    EXPECT_EQ(69276u, t.dwDataLength);
    EXPECT_STREQ("Stack Rule", t.szName);
    EXPECT_EQ(8403u, t.dwDescriptionId);
    EXPECT_EQ(15, FindRuleType(262));
    EXPECT_EQ(-1, FindRuleType(263));
    EXPECT_EQ(0, GetRuleType(0x1009, &t));
    EXPECT_EQ(3727u, CRXRule::GetRuleDataLength(4104));
    EXPECT_EQ(0u, CRXRule::GetRuleDataLength(5));
    char name[64], description[256] = "x";
    EXPECT_EQ(1, GetRuleTemplateName(4101, name, description));
    EXPECT_STREQ("Release Trigger with Tracking", name);
    EXPECT_STREQ("", description) << "no string table holds the descriptions";
    EXPECT_EQ(0, GetRuleTemplateName(4101, nullptr, description));
    EXPECT_EQ(0, GetRuleTemplateName(1, name, nullptr));
}

// The add-rule table on the golden instrument (which has no "Smart MIDI processor"
// dimension): what each add answers, the error it leaves and where the rule lands.
TEST_F(CRuleModelTest, AddRuleErrorTable)
{
    struct tCase
    {
        std::vector<uint32_t> before; // added first, in order
        uint32_t code;
        uint32_t result, error;
        int block; // where the new rule lands, -1 nowhere
    };
    const tCase cases[] = {
        {{}, 4104, 1, 0, 0},      // Mono Mode works without the dimension
        {{}, 4098, 0, 256, -1},   // Repetition needs it
        {{}, 4099, 0, 256, -1},   // so does Pattern Alternation
        {{}, 4103, 0, 256, -1},   // and Mando-Tremolo
        {{}, 256, 1, 0, 0},       // Transpose
        {{256}, 257, 0, 257, -1}, // a second rule may not join
        {{256}, 262, 1, 0, 3},    // the expression filter may, in block 3
        {{262}, 256, 0, 257, -1}, // nothing joins the expression filter
        {{}, 262, 1, 0, 3},       // alone, still in block 3
        {{}, 0x1009, 0, 0, -1},   // a code outside the table is refused
        {{}, 0, 0, 0, -1},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " after " << c.before.size());
        ClearRules(instrument);
        CRXRule rule(instrument);
        for (uint32_t code : c.before)
            ASSERT_EQ(1u, rule.AddRule(code));
        EXPECT_EQ(c.result, rule.AddRule(c.code));
        EXPECT_EQ(c.error, rule.GetLastError());
        EXPECT_EQ(c.before.size() + c.result, instrument->CountRules());
        if (c.block >= 0) {
            EXPECT_EQ(c.code, instrument->GetRuleCode(c.block));
        }
    }
    ClearRules(instrument);
}

TEST_F(CRuleModelTest, RulesAreWalkedByNameWithTheirSharedTargets)
{
    CRXRule rule(instrument);
    char name[64];
    uint32_t code = 0;
    EXPECT_EQ(0, rule.GetFirstRule(name, &code));
    EXPECT_EQ(0x38u, rule.GetTargetFlags());

    ASSERT_EQ(1u, rule.AddRule(262));
    ASSERT_EQ(1, rule.GetFirstRule(name, &code));
    EXPECT_EQ(262u, code) << "the rule in block 3 alone";
    EXPECT_STREQ("Dynamic Expression Filter", name);
    EXPECT_EQ(0, rule.GetNextRule(name, &code));
    EXPECT_EQ(0x8u, rule.GetTargetFlags());

    ClearRules(instrument);
    ASSERT_EQ(1u, rule.AddRule(256));
    EXPECT_EQ(0x8u, rule.GetTargetFlags());
    ASSERT_EQ(1u, rule.AddRule(262));
    std::vector<std::string> names;
    std::vector<uint32_t> codes;
    for (int more = rule.GetFirstRule(name, &code); more; more = rule.GetNextRule(name, &code)) {
        names.push_back(name);
        codes.push_back(code);
    }
    EXPECT_EQ((std::vector<uint32_t>{256, 262}), codes);
    EXPECT_EQ((std::vector<std::string>{"Transpose Keyboard", "Dynamic Expression Filter"}), names);
    EXPECT_EQ(0x8u, rule.GetTargetFlags());
    EXPECT_EQ(1u, rule.RemoveRule(256));
    EXPECT_EQ(1u, instrument->CountRules());
}

// Data written through the model reaches the engine and marks the instrument modified;
// a read gives it back.
TEST_F(CRuleModelTest, RuleDataIsWrittenAndReadThroughTheEngine)
{
    CRXRule rule(instrument);
    ASSERT_EQ(1u, rule.AddRule(256));
    instrument->SetModified(false, false);
    uint8_t data[4] = {5, 0, 0, 0};
    ASSERT_EQ(1u, rule.SendRuleData(256, data, true));
    EXPECT_TRUE(instrument->IsModified());
    const uint8_t* block = static_cast<const uint8_t*>(instrument->FindRule(256));
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(5, block[4]) << "the mirror was read again";
    uint8_t back[4] = {};
    ASSERT_EQ(1u, rule.SendRuleData(256, back, false));
    EXPECT_EQ(0, memcmp(data, back, 4));
    EXPECT_EQ(0u, rule.SendRuleData(257, back, false)) << "no such rule";

    // A live area shows the rule's first bytes in the engine and follows its writes; the
    // mirror's word says so, but a saved block does not carry it.
    const uint8_t* live = instrument->GetRuleWord(256, true);
    ASSERT_NE(nullptr, live);
    EXPECT_EQ(5, live[0]);
    uint32_t word = 0;
    memcpy(&word, instrument->FindRule(256), 4);
    EXPECT_EQ(uint32_t(kRuleLiveArea), word & kRuleLiveArea);
    data[0] = 7;
    ASSERT_EQ(1u, rule.SendRuleData(256, data, true));
    EXPECT_EQ(7, live[0]);
    const std::vector<uint8_t> saved = SavedRules(rule);
    memcpy(&word, saved.data() + 28, 4);
    EXPECT_EQ(0x10000u | 256, word);
    EXPECT_EQ(nullptr, instrument->GetRuleWord(256, false));
    EXPECT_EQ(nullptr, instrument->GetRuleWord(262, true)) << "no such rule";
}

// A saved rule block restores byte for byte; one with a wrong header or a size beyond
// the buffer is skipped and changes nothing.
TEST_F(CRuleModelTest, RuleBlocksRestoreWholeOrNotAtAll)
{
    CRXRule rule(instrument);
    ASSERT_EQ(1u, rule.AddRule(256));
    const std::vector<uint8_t> saved = SavedRules(rule);
    ASSERT_EQ(28u + 16384u, saved.size());
    ClearRules(instrument);
    ASSERT_EQ(1u, rule.AddRule(4104));

    std::vector<uint8_t> badMagic = saved;
    badMagic[8] ^= 1;
    std::vector<uint8_t> tooLong = saved;
    const uint32_t total = uint32_t(saved.size()) + 1;
    memcpy(tooLong.data(), &total, 4);
    std::vector<uint8_t> badWord2 = saved;
    memset(badWord2.data() + 4, 0, 4);
    for (const std::vector<uint8_t>* bad : {&badMagic, &tooLong, &badWord2}) {
        EXPECT_FALSE(rule.RestoreRules(bad->data(), uint32_t(bad->size()), nullptr));
        EXPECT_EQ(4104u, instrument->GetRuleCode(0));
    }
    EXPECT_FALSE(rule.RestoreRules(saved.data(), uint32_t(saved.size()) - 1, nullptr)) << "cut short";
    ASSERT_TRUE(rule.RestoreRules(saved.data(), uint32_t(saved.size()), nullptr));
    EXPECT_EQ(256u, instrument->GetRuleCode(0));
    EXPECT_EQ(saved, SavedRules(rule));
}

// On a stack: the stack rule's defaults (member count, whole-keyboard ranges), its live
// area as the stack information, the mirror read through the rule controls, and a
// third member that joins with the whole keyboard.
TEST_F(CRuleModelTest, StackRuleDefaultsLiveAreaAndGrowth)
{
    CLXInstrument* stack = nullptr;
    ASSERT_TRUE(BuildStack(&stack));
    CRXRule rule(stack);
    EXPECT_EQ(-1, rule.CheckRuleDimension(4098)) << "a stack has no regions of its own";
    EXPECT_EQ(0, rule.CheckRuleDimension(256));
    ASSERT_EQ(1u, rule.AddRule(260));
    EXPECT_EQ(0x10u, rule.GetTargetFlags());
    EXPECT_EQ(0u, rule.AddRule(256)) << "it cannot join";
    EXPECT_EQ(257u, rule.GetLastError());
    ASSERT_EQ(1u, stack->CountRules());
    const auto* h = static_cast<const tRuleMirrorHeader*>(stack->GetRuleBlock(0));
    ASSERT_EQ(CRXRule::GetSentDataLength(260), h->dwDataSize);
    ASSERT_NE(nullptr, h->pData);
    uint32_t count = 0;
    memcpy(&count, h->pData + StackRule::kCount, 4);
    EXPECT_EQ(2u, count);
    for (uint32_t m = 0; m < StackRule::kMaxMembers; ++m)
        ASSERT_EQ(127, h->pData[StackRule::kRanges + 2 * m + 1]) << m;

    // The live area shows the rule's first 16 bytes.
    uint8_t data[4092];
    ASSERT_EQ(1u, rule.SendRuleData(260, data, false));
    data[0] = 1; // member 1 selected
    data[StackRule::kRanges + 2] = 60;
    ASSERT_EQ(1u, rule.SendRuleData(260, data, true));
    const uint8_t* info = stack->GetStackInfo(true);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(0, memcmp(info, data, 16));
    EXPECT_EQ(info, stack->GetStackInfo(false)) << "cached";

    ASSERT_TRUE(AddThirdMember(stack));
    h = static_cast<const tRuleMirrorHeader*>(stack->GetRuleBlock(0));
    memcpy(&count, h->pData + StackRule::kCount, 4);
    EXPECT_EQ(3u, count);
    EXPECT_EQ(60, h->pData[StackRule::kRanges + 2]) << "an old member keeps its range";
    EXPECT_EQ(0, h->pData[StackRule::kRanges + 4]);
    EXPECT_EQ(127, h->pData[StackRule::kRanges + 5]);

    EXPECT_EQ(nullptr, instrument->GetStackInfo(true)) << "not a stack";
    EXPECT_EQ(nullptr, stack->GetRuleWord(260, false)) << "the live area is given back";
    info = stack->GetStackInfo(true); // and taken again
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(0, memcmp(info, data, 16));

    // The stack's rules save and restore through the controls alone.
    const std::vector<uint8_t> saved = SavedRules(rule);
    ASSERT_EQ(1u, rule.RemoveRule(260));
    EXPECT_EQ(0u, stack->CountRules());
    EXPECT_EQ(nullptr, stack->GetStackInfo(false)) << "no stale live area";
    ASSERT_TRUE(rule.RestoreRules(saved.data(), uint32_t(saved.size()), nullptr));
    EXPECT_EQ(saved, SavedRules(rule));
}

TEST_F(CRuleModelTest, PortRulesTakeTheIdentityKeyMap)
{
    CRXRule rule(port);
    ASSERT_EQ(1u, rule.AddRule(261));
    EXPECT_EQ(1u, rule.GetRuleCount());
    EXPECT_EQ(0x20u, rule.GetTargetFlags());
    std::vector<uint8_t> data(CRXRule::GetSentDataLength(261));
    ASSERT_EQ(1u, rule.SendRuleData(261, data.data(), false));
    for (uint32_t ch = 0; ch < 16; ++ch)
        for (uint32_t k = 0; k < 128; ++k)
            ASSERT_EQ(k, data[KeyMapRule::kKeyMaps + 128 * ch + k]) << ch << " " << k;
    char name[64];
    uint32_t code = 0;
    ASSERT_EQ(1, rule.GetFirstRule(name, &code));
    EXPECT_STREQ("Zones / Keyboard Mapping", name);
    const std::vector<uint8_t> saved = SavedRules(rule);
    ASSERT_EQ(1u, rule.RemoveRule(261));
    ASSERT_TRUE(rule.RestoreRules(saved.data(), uint32_t(saved.size()), nullptr));
    EXPECT_EQ(saved, SavedRules(rule));
}

TEST(RuleModel, WithoutATargetOnlyAWarning)
{
    CMessageBoxRecorder::Reset();
    CRXRule rule(static_cast<CLXInstrument*>(nullptr));
    uint8_t data[4] = {};
    EXPECT_EQ(0u, rule.AddRule(256));
    EXPECT_EQ(0u, rule.RemoveRule(256));
    EXPECT_EQ(0u, rule.SendRuleData(256, data, true));
    EXPECT_EQ(0u, rule.GetRuleCount());
    EXPECT_EQ(0u, rule.GetRuleStateSize());
    EXPECT_EQ(-1, rule.GetLearnValue(0));
    EXPECT_EQ(0x38u, rule.GetTargetFlags());
    ASSERT_EQ(3u, CMessageBoxRecorder::Boxes().size());
    for (const tRecordedBox& b : CMessageBoxRecorder::Boxes()) {
        EXPECT_EQ("Unable to perform this operation without an instrument/file. \r\n", b.text);
        EXPECT_EQ("Warning", b.caption);
        EXPECT_EQ(UINT(MB_OK), b.style);
    }
}

} // namespace

namespace {

// With a "Smart MIDI processor" dimension on its regions the instrument answers the
// dimension's zone count (zone limits above 128 do not count), and the rules that play
// its zones may be added.
TEST_F(CRuleModelTest, TheSmartMidiDimensionGivesItsZoneCount)
{
    auto* record = static_cast<tInstrumentRecord*>(instrument->GetHandle());
    tRegionRecord* region = nullptr;
    for (int k = 0; k < 128 && !region; ++k)
        region = record->pKeyRegionsK[k];
    ASSERT_NE(nullptr, region);
    int slot = -1;
    for (int s = 0; s < 8 && slot < 0; ++s)
        if (region->Dims[s].bBits)
            slot = s;
    ASSERT_GE(slot, 0) << "the golden instrument's regions have a dimension";
    tDimDef& dim = region->Dims[slot];
    const uint8_t type = dim.bType;
    dim.bType = 136;
    const uint32_t zones = 1u << dim.bBits;
    CRXRule rule(instrument);
    EXPECT_EQ(int(zones), rule.CheckRuleDimension(4098));
    EXPECT_EQ(int(zones), rule.CheckRuleDimension(4104));
    EXPECT_EQ(0, rule.CheckRuleDimension(256));
    // A zone whose limit lies above 128 is not one the rules can pick.
    tDimRegionRecord* last = region->Slots[(zones - 1) << (dim.bKept[0] & 7)].pKernel;
    ASSERT_NE(nullptr, last);
    // The zone's upper limit in the slot (184 of the i686 parameter block).
    uint8_t* limit = last->pParamsK->Image + CDimRegionParams::kUpperLimits + slot;
    const uint8_t kept = *limit;
    *limit = 200;
    EXPECT_EQ(int(zones) - 1, rule.CheckRuleDimension(4103));
    *limit = kept;
    EXPECT_EQ(1u, rule.AddRule(4098));
    EXPECT_EQ(0u, rule.GetLastError());
    ClearRules(instrument);
    dim.bType = type;
}

} // namespace
