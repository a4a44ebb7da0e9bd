// The rule storage of one target. An open instrument keeps four 4,096-byte rule blocks
// inside its record (a rule word, then the data); a stack head or a port keeps four
// 16-byte rule headers whose data is allocated apart. This view gives both forms one
// face: a slot 0..3 with a rule word and a data area of a known capacity.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"
#include "engine/core/midi/RuleLayouts.h"

class CRuleStorage
{
public:
    CRuleStorage() = default;
    // The four blocks of an instrument record.
    static CRuleStorage Blocks(void* instrument);
    // Four headers (a stack head's or a port's).
    static CRuleStorage Headers(tRuleHeader* headers);

    bool IsValid() const { return m_blocks || m_headers; }
    bool IsHeaderForm() const { return m_headers != nullptr; }

    uint32_t Word(uint32_t slot) const;
    void SetWord(uint32_t slot, uint32_t word);
    uint32_t Code(uint32_t slot) const { return Word(slot) & kRuleCodeMask; }
    // The slot's data, null for a header without data.
    uint8_t* Data(uint32_t slot) const;
    // Bytes of data the slot holds: 4,092 for a block, the data size of a header.
    uint32_t Capacity(uint32_t slot) const;
    tRuleHeader* Header(uint32_t slot) const { return m_headers ? &m_headers[slot] : nullptr; }
    uint8_t* Block(uint32_t slot) const;

    // The first slot holding `code`; -1 when none does (code 0 is never found).
    int FindRuleHeader(uint32_t code) const;
    // The first free slot (code 0); a header gets a zero-filled data block of `size`
    // bytes. -1 when no slot is free or the data cannot be had.
    int AllocRuleData(uint32_t size);

private:
    uint8_t* m_blocks = nullptr;
    tRuleHeader* m_headers = nullptr;
};

// The live area of a rule: the 16-byte item editors watch.
// Takes an item for the rule in `slot` when it has none (the word keeps it as it was
// when the pool is empty).
void TakeRuleLiveArea(tLumoraEngine* engine, CRuleStorage& rules, uint32_t slot);
// Gives the item back and clears the word's live-area bits, so that nothing copies into
// an item handed out again.
void ReleaseRuleLiveArea(tLumoraEngine* engine, CRuleStorage& rules, uint32_t slot);
// Copies the first 16 data bytes into the rule's item, when it has one.
void RefreshRuleLiveArea(tLumoraEngine* engine, uint32_t word, const uint8_t* data, uint32_t size);
