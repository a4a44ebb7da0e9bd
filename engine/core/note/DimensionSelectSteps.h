// The steps of the dimension selection that depend on the region alone: how many voices
// a note of the region needs, and how a dimension's value becomes its zone bits. Each
// dimension of a region takes some bits of the choice index; a value 0..127 falls in one
// of its zones, either split equally or by the upper limits the choices keep for the
// dimension. CNoteHandler::SelectDimensionRegion runs them with the channel's state.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"

namespace DimensionSelect {

// Dimension slot bytes after type and bit count.
enum
{
    kSlotShift = 0,
    kSlotMask = 1,
    kSlotZones = 2,
    kSlotCounter = 3
};

// The zones of a dimension: its zone count, or as many as its bits give (at most 256).
uint32_t Zones(const tDimDef& d);

// The choice at `index` of the region's table; null past the table.
const tDimRegionRecord* Choice(const tRegionRecord* region, uint32_t index);

// Voices a note of the region plays (a stereo first dimension gives a pair per layer)
// and whether its entries in the choice list are followed by separators (a layered region
// not split by channel).
struct tNoteVoices
{
    uint32_t dwCount;
    bool bSeparators;
};
tNoteVoices NoteVoices(const tRegionRecord* region);

// Zone bits of a value 0..127 in a dimension of equal zones.
uint32_t EqualZone(const tDimDef& d, uint32_t value);

// Zone bits of a value in a format-3 dimension (slot `slot`): the first zone whose
// choice (with the other dimensions' bits `base`) has an upper limit reaching the value,
// else the last zone inside the table.
uint32_t SearchZone(const tRegionRecord* region, uint32_t slot, const tDimDef& d, uint32_t base,
                    uint32_t value);

// Zone bits of a velocity in the velocity dimension (slot `slot`) for the choice
// index `base` of the other dimensions: format 3 (`v3`) by the upper limits; format 2
// by the old velocity limits when the base choice has one, else in equal zones.
uint32_t VelocityZone(const tRegionRecord* region, uint32_t slot, bool v3, uint32_t base, uint32_t velocity);

} // namespace DimensionSelect
