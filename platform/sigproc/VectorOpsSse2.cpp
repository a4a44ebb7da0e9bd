// Vector arithmetic of the SSE2 column: four floats at a time, the rest one by one, with
// the same operations in the same order as the plain column.
#include <emmintrin.h>

#include "platform/sigproc/SigChecks.h"
#include "platform/sigproc/SigRoutines.h"

namespace {

// Elements i .. i+3 through group(i) while four remain, then one by one through one(i).
template <typename G, typename O> void ForEachGroup(int len, G group, O one)
{
    int i = 0;
    for (; i + 4 <= len; i += 4)
        group(i);
    for (; i < len; ++i)
        one(i);
}

// dst = src1 * src2 (perm products of the complex pairs from index 2 on), or dst += it.
template <bool kAccumulate> SigStatus PermProduct(const float* src1, const float* src2, float* dst, int len)
{
    if (SigStatus st = CheckPermArgs(len, src1, src2, dst); st != kSigOk)
        return st;
    const float r0 = src1[0] * src2[0], r1 = src1[1] * src2[1];
    dst[0] = kAccumulate ? dst[0] + r0 : r0;
    dst[1] = kAccumulate ? dst[1] + r1 : r1;
    const __m128 negEven = _mm_castsi128_ps(_mm_set_epi32(0, int(0x80000000), 0, int(0x80000000)));
    int i = 2;
    for (; i + 4 <= len; i += 4) {
        const __m128 a = _mm_loadu_ps(src1 + i);
        const __m128 b = _mm_loadu_ps(src2 + i);
        const __m128 bre = _mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 2, 0, 0));
        const __m128 bim = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 3, 1, 1));
        const __m128 as = _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1));
        // [ar br - ai bi, ai br + ar bi] per pair.
        __m128 p = _mm_add_ps(_mm_mul_ps(a, bre), _mm_xor_ps(_mm_mul_ps(as, bim), negEven));
        if (kAccumulate)
            p = _mm_add_ps(_mm_loadu_ps(dst + i), p);
        _mm_storeu_ps(dst + i, p);
    }
    for (; i < len; i += 2) {
        const float ar = src1[i], ai = src1[i + 1], br = src2[i], bi = src2[i + 1];
        const float pr = ar * br - ai * bi, pi = ar * bi + ai * br;
        dst[i] = kAccumulate ? dst[i] + pr : pr;
        dst[i + 1] = kAccumulate ? dst[i + 1] + pi : pi;
    }
    return kSigOk;
}

} // namespace

SigStatus SigMulPerm_Sse2(const float* src1, const float* src2, float* dst, int len)
{
    return PermProduct<false>(src1, src2, dst, len);
}

SigStatus SigMulPermAdd_Sse2(const float* src1, const float* src2, float* dst, int len)
{
    return PermProduct<true>(src1, src2, dst, len);
}

