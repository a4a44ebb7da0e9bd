// CRC-32 (reflected, polynomial 0xEDB88320, the zlib checksum) of sample data and data
// objects. A result of 0 is given as 1, so that 0 can stand for "no checksum".
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <cstddef>
#include <cstdint>

class CRiffFile;

class CCrc32
{
public:
    CCrc32();

    uint32_t Compute(const void* data, size_t length) const;
    // Over the next `length` bytes of the file from its current position, read in pieces
    // of at most 64 KB; stops early when a read brings nothing (mmio) or fails (RIFF) and
    // answers the checksum of what was read.
    uint32_t ComputeMmio(HMMIO handle, uint32_t length) const;
    uint32_t ComputeRiff(CRiffFile& file, uint32_t length) const;

    // Continues a running register (start 0xFFFFFFFF) over more bytes.
    uint32_t Update(uint32_t reg, const void* data, size_t length) const;
    // The final checksum of a running register.
    static uint32_t Finish(uint32_t reg);

private:
    uint32_t m_table[256];
};
