// The loading requirements of an instrument file for code that has no plug-in engine of
// its own: the instrument writer (the 'einf' chunk) and the dispatch export. The query
// runs the playback reader's walk on a private engine block with the default sample-head
// size; the block is never started, so a save touches no running engine and costs only
// the reads of the file.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"

// Sample-head bytes the stored requirements are counted with.
constexpr uint32_t kDefaultSampleHeadBytes = 0x10000;

// Fills `record` (its size field kept as the caller set it) and `bitmap` for the file at
// `path`: `index` -1 for the whole file, else that instrument; `version` 2 for a format-2
// file, 0 for the current format. False when the file cannot be read or there is no
// memory for the block.
bool QueryInstrumentFileInfo(const char* path, int version, int32_t index, tLoadReqRecord* record,
                             uint8_t* bitmap, uint32_t bitmapBytes);

// Makes QueryInstrumentFileInfo the provider the instrument writer asks.
void InstallLoadRequirementsProvider();
