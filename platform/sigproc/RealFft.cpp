// Real FFT descriptions and the plain C++ transforms.
#include <cmath>
#include <cstring>
#include <new>

#include "platform/sigproc/FftSpec.h"
#include "platform/sigproc/SigRoutines.h"

namespace {

size_t AlignUp(size_t bytes)
{
    return (bytes + kSigAlignment - 1) & ~size_t(kSigAlignment - 1);
}

// One pass of radix-2 butterflies of half-width h over m complex values in place.
void ButterflyPass_C(const tSigFftSpec* spec, float* data, int h)
{
    const int m = spec->m;
    if (h == 1) {
        for (int k = 0; k < m; k += 2) {
            float* a = data + 2 * k;
            const float br = a[2], bi = a[3];
            a[2] = a[0] - br;
            a[3] = a[1] - bi;
            a[0] = a[0] + br;
            a[1] = a[1] + bi;
        }
        return;
    }
    const int stride = m / (2 * h);
    for (int k = 0; k < m; k += 2 * h) {
        float* a = data + 2 * k;
        float* b = a + 2 * h;
        for (int j = 0; j < h; ++j) {
            const float wr = spec->twiddle[2 * j * stride];
            const float wi = spec->twiddle[2 * j * stride + 1];
            const float br = b[2 * j], bi = b[2 * j + 1];
            const float tr = br * wr - bi * wi;
            const float ti = br * wi + bi * wr;
            b[2 * j] = a[2 * j] - tr;
            b[2 * j + 1] = a[2 * j + 1] - ti;
            a[2 * j] = a[2 * j] + tr;
            a[2 * j + 1] = a[2 * j + 1] + ti;
        }
    }
}

void ComplexFft_C(const tSigFftSpec* spec, float* data)
{
    for (int h = 1; h < spec->m; h *= 2)
        ButterflyPass_C(spec, data, h);
}

// The transforms need their work buffer: they allocate nothing.
SigStatus FftCheck(const float* src, const float* dst, const tSigFftSpec* spec, const uint8_t* work)
{
    if (src == nullptr || dst == nullptr || spec == nullptr || work == nullptr)
        return kSigNullPtr;
    return kSigOk;
}

// Copies the m complex values of src into dst in bit-reversed order (src != dst).
void FftBitReverseCopy(const tSigFftSpec* spec, const float* src, float* dst)
{
    const int32_t* rev = spec->bitrev;
    for (int i = 0; i < spec->m; ++i) {
        dst[2 * i] = src[2 * rev[i]];
        dst[2 * i + 1] = src[2 * rev[i] + 1];
    }
}

// The complex transform's results in data (m complex) to the Perm spectrum in place.
void FftSplitForward(const tSigFftSpec* spec, float* data)
{
    const int m = spec->m;
    const float z0r = data[0], z0i = data[1];
    data[0] = z0r + z0i; // X0
    data[1] = z0r - z0i; // X(N/2)
    for (int k = 1; k <= m / 2; ++k) {
        float* a = data + 2 * k;
        float* b = data + 2 * (m - k);
        const float ar = a[0], ai = a[1], br = b[0], bi = b[1];
        // Even half Fe = (Z_k + conj Z_(m-k)) / 2, odd half Fo = (Z_k - conj Z_(m-k)) / 2i.
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai - bi);
        const float or_ = 0.5f * (ai + bi), oi = -0.5f * (ar - br);
        const float wr = spec->split[2 * k], wi = spec->split[2 * k + 1];
        const float tr = or_ * wr - oi * wi;
        const float ti = or_ * wi + oi * wr;
        // X_k = Fe + W^k Fo and X_(m-k) = conj(Fe - W^k Fo).
        a[0] = er + tr;
        a[1] = ei + ti;
        if (k != m - k) {
            b[0] = er - tr;
            b[1] = ti - ei;
        }
    }
}

