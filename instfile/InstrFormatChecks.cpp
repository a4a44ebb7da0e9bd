/*
 * Answers the format's size and count questions with plain arithmetic and one constant table. The
 * two size lookups find a chunk id in that table, and ChunkHoldsRecord builds on them; the other
 * checks work on their arguments and the format's constants alone. No state is kept between calls,
 * so the checks can be made in whatever order a reader meets the chunks.
 */
#include "instfile/InstrFormatChecks.h"

#include <cstring>

namespace {

struct tRecordChunk
{
    uint32_t id;
    uint32_t size;    // as written in the current format
    uint32_t sizeV2;  // as written in format 2
    // 0 is a marker, not a size: MinimumChunkSize then asks for the full record of the format at
    // hand.
    uint32_t minimum; // fewest bytes a reader takes the record from
};

// 'ptbl' and 'xfil' count only the fields before their entries.
constexpr tRecordChunk kRecordChunks[] = {
    {kIdVers, kSizeVers, kSizeVers, kSizeVers},
    {kIdColh, kSizeColh, kSizeColh, kSizeColh},
    {kIdDlid, kSizeDlid, kSizeDlid, kSizeDlid},
    {kIdPtbl, kSizePtblHeader, kSizePtblHeader, kSizePtblHeader},
    {kIdXfil, kSizeXfilHeader, kSizeXfilHeader, kSizeXfilHeader},
    {kIdInsh, kSizeInsh, kSizeInsh, kSizeInsh},
    {kIdRgnh, kSizeRgnh, kSizeRgnh, kSizeRgnh},
    {kIdWlnk, kSizeWlnk, kSizeWlnk, kSizeWlnk},
    {kIdWsmp, kSizeWsmp, kSizeWsmp, kSizeWsmpHeader},
    {kId3lnk, kSize3lnkV3, kSize3lnkV2, 0},
    {kId3lxa, kSize3lxaV3, kSize3lxaV2, 0},
    {kId3lxg, kSize3lxgV3, kSize3lxgV2, 0},
    {kId3ddp, kSize3ddpV3, kSize3ddpV2, 0},
    {kIdFmt, kSizeFmt, kSizeFmt, kSizeFmt},
    {kIdSmpl, kSizeSmpl, kSizeSmpl, kSizeSmplHeader},
    {kId3gix, kSize3gix, kSize3gix, kSize3gix},
    {kIdIeff, kSizeIeff, kSizeIeff, kSizeIeff},
};

const tRecordChunk* FindRecordChunk(uint32_t id)
{
    for (const tRecordChunk& chunk : kRecordChunks)
        if (chunk.id == id)
            return &chunk;
    return nullptr;
}

} // namespace

bool IsCurrentFormatVersion(uint32_t version)
{
    return version >= kVersionCurrent;
}

bool IsAboveCurrentVersion(uint32_t version)
{
    return version > kVersionCurrent;
}

bool IsAboveCurrentMajor(uint32_t version)
{
    return VersionMajor(version) > VersionMajor(kVersionCurrent);
}

bool ChunkFitsParent(uint64_t dataOffset, uint32_t size, uint64_t parentEnd)
{
    // The 64-bit offset widens the sum, so a size near 4 GiB does not wrap at 32 bits. A chunk
    // ending exactly at parentEnd fits.
    return dataOffset + size <= parentEnd;
}

bool ListHoldsType(uint32_t size)
{
    return size >= kListTypeBytes;
}

uint32_t RecordChunkSize(uint32_t id, bool format2)
{
    const tRecordChunk* chunk = FindRecordChunk(id);
    if (!chunk)
        return 0;
    return format2 ? chunk->sizeV2 : chunk->size;
}

uint32_t MinimumChunkSize(uint32_t id, bool format2)
{
    const tRecordChunk* chunk = FindRecordChunk(id);
    if (!chunk)
        return 0;
    // Records whose size depends on the format are needed whole.
    if (chunk->minimum == 0)
        return format2 ? chunk->sizeV2 : chunk->size;
    return chunk->minimum;
}

