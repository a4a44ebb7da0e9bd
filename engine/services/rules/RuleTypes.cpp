/*
 * Answers questions about MIDI-rule types from one constant table. FindRuleType searches it by
 * code, RuleTypeOf turns the index into a pointer to the row, and GetRuleType and
 * GetRuleTemplateName copy from that row into the caller's buffers. An unknown code passes through
 * them as -1, null and 0.
 */
#include "engine/services/rules/RuleTypes.h"

#include "engine/core/midi/RuleLayouts.h"

#include <windows.h>

#include <cstring>

namespace {

// The expression filter offers the length of mono mode's record.
const tRuleType kRuleTypes[kRuleTypeCount] = {
    {kRuleTranspose, 0xD, 4, "Transpose Keyboard", 4354},
    {kRuleSplit, 0x0, 130, "Split MIDI", 4355},
    {kRuleFilter, 0xD, FilterRule::kBytes, "Filter MIDI", 4356},
    {kRuleScale, 0x0, 4, "Scale MIDI", 4357},
    {kRuleLegato, 0xF, LegatoRule::kBytes, "Legato(Mono) Mode Selection", 4358},
    {kRuleLegato2, 0x0, 4, "Legato Mode 2", 4359},
    {kRuleRepetition, 0xF, PatternRule::kRepetitionBytes, "Repetition Mode", 4360},
    {kRulePattern, 0xF, PatternRule::kAlternationBytes, "Pattern Alternation", 4361},
    {kRuleTrigger, 0xD, TriggerRule::kBytes, "Controller Triggered", 4362},
    {kRuleTracking, 0xB, 4, "Release Trigger with Tracking", 8201},
    {kRuleBuilder, 0xD, 2180, "Rule Builder", 8202},
    {kRuleTremolo, 0xB, TremoloRule::kBytes, "Mando-Tremolo", 4363},
    {kRuleMono, 0xB, MonoRule::kBytes, "Mono Mode", 4363},
    {kRuleStack, 0x15, 69276, "Stack Rule", 8403},
    {kRuleKeyMap, 0x25, 67860, "Zones / Keyboard Mapping", 8403},
    {kRuleExpression, 0x4B, MonoRule::kBytes, "Dynamic Expression Filter", 8404},
};

} // namespace

int FindRuleType(uint32_t code)
{
    for (int i = 0; i < kRuleTypeCount; ++i)
        if (kRuleTypes[i].dwCode == code)
            return i;
    return -1;
}

// The row belongs to a constant table, so the pointer stays valid while the program runs and must
// not be freed.
const tRuleType* RuleTypeOf(uint32_t code)
{
    const int i = FindRuleType(code);
    return i < 0 ? nullptr : &kRuleTypes[i];
}

int GetRuleType(uint32_t code, tRuleType* entry)
{
    const tRuleType* t = RuleTypeOf(code);
    if (!t || !entry)
        return 0;
    *entry = *t;
    return 1;
}

int GetRuleTemplateName(uint32_t code, char* name, char* description)
{
    const tRuleType* t = RuleTypeOf(code);
    if (!t || !name)
        return 0;
    // Copies the whole 64-byte field however short the text is, so a smaller buffer would be
    // overrun.
    memcpy(name, t->szName, sizeof(t->szName));
    if (description) {
        // Emptied before the load and again when it fails, so the caller gets a terminated text
        // either way.
        description[0] = '\0';
        if (LoadStringA(GetModuleHandleA(nullptr), t->dwDescriptionId, description, 256) <= 0)
            description[0] = '\0';
    }
    return 1;
}
