#include "engine/core/midi/ControllerBindings.h"

#include <windows.h>

#include "engine/core/base/EffectRecordMap.h"

namespace {

// A chain never holds more slots than the block has room for; a longer walk means a
// damaged link and stops.
constexpr size_t kEngineBlockBytes = sizeof(tLumoraEngine);
constexpr uint32_t kMaxChainWalk = uint32_t(kEngineBlockBytes / sizeof(tParamSlot));

void CountLink(tLumoraEngine* e, int delta)
{
    if (e->pKernel)
        InterlockedExchangeAdd(&e->lBoundLinks, delta);
}

struct tKey
{
    uint32_t port, controller, channel;
};

bool KeyValid(const tKey& k)
{
    return k.port < uint32_t(kEnginePorts) && k.channel < uint32_t(kMidiChannels) &&
           k.controller < uint32_t(kBoundControllers);
}

tKey FirstKey(const tParamSlot* s)
{
    return tKey{uint32_t(s->bBinding & kBindPortMask), s->bController, s->bChannel};
}

tKey SecondKey(const tParamSlot* s)
{
    return tKey{uint32_t(s->bSecondPortChannel >> 4), s->bSecondController,
                uint32_t(s->bSecondPortChannel & 0xF)};
}

// Only a full parameter slot can carry a second key: a plain slot keeps its raw 0..127
// position in byte 0, whose bit 3 then means nothing.
bool HasSecondKey(const tParamSlot* s)
{
    return (s->bBinding & kParamSlotFull) && (s->bValue & kBindSecondKey);
}

bool SameKey(const tKey& a, const tKey& b)
{
    return a.port == b.port && a.controller == b.controller && a.channel == b.channel;
}

// Unlinks `slot` from the chain of `key`; true when found.
bool Unlink(tLumoraEngine* e, tParamSlot* slot, const tKey& key)
{
    uint32_t* link = BindingChainHead(e, key.port, key.controller, key.channel);
    const uint32_t target = SlotOffset(e, slot);
    for (uint32_t n = 0; link && *link && n < kMaxChainWalk; ++n) {
        tParamSlot* cur = SlotAt(e, *link);
        if (!cur)
            return false;
        uint32_t* next = NextBindingLink(cur, key.port, key.controller, key.channel);
        if (*link == target) {
            *link = *next;
            CountLink(e, -1);
            return true;
        }
        link = next;
    }
    return false;
}

// Appends `slot` to the chain of `key`; false when the chain is damaged (a link that
// leads outside the block, or no end).
bool Append(tLumoraEngine* e, tParamSlot* slot, const tKey& key)
{
    uint32_t* link = BindingChainHead(e, key.port, key.controller, key.channel);
    for (uint32_t n = 0; link && *link && n < kMaxChainWalk; ++n) {
        tParamSlot* cur = SlotAt(e, *link);
        if (!cur)
            return false;
        link = NextBindingLink(cur, key.port, key.controller, key.channel);
    }
    if (!link || *link)
        return false;
    // The slot's own link is cleared before the audio thread can reach it.
    MemoryBarrier();
    *link = SlotOffset(e, slot);
    CountLink(e, 1);
    return true;
}

} // namespace

uint32_t SlotOffset(const tLumoraEngine* e, const tParamSlot* slot)
{
    const uintptr_t base = reinterpret_cast<uintptr_t>(e);
    const uintptr_t p = reinterpret_cast<uintptr_t>(slot);
    if (!slot || p <= base || p - base > sizeof(tLumoraEngine) - sizeof(tParamSlot)) {
        // Effect parameter records live in their instances' state blocks.
        const CEffectRecordMap* m = slot && e->pKernel ? e->pEffectRecords : nullptr;
        return m ? m->EffectRecordOffset(slot) : 0;
    }
    return uint32_t(p - base);
}

uint32_t ChainWalkLimit(const tLumoraEngine* e)
{
    // Every slot of a sound chain was linked by a bind; a chain that goes on for longer
    // than all the links made has a loop.
    if (!e->pKernel)
        return kMaxChainWalk;
    const LONG links = e->lBoundLinks;
    return links < 0 ? 0 : uint32_t(links) < kMaxChainWalk ? uint32_t(links) : kMaxChainWalk;
}

