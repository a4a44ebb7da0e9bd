// The MIDI port: direct MIDI into the engine, controller defaults, solo and mute, and
// the port's saved state.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/base/EngineRecords.h"
#include "engine/core/midi/RuleHeader.h"
#include "engine/services/access/XSEngine.h"
#include "engine/services/ports/MPort.h"
#include "tests/engine/services/EngineFixture.h"
#include "tests/support/RiffBuilder.h"
#include "utils/MemoryReader.h"

namespace {

// Works on port 0 of a plug-in client. The client hands out the port, so TearDown deletes only the
// client, and does so before the engine goes down.
class CMPortTest : public CStartedEngineTest
{
protected:
    void SetUp() override
    {
        CStartedEngineTest::SetUp();
        client = new CXSEngine(kClientPlugin, e);
        port = client->GetPort(0);
    }
    void TearDown() override
    {
        delete client;
        CStartedEngineTest::TearDown();
    }
    // Reads the engine's own record and not the port object, so a value seen here has really
    // arrived in the engine. Rows are controller numbers, columns are channels.
    uint8_t Table(int row, int channel) const { return e->Ports[0].bControllerTable[row][channel]; }

    // Saves into a buffer of exactly the announced size. The cursor must end at its last byte,
    // which ties GetStateSize to what SaveState writes.
    std::vector<uint8_t> Save()
    {
        std::vector<uint8_t> state(port->GetStateSize());
        CMemoryReader cursor;
        cursor.Init(state.data(), uint32_t(state.size()));
        port->SaveState(&cursor);
        EXPECT_EQ(state.size(), cursor.Consumed());
        return state;
    }
    // Takes the state by value, so callers can damage or reuse their own copy freely.
    bool Restore(std::vector<uint8_t> state)
    {
        CMemoryReader cursor;
        cursor.Init(state.data(), uint32_t(state.size()));
        return port->RestoreState(&cursor);
    }

