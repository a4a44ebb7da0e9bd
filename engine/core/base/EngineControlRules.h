// Typed calls of the MIDI-rule family of engine control (0x30xx). The owner of the rules
// is an open instrument, a stack head or a port block; the engine tells them apart. Each
// call packs its arguments into the words of its opcode in this one place.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineControl.h"

enum : uint32_t
{
    kCtlRuleAdd = 0x3000,     // a0 owner, a1 code, a2 data or null, a3 length; out 1 when stored
    kCtlRuleRemove = 0x3001,  // a0 owner, a1 code; out 1 when found
    kCtlRuleData = 0x3002,    // a0 owner, a1 code, a2 buffer, a3 length, a4 write; out 1 when done
    kCtlRuleWord = 0x3003,    // a0 owner, a1 code, a2 keep a live area; out the rule word
    kCtlRuleBypass = 0x3004,  // a0 owner, a1 code, a2 on; out 1 when found
    kCtlRuleSwap = 0x3005,    // a0 instrument, a1 code b, a2 code a; out a copy of block 0
    kCtlRuleRestore = 0x3006, // a0 owner, a1 data, a2 size, a3 channel masks, a4 rule masks
    kCtlRuleRead = 0x3007,    // a0 owner; out the destination of the rule storage
    kCtlRuleSize = 0x3008,    // a0 owner; out the size of the rule storage
};

namespace EngineCtl {

// Adds (or overwrites) the rule of `code`, its data copied from `data` when given.
// 1 when stored, 0 otherwise.
inline uint32_t AddRule(tLumoraEngine* e, void* owner, uint32_t code, const void* data, uint32_t length)
{
    uint32_t result = 0;
    EngineControl(e, kCtlRuleAdd, &result, owner, code, data, length);
    return result;
}

inline uint32_t RemoveRule(tLumoraEngine* e, void* owner, uint32_t code)
{
    uint32_t result = 0;
    EngineControl(e, kCtlRuleRemove, &result, owner, code);
    return result;
}

// Reads `length` bytes of the rule's data into `buffer`, or with `write` writes them
// from it. 1 when done, 0 otherwise.
inline uint32_t RuleData(tLumoraEngine* e, void* owner, uint32_t code, void* buffer, uint32_t length,
                         bool write)
{
    uint32_t result = 0;
    EngineControl(e, kCtlRuleData, &result, owner, code, buffer, length, uint32_t(write ? 1 : 0));
    return result;
}

// Bypasses the rule (`on` non-zero) or plays it again. 1 when found, 0 otherwise.
inline uint32_t SetRuleBypass(tLumoraEngine* e, void* owner, uint16_t code, uint32_t on)
{
    uint32_t result = 0;
    EngineControl(e, kCtlRuleBypass, &result, owner, code, on);
    return result;
}

// The rule word of `code`; with `keepLiveArea` the rule takes a 16-byte item that shows
// the first 16 bytes of its data, without it the item is given back. 0 when not found.
inline uint32_t RuleWord(tLumoraEngine* e, void* owner, uint32_t code, bool keepLiveArea)
{
    uint32_t word = 0;
    EngineControl(e, kCtlRuleWord, &word, owner, code, uint32_t(keepLiveArea ? 1 : 0));
    return word;
}

// Exchanges the 4,096-byte blocks of two rules of an instrument; `block0` (4,096 bytes)
// receives the first block afterwards.
inline void SwapRules(tLumoraEngine* e, void* instrument, uint32_t codeB, uint32_t codeA, void* block0)
{
    EngineControl(e, kCtlRuleSwap, block0, instrument, codeB, codeA);
}

// Restores saved rule storage from `data` (`size` bytes); `channelMasks` and
// `ruleMasks` (either may be null) select which channels take a key table. The bytes
// consumed; `unanswered` when the engine does not answer.
inline uint32_t RestoreRules(tLumoraEngine* e, void* owner, const uint8_t* data, uint32_t size,
                             const uint16_t* channelMasks, const uint8_t* ruleMasks, uint32_t unanswered)
{
    uint32_t consumed = unanswered;
    EngineControl(e, kCtlRuleRestore, &consumed, owner, data, size, channelMasks, ruleMasks);
    return consumed;
}

// Copies the owner's rule storage into `destination` (an instrument's four 4,096-byte
// blocks, or a stack's or port's four 16-byte headers).
inline void ReadRules(tLumoraEngine* e, void* owner, void* destination)
{
    EngineControl(e, kCtlRuleRead, destination, owner);
}

// Size of the owner's rule storage; `unanswered` when the engine does not answer.
inline uint32_t RuleStorageSize(tLumoraEngine* e, void* owner, uint32_t unanswered)
{
    uint32_t size = unanswered;
    EngineControl(e, kCtlRuleSize, &size, owner);
    return size;
}

} // namespace EngineCtl
