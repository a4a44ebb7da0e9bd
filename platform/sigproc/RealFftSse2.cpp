// SSE2 transforms: the butterfly passes two complex values at a time. The bit-reversed
// copy and the split passes are the shared ones, and the butterflies multiply by the same
// rounded twiddles in the same order as the plain column, so both columns give the same
// bits.
#include <emmintrin.h>
#include <cstring>

#include "platform/sigproc/FftSpec.h"
#include "platform/sigproc/SigRoutines.h"

namespace {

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
    for (int h = 2; h < m; h *= 2) {
        const float* tw = spec->passTwiddle + PassTwiddleOffset(h);
        for (int k = 0; k < m; k += 2 * h) {
            float* a = data + 2 * k;
            float* b = a + 2 * h;
            for (int j = 0; j < h; j += 2) {
                const __m128 wre = _mm_load_ps(tw + 4 * j);
                const __m128 wim = _mm_load_ps(tw + 4 * j + 4);
                const __m128 bv = _mm_loadu_ps(b + 2 * j);
                const __m128 bs = _mm_shuffle_ps(bv, bv, _MM_SHUFFLE(2, 3, 0, 1));
                const __m128 t = _mm_add_ps(_mm_mul_ps(bv, wre), _mm_mul_ps(bs, wim));
                const __m128 av = _mm_loadu_ps(a + 2 * j);
                _mm_storeu_ps(b + 2 * j, _mm_sub_ps(av, t));
                _mm_storeu_ps(a + 2 * j, _mm_add_ps(av, t));
            }
        }
    }
}

} // namespace

SigStatus SigFftFwdPerm_Sse2(const float* src, float* dst, const tSigFftSpec* spec, uint8_t* work)
{
    if (SigStatus st = FftCheck(src, dst, spec, work); st != kSigOk)
        return st;
    if (src == dst) {
        std::memcpy(work, src, sizeof(float) * size_t(spec->n));
        src = reinterpret_cast<const float*>(work);
    }
    FftBitReverseCopy(spec, src, dst);
    ComplexFft_Sse2(spec, dst);
    FftSplitForward(spec, dst);
    return kSigOk;
}

SigStatus SigFftInvPerm_Sse2(const float* src, float* dst, const tSigFftSpec* spec, uint8_t* work)
{
    if (SigStatus st = FftCheck(src, dst, spec, work); st != kSigOk)
        return st;
    auto* z = reinterpret_cast<float*>(work);
    FftSplitInverse(spec, src, z);
    FftBitReverseCopy(spec, z, dst);
    ComplexFft_Sse2(spec, dst);
    FftFinishInverse(spec, dst);
    return kSigOk;
}
