// Controller bindings: parameter slots (tParamSlot: mixer faders, pans, sends, strip
// DSP and effect parameters) that follow a MIDI controller. Each port keeps, per
// controller 0..123 and channel, the head of a chain of bound slots; the MIDI processor
// walks the chain when the controller arrives. Parameter slots travel in the mixer's
// saved state, so every link (the chain heads and the slots' two next fields) is a
// 32-bit byte offset from the start of the engine block, 0 for none. The parameter
// records of inserted effects, which live in their instances' state blocks, have
// offsets of their own that the voice mixer gives out (kEffectRecordBase on); other
// slots outside the block cannot be bound.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"

// The one pair of helpers that turn slot addresses into chain offsets and back. A null
// pointer or one outside the block gives 0; an offset of 0, or one whose slot would not
// lie wholly inside the block, gives null.
uint32_t SlotOffset(const tLumoraEngine* engine, const tParamSlot* slot);
tParamSlot* SlotAt(tLumoraEngine* engine, uint32_t offset);
// The most steps a walk along one binding chain takes: the number of links the binds
// made (a damaged chain that loops stops there).
uint32_t ChainWalkLimit(const tLumoraEngine* engine);

// Head of the chain of (port, controller, channel); null for a key out of range or a
// port without its table.
uint32_t* BindingChainHead(tLumoraEngine* engine, uint32_t port, uint32_t controller, uint32_t channel);
// The link that continues the chain of `controller` after `slot`.
uint32_t* NextBindingLink(tParamSlot* slot, uint32_t port, uint32_t controller, uint32_t channel);

// Binds the slot to (port, channel, controller), with a second key when `twoKeys`
// (second port < 8, channel < 16, controller < 124). `fullSlot` marks the slot as a
// full parameter slot (opcode 0x112). 1 on success, 0 for a bad slot or key.
int BindController(tLumoraEngine* engine, tParamSlot* slot, uint32_t port, uint32_t channel,
                   uint32_t controller, bool fullSlot, bool twoKeys = false, uint32_t port2 = 0,
                   uint32_t channel2 = 0, uint32_t controller2 = 0);
// Unlinks the slot from its chains and clears its bound bit; 1 when it was in a chain.
int UnbindController(tLumoraEngine* engine, tParamSlot* slot);
// 1 when the slot is in the chain of its own first key, 0 when not, -1 for a key out
// of range.
int IsControllerBound(tLumoraEngine* engine, tParamSlot* slot);
