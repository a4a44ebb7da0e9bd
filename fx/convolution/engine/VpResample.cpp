#include "fx/convolution/engine/VpResample.h"

#include <windows.h>
#include <cmath>
#include <cstring>

const void* LoadCoeffsResource(void* moduleHandle, int id, const char* type, uint32_t size)
{
    auto* module = static_cast<HMODULE>(moduleHandle);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
    if (found == nullptr || SizeofResource(module, found) != size)
        return nullptr;
    HGLOBAL loaded = LoadResource(module, found);
    return loaded != nullptr ? LockResource(loaded) : nullptr;
}

tVpCoeffs VpLoadCoeffs()
{
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&VpLoadCoeffs), &self);
    tVpCoeffs coeffs;
    coeffs.resampling = static_cast<const float*>(
        LoadCoeffsResource(self, kVpResamplingTableId, kVpCoeffsType,
                           uint32_t(sizeof(float)) * kVpKernelPhases * kVpResampleTaps));
    coeffs.halving = static_cast<const float*>(LoadCoeffsResource(self, kVpHalvingKernelId, kVpCoeffsType,
                                                                  uint32_t(sizeof(float)) * kVpResampleTaps));
    return coeffs;
}

uint32_t VpResampleStep(uint32_t sourceRate, uint32_t destinationRate)
{
    if (destinationRate == 0)
        return 0;
    return uint32_t((uint64_t(sourceRate) << 24) / destinationRate);
}

namespace {

// The index of the only non-zero tap of `taps`, or -1 when there are more or none.
int SingleTap(const float* taps)
{
    int tap = -1;
    for (int k = 0; k < kVpResampleTaps; ++k) {
        if (taps[k] == 0.0f)
            continue;
        if (tap >= 0)
            return -1;
        tap = k;
    }
    return tap;
}

bool AllFinite(const float* samples, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(samples[i]))
            return false;
    return true;
}

} // namespace

int VpResampleImpulse(float* destination, const float* source, int length, uint32_t sourceRate,
                      uint32_t destinationRate, const float* kernel)
{
    const uint32_t step = VpResampleStep(sourceRate, destinationRate);
    int count = length;
    if (step >= (1u << 24) && sourceRate != 0)
        count = int(int64_t(length) * destinationRate / sourceRate);
    if (kernel == nullptr || step == 0)
        count = 0;
    // Equal rates. The sum starts at +0 and adds 0 x source (a zero) for every other
    // tap: that leaves the one product as it is, but for a product of -0, which becomes
    // +0; adding +0 to it gives exactly that. A sample that is not finite would make
    // 0 x sample NaN, so such a source takes the whole sum.
    const int tap = step == (1u << 24) && count > 0 ? SingleTap(kernel) : -1;
    if (tap >= 0 && AllFinite(source, count + kVpResampleTaps)) {
        const float gain = kernel[tap];
        for (int j = 0; j < count; ++j)
            destination[j] = 0.0f + gain * source[j + tap];
        return count;
    }
    // The position is the accumulator's integer part: carries out of 32 bits count 256.
    uint64_t position = 0;
    for (int j = 0; j < count; ++j) {
        const float* window = source + (position >> 24);
        const float* taps = kernel + size_t((position >> 8) & 0xFFFF) * kVpResampleTaps;
        float sum = 0.0f;
        for (int k = 0; k < kVpResampleTaps; ++k)
            sum += taps[k] * window[k];
        destination[j] = sum;
        position += step;
    }
    if (count < length)
        std::memset(destination + count, 0, sizeof(float) * size_t(length - count));
    return count;
}

void VpFilterUnityRate(float* destination, const float* source, int count, const float* kernel, int stride)
{
    if (stride < 1)
        stride = 1;
    if (kernel == nullptr) {
        for (int i = 0; i < count; i += stride)
            destination[i] = 0.0f;
        return;
    }
    for (int i = 0; i < count; i += stride) {
        float sum = 0.0f;
        for (int k = 0; k < kVpResampleTaps; ++k)
            sum += kernel[k] * source[i + k];
        destination[i] = sum;
    }
}
