// The vtable slot a virtual member function occupies, read from its member pointer
// (GCC's C++ ABI: a virtual member's pointer holds 1 + its byte offset in the vtable).
// -1 for a member that is not virtual.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

template <class Member> ptrdiff_t VirtualSlot(Member member)
{
    struct
    {
        uintptr_t ptr;
        ptrdiff_t adj;
    } rep;
    static_assert(sizeof(Member) == sizeof(rep), "member pointer layout");
    memcpy(&rep, &member, sizeof(rep));
    if (!(rep.ptr & 1))
        return -1;
    return ptrdiff_t((rep.ptr - 1) / sizeof(void*));
}
