#include "tools/fuzz/CompoundMutator.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kFree = 0xFFFFFFFFu;
constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr uint32_t kTableSector = 0xFFFFFFFDu;
constexpr uint32_t kListSector = 0xFFFFFFFCu;
constexpr uint32_t kHeaderTableEntries = 109;
constexpr size_t kEntrySize = 128;
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

uint32_t Get(const tFuzzBytes& b, size_t at)
{
    uint32_t v = 0;
    if (at + 4 <= b.size())
        memcpy(&v, &b[at], 4);
    return v;
}

void Put(tFuzzBytes& b, size_t at, uint32_t v)
{
    if (at + 4 <= b.size())
        memcpy(&b[at], &v, 4);
}

// Where the tables of the input lie, as far as they can be found.
struct tCompoundLayout
{
    size_t sectorSize = 0;
    uint32_t sectors = 0;          // sectors that lie whole in the input
    std::vector<size_t> table;     // offsets of the allocation table's sectors
    std::vector<size_t> directory; // offsets of the directory's sectors, in chain order
    std::vector<size_t> miniTable; // offsets of the mini allocation table's sectors

    size_t Offset(uint32_t sector) const { return (size_t(sector) + 1) * sectorSize; }
    uint32_t PerSector() const { return uint32_t(sectorSize / 4); }
    uint32_t TableEntries() const { return uint32_t(table.size()) * PerSector(); }
    size_t TableEntry(uint32_t i) const { return table[i / PerSector()] + size_t(i % PerSector()) * 4; }
};

// The sectors of the chain from `start`, at most one pass over the file's sectors.
std::vector<size_t> Chain(const tFuzzBytes& b, const tCompoundLayout& l, uint32_t start)
{
    std::vector<size_t> out;
    uint32_t sector = start;
    for (uint32_t n = 0; n < l.sectors && sector < l.sectors && sector < l.TableEntries(); ++n) {
        out.push_back(l.Offset(sector));
        sector = Get(b, l.TableEntry(sector));
    }
    return out;
}

bool Parse(const tFuzzBytes& b, tCompoundLayout& l)
{
    if (b.size() < 512 || memcmp(b.data(), kSignature, sizeof(kSignature)) != 0)
        return false;
    const uint32_t shift = uint32_t(b[30] | (b[31] << 8));
    if (shift != 9 && shift != 12)
        return false;
    l.sectorSize = size_t(1) << shift;
    if (b.size() < 2 * l.sectorSize)
        return false;
    l.sectors = uint32_t(std::min<size_t>((b.size() - l.sectorSize) / l.sectorSize, 0x7FFFFFFF));
    const uint32_t tableSectors = std::min(Get(b, 44), kHeaderTableEntries);
    for (uint32_t i = 0; i < tableSectors; ++i) {
        const uint32_t sector = Get(b, 76 + 4 * size_t(i));
        if (sector < l.sectors)
            l.table.push_back(l.Offset(sector));
    }
    if (l.table.empty())
        return false;
    l.directory = Chain(b, l, Get(b, 48));
    l.miniTable = Chain(b, l, Get(b, 60));
    return true;
}

// A sector number for a link of a chain: the sector itself (a loop of one), the one
// before it, any sector, just past the end of the chain's room, or a mark.
uint32_t ChainValue(CFuzzRandom& r, uint32_t self, uint32_t room)
{
    switch (r.Below(7)) {
    case 0:
        return self;
    case 1:
        return self > 0 ? self - 1 : 0;
    case 2:
        return r.Below(room);
    case 3:
        return room + r.Below(4);
    case 4:
        return kFree;
    case 5:
        return r.Chance(2) ? kTableSector : kListSector;
    default:
        return r.Chance(2) ? kEndOfChain : 0x7FFFFFFFu;
    }
}

