// Checks of rule data that enters the engine from outside (a rule control's data, a
// restored preset or chunk). Each code the engine runs has a layout; the table here
// says how many bytes it needs and which counts and indexes in it must stay inside
// their tables. Data that fails is refused whole. Fields the engine keeps for itself
// while a rule runs (pending events, voices) mean nothing in data from outside: they
// are cleared when data enters and when it is saved.
#pragma once

#include <cstdint>

// True when `size` bytes of data are a sound rule of `code`. Codes the engine only
// stores take any data.
bool CheckRuleData(uint32_t code, const uint8_t* data, uint32_t size);
// The smallest data size the engine reads for `code` (0 for codes it only stores).
uint32_t RuleDataMinimum(uint32_t code);
// Clears the run-time fields of rule data of `code` (as far as `size` reaches).
void ClearRuleRunState(uint32_t code, uint8_t* data, uint32_t size);
// Copies the run-time fields of `code` from the engine's own data into data that
// replaces it, so that a write from outside never sets them.
void KeepRuleRunState(uint32_t code, uint8_t* into, const uint8_t* from, uint32_t size);
