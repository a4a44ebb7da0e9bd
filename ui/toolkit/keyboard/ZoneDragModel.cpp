/*
 * Turns a drag distance into a displacement of each key zone and leaves the stored ranges alone
 * until the drag ends. StartDrag comes first, as it works out the push limits and the selected
 * block that PushMove and Resize rely on. Each later Move, PushMove or Resize clears the previous
 * displacement and computes anew, so d counts from the start of the drag, not from the last call.
 * Apply then writes the result back. The limits and resize steps take the zones to be in rising
 * key order without overlap.
 */
#include "ui/toolkit/keyboard/ZoneDragModel.h"

#include <algorithm>
#include <utility>

namespace {

int Width(const tZoneRecord& zone)
{
    return zone.high - zone.low + 1;
}

} // namespace

// Unpacks each word, so 0x3C30 becomes keys 48 to 60. A drag under way is dropped, and the shift
// limits stay zero until StartDrag.
void CZoneDragModel::SetZones(int count, const uint16_t* ranges)
{
    count = std::clamp(count, 0, kMaxZones);
    m_zones.assign(static_cast<size_t>(count), tZoneRecord{});
    for (int i = 0; i < count; ++i) {
        int low = std::min(ranges[i] & 0xFF, kLastKey);
        int high = std::min(ranges[i] >> 8, kLastKey);
        if (low > high)
            std::swap(low, high);
        m_zones[static_cast<size_t>(i)] = {low, high, 0, 0, 0, 0};
    }
    m_overlap = false;
    m_grabbed = -1;
    m_blockFirst = -1;
    m_blockLast = -1;
}

int CZoneDragModel::ShownLow(int index) const
{
    const tZoneRecord& z = GetZone(index);
    return z.low + z.shift;
}

int CZoneDragModel::ShownHigh(int index) const
{
    const tZoneRecord& z = GetZone(index);
    return z.high + z.shift + z.extra;
}

// Looks at the stored ranges, not the shown ones, so during a drag a key still finds the zone that
// lay there before. Where ranges overlap, the lowest index wins.
int CZoneDragModel::ZoneFromKey(int key) const
{
    for (int i = 0; i < GetCount(); ++i) {
        if (key >= m_zones[static_cast<size_t>(i)].low && key <= m_zones[static_cast<size_t>(i)].high)
            return i;
    }
    return -1;
}

bool CZoneDragModel::IsSelected(int index) const
{
    return index >= 0 && index < kMaxZones && m_selected.test(static_cast<size_t>(index));
}

void CZoneDragModel::Select(int index, bool on)
{
    if (index >= 0 && index < kMaxZones)
        m_selected.set(static_cast<size_t>(index), on);
}

void CZoneDragModel::StartDrag(int grabbed)
{
    const int n = GetCount();
    int below = 0;
    int total = 0;
    for (const tZoneRecord& z : m_zones)
        total += Width(z);
    for (int i = 0; i < n; ++i) {
        tZoneRecord& z = m_zones[static_cast<size_t>(i)];
        const int above = total - below - Width(z);
        // Packed towards key 0, a zone starts right after the widths of all zones below it; packed
        // towards key 127, it ends right before those above. For zones 10..19 and 30..39 the
        // second gets minShift 10 - 30 = -20 and maxShift 127 - 39 = 88.
        z.minShift = below - z.low;
        z.maxShift = (kLastKey + 1 - above) - 1 - z.high;
        below += Width(z);
    }
    m_grabbed = grabbed;
    m_blockFirst = grabbed;
    m_blockLast = grabbed;
    if (grabbed < 0 || grabbed >= n)
        return;
    // The block spreads from the grabbed zone until it meets an unselected one; the grabbed zone
    // belongs to it even when not selected itself.
    while (m_blockFirst > 0 && IsSelected(m_blockFirst - 1))
        --m_blockFirst;
    while (m_blockLast + 1 < n && IsSelected(m_blockLast + 1))
        ++m_blockLast;
}

void CZoneDragModel::ResetShifts()
{
    for (tZoneRecord& z : m_zones) {
        z.shift = 0;
        z.extra = 0;
    }
    m_overlap = false;
}

// The selected zones move as one, so the one nearest an edge limits them all: with 5..10 and
// 20..30 selected, d = -8 gives lower = -5 and both move by -5.
void CZoneDragModel::Move(int d)
{
    ResetShifts();
    int lower = -kLastKey;
    int upper = kLastKey;
    for (int i = 0; i < GetCount(); ++i) {
        if (!IsSelected(i))
            continue;
        lower = std::max(lower, -m_zones[static_cast<size_t>(i)].low);
        upper = std::min(upper, kLastKey - m_zones[static_cast<size_t>(i)].high);
    }
    const int shift = std::clamp(d, lower, std::max(lower, upper));
    for (int i = 0; i < GetCount(); ++i) {
        if (IsSelected(i))
            m_zones[static_cast<size_t>(i)].shift = shift;
    }
    for (int i = 0; i < GetCount(); ++i) {
        if (!IsSelected(i))
            continue;
        // Unselected zones carry no shift here, so their stored ranges are the shown ones. One
        // shared key is enough to set the flag.
        for (int j = 0; j < GetCount(); ++j) {
            if (!IsSelected(j) && ShownLow(i) <= m_zones[static_cast<size_t>(j)].high &&
                m_zones[static_cast<size_t>(j)].low <= ShownHigh(i))
                m_overlap = true;
        }
    }
}

