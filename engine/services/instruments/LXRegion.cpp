// Region reads of CLXInstrument and the loop access of CLXRegion. The engine records are
// read in place while the engine may render: they change only while the instrument is
// loaded or unloaded, which the instrument list follows.
#include "engine/services/instruments/LXInstrument.h"

#include <algorithm>
#include <cstring>

#include "engine/core/base/EngineControlInstruments.h"
#include "engine/core/base/InstrumentFields.h"
#include "engine/services/access/XSEngine.h"

namespace {
// Only GetDimensionRegions tests this bit of the record's wFlags; GetRegionForKey and
// GetRegionOfDimension go by the key table's null entries alone.
constexpr uint16_t kRecordHasRegions = 0x2;
// Byte offset of a 16-bit word with two 7-bit keys: bits 1 to 7 hold the low one, bits 8 to 14 the
// high one.
constexpr uint32_t kKeyswitchWord = 10; // inside the dimension header
constexpr uint32_t kDefaultKeyByte = 12;
}

int CLXInstrument::EnsureEngineData()
{
    // A stack ends up bound with a null record. Being bound therefore doesn't prove there is a
    // record, which is why the readers below test both m_engineData and m_bound.
    if (!m_bound) {
        // Handle and record address are the same in this engine.
        m_engineData = m_type == kInstrTypeStack ? nullptr : m_handle;
        m_bound = 1;
    }
    return 1;
}

void CLXInstrument::SetModified(bool modified, bool notify)
{
    m_modified = modified ? 1 : 0;
    // Clearing the flag is silent even with `notify` set; only a change to modified is announced.
    if (modified && notify && m_client)
        m_client->NotifyWindows(kNotifyRegionEdit, uint32_t(uintptr_t(m_handle)), 0);
}

tRegionRecord* CLXInstrument::GetRegionForKey(int key) const
{
    if (key < 0 || key > 127 || !m_engineData || !m_bound)
        return nullptr;
    return static_cast<tInstrumentRecord*>(m_engineData)->pKeyRegions[key];
}

// `count` carries the room of `array` in and the number of dimension regions out. With room 4 and
// 6 regions it returns 0, sets *count to 6 and leaves the array alone, so the caller can ask again
// with room 6.
int CLXInstrument::GetDimensionRegions(int key, uint32_t* count, tDimRegionRecord** array) const
{
    if (!m_engineData || !m_bound || !count || key < 0 || key > 127)
        return 0;
    const tInstrumentRecord* r = static_cast<const tInstrumentRecord*>(m_engineData);
    if (!(r->wFlags & kRecordHasRegions))
        return 0;
    const tRegionRecord* region = r->pKeyRegions[key];
    if (!region) {
        // A key without a region clears the whole room the caller gave, so this must run before
        // *count becomes 0.
        if (array)
            std::fill_n(array, *count, nullptr);
        *count = 0;
        return 0;
    }
    // The count is held to the size of Slots, which keeps the copy loop inside the region.
    const uint32_t have = region->dwDimRegionCount <= uint32_t(kRegionSlots) ? region->dwDimRegionCount
                                                                             : uint32_t(kRegionSlots);
    // Taken before *count is overwritten with the answer.
    const uint32_t room = *count;
    *count = have;
    if (room < have || !array)
        return 0;
    for (uint32_t i = 0; i < have; ++i)
        array[i] = region->Slots[i].pUser;
    return 1;
}

tRegionRecord* CLXInstrument::GetRegionOfDimension(const tDimRegionRecord* dimRegion) const
{
    if (!dimRegion || !m_engineData || !m_bound)
        return nullptr;
    const tInstrumentRecord* r = static_cast<const tInstrumentRecord*>(m_engineData);
    // Searches by address through the regions of every key and returns the first that holds the
    // dimension region; null entries are keys without one.
    for (tRegionRecord* region : r->pKeyRegions) {
        if (!region)
            continue;
        const uint32_t n = region->dwDimRegionCount <= uint32_t(kRegionSlots) ? region->dwDimRegionCount
                                                                              : uint32_t(kRegionSlots);
        for (uint32_t i = 0; i < n; ++i)
            if (region->Slots[i].pUser == dimRegion)
                return region;
    }
    return nullptr;
}

const uint8_t* CLXInstrument::GetDimensionTable() const
{
    if (!m_engineData || !m_bound)
        return nullptr;
    return InstrumentBytes(m_engineData) + InstrumentFields::kParams;
}

uint8_t* CLXInstrument::GetInstrumentHeader()
{
    if (!m_engineData || !m_bound)
        return nullptr;
    return static_cast<tInstrumentRecord*>(m_engineData)->Params;
}

int CLXInstrument::GetDefaultKey() const
{
    const uint8_t* header = GetDimensionTable();
    if (!header)
        return -1;
    uint16_t ks;
    memcpy(&ks, header + kKeyswitchWord, 2);
    // Bits 0 and 15 are ignored. 0x3018 gives low 12 and high 48, so the default key byte is
    // returned; 0x0C18 gives 12 for both, an empty range, so the answer is -1.
    const int low = (ks >> 1) & 0x7F, high = (ks >> 8) & 0x7F;
    return low != high ? int(header[kDefaultKeyByte]) : -1;
}

uint32_t CLXRegion::GetLoop(void* loop) const
{
    if (!m_instrument || !m_instrument->GetClient())
        return 0;
    return EngineCtl::GetLoopRecord(m_instrument->GetClient()->GetEngine(), m_dimRegion, loop);
}

uint32_t CLXRegion::SetLoop(const void* loop)
{
    if (!m_instrument || !m_instrument->GetClient())
        return 0;
    // The instrument serves only as the way to the engine here; its modified flag stays as it was.
    return EngineCtl::SetLoopRecord(m_instrument->GetClient()->GetEngine(), m_dimRegion, loop);
}
