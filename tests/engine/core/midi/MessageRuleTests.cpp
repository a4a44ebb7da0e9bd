// Message rules as the MIDI processor runs them: an instrument's transpose, split and
// filter rules, a port's key map and a stack's member selection, each as a table of
// input messages and the notes that reach voice allocation; and the scheduled-event
// pool the rules send later messages through.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/base/EngineControlRules.h"
#include "engine/core/midi/RuleLayouts.h"
#include "engine/core/note/NoteHandler.h"
#include "tests/engine/core/midi/MidiFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The low four bits of status are the channel: 0x93 is a note-on for channel 3.
struct tMsg
{
    uint8_t status, d1, d2;
};
// A note as the tests compare it. A note-on with velocity 0 is expected here as an off, so on
// follows the meaning of the message and not its status byte.
struct tNote
{
    bool on;
    uint8_t key, velocity;
    bool operator==(const tNote& o) const { return on == o.on && key == o.key && velocity == o.velocity; }
};
// GoogleTest finds this through the argument's namespace, so it has to stay beside tNote. The
// casts print key and velocity as numbers; a uint8_t would go to the stream as a character.
void PrintTo(const tNote& n, std::ostream* os)
{
    *os << (n.on ? "on " : "off ") << int(n.key) << "/" << int(n.velocity);
}

// One row of the table: a rule with its raw data, the messages sent and the complete list of notes
// expected, in order. An extra note fails the row just as a missing one does.
struct tRuleCase
{
    const char* name;
    uint32_t code;
    Bytes data;
    bool bypass;
    std::vector<tMsg> in;
    std::vector<tNote> out;
};

// Builds filter data in which a 1 drops and a 0 passes. A status row is the status byte minus
// 0x80, so 0x10 is note-on of channel 0 and 0 is note-off of channel 0. Controllers are indexed by
// their own number.
Bytes FilterData(std::initializer_list<uint32_t> statusRows, std::initializer_list<uint32_t> controllers)
{
    Bytes d(FilterRule::kBytes, 0);
    for (uint32_t r : statusRows)
        d[FilterRule::kStatusDrop + r] = 1;
    for (uint32_t c : controllers)
        d[FilterRule::kControllerDrop + c] = 1;
    return d;
}

class CMessageRuleTest : public CMidiEngineTest
{
protected:
    // Leaves out the instrument of each recorded call, so it suits tests with one instrument; the
    // stack test sorts the calls by member instead.
    std::vector<tNote> Notes() const
    {
        std::vector<tNote> n;
        for (const tNoteCall& c : calls)
            n.push_back({c.on, c.key, c.velocity});
        return n;
    }
    void Play(const std::vector<tMsg>& in, uint8_t port = 0)
    {
        for (const tMsg& m : in)
            Send(m.status, m.d1, m.d2, port);
    }
    // The identity map: the entry at 128 * channel + key holds the key to play, so a test changes
    // just the entries it is about. Key 60 of channel 2 is entry 316.
    static Bytes KeyMap()
    {
        Bytes d(KeyMapRule::kBytes, 0);
        for (uint32_t ch = 0; ch < 16; ++ch)
            for (uint32_t k = 0; k < 128; ++k)
                d[KeyMapRule::kKeyMaps + 128 * ch + k] = uint8_t(k);
        return d;
    }
};

