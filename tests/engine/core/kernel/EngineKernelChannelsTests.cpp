/*
 * Drives the kernel's channel slots through EngineControl and then checks the engine's port tables
 * directly. A slot holds nothing, one instrument or the head of a stack, and kSlotHoldsStack marks
 * the last case. Attaching to an occupied slot turns it into a stack; detaching down to one member
 * turns it back and frees the head. Several slots can point at one head, so a collapse or removal
 * has to reach all of them. Order and load flags travel in the load request, so a test sets them
 * before the call that uses them.
 */
#include "tests/engine/core/midi/MidiFixture.h"

#include <cstring>

#include "tests/support/MessageBoxRecorder.h"
#include "engine/core/kernel/EngineKernel.h"

namespace {

class CChannelSlotsTest : public CMidiEngineTest
{
protected:
    // The order stays in the load request until it is set again, so consecutive attaches share it.
    void SetOrder(uint32_t order) { memcpy(e->LoadRequest + 292, &order, 4); }
    void SetLoadFlags(uint32_t flags) { memcpy(e->LoadRequest + 4, &flags, 4); }
    int32_t Control(uint32_t op, uintptr_t a0, uintptr_t a1 = 0, uintptr_t a2 = 0, uintptr_t a3 = 0,
                    uintptr_t a4 = 0)
    {
        // No test expects 0x5A5A, so an opcode that stores no result fails the comparison instead
        // of passing by chance.
        int32_t out = 0x5A5A;
        EngineControl(e, op, &out, a0, a1, a2, a3, a4);
        return out;
    }
    std::vector<void*> Members(const tStackHead* head)
    {
        std::vector<void*> list;
        for (const tStackMember* n = head->pFirst; n; n = n->pNext)
            list.push_back(n->pInstrument);
        return list;
    }
    tStackHead* HeadOf(uint32_t port, uint32_t channel)
    {
        // The slot pointer is untyped: IsStackHead tells a head from a plain instrument, and
        // anything but a head gives null.
        void* p = e->Ports[port].pChannelInstrument[channel];
        return kernel->IsStackHead(p) ? static_cast<tStackHead*>(p) : nullptr;
    }
};

TEST_F(CChannelSlotsTest, AttachBuildsStacksInOrder)
{
    void* a = NewInstrument(0, 0);
    void* b = NewInstrument(0, 1);
    void* c = NewInstrument(0, 2);
    void* d = NewInstrument(0, 3);

    // Bad arguments and an attach to an empty slot both give -1; only the second
    // counts as done.
    struct
    {
        void* inst;
        uintptr_t port, channel;
    } bad[] = {{nullptr, 0, 0}, {a, 8, 0}, {a, 0, 16}};
    for (const auto& x : bad) {
        EXPECT_EQ(-1, Control(kCtlAttach, uintptr_t(x.inst), x.port, x.channel, 1));
        EXPECT_FALSE(kernel->AttachSucceeded());
    }
    SetOrder(5);
    EXPECT_EQ(-1, Control(kCtlAttach, uintptr_t(a), 2, 4, 1));
    EXPECT_TRUE(kernel->AttachSucceeded());
    EXPECT_EQ(a, e->Ports[2].pChannelInstrument[4]);
    // The top byte of the slot flags keeps the order of a lone instrument. The load request is
    // overwritten with 2 before the next attach, yet this instrument must still sort as 5.
    EXPECT_EQ(5u, e->Ports[2].dwChannelSlotFlags[4] >> 24);

    // Order 2 joins order 5 in front of it; two members of order 0 keep their arrival.
    SetOrder(2);
    EXPECT_EQ(0, Control(kCtlAttach, uintptr_t(b), 2, 4, 1));
    tStackHead* head = HeadOf(2, 4);
    ASSERT_NE(nullptr, head);
    EXPECT_TRUE(e->Ports[2].dwChannelSlotFlags[4] & kSlotHoldsStack);
    // A head's number is its index in the kernel's StackHeads array.
    EXPECT_EQ(uint32_t(head - kernel->StackHeads), head->dwNumber);
    EXPECT_EQ((std::vector<void*>{b, a}), Members(head));
    SetOrder(0);
    EXPECT_EQ(0, Control(kCtlAttach, uintptr_t(c), 2, 4, 1));
    EXPECT_EQ(0, Control(kCtlAttach, uintptr_t(d), 2, 4, 1));
    // Order 0 does not sort as the lowest number: c and d go behind the members of order 2 and 5.
    EXPECT_EQ((std::vector<void*>{b, a, c, d}), Members(head));
    EXPECT_EQ(4, Control(kCtlStackCount, uintptr_t(head)));

    // Member values: defaults, set and read back.
    uint32_t values[8] = {};
    EXPECT_EQ(1, Control(kCtlStackValues, uintptr_t(head), uintptr_t(c), uintptr_t(values)));
    const uint32_t defaults[8] = {1, 127, 64, 64, 0, 64, 0, 0};
    EXPECT_EQ(0, memcmp(defaults, values, sizeof(values)));
    // The last argument picks the direction: 1 stores the fourth argument itself, 0 writes the
    // value through it as a pointer. Index 2 is the pan, 64 by default.
    EXPECT_EQ(1, Control(kCtlStackValue, uintptr_t(head), uintptr_t(c), 2, 90, 1));
    uint32_t pan = 0;
    EXPECT_EQ(1, Control(kCtlStackValue, uintptr_t(head), uintptr_t(c), 2, uintptr_t(&pan), 0));
    EXPECT_EQ(90u, pan);
    // The engine pointer is not null but is no member of this stack, so both value opcodes must
    // answer 0.
    EXPECT_EQ(0, Control(kCtlStackValue, uintptr_t(head), uintptr_t(e), 2, 1, 1));
    EXPECT_EQ(0, Control(kCtlStackValues, uintptr_t(head), uintptr_t(e), uintptr_t(values)));
}

TEST_F(CChannelSlotsTest, DetachAndRemovalCollapseStacksOnEveryChannel)
{
    void* a = NewInstrument(0, 0);
    void* b = NewInstrument(0, 1);
    void* c = NewInstrument(0, 2);
    Control(kCtlAttach, uintptr_t(a), 0, 0, 1);
    Control(kCtlAttach, uintptr_t(b), 0, 0, 1);
    tStackHead* head = HeadOf(0, 0);
    ASSERT_NE(nullptr, head);
    // A second channel plays the same stack (a program change of the stacked bank).
    e->Ports[1].pChannelInstrument[7] = head;
    e->Ports[1].dwChannelSlotFlags[7] |= kSlotHoldsStack;
    // Gives the head rule data and a word other than plain kRuleHeaderEmpty, so that the checks
    // after the detach can see the data released and the word reset.
    ASSERT_TRUE(AllocRuleHeaderData(&head->RuleHeaders[1], 32));
    head->RuleHeaders[1].dwRuleWord = kRuleHeaderEmpty | 261;

    // Detaching one of two leaves the other on both channels and frees the head.
    EXPECT_EQ(-1, Control(kCtlAttach, uintptr_t(a), 0, 0, 0));
    EXPECT_TRUE(kernel->AttachSucceeded());
    for (auto [port, ch] : {std::pair{0, 0}, std::pair{1, 7}}) {
        EXPECT_EQ(b, e->Ports[port].pChannelInstrument[ch]);
        EXPECT_FALSE(e->Ports[port].dwChannelSlotFlags[ch] & kSlotHoldsStack);
    }
    EXPECT_EQ(nullptr, head->pFirst);
    EXPECT_EQ(nullptr, head->RuleHeaders[1].pData);
    EXPECT_EQ(kRuleHeaderEmpty, head->RuleHeaders[1].dwRuleWord);
    // Detaching from a single-instrument slot does nothing.
    EXPECT_EQ(-1, Control(kCtlAttach, uintptr_t(b), 0, 0, 0));
    EXPECT_FALSE(kernel->AttachSucceeded());
    EXPECT_EQ(b, e->Ports[0].pChannelInstrument[0]);

    // Closing an instrument takes it out of slots and stacks.
    Control(kCtlAttach, uintptr_t(c), 0, 0, 1);
    head = HeadOf(0, 0);
    ASSERT_NE(nullptr, head);
    // The instrument is now both a stack member and alone in another slot; removal has to empty
    // the second and collapse the first to b.
    e->Ports[3].pChannelInstrument[2] = c;
    EXPECT_EQ(0, Control(kCtlRemoveInstrument, uintptr_t(c)));
    EXPECT_EQ(nullptr, e->Ports[3].pChannelInstrument[2]);
    EXPECT_EQ(b, e->Ports[0].pChannelInstrument[0]);
    EXPECT_EQ(nullptr, head->pFirst);
}

TEST_F(CChannelSlotsTest, RemoveStackEmptiesEveryChannelAndChecksItsArguments)
{
    void* a = NewInstrument(0, 0);
    void* b = NewInstrument(0, 1);
    Control(kCtlAttach, uintptr_t(a), 4, 1, 1);
    Control(kCtlAttach, uintptr_t(b), 4, 1, 1);
    tStackHead* head = HeadOf(4, 1);
    ASSERT_NE(nullptr, head);
    e->Ports[6].pChannelInstrument[15] = head;
    e->Ports[6].dwChannelSlotFlags[15] |= kSlotHoldsStack;
    const uintptr_t number = head->dwNumber;
    EXPECT_EQ(-1, Control(kCtlRemoveStack, 0, number));
    // The number must belong to the given head. The modulo keeps the wrong number within 0 to 127,
    // so it is refused for the mismatch and not for its range.
    EXPECT_EQ(-1, Control(kCtlRemoveStack, uintptr_t(head), (number + 1) % 128));
    EXPECT_EQ(-1, Control(kCtlRemoveStack, uintptr_t(a), number));
    EXPECT_NE(nullptr, head->pFirst);
    EXPECT_EQ(0, Control(kCtlRemoveStack, uintptr_t(head), number));
    EXPECT_EQ(nullptr, head->pFirst);
    EXPECT_EQ(nullptr, e->Ports[4].pChannelInstrument[1]);
    EXPECT_EQ(nullptr, e->Ports[6].pChannelInstrument[15]);
    EXPECT_FALSE(e->Ports[6].dwChannelSlotFlags[15] & kSlotHoldsStack);
}

TEST_F(CChannelSlotsTest, AHundredAndTwentyNinthStackIsRefused)
{
    // 128 slots, one stack each.
    for (uint32_t i = 0; i < 128; ++i) {
        // Fills 8 ports of 16 channels: i = 37 gives port 2, channel 5. The first attach only
        // occupies the empty slot; the second one takes a stack head.
        Control(kCtlAttach, uintptr_t(NewInstrument(0, i)), i / 16, i % 16, 1);
        ASSERT_EQ(0, Control(kCtlAttach, uintptr_t(NewInstrument(1, i)), i / 16, i % 16, 1)) << i;
    }
    // A slot given a single instrument (the stack stays in its head) cannot become a
    // stack any more: the attach fails and the slot keeps its instrument.
    void* p = NewInstrument(2, 0);
    SetLoadFlags(0);
    Control(kCtlSetChannelInstrument, uintptr_t(p), 0, 0);
    // All 128 heads still have members although slot 0 no longer points at its own, so none is
    // free for this attach.
    EXPECT_EQ(-1, Control(kCtlAttach, uintptr_t(NewInstrument(2, 1)), 0, 0, 1));
    EXPECT_FALSE(kernel->AttachSucceeded());
    EXPECT_EQ(p, e->Ports[0].pChannelInstrument[0]);
    EXPECT_FALSE(e->Ports[0].dwChannelSlotFlags[0] & kSlotHoldsStack);
}

TEST_F(CChannelSlotsTest, SetChannelInstrumentFollowsTheLoadRequest)
{
    void* a = NewInstrument(0, 0);
    void* b = NewInstrument(0, 1);
    // Channel 16 is one past the last and also returns 0, so the result does not show whether a
    // slot was set; the slot itself has to be read.
    EXPECT_EQ(0, Control(kCtlSetChannelInstrument, uintptr_t(a), 1, 16));
    EXPECT_EQ(0, Control(kCtlSetChannelInstrument, uintptr_t(a), 1, 3));
    EXPECT_EQ(a, e->Ports[1].pChannelInstrument[3]);
    // With 0x400 in the load flags the instrument joins the one already in the slot instead of
    // replacing it.
    SetLoadFlags(0x400);
    EXPECT_EQ(0, Control(kCtlSetChannelInstrument, uintptr_t(b), 1, 3));
    EXPECT_NE(nullptr, HeadOf(1, 3));
    SetLoadFlags(0);
    // Without the flag the slot takes the instrument and the stack stays in its head.
    tStackHead* head = HeadOf(1, 3);
    // The head has to be fetched before this call, because HeadOf finds it only through the slot
    // that is overwritten here.
    EXPECT_EQ(0, Control(kCtlSetChannelInstrument, uintptr_t(a), 1, 3));
    EXPECT_EQ(a, e->Ports[1].pChannelInstrument[3]);
    EXPECT_EQ(2u, kernel->GetStackMemberCount(head));
}

} // namespace
