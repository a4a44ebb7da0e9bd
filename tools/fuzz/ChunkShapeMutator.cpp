#include "tools/fuzz/ChunkShapeMutator.h"

#include <algorithm>
#include <cstring>

namespace {

// Inputs do not grow past this: a run of tiny chunks as long (131,072 headers) still passes
// every bound a reader sets on one walk (16,384 headers to find a chunk, 65,536 among the
// children of one), so a walk that is not bounded still shows, and the campaign's rate
// stays (4 MB inputs took the smoke run of seven readers past eight minutes).
constexpr size_t kMaxInputBytes = 1u << 20;

uint32_t SizeAt(const tFuzzBytes& b, size_t at)
{
    uint32_t v = 0;
    if (at + 4 <= b.size())
        memcpy(&v, &b[at], 4);
    return v;
}

void PutSize(tFuzzBytes& b, size_t at, uint32_t v)
{
    if (at + 4 <= b.size())
        memcpy(&b[at], &v, 4);
}

// Adds `delta` to the size of every chunk around chunk `index`.
void KeepAncestors(tFuzzBytes& b, const std::vector<tFuzzChunk>& chunks, int index, int64_t delta)
{
    for (int p = chunks[size_t(index)].parent; p >= 0; p = chunks[size_t(p)].parent) {
        const size_t at = chunks[size_t(p)].header + 4;
        PutSize(b, at, uint32_t(int64_t(SizeAt(b, at)) + delta));
    }
}

// `count` tiny chunks: headers of size 0 with the id given, or lists holding their type.
tFuzzBytes TinyRun(uint32_t count, const uint8_t id[4], bool lists)
{
    const size_t unit = lists ? 12 : 8;
    tFuzzBytes run(unit * count, 0);
    for (size_t at = 0; at < run.size(); at += unit) {
        if (lists) {
            memcpy(&run[at], "LIST", 4);
            run[at + 4] = 4;
            memcpy(&run[at + 8], id, 4);
        } else {
            memcpy(&run[at], id, 4);
        }
    }
    return run;
}

} // namespace

bool MutateChunkShape(tFuzzBytes& b, CFuzzRandom& r)
{
    const std::vector<tFuzzChunk> chunks = ParseChunks(b, EChunkLayout::Riff);
    if (chunks.empty())
        return false;
    const int index = int(r.Below(uint32_t(chunks.size())));
    const tFuzzChunk& c = chunks[size_t(index)];
    const size_t room = b.size() < kMaxInputBytes ? kMaxInputBytes - b.size() : 0;
    switch (r.Below(6)) {
    case 0: { // the data grown by a few bytes or many, its size and the ones around it kept true
        const uint32_t grow =
            std::min<uint32_t>(uint32_t(room), r.Chance(4) ? 1 + r.Below(65536) : 1 + r.Below(16));
        tFuzzBytes added(grow);
        for (uint8_t& value : added)
            value = r.Chance(2) ? 0 : uint8_t(r.Next());
        b.insert(b.begin() + ptrdiff_t(c.end), added.begin(), added.end());
        PutSize(b, c.header + 4, SizeAt(b, c.header + 4) + grow);
        KeepAncestors(b, chunks, index, grow);
        break;
    }
    case 1: { // the data shrunk, likewise
        const size_t span = c.end - c.dataStart;
        if (span == 0)
            break;
        const uint32_t shrink = 1 + r.Below(uint32_t(std::min<size_t>(span, r.Chance(2) ? 8 : span)));
        b.erase(b.begin() + ptrdiff_t(c.end - shrink), b.begin() + ptrdiff_t(c.end));
        PutSize(b, c.header + 4, SizeAt(b, c.header + 4) - shrink);
        KeepAncestors(b, chunks, index, -int64_t(shrink));
        break;
    }
    case 2: { // the chunk repeated after itself, a few times or as often as fits
        const size_t length = c.end - c.header;
        if (length == 0 || length > room)
            break;
        const uint32_t most = uint32_t(std::min<size_t>(room / length, 100000));
        const uint32_t times = r.Chance(2) ? 1 + r.Below(std::min<uint32_t>(most, 8)) : 1 + r.Below(most);
        const tFuzzBytes copy(b.begin() + ptrdiff_t(c.header), b.begin() + ptrdiff_t(c.end));
        tFuzzBytes repeated;
        repeated.reserve(copy.size() * times);
        for (uint32_t i = 0; i < times; ++i)
            repeated.insert(repeated.end(), copy.begin(), copy.end());
        b.insert(b.begin() + ptrdiff_t(c.end), repeated.begin(), repeated.end());
        KeepAncestors(b, chunks, index, int64_t(repeated.size()));
        break;
    }
    case 3: { // a run of tiny chunks before this one, inside its parent
        const bool lists = r.Chance(2);
        const size_t unit = lists ? 12 : 8;
        if (room < unit)
            break;
        const uint32_t most = uint32_t(std::min<size_t>(room / unit, 200000));
        const uint32_t count = r.Chance(2) ? 1 + r.Below(std::min<uint32_t>(most, 64)) : 1 + r.Below(most);
        uint8_t id[4];
        if (r.Chance(2) && c.header + 4 <= b.size())
            memcpy(id, &b[c.header], 4); // the id of the chunk a reader looks for
        else
            for (uint8_t& letter : id)
                letter = uint8_t('a' + r.Below(26));
        const tFuzzBytes run = TinyRun(count, id, lists);
        b.insert(b.begin() + ptrdiff_t(c.header), run.begin(), run.end());
        KeepAncestors(b, chunks, index, int64_t(run.size()));
        break;
    }
    case 4: // cut at the chunk's start or at its end
        b.resize(std::min(b.size(), r.Chance(2) ? c.header : c.end));
        break;
    default: // a size of 0 or 0xFFFFFFFF
        PutSize(b, c.header + 4, r.Chance(2) ? 0u : 0xFFFFFFFFu);
        break;
    }
    return true;
}
