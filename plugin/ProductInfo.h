// The instrument's product-information block: names, maker and product codes and the
// engine version, filled from the library's "BLOCK_DATA" resource.
#pragma once

#include "engine/core/base/EngineRecords.h"

// Engine version words set in every block this library hands out. Words 1 and 2 are
// compared when saved state is loaded: state from a newer engine is refused.
constexpr uint32_t kEngineVersionWord1 = 3;
constexpr uint32_t kEngineVersionWord2 = 54;
constexpr uint32_t kEngineVersionWord3 = 3;
constexpr uint32_t kEngineVersionWord4 = 74958;

// Exported plain C entry for host programs. Fills the caller's 4096 bytes; 0 for a
// null block, else 1 (also when the resource is missing: then only the version words
// are set).
extern "C" int __cdecl __productInfo(void* block);

// The library's own entry, used by the plug-in object.
int GetProductInfo(tProductInfo* block);
