// Vector arithmetic of the plain C++ column, and the routines both columns share.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/sigproc/SigChecks.h"
#include "platform/sigproc/SigRoutines.h"

SigStatus SigMulPerm_C(const float* src1, const float* src2, float* dst, int len)
{
    if (SigStatus st = CheckPermArgs(len, src1, src2, dst); st != kSigOk)
        return st;
    dst[0] = src1[0] * src2[0];
    dst[1] = src1[1] * src2[1];
    for (int i = 2; i < len; i += 2) {
        const float ar = src1[i], ai = src1[i + 1], br = src2[i], bi = src2[i + 1];
        dst[i] = ar * br - ai * bi;
        dst[i + 1] = ar * bi + ai * br;
    }
    return kSigOk;
}

SigStatus SigMulPermAdd_C(const float* src1, const float* src2, float* dst, int len)
{
    if (SigStatus st = CheckPermArgs(len, src1, src2, dst); st != kSigOk)
        return st;
    dst[0] = dst[0] + src1[0] * src2[0];
    dst[1] = dst[1] + src1[1] * src2[1];
    for (int i = 2; i < len; i += 2) {
        const float ar = src1[i], ai = src1[i + 1], br = src2[i], bi = src2[i + 1];
        dst[i] = dst[i] + (ar * br - ai * bi);
        dst[i + 1] = dst[i + 1] + (ar * bi + ai * br);
    }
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
    for (int i = 0; i < len; ++i)
        dst[i] = offset + float(i) * slope;
    return kSigOk;
}

SigStatus SigCopy(const float* src, float* dst, int len)
{
    if (SigStatus st = CheckVectorArgs(len, src, dst); st != kSigOk)
        return st;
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
    const uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + extra) & ~uintptr_t(kSigAlignment - 1);
    auto* aligned = reinterpret_cast<void*>(start);
    std::memcpy(static_cast<uint8_t*>(aligned) - sizeof(void*), &raw, sizeof(void*));
    return aligned;
}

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
