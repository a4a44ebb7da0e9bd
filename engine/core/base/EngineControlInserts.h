// Typed calls of the insert and mixer-routing families of engine control (0x38xx,
// 0x4000, 0x4001): effects inserted into the fixed slots of strips, groups and aux buses
// or into the chain of an instrument's channel, and strip destinations and input
// sources. Each call packs its arguments into the words of its opcode here; a result the
// engine leaves unanswered comes back as the value each call names.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineControl.h"

// Strip kinds of the insert and routing operations.
enum : uint32_t
{
    kStripKindInput = 1,
    kStripKindAux = 4,
    kStripKindGroup = 16,
    kStripKindInsertStrip = 64, // input strip record index + 32
};

// Engine-control opcodes of insert slots and mixer routing.
enum : uint32_t
{
    kCtlInsertEffect = 0x3800,      // a0 slot out, a1 type id, a2 strip in/out, a3 kind in/out, a4 owner,
                                    // a5 create, a6 port, a7 channel, a8 pair offset, a9 slot number
    kCtlRemoveEffect = 0x3801,      // a0 slot, a1 keep slot, a2 free instance; out 1/0
    kCtlEffectInstance = 0x3802,    // a0 slot; out the instance
    kCtlBindEffectParam = 0x3803,   // a0 slot, a1 record, a2 port, a3 channel, a4 controller; out 1/0
    kCtlUnbindEffectParam = 0x3804, // a0 slot, a1 record; out 1/0
    kCtlEnableEffect = 0x3805,      // a0 slot, a1 host port or -1, a2 enable; out 1
    kCtlRebindEffectParam = 0x3806, // a0 slot, a1 record; out 1
    kCtlEffectParamBound = 0x3807,  // a0 slot, a1 record; out 1/0
    kCtlSlotFlags = 0x3808,         // a0 slot, a1 set (value in out); out the flags
    kCtlInsertNothing = 0x3809,
    kCtlMoveChainEffect = 0x380A, // a0 slot, a1 from pair, a2 to pair; out byte 1
    kCtlSetDestination = 0x4000,  // a0 index, a1 kind, a2 value, a3 group base; out 0
    kCtlSetInputSource = 0x4001,  // a0 index, a1 kind, a2 source type, a3 source; out 1/0
};

namespace EngineCtl {

// Inserts the effect of `typeId` (create) or a ring insert into fixed slot `slotNumber`
// of record `index` of `kind`; the slot, or null when refused.
inline tEffectSlot* InsertMixerEffect(tLumoraEngine* e, uint32_t typeId, uint32_t kind, uint32_t index,
                                      uint32_t slotNumber, bool create = true)
{
    tEffectSlot* slot = nullptr;
    EngineControl(e, kCtlInsertEffect, nullptr, &slot, typeId, &index, &kind, static_cast<void*>(nullptr),
                  uint32_t(create ? 1 : 0), 0u, 0u, 0u, slotNumber);
    return slot;
}

// Inserts the effect of `typeId` into the chain of the strip pair that `owner` plays
// through on the port's channel; the strip and its kind come back when asked for.
inline tEffectSlot* InsertChannelEffect(tLumoraEngine* e, uint32_t typeId, void* owner, uint32_t port,
                                        uint32_t channel, uint32_t pairOffset = 0, uint32_t* strip = nullptr,
                                        uint32_t* kind = nullptr, bool create = true)
{
    tEffectSlot* slot = nullptr;
    uint32_t s = 0, k = 0;
    EngineControl(e, kCtlInsertEffect, nullptr, &slot, typeId, &s, &k, owner, uint32_t(create ? 1 : 0), port,
                  channel, pairOffset, 0u);
    if (strip)
        *strip = s;
    if (kind)
        *kind = k;
    return slot;
}

// 1 when removed, 0 for a slot that is none (or unanswered).
inline uint32_t RemoveEffect(tLumoraEngine* e, tEffectSlot* slot, bool keepSlot = false,
                             bool freeInstance = true)
{
    uint32_t result = 0;
    EngineControl(e, kCtlRemoveEffect, &result, slot, uint32_t(keepSlot ? 1 : 0),
                  uint32_t(freeInstance ? 1 : 0));
    return result;
}

// The instance state of a slot; null when it holds none.
inline void* EffectInstance(tLumoraEngine* e, tEffectSlot* slot)
{
    void* instance = nullptr;
    EngineControl(e, kCtlEffectInstance, &instance, slot);
    return instance;
}

// Enables or disables a slot; a ring insert takes the host port (-1 keeps its own).
inline uint32_t EnableEffect(tLumoraEngine* e, tEffectSlot* slot, bool enable, int32_t port = -1)
{
    uint32_t result = 0;
    EngineControl(e, kCtlEnableEffect, &result, slot, port, uint32_t(enable ? 1 : 0));
    return result;
}

inline uint32_t GetSlotFlags(tLumoraEngine* e, tEffectSlot* slot)
{
    uint32_t flags = 0;
    EngineControl(e, kCtlSlotFlags, &flags, slot, 0u);
    return flags;
}

inline void SetSlotFlags(tLumoraEngine* e, tEffectSlot* slot, uint32_t flags)
{
    EngineControl(e, kCtlSlotFlags, &flags, slot, 1u);
}

// True when the chain slot moved from strip pair `from` to pair `to`.
inline bool MoveChainEffect(tLumoraEngine* e, tEffectSlot* slot, uint32_t from, uint32_t to)
{
    uint8_t moved = 0;
    EngineControl(e, kCtlMoveChainEffect, &moved, slot, from, to);
    return moved == 1;
}

// Routes record `index` of `kind`: values below `groupBase` are output pairs, others
// group pairs from `groupBase`. True when the engine took it.
inline bool SetDestination(tLumoraEngine* e, uint32_t index, uint32_t kind, uint32_t value,
                           uint32_t groupBase)
{
    uint32_t result = 1;
    EngineControl(e, kCtlSetDestination, &result, index, kind, value, groupBase);
    return result == 0;
}

// Source type 0 none, 3 device input channel (bit 31: mono); 0 unanswered.
inline uint32_t SetInputSource(tLumoraEngine* e, uint32_t index, uint32_t kind, uint32_t type,
                               uint32_t source)
{
    uint32_t result = 0;
    EngineControl(e, kCtlSetInputSource, &result, index, kind, type, source);
    return result;
}

} // namespace EngineCtl
