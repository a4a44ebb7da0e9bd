// SSE2 transforms. The complex transform of m = n/2 points is a Stockham decimation in
// frequency of radix 8 and 4 passes on split data (real parts in one array, imaginary
// parts in another), four butterflies per instruction; it sorts itself, so no bit-reversed
// copy is needed. Passes alternate between the work buffer and the destination:
//   first pass (radix 4, sub-length m, stride 1): the four butterflies are four
//     neighbouring indices, so their results are written through 4x4 transposes;
//   middle passes (stride s >= 4): four neighbouring strides share one twiddle;
//   last pass: no twiddles.
// FftPassRadices chooses the radices of the other passes. The forward transform reads
// the samples as interleaved complex values in the first pass, and the split pass turns
// the split results into the Perm layout. The inverse builds the half-length spectrum in split form with real and
// imaginary arrays exchanged, which turns the forward transform into the inverse one, and
// the last pass writes the samples interleaved with the two exchanged back.
#include <emmintrin.h>

#include <cstring>

#include "platform/sigproc/FftSpec.h"
#include "platform/sigproc/SigRoutines.h"

namespace {

struct tCx
{
    __m128 re, im;
};

// Four complex values from interleaved floats.
inline tCx LoadInterleaved(const float* p)
{
    const __m128 v0 = _mm_loadu_ps(p), v1 = _mm_loadu_ps(p + 4);
    return {_mm_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1))};
}

inline void StoreInterleaved(float* p, __m128 re, __m128 im)
{
    _mm_storeu_ps(p, _mm_unpacklo_ps(re, im));
    _mm_storeu_ps(p + 4, _mm_unpackhi_ps(re, im));
}

inline __m128 Reverse(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}

inline tCx Add(tCx a, tCx b)
{
    return {_mm_add_ps(a.re, b.re), _mm_add_ps(a.im, b.im)};
}

inline tCx Sub(tCx a, tCx b)
{
    return {_mm_sub_ps(a.re, b.re), _mm_sub_ps(a.im, b.im)};
}

// a times the twiddle whose real and imaginary parts are at w and w + 4.
inline tCx MulTw(tCx a, const float* w)
{
    const __m128 wr = _mm_load_ps(w), wi = _mm_load_ps(w + 4);
    return {_mm_sub_ps(_mm_mul_ps(a.re, wr), _mm_mul_ps(a.im, wi)),
            _mm_add_ps(_mm_mul_ps(a.re, wi), _mm_mul_ps(a.im, wr))};
}

// The radix-4 butterfly on a, b, c, d (inputs a quarter of a sub-length apart): y0 the sum,
// y1..y3 the other three outputs, times their twiddles from tw (8 floats each) when
// kTwiddles.
struct tQuad
{
    tCx y0, y1, y2, y3;
};

template <bool kTwiddles> inline tQuad Butterfly4(tCx a, tCx b, tCx c, tCx d, const float* tw)
{
    const tCx apc = Add(a, c), amc = Sub(a, c), bpd = Add(b, d), bmd = Sub(b, d);
    // amc -/+ i bmd
    const tCx m1 = {_mm_add_ps(amc.re, bmd.im), _mm_sub_ps(amc.im, bmd.re)};
    const tCx m3 = {_mm_sub_ps(amc.re, bmd.im), _mm_add_ps(amc.im, bmd.re)};
    const tCx m2 = Sub(apc, bpd);
    if (!kTwiddles)
        return {Add(apc, bpd), m1, m2, m3};
    return {Add(apc, bpd), MulTw(m1, tw), MulTw(m2, tw + 8), MulTw(m3, tw + 16)};
}

