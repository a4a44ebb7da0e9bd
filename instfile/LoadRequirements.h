// Where the writer gets the loading requirements it stores in 'einf'.
//
// The engine's playback reader computes them by walking a written file (the whole file,
// then each instrument). The engine side installs a provider when it starts; without
// one, or when the provider fails, a save fails rather than store records the engine
// would trust and load nothing from.
#pragma once

#include <cstdint>

#include "instfile/InstrFormat.h"

// Fills `record` (48 bytes: the writer has set its size field, which the provider keeps)
// and the wave bitmap of `bitmapBytes` bytes (zeroed by the writer) for the file at
// `path`: instrument index -1 for the whole file, else that instrument. `formatVersion`
// is 2 for a format-2 file and 0 for the current format. Nonzero when filled.
typedef int (*PFN_LOAD_REQUIREMENTS)(void* context, const char* path, int formatVersion, int instrumentIndex,
                                     LoadReqRecord* record, uint8_t* bitmap, uint32_t bitmapBytes);

// Installs the provider for every model of the process (null removes it).
void SetLoadRequirementsProvider(PFN_LOAD_REQUIREMENTS provider, void* context);
PFN_LOAD_REQUIREMENTS GetLoadRequirementsProvider(void** context);
