// The pool of chain slots: the effect slots that an instrument's channel effects take,
// linked into the chain of the input strip pair they play through. 64 nodes; a node's
// slot is the address the engine hands out.
//
// Every insert slot of a mixer has a number: the four fixed slots of each input strip,
// then those of the group strips and of the aux buses, then the pool's chain slots. A
// slot's handle (instance handle, chain link) is its number + 1, so a handle read from
// a record or from saved state resolves only to a slot of this mixer.
//
// Chains are changed by the control thread while the render walks them: a slot is
// complete before the one store that links it, and an unlinked slot is reused only
// after the render fence. The chain heads and links of the strip and slot records sit at
// unaligned offsets of packed records, where a 32-bit store may be seen half done; the
// pool keeps them in naturally aligned words that the render walks, and the record
// bytes mirror them for the saved state.
//
// A channel effect belongs to an instrument: its slot is registered in the first free
// of the four effect-slot words of the owner's open instrument record (bit 0x1000 of its
// flags says one is in use) until the slot goes back to the pool.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"

constexpr uint32_t kFixedSlotsPerRecord = 4;
constexpr uint32_t kChainSlots = 64;
constexpr uint32_t kInputSlotBase = 0;
constexpr uint32_t kGroupSlotBase = kInputSlotBase + kInputStrips * kFixedSlotsPerRecord;
constexpr uint32_t kAuxSlotBase = kGroupSlotBase + kGroupStrips * kFixedSlotsPerRecord;
constexpr uint32_t kChainSlotBase = kAuxSlotBase + kAuxBuses * kFixedSlotsPerRecord;
constexpr uint32_t kEffectSlotCount = kChainSlotBase + kChainSlots;

class CEffectSlotPool
{
public:
    explicit CEffectSlotPool(tLumoraEngine* engine);

    // All 64 nodes free, in order; no node in use.
    void Reset();
    // Takes a free node for a channel effect of `owner`, registers it with the owner's
    // instrument record and appends its slot to the chain of the strip pair that the
    // port's channel plays through; writes that strip and its kind (1 input strip, 64
    // effect-insert strip) back. Null when the pool is exhausted, the port or channel
    // is out of range, or the owner's four effect-slot words are all taken.
    tEffectSlot* AllocChannelSlot(void* owner, uint32_t port, uint32_t channel, uint32_t pairOffset,
                                  uint32_t* strip, uint32_t* kind);
    // Unlinks the slot from every chain, waits until no render can still be walking
    // it, unregisters it from its instrument, clears it and puts its node back on the
    // free list.
    void FreeSlot(tEffectSlot* slot);
    // The node index of a slot address of this pool that is in use; -1 for any other.
    int32_t FindNode(const tEffectSlot* slot) const;
    // Appends the slot at the end of the strip's chain (nothing when it is there).
    void LinkToStrip(tEffectSlot* slot, uint32_t strip);
    // Removes the slot from the strip's chain; true when it was there. The slot keeps
    // its own link, so a render standing on it walks on.
    bool UnlinkFromStrip(tEffectSlot* slot, uint32_t strip);

    // Empties every strip's chain (the nodes stay as they are).
    void ClearChainHeads();
    // The chain slots registered with `owner`'s open instrument record (an instrument
    // names its record or its kernel address), at most four; returns how many.
    uint32_t OwnerSlots(const void* owner, tEffectSlot* out[4]);

    // Chain slot of a handle (audio thread too); null for any handle that is not one.
    tEffectSlot* ChainSlot(uint32_t handle);
    // The chain as the render walks it (audio thread too): the first slot handle of a
    // strip's chain and the handle after a chain slot's, 0 for none.
    uint32_t ChainHead(uint32_t strip) const;
    uint32_t NextInChain(uint32_t handle) const;
    uint32_t HandleOf(uint32_t node) const { return kChainSlotBase + node + 1; }
    tEffectSlot& NodeSlot(uint32_t node) { return m_nodes[node].Slot; }
    bool NodeInUse(uint32_t node) const { return m_nodes[node].bUsed != 0; }

private:
    struct tNode
    {
        tNode* pNextFree;
        tEffectSlot Slot;
        uint8_t bUsed;
    };

    void SetHead(uint32_t strip, uint32_t handle);
    void SetNext(uint32_t node, uint32_t handle);
    // The owner's open instrument record; null when the owner is none.
    tInstrumentRecord* OwnerRecord(const void* owner) const;
    bool RegisterWithOwner(const void* owner, uint32_t handle);
    void UnregisterEverywhere(uint32_t handle);

    tLumoraEngine* m_engine;
    volatile LONG m_heads[kInputStrips]; // chain heads, mirrored in the strip records
    volatile LONG m_links[kChainSlots];  // chain links, mirrored in the node slots
    tNode m_nodes[kChainSlots];
    tNode* m_pFreeHead;
    uint32_t m_dwUsed;
};
