/*
 * Keeps freed blocks in a ring, filled with a pattern, and reports those whose pattern has
 * changed. Hold adds at the newest end and ReleaseOldest takes from the other, checking each block
 * before it goes to the release function. CheckAll and CheckHeldSince walk the same entries and
 * leave them held. Check and ReleaseOldest take no lock themselves and rely on their caller
 * holding it exclusively.
 */
#include "tests/support/FreedMemoryQuarantine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The process-wide ring gives blocks back to the C library's heap, where operator new took
// them from. A function of this file, so that its address is a constant.
void ReleaseToHeap(void* block)
{
    // std::free does not go through operator delete, so a release made under the ring's lock
    // cannot come back into Hold and wait for that same lock.
    std::free(block);
}

CFreedMemoryQuarantine::tEntry g_processEntries[CFreedMemoryQuarantine::kProcessBlocks];
constinit CFreedMemoryQuarantine g_process(g_processEntries, CFreedMemoryQuarantine::kProcessBlocks,
                                           CFreedMemoryQuarantine::kProcessBytes, &ReleaseToHeap);

// 0 not read yet, 1 off, 2 on.
volatile LONG g_state = 0;

} // namespace

void CFreedMemoryQuarantine::Hold(void* block, size_t size)
{
    if (block == nullptr)
        return;
    const size_t filled = size < kFillLimit ? size : kFillLimit;
    // Filled before the lock is taken: the block is not in the ring yet, so no check can see it
    // half filled.
    std::memset(block, kPattern, filled);
    AcquireSRWLockExclusive(&m_lock);
    // An empty ring ends the loop, so a block larger than the whole byte bound is still held,
    // alone.
    while (m_count > 0 && (m_count == m_capacity || m_bytes + size > m_maxBytes))
        ReleaseOldest();
    if (m_capacity == 0) {
        ReleaseSRWLockExclusive(&m_lock);
        m_release(block);
        return;
    }
    // The newest entry goes just past the last, wrapping around: with capacity 4, m_first 3 and
    // m_count 2 it lands in slot 1.
    m_entries[(m_first + m_count) % m_capacity] = tEntry{block, size, filled};
    ++m_count;
    ++m_holds;
    m_bytes += size;
    ReleaseSRWLockExclusive(&m_lock);
}

bool CFreedMemoryQuarantine::CheckAll()
{
    AcquireSRWLockExclusive(&m_lock);
    bool whole = true;
    for (size_t i = 0; i < m_count; ++i) {
        tEntry& entry = m_entries[(m_first + i) % m_capacity];
        if (!Check(entry, "while it was held"))
            whole = false;
    }
    ReleaseSRWLockExclusive(&m_lock);
    return whole;
}

uint64_t CFreedMemoryQuarantine::HoldCount() const
{
    AcquireSRWLockShared(&m_lock);
    const uint64_t holds = m_holds;
    ReleaseSRWLockShared(&m_lock);
    return holds;
}

bool CFreedMemoryQuarantine::CheckHeldSince(uint64_t mark)
{
    AcquireSRWLockExclusive(&m_lock);
    // The newest entries are the last of the ring.
    const uint64_t since = m_holds > mark ? m_holds - mark : 0;
    // Blocks already released are left out: mark 10, m_holds 13 and m_count 5 check indexes 2 to
    // 4, while m_count 2 checks just those two.
    const size_t newest = since < m_count ? size_t(since) : m_count;
    bool whole = true;
    for (size_t i = m_count - newest; i < m_count; ++i) {
        tEntry& entry = m_entries[(m_first + i) % m_capacity];
        if (!Check(entry, "while it was held"))
            whole = false;
    }
    ReleaseSRWLockExclusive(&m_lock);
    return whole;
}

void CFreedMemoryQuarantine::ReleaseAll()
{
    AcquireSRWLockExclusive(&m_lock);
    while (m_count > 0)
        ReleaseOldest();
    ReleaseSRWLockExclusive(&m_lock);
}

size_t CFreedMemoryQuarantine::HeldBlocks() const
{
    AcquireSRWLockShared(&m_lock);
    const size_t count = m_count;
    ReleaseSRWLockShared(&m_lock);
    return count;
}

size_t CFreedMemoryQuarantine::HeldBytes() const
{
    AcquireSRWLockShared(&m_lock);
    const size_t bytes = m_bytes;
    ReleaseSRWLockShared(&m_lock);
    return bytes;
}

size_t CFreedMemoryQuarantine::FirstChanged(const tEntry& entry)
{
    const auto* bytes = static_cast<const uint8_t*>(entry.block);
    for (size_t i = 0; i < entry.filled; ++i) {
        if (bytes[i] != kPattern)
            return i;
    }
    return entry.filled;
}

bool CFreedMemoryQuarantine::Check(const tEntry& entry, const char* when)
{
    const size_t changed = FirstChanged(entry);
    if (changed == entry.filled)
        return true;
    if (m_damaged++ == 0) {
        m_firstBlock = entry.block;
        m_firstOffset = changed;
    }
    ReportDamage(entry.block, entry.size, changed, when);
    // Reported once: filled again, a later check finds only new writes.
    std::memset(entry.block, kPattern, entry.filled);
    return false;
}

void CFreedMemoryQuarantine::ReleaseOldest()
{
    tEntry& oldest = m_entries[m_first];
    // Must come before the release, since afterwards the memory is the heap's to reuse.
    Check(oldest, "when it left the quarantine");
    m_release(oldest.block);
    m_bytes -= oldest.size;
    m_first = (m_first + 1) % m_capacity;
    --m_count;
}

bool CFreedMemoryQuarantine::IsOn()
{
    LONG state = g_state;
    if (state == 0) {
        char value[8] = {};
        const DWORD length = GetEnvironmentVariableA("VXI_POISON", value, sizeof(value));
        // Only the one-character value 1 turns it on; an unset variable gives length 0, and one
        // too long for the buffer gives the size needed, which is above 1.
        state = length == 1 && value[0] == '1' ? 2 : 1;
        InterlockedExchange(&g_state, state);
    }
    return state == 2;
}

CFreedMemoryQuarantine& CFreedMemoryQuarantine::Process()
{
    return g_process;
}

void CFreedMemoryQuarantine::ReportDamage(const void* block, size_t size, size_t offset, const char* when)
{
    // Formatted on the stack and written straight to the handle: no heap on this path.
    char text[256];
    const int length = std::snprintf(text, sizeof(text),
                                     "freed memory written after it was freed: block %p of %llu bytes, "
                                     "byte %llu changed (found %s)\n",
                                     block, static_cast<unsigned long long>(size),
                                     static_cast<unsigned long long>(offset), when);
    if (length <= 0)
        return;
    // snprintf returns the length the full text would have had, so a cut text is limited to the
    // 255 characters in the buffer.
    const DWORD shown = length < int(sizeof(text)) ? DWORD(length) : DWORD(sizeof(text) - 1);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, shown, &written, nullptr);
}