void CZoneDragModel::PushMove(int d)
{
    ResetShifts();
    const int n = GetCount();
    if (d < 0) {
        // Runs from the top down because a pushed zone reads the final position of the one above
        // it. With 10..19 and a selected 20..29, d = -4 puts the upper at 16..25; the lower has
        // room 16 - 1 - 19 = -4 and moves to 6..15.
        for (int i = n - 1; i >= 0; --i) {
            tZoneRecord& z = m_zones[static_cast<size_t>(i)];
            if (IsSelected(i)) {
                z.shift = std::max(d, z.minShift);
            } else if (i + 1 < n) {
                // Only as far as the zone above now needs.
                const int room = ShownLow(i + 1) - 1 - z.high;
                z.shift = std::max(std::min(0, room), z.minShift);
            }
        }
    } else if (d > 0) {
        for (int i = 0; i < n; ++i) {
            tZoneRecord& z = m_zones[static_cast<size_t>(i)];
            if (IsSelected(i)) {
                z.shift = std::min(d, z.maxShift);
            } else if (i > 0) {
                const int room = ShownHigh(i - 1) + 1 - z.low;
                z.shift = std::min(std::max(0, room), z.maxShift);
            }
        }
    }
}

void CZoneDragModel::Resize(int d, bool highEnd)
{
    ResetShifts();
    if (m_grabbed < 0 || m_grabbed >= GetCount())
        return;
    // A lone zone moves the end named by highEnd; a block ignores highEnd and goes by the sign of
    // d.
    if (m_blockFirst == m_blockLast) {
        ResizeLone(d, highEnd);
        return;
    }
    if (d < 0) {
        ResizeBlockDown(d);
    } else if (d > 0) {
        Mirror();
        ResizeBlockDown(-d);
        Mirror();
    }
}

void CZoneDragModel::ResizeLone(int d, bool highEnd)
{
    const int c = m_grabbed;
    tZoneRecord& zone = m_zones[static_cast<size_t>(c)];
    if (highEnd && d <= 0) {
        // At least one key remains: 40..50 with d = -20 gets extra = max(-20, -10) and shows as
        // 40..40.
        zone.extra = std::max(d, zone.low - zone.high);
    } else if (!highEnd && d >= 0) {
        zone.shift = std::min(d, zone.high - zone.low);
        // The shift alone would carry the high end along; the opposite extra holds it in place.
        zone.extra = -zone.shift;
    } else if (!highEnd) {
        // Growing down: the zones below give way, as far as they can.
        int edge = zone.low + d; // the lowest key the zone would reach
        for (int i = c - 1; i >= 0; --i) {
            tZoneRecord& z = m_zones[static_cast<size_t>(i)];
            const int over = z.high - (edge - 1);
            if (over > 0)
                z.shift = std::max(-over, z.minShift);
            edge = ShownLow(i);
        }
        // The zone grows only into what its neighbour really gave up. For 40..50 above 25..35 with
        // d = -10, the lower zone moves by -6 to 19..29, firstFree is 30 and the zone shows as
        // 30..50.
        const int firstFree = c > 0 ? ShownHigh(c - 1) + 1 : 0;
        zone.shift = std::max(d, firstFree - zone.low);
        zone.extra = -zone.shift;
    } else {
        int edge = zone.high + d;
        for (int i = c + 1; i < GetCount(); ++i) {
            tZoneRecord& z = m_zones[static_cast<size_t>(i)];
            const int over = (edge + 1) - z.low;
            if (over > 0)
                z.shift = std::min(over, z.maxShift);
            edge = ShownHigh(i);
        }
        const int lastFree = c + 1 < GetCount() ? ShownLow(c + 1) - 1 : kLastKey;
        zone.extra = std::min(d, lastFree - zone.high);
    }
}

