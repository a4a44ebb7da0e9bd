/*
 * Vets rule data by size and content, and clears or carries over its run-time fields.
 * CheckRuleData bounds the size by kRuleDataMax and RuleDataMinimum before it hands the bytes to a
 * per-code check, so those checks read their fixed fields without testing the size again.
 * ClearRuleRunState and KeepRuleRunState work from one table, kRunRanges, so a range listed there
 * is both cleared and kept.
 */
#include "engine/core/midi/RuleDataCheck.h"

#include <cstring>

#include "engine/core/midi/RuleLayouts.h"

namespace {

// Pattern state of the repetition and alternation rules: the pattern count and the
// current pattern and step index the table of patterns.
bool PatternsSound(const uint8_t* data, uint32_t patterns)
{
    const uint32_t count = data[PatternRule::kCount];
    if (count > PatternRule::kMaxPatterns)
        return false;
    // With a count of 0 there is no pattern to point at, so the current pattern is not tested.
    if (count && data[PatternRule::kCurrent] >= count)
        return false;
    if (data[PatternRule::kStep] >= PatternRule::kMaxSteps)
        return false;
    // The length byte of pattern p is at patterns + 49 * p: pattern 2 of a repetition rule has it
    // at 40 + 98 = 138. The cap of 31 patterns keeps these reads inside the rule's minimum size.
    for (uint32_t p = 0; p < count; ++p)
        if (data[patterns + p * PatternRule::kPatternBytes] > PatternRule::kMaxSteps)
            return false;
    return true;
}

bool KeyMapSound(const uint8_t* data)
{
    for (uint32_t i = 0; i < 16u * 128u; ++i) {
        const uint8_t k = data[KeyMapRule::kKeyMaps + i];
        if (k > 127 && k != KeyMapRule::kDrop)
            return false;
    }
    return true;
}

// Needs 166 + 2 * count bytes, so 3 members take 172. The count is bounded before BytesFor
// multiplies it, which keeps a huge count from wrapping round to a small size.
bool StackSound(const uint8_t* data, uint32_t size)
{
    const uint32_t count = ReadU32(data, StackRule::kCount);
    // The selected member is state (a count that shrinks may leave it behind); only the
    // ranges the count reaches must be there.
    return count <= StackRule::kMaxMembers && size >= StackRule::BytesFor(count);
}

bool TriggersSound(const uint8_t* data, uint32_t size)
{
    const uint32_t count = ReadU32(data, TriggerRule::kCount);
    return count <= TriggerRule::kMaxTriggers &&
           size >= TriggerRule::kTriggers + count * TriggerRule::kTriggerBytes;
}

bool BuilderSound(const uint8_t* data, uint32_t size)
{
    const uint32_t count = ReadU32(data, BuilderRule::kCount);
    if (count > BuilderRule::kMaxEntries || size < BuilderRule::kOrder + count)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // The order bytes may name entries in any sequence, so the size must reach the highest one
        // named: entry 3 needs 128 + 4 * 16 = 192 bytes, even when it is the only one.
        const uint32_t entry = data[BuilderRule::kOrder + i];
        if (entry >= BuilderRule::kMaxEntries ||
            size < BuilderRule::kEntries + (entry + 1) * BuilderRule::kEntryBytes)
            return false;
    }
    return true;
}

bool MonoSound(const uint8_t* data)
{
    // The count may be 128 itself, one for each key of the velocity table that follows it.
    return ReadU32(data, MonoRule::kHeldCount) <= 128;
}

} // namespace

uint32_t RuleDataMinimum(uint32_t code)
{
    switch (code) {
    case kRuleTranspose:
        return 1;
    case kRuleFilter:
        return FilterRule::kBytes;
    case kRuleStack:
        return StackRule::kHeadBytes;
    case kRuleKeyMap:
        return KeyMapRule::kBytes;
    case kRuleExpression:
        return ExpressionParams::kAt + ExpressionParams::kBytes;
    case kRuleLegato:
        return LegatoRule::kBytes;
    case kRuleRepetition:
        return PatternRule::kRepetitionBytes;
    case kRulePattern:
        return PatternRule::kAlternationBytes;
    case kRuleTrigger:
        return TriggerRule::kTriggers;
    case kRuleTracking:
        return 4;
    case kRuleBuilder:
        return BuilderRule::kOrder;
    case kRuleTremolo:
        return TremoloRule::kBytes;
    case kRuleMono:
        return MonoRule::kBytes;
    // The split, scale and second legato codes land here with unknown codes, which leaves
    // kRuleDataMax as their only size limit.
    default:
        return 0;
    }
}

bool CheckRuleData(uint32_t code, const uint8_t* data, uint32_t size)
{
    if (size > kRuleDataMax)
        return false;
    if (size < RuleDataMinimum(code))
        return false;
    switch (code) {
    case kRuleStack:
        return StackSound(data, size);
    case kRuleKeyMap:
        return KeyMapSound(data);
    case kRuleRepetition:
        return PatternsSound(data, PatternRule::kRepetitionPatterns);
    case kRulePattern:
        return PatternsSound(data, PatternRule::kAlternationPatterns);
    case kRuleTrigger:
        return TriggersSound(data, size);
    case kRuleBuilder:
        return BuilderSound(data, size);
    case kRuleMono:
        return MonoSound(data);
    default:
        return true;
    }
}

namespace {
struct tRunRange
{
    uint32_t dwCode, dwOffset, dwBytes;
};
// The fields the engine keeps for itself while a rule runs.
constexpr tRunRange kRunRanges[] = {
    {kRuleRepetition, PatternRule::kPendingOff, 128 * 4},
    {kRuleTremolo, TremoloRule::kPendingRepeat, 128 * 4},
    {kRuleTremolo, TremoloRule::kLastVoice, 128 * 4},
    {kRuleTremolo, TremoloRule::kReleaseVoice, 128 * 4},
    {kRuleMono, MonoRule::kSoundingVoice, 4},
    {kRuleMono, MonoRule::kReleaseVoice, 4},
    {kRuleExpression, MonoRule::kSoundingVoice, 4}, // the voice of the last note
};
} // namespace

void ClearRuleRunState(uint32_t code, uint8_t* data, uint32_t size)
{
    // A range is cleared whole or skipped: with 1,000 bytes of tremolo data the range at 162 is
    // cleared, and those at 1442 and 1954 are left out.
    for (const tRunRange& r : kRunRanges)
        if (r.dwCode == code && r.dwOffset + r.dwBytes <= size)
            memset(data + r.dwOffset, 0, r.dwBytes);
}

// Both buffers must hold `size` bytes, as one bound serves the read and the write.
void KeepRuleRunState(uint32_t code, uint8_t* into, const uint8_t* from, uint32_t size)
{
    for (const tRunRange& r : kRunRanges)
        if (r.dwCode == code && r.dwOffset + r.dwBytes <= size)
            memcpy(into + r.dwOffset, from + r.dwOffset, r.dwBytes);
}