// A Perm spectrum src to the conjugate of the half-length complex spectrum in dst
// (src != dst), ready for a forward complex transform that inverts it.
void FftSplitInverse(const tSigFftSpec* spec, const float* src, float* dst)
{
    const int m = spec->m;
    // Z_0 = (X0 + X(N/2)) + i (X0 - X(N/2)), conjugated.
    dst[0] = src[0] + src[1];
    dst[1] = -(src[0] - src[1]);
    for (int k = 1; k <= m / 2; ++k) {
        const float* a = src + 2 * k;
        const float* b = src + 2 * (m - k);
        const float ar = a[0], ai = a[1], br = b[0], bi = b[1];
        // Fe = X_k + conj X_(m-k); Fo = (X_k - conj X_(m-k)) W^-k; Z_k = Fe + i Fo and
        // Z_(m-k) = conj Fe + i conj Fo.
        const float er = ar + br, ei = ai - bi;
        const float dr = ar - br, di = ai + bi;
        const float wr = spec->split[2 * k], wi = -spec->split[2 * k + 1];
        const float or_ = dr * wr - di * wi;
        const float oi = dr * wi + di * wr;
        dst[2 * k] = er - oi;
        dst[2 * k + 1] = -(ei + or_);
        if (k != m - k) {
            dst[2 * (m - k)] = er + oi;
            dst[2 * (m - k) + 1] = -(or_ - ei);
        }
    }
}

// The conjugated complex results in data to real samples, scaled as the description says.
void FftFinishInverse(const tSigFftSpec* spec, float* data)
{
    const float scale = spec->flag == kSigFftDivInvByN ? 1.0f / float(spec->n) : 1.0f;
    for (int i = 0; i < spec->n; i += 2) {
        data[i] = data[i] * scale;
        data[i + 1] = -data[i + 1] * scale;
    }
}

// The real transforms around the complex transform: checks (the work buffer is required),
// the bit-reversed copy, the transform and the split pass. src may equal dst.
SigStatus FftForward(const float* src, float* dst, const tSigFftSpec* spec, uint8_t* work)
{
    if (SigStatus st = FftCheck(src, dst, spec, work); st != kSigOk)
        return st;
    if (src == dst) {
        std::memcpy(work, src, sizeof(float) * size_t(spec->n));
        src = reinterpret_cast<const float*>(work);
    }
    FftBitReverseCopy(spec, src, dst);
    ComplexFft_C(spec, dst);
    FftSplitForward(spec, dst);
    return kSigOk;
}

SigStatus FftInverse(const float* src, float* dst, const tSigFftSpec* spec, uint8_t* work)
{
    if (SigStatus st = FftCheck(src, dst, spec, work); st != kSigOk)
        return st;
    auto* z = reinterpret_cast<float*>(work);
    FftSplitInverse(spec, src, z);
    FftBitReverseCopy(spec, z, dst);
    ComplexFft_C(spec, dst);
    FftFinishInverse(spec, dst);
    return kSigOk;
}

} // namespace

int FftPassRadices(int m, int* radices)
{
    int bits = 0;
    while ((1 << bits) < m)
        ++bits;
    // Radix 4 throughout, except that an odd number of bits ends in a radix-8 pass and an
    // even number from 8 on has radix-8 passes second and last. Measured: radix-8 passes
    // pay off last (no twiddles) and at stride 4; elsewhere sixteen live vectors spill.
    int r[kSigFftMaxPasses];
    int passes = 0;
    r[passes++] = 4;
    int left = bits - 2;
    if (bits % 2 == 0 && bits >= 8) {
        r[passes++] = 8;
        left -= 6; // this pass and the last
    } else if (bits % 2 == 1) {
        left -= 3;
    } else {
        left -= 2;
    }
    for (; left > 0; left -= 2)
        r[passes++] = 4;
    r[passes++] = bits % 2 == 1 || bits >= 8 ? 8 : 4;
    if (radices != nullptr)
        for (int i = 0; i < passes; ++i)
            radices[i] = r[i];
    return passes;
}

int FftVecTwiddleFloats(int m)
{
    if (m < kSigSse2MinPoints)
        return 0;
    int radices[kSigFftMaxPasses];
    const int passes = FftPassRadices(m, radices);
    int floats = 0;
    int len = m;
    for (int i = 0; i < passes - 1; ++i) {
        // The first pass holds one block per four butterflies, the others one per butterfly.
        floats += 8 * (radices[i] - 1) * (len / radices[i]) / (i == 0 ? 4 : 1);
        len /= radices[i];
    }
    return floats;
}

void FftFillVecTwiddle(float* table, int m)
{
    if (m < kSigSse2MinPoints)
        return;
    int radices[kSigFftMaxPasses];
    const int passes = FftPassRadices(m, radices);
    const double pi = 3.14159265358979323846;
    float* b = table;
    int len = m;
    for (int i = 0; i < passes - 1; ++i) {
        const int r = radices[i];
        const int step = i == 0 ? 4 : 1;
        for (int p = 0; p < len / r; p += step, b += 8 * (r - 1))
            for (int lane = 0; lane < 4; ++lane)
                for (int j = 1; j < r; ++j) {
                    const int pl = i == 0 ? p + lane : p;
                    const double phi = -2.0 * pi * double(j * pl) / double(len);
                    b[8 * (j - 1) + lane] = float(std::cos(phi));
                    b[8 * (j - 1) + 4 + lane] = float(std::sin(phi));
                }
        len /= r;
    }
}

