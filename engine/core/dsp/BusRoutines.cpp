#include "engine/core/dsp/BusRoutines.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

// The buses change between integers and floats in place: each slot is read and
// written through memcpy, so no integer and float access of one slot can be reordered.
namespace {
inline int32_t LoadInt(const uint8_t* p)
{
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}
inline float LoadFloat(const uint8_t* p)
{
    float v;
    memcpy(&v, p, 4);
    return v;
}
inline void StoreInt(uint8_t* p, int32_t v)
{
    memcpy(p, &v, 4);
}
inline void StoreFloat(uint8_t* p, float v)
{
    memcpy(p, &v, 4);
}
} // namespace

void FixedToBus(uint8_t* pair, uint32_t count)
{
    for (uint32_t c = 0; c < 2; ++c) {
        uint8_t* ch = pair + c * kBusChannelBytes;
        for (uint32_t i = 0; i < count; ++i)
            StoreFloat(ch + 4 * i, float(LoadInt(ch + 4 * i)) * (1.0f / 268435456.0f));
    }
}

void BusToFixed(uint8_t* pair, uint32_t count)
{
    for (uint32_t c = 0; c < 2; ++c) {
        uint8_t* ch = pair + c * kBusChannelBytes;
        for (uint32_t i = 0; i < count; ++i) {
            // Saturate instead of leaving the conversion undefined for large floats.
            const float v = LoadFloat(ch + 4 * i) * 268435456.0f;
            StoreInt(ch + 4 * i, v >= 2147483520.0f    ? INT32_MAX
                                 : v <= -2147483648.0f ? INT32_MIN
                                                       : int32_t(std::lrintf(v)));
        }
    }
}

void ClearBusBuffers(uint32_t channels, uint8_t* first, uint32_t samples, uint32_t stride)
{
    // Every block clears some hundred channels: a clear of the block's known size is a
    // few stores in line, where one of any size is a call into the C library per channel.
    if (samples == kBlockSamples) {
        const __m128i zero = _mm_setzero_si128();
        for (uint32_t c = 0; c < channels; ++c) {
            __m128i* slot = reinterpret_cast<__m128i*>(first + c * stride);
            for (uint32_t i = 0; i < kBlockSamples / 4; ++i)
                _mm_storeu_si128(slot + i, zero);
        }
        return;
    }
    for (uint32_t c = 0; c < channels; ++c)
        memset(first + c * stride, 0, samples * 4);
}

void ConvertBusToFloat(uint32_t channels, uint8_t* first, uint32_t samples, uint32_t stride)
{
    for (uint32_t c = 0; c < channels; ++c) {
        uint8_t* ch = first + c * stride;
        for (uint32_t i = 0; i < samples; ++i)
            StoreFloat(ch + 4 * i, float(LoadInt(ch + 4 * i)) * (1.0f / 1073741824.0f));
    }
}

void FillNoiseBuffers(uint32_t channels, uint8_t* first, uint32_t samples, uint32_t stride, bool shaped,
                      uint32_t* reg)
{
    uint32_t s = *reg;
    for (uint32_t c = 0; c < channels; ++c) {
        uint8_t* out = first + c * stride;
        for (uint32_t i = 0; i < samples; ++i) {
            const bool carry = (s & 0x80000000u) != 0;
            s <<= 1;
            if (carry)
                s ^= 0x1D872B41u;
            const int32_t hi = int32_t(s) >> 17;
            const int32_t lo = int32_t(int16_t(s));
            if (shaped) {
                const int32_t v = ((int32_t(s) >> 16) + lo) >> 2;
                StoreInt(out + 4 * i, (v + 0x4000 + (v >> 1)) >> 1);
            } else {
                StoreInt(out + 4 * i, (hi + (lo >> 1) + 0x4000) >> 1);
            }
        }
    }
    *reg = s;
}
