/*
 * Computes the reflected CRC-32 with polynomial 0xEDB88320 over memory, an mmio handle or a RIFF
 * chunk. Each form starts the register at 0xFFFFFFFF, passes the bytes through Update and ends in
 * Finish, so equal bytes give equal results. The file forms read pieces of up to 65536 bytes.
 */
#include "instfile/Crc32.h"

#include <vector>

#include "utils/RiffFile.h"

CCrc32::CCrc32()
{
    for (uint32_t i = 0; i < 256; ++i) {
        // Works out eight bit steps for one byte value in advance, so Update needs one lookup a
        // byte.
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        m_table[i] = c;
    }
}

uint32_t CCrc32::Update(uint32_t reg, const void* data, size_t length) const
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; ++i)
        reg = m_table[(reg ^ p[i]) & 0xFF] ^ (reg >> 8);
    return reg;
}

uint32_t CCrc32::Finish(uint32_t reg)
{
    uint32_t crc = ~reg;
    // Zero is never returned as a checksum: empty input would give 0 and gives 1.
    return crc == 0 ? 1 : crc;
}

uint32_t CCrc32::Compute(const void* data, size_t length) const
{
    return Finish(Update(0xFFFFFFFFu, data, length));
}

uint32_t CCrc32::ComputeMmio(HMMIO handle, uint32_t length) const
{
    std::vector<uint8_t> piece(65536);
    uint32_t reg = 0xFFFFFFFFu;
    while (length > 0) {
        LONG want = LONG(length < piece.size() ? length : piece.size());
        LONG got = mmioRead(handle, reinterpret_cast<HPSTR>(piece.data()), want);
        // At the end of the file or on an error, the result covers the bytes read so far.
        if (got <= 0)
            break;
        reg = Update(reg, piece.data(), size_t(got));
        length -= uint32_t(got);
    }
    return Finish(reg);
}

uint32_t CCrc32::ComputeRiff(CRiffFile& file, uint32_t length) const
{
    // The RIFF layer pads a read past the chunk's end with zeros; those are not data.
    const MMCKINFO& chunk = file.GetCurrentChunk();
    LONG at = file.Tell();
    uint64_t end = uint64_t(chunk.dwDataOffset) + chunk.cksize;
    // With data at 100, size 50 and position 120, 30 bytes are left, so a length of 64 becomes 30.
    uint64_t left = at >= 0 && uint64_t(at) < end ? end - uint64_t(at) : 0;
    if (length > left)
        length = uint32_t(left);

    std::vector<uint8_t> piece(65536);
    uint32_t reg = 0xFFFFFFFFu;
    while (length > 0) {
        uint32_t want = length < piece.size() ? length : uint32_t(piece.size());
        if (!file.Read(piece.data(), want))
            break;
        reg = Update(reg, piece.data(), want);
        length -= want;
    }
    return Finish(reg);
}
