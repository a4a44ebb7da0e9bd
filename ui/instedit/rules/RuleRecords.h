// What the rule editors read and write of the two rule records they edit, the key map
// (kRuleKeyMap) and the stack rule (kRuleStack), as pure functions over the record bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/services/rules/RuleTypes.h"

namespace RuleRecords {

// Key map: entry (channel, key) at 16 + 128 channel + key; 255 plays nothing.
constexpr size_t kKeyMapEntries = 16;
constexpr uint8_t kSilence = 255;
inline size_t KeyMapAt(int channel, int key)
{
    return kKeyMapEntries + 128 * static_cast<size_t>(channel) + static_cast<size_t>(key);
}
// Every key of every channel maps to itself.
bool IsKeyMapIdentity(const uint8_t* record);
// Every key of one channel maps to itself again.
void ClearKeyMapChannel(uint8_t* record, int channel);

// Stack rule fields.
constexpr size_t kStackMode = 8;
constexpr size_t kStackMemberCount = 16;
constexpr size_t kStackMembersUsed = 20;
constexpr size_t kStackSwitchLow = 32;
constexpr size_t kStackSwitchHigh = 33;
constexpr size_t kStackController = 34; // u32, unaligned
constexpr size_t kStackZones = 166;     // member i: low, high at 166 + 2 i
constexpr uint32_t kMaxMembers = 255;

uint32_t ReadU32(const uint8_t* record, size_t at);
void WriteU32(uint8_t* record, size_t at, uint32_t value);
// The record's member count, capped at the 255 members that have zones.
uint32_t StackMemberCount(const uint8_t* record);

using Zone = std::pair<uint8_t, uint8_t>;
// A member's default play zone from its first key mask: its lowest and highest key with
// a region; 0-127 when it has none.
Zone DefaultZone(const uint8_t keyMask[128]);
// True when the mode is 0 (all members active) and every member's zone is at its
// default: the one computed from its key mask (`defaults`, by member; may be shorter)
// or the whole keyboard.
bool IsStackRuleDefault(const uint8_t* record, const std::vector<Zone>& defaults);

} // namespace RuleRecords
