/*
 * Holds a region's dimension slots and the dimension regions they address. Each slot in use claims
 * a run of bits in an index of up to 8 bits, and that index selects both a CDimRegion and its wave
 * link, kept in two parallel arrays that have to move together. Setting a slot resizes the list
 * through SetDimRegionCount. RecomputeSplits and SetZoneCount write the zones' upper limits into
 * the dimension regions. SortDimensions reorders the slots and packs their bits from 0 up,
 * carrying dimension regions and links along through MoveSlotDown.
 */
#include "instfile/InstrRegion.h"

#include <algorithm>
#include <cstring>

namespace {
int Clamp(int v, int low, int high)
{
    return v < low ? low : (v > high ? high : v);
}

// The index bits of a slot as a mask: 2 bits at shift 3 give 3 << 3 = 0x18.
uint8_t MakeMask(int bits, int shift)
{
    return uint8_t((((1u << bits) - 1) << shift) & 0xFF);
}

// Even split of 0..127 over `zones` zones: the upper limit of `zone`.
int EvenLimit(int zone, int zones)
{
    if (zones <= 0)
        return 127;
    // Three zones get the limits 41, 84 and 127. A zone past the last one in use is held at 127.
    int v = ((zone + 1) * 128) / zones - 1;
    return v > 127 ? 127 : v;
}

// Types whose limits SpreadSlot computes afresh from the zone count, ignoring what was set on the
// zones.
bool IsSpecialEvenType(int type)
{
    return type >= 128 && type != kDimVelocity && type != kDimAftertouch;
}
}

CInstrRegion::CInstrRegion()
    : m_keyLow(0), m_keyHigh(127), m_keyGroup(0), m_velocityLow(0), m_velocityHigh(127), m_stagedWave(-1)
{
    // Zero bits mark a slot as unused, and -1 below stands for no wave. The list of dimension
    // regions starts empty.
    memset(m_dims, 0, sizeof(m_dims));
    for (int32_t& link : m_waveLinks)
        link = -1;
    for (int16_t& order : m_slotOrder)
        order = -1;
}

CInstrRegion::~CInstrRegion() = default;

void CInstrRegion::SetKeyRange(int low, int high)
{
    low = Clamp(low, 0, 127);
    // The upper end is held against the corrected lower end, so a reversed range such as 100 to 50
    // becomes 100 to 100.
    high = Clamp(high, low, 127);
    m_keyLow = uint16_t(low);
    m_keyHigh = uint16_t(high);
}

void CInstrRegion::SetVelocityRange(int low, int high)
{
    low = Clamp(low, 0, 127);
    high = Clamp(high, low, 127);
    m_velocityLow = uint16_t(low);
    m_velocityHigh = uint16_t(high);
}

// ---------------------------------------------------------------------------------------
// Slots

bool CInstrRegion::SetDimension(int slot, int type, int bits, int shift, int zoneCount)
{
    // The index has 8 bits, so a slot must end at bit 8 or below.
    if (slot < 0 || slot >= kDimensionSlots || bits < 0 || shift < 0 || bits + shift > 8)
        return false;
    // Built aside and stored only once the checks have passed, so a refused call leaves the region
    // as it was.
    DimensionDef def = {};
    if (bits > 0) {
        if (type <= 0 || type > 255)
            return false;
        def.type = uint8_t(type);
        def.bits = uint8_t(bits);
        def.shift = uint8_t(shift);
        def.mask = MakeMask(bits, shift);
        if (def.mask & GetUsedMask(slot))
            return false; // the slots of one region never share index bits
        // 0 stands for all zones the bits allow. A count out of range is stored that way, and so
        // is 256, which does not fit the byte; GetZonesInUse turns it back into 1 << bits.
        def.zoneCount = uint8_t(zoneCount >= 0 && zoneCount <= (1 << bits) ? zoneCount : 0);
    }
    m_dims[slot] = def;
    if (bits == 0) {
        m_zoneNames[slot].clear();
        m_dimNames[slot].clear();
    }
    // The list grows or shrinks at its end only. Existing dimension regions keep their index and
    // are not rearranged for the new slot layout.
    SetDimRegionCount(int(GetRequiredDimRegionCount()));
    return true;
}

int CInstrRegion::FindSlotOfType(int type) const
{
    for (int s = 0; s < kDimensionSlots; ++s)
        if (m_dims[s].bits && m_dims[s].type == type)
            return s;
    // Test for -1 before using the result as a slot: the accessors mask the slot with 7 and would
    // take it for slot 7.
    return -1;
}

