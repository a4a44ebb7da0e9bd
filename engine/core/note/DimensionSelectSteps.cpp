// The region-side steps of the dimension selection.
#include "engine/core/note/DimensionSelectSteps.h"

#include "engine/core/base/DimRegionParams.h"
#include "instfile/InstrFormat.h"

namespace DimensionSelect {

namespace {

// A dimension of the right type but with no bits counts as absent.
bool Used(const tDimDef& d, uint8_t type)
{
    return d.bType == type && d.bBits;
}

} // namespace

uint32_t Zones(const tDimDef& d)
{
    const uint32_t all = 1u << (d.bBits > 8 ? 8 : d.bBits);
    const uint32_t z = d.bKept[kSlotZones];
    // With 3 bits, a kept count of 5 gives 5 zones, while 0, 1 or 9 falls back to all 8.
    return z <= 1 || z > all ? all : z;
}

const tDimRegionRecord* Choice(const tRegionRecord* region, uint32_t index)
{
    return index < uint32_t(kRegionSlots) && index < region->dwDimRegionCount ? region->Slots[index].pKernel
                                                                              : nullptr;
}

tNoteVoices NoteVoices(const tRegionRecord* region)
{
    const tDimDef& first = region->Dims[0];
    const tDimDef& second = region->Dims[1];
    uint32_t n = 1;
    // A stereo dimension followed by 3 layers gives 6 voices, and a one-bit stereo dimension alone
    // gives 2.
    if (Used(first, kDimStereo))
        n = Used(second, kDimLayer) ? 2 * Zones(second) : 1u << (first.bBits > 8 ? 8 : first.bBits);
    else if (Used(first, kDimLayer))
        n = Zones(first);
    // Each voice's entry is a choice index below 256.
    if (n > 256)
        n = 256;
    const bool layered = Used(first, kDimLayer) || Used(second, kDimLayer);
    return {n, layered && first.bType != kDimStereo};
}

uint32_t EqualZone(const tDimDef& d, uint32_t value)
{
    // With 2 bits at shift 3, value 100 gives 100 >> 5 = 3, returned as 3 << 3 = 24. Limiting the
    // bits to 7 keeps the shift count from going negative.
    return ((value & 0x7F) >> (7 - (d.bBits > 7 ? 7 : d.bBits))) << (d.bKept[kSlotShift] & 7);
}

uint32_t SearchZone(const tRegionRecord* region, uint32_t slot, const tDimDef& d, uint32_t base,
                    uint32_t value)
{
    const uint32_t shift = d.bKept[kSlotShift] & 7;
    const uint32_t zones = Zones(d);
    uint32_t last = 0;
    for (uint32_t z = 0; z < zones; ++z) {
        const uint32_t bits = z << shift;
        // `base` must have this dimension's own bits clear, because the two are joined by OR. With
        // shift 2 and upper limits 40, 80 and 127, value 64 stops at zone 1 and returns 4. A zone
        // without a valid choice cannot match, but still becomes the fallback.
        if ((bits | base) > 255)
            break;
        last = bits;
        const CDimRegionParams p(Choice(region, base | bits));
        if (p.Valid() && p.UpperLimit(slot) >= value)
            return bits;
    }
    return last;
}

uint32_t VelocityZone(const tRegionRecord* region, uint32_t slot, bool v3, uint32_t base, uint32_t velocity)
{
    const tDimDef& d = region->Dims[slot];
    if (v3)
        return SearchZone(region, slot, d, base, velocity);
    // As `base` carries no velocity bits, this is the choice of velocity zone 0; if it has no old
    // limit, no search is made.
    const CDimRegionParams p(Choice(region, base));
    if (!p.Valid() || !p.VelocityLimitV2())
        return EqualZone(d, velocity);
    // Format 2: the first zone whose choice's old velocity limit reaches the velocity,
    // else the last.
    const uint32_t shift = d.bKept[kSlotShift] & 7;
    // The zone count comes from the mask here, not from Zones: mask 0x0C at shift 2 gives 3 + 1 =
    // 4.
    const uint32_t zones = ((d.bKept[kSlotMask] >> shift) & 0xFF) + 1;
    uint32_t zone = 0;
    for (uint32_t z = 0; z < zones && z < 256; ++z) {
        // Set before the test, so a search that finds no limit high enough ends on the last zone.
        zone = (z << shift) & 0xFF;
        const CDimRegionParams upper(Choice(region, base | zone));
        if (upper.Valid() && upper.VelocityLimitV2() >= velocity)
            break;
    }
    return zone;
}

} // namespace DimensionSelect
