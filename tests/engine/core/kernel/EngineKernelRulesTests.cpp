// The MIDI-rule controls: rules of instruments (four 4,096-byte blocks in the record),
// stacks and ports (four headers with separate data) added, read, written, bypassed,
// swapped, saved and restored; saved rule storage restored byte for byte; damaged rule
// data refused whole, leaving what was there.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/core/base/EngineControlRules.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/midi/RuleLayouts.h"
#include "tests/engine/core/midi/MidiFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The fixture's helpers give the tests two views of the same rules. ReadAll and SaveHeaders go
// through the engine's controls, while Block reaches straight into the instrument record, so a
// test can check what a control stored without relying on another control to report it. KeyMap
// supplies data that passes the engine's checks, which tests then use whole or damage in one
// place.
class CRuleControlTest : public CMidiEngineTest
{
protected:
    // The storage size picks the layout: an instrument reports the full kRuleStorageBytes,
    // anything smaller means a stack or port, for which only the header set is read. This relies
    // on a stack's or port's headers and data together staying below kRuleStorageBytes. The 0xEE
    // fill makes bytes that ReadRules leaves unwritten show up in a comparison.
    Bytes ReadAll(void* owner)
    {
        const uint32_t size = EngineCtl::RuleStorageSize(e, owner, 0);
        Bytes out(size < kRuleStorageBytes ? kRuleHeaderSetBytes : kRuleStorageBytes, 0xEE);
        EngineCtl::ReadRules(e, owner, out.data());
        return out;
    }
    // The saved form of a stack's or port's rules: the headers, then each rule's data.
    Bytes SaveHeaders(void* owner)
    {
        Bytes out = ReadAll(owner);
        for (uint32_t i = 0; i < kRuleSlots; ++i) {
            // Each saved header takes 16 bytes, with the rule word first and the data size at byte
            // 4. The low 16 bits of the word are the rule code; the bits above them are flags, so
            // they are masked off before the lookup.
            const uint32_t word = ReadU32(out.data(), 16 * i);
            const uint32_t size = ReadU32(out.data(), 16 * i + 4);
            // An empty header adds no data, so the data runs on in header order without gaps, the
            // same order RestoreRules takes it in.
            if (!size)
                continue;
            Bytes data(size);
            EXPECT_EQ(1u, EngineCtl::RuleData(e, owner, word & 0xFFFF, data.data(), size, false));
            out.insert(out.end(), data.begin(), data.end());
        }
        return out;
    }
    // An instrument's rules lie inside its record. The four-byte rule word opens each block and
    // the data follows at offset 4, which is why tests add 4 before using a data offset.
    uint8_t* Block(void* instrument, int i)
    {
        return static_cast<uint8_t*>(instrument) + InstrumentFields::kRuleBlocks + i * kRuleBlockBytes;
    }
    // A fill of 0 means that each key maps to itself, not to key 0. Bytes outside the 16 tables of
    // 128 entries stay zero. The entry for channel 3, key 60 is 128 * 3 + 60 = 444 bytes past
    // kKeyMaps.
    static Bytes KeyMap(uint8_t fill = 0)
    {
        Bytes d(KeyMapRule::kBytes, 0);
        for (uint32_t ch = 0; ch < 16; ++ch)
            for (uint32_t k = 0; k < 128; ++k)
                d[KeyMapRule::kKeyMaps + 128 * ch + k] = fill ? fill : uint8_t(k);
        return d;
    }
};

