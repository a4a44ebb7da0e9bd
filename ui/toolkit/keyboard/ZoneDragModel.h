// The zones of the keyboard zone bar and what a drag does to them, apart from any
// window: a move of the selected zones, a push-move that shoves the other zones aside,
// and a resize of a zone's edge or of a block of adjacent selected zones. During a drag
// each zone carries a shift (keys it is displaced by) and an extra (keys added to its
// high end); Apply makes them its range.
//
// Zones are kept within keys 0..127 and at most 128 of them; ranges given from outside
// are brought into those bounds first.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

struct tZoneRecord
{
    int32_t low;
    int32_t high;
    int32_t shift;
    int32_t minShift; // how far left or right the zone may be pushed with every zone
    int32_t maxShift; // still fitting between keys 0 and 127
    int32_t extra;
};

class CZoneDragModel
{
public:
    static constexpr int kMaxZones = 128;
    static constexpr int kLastKey = 127;

    // Each range word holds the low key in its low byte and the high key in its high
    // byte. Counts above 128 are cut to 128, keys above 127 are taken as 127 and a low
    // key above its high key is swapped with it. Selection is not touched.
    void SetZones(int count, const uint16_t* ranges);
    int GetCount() const { return static_cast<int>(m_zones.size()); }
    const tZoneRecord& GetZone(int index) const { return m_zones[static_cast<size_t>(index)]; }
    // The zone's range as shown now (with its shift and extra).
    int ShownLow(int index) const;
    int ShownHigh(int index) const;
    // The first zone whose range holds the key, else -1.
    int ZoneFromKey(int key) const;

    bool IsSelected(int index) const;
    void Select(int index, bool on);
    void ClearSelection() { m_selected.reset(); }
    int SelectedCount() const { return static_cast<int>(m_selected.count()); }

    // A drag of zone grabbed begins: the shift limits of every zone and the block of
    // adjacent selected zones around the grabbed one.
    void StartDrag(int grabbed);
    int GetBlockFirst() const { return m_blockFirst; }
    int GetBlockLast() const { return m_blockLast; }

    // Each of these replaces what the drag showed before with the zones displaced by d
    // keys from where the drag began.
    void Move(int d);
    void PushMove(int d);
    // The grabbed zone's low end (highEnd false) or high end, or the block's.
    void Resize(int d, bool highEnd);
    void ResetShifts();
    // A move that would lay selected zones over others.
    bool HasOverlap() const { return m_overlap; }

    // Ends the drag: unless the move overlapped, every zone takes its shown range.
    // Answers whether the zones changed.
    bool Apply();

private:
    void ResizeLone(int d, bool highEnd);
    // Growing the block towards lower keys (d < 0); the other direction runs this on
    // the mirrored zones.
    void ResizeBlockDown(int d);
    void Mirror();

    std::vector<tZoneRecord> m_zones;
    std::bitset<kMaxZones> m_selected;
    int m_grabbed = -1;
    int m_blockFirst = -1;
    int m_blockLast = -1;
    bool m_overlap = false;
};
