/*
 * Reads and writes rule slots through one view that points either at an instrument's blocks or at
 * four headers, and manages the live item a rule may own. An empty view reads as word 0, null data
 * and capacity 0. Slot numbers are not checked, so callers must keep them in 0..3. The live-area
 * functions keep the item's index in the rule word and rebuild the item's handle from it.
 */
#include "engine/core/midi/RuleStorage.h"

#include <cstring>

#include "engine/core/base/EngineCommands.h"
#include "engine/core/base/InstrumentFields.h"
#include "engine/core/midi/RuleHeader.h"

CRuleStorage CRuleStorage::Blocks(void* instrument)
{
    CRuleStorage s;
    if (instrument)
        s.m_blocks = static_cast<uint8_t*>(instrument) + InstrumentFields::kRuleBlocks;
    return s;
}

CRuleStorage CRuleStorage::Headers(tRuleHeader* headers)
{
    CRuleStorage s;
    s.m_headers = headers;
    return s;
}

uint8_t* CRuleStorage::Block(uint32_t slot) const
{
    return m_blocks ? m_blocks + slot * kRuleBlockBytes : nullptr;
}

uint32_t CRuleStorage::Word(uint32_t slot) const
{
    if (m_headers)
        return m_headers[slot].dwRuleWord;
    return m_blocks ? ReadU32(Block(slot), 0) : 0;
}

void CRuleStorage::SetWord(uint32_t slot, uint32_t word)
{
    if (m_headers)
        m_headers[slot].dwRuleWord = word;
    else if (m_blocks)
        WriteU32(Block(slot), 0, word);
}

uint8_t* CRuleStorage::Data(uint32_t slot) const
{
    if (m_headers)
        return static_cast<uint8_t*>(m_headers[slot].pData);
    return m_blocks ? Block(slot) + 4 : nullptr;
}

uint32_t CRuleStorage::Capacity(uint32_t slot) const
{
    if (m_headers)
        return m_headers[slot].pData ? m_headers[slot].dwDataSize : 0;
    return m_blocks ? kRuleBlockData : 0;
}

int CRuleStorage::FindRuleHeader(uint32_t code) const
{
    // Code 0 marks a free slot, so a search for it would return an unused one.
    if (!IsValid() || code == 0)
        return -1;
    for (uint32_t i = 0; i < kRuleSlots; ++i)
        if (Code(i) == code)
            return int(i);
    return -1;
}

int CRuleStorage::AllocRuleData(uint32_t size)
{
    if (!IsValid())
        return -1;
    for (uint32_t i = 0; i < kRuleSlots; ++i) {
        if (Code(i) != 0)
            continue;
        // The rule word is not written here, so the slot still counts as free until the caller
        // sets it; a second call before that picks the same slot and, for a header, replaces its
        // data. In block form `size` is ignored and the old bytes stay.
        if (m_headers && !AllocRuleHeaderData(&m_headers[i], size))
            return -1;
        return int(i);
    }
    return -1;
}

namespace {
int32_t LiveHandle(uint32_t word)
{
    // The item size goes in the upper half and the index in the lower: index 5 of the 16-byte
    // items gives 0x100005.
    return int32_t(uint32_t(kSmallItemBytes) << 16 | ((word & kRuleLiveIndexMask) >> kRuleLiveShift));
}
} // namespace

void TakeRuleLiveArea(tLumoraEngine* engine, CRuleStorage& rules, uint32_t slot)
{
    const uint32_t word = rules.Word(slot);
    if (word & kRuleLiveArea)
        return;
    const int32_t handle = AllocEngineItem(engine, kSmallItemBytes);
    if (handle == kNoItem)
        return;
    const uint32_t index = uint32_t(handle) & 0xFFFF;
    // Six bits hold the index, so it must be 0..63; index 3 adds 0x180000 to the word. The word is
    // stored before the refresh, which does nothing unless the live-area bit is set.
    rules.SetWord(slot, (word & ~kRuleLiveIndexMask) | kRuleLiveArea | (index << kRuleLiveShift));
    RefreshRuleLiveArea(engine, rules.Word(slot), rules.Data(slot), rules.Capacity(slot));
}

void ReleaseRuleLiveArea(tLumoraEngine* engine, CRuleStorage& rules, uint32_t slot)
{
    const uint32_t word = rules.Word(slot);
    if (!(word & kRuleLiveArea))
        return;
    rules.SetWord(slot, word & ~(kRuleLiveArea | kRuleLiveIndexMask));
    // The handle comes from the copy of the word read at the start, since the stored word has
    // already lost the index.
    FreeEngineItem(engine, LiveHandle(word));
}

void RefreshRuleLiveArea(tLumoraEngine* engine, uint32_t word, const uint8_t* data, uint32_t size)
{
    if (!(word & kRuleLiveArea) || !data)
        return;
    uint8_t* item = GetEngineItem(engine, LiveHandle(word));
    if (!item)
        return;
    // Short data is padded with zeros: 10 data bytes leave the item's last 6 at zero instead of
    // what was there before.
    uint8_t image[kSmallItemBytes] = {};
    memcpy(image, data, size < sizeof(image) ? size : sizeof(image));
    memcpy(item, image, sizeof(image));
}
