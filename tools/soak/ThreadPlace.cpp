/*
 * Reports where a thread stands: its instruction pointer, then the stack words that fall inside
 * the executable's loaded image. PrintThreadPlace suspends the thread before it reads the
 * registers, since those of a running thread mean nothing, and passes them to PrintPlace.
 */
#include "tools/soak/ThreadPlace.h"

#include <cstdint>
#include <cstdio>

void PrintPlace(const char* name, const CONTEXT& c)
{
    const auto base = reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const uintptr_t end = base + nt->OptionalHeader.SizeOfImage;
#ifdef _WIN64
    const uintptr_t ip = c.Rip, sp = c.Rsp;
#else
    const uintptr_t ip = c.Eip, sp = c.Esp;
#endif
    fprintf(stderr, "soak: %s at %p; stack:", name, reinterpret_cast<void*>(ip));
    const auto* stack = reinterpret_cast<const uintptr_t*>(sp);
    int shown = 0;
    for (int i = 0; i < 2048 && shown < 24; ++i) {
        MEMORY_BASIC_INFORMATION mbi;
        // Asking before each read ends the scan at the stack's end instead of faulting there.
        if (!VirtualQuery(stack + i, &mbi, sizeof(mbi)) || mbi.State != MEM_COMMIT)
            break;
        // The test is by range alone, so stale return addresses can show up too.
        if (stack[i] >= base && stack[i] < end) {
            fprintf(stderr, " %p", reinterpret_cast<void*>(stack[i]));
            ++shown;
        }
    }
    fprintf(stderr, "\n");
}

void PrintThreadPlace(const char* name, HANDLE thread)
{
    if (!thread || SuspendThread(thread) == DWORD(-1))
        return;
    CONTEXT c{};
    c.ContextFlags = CONTEXT_FULL;
    if (GetThreadContext(thread, &c))
        PrintPlace(name, c);
}
