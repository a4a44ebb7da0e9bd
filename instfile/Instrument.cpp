/*
 * Keeps one instrument in memory: its regions, sorted by low key and owned here, and its
 * instrument-wide values. An import hands over its overlapping regions through AddStagedRegion;
 * BuildRegionsFromStaged then cuts the keyboard at their borders, gives each covered stretch a new
 * region and empties the staged list. Sources that share a stretch become layers and velocity
 * zones, addressed by the bits of a dimension region's index. New regions go in through
 * InsertRegion, which sets the order that FindRegionForKey and the index-based calls rely on.
 */
#include "instfile/Instrument.h"

#include <algorithm>
#include <cstring>

namespace {
int ClampValue(int v, int low, int high)
{
    return v < low ? low : (v > high ? high : v);
}

// Index bits for `count` zones (1 -> 0, 2 -> 1, 3-4 -> 2, ... 129 and more -> 8).
int BitsForZones(int count)
{
    int bits = 0;
    while (bits < 8 && (1 << bits) < count)
        ++bits;
    return bits;
}
}

CInstrument::CInstrument() : m_name("Untitled"), m_bank(0), m_program(0)
{
    memset(m_guid, 0, sizeof(m_guid));
}

CInstrument::~CInstrument() = default;

void CInstrument::SetName(const std::string& name)
{
    m_name = name.substr(0, kInstrumentNameWidth);
}

void CInstrument::SetBankProgram(uint32_t bank, uint32_t program)
{
    m_bank = bank;
    m_program = program;
}

void CInstrument::SetGuid(const uint8_t guid[16])
{
    memcpy(m_guid, guid, sizeof(m_guid));
}

CInstrRegion* CInstrument::GetRegion(int index) const
{
    if (index < 0 || index >= GetRegionCount())
        return nullptr;
    return m_regions[size_t(index)].get();
}

CInstrRegion* CInstrument::FindRegionForKey(int key) const
{
    // Where ranges overlap, the region with the lowest low key wins; among equal low keys it is
    // the one inserted last.
    for (const auto& r : m_regions)
        if (r->GetKeyLow() <= key && key <= r->GetKeyHigh())
            return r.get();
    return nullptr;
}

int CInstrument::InsertRegion(CInstrRegion* region)
{
    size_t pos = 0;
    // Strictly below, so a new region lands in front of its equals: with low keys 10, 20, 20 a new
    // 20 goes to position 1. The order is set only here, so the low key must be final before the
    // call.
    while (pos < m_regions.size() && m_regions[pos]->GetKeyLow() < region->GetKeyLow())
        ++pos;
    m_regions.insert(m_regions.begin() + std::ptrdiff_t(pos), std::unique_ptr<CInstrRegion>(region));
    return int(pos);
}

CInstrRegion* CInstrument::RemoveRegion(int index)
{
    if (index < 0 || index >= GetRegionCount())
        return nullptr;
    // Released first, because erasing a unique_ptr that still holds the region would delete what
    // the caller is about to own.
    CInstrRegion* region = m_regions[size_t(index)].release();
    m_regions.erase(m_regions.begin() + index);
    return region;
}

int CInstrument::AddStagedRegion(CInstrRegion* region)
{
    m_stagedRegions.emplace_back(region);
    return int(m_stagedRegions.size()) - 1;
}

void CInstrument::SetKeyRange(int low, int high)
{
    m_params.keyRangeLow = ClampValue(low, 0, 127);
    m_params.keyRangeHigh = ClampValue(high, 0, 127);
}

void CInstrument::SetInitialController(int index, const tInitialController& controller)
{
    // Only the lowest bit of the index counts, so 2 reaches entry 0.
    tInitialController& c = m_params.controllers[index & 1];
    c.number = controller.number & 0x7F;
    c.value = controller.value & 0x7F;
    c.present = controller.present;
    c.extraFlag = (index & 1) ? controller.extraFlag : false;
}

bool CInstrument::GetEffectTable(bool create)
{
    if (!create || m_effectTable)
        return false;
    m_effectTable = std::make_unique<InstrEffectTable>();
    memset(m_effectTable.get(), 0, sizeof(InstrEffectTable));
    return true;
}

uint64_t CInstrument::EstimateSize() const
{
    uint64_t size = 160 + 16436;
    for (const auto& r : m_regions)
        size += r->EstimateSize() + 12;
    return size;
}

// ---------------------------------------------------------------------------------------
// Combining staged regions