TEST_F(CMessageRuleTest, InstrumentMessageRulesTransformAndFilter)
{
    // The transpose byte is signed: 0xF4 is -12 and turns 60 into 48, 0xC0 is -64. Key 30 would
    // become -34 and is dropped, on and off alike, while 100 becomes 36. Split adds notes 2 and 4
    // keys above a note-on; from 125 the second would be 129 and is left out. A note-on with
    // velocity 0 is filtered by the note-off row, so row 0 drops it too.
    const tRuleCase cases[] = {
        {"transpose up",
         kRuleTranspose,
         {5},
         false,
         {{0x90, 60, 100}, {0x80, 60, 0}, {0x90, 61, 0}},
         {{true, 65, 100}, {false, 65, 0}, {false, 66, 0}}},
        {"transpose down", kRuleTranspose, {0xF4}, false, {{0x90, 60, 90}}, {{true, 48, 90}}},
        {"transposed off the keyboard",
         kRuleTranspose,
         {0xC0},
         false,
         {{0x90, 30, 90}, {0x80, 30, 0}, {0x90, 100, 90}},
         {{true, 36, 90}}},
        {"transpose bypassed", kRuleTranspose, {5}, true, {{0x90, 60, 100}}, {{true, 60, 100}}},
        {"split",
         kRuleSplit,
         {},
         false,
         {{0x90, 60, 80}, {0x80, 60, 0}},
         {{true, 60, 80}, {true, 62, 80}, {true, 64, 80}, {false, 60, 0}}},
        {"split at the top", kRuleSplit, {}, false, {{0x90, 125, 80}}, {{true, 125, 80}, {true, 127, 80}}},
        {"split bypassed", kRuleSplit, {}, true, {{0x90, 60, 80}}, {{true, 60, 80}}},
        {"filter note-ons",
         kRuleFilter,
         FilterData({0x10}, {}),
         false,
         {{0x90, 60, 80}, {0x80, 60, 0}, {0x91, 61, 80}},
         {{false, 60, 0}, {true, 61, 80}}},
        {"filter note-offs of channel 0",
         kRuleFilter,
         FilterData({0}, {}),
         false,
         {{0x90, 60, 80}, {0x80, 60, 0}, {0x90, 60, 0}, {0x81, 62, 0}},
         {{true, 60, 80}, {false, 62, 0}}},
        {"filter bypassed", kRuleFilter, FilterData({0x10}, {}), true, {{0x90, 60, 80}}, {{true, 60, 80}}},
    };
    for (const tRuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        // A new instrument for each row keeps the rule of the row before out of the result. It
        // sits on channels 0 and 1 because the filter rows also send on channel 1, to show that a
        // status row covers one channel.
        void* inst = NewInstrument(0, 1);
        e->Ports[0].pChannelInstrument[0] = inst;
        e->Ports[0].pChannelInstrument[1] = inst;
        ASSERT_EQ(1u, EngineCtl::AddRule(e, inst, c.code, c.data.data(), uint32_t(c.data.size())));
        // The bypass names a rule by its code, so the rule has to be on the instrument first.
        if (c.bypass) {
            ASSERT_EQ(1u, EngineCtl::SetRuleBypass(e, inst, uint16_t(c.code), 1));
        }
        Play(c.in);
        EXPECT_EQ(c.out, Notes());
    }
}

TEST_F(CMessageRuleTest, FilterDropsTheControllersItNames)
{
    void* inst = NewInstrument(0, 1);
    e->Ports[0].pChannelInstrument[0] = inst;
    const Bytes d = FilterData({}, {7});
    ASSERT_EQ(1u, EngineCtl::AddRule(e, inst, kRuleFilter, d.data(), uint32_t(d.size())));
    const uint16_t before = Rows().wVolume[0];
    Send(0xB0, 7, 20);
    EXPECT_EQ(before, Rows().wVolume[0]);
    Send(0xB0, 10, 20); // pan passes
    EXPECT_EQ(20, Rows().bPan[0]);
}

TEST_F(CMessageRuleTest, PortKeyMapMapsAndDrops)
{
    void* inst = NewInstrument(0, 1);
    e->Ports[1].pChannelInstrument[2] = inst;
    e->Ports[1].pChannelInstrument[3] = inst;
    Bytes map = KeyMap();
    map[KeyMapRule::kKeyMaps + 128 * 2 + 60] = 48;
    map[KeyMapRule::kKeyMaps + 128 * 2 + 61] = KeyMapRule::kDrop;
    map[KeyMapRule::kControllerDrop + 10] = 1;
    ASSERT_EQ(1u, EngineCtl::AddRule(e, &e->Ports[1], kRuleKeyMap, map.data(), uint32_t(map.size())));
    const uint8_t pan = Rows(1).bPan[2];
    // Channel 2 plays key 60 as 48 for the on and the off, so the note can end. Key 61 is dropped
    // there but passes on channel 3, whose part of the map is still the identity.
    Play({{0x92, 60, 70}, {0x82, 60, 0}, {0x92, 61, 70}, {0x82, 61, 0}, {0x93, 61, 70}, {0xB2, 10, 5}}, 1);
    const std::vector<tNote> expect = {{true, 48, 70}, {false, 48, 0}, {true, 61, 70}};
    EXPECT_EQ(expect, Notes());
    EXPECT_EQ(pan, Rows(1).bPan[2]);

    // Note-offs have one status row of their own.
    calls.clear();
    // Unlike the filter rule's rows, this one is not tied to a channel: row 0 drops the note-offs
    // of channels 2 and 3 below.
    map[KeyMapRule::kStatusDrop + 0] = 1;
    ASSERT_EQ(1u, EngineCtl::RuleData(e, &e->Ports[1], kRuleKeyMap, map.data(), uint32_t(map.size()), true));
    Play({{0x92, 62, 70}, {0x82, 62, 0}, {0x93, 62, 0}}, 1);
    EXPECT_EQ((std::vector<tNote>{{true, 62, 70}}), Notes());

    // Bypassed, the map does nothing.
    calls.clear();
    ASSERT_EQ(1u, EngineCtl::SetRuleBypass(e, &e->Ports[1], kRuleKeyMap, 1));
    // Key 61 of channel 2 is still marked as dropped in the map, so hearing it shows that the
    // bypass works.
    Play({{0x92, 61, 70}}, 1);
    EXPECT_EQ((std::vector<tNote>{{true, 61, 70}}), Notes());
}

