// Words of a voice and its stream record that the audio thread and the disk worker both
// change (the empty-segment count, the voice flags, the stream flags). Each change is
// one interlocked read-modify-write, so neither thread's update is lost to the other's.
#pragma once

#include <cstdint>

template <typename T>
inline void SharedOr(T& word, T bits)
{
    __atomic_fetch_or(&word, bits, __ATOMIC_SEQ_CST);
}
template <typename T>
inline void SharedAnd(T& word, T bits)
{
    __atomic_fetch_and(&word, bits, __ATOMIC_SEQ_CST);
}

// Replaces a 16-bit word by f(old) in one step; returns the new value.
template <typename F>
uint16_t SharedUpdate(uint16_t& word, F f)
{
    uint16_t old = __atomic_load_n(&word, __ATOMIC_SEQ_CST);
    for (;;) {
        const uint16_t next = uint16_t(f(old));
        if (__atomic_compare_exchange_n(&word, &old, next, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
            return next;
    }
}
