// The fader values of the 128 fader positions (0..127): 0 at the bottom, 16383 from
// position 121 up. Old saved mixers store positions where the mixer now keeps values.
#pragma once

#include <cstdint>

extern const uint32_t kFaderPositionTable[128];

// The fader value of a stored position; only its low 7 bits count.
inline uint32_t FaderPositionValue(uint32_t position)
{
    return kFaderPositionTable[position & 0x7F];
}
