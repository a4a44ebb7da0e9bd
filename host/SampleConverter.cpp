#include "host/SampleConverter.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>

CSampleConverter::CSampleConverter()
{
    for (int i = 0; i < 4; ++i) {
        m_scale[i] = kConverterFullScale;
        m_unitScale[i] = 1.0f / 268435456.0f;
    }
}

void CSampleConverter::SetGain(float gain)
{
    if (!(gain > 0.0f && gain <= 8.0f))
        return;
    for (int i = 0; i < 4; ++i) {
        m_scale[i] = gain * kConverterFullScale;
        m_unitScale[i] = gain * (1.0f / 268435456.0f);
    }
}

int32_t CSampleConverter::ConvertOne(float sample, float scale)
{
    if (std::isnan(sample))
        return 0;
    const float product = sample * scale;
    if (product >= kConverterLimit)
        return INT32_MAX;
    if (product <= -kConverterLimit)
        return INT32_MIN;
    return int32_t(product);
}

void CSampleConverter::Convert(const float* src, int32_t* dst, int count) const
{
    if (src == nullptr || dst == nullptr || count <= 0)
        return;
    const __m128 scale = _mm_load_ps(m_scale);
    const __m128 limit = _mm_set1_ps(kConverterLimit);
    const __m128i largest = _mm_set1_epi32(INT32_MAX);
    int i = 0;
    // Eight samples a step. Each group is loaded before it is stored, so the same
    // buffer may be both source and destination.
    for (; i + 8 <= count; i += 8) {
        for (int half = 0; half < 8; half += 4) {
            const __m128 x = _mm_loadu_ps(src + i + half);
            const __m128 product = _mm_mul_ps(x, scale);
            // Truncation gives INT32_MIN for every product outside the range and for
            // NaN: that is right for the negative overshoot only.
            __m128i v = _mm_cvttps_epi32(product);
            const __m128i over = _mm_castps_si128(_mm_cmpge_ps(product, limit));
            v = _mm_or_si128(_mm_andnot_si128(over, v), _mm_and_si128(over, largest));
            const __m128i nan = _mm_castps_si128(_mm_cmpunord_ps(x, x));
            v = _mm_andnot_si128(nan, v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + half), v);
        }
    }
    const float s = m_scale[0];
    for (; i < count; ++i)
        dst[i] = ConvertOne(src[i], s);
}
