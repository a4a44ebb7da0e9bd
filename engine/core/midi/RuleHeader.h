// Data blocks of header-form rule storage (four headers per port and per stack head).
// Whoever adds a rule allocates its data here and whoever removes it, or destroys the
// engine block, frees it here.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"

// Gives the header a zero-filled data block of `size` bytes; false when refused.
bool AllocRuleHeaderData(tRuleHeader* header, uint32_t size);
// Frees the header's data block and clears its size and pointer; the rule word stays.
void FreeRuleHeaderData(tRuleHeader* header);
// Empties a header: no data and the empty rule word.
inline void ResetRuleHeader(tRuleHeader* header)
{
    FreeRuleHeaderData(header);
    header->dwRuleWord = kRuleHeaderEmpty;
    header->dwSpare = 0;
}
