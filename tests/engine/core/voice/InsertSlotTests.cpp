#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "engine/core/base/EngineControlInserts.h"
#include "engine/core/base/EngineControlInstruments.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/base/MemMgr.h"
#include "engine/core/dsp/GainTables.h"
#include "engine/core/base/RenderFence.h"
#include "engine/core/voice/VoiceMixer.h"
#include "tests/engine/core/voice/MixerFixture.h"
#include "tests/support/effects/TestEffects.h"

namespace {

constexpr uint32_t kGainTypeIndex = 4; // the test types follow the four built-in ones

// A started mixer with the test effect types registered.
class CInsertSlotTest : public CMixerTest
{
protected:
    void SetUp() override
    {
        CMixerTest::SetUp();
        if (HasFatalFailure())
            return;
        e->dwHostOptions &= ~kHostOptStart400;
        for (const tEffectType& t :
             {TestGainEffectType(), TestFlipEffectType(), TestOffsetEffectType(), TestWideEffectType()})
            ASSERT_EQ(1, m->AddEffectType(t));
    }

    tTestEffectState* State(tEffectSlot* slot)
    {
        return static_cast<tTestEffectState*>(EngineCtl::EffectInstance(e, slot));
    }

    // Any non-null value stands for the instrument that owns a channel effect.
    void* owner = reinterpret_cast<void*>(uintptr_t(0x1000));
};

constexpr uint32_t kBlocks = 40;

TEST_F(CInsertSlotTest, EffectInSlotTwoOfStripZeroChangesTheOutputAndRemovalRestoresIt)
{
    const std::vector<float> dry = Render(kBlocks);
    EXPECT_EQ(0u, e->Strips[0].dwFlags & kStripHasProcessing);

    tEffectSlot* slot = EngineCtl::InsertMixerEffect(e, kTestGainTypeId, kStripKindInput, 0, 2);
    ASSERT_EQ(&e->Strips[0].Inserts[2], slot);
    tTestEffectState* state = State(slot);
    ASSERT_NE(nullptr, state);
    EXPECT_EQ(1u, state->dwInitCalls);
    EXPECT_EQ(1u, state->Init.dwPlacement);
    EXPECT_EQ(kBusChannelBytes, state->Init.dwBusStride);
    EXPECT_EQ(2u, state->Init.dwChannels);
    EXPECT_EQ(0u, state->Init.dwStrip);
    EXPECT_EQ(kSlotHoldsEffect | kGainTypeIndex, EngineCtl::GetSlotFlags(e, slot));
    EXPECT_NE(0u, e->Strips[0].dwFlags & kStripHasProcessing);
    // Inserted but not enabled: the output does not change.
    EXPECT_EQ(dry, Render(kBlocks));

    EXPECT_EQ(1u, EngineCtl::EnableEffect(e, slot, true));
    const std::vector<float> wet = Render(kBlocks);
    ASSERT_EQ(dry.size(), wet.size());
    for (size_t i = 0; i < dry.size(); ++i)
        ASSERT_EQ(0.5f * dry[i], wet[i]) << i;
    EXPECT_EQ(kBlocks, state->dwBlocks);

    // A second insert into the same slot is refused and leaves the first alone.
    const tEffectSlot before = *slot;
    EXPECT_EQ(nullptr, EngineCtl::InsertMixerEffect(e, kTestFlipTypeId, kStripKindInput, 0, 2));
    EXPECT_EQ(0, memcmp(&before, slot, sizeof(before)));
    EXPECT_EQ(state, State(slot));

    EXPECT_EQ(1u, EngineCtl::RemoveEffect(e, slot));
    EXPECT_EQ(0u, slot->dwSlotFlags);
    EXPECT_EQ(nullptr, State(slot));
    EXPECT_EQ(0u, e->Strips[0].dwFlags & kStripHasProcessing);
    const std::vector<float> after = Render(kBlocks);
    ASSERT_EQ(dry.size(), after.size());
    EXPECT_EQ(0, memcmp(dry.data(), after.data(), dry.size() * sizeof(float)));
}

TEST_F(CInsertSlotTest, ChainOfThreeAppliesInOrder)
{
    const std::vector<float> dry = Render(kBlocks);
    uint32_t strip = 99, kind = 99;
    tEffectSlot* first = EngineCtl::InsertChannelEffect(e, kTestOffsetTypeId, owner, 0, 0, 0, &strip, &kind);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(0u, strip);
    EXPECT_EQ(uint32_t(kStripKindInput), kind);
    tEffectSlot* second = EngineCtl::InsertChannelEffect(e, kTestGainTypeId, owner, 0, 0);
    tEffectSlot* third = EngineCtl::InsertChannelEffect(e, kTestFlipTypeId, owner, 0, 0);
    ASSERT_NE(nullptr, second);
    ASSERT_NE(nullptr, third);
    for (tEffectSlot* s : {first, second, third})
        EngineCtl::EnableEffect(e, s, true);
    EXPECT_NE(0u, e->Strips[0].dwFlags & kStripHasProcessing);

    // Each strip sample goes through offset, gain and flip in that order before the
    // pair is mixed at the strips' default gain (16422 of 16384) into the outputs.
    const std::vector<float> wet = Render(kBlocks);
    const double g = e->Strips[0].wDirectGain[2] / 16384.0;
    for (uint32_t k = 0; k < kBlocks; ++k) {
        for (uint32_t i = 0; i < kBlockSamples; ++i) {
            const uint64_t n = uint64_t(k) * kBlockSamples + i;
            const double left = -((Tone(n, false) + 0.25) * 0.5) * g;
            const double right = -((Tone(n, true) + 0.25) * 0.5) * g;
            ASSERT_NEAR(left, wet[k * 64 + i], 1e-6) << n;
            ASSERT_NEAR(right, wet[k * 64 + 32 + i], 1e-6) << n;
        }
    }

    // Taking the middle one out leaves the other two, still in order.
    EXPECT_EQ(1u, EngineCtl::RemoveEffect(e, second));
    const std::vector<float> two = Render(1);
    EXPECT_NEAR(-(Tone(5, false) + 0.25) * g, two[5], 1e-6);
    EXPECT_EQ(1u, EngineCtl::RemoveEffect(e, first));
    EXPECT_EQ(1u, EngineCtl::RemoveEffect(e, third));
    EXPECT_EQ(0u, e->Strips[0].dwChainHead);
    EXPECT_EQ(0u, e->Strips[0].dwFlags & kStripHasProcessing);
    EXPECT_EQ(dry, Render(kBlocks));
}

// A channel effect moved to another strip pair leaves the pair it played on from the
// next block: that pair plays dry while the new pair is marked for processing, and
// moved back the effect is heard on it again, sample for sample.
TEST_F(CInsertSlotTest, AChainEffectMovedAwayLeavesItsPairDryAndMovedBackIsHeardAgain)
{
    const std::vector<float> dry = Render(kBlocks);
    tEffectSlot* slot = EngineCtl::InsertChannelEffect(e, kTestGainTypeId, owner, 0, 0);
    ASSERT_NE(nullptr, slot);
    EngineCtl::EnableEffect(e, slot, true);
    const std::vector<float> wet = Render(kBlocks);
    ASSERT_EQ(dry.size(), wet.size());
    for (size_t i = 0; i < dry.size(); ++i)
        ASSERT_EQ(0.5f * dry[i], wet[i]) << i;

    ASSERT_TRUE(EngineCtl::MoveChainEffect(e, slot, 0, 3));
    EXPECT_EQ(dry, Render(kBlocks)) << "the pair the effect left";
    EXPECT_NE(0u, e->Strips[6].dwFlags & kStripHasProcessing);
    ASSERT_TRUE(EngineCtl::MoveChainEffect(e, slot, 3, 0));
    const std::vector<float> back = Render(kBlocks);
    for (size_t i = 0; i < dry.size(); ++i)
        ASSERT_EQ(0.5f * dry[i], back[i]) << i;
    EXPECT_EQ(1u, EngineCtl::RemoveEffect(e, slot));
}

TEST_F(CInsertSlotTest, ChainSlotPoolHoldsSixtyFour)
{
    std::vector<tEffectSlot*> slots;
    for (int i = 0; i < 64; ++i) {
        tEffectSlot* s = EngineCtl::InsertChannelEffect(e, kTestFlipTypeId, owner, 0, uint32_t(i % 16));
        ASSERT_NE(nullptr, s) << i;
        slots.push_back(s);
    }
    EXPECT_EQ(nullptr, EngineCtl::InsertChannelEffect(e, kTestFlipTypeId, owner, 0, 0));
    EXPECT_EQ(1u, EngineCtl::RemoveEffect(e, slots[10]));
    EXPECT_NE(nullptr, EngineCtl::InsertChannelEffect(e, kTestFlipTypeId, owner, 0, 0));
    // Emptying the pool takes every chain out of the render first.
    EXPECT_EQ(1, m->ResetState(kMixStatePool | kMixStatePoolWith));
    for (uint32_t i = 0; i < uint32_t(kInputStrips); ++i)
        ASSERT_EQ(0u, e->Strips[i].dwChainHead) << i;
    EXPECT_EQ(0u, e->Strips[0].dwFlags & kStripHasProcessing);
}

TEST_F(CInsertSlotTest, MultiChannelEffectSpansTheStripsToTheEndOfItsKind)
{
    tEffectSlot* slot = EngineCtl::InsertMixerEffect(e, kTestWideTypeId, kStripKindInput, 60, 0);
    ASSERT_NE(nullptr, slot);
    EXPECT_NE(0u, slot->dwSlotFlags & kSlotMultiChannel);
    tTestEffectState* state = State(slot);
    EXPECT_EQ(9u, state->Init.dwPlacement);
    EXPECT_EQ(4u, state->Init.dwChannels); // 64 strips in use, 8 at most
    EXPECT_EQ(60u, state->Init.dwStrip);
    // It marks the strips it spans, and no record beyond the last.
    for (uint32_t i = 56; i < 72; ++i)
        EXPECT_EQ(i >= 60 && i < 68, (e->Strips[i].dwFlags & kStripHasProcessing) != 0) << i;

    tEffectSlot* last = EngineCtl::InsertMixerEffect(e, kTestWideTypeId, kStripKindInsertStrip, 95, 3);
    ASSERT_EQ(&e->Strips[127].Inserts[3], last);
    EXPECT_NE(0u, e->Strips[127].dwFlags & kStripHasProcessing);
    tEffectSlot* aux = EngineCtl::InsertMixerEffect(e, kTestGainTypeId, kStripKindAux, 7, 1);
    ASSERT_EQ(&e->AuxBuses[7].Inserts[1], aux);
    EXPECT_NE(0u, aux->dwSlotFlags & kSlotOnAux);
    EXPECT_EQ(4u, State(aux)->Init.dwPlacement);
    tEffectSlot* group = EngineCtl::InsertMixerEffect(e, kTestGainTypeId, kStripKindGroup, 31, 0);
    ASSERT_EQ(&e->Strips[kInputStrips + 31].Inserts[0], group);
    EXPECT_NE(0u, group->dwSlotFlags & kSlotOnGroup);
    EXPECT_NE(0u, e->Strips[kInputStrips + 31].dwFlags & kStripHasProcessing);
    EXPECT_EQ(1, e->Strips[kInputStrips + 31].bActive);
    // The state reset takes every fixed effect out.
    EXPECT_EQ(1, m->ResetState(kMixStateInputSlots | kMixStateAuxSlots | kMixStateGroupSlots));
    for (tEffectSlot* s : {slot, last, aux, group}) {
        EXPECT_EQ(0u, s->dwSlotFlags);
        EXPECT_EQ(nullptr, m->SlotInstance(s));
    }
    EXPECT_EQ(0u, e->Strips[60].dwFlags & kStripHasProcessing);
}

// A ring insert exchanges each block with an effects ring: the block that comes back
// is the one the effects side had `latency` blocks earlier; while that side lags, the
// engine raises its flag every block.
TEST_F(CInsertSlotTest, RingInsertReturnsEachBlockLatencyBlocksLater)
{
    std::vector<float> left(4 * 32), right(4 * 32); // a ring of four blocks
    tHostPortRecord& port = e->HostPorts[5];
    port.dwFlags = kPortEffectRing | kPortOpen | kPortInUse;
    port.dwRingMask = uint32_t(left.size() * 4 - 1);
    port.dwInChannels = port.dwOutChannels = 2;
    port.pBufferMapped[0] = reinterpret_cast<uint8_t*>(left.data());
    port.pBufferMapped[1] = reinterpret_cast<uint8_t*>(right.data());
    port.dwLatency = 2;
    port.dwValue3 = (port.dwRingMask + 1) - 2 * 128; // two blocks behind the producer
    port.dwValue4 = port.dwValue3;
    UnityPair();

    tEffectSlot* slot = EngineCtl::InsertMixerEffect(e, 0, kStripKindInput, 0, 0, false);
    ASSERT_NE(nullptr, slot);
    EXPECT_EQ(kSlotRingInsert | kSlotHoldsEffect, EngineCtl::GetSlotFlags(e, slot));
    EngineCtl::EnableEffect(e, slot, true, 5);
    EXPECT_EQ(kSlotRingInsert | kSlotHoldsEffect | kSlotEnabled | 5u, slot->dwSlotFlags);

    for (uint32_t k = 0; k < 8; ++k) {
        // The effects side has processed exactly up to the block that comes back.
        port.dwValue4 = (port.dwValue3 + 128) & port.dwRingMask;
        e->dwStateFlags &= ~kStateMixer20;
        const std::vector<float> out = Block(uint64_t(k) * kBlockSamples);
        EXPECT_NE(0u, e->dwStateFlags & kStateMixer20) << k;
        for (uint32_t i = 0; i < kBlockSamples; ++i) {
            const float l = k < 2 ? 0.0f : Tone(uint64_t(k - 2) * kBlockSamples + i, false);
            const float r = k < 2 ? 0.0f : Tone(uint64_t(k - 2) * kBlockSamples + i, true);
            ASSERT_EQ(l, out[i]) << k << "/" << i;
            ASSERT_EQ(r, out[32 + i]) << k << "/" << i;
        }
    }
    // An effects side well ahead clears the lag.
    port.dwValue4 = (port.dwValue3 + 3 * 128) & port.dwRingMask;
    port.dwLatency = 0;
    e->dwStateFlags &= ~kStateMixer20;
    Block(0);
    EXPECT_EQ(0u, e->dwStateFlags & kStateMixer20);
}

// ---------------------------------------------------------------------------------
// The control operations: each with its argument range and a bad argument refused.

// The mixer's records: what a refused operation must leave as it was.
std::vector<uint8_t> MixerRecords(const tLumoraEngine* e)
{
    const uint8_t* first = reinterpret_cast<const uint8_t*>(&e->Strips[0]);
    const uint8_t* end = reinterpret_cast<const uint8_t*>(&e->AuxBuses[kAuxBuses]);
    return std::vector<uint8_t>(first, end);
}

TEST_F(CInsertSlotTest, InsertIsRefusedForBadArgumentsAndChangesNothing)
{
    struct
    {
        const char* what;
        uint32_t typeId, kind, index, slot;
    } refused[] = {
        {"unknown type", 0x1234, kStripKindInput, 0, 0},
        {"input strip 128", kTestGainTypeId, kStripKindInput, 128, 0},
        {"insert strip 96 (record 128)", kTestGainTypeId, kStripKindInsertStrip, 96, 0},
        {"group 32", kTestGainTypeId, kStripKindGroup, 32, 0},
        {"aux 8", kTestGainTypeId, kStripKindAux, 8, 0},
        {"kind 2", kTestGainTypeId, 2, 0, 0},
        {"kind 0", kTestGainTypeId, 0, 0, 0},
        {"slot 4", kTestGainTypeId, kStripKindInput, 0, 4},
        {"huge index", kTestGainTypeId, kStripKindInput, 0xFFFFFFF0u, 0},
    };
    const std::vector<uint8_t> before = MixerRecords(e);
    for (const auto& r : refused) {
        EXPECT_EQ(nullptr, EngineCtl::InsertMixerEffect(e, r.typeId, r.kind, r.index, r.slot)) << r.what;
        EXPECT_TRUE(before == MixerRecords(e)) << r.what;
    }
    // Null strip and kind words, and a channel effect on a port or channel out of range.
    tEffectSlot* slot = reinterpret_cast<tEffectSlot*>(1);
    EngineControl(e, kCtlInsertEffect, nullptr, &slot, kTestGainTypeId, static_cast<void*>(nullptr),
                  static_cast<void*>(nullptr), static_cast<void*>(nullptr), 1u, 0u, 0u, 0u, 0u);
    EXPECT_EQ(nullptr, slot);
    EXPECT_EQ(nullptr, EngineCtl::InsertChannelEffect(e, kTestGainTypeId, owner, 8, 0));
    EXPECT_EQ(nullptr, EngineCtl::InsertChannelEffect(e, kTestGainTypeId, owner, 0, 16));
    EXPECT_TRUE(before == MixerRecords(e));
}

TEST_F(CInsertSlotTest, SlotOperationsTable)
{
    tEffectSlot* fixed = EngineCtl::InsertMixerEffect(e, kTestGainTypeId, kStripKindInput, 4, 1);
    tEffectSlot* chain = EngineCtl::InsertChannelEffect(e, kTestFlipTypeId, owner, 0, 1); // strip pair 1
    ASSERT_NE(nullptr, fixed);
    ASSERT_NE(nullptr, chain);
    // Addresses that are no slot: a strip record's fader, a slot address off by a byte,
    // a free pool node's neighbour, the stack.
    uint32_t local = 0;
    void* notSlots[] = {&e->Strips[4].Fader, reinterpret_cast<uint8_t*>(fixed) + 1, &local, nullptr};

    struct
    {
        const char* what;
        uint32_t opcode;
        uint32_t a1, a2;
        uint32_t preset;
        uint32_t expectFixed; // result for the fixed slot
    } rows[] = {
        {"get flags", kCtlSlotFlags, 0, 0, 77, kSlotHoldsEffect | kGainTypeIndex},
        {"enable", kCtlEnableEffect, 0xFFFFFFFFu, 1, 77, 1},
        {"disable", kCtlEnableEffect, 0xFFFFFFFFu, 0, 77, 1},
        {"rebind a record outside the instance", kCtlRebindEffectParam, 0, 0, 77, 1},
        {"unbind a record outside the instance", kCtlUnbindEffectParam, 0, 0, 77, 0},
        {"bind a record outside the instance", kCtlBindEffectParam, 0, 0, 77, 0},
        {"is bound, record outside", kCtlEffectParamBound, 0, 0, 77, 0},
        {"nothing", kCtlInsertNothing, 0, 0, 77, 77},
    };
    for (const auto& r : rows) {
        uint32_t out = r.preset;
        EngineControl(e, r.opcode, &out, fixed, r.a1, r.a2);
        EXPECT_EQ(r.expectFixed, out) << r.what;
        // Every slot operation on an address that is no slot answers 0 and changes
        // nothing (0x3809 answers nothing at all).
        for (void* p : notSlots) {
            const std::vector<uint8_t> before = MixerRecords(e);
            out = r.preset;
            EngineControl(e, r.opcode, &out, p, r.a1, r.a2);
            EXPECT_EQ(r.opcode == kCtlInsertNothing ? r.preset : 0u, out) << r.what << " " << p;
            EXPECT_TRUE(before == MixerRecords(e)) << r.what;
        }
    }
    // Removing or reading through an address that is no slot: 0, and no instance.
    for (void* p : notSlots) {
        EXPECT_EQ(0u, EngineCtl::RemoveEffect(e, static_cast<tEffectSlot*>(p))) << p;
        void* instance = &local;
        EngineControl(e, kCtlEffectInstance, &instance, p);
        EXPECT_EQ(nullptr, instance) << p;
    }

    // Enable and disable set and clear only the enable bit; set flags writes the word.
    EngineCtl::EnableEffect(e, fixed, true);
    EXPECT_EQ(kSlotHoldsEffect | kSlotEnabled | kGainTypeIndex, fixed->dwSlotFlags);
    EngineCtl::SetSlotFlags(e, fixed, kSlotHoldsEffect | kSlotEnabled | kSlotHeldOut);
    EXPECT_EQ(kSlotHoldsEffect | kSlotEnabled | kSlotHeldOut, EngineCtl::GetSlotFlags(e, fixed));
    EXPECT_EQ(0u, e->Strips[4].dwFlags & kStripHasProcessing); // held out
    EngineCtl::SetSlotFlags(e, fixed, kSlotHoldsEffect | kSlotEnabled);
    EXPECT_NE(0u, e->Strips[4].dwFlags & kStripHasProcessing);

    // Move: the chain slot leaves pair 1 for pair 3; a pair it is not on, or one
    // beyond the strips in use, is refused.
    EXPECT_NE(0u, e->Strips[2].dwChainHead);
    EXPECT_FALSE(EngineCtl::MoveChainEffect(e, chain, 5, 3));
    EXPECT_FALSE(EngineCtl::MoveChainEffect(e, chain, 1, 32));
    EXPECT_FALSE(EngineCtl::MoveChainEffect(e, fixed, 2, 3));
    EXPECT_NE(0u, e->Strips[2].dwChainHead);
    EXPECT_TRUE(EngineCtl::MoveChainEffect(e, chain, 1, 3));
    EXPECT_EQ(0u, e->Strips[2].dwChainHead);
    EXPECT_EQ(0u, e->Strips[2].dwFlags & kStripHasProcessing);
    EXPECT_NE(0u, e->Strips[6].dwChainHead);
    EXPECT_NE(0u, e->Strips[6].dwFlags & kStripHasProcessing);

    // Remove with keep: the chain slot stays linked but empty.
    EXPECT_EQ(1u, EngineCtl::RemoveEffect(e, chain, true, true));
    EXPECT_NE(0u, e->Strips[6].dwChainHead);
    EXPECT_EQ(0u, chain->dwSlotFlags);
    EXPECT_EQ(nullptr, EngineCtl::EffectInstance(e, chain));
    EXPECT_EQ(1u, EngineCtl::RemoveEffect(e, chain));
    EXPECT_EQ(0u, e->Strips[6].dwChainHead);
}

TEST_F(CInsertSlotTest, DestinationAndInputSourceTable)
{
    e->dwInputPairs = 2;
    struct
    {
        const char* what;
        uint32_t index, kind, value, base;
        bool taken;
        uint32_t record; // the strip record (or, kind 4, aux record) that changes
        uint32_t destination;
        bool toGroup;
    } dest[] = {
        {"output pair 3", 0, kStripKindInput, 3, 64, true, 0, 3, false},
        {"group pair 2", 0, kStripKindInput, 66, 64, true, 0, 2, true},
        {"last output pair", 2, kStripKindInput, 31, 64, true, 2, 31, false},
        {"output pair 32", 2, kStripKindInput, 32, 64, false, 2, 0, false},
        {"group pair 16", 2, kStripKindInput, 80, 64, false, 2, 0, false},
        {"input strip 128", 128, kStripKindInput, 1, 64, false, 0, 0, false},
        {"insert strip 95 is record 127", 95, kStripKindInsertStrip, 5, 64, true, 127, 5, false},
        {"insert strip 96", 96, kStripKindInsertStrip, 5, 64, false, 0, 0, false},
        {"group 31 to output 7", 31, kStripKindGroup, 7, 0, true, kInputStrips + 31, 7, false},
        {"group 32", 32, kStripKindGroup, 7, 0, false, 0, 0, false},
        {"aux 7 to output 9", 7, kStripKindAux, 9, 0, true, 7, 9, false},
        {"aux 8", 8, kStripKindAux, 9, 0, false, 0, 0, false},
        {"aux to output 32", 1, kStripKindAux, 32, 0, false, 0, 0, false},
        {"kind 2", 0, 2, 1, 64, false, 0, 0, false},
    };
    for (const auto& r : dest) {
        const std::vector<uint8_t> before = MixerRecords(e);
        EXPECT_EQ(r.taken, EngineCtl::SetDestination(e, r.index, r.kind, r.value, r.base)) << r.what;
        if (!r.taken) {
            EXPECT_TRUE(before == MixerRecords(e)) << r.what;
            continue;
        }
        if (r.kind == kStripKindAux) {
            EXPECT_EQ(r.destination, e->AuxBuses[r.record].dwDestination) << r.what;
        } else {
            EXPECT_EQ(r.destination, e->Strips[r.record].dwDestination) << r.what;
            EXPECT_EQ(r.toGroup, (e->Strips[r.record].dwFlags & kStripToGroup) != 0) << r.what;
        }
    }
    // Strip 0 was routed to output pair 3 and then to group pair 2: group records 4
    // and 5 count as played into.
    EXPECT_EQ(1, e->Strips[kInputStrips + 4].bActive);
    EXPECT_EQ(1, e->Strips[kInputStrips + 5].bActive);

    struct
    {
        const char* what;
        uint32_t index, kind, type, source;
        uint32_t answer;
        bool changes;
        uint32_t flags; // of kStripHasInput | kStripInputMissing | kStripMonoSource
        uint32_t inputSource;
    } inputs[] = {
        {"device channels 2 and 3", 6, kStripKindInput, 3, 2, 1, true, kStripHasInput, 2},
        {"stereo from the last channel", 6, kStripKindInput, 3, 3, 1, false, 0, 0},
        {"mono from the last channel", 6, kStripKindInput, 3, 0x80000003u, 1, true,
         kStripHasInput | kStripMonoSource, 3},
        {"channel 4 of 4", 6, kStripKindInput, 3, 4, 1, false, 0, 0},
        {"mono channel 4 of 4", 6, kStripKindInput, 3, 0x80000004u, 1, false, 0, 0},
        {"other source type", 6, kStripKindInput, 2, 0, 1, false, 0, 0},
        // No source: the mono flag of the last source stays, unread.
        {"none", 6, kStripKindInput, 0, 0, 1, true, kStripInputMissing | kStripMonoSource, 0},
        {"kind 4", 6, kStripKindAux, 3, 0, 0, false, 0, 0},
        {"strip 128", 128, kStripKindInput, 3, 0, 0, false, 0, 0},
    };
    for (const auto& r : inputs) {
        const std::vector<uint8_t> before = MixerRecords(e);
        EXPECT_EQ(r.answer, EngineCtl::SetInputSource(e, r.index, r.kind, r.type, r.source)) << r.what;
        if (!r.changes) {
            EXPECT_TRUE(before == MixerRecords(e)) << r.what;
            continue;
        }
        const tStripRecord& rec = e->Strips[r.index];
        EXPECT_EQ(r.flags, rec.dwFlags & (kStripHasInput | kStripInputMissing | kStripMonoSource)) << r.what;
        EXPECT_EQ(r.inputSource, rec.dwInputSource) << r.what;
    }
}

// ---------------------------------------------------------------------------------
// A channel effect is listed in the first free of its instrument's four effect-slot
// words, with bit 0x1000 of the record's flags while any is listed; a fifth is refused.
TEST_F(CInsertSlotTest, ChannelEffectsAreListedInTheirInstrumentRecord)
{
    CMemMgr mem(e);
    tInstrumentRecord* rec = mem.OpenInstrumentRecord(nullptr, 0, 0);
    ASSERT_NE(nullptr, rec);
    const uint32_t none[4] = {};
    ASSERT_EQ(0, memcmp(none, rec->dwEffectSlots, sizeof(none)));
    auto handle = [&](tEffectSlot* s) { return uint32_t(m->SlotNumber(s) + 1); };

    std::vector<tEffectSlot*> slots;
    for (uint32_t i = 0; i < 4; ++i) {
        // The instrument is named by its record or by its kernel address alike.
        tEffectSlot* s = EngineCtl::InsertChannelEffect(e, kTestFlipTypeId, i & 1 ? rec->pSelfK : rec, 0, i);
        ASSERT_NE(nullptr, s) << i;
        slots.push_back(s);
        EXPECT_EQ(handle(s), rec->dwEffectSlots[i]) << i;
        EXPECT_NE(0, rec->wFlags & kInstrHasEffects);
    }
    const tInstrumentRecord before = *rec;
    EXPECT_EQ(nullptr, EngineCtl::InsertChannelEffect(e, kTestFlipTypeId, rec, 0, 5));
    EXPECT_EQ(0, memcmp(&before, rec, sizeof(before)));
    EXPECT_EQ(0u, e->Strips[10].dwChainHead); // channel 5 plays through pair 5: nothing linked
    // The refused insert took no node: the pool still has its other 60.
    std::vector<tEffectSlot*> others;
    for (uint32_t i = 0; i < 60; ++i) {
        tEffectSlot* s = EngineCtl::InsertChannelEffect(e, kTestFlipTypeId, owner, 0, 0);
        ASSERT_NE(nullptr, s) << i;
        others.push_back(s);
    }
    EXPECT_EQ(0, memcmp(&before, rec, sizeof(before))); // an owner that is no instrument lists nothing
    for (tEffectSlot* s : others)
        EXPECT_EQ(1u, EngineCtl::RemoveEffect(e, s));

    // Removal takes a slot off the list; the next insert takes the first free word.
    EXPECT_EQ(1u, EngineCtl::RemoveEffect(e, slots[1]));
    EXPECT_EQ(0u, rec->dwEffectSlots[1]);
    EXPECT_EQ(handle(slots[2]), rec->dwEffectSlots[2]);
    EXPECT_NE(0, rec->wFlags & kInstrHasEffects);
    slots[1] = EngineCtl::InsertChannelEffect(e, kTestGainTypeId, rec, 0, 7);
    ASSERT_NE(nullptr, slots[1]);
    EXPECT_EQ(handle(slots[1]), rec->dwEffectSlots[1]);
    // A removal that keeps the slot keeps it listed.
    EXPECT_EQ(1u, EngineCtl::RemoveEffect(e, slots[0], true));
    EXPECT_EQ(handle(slots[0]), rec->dwEffectSlots[0]);
    for (tEffectSlot* s : slots)
        EXPECT_EQ(1u, EngineCtl::RemoveEffect(e, s));
    EXPECT_EQ(0, memcmp(none, rec->dwEffectSlots, sizeof(none)));
    EXPECT_EQ(0, rec->wFlags & kInstrHasEffects);
    mem.ReleaseInstrumentRecord(rec);
}

// A channel effect of a stack is listed in the records of the stack's members, so that it
// goes with whichever of them is removed; when one member has no free word left the
// effect is refused and no member lists it.
TEST_F(CInsertSlotTest, ChannelEffectsOfAStackAreListedInItsMembersRecords)
{
    CMemMgr mem(e);
    tInstrumentRecord* a = mem.OpenInstrumentRecord(nullptr, 0, 0);
    tInstrumentRecord* b = mem.OpenInstrumentRecord(nullptr, 0, 1);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EngineCtl::AttachToChannel(e, a, 0, 3, true);
    EngineCtl::AttachToChannel(e, b, 0, 3, true);
    void* stack = e->Ports[0].pChannelInstrument[3];
    ASSERT_TRUE(e->pKernel->IsStackHead(stack));
    auto handle = [&](tEffectSlot* s) { return uint32_t(m->SlotNumber(s) + 1); };

    tEffectSlot* s = EngineCtl::InsertChannelEffect(e, kTestFlipTypeId, stack, 0, 3);
    ASSERT_NE(nullptr, s);
    for (tInstrumentRecord* rec : {a, b}) {
        EXPECT_EQ(handle(s), rec->dwEffectSlots[0]);
        EXPECT_NE(0, rec->wFlags & kInstrHasEffects);
    }
    // Member b's words fill up with effects of its own; the stack's next one is refused.
    std::vector<tEffectSlot*> own;
    for (uint32_t i = 0; i < 3; ++i) {
        own.push_back(EngineCtl::InsertChannelEffect(e, kTestFlipTypeId, b, 0, 3));
        ASSERT_NE(nullptr, own.back());
    }
    const tInstrumentRecord before = *a;
    EXPECT_EQ(nullptr, EngineCtl::InsertChannelEffect(e, kTestFlipTypeId, stack, 0, 3));
    EXPECT_EQ(0, memcmp(&before, a, sizeof(before)));
    for (tEffectSlot* o : own)
        EXPECT_EQ(1u, EngineCtl::RemoveEffect(e, o));
    EXPECT_EQ(1u, EngineCtl::RemoveEffect(e, s));
    for (tInstrumentRecord* rec : {a, b}) {
        EXPECT_EQ(0u, rec->dwEffectSlots[0]);
        EXPECT_EQ(0, rec->wFlags & kInstrHasEffects);
    }
    EngineCtl::AttachToChannel(e, b, 0, 3, false);
    EngineCtl::AttachToChannel(e, a, 0, 3, false);
    mem.ReleaseInstrumentRecord(b);
    mem.ReleaseInstrumentRecord(a);
}

// The slot flags and chain words of the packed records are copies: the render runs
// from the aligned words the control operations publish, so a record word seen half
// written (here: overwritten outright) changes nothing that is heard.
TEST_F(CInsertSlotTest, RenderReadsThePublishedSlotWordsNotTheRecordCopies)
{
    const std::vector<float> dry = Render(4);
    tEffectSlot* fixed = EngineCtl::InsertMixerEffect(e, kTestGainTypeId, kStripKindInput, 0, 2);
    tEffectSlot* chain = EngineCtl::InsertChannelEffect(e, kTestFlipTypeId, owner, 0, 0);
    ASSERT_NE(nullptr, fixed);
    ASSERT_NE(nullptr, chain);
    EngineCtl::EnableEffect(e, fixed, true);
    EngineCtl::EnableEffect(e, chain, true);
    const uint32_t flags = fixed->dwSlotFlags;
    const uint32_t head = e->Strips[0].dwChainHead;
    EXPECT_EQ(uint32_t(m->SlotNumber(chain) + 1), head);
    const std::vector<float> wet = Render(4);
    for (size_t i = 0; i < dry.size(); ++i)
        ASSERT_EQ(-0.5f * dry[i], wet[i]) << i;

    // Values that name nothing, or another slot of this mixer.
    for (uint32_t scribble : {0u, 0xFFFFFFFFu, head + 1, uint32_t(kChainSlotBase + kChainSlots)}) {
        fixed->dwSlotFlags = scribble;
        e->Strips[0].dwChainHead = scribble;
        chain->dwNextSlot = scribble;
        EXPECT_EQ(wet, Render(4)) << scribble;
        EXPECT_EQ(flags, EngineCtl::GetSlotFlags(e, fixed)) << scribble;
    }
    // The next operation writes the copies again.
    EXPECT_EQ(1u, EngineCtl::RemoveEffect(e, chain));
    EXPECT_EQ(0u, e->Strips[0].dwChainHead);
    EXPECT_EQ(1u, EngineCtl::EnableEffect(e, fixed, false));
    EXPECT_EQ(flags & ~uint32_t(kSlotEnabled), fixed->dwSlotFlags);
    EXPECT_EQ(dry, Render(4));
}

// Inserting and removing while another thread renders.

// The render thread feeds the tone into strip pair 0 and reads output pair 0 at
// unity; the control thread keeps inserting, enabling and removing a x0.5 effect in a
// fixed slot of strip 0 and a chain of a sign flip and a x0.25 gain on the pair. Every
// block must come out as the tone times one of the products of those factors (the
// same product for all of its samples): a half-built chain or a freed instance would
// show as anything else, or crash.
TEST_F(CInsertSlotTest, InsertAndRemoveWhileRenderingNeverTearsAChain)
{
    UnityPair();
    std::set<float> factors;
    for (float a : {1.0f, 0.5f})
        for (float b : {1.0f, -1.0f})
            for (float c : {1.0f, 0.25f})
                factors.insert(a * b * c);

    std::atomic<bool> stop{false};
    std::atomic<uint32_t> blocks{0}, bad{0};
    std::vector<uint32_t> seen(8, 0);
    std::thread render([&] {
        uint64_t n = 0;
        while (!stop.load()) {
            std::vector<float> out;
            {
                CRenderScope scope(e);
                out = Block(n);
            }
            // The factor of this block: the first sample that is not silent tells it.
            float factor = 0;
            for (uint32_t i = 0; i < 2 * kBlockSamples && factor == 0; ++i) {
                const float in = Tone(n + i % kBlockSamples, i >= kBlockSamples);
                if (in != 0)
                    factor = out[i] / in;
            }
            bool ok = factors.count(factor) != 0;
            for (uint32_t i = 0; i < 2 * kBlockSamples && ok; ++i)
                ok = out[i] == Tone(n + i % kBlockSamples, i >= kBlockSamples) * factor;
            if (!ok)
                bad.fetch_add(1);
            else
                ++seen[std::distance(factors.begin(), factors.find(factor))];
            blocks.fetch_add(1);
            n += kBlockSamples;
        }
    });

    uint32_t cycles = 0;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 3000) {
        tEffectSlot* fixed = EngineCtl::InsertMixerEffect(e, kTestGainTypeId, kStripKindInput, 0, 2);
        tEffectSlot* flip = EngineCtl::InsertChannelEffect(e, kTestFlipTypeId, owner, 0, 0);
        tEffectSlot* quarter = EngineCtl::InsertChannelEffect(e, kTestGainTypeId, owner, 0, 0);
        ASSERT_NE(nullptr, fixed);
        ASSERT_NE(nullptr, flip);
        ASSERT_NE(nullptr, quarter);
        State(quarter)->fGain = 0.25f;
        EngineCtl::EnableEffect(e, quarter, true);
        EngineCtl::EnableEffect(e, flip, true);
        EngineCtl::EnableEffect(e, fixed, true);
        // The head of the chain leaves first, then the rest, in turns.
        EngineCtl::RemoveEffect(e, cycles & 1 ? flip : quarter);
        EngineCtl::EnableEffect(e, fixed, false);
        EngineCtl::RemoveEffect(e, fixed);
        EngineCtl::RemoveEffect(e, cycles & 1 ? quarter : flip);
        ++cycles;
    }
    stop = true;
    render.join();
    std::printf("insert/remove cycles %u, blocks rendered %u, blocks per factor:", cycles, blocks.load());
    for (uint32_t s : seen)
        std::printf(" %u", s);
    std::printf("\n");
    EXPECT_EQ(0u, bad.load());
    EXPECT_GT(cycles, 10u);
    EXPECT_GT(blocks.load(), 1000u);
    EXPECT_EQ(0u, e->Strips[0].dwChainHead);
}

} // namespace
