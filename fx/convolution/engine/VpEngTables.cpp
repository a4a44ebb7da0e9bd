// Fixed tables and small formulas of the convolution engine.
#include "fx/convolution/engine/VpEngTables.h"

#include <cmath>
#include <cstring>

#include "fx/convolution/engine/VpEngState.h"

namespace {

struct tLevelTable
{
    tLevelTable()
    {
        // Entry 0 stands outside the curve: the formula would give 94, the table holds 1.
        entry[0] = 1;
        for (int i = 1; i < 128; ++i)
            entry[i] = uint16_t(32767.0 * std::pow(10.0, 0.02 * (i - 127)));
        // These four are one below the formula.
        entry[116] = 19743;
        entry[119] = 22668;
        entry[126] = 31291;
        entry[127] = 32766;
    }
    uint16_t entry[128];
};

struct tPerspectiveTable
{
    tPerspectiveTable()
    {
        // Runs from 1 at entry 0 to about 63.87 at entry 1023, just under the fixed 64 of the
        // neutral shaping.
        for (int i = 0; i < kVpPerspectiveEntries; ++i)
            entry[i] = float(std::pow(10.0, 1.8 * i / 1020.0));
    }
    float entry[kVpPerspectiveEntries];
};

const tPerspectiveTable& Perspective()
{
    // Built by the first call, then shared; the language makes that construction thread-safe.
    static const tPerspectiveTable table;
    return table;
}

// Results whose top byte is 0xFF (negative NaNs and the largest negative values) are
// dropped rather than let into the spectra.
float Clean(float v)
{
    // Copying the bits keeps within the aliasing rules. A top byte of 0xFF means the sign and the
    // upper seven exponent bits are set, so negative infinity and everything from -2^127 down also
    // become 0.
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits >> 24) == 0xFF ? 0.0f : v;
}

} // namespace

uint16_t VpLevelEntry(int level)
{
    static const tLevelTable table;
    if (level < 0)
        level = 0;
    if (level > 127)
        level = 127;
    return table.entry[level];
}

float VpLevelGain(int level)
{
    return float(VpLevelEntry(level)) * kVpLevelScale;
}

const float kVpDecimate[kVpKernelTaps] = {
    -0.00293f,  -0.007085f, 0.002352f, 0.024376f,  0.020419f, -0.025867f, -0.047577f,
    0.015423f,  0.078304f,  0.003299f, -0.137205f, -0.06096f, 0.340167f,  0.750773f,
    0.752747f,  0.342872f,  -0.06158f, -0.139167f, 0.004129f, 0.080595f,  0.014659f,
    -0.050647f, -0.025564f, 0.02516f,  0.027249f,  -0.00098f, -0.012883f, -0.005884f};
const float kVpInterpEven[kVpKernelTaps] = {
    -0.000378f, 0.001015f,  -0.001245f, 0.0f,       0.00389f,   -0.011401f, 0.02303f,
    -0.038575f, 0.057049f,  -0.076755f, 0.095518f,  -0.111035f, 0.121278f,  1.12371f,
    0.121278f,  -0.111035f, 0.095518f,  -0.076755f, 0.057049f,  -0.038575f, 0.02303f,
    -0.011401f, 0.00389f,   0.0f,       -0.001245f, 0.001015f,  -0.000378f, 0.000075f};
const float kVpInterpOdd[kVpKernelTaps] = {
    0.000079f,  -0.000691f, 0.002439f, -0.005563f, 0.009756f, -0.014027f, 0.016695f,
    -0.015467f, 0.007529f,  0.010592f, -0.044023f, 0.10382f,  -0.229471f, 0.782616f,
    0.782616f,  -0.229471f, 0.10382f,  -0.044023f, 0.010592f, 0.007529f,  -0.015467f,
    0.016695f,  -0.014027f, 0.009756f, -0.005563f, 0.002439f, -0.000691f, 0.000079f};

void VpDecimate(const float* window, float* out)
{
    for (int i = 0; i < kVpBlock / 2; ++i) {
        float sum = 0;
        for (int k = 0; k < kVpKernelTaps; ++k)
            sum += kVpDecimate[k] * window[2 * i + k];
        out[i] = sum;
    }
}

