#include "engine/core/voice/EffectSlotPool.h"

#include <cstring>

#include "engine/core/base/StackRecords.h"
#include "engine/core/base/RenderFence.h"

CEffectSlotPool::CEffectSlotPool(tLumoraEngine* engine) : m_engine(engine), m_pFreeHead(nullptr), m_dwUsed(0)
{
    memset(m_nodes, 0, sizeof(m_nodes));
    for (volatile LONG& head : m_heads)
        head = 0;
    Reset();
}

void CEffectSlotPool::Reset()
{
    for (uint32_t n = 0; n < kChainSlots; ++n) {
        m_nodes[n].pNextFree = n + 1 < kChainSlots ? &m_nodes[n + 1] : nullptr;
        m_nodes[n].Slot = tEffectSlot{};
        m_nodes[n].bUsed = 0;
        m_links[n] = 0;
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
        if ((p.dwChannelSlotFlags[channel] & kSlotHoldsStack) && held != owner && IsStackHead(e, held)) {
            const tStackMember* m = FindStackMember(static_cast<tStackHead*>(held), owner);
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
    const uint32_t n = uint32_t(node - m_nodes);
    // An instrument lists at most four channel effects; a fifth is refused rather than
    // left out of the list that removes it with the instrument.
    if (!RegisterWithOwner(owner, HandleOf(n)))
        return nullptr;
    m_pFreeHead = node->pNextFree;
    node->pNextFree = nullptr;
    node->Slot = tEffectSlot{};
    m_links[n] = 0;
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
    UnregisterEverywhere(HandleOf(uint32_t(n)));
    tNode& node = m_nodes[n];
    node.Slot = tEffectSlot{};
    m_links[n] = 0;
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
    // The walk is bounded by the pool: a damaged chain that loops ends there.
    int32_t last = -1; // the node whose link gets the slot; -1 the strip's head
    uint32_t at = ChainHead(strip);
    for (uint32_t steps = 0; at && steps < kChainSlots; ++steps) {
        if (at == handle)
            return;
        if (!ChainSlot(at))
            break;
        last = int32_t(at - kChainSlotBase - 1);
        at = NextInChain(at);
    }
    SetNext(uint32_t(n), 0);
    // The slot is complete before the one store that makes it reachable.
    MemoryBarrier();
    if (last < 0)
        SetHead(strip, handle);
    else
        SetNext(uint32_t(last), handle);
}

bool CEffectSlotPool::UnlinkFromStrip(tEffectSlot* slot, uint32_t strip)
{
    const int32_t n = FindNode(slot);
    if (n < 0 || strip >= uint32_t(kInputStrips))
        return false;
    const uint32_t handle = HandleOf(uint32_t(n));
    int32_t prev = -1;
    uint32_t at = ChainHead(strip);
    for (uint32_t steps = 0; at && steps < kChainSlots; ++steps) {
        if (at == handle) {
            // The slot keeps its own link, so a render standing on it walks on.
            if (prev < 0)
                SetHead(strip, NextInChain(handle));
            else
                SetNext(uint32_t(prev), NextInChain(handle));
            return true;
        }
        if (!ChainSlot(at))
            break;
        prev = int32_t(at - kChainSlotBase - 1);
        at = NextInChain(at);
    }
    return false;
}

void CEffectSlotPool::ClearChainHeads()
{
    for (uint32_t s = 0; s < uint32_t(kInputStrips); ++s)
        SetHead(s, 0);
}

uint32_t CEffectSlotPool::ChainHead(uint32_t strip) const
{
    return strip < uint32_t(kInputStrips) ? uint32_t(m_heads[strip]) : 0;
}

uint32_t CEffectSlotPool::NextInChain(uint32_t handle) const
{
    if (handle <= kChainSlotBase || handle > kChainSlotBase + kChainSlots)
        return 0;
    return uint32_t(m_links[handle - kChainSlotBase - 1]);
}

void CEffectSlotPool::SetHead(uint32_t strip, uint32_t handle)
{
    InterlockedExchange(&m_heads[strip], LONG(handle));
    m_engine->Strips[strip].dwChainHead = handle;
}

void CEffectSlotPool::SetNext(uint32_t node, uint32_t handle)
{
    InterlockedExchange(&m_links[node], LONG(handle));
    m_nodes[node].Slot.dwNextSlot = handle;
}

// ---------------------------------------------------------------------------------
// The owning instrument

tInstrumentRecord* CEffectSlotPool::OwnerRecord(const void* owner) const
{
    if (!owner)
        return nullptr;
    // Callers name an instrument by its record or by its kernel address.
    uint32_t guard = 0;
    for (auto* r = static_cast<tInstrumentRecord*>(m_engine->pFirstInstrument); r && guard < 0x10000;
         r = r->pNext, ++guard)
        if (r == owner || r->pSelfK == owner)
            return r;
    return nullptr;
}

uint32_t CEffectSlotPool::OwnerSlots(const void* owner, tEffectSlot* out[4])
{
    const tInstrumentRecord* rec = OwnerRecord(owner);
    uint32_t n = 0;
    for (uint32_t k = 0; rec && k < 4; ++k) {
        tEffectSlot* slot = ChainSlot(rec->dwEffectSlots[k]);
        if (slot && FindNode(slot) >= 0)
            out[n++] = slot;
    }
    return n;
}

bool CEffectSlotPool::RegisterWithOwner(const void* owner, uint32_t handle)
{
    // The records that list the effect: the owner's own, or for a stack head those of
    // its members, each once (an owner that is no open instrument lists nothing).
    const auto forOwnerRecords = [&](auto&& visit) {
        if (tInstrumentRecord* rec = OwnerRecord(owner)) {
            visit(rec);
            return;
        }
        if (!owner || !IsStackHead(m_engine, owner))
            return;
        const tStackMember* first = static_cast<const tStackHead*>(owner)->pFirst;
        uint32_t guard = 0;
        for (const tStackMember* m = first; m && guard < 0x10000; m = m->pNext, ++guard) {
            tInstrumentRecord* rec = OwnerRecord(m->pInstrument);
            bool seen = false;
            for (const tStackMember* o = first; rec && o != m; o = o->pNext)
                seen = seen || OwnerRecord(o->pInstrument) == rec;
            if (rec && !seen)
                visit(rec);
        }
    };
    // Every record that lists the effect needs a free word, or none lists it: a fifth
    // effect is refused rather than left out of a list that removes it with its owner.
    bool room = true;
    forOwnerRecords([&](tInstrumentRecord* rec) {
        bool free = false;
        for (uint32_t word : rec->dwEffectSlots)
            free = free || word == 0;
        room = room && free;
    });
    if (!room)
        return false;
    forOwnerRecords([&](tInstrumentRecord* rec) {
        for (uint32_t& word : rec->dwEffectSlots) {
            if (word == 0) {
                word = handle;
                rec->wFlags = uint16_t(rec->wFlags | kInstrHasEffects);
                return;
            }
        }
    });
    return true;
}

void CEffectSlotPool::UnregisterEverywhere(uint32_t handle)
{
    uint32_t guard = 0;
    for (auto* r = static_cast<tInstrumentRecord*>(m_engine->pFirstInstrument); r && guard < 0x10000;
         r = r->pNext, ++guard) {
        bool any = false;
        for (uint32_t& word : r->dwEffectSlots) {
            if (word == handle)
                word = 0;
            any = any || word != 0;
        }
        if (!any && (r->wFlags & kInstrHasEffects))
            r->wFlags = uint16_t(r->wFlags & ~kInstrHasEffects);
    }
}
