// Freed-memory poisoning for the test build. A freed block is filled with a pattern and
// held back from reuse in a ring of bounded size before it really goes back to the heap,
// so that a use of a freed object meets the pattern instead of whatever the heap put
// there since: a virtual call or a pointer read through it faults at once (on x64 the
// pattern is no address at all), and a write into it is found when the block leaves the
// ring or when the ring is checked.
//
// The test programs' operator new and delete (PoisonedNewDelete.cpp) go through the
// process-wide ring when the environment variable VXI_POISON is 1; without it they are
// plain malloc and free.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

class CFreedMemoryQuarantine
{
public:
    // Every byte of a held block up to the fill limit.
    static constexpr uint8_t kPattern = 0xDD;
    // The bounds of the process-wide ring.
    static constexpr size_t kProcessBlocks = 32768;
    static constexpr size_t kProcessBytes = size_t(96) << 20;
    // Bytes filled and checked at the start of a block; the rest of a large buffer is
    // left as it is.
    static constexpr size_t kFillLimit = size_t(64) << 10;

    struct tEntry
    {
        void* block;
        size_t size;   // the block's size
        size_t filled; // bytes filled with the pattern
    };

    // A ring of at most `maxBlocks` blocks and `maxBytes` bytes held; `release` gives a
    // block back to its heap. `entries` is storage for maxBlocks entries that outlives
    // the ring (no allocation happens in here). Constant, so that the process-wide ring
    // exists before any code of the program runs.
    constexpr CFreedMemoryQuarantine(tEntry* entries, size_t maxBlocks, size_t maxBytes,
                                     void (*release)(void*))
        : m_entries(entries), m_capacity(maxBlocks), m_maxBytes(maxBytes), m_release(release)
    {}
    ~CFreedMemoryQuarantine() = default;
    CFreedMemoryQuarantine(const CFreedMemoryQuarantine&) = delete;
    CFreedMemoryQuarantine& operator=(const CFreedMemoryQuarantine&) = delete;

    // Fills the block of `size` bytes and holds it; the oldest blocks go back to the heap
    // while the ring is over either bound, each checked first.
    void Hold(void* block, size_t size);
    // Checks every held block's pattern; true when all are whole.
    bool CheckAll();
    // Blocks held since the ring was made: a mark for CheckHeldSince.
    uint64_t HoldCount() const;
    // Checks the blocks held since HoldCount() answered `mark` that the ring still holds
    // (a test's own frees, at the cost of what the test freed); true when all are whole.
    bool CheckHeldSince(uint64_t mark);
    // Checks and releases every held block.
    void ReleaseAll();

    size_t HeldBlocks() const;
    size_t HeldBytes() const;
    // Blocks found written after they were freed, since the ring was made.
    size_t Damaged() const { return m_damaged; }
    // Where the first damage was found: the block, the offset of its first changed byte.
    const void* FirstDamagedBlock() const { return m_firstBlock; }
    size_t FirstDamagedOffset() const { return m_firstOffset; }

    // ---- The process-wide ring --------------------------------------------------------------
    // Whether poisoning is on (VXI_POISON=1, read once).
    static bool IsOn();
    // The ring operator delete holds blocks in.
    static CFreedMemoryQuarantine& Process();
    // A damaged block found: the process's standard error says where, from the code that
    // found it (a message written without the heap, which may be the damaged thing).
    static void ReportDamage(const void* block, size_t size, size_t offset, const char* when);

private:
    // Index of the first byte of the entry's filled part that lost the pattern, or
    // `filled` when none did.
    static size_t FirstChanged(const tEntry& entry);
    void ReleaseOldest(); // with the lock held
    bool Check(const tEntry& entry, const char* when);

    mutable SRWLOCK m_lock = SRWLOCK_INIT;
    tEntry* m_entries;
    size_t m_capacity;
    size_t m_maxBytes;
    void (*m_release)(void*);
    size_t m_first = 0; // oldest entry
    size_t m_count = 0;
    size_t m_bytes = 0;
    uint64_t m_holds = 0;
    size_t m_damaged = 0;
    const void* m_firstBlock = nullptr;
    size_t m_firstOffset = 0;
};
