// Loading requirements computed from a written instrument file by the engine's
// formulas (64 KB sample heads, current format), walking the file with the RIFF layer
// alone: an answer independent of the model code, for the writer's 'einf' seam.
#pragma once

#include <cstdint>

#include "instfile/InstrFormat.h"

constexpr uint32_t kFormulaHeadBytes = 0x10000;

int FormulaLoadRequirements(void* context, const char* path, int formatVersion, int instrumentIndex,
                            LoadReqRecord* record, uint8_t* bitmap, uint32_t bitmapBytes);

// A provider that always fails, counting its calls in *context (an int).
int FailingLoadRequirements(void* context, const char* path, int formatVersion, int instrumentIndex,
                            LoadReqRecord* record, uint8_t* bitmap, uint32_t bitmapBytes);
