/*
 * XORs each bit, highest first, with the parity of the tapped register bits, then shifts a bit
 * into the top of the register. The same loop serves both directions.
 */
#include "instfile/ImpulseScrambler.h"

#include <cstring>

namespace {
constexpr uint32_t kSeed = 0x5A3C96E1;
// Four taps of the register, the lowest bit among them.
constexpr uint32_t kTaps = (1u << 0) | (1u << 10) | (1u << 21) | (1u << 30);

// Folds the halves together until bit 0 holds the XOR of all 32 bits: 0xB has three bits set and
// gives 1.
inline uint32_t Parity(uint32_t v)
{
    v ^= v >> 16;
    v ^= v >> 8;
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return v & 1u;
}
} // namespace

void ScrambleImpulseData(const uint8_t* source, uint8_t* destination, size_t length, bool scramble,
                         uint32_t setVersion)
{
    if (source == nullptr || destination == nullptr || length == 0)
        return;
    if (setVersion == kImpulseSetPlainVersion) {
        if (source != destination)
            memmove(destination, source, length);
        return;
    }
    uint32_t reg = kSeed;
    for (size_t i = 0; i < length; ++i) {
        const uint32_t in = source[i];
        uint32_t out = 0;
        for (int bit = 7; bit >= 0; --bit) {
            const uint32_t b = (in >> bit) & 1u;
            const uint32_t o = b ^ Parity(reg & kTaps);
            out |= o << bit;
            // The scrambled bit enters the register either way, as output or as input, so both
            // directions see the same register.
            reg = (reg >> 1) | ((scramble ? o : b) << 31);
        }
        destination[i] = uint8_t(out);
    }
}
