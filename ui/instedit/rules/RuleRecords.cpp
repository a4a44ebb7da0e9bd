/*
 * Reads, resets and tests key map and stack rule records in place; the callers must pass records
 * long enough, as no length is checked here.
 */
#include "ui/instedit/rules/RuleRecords.h"

#include <algorithm>
#include <cstring>

namespace RuleRecords {

bool IsKeyMapIdentity(const uint8_t* record)
{
    // Reads bytes 16 to 2063. A silenced key (255) never equals its number, so it counts as a
    // change.
    for (int channel = 0; channel < 16; ++channel)
        for (int key = 0; key < 128; ++key)
            if (record[KeyMapAt(channel, key)] != key)
                return false;
    return true;
}

void ClearKeyMapChannel(uint8_t* record, int channel)
{
    for (int key = 0; key < 128; ++key)
        record[KeyMapAt(channel, key)] = static_cast<uint8_t>(key);
}

uint32_t ReadU32(const uint8_t* record, size_t at)
{
    uint32_t value = 0;
    // memcpy, since a field such as the one at 34 is unaligned.
    std::memcpy(&value, record + at, sizeof(value));
    return value;
}

void WriteU32(uint8_t* record, size_t at, uint32_t value)
{
    std::memcpy(record + at, &value, sizeof(value));
}

uint32_t StackMemberCount(const uint8_t* record)
{
    return std::min(ReadU32(record, kStackMemberCount), kMaxMembers);
}

Zone DefaultZone(const uint8_t keyMask[128])
{
    int low = -1;
    int high = -1;
    for (int key = 0; key < 128; ++key) {
        if (keyMask[key] == 0)
            continue;
        if (low < 0)
            low = key;
        // Gaps do not split the zone: keys 40, 41 and 60 give 40-60.
        high = key;
    }
    if (low < 0)
        return {0, 127};
    return {static_cast<uint8_t>(low), static_cast<uint8_t>(high)};
}

bool IsStackRuleDefault(const uint8_t* record, const std::vector<Zone>& defaults)
{
    if (ReadU32(record, kStackMode) != 0)
        return false;
    const uint32_t count = StackMemberCount(record);
    for (uint32_t i = 0; i < count; ++i) {
        const Zone zone{record[kStackZones + 2 * i], record[kStackZones + 2 * i + 1]};
        // With a default of 36-96, both 36-96 and 0-127 pass, but 36-95 does not. Past the end of
        // `defaults` only the whole keyboard passes.
        const bool whole = zone.first == 0 && zone.second >= 127;
        if (!whole && (i >= defaults.size() || zone != defaults[i]))
            return false;
    }
    return true;
}

} // namespace RuleRecords
