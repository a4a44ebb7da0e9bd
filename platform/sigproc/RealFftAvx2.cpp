// AVX2 transforms: the SSE2 column's Stockham passes (RealFftSse2.cpp) eight butterflies
// per instruction, with the twiddle products fused (FMA). The passes, their radices, the
// twiddle table and the buffers they alternate between are the SSE2 column's; only the
// width differs, and where the eight lanes of a vector read their twiddles:
//   first pass (stride 1): lanes 0-3 from one block of the table, 4-7 from the next;
//   a middle pass at stride 4: lanes 0-3 one butterfly's twiddle, 4-7 the next one's;
//   a middle pass at a stride of 8 or more: one twiddle in all eight lanes.
// Below 64 complex points (128 real) a pass has fewer than eight butterflies in a row:
// those transforms are the SSE2 column's.
//
// This file alone is compiled for AVX2 and FMA (see CMakeLists.txt): it is entered only
// through the column table, which holds it only on a processor that has both. It
// includes no header with inline code of its own, so that no function compiled here can
// be shared with code compiled for SSE2. On i686 every function that keeps 32-byte values
// on the stack realigns it (the compiler does, and the assembler turns any aligned move
// into an unaligned one besides): hosts call with a 4-byte aligned stack.
#include <immintrin.h>

#include "platform/sigproc/FftSpec.h"
#include "platform/sigproc/SigRoutines.h"

namespace {

constexpr int kAvx2MinPoints = 64;

struct tCx
{
    __m256 re, im;
};

// Eight complex values from interleaved floats.
inline tCx LoadInterleaved(const float* p)
{
    const __m256 v0 = _mm256_loadu_ps(p), v1 = _mm256_loadu_ps(p + 8);
    const __m256 lo = _mm256_permute2f128_ps(v0, v1, 0x20), hi = _mm256_permute2f128_ps(v0, v1, 0x31);
    return {_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)),
            _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
}

inline void StoreInterleaved(float* p, __m256 re, __m256 im)
{
    const __m256 lo = _mm256_unpacklo_ps(re, im), hi = _mm256_unpackhi_ps(re, im);
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}