// Rebuilds the mask after bits or shift were changed directly, and reports whether it differs. A
// slot without bits loses its type as well.
bool CInstrRegion::UpdateMask(int slot)
{
    DimensionDef& d = m_dims[slot & 7];
    uint8_t mask = d.bits ? MakeMask(d.bits > 8 ? 8 : d.bits, d.shift & 7) : 0;
    if (d.bits == 0)
        d.type = 0;
    bool changed = mask != d.mask;
    d.mask = mask;
    return changed;
}

uint32_t CInstrRegion::GetRequiredDimRegionCount() const
{
    // The highest bit in use decides, not the sum of the bits: slots on bits 0-1 and on bit 4 need
    // 32 dimension regions, although only 8 of the indices are combinations of their zones.
    // Without slots the answer is 1.
    int top = 0;
    for (const DimensionDef& d : m_dims)
        if (d.bits)
            top = std::max(top, int(d.shift) + int(d.bits));
    return 1u << std::min(top, 8);
}

uint32_t CInstrRegion::GetUsedMask(int exceptSlot) const
{
    uint32_t mask = 0;
    for (int s = 0; s < kDimensionSlots; ++s)
        if (s != exceptSlot && m_dims[s].bits)
            mask |= m_dims[s].mask;
    return mask;
}

int CInstrRegion::GetZoneCount(int slot) const
{
    return m_dims[slot & 7].zoneCount;
}

int CInstrRegion::GetZonesInUse(int slot) const
{
    const DimensionDef& d = m_dims[slot & 7];
    return d.zoneCount ? d.zoneCount : 1 << d.bits;
}

void CInstrRegion::SetZoneCount(int slot, int count, bool respread)
{
    DimensionDef& d = m_dims[slot & 7];
    if (count < 0 || count > (1 << d.bits))
        return;
    d.zoneCount = uint8_t(count); // 256 zones of an 8-bit slot are stored as 0
    if (!respread || !d.bits)
        return;
    // Read after the new count is stored, so that 0 already means all zones. The index gives the
    // zone: with mask 0x0C and shift 2, index 13 is in zone 3.
    int zones = GetZonesInUse(slot);
    for (int i = 0; i < GetDimRegionCount(); ++i)
        SetUpperLimit(i, slot, EvenLimit((i & d.mask) >> d.shift, zones));
}

const char* CInstrRegion::GetZoneName(int slot, int zone) const
{
    const std::vector<std::string>& names = m_zoneNames[slot & 7];
    if (zone < 0 || zone >= int(names.size()))
        return nullptr;
    // The pointer belongs to the stored string and may dangle once the slot's names are changed,
    // sorted or cleared.
    return names[size_t(zone)].c_str();
}

void CInstrRegion::SetZoneName(int slot, int zone, const std::string& name)
{
    if (zone < 0 || zone >= kMaxDimRegions)
        return;
    std::vector<std::string>& names = m_zoneNames[slot & 7];
    if (int(names.size()) <= zone)
        names.resize(size_t(zone) + 1);
    names[size_t(zone)] = name;
}