TEST_F(CRuleControlTest, InstrumentRulesAreAddedReadWrittenAndRemoved)
{
    void* inst = NewInstrument(0, 1);
    const uint8_t up5 = 5;
    EXPECT_EQ(1u, EngineCtl::AddRule(e, inst, kRuleTranspose, &up5, 1));
    EXPECT_EQ(kRuleTranspose | kRulePresent, ReadU32(Block(inst, 0), 0));
    EXPECT_EQ(5, Block(inst, 0)[4]);

    // The expression filter always takes block 3, even with blocks 1 and 2 free.
    EXPECT_EQ(1u, EngineCtl::AddRule(e, inst, kRuleExpression, nullptr, 100));
    EXPECT_EQ(kRuleExpression, ReadU32(Block(inst, 3), 0) & 0xFFFF);
    EXPECT_EQ(0u, ReadU32(Block(inst, 1), 0));

    uint8_t read = 0;
    EXPECT_EQ(1u, EngineCtl::RuleData(e, inst, kRuleTranspose, &read, 1, false));
    EXPECT_EQ(5, read);
    const uint8_t down3 = 0xFD;
    // The last argument chooses the direction: false copies the rule's data out, true writes it
    // in. One pointer serves both, hence the cast for a constant source.
    EXPECT_EQ(1u, EngineCtl::RuleData(e, inst, kRuleTranspose, const_cast<uint8_t*>(&down3), 1, true));
    EXPECT_EQ(0xFD, Block(inst, 0)[4]);
    // Adding a code that is there overwrites its data.
    EXPECT_EQ(1u, EngineCtl::AddRule(e, inst, kRuleTranspose, &up5, 1));
    EXPECT_EQ(5, Block(inst, 0)[4]);

    EXPECT_EQ(1u, EngineCtl::SetRuleBypass(e, inst, kRuleTranspose, 1));
    EXPECT_TRUE(ReadU32(Block(inst, 0), 0) & kRuleBypassed);
    EXPECT_EQ(1u, EngineCtl::RuleData(e, inst, kRuleTranspose, &read, 1, false)); // still readable
    EXPECT_EQ(1u, EngineCtl::SetRuleBypass(e, inst, kRuleTranspose, 0));
    EXPECT_FALSE(ReadU32(Block(inst, 0), 0) & kRuleBypassed);

    // An instrument's storage size does not depend on how many rules it holds: two here, yet all
    // four blocks are counted.
    EXPECT_EQ(kRuleStorageBytes, EngineCtl::RuleStorageSize(e, inst, 0));
    EXPECT_EQ(1u, EngineCtl::RemoveRule(e, inst, kRuleTranspose));
    EXPECT_EQ(0u, ReadU32(Block(inst, 0), 0));
    // Once a rule is gone, removing or reading it reports 0, so callers can tell an absent rule
    // from a successful call.
    EXPECT_EQ(0u, EngineCtl::RemoveRule(e, inst, kRuleTranspose));
    EXPECT_EQ(0u, EngineCtl::RuleData(e, inst, kRuleTranspose, &read, 1, false));

    // Four blocks: a fifth rule finds no room; the expression filter finds block 3 taken.
    for (uint32_t code : {kRuleSplit, kRuleFilter, kRuleScale})
        EXPECT_EQ(1u, EngineCtl::AddRule(e, inst, code, nullptr, 0)) << code;
    // Split, filter and scale have filled blocks 0 to 2 and the expression filter still holds
    // block 3.
    EXPECT_EQ(0u, EngineCtl::AddRule(e, inst, kRuleTracking, nullptr, 4));
    EXPECT_EQ(1u, EngineCtl::RemoveRule(e, inst, kRuleExpression));
    EXPECT_EQ(1u, EngineCtl::AddRule(e, inst, kRuleTracking, nullptr, 4)); // takes block 3
    EXPECT_EQ(0u, EngineCtl::AddRule(e, inst, kRuleExpression, nullptr, 4));

    // Anything that is not an instrument, stack head or port changes nothing.
    uint8_t stranger[64] = {};
    EXPECT_EQ(0u, EngineCtl::AddRule(e, stranger, kRuleTranspose, &up5, 1));
    // The third argument is the answer for an owner the engine does not recognise, so 77 comes
    // back unchanged. ReadAll passes 0 there.
    EXPECT_EQ(77u, EngineCtl::RuleStorageSize(e, stranger, 77));
}

