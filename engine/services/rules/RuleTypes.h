// The MIDI-rule types the rule editors offer: one fixed table of codes, the targets each
// applies to, the length of its data, its name and the id of its description text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/midi/RuleCodes.h"

// Applicability bits of a rule type (bits 0x1, 0x2 and 0x4 belong to the editors).
enum : uint32_t
{
    kRuleForInstruments = 0x8,
    kRuleForStacks = 0x10,
    kRuleForChannels = 0x20,
    kRuleTargetBits = 0x38,
    kRuleJoinsOthers = 0x40, // may be added to a target that already has rules
};

#pragma pack(push, 1)
struct tRuleType
{
    uint32_t dwCode;
    uint32_t dwFlags;
    uint32_t dwDataLength;
    char szName[64];
    uint32_t dwDescriptionId;
};
#pragma pack(pop)
static_assert(sizeof(tRuleType) == 80);
static_assert(offsetof(tRuleType, szName) == 12);
static_assert(offsetof(tRuleType, dwDescriptionId) == 76);

constexpr int kRuleTypeCount = 16;

// Index 0 to 15 of the code's entry, or -1.
int FindRuleType(uint32_t code);
// The code's entry, or null.
const tRuleType* RuleTypeOf(uint32_t code);
// Copies the code's entry: 1 when found, 0 otherwise.
int GetRuleType(uint32_t code, tRuleType* entry);
// The type's name into `name` (64 bytes) and, when `description` (256 bytes) is given,
// its description text from the program's string table (empty when the table has none).
// 1 when the type exists; 0 for a null buffer or a code outside the table.
int GetRuleTemplateName(uint32_t code, char* name, char* description);
