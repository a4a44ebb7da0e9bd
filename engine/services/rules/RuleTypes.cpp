#include "engine/services/rules/RuleTypes.h"

#include <windows.h>

#include <cstring>

namespace {

const tRuleType kRuleTypes[kRuleTypeCount] = {
    {256, 0xD, 4, "Transpose Keyboard", 4354},
    {257, 0x0, 130, "Split MIDI", 4355},
    {258, 0xD, 256, "Filter MIDI", 4356},
    {259, 0x0, 4, "Scale MIDI", 4357},
    {4096, 0xF, 35, "Legato(Mono) Mode Selection", 4358},
    {4097, 0x0, 4, "Legato Mode 2", 4359},
    {4098, 0xF, 2104, "Repetition Mode", 4360},
    {4099, 0xF, 2604, "Pattern Alternation", 4361},
    {4100, 0xD, 266, "Controller Triggered", 4362},
    {4101, 0xB, 4, "Release Trigger with Tracking", 8201},
    {4102, 0xD, 2180, "Rule Builder", 8202},
    {4103, 0xB, 2468, "Mando-Tremolo", 4363},
    {4104, 0xB, 3727, "Mono Mode", 4363},
    {260, 0x15, 69276, "Stack Rule", 8403},
    {261, 0x25, 67860, "Zones / Keyboard Mapping", 8403},
    {262, 0x4B, 3727, "Dynamic Expression Filter", 8404},
};

} // namespace

int FindRuleType(uint32_t code)
{
    for (int i = 0; i < kRuleTypeCount; ++i)
        if (kRuleTypes[i].dwCode == code)
            return i;
    return -1;
}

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
    memcpy(name, t->szName, sizeof(t->szName));
    if (description) {
        description[0] = '\0';
        if (LoadStringA(GetModuleHandleA(nullptr), t->dwDescriptionId, description, 256) <= 0)
            description[0] = '\0';
    }
    return 1;
}