    CXSEngine* client = nullptr;
    CMPort* port = nullptr;
};

// 0xB2 is a control change on channel index 2. Data bytes keep their low 7 bits: 0xFF arrives as
// 0x7F, and controller 0x8A as 10. A first byte without the top bit is refused, as are port 8 and
// channel 16.
TEST_F(CMPortTest, ShortMessagesReachTheMidiProcessorWithDataBytesMasked)
{
    EXPECT_TRUE(port->SendShortMessage(0xB2, 7, 100, 0, 0));
    EXPECT_EQ(100, Table(7, 2));
    EXPECT_TRUE(port->SendShortMessage(0xB2, 7, 0xFF, 0, 0));
    EXPECT_EQ(0x7F, Table(7, 2)) << "data bytes are 7 bits";
    EXPECT_TRUE(port->SendShortMessage(0xB3, 0x80 | 10, 5, 0, 0));
    EXPECT_EQ(5, Table(10, 3)) << "the controller number is masked too";

    EXPECT_FALSE(port->SendShortMessage(0x07, 7, 1, 0, 0)) << "not a status byte";
    CMPort outside(8, client);
    EXPECT_FALSE(outside.SendShortMessage(0xB0, 7, 1, 0, 0)) << "ports are 0 to 7";
    EXPECT_EQ(nullptr, outside.GetControllerTable());
    EXPECT_EQ(nullptr, port->GetChannelInstrument(16));
    EXPECT_FALSE(port->IsChannelFree(16));
}

TEST_F(CMPortTest, ControllerDefaults)
{
    struct
    {
        int controller;
        bool gm;
        float value;
    } cases[] = {{7, false, 90},   {10, false, 64},  {11, false, 127},   {12, false, 120},
                 {83, false, 120}, {95, false, 120}, {123, false, 8191}, {1, false, 0},
                 {7, true, 127},   {10, true, 64},   {122, true, 64},    {11, true, 0}};
    // The values are whole numbers that a float holds exactly, so a plain comparison is enough.
    for (const auto& c : cases)
        EXPECT_EQ(c.value, CMPort::GetControllerDefault(c.controller, c.gm)) << c.controller << " " << c.gm;
}

// Silence has two causes, a channel's own mute and a solo elsewhere, and the flag may go only when
// neither is left. Channel 0 is therefore still silenced after its unmute, although it no longer
// counts as muted, and is freed when the solo on channel 1 ends.
TEST_F(CMPortTest, UnmutingAChannelWhileAnotherIsSoloedLeavesItSilenced)
{
    port->SetChannelSolo(true, 1, nullptr, nullptr);
    EXPECT_TRUE(port->IsAnySoloActive());
    EXPECT_TRUE(port->HasSolo());
    EXPECT_EQ(kChannelSilenced, port->GetChannelFlags(0) & kChannelSilenced);
    EXPECT_EQ(0u, port->GetChannelFlags(1) & kChannelSilenced);

    port->SetChannelMute(true, 0, nullptr, nullptr);
    port->SetChannelMute(false, 0, nullptr, nullptr);
    EXPECT_EQ(kChannelSilenced, port->GetChannelFlags(0) & kChannelSilenced);
    EXPECT_TRUE(port->IsChannelMuted(0, nullptr, nullptr) == false);

    port->SetChannelSolo(false, 1, nullptr, nullptr);
    EXPECT_FALSE(port->IsAnySoloActive());
    EXPECT_EQ(0u, port->GetChannelFlags(0) & kChannelSilenced);
    port->SetChannelMute(true, 4, nullptr, nullptr);
    EXPECT_EQ(kChannelSilenced, port->GetChannelFlags(4) & kChannelSilenced);
}

TEST_F(CMPortTest, StateHoldsTheControllerTableAndAnEmptyRuleBlock)
{
    port->SendShortMessage(0xB3, 7, 100, 0, 0);
    const std::vector<uint8_t> state = Save();
    // An 8-byte header and the table of 128 rows by 16 channels make 2056 bytes. The rule block
    // follows with a 28-byte header and four empty slots of 16 bytes.
    ASSERT_EQ(2056u + 28 + 64, state.size());
    EXPECT_EQ(kPortStateVersion, Dword(state, 0));
    EXPECT_EQ(0x808u, Dword(state, 4));
    EXPECT_EQ(0, memcmp(state.data() + 8, e->Ports[0].bControllerTable, 2048));
    // Row 7, channel 3: each row takes 16 bytes, after the 8-byte header.
    EXPECT_EQ(100, state[8 + 7 * 16 + 3]);
    EXPECT_EQ(28u + 64, Dword(state, 2056));
    EXPECT_EQ(0x2000u, Dword(state, 2060));
    EXPECT_EQ(kPortRuleMagic, Dword(state, 2064));
    for (size_t i = 2068; i < state.size(); ++i)
        ASSERT_EQ(0, state[i]) << i;

    // A restore sends what differs: row 7 of channel 3 comes back, fine tune through
    // its registered parameter.
    port->SendShortMessage(0xB3, 7, 20, 0, 0);
    std::vector<uint8_t> tuned = state;
    tuned[8 + 121 * 16 + 5] = 70;
    ASSERT_TRUE(Restore(tuned));
    EXPECT_EQ(100, Table(7, 3));
    EXPECT_EQ(70, Table(121, 5));
    // Only channel 5 was changed in the state, so its neighbour must keep the value it had.
    EXPECT_EQ(Table(121, 4), state[8 + 121 * 16 + 4]);
}

// The saved table says 100 while the engine holds 20, so finding 20 after a refused restore proves
// the table was not applied. Several faults lie in the rule block behind the table: the whole
// state has to be checked before the first value is sent.
TEST_F(CMPortTest, DamagedStatesAreRefusedAndChangeNothing)
{
    port->SendShortMessage(0xB3, 7, 100, 0, 0);
    const std::vector<uint8_t> good = Save();
    port->SendShortMessage(0xB3, 7, 20, 0, 0);

    struct
    {
        const char* what;
        size_t at; // word to change, or the size to cut to when word is ~0
        uint32_t word;
    } cases[] = {
        {"newer version", 0, 0x300003},
        {"bad magic", 2064, 0xDEADF00D},
        {"second word 0", 2060, 0},
        {"second word too big", 2060, 0x2001},
        {"rule size past the end", 2056, 100000},
        {"rule size below its header", 2056, 4},
        {"cut inside the table", 1000, ~0u},
        {"cut before the rule header", 2060, ~0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        if (c.word == ~0u)
            bad.resize(c.at);
        else
            PutDword(bad, c.at, c.word);
        EXPECT_FALSE(Restore(bad));
        EXPECT_EQ(20, Table(7, 3));
    }

    // The older version carries the table only: it is applied, the rules left alone.
    std::vector<uint8_t> old(good.begin(), good.begin() + 2056);
    PutDword(old, 0, kPortStateTableOnly);
    EXPECT_TRUE(Restore(old));
    EXPECT_EQ(100, Table(7, 3));
}

} // namespace

// Saves one filled slot and follows its bytes: the slot entry carries the rule word and size, and
// the rule data comes after the four entries.
TEST_F(CMPortTest, RuleSlotsTravelInTheStateWithTheirDataAndWithoutPointers)
{
    // A rule the engine holds for the port: a transposition by 5 in slot 1.
    tRuleHeader& h = e->Ports[0].RuleHeaders[1];
    ASSERT_TRUE(AllocRuleHeaderData(&h, 4));
    h.dwRuleWord = 0x10100;
    const uint32_t transpose = 5;
    memcpy(h.pData, &transpose, 4);
    // The rule was written straight into the engine's record, so the port has to read it in before
    // it can count or save it. Its id 0x100 is the low half of the rule word 0x10100.
    port->RefreshRules(true);
    ASSERT_EQ(1u, port->RuleCount());
    ASSERT_EQ(0x100, port->RuleSlot(1)->wId);
    ASSERT_EQ(4u, port->RuleSlot(1)->dwSize);

    const std::vector<uint8_t> state = Save();
    ASSERT_EQ(2056u + 28 + 64 + 4, state.size());
    EXPECT_EQ(28u + 64 + 4, Dword(state, 2056));
    // The slots begin at 2056 + 28 = 2084, 16 bytes each, so slot 1 is at 2100. The data follows
    // the fourth slot, at 2084 + 64 = 2148.
    const size_t slot1 = 2084 + 16;
    EXPECT_EQ(0x10100u, Dword(state, slot1));
    EXPECT_EQ(4u, Dword(state, slot1 + 4));
    EXPECT_EQ(0u, Dword(state, slot1 + 8)) << "no live pointer in a saved state";
    EXPECT_EQ(5u, Dword(state, 2148));
    EXPECT_TRUE(Restore(state));
    ResetRuleHeader(&h);
}