// A live area is one of the engine's SmallItems lent to a rule. Asking for the rule word with true
// attaches an item and puts its index into the word, later writes to the rule reach the item too,
// and asking with false returns it.
TEST_F(CRuleControlTest, LiveAreaShowsTheRuleDataAndIsGivenBack)
{
    void* inst = NewInstrument(0, 1);
    uint8_t data[16];
    for (int i = 0; i < 16; ++i)
        data[i] = uint8_t(i + 1);
    ASSERT_EQ(1u, EngineCtl::AddRule(e, inst, kRuleScale, data, 16));
    const uint32_t word = EngineCtl::RuleWord(e, inst, kRuleScale, true);
    ASSERT_TRUE(word & kRuleLiveArea);
    const uint32_t index = (word & kRuleLiveIndexMask) >> kRuleLiveShift;
    // The index comes out of packed bits and is used on two arrays below, so a bad one must end
    // the test here instead of reading past them.
    ASSERT_LT(index, uint32_t(kSmallItems));
    EXPECT_EQ(1, e->lSmallItemUsed[index]);
    EXPECT_EQ(0, memcmp(e->SmallItems[index], data, 16));
    data[0] = 99;
    ASSERT_EQ(1u, EngineCtl::RuleData(e, inst, kRuleScale, data, 16, true));
    // The item held 1 in this byte until the write, so 99 shows that RuleData refreshes the live
    // area along with the rule's own data.
    EXPECT_EQ(99, e->SmallItems[index][0]);

    // Given back: the word no longer names the item, so nothing copies into it later.
    const uint32_t after = EngineCtl::RuleWord(e, inst, kRuleScale, false);
    EXPECT_FALSE(after & (kRuleLiveArea | kRuleLiveIndexMask));
    EXPECT_EQ(0, e->lSmallItemUsed[index]);
    // Removing a rule gives its item back too.
    EngineCtl::RuleWord(e, inst, kRuleScale, true);
    EXPECT_EQ(1u, EngineCtl::RemoveRule(e, inst, kRuleScale));
    EXPECT_EQ(0, e->lSmallItemUsed[index]);
}

TEST_F(CRuleControlTest, PortAndStackRulesKeepTheirDataInHeaders)
{
    tEnginePort* port = &e->Ports[2];
    const Bytes map = KeyMap();
    ASSERT_EQ(1u, EngineCtl::AddRule(e, port, kRuleKeyMap, map.data(), uint32_t(map.size())));
    // This is a reference to the port's own header, not a copy, so the checks after RemoveRule see
    // its new state.
    const tRuleHeader& h = port->RuleHeaders[0];
    // The word of a header carries kRuleHeaderForm as well, which the word of an instrument's
    // block does not.
    EXPECT_EQ(kRuleKeyMap | kRulePresent | kRuleHeaderForm, h.dwRuleWord);
    EXPECT_EQ(KeyMapRule::kBytes, h.dwDataSize);
    ASSERT_NE(nullptr, h.pData);
    EXPECT_EQ(0, memcmp(h.pData, map.data(), map.size()));
    EXPECT_EQ(kRuleHeaderSetBytes + KeyMapRule::kBytes, EngineCtl::RuleStorageSize(e, port, 0));
    // Too short for what the engine reads of a key map: refused.
    EXPECT_EQ(0u, EngineCtl::AddRule(e, &e->Ports[3], kRuleKeyMap, map.data(), 100));
    // A free header holds kRuleHeaderEmpty, whereas a free instrument block holds a word of 0.
    EXPECT_EQ(kRuleHeaderEmpty, e->Ports[3].RuleHeaders[0].dwRuleWord);

    // Adding the code again with more data grows the header's data.
    tStackHead* head = &kernel->StackHeads[5];
    Bytes small(10, 7), large(300, 9);
    ASSERT_EQ(1u, EngineCtl::AddRule(e, head, kRuleScale, small.data(), 10));
    EXPECT_EQ(10u, head->RuleHeaders[0].dwDataSize);
    ASSERT_EQ(1u, EngineCtl::AddRule(e, head, kRuleScale, large.data(), 300));
    EXPECT_EQ(300u, head->RuleHeaders[0].dwDataSize);
    EXPECT_EQ(0, memcmp(head->RuleHeaders[0].pData, large.data(), 300));
    // A write longer than the data is refused.
    Bytes longer(301, 1);
    // Only AddRule grows a header's data. RuleData works within the size already there, so 301
    // bytes into 300 is refused, not cut short.
    EXPECT_EQ(0u, EngineCtl::RuleData(e, head, kRuleScale, longer.data(), 301, true));

    EXPECT_EQ(1u, EngineCtl::RemoveRule(e, port, kRuleKeyMap));
    EXPECT_EQ(kRuleHeaderEmpty, h.dwRuleWord);
    EXPECT_EQ(nullptr, h.pData);
    EXPECT_EQ(0u, h.dwDataSize);
    EXPECT_EQ(kRuleHeaderSetBytes, EngineCtl::RuleStorageSize(e, port, 0));
}