void CInstrument::BuildRegionsFromStaged()
{
    // 1. Keys where a staged region starts or ends, and keys covered by one.
    bool marked[129] = {};
    bool covered[128] = {};
    // Staged ranges must lie within 0-127, since their ends index the arrays directly. The array
    // of marks has one entry more, because a range up to key 127 puts its end mark at 128.
    for (const auto& s : m_stagedRegions) {
        int low = s->GetKeyLow(), high = s->GetKeyHigh();
        marked[low] = true;
        marked[high + 1] = true;
        for (int k = low; k <= high; ++k)
            covered[k] = true;
    }

    // 2. Cut the keyboard at every mark into the new regions.
    std::vector<CInstrRegion*> built;
    CInstrRegion* open = nullptr;
    int openLow = 0;
    // Staged ranges 0-60 and 40-127 mark 0, 40, 61 and 128, which gives the regions 0-39, 40-60
    // and 61-127. A mark on an uncovered key only closes the open region, so gaps get no region.
    for (int key = 0; key < 128; ++key) {
        if (!marked[key])
            continue;
        if (open)
            open->SetKeyRange(openLow, key - 1);
        open = nullptr;
        if (covered[key]) {
            open = new CInstrRegion();
            openLow = key;
            // InsertRegion sorts by low key, so that must be set first; the high key is a
            // placeholder until the next mark.
            open->SetKeyRange(key, key);
            InsertRegion(open);
            built.push_back(open);
        }
    }
    if (open)
        open->SetKeyRange(openLow, 127);

    // 3. Fill each new region from the staged regions that hold its low key.
    for (CInstrRegion* region : built) {
        std::vector<CInstrRegion*> sources;
        // Testing the low key is enough: each staged border is a cut, so no source begins or ends
        // inside the region.
        for (const auto& s : m_stagedRegions)
            if (s->GetKeyLow() <= region->GetKeyLow() && region->GetKeyLow() <= s->GetKeyHigh())
                sources.push_back(s.get());
        if (sources.empty())
            continue;
        // The staged regions' key group (a SoundFont's exclusive class) stays with the keys.
        region->SetKeyGroup(sources[0]->GetKeyGroup());

        auto firstDimRegion = [](CInstrRegion* r) -> const CDimRegion* { return r->GetDimRegion(0); };
        if (sources.size() == 1) {
            region->SetDimRegionCount(1);
            if (const CDimRegion* dr = firstDimRegion(sources[0]))
                region->GetDimRegion(0)->CopyFrom(*dr);
            region->SetWaveIndex(0, sources[0]->GetStagedWave());
            continue;
        }

        auto panOf = [&](CInstrRegion* r) {
            const CDimRegion* dr = firstDimRegion(r);
            return dr ? DecodePanByte(dr->params.panByte) : 0;
        };
        // Ascending upper velocities are needed because the zones later take these values as their
        // limits in this order. With equal velocity ranges the lower pan comes first and so gets
        // the lower layer.
        std::stable_sort(sources.begin(), sources.end(), [&](CInstrRegion* a, CInstrRegion* b) {
            if (a->GetVelocityHigh() != b->GetVelocityHigh())
                return a->GetVelocityHigh() < b->GetVelocityHigh();
            if (a->GetVelocityLow() != b->GetVelocityLow())
                return a->GetVelocityLow() < b->GetVelocityLow();
            return panOf(a) < panOf(b);
        });

        // Layers whose velocity ranges do not overlap; a region that overlaps in all
        // four is dropped.
        std::vector<CInstrRegion*> layers[4];
        // Each source goes to the first layer where it fits. Ranges 0-63, 0-127 and 64-127 give
        // layer 0 the first and the last, and layer 1 the middle one.
        for (CInstrRegion* s : sources) {
            for (auto& layer : layers) {
                bool overlaps = false;
                for (CInstrRegion* o : layer)
                    if (s->GetVelocityLow() <= o->GetVelocityHigh() &&
                        o->GetVelocityLow() <= s->GetVelocityHigh())
                        overlaps = true;
                if (!overlaps) {
                    layer.push_back(s);
                    break;
                }
            }
        }
        // A layer is tried only after those before it refused, so the filled layers come first and
        // layers[j] is not empty for j below layerCount.
        int layerCount = 0;
        int zones = 0;
        for (auto& layer : layers)
            if (!layer.empty()) {
                ++layerCount;
                zones = std::max(zones, int(layer.size()));
            }
        int layerBits = layerCount <= 1 ? 0 : (layerCount == 2 ? 1 : 2);
        int velocityBits = BitsForZones(zones);
        if (zones > 128) {
            zones = 128;
            velocityBits = 7;
        }
        if (256 / layerCount < zones) {
            zones = 256 / layerCount;
            velocityBits = 8 - layerBits;
        }

        int slot = 0;
        // Layers take the low index bits and velocity the bits above them; with a single layer,
        // velocity moves down to slot 0.
        if (layerCount >= 2)
            region->SetDimension(slot++, kDimLayer, layerBits, 0, layerCount);
        if (zones > 1)
            region->SetDimension(slot, kDimVelocity, velocityBits, layerBits, zones);
        int velocitySlot = region->FindSlotOfType(kDimVelocity);
        int layerSlot = region->FindSlotOfType(kDimLayer);

        region->SetDimRegionCount(1 << (velocityBits + layerBits));
        for (int i = 0; i < (1 << velocityBits); ++i) {
            for (int j = 0; j < (1 << layerBits); ++j) {
                int index = j + (i << layerBits);
                CDimRegion* dr = region->GetDimRegion(index);
                if (i < zones && j < layerCount) {
                    // A layer with fewer regions repeats its last one.
                    const std::vector<CInstrRegion*>& layer = layers[j];
                    CInstrRegion* s = layer[std::min(size_t(i), layer.size() - 1)];
                    if (const CDimRegion* src = firstDimRegion(s))
                        dr->CopyFrom(*src);
                    region->SetWaveIndex(index, s->GetStagedWave());
                    if (velocitySlot >= 0)
                        region->SetUpperLimit(index, velocitySlot, s->GetVelocityHigh());
                    // Splits 0-127 evenly: two layers end at 63 and 127, three at 41, 84 and 127.
                    if (layerSlot >= 0)
                        region->SetUpperLimit(index, layerSlot, 128 * (j + 1) / layerCount - 1);
                } else {
                    // Bits come in powers of two, so three layers leave a fourth index value over;
                    // it gets the top limit and no source's wave.
                    if (velocitySlot >= 0)
                        region->SetUpperLimit(index, velocitySlot, 127);
                    if (layerSlot >= 0)
                        region->SetUpperLimit(index, layerSlot, 127);
                }
            }
        }
    }

    // 4. The staged regions are used up.
    m_stagedRegions.clear();
}