tParamSlot* SlotAt(tLumoraEngine* e, uint32_t offset)
{
    if (offset >= kEffectRecordBase) {
        const CEffectRecordMap* m = e->pKernel ? e->pEffectRecords : nullptr;
        return m ? m->EffectRecordAt(offset) : nullptr;
    }
    if (offset == 0 || offset > sizeof(tLumoraEngine) - sizeof(tParamSlot))
        return nullptr;
    return reinterpret_cast<tParamSlot*>(reinterpret_cast<uint8_t*>(e) + offset);
}

uint32_t* BindingChainHead(tLumoraEngine* e, uint32_t port, uint32_t controller, uint32_t channel)
{
    if (port >= uint32_t(kEnginePorts) || channel >= uint32_t(kMidiChannels) ||
        controller >= uint32_t(kBoundControllers) || !e->Ports[port].pCcBindings)
        return nullptr;
    return &e->Ports[port].pCcBindings[controller * kMidiChannels + channel];
}

uint32_t* NextBindingLink(tParamSlot* s, uint32_t port, uint32_t controller, uint32_t channel)
{
    if (HasSecondKey(s) && SameKey(SecondKey(s), tKey{port, controller, channel}) &&
        !SameKey(FirstKey(s), tKey{port, controller, channel}))
        return &s->dwLink2;
    return &s->dwLink;
}

int BindController(tLumoraEngine* e, tParamSlot* slot, uint32_t port, uint32_t channel, uint32_t controller,
                   bool fullSlot, bool twoKeys, uint32_t port2, uint32_t channel2, uint32_t controller2)
{
    const tKey first{port, controller, channel};
    const tKey second{port2, controller2, channel2};
    if (!e || !SlotOffset(e, slot) || !KeyValid(first) || (twoKeys && !KeyValid(second)))
        return 0;
    UnbindController(e, slot);
    slot->bBinding = uint8_t(port | kBindBound | (fullSlot ? kParamSlotFull : 0));
    slot->bChannel = uint8_t(channel);
    slot->bController = uint8_t(controller);
    slot->dwLink = 0;
    if (fullSlot)
        slot->dwLink2 = 0;
    if (!Append(e, slot, first)) {
        slot->bBinding &= uint8_t(~kBindBound);
        return 0;
    }
    // A second key equal to the first would put the slot into one chain twice.
    if (twoKeys && !SameKey(first, second)) {
        slot->dwLink2 = 0;
        slot->bSecondController = uint8_t(controller2);
        slot->bSecondPortChannel = uint8_t(port2 << 4 | channel2);
        slot->bValue |= kBindSecondKey;
        Append(e, slot, second);
    }
    return 1;
}

int UnbindController(tLumoraEngine* e, tParamSlot* slot)
{
    if (!e || !SlotOffset(e, slot))
        return 0;
    bool found = false;
    const tKey first = FirstKey(slot);
    if (KeyValid(first))
        found = Unlink(e, slot, first);
    if (HasSecondKey(slot)) {
        const tKey second = SecondKey(slot);
        if (KeyValid(second))
            Unlink(e, slot, second);
        slot->bValue &= uint8_t(~kBindSecondKey);
    }
    slot->bBinding &= uint8_t(~kBindBound);
    return found ? 1 : 0;
}

int IsControllerBound(tLumoraEngine* e, tParamSlot* slot)
{
    if (!e || !SlotOffset(e, slot))
        return 0;
    const tKey key = FirstKey(slot);
    if (!KeyValid(key))
        return -1;
    const uint32_t target = SlotOffset(e, slot);
    uint32_t* link = BindingChainHead(e, key.port, key.controller, key.channel);
    for (uint32_t n = 0; link && *link && n < kMaxChainWalk; ++n) {
        if (*link == target)
            return 1;
        tParamSlot* cur = SlotAt(e, *link);
        if (!cur)
            break;
        link = NextBindingLink(cur, key.port, key.controller, key.channel);
    }
    return 0;
}
