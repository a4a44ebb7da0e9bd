// Instrument stacks: a head per stack program, each with a singly linked list of
// member instruments. The kernel owns the heads (tLumoraEngine::pStackHeads points at
// them); the lookups below read the records alone, so any folder of the engine may
// use them.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"

// Member of an instrument stack: a node of the head's singly linked list. The eight
// member values: 0 flags (bit 0 enabled, bit 1 plays into the insert pair of value 4),
// 1 volume, 2 pan, 3 fine tune, 4 strip pair, 5 transpose, 6 mute, 7 solo.
struct tStackMember
{
    tStackMember* pNext;
    void* pInstrument;
    uint32_t dwValues[8];
    int32_t lOrder;
};
VXI_ASSERT_I686(sizeof(tStackMember) == 44, "stack member");

enum : uint32_t
{
    kMemberEnabled = 0x1,
    kMemberOwnStrip = 0x2,
    kMemberFlags = 0,
    kMemberVolume = 1,
    kMemberPan = 2,
    kMemberFine = 3,
    kMemberStrip = 4,
    kMemberTranspose = 5,
    kMemberMute = 6,
    kMemberSolo = 7,
};

// Stack head: free while its list is empty.
struct tStackHead
{
    tStackMember* pFirst;
    uint32_t dwNumber; // 0..127; the stack's program number
    tRuleHeader RuleHeaders[4];
};
VXI_ASSERT_I686(sizeof(tStackHead) == 72, "stack head");
constexpr int kStackHeads = 128;

// True when `p` is one of the engine's stack heads; false without a kernel.
inline bool IsStackHead(const tLumoraEngine* engine, const void* p)
{
    const tStackHead* heads = engine->pStackHeads;
    if (!heads)
        return false;
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    const uintptr_t first = reinterpret_cast<uintptr_t>(heads);
    return a >= first && a < first + kStackHeads * sizeof(tStackHead) &&
           (a - first) % sizeof(tStackHead) == 0;
}

// The member of the stack that plays `instrument`, or null.
inline tStackMember* FindStackMember(const tStackHead* head, const void* instrument)
{
    uint32_t guard = 0;
    for (tStackMember* n = head->pFirst; n && guard < 0x10000; n = n->pNext, ++guard)
        if (n->pInstrument == instrument)
            return n;
    return nullptr;
}
