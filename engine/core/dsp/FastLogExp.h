// Logarithm and exponential of four floats at once, for the strip compressor's gain
// computer, which needs both per sample and lane. Base 2, where both split cleanly
// into the float's exponent and a polynomial on its mantissa: no division and no
// table. The polynomials are near-minimax fits (Chebyshev interpolation); measured
// against the library functions, log2 is within 1.2e-6 absolute over the mantissa and
// exp2 within 3e-7 relative.
#pragma once

#include <emmintrin.h>

constexpr float kLn2 = 0.6931472f;
constexpr float kLog2E = 1.442695f;

// log2 of positive normal floats: exponent plus log2(1 + f) for the mantissa 1 + f,
// f in [0, 1), as f q(f) with q of degree 6.
inline __m128 FastLog2(__m128 v)
{
    const __m128i bits = _mm_castps_si128(v);
    const __m128 e = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127)));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 f = _mm_sub_ps(
        _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x7FFFFF)), _mm_castps_si128(one))),
        one);
    __m128 q = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.02001665f), f), _mm_set1_ps(-0.0946268097f));
    q = _mm_add_ps(_mm_mul_ps(q, f), _mm_set1_ps(0.213943212f));
    q = _mm_add_ps(_mm_mul_ps(q, f), _mm_set1_ps(-0.338377198f));
    q = _mm_add_ps(_mm_mul_ps(q, f), _mm_set1_ps(0.477496364f));
    q = _mm_add_ps(_mm_mul_ps(q, f), _mm_set1_ps(-0.721144092f));
    q = _mm_add_ps(_mm_mul_ps(q, f), _mm_set1_ps(1.44269298f));
    return _mm_add_ps(e, _mm_mul_ps(q, f));
}

// 2^y for y within -126..127 (the caller clamps): 2^n built from its bits for the
// nearest integer n, times 1 + f q(f) for 2^f, f = y - n in [-0.5, 0.5], q of degree
// 4; so 2^n is exact, and a gain of 0 in the exponent is exactly 1.
// The rounding does not depend on the processor's rounding mode.
inline __m128 FastExp2(__m128 y)
{
    // y + 128.5 is positive, so truncation is the floor: k = n + 128.
    const __m128i k = _mm_cvttps_epi32(_mm_add_ps(y, _mm_set1_ps(128.5f)));
    const __m128 f = _mm_sub_ps(y, _mm_sub_ps(_mm_cvtepi32_ps(k), _mm_set1_ps(128.0f)));
    __m128 q = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.00133813025f), f), _mm_set1_ps(0.00966636852f));
    q = _mm_add_ps(_mm_mul_ps(q, f), _mm_set1_ps(0.0555038101f));
    q = _mm_add_ps(_mm_mul_ps(q, f), _mm_set1_ps(0.24022349f));
    q = _mm_add_ps(_mm_mul_ps(q, f), _mm_set1_ps(0.693147181f));
    const __m128 p = _mm_add_ps(_mm_mul_ps(q, f), _mm_set1_ps(1.0f));
    const __m128 pow2 = _mm_castsi128_ps(_mm_slli_epi32(_mm_sub_epi32(k, _mm_set1_epi32(1)), 23));
    return _mm_mul_ps(pow2, p);
}

// Natural-log forms of the two (FastExp for g within about -87.3..88.0).
inline __m128 FastLog(__m128 v)
{
    return _mm_mul_ps(FastLog2(v), _mm_set1_ps(kLn2));
}

inline __m128 FastExp(__m128 g)
{
    return FastExp2(_mm_mul_ps(g, _mm_set1_ps(kLog2E)));
}