// The 8-point transform of x (inputs an eighth of a sub-length apart) in natural order: a
// radix-2 step (the differences times W8^k) and two radix-4 butterflies, the sums giving
// the even outputs and the differences the odd ones. Outputs 1..7 are multiplied by the
// twiddles in tw (8 floats each) when kTwiddles.
template <bool kTwiddles> inline void Butterfly8(const tCx* x, tCx* y, const float* tw)
{
    const __m128 r = _mm_set1_ps(0.70710678118654752f);
    tCx a[4], d[4];
    for (int k = 0; k < 4; ++k) {
        a[k] = Add(x[k], x[k + 4]);
        d[k] = Sub(x[k], x[k + 4]);
    }
    // d1 (1 - i) / sqrt 2, d2 (-i), d3 (-1 - i) / sqrt 2
    d[1] = {_mm_mul_ps(r, _mm_add_ps(d[1].re, d[1].im)), _mm_mul_ps(r, _mm_sub_ps(d[1].im, d[1].re))};
    d[2] = {d[2].im, _mm_sub_ps(_mm_setzero_ps(), d[2].re)};
    d[3] = {_mm_mul_ps(r, _mm_sub_ps(d[3].im, d[3].re)),
            _mm_sub_ps(_mm_setzero_ps(), _mm_mul_ps(r, _mm_add_ps(d[3].re, d[3].im)))};
    const tQuad ev = Butterfly4<false>(a[0], a[1], a[2], a[3], nullptr);
    const tQuad od = Butterfly4<false>(d[0], d[1], d[2], d[3], nullptr);
    y[0] = ev.y0;
    y[1] = od.y0;
    y[2] = ev.y1;
    y[3] = od.y1;
    y[4] = ev.y2;
    y[5] = od.y2;
    y[6] = ev.y3;
    y[7] = od.y3;
    if (kTwiddles)
        for (int k = 1; k < 8; ++k)
            y[k] = MulTw(y[k], tw + 8 * (k - 1));
}

inline void Transpose(__m128& r0, __m128& r1, __m128& r2, __m128& r3)
{
    const __m128 t0 = _mm_unpacklo_ps(r0, r1), t1 = _mm_unpacklo_ps(r2, r3);
    const __m128 t2 = _mm_unpackhi_ps(r0, r1), t3 = _mm_unpackhi_ps(r2, r3);
    r0 = _mm_movelh_ps(t0, t1);
    r1 = _mm_movehl_ps(t1, t0);
    r2 = _mm_movelh_ps(t2, t3);
    r3 = _mm_movehl_ps(t3, t2);
}

// A split buffer of m complex values: real parts, then imaginary parts.
struct tSplit
{
    float* re;
    float* im;
};

inline tCx Load(const tSplit& s, int i)
{
    return {_mm_loadu_ps(s.re + i), _mm_loadu_ps(s.im + i)};
}

inline void Store(const tSplit& s, int i, tCx v)
{
    _mm_storeu_ps(s.re + i, v.re);
    _mm_storeu_ps(s.im + i, v.im);
}

// The butterfly of radix kRadix on x (inputs a kRadix-th of a sub-length apart), outputs
// in natural order, 1.. times the twiddles in tw when kTwiddles.
template <int kRadix, bool kTwiddles> inline void Butterfly(const tCx* x, tCx* y, const float* tw)
{
    if (kRadix == 8) {
        Butterfly8<kTwiddles>(x, y, tw);
    } else {
        const tQuad q = Butterfly4<kTwiddles>(x[0], x[1], x[2], x[3], tw);
        y[0] = q.y0;
        y[1] = q.y1;
        y[2] = q.y2;
        y[3] = q.y3;
    }
}

// The first pass: sub-length m, stride 1. Input interleaved (kInterleaved, the forward
// transform's samples) or split.
template <int kRadix, bool kInterleaved>
void FirstPass(const float* inter, tSplit in, tSplit out, int m, const float* tw)
{
    const int e = m / kRadix;
    for (int p = 0; p < e; p += 4, tw += 8 * (kRadix - 1)) {
        tCx x[kRadix], y[kRadix];
        for (int k = 0; k < kRadix; ++k)
            x[k] = kInterleaved ? LoadInterleaved(inter + 2 * (p + k * e)) : Load(in, p + k * e);
        Butterfly<kRadix, true>(x, y, tw);
        // Output r of butterfly p + l goes to kRadix (p + l) + r.
        for (int r = 0; r < kRadix; r += 4) {
            Transpose(y[r].re, y[r + 1].re, y[r + 2].re, y[r + 3].re);
            Transpose(y[r].im, y[r + 1].im, y[r + 2].im, y[r + 3].im);
            for (int l = 0; l < 4; ++l)
                Store(out, kRadix * (p + l) + r, y[r + l]);
        }
    }
}

