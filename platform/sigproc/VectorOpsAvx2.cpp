// The AVX2 column's product-accumulate of spectra in blocks of four: one run of eight
// floats (four pairs' first floats, then their second floats) per 256-bit vector. The
// arithmetic is the SSE2 column's, operation for operation and without fused
// multiply-adds, so both give the same bits: per pair, re = ar br - ai bi and
// im = ar bi + ai br, each added to dst. In a vector, a's first half and its second half
// are each repeated in both lanes and b's halves are swapped:
//   [ar ar] x [br bi] + [-ai ai] x [bi br] = [ar br - ai bi, ar bi + ai br]
// (negation is exact, so x + (-y) rounds as x - y).
//
// This file alone is compiled for AVX2 and FMA (see CMakeLists.txt): it is entered only
// through the column table, which holds it only on a processor that has both. It
// includes no header with inline code of its own (its argument check is its own copy),
// so that no function compiled here can be shared with code compiled for SSE2. It keeps
// no 32-byte value on the stack, and the assembler turns any aligned move into an
// unaligned one: hosts call with a 4-byte aligned stack on i686.
#include <immintrin.h>

#include "platform/sigproc/SigRoutines.h"

namespace {

// dst[g .. g + 7] += the products of the run at g of src1 and src2.
inline void BlockProductRun(const float* src1, const float* src2, float* dst, int g, __m256 negFirst)
{
    const __m256 ar = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(src1 + g));
    const __m256 ai =
        _mm256_xor_ps(_mm256_broadcast_ps(reinterpret_cast<const __m128*>(src1 + g + 4)), negFirst);
    const __m256 b = _mm256_loadu_ps(src2 + g);
    const __m256 swapped = _mm256_permute2f128_ps(b, b, 0x01);
    const __m256 p = _mm256_add_ps(_mm256_mul_ps(ar, b), _mm256_mul_ps(ai, swapped));
    _mm256_storeu_ps(dst + g, _mm256_add_ps(_mm256_loadu_ps(dst + g), p));
}

} // namespace

// As the SSE2 form: the first run's real pair (X0, X(N/2)) is put right afterwards from
// the values kept before, and each 64-byte line of both operands is asked for a kilobyte
// ahead.
SigStatus SigMulBlocksAdd_Avx2(const float* src1, const float* src2, float* dst, int len)
{
    if (src1 == nullptr || src2 == nullptr || dst == nullptr)
        return kSigNullPtr;
    if (len < 8 || len % 8 != 0)
        return kSigBadSize;
    constexpr int kAhead = 256; // floats
    const __m256 negFirst = _mm256_castsi256_ps(
        _mm256_set_epi32(0, 0, 0, 0, int(0x80000000), int(0x80000000), int(0x80000000), int(0x80000000)));
    const float dc = dst[0] + src1[0] * src2[0], nyquist = dst[4] + src1[4] * src2[4];
    int g = 0;
    for (; g + 16 <= len; g += 16) {
        const int ahead = g + kAhead < len ? g + kAhead : g;
        _mm_prefetch(reinterpret_cast<const char*>(src1 + ahead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(src2 + ahead), _MM_HINT_T0);
        BlockProductRun(src1, src2, dst, g, negFirst);
        BlockProductRun(src1, src2, dst, g + 8, negFirst);
    }
    if (g < len)
        BlockProductRun(src1, src2, dst, g, negFirst);
    dst[0] = dc;
    dst[4] = nyquist;
    return kSigOk;
}