SigStatus SigPermToBlocks_Sse2(const float* src, float* dst, int len)
{
    if (SigStatus st = CheckBlockArgs(len, src, dst); st != kSigOk)
        return st;
    for (int g = 0; g < len; g += 8) {
        const __m128 v0 = _mm_loadu_ps(src + g), v1 = _mm_loadu_ps(src + g + 4);
        _mm_storeu_ps(dst + g, _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(dst + g + 4, _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    return kSigOk;
}

SigStatus SigBlocksToPerm_Sse2(const float* src, float* dst, int len)
{
    if (SigStatus st = CheckBlockArgs(len, src, dst); st != kSigOk)
        return st;
    for (int g = 0; g < len; g += 8) {
        const __m128 re = _mm_loadu_ps(src + g), im = _mm_loadu_ps(src + g + 4);
        _mm_storeu_ps(dst + g, _mm_unpacklo_ps(re, im));
        _mm_storeu_ps(dst + g + 4, _mm_unpackhi_ps(re, im));
    }
    return kSigOk;
}

namespace {

// dst[g .. g + 7] += the products of the run at g of src1 and src2.
inline void BlockProductRun(const float* src1, const float* src2, float* dst, int g)
{
    const __m128 ar = _mm_loadu_ps(src1 + g), ai = _mm_loadu_ps(src1 + g + 4);
    const __m128 br = _mm_loadu_ps(src2 + g), bi = _mm_loadu_ps(src2 + g + 4);
    const __m128 pr = _mm_sub_ps(_mm_mul_ps(ar, br), _mm_mul_ps(ai, bi));
    const __m128 pi = _mm_add_ps(_mm_mul_ps(ar, bi), _mm_mul_ps(ai, br));
    _mm_storeu_ps(dst + g, _mm_add_ps(_mm_loadu_ps(dst + g), pr));
    _mm_storeu_ps(dst + g + 4, _mm_add_ps(_mm_loadu_ps(dst + g + 4), pi));
}

} // namespace

// Four complex products per run without a shuffle; the first run's real pair (X0,
// X(N/2)) is put right afterwards from the values kept before. The engine's operands
// stream from memory a partition at a time: each 64-byte line of both is asked for a
// kilobyte ahead (the processor's own prefetch stops at every page).
SigStatus SigMulBlocksAdd_Sse2(const float* src1, const float* src2, float* dst, int len)
{
    if (SigStatus st = CheckBlockArgs(len, src1, src2, dst); st != kSigOk)
        return st;
    constexpr int kAhead = 256; // floats
    const float dc = dst[0] + src1[0] * src2[0], nyquist = dst[4] + src1[4] * src2[4];
    int g = 0;
    for (; g + 16 <= len; g += 16) {
        const int ahead = g + kAhead < len ? g + kAhead : g;
        _mm_prefetch(reinterpret_cast<const char*>(src1 + ahead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(src2 + ahead), _MM_HINT_T0);
        BlockProductRun(src1, src2, dst, g);
        BlockProductRun(src1, src2, dst, g + 8);
    }
    if (g < len)
        BlockProductRun(src1, src2, dst, g);
    dst[0] = dc;
    dst[4] = nyquist;
    return kSigOk;
}

SigStatus SigMulC_Sse2(const float* src, float value, float* dst, int len)
{
    if (SigStatus st = CheckVectorArgs(len, src, dst); st != kSigOk)
        return st;
    const __m128 k = _mm_set1_ps(value);
    ForEachGroup(
        len, [&](int i) { _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_loadu_ps(src + i), k)); },
        [&](int i) { dst[i] = src[i] * value; });
    return kSigOk;
}

SigStatus SigMul_Sse2(const float* src1, const float* src2, float* dst, int len)
{
    if (SigStatus st = CheckVectorArgs(len, src1, src2, dst); st != kSigOk)
        return st;
    ForEachGroup(
        len,
        [&](int i) { _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_loadu_ps(src1 + i), _mm_loadu_ps(src2 + i))); },
        [&](int i) { dst[i] = src1[i] * src2[i]; });
    return kSigOk;
}

SigStatus SigMulI_Sse2(const float* src, float* srcdst, int len)
{
    return SigMul_Sse2(src, srcdst, srcdst, len);
}

SigStatus SigAddI_Sse2(const float* src, float* srcdst, int len)
{
    if (SigStatus st = CheckVectorArgs(len, src, srcdst); st != kSigOk)
        return st;
    ForEachGroup(
        len,
        [&](int i) {
            _mm_storeu_ps(srcdst + i, _mm_add_ps(_mm_loadu_ps(srcdst + i), _mm_loadu_ps(src + i)));
        },
        [&](int i) { srcdst[i] = srcdst[i] + src[i]; });
    return kSigOk;
}

SigStatus SigSubI_Sse2(const float* src, float* srcdst, int len)
{
    if (SigStatus st = CheckVectorArgs(len, src, srcdst); st != kSigOk)
        return st;
    ForEachGroup(
        len,
        [&](int i) {
            _mm_storeu_ps(srcdst + i, _mm_sub_ps(_mm_loadu_ps(srcdst + i), _mm_loadu_ps(src + i)));
        },
        [&](int i) { srcdst[i] = srcdst[i] - src[i]; });
    return kSigOk;
}

SigStatus SigDivCI_Sse2(float value, float* srcdst, int len)
{
    if (SigStatus st = CheckVectorArgs(len, srcdst); st != kSigOk)
        return st;
    if (value == 0.0f)
        return kSigDivByZero;
    const __m128 k = _mm_set1_ps(value);
    ForEachGroup(
        len, [&](int i) { _mm_storeu_ps(srcdst + i, _mm_div_ps(_mm_loadu_ps(srcdst + i), k)); },
        [&](int i) { srcdst[i] = srcdst[i] / value; });
    return kSigOk;
}

SigStatus SigRamp_Sse2(float* dst, int len, float offset, float slope)
{
    if (SigStatus st = CheckVectorArgs(len, dst); st != kSigOk)
        return st;
    const __m128 off = _mm_set1_ps(offset);
    const __m128 k = _mm_set1_ps(slope);
    const __m128i four = _mm_set1_epi32(4);
    __m128i idx = _mm_set_epi32(3, 2, 1, 0);
    ForEachGroup(
        len,
        [&](int i) {
            _mm_storeu_ps(dst + i, _mm_add_ps(off, _mm_mul_ps(_mm_cvtepi32_ps(idx), k)));
            idx = _mm_add_epi32(idx, four);
        },
        [&](int i) { dst[i] = offset + float(i) * slope; });
    return kSigOk;
}
