// Mutations of outside input for the campaign: blind ones (bit flips, bytes, boundary
// values in 16- and 32-bit fields, truncation, copies) and ones that know the chunk
// structure of RIFF files (little-endian sizes, LIST/RIFF groups) and of Standard MIDI
// Files (big-endian sizes), and ones that know the tables of compound files: size fields moved, chunks duplicated, removed, reordered and
// spliced in from another seed; for RIFF files also the shapes of ChunkShapeMutator.h
// (data grown and shrunk, chunks repeated, runs of tiny chunks, cuts at chunk bounds); for inputs that reach the audio, extreme sample values
// and float specials written into the data. Every input is a pure function of (seed bytes, number).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using tFuzzBytes = std::vector<uint8_t>;

// splitmix64: small, fast, and the same sequence on every build.
class CFuzzRandom
{
public:
    explicit CFuzzRandom(uint64_t seed) : m_state(seed) {}
    uint64_t Next();
    // 0 .. n-1 (0 when n is 0).
    uint32_t Below(uint32_t n) { return n ? uint32_t(Next() % n) : 0; }
    bool Chance(uint32_t oneIn) { return Below(oneIn) == 0; }

private:
    uint64_t m_state;
};

enum class EChunkLayout
{
    None, // blind mutations only
    Riff, // 8-byte headers, little-endian sizes, 'RIFF'/'LIST' carry a 4-byte type
    Smf,  // 8-byte headers, big-endian sizes, no nesting
    // A compound file: the sector tables and directory links the structured-storage
    // library follows (CompoundMutator.h)
    Compound,
};

// One chunk of a parsed input: where its header and data lie and which chunk holds it.
struct tFuzzChunk
{
    size_t header;    // offset of the id
    size_t dataStart; // first byte after the 8-byte header (and the type of a group)
    size_t end;       // data end as the size field says, kept inside the input
    int parent;       // index of the enclosing chunk, -1 at the top
};

std::vector<tFuzzChunk> ParseChunks(const tFuzzBytes& bytes, EChunkLayout layout);

// Applies 1 to 4 mutations to `input` (a copy of one seed); `seeds` give splice material.
// With `sampleData` a quarter of them write extreme sample values and float specials
// into the data (for inputs whose bytes reach the audio).
void MutateInput(tFuzzBytes& input, const std::vector<tFuzzBytes>& seeds, EChunkLayout layout,
                 CFuzzRandom& random, bool sampleData = false);
