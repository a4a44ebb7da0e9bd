/*
 * Moves bytes between callers' variables and a memory block through one shared cursor. Each
 * successful transfer or move changes the position and the remaining count by the same amount, so
 * their sum always marks the end of the block.
 */
#include "utils/MemoryReader.h"

#include <cstring>

uint8_t* CMemoryReader::Write(const void* source, uint32_t n)
{
    if (n && source && n <= m_nRemaining) {
        memcpy(m_pPosition, source, n);
        m_pPosition += n;
        m_nRemaining -= n;
    }
    return m_pPosition;
}

uint8_t* CMemoryReader::Read(void* destination, uint32_t n)
{
    if (n && destination && n <= m_nRemaining) {
        memcpy(destination, m_pPosition, n);
        m_pPosition += n;
        m_nRemaining -= n;
    }
    return m_pPosition;
}

uint8_t* CMemoryReader::Skip(int32_t offset)
{
    uint8_t* before = m_pPosition;
    // 64-bit so that the most negative offset does not overflow when negated.
    int64_t move = offset;
    if (move > 0 && uint64_t(move) <= m_nRemaining) {
        m_pPosition += move;
        m_nRemaining -= uint32_t(move);
    } else if (move < 0 && uint64_t(-move) <= Consumed()) {
        // At offset 10 of a 16-byte block, Skip(-4) gives offset 6 with 10 bytes remaining.
        m_pPosition -= uint32_t(-move);
        m_nRemaining += uint32_t(-move);
    }
    return before;
}

uint32_t CMemoryReader::ReadDword()
{
    if (m_nRemaining < 4)
        return 0;
    const uint8_t* p = m_pPosition;
    // Built byte by byte, so the position needs no alignment.
    uint32_t value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    m_pPosition += 4;
    m_nRemaining -= 4;
    return value;
}