// A middle pass of radix kRadix over sub-length len, stride s = m / len (>= 4).
template <int kRadix> void MiddlePass(tSplit in, tSplit out, int m, int len, const float* tw)
{
    const int s = m / len;
    const int e = m / kRadix;
    auto step = [&](int src, int dst, const float* w) {
        tCx x[kRadix], y[kRadix];
        for (int k = 0; k < kRadix; ++k)
            x[k] = Load(in, src + k * e);
        Butterfly<kRadix, true>(x, y, w);
        for (int k = 0; k < kRadix; ++k)
            Store(out, dst + k * s, y[k]);
    };
    const int block = 8 * (kRadix - 1);
    if (s == 4) {
        // One step per twiddle: a single loop.
        for (int p = 0; p < len / kRadix; ++p, tw += block)
            step(4 * p, 4 * kRadix * p, tw);
        return;
    }
    for (int p = 0; p < len / kRadix; ++p, tw += block)
        for (int j = 0; j < s; j += 4)
            step(s * p + j, kRadix * s * p + j, tw);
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
    for (int j = 0; j < e; j += 4) {
        tCx x[kRadix], y[kRadix];
        for (int k = 0; k < kRadix; ++k)
            x[k] = Load(in, j + k * e);
        Butterfly<kRadix, false>(x, y, nullptr);
        for (int k = 0; k < kRadix; ++k)
            out.Put(j + k * e, y[k]);
    }
}

// The passes after the first, from a (the first pass's output) through a and b to out.
// Buffers alternate; the caller chose the first so that the last pass writes out.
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

// Z (split) to the Perm spectrum: X_k = Fe + W^k Fo, X_(m-k) = conj(Fe - W^k Fo) with
// Fe = (Z_k + conj Z_(m-k)) / 2 and Fo = (Z_k - conj Z_(m-k)) / 2i.
void SplitForward(const tSigFftSpec* spec, tSplit z, float* dst)
{
    const int m = spec->m;
    dst[0] = z.re[0] + z.im[0];
    dst[1] = z.re[0] - z.im[0];
    const __m128 half = _mm_set1_ps(0.5f);
    const float* wre = spec->vecSplit;
    const float* wim = spec->vecSplit + m / 2;
    // Groups of four k from 1; the last group ends at m/2 - 1 and may overlap the one
    // before it (z and dst are apart, so the overlap writes the same values again).
    for (int k = 1; k < m / 2;) {
        const tCx a = Load(z, k);
        const tCx b = {Reverse(_mm_loadu_ps(z.re + m - k - 3)), Reverse(_mm_loadu_ps(z.im + m - k - 3))};
        const __m128 er = _mm_mul_ps(half, _mm_add_ps(a.re, b.re));
        const __m128 ei = _mm_mul_ps(half, _mm_sub_ps(a.im, b.im));
        const __m128 orr = _mm_mul_ps(half, _mm_add_ps(a.im, b.im));
        const __m128 oi = _mm_mul_ps(half, _mm_sub_ps(b.re, a.re));
        const __m128 wr = _mm_loadu_ps(wre + k), wi = _mm_loadu_ps(wim + k);
        const __m128 tr = _mm_sub_ps(_mm_mul_ps(orr, wr), _mm_mul_ps(oi, wi));
        const __m128 ti = _mm_add_ps(_mm_mul_ps(orr, wi), _mm_mul_ps(oi, wr));
        StoreInterleaved(dst + 2 * k, _mm_add_ps(er, tr), _mm_add_ps(ei, ti));
        StoreInterleaved(dst + 2 * (m - k - 3), Reverse(_mm_sub_ps(er, tr)), Reverse(_mm_sub_ps(ti, ei)));
        k = k + 4 < m / 2 - 3 ? k + 4 : (k == m / 2 - 4 ? m / 2 : m / 2 - 4);
    }
    // k = m/2 pairs with itself: X = conj Z.
    dst[m] = z.re[m / 2];
    dst[m + 1] = -z.im[m / 2];
}