TEST_F(CMessageRuleTest, StackRuleSelectsMembers)
{
    void* a = NewInstrument(0, 1);
    void* b = NewInstrument(0, 2);
    EXPECT_EQ(-1, kernel->AttachToChannel(a, 0, 0, true));
    ASSERT_EQ(0, kernel->AttachToChannel(b, 0, 0, true));
    // Read after both attach calls: with the second instrument the channel's entry has become a
    // stack head, and the rule goes on that head rather than on a member.
    tStackHead* head = static_cast<tStackHead*>(e->Ports[0].pChannelInstrument[0]);
    ASSERT_TRUE(kernel->IsStackHead(head));
    Bytes d(StackRule::BytesFor(2), 0);
    WriteU32(d.data(), StackRule::kCount, 2);
    WriteU32(d.data(), StackRule::kMode, 3);
    WriteU32(d.data(), StackRule::kSelected, 1);
    d[StackRule::kSwitchLow] = 24;
    d[StackRule::kSwitchHigh] = 25;
    d[StackRule::kController] = 80;
    // Each member has a low and a high key, so member i starts at kRanges + 2 * i.
    d[StackRule::kRanges + 0] = 36; // member 0: 36..96
    d[StackRule::kRanges + 1] = 96;
    d[StackRule::kRanges + 2] = 36; // member 1: 36..96
    d[StackRule::kRanges + 3] = 96;
    ASSERT_EQ(1u, EngineCtl::AddRule(e, head, kRuleStack, d.data(), uint32_t(d.size())));

    auto notesOf = [&](void* inst) {
        std::vector<tNote> n;
        for (const tNoteCall& c : calls)
            if (c.instrument == inst)
                n.push_back({c.on, c.key, c.velocity});
        return n;
    };
    // Member 1 selected: a note-on sounds on member 1 only, the note-off reaches both.
    Play({{0x90, 60, 100}, {0x80, 60, 0}});
    // The note-off also goes to the member that is not selected, so a note still ends if the
    // selection moved after its note-on.
    EXPECT_EQ((std::vector<tNote>{{false, 60, 0}}), notesOf(a));
    EXPECT_EQ((std::vector<tNote>{{true, 60, 100}, {false, 60, 0}}), notesOf(b));
    // A key switch outside both ranges selects member 0 and plays nowhere.
    calls.clear();
    Play({{0x90, 24, 100}, {0x90, 61, 100}});
    EXPECT_EQ((std::vector<tNote>{{true, 61, 100}}), notesOf(a));
    EXPECT_TRUE(notesOf(b).empty());
    // The selecting controller: 127 picks the last member.
    calls.clear();
    Play({{0xB0, 80, 127}, {0x90, 62, 100}});
    EXPECT_TRUE(notesOf(a).empty());
    EXPECT_EQ((std::vector<tNote>{{true, 62, 100}}), notesOf(b));
    // A member count of 0 selects member 0 rather than dividing by it.
    calls.clear();
    WriteU32(d.data(), StackRule::kCount, 0);
    // The data still names member 1 as selected, so a note on member 0 shows that the controller
    // message moved the selection.
    ASSERT_EQ(1u, EngineCtl::RuleData(e, head, kRuleStack, d.data(), uint32_t(d.size()), true));
    Play({{0xB0, 80, 127}, {0x90, 63, 100}});
    EXPECT_EQ((std::vector<tNote>{{true, 63, 100}}), notesOf(a));
    EXPECT_TRUE(notesOf(b).empty());
}

