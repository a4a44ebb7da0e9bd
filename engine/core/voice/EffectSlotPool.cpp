#include "engine/core/voice/EffectSlotPool.h"

#include <cstring>

#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/kernel/RenderFence.h"

CEffectSlotPool::CEffectSlotPool(tLumoraEngine* engine) : m_engine(engine), m_pFreeHead(nullptr), m_dwUsed(0)
{
    memset(m_nodes, 0, sizeof(m_nodes));
    Reset();
}

void CEffectSlotPool::Reset()
{
    for (uint32_t n = 0; n < kChainSlots; ++n) {
        m_nodes[n].pNextFree = n + 1 < kChainSlots ? &m_nodes[n + 1] : nullptr;
        m_nodes[n].Slot = tEffectSlot{};
        m_nodes[n].bUsed = 0;
    }
    m_pFreeHead = &m_nodes[0];
    m_dwUsed = 0;
}

tEffectSlot* CEffectSlotPool::ChainSlot(uint32_t handle)
{
    if (handle <= kChainSlotBase || handle > kChainSlotBase + kChainSlots)
        return nullptr;
    return &m_nodes[handle - kChainSlotBase - 1].Slot;
}

int32_t CEffectSlotPool::FindNode(const tEffectSlot* slot) const
{
    for (uint32_t n = 0; n < kChainSlots; ++n)
        if (&m_nodes[n].Slot == slot && m_nodes[n].bUsed)
            return int32_t(n);
    return -1;
}

tEffectSlot* CEffectSlotPool::AllocChannelSlot(void* owner, uint32_t port, uint32_t channel,
                                               uint32_t pairOffset, uint32_t* strip, uint32_t* kind)
{
    tLumoraEngine* e = m_engine;
    if (port >= uint32_t(kEnginePorts) || channel >= uint32_t(kMidiChannels) || !m_pFreeHead)
        return nullptr;
    const tEnginePort& p = e->Ports[port];
    const uint32_t strips = e->dwStripCount < uint32_t(kInputStrips) ? e->dwStripCount : kInputStrips;
    uint64_t pair = 2 * (uint64_t(p.bChannelStrip[channel]) + pairOffset);
    uint32_t stripKind = 1;
    if (e->dwHostOptions & kHostOptStart400) {
        // A member of a stack plays through its own effect strip pair.
        void* held = p.pChannelInstrument[channel];
        if ((p.dwChannelSlotFlags[channel] & kSlotHoldsStack) && held != owner && e->pKernel &&
            e->pKernel->IsStackHead(held)) {
            const tStackMember* m = e->pKernel->FindMember(static_cast<tStackHead*>(held), owner);
            if (m)
                pair = 2 * uint64_t(m->dwValues[kMemberStrip]);
        }
        pair += 32;
        stripKind = 64;
    }
    if (pair >= strips)
        pair = 2 * uint64_t(p.bChannelStrip[channel]);
    if (pair >= strips)
        return nullptr;

    tNode* node = m_pFreeHead;
    m_pFreeHead = node->pNextFree;
    node->pNextFree = nullptr;
    node->Slot = tEffectSlot{};
    node->bUsed = 1;
    ++m_dwUsed;
    *strip = uint32_t(pair);
    *kind = stripKind;
    LinkToStrip(&node->Slot, uint32_t(pair));
    return &node->Slot;
}

void CEffectSlotPool::FreeSlot(tEffectSlot* slot)
{
    const int32_t n = FindNode(slot);
    if (n < 0)
        return;
    bool unlinked = false;
    for (uint32_t s = 0; s < uint32_t(kInputStrips); ++s)
        unlinked = UnlinkFromStrip(slot, s) || unlinked;
    // A render may still stand on the slot and read its link: reuse it only after.
    if (unlinked)
        WaitForRenderFence(m_engine);
    tNode& node = m_nodes[n];
    node.Slot = tEffectSlot{};
    node.bUsed = 0;
    node.pNextFree = m_pFreeHead;
    m_pFreeHead = &node;
    --m_dwUsed;
}

void CEffectSlotPool::LinkToStrip(tEffectSlot* slot, uint32_t strip)
{
    const int32_t n = FindNode(slot);
    if (n < 0 || strip >= uint32_t(kInputStrips))
        return;
    const uint32_t handle = HandleOf(uint32_t(n));
    uint32_t* link = &m_engine->Strips[strip].dwChainHead;
    // The walk is bounded by the pool: a damaged chain that loops ends there.
    for (uint32_t steps = 0; *link && steps < kChainSlots; ++steps) {
        if (*link == handle)
            return;
        tEffectSlot* next = ChainSlot(*link);
        if (!next)
            break;
        link = &next->dwNextSlot;
    }
    slot->dwNextSlot = 0;
    // The slot is complete before the one store that makes it reachable.
    MemoryBarrier();
    *reinterpret_cast<volatile uint32_t*>(link) = handle;
}

bool CEffectSlotPool::UnlinkFromStrip(tEffectSlot* slot, uint32_t strip)
{
    const int32_t n = FindNode(slot);
    if (n < 0 || strip >= uint32_t(kInputStrips))
        return false;
    const uint32_t handle = HandleOf(uint32_t(n));
    uint32_t* link = &m_engine->Strips[strip].dwChainHead;
    for (uint32_t steps = 0; *link && steps < kChainSlots; ++steps) {
        if (*link == handle) {
            *reinterpret_cast<volatile uint32_t*>(link) = slot->dwNextSlot;
            return true;
        }
        tEffectSlot* next = ChainSlot(*link);
        if (!next)
            break;
        link = &next->dwNextSlot;
    }
    return false;
}