// The Perm spectrum to Z' = 2 Z scaled (Z_k = Fe + i Fo with Fe = X_k + conj X_(m-k) and
// Fo = (X_k - conj X_(m-k)) W^-k), real and imaginary parts stored exchanged in z.
void SplitInverse(const tSigFftSpec* spec, const float* src, tSplit z)
{
    const int m = spec->m;
    const float scale = spec->flag == kSigFftDivInvByN ? 1.0f / float(spec->n) : 1.0f;
    z.im[0] = scale * (src[0] + src[1]);
    z.re[0] = scale * (src[0] - src[1]);
    const __m128 k4 = _mm_set1_ps(scale);
    const float* wre = spec->vecSplit;
    const float* wim = spec->vecSplit + m / 2;
    // As in SplitForward: groups of four k from 1, the last one ending at m/2 - 1.
    for (int k = 1; k < m / 2;) {
        const tCx a = LoadInterleaved(src + 2 * k);
        tCx b = LoadInterleaved(src + 2 * (m - k - 3));
        b = {Reverse(b.re), Reverse(b.im)};
        const __m128 er = _mm_add_ps(a.re, b.re), ei = _mm_sub_ps(a.im, b.im);
        const __m128 dr = _mm_sub_ps(a.re, b.re), di = _mm_add_ps(a.im, b.im);
        const __m128 wr = _mm_loadu_ps(wre + k), wi = _mm_loadu_ps(wim + k); // W^k; times its conjugate
        const __m128 orr = _mm_add_ps(_mm_mul_ps(dr, wr), _mm_mul_ps(di, wi));
        const __m128 oi = _mm_sub_ps(_mm_mul_ps(di, wr), _mm_mul_ps(dr, wi));
        _mm_storeu_ps(z.im + k, _mm_mul_ps(k4, _mm_sub_ps(er, oi)));
        _mm_storeu_ps(z.re + k, _mm_mul_ps(k4, _mm_add_ps(ei, orr)));
        _mm_storeu_ps(z.im + m - k - 3, Reverse(_mm_mul_ps(k4, _mm_add_ps(er, oi))));
        _mm_storeu_ps(z.re + m - k - 3, Reverse(_mm_mul_ps(k4, _mm_sub_ps(orr, ei))));
        k = k + 4 < m / 2 - 3 ? k + 4 : (k == m / 2 - 4 ? m / 2 : m / 2 - 4);
    }
    // k = m/2 pairs with itself: Z' = 2 conj X.
    z.im[m / 2] = scale * (2.0f * src[m]);
    z.re[m / 2] = scale * (-2.0f * src[m + 1]);
}

bool UsesPlainTransform(const tSigFftSpec* spec)
{
    return spec->m < kSigSse2MinPoints;
}

} // namespace

SigStatus SigFftFwdPerm_Sse2(const float* src, float* dst, const tSigFftSpec* spec, uint8_t* work)
{
    if (src == nullptr || dst == nullptr || spec == nullptr || work == nullptr)
        return kSigNullPtr;
    if (UsesPlainTransform(spec))
        return SigFftFwdPerm_C(src, dst, spec, work);
    const int m = spec->m;
    auto* w = reinterpret_cast<float*>(work);
    // The last pass writes the work buffer, from which the split pass fills dst.
    const bool firstToWork = spec->passes % 2 == 1;
    if (!firstToWork && src == dst) {
        std::memcpy(w, src, sizeof(float) * size_t(spec->n));
        src = w;
    }
    const tSplit a = SplitOf(firstToWork ? w : dst, m), b = SplitOf(firstToWork ? dst : w, m);
    FirstPass<4, true>(src, {}, a, m, spec->vecTwiddle);
    LaterPasses(spec, a, b, tSplitOut{SplitOf(w, m)});
    SplitForward(spec, SplitOf(w, m), dst);
    return kSigOk;
}

SigStatus SigFftInvPerm_Sse2(const float* src, float* dst, const tSigFftSpec* spec, uint8_t* work)
{
    if (src == nullptr || dst == nullptr || spec == nullptr || work == nullptr)
        return kSigNullPtr;
    if (UsesPlainTransform(spec))
        return SigFftInvPerm_C(src, dst, spec, work);
    const int m = spec->m;
    auto* w = reinterpret_cast<float*>(work);
    // The last pass reads the work buffer and writes dst.
    const bool startInWork = spec->passes % 2 == 1;
    if (!startInWork && src == dst) {
        std::memcpy(w, src, sizeof(float) * size_t(spec->n));
        src = w;
    }
    const tSplit a = SplitOf(startInWork ? w : dst, m), b = SplitOf(startInWork ? dst : w, m);
    SplitInverse(spec, src, a);
    FirstPass<4, false>(nullptr, a, b, m, spec->vecTwiddle);
    LaterPasses(spec, b, a, tSwappedOut{dst});
    return kSigOk;
}
