// MIDI rules: the rule word and the rule codes, the one place that names them. The rule
// model, the rule editors and the editor window read the codes from here; the byte
// layouts of the rules' data are in RuleLayouts.h.
#pragma once

#include <cstdint>

// The rule word.
constexpr uint32_t kRuleCodeMask = 0xFFFF;
constexpr uint32_t kRulePresent = 0x10000;
constexpr uint32_t kRuleBypassed = 0x20000;
constexpr uint32_t kRuleLiveArea = 0x40000; // the rule owns a 16-byte item editors watch
constexpr uint32_t kRuleLiveShift = 19;     // bits 19-24: that item's index
constexpr uint32_t kRuleLiveIndexMask = 0x3Fu << 19;
constexpr uint32_t kRuleHeaderForm = 0x2000000; // the data is held by a header

// Rule codes.
constexpr uint32_t kRuleTranspose = 256;
constexpr uint32_t kRuleSplit = 257;
constexpr uint32_t kRuleFilter = 258;
constexpr uint32_t kRuleScale = 259; // stored only
constexpr uint32_t kRuleStack = 260;
constexpr uint32_t kRuleKeyMap = 261;
constexpr uint32_t kRuleExpression = 262; // always in an instrument's block 3
constexpr uint32_t kRuleLegato = 4096;
constexpr uint32_t kRuleLegato2 = 4097; // stored only
constexpr uint32_t kRuleRepetition = 4098;
constexpr uint32_t kRulePattern = 4099;
constexpr uint32_t kRuleTrigger = 4100;
constexpr uint32_t kRuleTracking = 4101;
constexpr uint32_t kRuleBuilder = 4102;
constexpr uint32_t kRuleTremolo = 4103;
constexpr uint32_t kRuleMono = 4104;