// Works on copies of the ranges and turns them into shifts and extras at the end. Take 40..44, a
// grabbed 45..54 and 55..64, all selected, with d = -6: the first shrinks to one key, which yields
// 4, then slides down 2 to 38..38, and the 6 keys gained make the others 39..51 and 52..64.
void CZoneDragModel::ResizeBlockDown(int d)
{
    const int c = m_grabbed;
    const int first = m_blockFirst;
    const int last = m_blockLast;
    std::vector<int> low;
    std::vector<int> high;
    for (const tZoneRecord& z : m_zones) {
        low.push_back(z.low);
        high.push_back(z.high);
    }
    const auto shiftRange = [&](int from, int to, int by) {
        for (int j = from; j <= to; ++j) {
            low[static_cast<size_t>(j)] -= by;
            high[static_cast<size_t>(j)] -= by;
        }
    };
    int need = -d;
    // 1. Gaps inside the block up to the grabbed zone close, the lowest first.
    for (int j = first + 1; j <= c && need > 0; ++j) {
        const int gap = low[static_cast<size_t>(j)] - high[static_cast<size_t>(j) - 1] - 1;
        const int take = std::min(gap, need);
        shiftRange(j, c, take);
        need -= take;
    }
    // 2. Round by round the zones below the grabbed one give up a key at their top.
    const int lastShrinking = c == last ? c : c - 1;
    // A round in which no zone can spare a key ends the loop, even with need left over.
    bool shrunk = true;
    while (need > 0 && shrunk) {
        shrunk = false;
        for (int j = first; j <= lastShrinking && need > 0; ++j) {
            if (high[static_cast<size_t>(j)] - low[static_cast<size_t>(j)] < 1)
                continue;
            high[static_cast<size_t>(j)] -= 1;
            shiftRange(j + 1, c, 1);
            --need;
            shrunk = true;
        }
    }
    // 3. Then the free keys below the block.
    int occupiedBelow = 0;
    for (int j = 0; j < first; ++j)
        occupiedBelow += Width(m_zones[static_cast<size_t>(j)]);
    // Leaves enough keys under the block for the zones below at full width, so step 5 cannot push
    // them past key 0.
    const int take = std::min(need, std::max(0, low[static_cast<size_t>(first)] - occupiedBelow));
    shiftRange(first, c, take);
    need -= take;
    const int gained = -d - need;
    // 4. What was gained goes to the zones from the grabbed one to the block's last,
    // which keeps its high key; the remainder to the zones nearest the grabbed one.
    if (c != last) {
        const int count = last - c + 1;
        int top = m_zones[static_cast<size_t>(last)].high;
        for (int j = last; j >= c; --j) {
            const tZoneRecord& z = m_zones[static_cast<size_t>(j)];
            // The remainder goes out one key each from the grabbed zone upwards: 5 keys over three
            // zones give 2, 2 and 1.
            const int grow = gained / count + (j - c < gained % count ? 1 : 0);
            high[static_cast<size_t>(j)] = top;
            low[static_cast<size_t>(j)] = top - (Width(z) + grow) + 1;
            if (j > c)
                top =
                    low[static_cast<size_t>(j)] - 1 - (z.low - m_zones[static_cast<size_t>(j) - 1].high - 1);
        }
    }
    // 5. The zones below make room, each ending below the one above it.
    for (int j = std::min(c, last) - 1; j >= 0; --j) {
        const int limit = low[static_cast<size_t>(j) + 1] - 1;
        if (high[static_cast<size_t>(j)] > limit) {
            const int by = high[static_cast<size_t>(j)] - limit;
            low[static_cast<size_t>(j)] -= by;
            high[static_cast<size_t>(j)] -= by;
        }
    }
    for (int j = 0; j < GetCount(); ++j) {
        tZoneRecord& z = m_zones[static_cast<size_t>(j)];
        z.shift = low[static_cast<size_t>(j)] - z.low;
        z.extra = (high[static_cast<size_t>(j)] - low[static_cast<size_t>(j)]) - (z.high - z.low);
    }
}

// A second call undoes the first, which is how Resize gets its zones back. A zone 10..20 becomes
// 107..117, and its push limits swap places and signs because left is now right.
void CZoneDragModel::Mirror()
{
    // Keys run the other way and the zones' order with them; shifts and extras are
    // carried so that the shown ranges mirror too.
    std::reverse(m_zones.begin(), m_zones.end());
    for (tZoneRecord& z : m_zones) {
        const int shownLow = z.low + z.shift;
        const int shownHigh = z.high + z.shift + z.extra;
        const int low = kLastKey - z.high;
        const int high = kLastKey - z.low;
        const int newShownLow = kLastKey - shownHigh;
        const int newShownHigh = kLastKey - shownLow;
        const int minShift = -z.maxShift;
        const int maxShift = -z.minShift;
        z = {low, high, newShownLow - low, minShift, maxShift, (newShownHigh - newShownLow) - (high - low)};
    }
    std::bitset<kMaxZones> selected;
    const int n = GetCount();
    for (int i = 0; i < n; ++i)
        selected.set(static_cast<size_t>(n - 1 - i), IsSelected(i));
    m_selected = selected;
    const int first = m_blockFirst;
    m_blockFirst = n - 1 - m_blockLast;
    m_blockLast = n - 1 - first;
    m_grabbed = n - 1 - m_grabbed;
}

// After an overlapping move nothing is written, so the zones fall back to their old places and the
// answer is false.
bool CZoneDragModel::Apply()
{
    bool changed = false;
    if (!m_overlap) {
        for (tZoneRecord& z : m_zones) {
            changed = changed || z.shift != 0 || z.extra != 0;
            z.low += z.shift;
            z.high += z.shift + z.extra;
        }
    }
    // The shifts are now part of the ranges; left standing, ShownLow and ShownHigh would count
    // them twice. The push limits are not renewed here, so the next drag needs StartDrag again.
    ResetShifts();
    return changed;
}
