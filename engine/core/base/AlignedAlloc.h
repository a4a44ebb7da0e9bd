// 16-byte aligned blocks from the process heap, for the engine block and the port
// blocks: blocks that need SSE alignment but no tag and no kernel-side translation.
#pragma once

#include <cstddef>
#include <cstdint>

// Returns a 16-byte aligned block of `bytes` bytes, zero-filled when `zero` is set, or
// null. The tag ("Glob", "Hsit") names the use in the caller's code and is not stored.
void* AllocAligned(const char* tag, size_t bytes, bool zero);
// Frees a block of AllocAligned; null does nothing.
void FreeAligned(void* p);

// The render side addresses engine memory through the same pointers as the user side:
// the engine keeps one address space, so every user/kernel pair holds one value twice.
template <typename T> inline T* ToKernelAddress(T* p)
{
    return p;
}
