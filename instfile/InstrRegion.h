// One region of an instrument: a key range whose notes are split over up to 256
// dimension regions by up to 8 dimension slots (velocity, layers, controllers, ...).
//
// A dimension region's index is the sum over the used slots of (zone << shift). The
// region always holds 2 to the power of the highest (shift + bits) of its used slots
// dimension regions; after SortDimensions the slots are packed from bit 0 up, so that
// number is also 2 to the power of the sum of the bits, which is how the engine counts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "instfile/DimRegion.h"
#include "instfile/InstrFormat.h"

class CRiffFile;
class CReadLayout;

class CInstrRegion
{
public:
    CInstrRegion();
    ~CInstrRegion();
    CInstrRegion(const CInstrRegion&) = delete;
    CInstrRegion& operator=(const CInstrRegion&) = delete;

    // Ranges, clamped to 0-127 with low <= high.
    int GetKeyLow() const { return m_keyLow; }
    int GetKeyHigh() const { return m_keyHigh; }
    void SetKeyRange(int low, int high);
    int GetVelocityLow() const { return m_velocityLow; }
    int GetVelocityHigh() const { return m_velocityHigh; }
    void SetVelocityRange(int low, int high);
    int GetKeyGroup() const { return m_keyGroup; }
    void SetKeyGroup(int group) { m_keyGroup = uint16_t(group); }
    // Wave pool index used while staged regions are combined.
    int32_t GetStagedWave() const { return m_stagedWave; }
    void SetStagedWave(int32_t wave) { m_stagedWave = wave; }

    // --- Dimension slots
    const DimensionDef& GetDimension(int slot) const { return m_dims[slot & 7]; }
    // Defines a slot (bits 0 clears it) and makes the dimension-region count follow:
    // missing dimension regions are added with defaults, surplus ones deleted. Refused
    // (false) for a slot outside 0-7 or bits + shift above 8.
    bool SetDimension(int slot, int type, int bits, int shift, int zoneCount = 0);
    // Stores a slot as read, without touching the dimension regions (the reader checks
    // the counts itself).
    void SetDimensionRaw(int slot, const DimensionDef& def) { m_dims[slot & 7] = def; }
    int GetShift(int slot) const { return m_dims[slot & 7].shift; }
    int GetMask(int slot) const { return m_dims[slot & 7].mask; }
    int GetBits(int slot) const { return m_dims[slot & 7].bits; }
    // First used slot of the type, else -1.
    int FindSlotOfType(int type) const;
    // Mask from shift and bits; an unused slot loses its type. True when the mask changed.
    bool UpdateMask(int slot);
    // 1 << max(shift + bits) over the used slots (1 without any).
    uint32_t GetRequiredDimRegionCount() const;
    // The union of the masks of the used slots, leaving out one slot (-1: none).
    uint32_t GetUsedMask(int exceptSlot = -1) const;

    // Zones: the stored count (0 = all 1 << bits), and the zones really in use.
    int GetZoneCount(int slot) const;
    int GetZonesInUse(int slot) const;
    // Stores a count from 0 to 1 << bits (others are ignored); with respread every
    // dimension region's limit of the slot becomes ((zone + 1) x 128) / zones - 1.
    void SetZoneCount(int slot, int count, bool respread);

    const std::string& GetDimensionName(int slot) const { return m_dimNames[slot & 7]; }
    void SetDimensionName(int slot, const std::string& name) { m_dimNames[slot & 7] = name; }
    // Null beyond the list.
    const char* GetZoneName(int slot, int zone) const;
    int GetZoneNameCount(int slot) const { return int(m_zoneNames[slot & 7].size()); }
    void SetZoneName(int slot, int zone, const std::string& name);

    int16_t GetSlotOrder(int slot) const { return m_slotOrder[slot & 7]; }
    void SetSlotOrder(int slot, int16_t order) { m_slotOrder[slot & 7] = order; }
    // After reading: each used slot other than stereo and velocity gets a slot order
    // number 0-7 of its own (an out-of-range or taken number becomes the lowest free).
    void NormalizeSlotOrder();

    // --- Dimension regions
    int GetDimRegionCount() const { return int(m_dimRegions.size()); }
    CDimRegion* GetDimRegion(int index) const;
    // Deletes surplus dimension regions from the end and adds default ones (at most 256).
    void SetDimRegionCount(int count);
    // Appends a dimension region (a new default one for null) and takes ownership;
    // refused (false, nothing added or deleted) beyond 256.
    bool AddDimRegion(CDimRegion* dimRegion = nullptr);

    // Wave pool index of a dimension-region index; -1 beyond the count.
    int32_t GetWaveIndex(int index) const;
    // Also points a linked engine record at the wave (CDimRegion::PushWaveToEngine).
    void SetWaveIndex(int index, int32_t wave);
    // Only the model's link: a save renumbering the pool, whose new numbers a loaded
    // instrument learns when its file is loaded again.
    void SetWaveLink(int index, int32_t wave);

    // Zone upper limit of a dimension region for a slot (0 = not set).
    int GetUpperLimit(int index, int slot) const;
    // Values above 127 are stored as 127.
    void SetUpperLimit(int index, int slot, int value);
    void SetUpperLimitForType(int index, int type, int value);

    // Rebuilds the zone upper limits from the zone counts and the limits already set.
    void RecomputeSplits();
    // Orders the slots (stereo, layer, keyboard, other types ascending, velocity last),
    // packs their bits from bit 0 up and moves every dimension region, wave link and
    // upper limit with them.
    void SortDimensions();

    // Bytes the region takes in a file.
    uint64_t EstimateSize() const;
    // A copy of every field and dimension region of another region.
    void CopyFrom(const CInstrRegion& other);

    // Reading, inside LIST 'rgn ' and its lists. 0 when the region is damaged: a key or
    // velocity out of 0-127, slots that overlap or need more than 256 (format 2: 32)
    // dimension regions, or a number of dimension regions other than the slots need.
    int Read(CRiffFile& file, CReadLayout& layout);
    int ReadDimRegions(CRiffFile& file, CReadLayout& layout);
    int ReadZoneNames(CRiffFile& file, CReadLayout& layout);
    int ReadZoneNamesV2(CRiffFile& file, CReadLayout& layout);
    // Writing LIST 'rgn ': sorts the slots first, then stores the links mapped through
    // the pool map (the model's links take the mapped values). 1 on success.
    int Write(CRiffFile& file, const std::vector<uint32_t>& poolMap);

private:
    // '3lnk' as read: slots, zone counts and wave links.
    int ReadLinks(CRiffFile& file, CReadLayout& layout, uint32_t size);
    void SpreadSlot(int slot);
    // Moves the slot's bits down to `newShift`, shifting the bits in between up.
    void MoveSlotDown(int slot, int newShift);

    uint16_t m_keyLow, m_keyHigh, m_keyGroup, m_velocityLow, m_velocityHigh;
    int32_t m_stagedWave;
    DimensionDef m_dims[kDimensionSlots];
    int32_t m_waveLinks[kMaxDimRegions];
    std::vector<std::string> m_zoneNames[kDimensionSlots];
    std::vector<std::unique_ptr<CDimRegion>> m_dimRegions;
    std::string m_dimNames[kDimensionSlots];
    int16_t m_slotOrder[kDimensionSlots];
};
