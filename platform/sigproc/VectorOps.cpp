// Vector arithmetic of the plain C++ column, and the routines both columns share.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/sigproc/SigChecks.h"
#include "platform/sigproc/SigRoutines.h"

// Multiplies, adds, divides and copies float arrays one element or complex pair at a time, and
// hands out aligned memory. Each vector routine has its arguments checked first and returns that
// status before any write. Spectra come in two layouts: interleaved pairs with the two real values
// at 0 and 1, or runs of eight with four real parts, then four imaginary, where the real values
// sit at 0 and 4. SigPermToBlocks_C makes the second from the first, SigMulBlocksAdd_C sums
// products in it and SigBlocksToPerm_C turns it back, so these must agree on the order.
SigStatus SigMulPerm_C(const float* src1, const float* src2, float* dst, int len)
{
    if (SigStatus st = CheckPermArgs(len, src1, src2, dst); st != kSigOk)
        return st;
    dst[0] = src1[0] * src2[0];
    dst[1] = src1[1] * src2[1];
    for (int i = 2; i < len; i += 2) {
        // All four inputs are read before either write, so storing dst[i] cannot spoil dst[i + 1]
        // when dst is one of the sources.
        const float ar = src1[i], ai = src1[i + 1], br = src2[i], bi = src2[i + 1];
        dst[i] = ar * br - ai * bi;
        dst[i + 1] = ar * bi + ai * br;
    }
    return kSigOk;
}

namespace {

// The accumulating products of both spectrum layouts: d += a * b for the real values at
// `first` and `second` (X0 and X(N/2)), and for the complex value whose real and
// imaginary parts are at re and im.
inline void AddRealProducts(const float* a, const float* b, float* d, int first, int second)
{
    d[first] = d[first] + a[first] * b[first];
    d[second] = d[second] + a[second] * b[second];
}

// For example, a = 1 + 2i and b = 3 + 4i add 3 - 8 = -5 at re and 4 + 6 = 10 at im.
inline void AddComplexProduct(const float* a, const float* b, float* d, int re, int im)
{
    const float ar = a[re], ai = a[im], br = b[re], bi = b[im];
    d[re] = d[re] + (ar * br - ai * bi);
    d[im] = d[im] + (ar * bi + ai * br);
}

} // namespace

// dst must hold a running sum on entry, zeros for the first product.
SigStatus SigMulPermAdd_C(const float* src1, const float* src2, float* dst, int len)
{
    if (SigStatus st = CheckPermArgs(len, src1, src2, dst); st != kSigOk)
        return st;
    AddRealProducts(src1, src2, dst, 0, 1);
    for (int i = 2; i < len; i += 2)
        AddComplexProduct(src1, src2, dst, i, i + 1);
    return kSigOk;
}

namespace {

// Where float k of a run of eight comes from: a run of four pairs regrouped into blocks
// of four, or back.
constexpr int RegroupSource(int k, bool toBlocks)
{
    // To blocks, k = 5 reads float 3, the second pair's imaginary part; going back, k = 3 reads
    // float 5, so each direction undoes the other.
    return toBlocks ? (k < 4 ? 2 * k : 2 * (k - 4) + 1) : (k % 2 == 0 ? k / 2 : 4 + k / 2);
}

template <bool kToBlocks> SigStatus Regroup(const float* src, float* dst, int len)
{
    if (SigStatus st = CheckBlockArgs(len, src, dst); st != kSigOk)
        return st;
    for (int g = 0; g < len; g += 8) {
        // The whole run is gathered before any of it is stored, which lets src and dst be the same
        // array.
        float run[8];
        for (int k = 0; k < 8; ++k)
            run[k] = src[g + RegroupSource(k, kToBlocks)];
        for (int k = 0; k < 8; ++k)
            dst[g + k] = run[k];
    }
    return kSigOk;
}

} // namespace

SigStatus SigPermToBlocks_C(const float* src, float* dst, int len)
{
    return Regroup<true>(src, dst, len);
}

SigStatus SigBlocksToPerm_C(const float* src, float* dst, int len)
{
    return Regroup<false>(src, dst, len);
}

SigStatus SigMulBlocksAdd_C(const float* src1, const float* src2, float* dst, int len)
{
    if (SigStatus st = CheckBlockArgs(len, src1, src2, dst); st != kSigOk)
        return st;
    // Regrouping moves X(N/2) from index 1 to 4, so slot 0 of the first run holds two real values
    // and the loop below starts that run at k = 1.
    AddRealProducts(src1, src2, dst, 0, 4);
    for (int g = 0; g < len; g += 8)
        for (int k = g == 0 ? 1 : 0; k < 4; ++k)
            AddComplexProduct(src1, src2, dst, g + k, g + 4 + k);
    return kSigOk;
}