inline __m256 Reverse(__m256 v)
{
    return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

inline tCx Add(tCx a, tCx b)
{
    return {_mm256_add_ps(a.re, b.re), _mm256_add_ps(a.im, b.im)};
}

inline tCx Sub(tCx a, tCx b)
{
    return {_mm256_sub_ps(a.re, b.re), _mm256_sub_ps(a.im, b.im)};
}

inline tCx Mul(tCx a, __m256 wr, __m256 wi)
{
    return {_mm256_fmsub_ps(a.re, wr, _mm256_mul_ps(a.im, wi)),
            _mm256_fmadd_ps(a.re, wi, _mm256_mul_ps(a.im, wr))};
}

// Where the lanes of a butterfly's outputs 1.. read their twiddles (see the head of the
// file). Twiddle j of a block: real parts at 8 (j - 1), imaginary parts 4 after them.
struct tNoTwiddles
{
    tCx Apply(tCx a, int) const { return a; }
};

struct tOneTwiddle
{
    const float* w;
    tCx Apply(tCx a, int j) const
    {
        return Mul(a, _mm256_broadcast_ss(w + 8 * (j - 1)), _mm256_broadcast_ss(w + 8 * (j - 1) + 4));
    }
};

struct tTwoTwiddles
{
    const float* lo; // lanes 0-3
    const float* hi; // lanes 4-7
    tCx Apply(tCx a, int j) const
    {
        const int at = 8 * (j - 1);
        return Mul(a, _mm256_loadu2_m128(hi + at, lo + at), _mm256_loadu2_m128(hi + at + 4, lo + at + 4));
    }
};

template <class T> inline void Butterfly4(const tCx* x, tCx* y, const T& tw)
{
    const tCx apc = Add(x[0], x[2]), amc = Sub(x[0], x[2]), bpd = Add(x[1], x[3]), bmd = Sub(x[1], x[3]);
    // amc -/+ i bmd
    y[0] = Add(apc, bpd);
    y[1] = tw.Apply({_mm256_add_ps(amc.re, bmd.im), _mm256_sub_ps(amc.im, bmd.re)}, 1);
    y[2] = tw.Apply(Sub(apc, bpd), 2);
    y[3] = tw.Apply({_mm256_sub_ps(amc.re, bmd.im), _mm256_add_ps(amc.im, bmd.re)}, 3);
}

// The SSE2 column's 8-point butterfly: a radix-2 step (the differences times W8^k), then
// two radix-4 butterflies whose sums give the even outputs and differences the odd ones.
template <class T> inline void Butterfly8(const tCx* x, tCx* y, const T& tw)
{
    const __m256 r = _mm256_set1_ps(0.70710678118654752f);
    const __m256 zero = _mm256_setzero_ps();
    tCx a[4], d[4];
    for (int k = 0; k < 4; ++k) {
        a[k] = Add(x[k], x[k + 4]);
        d[k] = Sub(x[k], x[k + 4]);
    }
    // d1 (1 - i) / sqrt 2, d2 (-i), d3 (-1 - i) / sqrt 2
    d[1] = {_mm256_mul_ps(r, _mm256_add_ps(d[1].re, d[1].im)),
            _mm256_mul_ps(r, _mm256_sub_ps(d[1].im, d[1].re))};
    d[2] = {d[2].im, _mm256_sub_ps(zero, d[2].re)};
    d[3] = {_mm256_mul_ps(r, _mm256_sub_ps(d[3].im, d[3].re)),
            _mm256_sub_ps(zero, _mm256_mul_ps(r, _mm256_add_ps(d[3].re, d[3].im)))};
    tCx ev[4], od[4];
    Butterfly4(a, ev, tNoTwiddles{});
    Butterfly4(d, od, tNoTwiddles{});
    for (int k = 0; k < 4; ++k) {
        y[2 * k] = k ? tw.Apply(ev[k], 2 * k) : ev[k];
        y[2 * k + 1] = tw.Apply(od[k], 2 * k + 1);
    }
}

template <int kRadix, class T> inline void Butterfly(const tCx* x, tCx* y, const T& tw)
{
    if (kRadix == 8)
        Butterfly8(x, y, tw);
    else
        Butterfly4(x, y, tw);
}

// A split buffer of m complex values: real parts, then imaginary parts.
struct tSplit
{
    float* re;
    float* im;
};

inline tCx Load(const tSplit& s, int i)
{
    return {_mm256_loadu_ps(s.re + i), _mm256_loadu_ps(s.im + i)};
}

inline void Store(const tSplit& s, int i, tCx v)
{
    _mm256_storeu_ps(s.re + i, v.re);
    _mm256_storeu_ps(s.im + i, v.im);
}

// Lanes 0-3 of a block to i, lanes 4-7 to j.
inline void StoreHalves(const tSplit& s, int i, int j, tCx v)
{
    _mm256_storeu2_m128(s.re + j, s.re + i, v.re);
    _mm256_storeu2_m128(s.im + j, s.im + i, v.im);
}

// Output r of butterflies p .. p + 7 (lane l: butterfly p + l) to 4 (p + l) + r.
inline void StoreTransposed(float* out, __m256 y0, __m256 y1, __m256 y2, __m256 y3)
{
    const __m256 a0 = _mm256_unpacklo_ps(y0, y1), a1 = _mm256_unpacklo_ps(y2, y3);
    const __m256 a2 = _mm256_unpackhi_ps(y0, y1), a3 = _mm256_unpackhi_ps(y2, y3);
    // Row l of each half: the four outputs of butterfly l (low half) and l + 4 (high).
    const __m256 r0 = _mm256_shuffle_ps(a0, a1, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 r1 = _mm256_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 r2 = _mm256_shuffle_ps(a2, a3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 r3 = _mm256_shuffle_ps(a2, a3, _MM_SHUFFLE(3, 2, 3, 2));
    _mm256_storeu_ps(out, _mm256_permute2f128_ps(r0, r1, 0x20));
    _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(r2, r3, 0x20));
    _mm256_storeu_ps(out + 16, _mm256_permute2f128_ps(r0, r1, 0x31));
    _mm256_storeu_ps(out + 24, _mm256_permute2f128_ps(r2, r3, 0x31));
}

// The first pass: radix 4, sub-length m, stride 1. Input interleaved (kInterleaved, the
// forward transform's samples) or split.
template <bool kInterleaved> void FirstPass(const float* inter, tSplit in, tSplit out, int m, const float* tw)
{
    const int e = m / 4;
    constexpr int kBlock = 8 * 3;
    for (int p = 0; p < e; p += 8, tw += 2 * kBlock) {
        tCx x[4], y[4];
        for (int k = 0; k < 4; ++k)
            x[k] = kInterleaved ? LoadInterleaved(inter + 2 * (p + k * e)) : Load(in, p + k * e);
        Butterfly4(x, y, tTwoTwiddles{tw, tw + kBlock});
        StoreTransposed(out.re + 4 * p, y[0].re, y[1].re, y[2].re, y[3].re);
        StoreTransposed(out.im + 4 * p, y[0].im, y[1].im, y[2].im, y[3].im);
    }
}

// A middle pass of radix kRadix over sub-length len, stride s = m / len (4 or 16 and up).
template <int kRadix> void MiddlePass(tSplit in, tSplit out, int m, int len, const float* tw)
{
    const int s = m / len;
    const int e = m / kRadix;
    constexpr int kBlock = 8 * (kRadix - 1);
    tCx x[kRadix], y[kRadix];
    if (s == 4) {
        // Butterflies p and p + 1 in one vector: their inputs lie together, their outputs
        // kRadix strides apart.
        for (int p = 0; p < len / kRadix; p += 2, tw += 2 * kBlock) {
            for (int k = 0; k < kRadix; ++k)
                x[k] = Load(in, 4 * p + k * e);
            Butterfly<kRadix>(x, y, tTwoTwiddles{tw, tw + kBlock});
            for (int k = 0; k < kRadix; ++k)
                StoreHalves(out, 4 * kRadix * p + 4 * k, 4 * kRadix * (p + 1) + 4 * k, y[k]);
        }
        return;
    }
    for (int p = 0; p < len / kRadix; ++p, tw += kBlock)
        for (int j = 0; j < s; j += 8) {
            for (int k = 0; k < kRadix; ++k)
                x[k] = Load(in, s * p + j + k * e);
            Butterfly<kRadix>(x, y, tOneTwiddle{tw});
            for (int k = 0; k < kRadix; ++k)
                Store(out, kRadix * s * p + j + k * s, y[k]);
        }
}

// Where the last pass puts its results: split, or interleaved with real and imaginary
// parts exchanged (the inverse transform's samples).
struct tSplitOut
{
    tSplit split;
    void Put(int i, tCx v) const { Store(split, i, v); }
};

struct tSwappedOut
{
    float* samples;
    void Put(int i, tCx v) const { StoreInterleaved(samples + 2 * i, v.im, v.re); }
};

// The last pass: sub-length kRadix, stride m / kRadix, no twiddles.
template <int kRadix, typename O> void LastPass(tSplit in, const O& out, int m)
{
    const int e = m / kRadix;
    for (int j = 0; j < e; j += 8) {
        tCx x[kRadix], y[kRadix];
        for (int k = 0; k < kRadix; ++k)
            x[k] = Load(in, j + k * e);
        Butterfly<kRadix>(x, y, tNoTwiddles{});
        for (int k = 0; k < kRadix; ++k)
            out.Put(j + k * e, y[k]);
    }
}

template <typename O> void LaterPasses(const tSigFftSpec* spec, tSplit a, tSplit b, const O& out)
{
    const int m = spec->m;
    const int* radices = spec->radices;
    const int passes = spec->passes;
    const float* tw = spec->vecTwiddle + 8 * (radices[0] - 1) * (m / radices[0] / 4);
    int len = m / radices[0];
    for (int i = 1; i < passes - 1; ++i) {
        if (radices[i] == 8)
            MiddlePass<8>(a, b, m, len, tw);
        else
            MiddlePass<4>(a, b, m, len, tw);
        tw += 8 * (radices[i] - 1) * (len / radices[i]);
        len /= radices[i];
        const tSplit t = a;
        a = b;
        b = t;
    }
    if (len == 8)
        LastPass<8>(a, out, m);
    else
        LastPass<4>(a, out, m);
}

tSplit SplitOf(float* buf, int m)
{
    return {buf, buf + m};
}

// The next group of eight k after the one at k: groups from 1, the last one ending at
// m/2 - 1 and overlapping the one before it (the overlap writes the same values again).
inline int NextGroup(int k, int m)
{
    return k + 8 < m / 2 - 7 ? k + 8 : (k == m / 2 - 8 ? m / 2 : m / 2 - 8);
}

// Z (split) to the Perm spectrum, as the SSE2 column's SplitForward.
void SplitForward(const tSigFftSpec* spec, tSplit z, float* dst)
{
    const int m = spec->m;
    dst[0] = z.re[0] + z.im[0];
    dst[1] = z.re[0] - z.im[0];
    const __m256 half = _mm256_set1_ps(0.5f);
    const float* wre = spec->vecSplit;
    const float* wim = spec->vecSplit + m / 2;
    for (int k = 1; k < m / 2; k = NextGroup(k, m)) {
        const tCx a = Load(z, k);
        const tCx b = {Reverse(_mm256_loadu_ps(z.re + m - k - 7)),
                       Reverse(_mm256_loadu_ps(z.im + m - k - 7))};
        const __m256 er = _mm256_mul_ps(half, _mm256_add_ps(a.re, b.re));
        const __m256 ei = _mm256_mul_ps(half, _mm256_sub_ps(a.im, b.im));
        const __m256 orr = _mm256_mul_ps(half, _mm256_add_ps(a.im, b.im));
        const __m256 oi = _mm256_mul_ps(half, _mm256_sub_ps(b.re, a.re));
        const __m256 wr = _mm256_loadu_ps(wre + k), wi = _mm256_loadu_ps(wim + k);
        const __m256 tr = _mm256_fmsub_ps(orr, wr, _mm256_mul_ps(oi, wi));
        const __m256 ti = _mm256_fmadd_ps(orr, wi, _mm256_mul_ps(oi, wr));
        StoreInterleaved(dst + 2 * k, _mm256_add_ps(er, tr), _mm256_add_ps(ei, ti));
        StoreInterleaved(dst + 2 * (m - k - 7), Reverse(_mm256_sub_ps(er, tr)),
                         Reverse(_mm256_sub_ps(ti, ei)));
    }
    dst[m] = z.re[m / 2];
    dst[m + 1] = -z.im[m / 2];
}

// The Perm spectrum to Z' (real and imaginary parts exchanged), as the SSE2 column's
// SplitInverse.
void SplitInverse(const tSigFftSpec* spec, const float* src, tSplit z)
{
    const int m = spec->m;
    const float scale = spec->flag == kSigFftDivInvByN ? 1.0f / float(spec->n) : 1.0f;
    z.im[0] = scale * (src[0] + src[1]);
    z.re[0] = scale * (src[0] - src[1]);
    const __m256 k8 = _mm256_set1_ps(scale);
    const float* wre = spec->vecSplit;
    const float* wim = spec->vecSplit + m / 2;
    for (int k = 1; k < m / 2; k = NextGroup(k, m)) {
        const tCx a = LoadInterleaved(src + 2 * k);
        tCx b = LoadInterleaved(src + 2 * (m - k - 7));
        b = {Reverse(b.re), Reverse(b.im)};
        const __m256 er = _mm256_add_ps(a.re, b.re), ei = _mm256_sub_ps(a.im, b.im);
        const __m256 dr = _mm256_sub_ps(a.re, b.re), di = _mm256_add_ps(a.im, b.im);
        const __m256 wr = _mm256_loadu_ps(wre + k), wi = _mm256_loadu_ps(wim + k); // W^k; times its conjugate
        const __m256 orr = _mm256_fmadd_ps(dr, wr, _mm256_mul_ps(di, wi));
        const __m256 oi = _mm256_fmsub_ps(di, wr, _mm256_mul_ps(dr, wi));
        _mm256_storeu_ps(z.im + k, _mm256_mul_ps(k8, _mm256_sub_ps(er, oi)));
        _mm256_storeu_ps(z.re + k, _mm256_mul_ps(k8, _mm256_add_ps(ei, orr)));
        _mm256_storeu_ps(z.im + m - k - 7, Reverse(_mm256_mul_ps(k8, _mm256_add_ps(er, oi))));
        _mm256_storeu_ps(z.re + m - k - 7, Reverse(_mm256_mul_ps(k8, _mm256_sub_ps(orr, ei))));
    }
    z.im[m / 2] = scale * (2.0f * src[m]);
    z.re[m / 2] = scale * (-2.0f * src[m + 1]);
}

} // namespace

SigStatus SigFftFwdPerm_Avx2(const float* src, float* dst, const tSigFftSpec* spec, uint8_t* work)
{
    if (src == nullptr || dst == nullptr || spec == nullptr || work == nullptr)
        return kSigNullPtr;
    if (spec->m < kAvx2MinPoints)
        return SigFftFwdPerm_Sse2(src, dst, spec, work);
    const int m = spec->m;
    auto* w = reinterpret_cast<float*>(work);
    // The last pass writes the work buffer, from which the split pass fills dst.
    const bool firstToWork = spec->passes % 2 == 1;
    if (!firstToWork && src == dst) {
        __builtin_memcpy(w, src, sizeof(float) * size_t(spec->n));
        src = w;
    }
    const tSplit a = SplitOf(firstToWork ? w : dst, m), b = SplitOf(firstToWork ? dst : w, m);
    FirstPass<true>(src, {}, a, m, spec->vecTwiddle);
    LaterPasses(spec, a, b, tSplitOut{SplitOf(w, m)});
    SplitForward(spec, SplitOf(w, m), dst);
    return kSigOk;
}

SigStatus SigFftInvPerm_Avx2(const float* src, float* dst, const tSigFftSpec* spec, uint8_t* work)
{
    if (src == nullptr || dst == nullptr || spec == nullptr || work == nullptr)
        return kSigNullPtr;
    if (spec->m < kAvx2MinPoints)
        return SigFftInvPerm_Sse2(src, dst, spec, work);
    const int m = spec->m;
    auto* w = reinterpret_cast<float*>(work);
    // The last pass reads the work buffer and writes dst.
    const bool startInWork = spec->passes % 2 == 1;
    if (!startInWork && src == dst) {
        __builtin_memcpy(w, src, sizeof(float) * size_t(spec->n));
        src = w;
    }
    const tSplit a = SplitOf(startInWork ? w : dst, m), b = SplitOf(startInWork ? dst : w, m);
    SplitInverse(spec, src, a);
    FirstPass<false>(nullptr, a, b, m, spec->vecTwiddle);
    LaterPasses(spec, b, a, tSwappedOut{dst});
    return kSigOk;
}
