/*
 * Makes new test inputs by applying a few random edits in place to an existing byte buffer.
 * MutateInput picks a kind of edit for each pass: raw byte damage, sample values, or changes to
 * the chunk structure, with raw damage as the fallback when no structure is found. The structural
 * edits work on a flat list of chunks from ParseChunks, whose offsets and parent indices describe
 * the buffer as it was before the edit, so the list is built anew for each edit. All choices made
 * here are drawn from the caller's generator, so adding or reordering draws changes what a given
 * starting state produces.
 */
#include "tools/fuzz/Mutator.h"

#include "tools/fuzz/ChunkShapeMutator.h"
#include "tools/fuzz/CompoundMutator.h"

#include <algorithm>
#include <cstring>

uint64_t CFuzzRandom::Next()
{
    // This is SplitMix64: the state steps by an odd constant, so it runs through all 64-bit values
    // before repeating, and the shifts and multiplications below scatter the bits of the result.
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

namespace {

// Values at the edges of signed and unsigned widths, where size arithmetic tends to wrap: 8 +
// 0xFFFFFFFF, for example, is 7 in 32 bits.
const uint32_t kBoundary32[] = {0,          1,          2,          4,          7,          8,
                                0x7F,       0x80,       0xFF,       0x100,      0x7FFF,     0x8000,
                                0xFFFF,     0x10000,    0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE,
                                0x7FFF0000, 0x40000000, 0x10000000, 0x00FFFFFF, 0xFFFF0000, 0x0FFFFFFF};
const uint16_t kBoundary16[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, 0xFFFE, 127, 128};

// The caller makes sure that four bytes exist at `at`. Big-endian 00 00 00 06 reads as 6; the
// other order is copied with memcpy because the offset may be unaligned.
uint32_t ReadSize(const tFuzzBytes& b, size_t at, bool big)
{
    if (big)
        return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
    uint32_t v;
    memcpy(&v, &b[at], 4);
    return v;
}

void WriteSize(tFuzzBytes& b, size_t at, uint32_t v, bool big)
{
    if (at + 4 > b.size())
        return;
    if (big) {
        b[at] = uint8_t(v >> 24), b[at + 1] = uint8_t(v >> 16), b[at + 2] = uint8_t(v >> 8),
        b[at + 3] = uint8_t(v);
    } else {
        memcpy(&b[at], &v, 4);
    }
}

bool IsGroup(const tFuzzBytes& b, size_t at)
{
    return memcmp(&b[at], "RIFF", 4) == 0 || memcmp(&b[at], "LIST", 4) == 0;
}

// Appends the chunks between `from` and `to` in file order, a parent before its children. `parent`
// is an index because `out` may reallocate during the recursion. The limit of 4096 counts the
// whole list, and the depth limit bounds the recursion on deeply nested groups.
void Walk(const tFuzzBytes& b, size_t from, size_t to, int parent, EChunkLayout layout,
          std::vector<tFuzzChunk>& out, int depth)
{
    const bool big = layout == EChunkLayout::Smf;
    size_t at = from;
    while (at + 8 <= to && out.size() < 4096) {
        const uint32_t size = ReadSize(b, at + 4, big);
        // A group's data begin with a four-byte type, so a size under 4 cannot hold one and the
        // chunk is treated as a leaf.
        const bool group = layout == EChunkLayout::Riff && IsGroup(b, at) && size >= 4;
        tFuzzChunk c;
        c.header = at;
        c.dataStart = at + 8 + (group ? 4 : 0);
        // A size that runs past the enclosing range is cut to it, so later edits can use these
        // offsets without leaving the buffer. The sum is 64-bit so that a huge size cannot wrap.
        c.end = std::min<uint64_t>(uint64_t(at) + 8 + size, to);
        // Happens when a group's header is the last 8 bytes of the range: its data would start at
        // 12 but its end was cut to 8.
        if (c.dataStart > c.end)
            c.dataStart = c.end;
        c.parent = parent;
        out.push_back(c);
        const int self = int(out.size() - 1);
        if (group && depth < 12)
            Walk(b, c.dataStart, c.end, self, layout, out, depth + 1);
        // RIFF pads odd data to an even length: a chunk of size 5 at offset 0 is followed by one
        // at 14, not 13. The pad byte is not part of `end`.
        uint64_t next = uint64_t(at) + 8 + size + (layout == EChunkLayout::Riff ? (size & 1) : 0);
        if (next <= at || next > to)
            break;
        at = size_t(next);
    }
}

// Adds `delta` to the size fields of every chunk enclosing chunk `index`.
void FixAncestors(tFuzzBytes& b, const std::vector<tFuzzChunk>& chunks, int index, int64_t delta, bool big)
{
    // May run after the edit, since an ancestor's header lies before the chunk and has not moved.
    // Removing 20 bytes from a chunk inside a group of size 100 leaves 80 in the group's field.
    for (int p = chunks[size_t(index)].parent; p >= 0; p = chunks[size_t(p)].parent) {
        const size_t at = chunks[size_t(p)].header + 4;
        if (at + 4 <= b.size())
            WriteSize(b, at, uint32_t(int64_t(ReadSize(b, at, big)) + delta), big);
    }
}

void Blind(tFuzzBytes& b, CFuzzRandom& r)
{
    // An empty buffer has no offset to pick, so it gets one byte instead.
    if (b.empty()) {
        b.push_back(uint8_t(r.Next()));
        return;
    }
    const size_t at = r.Below(uint32_t(b.size()));
    switch (r.Below(8)) {
    case 0:
        b[at] ^= uint8_t(1u << r.Below(8));
        break;
    case 1:
        b[at] = uint8_t(r.Next());
        break;
    case 2:
        if (at + 2 <= b.size()) {
            const uint16_t v = kBoundary16[r.Below(sizeof(kBoundary16) / 2)];
            memcpy(&b[at], &v, 2);
        }
        break;
    case 3:
        if (at + 4 <= b.size()) {
            // Aligning only moves the offset down (7 becomes 4), so the check above still covers
            // the four bytes.
            const size_t aligned = r.Chance(2) ? at & ~size_t(3) : at;
            const uint32_t v = kBoundary32[r.Below(sizeof(kBoundary32) / 4)];
            memcpy(&b[aligned], &v, 4);
        }
        break;
    case 4:
        b.resize(r.Below(uint32_t(b.size())));
        break;
    case 5: { // copy a block over another place
        const size_t len = 1 + r.Below(64);
        const size_t from = r.Below(uint32_t(b.size()));
        // The two blocks may overlap, hence memmove; if either would pass the end, this edit
        // changes nothing.
        if (from + len <= b.size() && at + len <= b.size())
            memmove(&b[at], &b[from], len);
        break;
    }
    case 6: { // insert random bytes
        const size_t len = 1 + r.Below(16);
        tFuzzBytes add(len);
        for (auto& x : add)
            x = uint8_t(r.Next());
        b.insert(b.begin() + ptrdiff_t(at), add.begin(), add.end());
        break;
    }
    default: { // a run of flipped bits
        const size_t len = 1 + r.Below(8);
        for (size_t i = at; i < at + len && i < b.size(); ++i)
            b[i] ^= uint8_t(r.Next());
        break;
    }
    }
}

// Values that sample data must survive: float specials and extremes (NaN, infinities,
// the largest finite values, a denormal, minus zero) and the ends of 16-, 24- and 32-bit
// integer samples.
const uint32_t kFloatSpecials[] = {0x7FC00000, 0xFFC00000, 0x7F800000, 0xFF800000, 0x7F7FFFFF,
                                   0xFF7FFFFF, 0x00000001, 0x80000000, 0x7E967699, 0x3F800000};
// SampleValues derives the width from the value itself, so a new entry must be large enough to
// fall into the width it is meant for.
const uint32_t kSampleExtremes[] = {0x7FFF, 0x8000, 0x7FFFFF, 0x800000, 0x7FFFFFFF, 0x80000000};

// One sample value, or a run of them, written into the data: into a leaf chunk's data
// when the layout knows chunks (sample data lie in leaves), else anywhere, aligned to the
// width of the value.
void SampleValues(tFuzzBytes& b, EChunkLayout layout, CFuzzRandom& r)
{
    size_t from = 0, to = b.size();
    const std::vector<tFuzzChunk> chunks = ParseChunks(b, layout);
    if (!chunks.empty()) {
        const tFuzzChunk& c = chunks[r.Below(uint32_t(chunks.size()))];
        from = c.dataStart;
        to = c.end;
    }
    const bool isFloat = r.Chance(2);
    const uint32_t v = isFloat ? kFloatSpecials[r.Below(sizeof(kFloatSpecials) / 4)]
                               : kSampleExtremes[r.Below(sizeof(kSampleExtremes) / 4)];
    // 0x8000 is written as 2 bytes, 0x7FFFFF as 3 and 0x80000000 as 4. The copy below takes the
    // low bytes, which come first in memory on this platform.
    const size_t width = isFloat ? 4 : (v <= 0x8000 ? 2 : v <= 0x800000 ? 3 : 4);
    if (to <= from || to - from < width)
        return;
    // Slots count from the start of the chunk's data, not of the file: 10 bytes at width 3 give 3
    // slots and leave the last byte alone. A run is clipped at the last slot.
    const size_t slots = (to - from) / width;
    const size_t run = r.Chance(4) ? 1 + r.Below(64) : 1;
    const size_t first = r.Below(uint32_t(std::min<size_t>(slots, 0xFFFFFFFFu)));
    for (size_t i = first; i < first + run && i < slots; ++i)
        memcpy(&b[from + i * width], &v, width);
}

void Structured(tFuzzBytes& b, const std::vector<tFuzzBytes>& seeds, EChunkLayout layout, CFuzzRandom& r)
{
    const std::vector<tFuzzChunk> chunks = ParseChunks(b, layout);
    if (chunks.empty()) {
        Blind(b, r);
        return;
    }
    const bool big = layout == EChunkLayout::Smf;
    const int index = int(r.Below(uint32_t(chunks.size())));
    const tFuzzChunk& c = chunks[size_t(index)];
    // Whether the enclosing sizes follow a change in length. Leaving them stale gives files whose
    // groups disagree with their contents, while adjusting them lets the edit get past a reader's
    // outer size checks.
    const bool fix = r.Chance(2);
    switch (r.Below(8)) {
    case 0:
    case 1: { // a size field moved: boundary values, small steps, the parent's size
        const uint32_t old = ReadSize(b, c.header + 4, big);
        uint32_t v;
        switch (r.Below(4)) {
        case 0:
            v = kBoundary32[r.Below(sizeof(kBoundary32) / 4)];
            break;
        case 1:
            // A step from -8 to 8 that may wrap below zero: 3 - 8 becomes 0xFFFFFFFB.
            v = old + uint32_t(int32_t(r.Below(17)) - 8);
            break;
        case 2:
            // The chunk claims at least as much as its parent's size field; a top-level chunk has
            // no parent, so its size is doubled.
            v = c.parent >= 0 ? ReadSize(b, chunks[size_t(c.parent)].header + 4, big) + r.Below(64) : old * 2;
            break;
        default:
            // Reaches past the end of the file: with a header at 12 in 100 bytes, 80 bytes follow
            // the header but the size is at least 88.
            v = uint32_t(b.size() - c.header) + r.Below(4096);
            break;
        }
        WriteSize(b, c.header + 4, v, big);
        break;
    }
    case 2: { // the chunk removed
        const size_t len = c.end - c.header;
        b.erase(b.begin() + ptrdiff_t(c.header), b.begin() + ptrdiff_t(c.end));
        if (fix)
            FixAncestors(b, chunks, index, -int64_t(len), big);
        break;
    }
    case 3: { // the chunk duplicated in place
        // Copied out first, because a vector cannot insert a range of its own elements.
        const tFuzzBytes copy(b.begin() + ptrdiff_t(c.header), b.begin() + ptrdiff_t(c.end));
        b.insert(b.begin() + ptrdiff_t(c.end), copy.begin(), copy.end());
        if (fix)
            FixAncestors(b, chunks, index, int64_t(copy.size()), big);
        break;
    }
    case 4: { // two siblings swapped (the chunk order changed)
        // Swaps with the next sibling found and stops; the last chunk under its parent has none,
        // and the input stays as it was.
        for (size_t j = size_t(index) + 1; j < chunks.size(); ++j) {
            const tFuzzChunk& d = chunks[j];
            if (d.parent != c.parent || d.header < c.end)
                continue;
            const tFuzzBytes a(b.begin() + ptrdiff_t(c.header), b.begin() + ptrdiff_t(c.end));
            const tFuzzBytes mid(b.begin() + ptrdiff_t(c.end), b.begin() + ptrdiff_t(d.header));
            const tFuzzBytes z(b.begin() + ptrdiff_t(d.header), b.begin() + ptrdiff_t(d.end));
            tFuzzBytes joined = z;
            joined.insert(joined.end(), mid.begin(), mid.end());
            joined.insert(joined.end(), a.begin(), a.end());
            // The three pieces keep their total length, so they overwrite the same span and no
            // enclosing size changes. The middle piece keeps a pad byte between the two in its
            // place.
            std::copy(joined.begin(), joined.end(), b.begin() + ptrdiff_t(c.header));
            break;
        }
        break;
    }
    case 5: { // a chunk of another seed spliced in (replacing this one or before it)
        // `seeds` must hold at least one input here.
        const tFuzzBytes& other = seeds[r.Below(uint32_t(seeds.size()))];
        const std::vector<tFuzzChunk> theirs = ParseChunks(other, layout);
        if (theirs.empty())
            break;
        const tFuzzChunk& t = theirs[r.Below(uint32_t(theirs.size()))];
        const tFuzzBytes piece(other.begin() + ptrdiff_t(t.header), other.begin() + ptrdiff_t(t.end));
        int64_t delta = int64_t(piece.size());
        if (r.Chance(2)) {
            // Replacing a 20-byte chunk with a 30-byte piece changes the parents by 10; inserting
            // it changes them by 30.
            delta -= int64_t(c.end - c.header);
            b.erase(b.begin() + ptrdiff_t(c.header), b.begin() + ptrdiff_t(c.end));
        }
        b.insert(b.begin() + ptrdiff_t(c.header), piece.begin(), piece.end());
        if (fix)
            FixAncestors(b, chunks, index, delta, big);
        break;
    }
    case 6: // cut at the chunk's start, inside its header or inside its data
        b.resize(std::min(b.size(), c.header + r.Below(uint32_t(c.end - c.header + 1))));
        break;
    default: { // a boundary value in one of the chunk's first data words
        const size_t span = c.end - c.dataStart;
        if (span >= 4) {
            // Even offsets within the first 256 bytes of data. With 10 bytes of data, offset 8 can
            // be drawn but fails the check below, as four bytes no longer fit.
            const size_t at = c.dataStart + (r.Below(uint32_t(std::min<size_t>(span, 256))) & ~size_t(1));
            if (at + 4 <= c.end) {
                const uint32_t v = kBoundary32[r.Below(sizeof(kBoundary32) / 4)];
                if (r.Chance(3))
                    memcpy(&b[at], &kBoundary16[r.Below(sizeof(kBoundary16) / 2)], 2);
                else
                    memcpy(&b[at], &v, 4);
            }
        }
        break;
    }
    }
}

} // namespace

// Other layouts give an empty list, which callers take as having no chunks to work on. The offsets
// hold only until `bytes` changes length.
std::vector<tFuzzChunk> ParseChunks(const tFuzzBytes& bytes, EChunkLayout layout)
{
    std::vector<tFuzzChunk> out;
    if (layout == EChunkLayout::Riff || layout == EChunkLayout::Smf)
        Walk(bytes, 0, bytes.size(), -1, layout, out, 0);
    return out;
}

void MutateInput(tFuzzBytes& input, const std::vector<tFuzzBytes>& seeds, EChunkLayout layout,
                 CFuzzRandom& random, bool sampleData)
{
    // One to four edits, each made on the result of the one before, so damage can combine.
    const uint32_t count = 1 + random.Below(4);
    for (uint32_t i = 0; i < count; ++i) {
        if (sampleData && random.Chance(4))
            SampleValues(input, layout, random);
        else if (layout == EChunkLayout::Compound && random.Below(3) != 0) {
            if (!MutateCompoundTables(input, random))
                Blind(input, random);
        } else if (layout == EChunkLayout::Riff && random.Chance(4)) {
            // A RIFF input that is not drawn for this branch can still reach Structured below,
            // whereas a compound input not drawn for its tables goes to Blind.
            if (!MutateChunkShape(input, random))
                Blind(input, random);
        } else if (layout != EChunkLayout::None && layout != EChunkLayout::Compound && random.Below(3) != 0)
            Structured(input, seeds, layout, random);
        else
            Blind(input, random);
    }
}
