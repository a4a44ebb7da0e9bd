// Linear convolution for the long offline jobs (impulse times filter): through one real
// FFT of the zero-padded inputs when that is cheaper, directly for short kernels. Each
// column convolves with its own transforms and spectrum product.
#include <algorithm>

#include "platform/sigproc/SigRoutines.h"

namespace {

// Below this kernel length the direct sum is cheaper than three transforms.
constexpr int kDirectLimit = 32;

void ConvolveDirect(const float* a, int na, const float* b, int nb, float* dst)
{
    // The short kernel slides along the long input; sums in double.
    if (na < nb) {
        std::swap(a, b);
        std::swap(na, nb);
    }
    for (int i = 0; i < na + nb - 1; ++i) {
        const int jFirst = std::max(0, i - na + 1);
        const int jLast = std::min(nb - 1, i);
        double acc = 0.0;
        for (int j = jFirst; j <= jLast; ++j)
            acc += double(b[j]) * double(a[i - j]);
        dst[i] = float(acc);
    }
}

SigStatus ConvolveFft(const float* a, int na, const float* b, int nb, float* dst, tSigFftFn fwd,
                      tSigFftFn inv, tSigPermMulFn mul)
{
    const int outLen = na + nb - 1;
    int order = kSigFftMinOrder;
    while ((1 << order) < outLen)
        ++order;
    tSigFftSpec* spec = nullptr;
    if (SigStatus st = SigFftCreate(&spec, order, kSigFftDivInvByN, kSigHintNone); st != kSigOk)
        return st;
    const int n = 1 << order;
    auto* fa = static_cast<float*>(SigMalloc(int(sizeof(float)) * n));
    auto* fb = static_cast<float*>(SigMalloc(int(sizeof(float)) * n));
    auto* work = static_cast<uint8_t*>(SigMalloc(int(sizeof(float)) * n));
    SigStatus st = kSigNoMemory;
    if (fa != nullptr && fb != nullptr && work != nullptr) {
        SigZero(fa, n);
        SigZero(fb, n);
        SigCopy(a, fa, na);
        SigCopy(b, fb, nb);
        fwd(fa, fa, spec, work);
        fwd(fb, fb, spec, work);
        mul(fa, fb, fa, n);
        inv(fa, fa, spec, work);
        SigCopy(fa, dst, outLen);
        st = kSigOk;
    }
    SigFree(work);
    SigFree(fb);
    SigFree(fa);
    SigFftFree(spec);
    return st;
}

typedef SigStatus (*tSigAddFn)(const float* src, float* srcdst, int len);

// A long input with a much shorter kernel: overlap-add in blocks, each through a
// transform twice the kernel's length, which stays in cache where one transform of the
// whole output would not.
SigStatus ConvolveBlocks(const float* a, int na, const float* b, int nb, float* dst, tSigFftFn fwd,
                         tSigFftFn inv, tSigPermMulFn mul, tSigAddFn add)
{
    int order = kSigFftMinOrder;
    while ((1 << order) < 2 * nb)
        ++order;
    tSigFftSpec* spec = nullptr;
    if (SigStatus st = SigFftCreate(&spec, order, kSigFftDivInvByN, kSigHintNone); st != kSigOk)
        return st;
    const int n = 1 << order;
    const int step = n - nb + 1; // input samples per block
    const int outLen = na + nb - 1;
    auto* fa = static_cast<float*>(SigMalloc(int(sizeof(float)) * n));
    auto* fb = static_cast<float*>(SigMalloc(int(sizeof(float)) * n));
    auto* work = static_cast<uint8_t*>(SigMalloc(int(sizeof(float)) * n));
    SigStatus st = kSigNoMemory;
    if (fa != nullptr && fb != nullptr && work != nullptr) {
        SigZero(fb, n);
        SigCopy(b, fb, nb);
        fwd(fb, fb, spec, work);
        SigZero(dst, outLen);
        for (int start = 0; start < na; start += step) {
            const int len = std::min(step, na - start);
            SigZero(fa, n);
            SigCopy(a + start, fa, len);
            fwd(fa, fa, spec, work);
            mul(fa, fb, fa, n);
            inv(fa, fa, spec, work);
            add(fa, dst + start, std::min(len + nb - 1, outLen - start));
        }
        st = kSigOk;
    }
    SigFree(work);
    SigFree(fb);
    SigFree(fa);
    SigFftFree(spec);
    return st;
}

// Kernels this many times shorter than the input are convolved in blocks.
constexpr int kBlockRatio = 4;

SigStatus Convolve(const float* a, int na, const float* b, int nb, float* dst, tSigFftFn fwd, tSigFftFn inv,
                   tSigPermMulFn mul, tSigAddFn add)
{
    if (a == nullptr || b == nullptr || dst == nullptr)
        return kSigNullPtr;
    if (na <= 0 || nb <= 0 || int64_t(na) + nb - 1 > (int64_t(1) << kSigFftMaxOrder))
        return kSigBadSize;
    if (std::min(na, nb) <= kDirectLimit) {
        ConvolveDirect(a, na, b, nb, dst);
        return kSigOk;
    }
    if (na < nb) {
        std::swap(a, b);
        std::swap(na, nb);
    }
    if (na >= kBlockRatio * nb)
        return ConvolveBlocks(a, na, b, nb, dst, fwd, inv, mul, add);
    return ConvolveFft(a, na, b, nb, dst, fwd, inv, mul);
}

} // namespace

SigStatus SigConv_C(const float* src1, int len1, const float* src2, int len2, float* dst)
{
    return Convolve(src1, len1, src2, len2, dst, &SigFftFwdPerm_C, &SigFftInvPerm_C, &SigMulPerm_C,
                    &SigAddI_C);
}

SigStatus SigConv_Sse2(const float* src1, int len1, const float* src2, int len2, float* dst)
{
    return Convolve(src1, len1, src2, len2, dst, &SigFftFwdPerm_Sse2, &SigFftInvPerm_Sse2, &SigMulPerm_Sse2,
                    &SigAddI_Sse2);
}
