/*
 * Turns an open WAVE file into a few checked numbers. ReadWaveFileLayout first walks the chunk
 * headers and notes where the format, data and sampler chunks lie, and reads their contents only
 * once the whole walk has passed. The steps then depend on each other: ReadFormat gives the frame
 * size, that gives the frame count, and CheckLoops measures the loops against that count. One
 * failed step fails the whole read and leaves the result zeroed.
 */
#include "engine/core/load/WaveFileLayout.h"

#include <cstring>

#include "engine/core/stream/SampleDecoder.h"
#include "instfile/InstrFormat.h"
#include "instfile/InstrFormatChecks.h"
#include "utils/RiffFile.h"

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kFmtExtensibleBytes = 40;
// The tail of the PCM sub-format id that follows its 16-bit format code.
constexpr uint8_t kPcmSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t Get16(const uint8_t* p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

// Offsets are 64-bit so that sums of file values cannot wrap; one beyond what LONG holds is
// refused before the cast. A short read counts as failure.
bool ReadAt(HMMIO file, uint64_t at, void* buffer, uint32_t bytes)
{
    return at <= 0x7FFFFFFF && MmioSeekHandle(file, LONG(at), SEEK_SET) == LONG(at) &&
           MmioReadHandle(file, buffer, LONG(bytes)) == LONG(bytes);
}

struct tChunkPlace
{
    bool found = false;
    uint64_t data = 0;
    uint32_t size = 0;
};

// The format fields the engine plays; the extensible form only with PCM samples whose
// valid bits fill the container.
bool ReadFormat(HMMIO file, const tChunkPlace& fmt, tWaveFileLayout& out)
{
    uint8_t bytes[kFmtExtensibleBytes] = {};
    if (fmt.size < kSizeFmt)
        return false;
    // A longer chunk is cut to the buffer, and a shorter one leaves the remaining bytes zero.
    const uint32_t take = fmt.size < sizeof(bytes) ? fmt.size : uint32_t(sizeof(bytes));
    if (!ReadAt(file, fmt.data, bytes, take))
        return false;
    const uint16_t tag = Get16(bytes);
    const uint16_t channels = Get16(bytes + 2);
    const uint32_t rate = ReadU32(bytes, 4);
    const uint16_t align = Get16(bytes + 12);
    const uint16_t bits = Get16(bytes + 14);
    if (tag == kFormatExtensible) {
        // The 22 extension bytes follow the size field at offset 16, so they end at 18 + 22 = 40,
        // the least that must have been read.
        const bool pcm = take >= kFmtExtensibleBytes && Get16(bytes + 16) >= 22 &&
                         Get16(bytes + 18) == bits && Get16(bytes + 24) == kFormatPcm &&
                         memcmp(bytes + 26, kPcmSubFormatTail, sizeof(kPcmSubFormatTail)) == 0;
        if (!pcm)
            return false;
    } else if (tag != kFormatPcm) {
        return false;
    }
    // Samples must be tightly packed: 24-bit stereo needs an alignment of 2 * 3 = 6, so 24 bits in
    // 4-byte containers (8) is refused.
    if ((channels != 1 && channels != 2) || (bits != 16 && bits != 24) || rate == 0 ||
        align != channels * (bits / 8))
        return false;
    out.wChannels = channels;
    out.wBitsPerSample = bits;
    out.dwSampleRate = rate;
    return true;
}

// Sampler loops: the chunk holds the loops it counts, and each lies inside the data.
bool CheckLoops(HMMIO file, const tChunkPlace& smpl, tWaveFileLayout& out)
{
    uint8_t header[kSizeSmplHeader];
    if (smpl.size < kSizeSmplHeader || !ReadAt(file, smpl.data, header, sizeof(header)))
        return false;
    const uint32_t count = ReadU32(header, 28);
    // Bounds the file's own count before it drives the loop below.
    if (count > SamplerLoopRoom(smpl.size))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        tSamplerLoop loop;
        if (!ReadAt(file, smpl.data + kSizeSmplHeader + uint64_t(i) * kSizeSmplLoop, &loop, sizeof(loop)))
            return false;
        // The last frame is inclusive: with 1000 frames it may be at most 999, and a one-frame
        // loop passes.
        if (loop.lastFrame < loop.firstFrame || loop.lastFrame >= out.dwFrames)
            return false;
    }
    out.dwLoopCount = count;
    return true;
}

} // namespace

bool ReadWaveFileLayout(HMMIO file, tWaveFileLayout& out)
{
    memset(&out, 0, sizeof(out));
    if (!file)
        return false;
    const LONG keep = MmioSeekHandle(file, 0, SEEK_CUR);
    const LONG end = MmioSeekHandle(file, 0, SEEK_END);
    bool good = end >= 12;
    uint8_t head[12];
    good = good && ReadAt(file, 0, head, sizeof(head)) && memcmp(head, "RIFF", 4) == 0 &&
           memcmp(head + 8, "WAVE", 4) == 0;
    // The form may not reach past the file; its declared end bounds every chunk.
    const uint64_t formEnd = good ? uint64_t(ReadU32(head, 4)) + 8 : 0;
    good = good && formEnd <= uint64_t(end);

    tChunkPlace fmt, data, smpl;
    uint64_t at = 12;
    // Fewer than 8 bytes left over cannot hold a chunk header and end the walk without error.
    for (uint32_t n = 0; good && at + 8 <= formEnd; ++n) {
        uint8_t chunk[8];
        good = n < kMaxWaveFileChunks && ReadAt(file, at, chunk, sizeof(chunk));
        if (!good)
            break;
        const uint32_t id = ReadU32(chunk, 0);
        const uint32_t size = ReadU32(chunk, 4);
        const uint64_t dataAt = at + 8;
        good = ChunkFitsParent(dataAt, size, formEnd);
        tChunkPlace* place = id == kIdFmt ? &fmt : id == kIdData ? &data : id == kIdSmpl ? &smpl : nullptr;
        // The first chunk of each kind counts; later ones are skipped but must still fit.
        if (good && place && !place->found) {
            place->found = true;
            place->data = dataAt;
            place->size = size;
        }
        // Chunks start on even offsets: a size of 5 advances by 6 bytes.
        at = dataAt + size + (size & 1);
    }
    good = good && fmt.found && data.found && ReadFormat(file, fmt, out);
    if (good) {
        const uint32_t frame = uint32_t(out.wChannels) * (out.wBitsPerSample / 8);
        out.dwDataOffset = uint32_t(data.data);
        // Drops a trailing partial frame: 1003 bytes of 4-byte frames become 1000 bytes, 250
        // frames.
        out.dwDataBytes = data.size - data.size % frame;
        out.dwFrames = out.dwDataBytes / frame;
        good = out.dwFrames > 0;
    }
    good = good && (!smpl.found || CheckLoops(file, smpl, out));
    MmioSeekHandle(file, keep, SEEK_SET);
    if (!good)
        memset(&out, 0, sizeof(out));
    return good;
}