TEST_F(CRuleControlTest, InstrumentRulesRoundTripByteForByte)
{
    void* a = NewInstrument(0, 1);
    const uint8_t up = 12;
    ASSERT_EQ(1u, EngineCtl::AddRule(e, a, kRuleTranspose, &up, 1));
    Bytes mono(MonoRule::kBytes, 0);
    mono[MonoRule::kKeyLow] = 0;
    mono[MonoRule::kKeyHigh] = 127;
    WriteU16(mono.data(), MonoRule::kFlags, 0x2);
    ASSERT_EQ(1u, EngineCtl::AddRule(e, a, kRuleMono, mono.data(), uint32_t(mono.size())));
    ASSERT_EQ(1u, EngineCtl::AddRule(e, a, kRuleExpression, nullptr, 0));
    // Run-time fields the engine keeps (the sounding voice) are not saved.
    WriteU32(Block(a, 1) + 4, MonoRule::kSoundingVoice, 6);
    // The live area sets bits in block 0's word, which gives the check of the saved word below
    // something to find missing.
    EngineCtl::RuleWord(e, a, kRuleTranspose, true);

    const Bytes saved = ReadAll(a);
    ASSERT_EQ(kRuleStorageBytes, saved.size());
    // Mono is the second rule added, so it sits in block 1 and its saved data begins at byte 4,096
    // + 4 = 4,100.
    EXPECT_EQ(0u, ReadU32(saved.data() + kRuleBlockBytes + 4, MonoRule::kSoundingVoice));
    EXPECT_EQ(kRuleTranspose | kRulePresent, ReadU32(saved.data(), 0)); // no live area
    // The comparison starts after the word, because the word in the record still has its live-area
    // bits while the saved one does not.
    EXPECT_EQ(0, memcmp(saved.data() + 4, Block(a, 0) + 4, kRuleBlockData));

    void* b = NewInstrument(0, 2);
    // A larger size than the storage: only the storage's bytes are taken and reported.
    Bytes input = saved;
    input.resize(saved.size() + 100, 0x55);
    EXPECT_EQ(kRuleStorageBytes,
              EngineCtl::RestoreRules(e, b, input.data(), uint32_t(input.size()), nullptr, nullptr, 0));
    EXPECT_EQ(saved, ReadAll(b));
    // The record itself is compared too, since ReadRules leaves out run-time fields and would not
    // show one that a restore had set.
    EXPECT_EQ(0, memcmp(Block(b, 0), saved.data(), kRuleStorageBytes));
}

TEST_F(CRuleControlTest, HeaderRulesRoundTripByteForByte)
{
    tEnginePort* port = &e->Ports[1];
    Bytes map = KeyMap();
    // kDrop has to pass the check on key entries that refuses a value such as 200 in
    // DamagedRuleDataIsRefusedWhole.
    map[KeyMapRule::kKeyMaps + 128 * 3 + 60] = KeyMapRule::kDrop;
    ASSERT_EQ(1u, EngineCtl::AddRule(e, port, kRuleKeyMap, map.data(), uint32_t(map.size())));
    Bytes scale(33, 0x21);
    ASSERT_EQ(1u, EngineCtl::AddRule(e, port, kRuleScale, scale.data(), 33));
    const Bytes saved = SaveHeaders(port);
    ASSERT_EQ(kRuleHeaderSetBytes + KeyMapRule::kBytes + 33, saved.size());
    // The saved headers carry no pointer.
    EXPECT_EQ(0u, ReadU32(saved.data(), 8));
    // Bytes 8 to 15 of a header are the place of pData. An address means nothing once saved, so
    // both halves must be zero.
    EXPECT_EQ(0u, ReadU32(saved.data(), 12));

    // Stacks and ports share one saved form, so rules saved from a port can be restored into a
    // stack head. On success the result is the number of bytes taken, here all of them.
    tStackHead* head = &kernel->StackHeads[9];
    EXPECT_EQ(saved.size(),
              EngineCtl::RestoreRules(e, head, saved.data(), uint32_t(saved.size()), nullptr, nullptr, 0));
    EXPECT_EQ(saved, SaveHeaders(head));
    EXPECT_EQ(0, memcmp(head->RuleHeaders[0].pData, map.data(), map.size()));
}

