// The instrument parameters as the file stores them ('3lxg', instfile/InstrFormat.h's
// InstrParams) and as the engine reads them in an open instrument's record
// (InstrumentFields.h): the playback reader copies the chunk whole into the record, so
// the two must agree byte for byte. The check stands here, on the side that reads both;
// the file model knows nothing of the engine's records.
#pragma once

#include <cstddef>

#include "engine/core/base/InstrumentFields.h"
#include "instfile/InstrFormat.h"

static_assert(sizeof(InstrParams) == kSize3lxgV3 && kSize3lxgV3 == InstrumentFields::kImageBytes);
static_assert(offsetof(InstrParams, word2) == InstrumentFields::kImageAttenuation);
static_assert(offsetof(InstrParams, word6) == InstrumentFields::kImageFineTune);
static_assert(offsetof(InstrParams, pitchBendRange) == InstrumentFields::kImageBendRange);
static_assert(offsetof(InstrParams, keyRangeWord) == InstrumentFields::kImageKeyRangeWord);
static_assert(offsetof(InstrParams, word16) == InstrumentFields::kImageWord16);
static_assert(offsetof(InstrParams, controller1Number) == InstrumentFields::kImageStoredControllers);
static_assert(offsetof(InstrParams, controller2Value) == InstrumentFields::kImageStoredControllers + 3);
static_assert(offsetof(InstrParams, block) == InstrumentFields::kImageRuleBlocks);