void CInstrRegion::NormalizeSlotOrder()
{
    bool taken[kDimensionSlots] = {};
    for (int s = 0; s < kDimensionSlots; ++s) {
        const DimensionDef& d = m_dims[s];
        if (!d.bits || d.type == kDimStereo || d.type == kDimVelocity)
            continue;
        // A number already in range and still free is kept; otherwise the slot takes the lowest
        // free one. Earlier slots win: orders 1, 1, 0 become 1, 0, 2, because the second slot
        // takes the 0 the third one had.
        int n = m_slotOrder[s];
        if (n < 0 || n >= kDimensionSlots || taken[n]) {
            n = 0;
            while (n < kDimensionSlots && taken[n])
                ++n;
        }
        if (n < kDimensionSlots) {
            taken[n] = true;
            m_slotOrder[s] = int16_t(n);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Dimension regions

CDimRegion* CInstrRegion::GetDimRegion(int index) const
{
    if (index < 0 || index >= GetDimRegionCount())
        return nullptr;
    return m_dimRegions[size_t(index)].get();
}

void CInstrRegion::SetDimRegionCount(int count)
{
    count = Clamp(count, 0, kMaxDimRegions);
    while (GetDimRegionCount() > count) {
        m_dimRegions.pop_back();
        // After pop_back the size is the index just removed, so its link goes with it and cannot
        // reappear if the list grows again.
        m_waveLinks[m_dimRegions.size()] = -1;
    }
    while (GetDimRegionCount() < count)
        m_dimRegions.push_back(std::make_unique<CDimRegion>(this));
}

bool CInstrRegion::AddDimRegion(CDimRegion* dimRegion)
{
    // On this refusal the caller still owns dimRegion; past this point the region owns it. A null
    // argument adds a new one.
    if (GetDimRegionCount() >= kMaxDimRegions)
        return false;
    std::unique_ptr<CDimRegion> added(dimRegion ? dimRegion : new CDimRegion(this));
    added->SetRegion(this);
    m_dimRegions.push_back(std::move(added));
    return true;
}

int32_t CInstrRegion::GetWaveIndex(int index) const
{
    if (index < 0 || index >= GetDimRegionCount())
        return -1;
    return m_waveLinks[index];
}

void CInstrRegion::SetWaveIndex(int index, int32_t wave)
{
    if (index < 0 || index >= kMaxDimRegions)
        return;
    // The link is stored even when no dimension region exists at the index yet; only an existing
    // one is told about the wave.
    m_waveLinks[index] = wave;
    // A loaded instrument's record follows; a refusal leaves it playing its wave.
    if (CDimRegion* dr = GetDimRegion(index))
        dr->PushWaveToEngine(wave);
}

// Changes the table alone, without the push to the engine that SetWaveIndex makes.
void CInstrRegion::SetWaveLink(int index, int32_t wave)
{
    if (index >= 0 && index < kMaxDimRegions)
        m_waveLinks[index] = wave;
}

int CInstrRegion::GetUpperLimit(int index, int slot) const
{
    const CDimRegion* dr = GetDimRegion(index);
    // A missing dimension region reads as 0, which the split code also takes for a limit not set.
    return dr ? dr->params.upperLimits[slot & 7] : 0;
}

void CInstrRegion::SetUpperLimit(int index, int slot, int value)
{
    CDimRegion* dr = GetDimRegion(index);
    if (dr)
        dr->params.upperLimits[slot & 7] = uint8_t(Clamp(value, 0, 127));
}

void CInstrRegion::SetUpperLimitForType(int index, int type, int value)
{
    int slot = FindSlotOfType(type);
    if (slot >= 0)
        SetUpperLimit(index, slot, value);
}

// ---------------------------------------------------------------------------------------
// Splits

void CInstrRegion::SpreadSlot(int slot)
{
    const DimensionDef& d = m_dims[slot];
    int zones = GetZonesInUse(slot);
    int zoneSlots = 1 << d.bits;
    if (IsSpecialEvenType(d.type)) {
        for (int i = 0; i < GetDimRegionCount(); ++i)
            SetUpperLimit(i, slot, EvenLimit((i & d.mask) >> d.shift, zones));
        return;
    }
    // Controllers and aftertouch keep the limits set on their zones (read with every
    // other slot at zone 0), made usable and non-decreasing.
    int limits[kMaxDimRegions] = {};
    for (int z = 0; z < zoneSlots; ++z) {
        // With 2 bits, 3 zones in use and limits 50, 0, 60 set, the result is 50, 84, 84, 127: the
        // unset second takes its even share, the third is raised to its predecessor, and the zone
        // not in use gets 127.
        int v = Clamp(GetUpperLimit(z << d.shift, slot), 0, 127);
        if (z >= zones)
            v = 127;
        else if (v == 0)
            v = EvenLimit(z, zones);
        if (z > 0 && v < limits[z - 1])
            v = limits[z - 1];
        limits[z] = v;
    }
    // Unlike velocity, the same limits go to every combination of the other slots.
    for (int i = 0; i < GetDimRegionCount(); ++i)
        SetUpperLimit(i, slot, limits[(i & d.mask) >> d.shift]);
}

void CInstrRegion::RecomputeSplits()
{
    int velocitySlot = FindSlotOfType(kDimVelocity);
    if (velocitySlot >= 0) {
        const DimensionDef& v = m_dims[velocitySlot];
        uint32_t others = GetUsedMask(velocitySlot);
        int zones = GetZonesInUse(velocitySlot);
        int zoneSlots = 1 << v.bits;
        // Each combination of the other slots' zones has its own velocity split.
        for (uint32_t c = 0; c < uint32_t(kMaxDimRegions); ++c) {
            // Only values of c made of the other slots' bits are combinations, each with velocity
            // at zone 0. With velocity on bits 0-1 and another slot on bits 2-3, c takes 0, 4, 8
            // and 12.
            if ((c & others) != c || int(c) >= GetDimRegionCount())
                continue;
            int limits[kMaxDimRegions];
            for (int z = 0; z < zoneSlots; ++z) {
                int index = int(c | (uint32_t(z) << v.shift));
                int lim = GetUpperLimit(index, velocitySlot);
                // Limits already set are kept; only unset ones are filled in.
                if (lim == 0)
                    lim = z >= zones ? 127 : EvenLimit(z, zones);
                // A single zone has to reach the top of the range. The non-decreasing step below
                // then carries 127 on to the remaining zones.
                if (z == 0 && zones == 1)
                    lim = 127;
                if (z > 0 && lim < limits[z - 1])
                    lim = limits[z - 1];
                limits[z] = lim;
            }
            for (int z = 0; z < zoneSlots; ++z)
                SetUpperLimit(int(c | (uint32_t(z) << v.shift)), velocitySlot, limits[z]);
        }
    }
    for (int s = 0; s < kDimensionSlots; ++s)
        if (s != velocitySlot && m_dims[s].bits)
            SpreadSlot(s);
}

// ---------------------------------------------------------------------------------------
// Sorting

void CInstrRegion::MoveSlotDown(int slot, int newShift)
{
    // Moves one slot's index bits down to newShift and rearranges dimension regions and links to
    // match. It leaves the list at kMaxDimRegions entries with null pointers in the gaps, which
    // SortDimensions trims and fills before it returns.
    DimensionDef& d = m_dims[slot];
    int oldShift = d.shift, bits = d.bits;
    if (newShift >= oldShift)
        return;
    // The slot's bits go to [newShift, newShift + bits); the bits between move up.
    uint32_t keepMask = ((1u << newShift) - 1) | (~((1u << (oldShift + bits)) - 1) & 0xFF);
    // Moving one bit from shift 4 to 1 takes index 22 (binary 10110) to 14 (01110): the top bit
    // drops to bit 1, the three between rise by one, and bit 0 stays.
    auto remap = [&](uint32_t i) {
        uint32_t slotBits = (i >> oldShift) & ((1u << bits) - 1);
        uint32_t between = (i >> newShift) & ((1u << (oldShift - newShift)) - 1);
        return (i & keepMask) | slotBits << newShift | between << (newShift + bits);
    };

    std::vector<std::unique_ptr<CDimRegion>> moved(kMaxDimRegions);
    int32_t links[kMaxDimRegions];
    for (int32_t& l : links)
        l = -1;
    // The remapping only reorders bits, so no two indices land on the same place. Links move for
    // the whole range, also where no dimension region exists.
    for (uint32_t i = 0; i < uint32_t(kMaxDimRegions); ++i) {
        uint32_t j = remap(i);
        if (i < m_dimRegions.size())
            moved[j] = std::move(m_dimRegions[i]);
        links[j] = m_waveLinks[i];
    }
    m_dimRegions = std::move(moved);
    memcpy(m_waveLinks, links, sizeof(links));

    for (int s = 0; s < kDimensionSlots; ++s) {
        DimensionDef& o = m_dims[s];
        // Slots that lay in the crossed bits rise by the width of the moved one; their masks must
        // follow, as the zone lookups use them.
        if (s != slot && o.bits && o.shift >= newShift && o.shift < oldShift) {
            o.shift = uint8_t(o.shift + bits);
            UpdateMask(s);
        }
    }
    d.shift = uint8_t(newShift);
    UpdateMask(slot);
}

void CInstrRegion::SortDimensions()
{
    // Stereo comes first, then layer and keyboard, then the other types, with velocity behind them
    // and unused slots last.
    auto rank = [&](int s) {
        const DimensionDef& d = m_dims[s];
        if (!d.bits)
            return 100;
        switch (d.type) {
        case kDimStereo:
            return 0;
        case kDimLayer:
            return 1;
        case kDimKeyboard:
            return 2;
        case kDimVelocity:
            return 4;
        default:
            return 3;
        }
    };
    int order[kDimensionSlots] = {0, 1, 2, 3, 4, 5, 6, 7};
    std::stable_sort(order, order + kDimensionSlots, [&](int a, int b) {
        int ra = rank(a), rb = rank(b);
        if (ra != rb)
            return ra < rb;
        // The other types go by ascending type number. Remaining ties put the wider slot first,
        // and the stable sort keeps the old order of equals.
        if (ra == 3 && m_dims[a].type != m_dims[b].type)
            return m_dims[a].type < m_dims[b].type;
        return m_dims[a].bits > m_dims[b].bits;
    });

    // Everything that belongs to a slot moves with it, the limits of every dimension
    // region included.
    DimensionDef dims[kDimensionSlots];
    std::vector<std::string> zoneNames[kDimensionSlots];
    std::string dimNames[kDimensionSlots];
    int16_t slotOrder[kDimensionSlots];
    for (int k = 0; k < kDimensionSlots; ++k) {
        // order[k] is the old slot that ends up at k. Copies are needed because writing in place
        // would overwrite slots still to be read.
        dims[k] = m_dims[order[k]];
        zoneNames[k] = std::move(m_zoneNames[order[k]]);
        dimNames[k] = std::move(m_dimNames[order[k]]);
        slotOrder[k] = m_slotOrder[order[k]];
    }
    for (int k = 0; k < kDimensionSlots; ++k) {
        m_dims[k] = dims[k];
        m_zoneNames[k] = std::move(zoneNames[k]);
        m_dimNames[k] = std::move(dimNames[k]);
        m_slotOrder[k] = slotOrder[k];
    }
    for (auto& dr : m_dimRegions) {
        uint8_t limits[kDimensionSlots];
        for (int k = 0; k < kDimensionSlots; ++k)
            limits[k] = dr->params.upperLimits[order[k]];
        memcpy(dr->params.upperLimits, limits, sizeof(limits));
    }

    // Pack the bits from 0 up in the new slot order.
    int used = 0;
    for (int k = 0; k < kDimensionSlots; ++k) {
        DimensionDef& d = m_dims[k];
        if (!d.bits)
            continue;
        // The bits below `used` belong to slots already placed. With velocity on bits 0-1 and
        // stereo on bit 2, stereo moves to bit 0 and pushes velocity to shift 1, where its own
        // turn finds it in place.
        if (d.shift > used)
            MoveSlotDown(k, used);
        used = std::max(used, int(d.shift) + int(d.bits));
    }

    // Dimension regions whose index used bits no slot holds any more are gone; the
    // list is exactly as long as the slots now need.
    int count = int(GetRequiredDimRegionCount());
    if (int(m_dimRegions.size()) > count) {
        // The links have to be cleared while the old size is still known.
        for (size_t i = size_t(count); i < m_dimRegions.size(); ++i)
            m_waveLinks[i] = -1;
        m_dimRegions.resize(size_t(count));
    }
    // Fills the gaps the moves left. Code such as CopyFrom dereferences the entries without a null
    // test.
    for (auto& dr : m_dimRegions)
        if (!dr)
            dr = std::make_unique<CDimRegion>(this);
    while (int(m_dimRegions.size()) < count)
        m_dimRegions.push_back(std::make_unique<CDimRegion>(this));
}

// ---------------------------------------------------------------------------------------

uint64_t CInstrRegion::EstimateSize() const
{
    // Each slot in use adds 40 plus 12 for every zone its bits allow, used or not. One 2-bit slot
    // with four dimension regions gives 1232 + 848 + 88 = 2168.
    uint64_t size = 1232 + 212 * uint64_t(GetDimRegionCount());
    for (const DimensionDef& d : m_dims)
        if (d.bits)
            size += 12 * (uint64_t(1) << d.bits) + 40;
    return size;
}

void CInstrRegion::CopyFrom(const CInstrRegion& other)
{
    // Copying onto itself would clear the very dimension regions it is about to read.
    if (&other == this)
        return;
    m_keyLow = other.m_keyLow;
    m_keyHigh = other.m_keyHigh;
    m_keyGroup = other.m_keyGroup;
    m_velocityLow = other.m_velocityLow;
    m_velocityHigh = other.m_velocityHigh;
    m_stagedWave = other.m_stagedWave;
    memcpy(m_dims, other.m_dims, sizeof(m_dims));
    memcpy(m_waveLinks, other.m_waveLinks, sizeof(m_waveLinks));
    memcpy(m_slotOrder, other.m_slotOrder, sizeof(m_slotOrder));
    for (int s = 0; s < kDimensionSlots; ++s) {
        m_zoneNames[s] = other.m_zoneNames[s];
        m_dimNames[s] = other.m_dimNames[s];
    }
    m_dimRegions.clear();
    for (const auto& dr : other.m_dimRegions) {
        // Each copy is created with this region as its owner instead of sharing the source's
        // object. The links were copied as plain values above, without SetWaveIndex and its push
        // to the engine.
        auto copy = std::make_unique<CDimRegion>(this);
        copy->CopyFrom(*dr);
        m_dimRegions.push_back(std::move(copy));
    }
}