// The event pool: 128 nodes; due events delivered in order, cancelled ones dropped,
// a callback may keep its event from being delivered.
TEST_F(CMessageRuleTest, ScheduledEventsAreDeliveredWhenDue)
{
    void* inst = NewInstrument(0, 1);
    e->Ports[0].pChannelInstrument[0] = inst;
    ASSERT_TRUE(proc->Enter());
    proc->qwTimeMs = 1000;
    std::vector<int> nodes;
    for (int i = 0; i < 128; ++i) {
        // Every fourth event is due at once and the others 50 ms later: 32 now, 96 at 1050.
        // Velocity 1 keeps them note-ons, since 0 would make them note-offs.
        const int n = proc->AddEvent(0x90, uint8_t(i), 1, 0, 0, uint32_t(i % 4 == 0 ? 0 : 50), inst, nullptr);
        ASSERT_NE(CRuleEventPool::kNone, n);
        nodes.push_back(n);
    }
    // The pool is full with 128 events, so the next one gets no node and is counted as dropped.
    EXPECT_EQ(CRuleEventPool::kNone, proc->AddEvent(0x90, 1, 1, 0, 0, 0, inst, nullptr));
    EXPECT_EQ(1u, proc->Events.Dropped());
    proc->CancelKeyEvents(inst, 8);
    proc->Events.Node(nodes[12]).pfnCallback = [](CMidiProcessor*, tRuleEvent* ev) {
        ev->bState |= kEventNoDelivery;
    };
    proc->RunDueEvents();
    std::vector<tNote> expect;
    // Key 8 was cancelled and the callback on node 12 holds back its event, so 30 of the 32 due
    // events play. The key 12 expected first comes from event 0, not from node 12.
    for (int i = 0; i < 128; i += 4)
        if (i != 8 && i != 12)
            expect.push_back({true, uint8_t(i ? i : 12), 1}); // a note-on of key 0 plays key 12
    EXPECT_EQ(expect, Notes());
    // The cancelled event and the held-back one have left the pool as well, so all 32 nodes are
    // free again.
    EXPECT_EQ(128u - 32u, proc->Events.ActiveCount());

    calls.clear();
    proc->qwTimeMs = 1050;
    // Firing an event by hand delivers it at once and uses it up: the run that follows adds 95
    // notes, 96 in all, and not a second key 1.
    proc->FireEvent(nodes[1], true);
    EXPECT_EQ((std::vector<tNote>{{true, 1, 1}}), Notes());
    proc->RunDueEvents();
    EXPECT_EQ(0u, proc->Events.ActiveCount());
    EXPECT_EQ(96u, calls.size());
    // Pairs with the Enter at the top; the test works on the pool while it holds the processor.
    proc->Leave(true);
}

} // namespace

namespace {

// "Release Trigger with Tracking": release voices take their velocity from the level
// of the voice they answer (bit 1) or from its meter (bit 0); without the rule the note
// handler's own rule applies (-1).
TEST_F(CMessageRuleTest, TrackingRuleGivesReleaseVelocities)
{
    auto* inst = static_cast<tInstrumentRecord*>(NewInstrument(0, 1));
    tVoiceRecord v{};
    v.lEg1Level = 0x20000000;
    v.dwMeterLevel = 800;
    v.wVolume = 9;
    CNoteHandler handler(proc);
    EXPECT_EQ(-1, handler.ReleaseTriggerVelocity(inst, v));
    uint32_t bits = 1;
    ASSERT_EQ(1u, EngineCtl::AddRule(e, inst, kRuleTracking, &bits, 4));
    EXPECT_TRUE(CMidiProcessor::HasTrackingRule(inst));
    // The meter gives 800 / 10 / 8 + 1 = 11. At 20000 the same sum is 251, which is limited to
    // 127.
    EXPECT_EQ(800 / 10 / 8 + 1, handler.ReleaseTriggerVelocity(inst, v));
    v.dwMeterLevel = 20000;
    EXPECT_EQ(127, handler.ReleaseTriggerVelocity(inst, v));
    bits = 3; // the envelope's level takes precedence
    ASSERT_EQ(1u, EngineCtl::RuleData(e, inst, kRuleTracking, &bits, 4, true));
    // 0x20000000 >> 23 is 64. The larger level below would give 160 and is limited to 127.
    EXPECT_EQ(0x20000000 >> 23, handler.ReleaseTriggerVelocity(inst, v));
    v.lEg1Level = 0x50000000;
    EXPECT_EQ(127, handler.ReleaseTriggerVelocity(inst, v));
}

} // namespace
