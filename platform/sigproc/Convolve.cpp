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

SigStatus Convolve(const float* a, int na, const float* b, int nb, float* dst, tSigFftFn fwd, tSigFftFn inv,
                   tSigPermMulFn mul)
{
    if (a == nullptr || b == nullptr || dst == nullptr)
        return kSigNullPtr;
    if (na <= 0 || nb <= 0 || int64_t(na) + nb - 1 > (int64_t(1) << kSigFftMaxOrder))
        return kSigBadSize;
    if (std::min(na, nb) <= kDirectLimit) {
        ConvolveDirect(a, na, b, nb, dst);
        return kSigOk;
    }
    return ConvolveFft(a, na, b, nb, dst, fwd, inv, mul);
}

} // namespace

SigStatus SigConv_C(const float* src1, int len1, const float* src2, int len2, float* dst)
{
    return Convolve(src1, len1, src2, len2, dst, &SigFftFwdPerm_C, &SigFftInvPerm_C, &SigMulPerm_C);
}

SigStatus SigConv_Sse2(const float* src1, int len1, const float* src2, int len2, float* dst)
{
    return Convolve(src1, len1, src2, len2, dst, &SigFftFwdPerm_Sse2, &SigFftInvPerm_Sse2, &SigMulPerm_Sse2);
}
