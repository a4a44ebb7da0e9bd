// Operator new and delete of the test programs and the test tools. Blocks come from the C
// library's heap as they do without this file; with VXI_POISON=1 a deleted block is
// poisoned and held back in the process-wide quarantine before it goes back to the heap.
// The shipped binaries never link this file.
#include <malloc.h>

#include <cstdlib>
#include <new>

#include "tests/support/FreedMemoryQuarantine.h"

namespace {

void* Allocate(std::size_t size) noexcept
{
    if (size == 0)
        size = 1;
    for (;;) {
        if (void* block = std::malloc(size))
            return block;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            return nullptr;
        handler();
    }
}

void Release(void* block) noexcept
{
    if (block == nullptr)
        return;
    if (CFreedMemoryQuarantine::IsOn())
        CFreedMemoryQuarantine::Process().Hold(block, _msize(block));
    else
        std::free(block);
}

} // namespace

void* operator new(std::size_t size)
{
    if (void* block = Allocate(size))
        return block;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return ::operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}

void operator delete(void* block) noexcept
{
    Release(block);
}

void operator delete[](void* block) noexcept
{
    Release(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    Release(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    Release(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    Release(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    Release(block);
}
