// A bounded cursor over a caller's memory block. State buffers are written and parsed
// field by field through it; a transfer or move that does not fit inside the block is
// ignored as a whole, so nothing is ever copied past either end.
#pragma once

#include <cstdint>

class CMemoryReader
{
public:
    // Sets the cursor to the start of a block of size bytes. The block stays the
    // caller's; the cursor owns nothing.
    void Init(void* block, uint32_t size)
    {
        m_pBase = static_cast<uint8_t*>(block);
        m_pPosition = m_pBase;
        m_nRemaining = size;
        m_nSize = size;
    }

    // Copies n bytes from source to the position and advances, when n bytes remain.
    // Returns the position after the call.
    uint8_t* Write(const void* source, uint32_t n);
    // Copies n bytes from the position to destination and advances, when n bytes
    // remain. Returns the position after the call.
    uint8_t* Read(void* destination, uint32_t n);
    // Moves forward or back by offset when the move stays inside the block. Returns the
    // position before the call.
    uint8_t* Skip(int32_t offset);
    // The little-endian 32-bit value at the position, advancing by 4; with fewer than 4
    // bytes left it returns 0 and does not move.
    uint32_t ReadDword();

    uint32_t Consumed() const { return m_nSize - m_nRemaining; }

    // Plain fields: a cursor is set up by its user (or Init) and read directly.
    uint8_t* m_pBase;      // first byte of the block
    uint8_t* m_pPosition;  // next byte to read or write
    uint32_t m_nRemaining; // bytes from the position to the end of the block
    uint32_t m_nSize;      // length of the block
};
