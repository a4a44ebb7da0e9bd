/*
 * Keeps header data on the process heap; the old block is freed before the new one is requested,
 * so a refused allocation leaves the header without data.
 */
#include "engine/core/midi/RuleHeader.h"

#include <windows.h>

bool AllocRuleHeaderData(tRuleHeader* header, uint32_t size)
{
    FreeRuleHeaderData(header);
    // A size of 0 still gets one byte, so pData is non-null while dwDataSize is 0.
    void* data = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size ? size : 1);
    if (!data)
        return false;
    header->pData = data;
    header->dwDataSize = size;
    return true;
}

void FreeRuleHeaderData(tRuleHeader* header)
{
    if (header->pData)
        HeapFree(GetProcessHeap(), 0, header->pData);
    header->pData = nullptr;
    header->dwDataSize = 0;
}
