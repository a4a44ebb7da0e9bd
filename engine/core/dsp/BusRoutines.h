// Block routines on the mixer's buses. A bus channel is a ring of 512 32-bit slots
// plus 8 spare slots (2080 bytes); channels of a stereo pair lie one channel apart.
// Strip buses hold fixed point (1.0 = 2^28) while voices are added into them and
// floats once the block is mixed. The routines take the address of the block inside
// the ring (bus base + ring position) and never wrap: a block starts on a multiple of
// 32 slots.
#pragma once

#include <cstdint>

constexpr uint32_t kBlockSamples = 32;
constexpr uint32_t kBusRingBytes = 2048;
constexpr uint32_t kBusRingMask = kBusRingBytes - 1;
constexpr uint32_t kBusChannelBytes = 2080;
constexpr uint32_t kBusChannelSlots = kBusChannelBytes / 4;

// Channel c of a bus area that starts at `first`.
inline uint8_t* BusChannel(uint8_t* first, uint32_t c)
{
    return first + c * kBusChannelBytes;
}

// Both channels of the pair at `pair`, `count` samples, in place.
void FixedToBus(uint8_t* pair, uint32_t count); // fixed point to float, x 2^-28
void BusToFixed(uint8_t* pair, uint32_t count); // float to fixed point, x 2^28, nearest

// `channels` channels `stride` bytes apart from `first`, `samples` slots each.
void ClearBusBuffers(uint32_t channels, uint8_t* first, uint32_t samples, uint32_t stride);
void ConvertBusToFloat(uint32_t channels, uint8_t* first, uint32_t samples, uint32_t stride);
// Writes the engine's very low noise floor (integers; ConvertBusToFloat scales them by
// 2^-30). `reg` is the caller's noise register, kept across calls.
void FillNoiseBuffers(uint32_t channels, uint8_t* first, uint32_t samples, uint32_t stride, bool shaped,
                      uint32_t* reg);
constexpr uint32_t kNoiseSeed = 0x55555555u;

// Moves a Q14/Q13 gain 2 units towards its target, never past it.
inline uint16_t RampGain(uint16_t now, uint16_t target)
{
    if (now < target)
        return uint16_t(target - now > 2 ? now + 2 : target);
    if (now > target)
        return uint16_t(now - target > 2 ? now - 2 : target);
    return now;
}