void MutateDirectoryEntry(tFuzzBytes& b, const tCompoundLayout& l, CFuzzRandom& r)
{
    const uint32_t entries = uint32_t(l.directory.size() * l.sectorSize / kEntrySize);
    if (entries == 0)
        return;
    const uint32_t entry = r.Below(entries);
    const size_t at = l.directory[entry * kEntrySize / l.sectorSize] + (entry * kEntrySize) % l.sectorSize;
    switch (r.Below(4)) {
    case 0: { // a left, right or child link: itself, the root, any entry, none, or past the end
        const size_t link = at + 68 + 4 * size_t(r.Below(3));
        const uint32_t values[] = {entry, 0, r.Below(entries), kFree, entries + r.Below(4)};
        Put(b, link, values[r.Below(5)]);
        break;
    }
    case 1: // the first sector of its stream
        Put(b, at + 116, ChainValue(r, Get(b, at + 116), l.sectors));
        break;
    case 2: { // its size, either side of the short-stream limit and of its chain
        const uint32_t size = Get(b, at + 120);
        const uint32_t values[] = {0,        4095,        4096,  size + 64,
                                   size * 2, 0x7FFFFFFFu, kFree, uint32_t(b.size())};
        Put(b, at + 120, values[r.Below(8)]);
        break;
    }
    default: // its type
        b[at + 66] = uint8_t(r.Below(6));
        break;
    }
}

void MutateHeader(tFuzzBytes& b, const tCompoundLayout& l, CFuzzRandom& r)
{
    switch (r.Below(4)) {
    case 0: { // a count: allocation sectors, mini allocation sectors, list sectors
        const size_t counts[] = {44, 64, 72};
        const uint32_t values[] = {
            0, 1, 2, uint32_t(l.table.size()) + 1, kHeaderTableEntries + 1, l.sectors + 1, 0x7FFFFFFFu};
        Put(b, counts[r.Below(3)], values[r.Below(7)]);
        break;
    }
    case 1: { // where a chain starts: the directory, the mini allocation table, the list
        const size_t starts[] = {48, 60, 68};
        const size_t at = starts[r.Below(3)];
        Put(b, at, ChainValue(r, Get(b, at), l.sectors));
        break;
    }
    case 2: { // a list of allocation sectors naming itself next, the file grown to need two
        const uint32_t tableSectors = kHeaderTableEntries + l.PerSector() + r.Below(16);
        if (l.sectors < tableSectors + 2)
            b.resize(l.Offset(tableSectors + 2), 0xFF);
        const uint32_t list = r.Below(tableSectors + 2);
        Put(b, 44, tableSectors);
        Put(b, 68, list);
        Put(b, 72, 2 + r.Below(2));
        Put(b, l.Offset(list) + l.sectorSize - 4, r.Chance(2) ? list : ChainValue(r, list, tableSectors + 2));
        break;
    }
    default: { // one of the allocation sectors the header names
        const size_t at = 76 + 4 * size_t(r.Below(uint32_t(l.table.size())));
        Put(b, at, ChainValue(r, Get(b, at), l.sectors));
        break;
    }
    }
}

} // namespace

bool MutateCompoundTables(tFuzzBytes& input, CFuzzRandom& random)
{
    tCompoundLayout l;
    if (!Parse(input, l))
        return false;
    switch (random.Below(6)) {
    case 0:
    case 1: { // an entry of the allocation table, mostly one a chain uses
        const uint32_t entries = std::min(l.TableEntries(), l.sectors);
        uint32_t i = random.Below(entries);
        for (int tries = 0; tries < 8 && Get(input, l.TableEntry(i)) == kFree; ++tries)
            i = random.Below(entries);
        Put(input, l.TableEntry(i), ChainValue(random, i, l.sectors));
        break;
    }
    case 2:
        MutateDirectoryEntry(input, l, random);
        break;
    case 3: { // an entry of the mini allocation table
        if (l.miniTable.empty()) {
            MutateHeader(input, l, random);
            break;
        }
        const uint32_t entries = uint32_t(l.miniTable.size()) * l.PerSector();
        const uint32_t i = random.Below(entries);
        Put(input, l.miniTable[i / l.PerSector()] + size_t(i % l.PerSector()) * 4,
            ChainValue(random, i, entries));
        break;
    }
    case 4:
        MutateHeader(input, l, random);
        break;
    default: // cut at or inside a sector: a table or a chain cut short
        input.resize(l.Offset(random.Below(l.sectors)) +
                     (random.Chance(4) ? random.Below(uint32_t(l.sectorSize)) : 0));
        break;
    }
    return true;
}