SigStatus SigMulC_C(const float* src, float value, float* dst, int len)
{
    if (SigStatus st = CheckVectorArgs(len, src, dst); st != kSigOk)
        return st;
    for (int i = 0; i < len; ++i)
        dst[i] = src[i] * value;
    return kSigOk;
}

SigStatus SigMul_C(const float* src1, const float* src2, float* dst, int len)
{
    if (SigStatus st = CheckVectorArgs(len, src1, src2, dst); st != kSigOk)
        return st;
    for (int i = 0; i < len; ++i)
        dst[i] = src1[i] * src2[i];
    return kSigOk;
}

// srcdst serves as factor and result; each element is read before it is overwritten.
SigStatus SigMulI_C(const float* src, float* srcdst, int len)
{
    return SigMul_C(src, srcdst, srcdst, len);
}

SigStatus SigAddI_C(const float* src, float* srcdst, int len)
{
    if (SigStatus st = CheckVectorArgs(len, src, srcdst); st != kSigOk)
        return st;
    for (int i = 0; i < len; ++i)
        srcdst[i] = srcdst[i] + src[i];
    return kSigOk;
}

SigStatus SigSubI_C(const float* src, float* srcdst, int len)
{
    if (SigStatus st = CheckVectorArgs(len, src, srcdst); st != kSigOk)
        return st;
    for (int i = 0; i < len; ++i)
        srcdst[i] = srcdst[i] - src[i];
    return kSigOk;
}

SigStatus SigDivCI_C(float value, float* srcdst, int len)
{
    if (SigStatus st = CheckVectorArgs(len, srcdst); st != kSigOk)
        return st;
    // Tested after the arguments and before the loop, so a zero divisor, of either sign, leaves
    // srcdst unchanged.
    if (value == 0.0f)
        return kSigDivByZero;
    for (int i = 0; i < len; ++i)
        srcdst[i] = srcdst[i] / value;
    return kSigOk;
}

SigStatus SigRamp_C(float* dst, int len, float offset, float slope)
{
    if (SigStatus st = CheckVectorArgs(len, dst); st != kSigOk)
        return st;
    // Each value comes from its index, not from the previous value, so rounding errors do not
    // build up along the ramp.
    for (int i = 0; i < len; ++i)
        dst[i] = offset + float(i) * slope;
    return kSigOk;
}

SigStatus SigCopy(const float* src, float* dst, int len)
{
    if (SigStatus st = CheckVectorArgs(len, src, dst); st != kSigOk)
        return st;
    // memmove keeps the result right when the two ranges overlap.
    std::memmove(dst, src, sizeof(float) * size_t(len));
    return kSigOk;
}

SigStatus SigZero(float* dst, int len)
{
    if (SigStatus st = CheckVectorArgs(len, dst); st != kSigOk)
        return st;
    std::memset(dst, 0, sizeof(float) * size_t(len));
    return kSigOk;
}

// The aligned start lies inside the allocation; the word before it keeps the address the
// allocator returned.
void* SigMalloc(int bytes)
{
    if (bytes <= 0)
        return nullptr;
    const size_t extra = kSigAlignment + sizeof(void*);
    void* raw = std::malloc(size_t(bytes) + extra);
    if (raw == nullptr)
        return nullptr;
    // Rounding down after adding extra leaves at least one pointer's room before start. With an
    // alignment of 32, 8-byte pointers and raw at 1008, 1048 rounds down to 1024 and the word sits
    // at 1016. The mask needs a power of two.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + extra) & ~uintptr_t(kSigAlignment - 1);
    auto* aligned = reinterpret_cast<void*>(start);
    std::memcpy(static_cast<uint8_t*>(aligned) - sizeof(void*), &raw, sizeof(void*));
    return aligned;
}

// Takes only pointers from SigMalloc, since it reads the allocator's address from the word before
// ptr; null is ignored.
void SigFree(void* ptr)
{
    if (ptr == nullptr)
        return;
    void* raw = nullptr;
    std::memcpy(&raw, static_cast<uint8_t*>(ptr) - sizeof(void*), sizeof(void*));
    std::free(raw);
}

SigStatus SigFlushDenormals(int on)
{
    return kSigUnsupported;
}

SigStatus SigCpuInit()
{
    return kSigOk;
}

SigStatus SigReserved()
{
    return kSigUnsupported;
}