SigStatus SigFftCreate(tSigFftSpec** spec, int order, int flag, int hint)
{
    if (spec == nullptr)
        return kSigNullPtr;
    *spec = nullptr;
    if (order < kSigFftMinOrder || order > kSigFftMaxOrder)
        return kSigBadOrder;
    if (flag != kSigFftNoScale && flag != kSigFftDivInvByN)
        return kSigBadFlag;
    const int n = 1 << order;
    const int m = n / 2;
    // Tables: bit reversal (m ints), twiddles (m floats), the SSE2 passes' twiddles, split
    // factors (m + 2 floats) and the same split in two (m floats), each aligned.
    const size_t head = AlignUp(sizeof(tSigFftSpec));
    const size_t bitrevBytes = AlignUp(sizeof(int32_t) * size_t(m));
    const size_t twBytes = AlignUp(sizeof(float) * size_t(m));
    const size_t passBytes = AlignUp(sizeof(float) * size_t(FftVecTwiddleFloats(m)));
    const size_t splitBytes = AlignUp(sizeof(float) * (size_t(m) + 2));
    const size_t vecSplitBytes = AlignUp(sizeof(float) * size_t(m));
    const size_t total = head + bitrevBytes + twBytes + passBytes + splitBytes + vecSplitBytes;
    auto* block = static_cast<uint8_t*>(SigMalloc(int(total)));
    if (block == nullptr)
        return kSigNoMemory;
    auto* s = new (block) tSigFftSpec{};
    auto* bitrev = reinterpret_cast<int32_t*>(block + head);
    auto* tw = reinterpret_cast<float*>(block + head + bitrevBytes);
    auto* pass = reinterpret_cast<float*>(block + head + bitrevBytes + twBytes);
    auto* split = reinterpret_cast<float*>(block + head + bitrevBytes + twBytes + passBytes);
    auto* vecSplit = reinterpret_cast<float*>(block + head + bitrevBytes + twBytes + passBytes + splitBytes);

    const int bits = order - 1;
    for (int i = 0; i < m; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        bitrev[i] = r;
    }
    const double pi = 3.14159265358979323846;
    for (int j = 0; j < m / 2; ++j) {
        tw[2 * j] = float(std::cos(2.0 * pi * j / m));
        tw[2 * j + 1] = float(-std::sin(2.0 * pi * j / m));
    }
    FftFillVecTwiddle(pass, m);
    for (int k = 0; k <= m / 2; ++k) {
        split[2 * k] = float(std::cos(2.0 * pi * k / n));
        split[2 * k + 1] = float(-std::sin(2.0 * pi * k / n));
    }
    for (int k = 0; k < m / 2; ++k) {
        vecSplit[k] = split[2 * k];
        vecSplit[m / 2 + k] = split[2 * k + 1];
    }
    s->order = order;
    s->n = n;
    s->m = m;
    s->flag = flag;
    s->bitrev = bitrev;
    s->twiddle = tw;
    s->vecTwiddle = pass;
    s->split = split;
    s->vecSplit = vecSplit;
    s->passes = m >= kSigSse2MinPoints ? FftPassRadices(m, s->radices) : 0;
    s->block = block;
    *spec = s;
    return kSigOk;
}

SigStatus SigFftFree(tSigFftSpec* spec)
{
    if (spec == nullptr)
        return kSigNullPtr;
    SigFree(spec->block);
    return kSigOk;
}

SigStatus SigFftWorkSize(const tSigFftSpec* spec, int* bytes)
{
    if (spec == nullptr || bytes == nullptr)
        return kSigNullPtr;
    *bytes = int(sizeof(float)) * spec->n;
    return kSigOk;
}

SigStatus SigFftFwdPerm_C(const float* src, float* dst, const tSigFftSpec* spec, uint8_t* work)
{
    return FftForward(src, dst, spec, work);
}

SigStatus SigFftInvPerm_C(const float* src, float* dst, const tSigFftSpec* spec, uint8_t* work)
{
    return FftInverse(src, dst, spec, work);
}
