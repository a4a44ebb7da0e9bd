// SSE2 transforms: the butterfly passes two complex values at a time, two passes per
// sweep over the data. The bit-reversed copy and the split passes are the shared ones,
// and the butterflies multiply by the same rounded twiddles in the same order as the
// plain column, so both columns give the same bits.
#include <emmintrin.h>

#include "platform/sigproc/FftSpec.h"
#include "platform/sigproc/SigRoutines.h"

namespace {

// b times two twiddles in the pass-table form.
inline __m128 ComplexMul(__m128 b, const float* tw)
{
    const __m128 bs = _mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_add_ps(_mm_mul_ps(b, _mm_load_ps(tw)), _mm_mul_ps(bs, _mm_load_ps(tw + 4)));
}

// One radix-2 pass of half-width h >= 2.
void Pass(const tSigFftSpec* spec, float* data, int h)
{
    const float* tw = spec->passTwiddle + PassTwiddleOffset(h);
    for (int k = 0; k < spec->m; k += 2 * h) {
        float* a = data + 2 * k;
        float* b = a + 2 * h;
        for (int j = 0; j < h; j += 2) {
            const __m128 t = ComplexMul(_mm_loadu_ps(b + 2 * j), tw + 4 * j);
            const __m128 av = _mm_loadu_ps(a + 2 * j);
            _mm_storeu_ps(b + 2 * j, _mm_sub_ps(av, t));
            _mm_storeu_ps(a + 2 * j, _mm_add_ps(av, t));
        }
    }
}

// The passes of half-widths h and 2h together, with the values kept in registers between
// them: the same operations as the two passes one after the other, half the memory traffic.
void PassPair(const tSigFftSpec* spec, float* data, int h)
{
    const float* tw1 = spec->passTwiddle + PassTwiddleOffset(h);
    const float* tw2 = spec->passTwiddle + PassTwiddleOffset(2 * h);
    for (int k = 0; k < spec->m; k += 4 * h) {
        float* p0 = data + 2 * k;
        float* p1 = p0 + 2 * h;
        float* p2 = p1 + 2 * h;
        float* p3 = p2 + 2 * h;
        for (int j = 0; j < h; j += 2) {
            const __m128 a0 = _mm_loadu_ps(p0 + 2 * j), a1 = _mm_loadu_ps(p1 + 2 * j);
            const __m128 a2 = _mm_loadu_ps(p2 + 2 * j), a3 = _mm_loadu_ps(p3 + 2 * j);
            const __m128 t1 = ComplexMul(a1, tw1 + 4 * j);
            const __m128 t3 = ComplexMul(a3, tw1 + 4 * j);
            const __m128 b0 = _mm_add_ps(a0, t1), b1 = _mm_sub_ps(a0, t1);
            const __m128 b2 = _mm_add_ps(a2, t3), b3 = _mm_sub_ps(a2, t3);
            const __m128 u2 = ComplexMul(b2, tw2 + 4 * j);
            const __m128 u3 = ComplexMul(b3, tw2 + 4 * (j + h));
            _mm_storeu_ps(p0 + 2 * j, _mm_add_ps(b0, u2));
            _mm_storeu_ps(p2 + 2 * j, _mm_sub_ps(b0, u2));
            _mm_storeu_ps(p1 + 2 * j, _mm_add_ps(b1, u3));
            _mm_storeu_ps(p3 + 2 * j, _mm_sub_ps(b1, u3));
        }
    }
}

void ComplexFft_Sse2(const tSigFftSpec* spec, float* data)
{
    const int m = spec->m;
    // Half-width 1: [ar, ai, br, bi] -> [ar + br, ai + bi, ar - br, ai - bi].
    const __m128 negHigh = _mm_castsi128_ps(_mm_set_epi32(int(0x80000000), int(0x80000000), 0, 0));
    for (int k = 0; k < m; k += 2) {
        const __m128 v = _mm_loadu_ps(data + 2 * k);
        const __m128 lo = _mm_movelh_ps(v, v);
        const __m128 hi = _mm_xor_ps(_mm_movehl_ps(v, v), negHigh);
        _mm_storeu_ps(data + 2 * k, _mm_add_ps(lo, hi));
    }
    int h = 2;
    for (; 2 * h < m; h *= 4)
        PassPair(spec, data, h);
    if (h < m)
        Pass(spec, data, h);
}

} // namespace

SigStatus SigFftFwdPerm_Sse2(const float* src, float* dst, const tSigFftSpec* spec, uint8_t* work)
{
    return FftForward(src, dst, spec, work, &ComplexFft_Sse2);
}

SigStatus SigFftInvPerm_Sse2(const float* src, float* dst, const tSigFftSpec* spec, uint8_t* work)
{
    return FftInverse(src, dst, spec, work, &ComplexFft_Sse2);
}