bool ChunkHoldsRecord(uint32_t id, uint32_t size, bool format2)
{
    // An id without a fixed record has a minimum of 0, so a chunk of such an id passes at any
    // size, empty included.
    return size >= MinimumChunkSize(id, format2);
}

uint32_t PoolCueBytes(uint32_t version)
{
    return IsCurrentFormatVersion(version) ? kSizePoolCue : kSizePoolCueV2;
}

uint32_t TableEntryRoom(uint32_t chunkSize, uint32_t preamble, uint32_t entryBytes)
{
    // Testing the preamble against the chunk first keeps the unsigned subtraction below from
    // wrapping to a huge room, and the entry size is a divisor. A partial entry at the end is not
    // counted: 30 bytes left at 8 per entry give 3.
    if (preamble < kSizePtblHeader || preamble > chunkSize || entryBytes == 0)
        return 0;
    return (chunkSize - preamble) / entryBytes;
}

uint32_t ExtensionEntryRoom(uint32_t chunkSize)
{
    return chunkSize >= kSizeXfilHeader ? (chunkSize - kSizeXfilHeader) / kSizeXfilEntry : 0;
}

bool ExtensionCountFits(uint32_t count, uint32_t chunkSize)
{
    // The header test is needed although the room is 0 for a short chunk: a count of 0 would
    // otherwise pass without the bytes of the count being there.
    return chunkSize >= kSizeXfilHeader && count <= uint32_t(kMaxExtensionFiles) &&
           count <= ExtensionEntryRoom(chunkSize);
}

uint32_t WaveSampleLoopRoom(uint32_t chunkSize)
{
    return chunkSize >= kSizeWsmpHeader ? (chunkSize - kSizeWsmpHeader) / kSizeWsmpLoop : 0;
}

uint32_t SamplerLoopRoom(uint32_t chunkSize)
{
    return chunkSize >= kSizeSmplHeader ? (chunkSize - kSizeSmplHeader) / kSizeSmplLoop : 0;
}

bool CueNamesFile(uint32_t fileIndex, uint32_t fileCount)
{
    return fileIndex < fileCount;
}

bool CueFitsPool(uint32_t offset, uint64_t poolStart, uint64_t poolEnd)
{
    return poolStart + offset + kListHeaderBytes <= poolEnd;
}

int MaxDimensionBits(bool format2)
{
    return format2 ? 5 : 8;
}

uint32_t MaxDimRegionCount(bool format2)
{
    return format2 ? uint32_t(kMaxDimRegionsV2) : uint32_t(kMaxDimRegions);
}

bool IsMidiRange(uint32_t low, uint32_t high)
{
    return low <= high && high <= 127;
}

bool LoopEndsWithin(uint32_t first, uint32_t length, uint64_t frames)
{
    // Widened before adding: first 0xFFFFFFFF with length 1 would wrap to 0 in 32 bits and seem to
    // fit.
    return uint64_t(first) + length <= frames;
}

bool IsFileNameInFolder(const char* name, size_t width)
{
    // This has to come first, since the string calls below run to a terminator and must find it
    // inside the field. A width of 0 fails in memchr before name[0] is read.
    if (!memchr(name, 0, width) || name[0] == 0)
        return false;
    if (strchr(name, '\\') || strchr(name, '/') || strchr(name, ':'))
        return false;
    return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

bool IsPlainFileName(const char* name, size_t width)
{
    // Also proves the terminator that strstr and the loop rely on. A name like "a..b" passes the
    // folder check and is refused here.
    if (!IsFileNameInFolder(name, width) || strstr(name, "..") != nullptr)
        return false;
    for (const char* p = name; *p; ++p) {
        // Where char is signed, bytes from 128 up would be negative and count as control
        // characters.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 || strchr("*?\"<>|", c))
            return false;
    }
    return true;
}