TEST_F(CRuleControlTest, KeyMapRestoreCopiesTheSourceChannelIntoTheMaskedChannels)
{
    tEnginePort* port = &e->Ports[2];
    const Bytes mine = KeyMap();
    ASSERT_EQ(1u, EngineCtl::AddRule(e, port, kRuleKeyMap, mine.data(), uint32_t(mine.size())));
    // Saved data whose channel 4 maps every key to 30.
    Bytes saved = ReadAll(port);
    Bytes other = KeyMap();
    memset(other.data() + KeyMapRule::kKeyMaps + 128 * 4, 30, 128);
    // The headers read from the port already name a key map of this size, so appending the other
    // map completes a valid saved form.
    saved.insert(saved.end(), other.begin(), other.end());
    // There is one channel mask for each port, indexed by port number, and one 32-bit source mask
    // for each rule slot. Bits stand for channels: 0x0003 selects channels 0 and 1 as targets, and
    // 0x10 is bit 4, channel 4.
    uint16_t channelMasks[kEnginePorts] = {};
    channelMasks[2] = 0x0003; // channels 0 and 1
    uint8_t ruleMasks[16] = {};
    WriteU32(ruleMasks, 0, 0x10); // rule 0: channel 4 is the source
    EXPECT_EQ(saved.size(), EngineCtl::RestoreRules(e, port, saved.data(), uint32_t(saved.size()),
                                                    channelMasks, ruleMasks, 0));
    const uint8_t* d = static_cast<const uint8_t*>(port->RuleHeaders[0].pData);
    // Channel 4 is the telling case: it is 30 throughout in the saved data but must keep the
    // port's own map, because it is a source and not a target. The sampled keys run 0, 17, 34 up
    // to 119 and miss 30, so a copied entry never looks like an untouched one.
    for (uint32_t ch = 0; ch < 16; ++ch)
        for (uint32_t k = 0; k < 128; k += 17)
            EXPECT_EQ(ch < 2 ? 30 : k, d[KeyMapRule::kKeyMaps + 128 * ch + k]) << ch << " " << k;
}

TEST_F(CRuleControlTest, SwapExchangesBlocksAndReportsBlockZero)
{
    void* inst = NewInstrument(0, 1);
    const uint8_t up = 3;
    ASSERT_EQ(1u, EngineCtl::AddRule(e, inst, kRuleTranspose, &up, 1));
    ASSERT_EQ(1u, EngineCtl::AddRule(e, inst, kRuleSplit, nullptr, 0));
    Bytes block0(kRuleBlockBytes, 0);
    // The two rules are named by code, not by block. Whole blocks change places, data included, so
    // the transposition of 3 moves to block 1. The buffer must hold a full block and receives
    // block 0 as it stands after the swap.
    EngineCtl::SwapRules(e, inst, kRuleSplit, kRuleTranspose, block0.data());
    EXPECT_EQ(kRuleSplit, ReadU32(Block(inst, 0), 0) & 0xFFFF);
    EXPECT_EQ(kRuleTranspose, ReadU32(Block(inst, 1), 0) & 0xFFFF);
    EXPECT_EQ(3, Block(inst, 1)[4]);
    EXPECT_EQ(0, memcmp(block0.data(), Block(inst, 0), kRuleBlockBytes));
}

TEST_F(CRuleControlTest, RunTimeFieldsAreNeverTakenFromOutside)
{
    void* inst = NewInstrument(0, 1);
    Bytes rep(PatternRule::kRepetitionBytes, 0);
    ASSERT_EQ(1u, EngineCtl::AddRule(e, inst, kRuleRepetition, rep.data(), uint32_t(rep.size())));
    // A write that names pending events (which only the engine may set) keeps the
    // engine's own.
    WriteU32(rep.data(), PatternRule::kPendingOff + 4 * 60, 0xDEADBEEF);
    ASSERT_EQ(1u, EngineCtl::RuleData(e, inst, kRuleRepetition, rep.data(), uint32_t(rep.size()), true));
    // The write succeeds, but the value from outside is dropped. Run-time fields are ignored, not
    // treated as damage that refuses the whole write.
    EXPECT_EQ(0u, ReadU32(Block(inst, 0) + 4, PatternRule::kPendingOff + 4 * 60));
}

