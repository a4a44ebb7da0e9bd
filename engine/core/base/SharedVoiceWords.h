// Words of a voice and its stream record that the audio thread and the disk worker both
// change (the empty-segment count, the voice flags, the stream flags). Each change is
// one interlocked read-modify-write, so neither thread's update is lost to the other's.
#pragma once

#include <cstdint>

template <typename T> inline void SharedOr(T& word, T bits)
{
    __atomic_fetch_or(&word, bits, __ATOMIC_SEQ_CST);
}
template <typename T> inline void SharedAnd(T& word, T bits)
{
    __atomic_fetch_and(&word, bits, __ATOMIC_SEQ_CST);
}
// Replaces the whole word: an update the other thread makes afterwards applies to the
// new value instead of bringing back the old one.
template <typename T> inline void SharedStore(T& word, T value)
{
    __atomic_store_n(&word, value, __ATOMIC_SEQ_CST);
}

template <typename T> inline T SharedLoad(const T& word)
{
    return __atomic_load_n(&word, __ATOMIC_SEQ_CST);
}
template <typename T> inline T SharedAdd(T& word, T amount)
{
    return __atomic_add_fetch(&word, amount, __ATOMIC_SEQ_CST);
}
// Stores `value` only if the word still holds `expected`; false (and nothing stored)
// when the other thread changed it first.
template <typename T> inline bool SharedReplace(T& word, T expected, T value)
{
    return __atomic_compare_exchange_n(&word, &expected, value, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// Replaces a word by f(old) in one step; returns the new value.
template <typename T, typename F> T SharedUpdate(T& word, F f)
{
    T old = __atomic_load_n(&word, __ATOMIC_SEQ_CST);
    for (;;) {
        const T next = T(f(old));
        if (__atomic_compare_exchange_n(&word, &old, next, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
            return next;
    }
}