void VpInterpolateAdd(const float* halfRate, float* out)
{
    for (int j = 0; j < kVpBlock; ++j) {
        // Outputs 2n and 2n + 1 share an input position and differ only in the kernel: j = 6 and j
        // = 7 both start at halfRate[3]. The last pair reads up to halfRate[42].
        const float* kernel = (j & 1) ? kVpInterpOdd : kVpInterpEven;
        const float* v = halfRate + j / 2;
        float sum = 0;
        for (int k = 0; k < kVpKernelTaps; ++k)
            sum += kernel[k] * v[k];
        out[j] += sum;
    }
}

void VpMakeAntiDenormal(uint32_t* seed, float* block)
{
    for (int i = 0; i < kVpBlock; ++i) {
        *seed *= 2124690u;
        // The seed supplies the sign and the top seven mantissa bits; the exponent is fixed at
        // 2^-67. Magnitudes thus lie between about 6.8e-21 and 1.36e-20, far above the denormal
        // range.
        const uint32_t bits = (*seed & 0x9e7f0000u) | 0x1e000000u;
        std::memcpy(&block[i], &bits, sizeof bits);
    }
}

float VpRampStep(float current, float target, bool mic1)
{
    const float n = float(kVpBlock);
    if (current <= target) {
        // Over 32 samples this covers 0.5008 of the distance: from 0 towards 1, a block ends near
        // 0.5.
        float step = (target - current) * 0.0156509f;
        if (current + n * step > target)
            step /= 256.0f;
        return step;
    }
    float step = (target - current) * (mic1 ? 0.0031283f : 0.00297659f);
    if (current + n * step < target)
        step *= 0.5f;
    return step;
}

float VpPerspectiveEntry(int index)
{
    if (index < 0)
        index = 0;
    if (index >= kVpPerspectiveEntries)
        index = kVpPerspectiveEntries - 1;
    return Perspective().entry[index];
}

// Works in place, so region must hold the unshaped impulse; a second call would shape the first
// one's result. The weight falls from 1 to a over 3,072 samples and is divided by t: the start is
// scaled by 1/t, the rest by a/t, which is 1/64 for every index. Index 0 (t = 1) leaves the first
// sample's size alone and returns about 1.59.
float VpShapeCloser(float* region, int index)
{
    const float t = VpPerspectiveEntry(index);
    const float a = t / 64.0f;
    const float fall = (1.0f - a) / 3072.0f;
    float g = 1.0f;
    for (int i = 0; i < kVpPerspectiveRegion; ++i) {
        region[i] = Clean(region[i] * g / t);
        if (i < 3072)
            g -= fall;
        else
            g = a;
    }
    return t * (1.0f + 0.6f * (1.0f - a));
}

float VpShapeFarther(float* region, float x)
{
    // 262144 is 64 cubed, so b is (64/x)^3: 1 at x = 64 and 1/8 at x = 128, where the return is
    // 148. Only the start is weakened; the rest keeps the neutral 1/64.
    const float b = 262144.0f / (x * x * x);
    const float rise = (1.0f - b) / 4096.0f;
    float g = b;
    for (int i = 0; i < kVpPerspectiveRegion; ++i) {
        region[i] = Clean(region[i] * g / 64.0f);
        if (i < 4096)
            g += rise;
        else
            g = 1.0f;
    }
    return 64.0f * (1.0f + 1.5f * (1.0f - b));
}

float VpShapeNeutral(float* region)
{
    // The division by 64 and the returned gain of 64 cancel once that gain is applied.
    for (int i = 0; i < kVpPerspectiveRegion; ++i)
        region[i] = Clean(region[i] / 64.0f);
    return 64.0f;
}

float VpShapePerspective(float* region, int value)
{
    if (value < 1024)
        return VpShapeCloser(region, value < 0 ? 0 : value);
    if (value > 1024)
        return VpShapeFarther(region, float(value > 2047 ? 2047 : value) / 16.0f);
    return VpShapeNeutral(region);
}

float VpShapePerspectiveAtLoad(float* region, int dspValue)
{
    // The 128 DSP values that share a p get the same shape: 8192 to 8319 all give 64, neutral.
    int p = dspValue / 128;
    if (p < 0)
        p = 0;
    if (p > 127)
        p = 127;
    if (p < 64)
        return VpShapeCloser(region, 16 * p);
    if (p > 64)
        return VpShapeFarther(region, float(p));
    return VpShapeNeutral(region);
}