// Damaged rule data, each refused whole: the control reports nothing and the storage
// reads back as it was.
struct tDamage
{
    const char* name;
    uint32_t code;
    uint32_t size;
    // Runs on a zeroed buffer of exactly size bytes, so it must write within that size.
    std::function<void(uint8_t*)> damage;
    // False where the fault is one of length. A block always has 4,092 bytes of data, so a rule
    // cannot be too short for it there. Where true, size must not exceed 4,092.
    bool inBlock; // damaged in an instrument's 4,092-byte block as well
};

// Each case is tried through every way data can enter: restored into a port and added to a stack,
// and where it fits a block, also restored into an instrument and written over a rule already
// there. Storage is read before and after to show that nothing was partly applied.
TEST_F(CRuleControlTest, DamagedRuleDataIsRefusedWhole)
{
    const tDamage cases[] = {
        {"key map entry beyond the keyboard", kRuleKeyMap, KeyMapRule::kBytes,
         [](uint8_t* d) { d[KeyMapRule::kKeyMaps + 5] = 200; }, true},
        {"key map too short", kRuleKeyMap, 2000, [](uint8_t*) {}, false},
        {"repetition with 40 patterns", kRuleRepetition, PatternRule::kRepetitionBytes,
         [](uint8_t* d) { d[PatternRule::kCount] = 40; }, true},
        {"repetition pattern longer than its steps", kRuleRepetition, PatternRule::kRepetitionBytes,
         [](uint8_t* d) {
             d[PatternRule::kCount] = 2;
             d[PatternRule::kRepetitionPatterns + 49] = 60;
         },
         true},
        {"alternation current pattern beyond the count", kRulePattern, PatternRule::kAlternationBytes,
         [](uint8_t* d) {
             // With a count of 2 the valid patterns are 0 and 1, so 2 is the first value out of
             // range.
             d[PatternRule::kCount] = 2;
             d[PatternRule::kCurrent] = 2;
         },
         true},
        {"alternation step beyond a pattern", kRulePattern, PatternRule::kAlternationBytes,
         [](uint8_t* d) { d[PatternRule::kStep] = 48; }, true},
        {"33 triggers", kRuleTrigger, 400, [](uint8_t* d) { WriteU32(d, TriggerRule::kCount, 33); }, true},
        {"triggers beyond the data", kRuleTrigger, 50,
         [](uint8_t* d) { WriteU32(d, TriggerRule::kCount, 6); }, false},
        {"129 builder entries", kRuleBuilder, BuilderRule::kBytes,
         [](uint8_t* d) { WriteU32(d, BuilderRule::kCount, 129); }, true},
        {"builder order naming entry 200", kRuleBuilder, BuilderRule::kBytes,
         [](uint8_t* d) {
             // The count of 2 brings the second place in the order into use; without it the 200
             // would lie outside the part that matters.
             WriteU32(d, BuilderRule::kCount, 2);
             d[BuilderRule::kOrder + 1] = 200;
         },
         true},
        {"stack of 300 members", kRuleStack, 800, [](uint8_t* d) { WriteU32(d, StackRule::kCount, 300); },
         true},
        {"stack ranges beyond the data", kRuleStack, 170,
         [](uint8_t* d) { WriteU32(d, StackRule::kCount, 3); }, false},
        {"mono holding 200 keys", kRuleMono, MonoRule::kBytes,
         [](uint8_t* d) { WriteU32(d, MonoRule::kHeldCount, 200); }, true},
        {"expression filter too short", kRuleExpression, 1000, [](uint8_t*) {}, false},
    };
    // The port starts with a good rule, so a refused restore that had already cleared the old
    // rules would be noticed.
    tEnginePort* port = &e->Ports[4];
    const Bytes keep = KeyMap();
    ASSERT_EQ(1u, EngineCtl::AddRule(e, port, kRuleKeyMap, keep.data(), uint32_t(keep.size())));
    const Bytes before = SaveHeaders(port);
    for (const tDamage& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data(c.size, 0);
        if (c.inBlock) {
            // The same data undamaged is taken.
            tStackHead* clean = &kernel->StackHeads[2];
            // This shows that the later refusals come from the damage and not from the zeroed
            // data. Removing the rule frees the stack head for the next case.
            ASSERT_EQ(1u, EngineCtl::AddRule(e, clean, c.code, data.data(), c.size));
            ASSERT_EQ(1u, EngineCtl::RemoveRule(e, clean, c.code));
        }
        c.damage(data.data());
        // Restored into a port: the headers then the data.
        Bytes saved(kRuleHeaderSetBytes, 0);
        WriteU32(saved.data(), 0, c.code | kRulePresent | kRuleHeaderForm);
        WriteU32(saved.data(), 4, c.size);
        saved.insert(saved.end(), data.begin(), data.end());
        EXPECT_EQ(
            0u, EngineCtl::RestoreRules(e, port, saved.data(), uint32_t(saved.size()), nullptr, nullptr, 0));
        EXPECT_EQ(before, SaveHeaders(port));
        // Added to a stack.
        tStackHead* head = &kernel->StackHeads[1];
        EXPECT_EQ(0u, EngineCtl::AddRule(e, head, c.code, data.data(), c.size));
        EXPECT_EQ(kRuleHeaderEmpty, head->RuleHeaders[0].dwRuleWord);
        // Restored into an instrument and written into its block.
        if (c.inBlock) {
            void* inst = NewInstrument(0, 1);
            Bytes blocks(kRuleStorageBytes, 0);
            WriteU32(blocks.data(), 0, c.code | kRulePresent);
            memcpy(blocks.data() + 4, data.data(), c.size);
            const Bytes was = ReadAll(inst);
            EXPECT_EQ(0u, EngineCtl::RestoreRules(e, inst, blocks.data(), uint32_t(blocks.size()), nullptr,
                                                  nullptr, 0));
            EXPECT_EQ(was, ReadAll(inst));
            // The rule must exist first, or the write below would be refused for its absence and
            // the damaged data would never be examined.
            ASSERT_EQ(1u, EngineCtl::AddRule(e, inst, c.code, nullptr, 0));
            const Bytes added = ReadAll(inst);
            EXPECT_EQ(0u, EngineCtl::RuleData(e, inst, c.code, data.data(), c.size, true));
            EXPECT_EQ(added, ReadAll(inst));
        }
    }

    // Damaged header tables: sizes beyond the data, a size beyond any rule, data
    // without a rule; an instrument's storage cut short.
    const Bytes good = before;
    auto refused = [&](const Bytes& saved) {
        EXPECT_EQ(
            0u, EngineCtl::RestoreRules(e, port, saved.data(), uint32_t(saved.size()), nullptr, nullptr, 0));
        EXPECT_EQ(before, SaveHeaders(port));
    };
    // The header still states the full size, so the data now ends one byte before the header says
    // it does.
    Bytes cut(good.begin(), good.end() - 1);
    refused(cut);
    Bytes huge = good;
    // The size field of the first header becomes 5,000, more than the 4,092 data bytes of a block
    // and more than the data that follows.
    WriteU32(huge.data(), 4, 5000);
    refused(huge);
    Bytes orphan = good;
    // Byte 20 is the size field of the second header, whose word stays empty. Eight bytes are
    // appended so that the total length agrees and the missing rule is the only fault.
    WriteU32(orphan.data(), 16 + 4, 8);
    orphan.insert(orphan.end(), 8, 0);
    refused(orphan);
    refused(Bytes(10, 0));
    void* inst = NewInstrument(0, 1);
    // An instrument needs its whole storage: 16,383 bytes are refused, while
    // InstrumentRulesRoundTripByteForByte shows that extra bytes are merely left unread.
    const Bytes short16k(kRuleStorageBytes - 1, 0);
    EXPECT_EQ(0u, EngineCtl::RestoreRules(e, inst, short16k.data(), uint32_t(short16k.size()), nullptr,
                                          nullptr, 0));

    // A write that would damage the data is refused and leaves it as it was.
    Bytes bad = keep;
    // This maps key 77 of channel 0 to 130, past the last key, 127. The length is right, so only
    // the value can cause the refusal.
    bad[KeyMapRule::kKeyMaps + 77] = 130;
    EXPECT_EQ(0u, EngineCtl::RuleData(e, port, kRuleKeyMap, bad.data(), uint32_t(bad.size()), true));
    EXPECT_EQ(before, SaveHeaders(port));
}

} // namespace
