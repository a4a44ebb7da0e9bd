#include "MidiFixture.h"

#include "engine/core/midi/ControllerBindings.h"

namespace {

class CControllerBindingTest : public CMidiEngineTest
{
protected:
    uint32_t Head(uint32_t port, uint32_t controller, uint32_t channel)
    {
        return *BindingChainHead(e, port, controller, channel);
    }
    uint32_t Off(const tParamSlot& s) { return SlotOffset(e, &s); }
    uint32_t Control(uint32_t op, uintptr_t a0, uintptr_t a1 = 0, uintptr_t a2 = 0, uintptr_t a3 = 0,
                     uintptr_t a4 = 0, uintptr_t a5 = 0, uintptr_t a6 = 0, uintptr_t a7 = 0)
    {
        uint32_t out = 0xDEADBEEF;
        EngineControl(e, op, &out, a0, a1, a2, a3, a4, a5, a6, a7);
        return out;
    }
};

TEST_F(CControllerBindingTest, ChainsHoldBlockOffsetsAndAppendInOrder)
{
    tParamSlot& a = e->Strips[0].Fader;
    tParamSlot& b = e->Strips[1].Pan;
    tParamSlot& c = e->AuxBuses[2].Left;
    // Bad keys and slots outside the engine block are refused.
    tParamSlot outside{};
    struct
    {
        tParamSlot* slot;
        uintptr_t port, channel, controller;
    } bad[] = {{&a, 0, 0, 124}, {&a, 8, 0, 7}, {&a, 0, 16, 7}, {nullptr, 0, 0, 7}, {&outside, 0, 0, 7}};
    for (const auto& x : bad)
        EXPECT_EQ(0u, Control(kCtlBindController, uintptr_t(x.slot), x.port, x.channel, x.controller));

    EXPECT_EQ(1u, Control(kCtlBindController, uintptr_t(&a), 3, 5, 7));
    EXPECT_EQ(1u, Control(kCtlBindController, uintptr_t(&b), 3, 5, 7));
    EXPECT_EQ(1u, Control(kCtlBindController, uintptr_t(&c), 3, 5, 7));
    EXPECT_EQ(Off(a), Head(3, 7, 5));
    EXPECT_EQ(uint32_t(reinterpret_cast<uint8_t*>(&a) - reinterpret_cast<uint8_t*>(e)), Head(3, 7, 5));
    EXPECT_EQ(Off(b), a.dwLink);
    EXPECT_EQ(Off(c), b.dwLink);
    EXPECT_EQ(0u, c.dwLink);
    EXPECT_EQ(0x80 | 3, a.bBinding);
    EXPECT_EQ(5, a.bChannel);
    EXPECT_EQ(7, a.bController);
    EXPECT_EQ(1u, Control(kCtlIsBound, uintptr_t(&b)));

    // Unbinding the middle one closes the chain; a second unbind finds nothing.
    EXPECT_EQ(1u, Control(kCtlUnbindController, uintptr_t(&b)));
    EXPECT_EQ(Off(c), a.dwLink);
    EXPECT_EQ(0, b.bBinding & 0x80);
    EXPECT_EQ(0u, Control(kCtlUnbindController, uintptr_t(&b)));
    EXPECT_EQ(0u, Control(kCtlIsBound, uintptr_t(&b)));
    // Binding again moves a slot to its new key.
    EXPECT_EQ(1u, Control(kCtlBindController, uintptr_t(&a), 0, 0, 10));
    EXPECT_EQ(Off(c), Head(3, 7, 5));
    EXPECT_EQ(Off(a), Head(0, 10, 0));
    // A key out of range stores nothing.
    a.bController = 124;
    EXPECT_EQ(0xDEADBEEFu, Control(kCtlIsBound, uintptr_t(&a)));
}

TEST_F(CControllerBindingTest, TwoKeySlotsJoinBothChains)
{
    tParamSlot& pair = e->Strips[8].EqParams[3];
    tParamSlot& other = e->Strips[9].EqParams[0];
    EXPECT_EQ(1u, Control(kCtlBindController, uintptr_t(&other), 1, 2, 33));
    // Two keys: controller 1 and controller 33 of port 1, channel 2.
    EXPECT_EQ(1u, Control(kCtlBindController2, uintptr_t(&pair), 1, 2, 1, 1, 2, 33, 0x8));
    EXPECT_EQ(0x80 | 0x40 | 1, pair.bBinding);
    EXPECT_TRUE(pair.bValue & kBindSecondKey);
    EXPECT_EQ(33, pair.bSecondController);
    EXPECT_EQ(0x12, pair.bSecondPortChannel);
    EXPECT_EQ(Off(pair), Head(1, 1, 2));
    EXPECT_EQ(Off(pair), other.dwLink); // appended behind the slot already there
    EXPECT_EQ(0u, pair.dwLink2);

    EXPECT_EQ(1u, Control(kCtlUnbindController, uintptr_t(&pair)));
    EXPECT_EQ(0u, Head(1, 1, 2));
    EXPECT_EQ(0u, other.dwLink);
    EXPECT_FALSE(pair.bValue & kBindSecondKey);
    // Without flag 0x8 the second key is not used.
    EXPECT_EQ(1u, Control(kCtlBindController2, uintptr_t(&pair), 1, 2, 1, 1, 2, 33, 0));
    EXPECT_EQ(0u, other.dwLink);
    // A damaged link (beyond the block) ends a walk instead of following it, and a
    // binding that cannot be appended is refused.
    pair.dwLink = 0xFFFFFF00u;
    EXPECT_EQ(0u, Control(kCtlBindController, uintptr_t(&other), 1, 2, 1));
    EXPECT_EQ(0u, Control(kCtlIsBound, uintptr_t(&other)));
    EXPECT_EQ(0, other.bBinding & 0x80);
}

} // namespace
