#include "engine/core/base/AlignedAlloc.h"

#include <windows.h>
#include <cstring>

// The block starts at the raw address + 16 rounded down to 16: at least a pointer's
// room before it for the raw address, and never more than 16 bytes in, so `bytes` + 20
// always holds it (the process heap returns 8-byte aligned addresses on i686, 16 on
// x86_64).
static constexpr size_t kAlignedExtra = 20;

void* AllocAligned(const char* /*tag*/, size_t bytes, bool zero)
{
    if (bytes > SIZE_MAX - kAlignedExtra)
        return nullptr;
    uint8_t* raw = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, bytes + kAlignedExtra));
    if (!raw)
        return nullptr;
    uint8_t* block = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + 16) & ~uintptr_t(15));
    memcpy(block - sizeof(void*), &raw, sizeof(void*));
    if (zero)
        memset(block, 0, bytes);
    return block;
}

void FreeAligned(void* p)
{
    if (!p)
        return;
    void* raw;
    memcpy(&raw, static_cast<uint8_t*>(p) - sizeof(void*), sizeof(void*));
    HeapFree(GetProcessHeap(), 0, raw);
}
